// Folder comparison reports of real scans of small trees: XML checked by xmllint against our schema, HTML
// by a strict HTML5 parser, escaping of hostile names and URLs, the 64-bit size limit, cancellation and
// the options record.

#include "folderscan/FolderScan.h"
#include "folderscan/tests/ScanTestSupport.h"
#include "platform/Utf.h"
#include "reports/FolderReport.h"
#include "reports/HtmlReport.h"
#include "reports/ReportWriters.h"
#include "reports/tests/ReportTestSupport.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using konfa::testing::RunCommand;
using konfa::testing::SourceDir;
using konfa::testing::TempDir;
using ondrix::platform::Utf16ToUtf8;

namespace {

class Job : public FolderScanJob {
public:
    bool IsAbandoned() override { return false; }
    void ReportProgress(int) override {}
    void Abandon() override {}
    void SetStatusText(const std::u16string&) override {}
    std::mutex& GetMutex() override { return mutex; }
    std::mutex mutex;
};

// Cancels once the given number of rows has been asked about.
class CancellingProgress : public CSilentReportProgress {
public:
    explicit CancellingProgress(int rows) : left(rows) {}
    bool IsCancelled() override { return left-- <= 0; }
    int left;
};

// A comparison without results whose folders are the given URLs.
class UrlSource : public IFolderReportSource {
public:
    bool IsThreeWay() const override { return false; }
    const IndexedTree* GetTree() const override { return nullptr; }
    std::u16string GetFolderUrl(int side) const override { return urls[side]; }
    bool IsSelected(const ResultNode&) const override { return false; }
    void GatherStatistics(int, int, int, engine::FolderComparisonChangeSummary&, bool) const override {}
    void GatherRowCounts(engine::FolderComparisonChangeSummary&, bool) const override {}
    std::u16string urls[3];
};

class FolderReportTests : public konfa::testing::LocalFilesTest {
protected:
    // The usual layout: equal, changed, one-sided files, a subfolder and a hostile name.
    void LayOut(bool third) {
        for (const char* side : {"l/", "r/"}) {
            Write(std::string(side) + "same.txt", "same\n");
            Write(std::string(side) + "sub/deep.txt", std::string("deep ") + side + "\n");
        }
        Write("l/changed.txt", "one\ntwo\n");
        Write("r/changed.txt", "one\n2\n");
        Write("l/only-left.txt", "left\n");
        Write("r/only-right.txt", "right\n");
        Write(std::string("l/") + kHostile, "x\n");
        if (third) {
            Write("m/same.txt", "same\n");
            Write("m/changed.txt", "one\nTWO\n");
            Write("m/sub/deep.txt", "deep m\n");
        }
    }

    std::shared_ptr<FolderDiffInfo> Scan(bool third) {
        auto record = std::make_shared<FolderDiffInfo>(Url(dir.Path() / "l"), Url(dir.Path() / "r"),
                                                       third ? Url(dir.Path() / "m") : u"", true);
        Job job;
        FolderScan(*registry, job, record, FolderScanSettings()).Run();
        EXPECT_TRUE(record->tree);
        return record;
    }

    // Writes the report and returns its bytes.
    std::string Report(CReportGenerator_FolderComparison_XML& generator, const std::string& name,
                       CReportProgress* progress = nullptr) {
        generator.SetLineEndingStyle(2);
        generator.SetWriter(
            std::make_shared<ReportFileWriter_RAW>((dir.Path() / name).u16string(), u"text/xml", u""));
        CSilentReportProgress silent;
        EXPECT_TRUE(generator.Generate(progress ? *progress : silent)) << Utf16ToUtf8(silent.errorText);
        return TempDir::Read(dir.Path() / name);
    }

