// konfa-vfs, the registry from a shell, run as the scripts of other tests run it: its output, its exit
// status and its error text, on an archive made here.

#include "vfs/tests/ArchiveTestSupport.h"
#include "vfs/tests/DocumentSamples.h"

#include <gtest/gtest.h>

using namespace konfa::testing;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class KonfaVfsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("src/first.txt", "the first member\n");
        dir.Write("src/dir/b c.txt", "spaced");
        ASSERT_EQ(RunTool(dir / "src", {"zip", "-q", "-r", "../t.zip", "first.txt", "dir"}), 0);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }

    Outcome Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), KONFA_VFS_PATH);
        std::string out = (dir / "out").string();
        std::string err = (dir / "err").string();
        std::vector<std::string> wrapped = {"sh", "-c", "exec \"$@\" 2>\"$0\"", err};
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        int status = RunTool(dir.Path(), wrapped, out);
        return {status, TempDir::Read(out), TempDir::Read(err)};
    }

    std::string Path(const std::string& name) { return (dir / name).string(); }

    TempDir dir;
};

TEST_F(KonfaVfsProgram, ListsCatsAndCopiesThroughTheRegistry) {
    Outcome listed = Run({"ls", Path("t.zip")});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "folder 0 dir\nfile 17 first.txt\n");
    EXPECT_EQ(Run({"ls", "archive:(" + Path("t.zip") + ")/dir"}).out, "file 6 b c.txt\n");

    Outcome cat = Run({"cat", Path("t.zip") + "/dir/b c.txt"});
    EXPECT_EQ(cat.status, 0);
    EXPECT_EQ(cat.out, "spaced");

    EXPECT_EQ(Run({"cp", Path("t.zip") + "/first.txt", Path("copy.txt")}).status, 0);
    EXPECT_EQ(TempDir::Read(dir / "copy.txt"), "the first member\n");

    EXPECT_EQ(Run({"revisions", Path("copy.txt")}).status, 0);
}

TEST_F(KonfaVfsProgram, AFailureExitsWithOneAndItsText) {
    Outcome missing = Run({"cat", Path("t.zip") + "/nothing.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.rfind("konfa-vfs: ", 0), 0u);
    EXPECT_GT(missing.err.size(), 12u);

    Outcome refused = Run({"cp", Path("copy.txt"), Path("t.zip") + "/new.txt"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(Run({"ls"}).status, 2);
}

TEST_F(KonfaVfsProgram, DocumentsAreReadThroughTheFiltersBesideTheProgram) {
    // The default file types name their filters without a path: they are found in the folder "Filters".
    dir.Write("paper.pdf", MinimalPdf());
    Outcome text = Run({"cat", Path("paper.pdf")});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Hello from a PDF\n"), std::string::npos) << text.out;

    dir.Write("broken.doc", std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1") + "not a compound file");
    Outcome broken = Run({"cat", Path("broken.doc")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(
        broken.err.rfind("konfa-vfs: (Script exit code: 1) catdoc couldn't read this Word document:\n", 0),
        0u)
        << broken.err;
}

} // namespace
