// The road of a version-control URL through konfa-vfs: the program's registry reads the installed
// plug-in list, finds the Git, Mercurial and Subversion file systems in the built module, lists a file's
// revisions and reads one of them.

#include "plugins/fsprovider/tests/VcsTestSupport.h"

using namespace ondrix::fsprovider::testing;
namespace fs = std::filesystem;

namespace {

// Builds a small Git, Mercurial and Subversion repository in a temporary folder with the real
// clients, then runs the konfa-vfs program as a child process and checks what it prints. Rows
// turns the tab-separated output of the "revisions" command into lines of fields, so a test can
// take a revision's URL from the fourth field and hand it back to "cat". The tools must be on the
// search path, since MustRun expects exit code 0 of each of them.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t')) {
            fields.push_back(field);
        }
        rows.push_back(fields);
    }
    return rows;
}

TEST(VcsRoad, KonfaVfsListsAndReadsRevisionsOfGitMercurialAndSubversionFiles) {
    konfa::testing::TempDir folder;
    fs::path git = folder / "g";
    fs::create_directories(git);
    MustRun({"git", "init", "-q"}, git);
    folder.Write("g/f.txt", "first\n");
    // Fixed author and committer dates make the printed time predictable: 1600000000 seconds after
    // 1970 is 2020-09-13T12:26:40Z.
    std::vector<std::string> who = {"GIT_AUTHOR_DATE=@1600000000 +0000",
                                    "GIT_COMMITTER_DATE=@1600000000 +0000"};
    MustRun({"git", "add", "f.txt"}, git);
    MustRun({"git", "-c", "user.name=Ann", "-c", "user.email=a@e", "commit", "-qm", "one"}, git, who);
    folder.Write("g/f.txt", "second\n");
    MustRun({"git", "-c", "user.name=Ann", "-c", "user.email=a@e", "commit", "-qam", "two"}, git, who);

    std::string url = "git://" + (git / "f.txt").string();
    ToolRun listed = RunTool({KONFA_VFS_PROGRAM, "revisions", url}, folder.Path());
    EXPECT_EQ(listed.exitCode, 0);
    auto rows = Rows(listed.output);
    // These size checks are assertions because the lines below index into the rows, which would
    // run out of range on short output.
    ASSERT_EQ(rows.size(), 2u) << listed.output;
    ASSERT_EQ(rows[1].size(), 4u);
    // The newest revision comes first, so row 1 is the commit "one".
    EXPECT_EQ(rows[1][1], "2020-09-13T12:26:40Z");
    EXPECT_EQ(rows[1][2], "Ann");
    EXPECT_EQ(rows[1][3], url + "#" + rows[1][0]);
    ToolRun read = RunTool({KONFA_VFS_PROGRAM, "cat", rows[1][3]}, folder.Path());
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.output, "first\n");
    EXPECT_EQ(RunTool({KONFA_VFS_PROGRAM, "cat", url}, folder.Path()).output, "second\n");

    fs::path hg = folder / "h";
    fs::create_directories(hg);
    MustRun({"hg", "init"}, hg);
    folder.Write("h/f.txt", "hg first\n");
    // The -A option adds the untracked file within the commit, so no separate add step is needed.
    MustRun({"hg", "commit", "-q", "-A", "-u", "Bo", "-m", "one"}, hg, {"HGPLAIN=1"});
    std::string hgUrl = "hg://" + (hg / "f.txt").string();
    rows = Rows(RunTool({KONFA_VFS_PROGRAM, "revisions", hgUrl}, folder.Path()).output);
    ASSERT_EQ(rows.size(), 1u);
    // Mercurial counts local revisions from 0, so the only commit is #0.
    EXPECT_EQ(rows[0][3], hgUrl + "#0");
    EXPECT_EQ(RunTool({KONFA_VFS_PROGRAM, "cat", rows[0][3]}, folder.Path()).output, "hg first\n");

    fs::path svn = folder / "s";
    MustRun({"svnadmin", "create", svn.string()}, folder.Path());
    folder.Write("f.txt", "svn first\n");
    // An import commits straight into the repository without a working copy and makes revision 1,
    // hence "@1" below.
    MustRun({"svn", "import", "-q", "-m", "one", (folder / "f.txt").string(),
             "file://" + svn.string() + "/f.txt"},
            folder.Path());
    std::string svnUrl = "svnfile://" + svn.string() + "/f.txt";
    rows = Rows(RunTool({KONFA_VFS_PROGRAM, "revisions", svnUrl}, folder.Path()).output);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3], svnUrl + "@1");
    EXPECT_EQ(RunTool({KONFA_VFS_PROGRAM, "cat", rows[0][3]}, folder.Path()).output, "svn first\n");
    // The size is 10 because "svn first" has nine characters and the newline is the tenth.
    EXPECT_EQ(RunTool({KONFA_VFS_PROGRAM, "ls", "svnfile://" + svn.string()}, folder.Path()).output,
              "file 10 f.txt@1\n");

    // The revision part here has the form of an option naming an output file; the run must end
    // with exit code 1 and leave no such file behind.
    ToolRun failed =
        RunTool({KONFA_VFS_PROGRAM, "cat", url + "#--output=" + (folder / "x").string()}, folder.Path());
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_FALSE(fs::exists(folder / "x"));
}

} // namespace
