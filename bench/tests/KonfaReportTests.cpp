// What konfa-report and konfa-folderreport tell their user: every report type written with exit status 0,
// a web archive whose page the email parser reads back, and on failure status 2, the error text and
// nothing at OUTPUT.

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <utility>

using konfa::testing::TempDir;

namespace {

struct Result {
    int status = -1;
    std::string output;
};

Result RunProgram(const std::string& program, const std::string& arguments) {
    Result result;
    FILE* pipe = ::popen((program + " " + arguments + " 2>&1").c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Result RunReport(const std::string& arguments) {
    return RunProgram(KONFA_REPORT_PROGRAM, arguments);
}

Result RunFolderReport(const std::string& arguments) {
    return RunProgram(KONFA_FOLDERREPORT_PROGRAM, arguments);
}

} // namespace

TEST(KonfaReportTests, EveryTypeIsWritten) {
    TempDir dir;
    const auto a = dir.Write("a.txt", "one\ntwo\nthree\n");
    const auto b = dir.Write("b.txt", "one\n2\nthree\nfour\n");
    const auto c = dir.Write("c.txt", "one\ntwo\n3\n");
    for (const char* type : {"diff", "context", "unified", "xml", "html", "mht"}) {
        const auto out = dir / (std::string("out.") + type);
        const Result result =
            RunReport(std::string(type) + " " + out.string() + " " + a.string() + " " + b.string());
        EXPECT_EQ(result.status, 0) << type << ": " << result.output;
        EXPECT_EQ(result.output, "");
        EXPECT_GT(std::filesystem::file_size(out), 0u) << type;
    }
    EXPECT_EQ(TempDir::Read(dir / "out.diff"), "2c2\n< two\n---\n> 2\n3a4\n> four\n");
    for (const char* type : {"xml", "html"}) {
        const Result result = RunReport(std::string(type) + " " + (dir / "three").string() + " " +
                                        a.string() + " " + b.string() + " " + c.string());
        EXPECT_EQ(result.status, 0) << type << ": " << result.output;
    }

    // The archive's one part is the HTML page, links and all.
    // The two reports were made a moment apart: the time each page gives of its making may differ.
    const auto script = dir.Write("mht.py", "import email, re, sys\n"
                                            "made = re.compile(rb'[0-9/.-]+ [0-9]+:[0-9]+:[0-9]+( [AP]M)?')\n"
                                            "msg = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
                                            "parts = msg.get_payload()\n"
                                            "page = parts[0].get_payload(decode=True)\n"
                                            "other = open(sys.argv[2], 'rb').read()\n"
                                            "assert made.sub(b'', page) == made.sub(b'', other)\n"
                                            "print(len(parts), parts[0]['Content-Location'])\n");
    FILE* pipe = ::popen(("/usr/bin/python3 " + script.string() + " " + (dir / "out.mht").string() + " " +
                          (dir / "out.html").string() + " 2>&1")
                             .c_str(),
                         "r");
    char buffer[512] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    EXPECT_EQ(std::string(buffer, n), "1 http://localhost/file.htm\n");
}

TEST(KonfaReportTests, FailuresLeaveNothing) {
    TempDir dir;
    const auto a = dir.Write("a.txt", "x\n");
    const auto out = dir / "out.diff";
    Result result =
        RunReport("unified " + out.string() + " " + a.string() + " " + (dir / "missing.txt").string());
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("missing.txt"), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(out));

    result = RunReport("diff " + out.string() + " " + a.string() + " " + a.string() + " " + a.string());
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("three"), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(out));

    dir.Write("file", "x");
    result = RunReport("xml " + (dir / "file/out.xml").string() + " " + a.string() + " " + a.string());
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("konfa-report: "), std::string::npos) << result.output;

    result = RunReport("pdf " + out.string() + " " + a.string() + " " + a.string());
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(KonfaReportTests, FolderReportsOfTwoAndThreeFolders) {
    TempDir dir;
    dir.Write("l/same.txt", "same\n");
    dir.Write("r/same.txt", "same\n");
    dir.Write("m/same.txt", "same\n");
    dir.Write("l/sub/a.txt", "one\n");
    dir.Write("r/sub/a.txt", "two\n");
    dir.Write("r/new & <odd>.txt", "new\n");
    const std::string l = (dir / "l").string(), r = (dir / "r").string(), m = (dir / "m").string();
    const std::string schema = (konfa::testing::SourceDir() / "resources/KfFolderReport.xsd").string();
    for (const std::string& folders : {l + " " + r, l + " " + r + " " + m}) {
        const auto xml = dir / "folders.xml";
        Result result = RunFolderReport("xml " + xml.string() + " " + folders);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_NE(TempDir::Read(xml).find("name=\"new &amp; &lt;odd&gt;.txt\""), std::string::npos);
        const std::string lint = "xmllint --noout --schema " + schema + " " + xml.string() + " 2>&1";
        EXPECT_EQ(std::system(lint.c_str()), 0) << TempDir::Read(xml);
        EXPECT_NE(
            TempDir::Read(xml).find("<kf:option name=\"clIgnoreDifferencesInWhitespaceAtTheStartOfLines\">"),
            std::string::npos);

        const auto html = dir / "folders.html";
        result = RunFolderReport("html " + html.string() + " " + folders);
        ASSERT_EQ(result.status, 0) << result.output;
        const std::string page = TempDir::Read(html);
        EXPECT_NE(page.find("<table class=\"tree\">"), std::string::npos);
        EXPECT_NE(page.find("new &amp; &lt;odd&gt;.txt"), std::string::npos);
    }
    // A folder that does not exist: status 2 and the error text.
    const Result missing =
        RunFolderReport("xml " + (dir / "x.xml").string() + " " + l + " " + (dir / "nowhere").string());
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.output, "");
}

TEST(KonfaReportTests, ErrorTextsShowServerUrlsWithoutTheirPasswords) {
    TempDir dir;
    const auto a = dir.Write("a.txt", "x\n");
    // Nothing listens on the discard port of the loopback: every one of these fails.
    const std::string urls[] = {"ftp://alice:secret@127.0.0.1:9/a.txt",
                                "arc://ftp://alice:secret@127.0.0.1:9/x.zip/inner.txt"};
    for (const std::string& url : urls) {
        const std::pair<std::string, std::string> runs[] = {
            {KONFA_REPORT_PROGRAM, "unified " + (dir / "out.diff").string() + " '" + url + "' " + a.string()},
            {KONFA_FOLDERREPORT_PROGRAM,
             "xml " + (dir / "out.xml").string() + " '" + url + "' " + dir.Path().string()}};
        for (const auto& [program, arguments] : runs) {
            const Result result = RunProgram(program, arguments);
            EXPECT_EQ(result.status, 2) << arguments;
            EXPECT_NE(result.output.find("alice@127.0.0.1:9/"), std::string::npos) << result.output;
            EXPECT_EQ(result.output.find("secret"), std::string::npos) << result.output;
        }
    }
}
