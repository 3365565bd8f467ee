// The statistics page: the counts of two- and three-way documents on a page html5lib parses strictly, a
// document of another kind as an empty page, and error pages (a damaged document quoting markup, a damaged
// style sheet) that show their text as text.

#include "platform/Utf.h"
#include "reports/HtmlReport.h"
#include "reports/tests/ReportTestSupport.h"

#include "foundation/StringTable.h"
#include "settings/SettingDefaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace ondrix::konfa;
using konfa::testing::RunCommand;
using konfa::testing::TempDir;
using ondrix::platform::Utf16ToUtf8;
using ondrix::platform::Utf8ToUtf16;

namespace {

// A statistics document as the text window writes it (UTF-16, declaring ucs-2).
std::u16string Statistics(bool threeWay) {
    std::string files =
        "<kf:fileDetails file=\"1\"><kf:name>left &lt;a&gt;.txt</kf:name><kf:location>/home/u</kf:location>"
        "<kf:lastModified>19/12/2026 10:00</kf:lastModified></kf:fileDetails>"
        "<kf:fileDetails file=\"2\"><kf:name>right.txt</kf:name><kf:location/><kf:lastModified/>"
        "</kf:fileDetails>";
    std::string summaries =
        "<kf:changeSummaries><kf:changeSummary files=\"1,2\">"
        "<kf:changeCount type=\"unchanged\" blocks1=\"3\" blocks2=\"3\" blocks=\"3\" lines1=\"51\" "
        "lines2=\"51\" lines=\"102\"/>"
        "<kf:changeCount type=\"removed\" blocks1=\"1\" blocks2=\"0\" blocks=\"1\" lines1=\"2\" "
        "lines2=\"0\" lines=\"2\"/>"
        "<kf:changeCount type=\"inserted\" blocks1=\"0\" blocks2=\"1\" blocks=\"1\" lines1=\"0\" "
        "lines2=\"4\" lines=\"4\"/>"
        "<kf:changeCount type=\"changed\" blocks1=\"7\" blocks2=\"7\" blocks=\"7\" lines1=\"9\" "
        "lines2=\"9\" lines=\"18\"/></kf:changeSummary>";
    if (threeWay)
        summaries +=
            "<kf:changeSummary files=\"1,2,3\"><kf:changeCount type=\"unchanged\" blocks=\"0\" lines=\"0\"/>"
            "<kf:changeCount type=\"removed\" blocks=\"1\" lines=\"1\"/>"
            "<kf:changeCount type=\"inserted\" blocks=\"2\" lines=\"3\"/>"
            "<kf:changeCount type=\"changed\" blocks=\"4\" lines=\"5\"/>"
            "<kf:changeCount type=\"conflicts\" count=\"6\"/></kf:changeSummary>";
    summaries += "</kf:changeSummaries>";
    return Utf8ToUtf16(
        "<?xml version=\"1.0\" encoding=\"ucs-2\"?><kf:report "
        "xmlns:kf=\"http://www.ondrix.com/2002/Konfa/Reporting\" type=\"FileComparisonStatistics\">"
        "<kf:metaData>" +
        files + summaries + "  </kf:metaData></kf:report>");
}

class StatisticsRendering : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ondrix::base::SetCurrentResourceModule(
            ondrix::base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
    }
    void ExpectStrictHtml(const std::string& page) {
        const auto file = dir.Write("page.html", page);
        const auto script = dir.Write(
            "strict.py", "import html5lib, sys\n"
                         "html5lib.HTMLParser(strict=True).parse(open(sys.argv[1], 'rb').read())\n");
        int status = 0;
        const std::string log =
            RunCommand("/usr/bin/python3 " + script.string() + " " + file.string() + " 2>&1", &status);
        EXPECT_EQ(status, 0) << log << page;
    }
    TempDir dir;
};

TEST_F(StatisticsRendering, TwoAndThreeWayCountsShowOnAStrictPage) {
    for (bool threeWay : {false, true}) {
        const std::string page = Utf16ToUtf8(RenderStatisticsHtml(Statistics(threeWay)));
        ExpectStrictHtml(page);
        EXPECT_NE(page.find("Comparison Statistics"), std::string::npos) << page;
        // The name is text, its markup characters escaped on the page too.
        EXPECT_NE(page.find("left &lt;a&gt;.txt"), std::string::npos) << page;
        EXPECT_NE(page.find("7 blocks, 18 lines"), std::string::npos) << page;
        EXPECT_NE(page.find("1 blocks, 4 lines"), std::string::npos) << page;
        EXPECT_EQ(page.find("Conflicts: 6") != std::string::npos, threeWay) << page;
        EXPECT_EQ(page.find("4 blocks, 5 lines") != std::string::npos, threeWay) << page;
        EXPECT_EQ(page.find("<script"), std::string::npos);
    }
}

TEST_F(StatisticsRendering, ADocumentOfAnotherKindIsAnEmptyPage) {
    EXPECT_TRUE(RenderStatisticsHtml(u"<?xml version=\"1.0\"?><report><x/></report>").empty());
    EXPECT_TRUE(RenderStatisticsHtml(u"<kf:other xmlns:kf=\"urn:x\"/>").empty());
}

TEST_F(StatisticsRendering, ADamagedDocumentShowsItsErrorAsText) {
    for (const char16_t* damaged :
         {u"", u"<kf:report xmlns:kf=\"urn:x\"><script>alert(1)</script>", u"<script>alert(1)</script><b>"}) {
        const std::string page = Utf16ToUtf8(RenderStatisticsHtml(damaged));
        ExpectStrictHtml(page);
        EXPECT_NE(page.find("An error occurred while transforming the report from XML to HTML"),
                  std::string::npos);
        EXPECT_EQ(page.find("<script"), std::string::npos) << page;
        // Nothing to fetch: no link, no picture, no other page.
        EXPECT_EQ(page.find("href"), std::string::npos) << page;
        EXPECT_EQ(page.find("src="), std::string::npos) << page;
    }
}

TEST_F(StatisticsRendering, ADamagedStyleSheetShowsItsErrorAsText) {
    const std::filesystem::path folder =
        dir.Path() / "resources" / "lang" / std::to_string(DefaultUserInterfaceLanguage());
    std::filesystem::create_directories(folder);
    dir.Write("resources/lang/" + std::to_string(DefaultUserInterfaceLanguage()) + "/KfReportLocalized.xslt",
              "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><script>");
    const char* before = std::getenv("KONFA_RESOURCE_DIR");
    const std::string kept = before ? before : "";
    ::setenv("KONFA_RESOURCE_DIR", (dir.Path() / "resources").c_str(), 1);
    const std::string page = Utf16ToUtf8(RenderStatisticsHtml(Statistics(false)));
    if (before)
        ::setenv("KONFA_RESOURCE_DIR", kept.c_str(), 1);
    else
        ::unsetenv("KONFA_RESOURCE_DIR");
    ExpectStrictHtml(page);
    // The parser's own message, naming the style sheet.
    EXPECT_NE(page.find("KfReportLocalized.xslt"), std::string::npos) << page;
    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
}

} // namespace
