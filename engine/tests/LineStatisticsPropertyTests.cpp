// Edits keep each side's line statistics (line-ending counts and the longest content length) from the
// lines they change instead of walking every line: random edit sequences over two- and three-file
// comparisons hold the statistics, after every step, against a walk over the lines written here. The
// sequences type, insert and remove lines, merge blocks of every kind and undo the merges, undo and redo
// typing as the document's commands do, compare again, exchange sides, copy the engine, and start from
// files read through the reader as well as from lines set in memory. Lines longer than the length table
// and edits that remove the longest line are among them.

#include "engine/tests/TextEditingSupport.h"
#include "engine/text/TextEngineSettings.h"
#include "foundation/BufferedFileReader.h"
#include "foundation/CharacterEncoding.h"

#include <algorithm>
#include <random>

using namespace editing_test;

namespace {

constexpr int kSequences = 300;
constexpr int kOperations = 40;

struct Statistics {
    std::array<uint64_t, 3> endings{};
    uint64_t longest = 0;
    bool operator==(const Statistics&) const = default;
};

// A line ending counts by the characters after the content: CR LF for a two-unit ending, CR or LF for a
// one-unit one; the longest is the largest content length.
Statistics Walk(const DiffTextLines& engine, int file) {
    Statistics out;
    const LineChunkList& list = engine.lines[static_cast<size_t>(file)];
    for (uint64_t i = 0; i < list.Size(); ++i) {
        const Line& line = list.At(i);
        const std::u16string_view text = line.text.view();
        const size_t content = static_cast<size_t>(line.GetContentLength());
        const std::u16string_view ending = text.substr(content);
        if (line.GetLineEndingLength() == 2 && ending.substr(0, 2) == u"\r\n") {
            ++out.endings[0];
        } else if (line.GetLineEndingLength() == 1 && !ending.empty() && ending[0] == u'\r') {
            ++out.endings[1];
        } else if (line.GetLineEndingLength() == 1 && !ending.empty() && ending[0] == u'\n') {
            ++out.endings[2];
        }
        out.longest = std::max<uint64_t>(out.longest, content);
    }
    return out;
}

Statistics Published(const DiffTextLines& engine, int file) {
    return {engine.lineEndingCounts[static_cast<size_t>(file)],
            engine.longestLine[static_cast<size_t>(file)]};
}

std::string Describe(const Statistics& s) {
    return "CRLF " + std::to_string(s.endings[0]) + " CR " + std::to_string(s.endings[1]) + " LF " +
           std::to_string(s.endings[2]) + " longest " + std::to_string(s.longest);
}

class StatisticsSequence {
public:
    explicit StatisticsSequence(uint32_t seed) : m_random(seed) {}

