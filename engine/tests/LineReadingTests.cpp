// Cutting files into lines: the same lines as reading line after line, long lines across the read window.
#include "engine/text/LineReading.h"

#include "foundation/BufferedFileReader.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/CodePageConversion.h"
#include "foundation/CodePageTable.h"
#include "foundation/EncodingDetection.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;

namespace {

struct Record {
    std::u16string text;
    unsigned ending = 0;
    bool operator==(const Record& other) const = default;
};

// What reading line after line with the encoding's own ReadLine gives, cut with the same rules.
std::vector<Record> ReferenceRead(const std::string& bytes,
                                  const std::shared_ptr<CharacterEncoding>& encoding,
                                  uint64_t longestPiece = 2147483647) {
    CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
    std::vector<Record> records;
    for (;;) {
        std::u16string text;
        size_t ending = 0;
        encoding->ReadLine(reader, text, ending);
        if (text.empty()) {
            return records;
        }
        size_t position = 0;
        while (position < text.size()) {
            size_t remaining = text.size() - position;
            size_t piece = remaining <= longestPiece ? remaining : static_cast<size_t>(longestPiece);
            if (remaining - piece <= ending) {
                piece = remaining;
            }
            records.push_back(
                {text.substr(position, piece), position + piece == text.size() ? unsigned(ending) : 0});
            position += piece;
        }
    }
}

class NoAdvisor : public Abandonable {};

std::vector<Record> FastRead(const std::string& bytes, const std::shared_ptr<CharacterEncoding>& encoding,
                             const LineReadingRules& rules = {}, LineReadingCounts* countsOut = nullptr) {
    CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
    LineChunkList list;
    LineReadingCounts counts;
    NoAdvisor engine;
    ReadLineRecords(reader, encoding, rules, engine, list, counts);
    std::vector<Record> records;
    for (Line& line : list) {
        records.push_back({line.text.str(), line.GetLineEndingLength()});
    }
    if (countsOut) {
        *countsOut = counts;
    }
    return records;
}

// Bytes rich in what line reading must get right: line endings of every kind, NUL, 7-bit text,
// well-formed and broken multi-byte sequences.
std::string RandomBytes(std::mt19937& random, size_t length) {
    static const std::vector<std::string> pieces = {"\n",
                                                    "\r",
                                                    "\r\n",
                                                    "\n\r",
                                                    std::string(1, '\0'),
                                                    "a",
                                                    "Z",
                                                    " ",
                                                    "\t",
                                                    "xyz",
                                                    "\xC3\xA9",
                                                    "\xE2\x82\xAC",
                                                    "\xF0\x9F\x98\x80",
                                                    "\xED\xA0\x80",
                                                    "\xC0\xAF",
                                                    "\xE2\x82",
                                                    "\xFF",
                                                    "\x80",
                                                    "\xEF\xBB\xBF",
                                                    "\x82\xA0",
                                                    "\x1A\x1C\x7F",
                                                    "\x1B$B",
                                                    "+AGE-",
                                                    "~{"};
    std::string bytes;
    while (bytes.size() < length) {
        bytes += pieces[random() % pieces.size()];
    }
    return bytes;
}

TEST(LineReadingTest, GivesWhatReadingLineAfterLineGives) {
    const uint32_t codePages[] = {1252, 65001, 1200,  1201,  12000, 12001, 932,
                                  936,  437,   51932, 50220, 65000, 28591};
    std::mt19937 random(4711);
    for (uint32_t codePage : codePages) {
        if (!ondrix::base::IsCodePageAvailable(codePage)) {
            continue;
        }
        auto encoding = GetEncoding(codePage, false);
        for (int trial = 0; trial < 30; ++trial) {
            // The long ones pass the reader's 1 MiB window.
            std::string bytes =
                RandomBytes(random, trial < 28 ? random() % 300 : 1'100'000 + random() % 100'000);
            ASSERT_EQ(FastRead(bytes, encoding), ReferenceRead(bytes, encoding))
                << "code page " << codePage << " trial " << trial;
        }
    }
}

TEST(LineReadingTest, LinesAcrossTheReadWindowAndLongLines) {
    auto utf8 = GetEncoding(ondrix::base::CP_UTF8, false);
    auto utf16 = GetEncoding(ondrix::base::CP_UTF16LE, false);
    struct Case {
        std::string bytes;
        std::shared_ptr<CharacterEncoding> encoding;
    };
    const size_t window = size_t{1} << 20;
    std::vector<Case> cases = {
        // A CR LF split by the end of the window, and a CR alone there.
        {std::string(window - 1, 'a') + "\r\nb\n", utf8},
        {std::string(window - 1, 'a') + "\rb\r", utf8},
        // A line three windows long, and one line with no ending at all.
        {std::string(3 * window + 5, 'q') + "\n" + "tail", utf8},
        {std::string(2 * window + 1, 'z'), utf8},
        // UTF-16 with a unit split by the window and an odd byte at the end.
        {std::string(window - 1, 'a') + std::string("\0\r\0\n\0x", 6) + "\0y", utf16},
        {std::string("a\0\r", 3), utf16},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(FastRead(cases[i].bytes, cases[i].encoding),
                  ReferenceRead(cases[i].bytes, cases[i].encoding))
            << "case " << i;
    }
}

// A line far longer than the reader's 1 MiB window is decoded piece by piece as the window fills; the
// pieces must decode as the whole line does, wherever a character, a CR LF or a broken sequence meets
// the end of a window, and the line must fall back to the converter whole when part of it needs it.
constexpr size_t kWindow = size_t{1} << 20;

// `length` filler bytes with the given bytes placed at the given positions.
std::string LongLine(size_t length, char filler, std::vector<std::pair<size_t, std::string>> placed) {
    std::string line(length, filler);
    for (const auto& [position, bytes] : placed) {
        line.replace(position, bytes.size(), bytes);
    }
    return line;
}

// Bytes with no line ending: 7-bit text and well-formed UTF-8 of every length, and with `broken` one
// sequence that is not well-formed somewhere.
std::string RandomLineBytes(std::mt19937& random, size_t length, bool broken) {
    static const std::vector<std::string> pieces = {
        "a", "Z", " ", "\t", "xyz", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x82\xA0", "\xA4\xA2"};
    static const std::vector<std::string> brokenPieces = {"\xED\xA0\x80", "\xC0\xAF", "\xE2\x82", "\xFF",
                                                          "\x80"};
    std::string bytes;
    size_t brokenAt = broken ? random() % (length + 1) : std::string::npos;
    while (bytes.size() < length) {
        if (bytes.size() >= brokenAt) {
            bytes += brokenPieces[random() % brokenPieces.size()];
            brokenAt = std::string::npos;
        }
        bytes += pieces[random() % pieces.size()];
    }
    if (brokenAt != std::string::npos) {
        bytes += brokenPieces[random() % brokenPieces.size()];
    }
    return bytes;
}

TEST(LineReadingTest, LinesLongerThanTheWindowDecodeAsTheWholeLine) {
    const size_t w = kWindow;
    const std::string euro = "\xE2\x82\xAC";
    const std::string smile = "\xF0\x9F\x98\x80";
    struct Case {
        std::string name;
        std::string bytes;
        uint32_t codePage;
    };
    std::vector<Case> cases = {
        {"ASCII, three windows and a bit, then a short line", std::string(3 * w + 7, 'q') + "\nend", 65001},
        {"a long line ending exactly where the input ends", std::string(2 * w, 'q'), 65001},
        {"CR LF split by the second window's end", LongLine(2 * w - 1, 'a', {}) + "\r\nnext\n", 65001},
        {"CR alone at the second window's end", LongLine(2 * w - 1, 'a', {}) + "\rnext", 65001},
        {"CR at the very end", LongLine(2 * w + 3, 'a', {}) + "\r", 65001},
        {"a line after a short one, so the windows fall elsewhere",
         "short\r\n" + LongLine(2 * w + 100, 'b', {{w - 2, euro}}) + "\r\n", 65001},
        {"BOM at the start of a long line", "\xEF\xBB\xBF" + std::string(w + 50, 'c') + "\n", 65001},
        {"BOM at the start of a later long line", "x\n\xEF\xBB\xBF" + std::string(2 * w, 'c') + euro, 65001},
        {"BOM inside a long line", std::string(w + 5, 'c') + "\xEF\xBB\xBF" + std::string(w, 'c'), 65001},
        {"sequence cut at the end of the input", std::string(2 * w + 1, 'd') + "\xE2\x82", 65001},
        {"broken sequence in the first window", LongLine(3 * w, 'e', {{10, "\xC0\xAF"}}) + "\n", 65001},
        {"broken sequence in the third window",
         LongLine(3 * w, 'e', {{10, "\xC3\xA9"}, {100, euro}, {200, smile}, {2 * w + 10, "\xFF"}}) + "\n",
         65001},
        {"broken sequence in the last bytes", LongLine(3 * w, 'e', {{3 * w - 1, "\x80"}}) + "\n", 65001},
        {"surrogate encoded in UTF-8 late in the line",
         LongLine(2 * w + 9, 'e', {{w - 3, smile}, {2 * w, "\xED\xA0\x80"}}), 65001},
        {"lone continuation byte just past the window",
         LongLine(2 * w, 'e', {{w - 1, "\xC3\xA9"}, {w + 1, "\xA9"}}), 65001},
        {"code page 1252: 8-bit characters late in a long line",
         LongLine(2 * w + 20, 'f', {{w + 4, "\xE9\x80"}}) + "\r\n", 1252},
        {"code page 1252: 8-bit character at the window's end", LongLine(2 * w, 'f', {{w - 1, "\xE9"}}),
         1252},
        {"code page 932: double-byte characters across the window's end",
         LongLine(2 * w, 'g', {{w - 1, "\x82\xA0"}, {w + 7, "\x82\\"}}) + "\n", 932},
        {"ISO-2022-JP: a shift held across the window's end",
         LongLine(2 * w, 'h', {{w - 3, "\x1B$B$\""}, {w + 5, "\x1B(B"}}) + "\n", 50220},
        {"UTF-32LE", std::string(2 * w + 4, '\0') + std::string("\n\0\0\0", 4), 12000},
    };
    // After 2.5 MiB of short lines the text block in use (they fill blocks of twice the size each time,
    // up to 4 MiB) has room for the first window of a long line but not for the next: the units
    // decoded so far move to a larger block.
    std::string shortLines;
    for (size_t i = 0; shortLines.size() < 5 * w / 2; ++i) {
        shortLines += std::string(i % 150, 'k') + "\n";
    }
    cases.push_back(
        {"a long line after many short ones", shortLines + LongLine(3 * w, 'l', {{w, euro}}), 65001});
    // Multi-byte characters and broken sequences at each position around the first and second window
    // ends: the second window starts where the first one's undecoded bytes do.
    const std::vector<std::string> sequences = {"\xC3\xA9", euro, smile, "\xE2\x82", "\xC0\xAF"};
    for (const std::string& sequence : sequences) {
        for (size_t back = 1; back <= 4; ++back) {
            cases.push_back(
                {"sequence " + std::to_string(sequence.size()) + " bytes, " + std::to_string(back) +
                     " before the window's end",
                 LongLine(3 * w, 'i', {{w - back, sequence}, {2 * w - back - 1, sequence}}) + "\n", 65001});
        }
    }
    // UTF-16 in both orders: a CR LF split by the window's end, a CR alone there, an odd byte at the end.
    for (uint32_t codePage : {1200u, 1201u}) {
        const bool little = codePage == 1200;
        auto unit = [little](char c) { return little ? std::string{c, '\0'} : std::string{'\0', c}; };
        cases.push_back({"UTF-16 CR LF at the window's end",
                         std::string(2 * w - 2, 'j') + unit('\r') + unit('\n') + unit('k'), codePage});
        cases.push_back({"UTF-16 CR alone at the window's end",
                         std::string(2 * w - 2, 'j') + unit('\r') + unit('k'), codePage});
        cases.push_back({"UTF-16 odd byte at the end", std::string(3 * w + 1, 'j'), codePage});
    }
    for (const Case& c : cases) {
        if (!ondrix::base::IsCodePageAvailable(c.codePage)) {
            continue;
        }
        auto encoding = GetEncoding(c.codePage, false);
        LineReadingCounts counts;
        std::vector<Record> fast = FastRead(c.bytes, encoding, {}, &counts);
        std::vector<Record> reference = ReferenceRead(c.bytes, encoding);
        ASSERT_EQ(fast, reference) << c.name;
        size_t longest = 0;
        for (const Record& record : reference) {
            longest = std::max(longest, record.text.size());
        }
        EXPECT_EQ(counts.longestLine, longest) << c.name;
    }
}

TEST(LineReadingTest, RandomLongLinesInManyCodePages) {
    const uint32_t codePages[] = {65001, 1252, 1200, 1201, 932, 936};
    std::mt19937 random(2024);
    for (uint32_t codePage : codePages) {
        if (!ondrix::base::IsCodePageAvailable(codePage)) {
            continue;
        }
        auto encoding = GetEncoding(codePage, false);
        for (int trial = 0; trial < 4; ++trial) {
            const size_t length = kWindow + random() % (2 * kWindow);
            std::string bytes = RandomLineBytes(random, random() % 3000, false) + "\r\n" +
                                RandomLineBytes(random, length, trial % 2 == 1) + (trial < 2 ? "\r\n" : "") +
                                RandomLineBytes(random, random() % 100, false);
            ASSERT_EQ(FastRead(bytes, encoding), ReferenceRead(bytes, encoding))
                << "code page " << codePage << " trial " << trial;
        }
    }
}

TEST(LineReadingTest, SoftLineBreaksInLinesLongerThanTheWindow) {
    std::mt19937 random(77);
    const std::string line = RandomLineBytes(random, 2 * kWindow + 333, false);
    for (uint64_t limit : {uint64_t{5120}, uint64_t{kWindow - 1}, uint64_t{kWindow + 1}}) {
        for (uint32_t codePage : {65001u, 1200u}) {
            LineReadingRules rules;
            rules.longestPiece = limit;
            auto encoding = GetEncoding(codePage, false);
            for (const std::string& ending : {std::string("\r\n"), std::string()}) {
                const std::string bytes = line + ending + "tail";
                EXPECT_EQ(FastRead(bytes, encoding, rules), ReferenceRead(bytes, encoding, limit))
                    << "limit " << limit << " code page " << codePage;
            }
        }
    }
}

TEST(LineReadingTest, PragmaInAndAfterLinesLongerThanTheWindow) {
    // As in PragmaIsFoundWhereverThePatternMatchesInALine: C3 A9 after the pragma's line tells whether
    // the encoding switched.
    LineReadingRules rules;
    rules.searchDeclarations = true;
    const std::string pragma = "#pragma code_page(1252)";
    std::mt19937 random(5);
    const std::string longLine = RandomLineBytes(random, 2 * kWindow + 11, false);
    enum Expect { kNo, kYes, kAsThePatternSays };
    const struct {
        std::string text;
        Expect expect;
    } cases[] = {
        {longLine + "\n  " + pragma, kYes},
        {"  " + pragma + longLine, kYes},
        {longLine + "\f  " + pragma, kAsThePatternSays},
        {longLine + "\xC3\xA0" + pragma + "\xFF", kAsThePatternSays},
        {longLine + " " + pragma, kNo},
    };
    auto utf8 = GetEncoding(65001, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        std::vector<Record> records = FastRead(c.text + "\n\xC3\xA9\n", utf8, rules);
        ASSERT_GE(records.size(), 2u);
        const std::vector<Record> before(records.begin(), records.end() - 1);
        EXPECT_EQ(before, ReferenceRead(c.text + "\n", utf8));
        const bool switched = records.back().text == u"\u00C3\u00A9\n";
        const Record& declaring = records[records.size() - 2];
        std::wstring wide(declaring.text.begin(), declaring.text.end());
        EXPECT_EQ(switched, boost::regex_search(wide, GetEncodingDeclarationRegex(2).units));
        if (c.expect != kAsThePatternSays) {
            EXPECT_EQ(switched, c.expect == kYes);
        }
    }
    // The same in UTF-16, which is decoded unit by unit, in a short line and a long one.
    const std::pair<std::string, bool> utf16Cases[] = {
        {"  " + pragma, true},
        {"  " + pragma + std::string(kWindow + 3, 'u'), true},
        {std::string(kWindow + 3, 'u') + " " + pragma, false},
    };
    for (const auto& [text, expected] : utf16Cases) {
        std::string bytes;
        for (char c : text + "\n") {
            bytes += std::string{c, '\0'};
        }
        std::vector<Record> records = FastRead(bytes + "\xC3\xA9\n", GetEncoding(1200, false), rules);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().text == u"\u00C3\u00A9\n", expected) << text.size();
    }
}

TEST(LineReadingTest, SoftLineBreaks) {
    auto ansi = GetEncoding(1252, false);
    struct Case {
        size_t characters;
        std::string ending;
        std::vector<std::pair<size_t, unsigned>> pieces; // length with ending, ending length
    };
    const Case cases[] = {
        {10240, "\r\n", {{5120, 0}, {5122, 2}}},
        {5121, "\r\n", {{5120, 0}, {3, 2}}},
        {5120, "\r\n", {{5122, 2}}},
        {5119, "\n", {{5120, 1}}},
        {12000, "", {{5120, 0}, {5120, 0}, {1760, 0}}},
    };
    LineReadingRules rules;
    rules.longestPiece = 5120;
    for (const Case& c : cases) {
        std::string bytes = std::string(c.characters, 'w') + c.ending;
        LineReadingCounts counts;
        std::vector<Record> records = FastRead(bytes, ansi, rules, &counts);
        ASSERT_EQ(records.size(), c.pieces.size()) << c.characters;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].text.size(), c.pieces[i].first) << c.characters;
            EXPECT_EQ(records[i].ending, c.pieces[i].second) << c.characters;
        }
        EXPECT_EQ(records, ReferenceRead(bytes, ansi, 5120));
        EXPECT_EQ(counts.longestLine, std::max(c.pieces.front().first, c.pieces.back().first));
    }
}

