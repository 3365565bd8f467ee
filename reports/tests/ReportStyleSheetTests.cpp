// The report style sheet writes the document's display classes into the page's style element, where
// nothing is escaped: whatever names and values a document carries, the page gets no script and fetches
// nothing, while ordinary colours and weights still reach their rules.

#include "foundation/CharacterEncoding.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "reports/HtmlReport.h"
#include "reports/ReportWriters.h"
#include "settings/SettingDefaults.h"

#include <gtest/gtest.h>

#include <string>

using namespace ondrix::konfa;

namespace {

class MemoryWriter : public ReportFileWriter_MHT {
public:
    MemoryWriter() : ReportFileWriter_MHT(u"unused", u"text/html", u"") {}
    void Write(const void* bytes, size_t count) override {
        data.append(static_cast<const char*>(bytes), count);
    }
    std::string data;
};

// The page of a report document whose first file has one display class with the given name and colour.
std::string Page(const std::string& className, const std::string& colour) {
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<kf:report version=\"1.0\" xmlns:kf=\"http://www.ondrix.com/2002/Konfa/Reporting\" "
        "type=\"FileComparison\"><kf:metaData><kf:title>t</kf:title>"
        "<kf:classes file=\"1\"><kf:class name=\"" +
        className + "\"><kf:cssAttribute name=\"color\">" + colour +
        "</kf:cssAttribute><kf:cssAttribute "
        "name=\"font-weight\">bold</kf:cssAttribute></kf:class></kf:classes>"
        "<kf:fileDetails file=\"1\"><kf:title>a</kf:title></kf:fileDetails></kf:metaData></kf:report>\n";
    MemoryWriter writer;
    TransformReportXml(ondrix::platform::Utf8ToUtf16(document), u"kf:report", u"KfReportLocalized.xslt",
                       writer, *GetEncoding(65001, false), 2);
    return writer.data;
}

TEST(ReportStyleSheet, DocumentTextCannotEndTheStyleElementOrFetch) {
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
    const struct {
        std::string name, colour;
    } hostile[] = {
        {"C", "red}&lt;/style&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"C", "red; background: url(http://example.org/x.png)"},
        {"C", "red;} @import 'http://example.org/x.css'; .x {"},
        {"C&lt;/style&gt;&lt;script&gt;alert(2)&lt;/script&gt;", "red"},
        {"C{background:url(//example.org/y)}", "red"},
        {"C", "\\75 rl(//example.org/z)"},
    };
    for (const auto& c : hostile) {
        const std::string page = Page(c.name, c.colour);
        EXPECT_EQ(page.find("<script"), std::string::npos) << page;
        EXPECT_EQ(page.find("url("), std::string::npos) << page;
        EXPECT_EQ(page.find("@import"), std::string::npos) << page;
        EXPECT_EQ(page.find("\\75"), std::string::npos) << page;
    }
    const std::string plain = Page("UC", "#0000FF");
    EXPECT_NE(plain.find(".f1-UC { color: #0000FF; font-weight: bold; }"), std::string::npos) << plain;
}

} // namespace
