// Editing folder filters and their list in the settings table.
#include "automation/values/FilterValues.h"

#include "folderscan/FolderFilter.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "settings/tests/SettingsTestEnvironment.h"

#include <gtest/gtest.h>

using namespace ondrix::konfa;
using namespace ondrix::konfa::automation;
using konfa::testing::SettingsTestEnvironment;

namespace {

// Checks the edits on one filter's patterns, the edits on a list of filters, and the reading and
// writing of that list as setting text. Most tests work on plain vectors in memory and need no
// configuration; only the setting test goes through one. Results are compared as short strings,
// with Describe showing kind and text of every pattern and Names the texts alone. Narrow copies
// each UTF-16 unit into one char, which suits the ASCII texts used here.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// Patterns written as "<filter><match>text" (i/e, f/d/b): "if*" is include, files, "*".
std::string Describe(const PatternsScheme& scheme) {
    // The bar after every pattern keeps an empty one visible: an include pattern for files without
    // text gives "if|". A filter value that is neither include nor exclude shows as "?", while any
    // match kind other than files or folders shows as "b".
    std::string out;
    for (const Pattern& pattern : scheme.patterns) {
        out += pattern.filter == engine::pfInclude ? 'i' : pattern.filter == engine::pfExclude ? 'e' : '?';
        out += pattern.match == engine::pmFiles ? 'f' : pattern.match == engine::pmFolders ? 'd' : 'b';
        out += Narrow(pattern.pattern) + "|";
    }
    return out;
}

// Gives every pattern the same kind, include and files, so that tests about order or storage need
// to compare only the texts.
PatternsScheme Scheme(std::u16string name, std::initializer_list<std::u16string> patterns) {
    PatternsScheme scheme;
    scheme.name = std::move(name);
    for (const auto& text : patterns) {
        scheme.patterns.emplace_back(engine::pfInclude, engine::pmFiles, text);
    }
    return scheme;
}

std::string Names(const PatternsScheme& scheme) {
    std::string out;
    for (const Pattern& pattern : scheme.patterns) {
        out += Narrow(pattern.pattern);
    }
    return out;
}

TEST(RepositionPattern, MovesInFrontOfThePatternThatStoodAtTheNewIndex) {
    // The target index counts positions before the move. From 0 to 2 puts a in front of c and
    // gives "bac", and from 0 to 1 puts it in front of b, where it already stands. The target may
    // equal the count, 3, meaning the end, but the source may not.
    struct Case {
        int64_t from, to;
        bool accepted;
        const char* result;
    } cases[] = {
        {0, 2, true, "bac"},  {0, 3, true, "bca"},   {2, 0, true, "cab"},   {0, 1, true, "abc"},
        {1, 1, true, "abc"},  {1, 0, true, "bac"},   {2, 3, true, "abc"},   {0, 4, false, "abc"},
        {3, 0, false, "abc"}, {-1, 0, false, "abc"}, {0, -1, false, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // Built anew for each case, so moves do not add up and a refused one must still show
        // "abc".
        PatternsScheme scheme = Scheme(u"x", {u"a", u"b", u"c"});
        EXPECT_EQ(RepositionPattern(scheme, c.from, c.to), c.accepted);
        EXPECT_EQ(Names(scheme), c.result);
    }
}

TEST(RemovePatternAt, RefusesIndicesOutsideTheList) {
    PatternsScheme scheme = Scheme(u"x", {u"a", u"b", u"c"});
    EXPECT_FALSE(RemovePatternAt(scheme, 3));
    EXPECT_FALSE(RemovePatternAt(scheme, -1));
    EXPECT_TRUE(RemovePatternAt(scheme, 1));
    // Also proves that the two refused calls removed nothing.
    EXPECT_EQ(Names(scheme), "ac");
}

// One old-style text with the result expected under each of the two rule sets, which differ in
// their treatment of empty items and in the leading pattern of an include filter.
struct OldStyleCase {
    const char16_t* text;
    OldStylePatternForm form;
    const char* automation;
    const char* inProcess;
};

TEST(OldStylePatterns, BecomeTheLeadingPatternAndOnePerItem) {
    using F = OldStylePatternForm;
    // Items are split at semicolons and commas; leading spaces go, trailing ones stay. One final
    // backslash is taken off and makes the item a folder pattern, so "dir" with two backslashes
    // keeps one. For "a;;b" the automation rules drop the empty item, while the in-process rules
    // keep it as "if|"; an empty item at the very end, as in "a;b;", vanishes under both. A lone
    // backslash is not empty: it stays as the folder pattern "ed|".
    const OldStyleCase cases[] = {
        {u"*.obj; *.tmp, build\\", F::Exclude, "ib*|ef*.obj|ef*.tmp|edbuild|",
         "ib*|ef*.obj|ef*.tmp|edbuild|"},
        {u"", F::Include, "ib*|", "id*|"},
        {u"", F::Exclude, "ib*|", "ib*|"},
        {u";;name", F::Exclude, "ib*|efname|", "ib*|ef|ef|efname|"},
        {u"a;;b", F::Include, "ib*|ifa|ifb|", "id*|ifa|if|ifb|"},
        {u"a;b;", F::Include, "ib*|ifa|ifb|", "id*|ifa|ifb|"},
        {u" a ;  b", F::Exclude, "ib*|ef a |efb|", "ib*|ef a |efb|"},
        {u"a,\\", F::Exclude, "ib*|efa|ed|", "ib*|efa|ed|"},
        {u"dir\\\\;x", F::Exclude, "ib*|eddir\\|efx|", "ib*|eddir\\|efx|"},
    };
    for (const OldStyleCase& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        // Starts with a name and a pattern, to show that the call replaces the patterns but keeps
        // the name.
        PatternsScheme scheme = Scheme(u"Kept", {u"old"});
        InitializeFromOldStylePatterns(scheme, c.text, c.form, OldStylePatternRules::kAutomation);
        EXPECT_EQ(Describe(scheme), c.automation);
        EXPECT_EQ(scheme.name, u"Kept");
        // Runs on the scheme the first call filled, so leftovers from it would show in the result.
        InitializeFromOldStylePatterns(scheme, c.text, c.form, OldStylePatternRules::kInProcess);
        EXPECT_EQ(Describe(scheme), c.inProcess);
    }
}

TEST(OldStylePatterns, ExcludeTheNamesTheFolderScanExcludesForTheSameText) {
    // The scan reads the same old-style text as one pattern list; an exclude filter made from it hides
    // exactly the file names that list matches.
    const std::u16string texts[] = {u"*.obj; *.tmp", u"a*,b?c", u"x;y; z", u"*.txt"};
    // The last name begins with a space: "x;y; z" loses that space when split, so it must match
    // "z" and not " z".
    const std::u16string names[] = {u"main.obj", u"x.tmp", u"abc",       u"bxc", u"x",
                                    u"z",        u"y",     u"notes.txt", u"obj", u" z"};
    for (const auto& text : texts) {
        PatternsScheme scheme;
        InitializeFromOldStylePatterns(scheme, text, OldStylePatternForm::Exclude,
                                       OldStylePatternRules::kInProcess);
        for (const auto& name : names) {
            SCOPED_TRACE(Narrow(text) + " / " + Narrow(name));
            bool excluded = false;
            // Skips index 0, the leading include pattern "*", which would match every name. None
            // of the texts has a folder item, so the remaining patterns can be tested on the name
            // alone.
            for (size_t i = 1; i < scheme.patterns.size(); ++i) {
                excluded = excluded || MatchWildcard(u"/", name, scheme.patterns[i].pattern);
            }
            EXPECT_EQ(excluded, MatchPatternList(text, u"/", name, name));
        }
    }
}

TEST(FilterNames, CompareUnderCaseFoldingWithTheSameLength) {
    EXPECT_TRUE(FilterNamesEqual(u"Sources", u"sOURCES"));
    EXPECT_FALSE(FilterNamesEqual(u"Sources", u"Source"));
    EXPECT_FALSE(FilterNamesEqual(u"Sources", u"Sourcez"));
    std::vector<PatternsScheme> list = {Scheme(u"P", {}), Scheme(u"Q", {}), Scheme(u"q", {})};
    // The first match under case folding wins: "Q" at 1 is found before the exact spelling at 2.
    EXPECT_EQ(FindFilterScheme(list, u"q"), 1u);
    EXPECT_EQ(FindFilterScheme(list, u"R"), std::nullopt);
}

TEST(FilterSchemeList, StoreReplacesEveryNamesakeAndReturnsTheLast) {
    std::vector<PatternsScheme> list = {Scheme(u"Web", {u"a"}), Scheme(u"Other", {}), Scheme(u"WEB", {u"b"})};
    PatternsScheme stored = Scheme(u"web", {u"z", u"y"});
    // Entries 0 and 2 both match "web", so both are overwritten, spelling of the name included,
    // and the higher index is returned.
    EXPECT_EQ(StoreFilterScheme(list, stored), 2u);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, u"web");
    EXPECT_EQ(Names(list[0]), "zy");
    EXPECT_EQ(list[2].name, u"web");
    EXPECT_EQ(Names(list[1]), "");
    // Without a namesake the filter is appended, so the index returned is the old count, 3.
    EXPECT_EQ(StoreFilterScheme(list, Scheme(u"New", {u"n"})), 3u);
    EXPECT_EQ(list.size(), 4u);
}

TEST(FilterSchemeList, RemovingTheLastFilterLeavesTheDefaultList) {
    SettingsTestEnvironment environment;
    std::vector<PatternsScheme> list = {Scheme(u"Only", {})};
    EXPECT_FALSE(RemoveFilterScheme(list, 1));
    EXPECT_FALSE(RemoveFilterScheme(list, -1));
    EXPECT_TRUE(RemoveFilterScheme(list, 0));
    ASSERT_EQ(list.size(), 1u);
    // The list never stays empty: a default filter takes the place of the last one, with the
    // pattern "**" once for folders and once for files.
    EXPECT_EQ(Describe(list[0]), "id**|if**|");
}

TEST(FilterSchemeList, MakeActiveMovesTheFilterFirst) {
    std::vector<PatternsScheme> list = {Scheme(u"P", {}), Scheme(u"Q", {}), Scheme(u"R", {})};
    EXPECT_FALSE(MakeFilterSchemeActive(list, 3));
    EXPECT_TRUE(MakeFilterSchemeActive(list, 2));
    // The others move back by one and keep their order; a swap of first and last would give "RQP".
    EXPECT_EQ(Narrow(list[0].name + list[1].name + list[2].name), "RPQ");
    // A filter that is already first counts as success and changes nothing.
    EXPECT_TRUE(MakeFilterSchemeActive(list, 0));
    EXPECT_EQ(Narrow(list[0].name + list[1].name + list[2].name), "RPQ");
}

TEST(FilterSchemeSetting, ReadsAndWritesTheSettingText) {
    SettingsTestEnvironment environment;
    CKonfaConfig config;
    std::vector<PatternsScheme> list = {Scheme(u"P", {u"*.c"}), Scheme(u"Q", {u"*.h"})};
    EXPECT_TRUE(WriteFilterSchemes(config, list));
    EXPECT_EQ(config.strings[stringsetting::kPatternFilterSchemes], engine::SerializeFilterSchemes(list));
    // False here means that the text was already the same, not that the write failed.
    EXPECT_FALSE(WriteFilterSchemes(config, list));
    std::vector<PatternsScheme> read = ReadFilterSchemes(config);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].name, u"Q");
    EXPECT_EQ(Names(read[1]), "*.h");

    config.strings[stringsetting::kPatternFilterSchemes] =
        u"5\n1\n"; // a format version this program does not read
    // Text in an unreadable format yields the default list, not an empty one and not an error.
    read = ReadFilterSchemes(config);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(Describe(read[0]), "id**|if**|");
}

} // namespace
