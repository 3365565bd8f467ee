// The plain and the single-file web archive writers: what reaches the disk, and what never does.

#include "reports/ReportWriters.h"

#include "foundation/CharacterEncoding.h"
#include "platform/Utf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace ondrix::konfa;
using konfa::testing::TempDir;
using ondrix::platform::Utf8ToUtf16;

namespace {

std::u16string Path(const std::filesystem::path& path) {
    return Utf8ToUtf16(path.string());
}

std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    return status == 0 ? out : "FAILED: " + out;
}

} // namespace

TEST(ReportWritersTests, PlainWriterShowsNothingUntilClosed) {
    TempDir dir;
    const auto target = dir / "deep/er/report.txt";
    ReportFileWriter_RAW writer(Path(target), u"text/plain", u"utf-8");
    writer.WriteByteOrderMark(*GetEncoding(65001, true));
    writer.Write("hello", 5);
    EXPECT_FALSE(std::filesystem::exists(target));
    writer.Close();
    EXPECT_EQ(TempDir::Read(target), "\xEF\xBB\xBFhello");
    writer.Close(); // a second close changes nothing
    EXPECT_EQ(TempDir::Read(target), "\xEF\xBB\xBFhello");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
}

TEST(ReportWritersTests, DiscardLeavesThePathAsItWas) {
    TempDir dir;
    const auto old = dir.Write("old.txt", "previous report");
    {
        ReportFileWriter_RAW writer(Path(old), u"text/plain", u"");
        writer.Write(std::string(200000, 'x').data(), 200000);
        writer.Discard();
    }
    EXPECT_EQ(TempDir::Read(old), "previous report");
    {
        // Destroyed without Close: as discarded.
        ReportFileWriter_RAW writer(Path(dir / "new.txt"), u"text/plain", u"");
        writer.Write("partial", 7);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "new.txt"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// A report to /dev/stdout, /dev/null or a FIFO goes into it: the target stays what it was, a plain file is
// never renamed over it. A FIFO stands for them all, as any user may make one; its reader is open before
// the report is written, and what was written fits in the pipe, so nothing waits.
TEST(ReportWritersTests, APipeIsWrittenIntoAndStaysAPipe) {
    TempDir dir;
    const auto fifo = dir / "report.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, dir / "link");
    for (const auto& target : {fifo, dir / "link"}) {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ReportFileWriter_RAW writer(Path(target), u"text/plain", u"utf-8");
        writer.Write("hello", 5);
        writer.Write(std::string(20000, 'x').data(), 20000);
        writer.Close();
        std::string received(40000, '\0');
        const ssize_t got = ::read(reader, received.data(), received.size());
        ::close(reader);
        received.resize(got > 0 ? static_cast<size_t>(got) : 0);
        EXPECT_EQ(received, "hello" + std::string(20000, 'x')) << target;
        EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo))) << target;
        EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir / "link")));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2) << target;
    }
}

// A report written onto a symbolic link writes the file the link leads to, whether it is there yet or
// not, and the link stays; links in a loop fail with the system's reason and stay as they were.
TEST(ReportWritersTests, ALinkIsWrittenThroughAndStaysALink) {
    TempDir dir;
    const auto existing = dir.Write("old report.html", "previous");
    std::filesystem::create_directory(dir / "reports");
    std::filesystem::create_symlink(existing, dir / "live");
    std::filesystem::create_symlink("reports/new report.html", dir / "dangling");
    std::filesystem::create_symlink("dangling", dir / "chain");
    const struct {
        std::filesystem::path link;
        std::filesystem::path written;
    } cases[] = {{dir / "live", existing},
                 {dir / "dangling", dir / "reports/new report.html"},
                 {dir / "chain", dir / "reports/new report.html"}};
    for (const auto& c : cases) {
        ReportFileWriter_RAW writer(Path(c.link), u"text/html", u"utf-8");
        writer.Write("<p>report</p>", 13);
        writer.Close();
        EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(c.link))) << c.link;
        EXPECT_EQ(TempDir::Read(c.written), "<p>report</p>") << c.link;
        std::filesystem::remove(dir / "reports/new report.html");
    }
    std::filesystem::create_symlink("loop2", dir / "loop1");
    std::filesystem::create_symlink("loop1", dir / "loop2");
    ReportFileWriter_RAW looping(Path(dir / "loop1"), u"text/html", u"utf-8");
    EXPECT_ANY_THROW(looping.Write("x", 1));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "loop1"), "loop2");
    // The folder holds what it held: no file was left beside a link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 7);
}

