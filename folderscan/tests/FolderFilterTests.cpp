// The filter-scheme text (writer, reader, damaged and hostile texts) and the filter decisions.
#include "folderscan/FolderFilter.h"
#include "folderscan/ResultTree.h"

#include <gtest/gtest.h>

#include <exception>

// The filter-scheme text (writer, reader, damaged and hostile texts) and the filter decisions.

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;
using ondrix::base::FileSystemItemInfo;

namespace {

// The attributes decide which entries apply: pmFiles entries skip an item built with folder set,
// pmFolders entries skip the others.
FileSystemItemInfo Item(const std::u16string& name, bool folder) {
    FileSystemItemInfo item;
    item.ReplaceSegment(FileSystemItemInfo::Segment::Basename, name);
    item.attributes = folder ? kAttributeDirectory : 0x80;
    return item;
}

// Wraps the patterns in a list of one scheme, the form the matcher takes. Scheme({}) is therefore
// one scheme without patterns, which filters differently from an empty list.
std::vector<PatternsScheme> Scheme(std::vector<Pattern> patterns) {
    PatternsScheme scheme;
    scheme.name = u"test";
    scheme.patterns = std::move(patterns);
    return {scheme};
}

const std::u16string kSep = u"/";

// True means the item is filtered out, not that some pattern matched it.
bool Hidden(const std::vector<PatternsScheme>& schemes, const std::u16string& name, bool folder,
            const std::u16string& relativePath) {
    return FolderFilterList::Matches(schemes, Item(name, folder), relativePath, kSep);
}

std::u16string Rel(std::initializer_list<const char16_t*> levels) {
    std::u16string path;
    for (const char16_t* level : levels) {
        path += u'\x01';
        path += level;
    }
    return path;
}

} // namespace

TEST(FilterSchemes, TextFormRoundTripsAndMatchesTheDefault) {
    std::u16string text = DefaultFilterSchemesText();
    std::vector<PatternsScheme> list;
    ParseFilterSchemes(text, list);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].patterns.size(), 2u);
    // List version 0 and one scheme, then the scheme's own version 0, its name and pattern count
    // 2, then three number lines and a text line for each pattern.
    std::u16string expected = u"0\n1\n0\n" + list[0].name + u"\n2\n0\n0\n1\n**\n0\n0\n0\n**\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(SerializeFilterSchemes(list), text);

    PatternsScheme bare;
    bare.name = u"bare";
    PatternsScheme odd;
    odd.name = u"";
    // The numbers 7 and -3 must come back unchanged. The empty name and empty pattern are blank
    // lines that the reader has to count, or every later field shifts; the second bare scheme
    // shows it is still in step.
    odd.patterns = {Pattern(7, -3, u"a;b,\"c d\""), Pattern(pfExclude, pmFiles, u"")};
    std::u16string written = SerializeFilterSchemes({bare, odd, bare});
    std::vector<PatternsScheme> read;
    ParseFilterSchemes(written, read);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_TRUE(read[0].patterns.empty());
    EXPECT_EQ(read[1].patterns[0].filter, 7);
    EXPECT_EQ(read[1].patterns[0].match, -3);
    EXPECT_EQ(SerializeFilterSchemes(read), written);
}

TEST(FilterSchemes, ReaderToleratesShortTextAndRefusesOtherVersions) {
    struct Case {
        std::u16string text;
        bool throws;
        size_t schemes;
    } cases[] = {
        {u"", false, 0},
        {u"1\n", true, 0},
        {u"0\n1\n3\n", true, 0},
        {u"0\n2x\n0\na\n0\n0\nb\n0\n", false, 2},
        {u"0\nx\n0\na\n", false, 0},
        {u"0\n-1\n0\na\n", false, 0},
        // Outside input: a huge count reads only what the text holds.
        {u"0\n2000000000\n", false, 0},
        {u"0\n2000000000\n0\nname\n2000000000\n", false, 1},
    };
    // Counts are read from their leading digits: "2x" gives two schemes, while "x" and "-1" give
    // none. A scheme whose text ends right after its pattern count is still kept.
    for (const Case& c : cases) {
        std::vector<PatternsScheme> list;
        if (c.throws) {
            EXPECT_THROW(ParseFilterSchemes(c.text, list), std::exception);
            continue;
        }
        ASSERT_NO_THROW(ParseFilterSchemes(c.text, list));
        EXPECT_EQ(list.size(), c.schemes);
        for (const PatternsScheme& scheme : list) {
            EXPECT_LE(scheme.patterns.size(), 1u);
        }
    }
    std::vector<PatternsScheme> loaded;
    // Unlike the parser, loading does not throw on an unknown version but yields one scheme with
    // two patterns. Empty text is no error and replaces the list with an empty one.
    LoadFilterSchemes(loaded, u"5\n");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].patterns.size(), 2u);
    LoadFilterSchemes(loaded, u"");
    EXPECT_TRUE(loaded.empty());
}