    void ExpectValid(const std::string& name) {
        int status = 0;
        const std::string log =
            RunCommand("xmllint --noout --schema " + (SourceDir() / "resources/KfFolderReport.xsd").string() +
                           " '" + (dir.Path() / name).string() + "' 2>&1",
                       &status);
        EXPECT_EQ(status, 0) << log << TempDir::Read(dir.Path() / name);
    }

    std::string StrictParse(const std::string& name) {
        const auto script = dir.Write("strict.py", "import html5lib, sys\n"
                                                   "data = open(sys.argv[1], 'rb').read()\n"
                                                   "html5lib.HTMLParser(strict=True).parse(data)\n"
                                                   "print('ok')\n");
        return RunCommand("/usr/bin/python3 " + script.string() + " " + (dir.Path() / name).string() +
                          " 2>&1");
    }

    // The kf:file line of a name.
    static std::string FileLine(const std::string& xml, const std::string& name, int folder) {
        const std::regex line("  <kf:file name=\"" + name + "\" folder=\"" + std::to_string(folder) +
                              "\"[^\n]*");
        std::smatch match;
        return std::regex_search(xml, match, line) ? match.str() : std::string();
    }

    static constexpr const char* kHostile = "a&b<c>\"q\x01.txt";
    CKonfaConfig config;
};

TEST_F(FolderReportTests, TwoFoldersXmlValidatesWithClassesPerSide) {
    LayOut(false);
    FolderScanReportSource source(Scan(false));
    CReportGenerator_FolderComparison_XML generator(source, config);
    const std::string xml = Report(generator, "two.xml");
    ExpectValid("two.xml");

    EXPECT_NE(xml.find("type=\"FolderComparison\""), std::string::npos);
    EXPECT_EQ(xml.find("folder=\"3\""), std::string::npos);
    EXPECT_NE(xml.find("folders=\"1,2\""), std::string::npos);
    EXPECT_EQ(xml.find("folders=\"2,3\""), std::string::npos);
    EXPECT_NE(xml.find("fileCount=\"0\""), std::string::npos);
    EXPECT_NE(FileLine(xml, "only-left.txt", 1).find("class=\"R\""), std::string::npos);
    EXPECT_NE(FileLine(xml, "only-right.txt", 2).find("class=\"I\""), std::string::npos);
    EXPECT_NE(FileLine(xml, "changed.txt", 1).find("class=\"C\""), std::string::npos);
    EXPECT_NE(FileLine(xml, "changed.txt", 2).find("class=\"C\""), std::string::npos);
    EXPECT_NE(FileLine(xml, "same.txt", 1).find("class=\"U\""), std::string::npos);
    // A folder row is never "changed", though a file inside it differs; its file is one level down.
    EXPECT_NE(FileLine(xml, "sub", 1).find("class=\"U\""), std::string::npos);
    EXPECT_NE(FileLine(xml, "sub", 1).find("kind=\"folder\""), std::string::npos);
    EXPECT_NE(FileLine(xml, "deep.txt", 2).find("level=\"1\""), std::string::npos);
    EXPECT_NE(FileLine(xml, "deep.txt", 2).find("class=\"C\""), std::string::npos);
    // The hostile name: markup escaped, the control character shown as text, never raw.
    EXPECT_EQ(xml.find('\x01'), std::string::npos);
    EXPECT_NE(xml.find("name=\"a&amp;b&lt;c&gt;&quot;q"), std::string::npos);
    // Summary of the shown rows: changed.txt and sub/deep.txt differ, one file on each side alone.
    EXPECT_NE(xml.find("<kf:changeCount type=\"changed\" files=\"2\""), std::string::npos);
    EXPECT_NE(xml.find("<kf:changeCount type=\"removed\" files=\"2\""), std::string::npos);
    EXPECT_NE(xml.find("<kf:changeCount type=\"inserted\" files=\"1\""), std::string::npos);
    // Each summary's counts are the lines the engine's change summary writes, byte for byte.
    const size_t summary = xml.find("<kf:changeSummary folders=\"1,2\">\n");
    ASSERT_NE(summary, std::string::npos);
    const size_t counts = summary + std::string("<kf:changeSummary folders=\"1,2\">\n").size();
    const std::string written = xml.substr(counts, xml.find("    </kf:changeSummary>", counts) - counts);
    EXPECT_EQ(written.rfind("  \t  <kf:changeCount type=\"unchanged\" files=\"", 0), 0u) << written;
    EXPECT_NE(written.find("\" />\n  \t  <kf:changeCount type=\"removed\""), std::string::npos)
        << written;
}

TEST_F(FolderReportTests, OptionsCarryTheirNamesInOrderWithTheSettingsValues) {
    LayOut(false);
    // Whitespace at the start of lines and at the end ignored, case ignored.
    config.longs[longsetting::kIgnWhitespace] = 2 | 4;
    config.longs[longsetting::kIgnoreCase] = 1;
    FolderScanReportSource source(Scan(false));
    CReportGenerator_FolderComparison_XML generator(source, config);
    const std::string xml = Report(generator, "options.xml");
    // The schema knows every option name: a misspelt one fails here.
    ExpectValid("options.xml");

    std::vector<std::string> names;
    const std::regex option("<kf:option name=\"(cl[A-Za-z]+)\">([^<]*)</kf:option>");
    std::map<std::string, std::string> values;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), option); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
        values[(*it)[1]] = (*it)[2];
    }
    const std::vector<std::string> expected = {
        "clIgnoreDifferencesInWhitespaceAtTheStartOfLines",
        "clIgnoreDifferencesInWhitespaceAtTheEndOfLines",
        "clTreatConsecutiveWhitespaceAsASingleSpace",
        "clIgnoreAllDifferencesInWhitespace",
        "clWhitespaceSignificant",
        "clIgnoreCase",
        "clIgnoreLineEndings",
        "clHideCRLF",
        "clThoroughComparison",
        "clGatherStatisticsForInsertedAndRemovedFiles",
        "clQuickDiffForLargeFiles",
        "clQuickDiffLimit",
        "clTopLevelFilesOnly",
        "clShowUnchanged",
        "clShowChangesColumn",
        "clShowFileStamps",
    };
    EXPECT_EQ(names, expected);
    EXPECT_EQ(values["clIgnoreDifferencesInWhitespaceAtTheStartOfLines"], "1");
    EXPECT_EQ(values["clIgnoreDifferencesInWhitespaceAtTheEndOfLines"], "1");
    EXPECT_EQ(values["clTreatConsecutiveWhitespaceAsASingleSpace"], "0");
    EXPECT_EQ(values["clIgnoreAllDifferencesInWhitespace"], "0");
    EXPECT_EQ(values["clWhitespaceSignificant"], "0");
    EXPECT_EQ(values["clIgnoreCase"], "1");
}