TEST(LineReadingTest, CountsLineEndings) {
    LineReadingCounts counts;
    std::vector<Record> records =
        FastRead("a\r\nb\rc\nd\r\ne\r\r\nlast", GetEncoding(1252, false), {}, &counts);
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(counts.lineEndings, (std::array<uint64_t, 3>{3, 2, 1}));
    EXPECT_EQ(records.back(), (Record{u"last", 0}));
    EXPECT_EQ(counts.longestLine, 4u);
}

TEST(LineReadingTest, EmptyInputAndNulBytes) {
    EXPECT_TRUE(FastRead("", GetEncoding(65001, false)).empty());
    std::vector<Record> records = FastRead(std::string("a\0b\n\0\n", 6), GetEncoding(65001, false));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, std::u16string(u"a\0b\n", 4));
    EXPECT_EQ(records[1].text, std::u16string(u"\0\n", 2));
}

TEST(LineReadingTest, CodePagePragmaSwitchesTheFollowingLines) {
    // Shift-JIS 0x82 0xA0 is HIRAGANA A; in code page 1252 the same bytes are two characters.
    auto shiftJis = GetEncoding(932, false);
    auto declared = [](size_t line) {
        std::string bytes;
        for (size_t i = 0; i < 1600; ++i) {
            bytes += i == line ? "  #pragma code_page(1252)\r\n" : "x\x82\xA0\r\n";
        }
        return bytes;
    };
    LineReadingRules rules;
    rules.searchDeclarations = true;
    std::vector<Record> early = FastRead(declared(2), shiftJis, rules);
    ASSERT_EQ(early.size(), 1600u);
    EXPECT_EQ(early[1].text, u"x\u3042\r\n");
    EXPECT_EQ(early[3].text, u"x\u201A\u00A0\r\n");
    EXPECT_EQ(early[1599].text, u"x\u201A\u00A0\r\n");
    // Past the first 1000 lines nobody looks.
    std::vector<Record> late = FastRead(declared(1500), shiftJis, rules);
    EXPECT_EQ(late[1501].text, u"x\u3042\r\n");
    // Without the setting the pragma is text like any other.
    EXPECT_EQ(FastRead(declared(2), shiftJis)[3].text, u"x\u3042\r\n");
    // A switch to an encoding that reads lines for itself gives it the bytes read ahead.
    std::string toEucJp = "#pragma code_page(51932)\n\xA4\xA2\n" + std::string(2'000'000, 'e') + "\n\xA4\xA2";
    std::vector<Record> switched = FastRead(toEucJp, GetEncoding(1252, false), rules);
    ASSERT_EQ(switched.size(), 4u);
    EXPECT_EQ(switched[1].text, u"\u3042\n");
    EXPECT_EQ(switched[2].text.size(), 2'000'001u);
    EXPECT_EQ(switched[3].text, u"\u3042");
    // A pragma naming no code page this system has leaves the encoding alone.
    std::string unknown = "#pragma code_page(99999)\nx\x82\xA0\n";
    EXPECT_EQ(FastRead(unknown, shiftJis, rules)[1].text, u"x\u3042\n");
}

