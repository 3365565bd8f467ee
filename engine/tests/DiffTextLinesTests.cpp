// The text comparison engine: change records of two and three files under the white-space rules.
#include "engine/text/DiffTextLines.h"

#include "engine/SettingIds.h"
#include "engine/tests/ReferenceLcs.h"
#include "engine/text/LineReduction.h"
#include "engine/text/TextEngineSettings.h"
#include "foundation/BufferedFileReader.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/EncodingDetection.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"
#include "platform/com/Unknown.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;

namespace {

// Runs the text comparison engine on small generated files and checks its change records, line
// states, errors and progress reports. Most tests go through Comparison, which writes the texts
// into a temporary folder and hands their paths to a new engine. Shape then turns a pair's records
// into a short text to compare, and CheckRecords holds the same records against the states stored
// in the lines. Setting readers, hash width, read limit and the file system registry are set
// outside the engine objects, so a test that changes one has to put it back before the next test
// runs.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);

// Integer settings for one test; the defaults come back when it ends.
class ScopedSettings {
public:
    explicit ScopedSettings(std::map<int, int32_t> integers, double tolerance = 0.002) {
        // The readers hold their own copies of the map and the tolerance, so they do not depend on
        // the constructor's arguments living on. The tolerance reader gives the same value for
        // each index.
        SetTextEngineSettingReaders(
            [integers](int index) {
                auto found = integers.find(index);
                if (found != integers.end()) {
                    return found->second;
                }
                // A setting that is not in the map falls back to these values, so a test may
                // switch on soft line breaks alone and still get the limit of 5120.
                return index == longsetting::kAutodetectResourceEncodings ? 1
                       : index == longsetting::kSoftLineBreakLimit        ? 5120
                                                                          : 0;
            },
            [tolerance](int) { return tolerance; });
    }
    // The readers are cleared, not set back to earlier ones, so an object made inside the lifetime
    // of another would end the outer one's settings too.
    ~ScopedSettings() { SetTextEngineSettingReaders(nullptr, nullptr); }
};

// Records every progress report; abandons once a chosen percentage has been reported.
class RecordingAdvisor : public AbandonedAdvisor {
public:
    bool IsAbandoned() override { return abandoned; }
    void ReportProgress(int percent) override {
        // The value is stored before the limit is tested, so the report that triggers the
        // abandoning is itself in the list. The flag stays set whatever is reported later.
        reports.push_back(percent);
        if (percent >= abandonAt) {
            abandoned = true;
        }
    }
    void Abandon() override { abandoned = true; }

    std::vector<int> reports;
    // The default lies above any percentage, so an advisor left as it is just records.
    int abandonAt = 1000;
    bool abandoned = false;
};

// Files in a private folder, compared through the local file system.
class Comparison {
public:
    std::unique_ptr<DiffTextLines> Run(uint32_t flags, const std::vector<std::string>& texts,
                                       AbandonedAdvisor* advisor = nullptr, bool parallel = true) {
        auto engine = std::make_unique<DiffTextLines>(flags);
        // Advisor and parallelTasks must be set before CompareFiles, which does the whole
        // comparison before it returns.
        engine->advisor = advisor;
        engine->parallelTasks = parallel;
        engine->CompareFiles(Urls(texts), {});
        return engine;
    }

    std::array<std::u16string, 3> Urls(const std::vector<std::string>& texts) {
        // With fewer than three texts the remaining URLs stay empty, which is how the tests ask
        // for a two-file comparison. The names depend on the position alone, so a second Run on
        // the same object writes over the files of the first.
        std::array<std::u16string, 3> urls;
        for (size_t f = 0; f < texts.size(); ++f) {
            urls[f] = Path("file" + std::to_string(f) + ".txt", texts[f]);
        }
        return urls;
    }

    std::u16string Path(const std::string& name, const std::string& bytes) {
        return ondrix::platform::Utf8ToUtf16(dir.Write(name, bytes).string());
    }
    std::u16string Missing(const std::string& name) {
        return ondrix::platform::Utf8ToUtf16((dir / name).string());
    }

