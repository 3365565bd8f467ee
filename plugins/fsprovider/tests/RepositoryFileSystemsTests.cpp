// The Git and Mercurial file systems against real repositories made by the test with the real clients:
// history, a rename, a binary file, a non-ASCII name and a name starting with "-", read at the head
// and at each listed revision, and hostile revision and path values that must do nothing but fail.

#include "platform/Errors.h"
#include "plugins/fsprovider/tests/VcsTestSupport.h"
#include "plugins/fsprovider/vcsobjects/RepositoryFileSystems.h"

using namespace ondrix::fsprovider;
using namespace ondrix::fsprovider::testing;
namespace fs = std::filesystem;

namespace {

// Builds a history of four commits in a real Git or Mercurial repository and checks that the
// matching file system reads files as committed and lists their revisions. Each fixture makes its
// repository in SetUp, and its Read turns a name and a revision into a URL for the file system to
// open. The expected contents, authors, comments and times in the tests repeat what the two
// builders commit, so they must change together. The parser tests need no repository: they feed
// literal log output through a descriptor.
const std::string kBinary("\x00\x01\xff\xfe binary\r\n\x00", 14);

// The same history in both kinds of repository; each commit at a fixed time with its own author.
struct Repository {
    konfa::testing::TempDir folder;
    fs::path root;
    // Commit n takes entry n. Fixed times, 1000 seconds apart, let the tests compare exact dates
    // and give the log a definite order.
    std::vector<std::string> commitTimes = {"1600000000", "1600001000", "1600002000", "1600003000"};