TEST(ReportWritersTests, UnwritableFolderIsAnError) {
    TempDir dir;
    dir.Write("file", "x");
    ReportFileWriter_RAW writer(Path(dir / "file/report.txt"), u"text/plain", u"");
    EXPECT_ANY_THROW(writer.Write("a", 1));
}

TEST(ReportWritersTests, Base64Lines) {
    EXPECT_EQ(EncodeBase64Lines(""), "");
    EXPECT_EQ(EncodeBase64Lines("a"), "YQ==\r\n");
    const std::string line57 = EncodeBase64Lines(std::string(57, 'z'));
    EXPECT_EQ(line57.size(), 78u);
    const std::string line58 = EncodeBase64Lines(std::string(58, 'z'));
    EXPECT_EQ(line58.substr(78), "eg==\r\n");
}

TEST(ReportWritersTests, ArchiveReadsBackWithEveryPart) {
    TempDir dir;
    const auto target = dir / "report.mht";
    auto archive = std::make_shared<ReportFileWriter_MHT>(Path(target), u"text/html", u"utf-8");
    const std::u16string picturePath = Path(dir / "report_files/pic.png");
    const std::u16string url = archive->GetPartUrl(u"report_files/pic.png", picturePath);
    EXPECT_EQ(url, archive->GetPartUrl(u"x", picturePath));
    EXPECT_EQ(url.substr(0, 17), u"http://localhost/");
    EXPECT_EQ(url.substr(url.size() - 4), u".png");
    const std::string html =
        "<html><body><img src=\"" + ondrix::platform::Utf16ToUtf8(url) + "\"/></body></html>";
    archive->WriteByteOrderMark(*GetEncoding(65001, true));
    archive->Write(html.data(), html.size());
    auto picture = archive->CreatePartWriter(picturePath, u"image/png", u"");
    picture->Write("\x89PNG\r\n", 6);
    picture->Close();
    auto unnamed = archive->CreatePartWriter(u"/elsewhere.css", u"text/css", u"");
    unnamed->Write("p{}", 3);
    unnamed->Close();
    archive->Close();
    archive->Close(); // never empties the written archive

    const std::string script = R"PY(
import email, sys, re
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'))
assert msg.is_multipart() and msg.get_content_type() == 'multipart/related'
parts = msg.get_payload()
locs = [p['Content-Location'] for p in parts]
print(len(parts))
for p in parts: print(p.get_content_type(), p.get_content_charset(), p['Content-Location'], len(p.get_payload(decode=True)))
html = parts[0].get_payload(decode=True).decode('utf-8-sig')
for src in re.findall(r'src="([^"]+)"', html): assert src in locs, src
assert parts[1].get_payload(decode=True) == b'\x89PNG\r\n'
)PY";
    const auto scriptPath = dir.Write("check.py", script);
    const std::string out =
        RunCommand("/usr/bin/python3 " + scriptPath.string() + " " + target.string() + " 2>&1");
    EXPECT_EQ(out.substr(0, 2), "3\n") << out;
    EXPECT_NE(out.find("text/html utf-8 http://localhost/file.htm " + std::to_string(html.size() + 3)),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("image/png None " + ondrix::platform::Utf16ToUtf8(url) + " 6"), std::string::npos)
        << out;
    EXPECT_NE(out.find("text/css None http://localhost/file.htm 3"), std::string::npos) << out;

    const std::string bytes = TempDir::Read(target);
    const std::string boundary = ondrix::platform::Utf16ToUtf8(archive->GetBoundary());
    EXPECT_EQ(boundary.size(), 36u);
    EXPECT_NE(bytes.find("boundary=\"----=" + boundary + "\""), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - boundary.size() - 11), "------=" + boundary + "--\r\n");
}

TEST(ReportWritersTests, DiscardedArchiveWritesNothing) {
    TempDir dir;
    ReportFileWriter_MHT archive(Path(dir / "r.mht"), u"text/html", u"");
    archive.Write("x", 1);
    archive.Discard();
    archive.Close();
    EXPECT_FALSE(std::filesystem::exists(dir / "r.mht"));
}
