// Filter programs run against small real scripts written here: forwards on read, backwards on close of a
// written stream, failures, the time limit, cancellation, paths that could add lines to the parameter
// file, and the files a byte reader may have the system open itself (never one read through a program).

#include "foundation/FileType.h"
#include "vfs/FilterPrograms.h"
#include "vfs/tests/ArchiveTestSupport.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace konfa::testing;
using ondrix::base::FileException;
using ondrix::konfa::FileType;
using ondrix::platform::ComPtr;
namespace fs = std::filesystem;

namespace {

// Checks what happens to a stream when the file's name matches a pattern that has a filter
// program. SetUp writes shell scripts into a temporary folder and installs a table that points at
// them, so a test picks its case by extension: .up converts, .fail exits with 3, .slow sleeps and
// .silent produces nothing. A read returns the program's output; a write runs the program when the
// stream is closed. The scripts leave a log, a copy of the parameter file or a process id in the
// folder, from which the tests tell whether and how a program ran.
constexpr uint32_t kRead = 0x80000000u;
// A separate bit from kRead, so the two can be combined to ask for both, a mode in which no
// program runs.
constexpr uint32_t kWrite = 0x40000000u;

// Cancels itself by the clock, so a test can interrupt a read that blocks its own thread without
// starting a second one.
class CancellableJob : public ondrix::konfa::IHostJob {
public:
    void SetStatusText(const std::u16string&) override {}
    bool IsCancelled() const override { return std::chrono::steady_clock::now() >= cancelAt; }
    // The maximum time point lies beyond any real clock value, so the job stays uncancelled until
    // a test sets a nearer one.
    std::chrono::steady_clock::time_point cancelAt = std::chrono::steady_clock::time_point::max();
};

class JobServices : public RecordingServices {
public:
    // Ignores the thread id: a read made on the test's own thread also belongs to a job and can be
    // cancelled.
    std::shared_ptr<ondrix::konfa::IHostJob> GetThreadJob(std::thread::id) override { return job; }
    std::shared_ptr<CancellableJob> job = std::make_shared<CancellableJob>();
};

class FilterProgramsTest : public ArchiveRegistryTest {
protected:
    void SetUp() override {
        ArchiveRegistryTest::SetUp();
        registry->SetHostServices(jobServices);
        // "up": forwards upper-cases, backwards lower-cases; keeps its arguments and parameter file.
        Script("up.sh", "log=\"" + (dir / "log").string() +
                            "\"\n"
                            "printf '%s\\n' \"$@\" >> \"$log\"\n"
                            "cp \"$4\" \"" +
                            (dir / "parameters").string() +
                            "\"\n"
                            "if [ \"$1\" = -f ]; then tr a-z A-Z < \"$2\" > \"$3\"; else tr A-Z a-z < \"$2\" "
                            "> \"$3\"; fi\n");
        // Both the exit code and the line on the error output turn up in the exception's detail
        // text.
        Script("fail.sh", "echo 'it went wrong' >&2\nexit 3\n");
        // $$ is the shell's own process id, written before the sleep so that it is on disk by the
        // time the program is stopped.
        Script("slow.sh", "echo $$ > \"" + (dir / "pid").string() + "\"\nsleep 30\n");
        // Reports success but leaves no output file, so the exit code alone cannot decide whether
        // a run worked.
        Script("silent.sh", "exit 0\n");
        UseFilters({{1, 0, u"*.up", Program("up.sh")},
                    {1, 0, u"*.fail", Program("fail.sh")},
                    {1, 0, u"*.slow", Program("slow.sh")},
                    {1, 0, u"*.silent", Program("silent.sh")}});
    }
    void TearDown() override {
        // The table source, the time limit and the suppression are set through free functions and
        // not on the registry object, so they would carry over into later tests if they were not
        // put back here.
        ondrix::konfa::SetFileTypesTextSource(nullptr);
        ondrix::konfa::SetFilterProgramTimeLimit(std::chrono::minutes(5));
        ondrix::konfa::SetFilterProgramsSuppressed(false);
        ArchiveRegistryTest::TearDown();
    }

    void Script(const std::string& name, const std::string& body) {
        // The folder name contains a blank, so running these scripts also shows that a program
        // path with a blank is not split. The first line and the mode 0700 make the file
        // executable by itself.
        fs::path path = dir.Write("my filters/" + name, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0700);
    }
    std::u16string Program(const std::string& name) { return U16(dir / "my filters" / name); }

    // Replaces the whole table, so patterns from an earlier call no longer apply. The table goes
    // through its text form, as the source must deliver text.
    void UseFilters(std::vector<FileType> table) {
        std::u16string text = ondrix::konfa::FormatFileTypes(table);
        // The text is captured by value because the source is called after this function has
        // returned.
        ondrix::konfa::SetFileTypesTextSource([text] { return text; });
    }