    // The "repo/" prefix has to agree with the root that the builders set, or the files land
    // outside the repository.
    void Write(const std::string& name, const std::string& bytes) { folder.Write("repo/" + name, bytes); }
    std::u16string Url(const std::string& scheme, const std::string& name, const std::string& revision = "") {
        return U16(scheme + "://" + (root / name).string() + (revision.empty() ? "" : "#" + revision));
    }
};

void MakeGitRepository(Repository& repo) {
    repo.root = repo.folder / "repo";
    fs::create_directories(repo.root);
    // Naming the branch keeps the result independent of the default branch in the user's
    // configuration.
    MustRun({"git", "init", "-q", "-b", "main"}, repo.root);
    auto commit = [&](size_t n, const std::string& author, const std::string& message) {
        // The "@" tells Git that the number is Unix seconds, as in "@1600000000 +0200". The zone
        // only affects display, not the moment.
        std::string date = "@" + repo.commitTimes[n] + " +0200";
        // Staging with -A also records files that have disappeared, which is how the plain rename
        // below gets into the third commit.
        MustRun({"git", "add", "-A"}, repo.root);
        // Identity and signing are given on the command line, so the commit works without a
        // configured user and does not ask for a signing key.
        MustRun({"git", "-c", "user.name=" + author, "-c", "user.email=a@example.org", "-c",
                 "commit.gpgsign=false", "commit", "-q", "-m", message},
                repo.root, {"GIT_AUTHOR_DATE=" + date, "GIT_COMMITTER_DATE=" + date});
    };
    repo.Write("a.txt", "one\n");
    repo.Write("old.txt", "moved\n");
    commit(0, "Ann", "first");
    repo.Write("a.txt", "one\ntwo\n");
    // The constant is built with its length, 4 + 7 + 2 + 1 = 14 bytes, because a constructor that
    // stops at the first NUL would make it empty.
    repo.Write("bin.dat", kBinary);
    repo.Write("Grüße ü.txt", "umlaut\n");
    repo.Write("-dash.txt", "dash\n");
    commit(1, "Bö Ünal", "  second with blanks   ");
    fs::rename(repo.root / "old.txt", repo.root / "new.txt");
    repo.Write("a.txt", "one\ntwo\nthree\n");
    commit(2, "Cy", "third: renamed");
    // Despite its name the file is added here and not removed later. What the tests use is that it
    // is absent from the three earlier commits.
    repo.Write("gone.txt", "soon gone\n");
    commit(3, "Cy", "fourth");
    // A change in the working tree that is not committed.
    repo.Write("a.txt", "uncommitted\n");
}

void MakeHgRepository(Repository& repo) {
    repo.root = repo.folder / "repo";
    fs::create_directories(repo.root);
    MustRun({"hg", "init"}, repo.root);
    auto commit = [&](size_t n, const std::string& author, const std::string& message) {
        // Mercurial counts the zone offset in seconds west of UTC, so -7200 is the same zone as
        // +0200 in the Git builder. -A adds new files by itself, and HGPLAIN keeps the user's
        // output settings out of the run.
        MustRun(
            {"hg", "commit", "-q", "-A", "-u", author, "-d", repo.commitTimes[n] + " -7200", "-m", message},
            repo.root, {"HGPLAIN=1"});
    };
    repo.Write("a.txt", "one\n");
    repo.Write("old.txt", "moved\n");
    commit(0, "Ann", "first");
    repo.Write("a.txt", "one\ntwo\n");
    repo.Write("bin.dat", kBinary);
    repo.Write("Grüße ü.txt", "umlaut\n");
    repo.Write("-dash.txt", "dash\n");
    // Unlike the Git builder, this message has several lines, with blanks around the middle one,
    // to test how a longer description comes through.
    commit(1, "Bö Ünal", "second\n  indented line   \nlast");
    // Mercurial is told of the move itself, where the Git builder just renames the file on disk.
    MustRun({"hg", "mv", "-q", "old.txt", "new.txt"}, repo.root, {"HGPLAIN=1"});
    repo.Write("a.txt", "one\ntwo\nthree\n");
    commit(2, "Cy", "third: renamed");
    repo.Write("gone.txt", "soon gone\n");
    commit(3, "Cy", "fourth");
    // Left uncommitted, so a read that took the file from disk would be noticed.
    repo.Write("a.txt", "uncommitted\n");
}

class GitFileSystem : public ::testing::Test {
protected:
    void SetUp() override { MakeGitRepository(repo); }
    std::string Read(const std::string& name, const std::string& revision, HRESULT& hr) {
        return ReadUrl(fileSystem.Get(), repo.Url("git", name, revision), hr);
    }
    Repository repo;
    ComPtr<IFileSystem> fileSystem = MakeFileSystem<GITFileSystemObject>();
};

TEST_F(GitFileSystem, AFileWithoutRevisionReadsAsCommittedAtHead) {
    // The tests start hr with the opposite of the result they check, so a call that leaves it
    // unset fails the test.
    HRESULT hr = E_FAIL;
    // The file on disk holds "uncommitted" at this point, so this content can only come from the
    // commit.
    EXPECT_EQ(Read("a.txt", "", hr), "one\ntwo\nthree\n");
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Read("bin.dat", "", hr), kBinary);
    EXPECT_EQ(Read("Grüße ü.txt", "", hr), "umlaut\n");
    // A leading dash would be read as an option if the name reached the client's command line
    // unprotected.
    EXPECT_EQ(Read("-dash.txt", "", hr), "dash\n");
    EXPECT_EQ(Read("new.txt", "", hr), "moved\n");
}

TEST_F(GitFileSystem, TheRevisionListMatchesGitsOwnAndEachRevisionReadsItsContent) {
    std::vector<RevisionRow> rows = RevisionsOf(fileSystem.Get(), repo.Url("git", "a.txt"));
    // Git itself supplies the expected hashes, newest first, and the list has to follow the same
    // order. The "--" marks a.txt as a path.
    std::string hashes = MustRun({"git", "log", "--format=%H", "--", "a.txt"}, repo.root);
    // The first three commits touch a.txt and the fourth does not. This must be an ASSERT, since
    // the loop indexes arrays of three elements by row.
    ASSERT_EQ(rows.size(), 3u);
    std::istringstream lines(hashes);
    const char* contents[] = {"one\ntwo\nthree\n", "one\ntwo\n", "one\n"};
    const char16_t* authors[] = {u"Cy", u"Bö Ünal", u"Ann"};
    // The second message was committed with blanks at both ends; the list is expected to give it
    // without them.
    const char16_t* comments[] = {u"third: renamed", u"second with blanks", u"first"};
    const int64_t times[] = {1600002000, 1600001000, 1600000000};
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string hash;
        std::getline(lines, hash);
        EXPECT_EQ(rows[i].number, U16(hash));
        EXPECT_EQ(rows[i].name, authors[i]);
        EXPECT_EQ(rows[i].comment, comments[i]);
        EXPECT_EQ(rows[i].date, TicksOfUnixSeconds(times[i]));
        EXPECT_EQ(rows[i].url, repo.Url("git", "a.txt", hash));
        HRESULT hr = E_FAIL;
        EXPECT_EQ(ReadUrl(fileSystem.Get(), rows[i].url, hr), contents[i]);
        EXPECT_EQ(hr, S_OK);
    }
    EXPECT_TRUE(HasRevisions(fileSystem.Get(), repo.Url("git", "a.txt")));
}

