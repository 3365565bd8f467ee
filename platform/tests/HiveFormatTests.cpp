// The text form of hives: trees survive formatting and parsing, bad lines are kept, damage never crashes.
#include "platform/registry/HiveFormat.h"

#include "platform/tests/HiveTestBytes.h"

#include <gtest/gtest.h>

#include <random>

using namespace ondrix::platform;
using konfa::testing::Utf16Bytes;

namespace {

// Structural equality of two trees, names and bytes exactly.
void ExpectSameTree(const HiveKey& a, const HiveKey& b, const std::string& where = "root") {
    EXPECT_EQ(a.Name(), b.Name()) << where;
    // ASSERT leaves this call when the counts differ, which keeps the index below within both
    // lists.
    ASSERT_EQ(a.Values().size(), b.Values().size()) << where;
    for (size_t i = 0; i < a.Values().size(); ++i) {
        EXPECT_EQ(a.Values()[i].name, b.Values()[i].name) << where << " value " << i;
        EXPECT_EQ(a.Values()[i].type, b.Values()[i].type) << where << " value " << i;
        EXPECT_EQ(a.Values()[i].data, b.Values()[i].data) << where << " value " << i;
    }
    ASSERT_EQ(a.SubKeys().size(), b.SubKeys().size()) << where;
    // The loop tests just the first iterator; the equal sizes asserted above keep the second one
    // in range.
    for (auto ia = a.SubKeys().begin(), ib = b.SubKeys().begin(); ia != a.SubKeys().end(); ++ia, ++ib) {
        // The trail is built from name lengths, since names may hold lone surrogates or control
        // characters. Software, then a six-letter key, then Konfa reads root/8/6/5.
        ExpectSameTree(*ia->second, *ib->second, where + "/" + std::to_string(ia->second->Name().size()));
    }
}

std::vector<uint8_t> AllBytes() {
    std::vector<uint8_t> bytes;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<uint8_t>(i));
    }
    return bytes;
}

// A tree of awkward cases for the text form: names that need escaping, strings that are not whole
// UTF-16, numbers of the wrong size and a type without a name. The damage test uses it as its
// starting text too.
HiveKey SampleTree() {
    HiveKey root;
    root.SetValue(u"at root", 4, {1, 0, 0, 0});
    HiveKey& settings = root.SubKey(u"Software").SubKey(u"ondrix").SubKey(u"Konfa");
    // The explicit length keeps the closing NUL: seven letters and the NUL make 8. Without it the
    // string would end before the NUL.
    settings.SetValue(u"", 1, Utf16Bytes(std::u16string(u"default\0", 8)));
    settings.SetValue(u"NoNul", 1, Utf16Bytes(u"1"));
    // Three bytes are not a whole number of UTF-16 units, so this string cannot be written as
    // quoted text without losing a byte.
    settings.SetValue(u"Odd", 1, {0x41, 0x00, 0x42});
    settings.SetValue(u"Path", 2, Utf16Bytes(std::u16string(u"%HOME%/x\0", 9)));
    // Nine units: "one" and "two" with a NUL each make 8, and the NUL that ends the list is the
    // ninth.
    settings.SetValue(u"List", 7, Utf16Bytes(std::u16string(u"one\0two\0\0", 9)));
    settings.SetValue(u"Tricky \"quoted\" %41 \\ back\r\n\t", 1, Utf16Bytes(u"\u00e9\U0001F600\x7f"));
    // Surrogates without a partner have no valid UTF-8 form. In the data the low one comes before
    // the high one, so they do not make a pair.
    settings.SetValue(u"Lone \xD800 and \xDC41", 1, Utf16Bytes(u"\xDFFF\xD83D"));
    settings.SetValue(u"Binary", 3, AllBytes());
    settings.SetValue(u"Empty", 3, {});
    settings.SetValue(u"Dword", 4, {0xFF, 0xFF, 0xFF, 0xFF});
    // Two bytes under the dword type: the length must survive, so it cannot be written as a plain
    // number.
    settings.SetValue(u"ShortDword", 4, {0x01, 0x02});
    settings.SetValue(u"Qword", 11, {1, 2, 3, 4, 5, 6, 7, 0x80});
    settings.SetValue(u"None", 0, {9});
    settings.SetValue(u"Custom", 0x12345678, {0xAB});
    settings.SubKey(u"Empty key with spaces ");
    settings.SubKey(u"Key \"with\" %quotes");
    return root;
}

} // namespace

TEST(HiveFormat, TreeSurvivesFormatAndParseExactly) {
    HiveKey root = SampleTree();
    std::string text = FormatHive(root, {});
    ParsedHive parsed = ParseHive(text);
    EXPECT_TRUE(parsed.unreadableLines.empty());
    ExpectSameTree(root, parsed.root);
    // Formatting the parsed tree must give the same text, so loading and saving again does not
    // alter a file.
    EXPECT_EQ(FormatHive(parsed.root, {}), text) << "formatting is stable";
}

TEST(HiveFormat, WritesReadableLines) {
    HiveKey root;
    HiveKey& key = root.SubKey(u"Software").SubKey(u"Konfa");
    key.SetValue(u"Answer", 4, {42, 0, 0, 0});
    // Seven units with the closing NUL. In the text the accented letter becomes two UTF-8 bytes,
    // the quotes become %22 and the NUL %00.
    key.SetValue(u"", 1, Utf16Bytes(std::u16string(u"h\u00e9 \"x\"\0", 7)));
    key.SetValue(u"Blob", 3, {0x00, 0xFF, 0x10});
    // Little-endian: the 1 in the fifth byte stands for 2 to the power 32, which is 4294967296.
    key.SetValue(u"Big", 11, {0, 0, 0, 0, 1, 0, 0, 0});
    // The parent key gets a line of its own though it has no values, values come in the order they
    // were set, and unreadable lines go to the end behind a marker.
    EXPECT_EQ(FormatHive(root, {"junk line"}), "#konfa-hive 1\n"
                                               "key \"Software\"\n"
                                               "key \"Software\\Konfa\"\n"
                                               "value \"Answer\" dword 42\n"
                                               "value \"\" sz \"h\xC3\xA9 %22x%22%00\"\n"
                                               "value \"Blob\" binary hex:00ff10\n"
                                               "value \"Big\" qword 4294967296\n"
                                               "#unreadable junk line\n");
}