TEST_F(FolderReportTests, ThreeFoldersXmlHasEverySummaryInOrder) {
    LayOut(true);
    auto record = Scan(true);
    FolderScanReportSource source(record);
    // Select the first shown row: the selected summaries count it.
    source.selection.push_back(ShownRows(*record->tree).front());
    CReportGenerator_FolderComparison_XML generator(source, config);
    const std::string xml = Report(generator, "three.xml");
    ExpectValid("three.xml");
    const size_t a = xml.find("folders=\"1,2\""), b = xml.find("folders=\"2,3\""),
                 c = xml.find("folders=\"1,3\""), d = xml.find("folders=\"1,2,3\"");
    ASSERT_NE(d, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_NE(xml.find("<kf:folderDetails folder=\"3\">"), std::string::npos);
    EXPECT_NE(xml.find("<kf:classes folder=\"3\">"), std::string::npos);
    EXPECT_NE(xml.find("set=\"selected\" fileCount=\"1\""), std::string::npos);
    EXPECT_NE(xml.find("<kf:row selected=\"true\">"), std::string::npos);
}

TEST_F(FolderReportTests, HtmlForTwoAndThreeFoldersIsStrictHtml5TreeTable) {
    LayOut(true);
    for (bool third : {false, true}) {
        FolderScanReportSource source(Scan(third));
        CReportGenerator_FolderComparison_HTML generator(source, config);
        const std::string name = third ? "three.html" : "two.html";
        const std::string html = Report(generator, name);
        EXPECT_EQ(StrictParse(name), "ok\n") << html;
        EXPECT_NE(html.find("<table class=\"tree\">"), std::string::npos);
        EXPECT_NE(html.find(third ? "Folder 3" : "Folder 2"), std::string::npos);
        EXPECT_EQ(html.find("Folder 3") != std::string::npos, third);
        // Names are text of the page, the hostile one escaped; nothing runs and nothing is fetched.
        EXPECT_NE(html.find("a&amp;b&lt;c&gt;\"q"), std::string::npos);
        EXPECT_EQ(html.find("<script"), std::string::npos);
        // The pictures are files beside the page, written once each: the generic file and folder ones.
        const std::regex src("src=\"([^\"]*)\"");
        std::set<std::string> pictures;
        for (auto it = std::sregex_iterator(html.begin(), html.end(), src); it != std::sregex_iterator();
             ++it) {
            pictures.insert((*it)[1].str());
        }
        EXPECT_EQ(pictures.size(), 2u);
        for (const std::string& picture : pictures) {
            const std::string bytes = TempDir::Read(dir.Path() / picture);
            EXPECT_EQ(bytes.substr(1, 3), "PNG") << picture;
            EXPECT_EQ(picture.find((third ? std::string("three") : std::string("two")) + "_files/icon"), 0u);
        }
        EXPECT_EQ(html.find("http://"), std::string::npos);
        // Every row of the tree is there, its level as indentation.
        EXPECT_NE(html.find("padding-left: 1.6em"), std::string::npos);
        EXPECT_NE(html.find("only-right.txt"), std::string::npos);
    }
}

// Icons as the folder list would give them: a 10 × 16 file icon (taller than wide) and a 16 × 16 folder,
// each pixel's colour telling where it came from.
class PatternIcons : public IReportIcons {
public:
    bool GetIconPicture(int icon, ReportIconPicture& picture) const override {
        picture.width = icon == 0 ? 10 : 16;
        picture.height = 16;
        picture.bgra.clear();
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.bgra.insert(picture.bgra.end(),
                                    {static_cast<uint8_t>(icon == 0 ? 200 : 20), static_cast<uint8_t>(y * 10),
                                     static_cast<uint8_t>(x * 10), 255});
        return true;
    }
};

TEST_F(FolderReportTests, PicturesAreTheProcesssIconsCentredInASquare) {
    LayOut(true);
    SetReportIcons(std::make_shared<PatternIcons>());
    struct Reset {
        ~Reset() { SetReportIcons(nullptr); }
    } reset;
    FolderScanReportSource source(Scan(false));
    CReportGenerator_FolderComparison_HTML generator(source, config);
    const std::string html = Report(generator, "icons.html");
    const std::regex src("src=\"([^\"]*)\"");
    std::vector<std::string> pictures;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), src); it != std::sregex_iterator(); ++it)
        if (std::find(pictures.begin(), pictures.end(), (*it)[1].str()) == pictures.end())
            pictures.push_back((*it)[1].str());
    ASSERT_EQ(pictures.size(), 2u) << html;
    std::string arguments;
    for (const std::string& picture : pictures)
        arguments += " " + (dir.Path() / picture).string();
    const auto script = dir.Write("icons.py", R"PY(
import sys
from PIL import Image
seen = set()
for path in sys.argv[1:]:
    img = Image.open(path).convert('RGBA')
    assert img.size == (16, 16), img.size
    file = img.getpixel((8, 8))[2] == 200
    seen.add(file)
    for y in range(16):
        for x in range(16):
            r, g, b, a = img.getpixel((x, y))
            if file and not 3 <= x < 13:
                assert a == 0, (path, x, y, a)
            else:
                sx = x - 3 if file else x
                assert (r, g, b, a) == (sx * 10, y * 10, 200 if file else 20, 255), (path, x, y, (r, g, b, a))
assert seen == {True, False}, seen
print('ok')
)PY");
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + script.string() + arguments + " 2>&1"), "ok\n");
    // A picture whose pixels do not match its size is none.
    EXPECT_EQ(SquareIconPicture(ReportIconPicture{4, 4, std::vector<uint8_t>(10)}).width, 0);
}