    konfa::testing::TempDir dir;
    konfa::testing::ScopedLocalFileSystem fileSystem;
};

// A pair's records in short form: =n unchanged, !a:b changed, -a removed, +b inserted; a shown state
// that differs from the found one follows after '/'.
std::string Shape(const ChangeList& records) {
    std::string shape;
    for (const ChangeRecord& r : records) {
        if (!shape.empty()) {
            shape += ' ';
        }
        switch (r.GetBlockState()) {
        case DiffConstants::Unchanged:
            // One count is enough here, since an unchanged block has as many lines on both sides;
            // CheckRecords tests that.
            shape += "=" + std::to_string(r.count[0]);
            break;
        case DiffConstants::Changed:
            shape += "!" + std::to_string(r.count[0]) + ":" + std::to_string(r.count[1]);
            break;
        case DiffConstants::Removed:
            shape += "-" + std::to_string(r.count[0]);
            break;
        case DiffConstants::Inserted:
            shape += "+" + std::to_string(r.count[1]);
            break;
        }
        // The suffix appears where an ignore expression hides a block: "-1/0" is a removed line
        // that is reported with state 0, Unchanged.
        if (r.GetReportState() != r.GetBlockState()) {
            shape += "/" + std::to_string(r.GetReportState());
        }
    }
    return shape;
}

// The records of a pair tile both files in order, and every line's state is its block's. Pair 1's lines
// keep the states of its computation, with file 2 first: Inserted and Removed trade places.
void CheckRecords(DiffTextLines& engine, int pair) {
    const ChangeList& records = engine.changes[pair];
    // next holds, for each side, the line at which the coming record has to start. A gap or an
    // overlap between records therefore fails at the first record after it.
    uint64_t next[2] = {0, 0};
    for (const ChangeRecord& r : records) {
        // Copies: the packed record's fields are not aligned for references.
        const uint64_t start[2] = {r.start[0], r.start[1]};
        const uint64_t count[2] = {r.count[0], r.count[1]};
        for (int side = 0; side < 2; ++side) {
            // A failed ASSERT leaves this helper but not the test that called it, so the caller's
            // later checks still run.
            ASSERT_EQ(start[side], next[side]) << "pair " << pair;
            next[side] += count[side];
        }
        const LineState state = r.GetBlockState();
        if (state == DiffConstants::Unchanged) {
            EXPECT_EQ(count[0], count[1]);
        }
        if (state == DiffConstants::Removed) {
            EXPECT_EQ(count[1], 0u);
        }
        if (state == DiffConstants::Inserted) {
            EXPECT_EQ(count[0], 0u);
        }
        for (int side = 0; side < 2; ++side) {
            for (uint64_t i = 0; i < count[side]; ++i) {
                // For pair 1 a line that exists in file 1 alone has a Removed record but the line
                // state Inserted, hence the swap.
                EXPECT_EQ(engine.GetLineState(pair, side, start[side] + i),
                          pair == 0 ? state : SwapInsertedRemoved(state))
                    << "pair " << pair << " side " << side << " line " << start[side] + i;
            }
        }
    }
    // Without these two checks, lines after the last record that no record covers would go
    // unnoticed.
    EXPECT_EQ(next[0], engine.lines[pair].Size());
    EXPECT_EQ(next[1], engine.lines[pair + 1].Size());
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

TEST(DiffTextLinesTest, TwoWayRecords) {
    struct Case {
        uint32_t flags;
        std::string first;
        std::string second;
        std::string shape;
    };
    // In the reformatting case both files become six lines: <a>, <b>, the number, </b>, <c/> and
    // </a>. The number is the third, which gives "=2 !1:1 =3". Without that option the first file
    // stays one line against four, "!1:4". In the moved block, keeping 1 to 4 and 7 matches five
    // lines, where keeping 5 to 7 would match three.
    const Case cases[] = {
        {0, "a\nb\nc\n", "a\nb\nc\n", "=3"},
        {0, "a\nb\nc\n", "a\nx\nc\n", "=1 !1:1 =1"},
        {0, "a\nb\nc\n", "a\nc\n", "=1 -1 =1"},
        {0, "a\nc\n", "a\nb\nc\n", "=1 +1 =1"},
        {0, "", "", ""},
        {0, "", "a\nb\n", "+2"},
        {0, "a\nb\n", "", "-2"},
        // The last line without its ending differs from the same text with one.
        {0, "a\nb", "a\nb\n", "=1 !1:1"},
        {TextOptionIgnoreLineEndings, "a\nb", "a\nb\n", "=2"},
        // Mixed line endings.
        {0, "a\r\nb\rc\n", "a\nb\nc\n", "!2:2 =1"},
        {TextOptionIgnoreLineEndings, "a\r\nb\rc\n", "a\nb\nc\n", "=3"},
        // NUL bytes are characters like any other.
        {0, std::string("a\0b\nc\n", 6), std::string("a\0c\nc\n", 6), "!1:1 =1"},
        // A moved block: the longer run stays matched.
        {0, Join({"1", "2", "3", "4", "5", "6", "7"}), Join({"5", "6", "1", "2", "3", "4", "7"}),
         "+2 =4 -2 =1"},
        // Repeated lines slide down to the last of equal lines.
        {0, Join({"x", "a", "a", "y"}), Join({"x", "a", "y"}), "=2 -1 =1"},
        {TextOptionIgnoreCase, "Hello\nWorld\n", "hello\nWORLD\n", "=2"},
        {0, "Hello\nWorld\n", "hello\nWorld\n", "!1:1 =1"},
        // XML files are broken into a line per tag before they are compared.
        {TextOptionReformatXml | TextOptionIgnoreLineEndings, "<a><b>1</b><c/></a>\n",
         "<a>\n<b>2</b>\n<c/>\n</a>\n", "=2 !1:1 =3"},
        {TextOptionIgnoreLineEndings, "<a><b>1</b><c/></a>\n", "<a>\n<b>2</b>\n<c/>\n</a>\n", "!1:4"},
    };
    for (const Case& c : cases) {
        Comparison comparison;
        auto engine = comparison.Run(c.flags, {c.first, c.second});
        EXPECT_EQ(Shape(engine->changes[0]), c.shape) << c.first << " | " << c.second;
        CheckRecords(*engine, 0);
        CheckRecords(*engine, 1);
        EXPECT_FALSE(engine->HasFatalErrors());
        // The empty third URL leaves one file-not-found error for side 2. It belongs to every
        // two-file comparison and does not count as fatal.
        EXPECT_EQ(engine->GetErrors(-1), (ErrorList{{2, kFileNotFound, u""}}));
    }
}

TEST(DiffTextLinesTest, WhiteSpaceRules) {
    struct Case {
        uint32_t flags;
        std::string first;
        std::string second;
        bool equal;
    };
    // Most rules come with a pair they must not make equal. Collapsing turns a run of blanks into
    // one but does not remove it, so "a\tb" equals "a   b" while "a b" still differs from "ab".
    const Case cases[] = {
        {TextOptionCollapseWhitespace, "a\tb\n", "a   b\n", true},
        {TextOptionCollapseWhitespace, "a b\n", "ab\n", false},
        {TextOptionIgnoreAllWhitespace, " a b \n", "ab\n", true},
        {TextOptionIgnoreLeadingWhitespace, "   ab\n", "ab\n", true},
        {TextOptionIgnoreLeadingWhitespace, "ab  \n", "ab\n", false},
        {TextOptionIgnoreTrailingWhitespace, "ab  \n", "ab\n", true},
        {TextOptionIgnoreTrailingWhitespace, "  ab\n", "ab\n", false},
        {0, "a b\n", "a  b\n", false},
        // Lines that reduce to nothing are all equal.
        {TextOptionIgnoreAllWhitespace | TextOptionIgnoreLineEndings, " \t\r\n", "\n", true},
    };
    for (const Case& c : cases) {
        Comparison comparison;
        // The common first line gives each comparison one sure match, so equal lines show as "=2"
        // and differing ones as "=1 !1:1".
        auto engine = comparison.Run(c.flags, {"top\n" + c.first, "top\n" + c.second});
        EXPECT_EQ(Shape(engine->changes[0]), c.equal ? "=2" : "=1 !1:1") << c.flags << " " << c.first;
    }
}

TEST(DiffTextLinesTest, TwoWayComparisonStillBuildsPairOne) {
    Comparison comparison;
    auto engine = comparison.Run(0, {"a\nb\n", "a\nc\nd\n"});
    // File 2 is empty, so the three lines of file 1 form one Removed block, while the lines
    // themselves carry the swapped state Inserted.
    EXPECT_EQ(Shape(engine->changes[1]), "-3");
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(engine->lines[1][i].GetStateAgainstNext(), DiffConstants::Inserted);
    }
    // Against file 0 the line "c" belongs to the block in which "b" became "c" and "d", so each
    // line keeps two states, one per neighbour.
    EXPECT_EQ(engine->lines[1][1].GetStateAgainstPrevious(), DiffConstants::Changed);
    // Pair 1's counter is not read for two files.
    EXPECT_EQ(engine->changedBlocks[1], 1u);
    EXPECT_TRUE(engine->HasChanges());
    // Equal files still count one block in pair 1, yet HasChanges is false, so it must not look at
    // that counter when only two files are given.
    auto same = comparison.Run(0, {"a\n", "a\n"});
    EXPECT_FALSE(same->HasChanges());
    EXPECT_EQ(same->changedBlocks[1], 1u);
}

// Pair 1 against an empty file 2 has a short road; a point at (0, 0), which changes nothing, sends it
// down the full one. Both give the same states, spans, records and progress, also when run again.
TEST(DiffTextLinesTest, PairAgainstAnEmptyFileTakesTheShortRoadToTheSameResults) {
    Comparison comparison;
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (int i = 0; i < 3000; ++i) {
        first.push_back("line " + std::to_string(i % 700));
        // Every thirteenth line differs, so pair 0 has real blocks, and the 700 repeating texts
        // give the matching many equal lines to choose from.
        second.push_back(i % 13 == 0 ? "other " + std::to_string(i) : "line " + std::to_string(i % 700));
    }
    RecordingAdvisor shortAdvisor;
    RecordingAdvisor fullAdvisor;
    // Detailed inline changes are switched on so that the lines carry spans, which are compared
    // below along with the flags.
    DiffTextLines shortRoad(TextOptionDetailedInlineChanges);
    DiffTextLines fullRoad(TextOptionDetailedInlineChanges);
    shortRoad.advisor = &shortAdvisor;
    fullRoad.advisor = &fullAdvisor;
    fullRoad.SetUserSyncPoints(1, {{0, 0}});
    auto urls = comparison.Urls({Join(first), Join(second)});
    shortRoad.CompareFiles(urls, {});
    fullRoad.CompareFiles(urls, {});
    // The first pass checks the results of CompareFiles. The RunComparison calls at its end then
    // prepare what the second pass checks, the same engines run again on lines already loaded.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(shortRoad.changes[0], fullRoad.changes[0]);
        EXPECT_EQ(shortRoad.changes[1], fullRoad.changes[1]);
        EXPECT_EQ(Shape(shortRoad.changes[1]), "-3000");
        ASSERT_EQ(shortRoad.lines[1].Size(), fullRoad.lines[1].Size());
        for (uint64_t i = 0; i < shortRoad.lines[1].Size(); ++i) {
            const Line& a = shortRoad.lines[1][i];
            const Line& b = fullRoad.lines[1][i];
            ASSERT_EQ(a.flags, b.flags) << i;
            for (int slot = 0; slot < 2; ++slot) {
                // Both engines must agree on whether a line has spans at all before their contents
                // can be compared.
                ASSERT_EQ(a.GetSpans(slot) == nullptr, b.GetSpans(slot) == nullptr) << i;
                if (a.GetSpans(slot)) {
                    EXPECT_EQ(a.GetSpans(slot)->spans, b.GetSpans(slot)->spans) << i;
                }
            }
        }
        EXPECT_EQ(shortAdvisor.reports, fullAdvisor.reports);
        // The lists are emptied so that the next pass compares the reports of the second run
        // alone.
        shortAdvisor.reports.clear();
        fullAdvisor.reports.clear();
        shortRoad.RunComparison();
        fullRoad.RunComparison();
    }
}

