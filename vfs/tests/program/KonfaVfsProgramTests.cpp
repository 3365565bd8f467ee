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

namespace {

// The bytes of the files left under a folder.
uint64_t BytesUnder(const fs::path& folder) {
    uint64_t total = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_regular_file(error)) {
            total += it->file_size(error);
        }
    }
    return total;
}

// A 0.5 MB zip of a 6-byte member and 512 MiB of zeros, and the same as a gzip-compressed tar (whose
// members are extracted whole at the first read, as the archive fits the budget).
void MakeZipBomb(const fs::path& folder) {
    ASSERT_EQ(RunTool(folder,
                      {"/usr/bin/python3", "-c",
                       "import tarfile, zipfile, io\n"
                       "class Zeros(io.RawIOBase):\n"
                       "    left = 512 << 20\n"
                       "    def readable(self): return True\n"
                       "    def readinto(self, b):\n"
                       "        n = min(len(b), self.left); b[:n] = bytes(n); self.left -= n; return n\n"
                       "with zipfile.ZipFile('bomb.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:\n"
                       "    z.writestr('small.txt', 'small\\n')\n"
                       "    with z.open('zeros.bin', 'w', force_zip64=True) as out:\n"
                       "        for _ in range(512):\n"
                       "            out.write(bytes(1 << 20))\n"
                       "with tarfile.open('bomb.tar.gz', 'w:gz', compresslevel=1) as t:\n"
                       "    info = tarfile.TarInfo('small.txt'); info.size = 6\n"
                       "    t.addfile(info, io.BytesIO(b'small\\n'))\n"
                       "    info = tarfile.TarInfo('zeros.bin'); info.size = 512 << 20\n"
                       "    t.addfile(info, Zeros())\n"}),
              0);
}

} // namespace

// Reading a 6-byte member beside 512 MiB of zeros writes nothing to the temporary folder; neither does
// reading the start of the zeros, nor a reader that dies while it reads them (killed by the pipe that
// `head` closes, or by SIGKILL): the data files of a whole extraction have no name to leave behind.
TEST_F(KonfaVfsProgram, AZipBombLeavesNothingInTheTemporaryFolder) {
    MakeZipBomb(dir.Path());
    fs::create_directories(dir / "tmp");
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);

    Outcome small = Run({"cat", Path("bomb.zip") + "/small.txt"});
    EXPECT_EQ(small.status, 0) << small.err;
    EXPECT_EQ(small.out, "small\n");
    EXPECT_EQ(BytesUnder(dir / "tmp"), 0u);

    for (const std::string archive : {"bomb.zip", "bomb.tar.gz"}) {
        SCOPED_TRACE(archive);
        const std::string member = Path(archive) + "/zeros.bin";
        const std::string counted = Path("counted");
        EXPECT_EQ(RunTool(dir.Path(),
                          {"sh", "-c", "\"$0\" cat \"$1\" | head -c 1000 | wc -c", KONFA_VFS_PATH, member},
                          counted),
                  0);
        EXPECT_EQ(TempDir::Read(counted), "1000\n");
        EXPECT_EQ(BytesUnder(dir / "tmp"), 0u);
        // Killed by its process id once its first byte came.
        EXPECT_EQ(RunTool(dir.Path(), {"sh", "-c",
                                       "rm -f fifo; mkfifo fifo; \"$0\" cat \"$1\" > fifo & reader=$!; "
                                       "head -c 1 fifo > /dev/null; kill -KILL $reader 2>/dev/null; "
                                       "wait $reader; exit 0",
                                       KONFA_VFS_PATH, member}),
                  0);
        EXPECT_EQ(BytesUnder(dir / "tmp"), 0u);
    }
    ::unsetenv("TMPDIR");
}
