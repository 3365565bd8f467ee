// Filling message templates: text and number arguments, digits of every script, templates by id.
#include "foundation/MessageFormatter.h"
#include "foundation/StringTable.h"

#include <gtest/gtest.h>

using namespace ondrix::base;

namespace {

// Installs a language table as the current resource module for one test.
class CurrentModule {
public:
    explicit CurrentModule(std::shared_ptr<const StringTable> table)
        : m_previous(GetCurrentResourceModule()) {
        SetCurrentResourceModule(std::move(table));
    }
    ~CurrentModule() { SetCurrentResourceModule(m_previous); }

private:
    std::shared_ptr<const StringTable> m_previous;
};

std::shared_ptr<const StringTable> Table(std::initializer_list<std::pair<uint32_t, std::u16string>> entries) {
    auto table = std::make_shared<StringTable>();
    for (const auto& [id, text] : entries) {
        table->Set(id, text);
    }
    return table;
}

} // namespace

TEST(MessageFormatter, PlaceholdersWithTextArguments) {
    struct Case {
        std::u16string templateText;
        std::vector<std::u16string> arguments;
        std::u16string expected;
    } cases[] = {
        {u"%1 of %2", {u"3", u"7"}, u"3 of 7"},
        {u"%1 of %2", {u"3"}, u"3 of ?"},
        {u"%2 before %1", {u"a", u"b"}, u"b before a"},
        {u"%1%1", {u"x"}, u"xx"},
        {u"100%", {}, u"100%"},
        {u"%", {}, u"%"},
        {u"%x%1", {u"A"}, u"%xA"},
        {u"%1", {u"%1"}, u"%1"}, // arguments are not scanned again
        {u"%%1", {u"A"}, u"%A"},
        {u"%0", {u"A"}, u"?"},
        {u"%01", {u"A"}, u"A"},
        {u"%12", {u"A", u"B"}, u"?"}, // the whole run of digits is one number
        {u"%1 2", {u"A"}, u"A 2"},
        {u"%9999999999", {u"A"}, u"?"},
        {u"%4294967297", {u"A"}, u"A"}, // 32-bit wrap: the run reads as 1
        {u"", {u"A"}, u""},
        {u"no placeholders", {u"A"}, u"no placeholders"},
        {u"50%-%1", {u"x"}, u"50%-x"},
        {u"%1", {u""}, u""},
        {u"\u00E9%1\u20AC", {u"\U0001F600"}, u"\u00E9\U0001F600\u20AC"},
    };
    for (const auto& c : cases) {
        MessageFormatter formatter(c.templateText);
        for (const auto& argument : c.arguments) {
            formatter.Arg(argument);
        }
        EXPECT_EQ(formatter.Str(), c.expected);
    }
}

// A '%' followed by a digit of any script opens a placeholder that takes the whole run of such digits;
// its number is the value of the ASCII digits the run starts with, so a run opened by another digit is
// never an argument.
TEST(MessageFormatter, DigitsOfEveryScriptMakeAPlaceholder) {
    struct Case {
        std::u16string templateText;
        std::u16string expected;
    } cases[] = {
        {u"%\u00B2", u"?"},         // superscript two
        {u"%\u00B3%\u00B9", u"??"}, // superscript three and one
        {u"%1\u00B2", u"A"},        // the superscript belongs to the run
        {u"%2\u00B3x", u"Bx"},      // the value of the leading ASCII digits
        {u"%\u00B21", u"?"},        // a run opened by another digit reads as 0
        {u"%\u0661", u"?"},         // Arabic-Indic one
        {u"%1\u0662 %2", u"A B"},   // Arabic-Indic two ends inside the run
        {u"%\u0967", u"?"},         // Devanagari one
        {u"%1\uFF12", u"A"},        // full-width two
        {u"%\u2460", u"?"},         // circled one shares the superscripts' numeric type
        {u"%12\u00B9", u"?"},       // twelve: more than there are arguments
        {u"100%\u00B2", u"100?"},
        {u"%\u00BD", u"%\u00BD"}, // a fraction is no digit
        {u"%\u2167", u"%\u2167"}, // nor a Roman numeral
        {u"%\u00B2%", u"?%"},
        {u"%\u0661\u0662\u0663%1", u"?A"}, // the whole run goes, then the next placeholder
    };
    for (const auto& c : cases) {
        MessageFormatter formatter(c.templateText);
        formatter.Arg(u"A").Arg(u"B");
        EXPECT_EQ(formatter.Str(), c.expected) << static_cast<int>(&c - cases);
    }
}