// Lines of 7-bit bytes in an encoding that keeps them as they are: a pragma there is found wherever its
// '#' lies on the line, and a '#' that follows a line's end does not make that line one to search.
TEST(LineReadingTest, PragmaOnALineOfSevenBitBytesSwitchesTheFollowingLines) {
    LineReadingRules rules;
    rules.searchDeclarations = true;
    for (const auto& encoding : {GetEncoding(1252, false), GetEncoding(65001, false)}) {
        for (size_t indent : {0, 5, 15, 16, 17, 40}) {
            SCOPED_TRACE(testing::Message() << "code page " << encoding->codePage << ", indent " << indent);
            const std::string pragma = std::string(indent, ' ') + "#pragma code_page(932)";
            for (const char* ending : {"\n", "\r\n", "\r"}) {
                const std::string bytes = "first line\nsecond\n" + pragma + ending + "x\x82\xA0\n";
                std::vector<Record> records = FastRead(bytes, encoding, rules);
                ASSERT_EQ(records.size(), 4u);
                EXPECT_EQ(records[2].text, ondrix::platform::Utf8ToUtf16(pragma + ending));
                EXPECT_EQ(records[3].text, u"x\u3042\n");
            }
        }
    }
}

TEST(LineReadingTest, PragmaIsFoundWhereverThePatternMatchesInALine) {
    // The line is searched only where a '#' follows white space from a line start; the pattern itself
    // must still have the last word, also deep inside a long line and after in-line separators.
    const std::string pragma = "#pragma code_page(1252)";
    const std::string longRun(100'003, 'a');
    enum Expect { kNo, kYes, kAsThePatternSays };
    const struct {
        std::string line;
        Expect expect;
    } cases[] = {
        {pragma, kYes},
        {"   \t" + pragma, kYes},
        {"x " + pragma, kNo},
        {"a#b #" + pragma, kNo},
        {"#x " + pragma, kNo},
        {longRun + " " + pragma, kNo},
        {longRun + "\f  " + pragma, kAsThePatternSays},
        {"x\f" + pragma, kAsThePatternSays},
        {"x#\f " + pragma, kAsThePatternSays},
        {"x\xC2\x85" + pragma, kAsThePatternSays},      // U+0085
        {"x\xE2\x80\xA8 " + pragma, kAsThePatternSays}, // U+2028
        {"x\xE2\x80\xA9" + pragma, kAsThePatternSays},  // U+2029
        {"x\xC2\xA0" + pragma, kAsThePatternSays},      // no-break space
        {"x\v" + pragma, kAsThePatternSays},
    };
    LineReadingRules rules;
    rules.searchDeclarations = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(c.line.size() > 40 ? c.line.size() - 40 : 0));
        // C3 A9 is one character in UTF-8 and two in code page 1252.
        std::vector<Record> records = FastRead(c.line + "\n\xC3\xA9\n", GetEncoding(65001, false), rules);
        ASSERT_EQ(records.size(), 2u);
        const bool switched = records[1].text == u"\u00C3\u00A9\n";
        std::wstring wide(records[0].text.begin(), records[0].text.end());
        const bool matches = boost::regex_search(wide, GetEncodingDeclarationRegex(2).units);
        EXPECT_EQ(switched, matches);
        if (c.expect != kAsThePatternSays) {
            EXPECT_EQ(switched, c.expect == kYes);
        }
    }
}

