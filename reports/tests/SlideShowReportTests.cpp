// The HTML slide show: its files and links, slide counts, pictures a real decoder reads back pixel for pixel,
// the title chunk, a web archive of all parts, cancellation and failures leaving nothing behind.

#include "reports/ReportOptions.h"
#include "reports/SlideShowReport.h"
#include "reports/tests/ReportTestSupport.h"

#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/SettingDefaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using namespace ondrix::konfa;
using konfa::testing::ExactSettings;
using konfa::testing::RunCommand;
using konfa::testing::TempDir;

namespace {

// Pixel (x, y) of slide i: red x, green y, blue 40 + i (all modulo 256): a sheared or swapped picture
// shows at once.
uint8_t Channel(int channel, uint32_t x, uint32_t y, int slide) {
    return static_cast<uint8_t>(channel == 0 ? x : channel == 1 ? y : 40 + slide);
}

class PatternPainter : public ISlidePainter {
public:
    PatternPainter(int pages, std::atomic<int>* painted) : m_pages(pages), m_painted(painted) {}

    int BeginSlides(const SlideLayoutOptions& options, const std::function<bool()>&) override {
        m_options = options;
        return m_pages;
    }
    bool PaintSlide(int index, SlidePixels& pixels, const std::function<bool()>&) override {
        pixels.width = m_options.width;
        pixels.height = m_options.height;
        pixels.rgb.resize(static_cast<size_t>(pixels.width) * pixels.height * 3);
        for (uint32_t y = 0; y < pixels.height; ++y)
            for (uint32_t x = 0; x < pixels.width; ++x)
                for (int c = 0; c < 3; ++c)
                    pixels.rgb[(static_cast<size_t>(y) * pixels.width + x) * 3 + static_cast<size_t>(c)] =
                        Channel(c, x, y, index);
        if (m_painted)
            ++*m_painted;
        return true;
    }
    void EndSlides() override {}

private:
    int m_pages;
    std::atomic<int>* m_painted;
    SlideLayoutOptions m_options;
};

// Cancels once the given number of slides was painted.
class CancellingProgress : public CSilentReportProgress {
public:
    CancellingProgress(std::atomic<int>& painted, int after) : m_painted(painted), m_after(after) {}
    bool IsCancelled() override { return m_after >= 0 && m_painted.load() >= m_after; }

private:
    std::atomic<int>& m_painted;
    int m_after;
};

class SlideShowReportTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ondrix::base::SetCurrentResourceModule(
            ondrix::base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
    }

    void SetUp() override {
        settings = ExactSettings();
        std::u16string paths[3] = {dir.Write("a.txt", "one\ntwo\nthree\n").u16string(),
                                   dir.Write("b.txt", "one\n2\nthree\n").u16string(),
                                   dir.Write("c.txt", "one\ntwo\n3\n").u16string()};
        source = std::make_unique<LocalFileReportSource>(paths, false, *settings);
        source3 = std::make_unique<konfa::testing::UntitledFileReportSource>(paths, true, *settings);
    }

    // Writes the slide show with a painter of `pages` slides; false when it was not written.
    bool Write(const std::string& name, int pages, uint32_t width = 300, uint32_t height = 40,
               int cancelAfter = -1, bool threeWay = false, std::u16string* error = nullptr,
               HRESULT* code = nullptr) {
        std::atomic<int> painted{0};
        CReportGenerator_FileComparison_HtmlSlideShow generator(
            threeWay ? *source3 : *source, *settings,
            [pages, &painted](const IReportSource&, const CKonfaConfig&) {
                return std::make_unique<PatternPainter>(pages, &painted);
            });
        generator.SetSlideSize(width, height);
        generator.SetLineEndingStyle(2);
        generator.SetWriter(MakeReportWriter((dir / name).u16string(), u"text/html", u"utf-8"));
        CancellingProgress progress(painted, cancelAfter);
        const bool written = generator.Generate(progress);
        if (error)
            *error = progress.errorText;
        if (code)
            *code = progress.errorCode;
        return written;
    }