TEST(HiveFormat, BadLinesAreKeptAndSkipped) {
    // The last entry gives its length because it has a NUL inside the quotes; without the length
    // the text would stop there.
    const std::string bad[] = {
        "garbage",
        "key Software", // unquoted
        "key \"unterminated",
        "value \"x\" dword 4294967296", // too large for a dword
        "value \"x\" dword -1",
        "value \"x\" qword 18446744073709551616",
        "value \"x\" sz hex:123", // odd digit count
        "value \"x\" sz hex:zz",
        "value \"x\" binary 12", // a number for a type that is not a number
        "value \"x\" sz \"bad %escape\"",
        "value \"x\" sz \"trailing\" extra",
        "value \"x\" nosuchtype hex:",
        "value \"x\"",
        "value",
        std::string("key \"a\0b", 8),
    };
    for (const auto& line : bad) {
        // Each bad line stands between good records, so the test sees both what was read before it
        // and what becomes of the value after it.
        std::string text = "key \"Good\"\nvalue \"kept\" dword 7\n" + line + "\nvalue \"after\" dword 8\n";
        ParsedHive parsed = ParseHive(text);
        // After a bad key line, or one of no known kind, the current key is unknown, so the value
        // that follows is kept as unreadable too and the count is 2. A bad value line leaves the
        // key standing, and the count is 1.
        ASSERT_EQ(parsed.unreadableLines.size(), line.rfind("key", 0) == 0 || line == "garbage" ? 2u : 1u)
            << line;
        EXPECT_EQ(parsed.unreadableLines[0], line);
        const HiveKey* good = parsed.root.FindSubKey(u"Good");
        ASSERT_NE(good, nullptr) << line;
        EXPECT_NE(good->FindValue(u"kept"), nullptr) << line;
        EXPECT_EQ(good->FindValue(u"x"), nullptr) << line;
        // A value after a bad key line must not be filed under the key before it.
        bool afterKept = good->FindValue(u"after") != nullptr;
        EXPECT_EQ(afterKept, parsed.unreadableLines.size() == 1) << line;
        // Rewriting keeps the unreadable lines, and reading that back gives the same lines again.
        ParsedHive again = ParseHive(FormatHive(parsed.root, parsed.unreadableLines));
        EXPECT_EQ(again.unreadableLines, parsed.unreadableLines) << line;
    }
}

TEST(HiveFormat, ToleratesCrLfBlankLinesAndComments) {
    // Mixes an empty line, one of blanks and a comment, all ending in CR LF. None of them may be
    // reported as unreadable.
    ParsedHive parsed =
        ParseHive("#konfa-hive 1\r\n\r\n  \t\r\n# a note\r\nkey \"A\"\r\nvalue \"v\" sz \"x\"\r\n");
    EXPECT_TRUE(parsed.unreadableLines.empty());
    const HiveKey* a = parsed.root.FindSubKey(u"a");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->FindValue(u"V"), nullptr);
    // The bytes of x alone: the CR of the line ending is not taken into the value, and no NUL is
    // added for a text without %00.
    EXPECT_EQ(a->FindValue(u"V")->data, Utf16Bytes(u"x"));
}

TEST(HiveFormat, KeysDeeperThanTheLimitAreRefused) {
    std::u16string deep;
    // The <= gives one component more than kMaxKeyDepth, the first depth to be refused.
    for (size_t i = 0; i <= kMaxKeyDepth; ++i) {
        deep += u"k\\";
    }
    std::string line = "key \"" + std::string(deep.begin(), deep.end()) + "\"";
    ParsedHive parsed = ParseHive(line + "\n");
    EXPECT_EQ(parsed.unreadableLines.size(), 1u);
    // The whole line is refused: not even the upper keys of the path are made.
    EXPECT_TRUE(parsed.root.SubKeys().empty());
}

TEST(HiveFormat, DamagedCopiesNeverCrash) {
    std::string good = FormatHive(SampleTree(), {});
    // A fixed seed, so a failing round comes out the same at the next run.
    std::mt19937 random(20240601);
    for (int round = 0; round < 2000; ++round) {
        std::string text = good;
        int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // Needs a text that is not empty, since a remainder by zero is undefined; the check at
            // the end of the loop sees to that.
            size_t at = random() % text.size();
            switch (random() % 3) {
            case 0:
                text[at] = static_cast<char>(random());
                break;
            case 1:
                // erase stops at the end of the text, so a count that reaches past it is fine.
                text.erase(at, 1 + random() % 10);
                break;
            default:
                // Picks one of six characters that matter to the parser or its escapes: quote,
                // percent, backslash, newline, NUL or u.
                text.insert(at, 1, "\"%\\\n\0u"[random() % 6]);
                break;
            }
            if (text.empty()) {
                text = "x";
            }
        }
        ParsedHive parsed = ParseHive(text);
        // Whatever was read formats and reads back to the same tree.
        ParsedHive again = ParseHive(FormatHive(parsed.root, parsed.unreadableLines));
        ExpectSameTree(parsed.root, again.root);
        ASSERT_EQ(again.unreadableLines, parsed.unreadableLines);
    }
}