    // Writes the bytes in one call and expects that to succeed even if the program will fail,
    // since the program runs only on Close. The first Close therefore carries the result of the
    // whole save; a second one returns S_OK even after a failure.
    void Write(const std::u16string& url, const std::string& bytes, HRESULT expectedClose = S_OK) {
        auto stream = registry->OpenFileStream(url, kWrite, 2);
        uint32_t written = 0;
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written), S_OK);
        auto closing = stream.As<IFileStream>();
        ASSERT_TRUE(closing);
        EXPECT_EQ(closing->Close(), expectedClose);
        EXPECT_EQ(closing->Close(), S_OK) << "a second Close runs nothing";
    }

    std::u16string Path(const std::string& name) { return U16(dir / name); }

    TempDir dir;
    std::shared_ptr<JobServices> jobServices = std::make_shared<JobServices>();
};

TEST_F(FilterProgramsTest, ReadingGoesThroughTheForwardsOutput) {
    dir.Write("note.up", "hello, filter");
    EXPECT_EQ(Read(Path("note.up")), "HELLO, FILTER");

    std::string parameters = TempDir::Read(dir / "parameters");
    EXPECT_NE(parameters.find("[Konfa]\r\n"), std::string::npos);
    EXPECT_NE(parameters.find("OriginalPath=" + (dir / "note.up").string() + "\r\n"), std::string::npos);
    EXPECT_NE(parameters.find("OriginalName=note.up\r\n"), std::string::npos);
    EXPECT_NE(parameters.find("Transformation=Forwards\r\n"), std::string::npos);
    std::string log = TempDir::Read(dir / "log");
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // first logged argument is -f.
    EXPECT_EQ(log.rfind("-f\n", 0), 0u);
    // The input carries the file's extension.
    EXPECT_NE(log.find(".up\n"), std::string::npos);
}

// Readers may map a file whose stream offers its descriptor: a plain local file offers it, a file read
// through its filter program never offers the unfiltered file.
TEST_F(FilterProgramsTest, OnlyAFilesOwnBytesAreOfferedForMapping) {
    dir.Write("note.up", "hello, filter");
    dir.Write("plain.bin", "hello, filter");
    const auto offered = [&](const std::u16string& url) -> std::string {
        auto stream = registry->OpenFileStream(url, kRead, 3);
        auto local = stream.As<ILocalFileStream>();
        const int descriptor = local ? local->GetReadDescriptor() : -1;
        if (descriptor < 0) {
            return "<none>";
        }
        char buffer[64];
        const ssize_t n = ::pread(descriptor, buffer, sizeof buffer, 0);
        return std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    };
    EXPECT_EQ(offered(Path("plain.bin")), "hello, filter");
    const std::string filtered = offered(Path("note.up"));
    // Two answers are right: no descriptor at all, or one for the converted output. The lower-case
    // original would mean that a mapping reader bypasses the program.
    EXPECT_TRUE(filtered == "<none>" || filtered == "HELLO, FILTER") << filtered;
}

TEST_F(FilterProgramsTest, ReadingAndWritingTogetherOrSuppressedIsUnfiltered) {
    dir.Write("note.up", "as it is");
    auto both = registry->OpenFileStream(Path("note.up"), kRead | kWrite, 3);
    char buffer[16];
    uint32_t got = 0;
    ASSERT_EQ(both->Read(buffer, sizeof buffer, &got), S_OK);
    EXPECT_EQ(std::string(buffer, got), "as it is");
    // Releases the read-write stream so that the next read opens the file afresh.
    both = nullptr;

    ondrix::konfa::SetFilterProgramsSuppressed(true);
    EXPECT_EQ(Read(Path("note.up")), "as it is");
    // The script creates the log on its first run, so its absence covers both halves of the test.
    EXPECT_FALSE(fs::exists(dir / "log"));
}

TEST_F(FilterProgramsTest, SavingGoesBackwardsOnCloseAndAFailureKeepsTheOldFile) {
    dir.Write("saved.up", "old content");
    // The script lower-cases when run with -r, so the stored text differs from both the bytes
    // written and the old content.
    Write(Path("saved.up"), "NEW CONTENT");
    EXPECT_EQ(TempDir::Read(dir / "saved.up"), "new content");
    EXPECT_NE(TempDir::Read(dir / "parameters").find("Transformation=Backwards\r\n"), std::string::npos);
    EXPECT_EQ(TempDir::Read(dir / "log").rfind("-r\n", 0), 0u);

    dir.Write("kept.fail", "the old file");
    Write(Path("kept.fail"), "never stored", E_FAIL);
    EXPECT_EQ(TempDir::Read(dir / "kept.fail"), "the old file");

    // A program that writes no output leaves the old file too.
    dir.Write("kept.silent", "still here");
    // Opened by hand and not through Write, because only some failure is required here, not a
    // particular code. The program exits with 0, so the failure comes from the missing output.
    auto stream = registry->OpenFileStream(Path("kept.silent"), kWrite, 2);
    uint32_t written = 0;
    ASSERT_EQ(stream->Write("x", 1, &written), S_OK);
    EXPECT_TRUE(FAILED(stream.As<IFileStream>()->Close()));
    EXPECT_EQ(TempDir::Read(dir / "kept.silent"), "still here");
}

