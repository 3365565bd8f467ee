// Reports follow the user-interface language of the settings: the style sheet of that language when it is
// installed, else one of its primary language, else British English.
#include "foundation/CharacterEncoding.h"
#include "platform/Utf.h"
#include "reports/HtmlReport.h"
#include "reports/ReportWriters.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace ondrix::konfa;
using konfa::testing::TempDir;

namespace {

// A style sheet that writes only its language's name.
std::string NamingSheet(const std::string& name) {
    return "<?xml version=\"1.0\"?>\n<xsl:stylesheet version=\"1.0\" "
           "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output method=\"text\"/>"
           "<xsl:template match=\"/\">" +
           name + "</xsl:template></xsl:stylesheet>";
}

struct ReportLanguageFixture : ::testing::Test {
    TempDir resources;
    std::string saved;
    void SetUp() override {
        for (const char* language : {"2057", "1031", "12345"})
            std::filesystem::create_directories(resources / "lang" / language);
        resources.Write("lang/2057/KfReportLocalized.xslt", NamingSheet("english"));
        resources.Write("lang/1031/KfReportLocalized.xslt", NamingSheet("deutsch"));
        // Not report languages: a folder without the style sheet, a name that is no language id.
        std::filesystem::create_directories(resources / "lang" / "1040");
        std::filesystem::create_directories(resources / "lang" / "abcd");
        resources.Write("lang/abcd/KfReportLocalized.xslt", NamingSheet("nothing"));
        resources.Write("lang/12345/KfReportLocalized.xslt", NamingSheet("nothing"));
        saved = std::getenv("KONFA_RESOURCE_DIR") ? std::getenv("KONFA_RESOURCE_DIR") : "";
        ::setenv("KONFA_RESOURCE_DIR", resources.Path().c_str(), 1);
    }
    void TearDown() override {
        ::setenv("KONFA_RESOURCE_DIR", saved.c_str(), 1);
        SetReportLanguage(0);
    }
    std::string Folder(uint32_t language) {
        return ondrix::platform::Utf16ToUtf8(GetReportStylesheetFolder(language, resources / "lang"));
    }
    std::string Transformed() {
        ReportFileWriter_RAW writer((resources / "out.txt").u16string(), u"text/plain", u"");
        TransformReportXml(u"<kf:report xmlns:kf=\"x\"/>", u"kf:report", u"KfReportLocalized.xslt", writer,
                           *GetEncoding(65001, true), 2);
        writer.Close();
        // The text, without the byte-order mark the writer puts first.
        std::string text = TempDir::Read(resources / "out.txt");
        return text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text;
    }
};

TEST_F(ReportLanguageFixture, OnlyFoldersNamedByALanguageIdThatHoldTheStyleSheetCount) {
    EXPECT_EQ(FindReportLanguages(resources / "lang"), (std::vector<uint32_t>{1031, 2057}));
    EXPECT_TRUE(FindReportLanguages(resources / "missing").empty());
}

TEST_F(ReportLanguageFixture, TheLanguageItselfThenItsPrimaryLanguageThenBritishEnglish) {
    const std::string lang = (resources / "lang").string();
    EXPECT_EQ(Folder(1031), lang + "/1031/");
    EXPECT_EQ(Folder(2055), lang + "/1031/") << "Swiss German takes the German style sheet";
    EXPECT_EQ(Folder(0x10000 | 1031), lang + "/1031/") << "only the low 16 bits name the language";
    EXPECT_EQ(Folder(1036), lang + "/2057/") << "no French style sheet";
    EXPECT_EQ(Folder(1033), lang + "/2057/") << "American English takes the British one";
}

TEST_F(ReportLanguageFixture, AReportIsWrittenWithTheStyleSheetOfTheSetLanguage) {
    SetReportLanguage(1031);
    EXPECT_EQ(Transformed(), "deutsch");
    SetReportLanguage(2057);
    EXPECT_EQ(Transformed(), "english");
    SetReportLanguage(1040);
    EXPECT_EQ(Transformed(), "english");
}

} // namespace