TEST(FilterSchemes, RemovePatternShiftsTheRest) {
    PatternsScheme scheme = Scheme({Pattern(0, 0, u"a"), Pattern(0, 0, u"b"), Pattern(0, 0, u"c")})[0];
    scheme.RemovePattern(1);
    ASSERT_EQ(scheme.patterns.size(), 2u);
    EXPECT_EQ(scheme.patterns[1].pattern, u"c");
    // An index past the end is ignored.
    scheme.RemovePattern(9);
    EXPECT_EQ(scheme.patterns.size(), 2u);
}

// Matching ignores case. A pattern with a separator is tried against the path at any depth unless
// it starts with one; * stays within a level, ** crosses levels, and ? can match the separator
// itself.
TEST(FolderFilter, WildcardsAndPathPatterns) {
    struct Case {
        std::u16string pattern;
        std::u16string name;
        std::u16string relativePath;
        bool matches;
    } cases[] = {
        {u"*.TXT", u"a.txt", Rel({u"a.txt"}), true},
        {u"*.obj", u"a.objx", Rel({u"a.objx"}), false},
        {u"obj/*", u"a.c", Rel({u"src", u"obj", u"a.c"}), true},
        {u"obj/*", u"a.c", Rel({u"src", u"obj", u"deep", u"a.c"}), false},
        {u"obj/**", u"a.c", Rel({u"src", u"obj", u"deep", u"a.c"}), true},
        {u"/obj/*", u"a.c", Rel({u"obj", u"a.c"}), true},
        {u"/obj/*", u"a.c", Rel({u"src", u"obj", u"a.c"}), false},
        {u"x/a?b", u"b", Rel({u"x", u"a", u"b"}), true},
        {u"\"a;b\"", u"a;b", Rel({u"a;b"}), true},
        {u"q; a", u"a", Rel({u"a"}), true},
        {u"q;  a", u"a", Rel({u"a"}), false},
        {u"q;  a", u" a", Rel({u" a"}), true},
        {u"a;;b", u"x", Rel({u"x"}), false},
        {u"", u"x", Rel({u"x"}), false},
        {u"*a*a*a*a*a*a*a*a*a*a*b", std::u16string(200, u'a'), Rel({u"x"}), false},
    };
    // Semicolons split the list unless quoted, one space after a semicolon is dropped and a second
    // belongs to the pattern, and empty entries match nothing. The last case would run practically
    // forever in a matcher that backtracks over every star.
    for (const Case& c : cases) {
        EXPECT_EQ(MatchPatternList(c.pattern, kSep, c.name, c.relativePath), c.matches)
            << std::string(c.pattern.begin(), c.pattern.end());
    }
}

TEST(FolderFilter, LastApplicableMatchingEntryDecides) {
    auto standard = Scheme({Pattern(pfInclude, pmFolders, u"**"), Pattern(pfInclude, pmFiles, u"**"),
                            Pattern(pfExclude, pmFiles, u"*.obj")});
    EXPECT_TRUE(Hidden(standard, u"a.obj", false, Rel({u"a.obj"})));
    EXPECT_FALSE(Hidden(standard, u"a.objx", false, Rel({u"a.objx"})));
    EXPECT_FALSE(Hidden(standard, u"x.obj", true, Rel({u"x.obj"})));

    auto lastWins = Scheme({Pattern(pfInclude, pmFilesAndFolders, u"**"), Pattern(pfExclude, pmFiles, u"a*"),
                            Pattern(pfInclude, pmFiles, u"abc.txt")});
    // abc.txt matches all three entries and the last includes it; axe.txt gets no further than the
    // exclusion.
    EXPECT_FALSE(Hidden(lastWins, u"abc.txt", false, Rel({u"abc.txt"})));
    EXPECT_TRUE(Hidden(lastWins, u"axe.txt", false, Rel({u"axe.txt"})));

    // Without schemes nothing is hidden, but a scheme in which no entry matches hides the item.
    EXPECT_FALSE(Hidden({}, u"any", false, Rel({u"any"})));
    EXPECT_TRUE(Hidden(Scheme({}), u"any", false, Rel({u"any"})));

    ResultRow row;
    row.SetItem(0, Item(u"a.c", false));
    row.SetItem(1, Item(u"a.obj", false)); // names differ only to tell the sides apart
    auto separators = [](const FileSystemItemInfo&) { return std::u16string(u"/"); };
    // Side 0 passes and side 1 is excluded, which is enough to hide the row. The path ends in a.c,
    // so *.obj can only have matched side 1's name.
    EXPECT_TRUE(FolderFilterList::MatchesRow(standard, row, Rel({u"a.c"}), separators));
    row.SetItem(1, Item(u"a.c", false));
    EXPECT_FALSE(FolderFilterList::MatchesRow(standard, row, Rel({u"a.c"}), separators));
}