// Icons whose blue tells which picture and adornment they are: 100 + 10 × picture + 40 × adornment.
class CodedIcons : public IReportIcons {
public:
    bool GetIconPicture(int icon, ReportIconPicture& picture) const override {
        picture.width = picture.height = 16;
        const auto blue = static_cast<uint8_t>(100 + 10 * (icon & kReportIconPictureMask) + 40 * (icon >> 4));
        picture.bgra.clear();
        for (int i = 0; i < 16 * 16; ++i)
            picture.bgra.insert(picture.bgra.end(), {blue, 0, 0, 255});
        return true;
    }
};

// A report writes one picture for each distinct icon its rows show, as the folder list shows them: a
// file, a folder, and a file with the link adornment; rows with the same icon share its picture.
TEST_F(FolderReportTests, EachDistinctIconOfTheRowsHasItsOwnPicture) {
    LayOut(false);
    for (const char* side : {"l", "r"})
        std::filesystem::create_symlink("same.txt", dir.Path() / side / "link.txt");
    SetReportIcons(std::make_shared<CodedIcons>());
    struct Reset {
        ~Reset() { SetReportIcons(nullptr); }
    } reset;
    FolderScanReportSource source(Scan(false));
    CReportGenerator_FolderComparison_HTML generator(source, config);
    Report(generator, "distinct.html");
    const auto script = dir.Write("distinct.py", R"PY(
import sys, os, html5lib
from PIL import Image
folder = os.path.dirname(sys.argv[1])
tree = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(open(sys.argv[1], 'rb').read())
pictures = {}
for cell in tree.iter('td'):
    image = cell.find('img')
    if image is None:
        continue
    name = ''.join(cell.itertext()).strip()
    source = image.get('src')
    blue = Image.open(os.path.join(folder, source)).convert('RGBA').getpixel((8, 8))[2]
    pictures.setdefault(source, set()).add(blue)
    if name in ('link.txt', 'sub', 'same.txt'):
        print(name, blue)
print('pictures', len(pictures), sorted(b for blues in pictures.values() for b in blues))
)PY");
    const std::string seen = RunCommand("/usr/bin/python3 " + script.string() + " " +
                                        (dir.Path() / "distinct.html").string() + " 2>&1");
    // Each name once per side.
    EXPECT_NE(seen.find("link.txt 180\nlink.txt 180\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("same.txt 100\nsame.txt 100\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("pictures 3 "), std::string::npos) << seen;
}

TEST_F(FolderReportTests, FolderUrlsAreShownWithoutPasswordsAndEscaped) {
    UrlSource source;
    source.urls[0] = u"ftp://user:s3cret@host/pub/left";
    source.urls[1] = u"/tmp/a&b<\x01>/right";
    CReportGenerator_FolderComparison_XML generator(source, config);
    const std::string xml = Report(generator, "urls.xml");
    ExpectValid("urls.xml");
    EXPECT_EQ(xml.find("s3cret"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<kf:name>left</kf:name>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("a&amp;b&lt;"), std::string::npos) << xml;
    // No tree: no rows, and nothing selected.
    EXPECT_NE(xml.find("<kf:rowData>\n</kf:rowData>"), std::string::npos);
    EXPECT_NE(xml.find("fileCount=\"0\""), std::string::npos);
}

TEST_F(FolderReportTests, CancelledReportLeavesTheOldFileAndSaysSo) {
    LayOut(false);
    FolderScanReportSource source(Scan(false));
    CReportGenerator_FolderComparison_XML generator(source, config);
    dir.Write("cancel.xml", "the report of yesterday");
    generator.SetLineEndingStyle(2);
    generator.SetWriter(
        std::make_shared<ReportFileWriter_RAW>((dir.Path() / "cancel.xml").u16string(), u"text/xml", u""));
    // Cancelled after two rows: nothing of the new report reaches the path.
    CancellingProgress progress(2);
    EXPECT_FALSE(generator.Generate(progress));
    EXPECT_TRUE(progress.failed);
    EXPECT_EQ(progress.errorCode, E_ABORT);
    EXPECT_EQ(TempDir::Read(dir.Path() / "cancel.xml"), "the report of yesterday");
}

// Every url attribute of a folder report names a file that exists beside it.
std::vector<std::string> Links(const std::string& xml) {
    std::vector<std::string> urls;
    const std::regex url("url=\"([^\"]*)\" reportId=\"([0-9]+)\"");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), url); it != std::sregex_iterator(); ++it) {
        urls.push_back((*it)[1].str());
        EXPECT_EQ((*it)[2].str(), std::to_string(urls.size()));
    }
    return urls;
}