TEST(LineReadingTest, Utf8DecodingMatchesTheConverter) {
    std::mt19937 random(99);
    for (int trial = 0; trial < 2000; ++trial) {
        std::string bytes = RandomBytes(random, random() % 40);
        std::vector<char16_t> out(bytes.size() + 1);
        size_t count = 0;
        std::u16string expected;
        ASSERT_TRUE(ondrix::base::DecodeFromCodePage(65001, bytes, expected));
        if (DecodeWellFormedUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data(),
                                 count)) {
            EXPECT_EQ(std::u16string(out.data(), count), expected) << trial;
        } else {
            // Only what the converter itself turns into escaped bytes is refused.
            EXPECT_NE(ondrix::base::FindEscapedByte(expected), std::u16string::npos) << trial;
        }
    }
}

// Mostly 7-bit text with characters of two to four bytes, stray bytes and cut sequences here and there,
// as real lines hold them: long 7-bit runs are decoded many bytes at a time, and every run length and
// position of a multi-byte character against those steps occurs.
TEST(LineReadingTest, Utf8DecodingOfMostlySevenBitTextMatchesTheConverter) {
    const std::string pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                  "\xC3",     "\xFF",         "\xED\xA0\x80"};
    std::mt19937 random(7);
    int decoded = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        std::string bytes;
        const size_t length = random() % 200;
        while (bytes.size() < length) {
            if (random() % 24 == 0) {
                // Mostly well-formed characters; now and then a stray or cut one.
                bytes += pieces[random() % 8 < 6 ? random() % 3 : 3 + random() % 3];
            } else {
                bytes += static_cast<char>(' ' + random() % 95);
            }
        }
        std::vector<char16_t> out(bytes.size() + 1);
        size_t count = 0;
        std::u16string expected;
        ASSERT_TRUE(ondrix::base::DecodeFromCodePage(65001, bytes, expected));
        if (DecodeWellFormedUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data(),
                                 count)) {
            EXPECT_EQ(std::u16string(out.data(), count), expected) << trial;
            ++decoded;
        } else {
            EXPECT_NE(ondrix::base::FindEscapedByte(expected), std::u16string::npos) << trial;
        }
    }
    EXPECT_GT(decoded, 1000);
}

