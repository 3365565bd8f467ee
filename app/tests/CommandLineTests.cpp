// konfa's command line.
#include "app/CommandLine.h"
#include "foundation/FileType.h"

#include "platform/Utf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ondrix::konfa {
namespace {

using ::konfa::testing::TempDir;

TEST(CommandLine, SwitchesAreTakenWithoutCaseAndPathsKeepTheirOrder) {
    auto line = ParseCommandLine({u"-setEDITfieldsonly", u"a.txt", u"-DDE", u"b c.txt"});
    EXPECT_TRUE(line.setEditFieldsOnly);
    EXPECT_TRUE(line.dde);
    EXPECT_FALSE(line.optionsOnly);
    EXPECT_EQ(line.paths, (std::vector<std::u16string>{u"a.txt", u"b c.txt"}));
    EXPECT_TRUE(line.unknownSwitches.empty());
}

TEST(CommandLine, HelpIsASwitchOfItsOwnAndAPathAfterTheDoubleDash) {
    for (const char16_t* word : {u"--help", u"-help", u"-h", u"--HELP"}) {
        auto line = ParseCommandLine({word, u"a.txt"});
        EXPECT_TRUE(line.help) << platform::Utf16ToUtf8(word);
        EXPECT_TRUE(line.unknownSwitches.empty());
    }
    auto line = ParseCommandLine({u"--", u"--help"});
    EXPECT_FALSE(line.help);
    EXPECT_EQ(line.paths, (std::vector<std::u16string>{u"--help"}));
    EXPECT_TRUE(UsageText().starts_with("usage: konfa [SWITCH ...] [--] [PATH1 [PATH2 [PATH3]]]\n"));
}

TEST(CommandLine, DoubleDashEndsSwitchesSoAPathMayBeginWithADash) {
    auto line = ParseCommandLine({u"--", u"-Options", u"-x.txt"});
    EXPECT_FALSE(line.optionsOnly);
    EXPECT_EQ(line.paths, (std::vector<std::u16string>{u"-Options", u"-x.txt"}));
}

TEST(CommandLine, AWordThatOnlyBeginsWithASwitchIsUnknownAndAPathAfterTheThirdIsOneTooMany) {
    auto line = ParseCommandLine({u"-ddex", u"1", u"2", u"3", u"4", u"-Embedding", u"-automation", u"5"});
    EXPECT_EQ(line.unknownSwitches, (std::vector<std::u16string>{u"-ddex"}));
    EXPECT_FALSE(line.dde);
    EXPECT_TRUE(line.embedding);
    EXPECT_EQ(line.paths, (std::vector<std::u16string>{u"1", u"2", u"3"}));
    EXPECT_EQ(line.extraPaths, (std::vector<std::u16string>{u"4", u"5"}));
    // The refusal names the first path too many, and a line of three paths is not refused.
    std::u16string message = TooManyPathsMessage(line);
    EXPECT_NE(message.find(u": 4"), std::u16string::npos) << platform::Utf16ToUtf8(message);
    EXPECT_TRUE(TooManyPathsMessage(ParseCommandLine({u"1", u"2", u"3"})).empty());
}

TEST(CommandLine, ForwardedPathsAreAbsoluteInTheSendersFolderAndFollowTheEndOfSwitches) {
    CommandLine line =
        ParseCommandLine({u"-SetEditFieldsOnly", u"--", u"-odd.txt", u"../b.txt", u"/abs/c.txt"});
    auto forwarded = ForwardedArguments(line, u"/home/user/work");
    EXPECT_EQ(forwarded,
              (std::vector<std::u16string>{u"-SetEditFieldsOnly", u"--", u"/home/user/work/-odd.txt",
                                           u"/home/user/b.txt", u"/abs/c.txt"}));
    // Read back by the running instance, the paths are the same paths.
    auto again = ParseCommandLine(forwarded);
    EXPECT_TRUE(again.setEditFieldsOnly);
    EXPECT_EQ(again.paths,
              (std::vector<std::u16string>{u"/home/user/work/-odd.txt", u"/home/user/b.txt", u"/abs/c.txt"}));
}

TEST(CommandLine, AnArchiveLocationHasItsArchiveMadeAbsoluteAndItsInnerPathKept) {
    struct Case {
        const char16_t* given;
        const char16_t* absolute;
    } cases[] = {
        {u"archive:(x.zip)/a.txt", u"archive:(/w/x.zip)/a.txt"},
        {u"ARCHIVE:(../x.zip)/d/a.txt", u"ARCHIVE:(/x.zip)/d/a.txt"},
        {u"archive:(/abs/x.zip)/a.txt", u"archive:(/abs/x.zip)/a.txt"},
        {u"archive:(ftp://u@host/x.zip)/a.txt", u"archive:(ftp://u@host/x.zip)/a.txt"},
        {u"archive:(x.zip)", u"archive:(/w/x.zip)"},
        {u"sub/x.zip/a.txt", u"/w/sub/x.zip/a.txt"},
        // Not an archive location: a relative path like any other.
        {u"archive:x.zip", u"/w/archive:x.zip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeAbsolutePath(c.given, u"/w"), c.absolute) << platform::Utf16ToUtf8(c.given);
}

TEST(CommandLine, UrlsStayAsTheyAre) {
    EXPECT_EQ(MakeAbsolutePath(u"ftp://u@host/f.txt", u"/w"), u"ftp://u@host/f.txt");
    EXPECT_EQ(MakeAbsolutePath(u"a:b.txt", u"/w"), u"/w/a:b.txt");
}

TEST(CommandLine, AFolderAmongFilesMakesAFolderComparisonAndPlainFilesAreText) {
    TempDir dir;
    auto file = dir.Write("a.txt", "x\n");
    std::filesystem::create_directories(dir / "sub");
    auto u = [](const std::filesystem::path& p) { return platform::Utf8ToUtf16(p.string()); };
    EXPECT_EQ(DetermineComparisonType({u(file), u(dir / "sub"), u""}, true), kComparisonFolder);
    EXPECT_EQ(DetermineComparisonType({u(file), u(dir / "sub"), u""}, false), kComparisonText);
    EXPECT_EQ(DetermineComparisonType({u(file), u(file), u""}, true), kComparisonText);
    EXPECT_FALSE(AnyPathIsFolder({u(file), u(dir / "missing"), u""}));
}

TEST(CommandLine, ImageAndBinaryNamesAreClassifiedByTheFileTypeTable) {
    EXPECT_EQ(DetermineComparisonType({u"/x/a.png", u"/x/b.png", u""}, false), kComparisonImage);
    EXPECT_EQ(DetermineComparisonType({u"/x/a.exe", u"/x/b.exe", u""}, false), kComparisonBinary);
}

TEST(CommandLine, EveryKindOfTheFileTypeTableOpensInTheWindowOfItsComparison) {
    // The default table's kinds: folders, binary files and images have windows of their own; every other
    // kind, XML, numeric tolerance and record pairing among them, is a text comparison with its own rules.
    struct Case {
        std::array<std::u16string, 3> paths;
        int kind;
        const char16_t* typeName;
    } cases[] = {
        {{u"/x/a.txt", u"/x/b.txt", u""}, FileTypeText, u"Konfa.FileComparison"},
        {{u"/x/a.png", u"/x/b.png", u""}, FileTypeImage, u"Konfa.ImageComparison"},
        {{u"/x/a.exe", u"/x/b.exe", u""}, FileTypeBinary, u"Konfa.BinaryComparison"},
        {{u"/x/a.xml", u"/x/b.xml", u""}, FileTypeXml, u"Konfa.FileComparison"},
        {{u"/x/a.XSLT", u"/x/b.wix", u"/x/c.xsl"}, FileTypeXml, u"Konfa.FileComparison"},
        {{u"/x/a.ptp", u"/x/b.ptp", u""}, FileTypeNumericTolerance, u"Konfa.FileComparison"},
        {{u"/x/a.hex", u"/x/b.hex", u""}, FileTypeRecordPrefix, u"Konfa.FileComparison"},
        // The kind most paths match wins: two XML files against one plain file.
        {{u"/x/a.xml", u"/x/b.txt", u"/x/c.xml"}, FileTypeXml, u"Konfa.FileComparison"},
        // HTML is in the table as XML, but switched off.
        {{u"/x/a.html", u"/x/b.html", u""}, FileTypeText, u"Konfa.FileComparison"},
    };
    for (const Case& c : cases) {
        std::string name(c.paths[0].begin(), c.paths[0].end());
        int kind = DetermineComparisonType(c.paths, false);
        EXPECT_EQ(kind, c.kind) << name;
        EXPECT_EQ(std::u16string(TemplateTypeNameForKind(kind)), c.typeName) << name;
    }
    EXPECT_EQ(std::u16string(TemplateTypeNameForKind(kComparisonFolder)), u"Konfa.FolderComparison");
    // A kind a later version wrote into the stored table is still compared as text.
    EXPECT_EQ(std::u16string(TemplateTypeNameForKind(17)), u"Konfa.FileComparison");
}

TEST(CommandLine, AStoredFileTypeListThatCannotBeReadClassifiesByTheDefaultTable) {
    for (const char16_t* stored : {u"zz", u"0100"}) {
        SetFileTypesTextSource([stored] { return std::u16string(stored); });
        EXPECT_EQ(DetermineComparisonType({u"/x/a.png", u"/x/b.png", u""}, false), kComparisonImage);
        EXPECT_EQ(DetermineComparisonType({u"/x/a.txt", u"/x/b.txt", u""}, false), kComparisonText);
    }
    SetFileTypesTextSource(nullptr);
}

TEST(CommandLine, TokensAreSplitAtBlanksOutsideQuotesWhichAreDropped) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {u"a.txt \"b c.txt\"", {u"a.txt", u"b c.txt"}},
        {u"   lead  two ", {u"lead", u"two"}}, // blanks before a token are skipped
        {u"x\"\"y \"\"", {u"xy", u""}},
        {u"part\"ly quoted\"text", {u"partly quotedtext"}},
        {u"tab\there", {u"tab\there"}}, // only spaces separate
        {u"", {}},
    };
    for (const Case& c : cases) {
        std::u16string_view text = c.text;
        std::vector<std::u16string> tokens;
        std::u16string token;
        for (size_t position = 0; position < text.size();) {
            position = NextCommandLineToken(text, position, token);
            tokens.push_back(token);
        }
        EXPECT_EQ(tokens, c.tokens) << std::string(text.begin(), text.end());
    }
}

} // namespace
} // namespace ondrix::konfa