TEST(DiffTextLinesTest, ThreeWayOrientation) {
    Comparison comparison;
    RecordingAdvisor advisor;
    auto engine =
        comparison.Run(0, {Join({"a", "b", "c"}), Join({"a", "m", "c"}), Join({"a", "c", "t"})}, &advisor);
    // With three real files no side reports an error, unlike the two-file case with its empty
    // third URL.
    EXPECT_TRUE(engine->GetErrors(-1).empty());
    EXPECT_EQ(Shape(engine->changes[0]), "=1 !1:1 =1");
    // Pair 1 reads file 1 as side 0: m only in file 1 is Removed, t only in file 2 Inserted.
    EXPECT_EQ(Shape(engine->changes[1]), "=1 -1 =1 +1");
    EXPECT_EQ(engine->lines[1][1].GetStateAgainstNext(), DiffConstants::Inserted);
    EXPECT_EQ(engine->lines[1][1].GetStateAgainstPrevious(), DiffConstants::Changed);
    // "t" exists in file 2 alone: its record in pair 1 says Inserted, and the line's own state is
    // the swapped Removed.
    EXPECT_EQ(engine->lines[2][2].GetStateAgainstPrevious(), DiffConstants::Removed);
    CheckRecords(*engine, 0);
    // The engine's last report is 99, not 100, so a caller cannot wait for 100 to learn that the
    // comparison has ended.
    EXPECT_EQ(advisor.reports.back(), 99);

    auto identical = comparison.Run(0, {"x\ny\n", "x\ny\n", "x\ny\n"});
    EXPECT_EQ(Shape(identical->changes[0]), "=2");
    EXPECT_EQ(Shape(identical->changes[1]), "=2");
    EXPECT_FALSE(identical->HasChanges());
}

TEST(DiffTextLinesTest, ProgressValues) {
    Comparison comparison;
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (int i = 0; i < 3000; ++i) {
        first.push_back("line " + std::to_string(i));
        second.push_back(i % 97 == 0 ? "changed " + std::to_string(i) : "line " + std::to_string(i));
    }
    RecordingAdvisor advisor;
    comparison.Run(0, {Join(first), Join(second)}, &advisor);
    ASSERT_GE(advisor.reports.size(), 5u);
    EXPECT_EQ(advisor.reports[0], 1);
    EXPECT_EQ(advisor.reports[1], 30);
    EXPECT_EQ(advisor.reports[2], 40);
    EXPECT_EQ(advisor.reports.back(), 99);
    // The first three values are fixed; from the fourth on each report must be higher than the one
    // before, so the fourth is already above 40.
    for (size_t i = 3; i < advisor.reports.size(); ++i) {
        EXPECT_GT(advisor.reports[i], advisor.reports[i - 1]);
        EXPECT_LE(advisor.reports[i], 99);
    }
}

TEST(DiffTextLinesTest, CancellationLeavesTheEntryPoint) {
    Comparison comparison;
    std::vector<std::string> lines;
    for (int i = 0; i < 5000; ++i) {
        // 1001 is 7 times 143, so the numbers repeat after 143 lines and the 5000 lines hold just
        // 143 different texts. Against the reversed list this gives the search plenty of work to
        // be interrupted in.
        lines.push_back(std::to_string(i * 7 % 1001));
    }
    std::vector<std::string> other(lines.rbegin(), lines.rend());
    // 1, 30 and 40 are the fixed first reports; 60 falls into the later, changing ones.
    for (int abandonAt : {1, 30, 40, 60}) {
        RecordingAdvisor advisor;
        advisor.abandonAt = abandonAt;
        auto engine = std::make_unique<DiffTextLines>(0);
        engine->advisor = &advisor;
        // Abandoning leaves CompareFiles as an exception, so callers that set an advisor must
        // expect ExAbandoned instead of a normal return.
        EXPECT_THROW(engine->CompareFiles(comparison.Urls({Join(lines), Join(other)}), {}), ExAbandoned)
            << abandonAt;
        // Loading reports 30 before it looks; later the search and the records poll often.
        EXPECT_LT(advisor.reports.back(), 99) << abandonAt;
        // The last report may be above the chosen value, because the engine notices the flag at
        // its next poll and not at the report itself.
        EXPECT_GE(advisor.reports.back(), abandonAt) << abandonAt;
    }
}

TEST(DiffTextLinesTest, MissingAndUnreadableFiles) {
    Comparison comparison;
    // File 1 missing: compared as empty.
    {
        DiffTextLines engine(0);
        // The missing file counts as empty, so both lines of file 0 are Removed. The error is
        // recorded but not fatal, and the engine counts as used.
        engine.CompareFiles({comparison.Path("a.txt", "x\ny\n"), comparison.Missing("none.txt"), u""}, {});
        EXPECT_EQ(Shape(engine.changes[0]), "-2");
        ErrorList errors = engine.GetErrors(1);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, kFileNotFound);
        EXPECT_FALSE(engine.HasFatalErrors());
        EXPECT_TRUE(engine.used);
    }
    // A folder cannot be read as a file.
    {
        DiffTextLines engine(0);
        // A folder exists but cannot be read, which is fatal, unlike a missing file. The
        // comparison still goes on with an empty side 0.
        std::filesystem::create_directory(comparison.dir / "folder");
        engine.CompareFiles({ondrix::platform::Utf8ToUtf16((comparison.dir / "folder").string()),
                             comparison.Path("b.txt", "x\n"), u""},
                            {});
        EXPECT_EQ(Shape(engine.changes[0]), "+1");
        ASSERT_EQ(engine.GetErrors(0).size(), 1u);
        EXPECT_TRUE(engine.HasFatalErrors());
    }
    // Nothing to open at all.
    {
        DiffTextLines engine(0);
        // If no side can be opened, nothing is compared: each side has its error, there are no
        // records, and the engine does not become used.
        engine.CompareFiles({comparison.Missing("1"), comparison.Missing("2"), comparison.Missing("3")}, {});
        EXPECT_EQ(engine.GetErrors(-1).size(), 3u);
        EXPECT_FALSE(engine.used);
        EXPECT_TRUE(engine.lines[0].Empty());
        EXPECT_TRUE(engine.changes[0].empty());
    }
}

