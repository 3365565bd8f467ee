// The settings table: every setting's name, index, default and flags, name lookups and change flags.
#include "settings/KonfaConfig.h"

#include "foundation/FileType.h"
#include "foundation/StringTable.h"
#include "settings/ExpressionPresets.h"
#include "settings/SettingDefaults.h"
#include "settings/SettingIds.h"
#include "settings/tests/ExpectedCatalogue.h"
#include "settings/tests/SettingsTestEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

using namespace ondrix::konfa;
using konfa::testing::ExpectedSetting;
using konfa::testing::kExpectedSettings;
using konfa::testing::SettingsTestEnvironment;

namespace {

// Widens each byte to one UTF-16 unit without decoding, so the result is right only for ASCII
// input.
std::u16string U(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Searching backwards from position 0 allows a match only at the start, so the rest of the text is
// never scanned. An empty prefix matches everything.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The integer an expected default stands for on a display of the given kind.
int32_t ExpectedLong(const ExpectedSetting& expected, bool highColour, const CKonfaConfig& config) {
    // The expected default is a small phrase, not always a number. The special forms are tried
    // first and whatever is left is parsed as an integer.
    std::string text = expected.defaultValue;
    if (StartsWith(text, "colour ")) {
        // "colour <high> else <low>"
        size_t elseAt = text.find(" else ");
        // The offsets are the lengths of "colour " (7) and " else " (6). For "colour 0xFFFFFF else
        // 0xC0C0C0", elseAt is 15, so the high part is the 8 characters from 7 and the low part
        // starts at 21. Base 0 lets stoul accept the 0x prefix.
        return static_cast<int32_t>(
            std::stoul(highColour ? text.substr(7, elseAt - 7) : text.substr(elseAt + 6), nullptr, 0));
    }
    // A copied default is resolved through its source entry, which may itself be a copy, so the
    // call recurses with the same colour depth. The catalogue must not contain a cycle, or the
    // recursion would not end.
    if (StartsWith(text, "same as L")) {
        int source = std::stoi(text.substr(9));
        for (const auto& other : kExpectedSettings) {
            if (other.type == 'L' && other.index == source) {
                return ExpectedLong(other, highColour, config);
            }
        }
        // ADD_FAILURE records the failure without returning, which lets it be used in a function
        // that returns a value. FAIL would not compile here.
        ADD_FAILURE() << "no source for " << expected.name;
        return 0;
    }
    // The fixture fixes LANG and the installed language folders, so this value does not depend on
    // the machine running the test.
    if (text == "user language") {
        return SettingsTestEnvironment::kExpectedUiLanguage;
    }
    // Base 0 accepts decimal, negative and 0x values alike. Text with no number in it makes stol
    // throw, so a mistyped expectation fails the test instead of passing as 0.
    return static_cast<int32_t>(std::stol(text, nullptr, 0));
}

// Turns the catalogue's phrase into the exact text the table should hold. A phrase that fits no
// form is reported as a failure, and the empty string returned with it is only a filler.
std::u16string ExpectedString(const ExpectedSetting& expected, const SettingsTestEnvironment& environment) {
    std::string text = expected.defaultValue;
    // The environment points PATH at its own two folders of stub programs, so the editor found is
    // one of those and not one installed on the machine.
    if (text == "a text editor on PATH") {
        return U(environment.TextEditorPath());
    }
    if (text == "an image editor on PATH") {
        return U(environment.ImageEditorPath());
    }
    // This must come before the plain "text " test below, because "text of X" also begins with
    // "text " and would otherwise be expected literally as "of X".
    if (StartsWith(text, "text of ")) {
        std::string function = text.substr(8);
        if (function == "GetDefaultFileTypesText") {
            return GetDefaultFileTypesText();
        }
        // The filter schemes and generic languages come from sources that the environment replaces
        // with fixed strings. The other three texts are taken from the real functions, so for them
        // the test shows that the table uses the function's text, not what that text should be.
        if (function == "DefaultFilterSchemesText") {
            return SettingsTestEnvironment::kFilterSchemes;
        }
        if (function == "AddBuiltInGenericLanguages") {
            return SettingsTestEnvironment::kGenericLanguages;
        }
        if (function == "DefaultRegularExpressionsText") {
            return DefaultRegularExpressionsText();
        }
        if (function == "DefaultPairingExpressionsText") {
            return DefaultPairingExpressionsText();
        }
        ADD_FAILURE() << "unknown default text " << function;
        return {};
    }
    if (StartsWith(text, "text ")) {
        // Everything after the five characters of "text " is literal, so "text " alone stands for
        // an empty default.
        return U(text.substr(5));
    }
    if (StartsWith(text, "resource ")) {
        // Two resources may be joined with nothing between them: "resource 12 followed by resource
        // 34" gives "resource 12resource 34". stoul stops at the first non-digit, so the first
        // number needs no end position, and 22 is the length of the joining phrase.
        size_t followed = text.find(" followed by resource ");
        if (followed == std::string::npos) {
            return SettingsTestEnvironment::ResourceText(std::stoul(text.substr(9)));
        }
        return SettingsTestEnvironment::ResourceText(std::stoul(text.substr(9))) +
               SettingsTestEnvironment::ResourceText(std::stoul(text.substr(followed + 22)));
    }
    ADD_FAILURE() << "unreadable expectation " << text;
    return {};
}

class SettingsTableTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after it, so every table in a test is constructed
    // while the environment variables and text sources are in place.
    SettingsTestEnvironment environment;
};

TEST_F(SettingsTableTest, EverySettingHasItsNameIndexDefaultAndFlags) {
    for (bool highColour : {true, false}) {
        SCOPED_TRACE(highColour ? "high-colour display" : "8-bit display");
        // The depth has to be set before the table is constructed, since the colour defaults
        // compared below are the ones the constructor chose.
        environment.SetColourDepth(highColour ? 24 : 8);
        CKonfaConfig config;
        // Collects the indexes seen for each type. Being sets, they drop duplicates, so two
        // catalogue entries sharing an index would make the counts below fall short.
        std::map<char, std::set<int>> named;
        for (const auto& expected : kExpectedSettings) {
            SCOPED_TRACE(expected.name);
            named[expected.type].insert(expected.index);
            std::u16string name = U(expected.name);
            switch (expected.type) {
            case 'L':
                EXPECT_EQ(config.longs[expected.index], ExpectedLong(expected, highColour, config));
                EXPECT_EQ(config.GetLongName(expected.index), name);
                EXPECT_EQ(CKonfaConfig::GetLongChangeFlags(expected.index), expected.changeFlags);
                break;
            case 'S':
                EXPECT_EQ(config.strings[expected.index], ExpectedString(expected, environment));
                EXPECT_EQ(config.GetStringName(expected.index), name);
                EXPECT_EQ(CKonfaConfig::GetStringChangeFlags(expected.index), expected.changeFlags);
                break;
            case 'D': {
                // The bytes are compared, so even a difference in the last bit, or between 0.0 and
                // -0.0, fails.
                double value = std::strtod(expected.defaultValue, nullptr);
                // Bit for bit: 0.333333 is the decimal constant, not a third.
                EXPECT_EQ(std::memcmp(&config.doubles[expected.index], &value, sizeof value), 0);
                EXPECT_EQ(config.GetDoubleName(expected.index), name);
                EXPECT_EQ(CKonfaConfig::GetDoubleChangeFlags(expected.index), expected.changeFlags);
                break;
            }
            default:
                // FAIL returns from the test body at once, so an unknown type letter ends the test
                // instead of skipping the entry.
                FAIL();
            }
        }
        EXPECT_EQ(named['L'].size(), 291u);
        EXPECT_EQ(named['S'].size(), 104u);
        EXPECT_EQ(named['D'].size(), 14u);

        // Every other slot is reserved: no name, zero or empty, no change flags.
        for (int i = 0; i < kLongSettingCount; ++i) {
            if (!named['L'].count(i)) {
                SCOPED_TRACE("L" + std::to_string(i));
                EXPECT_EQ(config.longs[i], 0);
                EXPECT_EQ(config.GetLongName(i), u"");
                EXPECT_EQ(CKonfaConfig::GetLongChangeFlags(i), 0u);
            }
        }
        for (int i = 0; i < kStringSettingCount; ++i) {
            if (!named['S'].count(i)) {
                SCOPED_TRACE("S" + std::to_string(i));
                EXPECT_EQ(config.strings[i], u"");
                EXPECT_EQ(config.GetStringName(i), u"");
                EXPECT_EQ(CKonfaConfig::GetStringChangeFlags(i), 0u);
            }
        }
        // The loops above show that each catalogue entry is in the table. These sizes show the
        // reverse, that the name maps hold no extra names.
        EXPECT_EQ(CKonfaConfig::LongNames().size(), 291u);
        EXPECT_EQ(CKonfaConfig::StringNames().size(), 104u);
        EXPECT_EQ(CKonfaConfig::DoubleNames().size(), 14u);
    }
}

TEST_F(SettingsTableTest, EveryNameIsFoundWithEachPrefixAndOnlyInItsOwnType) {
    CKonfaConfig config;
    for (const auto& expected : kExpectedSettings) {
        SCOPED_TRACE(expected.name);
        // The prefix need not agree with the type looked up, so all four spellings are tried
        // against all three lookups. Of these twelve lookups per setting, four must succeed and
        // eight must throw.
        for (const char16_t* prefix : {u"", u"cl", u"cs", u"cd"}) {
            std::u16string name = prefix + U(expected.name);
            // The return type is deduced, so the three index lookups must all return the same type
            // for this to compile.
            auto find = [&](char type) {
                switch (type) {
                case 'L':
                    return config.GetLongIndex(name);
                case 'S':
                    return config.GetStringIndex(name);
                default:
                    return config.GetDoubleIndex(name);
                }
            };
            for (char type : {'L', 'S', 'D'}) {
                if (type == expected.type) {
                    EXPECT_EQ(find(type), expected.index);
                } else {
                    EXPECT_THROW(find(type), CKonfaConfig::ExNameNotFound);
                }
            }
        }
    }
}

TEST_F(SettingsTableTest, NamesAreExactAndCaseSensitive) {
    CKonfaConfig config;
    // The last entry gives its length explicitly: 13 letters, a NUL and an x make 15 units.
    // Without the length the literal would end at the NUL and become the valid name IgnWhitespace.
    struct Case {
        std::u16string name;
        int expected; // -1: not found
    } cases[] = {
        {u"IgnWhitespace", 15},
        {u"clIgnWhitespace", 15},
        {u"csIgnWhitespace", 15}, // the prefix is stripped whatever the type looked up
        {u"cdIgnWhitespace", 15},
        {u"ignwhitespace", -1},
        {u"IGNWHITESPACE", -1},
        {u"", -1},
        {u"cl", -1},
        {u"IgnWhitespace ", -1},
        {u"clclIgnWhitespace", -1}, // one prefix only
        {u"ClIgnWhitespace", -1},
        {u"RegularExpressions", -1}, // a string setting
        {u"NumericTolerance", -1},   // a floating-point setting
        {u"IgnWhitespac\u00E9", -1},
        {u"shellcompare", 238},
        {u"DisableFileOverwriteChecks", 321},
        {u"NonRegularFileReadLimit", 322},
        {u"UnchangedFgnd", 0},
        {std::u16string(u"IgnWhitespace\0x", 15), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        if (c.expected < 0) {
            EXPECT_THROW(config.GetLongIndex(c.name), CKonfaConfig::ExNameNotFound);
        } else {
            EXPECT_EQ(config.GetLongIndex(c.name), c.expected);
        }
    }
    EXPECT_EQ(config.GetStringIndex(u"csRegularExpressions"), 214);
    EXPECT_EQ(config.GetDoubleIndex(u"cdNumericTolerance"), 13);
    // Unlike the lookup by name, the lookup by index does not throw: a reserved slot (30) and
    // indexes on either side of the table (-1 and 323) all give an empty name.
    EXPECT_EQ(config.GetLongName(30), u"");
    EXPECT_EQ(config.GetLongName(-1), u"");
    EXPECT_EQ(config.GetLongName(323), u"");
    EXPECT_EQ(config.GetDoubleName(13), u"NumericTolerance");
}

TEST_F(SettingsTableTest, NamesAreUniqueAcrossTypesAndMadeOfLettersDigitsAndUnderscores) {
    // Shared by the three maps, so a name used for two types fails at the insert.
    std::set<std::string> all;
    for (const auto* names :
         {&CKonfaConfig::LongNames(), &CKonfaConfig::StringNames(), &CKonfaConfig::DoubleNames()}) {
        // Starts afresh for each map, as the order holds only within one. The empty string sorts
        // before any real name, so the first name passes, while an empty name would fail.
        std::string previous;
        for (const auto& [name, index] : *names) {
            EXPECT_TRUE(all.insert(name).second) << name;
            EXPECT_LT(previous, name) << "not in name order";
            previous = name;
            for (char c : name) {
                // The cast is needed because isalnum has undefined behaviour for negative values,
                // which a plain char can hold.
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << name;
            }
        }
    }
    // 291 integer, 104 string and 14 floating-point names.
    EXPECT_EQ(all.size(), 409u);
}

TEST_F(SettingsTableTest, StripSettingTypePrefix) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"csX", u"X"},   {u"clX", u"X"}, {u"cdX", u"X"}, {u"cs", u""},       {u"cx", u"cx"},
        {u"CsX", u"CsX"}, {u"c", u"c"},   {u"", u""},     {u"clcsX", u"csX"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripSettingTypePrefix(c.in), c.out);
    }
}