TEST(MessageFormatter, NumberArguments) {
    struct Case {
        std::u16string expected;
        std::function<void(MessageFormatter&)> add;
    } cases[] = {
        {u"00FF", [](MessageFormatter& f) { f.ArgHex(255, 4); }},
        {u"FF", [](MessageFormatter& f) { f.ArgHex(255, 0); }},
        {u"FFFFFFFF", [](MessageFormatter& f) { f.ArgHex(0xFFFFFFFFu, 2); }},
        {u"07", [](MessageFormatter& f) { f.ArgPadded(7, 2); }},
        {u"123", [](MessageFormatter& f) { f.ArgPadded(123, 2); }},
        {u"-07", [](MessageFormatter& f) { f.ArgPadded(-7, 3); }},
        {u"0x00000005", [](MessageFormatter& f) { f.ArgCode(5); }},
        {u"0x80070005", [](MessageFormatter& f) { f.ArgCode(0x80070005u); }},
        {u"-2147483648", [](MessageFormatter& f) { f.Arg(int32_t{INT32_MIN}); }},
        {u"0", [](MessageFormatter& f) { f.Arg(int32_t{0}); }},
        {u"18446744073709551615", [](MessageFormatter& f) { f.Arg(uint64_t{UINT64_MAX}); }},
        {u"1000000", [](MessageFormatter& f) { f.Arg(uint64_t{1000000}); }}, // no digit grouping
    };
    for (const auto& c : cases) {
        MessageFormatter formatter(std::u16string(u"[%1]"));
        c.add(formatter);
        EXPECT_EQ(formatter.Str(), u"[" + c.expected + u"]");
    }
    // The padded forms print through a 127-unit buffer.
    EXPECT_EQ(MessageFormatter(std::u16string(u"%1")).ArgPadded(1, 300).Str(), std::u16string(127, u'0'));
}

TEST(MessageFormatter, ChainingAndReformatting) {
    MessageFormatter formatter(std::u16string(u"%1-%2"));
    const std::u16string& first = formatter.Arg(u"a").Str();
    EXPECT_EQ(first, u"a-?");
    EXPECT_EQ(&formatter.Str(), &first);
    EXPECT_EQ(formatter.Str(), u"a-?");
    formatter.Arg(int32_t{2});
    EXPECT_EQ(formatter.Str(), u"a-2");
    EXPECT_EQ(std::u16string(formatter.CStr()), u"a-2");
    formatter.Arg(u"ignored");
    EXPECT_EQ(std::u16string(formatter.CStr()), u"a-2");
}

TEST(MessageFormatter, TemplatesByIdComeFromTheCurrentModule) {
    CurrentModule module(Table({{42, u"File %1 has %2 lines"}, {16, u"block boundary"}}));
    EXPECT_EQ(MessageFormatter(42u).Arg(u"a.txt").Arg(uint64_t{12}).Str(), u"File a.txt has 12 lines");
    EXPECT_EQ(MessageFormatter(16u).Str(), u"block boundary");
    EXPECT_EQ(MessageFormatter(44u).Arg(u"x").Str(), u"");
    EXPECT_EQ(MessageFormatter(0u).Str(), u"");
}

TEST(MessageFormatter, TemplateEndsAtNulAndMissingModuleGivesEmpty) {
    auto table = std::make_shared<StringTable>();
    table->Set(7, std::u16string(u"before\0after %1", 15));
    {
        CurrentModule module(table);
        EXPECT_EQ(MessageFormatter(7u).Arg(u"x").Str(), u"before");
    }
    CurrentModule none(nullptr);
    EXPECT_EQ(MessageFormatter(7u).Arg(u"x").Str(), u"");
}

// A module given by its loader is made when the first template is, once, and a module set afterwards
// takes its place.
TEST(MessageFormatter, ModuleLoaderRunsWhenTheFirstTemplateIsMadeAndOnce) {
    CurrentModule previous(nullptr);
    int loads = 0;
    SetCurrentResourceModuleLoader([&loads] {
        ++loads;
        return Table({{42, u"loaded %1"}});
    });
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(MessageFormatter(42u).Arg(u"once").Str(), u"loaded once");
    EXPECT_EQ(MessageFormatter(42u).Arg(u"twice").Str(), u"loaded twice");
    EXPECT_EQ(loads, 1);

    SetCurrentResourceModuleLoader([&loads] {
        ++loads;
        return Table({{42, u"never"}});
    });
    SetCurrentResourceModule(Table({{42, u"set %1"}}));
    EXPECT_EQ(MessageFormatter(42u).Arg(u"instead").Str(), u"set instead");
    EXPECT_EQ(loads, 1);
}