// Files given as pipes (a named pipe, or /proc/self/fd of an anonymous one, as a shell's process
// substitution gives them) are read to their end and compare as files with the same bytes would.
TEST(DiffTextLinesTest, PipesCompareAsFilesWithTheirBytes) {
    std::vector<std::string> lines;
    for (int i = 0; i < 40000; ++i) {
        // 7919 and 40009 have no common factor and i stays below 40009, so all 40000 numbers
        // differ. Each line can then match in one place only, which makes the expected shape
        // certain.
        lines.push_back("line " + std::to_string(i * 7919 % 40009) + (i % 5 == 0 ? "\r" : ""));
    }
    const std::string first = Join(lines);
    lines[123] = "changed";
    lines.erase(lines.begin() + 30000);
    const std::string second = Join(lines);
    ASSERT_GT(first.size(), size_t{256} << 10); // far more than a pipe holds at once

    Comparison comparison;
    auto files = comparison.Run(0, {first, second});
    ASSERT_EQ(Shape(files->changes[0]), "=123 !1:1 =29876 -1 =9999");

    // Writes the bytes into a descriptor from a thread, then closes it.
    auto feed = [](int fd, const std::string& bytes) {
        return std::thread([fd, bytes] {
            for (size_t done = 0; done < bytes.size();) {
                // A write to a pipe may take part of the bytes, so the loop goes on from where the
                // last one stopped. The close after it is what gives the reader its end of file.
                ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<size_t>(n);
            }
            ::close(fd);
        });
    };
    const auto fifo = comparison.dir / "first.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a named pipe for writing blocks until a reader opens it. On the test's own thread
    // this would wait forever, since the engine starts further down.
    std::thread named([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        feed(fd, first).join();
    });
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // This thread fills the pipe and then blocks until the engine reads, so the writing has to
    // overlap with the comparison.
    std::thread anonymous = feed(ends[1], second);
    const std::u16string anonymousPath =
        ondrix::platform::Utf8ToUtf16("/proc/self/fd/" + std::to_string(ends[0]));

    DiffTextLines engine(0);
    engine.CompareFiles({ondrix::platform::Utf8ToUtf16(fifo.string()), anonymousPath, u""}, {});
    named.join();
    // The writers are joined before the test closes its read end, because a write to a pipe
    // without any reader would raise SIGPIPE.
    anonymous.join();
    ::close(ends[0]);
    EXPECT_FALSE(engine.HasFatalErrors());
    EXPECT_TRUE(engine.GetErrors(0).empty());
    EXPECT_TRUE(engine.GetErrors(1).empty());
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(engine.lines[f].Size(), files->lines[f].Size()) << f;
        for (uint64_t i = 0; i < engine.lines[f].Size(); ++i) {
            ASSERT_EQ(engine.lines[f][i].text.view(), files->lines[f][i].text.view()) << f << " " << i;
        }
        // Every fifth generated line ends in CR LF, so the counts also show that no pair of CR and
        // LF was split between two reads.
        EXPECT_EQ(engine.lineEndingCounts[f], files->lineEndingCounts[f]);
    }
    EXPECT_EQ(engine.changes[0], files->changes[0]);
}

TEST(DiffTextLinesTest, OneShotEngineAndReload) {
    Comparison comparison;
    auto urls = comparison.Urls({"a\nb\n", "a\nc\n"});
    DiffTextLines engine(0);
    engine.CompareFiles(urls, {});
    const ChangeList before = engine.changes[0];
    // CompareFiles works once per engine. The second call changes no records and leaves an error
    // that is read with side -2.
    engine.CompareFiles(urls, {});
    EXPECT_EQ(engine.GetErrors(-2), (ErrorList{{-2, E_UNEXPECTED, u"Engine already in use."}}));
    EXPECT_EQ(engine.changes[0], before);

    // Reloading file 1 alone rereads it and keeps file 0.
    comparison.dir.Write("file1.txt", "a\nb\n");
    // A null item keeps the lines already loaded for that side; only file 1 is read again, from
    // the URL the engine stored. CompareUrls may thus follow a finished CompareFiles.
    std::array<const ondrix::base::FileSystemItemInfo*, 3> items = {nullptr, &engine.urls[1], nullptr};
    engine.CompareUrls(items, {});
    EXPECT_EQ(Shape(engine.changes[0]), "=2");
    EXPECT_EQ(engine.lines[1][1].text, u"b\n");
    EXPECT_FALSE(engine.HasChanges());
}

TEST(DiffTextLinesTest, QuickComparison) {
    Comparison comparison;
    // A quick comparison of equal files leaves no trace: no records, no lines, and the engine does
    // not count as used.
    auto same = comparison.Run(TextOptionQuickComparison, {"abc", "abc"});
    EXPECT_TRUE(same->changes[0].empty());
    EXPECT_EQ(same->changedBlocks[0], 0u);
    EXPECT_FALSE(same->used);
    EXPECT_TRUE(same->lines[0].Empty());

    std::string big(300 * 1024, 'q');
    // The files differ in their last byte after 300 KiB, so the comparison has to read to the end
    // to see it.
    auto differ = comparison.Run(TextOptionQuickComparison, {big + "x", big + "y"});
    // These records do not describe lines. One removed and one inserted line simply stand for
    // "different", and the two together count as one changed block.
    EXPECT_EQ(differ->changes[0], (ChangeList{ChangeRecord(0, 0, 1, 0, DiffConstants::Removed),
                                              ChangeRecord(1, 0, 0, 1, DiffConstants::Inserted)}));
    EXPECT_EQ(differ->changedBlocks[0], 1u);
    auto shorter = comparison.Run(TextOptionQuickComparison, {big, big + "y"});
    EXPECT_EQ(shorter->changes[0].size(), 2u);
}