TEST_F(GitFileSystem, NamesOfEveryKindListAndReadTheirRevisions) {
    for (const char* name : {"Grüße ü.txt", "-dash.txt", "bin.dat", "new.txt"}) {
        std::vector<RevisionRow> rows = RevisionsOf(fileSystem.Get(), repo.Url("git", name));
        // Three of the files were added in the second commit and not changed again. new.txt has
        // one row too, because its list starts at the rename and does not go on into old.txt.
        ASSERT_EQ(rows.size(), 1u) << name;
        HRESULT hr = E_FAIL;
        std::string content = ReadUrl(fileSystem.Get(), rows[0].url, hr);
        EXPECT_EQ(hr, S_OK) << name;
        // Comparing with the file on disk works for these names because they are unchanged since
        // their last commit; a.txt would not match.
        EXPECT_EQ(content, konfa::testing::TempDir::Read(repo.root / name)) << name;
    }
}

TEST_F(GitFileSystem, HostileRevisionsAndMissingFilesOnlyFail) {
    konfa::testing::TempDir elsewhere;
    std::string target = (elsewhere / "written").string();
    // Each value is, or contains, text that git would take as an option if it were passed on as
    // such. The read must fail, and the output file some of them name must not appear.
    for (std::string revision :
         {"--output=" + target, "-o" + target, std::string("--all"), "HEAD --output=" + target}) {
        HRESULT hr = S_OK;
        Read("a.txt", revision, hr);
        EXPECT_EQ(hr, E_FAIL) << revision;
        std::u16string message = TakeErrorDescription();
        EXPECT_NE(message.find(u"An error occurred while accessing"), std::u16string::npos) << U8(message);
    }
    EXPECT_FALSE(fs::exists(target));
    HRESULT hr = S_OK;
    // HEAD~1 is the third commit, made before gone.txt was added. rev-parse ends its output with a
    // newline, so the 40 hex digits of the hash are cut out.
    Read("gone.txt", MustRun({"git", "rev-parse", "HEAD~1"}, repo.root).substr(0, 40), hr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_NE(TakeErrorDescription().find(u"gone.txt"), std::u16string::npos);
    Read("no-such.txt", "", hr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST_F(GitFileSystem, TheUsersGitVariablesDoNotLeadGitAstray) {
    ::setenv("GIT_DIR", "/nonexistent", 1);
    ::setenv("GIT_INDEX_FILE", "/nonexistent/index", 1);
    HRESULT hr = E_FAIL;
    // Child processes inherit the environment, and git prefers GIT_DIR to searching upwards from
    // the folder. Unless the variables are kept from it, git would look in /nonexistent.
    std::string content = Read("a.txt", "", hr);
    size_t count = RevisionsOf(fileSystem.Get(), repo.Url("git", "a.txt")).size();
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_INDEX_FILE");
    // The results are checked after the variables are removed, so nothing later in the process
    // runs with them set.
    EXPECT_EQ(content, "one\ntwo\nthree\n");
    EXPECT_EQ(count, 3u);
}

TEST_F(GitFileSystem, OutsideARepositoryNothingIsReadAndThereAreNoRevisions) {
    konfa::testing::TempDir outside;
    outside.Write("x.txt", "x");
    std::u16string url = U16("git://" + (outside / "x.txt").string());
    HRESULT hr = S_OK;
    ReadUrl(fileSystem.Get(), url, hr);
    // A path outside a repository has a code of its own, distinct from the E_FAIL given for a file
    // missing inside one.
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_DIRECTORY));
    EXPECT_NE(TakeErrorDescription().find(u"communicating with Git"), std::u16string::npos);
    EXPECT_TRUE(RevisionsOf(fileSystem.Get(), url).empty());
    EXPECT_FALSE(HasRevisions(fileSystem.Get(), url));
    // A folder has no revisions either, and neither has a URL of another kind.
    EXPECT_FALSE(HasRevisions(fileSystem.Get(), U16("git://" + repo.root.string())));
    EXPECT_FALSE(HasRevisions(fileSystem.Get(), u"ftp://host/a.txt"));
}

TEST(GitFileObject, ItemTextsInterfacesAndRefusals) {
    ComPtr<IFileSystem> fileSystem = MakeFileSystem<GITFileSystemObject>();
    ComPtr<IFile> file;
    // Only the last "#" starts the revision: the name here is a#b.txt and the revision v1.0.
    // Nothing has to exist at this path, since the flag is false.
    ASSERT_EQ(BindFile(fileSystem.Get(), u"git:///r/sub/a#b.txt#v1.0", false, file), S_OK);
    auto item = file.As<IFileSystemItem>();
    auto comparable = file.As<IFileSystemItemComparableUrl>();
    Bstr text;
    item->get_Basename(&text);
    // The base name keeps the revision, while the comparable forms below drop it, so two revisions
    // of one file compare as the same name.
    EXPECT_EQ(text.ToString(), u"a#b.txt#v1.0");
    comparable->get_ComparableBasename(&text);
    EXPECT_EQ(text.ToString(), u"a#b.txt");
    comparable->get_ComparableFullPath(&text);
    EXPECT_EQ(text.ToString(), u"git:///r/sub/a#b.txt");
    item->get_Location(&text);
    EXPECT_EQ(text.ToString(), u"git:///r/sub");
    uint32_t attributes = 0;
    EXPECT_EQ(item->get_Attributes(&attributes), E_NOTIMPL);
    ComPtr<IFileStream> stream;
    EXPECT_EQ(file->Open(kGenericWrite, kCreateAlways, &stream), E_INVALIDARG);
    // Asking for a file that must exist is not supported, so the same kind of URL that bound above
    // with false is refused with true.
    EXPECT_EQ(BindFile(fileSystem.Get(), u"git:///r/a.txt", true, file), E_NOTIMPL);
    ComPtr<IFolder> folder;
    EXPECT_EQ(BindFolder(fileSystem.Get(), u"git:///r", false, folder), E_NOTIMPL);
    EXPECT_EQ(BindFile(fileSystem.Get(), u"hg:///r/a.txt", false, file), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription().substr(0, 24), u"Invalid Git URI \"hg:///r");
    EXPECT_EQ(BindFile(fileSystem.Get(), u"/r/a.txt", false, file), E_INVALIDARG);
    EXPECT_EQ(fileSystem.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IFileSystemRevisions), S_OK);
}