TEST_F(FilterProgramsTest, ATargetThatCannotTakeTheOutputFailsTheSave) {
    // The target is on another file system. The program converts the six bytes without trouble,
    // and the error arises when its output is stored; Close must pass on that storage error and
    // not a general one.
    auto stream = registry->OpenFileStream(u"test://failwrite/2/x.up", kWrite, 2);
    uint32_t written = 0;
    ASSERT_EQ(stream->Write("ABCDEF", 6, &written), S_OK);
    EXPECT_EQ(stream.As<IFileStream>()->Close(), STG_E_MEDIUMFULL);
}

TEST_F(FilterProgramsTest, AFailingProgramGivesItsExitCodeAndErrorOutput) {
    dir.Write("x.fail", "input");
    FileException e = Thrown([&] { Read(Path("x.fail")); });
    EXPECT_EQ(e.GetErrorCode(), static_cast<uint32_t>(E_FAIL));
    // The detail joins the exit code and the program's error output, including the line break that
    // echo adds.
    EXPECT_EQ(e.GetDetail(), u"(Script exit code: 3) it went wrong\n");

    // Two ways for a program not to start: a full path with nothing there, and a bare name without
    // a folder. The second only has to give some error code.
    UseFilters({{1, 0, u"*.up", U16(dir / "no such program")}, {1, 0, u"*.bare", u"no-such-filter"}});
    dir.Write("y.up", "input");
    EXPECT_NE(Thrown([&] { Read(Path("y.up")); }).GetDetail().find(u"Couldn't run the filter program."),
              std::u16string::npos);
    dir.Write("y.bare", "input");
    EXPECT_NE(Thrown([&] { Read(Path("y.bare")); }).GetErrorCode(), 0u);
}

// Tells whether the process named in the file ends within about a second, 100 tries of 10 ms. The
// file must exist and hold a number, because std::stol throws otherwise.
bool ProcessGone(const fs::path& pidFile) {
    std::string text = TempDir::Read(pidFile);
    pid_t pid = static_cast<pid_t>(std::stol(text));
    for (int i = 0; i < 100; ++i) {
        // Signal 0 delivers nothing and only checks that the process can be signalled. A process
        // that has ended but has not been waited for still counts as present, so true also means
        // it was reaped.
        if (::kill(pid, 0) != 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(FilterProgramsTest, ASlowProgramIsStoppedByTheTimeLimitOrByCancellation) {
    dir.Write("x.slow", "input");
    // Far below the script's 30 seconds of sleep, so the limit is reached while the program is
    // running.
    ondrix::konfa::SetFilterProgramTimeLimit(std::chrono::milliseconds(300));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Thrown([&] { Read(Path("x.slow")); }).GetErrorCode(),
              static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_TIMEOUT)));
    // The bound lies between the 0.3 s limit and the 30 s sleep: staying under it shows that the
    // read did not wait for the script to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(ProcessGone(dir / "pid"));

    // Removed so that the second check cannot read the first run's process id, which is already
    // gone, and pass for the wrong reason.
    fs::remove(dir / "pid");
    // Raised again so that cancellation is what ends the second run. If the limit stayed at 300
    // ms, either could.
    ondrix::konfa::SetFilterProgramTimeLimit(std::chrono::minutes(5));
    // An absolute time, so it is set right before the read. The delay gives the script time to
    // start and write its process id.
    jobServices->job->cancelAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    EXPECT_EQ(Thrown([&] { Read(Path("x.slow")); }).GetErrorCode(),
              static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED)));
    EXPECT_TRUE(ProcessGone(dir / "pid"));
}

TEST_F(FilterProgramsTest, APathWithALineBreakIsRefusedBeforeTheProgramRuns) {
    // The parameter file holds one entry a line, ended by a carriage return and a line feed. The
    // first name would put "break.up" on a line of its own after OriginalPath, so either character
    // is enough for a refusal.
    for (const char* name : {"line\nbreak.up", "carriage\rreturn.up"}) {
        dir.Write(name, "input");
        EXPECT_EQ(Thrown([&] { Read(Path(name)); }).GetErrorCode(),
                  static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_INVALID_NAME)));
    }
    EXPECT_FALSE(fs::exists(dir / "log"));
}