// Two devices that never end never differ: a quick comparison of them stops at the limit of such files,
// and so does a full one, each with the side's error naming the file.
TEST(DiffTextLinesTest, DevicesThatNeverEndStopAtTheirLimit) {
    Comparison comparison;
    // The check below looks for words of the error message, so the language strings have to be
    // loaded first.
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
    // The limit is lowered to 1 << 20 bytes, the 1 MiB that the message names, so the endless
    // reading ends soon.
    SetNonRegularFileReadLimitSource([] { return uint64_t{1} << 20; });
    const std::u16string zero = u"/dev/zero";
    for (uint32_t flags : {static_cast<uint32_t>(TextOptionQuickComparison), 0u}) {
        auto engine = std::make_unique<DiffTextLines>(flags);
        engine->CompareFiles({zero, zero, u""}, {});
        const ErrorList errors = engine->GetErrors(0);
        ASSERT_EQ(errors.size(), 1u) << flags;
        EXPECT_EQ(errors[0].code, static_cast<HRESULT>(0x800700DFu));
        EXPECT_NE(errors[0].text.find(u"/dev/zero is not a regular file and goes on past 1 MiB"),
                  std::u16string::npos)
            << flags;
    }
    // Limit source and string module outlive the engines, so both are cleared here for the tests
    // that follow.
    SetNonRegularFileReadLimitSource({});
    ondrix::base::SetCurrentResourceModule(nullptr);
}