std::string RowOf(const std::string& xml, const std::string& name) {
    const size_t at = xml.find("name=\"" + name + "\"");
    const size_t start = xml.rfind("<kf:row ", at);
    return at == std::string::npos ? std::string() : xml.substr(start, xml.find('>', start) - start + 1);
}

TEST_F(FolderReportTests, LinkedReportsAreWrittenBesideTheReport) {
    LayOut(false);
    Write("l/bin.dat", std::string("a\0b", 3));
    Write("r/bin.dat", std::string("a\0c", 3));
    Write("l/big.txt", std::string(3000, 'a'));
    Write("r/big.txt", std::string(3000, 'b'));
    config.longs[247] = 2;
    FolderScanReportSource source(Scan(false));
    CReportGenerator_FolderComparison_XML generator(source, config);
    generator.SetGenerateReportsFor(2);
    generator.SetTwoWayFileReportType(u"XML");
    const std::string xml = Report(generator, "folder & co.xml");
    ExpectValid("folder & co.xml");

    EXPECT_NE(RowOf(xml, "big.txt").find("error=\"toolarge\""), std::string::npos) << xml;
    EXPECT_NE(RowOf(xml, "bin.dat").find("error=\"non-text\""), std::string::npos) << xml;
    EXPECT_EQ(RowOf(xml, "same.txt"), "<kf:row selected=\"false\">");
    EXPECT_EQ(RowOf(xml, "sub"), "<kf:row selected=\"false\">");
    EXPECT_NE(RowOf(xml, "only-left.txt").find("url=\"folder &amp; co_files/Report"), std::string::npos)
        << xml;
    // deep.txt, changed.txt, the hostile name, only-left.txt, only-right.txt: in row order.
    const std::vector<std::string> urls = Links(xml);
    ASSERT_EQ(urls.size(), 5u) << xml;
    for (const std::string& url : urls) {
        std::string path = std::regex_replace(url, std::regex("&amp;"), "&");
        ASSERT_TRUE(std::filesystem::exists(dir.Path() / path)) << path;
        int status = 0;
        const std::string log =
            RunCommand("xmllint --noout --schema " + (SourceDir() / "resources/KfReport.xsd").string() +
                           " '" + (dir.Path() / path).string() + "' 2>&1",
                       &status);
        EXPECT_EQ(status, 0) << log;
    }
    EXPECT_NE(urls[0].find("Report1.xml"), std::string::npos);
    EXPECT_NE(urls[4].find("Report5.xml"), std::string::npos);
}

