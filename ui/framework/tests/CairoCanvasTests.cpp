// The cairo canvas against the window canvas: the same text sizes, and printed pages drawn pixel for pixel
// alike, on the window thread and off it.
#include "engine/text/DiffTextLines.h"
#include "foundation/DisplayText.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/CairoCanvas.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/FilePrinter.h"
#include "ui/framework/WxCanvas.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

// A slide show's pictures are painted on the cairo canvas, off the window thread; the program's windows and
// print preview paint on the window canvas. A page must come out the same on both.

namespace ondrix::konfa {
namespace {

using engine::DiffTextLines;
using engine::Line;
using engine::LineChunkList;

LogFont Font(const char16_t* face, int height, int weight = kFontWeightNormal, bool italic = false) {
    LogFont font;
    font.faceName = face;
    font.height = height;
    font.weight = weight;
    font.italic = italic ? 1 : 0;
    return font;
}

double ScreenResolution() {
    const double resolution = GetScreenTextResolution();
    return resolution > 0 ? resolution : GetDisplayDpi();
}

TEST(CairoCanvas, MeasuresTextAndLineHeightsAsTheWindowCanvas) {
    const LogFont fonts[] = {Font(u"Monospace", -13),
                             Font(u"monospace", -12, kFontWeightBold),
                             Font(u"Monospace", -15, kFontWeightNormal, true),
                             Font(u"Sans", -16),
                             Font(u"Serif", -11, kFontWeightBold),
                             Font(u"DejaVu Sans Mono", -20)};
    const std::u16string texts[] = {u"a",
                                    u"line 12 of the text",
                                    u"Grüße aus Köln",
                                    u"\u65E5\u672C\u8A9E\u306E\u884C",
                                    u"e\u0301 combining and \U0001F600 beyond the first plane",
                                    u"    indented   with   spaces",
                                    u"WWWWWWWWWWiiiiiiiiii"};
    wxBitmap bitmap(64, 64, 24);
    wxMemoryDC dc(bitmap);
    WxCanvas window(dc);
    CairoCanvas image(64, 64, GetDisplayDpi(), ScreenResolution());
    for (const LogFont& font : fonts) {
        window.SelectFont(font);
        image.SelectFont(font);
        EXPECT_EQ(image.GetLineHeight(), window.GetLineHeight()) << platform::Utf16ToUtf8(font.faceName);
        for (const std::u16string& text : texts) {
            const TextExtent expected = window.MeasureText(text);
            const TextExtent measured = image.MeasureText(text);
            EXPECT_EQ(measured.width, expected.width) << platform::Utf16ToUtf8(font.faceName) << " "
                                                      << font.height << ": " << platform::Utf16ToUtf8(text);
            EXPECT_EQ(measured.height, expected.height) << platform::Utf16ToUtf8(text);
        }
    }
}

LineChunkList ToLines(const std::vector<std::u16string>& text) {
    LineChunkList lines;
    for (const std::u16string& line : text)
        lines.PushBack(Line(line + u"\n", 1));
    return lines;
}

class PagePrinter : public CFilePrinter {
public:
    PagePrinter(std::shared_ptr<const CKonfaConfig> config, const DiffTextLines& result)
        : CFilePrinter(std::move(config)), m_result(result) {}
    const DiffTextLines* GetComparisonResult() const override { return &m_result; }
    std::u16string GetSummaryText() const override { return {}; }
    std::u16string GetSidePath(int) const override { return {}; }
    std::u16string GetSideBasename(int) const override { return {}; }
    std::u16string GetSideTitle(int) const override { return {}; }
    bool IsThreeWayComparison() const override { return false; }
    // The same fonts wherever the page is drawn, whatever the program's are.
    std::optional<LogFont> GetScreenFont(int state) const override {
        return Font(u"Monospace", -13, state == 1 ? kFontWeightBold : kFontWeightNormal);
    }
    Rect GetPrintableRect(const PrintDevice& device) const override { return device.page; }

private:
    const DiffTextLines& m_result;
};

// A comparison whose pages hold plain, changed (with changed characters), inserted and removed lines,
// wrapped lines, text beyond Latin-1 and the brackets across the gap.
std::unique_ptr<DiffTextLines> MixedComparison() {
    std::vector<std::u16string> left, right;
    for (int i = 0; i < 120; ++i) {
        std::u16string text = platform::Utf8ToUtf16("line " + std::to_string(i + 1) + " of the text");
        if (i % 17 == 3)
            text +=
                u" that runs on long enough to wrap over more than one printed line in a column of the page";
        if (i % 23 == 5)
            text += u" Grüße \u65E5\u672C\u8A9E";
        left.push_back(text);
        right.push_back(i % 11 == 2 ? text + u" changed" : text);
    }
    right.insert(right.begin() + 40, u"an inserted line");
    left.erase(left.begin() + 77);
    auto result = std::make_unique<DiffTextLines>();
    result->lines[0] = ToLines(left);
    result->lines[1] = ToLines(right);
    result->RunComparison();
    return result;
}

// Each page drawn on the canvas made for it, as rows of red, green and blue.
template <typename Draw>
std::vector<std::vector<uint8_t>> PrintPages(const DiffTextLines& result, const Rect& page, Draw&& draw) {
    PagePrinter printer(std::make_shared<CKonfaConfig>(), result);
    std::vector<std::vector<uint8_t>> pages;
    draw(printer, page, pages);
    return pages;
}

std::vector<std::vector<uint8_t>> OnCairo(const DiffTextLines& result, const Rect& page) {
    return PrintPages(result, page, [](PagePrinter& printer, const Rect& area, auto& pages) {
        CairoCanvas canvas(area.right, area.bottom, GetDisplayDpi(), ScreenResolution());
        PrintDevice device{canvas, 96, 96, 1.0, area};
        PrintJobInfo job;
        printer.BeginPrinting(device, job, 100, false, 1, true, true);
        for (int number = 1; number <= job.lastPage; ++number) {
            canvas.ResetClip();
            canvas.FillRect(area, MakeRgb(255, 255, 255));
            job.currentPage = number;
            printer.PrintPage(device, job, false, false, 1, true, true);
            pages.emplace_back();
            canvas.ReadRgb(pages.back());
        }
    });
}

std::vector<std::vector<uint8_t>> OnBitmaps(const DiffTextLines& result, const Rect& page) {
    return PrintPages(result, page, [](PagePrinter& printer, const Rect& area, auto& pages) {
        wxBitmap bitmap(area.right, area.bottom, 24);
        PrintJobInfo job;
        {
            wxMemoryDC dc(bitmap);
            WxCanvas canvas(dc);
            PrintDevice device{canvas, 96, 96, 1.0, area};
            printer.BeginPrinting(device, job, 100, false, 1, true, true);
        }
        for (int number = 1; number <= job.lastPage; ++number) {
            {
                wxMemoryDC dc(bitmap);
                WxCanvas canvas(dc);
                canvas.FillRect(area, MakeRgb(255, 255, 255));
                PrintDevice device{canvas, 96, 96, 1.0, area};
                job.currentPage = number;
                printer.PrintPage(device, job, false, false, 1, true, true);
            }
            const wxImage image = bitmap.ConvertToImage();
            pages.emplace_back(image.GetData(),
                               image.GetData() + static_cast<size_t>(area.right) * area.bottom * 3);
        }
    });
}

TEST(CairoCanvas, PrintedPagesComeOutAsOnAWindowBitmap) {
    const std::unique_ptr<DiffTextLines> result = MixedComparison();
    const Rect page{0, 0, 640, 480};
    const auto expected = OnBitmaps(*result, page);
    const auto painted = OnCairo(*result, page);
    ASSERT_GE(expected.size(), 3u);
    ASSERT_EQ(painted.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Text, colours and lines land on the same pixels. Only the anti-aliased line joining two brackets is
        // sampled apart (the toolkit's graphics context rasterises it on a coarser grid): its pixels and the
        // corners it meets are a few grey levels off. A text, font or colour gone wrong is off by far more.
        size_t differing = 0;
        int largest = 0;
        for (size_t p = 0; p + 2 < expected[i].size(); p += 3) {
            int difference = 0;
            for (size_t c = 0; c < 3; ++c)
                difference = std::max(difference, std::abs(expected[i][p + c] - painted[i][p + c]));
            differing += difference != 0 ? 1 : 0;
            largest = std::max(largest, difference);
        }
        EXPECT_LE(differing, expected[i].size() / 3 / 100) << "page " << i + 1;
        EXPECT_LE(largest, 24) << "page " << i + 1;
    }
}

TEST(CairoCanvas, PagesPaintedOnAnotherThreadEqualThoseOfThisOne) {
    const std::unique_ptr<DiffTextLines> result = MixedComparison();
    const Rect page{0, 0, 500, 400};
    const auto here = OnCairo(*result, page);
    auto there = std::async(std::launch::async, [&] { return OnCairo(*result, page); });
    auto beside = std::async(std::launch::async, [&] { return OnCairo(*result, page); });
    EXPECT_EQ(there.get(), here);
    EXPECT_EQ(beside.get(), here);
    // The pages show something: the changed lines' colours are on them.
    ASSERT_FALSE(here.empty());
    size_t white = 0;
    for (size_t p = 0; p + 2 < here[0].size(); p += 3)
        white += here[0][p] == 255 && here[0][p + 1] == 255 && here[0][p + 2] == 255 ? 1 : 0;
    EXPECT_LT(white, here[0].size() / 3);
}

} // namespace
} // namespace ondrix::konfa
