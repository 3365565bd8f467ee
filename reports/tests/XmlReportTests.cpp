// The XML report: valid against the schema in resources/ for two and three files and hostile line
// texts, its rows and compaction, segment pieces, and a cancellation that leaves no file.

#include "reports/DiffReport.h"
#include "reports/HtmlReport.h"
#include "reports/XmlReport.h"
#include "reports/tests/ReportTestSupport.h"

#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/SettingDefaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using namespace ondrix::konfa;
using konfa::testing::ExactSettings;
using konfa::testing::RunCommand;
using konfa::testing::SourceDir;
using konfa::testing::TempDir;
using ondrix::platform::Utf16ToUtf8;

namespace {

class XmlReportTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ondrix::base::SetCurrentResourceModule(
            ondrix::base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
    }

    // Writes the report of the files; returns its bytes.
    std::string Report(const std::vector<std::string>& texts, const CKonfaConfig& settings,
                       const std::string& name = "r.xml") {
        std::u16string paths[3];
        for (size_t i = 0; i < texts.size(); ++i) {
            paths[i] = dir.Write("side" + std::to_string(i), texts[i]).u16string();
        }
        LocalFileReportSource source(paths, texts.size() == 3, settings);
        CReportGenerator_FileComparison_XML generator(source, settings);
        generator.SetLineEndingStyle(2);
        generator.SetWriter(
            std::make_shared<ReportFileWriter_RAW>((dir / name).u16string(), u"text/xml", u""));
        CSilentReportProgress progress;
        EXPECT_TRUE(generator.Generate(progress)) << Utf16ToUtf8(progress.errorText);
        return TempDir::Read(dir / name);
    }

    void ExpectValid(const std::string& name) {
        int status = 0;
        const std::string log =
            RunCommand("xmllint --noout --schema " + (SourceDir() / "resources/KfReport.xsd").string() + " " +
                           (dir / name).string() + " 2>&1",
                       &status);
        EXPECT_EQ(status, 0) << log << TempDir::Read(dir / name);
    }

    TempDir dir;
};

} // namespace