TEST(GitLogParser, RecordsEmptyLinesAndCutOffs) {
    // A record is hash, author, Unix seconds, a subject line led by a tab, and a line with "!"
    // that closes it. The third record lacks its closing line.
    std::string output = "h1\nAnn\n1600000000\n\t  subject  \n!\n"
                         "h2\n\n4102444800\n\t\n!\n" // no author, no subject, a time past 2038
                         "h3\nCy\n17";               // cut off: dropped
    OsHandle fd(DescriptorOver(output));
    std::vector<RevisionInfo> list = ParseGitLog(fd.Get(), u"/r/a.txt");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Comment, u"subject");
    EXPECT_EQ(list[0].URL, u"git:///r/a.txt#h1");
    EXPECT_EQ(list[1].Name, u"");
    EXPECT_EQ(list[1].Comment, u"");
    // 4102444800 is above 2147483647, the largest signed 32-bit value, so the time must be carried
    // in 64 bits throughout.
    EXPECT_EQ(TicksFromFileTime(list[1].ModificationDate), TicksOfUnixSeconds(4102444800));
}

TEST(HgLogParser, DescriptionsKeepTheirEmptyLinesAndTrailingBlanks) {
    // The description may run over several lines up to the "!" line, and an empty line inside it
    // does not end the record. The date is seconds with a fraction, followed by the zone offset.
    std::string output = "2\nCy\n1600002000.00-7200\n\tline one\n\n\t  indented  \n!\n"
                         "1\nAnn\n1600000000.00-7200\n\tx\n!\n";
    OsHandle fd(DescriptorOver(output));
    std::vector<RevisionInfo> list = ParseHgLog(fd.Get(), u"/r/a.txt");
    ASSERT_EQ(list.size(), 2u);
    // Each line loses its tab and leading blanks but keeps the trailing ones, whereas the Git
    // parser trims both ends of the subject.
    EXPECT_EQ(list[0].Comment, u"line one\n\nindented  ");
    EXPECT_EQ(list[0].URL, u"hg:///r/a.txt#2");
    // The offset of -7200 must not shift the time, because the seconds already count from the
    // epoch in UTC.
    EXPECT_EQ(TicksFromFileTime(list[0].SnapshotDate), TicksOfUnixSeconds(1600002000));
    EXPECT_EQ(list[1].Number, u"1");
}

