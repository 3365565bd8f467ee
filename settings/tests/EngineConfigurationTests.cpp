// Configuring the text engine from the settings: option bits, defaults, thresholds and the table used.
#include "settings/EngineConfiguration.h"

#include "engine/text/TextOptionFlags.h"
#include "platform/Utf.h"
#include "settings/ApplicationSettings.h"
#include "settings/ExpressionPresets.h"
#include "settings/SettingIds.h"
#include "settings/tests/SettingsTestEnvironment.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;
using konfa::testing::SettingsTestEnvironment;

namespace {

// Checks how settings become the options of a DiffTextLines engine. GetTextComparisonFlags makes
// the option bits for the engine's constructor, then ConfigureTextEngine fills in thresholds,
// column ranges, rule lists and the warning about unusable rules. Two tables take part: the bits,
// thresholds and case sensitivity come from the table passed in, while the column filter and the
// rules come from the application's table. Many tests therefore set the two tables differently, to
// show which one is read. The last tests run real comparisons with an engine set up this way.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The integer settings the option-flags word is made from.
constexpr int kFlagSettings[] = {
    longsetting::kIgnWhitespace,
    longsetting::kIgnoreCase,
    longsetting::kSimpleInlineChanges,
    longsetting::kIgnoreLineEndings,
    longsetting::kTopDownInlineComparisons,
    longsetting::kExactMatchWhenUsingPairingExpression,
    longsetting::kTopDownInlineComparisonsForSymmetricalChangeBlocks,
    longsetting::kCoalesceCloseChanges,
};

// The two bools stand side by side, so a swapped pair still compiles: enabled comes first, inline
// second. The two texts between expression and fields stay empty in these tests.
RegularExpressionOption Rule(std::u16string expression, std::u16string fields, bool enabled, bool isInline) {
    return RegularExpressionOption(std::move(expression), u"", u"", std::move(fields), enabled, isInline);
}

std::vector<std::u16string> Patterns(const ExpressionList& list) {
    std::vector<std::u16string> patterns;
    for (const Expression& expression : list) {
        patterns.push_back(expression.regex ? expression.regex->GetPattern() : u"<none>");
    }
    return patterns;
}

// The expression must have a compiled regex, since the pointer is not checked. A match anywhere in
// the text is enough: abc is found in xabcx.
bool Matches(const Expression& expression, const std::u16string& text) {
    return expression.regex->Matches(text.data(), text.data() + text.size());
}

// Gives each test a new application table with default values, installed before the test body and
// removed after it. The tests reach it through the application member, so later changes are seen
// without installing it again.
class EngineConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        application = std::make_shared<CKonfaConfig>();
        SetApplicationSettings(application);
    }
    void TearDown() override { SetApplicationSettings(nullptr); }

    // A table whose flag settings are all off.
    static CKonfaConfig AllFlagsOff() {
        // Only the settings that feed the option bits are cleared and the rest keep their
        // defaults. A plain default table would not do as a starting point, because its own bits
        // would mix with the one under test.
        CKonfaConfig config;
        for (int index : kFlagSettings) {
            config.longs[static_cast<size_t>(index)] = 0;
        }
        return config;
    }

    // Rules go into the application's table, the one ConfigureTextEngine reads them from. They
    // take effect at the next configuring and do not alter an engine that is already set up.
    void SetRules(const RegularExpressionOptions& rules) { SetRegularExpressionOptions(*application, rules); }
    void SetPairingRules(const RegularExpressionOptions& rules) {
        SetPairingExpressionOptions(*application, rules);
    }

    // Follows the order an engine needs: the option bits go to the constructor, and only then can
    // its options record be filled. The settings argument is the given table; the application's
    // table takes part through SetApplicationSettings.
    std::shared_ptr<DiffTextLines> Configure(const CKonfaConfig& settings) {
        auto engine = std::make_shared<DiffTextLines>(GetTextComparisonFlags(settings));
        ConfigureTextEngine(engine, settings);
        return engine;
    }

    // Writes the bytes unchanged, so a case decides its own line endings, and returns the path in
    // UTF-16 as CompareFiles takes it.
    std::u16string Path(const std::string& name, const std::string& bytes) {
        return ondrix::platform::Utf8ToUtf16(folder.Write(name, bytes).string());
    }

    SettingsTestEnvironment environment;
    std::shared_ptr<CKonfaConfig> application;
    konfa::testing::TempDir folder;
    konfa::testing::ScopedLocalFileSystem fileSystem;
};