TEST_F(SettingsTableTest, SettersReturnChangeFlagsOnlyForAChange) {
    CKonfaConfig config;
    // Keeps the defaults, so that comparing whole arrays reveals a write to any slot.
    CKonfaConfig untouched;
    EXPECT_EQ(config.SetLong(323, 5), 0u);
    EXPECT_EQ(config.SetLong(-1, 5), 0u);
    EXPECT_EQ(config.SetLong(INT32_MIN, 5), 0u);
    EXPECT_EQ(config.SetLong(15, 8), 0u); // already 8
    // A return of 0 alone does not prove that nothing was stored, since a reserved slot also
    // returns 0 after changing. Comparing the arrays does.
    EXPECT_EQ(config.longs, untouched.longs);
    EXPECT_EQ(config.SetLong(15, 1), 0x803u);
    EXPECT_EQ(config.longs[15], 1);
    EXPECT_EQ(config.SetLong(30, 7), 0u); // a reserved slot changes, with no flags
    EXPECT_EQ(config.longs[30], 7);
    EXPECT_EQ(config.SetLong(301, 0), 0x2000u);

    // Passes the stored string itself, which must count as no change.
    EXPECT_EQ(config.SetString(214, config.strings[214]), 0u);
    EXPECT_EQ(config.SetString(220, u"x"), 0u);
    EXPECT_EQ(config.SetString(-1, u"x"), 0u);
    EXPECT_EQ(config.strings, untouched.strings);
    EXPECT_EQ(config.SetString(195, u"x"), 0x30u);
    EXPECT_EQ(config.strings[195], u"x");
    // Equal means the same length and the same units: a trailing NUL is a difference.
    EXPECT_EQ(config.SetString(195, std::u16string(u"x\0", 2)), 0x30u);
    EXPECT_EQ(config.SetString(195, std::u16string(u"x\0", 2)), 0u);
}

