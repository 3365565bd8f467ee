// The HTML report: strict HTML5 that a real browser draws with the change colours on the changed lines,
// the output charset named in the page, and a style sheet that may neither read nor write files.

#include "reports/HtmlReport.h"
#include "reports/tests/ReportTestSupport.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/SettingDefaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

using namespace ondrix::konfa;
using konfa::testing::ExactSettings;
using konfa::testing::RunCommand;
using konfa::testing::TempDir;
using ondrix::platform::Utf16ToUtf8;

namespace {

// Runs the HTML report generator from input texts to a page on disk, then judges the result. A
// test hands its texts to Report, which writes them to a temporary directory, compares them and
// generates the page there; the test then reads that file back. Checks go from substring searches
// in the raw bytes to a strict html5lib parse and to pixels of a headless Chromium screenshot. The
// style sheet test goes round the generator and calls the XML transform directly. Python scripts
// run with stderr merged into stdout, so a traceback shows up in the text being compared.
class HtmlReportTests : public ::testing::Test {
protected:
    // googletest calls this once before the first test of the suite, not for each fixture object,
    // so the strings are loaded a single time.
    static void SetUpTestSuite() {
        ondrix::base::SetCurrentResourceModule(
            ondrix::base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
    }

    // Writes the HTML report of the files; false when it failed.
    bool Report(const std::vector<std::string>& texts, const std::string& name,
                std::shared_ptr<CharacterEncoding> encoding = nullptr, std::u16string* error = nullptr,
                bool untitled = false) {
        // Declared first so that it outlives the source and the generator built from it; locals
        // are destroyed in reverse order.
        auto settings = ExactSettings();
        // Room for three sides, so texts may hold at most three entries. With two texts the third
        // path stays empty.
        std::u16string paths[3];
        // The inputs are called side0, side1 and side2 on every call, so a second report in the
        // same test overwrites the inputs of the first, but not its page if the name differs.
        for (size_t i = 0; i < texts.size(); ++i) {
            paths[i] = dir.Write("side" + std::to_string(i), texts[i]).u16string();
        }
        // The number of texts picks the kind of comparison: three make it three-way, fewer a
        // two-way one.
        std::unique_ptr<LocalFileReportSource> source =
            untitled ? std::make_unique<konfa::testing::UntitledFileReportSource>(paths, texts.size() == 3,
                                                                                  *settings)
                     : std::make_unique<LocalFileReportSource>(paths, texts.size() == 3, *settings);
        CReportGenerator_FileComparison_HTML generator(*source, *settings);
        // Without an encoding the generator keeps its default, which PagesAreStrictHtml5 expects
        // to be UTF-8 with a byte order mark.
        if (encoding) {
            generator.SetOutputEncoding(encoding);
        }
        generator.SetWriter(
            std::make_shared<ReportFileWriter_RAW>((dir / name).u16string(), u"text/html", u""));
        CSilentReportProgress progress;
        const bool written = generator.Generate(progress);
        // Copied on success as well as on failure, because progress is gone once this function
        // returns.
        if (error) {
            *error = progress.errorText;
        }
        return written;
    }

    // In strict mode html5lib raises at the first parse error, so the script reaches its print
    // only for a page without one. Any other outcome returns the traceback instead of "ok\n". The
    // page is read as bytes, which leaves finding the encoding to the parser, as in a browser.
    std::string StrictParse(const std::string& name) {
        const auto script = dir.Write("strict.py", "import html5lib, sys\n"
                                                   "data = open(sys.argv[1], 'rb').read()\n"
                                                   "html5lib.HTMLParser(strict=True).parse(data)\n"
                                                   "print('ok')\n");
        return RunCommand("/usr/bin/python3 " + script.string() + " " + (dir / name).string() + " 2>&1");
    }

    // A new directory for each test, since googletest builds a fresh fixture object every time.
    TempDir dir;
};

} // namespace

TEST_F(HtmlReportTests, PagesAreStrictHtml5) {
    // Gathers what is hard to carry into HTML: control characters, markup, a ready-made entity, a
    // tab, CR LF beside a plain LF, the byte FF that never occurs in UTF-8, and a character
    // outside the basic plane, which takes two UTF-16 units.
    const std::string hostile = std::string("ctl\x01\x1b <script>alert(1)</script> &amp; \t\r\n") +
                                "bad \xff bytes \xF0\x9F\x98\x80\n";
    const struct {
        const char* name;
        // Two entries give a two-way page and three a three-way page, as Report goes by their
        // number.
        std::vector<std::string> texts;
    } cases[] = {
        {"two", {"a\tb\nsame\nold\n", "a\tc\nsame\nnew\nmore\n"}},
        {"hostile", {hostile, "x\n" + hostile}},
        {"empty", {"", ""}},
        {"three", {"a\nb\nc\n", "a\nB\nc\n", "a\nb\nC\nd\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".html";
        std::u16string error;
        ASSERT_TRUE(Report(c.texts, name, nullptr, &error)) << Utf16ToUtf8(error);
        const std::string html = TempDir::Read(dir / name);
        // 18 bytes are the 3 of the byte order mark and the 15 of the doctype, so nothing may come
        // before or between them.
        EXPECT_EQ(html.substr(0, 18), "\xEF\xBB\xBF<!DOCTYPE html>");
        // The hostile text contains a script tag, so this holds only if its opening bracket was
        // escaped; it also means the page has no script of its own.
        EXPECT_EQ(html.find("<script"), std::string::npos);
        EXPECT_EQ(StrictParse(name), "ok\n");
    }
}

// Without panel titles each file is named by its own name, as the page's reader finds it.
TEST_F(HtmlReportTests, FilesWithoutPanelTitlesAreNamedByTheirNames) {
    // Both null arguments take the defaults; they are spelled out to reach the last one, which
    // picks the untitled source.
    ASSERT_TRUE(Report({"a\nb\n", "a\nc\n", "a\nd\n"}, "named.html", nullptr, nullptr, true));
    // With namespaceHTMLElements off the tags keep their bare names, so iter('td') finds them. The
    // empty default of next() makes a cell without text print a blank line, which then shows up in
    // the comparison, instead of ending the script.
    const auto script =
        dir.Write("names.py", "import html5lib, sys\n"
                              "tree = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)"
                              ".parse(open(sys.argv[1], 'rb').read())\n"
                              "for cell in tree.iter('td'):\n"
                              "    if cell.get('class') == 'path':\n"
                              "        print(next(cell.itertext(), '').strip())\n");
    EXPECT_EQ(
        RunCommand("/usr/bin/python3 " + script.string() + " " + (dir / "named.html").string() + " 2>&1"),
        "side0\nside1\nside2\n");
}

TEST_F(HtmlReportTests, PageNamesTheOutputCharset) {
    // The input is UTF-8, where the accented letter takes the two bytes C3 A9; in code page 1252
    // it must come out as the single byte E9.
    ASSERT_TRUE(Report({"caf\xC3\xA9\n", "cafe\n"}, "latin.html", GetEncoding(1252, false)));
    const std::string html = TempDir::Read(dir / "latin.html");
    // Charset names are compared without regard to case, so the search runs on a lower-case copy.
    // The closing quote in the pattern pins the end of the name.
    std::string lower = html;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_NE(lower.find("charset=windows-1252\""), std::string::npos) << html.substr(0, 300);
    // The tags on both sides show that the changed letter stands alone in its span: the lines
    // differ only in their last character.
    EXPECT_NE(html.find(">\xE9</span>"), std::string::npos);
    EXPECT_EQ(html.find("charset=UTF-8"), std::string::npos);
    // Line-ending style 0: every line ends in CR LF.
    EXPECT_NE(html.find("\r\n"), std::string::npos);
    // The first LF must be the one in the first CR LF, so no bare LF comes before it.
    EXPECT_EQ(html.find("\n"), html.find("\r\n") + 1);
}

TEST_F(HtmlReportTests, BrowserDrawsChangeColoursOnChangedLines) {
    // Line 20 of 30 changed and one line inserted after line 26; the browser's picture must show the changed
    // and inserted backgrounds (the default colours) in the right-hand file's column, in that order,
    // and an equal pair none of them there.
    std::string a;
    for (int i = 1; i <= 30; ++i) {
        a += "line " + std::to_string(i) + "\n";
    }
    std::string b = a;
    b.replace(b.find("line 20\n"), 8, "line twenty\n");
    b.replace(b.find("line 26\n"), 8, "line 26\nbrand new\n");
    ASSERT_TRUE(Report({a, b}, "changed.html"));
    // The control picture: the same page without differences shows that the colours come from the
    // changes and not from the page's own decoration.
    ASSERT_TRUE(Report({a, a}, "equal.html"));
    // rows() lists the heights at which a colour appears, sampling every seventh pixel from 80
    // right of the middle to 20 short of the edge; in a picture 1000 wide that is x from 580 to
    // 979. Both lists must be filled, and the lowest changed row must lie above the highest
    // inserted one. The window is tall so that all the lines fit in one picture. The browser
    // profile is put beside the page, inside the temporary directory.
    const std::string script = R"PY(
import subprocess, sys, os
from PIL import Image
def shot(html, png):
    subprocess.run(['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
                    '--user-data-dir=' + os.path.join(os.path.dirname(png), 'profile'),
                    '--screenshot=' + png, '--window-size=1000,1400', 'file://' + html],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return Image.open(png).convert('RGB')
changed = (0xDA, 0xCD, 0xE6)   # ChangedBgnd
inserted = (0xD1, 0xE8, 0xCF)  # InsertedBgnd
def rows(img, colour):
    w, h = img.size
    return [y for y in range(h) if any(img.getpixel((x, y)) == colour for x in range(w // 2 + 80, w - 20, 7))]
img = shot(sys.argv[1], sys.argv[1] + '.png')
c, i = rows(img, changed), rows(img, inserted)
assert c and i, (len(c), len(i))
assert max(c) < min(i), (c, i)
img = shot(sys.argv[2], sys.argv[2] + '.png')
assert not rows(img, changed) and not rows(img, inserted)
print('ok')
)PY";
    const auto scriptPath = dir.Write("shot.py", script);
    // The order of the arguments matters: the script expects colours in the first page and none in
    // the second.
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + scriptPath.string() + " " + (dir / "changed.html").string() +
                         " " + (dir / "equal.html").string() + " 2>&1"),
              "ok\n");
}

TEST_F(HtmlReportTests, StyleSheetMayNotReadOrWriteFiles) {
    // The style sheets get a directory of their own, apart from the one where output may or may
    // not appear.
    TempDir resources;
    std::filesystem::create_directories(resources / "lang/2057");
    // Declaring exsl as an extension prefix makes exsl:document an instruction to be carried out;
    // otherwise it would be copied to the output as an ordinary element.
    const std::string head = "<?xml version=\"1.0\"?>\n<xsl:stylesheet version=\"1.0\" "
                             "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                             "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">\n";
    // Well-formed XML, so that document() could parse it if reading were allowed. The word inside
    // is what the entity check looks for at the end.
    const auto secret = dir.Write("secret.txt", "<secret>data</secret>");
    resources.Write("lang/2057/Reads.xslt",
                    head + "<xsl:template match=\"/\"><html><xsl:value-of select=\"document('" +
                        secret.string() + "')\"/></html></xsl:template></xsl:stylesheet>");
    resources.Write("lang/2057/Writes.xslt",
                    head + "<xsl:template match=\"/\"><exsl:document href=\"" +
                        (dir / "written.txt").string() +
                        "\">x</exsl:document><html/></xsl:template></xsl:stylesheet>");
    // Does not start with head, because the DOCTYPE has to stand between the XML declaration and
    // the root element.
    resources.Write(
        "lang/2057/Entity.xslt",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY e SYSTEM \"" + secret.string() +
            "\">]>\n<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:template match=\"/\"><html>&e;</html></xsl:template></xsl:stylesheet>");
    // Neither element is closed, so this sheet is not well-formed XML.
    resources.Write("lang/2057/Broken.xslt", head + "<xsl:template match=\"/\">");
    const std::u16string document = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\n<kf:report "
                                    u"xmlns:kf=\"x\" type=\"FileComparison\"/>\n";
    // Copied into a string, since the pointer from getenv may no longer be valid after setenv.
    const std::string saved = std::getenv("KONFA_RESOURCE_DIR") ? std::getenv("KONFA_RESOURCE_DIR") : "";
    ::setenv("KONFA_RESOURCE_DIR", resources.Path().c_str(), 1);
    // Missing.xslt is never written, so it covers a sheet that cannot be found. That case throws
    // too, so the other sheets must lie in the folder the lookup uses, or they would throw for
    // that reason alone.
    for (const char16_t* sheet : {u"Reads.xslt", u"Writes.xslt", u"Broken.xslt", u"Missing.xslt"}) {
        ReportFileWriter_RAW writer((dir / "out.html").u16string(), u"text/html", u"");
        EXPECT_ANY_THROW(
            TransformReportXml(document, u"kf:report", sheet, writer, *GetEncoding(65001, true), 2))
            << Utf16ToUtf8(sheet);
        // The four writers share one path, and the test expects no out.html to be left at the end.
        writer.Discard();
    }
    {
        // An external entity in the style sheet is not loaded.
        ReportFileWriter_RAW writer((dir / "entity.html").u16string(), u"text/html", u"");
        // Both outcomes are accepted here: the transform may refuse the sheet or produce a page
        // without the entity's text.
        try {
            TransformReportXml(document, u"kf:report", u"Entity.xslt", writer, *GetEncoding(65001, true), 2);
            writer.Close();
        } catch (...) {
            writer.Discard();
        }
    }
    ::setenv("KONFA_RESOURCE_DIR", saved.c_str(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "written.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.html"));
    // The file is there only if the transform went through; then the secret's text must be absent
    // from it.
    if (std::filesystem::exists(dir / "entity.html")) {
        EXPECT_EQ(TempDir::Read(dir / "entity.html").find("data"), std::string::npos);
    }
}

TEST_F(HtmlReportTests, BrowserDrawsOneBoxPerChange) {
    // An inserted line of 45 spaces: nothing is drawn in its row but the box around the change, so
    // the dark vertical edges across the middle of the row are the boxes' left and right sides.
    std::string a;
    for (int i = 1; i <= 6; ++i) {
        a += "line " + std::to_string(i) + "\n";
    }
    std::string b = a;
    b.replace(b.find("line 4\n"), 7, "line 4\n" + std::string(45, ' ') + "\n");
    ASSERT_TRUE(Report({a, b}, "spaces.html"));
    const std::string html = TempDir::Read(dir / "spaces.html");
    // The pieces stay (long changes still wrap), marked as one change.
    EXPECT_NE(html.find("<span class=\"c f2-I first\">          </span>"), std::string::npos) << html;
    // The first piece has ten spaces and the last five, which fits a split by tens: 45 = 4 x 10 +
    // 5.
    EXPECT_NE(html.find("<span class=\"c f2-I last\">     </span>"), std::string::npos) << html;
    // Walks along the middle row of the inserted band and counts steps from light to dark, so an
    // edge several pixels wide counts once. Dark means that red, green and blue add up to less
    // than 560; the inserted background gives 209 + 232 + 207 = 648 and stays light. One box has
    // two sides, while a box around each piece would add more edges.
    const std::string script = R"PY(
import subprocess, sys, os
from PIL import Image
html = sys.argv[1]
png = html + '.png'
subprocess.run(['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
                '--user-data-dir=' + os.path.join(os.path.dirname(png), 'profile'),
                '--screenshot=' + png, '--window-size=1000,700', 'file://' + html],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
img = Image.open(png).convert('RGB')
w, h = img.size
inserted = (0xD1, 0xE8, 0xCF)  # InsertedBgnd
band = [y for y in range(h) if any(img.getpixel((x, y)) == inserted for x in range(w // 2 + 80, w - 20, 7))]
assert band, 'no inserted line drawn'
y = (min(band) + max(band)) // 2
cells = [x for x in range(w // 2, w) if img.getpixel((x, y)) == inserted]
edges, dark = 0, False
for x in range(min(cells), max(cells) + 1):
    now = sum(img.getpixel((x, y))) < 560
    edges += now and not dark
    dark = now
print(edges)
)PY";
    const auto scriptPath = dir.Write("box.py", script);
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + scriptPath.string() + " " + (dir / "spaces.html").string() +
                         " 2>&1"),
              "2\n");
}

TEST_F(HtmlReportTests, UndecodableBytesAreMarked) {
    // UTF-8 with a stray byte each (bytes that are mostly not UTF-8 would be read in the legacy code page).
    ASSERT_TRUE(Report({"caf\xC3\xA9 \xE9\nline2\n", "caf\xC3\xA9 \xE8\nline2\n"}, "bytes.html"));
    const std::string html = TempDir::Read(dir / "bytes.html");
    EXPECT_NE(html.find("<span class=\"byte\">E9</span>"), std::string::npos) << html;
    EXPECT_NE(html.find("<span class=\"byte\">E8</span>"), std::string::npos) << html;
    // Looks for the four visible characters of a backslash escape, not for a byte.
    EXPECT_EQ(html.find("\\xDC"), std::string::npos);
    EXPECT_EQ(html.find("\xEF\xBF\xBD"), std::string::npos); // no U+FFFD either
    EXPECT_EQ(StrictParse("bytes.html"), "ok\n");
}

TEST_F(HtmlReportTests, LargeReportsAreWrittenAndParse) {
    // 100,000 lines, every line but two equal: the report's document is far beyond the parser's
    // default size limit.
    std::string a;
    std::string b;
    for (int i = 1; i <= 100000; ++i) {
        // A two-byte character on every line: the page is passed on in blocks, never cut inside one.
        a += "\xC3\xA9" + std::to_string(i) + "\n";
        b += (i == 500 || i == 99000 ? "changed " : "") + ("\xC3\xA9" + std::to_string(i)) + "\n";
    }
    std::u16string error;
    ASSERT_TRUE(Report({a, b}, "large.html", nullptr, &error)) << Utf16ToUtf8(error);
    // Prints the number of table rows, then the number of accented letters. Decoding as UTF-8
    // raises an error if a character was cut in two. Here the parser keeps its default namespace,
    // so the tag name needs the XHTML prefix.
    const auto script = dir.Write("rows.py", "import html5lib, sys\n"
                                             "data = open(sys.argv[1], 'rb').read()\n"
                                             "tree = html5lib.HTMLParser(strict=True).parse(data)\n"
                                             "ns = '{http://www.w3.org/1999/xhtml}'\n"
                                             "print(len(list(tree.iter(ns + 'tr'))))\n"
                                             "print(data.decode('utf-8').count('\\u00e9'))\n");
    // The rows of the two compared lines' table, plus the header rows of the information tables.
    const std::string rows =
        RunCommand("/usr/bin/python3 " + script.string() + " " + (dir / "large.html").string() + " 2>&1");
    ASSERT_FALSE(rows.empty());
    // A changed pair shares one row, so 100,000 lines need at least as many rows; the upper bound
    // leaves room for up to 19 header rows.
    EXPECT_GE(std::stol(rows), 100000) << rows;
    EXPECT_LT(std::stol(rows), 100020) << rows;
    // Skips the first printed line, the row count. The rest must be 2 x 100,000 letters, one for
    // each line of either side.
    const std::string characters = rows.substr(rows.find('\n') + 1);
    EXPECT_EQ(characters, "200000\n") << rows;
}