// White space is a mask of four low bits: 15 gives all four options, 0x183, as does -1, while 16
// lies outside the mask and gives 0. Simple inline changes is a choice, not a mask: 1 and 2 select
// one option each, and 3 or -1 select none. The remaining settings are switches for which any
// tested value other than 0 means on, including -7 and 5.
TEST_F(EngineConfigurationTest, EachSettingSetsItsOwnOptionBits) {
    struct Case {
        int index;
        int32_t value;
        uint32_t flags;
    };
    const Case cases[] = {
        {longsetting::kIgnWhitespace, 0, 0},
        {longsetting::kIgnWhitespace, 1, TextOptionIgnoreAllWhitespace},
        {longsetting::kIgnWhitespace, 2, TextOptionIgnoreLeadingWhitespace},
        {longsetting::kIgnWhitespace, 3, 0x3},
        {longsetting::kIgnWhitespace, 4, TextOptionIgnoreTrailingWhitespace},
        {longsetting::kIgnWhitespace, 8, TextOptionCollapseWhitespace},
        {longsetting::kIgnWhitespace, 15, 0x183},
        {longsetting::kIgnWhitespace, 16, 0},
        {longsetting::kIgnWhitespace, -1, 0x183},
        {longsetting::kIgnoreCase, 1, TextOptionIgnoreCase},
        {longsetting::kIgnoreCase, -7, TextOptionIgnoreCase},
        {longsetting::kIgnoreLineEndings, 1, TextOptionIgnoreLineEndings},
        {longsetting::kIgnoreLineEndings, 2, TextOptionIgnoreLineEndings},
        {longsetting::kExactMatchWhenUsingPairingExpression, 1, TextOptionExactMatchWhenPairing},
        {longsetting::kSimpleInlineChanges, 1, TextOptionSimpleInlineChanges},
        {longsetting::kSimpleInlineChanges, 2, TextOptionDetailedInlineChanges},
        {longsetting::kSimpleInlineChanges, 3, 0},
        {longsetting::kSimpleInlineChanges, -1, 0},
        {longsetting::kTopDownInlineComparisons, 1, TextOptionTopDownInlineComparisons},
        {longsetting::kTopDownInlineComparisonsForSymmetricalChangeBlocks, 5,
         TextOptionTopDownForSymmetricalBlocks},
        {longsetting::kCoalesceCloseChanges, 1, TextOptionCoalesceCloseChanges},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "L" << c.index << " = " << c.value);
        CKonfaConfig config = AllFlagsOff();
        // Proves that the starting table gives no bits, so whatever the next check finds comes
        // from the single setting changed in between.
        EXPECT_EQ(GetTextComparisonFlags(config), 0u);
        config.longs[static_cast<size_t>(c.index)] = c.value;
        EXPECT_EQ(GetTextComparisonFlags(config), c.flags);
    }
}

TEST_F(EngineConfigurationTest, DefaultsGiveCollapsedWhitespaceLineEndingsDetailedInlineAndExactPairing) {
    // The four bits are written apart to match the four parts of the test's name; together they
    // make 0x4128.
    EXPECT_EQ(GetTextComparisonFlags(CKonfaConfig()), 0x100u | 0x8u | 0x20u | 0x4000u);
}

// With -1 everywhere, white space gives 0x183, the six switches add one bit each and the inline
// choice adds nothing, which makes 0xCD8F. The bits named in callers must stay clear even then,
// because they are for the caller to add and not for the preferences.
TEST_F(EngineConfigurationTest, TheCallersBitsAreNeverSet) {
    CKonfaConfig config;
    for (int index : kFlagSettings) {
        config.longs[static_cast<size_t>(index)] = -1;
    }
    const uint32_t flags = GetTextComparisonFlags(config);
    EXPECT_EQ(flags, 0xCD8Fu);
    const uint32_t callers = TextOptionQuickComparison | TextOptionReformatXml | TextOptionNumericTolerance |
                             TextOptionRecordPrefixPairing;
    EXPECT_EQ(flags & callers, 0u);
}

TEST_F(EngineConfigurationTest, FlagsComeFromTheGivenTableNotTheApplications) {
    // The application's table asks for two options that the given table lacks, so a result of 0
    // shows that the application's table was not read.
    application->longs[longsetting::kIgnoreCase] = 1;
    application->longs[longsetting::kCoalesceCloseChanges] = 1;
    CKonfaConfig given = AllFlagsOff();
    EXPECT_EQ(GetTextComparisonFlags(given), 0u);
}

