// The painter of slide-show pictures: the printed pages of a text comparison drawn into pixels of the slide
// size.
#include "ui/reports/SlidePainter.h"

#include "reports/ReportSource.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/CairoCanvas.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/FilePrinter.h"
#include "ui/framework/GlobalResources.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace ondrix::konfa {

namespace {

// What a report reads of the program when it starts: taken on the user-interface thread, where the program
// changes it, and used on the report's thread.
struct ProgramState {
    std::shared_ptr<const CKonfaConfig> config;
    std::array<std::optional<LogFont>, 4> fonts;
    int fontDpi = 96;
    double textResolution = 96;
};

// What the page renderer asks of the comparison, answered from the report's source.
class SlidePrinter : public CFilePrinter {
public:
    SlidePrinter(const IReportSource& source, const ProgramState& state, Rect page)
        : CFilePrinter(state.config), m_source(source), m_fonts(state.fonts), m_page(page) {}

    LogFont CreatePrinterFont(const PrintDevice&, const LogFont& screenFont, int scalePercent) override {
        LogFont font = screenFont;
        font.height =
            static_cast<int32_t>(std::lround(screenFont.height * static_cast<double>(scalePercent) / 100));
        font.width =
            static_cast<int32_t>(std::lround(screenFont.width * static_cast<double>(scalePercent) / 100));
        return font;
    }
    std::optional<LogFont> GetScreenFont(int state) const override {
        return state >= 0 && state < 4 ? m_fonts[static_cast<size_t>(state)] : std::nullopt;
    }
    // A report cancelled while its comparison is laid out ends within a slice of the layout.
    bool IsLayoutCancelled() const override { return m_cancelled && m_cancelled(); }
    void SetCancelled(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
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
    std::array<std::optional<LogFont>, 4> m_fonts;
    Rect m_page;
    std::function<bool()> m_cancelled;
};

// Runs the call on the user-interface thread and waits for it; where there is none (a script's process) or
// on it, runs it at once. From another thread the call waits in the event queue; when the report is
// cancelled before it started, it is dropped and false returned.
bool RunOnUiThread(const std::function<void()>& call, const std::function<bool()>& cancelled) {
    if (wxTheApp == nullptr || wxThread::IsMain()) {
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

ProgramState ReadProgramState(const CKonfaConfig& settings) {
    ProgramState state;
    state.config = std::make_shared<CKonfaConfig>(settings);
    if (std::shared_ptr<CGlobalResources> resources = GetGlobalResources())
        for (int i = 0; i < 4; ++i)
            state.fonts[static_cast<size_t>(i)] = resources->GetStateFont(i);
    state.fontDpi = GetDisplayDpi();
    // Text is laid out at the screen's font resolution, as the program's windows lay it out.
    const double resolution = wxTheApp != nullptr ? GetScreenTextResolution() : 0;
    state.textResolution = resolution > 0 ? resolution : state.fontDpi;
    return state;
}

class ImageSlidePainter : public ISlidePainter {
public:
    ImageSlidePainter(const IReportSource& source, const CKonfaConfig& settings)
        : m_source(source), m_settings(settings) {}
    ~ImageSlidePainter() override { EndSlides(); }

    int BeginSlides(const SlideLayoutOptions& options, const std::function<bool()>& cancelled) override {
        EndSlides();
        ProgramState state;
        if (!RunOnUiThread([&] { state = ReadProgramState(m_settings); }, cancelled))
            return 0;
        m_options = options;
        const Rect page{0, 0, static_cast<int>(options.width), static_cast<int>(options.height)};
        m_canvas =
            std::make_unique<CairoCanvas>(page.right, page.bottom, state.fontDpi, state.textResolution);
        m_printer = std::make_unique<SlidePrinter>(m_source, state, page);
        m_printer->SetCancelled(cancelled);
        PrintDevice device{*m_canvas, 96, 96, 1.0, page};
        PrintJobInfo job;
        job.maxPage = 65535;
        m_printer->BeginPrinting(device, job, options.textScale, options.onlyPagesWithChanges,
                                 options.wrapMode, options.showLineNumbers, false);
        return std::min(m_printer->CountPrintedPages(options.onlyPagesWithChanges), job.maxPage);
    }

    bool PaintSlide(int index, SlidePixels& pixels, const std::function<bool()>&) override {
        if (!m_printer)
            return false;
        const Rect page{0, 0, static_cast<int>(m_options.width), static_cast<int>(m_options.height)};
        m_canvas->ResetClip();
        m_canvas->FillRect(page, MakeRgb(255, 255, 255));
        PrintDevice device{*m_canvas, 96, 96, 1.0, page};
        PrintJobInfo job;
        job.maxPage = 65535;
        job.currentPage = index + 1;
        m_printer->PrintPage(device, job, false, m_options.onlyPagesWithChanges, m_options.wrapMode,
                             m_options.showLineNumbers, false);
        pixels.width = static_cast<uint32_t>(m_canvas->GetWidth());
        pixels.height = static_cast<uint32_t>(m_canvas->GetHeight());
        m_canvas->ReadRgb(pixels.rgb);
        return true;
    }

    void EndSlides() override {
        if (m_printer)
            m_printer->EndPrinting();
        m_printer.reset();
        m_canvas.reset();
    }

private:
    const IReportSource& m_source;
    const CKonfaConfig& m_settings;
    SlideLayoutOptions m_options;
    std::unique_ptr<CairoCanvas> m_canvas;
    std::unique_ptr<SlidePrinter> m_printer;
};

} // namespace

SlidePainterFactory MakeSlidePainterFactory() {
    return [](const IReportSource& source, const CKonfaConfig& settings) -> std::unique_ptr<ISlidePainter> {
        return std::make_unique<ImageSlidePainter>(source, settings);
    };
}

} // namespace ondrix::konfa
