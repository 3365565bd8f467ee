// The launchers' command line: switch set order and values, line numbers, lexical absolute paths.
#include "launchers/compareutil/CommandLine.h"
#include "launchers/compareutil/LauncherArguments.h"

#include <gtest/gtest.h>

namespace compareutil {
namespace {

// Checks how a launcher's words are split into sorted switches and positional arguments, how
// values and line numbers are read from them, and how paths are made absolute. The later tests
// cover the two readers built on that parsing: one drops the program's path and the surplus words,
// the other takes a fixed count by position. Expected paths come either from a folder passed in or
// from CurrentFolder, so the tests can run from different folders.
TEST(CommandLine, SwitchesAreSortedAndPathsStartingWithSlashArePositional) {
    const char* argv[] = {"/opt/konfa/compare",  "-wait",     "/home/me/a.txt", "", "-nowait", "b.txt",
                          "-title1:Old version", "-TITLE1:x", "-wait"};
    CommandLine line = ParseCommandLine(9, argv);
    EXPECT_EQ(line.positional, (std::vector<std::string>{"/opt/konfa/compare", "/home/me/a.txt", "b.txt"}));
    // The set orders by byte value, so upper case comes before lower case, and the repeated
    // "-wait" is held once. The empty argument shows up in neither list.
    EXPECT_EQ(std::vector<std::string>(line.switches.begin(), line.switches.end()),
              (std::vector<std::string>{"TITLE1:x", "nowait", "title1:Old version", "wait"}));
    EXPECT_EQ(GetOptionValue(line.switches, "title1"), "Old version");
    // An option that was not given reads as an empty string.
    EXPECT_EQ(GetOptionValue(line.switches, "title2"), "");
}

TEST(CommandLine, TheLastValueInSetOrderWins) {
    // "line10:3" guards the name match, which has to reach the colon: a bare prefix test for
    // "line1" would accept it. As '0' sorts before ':', the set order is "line10:3", "line1:12",
    // "line1:7".
    std::set<std::string> switches{"line1:7", "line1:12", "line10:3"};
    // "line1:7" sorts after "line1:12".
    EXPECT_EQ(GetOptionValue(switches, "line1"), "7");
}

TEST(CommandLine, LineNumbersAreZeroBasedAndMinusOneMeansNone) {
    // One is subtracted from the number read: " 25abc" skips the blank, stops at the letter and
    // gives 24. "0" therefore gives the same -1 as no number, while "-3" passes through as -4. The
    // last case is held at 2147483647 before the subtraction, hence 2147483646.
    struct Case {
        const char* text;
        int line;
    } cases[] = {{"", -1},   {"0", -1}, {"x", -1},
                 {"1", 0},   {"10", 9}, {" 25abc", 24},
                 {"-3", -4}, {"+4", 3}, {"99999999999", 2147483646}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseIndexArgument(c.text), c.line) << c.text;
}

TEST(CommandLine, PathsBecomeAbsoluteLexically) {
    // The base folder need not exist, since the work is on text alone. A trailing slash survives,
    // as in "sub/", but "." adds none.
    struct Case {
        const char* path;
        const char* absolute;
    } cases[] = {{"a.txt", "/work/here/a.txt"},
                 {"./sub/../b.txt", "/work/here/b.txt"},
                 {"../up", "/work/up"},
                 {"/etc/./passwd", "/etc/passwd"},
                 {"sub/", "/work/here/sub/"},
                 {".", "/work/here"},
                 {"Mixed Case.TXT", "/work/here/Mixed Case.TXT"}};
    for (const Case& c : cases)
        EXPECT_EQ(MakeAbsolute(c.path, "/work/here"), c.absolute) << c.path;
}

TEST(CommandLine, OnlyTheItemsKonfaReadsAsLocalChange) {
    std::vector<std::string> items{"a.txt", "zip:archive.zip|inner.txt", "svn://host/repo/file", "/abs/b"};
    // The predicate stands in for konfa's answer and calls an item local when it has no colon.
    // "/abs/b" counts as local too, but is already absolute and stays as it is.
    MakeAbsolutePaths(items, [](const std::string& item) { return item.find(':') == std::string::npos; });
    std::string here = CurrentFolder();
    EXPECT_EQ(items, (std::vector<std::string>{here + "/a.txt", "zip:archive.zip|inner.txt",
                                               "svn://host/repo/file", "/abs/b"}));
}

TEST(CommandLine, TheOuterLocationOfAnArchivePathIsMadeAbsolute) {
    // konfa answers "not local" for every archive path; its outer location is still the caller's.
    std::vector<std::string> items{"archive:(out/report.zip)",  "ARCHIVE:(../a.tar)inner/x.txt",
                                   "archive:(/abs/b.zip)c.txt", "archive:(sftp://host/c.zip)d",
                                   "archive:(unclosed.zip",     "svn://host/repo/file"};
    // With every item reported as not local, whatever changes below is changed by the archive rule
    // alone.
    MakeAbsolutePaths(items, [](const std::string&) { return false; });
    std::string here = CurrentFolder();
    // The parent folder, for the "../a.tar" item: "/work/here" gives "/work".
    std::string up = here.substr(0, here.find_last_of('/'));
    // The prefix is matched in either case and kept as typed, and the text after the closing
    // parenthesis is untouched. An outer location with a scheme, or one without its closing
    // parenthesis, is left alone.
    EXPECT_EQ(items, (std::vector<std::string>{"archive:(" + here + "/out/report.zip)",
                                               "ARCHIVE:(" + (up.empty() ? "/" : up) + "/a.tar)inner/x.txt",
                                               "archive:(/abs/b.zip)c.txt", "archive:(sftp://host/c.zip)d",
                                               "archive:(unclosed.zip", "svn://host/repo/file"}));
}

TEST(LauncherArguments, TheProgramPathAndTheSurplusAreDropped) {
    const char* argv[] = {"ondrixgitmerge", "r", "b", "l", "m", "extra", "-h"};
    // Six words follow the program's path. "-h" is a switch and takes none of the four places,
    // "extra" is the fifth positional word and is cut, and the help flag is still seen after it.
    LauncherArguments given = ReadLauncherArguments(7, argv, 4);
    EXPECT_EQ(given.arguments, (std::vector<std::string>{"r", "b", "l", "m"}));
    EXPECT_TRUE(given.help);
    // "-u" and "-L" go to the switches, and the label after each "-L" is an ordinary word, so the
    // labels come first and the files second.
    const char* svn[] = {"ondrixsvndiff",       "-u", "-L", "a.c\t(revision 3)", "-L",
                         "a.c\t(working copy)", "x",  "y"};
    given = ReadLauncherArguments(8, svn, 4);
    EXPECT_EQ(given.arguments,
              (std::vector<std::string>{"a.c\t(revision 3)", "a.c\t(working copy)", "x", "y"}));
    EXPECT_FALSE(given.help);
}

TEST(LauncherArguments, GitsSevenArgumentsAreTakenByPosition) {
    // Files named like switches, as git passes them for a changed "-wait" and "-title1:PWNED".
    const char* wait[] = {"ondrixgitdiff", "-wait", "/tmp/git-blob-x/-wait", "78981922", "100644", "-wait",
                          "0000",          "100644"};
    // 8 - 1 equals the count of 7, so the words are copied without being parsed.
    LauncherArguments given = ReadPositionalArguments(8, wait, 7);
    EXPECT_EQ(given.arguments, (std::vector<std::string>{"-wait", "/tmp/git-blob-x/-wait", "78981922",
                                                         "100644", "-wait", "0000", "100644"}));
    EXPECT_FALSE(given.help);
    const char* title[] = {"ondrixgitdiff", "-title1:PWNED", "/tmp/b/-title1:PWNED",
                           "6178",          "100644",        "-title1:PWNED",
                           "0000",          "100644"};
    given = ReadPositionalArguments(8, title, 7);
    EXPECT_EQ(given.arguments[4], "-title1:PWNED");
    // The command line was never parsed on this route, so its switch set is still empty.
    EXPECT_TRUE(given.line.switches.empty());
    // Any other count is a hand-typed command line: switches are read as before.
    const char* help[] = {"ondrixgitdiff", "-h"};
    // One argument is not seven, so this goes through ReadLauncherArguments and "-h" counts as a
    // switch.
    given = ReadPositionalArguments(2, help, 7);
    EXPECT_TRUE(given.help);
    EXPECT_TRUE(given.arguments.empty());
    // Eight arguments follow the path, so they are parsed: "-x" is passed over and seven words
    // remain.
    const char* extra[] = {"ondrixgitdiff", "-x", "p", "o", "1", "2", "n", "3", "4"};
    given = ReadPositionalArguments(9, extra, 7);
    EXPECT_EQ(given.arguments, (std::vector<std::string>{"p", "o", "1", "2", "n", "3", "4"}));
}

} // namespace
} // namespace compareutil