TEST_F(EngineConfigurationTest, ThresholdsAreCopiedAndTheCostIsAClampedFraction) {
    struct Case {
        int32_t blockSize;
        int32_t costPercent;
        int32_t window;
        double cost;
    };
    const Case cases[] = {
        {100000, 50, 0, 0.5}, {30, 250, 3, 1.0}, {0, 0, 0, 0.0},  {1, 100, -2, 1.0},
        {7, 1, 12, 0.01},     {7, 99, 1, 0.99},  {7, -1, 1, 1.0}, // stored negative: read unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blockSize << " " << c.costPercent << " " << c.window);
        CKonfaConfig given;
        given.longs[longsetting::kExhaustiveInlineComparisonsChangeBlockSizeThreshold] = c.blockSize;
        given.longs[longsetting::kExhaustiveInlineComparisonsInlineResultsGenerationCostThreshold] =
            c.costPercent;
        given.longs[longsetting::kExhaustiveInlineComparisonsWindowSize] = c.window;
        // The application's table is not consulted for these.
        application->longs[longsetting::kExhaustiveInlineComparisonsChangeBlockSizeThreshold] = 12345;
        application->longs[longsetting::kExhaustiveInlineComparisonsInlineResultsGenerationCostThreshold] =
            10;
        application->longs[longsetting::kExhaustiveInlineComparisonsWindowSize] = 99;

        auto engine = Configure(given);
        EXPECT_EQ(engine->options->blockSizeThreshold, c.blockSize);
        EXPECT_DOUBLE_EQ(engine->options->costThreshold, c.cost);
        EXPECT_EQ(engine->options->windowSize, c.window);
    }
}

TEST_F(EngineConfigurationTest, TheDefaultTableGivesTheDefaultThresholds) {
    auto engine = Configure(CKonfaConfig());
    EXPECT_EQ(engine->options->blockSizeThreshold, 100000);
    EXPECT_DOUBLE_EQ(engine->options->costThreshold, 0.5);
    EXPECT_EQ(engine->options->windowSize, 0);
}

// Columns are written counting from 1 with both ends included and kept counting from 0 with the
// end excluded: 1-8 becomes {0, 8}, 10 becomes {9, 10}, and 80- starts at 79 with an open end.
// Spaces are allowed, and -1 counts as switched on. Text that cannot be read, such as one with a
// trailing comma, filters nothing at all; the part 1-8 before the comma is not kept.
TEST_F(EngineConfigurationTest, TheColumnFilterComesFromTheApplicationsTableWhenSwitchedOn) {
    struct Case {
        int32_t apply;
        std::u16string columns;
        ColumnRangeList expected;
    };
    const ColumnRangeList standard = {{0, 8}, {9, 10}, {11, 12}, {13, 14}, {79, kColumnRangeOpenEnd}};
    const Case cases[] = {
        {0, u"1-8,10,12,14,80-", {}},
        {1, u"1-8,10,12,14,80-", standard},
        {-1, u" 3 - 4 ", {{2, 4}}},
        {1, u"1-8,", {}},
        {1, u"a-b", {}},
        {1, u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.apply << " " << Narrow(c.columns));
        application->longs[longsetting::kApplyColumnFilter] = c.apply;
        application->strings[stringsetting::kColumnsFilteredOut] = c.columns;
        // The given table's column settings play no part.
        CKonfaConfig given;
        given.longs[longsetting::kApplyColumnFilter] = 1;
        given.strings[stringsetting::kColumnsFilteredOut] = u"2-3";

        auto engine = std::make_shared<DiffTextLines>();
        // A range left from before shows that configuring overwrites the list in every case, also
        // when the filter is off or its text is unusable.
        engine->options->columnRanges = {{500, 600}};
        ConfigureTextEngine(engine, given);
        EXPECT_EQ(engine->options->columnRanges, c.expected);
    }
}

TEST_F(EngineConfigurationTest, TheDefaultsFilterNoColumnsAndUseNoRules) {
    auto engine = Configure(CKonfaConfig());
    EXPECT_TRUE(engine->options->columnRanges.empty());
    EXPECT_TRUE(engine->options->ignoreExpressions->empty());
    EXPECT_TRUE(engine->options->pairingExpressions->empty());
    EXPECT_EQ(engine->options->ignoreChangesExpression, u"");
    EXPECT_TRUE(engine->GetWarnings().empty());
}

TEST_F(EngineConfigurationTest, WithoutAnApplicationTableThePresetsApplyAndNoColumnsAreFiltered) {
    SetApplicationSettings(nullptr);
    CKonfaConfig given;
    // The given table switches the filter on, yet no columns result: the given table does not
    // stand in for an absent application table.
    given.longs[longsetting::kApplyColumnFilter] = 1;
    auto engine = Configure(given);
    EXPECT_TRUE(engine->options->columnRanges.empty());
    EXPECT_TRUE(engine->options->ignoreExpressions->empty()); // every preset is disabled
    EXPECT_EQ(engine->options->ignoreChangesExpression, u"");
}