// A new, unnamed file, as file systems bind an empty URL when it need not exist.
class UnnamedFile final : public ondrix::platform::ComObject<IFileSystemItem, IFile> {
public:
    HRESULT get_ModificationTime(FILETIME* time) override {
        *time = FILETIME{};
        return S_OK;
    }
    HRESULT get_Attributes(uint32_t* attributes) override {
        *attributes = 128;
        // The test looks for this value in urls[2] to see that the third side was bound to a file
        // of this class.
        return S_OK;
    }
    HRESULT put_Attributes(uint32_t) override { return E_NOTIMPL; }
    HRESULT get_Basename(BSTR* text) override { return Empty(text); }
    HRESULT get_Location(BSTR* text) override { return Empty(text); }
    HRESULT get_FullPath(BSTR* text) override { return Empty(text); }
    HRESULT Delete(VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_Size(uint32_t* size) override {
        *size = 0;
        return S_OK;
    }
    HRESULT get_SizeHigh(uint32_t* size) override {
        *size = 0;
        return S_OK;
    }
    // No stream is ever handed out, yet the test expects no error: a new file of size 0 compares
    // as empty.
    HRESULT Open(uint32_t, uint32_t, IFileStream**) override { return E_NOTIMPL; }

private:
    // A null BSTR counts as an empty string in COM, so the three text getters can report success
    // without allocating anything.
    static HRESULT Empty(BSTR* text) {
        *text = nullptr;
        return S_OK;
    }
};

class NewFileSystem : public konfa::testing::LocalFileSystemFake {
public:
    void BindFile(const std::u16string& url, bool mustExist, IFile** file) override {
        // Both conditions matter: an empty URL that must exist goes to the base class like every
        // named file.
        if (url.empty() && !mustExist) {
            ondrix::platform::ComPtr<IFile> unnamed(new UnnamedFile);
            *file = unnamed.Detach();
            return;
        }
        LocalFileSystemFake::BindFile(url, mustExist, file);
    }
};

TEST(DiffTextLinesTest, EmptyComparisonOfNewBuffers) {
    auto utf8 = GetEncoding(65001, false);
    ondrix::base::SetVirtualFileSystemRegistry(std::make_shared<NewFileSystem>());
    DiffTextLines engine(0);
    engine.CompareBuffers({utf8, utf8, utf8}, true);
    // The registry is cleared before the checks, which read nothing but what the engine has stored
    // by then.
    ondrix::base::SetVirtualFileSystemRegistry(nullptr);
    EXPECT_TRUE(engine.GetErrors(-1).empty());
    EXPECT_TRUE(engine.used);
    EXPECT_EQ(Shape(engine.changes[0]), "");
    EXPECT_EQ(Shape(engine.changes[1]), "");
    EXPECT_EQ(engine.encodings[0], utf8);
    EXPECT_EQ(engine.urls[2].attributes, 128);
    // The first call has used the engine up, so this one does nothing but leave its error under
    // side -2.
    engine.CompareBuffers({utf8, utf8, utf8}, false);
    EXPECT_EQ(engine.GetErrors(-2).size(), 1u);

    // A file system that cannot make new files: one error for the inputs, nothing else.
    konfa::testing::ScopedLocalFileSystem refusing;
    DiffTextLines unbound(0);
    unbound.CompareBuffers({utf8, nullptr, nullptr}, false);
    ErrorList errors = unbound.GetErrors(-1);
    ASSERT_EQ(errors.size(), 1u);
    // The failure belongs to no single file, so it is recorded once with side -1 instead of once
    // per side.
    EXPECT_EQ(errors[0].side, -1);
    EXPECT_FALSE(unbound.used);
    // The encodings asked for are kept even though no file could be bound.
    EXPECT_EQ(unbound.encodings[0], utf8);
}

TEST(DiffTextLinesTest, EncodingsOfTheInputs) {
    Comparison comparison;
    // The lengths are given because the literals contain NUL bytes, at which a plain string
    // constructor would stop. Ten bytes are five UTF-16 units: "hi", LF, é and LF.
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("h\0i\0\n\0\xE9\0\n\0", 10);
    const std::string utf8 = "\xEF\xBB\xBFhi\n\xC3\xA9\n";
    auto engine = comparison.Run(0, {utf16, utf8});
    // The bytes of the two files differ, but lines are compared as decoded text and the marks are
    // not part of it.
    EXPECT_EQ(Shape(engine->changes[0]), "=2");
    EXPECT_EQ(engine->encodings[0]->codePage, 1200u);
    EXPECT_EQ(engine->encodings[1]->codePage, 65001u);
    EXPECT_EQ(engine->lines[0][1].text, u"\u00E9\n");

    // FF FE 00 00 is the mark of UTF-32.
    auto utf32 = comparison.Run(0, {std::string("\xFF\xFE\0\0a\0\0\0", 8), "a"});
    EXPECT_EQ(utf32->encodings[0]->codePage, 12000u);
    EXPECT_EQ(Shape(utf32->changes[0]), "=1");

    // A mark and nothing else is an empty file.
    auto markOnly = comparison.Run(0, {"\xEF\xBB\xBF", ""});
    EXPECT_TRUE(markOnly->lines[0].Empty());

    // Without the content check the mark is text of the first line.
    SetSkipContentEncodingCheckSource([] { return 1; });
    auto kept = std::make_unique<DiffTextLines>(0);
    // In code page 1252 each of the three mark bytes is a character of its own, so the first line
    // begins with three extra characters.
    kept->CompareFiles(comparison.Urls({"\xEF\xBB\xBFx\n", "x\n"}),
                       {GetEncoding(1252, false), nullptr, nullptr});
    SetSkipContentEncodingCheckSource(nullptr);
    EXPECT_EQ(kept->lines[0][0].text, u"\u00EF\u00BB\u00BFx\n");
}

TEST(DiffTextLinesTest, OneHugeLine) {
    Comparison comparison;
    std::string huge(3 * 1024 * 1024, 'h');
    {
        ScopedSettings settings(std::map<int, int32_t>{{longsetting::kSoftLineBreakLimitEnabled, 1}});
        auto engine = comparison.Run(0, {huge + "\r\n", huge + "x\r\n"});
        // 3 MiB are 3145728 characters: 614 pieces of 5120 and a rest of 2048, so 615 lines.
        EXPECT_EQ(engine->lines[0].Size(), huge.size() / 5120 + 1);
        // The CR LF belongs to the last piece and could make that the longest only if it were
        // full, 5120 + 2. With a rest of 2048 the longest stays 5120.
        EXPECT_EQ(engine->longestLine[0], 5120u + (huge.size() % 5120 == 0 ? 2 : 0));
        // Only the last pieces differ.
        EXPECT_EQ(Shape(engine->changes[0]), "=" + std::to_string(huge.size() / 5120) + " !1:1");
        // With XML reformatting the soft limit does not apply, and the same text stays one line.
        auto xml = comparison.Run(TextOptionReformatXml, {huge, huge});
        EXPECT_EQ(xml->lines[0].Size(), 1u);
    }
    // The scoped settings have ended here, so the line is no longer broken and one extra character
    // makes the whole of it a changed line.
    auto whole = comparison.Run(0, {huge, huge + "x"});
    EXPECT_EQ(whole->lines[0].Size(), 1u);
    EXPECT_EQ(whole->longestLine[0], huge.size());
    EXPECT_EQ(Shape(whole->changes[0]), "!1:1");
}

TEST(DiffTextLinesTest, SynchronisationPoints) {
    Comparison comparison;
    DiffTextLines engine(0);
    engine.CompareFiles(
        comparison.Urls({Join({"0", "1", "2", "3", "4", "5", "6"}), Join({"0", "1", "2", "3", "4", "5"})}),
        {});
    // Crossing points are both dropped, points past the end are moved to it.
    engine.options->syncPoints[0] = {{3, 5}, {4, 2}, {1, 1}, {100, 100}};
    // Sorted by file 0, (3, 5) and (4, 2) cross because 4 follows 3 while 2 lies before 5. The
    // files have 7 and 6 lines, so (100, 100) becomes (7, 6).
    EXPECT_EQ(engine.GetSyncPoints(0), (SyncPointList{{1, 1}, {7, 6}}));
    engine.options->syncPoints[0] = {{2, 2}, {2, 1}, {5, 4}};
    // Two points on the same line of file 0 do not cross; they are just put in order by their line
    // in file 1.
    EXPECT_EQ(engine.GetSyncPoints(0), (SyncPointList{{2, 1}, {2, 2}, {5, 4}}));
    // Points set by the user are sorted when they are stored, so the caller may pass them in any
    // order.
    engine.SetUserSyncPoints(0, {{4, 1}, {1, 0}});
    EXPECT_EQ(engine.options->userSyncPoints[0], (SyncPointList{{1, 0}, {4, 1}}));

    // A point keeps matches from crossing it: "a" above the point in file 0 cannot meet "a" below it.
    auto run = [&](const SyncPointList& points) {
        auto synced = std::make_unique<DiffTextLines>(0);
        // The points must be set before CompareFiles, which already matches the lines between
        // them.
        synced->SetUserSyncPoints(0, points);
        synced->CompareFiles(comparison.Urls({Join({"a", "b", "c"}), Join({"b", "c", "a"})}), {});
        CheckRecords(*synced, 0);
        return Shape(synced->changes[0]);
    };
    EXPECT_EQ(run({}), "-1 =2 +1");
    // The point (1, 2) splits the files into "a" against "b c" and "b c" against "a". Neither half
    // has a common line, so both are changed blocks.
    EXPECT_EQ(run({{1, 2}}), "!1:2 !2:1");
    // The point (1, 0) sets "a" against nothing and "b c" against "b c a", which is the split the
    // search finds by itself.
    EXPECT_EQ(run({{1, 0}}), "-1 =2 +1");
}

TEST(DiffTextLinesTest, IgnoreChangesExpression) {
    struct Case {
        std::u16string expression;
        std::string shape;
    };
    // The expression "[" is not valid and has the effect of none. With "^date" the records "=1
    // !1:1 =1" merge into "=3". The last case shows that letter case counts unless
    // TextOptionIgnoreCase is set.
    const Case cases[] = {
        {u"", "=1 !1:1 =1 -1 =1"},
        {u"[", "=1 !1:1 =1 -1 =1"},
        // Every changed line of the equal-count block matches: the three records become one.
        {u"^date", "=3 -1 =1"},
        // A removed block shows Unchanged but keeps what it is.
        {u"gone", "=1 !1:1 =1 -1/0 =1"},
        {u"DATE|GONE", "=1 !1:1 =1 -1 =1"},
    };
    for (const Case& c : cases) {
        Comparison comparison;
        DiffTextLines engine(0);
        engine.options->ignoreChangesExpression = c.expression;
        engine.CompareFiles(
            comparison.Urls({Join({"a", "date 1", "b", "gone", "c"}), Join({"a", "date 2", "b", "c"})}), {});
        EXPECT_EQ(Shape(engine.changes[0]), c.shape) << std::string(c.expression.begin(), c.expression.end());
    }
    Comparison comparison;
    DiffTextLines folded(TextOptionIgnoreCase);
    folded.options->ignoreChangesExpression = u"DATE";
    folded.CompareFiles(comparison.Urls({Join({"a", "date 1", "b"}), Join({"a", "date 2", "b"})}), {});
    EXPECT_EQ(Shape(folded.changes[0]), "=3");
    // The match changes the line's own state too, not just the records.
    EXPECT_EQ(folded.lines[1][1].GetStateAgainstPrevious(), DiffConstants::Unchanged);
}

TEST(DiffTextLinesTest, JoinSubRecords) {
    DiffTextLines engine(0);
    // JoinSubRecords also writes the states of the lines that its records cover, so the lines must
    // exist before the call.
    for (int i = 0; i < 6; ++i) {
        engine.lines[0].EmplaceBack(u"x\n", 1);
        engine.lines[1].EmplaceBack(u"y\n", 1);
    }
    ChangeList list = {
        ChangeRecord(0, 0, 1, 1, DiffConstants::Changed), ChangeRecord(1, 1, 1, 0, DiffConstants::Removed),
        ChangeRecord(2, 1, 1, 0, DiffConstants::Removed), ChangeRecord(3, 1, 0, 1, DiffConstants::Inserted),
        ChangeRecord(3, 2, 0, 1, DiffConstants::Inserted)};
    engine.JoinSubRecords(0, list);
    // Neighbours of the same state become one: (1, 1, 1, 0) and (2, 1, 1, 0) give (1, 1, 2, 0),
    // and (3, 1, 0, 1) and (3, 2, 0, 1) give (3, 1, 0, 2). The list is changed in place.
    EXPECT_EQ(list, (ChangeList{ChangeRecord(0, 0, 1, 1, DiffConstants::Changed),
                                ChangeRecord(1, 1, 2, 0, DiffConstants::Removed),
                                ChangeRecord(3, 1, 0, 2, DiffConstants::Inserted)}));
    EXPECT_EQ(engine.lines[0][2].GetStateAgainstNext(), DiffConstants::Removed);
    EXPECT_EQ(engine.lines[1][2].GetStateAgainstPrevious(), DiffConstants::Inserted);
    // The first record had no partner to join, so its line was left alone and still has its
    // initial state although the record says Changed.
    EXPECT_EQ(engine.lines[0][0].GetStateAgainstNext(), DiffConstants::Unchanged);
}

TEST(DiffTextLinesTest, NumericTolerance) {
    struct Case {
        std::string second;
        std::string shape;
    };
    // Against 1.000 the value 1.001 is off by 0.001, within 0.002, while 1.01 is off by 0.01. In
    // the third case the numbers are equal but the text before them is not.
    const Case cases[] = {
        {"x 1.001\n", "=2"},
        {"x 1.01\n", "=1 !1:1"},
        {"y 1.000\n", "=1 !1:1"},
    };
    for (const Case& c : cases) {
        // The settings have to be in place before Run creates the engine and compares.
        ScopedSettings settings(std::map<int, int32_t>{}, 0.002);
        Comparison comparison;
        auto engine = comparison.Run(TextOptionNumericTolerance, {"head\nx 1.000\n", "head\n" + c.second});
        EXPECT_EQ(Shape(engine->changes[0]), c.shape) << c.second;
        // The engine adds a tiny margin to the setting, so the stored tolerance is not exactly
        // 0.002.
        EXPECT_DOUBLE_EQ(engine->numericTolerance, 0.002 + 2.220446049250313e-14);
        CheckRecords(*engine, 0);
        // The prepared lines are needed during the comparison only and must be gone afterwards.
        EXPECT_TRUE(engine->preparedLines[0].empty());
    }
}

TEST(DiffTextLinesTest, RecordPrefixPairingListIsRestored) {
    Comparison comparison;
    // 1000 lets the comparison finish and 40 abandons it midway; the list has to be back in place
    // either way.
    for (int abandonAt : {1000, 40}) {
        DiffTextLines engine(TextOptionRecordPrefixPairing);
        // This keeps the very list the options hold, so the checks below show both that the same
        // one is back and that nothing was left in it.
        auto list = engine.options->pairingExpressions;
        RecordingAdvisor advisor;
        advisor.abandonAt = abandonAt;
        engine.advisor = &advisor;
        try {
            engine.CompareFiles(comparison.Urls({":00000001 a\n", ":00000001 b\n"}), {});
        } catch (const ExAbandoned&) {
        }
        EXPECT_EQ(engine.options->pairingExpressions, list);
        EXPECT_TRUE(list->empty());
    }
}

TEST(DiffTextLinesTest, PrevailingLineEnding) {
    struct Case {
        std::array<uint64_t, 3> counts;
        int32_t expected;
    };
    // The counts stand for CR LF, CR and LF, in that order. On a tie CR LF comes before LF and LF
    // before CR: three equal counts give 0, and {0, 3, 3} gives 2. A file without any line ending
    // also gives 0.
    const Case cases[] = {{{5, 5, 5}, 0}, {{0, 3, 3}, 2}, {{0, 4, 3}, 1}, {{0, 0, 0}, 0}, {{1, 0, 2}, 2}};
    DiffTextLines engine(0);
    for (const Case& c : cases) {
        engine.lineEndingCounts[1] = c.counts;
        EXPECT_EQ(engine.GetPrevailingLineEnding(1), c.expected);
    }
    Comparison comparison;
    auto read = comparison.Run(0, {"a\rb\rc\n", "a\r\nb\n"});
    // Two lines end in CR and one in LF, which gives {0, 2, 1}.
    EXPECT_EQ(read->lineEndingCounts[0], (std::array<uint64_t, 3>{0, 2, 1}));
    EXPECT_EQ(read->GetPrevailingLineEnding(0), 1);
}

TEST(DiffTextLinesTest, CopiesAreDeep) {
    Comparison comparison;
    auto engine = comparison.Run(TextOptionIgnoreCase, {"a\nb\n", "a\nB\nc\n"});
    // The expression is set after the run, so the copy has to take the options as they are now and
    // not as they were when the files were compared.
    engine->options->ignoreChangesExpression = u"z";
    DiffTextLines copy(*engine);
    EXPECT_NE(copy.options, engine->options);
    EXPECT_EQ(copy.options->ignoreChangesExpression, u"z");
    EXPECT_EQ(copy.options->ignoreExpressions, engine->options->ignoreExpressions);
    EXPECT_EQ(copy.changes[0], engine->changes[0]);
    EXPECT_EQ(copy.lines[1].Size(), 3u);
    EXPECT_NE(&copy.lines[1][0], &engine->lines[1][0]);
    // Writing to the original after copying shows that the two do not share their lines.
    engine->lines[1][0].text = u"changed";
    EXPECT_EQ(copy.lines[1][0].text, u"a\n");
    EXPECT_EQ(copy.optionFlags, TextOptionIgnoreCase);
}

// Generated pairs: the same results whether the per-file steps run in parallel or in turn, and
// whether or not lines share hashes.
TEST(DiffTextLinesTest, SameResultsInParallelInTurnAndWithSharedHashes) {
    std::mt19937 random(77);
    for (int trial = 0; trial < 6; ++trial) {
        std::vector<std::string> a;
        // Above 20000 lines in all the numbering runs in partitions.
        for (int i = 0; i < 8000; ++i) {
            // The two spacings make lines equal under TextOptionCollapseWhitespace, used in the
            // odd trials, and different in the even ones.
            a.push_back(std::to_string(random() % (trial < 3 ? 50 : 100000)) +
                        (random() % 3 == 0 ? "  x" : " x"));
        }
        std::vector<std::string> b = a;
        for (int edit = 0; edit < 300; ++edit) {
            size_t at = random() % b.size();
            if (random() % 2) {
                b[at] = "edit " + std::to_string(random() % 40);
            } else {
                // At most 300 lines go, so the three files stay above 23700 lines together and the
                // numbering still runs in partitions.
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        const uint32_t flags = trial % 2 == 0 ? 0u : TextOptionCollapseWhitespace | TextOptionIgnoreCase;
        Comparison comparison;
        auto parallel = comparison.Run(flags, {Join(a), Join(b), Join(a)});
        auto inTurn = comparison.Run(flags, {Join(a), Join(b), Join(a)}, nullptr, false);
        // Twelve bits leave 4096 hash values for up to 8000 different texts in the later trials,
        // so some lines with different text must share one and be told apart by comparing.
        SetLineHashBitsForTesting(12);
        auto shared = comparison.Run(flags, {Join(a), Join(b), Join(a)});
        // The width applies to all engines, so it goes back to 64 before the next trial.
        SetLineHashBitsForTesting(64);
        for (int pair = 0; pair < 2; ++pair) {
            CheckRecords(*parallel, pair);
            EXPECT_EQ(parallel->changes[pair], inTurn->changes[pair]) << trial;
            EXPECT_EQ(parallel->changes[pair], shared->changes[pair]) << trial;
        }
    }
}

// Lines a file shares with the start and the end of the previous file take their hashes and classes
// from there: the records and line states are those of files whose ends hold different bytes that
// compare equal (other line endings, ignored), where nothing is shared.
TEST(DiffTextLinesTest, FilesSharingLongEndsGiveTheResultsOfFilesSharingNone) {
    std::mt19937 random(1928);
    // Few distinct texts, so that the classes of the shared ends recur in the changed middles.
    auto text = [&random] { return "line " + std::to_string(random() % 40); };
    auto edited = [&](std::vector<std::string> lines, size_t from, size_t to) {
        // Edits stay between from and to, so the lines before and after that range remain those of
        // the input and can be shared.
        for (int edit = 0; edit < 200 && from < to; ++edit) {
            const size_t at = from + random() % (to - from);
            switch (random() % 3) {
            case 0:
                lines[at] = text();
                break;
            case 1:
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), text());
                break;
            default:
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
                // After a removal the shared end moves down by one line; lowering the limit keeps
                // the next edit from reaching into it.
                --to;
            }
        }
        return lines;
    };
    std::vector<std::string> a;
    for (int i = 0; i < 12000; ++i) {
        a.push_back(text());
    }
    // The first 5000 and the last 5000 lines stay the same, and the 200 edits fall into the middle
    // 2000.
    const std::vector<std::string> b = edited(a, 5000, 7000);
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> files;
    };
    const std::vector<Case> cases = {
        {"middles differ", {a, b}},
        {"three files, the third changed near its start", {a, b, edited(b, 10, 400)}},
        {"three files, the third the first", {a, b, a}},
        {"equal files", {a, a, a}},
        {"the second the first's start", {a, std::vector<std::string>(a.begin(), a.begin() + 9000)}},
        {"the second the first's end", {a, std::vector<std::string>(a.begin() + 3000, a.end())}},
        {"the third empty", {a, b, {}}},
    };
    auto join = [](const std::vector<std::string>& lines, const char* ending) {
        std::string joined;
        for (const std::string& line : lines) {
            joined += line + ending;
        }
        return joined;
    };
    const uint32_t flags = TextOptionIgnoreLineEndings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared: every file ends its lines in LF. Apart: the files take turns with CR LF.
        std::vector<std::string> shared;
        std::vector<std::string> apart;
        for (size_t f = 0; f < c.files.size(); ++f) {
            shared.push_back(join(c.files[f], "\n"));
            // Neighbouring files get different endings, so no line has the same bytes in both,
            // while the option makes them compare equal.
            apart.push_back(join(c.files[f], f % 2 == 0 ? "\n" : "\r\n"));
        }
        Comparison comparison;
        auto reference = comparison.Run(flags, apart);
        for (const unsigned hashBits : {64u, 10u}) {
            for (const bool parallel : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "hash bits " << hashBits << ", parallel " << parallel);
                SetLineHashBitsForTesting(hashBits);
                auto engine = comparison.Run(flags, shared, nullptr, parallel);
                // The width is reset before the checks, because a failing ASSERT leaves the test
                // and would otherwise pass the short hashes on to later tests.
                SetLineHashBitsForTesting(64);
                for (int pair = 0; pair < (c.files.size() == 3 ? 2 : 1); ++pair) {
                    CheckRecords(*engine, pair);
                    EXPECT_EQ(engine->changes[pair], reference->changes[pair]) << pair;
                }
                for (size_t f = 0; f < c.files.size(); ++f) {
                    ASSERT_EQ(engine->lines[f].Size(), reference->lines[f].Size());
                    size_t differing = 0;
                    for (uint64_t i = 0; i < engine->lines[f].Size(); ++i) {
                        // The mask 0x3C keeps bits 2 to 5 of the flags, since the files of the two
                        // runs do not hold the same bytes. Counting the differences gives one
                        // failure per file instead of one per line.
                        differing +=
                            (engine->lines[f][i].flags & 0x3Cu) != (reference->lines[f][i].flags & 0x3Cu);
                    }
                    EXPECT_EQ(differing, 0u) << "file " << f;
                }
            }
        }
        // c refers to an element of cases, so comparing addresses picks out the first case; the
        // others skip the exactness check below.
        if (&c != &cases.front()) {
            continue;
        }
        // The search is exact: the lines left unchanged in pair 0 are a longest common subsequence.
        uint64_t unchanged = 0;
        for (const ChangeRecord& r : reference->changes[0]) {
            if (r.GetBlockState() == DiffConstants::Unchanged) {
                unchanged += r.count[0];
            }
        }
        // The reference works on the lines without their endings, which fits because the engine
        // ignores endings here.
        EXPECT_EQ(unchanged, konfa::testing::ReferenceLcs(c.files[0], c.files[1]));
    }
}

