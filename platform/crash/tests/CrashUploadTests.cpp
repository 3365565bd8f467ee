// The crash upload against an https report server on loopback with a certificate made for the test: the
// files it accepts, the body's parts as Python's email parser reads them, failures and cancelling.
#include "platform/crash/CrashUpload.h"
#include "tests/support/ScriptServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace ondrix::platform {
namespace {

namespace fs = std::filesystem;

// Runs whole uploads against a scripted local server and compares what that server printed with
// the files on disk. CrashFiles lays out a temporary crash folder, ReportServer supplies options
// that point at the server and trust its certificate, and the tests pass both to UploadCrashReport
// with a cancel flag. Received content is compared as hex, so binary bytes fit on one printed
// line. After an upload the folder must hold nothing but the two crash files, whether it was sent,
// failed or was cancelled.
std::string Hex(const std::string& bytes) {
    std::string hex;
    char digits[3];
    // The unsigned type matters: a negative char would widen to ffffffxx and the two-digit buffer
    // would cut off the wrong end.
    for (unsigned char c : bytes) {
        snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

// The report server of upload_server.py, and the lines it printed.
struct ReportServer : ::konfa::testing::ScriptServer {
    ReportServer() : ScriptServer(KONFA_UPLOAD_SERVER) {}
    CrashUploadOptions Options(const std::string& path) const {
        CrashUploadOptions options;
        options.locator = HttpsAddress(path);
        options.certificateAuthorities = Certificate();
        return options;
    }
    // Waits for a line that begins with the text; true when it came.
    bool WaitForLine(const std::string& start) {
        // The base class hands back the matching line, and an empty one means that none came.
        // rfind with position 0 tries the start of the line alone, which makes it a prefix test.
        return !ScriptServer::WaitForLine([&](const std::string& line) {
                    return line.rfind(start, 0) == 0;
                }).empty();
    }
    std::vector<std::string> Parts() { return LinesStartingWith("part "); }
};

// A private crash folder with a data file and a dump.
struct CrashFiles {
    CrashFiles() {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/konfa-crashfiles-XXXXXX";
        root = mkdtemp(pattern);
        // The crash folder sits one level below the temporary root, which leaves room for files
        // that are outside it but still removed with the root.
        folder = root / "crash";
        fs::create_directory(folder);
        chmod(folder.c_str(), 0700);
        data = folder / "datAb12Cd.tmp";
        dump = folder / "dmpEf34Gh.tmp";
        // 8 + 628 * 3 + 12 is 1904 bytes, the size of a data file with three modules; the zero
        // bytes in it would expose any handling as a C string.
        dataBytes = std::string("QK_DMP\0\0", 8) + std::string(628 * 3 + 12, '\x01');
        for (int i = 0; i < 20000; ++i)
            dumpBytes += "thread " + std::to_string(i * 7919 % 1000) + " frame\n";
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // a test reads them.
        std::ofstream(data, std::ios::binary) << dataBytes;
        std::ofstream(dump, std::ios::binary) << dumpBytes;
    }
    ~CrashFiles() { fs::remove_all(root); }
    // Every file of the folder apart from the crash files (a body left behind would show here).
    int OtherFiles() const {
        int others = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            others += entry.path() != data && entry.path() != dump;
        return others;
    }
    fs::path root, folder, data, dump;
    std::string dataBytes, dumpBytes;
};

TEST(CrashUpload, OnlyRegularFilesDirectlyInTheCrashFolderAreAccepted) {
    CrashFiles files;
    fs::create_symlink(files.data, files.folder / "link.tmp");
    fs::create_directory(files.root / "other");
    std::ofstream(files.root / "other" / "secret.txt") << "secret";
    fs::create_directory(files.folder / "inner");
    std::ofstream(files.folder / "inner" / "x.tmp") << "x";
    std::string refusal;
    auto accepted = AcceptCrashFiles({files.data.string(), files.dump.string()}, files.folder, refusal);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(*accepted, (std::vector<fs::path>{files.data, files.dump}));
    // Each bad path is paired with a good one, so a single refusal must reject the whole list. The
    // link is refused although its target is acceptable by itself, and the path with .. although
    // it begins with the crash folder.
    for (const std::string& bad : {(files.root / "other" / "secret.txt").string(),
                                   (files.folder / ".." / "other" / "secret.txt").string(),
                                   (files.folder / "link.tmp").string(), (files.folder / "inner").string(),
                                   (files.folder / "inner" / "x.tmp").string(), std::string("datAb12Cd.tmp"),
                                   (files.folder / "missing.tmp").string(), std::string("/etc/passwd")}) {
        refusal.clear();
        EXPECT_FALSE(AcceptCrashFiles({files.data.string(), bad}, files.folder, refusal)) << bad;
        EXPECT_FALSE(refusal.empty()) << bad;
    }
    // Nothing was touched.
    EXPECT_TRUE(fs::exists(files.root / "other" / "secret.txt"));
    EXPECT_TRUE(fs::exists(files.data));
}

TEST(CrashUpload, TheBodyHoldsTheAddressInUtf8AndEachFileCompressedAndIsGoneAfterwards) {
    ReportServer server;
    CrashFiles files;
    std::atomic<bool> cancel{false};
    std::vector<int> progress;
    CrashUploadOptions options = server.Options("/locate");
    options.onProgress = [&](int perMille) { progress.push_back(perMille); };
    EXPECT_EQ(UploadCrashReport(options, u"anna.m\u00FCller@example.org", {files.data, files.dump},
                                files.folder, cancel),
              CrashUploadResult::Sent);
    // The server's output arrives separately from the upload's result, so the parts are read only
    // once its closing line is there.
    ASSERT_TRUE(server.WaitForLine("end"));
    std::vector<std::string> parts = server.Parts();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "part EmailAddress - utf-8 " + Hex("anna.m\xC3\xBCller@example.org"));
    // The hex is that of the original file, not of its compressed form.
    EXPECT_EQ(parts[1], "part Attachment1 datAb12Cd.tmp - " + Hex(files.dataBytes));
    EXPECT_EQ(parts[2], "part Attachment2 dmpEf34Gh.tmp - " + Hex(files.dumpBytes));
    EXPECT_EQ(files.OtherFiles(), 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1000);
}

TEST(CrashUpload, ARedirectToHttpAServerErrorAndADroppedConnectionAreFailures) {
    ReportServer server;
    CrashFiles files;
    std::atomic<bool> cancel{false};
    for (const char* path : {"/locate-http", "/locate-error", "/locate-drop"}) {
        EXPECT_EQ(
            UploadCrashReport(server.Options(path), u"", {files.data, files.dump}, files.folder, cancel),
            CrashUploadResult::Failed)
            << path;
        EXPECT_EQ(files.OtherFiles(), 0) << path;
    }
    CrashUploadOptions untrusted = server.Options("/locate");
    // An empty authority file leaves nothing to verify the server's certificate against, so the
    // connection itself must fail.
    untrusted.certificateAuthorities = "/dev/null";
    EXPECT_EQ(UploadCrashReport(untrusted, u"", {files.data}, files.folder, cancel),
              CrashUploadResult::Failed);
    EXPECT_TRUE(server.Parts().empty());
    EXPECT_TRUE(fs::exists(files.data));
}

TEST(CrashUpload, CancellingAbortsAnUploadTheServerNeverAnswers) {
    ReportServer server;
    CrashFiles files;
    std::atomic<bool> cancel{false};
    std::thread user([&] {
        // Waiting for the server to report the stall makes the cancel hit a request in progress
        // and not one that has yet to start.
        server.WaitForLine("stalled");
        cancel = true;
    });
    EXPECT_EQ(UploadCrashReport(server.Options("/locate-stall"), u"", {files.data, files.dump}, files.folder,
                                cancel),
              CrashUploadResult::Cancelled);
    // The thread uses server and cancel by reference, so it must end before they are destroyed;
    // destroying an unjoined thread would also terminate the program.
    user.join();
    EXPECT_EQ(files.OtherFiles(), 0);
}

} // namespace
} // namespace ondrix::platform