TEST_F(FolderReportTests, FailedLinkedReportIsShownAsFailedNotLinked) {
    LayOut(false);
    FolderScanReportSource source(Scan(false));
    // The first file row's file goes away after the scan: its report cannot be written.
    std::filesystem::remove(dir.Path() / "l/sub/deep.txt");
    CReportGenerator_FolderComparison_HTML generator(source, config);
    generator.SetGenerateReportsFor(1);
    generator.SetTwoWayFileReportType(u"html");
    const std::string html = Report(generator, "failed.html");
    EXPECT_NE(html.find("(report failed)"), std::string::npos) << html;
    const std::regex href("href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(std::filesystem::exists(dir.Path() / (*it)[1].str())) << (*it)[1].str();
    }
    EXPECT_EQ(StrictParse("failed.html"), "ok\n");
}

TEST_F(FolderReportTests, WebArchiveHoldsThePicturesAndLinkedReportsAsParts) {
    LayOut(false);
    FolderScanReportSource source(Scan(false));
    CReportGenerator_FolderComparison_HTML generator(source, config);
    generator.SetGenerateReportsFor(2);
    generator.SetTwoWayFileReportType(u"html");
    generator.SetLineEndingStyle(2);
    const auto target = dir.Path() / "folders.mht";
    generator.SetWriter(std::make_shared<ReportFileWriter_MHT>(target.u16string(), u"text/html", u"utf-8"));
    CSilentReportProgress progress;
    ASSERT_TRUE(generator.Generate(progress)) << Utf16ToUtf8(progress.errorText);
    // Nothing beside the archive: the pictures and the reports are inside it.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "folders_files"));

    const auto script = dir.Write("parts.py", R"PY(
import email, re, sys
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'))
assert msg.get_content_type() == 'multipart/related'
parts = msg.get_payload()
locations = [p['Content-Location'] for p in parts]
assert len(set(locations[1:])) == len(locations) - 1, locations
page = parts[0].get_payload(decode=True).decode('utf-8-sig')
pictures = set(re.findall(r'src="([^"]+)"', page))
links = set(re.findall(r'href="([^"]+)"', page))
for target in pictures | links:
    assert target in locations, target
kinds = {}
for p in parts[1:]:
    data = p.get_payload(decode=True)
    kinds[p.get_content_type()] = kinds.get(p.get_content_type(), 0) + 1
    if p.get_content_type() == 'image/png':
        assert data[1:4] == b'PNG'
    else:
        assert b'<html' in data[:400].lower(), data[:200]
print(len(pictures), len(links), kinds.get('image/png', 0), kinds.get('text/html', 0))
)PY");
    const std::string out =
        RunCommand("/usr/bin/python3 " + script.string() + " " + target.string() + " 2>&1");
    // Two generic pictures; a linked report for each of the five file rows that differ (deep.txt,
    // changed.txt, the hostile name and the two one-sided files).
    EXPECT_EQ(out, "2 5 2 5\n") << out;
}