    void Run() {
        Start();
        for (int op = 0; op < kOperations && !::testing::Test::HasFatalFailure(); ++op) {
            Step();
        }
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    uint64_t Pick(uint64_t low, uint64_t high) {
        return std::uniform_int_distribution<uint64_t>(low, high)(m_random);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    // Contents of many lengths, a few of them beyond the length table (when the sequence allows them).
    std::string Content() {
        if (m_longLines && Chance(0.08)) {
            return std::string(static_cast<size_t>(65536 + Pick(-2, 3)), static_cast<char>('a' + Pick(0, 2)));
        }
        static const char* const words[] = {"", "a", "b", "cat", "cut", "x = 1", "x = 22", "longer line"};
        std::string text = words[Pick(0, 7)];
        if (Chance(0.2)) {
            text += std::string(static_cast<size_t>(Pick(1, 40)), 'z');
        }
        return text;
    }
    std::string Ending() {
        static const char* const endings[] = {"\n", "\r\n", "\r"};
        return endings[Pick(0, 2)];
    }

    void Start() {
        m_threeFiles = Chance(0.5);
        m_longLines = Chance(0.2);
        // Long lines are compared without inline changes, which would take long on them.
        static const uint32_t flagChoices[] = {0, TextOptionSimpleInlineChanges, TextOptionIgnoreLineEndings,
                                               TextOptionIgnoreCase};
        const uint32_t flags = m_longLines ? 0u : flagChoices[Pick(0, 3)];
        SetTextEngineSettingReaders([](int) { return 0; }, nullptr);
        std::array<std::string, 3> texts;
        for (int f = 0; f < Files(); ++f) {
            for (int i = Pick(0, 12); i > 0; --i) {
                texts[f] += Content();
                if (i > 1 || Chance(0.7)) {
                    texts[f] += Ending();
                }
            }
        }
        m_log = "flags " + std::to_string(flags) + (m_threeFiles ? " three files" : "") +
                (m_longLines ? " long lines" : "") + "\n";
        if (Chance(0.5)) {
            // Read through the reader: the statistics the reader counted stand until the first edit.
            m_log += "read\n";
            m_engine = std::make_unique<DiffTextLines>(flags);
            m_engine->parallelTasks = Chance(0.5);
            const auto utf8 = ondrix::konfa::GetEncoding(65001, false);
            m_engine->encodings = {utf8, utf8, utf8};
            std::array<std::unique_ptr<ondrix::konfa::CBufferedFileReaderOnMemory>, 3> readers;
            for (int f = 0; f < Files(); ++f) {
                readers[f] = std::make_unique<ondrix::konfa::CBufferedFileReaderOnMemory>(texts[f].data(),
                                                                                          texts[f].size());
            }
            m_engine->used = true;
            m_engine->LoadAndCompare({readers[0].get(), readers[1].get(), readers[2].get()});
            m_engine->CountChangedBlocks();
            for (int f = 0; f < 3; ++f) {
                m_read[f] = Published(*m_engine, f);
            }
            m_asRead = true;
        } else {
            EngineSetup setup;
            setup.threeFiles = m_threeFiles;
            setup.flags = flags;
            for (int f = 0; f < 3; ++f) {
                setup.texts[f] = texts[f];
            }
            m_engine = Compare(setup);
            Check("comparison");
        }
    }

    int Files() const { return m_threeFiles ? 3 : 2; }

    // Edits that recount: the statistics are then those of a walk over every side.
    void Recounted() { m_asRead = false; }

    // Until the first recount after reading, the statistics are those the reader counted; afterwards,
    // those of a walk.
    void Check(const std::string& what) {
        for (int f = 0; f < 3; ++f) {
            const Statistics walked = m_asRead ? m_read[f] : Walk(*m_engine, f);
            const Statistics published = Published(*m_engine, f);
            ASSERT_EQ(published, walked) << m_log << "after " << what << ", file " << f << ": published "
                                         << Describe(published) << ", walked " << Describe(walked);
        }
    }

    void Step() {
        const int kind = Pick(0, 99);
        if (kind < 35) {
            Typing();
        } else if (kind < 45) {
            RemoveOnly();
        } else if (kind < 75) {
            Merge();
        } else if (kind < 85) {
            UndoRedo();
        } else if (kind < 90) {
            Recompare();
        } else if (kind < 95) {
            Swap();
        } else {
            CopyEngine();
        }
    }

    std::u16string NewText(bool last) {
        std::string text = Content();
        if (!last || Chance(0.6)) {
            text += Ending();
        }
        // Text typed after a line ending is cut there.
        if (Chance(0.05)) {
            text += "tail";
        }
        return Wide(text);
    }

    // What the typing command does: lines inserted or removed at the first line, then the new texts.
    void Type(int side, uint64_t first, uint64_t replaced, const std::vector<std::u16string>& texts) {
        const int64_t delta = static_cast<int64_t>(texts.size()) - static_cast<int64_t>(replaced);
        if (delta > 0) {
            ASSERT_TRUE(m_engine->InsertLines(side, first, static_cast<uint64_t>(delta)));
        } else if (delta < 0) {
            ASSERT_TRUE(m_engine->RemoveLines(side, first, static_cast<uint64_t>(-delta)));
            Recounted();
            Check("removing lines");
        }
        if (!texts.empty() && m_engine->SetLinesText(side, first, texts, 0x02, 0x02)) {
            Recounted();
        }
    }

    void Typing() {
        const int side = Pick(0, Files() - 1);
        const uint64_t size = m_engine->lines[side].Size();
        const uint64_t first = Pick(uint64_t{0}, size);
        const uint64_t replaced = Pick(uint64_t{0}, std::min<uint64_t>(3, size - first));
        // Now and then the longest line is the one replaced.
        uint64_t at = first;
        if (replaced == 1 && Chance(0.3)) {
            uint64_t longest = 0;
            for (uint64_t i = 0; i < size; ++i) {
                if (m_engine->lines[side].At(i).GetContentLength() >= longest) {
                    longest = m_engine->lines[side].At(i).GetContentLength();
                    at = i;
                }
            }
        }
        const uint64_t typed = Pick(uint64_t{0}, uint64_t{3});
        const uint64_t sizeAfter = size - replaced + typed;
        std::vector<std::u16string> texts;
        for (uint64_t j = 0; j < typed; ++j) {
            texts.push_back(NewText(at + j + 1 == sizeAfter));
        }
        Edit edit{side, at, {}, texts};
        for (uint64_t j = 0; j < replaced; ++j) {
            edit.before.push_back(m_engine->lines[side].At(at + j));
        }
        m_log += "type side " + std::to_string(side) + " at " + std::to_string(at) + " replacing " +
                 std::to_string(replaced) + " by " + std::to_string(typed) + "\n";
        Type(side, at, replaced, texts);
        Check("typing");
        m_done.push_back(std::move(edit));
        m_undone.clear();
    }

    void RemoveOnly() {
        const int side = Pick(0, Files() - 1);
        const uint64_t size = m_engine->lines[side].Size();
        if (size == 0) {
            return;
        }
        const uint64_t at = Pick(uint64_t{0}, size - 1);
        const uint64_t count = Pick(uint64_t{1}, std::min<uint64_t>(4, size - at));
        m_log += "remove side " + std::to_string(side) + " at " + std::to_string(at) + " count " +
                 std::to_string(count) + "\n";
        ASSERT_TRUE(m_engine->RemoveLines(side, at, count));
        Recounted();
        Check("removing lines");
        m_done.clear();
        m_undone.clear();
    }

    // The typing command's undo puts the saved lines back; its redo types again.
    void UndoRedo() {
        if (!m_done.empty() && (m_undone.empty() || Chance(0.6))) {
            Edit edit = std::move(m_done.back());
            m_done.pop_back();
            m_log += "undo typing\n";
            const auto typed = static_cast<int64_t>(edit.typed.size());
            const auto saved = static_cast<int64_t>(edit.before.size());
            if (typed > saved) {
                ASSERT_TRUE(
                    m_engine->RemoveLines(edit.side, edit.first, static_cast<uint64_t>(typed - saved)));
            } else if (typed < saved) {
                ASSERT_TRUE(
                    m_engine->InsertLines(edit.side, edit.first, static_cast<uint64_t>(saved - typed)));
            }
            // As the documents' undo does: the saved lines go back through the engine, which keeps the
            // statistics from the lines it takes out and puts back (the full recount of before is
            // still taken now and then).
            if (Chance(0.8)) {
                m_engine->RestoreLines(edit.side, edit.first, edit.before);
            } else {
                for (size_t j = 0; j < edit.before.size(); ++j) {
                    m_engine->lines[edit.side].At(edit.first + j) = edit.before[j];
                }
                m_engine->UpdateLineStatistics();
            }
            Recounted();
            Check("undoing typing");
            m_undone.push_back(std::move(edit));
        } else if (!m_undone.empty()) {
            Edit edit = std::move(m_undone.back());
            m_undone.pop_back();
            m_log += "redo typing\n";
            Type(edit.side, edit.first, edit.before.size(), edit.typed);
            Check("redoing typing");
            m_done.push_back(std::move(edit));
        }
    }

    void Merge() {
        const int pair = m_threeFiles ? Pick(0, 1) : 0;
        const ChangeList& records = m_engine->changes[pair];
        if (records.empty()) {
            return;
        }
        ChangeRecord block = records[static_cast<size_t>(Pick(0, static_cast<int>(records.size()) - 1))];
        const int k = Pick(0, 1);
        const int mode = Pick(0, 3);
        const bool convert = Chance(0.3);
        m_log += "merge mode " + std::to_string(mode) + " pair " + std::to_string(pair) + " target side " +
                 std::to_string(k) + (convert ? " converting" : "") + "\n";
        const MergeCommandState before(*m_engine);
        DiffTextLines::MergeUndoData undo;
        if (mode == 0) {
            ASSERT_TRUE(m_engine->MergeLinesByBlock(block, pair, k, 0x10, 0x10, convert, undo));
        } else if (mode == 3) {
            ASSERT_TRUE(m_engine->RemoveBlockLines(block, pair, k, undo));
        } else {
            if (mode == 1) {
                block.count[k] = 0;
            }
            ASSERT_TRUE(m_engine->MergeLinesAt(block, pair, k, 0x10, 0x10, convert, undo));
        }
        Recounted();
        Check("merge");
        if (Chance(0.4)) {
            m_log += "undo merge\n";
            UndoMerge(*m_engine, pair + k, undo, before);
            Check("merge undone");
        }
        m_done.clear();
        m_undone.clear();
    }

    void Recompare() {
        m_log += "compare again\n";
        m_engine->RunComparison();
        m_engine->CountChangedBlocks();
        Check("comparing again");
    }

    void Swap() {
        const int a = Pick(0, Files() - 1);
        int b = Pick(0, Files() - 2);
        b += b >= a ? 1 : 0;
        m_log += "swap " + std::to_string(a) + " " + std::to_string(b) + "\n";
        m_engine->SwapSidesAndRecompare(a, b);
        Recounted();
        Check("swap");
        m_done.clear();
        m_undone.clear();
    }

    // A document installs a copy of a comparison result; edits go on in the copy.
    void CopyEngine() {
        m_log += "copy\n";
        m_engine = std::make_unique<DiffTextLines>(*m_engine);
        Check("copying");
    }

    struct Edit {
        int side = 0;
        uint64_t first = 0;
        std::vector<Line> before;
        std::vector<std::u16string> typed;
    };

    std::mt19937 m_random;
    bool m_threeFiles = false;
    bool m_longLines = false;
    std::array<Statistics, 3> m_read;
    bool m_asRead = false;
    std::unique_ptr<DiffTextLines> m_engine;
    std::vector<Edit> m_done;
    std::vector<Edit> m_undone;
    std::string m_log;
};

TEST(LineStatisticsProperty, EditsKeepTheStatisticsOfAWalkOverTheLines) {
    for (int seed = 1; seed <= kSequences && !HasFatalFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        StatisticsSequence(static_cast<uint32_t>(seed)).Run();
    }
    SetTextEngineSettingReaders(nullptr, nullptr);
}

// The longest line shortened or removed one at a time hands the longest to the next one down, in the
// length table and beyond it.
TEST(LineStatisticsProperty, TheLongestPassesDownAsLongLinesGo) {
    for (const size_t base : {size_t{10}, size_t{65530}}) {
        SCOPED_TRACE("base " + std::to_string(base));
        EngineSetup setup;
        for (size_t extra : {size_t{7}, size_t{3}, size_t{7}, size_t{0}, size_t{12}}) {
            setup.texts[0] += std::string(base + extra, 'q') + "\n";
        }
        setup.texts[1] = "a\n";
        auto engine = Compare(setup);
        EXPECT_EQ(engine->longestLine[0], base + 12);
        // The longest line typed short: the longest is the next one down.
        engine->SetLinesText(0, 4, {u"q\r\n"}, 0, 0);
        EXPECT_EQ(engine->longestLine[0], base + 7);
        EXPECT_EQ(engine->lineEndingCounts[0], (std::array<uint64_t, 3>{1, 0, 4}));
        // One of two equally long lines removed: the other keeps the longest.
        ASSERT_TRUE(engine->RemoveLines(0, 0, 1));
        EXPECT_EQ(engine->longestLine[0], base + 7);
        ASSERT_TRUE(engine->RemoveLines(0, 1, 1));
        EXPECT_EQ(engine->longestLine[0], base + 3);
        ASSERT_TRUE(engine->RemoveLines(0, 0, 1));
        EXPECT_EQ(engine->longestLine[0], base);
        ASSERT_TRUE(engine->RemoveLines(0, 0, 2));
        EXPECT_EQ(engine->longestLine[0], 0u);
        EXPECT_EQ(engine->lineEndingCounts[0], (std::array<uint64_t, 3>{}));
    }
}

} // namespace