TEST(LineReadingTest, AsciiShortcutOnlyWhereBytesStandForThemselves) {
    const std::pair<uint32_t, bool> cases[] = {{1252, true},   {65001, true},  {936, true},
                                               {437, true},    {1200, false},  {12000, false},
                                               {65000, false}, {50220, false}, {37, false}};
    for (auto [codePage, expected] : cases) {
        if (!ondrix::base::IsCodePageAvailable(codePage)) {
            continue;
        }
        EXPECT_EQ(DecodesAsciiAsItself(*GetEncoding(codePage, false)), expected) << codePage;
    }
}

class AbandonAt : public AbandonedAdvisor {
public:
    bool IsAbandoned() override { return ++polls >= 3; }
    void ReportProgress(int) override {}
    void Abandon() override {}
    int polls = 0;
};

TEST(LineReadingTest, PollsCancellationEvery1024Records) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) {
        bytes += "line\n";
    }
    CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
    LineChunkList list;
    LineReadingCounts counts;
    AbandonAt advisor;
    Abandonable engine;
    engine.advisor = &advisor;
    EXPECT_THROW(ReadLineRecords(reader, GetEncoding(1252, false), {}, engine, list, counts), ExAbandoned);
    EXPECT_EQ(list.Size(), 3072u);
}

} // namespace