    std::string Read(const std::string& name) const { return TempDir::Read(dir / name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

    TempDir dir;
    std::unique_ptr<CKonfaConfig> settings;
    std::unique_ptr<LocalFileReportSource> source;
    std::unique_ptr<LocalFileReportSource> source3;
};

TEST_F(SlideShowReportTests, SlidesArePagesAndPicturesBesideTheSummaryLinkedInOrder) {
    ASSERT_TRUE(Write("report.html", 3));
    const std::string summary = Read("report.html");
    EXPECT_NE(summary.find("href=\"report_files/report_2.html\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("3 pages"), std::string::npos);
    struct Case {
        int slide;
        const char* previous;
        const char* next;
    };
    for (const Case& c : {Case{2, "../report.html", "report_3.html"},
                          Case{3, "report_2.html", "report_4.html"}, Case{4, "report_3.html", nullptr}}) {
        const std::string n = std::to_string(c.slide);
        const std::string page = Read("report_files/report_" + n + ".html");
        EXPECT_NE(page.find("Slide " + n + " of 4"), std::string::npos) << page;
        EXPECT_NE(page.find("href=\"" + std::string(c.previous) + "\""), std::string::npos) << page;
        if (c.next)
            EXPECT_NE(page.find("href=\"" + std::string(c.next) + "\""), std::string::npos) << page;
        else
            EXPECT_EQ(page.find("id=\"next\""), std::string::npos) << page;
        EXPECT_NE(page.find("src=\"report_" + n + ".png\""), std::string::npos) << page;
        EXPECT_NE(page.find("width=\"300\" height=\"40\""), std::string::npos) << page;
        EXPECT_TRUE(Exists("report_files/report_" + n + ".png"));
    }
    EXPECT_FALSE(Exists("report_files/report_5.html"));
}

TEST_F(SlideShowReportTests, PathWithoutExtensionKeepsItsNameAndSlidesTakeHtml) {
    ASSERT_TRUE(Write("report", 1));
    EXPECT_TRUE(Exists("report"));
    const std::string slide = Read("report_files/report_2.html");
    // The way back leads to the summary as it was written.
    EXPECT_NE(slide.find("href=\"../report\""), std::string::npos) << slide;
    EXPECT_TRUE(Exists("report_files/report_2.png"));
}

TEST_F(SlideShowReportTests, NoSlideLeavesOnlyTheSummaryWithoutNextLink) {
    ASSERT_TRUE(Write("empty.html", 0));
    const std::string summary = Read("empty.html");
    EXPECT_EQ(summary.find("id=\"next\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("0 pages"), std::string::npos);
    EXPECT_FALSE(Exists("empty_files"));
}

TEST_F(SlideShowReportTests, CancelledOrFailedSlideShowLeavesNothingAndSaysWhy) {
    std::u16string error;
    HRESULT code = S_OK;
    EXPECT_FALSE(Write("cancelled.html", 6, 300, 40, 2, false, &error, &code));
    EXPECT_EQ(code, E_ABORT);
    EXPECT_FALSE(Exists("cancelled.html"));
    EXPECT_FALSE(Exists("cancelled_files"));

    // A generator without any painter says so.
    CReportGenerator_FileComparison_HtmlSlideShow generator(
        *source, *settings,
        [](const IReportSource&, const CKonfaConfig&) { return std::unique_ptr<ISlidePainter>(); });
    generator.SetWriter(MakeReportWriter((dir / "none.html").u16string(), u"text/html", u"utf-8"));
    CSilentReportProgress progress;
    EXPECT_FALSE(generator.Generate(progress));
    EXPECT_TRUE(progress.failed);
    EXPECT_NE(
        progress.errorText.find(ondrix::base::LoadResourceString(ondrix::stringid::kReportSlidesNeedDisplay)),
        std::u16string::npos);
    EXPECT_FALSE(Exists("none.html"));
}

TEST_F(SlideShowReportTests, PicturesDecodeToTheSlideSizeUnshearedAndPagesAreStrictHtml) {
    // 257 pixels: rows of 771 bytes, no multiple of four.
    for (bool threeWay : {false, true}) {
        const std::string name = threeWay ? "three.html" : "odd.html";
        ASSERT_TRUE(Write(name, 2, 257, 33, -1, threeWay));
        const std::string stem = threeWay ? "three" : "odd";
        const auto script = dir.Write("check.py", R"PY(
import sys, html5lib
from PIL import Image
folder, stem = sys.argv[1], sys.argv[2]
for page in [folder + '/' + stem + '.html'] + [folder + '/' + stem + '_files/' + stem + '_%d.html' % n for n in (2, 3)]:
    html5lib.HTMLParser(strict=True).parse(open(page, 'rb').read())
for i, n in enumerate((2, 3)):
    img = Image.open(folder + '/' + stem + '_files/' + stem + '_%d.png' % n)
    assert img.size == (257, 33) and img.mode == 'RGB', (img.size, img.mode)
    assert img.info.get('Title') == 'Konfa File Comparison Slide Show', img.info
    assert img.info.get('Author') == 'Ondrix Konfa', img.info
    for y in range(33):
        for x in range(257):
            assert img.getpixel((x, y)) == (x % 256, y, 40 + i), (x, y, img.getpixel((x, y)))
print('ok')
)PY");
        EXPECT_EQ(RunCommand("/usr/bin/python3 " + script.string() + " " + dir.Path().string() + " " + stem +
                             " 2>&1"),
                  "ok\n")
            << name;
    }
    // The three-way summary lists three files, each by its name when the panels have no titles.
    EXPECT_NE(Read("three.html").find("File 3"), std::string::npos);
    const auto names =
        dir.Write("names.py", "import html5lib, sys\n"
                              "tree = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)"
                              ".parse(open(sys.argv[1], 'rb').read())\n"
                              "for cell in tree.iter('td'):\n"
                              "    if cell.get('class') == 'path':\n"
                              "        print(next(cell.itertext(), '').strip())\n");
    EXPECT_EQ(
        RunCommand("/usr/bin/python3 " + names.string() + " " + (dir / "three.html").string() + " 2>&1"),
        "a.txt\nb.txt\nc.txt\n");
}

// The chunks of a PNG by type, in order.
std::vector<std::pair<std::string, std::string>> Chunks(const std::string& png) {
    std::vector<std::pair<std::string, std::string>> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
        const size_t length = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
        chunks.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, length));
        at += 12 + length;
    }
    return chunks;
}

TEST(SlidePngTests, TitleChunkIsLatin1WhenItFitsElseInternationalUtf8) {
    using namespace std::string_literals;
    SlidePixels pixels{2, 2, std::vector<uint8_t>(12, 200)};
    struct Case {
        std::u16string title;
        const char* type;
        std::string text;
    };
    for (const Case& c : {Case{u"Caf\u00E9", "tEXt", "Title\0Caf\xE9"s},
                          Case{u"\u6BD4\u8F03", "iTXt", "Title\0\0\0\0\0\xE6\xAF\x94\xE8\xBC\x83"s}}) {
        const auto chunks = Chunks(EncodeSlidePng(pixels, c.title));
        ASSERT_GE(chunks.size(), 7u);
        EXPECT_EQ(chunks.front().first, "IHDR");
        EXPECT_EQ(chunks.back().first, "IEND");
        bool found = false;
        for (const auto& [type, data] : chunks)
            if (data.rfind(std::string("Title\0", 6), 0) == 0) {
                found = true;
                EXPECT_EQ(type, c.type);
                EXPECT_EQ(data, c.text);
            }
        EXPECT_TRUE(found);
        // Author, Description, Software and the white background follow.
        int texts = 0, background = 0;
        for (const auto& [type, data] : chunks) {
            texts += type == "tEXt" || type == "iTXt";
            background += type == "bKGD" && data == std::string("\0\xFF\0\xFF\0\xFF", 6);
        }
        EXPECT_EQ(texts, 4);
        EXPECT_EQ(background, 1);
    }
    // Pixels that do not fill the slide are a failure, never a picture.
    EXPECT_THROW(EncodeSlidePng(SlidePixels{3, 2, std::vector<uint8_t>(12)}, u"t"),
                 ondrix::base::Win32Exception);
}

TEST_F(SlideShowReportTests, WebArchiveHoldsEveryPageAndPictureLinkedByPartAddress) {
    ASSERT_TRUE(Write("show.mht", 2));
    EXPECT_FALSE(Exists("show_files"));
    const auto script = dir.Write("mht.py", R"PY(
import sys, email, re
message = email.message_from_bytes(open(sys.argv[1], 'rb').read())
parts = [p for p in message.walk() if not p.is_multipart()]
types = [p.get_content_type() for p in parts]
assert types == ['text/html', 'text/html', 'text/html', 'image/png', 'image/png'] or \
       sorted(types) == sorted(['text/html'] * 3 + ['image/png'] * 2), types
locations = {p['Content-Location']: p for p in parts}
summary = parts[0].get_payload(decode=True).decode('utf-8')
first = re.search(r'id="next" href="([^"]+)"', summary).group(1)
assert first in locations, first
slide = locations[first].get_payload(decode=True).decode('utf-8')
picture = re.search(r'src="([^"]+)"', slide).group(1)
assert locations[picture].get_content_type() == 'image/png'
assert locations[picture].get_payload(decode=True)[:8] == b'\x89PNG\r\n\x1a\n'
second = re.search(r'id="next" href="([^"]+)"', slide).group(1)
back = re.search(r'id="previous" href="([^"]+)"', locations[second].get_payload(decode=True).decode('utf-8')).group(1)
assert back == first, (back, first)
print('ok')
)PY");
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + script.string() + " " + (dir / "show.mht").string() + " 2>&1"),
              "ok\n");
}

TEST_F(SlideShowReportTests, OptionsComeFromTheSettingsAndAreStoredOnlyWhenChanged) {
    settings->longs[longsetting::kReportHtmlSlideShow_SlideWidth] = 640;
    settings->longs[longsetting::kReportHtmlSlideShow_TextScale] = 120;
    settings->longs[longsetting::kReportHtmlSlideShow_OnlyPagesWithChanges] = 0;
    CReportGenerator_FileComparison_HtmlSlideShow generator(*source, *settings);
    uint32_t width = 0, height = 0;
    generator.GetSlideSize(width, height);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 768u);
    EXPECT_EQ(generator.GetTextScale(), 120);
    EXPECT_FALSE(generator.GetOnlyPagesWithChanges());
    EXPECT_TRUE(generator.GetShowLineNumbers());
    EXPECT_EQ(generator.GetTypeKey(), u"htmlslideshow");
    generator.SetSlideSize(800, 600);
    generator.SetShowLineNumbers(false);
    CKonfaConfig stored;
    generator.SaveSettings(stored);
    EXPECT_EQ(stored.longs[longsetting::kReportHtmlSlideShow_SlideWidth], 800);
    EXPECT_EQ(stored.longs[longsetting::kReportHtmlSlideShow_SlideHeight], 600);
    EXPECT_EQ(stored.longs[longsetting::kReportHtmlSlideShow_ShowLineNumbers], 0);
    EXPECT_EQ(stored.longs[longsetting::kReportHtmlSlideShow_TextScale], 120);
}

} // namespace