class HgFileSystem : public ::testing::Test {
protected:
    void SetUp() override { MakeHgRepository(repo); }
    std::string Read(const std::string& name, const std::string& revision, HRESULT& hr) {
        return ReadUrl(fileSystem.Get(), repo.Url("hg", name, revision), hr);
    }
    Repository repo;
    ComPtr<IFileSystem> fileSystem = MakeFileSystem<HGFileSystemObject>();
};

TEST_F(HgFileSystem, FilesReadAtTheWorkingCopysParentAndAtEachListedRevision) {
    HRESULT hr = E_FAIL;
    // Commit 3 is the parent of the working copy. It left a.txt alone, so the content is that of
    // revision 2, not the uncommitted text on disk.
    EXPECT_EQ(Read("a.txt", "", hr), "one\ntwo\nthree\n");
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Read("bin.dat", "", hr), kBinary);
    EXPECT_EQ(Read("Grüße ü.txt", "", hr), "umlaut\n");
    EXPECT_EQ(Read("-dash.txt", "", hr), "dash\n");
    std::vector<RevisionRow> rows = RevisionsOf(fileSystem.Get(), repo.Url("hg", "a.txt"));
    ASSERT_EQ(rows.size(), 3u);
    const char* contents[] = {"one\ntwo\nthree\n", "one\ntwo\n", "one\n"};
    // Mercurial's local revision numbers start at 0 in commit order, so the expected numbers can
    // be written down, unlike Git's hashes.
    const char16_t* numbers[] = {u"2", u"1", u"0"};
    const int64_t times[] = {1600002000, 1600001000, 1600000000};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].number, numbers[i]);
        EXPECT_EQ(rows[i].date, TicksOfUnixSeconds(times[i]));
        EXPECT_EQ(rows[i].url, repo.Url("hg", "a.txt", U8(numbers[i])));
        EXPECT_EQ(ReadUrl(fileSystem.Get(), rows[i].url, hr), contents[i]);
    }
    EXPECT_EQ(rows[1].name, u"Bö Ünal");
    // hg itself strips the blanks at the ends of a message's lines; the parser keeps what it is given.
    EXPECT_EQ(rows[1].comment, u"second\nindented line\nlast");
    EXPECT_EQ(RevisionsOf(fileSystem.Get(), repo.Url("hg", "-dash.txt")).size(), 1u);
    EXPECT_EQ(RevisionsOf(fileSystem.Get(), repo.Url("hg", "Grüße ü.txt")).size(), 1u);
}

TEST_F(HgFileSystem, HostileRevisionsAndMissingFilesOnlyFail) {
    konfa::testing::TempDir elsewhere;
    std::string target = (elsewhere / "written").string();
    // The second value starts with a blank, so a check of the first character alone would not
    // recognise it as an option.
    for (std::string revision :
         {"--output=" + target, " --output=" + target, std::string("--config=ui.x=1"), "-o" + target}) {
        HRESULT hr = S_OK;
        Read("a.txt", revision, hr);
        EXPECT_EQ(hr, E_FAIL) << revision;
    }
    EXPECT_FALSE(fs::exists(target));
    HRESULT hr = S_OK;
    // Revision 2 is the third commit; gone.txt arrives with revision 3.
    Read("gone.txt", "2", hr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_NE(TakeErrorDescription().find(u"An error occurred while accessing"), std::u16string::npos);
    konfa::testing::TempDir outside;
    outside.Write("x.txt", "x");
    EXPECT_FALSE(HasRevisions(fileSystem.Get(), U16("hg://" + (outside / "x.txt").string())));
    // The root of the repository is a folder, and only files have revisions.
    EXPECT_FALSE(HasRevisions(fileSystem.Get(), U16("hg://" + repo.root.string())));
}

} // namespace