namespace {

std::vector<Record> ReadWithRules(const std::string& bytes,
                                  const std::shared_ptr<CharacterEncoding>& encoding,
                                  const LineReadingRules& rules, LineReadingCounts& counts,
                                  const Abandonable& engine) {
    CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
    LineChunkList list;
    ReadLineRecords(reader, encoding, rules, engine, list, counts);
    std::vector<Record> records;
    uint64_t index = 0;
    for (const auto& entry : list.entries) {
        EXPECT_EQ(entry.firstIndex, index); // the appended slices keep the list's numbering
        index += entry.chunk->Size();
    }
    EXPECT_EQ(index, list.Size());
    for (uint64_t i = 0; i < list.Size(); ++i) {
        const Line& line = list[i];
        records.push_back({line.text.str(), line.GetLineEndingLength()});
    }
    return records;
}

// Many short lines first (the declaration search reads 1000 records in order), then random bytes.
std::string SlicedInput(std::mt19937& random, size_t length) {
    std::string bytes;
    for (int i = 0; i < 1100; ++i) {
        bytes += "l" + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
    }
    return bytes + RandomBytes(random, length);
}

TEST(LineReadingTest, SlicesGiveTheRecordsOfReadingInOrder) {
    const uint32_t codePages[] = {1252, 65001, 932, 936, 437, 51932, 50220, 28591, 1200};
    std::mt19937 random(99);
    NoAdvisor engine;
    for (uint32_t codePage : codePages) {
        if (!ondrix::base::IsCodePageAvailable(codePage)) {
            continue;
        }
        auto encoding = GetEncoding(codePage, false);
        for (int trial = 0; trial < 8; ++trial) {
            const std::string bytes = SlicedInput(random, trial < 7 ? random() % 20000 : 300'000);
            for (const bool search : {false, true}) {
                LineReadingRules inOrder;
                inOrder.searchDeclarations = search;
                inOrder.longestPiece = trial % 4 == 0 ? 7 : inOrder.longestPiece;
                LineReadingCounts expectedCounts;
                const std::vector<Record> expected =
                    ReadWithRules(bytes, encoding, inOrder, expectedCounts, engine);
                for (const size_t sliceBytes : {size_t{1}, size_t{13}, size_t{700}, size_t{65536}}) {
                    if (bytes.size() > 100'000 && sliceBytes < 700) {
                        continue; // a task for every line: slow, and the short inputs show it
                    }
                    SCOPED_TRACE(testing::Message() << "code page " << codePage << " trial " << trial
                                                    << " slices " << sliceBytes << " search " << search);
                    LineReadingRules sliced = inOrder;
                    sliced.sliceBytes = sliceBytes;
                    LineReadingCounts counts;
                    ASSERT_EQ(ReadWithRules(bytes, encoding, sliced, counts, engine), expected);
                    EXPECT_EQ(counts.lineEndings, expectedCounts.lineEndings);
                    EXPECT_EQ(counts.longestLine, expectedCounts.longestLine);
                }
            }
        }
    }
}

// Slices end at every kind of line end. A CR that is the last byte read so far may be the first half of
// a CR LF: inputs of 17-byte CR LF lines and of 16-byte CR lines put a CR at the end of every 1 MiB
// window once slicing starts at a line's start (2^20 + 1 is a multiple of 17, 2^20 one of 16), so every
// slice border meets one.
TEST(LineReadingTest, LinesEndingInCrAloneAndMixedEndingsSliceAsTheyReadInOrder) {
    std::mt19937 random(1913);
    auto repeated = [](const std::string& unit, size_t length) {
        std::string bytes;
        while (bytes.size() < length) {
            bytes += unit;
        }
        return bytes;
    };
    std::string crLines;
    for (int i = 0; crLines.size() < 3 * kWindow / 2 + 77; ++i) {
        crLines += "line " + std::to_string(i) + "\r";
    }
    std::string mixed;
    static const char* const endings[] = {"\r", "\n", "\r\n", "\n\r", "\r\r\n"};
    while (mixed.size() < 3 * kWindow / 2 + 5) {
        mixed += std::string(random() % 24, 'm') + endings[random() % std::size(endings)];
    }
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"bare CRs", std::string(3 * kWindow / 2 + 5, '\r')},
        {"CR-only lines", crLines},
        {"CR LF lines with a CR at every window border",
         repeated(std::string(15, 'x') + "\r\n", 3 * kWindow / 2)},
        {"CR-only lines with a CR at every window border",
         repeated(std::string(15, 'y') + "\r", 3 * kWindow / 2)},
        {"CR LF pairs alone", repeated("\r\n", 3 * kWindow / 2 + 3)},
        {"LF CR pairs", repeated("\n\r", 3 * kWindow / 2 + 1)},
        {"mixed endings", mixed},
        {"CR-only lines ending in a CR LF", crLines + "\r\n"},
        {"mixed endings and a last line without one", mixed + "tail"},
    };
    NoAdvisor engine;
    for (const uint32_t codePage : {65001u, 1252u, 932u}) {
        auto encoding = GetEncoding(codePage, false);
        for (const Case& c : cases) {
            for (const bool small : {false, true}) {
                if (!small && codePage != 65001) {
                    continue; // the other code pages on the short inputs only
                }
                // The short form of each input also slices into single lines.
                const std::string bytes = small ? c.bytes.substr(0, 9000) : c.bytes;
                LineReadingRules inOrder;
                LineReadingCounts expectedCounts;
                const std::vector<Record> expected =
                    ReadWithRules(bytes, encoding, inOrder, expectedCounts, engine);
                const std::vector<size_t> sizes =
                    small ? std::vector<size_t>{1, 2, 13, 4096} : std::vector<size_t>{4096, kWindow};
                for (const size_t sliceBytes : sizes) {
                    SCOPED_TRACE(testing::Message() << c.what << " code page " << codePage << " small "
                                                    << small << " slices " << sliceBytes);
                    LineReadingRules sliced = inOrder;
                    sliced.sliceBytes = sliceBytes;
                    LineReadingCounts counts;
                    ASSERT_EQ(ReadWithRules(bytes, encoding, sliced, counts, engine), expected);
                    EXPECT_EQ(counts.lineEndings, expectedCounts.lineEndings);
                    EXPECT_EQ(counts.longestLine, expectedCounts.longestLine);
                }
            }
        }
    }
}