// A reader that only compares bytes may have the system open a file itself, only where the stream would
// read that same file's own bytes: a regular local file (by any path, through a link, with the blanks
// the registry trims), never a file read through its filter program, a member of an archive, another file
// system's file, a folder, a pipe or a device, none of which is ever opened for it.
TEST_F(FilterProgramsTest, OnlyARegularLocalFileIsOpenedByTheSystemForAByteReader) {
    dir.Write("plain.bin", "plain bytes");
    dir.Write("note.up", "hello, filter");
    dir.Write("folder/inside.txt", "inside");
    dir.Write("zipped/m.txt", "member");
    // The tool runs inside "zipped", so the member is stored as plain "m.txt", and "../a.zip"
    // places the archive beside that folder.
    ASSERT_EQ(RunTool(dir / "zipped", {"zip", "-q", "../a.zip", "m.txt"}), 0);
    // The link target is relative and is resolved from the link's own folder, not from the current
    // one.
    fs::create_symlink("plain.bin", dir / "to-plain");
    fs::create_directory_symlink("folder", dir / "to-folder");
    // Opening a pipe for reading normally blocks until a writer comes, and there is none here, so
    // a stray open could hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", dir / "to-pipe");
    // A device of this folder's own (the null device's numbers), when this system lets one be made.
    const bool device = ::mknod((dir / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (device) {
        fs::create_symlink("device", dir / "to-device");
    }
    // Every open of the pipe and the device is seen here.
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    // The watch follows the file itself and not the name, so an open through the link "to-pipe" is
    // reported too.
    ASSERT_GE(::inotify_add_watch(watcher, (dir / "pipe").c_str(), IN_OPEN), 0);
    if (device) {
        ASSERT_GE(::inotify_add_watch(watcher, (dir / "device").c_str(), IN_OPEN), 0);
    }
    const std::string relative = fs::relative(dir / "plain.bin", fs::current_path()).string();
    struct Case {
        std::u16string url;
        bool opened;
    };
    // The archive file counts as a regular file and is opened, while the member inside it is
    // refused in both spellings of its address.
    std::vector<Case> cases = {
        {Path("plain.bin"), true},
        {ondrix::platform::Utf8ToUtf16(relative), true},
        {u"  " + Path("plain.bin") + u" ", true},
        {Path("to-plain"), true},
        {Path("a.zip"), true},
        {Path("note.up"), false},
        {Path("a.zip") + u"/m.txt", false},
        {u"archive:(" + Path("a.zip") + u")/m.txt", false},
        {u"test://files/plain.bin", false},
        {Path("folder"), false},
        {Path("to-folder"), false},
        {Path("missing.bin"), false},
        {Path("pipe"), false},
        {Path("to-pipe"), false},
    };
    if (device) {
        cases.push_back({Path("device"), false});
        cases.push_back({Path("to-device"), false});
    }
    registry->CopyFile(Path("plain.bin"), u"test://files/plain.bin", 0, nullptr, nullptr);
    auto bytesOf = [](int descriptor) {
        std::string bytes;
        char buffer[256];
        for (ssize_t n; (n = ::read(descriptor, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ondrix::platform::Utf16ToUtf8(c.url));
        const int descriptor = registry->OpenPlainLocalFile(c.url);
        // Not a fatal check, so the remaining cases run after a mismatch; the descriptor is
        // therefore tested again before use.
        EXPECT_EQ(descriptor >= 0, c.opened);
        if (descriptor >= 0) {
            // What the stream reads, read by the system, and read as a regular file is (blocking).
            EXPECT_EQ(::fcntl(descriptor, F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_RDONLY);
            EXPECT_EQ(bytesOf(descriptor), Read(c.url));
            ::close(descriptor);
        }
    }
    // Read through its program when that is on, the filtered file is its own bytes when it is off.
    ondrix::konfa::SetFilterProgramsSuppressed(true);
    // The same path was refused in the table above; only the suppression has changed since.
    const int unfiltered = registry->OpenPlainLocalFile(Path("note.up"));
    ASSERT_GE(unfiltered, 0);
    EXPECT_EQ(bytesOf(unfiltered), "hello, filter");
    ::close(unfiltered);
    ondrix::konfa::SetFilterProgramsSuppressed(false);
    EXPECT_FALSE(fs::exists(dir / "log")) << "no filter program ran";
    char events[4096];
    // With no event queued the non-blocking read returns -1. A single open of the pipe or device
    // since the watches were added would give a positive byte count.
    EXPECT_LT(::read(watcher, events, sizeof events), 0) << "the pipe or the device was opened";
    ::close(watcher);
}

} // namespace