TEST(FolderReportLimits, SizeThresholdIsComputedIn64Bits) {
    // 3,000,000 KB is beyond what 32 bits can hold as bytes.
    EXPECT_EQ(ReportSizeLimitBytes(3000000), 3072000000ull);
    EXPECT_EQ(ReportSizeLimitBytes(2147483647), 2199023254528ull);
    EXPECT_EQ(ReportSizeLimitBytes(0), 0u);
    ResultNode node;
    node.kinds = {kKindFile, kKindAbsent, kKindAbsent};
    node.items[0].attributes = 0;
    node.items[0].size = 3u * 1024 * 1024;
    EXPECT_TRUE(RowTooLargeForReport(node, ReportSizeLimitBytes(2048)));
    EXPECT_FALSE(RowTooLargeForReport(node, ReportSizeLimitBytes(3000000)));
    node.items[0].size = 5000000000ull;
    EXPECT_TRUE(RowTooLargeForReport(node, ReportSizeLimitBytes(3000000)));
    // A folder's size never counts.
    node.kinds[0] = kKindFolder;
    node.items[0].attributes = kAttributeDirectory;
    EXPECT_FALSE(RowTooLargeForReport(node, ReportSizeLimitBytes(2048)));
}

TEST(FolderReportOptions, RecordOffersTypesAndSavesTheChoice) {
    CKonfaConfig settings;
    settings.strings[187] = u"xml";
    settings.strings[188] = u"keep";
    UrlSource two;
    CReportGenerator_FolderComparison_XML generator(two, settings);
    CReportOptions_FolderComparison_XML page(generator);
    page.Load();
    ASSERT_EQ(page.fileReportTypes.size(), 4u);
    EXPECT_EQ(page.fileReportTypes.front(), u"diff");
    ASSERT_GE(page.selectedType, 0);
    EXPECT_EQ(page.fileReportTypes[static_cast<size_t>(page.selectedType)], u"xml");
    EXPECT_EQ(page.generateReportsFor, 0);
    page.generateReportsFor = 3;
    page.selectedType = 0;
    page.Save();
    generator.SaveSettings(settings);
    EXPECT_EQ(settings.longs[221], 3);
    EXPECT_EQ(settings.strings[187], u"diff");
    EXPECT_EQ(settings.strings[188], u"keep");

    // Three folders: no diff type; a key that differs in case selects nothing.
    class ThreeWay : public UrlSource {
    public:
        bool IsThreeWay() const override { return true; }
    } three;
    settings.strings[190] = u"HTML";
    CReportGenerator_FolderComparison_HTML html(three, settings);
    CReportOptions_FolderComparison_HTML htmlPage(html);
    htmlPage.Load();
    EXPECT_EQ(htmlPage.fileReportTypes.size(), 3u);
    EXPECT_EQ(htmlPage.selectedType, -1);
}