TEST_F(XmlReportTests, ReportsValidateAgainstTheSchema) {
    auto settings = ExactSettings();
    const std::string hostile = std::string("ctl\x01\x02\x1b\x7f <&>\"' \t tab\r\n") +
                                "invalid \xff\xfe bytes\n" +
                                "astral \xF0\x9F\x98\x80\xF0\x9F\x98\x80 ]]> end";
    const struct {
        const char* name;
        std::vector<std::string> texts;
    } cases[] = {
        {"two", {"a\tb\nsame\nold\n", "a\tc\nsame\nnew\nmore\n"}},
        {"hostile", {hostile, "x\n" + hostile + "\n"}},
        {"empty", {"", "a\n"}},
        {"equal", {"a\nb\n", "a\nb\n"}},
        {"three", {"a\nb\nc\nd\n", "a\nB\nc\nd\n", "a\nb\nc\nD\ne\n"}},
        {"three-hostile", {hostile, "a\n", hostile + "\nz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".xml";
        const std::string xml = Report(c.texts, *settings, name);
        EXPECT_EQ(xml.substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_NE(xml.find("encoding=\"utf-8\""), std::string::npos);
        ExpectValid(name);
    }
    const std::string xml = Report({hostile, "x\n"}, *settings);
    EXPECT_NE(xml.find("ctl\\x0001\\x0002\\x001B"), std::string::npos);
    // Bytes that do not decode are marked with their values, never written as their escaped units.
    EXPECT_NE(xml.find("invalid<kf:s/><kf:byte>FF</kf:byte><kf:byte>FE</kf:byte></kf:sg>"), std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("\\xDC"), std::string::npos);
    // The astral characters are written whole, as UTF-8 of four bytes each.
    EXPECT_NE(xml.find("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), std::string::npos);
}

TEST_F(XmlReportTests, RowsAndCompaction) {
    auto settings = ExactSettings();
    settings->longs[218] = 1; // compact unchanged blocks
    settings->longs[219] = 3;
    std::string ten;
    for (int i = 1; i <= 10; ++i) {
        ten += "u" + std::to_string(i) + "\n";
    }
    std::string xml = Report({"x\n" + ten + "y\n", "X\n" + ten + "Y\n"}, *settings);
    EXPECT_NE(xml.find("<kf:omitted rows=\"4\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("number=\"4\""), std::string::npos);
    EXPECT_EQ(xml.find("number=\"5\""), std::string::npos);
    settings->longs[219] = 5;
    xml = Report({"x\n" + ten + "y\n", "X\n" + ten + "Y\n"}, *settings);
    EXPECT_EQ(xml.find("<kf:omitted"), std::string::npos);
    settings->longs[219] = 3;
    xml = Report({ten, ten}, *settings);
    EXPECT_NE(xml.find("<kf:rowGroup>\n<kf:omitted rows=\"10\"/>\n</kf:rowGroup>"), std::string::npos) << xml;

    // Two lines on the left against five on the right: rows 3-5 hold only the right file's line.
    settings->longs[218] = 0;
    xml = Report({"a\nb\n", "1\n2\n3\n4\n5\n"}, *settings);
    EXPECT_NE(xml.find("<kf:row>\n<kf:ln file=\"2\" number=\"3\""), std::string::npos) << xml;
}

TEST_F(XmlReportTests, SegmentsInPiecesOfTenWithoutSplittingPairs) {
    auto settings = ExactSettings();
    settings->longs[11] = 0; // tabs as they are
    std::string xml = Report({"abcdefghijklmnopqrstuvwxy\n", "abcdefghijklmnopqrstuvwxy\n"}, *settings);
    EXPECT_NE(xml.find("<kf:sg class=\"U\">abcdefghij</kf:sg><kf:sg class=\"U\">klmnopqrst</kf:sg>"
                       "<kf:sg class=\"U\">uvwxy<kf:lf/></kf:sg>"),
              std::string::npos)
        << xml;
    xml = Report({"123456789\xF0\x9F\x98\x80z\n", "123456789\xF0\x9F\x98\x80z\n"}, *settings);
    EXPECT_NE(
        xml.find("<kf:sg class=\"U\">123456789\xF0\x9F\x98\x80</kf:sg><kf:sg class=\"U\">z<kf:lf/></kf:sg>"),
        std::string::npos)
        << xml;
    xml = Report({"a\tb\r\n", "a\tb\r\n"}, *settings);
    EXPECT_NE(xml.find("a<kf:t/>b<kf:cr/><kf:lf/>"), std::string::npos) << xml;
}

TEST_F(XmlReportTests, FoldingSegmentsOfTheMiddleFile) {
    std::list<LineSegment> a = {{0, 4, u"U"}, {4, 6, u"C"}, {6, 10, u"U"}};
    const std::list<LineSegment> b = {{0, 2, u"U"}, {2, 8, u"C"}, {8, 10, u"U"}};
    FoldSegmentLists(a, b);
    std::u16string folded;
    for (const LineSegment& s : a) {
        folded += std::u16string(1, char16_t(u'0' + s.start)) + u"-" +
                  std::u16string(1, char16_t(u'0' + s.end)) + s.cls + u" ";
    }
    EXPECT_EQ(Utf16ToUtf8(folded), "0-2UU 2-4UC 4-6CC 6-8UC 8-:UU ");
}

TEST_F(XmlReportTests, CancelledReportLeavesNoFile) {
    class Cancelling : public CSilentReportProgress {
    public:
        bool IsCancelled() override { return ++calls > 2; }
        int calls = 0;
    };
    auto settings = ExactSettings();
    std::u16string paths[3] = {dir.Write("a", "1\n2\n3\n4\n5\n").u16string(),
                               dir.Write("b", "1\nx\n3\ny\n5\n").u16string(), u""};
    LocalFileReportSource source(paths, false, *settings);
    CReportGenerator_FileComparison_XML generator(source, *settings);
    generator.SetWriter(
        std::make_shared<ReportFileWriter_RAW>((dir / "c.xml").u16string(), u"text/xml", u""));
    Cancelling progress;
    EXPECT_FALSE(generator.Generate(progress));
    EXPECT_EQ(progress.errorCode, E_ABORT);
    EXPECT_FALSE(std::filesystem::exists(dir / "c.xml"));
}

namespace {

// A comparison of files that the user opened through URLs carrying passwords.
class ServerSource : public IReportSource {
public:
    explicit ServerSource(const IReportSource& files) : files(files) {}
    const engine::DiffTextLines& GetResult() const override { return files.GetResult(); }
    bool IsThreeWay() const override { return false; }
    std::u16string GetTitle(int side) const override { return side == 0 ? u"Released" : u"Working"; }
    std::u16string GetUrl(int side) const override {
        return side == 0 ? u"ftp://joe:s3cret@host/pub/old.txt" : u"sftp://ann:hunter2@host:2222/new.txt";
    }
    std::shared_ptr<CharacterEncoding> GetSideEncoding(int side) const override {
        return files.GetSideEncoding(side);
    }
    SYSTEMTIME GetModificationTime(int side) const override { return files.GetModificationTime(side); }
    const IReportSource& files;
};

} // namespace

TEST_F(XmlReportTests, EveryFileReportShowsUrlsWithoutPasswords) {
    auto settings = ExactSettings();
    std::u16string paths[3] = {dir.Write("a", "one\ntwo\n").u16string(),
                               dir.Write("b", "one\n2\n").u16string(), u""};
    LocalFileReportSource files(paths, false, *settings);
    ServerSource source(files);
    CReportGenerator_FileComparison_XML xml(source, *settings);
    CReportGenerator_FileComparison_HTML html(source, *settings);
    CReportGenerator_FileComparison_Diff diff(source, *settings);
    diff.SetUnifiedFormat(true);
    const std::pair<CReportGenerator*, std::string> reports[] = {
        {&xml, "s.xml"}, {&html, "s.html"}, {&diff, "s.diff"}};
    for (const auto& [generator, name] : reports) {
        generator->SetLineEndingStyle(2);
        generator->SetWriter(
            std::make_shared<ReportFileWriter_RAW>((dir / name).u16string(), u"text/plain", u""));
        CSilentReportProgress progress;
        ASSERT_TRUE(generator->Generate(progress)) << Utf16ToUtf8(progress.errorText);
        const std::string text = TempDir::Read(dir / name);
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << name << "\n" << text;
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << name << "\n" << text;
        EXPECT_NE(text.find("host"), std::string::npos) << name << "\n" << text;
    }
    ExpectValid("s.xml");
    const std::string unified = TempDir::Read(dir / "s.diff");
    EXPECT_EQ(unified.substr(0, unified.find('\t')), "--- ftp://joe@host/pub/old.txt");
}

// The date a report was made is written as the user's locale writes dates and times.
TEST_F(XmlReportTests, TheReportDateFollowsTheUsersLocale) {
    auto settings = ExactSettings();
    const char* before = std::getenv("LC_ALL");
    const std::string saved = before != nullptr ? before : "";
    const struct {
        const char* locale;
        const char* pattern;
    } cases[] = {
        {"de_DE.UTF-8", "<kf:date>[0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}</kf:date>"},
        {"en_US.UTF-8",
         "<kf:date>[0-9]{1,2}/[0-9]{1,2}/[0-9]{4} [0-9]{1,2}:[0-9]{2}:[0-9]{2}[^<0-9]{1,4}[AP]M</kf:date>"},
    };
    for (const auto& c : cases) {
        ::setenv("LC_ALL", c.locale, 1);
        const std::string xml = Report({"a\n", "b\n"}, *settings, std::string("date-") + c.locale + ".xml");
        EXPECT_TRUE(std::regex_search(xml, std::regex(c.pattern))) << c.locale << "\n" << xml.substr(0, 400);
    }
    if (before != nullptr) {
        ::setenv("LC_ALL", saved.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
}