// An enabled inline rule goes to the ignore list and needs both a pattern and fields. An enabled
// rule that is not inline goes into the ignore-changes text and needs only a pattern. Rules that
// fall short are dropped without a warning, since nothing about them failed to compile.
TEST_F(EngineConfigurationTest, EachRuleGoesToTheListsItsFlagsSay) {
    struct Case {
        const char* what;
        RegularExpressionOption rule;
        bool inIgnoreList;
        bool inIgnoreChanges;
    };
    const Case cases[] = {
        {"enabled inline", Rule(u"a+", u"*", true, true), true, false},
        {"enabled, not inline", Rule(u"a+", u"*", true, false), false, true},
        {"inline, not enabled", Rule(u"a+", u"*", false, true), false, false},
        {"neither", Rule(u"a+", u"*", false, false), false, false},
        {"inline without fields", Rule(u"a+", u"", true, true), false, false},
        {"not inline, without fields", Rule(u"a+", u"", true, false), false, true},
        {"inline without pattern", Rule(u"", u"*", true, true), false, false},
        {"not inline without pattern", Rule(u"", u"*", true, false), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetRules({c.rule});
        auto engine = Configure(CKonfaConfig());
        EXPECT_EQ(engine->options->ignoreExpressions->size(), c.inIgnoreList ? 1u : 0u);
        EXPECT_EQ(engine->options->ignoreChangesExpression, c.inIgnoreChanges ? u"(a+)" : u"");
        EXPECT_TRUE(engine->options->pairingExpressions->empty());
        EXPECT_TRUE(engine->GetWarnings().empty());
    }
}

// Fields become a list of flags indexed by group number, with 0 for the whole match. So * gives
// {true}, 2 gives {false, false, true} and 0,1 gives {true, true}. The skipped rule leaves no gap
// in the list.
TEST_F(EngineConfigurationTest, IgnoreRulesKeepTheirOrderAndFields) {
    SetRules({
        Rule(u"one", u"*", true, true),
        Rule(u"skip", u"*", true, false),
        Rule(u"(t)(w)o", u"2", true, true),
        Rule(u"(th)ree", u"0,1", true, true),
    });
    auto engine = Configure(CKonfaConfig());
    const ExpressionList& list = *engine->options->ignoreExpressions;
    EXPECT_EQ(Patterns(list), (std::vector<std::u16string>{u"one", u"(t)(w)o", u"(th)ree"}));
    auto it = list.begin();
    EXPECT_EQ(it->fields, (std::vector<bool>{true}));
    EXPECT_EQ((++it)->fields, (std::vector<bool>{false, false, true}));
    EXPECT_EQ((++it)->fields, (std::vector<bool>{true, true}));
}

// Each pattern is put in parentheses and the results are joined with |, so a|b and ^c$ give
// (a|b)|(^c$). Inline and disabled rules add neither text nor a stray separator, and with no rule
// left the result is empty.
TEST_F(EngineConfigurationTest, IgnoreChangesJoinsTheRulesThatAreNotInline) {
    struct Case {
        RegularExpressionOptions rules;
        std::u16string expected;
    };
    const Case cases[] = {
        {{}, u""},
        {{Rule(u"first", u"*", true, false)}, u"(first)"},
        {{Rule(u"first", u"*", true, false), Rule(u"x", u"*", true, true), Rule(u"second", u"", true, false)},
         u"(first)|(second)"},
        {{Rule(u"a|b", u"*", true, false), Rule(u"off", u"*", false, false), Rule(u"^c$", u"*", true, false)},
         u"(a|b)|(^c$)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.expected));
        SetRules(c.rules);
        RejectedExpressionList rejected;
        EXPECT_EQ(BuildIgnoreChangesExpression(rejected), c.expected);
        EXPECT_TRUE(rejected.empty());
    }
}

// Unlike the expression rules, pairing rules are not sorted by their inline flag. Being enabled,
// with a pattern and fields, is all that counts, so two of these five remain.
TEST_F(EngineConfigurationTest, PairingTakesEveryEnabledRuleWhetherInlineOrNot) {
    SetPairingRules({
        Rule(u"^([^:]*):", u"1", true, true),
        Rule(u"off", u"1", false, true),
        Rule(u"^(\\w+)=", u"1", true, false),
        Rule(u"nofields", u"", true, true),
        Rule(u"", u"1", true, true),
    });
    // The expression rules play no part in pairing, nor the pairing rules in ignoring.
    SetRules({Rule(u"ignored", u"*", true, true)});
    auto engine = Configure(CKonfaConfig());
    EXPECT_EQ(Patterns(*engine->options->pairingExpressions),
              (std::vector<std::u16string>{u"^([^:]*):", u"^(\\w+)="}));
    EXPECT_EQ(engine->options->pairingExpressions->front().fields, (std::vector<bool>{false, true}));
    EXPECT_EQ(Patterns(*engine->options->ignoreExpressions), (std::vector<std::u16string>{u"ignored"}));
}

// The rules are stored in the application's table, but whether they ignore case is decided by the
// given table alone. The case {0, 1} stays sensitive although the application ignores case, and -3
// counts as on.
TEST_F(EngineConfigurationTest, RulesCompileCaseInsensitiveWhenTheGivenTableIgnoresCase) {
    SetRules({Rule(u"abc", u"*", true, true)});
    SetPairingRules({Rule(u"(key):", u"1", true, true)});
    struct Case {
        int32_t givenIgnoreCase;
        int32_t applicationIgnoreCase;
        bool insensitive;
    };
    const Case cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, false}, {-3, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.givenIgnoreCase << " " << c.applicationIgnoreCase);
        application->longs[longsetting::kIgnoreCase] = c.applicationIgnoreCase;
        CKonfaConfig given;
        given.longs[longsetting::kIgnoreCase] = c.givenIgnoreCase;
        auto engine = Configure(given);
        const uint32_t syntax = c.insensitive ? RegexCaseInsensitive : RegexSyntaxPerl;
        // These two must stop the test on failure, because front() on an empty list is undefined.
        ASSERT_EQ(engine->options->ignoreExpressions->size(), 1u);
        ASSERT_EQ(engine->options->pairingExpressions->size(), 1u);
        const Expression& ignore = engine->options->ignoreExpressions->front();
        const Expression& pairing = engine->options->pairingExpressions->front();
        EXPECT_EQ(ignore.regex->GetSyntaxFlags(), syntax);
        EXPECT_EQ(pairing.regex->GetSyntaxFlags(), syntax);
        EXPECT_TRUE(Matches(ignore, u"xabcx"));
        EXPECT_EQ(Matches(ignore, u"xABCx"), c.insensitive);
        EXPECT_EQ(Matches(pairing, u"KEY: value"), c.insensitive);
    }
}