TEST_F(FolderReportTests, StatisticsDocumentsShowTheCountsOfTheShownAndTheSelectedRows) {
    LayOut(true);
    for (bool third : {false, true}) {
        auto record = Scan(third);
        FolderScanReportSource source(record);
        source.selection.push_back(ShownRows(*record->tree).front());
        CReportGenerator_FolderComparison_XML generator(source, config);
        const std::u16string document = generator.BuildStatisticsDocument(u"Comparison <Statistics>", 1);
        const std::string xml = Utf16ToUtf8(document);
        EXPECT_NE(xml.find("type=\"FolderComparisonStatistics\""), std::string::npos);
        EXPECT_NE(xml.find("<kf:title>Comparison &lt;Statistics&gt;</kf:title>"), std::string::npos);
        EXPECT_NE(xml.find("set=\"selected\" fileCount=\"1\""), std::string::npos);
        EXPECT_EQ(xml.find("<kf:folderDetails folder=\"3\">") != std::string::npos, third);
        // The same counts as the folder report of the comparison.
        const std::string report = Report(generator, third ? "three.xml" : "two.xml");
        const size_t begin = report.find("<kf:changeSummaries set=\"all\">");
        const size_t end = report.find("</kf:changeSummaries>", begin);
        ASSERT_NE(begin, std::string::npos);
        EXPECT_NE(xml.find(report.substr(begin, end - begin)), std::string::npos) << xml;
        const std::string page = Utf16ToUtf8(RenderStatisticsHtml(document));
        dir.Write("statistics.html", page);
        EXPECT_EQ(StrictParse("statistics.html"), "ok\n") << page;
        EXPECT_NE(page.find(third ? "1,2,3" : "1,2"), std::string::npos) << page;
        EXPECT_NE(page.find("Changed files"), std::string::npos);
        EXPECT_NE(page.find("selected files"), std::string::npos);
    }
}

} // namespace