TEST(LineReadingTest, SlicesFollowAPragmaAndLongLines) {
    // A pragma among the first records switches the encoding for the rest: reading stays in order.
    // Lines longer than a slice, and longer than the read window, sit between slices.
    auto shiftJis = GetEncoding(932, false);
    std::string early;
    for (int i = 0; i < 3000; ++i) {
        early += i == 500 ? "#pragma code_page(1252)\n" : "x\x82\xA0\r\n";
    }
    std::mt19937 random(3);
    const std::string longLines = early + RandomLineBytes(random, kWindow + 5, false) + "\n" + early +
                                  std::string(3 * kWindow, 'y') + "\r" + early;
    NoAdvisor engine;
    for (const std::string* bytes : {static_cast<const std::string*>(&early), &longLines}) {
        for (const bool search : {false, true}) {
            LineReadingRules inOrder;
            inOrder.searchDeclarations = search;
            LineReadingCounts expectedCounts;
            const std::vector<Record> expected =
                ReadWithRules(*bytes, shiftJis, inOrder, expectedCounts, engine);
            LineReadingRules sliced = inOrder;
            sliced.sliceBytes = 4096;
            LineReadingCounts counts;
            EXPECT_EQ(ReadWithRules(*bytes, shiftJis, sliced, counts, engine), expected) << search;
            EXPECT_EQ(counts.lineEndings, expectedCounts.lineEndings);
            EXPECT_EQ(counts.longestLine, expectedCounts.longestLine);
        }
    }
}

