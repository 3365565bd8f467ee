// The painter of slide-show pictures: the printed pages of a text comparison drawn into a bitmap of the slide
// size.
#include "ui/reports/SlidePainter.h"

#include "reports/ReportSource.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/FilePrinter.h"
#include "ui/framework/WxCanvas.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/rawbmp.h>
#include <wx/thread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace ondrix::konfa {

namespace {

// What the page renderer asks of the comparison, answered from the report's source.
class SlidePrinter : public CFilePrinter {
public:
    SlidePrinter(const IReportSource& source, std::shared_ptr<const CKonfaConfig> config, Rect page)
        : CFilePrinter(std::move(config)), m_source(source), m_page(page) {}

    LogFont CreatePrinterFont(const PrintDevice&, const LogFont& screenFont, int scalePercent) override {
        LogFont font = screenFont;
        font.height =
            static_cast<int32_t>(std::lround(screenFont.height * static_cast<double>(scalePercent) / 100));
        font.width =
            static_cast<int32_t>(std::lround(screenFont.width * static_cast<double>(scalePercent) / 100));
        return font;
    }
    const engine::DiffTextLines* GetComparisonResult() const override { return &m_source.GetResult(); }
    std::u16string GetSummaryText() const override { return {}; }
    // Slides have no margins.
    Rect GetPageRect(const PrintDevice&) const override { return m_page; }
    Rect GetPrintableRect(const PrintDevice&) const override { return m_page; }
    std::u16string GetSidePath(int side) const override {
        return side >= 0 && side < 3 ? m_source.GetUrl(side) : std::u16string();
    }
    std::u16string GetSideBasename(int side) const override {
        const std::u16string path = GetSidePath(side);
        const size_t slash = path.find_last_of(u"/\\");
        return slash == std::u16string::npos ? path : path.substr(slash + 1);
    }
    std::u16string GetSideTitle(int side) const override {
        if (side < 0 || side > 2)
            return {};
        const std::u16string title = m_source.GetTitle(side);
        return title.empty() ? GetSidePath(side) : title;
    }
    bool IsThreeWayComparison() const override { return m_source.IsThreeWay(); }

private:
    const IReportSource& m_source;
    Rect m_page;
};

// The bitmap, its device context and the laid-out pages; made, used and dropped on the user-interface
// thread only.
struct Drawing {
    std::unique_ptr<wxBitmap> bitmap;
    std::unique_ptr<wxMemoryDC> dc;
    std::unique_ptr<WxCanvas> canvas;
    std::unique_ptr<SlidePrinter> printer;
    SlideLayoutOptions options;
};

// The bitmap's pixels as rows of red, green and blue, read in place (a copy through an image costs as much
// again as drawing the page).
void ReadPixels(wxBitmap& bitmap, SlidePixels& pixels) {
    pixels.width = static_cast<uint32_t>(bitmap.GetWidth());
    pixels.height = static_cast<uint32_t>(bitmap.GetHeight());
    pixels.rgb.resize(static_cast<size_t>(pixels.width) * pixels.height * 3);
    wxNativePixelData data(bitmap);
    if (!data) {
        const wxImage image = bitmap.ConvertToImage();
        const unsigned char* bytes = image.GetData();
        std::copy(bytes, bytes + pixels.rgb.size(), pixels.rgb.begin());
        return;
    }
    wxNativePixelData::Iterator row(data);
    uint8_t* out = pixels.rgb.data();
    for (uint32_t y = 0; y < pixels.height; ++y) {
        wxNativePixelData::Iterator pixel = row;
        for (uint32_t x = 0; x < pixels.width; ++x, ++pixel) {
            *out++ = pixel.Red();
            *out++ = pixel.Green();
            *out++ = pixel.Blue();
        }
        row.OffsetY(data, 1);
    }
}

// Runs the call on the user-interface thread and waits for it. From another thread the call waits in the
// event queue; when the report is cancelled before it started, it is dropped and false returned.
bool RunOnUiThread(const std::function<void()>& call, const std::function<bool()>& cancelled) {
    if (wxThread::IsMain() || wxTheApp == nullptr) {
        call();
        return true;
    }
    struct Handoff {
        std::mutex mutex;
        std::condition_variable ended;
        bool started = false;
        bool done = false;
        bool abandoned = false;
        std::function<void()> call;
    };
    auto handoff = std::make_shared<Handoff>();
    handoff->call = call;
    wxTheApp->CallAfter([handoff] {
        {
            std::lock_guard<std::mutex> lock(handoff->mutex);
            if (handoff->abandoned)
                return;
            handoff->started = true;
        }
        handoff->call();
        std::lock_guard<std::mutex> lock(handoff->mutex);
        handoff->done = true;
        handoff->ended.notify_all();
    });
    std::unique_lock<std::mutex> lock(handoff->mutex);
    while (!handoff->done) {
        if (!handoff->started && cancelled && cancelled()) {
            handoff->abandoned = true;
            return false;
        }
        handoff->ended.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

class WxSlidePainter : public ISlidePainter {
public:
    WxSlidePainter(const IReportSource& source, const CKonfaConfig& settings)
        : m_source(source), m_settings(settings) {}
    ~WxSlidePainter() override { EndSlides(); }

    int BeginSlides(const SlideLayoutOptions& options, const std::function<bool()>& cancelled) override {
        int count = 0;
        auto drawing = std::make_shared<Drawing>();
        const bool ran = RunOnUiThread(
            [&, drawing] {
                drawing->options = options;
                const Rect page{0, 0, static_cast<int>(options.width), static_cast<int>(options.height)};
                // The settings are read here, where the program changes them.
                drawing->printer = std::make_unique<SlidePrinter>(
                    m_source, std::make_shared<CKonfaConfig>(m_settings), page);
                drawing->bitmap = std::make_unique<wxBitmap>(page.right, page.bottom, 24);
                drawing->dc = std::make_unique<wxMemoryDC>(*drawing->bitmap);
                drawing->canvas = std::make_unique<WxCanvas>(*drawing->dc);
                PrintDevice device{*drawing->canvas, 96, 96, 1.0, page};
                PrintJobInfo job;
                job.maxPage = 65535;
                drawing->printer->BeginPrinting(device, job, options.textScale, options.onlyPagesWithChanges,
                                                options.wrapMode, options.showLineNumbers, false);
                count =
                    std::min(drawing->printer->CountPrintedPages(options.onlyPagesWithChanges), job.maxPage);
            },
            cancelled);
        m_drawing = drawing;
        return ran ? count : 0;
    }

    bool PaintSlide(int index, SlidePixels& pixels, const std::function<bool()>& cancelled) override {
        std::shared_ptr<Drawing> drawing = m_drawing;
        if (!drawing)
            return false;
        return RunOnUiThread(
            [&, drawing] {
                const SlideLayoutOptions& options = drawing->options;
                const Rect page{0, 0, static_cast<int>(options.width), static_cast<int>(options.height)};
                drawing->canvas->ResetClip();
                drawing->canvas->FillRect(page, MakeRgb(255, 255, 255));
                PrintDevice device{*drawing->canvas, 96, 96, 1.0, page};
                PrintJobInfo job;
                job.maxPage = 65535;
                job.currentPage = index + 1;
                drawing->printer->PrintPage(device, job, false, options.onlyPagesWithChanges,
                                            options.wrapMode, options.showLineNumbers, false);
                // The bitmap is read once the device context has let go of it.
                drawing->canvas.reset();
                drawing->dc->SelectObject(wxNullBitmap);
                ReadPixels(*drawing->bitmap, pixels);
                drawing->dc->SelectObject(*drawing->bitmap);
                drawing->canvas = std::make_unique<WxCanvas>(*drawing->dc);
            },
            cancelled);
    }

    void EndSlides() override {
        std::shared_ptr<Drawing> drawing = std::move(m_drawing);
        if (!drawing)
            return;
        // Dropped where it was made; nobody waits for that.
        if (wxThread::IsMain() || wxTheApp == nullptr) {
            drawing->printer->EndPrinting();
            return;
        }
        wxTheApp->CallAfter([drawing]() mutable {
            if (drawing->printer)
                drawing->printer->EndPrinting();
            drawing.reset();
        });
    }

private:
    const IReportSource& m_source;
    const CKonfaConfig& m_settings;
    std::shared_ptr<Drawing> m_drawing;
};

} // namespace

SlidePainterFactory MakeSlidePainterFactory() {
    return [](const IReportSource& source, const CKonfaConfig& settings) -> std::unique_ptr<ISlidePainter> {
        return std::make_unique<WxSlidePainter>(source, settings);
    };
}

} // namespace ondrix::konfa
