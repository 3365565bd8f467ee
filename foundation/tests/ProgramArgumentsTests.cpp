// Program arguments as one line: quoting only what needs it, and splitting giving every argument back.
#include "foundation/ProgramArguments.h"

#include <gtest/gtest.h>

#include <random>

// What a user sees of a quoted argument list, and that splitting it gives back every argument unit for unit.
namespace ondrix::base {
namespace {

TEST(ProgramArgumentsTests, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::u16string argument;
        std::u16string quoted;
    };
    const Case cases[] = {
        {u"/usr/bin/meld", u"/usr/bin/meld"},   {u"", u"\"\""},
        {u"/tmp/a b.txt", u"\"/tmp/a b.txt\""}, {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
        {u"C:\\dir\\", u"\"C:\\\\dir\\\\\""},   {u"tab\there", u"\"tab\there\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteProgramArgument(c.argument), c.quoted);
    }
}

TEST(ProgramArgumentsTests, SplitsEditedLines) {
    struct Case {
        std::u16string line;
        std::vector<std::u16string> arguments;
    };
    const std::vector<Case> cases = {
        {u"", {}},
        {u"   \t ", {}},
        {u"a  b\tc", {u"a", u"b", u"c"}},
        {u"\"a b\" c", {u"a b", u"c"}},
        {u"x\"y z\"w", {u"xy zw"}},
        {u"\"\" b", {u"", u"b"}},
        {u"\\d\\n", {u"\\d\\n"}},
        {u"\"a \\\" b\"", {u"a \" b"}},
        {u"\"unterminated quote", {u"unterminated quote"}},
        {u"trailing\\", {u"trailing\\"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitProgramArguments(c.line), c.arguments) << std::string(c.line.begin(), c.line.end());
    }
}

TEST(ProgramArgumentsTests, SplitUndoesJoinForAnyArguments) {
    // Arguments drawn from the units that matter to the quoting, plus a letter and a non-ASCII unit.
    const std::u16string alphabet = u" \t\"\\a\u00e9\n";
    std::mt19937 random(12345);
    for (int round = 0; round < 5000; ++round) {
        std::vector<std::u16string> arguments(random() % 5);
        for (auto& argument : arguments) {
            const size_t length = random() % 6;
            for (size_t i = 0; i < length; ++i) {
                argument.push_back(alphabet[random() % alphabet.size()]);
            }
        }
        EXPECT_EQ(SplitProgramArguments(JoinProgramArguments(arguments)), arguments);
    }
}

} // namespace
} // namespace ondrix::base