// Both tables hold a full set of rules with different patterns, so a rule taken from the wrong
// table, or a merge of the two, would show in the lists.
TEST_F(EngineConfigurationTest, RulesComeFromTheApplicationsTableWhicheverTableIsGiven) {
    SetRules({Rule(u"application", u"*", true, true), Rule(u"changes", u"*", true, false)});
    SetPairingRules({Rule(u"(pairing)", u"1", true, true)});
    CKonfaConfig given;
    SetRegularExpressionOptions(given, {Rule(u"given", u"*", true, true), Rule(u"other", u"*", true, false)});
    SetPairingExpressionOptions(given, {Rule(u"(givenpairing)", u"1", true, true)});
    auto engine = Configure(given);
    EXPECT_EQ(Patterns(*engine->options->ignoreExpressions), (std::vector<std::u16string>{u"application"}));
    EXPECT_EQ(Patterns(*engine->options->pairingExpressions), (std::vector<std::u16string>{u"(pairing)"}));
    EXPECT_EQ(engine->options->ignoreChangesExpression, u"(changes)");
}

// A list that cannot be parsed neither throws nor warns here. The warning is for single rules that
// do not compile, not for a stored text that is unreadable as a whole.
TEST_F(EngineConfigurationTest, AnUnreadableStoredListFallsBackToThePresets) {
    application->strings[stringsetting::kRegularExpressions] = u"not a list";
    application->strings[stringsetting::kPairingRegularExpressions] = u"0123";
    auto engine = Configure(CKonfaConfig());
    // The presets are all disabled.
    EXPECT_TRUE(engine->options->ignoreExpressions->empty());
    EXPECT_TRUE(engine->options->pairingExpressions->empty());
    EXPECT_EQ(engine->options->ignoreChangesExpression, u"");
    EXPECT_TRUE(engine->GetWarnings().empty());
}

TEST_F(EngineConfigurationTest, EnabledPresetsAreTakenLikeAnyRule) {
    // This copies the list, so enabling the rules below leaves the shared presets as they were for
    // other tests.
    RegularExpressionOptions rules = *GetDefaultRegularExpressions();
    for (RegularExpressionOption& rule : rules) {
        rule.Enabled = true;
    }
    SetRules(rules);
    auto engine = Configure(CKonfaConfig());
    // One preset is inline, the other six make up the ignore-changes text.
    EXPECT_EQ(Patterns(*engine->options->ignoreExpressions),
              (std::vector<std::u16string>{rules[1].Expression}));
    // Rebuilds the joined text from the presets themselves, leaving out index 1, the inline one.
    // The order of the presets therefore matters here, while the wording of their patterns does
    // not.
    std::u16string expected;
    for (size_t i = 0; i < rules.size(); ++i) {
        if (i != 1) {
            expected += (expected.empty() ? u"(" : u"|(") + rules[i].Expression + u")";
        }
    }
    EXPECT_EQ(engine->options->ignoreChangesExpression, expected);
    EXPECT_TRUE(engine->GetWarnings().empty());
}