TEST_F(SettingsTableTest, CopiesAlwaysAllowMerging) {
    CKonfaConfig source;
    // Merging is switched off in the source, so a 1 in a copy can only have been forced by the
    // copying.
    source.longs[longsetting::kMergingEnabled] = 0;
    source.longs[15] = 3;
    source.strings[0] = u"font";
    source.doubles[13] = 0.5;
    source.SetBaseKey(u"Software\\Elsewhere");

    CKonfaConfig target;
    // Assigning to an existing table tests the assignment operator; the copy constructor is tested
    // separately below.
    target = source;
    EXPECT_EQ(target.longs[longsetting::kMergingEnabled], 1);
    EXPECT_EQ(target.longs[15], 3);
    EXPECT_EQ(target.strings[0], u"font");
    EXPECT_EQ(target.doubles[13], 0.5);
    EXPECT_EQ(target.GetBaseKey(), u"Software\\Elsewhere");

    CKonfaConfig constructed(source);
    EXPECT_EQ(constructed.longs[longsetting::kMergingEnabled], 1);
    EXPECT_EQ(constructed.longs[15], 3);

    // Assigning a table to itself changes nothing.
    CKonfaConfig& alias = source;
    // The forced 1 must not apply here: the assignment has to see that both sides are one object
    // and leave the 0 alone.
    source = alias;
    EXPECT_EQ(source.longs[longsetting::kMergingEnabled], 0);
}

