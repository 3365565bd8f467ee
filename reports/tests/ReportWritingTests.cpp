// Escaping, paths, line-ending copying and the small element writers of the report documents.

#include "reports/ReportWriters.h"
#include "reports/ReportWriting.h"

#include "foundation/CharacterEncoding.h"
#include "platform/Utf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace ondrix::konfa;
using ondrix::platform::Utf16ToUtf8;

namespace {

// Collects what an encoding writes.
class MemoryWriter : public ReportFileWriter_MHT {
public:
    MemoryWriter() : ReportFileWriter_MHT(u"unused.mht", u"text/plain", u"") {}
    void Write(const void* bytes, size_t count) override {
        data.append(static_cast<const char*>(bytes), count);
    }
    std::string data;
};

} // namespace

TEST(ReportWritingTests, EscapingTable) {
    const struct {
        std::u16string text;
        XmlEscapes escapes;
        std::u16string expected;
    } cases[] = {
        {u"a<b", XmlEscapes::Text, u"a&lt;b"},
        {u"\"&>", XmlEscapes::Text, u"&quot;&amp;&gt;"},
        {u"a\tb", XmlEscapes::Text, u"a&#x09;b"},
        {u"a\tb c", XmlEscapes::LineText, u"a<kf:t/>b<kf:s/>c"},
        {u"\r\n", XmlEscapes::Text, u"<kf:cr/><kf:lf/>"},
        {u"\r\n\t\"", XmlEscapes::Attribute, u"&#xD;&#xA;&#x09;&quot;"},
        {std::u16string(1, char16_t(1)), XmlEscapes::Text, u"\\x0001"},
        {std::u16string(1, char16_t(0x1B)), XmlEscapes::LineText, u"\\x001B"},
        {u"\uD7FF\uFFFD", XmlEscapes::Text, u"\uD7FF\uFFFD"},
        {std::u16string(1, char16_t(0xFFFE)), XmlEscapes::Text, u"\\xFFFE"},
        // A character above U+FFFF stays whole; halves on their own become visible text.
        {u"x\U0001F600y", XmlEscapes::LineText, u"x\U0001F600y"},
        {std::u16string{char16_t(0xD83D), u'a'}, XmlEscapes::Text, u"\\xD83Da"},
        {std::u16string{u'a', char16_t(0xDE00)}, XmlEscapes::Text, u"a\\xDE00"},
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, XmlEscapes::Text, u"\\xDE00\\xD83D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(EscapeXmlText(c.text, c.escapes)), Utf16ToUtf8(c.expected))
            << Utf16ToUtf8(c.text);
    }
}

TEST(ReportWritingTests, SplitExtensionWorksOnTheFileName) {
    const struct {
        std::u16string path, base, extension;
    } cases[] = {
        {u"/tmp/report.xml", u"/tmp/report", u".xml"},
        {u"/tmp/report", u"/tmp/report", u".html"},
        {u"/tmp/v1.2/report", u"/tmp/v1.2/report", u".html"},
        {u"C:\\a.b\\report", u"C:\\a.b\\report", u".html"},
        {u"a.tar.gz", u"a.tar", u".gz"},
    };
    for (const auto& c : cases) {
        std::u16string base, extension;
        SplitExtension(c.path, base, extension);
        EXPECT_EQ(base, c.base) << Utf16ToUtf8(c.path);
        EXPECT_EQ(extension, c.extension) << Utf16ToUtf8(c.path);
    }
    EXPECT_EQ(GetReportFilesFolder(u"/r/v1.0/out.html"), u"/r/v1.0/out_files");
}

TEST(ReportWritingTests, UrlsLoseTheirPasswords) {
    const struct {
        std::u16string url, shown;
    } cases[] = {
        {u"ftp://joe:secret@host/a/b.txt", u"ftp://joe@host/a/b.txt"},
        {u"ftp://joe:p@ss@host:21/x", u"ftp://joe@host:21/x"},
        {u"ftp://joe@host/x", u"ftp://joe@host/x"},
        {u"/home/joe/a@b:c.txt", u"/home/joe/a@b:c.txt"},
        {u"http://host/path/user:pw@x", u"http://host/path/user:pw@x"},
        // A URL inside another (an archive on a server) loses both passwords.
        {u"arc://ftp://joe:pw@host/x.zip/inner.txt", u"arc://ftp://joe@host/x.zip/inner.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithoutCredentials(c.url), c.shown) << Utf16ToUtf8(c.url);
    }
}

TEST(ReportWritingTests, LineEndingsAndEncodingDeclaration) {
    auto utf8 = GetEncoding(65001, true);
    std::u16string document = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\n<a>x\r\ny\rz</a>\n";
    RewriteXmlEncodingDeclaration(document, *utf8);
    MemoryWriter writer;
    CopyWithLineEndings(std::u16string_view(document).substr(1), 1, writer, *utf8, true);
    EXPECT_EQ(writer.data, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r<a>x\ry\rz</a>\r");

    std::u16string single = u"<?xml version=\"1.0\" encoding=\"UTF-16\" ?>";
    RewriteXmlEncodingDeclaration(single, *utf8);
    EXPECT_EQ(single, u"<?xml version=\"1.0\" encoding=\"UTF-16\" ?>");

    MemoryWriter lf;
    CopyWithLineEndings(u"a\r\nb\rc\n", 2, lf, *utf8, false);
    EXPECT_EQ(lf.data, "a\nb\rc\n");
}

TEST(ReportWritingTests, BlockCutsNeverSplitASurrogatePair) {
    auto utf8 = GetEncoding(65001, false);
    for (size_t lead : {10238u, 10239u, 10240u}) {
        std::u16string text(lead, u'a');
        for (int i = 0; i < 3; ++i) {
            text += u"\U0001F600";
        }
        MemoryWriter writer;
        CopyWithLineEndings(text, 2, writer, *utf8, false);
        EXPECT_EQ(writer.data, std::string(lead, 'a') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
    }
}

TEST(ReportWritingTests, CssValuesAndBookmarks) {
    EXPECT_EQ(FormatCssColour(0x00336699u), u"#996633");
    EXPECT_EQ(BlendColours(0x0000FF, 0xFF0000), 0x7F007Fu);
    std::u16string out;
    WriteBookmarkXml(out, 0x21, u"");
    EXPECT_EQ(out, u"<kf:bookmarkUser/><kf:bookmarkConflict/>");
    out.clear();
    WriteBookmarkXml(out, 0, u"a <b>");
    EXPECT_EQ(out, u"<kf:bookmarkComment>a<kf:s/>&lt;b&gt;</kf:bookmarkComment>\n");
}