// Another holder of the options may still be using the lists, so configuring must put new lists in
// place and not edit the existing ones.
TEST_F(EngineConfigurationTest, NewListsReplaceTheOldOnesWhichTheirOtherHoldersKeep) {
    SetRules({Rule(u"first", u"*", true, true)});
    auto engine = Configure(CKonfaConfig());
    // Copying the record copies only its shared pointers, so earlier and the engine hold the same
    // lists until the next configuring.
    const DiffTextLinesOptions earlier = *engine->options;
    const std::shared_ptr<ExpressionList> earlierIgnore = engine->options->ignoreExpressions;
    const std::shared_ptr<ExpressionList> earlierPairing = engine->options->pairingExpressions;

    SetRules({Rule(u"second", u"*", true, true)});
    ConfigureTextEngine(engine, CKonfaConfig());
    EXPECT_NE(engine->options->ignoreExpressions, earlierIgnore);
    EXPECT_NE(engine->options->pairingExpressions, earlierPairing);
    EXPECT_EQ(Patterns(*engine->options->ignoreExpressions), (std::vector<std::u16string>{u"second"}));
    EXPECT_EQ(Patterns(*earlier.ignoreExpressions), (std::vector<std::u16string>{u"first"}));
    EXPECT_EQ(earlier.ignoreExpressions, earlierIgnore);
}

// The record must stay the same object, because others may hold a pointer to it. Replacing it
// would cut them off and would also lose the sync points, which configuring does not touch.
TEST_F(EngineConfigurationTest, TheOptionsRecordIsFilledInPlace) {
    auto engine = std::make_shared<DiffTextLines>();
    const std::shared_ptr<DiffTextLinesOptions> record = engine->options;
    record->userSyncPoints[0] = {{3, 4}};
    ConfigureTextEngine(engine, CKonfaConfig());
    EXPECT_EQ(engine->options, record);
    // What the preferences do not decide stays.
    EXPECT_EQ(record->userSyncPoints[0], (SyncPointList{{3, 4}}));
}