TEST_F(SettingsTableTest, ConstructionFacts) {
    CKonfaConfig config;
    EXPECT_EQ(config.GetBaseKey(), u"Software\\Ondrix\\Konfa\\7.0");
    EXPECT_EQ(config.longs[30], 0);
    EXPECT_EQ(config.longs[90], -1); // SaveChangesWindowSize
    EXPECT_EQ(config.strings[108], uR"([ \t]*//[^"]*$)");
    // Three values of 0.333333 add up to 0.999999 only within rounding, hence the tolerance.
    EXPECT_NEAR(config.doubles[10] + config.doubles[11] + config.doubles[12], 0.999999, 1e-15);
    EXPECT_EQ(config.GetColumnsFilteredOut(), u"1-8,10,12,14,80-");
    EXPECT_EQ(config.GetString(172), u"1-8,10,12,14,80-");
    // FolderBgnd copies FolderUnchangedBgnd, itself a copy of UnchangedBgnd.
    EXPECT_EQ(config.longs[208], 0xFFFFFF);
}

TEST_F(SettingsTableTest, RepairFontSettingsMendsOnlyTheKnownMalformedText) {
    // The fault is the dot in "00.700", where a comma belongs. It fuses two fields, so splitting
    // at commas gives 13 parts instead of 14 and shifts all those after the third.
    const std::u16string malformed = u"-11,0,0,00.700,0,0,0,0,3,2,1,49,Courier New";
    const std::u16string repaired = u"-11,0,0,00,700,0,0,0,0,3,2,1,49,Courier New";
    CKonfaConfig config;
    // Slots 1, 139 and 143 are to be mended. 0, 2 and 174 hold the same bad text as controls and
    // must keep it.
    for (int index : {0, 1, 2, 139, 143, 174}) {
        config.strings[index] = malformed;
    }
    config.strings[3] = malformed + u" ";
    config.RepairFontSettings();
    EXPECT_EQ(config.strings[1], repaired);
    EXPECT_EQ(config.strings[139], repaired);
    EXPECT_EQ(config.strings[143], repaired);
    // Only ChangedFont, ChangedFont2 and ChangedFont3 are looked at.
    EXPECT_EQ(config.strings[0], malformed);
    EXPECT_EQ(config.strings[2], malformed);
    EXPECT_EQ(config.strings[174], malformed);
    EXPECT_EQ(config.strings[3], malformed + u" ");
}

TEST_F(SettingsTableTest, MakeIndexedValueName) {
    EXPECT_EQ(MakeIndexedValueName(u'L', 0), u"L0");
    EXPECT_EQ(MakeIndexedValueName(u'S', 219), u"S219");
    EXPECT_EQ(MakeIndexedValueName(u'D', 13), u"D13");
    // The index is written in plain decimal without padding or a range check, so a negative one
    // keeps its sign.
    EXPECT_EQ(MakeIndexedValueName(u'L', -4), u"L-4");
}

} // namespace