// Files past the reader's window are read in slices on parallel tasks: the lines, their states and the
// records are those of reading in turn.
TEST(DiffTextLinesTest, LargeFilesReadInSlicesGiveTheResultsOfReadingInTurn) {
    // Lines ending in LF with some CR LF, in CR alone, and in all three kinds mixed.
    for (const int style : {0, 1, 2}) {
        SCOPED_TRACE(style);
        std::mt19937 random(2024);
        auto ending = [&](int i) -> std::string {
            switch (style) {
            case 0:
                return i % 7 == 0 ? "\r\n" : "\n";
            case 1:
                return "\r";
            default:
                return std::vector<std::string>{"\r", "\n", "\r\n"}[random() % 3];
            }
        };
        std::vector<std::string> a;
        for (int i = 0; i < 70000; ++i) {
            // The two-byte characters and varying lengths let slice borders fall anywhere, also
            // inside a character or between CR and LF.
            a.push_back("line " + std::to_string(random() % 20000) + " \xC3\xA9t\xC3\xA9 " +
                        std::string(random() % 40, 'x') + ending(i));
        }
        std::vector<std::string> b = a;
        std::vector<std::string> c = a;
        for (int edit = 0; edit < 500; ++edit) {
            // Even edits go to the second file and odd ones to the third, 250 each, so both pairs
            // have differences of their own.
            std::vector<std::string>& side = edit % 2 == 0 ? b : c;
            const size_t at = random() % side.size();
            if (random() % 3 == 0) {
                side.erase(side.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                side[at] = "edit " + std::to_string(random() % 100) + ending(edit);
            }
        }
        auto concatenate = [](const std::vector<std::string>& lines) {
            std::string text;
            for (const std::string& line : lines) {
                text += line;
            }
            return text;
        };
        Comparison comparison;
        const std::vector<std::string> texts = {concatenate(a), concatenate(b), concatenate(c)};
        // This guards the test itself: with smaller files the slices might not be used and the
        // comparison below would prove nothing.
        ASSERT_GT(texts[0].size(), size_t{2} << 20);
        auto sliced = comparison.Run(0, texts);
        auto inTurn = comparison.Run(0, texts, nullptr, false);
        for (int f = 0; f < 3; ++f) {
            ASSERT_EQ(sliced->lines[f].Size(), inTurn->lines[f].Size()) << f;
            for (uint64_t i = 0; i < sliced->lines[f].Size(); ++i) {
                const Line& x = sliced->lines[f][i];
                const Line& y = inTurn->lines[f][i];
                ASSERT_EQ(x.text.view(), y.text.view()) << f << " " << i;
                // Both runs read the same bytes, so the whole flags must agree here, without a
                // mask.
                ASSERT_EQ(x.flags, y.flags) << f << " " << i;
            }
            EXPECT_EQ(sliced->lineEndingCounts[f], inTurn->lineEndingCounts[f]);
            EXPECT_EQ(sliced->longestLine[f], inTurn->longestLine[f]);
        }
        // Each generated line begins with a letter, so a CR at the end of one cannot join with the
        // next into CR LF, and the number of lines stays that of the list.
        EXPECT_EQ(inTurn->lines[0].Size(), a.size());
        for (int pair = 0; pair < 2; ++pair) {
            CheckRecords(*sliced, pair);
            EXPECT_EQ(sliced->changes[pair], inTurn->changes[pair]);
        }
    }
}

} // namespace