// A rule that does not compile costs only itself: the good rules around it keep their order, and
// the engine gets one warning that names each rejected pattern. Rules that are disabled or lack
// fields they need are passed over before compiling, so c( without fields goes unreported.
TEST_F(EngineConfigurationTest, RulesThatDoNotCompileAreLeftOutAndNamedInTheEnginesWarning) {
    struct Case {
        const char* what;
        RegularExpressionOptions rules;
        RegularExpressionOptions pairingRules;
        std::vector<std::u16string> ignoreList;
        std::vector<std::u16string> pairingList;
        std::u16string ignoreChanges;
        std::vector<std::u16string> named;
    };
    const Case cases[] = {
        {"inline rule",
         {Rule(u"good", u"*", true, true), Rule(u"a(", u"*", true, true), Rule(u"fine", u"*", true, true)},
         {},
         {u"good", u"fine"},
         {},
         u"",
         {u"a("}},
        {"pairing rule",
         {},
         {Rule(u"(ok)", u"1", true, true), Rule(u"[z-a]", u"1", true, false)},
         {},
         {u"(ok)"},
         u"",
         {u"[z-a]"}},
        {"ignore-changes rule",
         {Rule(u"one", u"*", true, false), Rule(u"x{2,1}", u"*", true, false),
          Rule(u"two", u"*", true, false)},
         {},
         {},
         {},
         u"(one)|(two)",
         {u"x{2,1}"}},
        // Compiles alone, but its comment swallows the closing parenthesis once joined.
        {"rule that breaks the joined text",
         {Rule(u"one", u"*", true, false), Rule(u"(?x)a # note", u"*", true, false),
          Rule(u"two", u"*", true, false)},
         {},
         {},
         {},
         u"(one)|(two)",
         {u"(?x)a # note"}},
        {"bad rules in every list",
         {Rule(u"*a", u"*", true, true), Rule(u"(b", u"*", true, false)},
         {Rule(u"c)", u"1", true, true)},
         {},
         {},
         u"",
         {u"*a", u"(b", u"c)"}},
        {"disabled bad rules are not looked at",
         {Rule(u"a(", u"*", false, true), Rule(u"b(", u"*", false, false), Rule(u"c(", u"", true, true)},
         {Rule(u"d(", u"1", false, true)},
         {},
         {},
         u"",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetRules(c.rules);
        SetPairingRules(c.pairingRules);
        auto engine = Configure(CKonfaConfig());
        EXPECT_EQ(Patterns(*engine->options->ignoreExpressions), c.ignoreList);
        EXPECT_EQ(Patterns(*engine->options->pairingExpressions), c.pairingList);
        EXPECT_EQ(engine->options->ignoreChangesExpression, c.ignoreChanges);
        // A warning, not an error: the comparison goes on without those rules.
        EXPECT_TRUE(engine->GetErrors(-1).empty());
        // Index -2 reads the general warnings, those that belong to no single file.
        const std::u16string warning = engine->GetWarningText(-2);
        if (c.named.empty()) {
            EXPECT_TRUE(engine->GetWarnings().empty());
            continue;
        }
        ASSERT_EQ(engine->GetWarnings().size(), 1u);
        EXPECT_EQ(engine->GetWarnings()[0].code, 0);
        // The text has one line for each rejected pattern and no newline at its end, so the number
        // of lines is one more than the number of newlines.
        size_t lines = 1 + static_cast<size_t>(std::count(warning.begin(), warning.end(), u'\n'));
        EXPECT_EQ(lines, c.named.size()) << Narrow(warning);
        for (const std::u16string& pattern : c.named) {
            // The search includes the quotation marks, so a pattern is not taken as found merely
            // because its characters occur in the reason given for another.
            EXPECT_NE(warning.find(u"\"" + pattern + u"\""), std::u16string::npos)
                << Narrow(pattern) << " in " << Narrow(warning);
        }
    }
}

// The same pattern fails once as an ignore rule and once as a pairing rule, but the warning has a
// single line because repeats are dropped.
TEST_F(EngineConfigurationTest, ABadRuleInBothListsIsNamedOnce) {
    SetRules({Rule(u"a(", u"*", true, true)});
    SetPairingRules({Rule(u"a(", u"1", true, true)});
    auto engine = Configure(CKonfaConfig());
    const std::u16string warning = engine->GetWarningText(-2);
    EXPECT_EQ(warning.find(u'\n'), std::u16string::npos) << Narrow(warning);
    EXPECT_NE(warning.find(u"\"a(\""), std::u16string::npos);
}

// The three builders add to the list they are handed and do not clear it, so one list can collect
// the failures of all. Its order is the order of the calls: a( from ignoring, c( from pairing,
// then b( from ignore-changes.
TEST_F(EngineConfigurationTest, TheBuildersReportWhatTheyLeaveOut) {
    SetRules({Rule(u"a(", u"*", true, true), Rule(u"b(", u"*", true, false)});
    SetPairingRules({Rule(u"c(", u"1", true, true)});
    RejectedExpressionList rejected;
    EXPECT_TRUE(BuildIgnoreExpressions(CKonfaConfig(), rejected)->empty());
    EXPECT_TRUE(BuildPairingExpressions(CKonfaConfig(), rejected)->empty());
    EXPECT_EQ(BuildIgnoreChangesExpression(rejected), u"");
    ASSERT_EQ(rejected.size(), 3u);
    EXPECT_EQ(rejected[0].GetPattern(), u"a(");
    EXPECT_EQ(rejected[1].GetPattern(), u"c(");
    EXPECT_EQ(rejected[2].GetPattern(), u"b(");
    for (const BadExpression& bad : rejected) {
        EXPECT_FALSE(bad.GetReason().empty());
    }
}

TEST_F(EngineConfigurationTest, ConfiguringAgainClearsTheRuleWarningButKeepsFileWarnings) {
    SetRules({Rule(u"a(", u"*", true, true)});
    auto engine = Configure(CKonfaConfig());
    engine->SetWarning(1, u"file warning");
    // Recording a file's warning clears the general ones; configuring records it again.
    EXPECT_EQ(engine->GetWarningText(-2), u"");
    ConfigureTextEngine(engine, CKonfaConfig());
    EXPECT_FALSE(engine->GetWarningText(-2).empty());
    EXPECT_EQ(engine->GetWarningText(1), u"file warning");

    // Once the rule compiles, configuring must remove the old general warning. The warning of file
    // 1 stays, since configuring knows nothing about that file.
    SetRules({Rule(u"a", u"*", true, true)});
    ConfigureTextEngine(engine, CKonfaConfig());
    EXPECT_EQ(engine->GetWarningText(-2), u"");
    EXPECT_EQ(engine->GetWarningText(1), u"file warning");
    EXPECT_EQ(engine->options->ignoreExpressions->size(), 1u);
}

// An engine whose options record has been reset is refused in the same way as a null engine,
// because configuring fills an existing record and does not create one.
TEST_F(EngineConfigurationTest, ANullEngineIsRefused) {
    EXPECT_THROW(ConfigureTextEngine(nullptr, CKonfaConfig()), std::invalid_argument);
    auto engine = std::make_shared<DiffTextLines>();
    engine->options.reset();
    EXPECT_THROW(ConfigureTextEngine(engine, CKonfaConfig()), std::invalid_argument);
}

// The engine set up from the preferences compares two files as those preferences say.
TEST_F(EngineConfigurationTest, AnEngineSetUpFromThePreferencesComparesAsTheySay) {
    // prepare changes the given table through its parameter. Cases about rules or columns change
    // the application's table instead, through the captured fixture.
    struct Case {
        const char* what;
        std::function<void(CKonfaConfig& given)> prepare;
        std::string first;
        std::string second;
        bool hasChanges;
    };
    // Replaces the whole rule list of the application's table with this single rule.
    const auto rule = [this](RegularExpressionOption r) { SetRules({r}); };
    const Case cases[] = {
        {"case counts", [](CKonfaConfig&) {}, "Hello\n", "HELLO\n", true},
        {"case ignored", [](CKonfaConfig& c) { c.longs[longsetting::kIgnoreCase] = 1; }, "Hello\n", "HELLO\n",
         false},
        {"white space counts", [](CKonfaConfig& c) { c.longs[longsetting::kIgnWhitespace] = 0; }, "a b\n",
         "a  b\n", true},
        {"white space runs collapsed", [](CKonfaConfig&) {}, "a b\n", "a  b\n", false},
        {"all white space ignored", [](CKonfaConfig& c) { c.longs[longsetting::kIgnWhitespace] = 1; },
         "a b\n", "ab\n", false},
        {"line endings ignored", [](CKonfaConfig&) {}, "a\r\n", "a\n", false},
        {"line endings count", [](CKonfaConfig& c) { c.longs[longsetting::kIgnoreLineEndings] = 0; }, "a\r\n",
         "a\n", true},
        {"inline rule masks comments", [&](CKonfaConfig&) { rule(Rule(u"//.*$", u"*", true, true)); },
         "x = 1; // one\n", "x = 1; // two\n", false},
        // The rule masks "REV 1" only when it is compiled case-insensitive.
        {"inline rule, case-insensitive",
         [&](CKonfaConfig& c) {
             rule(Rule(u"rev [0-9]+", u"*", true, true));
             c.longs[longsetting::kIgnoreCase] = 1;
         },
         "x REV 1\n", "x rev 2\n", false},
        {"ignore-changes rule, case-insensitive",
         [&](CKonfaConfig& c) {
             rule(Rule(u"^#", u"*", true, false));
             c.longs[longsetting::kIgnoreCase] = 1;
         },
         "#one\n", "#TWO\n", false},
        {"ignore-changes rule", [&](CKonfaConfig&) { rule(Rule(u"^#", u"*", true, false)); }, "#one\n",
         "#two\n", false},
        {"column filter",
         [&](CKonfaConfig&) {
             application->longs[longsetting::kApplyColumnFilter] = 1;
             // Columns 1-2 cover ab and cd, which leaves -x on both sides, so the files count as
             // equal.
             application->strings[stringsetting::kColumnsFilteredOut] = u"1-2";
         },
         "ab-x\n", "cd-x\n", false},
        {"column filter off",
         [&](CKonfaConfig&) { application->strings[stringsetting::kColumnsFilteredOut] = u"1-2"; }, "ab-x\n",
         "cd-x\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, not for each case, so every case needs its own
        // application table. Otherwise a rule or column filter from one case would still apply in
        // the next. It has to be installed before prepare runs, because prepare writes through the
        // application member.
        application = std::make_shared<CKonfaConfig>();
        SetApplicationSettings(application);
        CKonfaConfig given;
        c.prepare(given);
        auto engine = Configure(given);
        engine->CompareFiles({Path("first.txt", c.first), Path("second.txt", c.second), u""}, {});
        // Stops at a failed comparison, whose answer about changes would say nothing about the
        // settings.
        ASSERT_FALSE(engine->HasFatalErrors()) << Narrow(engine->GetErrorText(u" ", -1));
        EXPECT_EQ(engine->HasChanges(), c.hasChanges);
    }
}

// Comparing must not wipe the warning recorded while configuring, or the user would not learn that
// a rule was left out. The good rule still masks both comments, so the files show no changes.
TEST_F(EngineConfigurationTest, TheRuleWarningOutlivesTheComparisonAndTheGoodRulesStillApply) {
    SetRules({Rule(u"a(", u"*", true, true), Rule(u"//.*$", u"*", true, true)});
    auto engine = Configure(CKonfaConfig());
    engine->CompareFiles({Path("first.txt", "x; // one\n"), Path("second.txt", "x; // two\n"), u""}, {});
    EXPECT_FALSE(engine->HasChanges());
    EXPECT_NE(engine->GetWarningText(-2).find(u"\"a(\""), std::u16string::npos);
}

} // namespace
