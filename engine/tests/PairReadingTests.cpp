// Two files read together: the records and counts of reading each alone, with the lines they share at
// their start and end decoded once.
#include "engine/text/DiffTextLines.h"
#include "engine/text/LineReading.h"

#include "foundation/BufferedFileReader.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/CodePageTable.h"
#include "foundation/EncodingLists.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;

namespace {

class NoAdvisor : public Abandonable {};

struct Record {
    std::u16string text;
    unsigned ending = 0;
    bool operator==(const Record& other) const = default;
};

std::vector<Record> Records(const LineChunkList& list) {
    std::vector<Record> records;
    uint64_t index = 0;
    for (const auto& entry : list.entries) {
        EXPECT_EQ(entry.firstIndex, index); // the list's numbering holds across appended stretches
        for (uint64_t k = 0; k < entry.chunk->Size(); ++k) {
            const Line& line = (*entry.chunk)[k];
            records.push_back({line.text.str(), line.GetLineEndingLength()});
        }
        index += entry.chunk->Size();
    }
    EXPECT_EQ(index, list.Size());
    return records;
}

struct Alone {
    std::vector<Record> records;
    LineReadingCounts counts;
};

Alone ReadAlone(const std::string& bytes, const std::shared_ptr<CharacterEncoding>& encoding,
                const LineReadingRules& rules) {
    CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
    LineChunkList list;
    Alone alone;
    NoAdvisor engine;
    ReadLineRecords(reader, encoding, rules, engine, list, alone.counts);
    alone.records = Records(list);
    return alone;
}

// Lines rich in what reading must get right: every kind of line end, NUL, multi-byte and broken
// sequences, bytes that decode in no encoding, and '#' lines the declaration search looks at.
std::string RandomLines(std::mt19937& random, size_t length) {
    static const std::vector<std::string> pieces = {
        "\n",          "\r", "\r\n", "\n\r", std::string(1, '\0'), "a",        "Zq",   " ",    "\t",
        "word ",       "#",  "é",    "€",    "\xF0\x9F\x98\x80",   "\xE2\x82", "\xFF", "\x80", "\x82\xA0",
        "\xEF\xBB\xBF"};
    std::string bytes;
    while (bytes.size() < length) {
        bytes += pieces[random() % pieces.size()];
    }
    return bytes;
}

struct PairCase {
    std::string what;
    std::string first;
    std::string second;
    // Whether lines at the ends are shared, for the encodings that cut lines at single bytes.
    bool shares = true;
};

std::vector<PairCase> PairCases() {
    std::mt19937 random(2718);
    const std::string head = RandomLines(random, 90'000) + "\n";
    const std::string tail = RandomLines(random, 120'000);
    const std::string middle1 = RandomLines(random, 3'000);
    const std::string middle2 = RandomLines(random, 5'000);
    std::string manyLines;
    for (int i = 0; i < 12'000; ++i) {
        manyLines += "line " + std::to_string(i) + (i % 5 == 0 ? "\r\n" : "\n");
    }
    return {
        {"shared head and tail", head + middle1 + "\n" + tail, head + middle2 + "\n" + tail},
        {"only a shared tail", middle1 + "\n" + tail, middle2 + "\n" + tail},
        {"only a shared head", head + middle1, head + middle2},
        {"the first file is the end of the second", tail, middle2 + "\n" + tail},
        {"the second file is the start of the first, cut inside a line", head + "partial line",
         head + "partial line and more\n"},
        {"equal files", head + tail, head + tail},
        {"equal files ending in a line ending", head + tail + "\n", head + tail + "\n"},
        // The shared bytes start with the LF of a CR LF on one side, a lone CR's next line on the other.
        {"the shared end starts inside a CR LF", middle1 + "x\r" + "\n" + tail,
         middle2 + "y\n" + "\n" + tail},
        {"the shared end starts after a CR", middle1 + "x\r" + tail, middle2 + "\r" + tail},
        {"the shared end starts inside a UTF-8 sequence", middle1 + "\xC3" + "\xA9" + tail,
         middle2 + "\xC2" + "\xA9" + tail},
        {"the files differ in their last byte", head + tail + "a", head + tail + "b"},
        {"an empty first file", "", tail, false},
        {"short shared ends", "same\n" + middle1 + "\nend", "same\n" + middle2 + "\nend", false},
        {"many short lines, one edit", manyLines,
         manyLines.substr(0, 50'000) + "edit\n" + manyLines.substr(50'000)},
    };
}

// Reads the pair as the engine does and checks every record and count against each file read alone.
void ExpectPairReadsAsEachAlone(const PairCase& c, const std::shared_ptr<CharacterEncoding>& encoding,
                                const LineReadingRules& rules, bool expectSharing) {
    const Alone first = ReadAlone(c.first, encoding, rules);
    const Alone second = ReadAlone(c.second, encoding, rules);
    LineChunkList lists[2];
    LineReadingCounts counts[2];
    SharedLines shared;
    NoAdvisor engine;
    ReadLineRecordsOfPair(
        {reinterpret_cast<const uint8_t*>(c.first.data()), reinterpret_cast<const uint8_t*>(c.second.data())},
        {c.first.size(), c.second.size()}, encoding, rules, engine, {&lists[0], &lists[1]},
        {&counts[0], &counts[1]}, shared);
    const Alone* alone[2] = {&first, &second};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(testing::Message() << "file " << f);
        ASSERT_EQ(Records(lists[f]), alone[f]->records);
        EXPECT_EQ(counts[f].lineEndings, alone[f]->counts.lineEndings);
        EXPECT_EQ(counts[f].longestLine, alone[f]->counts.longestLine);
        EXPECT_EQ(counts[f].undecodableBytes != nullptr, alone[f]->counts.undecodableBytes != nullptr);
        EXPECT_EQ(counts[f].declarationFound, alone[f]->counts.declarationFound);
    }
    if (!expectSharing) {
        EXPECT_EQ(shared.head + shared.tail, 0u);
        return;
    }
    ASSERT_GT(shared.head + shared.tail, 0u);
    // The second file's shared lines hold the first file's text, not a decoded copy of their own.
    const uint64_t sizes[2] = {lists[0].Size(), lists[1].Size()};
    for (uint64_t i = 0; i < shared.head; ++i) {
        ASSERT_EQ(lists[1][i].text.data(), lists[0][i].text.data()) << "head line " << i;
    }
    for (uint64_t j = 1; j <= shared.tail; ++j) {
        ASSERT_EQ(lists[1][sizes[1] - j].text.data(), lists[0][sizes[0] - j].text.data())
            << "tail line " << j;
    }
}

TEST(PairReadingTest, RecordsAndCountsAreThoseOfReadingEachFileAlone) {
    const auto cases = PairCases();
    for (const uint32_t codePage : {65001u, 1252u, 932u, 1200u}) {
        if (!ondrix::base::IsCodePageAvailable(codePage)) {
            continue;
        }
        const auto encoding = GetEncoding(codePage, false);
        // Only encodings whose lines end at single bytes and that read each line alone share lines.
        const bool bytewise = codePage != 1200 && DecodesAsciiAsItself(*encoding);
        for (const PairCase& c : cases) {
            for (const bool search : {false, true}) {
                for (const size_t sliceBytes : {size_t{0}, size_t{4096}}) {
                    for (const uint64_t longestPiece : {uint64_t{2147483647}, uint64_t{7}}) {
                        SCOPED_TRACE(testing::Message()
                                     << c.what << ", code page " << codePage << ", search " << search
                                     << ", slices " << sliceBytes << ", pieces " << longestPiece);
                        LineReadingRules rules;
                        rules.searchDeclarations = search;
                        rules.sliceBytes = sliceBytes;
                        rules.longestPiece = longestPiece;
                        ExpectPairReadsAsEachAlone(c, encoding, rules, bytewise && c.shares);
                    }
                }
            }
        }
    }
}

// With the engine's slices (about a megabyte), bytes in memory of a megabyte or two are cut into smaller
// slices so that they too are decoded on parallel tasks: the records are still those of reading in order.
TEST(PairReadingTest, FilesOfAMegabyteOrTwoReadAsInOrder) {
    std::string lines;
    for (int i = 0; lines.size() < 1'500'000; ++i) {
        lines += std::to_string(i) + (i % 7 == 0 ? "\r\n" : i % 11 == 0 ? "\r" : "\n");
    }
    std::mt19937 random(161);
    const std::string rich = RandomLines(random, 2'200'000);
    const std::vector<PairCase> cases = {
        {"every line differs", lines, "x" + lines.substr(0, lines.size() - 1) + "y", false},
        {"a shared end", "first\n" + lines, "second\n" + lines},
        {"rich lines, a shared start", rich + "one\n", rich + "two\n"},
        {"rich lines, nothing shared", rich, "\n" + rich.substr(1, rich.size() - 2) + "#", false},
    };
    const auto utf8 = GetEncoding(65001, false);
    for (const PairCase& c : cases) {
        for (const bool search : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << ", search " << search);
            LineReadingRules inOrder;
            inOrder.searchDeclarations = search;
            LineReadingRules sliced = inOrder;
            sliced.sliceBytes = size_t{1} << 20;
            const Alone alone[2] = {ReadAlone(c.first, utf8, inOrder), ReadAlone(c.second, utf8, inOrder)};
            LineChunkList lists[2];
            LineReadingCounts counts[2];
            SharedLines shared;
            NoAdvisor engine;
            ReadLineRecordsOfPair({reinterpret_cast<const uint8_t*>(c.first.data()),
                                   reinterpret_cast<const uint8_t*>(c.second.data())},
                                  {c.first.size(), c.second.size()}, utf8, sliced, engine,
                                  {&lists[0], &lists[1]}, {&counts[0], &counts[1]}, shared);
            for (int f = 0; f < 2; ++f) {
                SCOPED_TRACE(testing::Message() << "file " << f);
                ASSERT_EQ(Records(lists[f]), alone[f].records);
                EXPECT_EQ(counts[f].lineEndings, alone[f].counts.lineEndings);
                EXPECT_EQ(counts[f].longestLine, alone[f].counts.longestLine);
                EXPECT_EQ(counts[f].undecodableBytes != nullptr, alone[f].counts.undecodableBytes != nullptr);
                // The records by length of content, which the line statistics start from.
                std::vector<uint64_t> lengths;
                for (const Record& record : alone[f].records) {
                    const size_t content =
                        record.text.size() > record.ending ? record.text.size() - record.ending : 0;
                    lengths.resize(std::max(lengths.size(), content + 1));
                    ++lengths[content];
                }
                EXPECT_EQ(counts[f].records, alone[f].records.size());
                EXPECT_EQ(counts[f].contentLengths, lengths);
                EXPECT_EQ(alone[f].counts.contentLengths, lengths);
            }
            EXPECT_EQ(shared.head + shared.tail > 0, c.shares);
            if (c.what == "a shared end") {
                EXPECT_EQ(shared.tail, alone[0].records.size() - 1); // every line but the first
            }
            // Each slice's lines start a chunk of their own: the chunks not filled tell that the files
            // were cut into slices (read in order, each file would leave one or two).
            size_t partial = 0;
            for (const LineChunkList& list : lists) {
                for (const auto& entry : list.entries) {
                    partial += entry.chunk->Size() < LineChunkList::ChunkType::kCapacity ? 1 : 0;
                }
            }
            EXPECT_GE(partial, 12u);
        }
    }
}

// A code-page pragma changes how the lines after it read, and only the first 1000 lines of a file are
// searched: the same shared bytes then read differently in the two files.
TEST(PairReadingTest, APragmaInSharedLinesReadsAsInEachFile) {
    const auto shiftJis = GetEncoding(932, false);
    // Shift-JIS 0x82 0xA0 is HIRAGANA A; in code page 1252 the same bytes are two characters.
    auto lines = [](int count, int pragmaAt) {
        std::string bytes;
        for (int i = 0; i < count; ++i) {
            bytes += i == pragmaAt ? "#pragma code_page(1252)\n" : "x\x82\xA0 " + std::to_string(i) + "\n";
        }
        return bytes;
    };
    const std::string shared = lines(20'000, 5);
    const std::string noPragma = lines(20'000, -1);
    const std::vector<PairCase> cases = {
        // Line 5 of the shared end is searched in the first file only (the second has 2,000 lines before it).
        {"pragma early in the shared end", shared, lines(2'000, -1) + shared},
        {"pragma early in the shared end, files swapped", lines(2'000, -1) + shared, shared},
        {"pragma in the shared start", shared + "one\n", shared + "two\n"},
        {"pragma in what lies between", lines(10, 3) + noPragma, lines(10, -1) + noPragma},
        {"no pragma, a long shared end", noPragma, lines(1'500, -1) + noPragma},
    };
    for (const PairCase& c : cases) {
        for (const size_t sliceBytes : {size_t{0}, size_t{4096}}) {
            SCOPED_TRACE(testing::Message() << c.what << ", slices " << sliceBytes);
            LineReadingRules rules;
            rules.searchDeclarations = true;
            rules.sliceBytes = sliceBytes;
            const Alone first = ReadAlone(c.first, shiftJis, rules);
            const Alone second = ReadAlone(c.second, shiftJis, rules);
            LineChunkList lists[2];
            LineReadingCounts counts[2];
            SharedLines sharedLines;
            NoAdvisor engine;
            ReadLineRecordsOfPair({reinterpret_cast<const uint8_t*>(c.first.data()),
                                   reinterpret_cast<const uint8_t*>(c.second.data())},
                                  {c.first.size(), c.second.size()}, shiftJis, rules, engine,
                                  {&lists[0], &lists[1]}, {&counts[0], &counts[1]}, sharedLines);
            ASSERT_EQ(Records(lists[0]), first.records);
            ASSERT_EQ(Records(lists[1]), second.records);
            EXPECT_EQ(counts[0].declarationFound, first.counts.declarationFound);
            EXPECT_EQ(counts[1].declarationFound, second.counts.declarationFound);
        }
    }
    // The pragma took effect where it was searched: the two files read the shared bytes differently.
    LineReadingRules rules;
    rules.searchDeclarations = true;
    EXPECT_EQ(ReadAlone(shared, shiftJis, rules).records[10].text, u"x\u201A\u00A0 10\n");
    EXPECT_EQ(ReadAlone(lines(2'000, -1) + shared, shiftJis, rules).records[2'010].text, u"x\u3042 10\n");
}

// Local files compared through the file system (read from mappings) give what the same bytes read
// from memory give (read as they are decoded): records, states, change records, line statistics and
// warnings, two-way and with a byte-order mark on both sides.
class PairReadingEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        SetDefaultEncoding(GetEncoding(ondrix::base::CP_UTF8, false));
    }
    void TearDown() override { SetDefaultEncoding(nullptr); }

    std::u16string Path(const std::string& name, const std::string& bytes) {
        return ondrix::platform::Utf8ToUtf16(dir.Write(name, bytes).string());
    }

    konfa::testing::TempDir dir;
    konfa::testing::ScopedLocalFileSystem fileSystem;
};

// Everything a comparison shows of its two files, a line of text each.
std::vector<std::string> Describe(const DiffTextLines& engine) {
    std::vector<std::string> shape;
    for (int f = 0; f < 2; ++f) {
        std::string head =
            "file " + std::to_string(f) + ": " + std::to_string(engine.lines[f].Size()) + " lines, endings";
        for (uint64_t count : engine.lineEndingCounts[f]) {
            head += " " + std::to_string(count);
        }
        shape.push_back(head + ", longest " + std::to_string(engine.longestLine[f]) + ", warning \"" +
                        ondrix::platform::Utf16ToUtf8(engine.GetWarningText(f)) + "\"");
        uint64_t index = 0;
        for (const Line& line : const_cast<LineChunkList&>(engine.lines[f])) {
            shape.push_back(std::to_string(index++) + " " + std::to_string(line.GetStateAgainstNext()) +
                            std::to_string(line.GetStateAgainstPrevious()) + " " +
                            std::to_string(line.GetLineEndingLength()) + " " +
                            ondrix::platform::Utf16ToUtf8(line.text.str()));
        }
    }
    for (const ChangeRecord& record : engine.changes[0]) {
        shape.push_back("record " + std::to_string(record.start[0]) + " " + std::to_string(record.start[1]) +
                        " " + std::to_string(record.count[0]) + " " + std::to_string(record.count[1]) + " " +
                        std::to_string(record.flags));
    }
    return shape;
}

void ExpectSameShape(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ASSERT_EQ(a[i], b[i]) << "entry " << i;
    }
    ASSERT_EQ(a.size(), b.size());
}

// Mostly well-formed UTF-8 (so that the files are read as UTF-8) with a few bytes that do not decode.
std::string Utf8Lines(std::mt19937& random, size_t length) {
    static const std::vector<std::string> pieces = {"\n", "\r\n", "\r", "word ", "é", "€ ", "\t", "x", "#"};
    std::string bytes = "é\n";
    while (bytes.size() < length) {
        bytes += random() % 4000 == 0 ? std::string("\xFF") : pieces[random() % pieces.size()];
    }
    return bytes;
}

TEST_F(PairReadingEngineTest, LocalFilesCompareAsTheirBytesReadFromMemory) {
    std::mt19937 random(314);
    const std::string tail = Utf8Lines(random, 150'000);
    const std::string head = Utf8Lines(random, 80'000) + "\n";
    struct Case {
        const char* what;
        std::string first;
        std::string second;
        bool shares = true;
    };
    const std::vector<Case> cases = {
        {"inserted lines before a shared end", tail, Utf8Lines(random, 4'000) + "\n" + tail},
        {"both ends shared", head + "one\n" + tail, head + "two\nthree\n" + tail},
        {"byte-order marks on both sides", "\xEF\xBB\xBF" + head + "a\n" + tail,
         "\xEF\xBB\xBF" + head + tail},
        {"a byte-order mark on one side", "\xEF\xBB\xBF" + head + tail, head + tail, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiffTextLines fromFiles(0);
        fromFiles.CompareFiles({Path("first", c.first), Path("second", c.second), u""},
                               {nullptr, nullptr, nullptr});
        ASSERT_TRUE(fromFiles.GetErrors(0).empty() && fromFiles.GetErrors(1).empty())
            << ondrix::platform::Utf16ToUtf8(fromFiles.GetErrorText(u"; ", -1));
        // The same bytes through readers over memory, with the encodings the files were found in.
        DiffTextLines fromMemory(0);
        fromMemory.encodings = fromFiles.encodings;
        fromMemory.urls = fromFiles.urls;
        std::array<std::unique_ptr<CBufferedFileReaderOnMemory>, 2> readers;
        const std::string* bytes[2] = {&c.first, &c.second};
        for (size_t f = 0; f < 2; ++f) {
            const size_t mark = fromFiles.encodings[f]->bom ? 3 : 0;
            readers[f] = std::make_unique<CBufferedFileReaderOnMemory>(bytes[f]->data() + mark,
                                                                       bytes[f]->size() - mark);
        }
        fromMemory.LoadAndCompare({readers[0].get(), readers[1].get(), nullptr});
        ExpectSameShape(Describe(fromFiles), Describe(fromMemory));
        EXPECT_GT(fromFiles.lines[0].Size(), 1000u);
        // The last lines, shared by files read in one encoding, were decoded once.
        EXPECT_EQ(fromFiles.lines[1][fromFiles.lines[1].Size() - 1].text.data() ==
                      fromFiles.lines[0][fromFiles.lines[0].Size() - 1].text.data(),
                  c.shares);
        EXPECT_NE(fromFiles.GetWarningText(0).find(u"contains bytes that are not valid"),
                  std::u16string::npos);
        // The statistics edits keep up to date start from the same tallies: an edit that takes out the
        // longest line of each side and a line of each shared end publishes the same figures.
        for (int f = 0; f < 2; ++f) {
            uint64_t longest = 0;
            for (uint64_t i = 0; i < fromMemory.lines[f].Size(); ++i) {
                if (fromMemory.lines[f][i].text.size() > fromMemory.lines[f][longest].text.size()) {
                    longest = i;
                }
            }
            for (DiffTextLines* engine : {&fromFiles, &fromMemory}) {
                ASSERT_TRUE(engine->RemoveLines(f, engine->lines[f].Size() - 1, 1));
                ASSERT_TRUE(engine->RemoveLines(f, longest, 1));
                ASSERT_TRUE(engine->RemoveLines(f, 0, 1));
            }
            SCOPED_TRACE(testing::Message() << "after removing lines of file " << f);
            EXPECT_EQ(fromFiles.lineEndingCounts, fromMemory.lineEndingCounts);
            EXPECT_EQ(fromFiles.longestLine, fromMemory.longestLine);
        }
        fromMemory.UpdateLineStatistics();
        EXPECT_EQ(fromFiles.lineEndingCounts, fromMemory.lineEndingCounts);
        EXPECT_EQ(fromFiles.longestLine, fromMemory.longestLine);
    }
}

// Describe, with every line's inline spans against both neighbours and the records of both pairs.
std::vector<std::string> DescribeWithSpans(const DiffTextLines& engine) {
    std::vector<std::string> shape = Describe(engine);
    for (int f = 0; f < 2; ++f) {
        uint64_t index = 0;
        for (const Line& line : const_cast<LineChunkList&>(engine.lines[f])) {
            for (int slot = 0; slot < 2; ++slot) {
                if (const InlineSpanList* list = line.GetSpans(slot)) {
                    std::string text = "spans " + std::to_string(f) + " " + std::to_string(index) + " " +
                                       std::to_string(slot) + ":";
                    for (const InlineSpan& span : list->spans) {
                        text += " " + std::to_string(span.begin) + "-" + std::to_string(span.end) + "/" +
                                std::to_string(span.state);
                    }
                    shape.push_back(text);
                }
            }
            ++index;
        }
    }
    for (const ChangeRecord& record : engine.changes[1]) {
        shape.push_back("pair 1 record " + std::to_string(record.start[0]) + " " +
                        std::to_string(record.start[1]) + " " + std::to_string(record.count[0]) + " " +
                        std::to_string(record.count[1]) + " " + std::to_string(record.flags));
    }
    return shape;
}

// The bytes of a side's lines (7-bit texts).
std::string SideBytes(const DiffTextLines& engine, int file) {
    std::string bytes;
    for (const Line& line : const_cast<LineChunkList&>(engine.lines[file])) {
        bytes += ondrix::platform::Utf16ToUtf8(line.text.str());
    }
    return bytes;
}

// Pair 0's results: its records and the states and inline spans of its lines against each other.
std::vector<std::string> PairResults(const DiffTextLines& engine) {
    std::vector<std::string> shape;
    for (int f = 0; f < 2; ++f) {
        const int slot = f == 0 ? 1 : 0;
        uint64_t index = 0;
        for (const Line& line : const_cast<LineChunkList&>(engine.lines[f])) {
            std::string text = std::to_string(f) + " " + std::to_string(index++) + " " +
                               std::to_string(line.GetState(slot)) + " " +
                               ondrix::platform::Utf16ToUtf8(line.text.str());
            if (const InlineSpanList* list = line.GetSpans(slot)) {
                for (const InlineSpan& span : list->spans) {
                    text += " " + std::to_string(span.begin) + "-" + std::to_string(span.end) + "/" +
                            std::to_string(span.state);
                }
            }
            shape.push_back(text);
        }
    }
    for (const ChangeRecord& record : engine.changes[0]) {
        shape.push_back("record " + std::to_string(record.start[0]) + " " + std::to_string(record.start[1]) +
                        " " + std::to_string(record.count[0]) + " " + std::to_string(record.count[1]) + " " +
                        std::to_string(record.flags));
    }
    return shape;
}

// Pair 0's results of a fresh comparison of two texts read from memory.
std::vector<std::string> FreshResults(const std::string& first, const std::string& second) {
    DiffTextLines engine(TextOptionDetailedInlineChanges);
    CBufferedFileReaderOnMemory readers[2] = {{first.data(), first.size()}, {second.data(), second.size()}};
    engine.LoadAndCompare({&readers[0], &readers[1], nullptr});
    return PairResults(engine);
}

// A pair read together from local files starts its first comparison from lines known as read (no spans,
// the second file's lines Inserted against the missing third). That comparison, and those that follow
// an edit and an exchange of the sides, give what the same bytes read from memory give, inline spans
// included, and pair 0's results are those of a fresh comparison of the texts.
TEST_F(PairReadingEngineTest, ComparisonsAfterReadingAPairGiveWhatReadingFromMemoryGives) {
    std::mt19937 random(2718);
    std::string tail;
    std::string head;
    for (int i = 0; i < 6'000; ++i) {
        tail += "shared line " + std::to_string(random() % 500) + " of the end\n";
        head += "shared line " + std::to_string(random() % 500) + " of the start\n";
    }
    std::string inserted;
    for (int i = 0; i < 300; ++i) {
        inserted += "new line " + std::to_string(i) + "\n";
    }
    struct Case {
        const char* what;
        std::string first;
        std::string second;
        // The line of the second file the edit makes equal to the first file's line of the same number.
        uint64_t edited;
    };
    const std::vector<Case> cases = {
        {"lines inserted before a shared end", tail, inserted + tail, 0},
        {"inserted lines, one of them the first of the shared end", tail,
         inserted + tail.substr(0, tail.find('\n') + 1) + inserted + tail, 0},
        {"lines changed between shared ends", head + "Alpha beta\nGamma\nshared line 7 of the end\n" + tail,
         head + "alpha Beta\ngamma delta\n" + inserted + tail, 6'000},
        {"lines removed after a shared start", head + inserted, head + "new line 0\n", 6'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiffTextLines fromFiles(TextOptionDetailedInlineChanges);
        fromFiles.CompareFiles({Path("first", c.first), Path("second", c.second), u""},
                               {nullptr, nullptr, nullptr});
        ASSERT_TRUE(fromFiles.GetErrors(0).empty() && fromFiles.GetErrors(1).empty())
            << ondrix::platform::Utf16ToUtf8(fromFiles.GetErrorText(u"; ", -1));
        const LineChunkList& firstLines = fromFiles.lines[0];
        const LineChunkList& secondLines = fromFiles.lines[1];
        ASSERT_TRUE(secondLines[0].text.data() == firstLines[0].text.data() ||
                    secondLines[secondLines.Size() - 1].text.data() ==
                        firstLines[firstLines.Size() - 1].text.data()); // read together
        DiffTextLines fromMemory(TextOptionDetailedInlineChanges);
        fromMemory.encodings = fromFiles.encodings;
        fromMemory.urls = fromFiles.urls;
        CBufferedFileReaderOnMemory readers[2] = {{c.first.data(), c.first.size()},
                                                  {c.second.data(), c.second.size()}};
        fromMemory.LoadAndCompare({&readers[0], &readers[1], nullptr});
        ExpectSameShape(DescribeWithSpans(fromFiles), DescribeWithSpans(fromMemory));
        // Lines that had spans in the first comparison and are unchanged in the next keep none.
        const std::u16string text = fromFiles.lines[0][c.edited].text.str();
        for (DiffTextLines* engine : {&fromFiles, &fromMemory}) {
            engine->SetLinesText(1, c.edited, {text}, 0, 0);
            engine->RunComparison();
        }
        const std::string edited = SideBytes(fromFiles, 1);
        {
            SCOPED_TRACE("after an edit");
            ExpectSameShape(DescribeWithSpans(fromFiles), DescribeWithSpans(fromMemory));
            ExpectSameShape(PairResults(fromFiles), FreshResults(c.first, edited));
        }
        for (DiffTextLines* engine : {&fromFiles, &fromMemory}) {
            engine->SwapSidesAndRecompare(0, 1);
        }
        SCOPED_TRACE("after exchanging the sides");
        ExpectSameShape(DescribeWithSpans(fromFiles), DescribeWithSpans(fromMemory));
        ExpectSameShape(PairResults(fromFiles), FreshResults(edited, c.first));
    }
}

// Line ending and length figures the lines of one side give: the figures published from the tallies
// that edits keep up to date must be these.
std::pair<std::array<uint64_t, 3>, uint64_t> WalkStatistics(const DiffTextLines& engine, int file) {
    std::array<uint64_t, 3> endings{};
    uint64_t longest = 0;
    const LineChunkList& list = engine.lines[static_cast<size_t>(file)];
    for (uint64_t i = 0; i < list.Size(); ++i) {
        const Line& line = list.At(i);
        const uint64_t content = line.GetContentLength();
        const std::u16string_view ending = line.text.view().substr(static_cast<size_t>(content));
        if (line.GetLineEndingLength() == 2 && ending == u"\r\n") {
            ++endings[0];
        } else if (line.GetLineEndingLength() == 1 && ending == u"\r") {
            ++endings[1];
        } else if (line.GetLineEndingLength() == 1 && ending == u"\n") {
            ++endings[2];
        }
        longest = std::max(longest, content);
    }
    return {endings, longest};
}

// Files of many lines are tallied a block of lines at a time on parallel tasks, two local files read
// together as well as each file read alone: the figures edits publish from those tallies are a walk's,
// also once the longest lines (two of them beyond the length table) are gone and the next longest comes
// from the blocks' merged counts.
TEST_F(PairReadingEngineTest, StatisticsOfManyLinesCountedOnTasksAreAWalks) {
    std::mt19937 random(1618);
    std::string first;
    for (int i = 0; i < 150'000; ++i) {
        const size_t length = i == 70'000    ? 70'000
                              : i == 140'000 ? 66'000
                              : i == 20'000  ? 65'000
                                             : random() % 90;
        first += std::string(length, static_cast<char>('a' + random() % 3));
        const unsigned ending = random() % 3;
        first += ending == 0 ? "\n" : ending == 1 ? "\r\n" : "\r";
    }
    const size_t cut = first.find('\n', first.size() / 2) + 1;
    const std::string second = first.substr(0, cut) + "inserted\n" + first.substr(cut);
    DiffTextLines fromFiles(0);
    fromFiles.CompareFiles({Path("first", first), Path("second", second), u""}, {nullptr, nullptr, nullptr});
    ASSERT_TRUE(fromFiles.GetErrors(0).empty() && fromFiles.GetErrors(1).empty())
        << ondrix::platform::Utf16ToUtf8(fromFiles.GetErrorText(u"; ", -1));
    ASSERT_EQ(fromFiles.lines[1][fromFiles.lines[1].Size() - 1].text.data(),
              fromFiles.lines[0][fromFiles.lines[0].Size() - 1].text.data()); // read together
    DiffTextLines fromMemory(0);
    fromMemory.encodings = fromFiles.encodings;
    CBufferedFileReaderOnMemory readers[2] = {{first.data(), first.size()}, {second.data(), second.size()}};
    fromMemory.LoadAndCompare({&readers[0], &readers[1], nullptr});
    for (DiffTextLines* engine : {&fromFiles, &fromMemory}) {
        ASSERT_GT(engine->lines[0].Size(), 100'000u); // several blocks of lines
        for (int f = 0; f < 2; ++f) {
            SCOPED_TRACE(testing::Message() << (engine == &fromFiles ? "files" : "memory") << ", file " << f);
            for (int removed = 0; removed < 4; ++removed) {
                uint64_t longest = 0;
                for (uint64_t i = 0; i < engine->lines[f].Size(); ++i) {
                    if (engine->lines[f][i].GetContentLength() >
                        engine->lines[f][longest].GetContentLength()) {
                        longest = i;
                    }
                }
                ASSERT_TRUE(engine->RemoveLines(f, longest, 1));
                const auto walked = WalkStatistics(*engine, f);
                EXPECT_EQ(engine->lineEndingCounts[f], walked.first) << "after removing " << removed + 1;
                EXPECT_EQ(engine->longestLine[f], walked.second) << "after removing " << removed + 1;
            }
        }
    }
}

} // namespace