class AbandonOnPoll : public AbandonedAdvisor {
public:
    explicit AbandonOnPoll(int at) : m_at(at) {}
    bool IsAbandoned() override { return m_polls.fetch_add(1) + 1 >= m_at; }
    void ReportProgress(int) override {}
    void Abandon() override {}

private:
    const int m_at;
    std::atomic<int> m_polls{0};
};

TEST(LineReadingTest, CancellingSlicedReadingKeepsWholeLeadingRecords) {
    std::string bytes;
    for (int i = 0; i < 200000; ++i) {
        bytes += "line " + std::to_string(i) + "\n";
    }
    NoAdvisor plain;
    LineReadingCounts allCounts;
    const std::vector<Record> all = ReadWithRules(bytes, GetEncoding(65001, false), {}, allCounts, plain);
    for (const int at : {1, 3, 20, 60}) {
        AbandonOnPoll advisor(at);
        Abandonable engine;
        engine.advisor = &advisor;
        LineReadingRules rules;
        rules.sliceBytes = 8192;
        CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
        LineChunkList list;
        LineReadingCounts counts;
        EXPECT_THROW(ReadLineRecords(reader, GetEncoding(65001, false), rules, engine, list, counts),
                     ExAbandoned);
        ASSERT_LT(list.Size(), all.size());
        for (uint64_t i = 0; i < list.Size(); ++i) {
            ASSERT_EQ(list[i].text.str(), all[i].text) << at;
        }
    }
}

} // namespace
