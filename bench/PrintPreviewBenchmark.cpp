// konfa-bench-printpreview [LINES]: the print preview of a two-way text comparison of LINES lines (200,000
// unless given), one line in 50 changed and a few inserted, with wrapping off and on. Times, for each, the
// preview from its creation to its first page on the screen (the whole comparison is paginated first) and
// then moving to later pages (median and slowest of 20). Run on a display (scripts/run-under-xvfb 1 96 ...).

#include "engine/text/DiffTextLines.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/FilePrintout.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/print.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace ondrix::konfa;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Adds the line end that the generated strings lack.
engine::LineChunkList ToLines(const std::vector<std::u16string>& text) {
    engine::LineChunkList lines;
    for (const std::u16string& line : text)
        lines.PushBack(engine::Line(line + u"\n", 1));
    return lines;
}

// Supplies the comparison and fixed names in place of a comparison window. Both printers of a pass
// share one result, which lives as long as any of them holds it.
class BenchPrinter : public CFilePrinter {
public:
    BenchPrinter(std::shared_ptr<const CKonfaConfig> config, std::shared_ptr<engine::DiffTextLines> result)
        : CFilePrinter(std::move(config)), m_result(std::move(result)) {}
    const engine::DiffTextLines* GetComparisonResult() const override { return m_result.get(); }
    std::u16string GetSummaryText() const override { return u"changes"; }
    std::u16string GetSidePath(int side) const override {
        return side == 0 ? u"/bench/left.c" : u"/bench/right.c";
    }
    std::u16string GetSideBasename(int side) const override { return side == 0 ? u"left.c" : u"right.c"; }
    std::u16string GetSideTitle(int) const override { return u""; }
    bool IsThreeWayComparison() const override { return false; }

private:
    std::shared_ptr<engine::DiffTextLines> m_result;
};

// Builds both sides from the line number alone, so each run compares the same text. For 200,000
// lines, 4,000 are changed and 201 are inserted on the right, which ends with 200,201 lines.
std::shared_ptr<engine::DiffTextLines> MakeComparison(long count) {
    std::vector<std::u16string> left, right;
    for (long i = 0; i < count; ++i) {
        // Lines of source-like length, some long enough to wrap in a half-page column.
        std::string text = "    value_" + std::to_string(i) + " = compute(" + std::to_string(i * 7 % 1000) +
                           ", table[" + std::to_string(i % 97) + "]);";
        if (i % 13 == 0)
            text += " // a longer comment that runs past the width of half a page when it is printed";
        std::u16string line(text.begin(), text.end());
        left.push_back(line);
        right.push_back(i % 50 == 7 ? line + u" changed" : line);
        if (i % 997 == 3)
            right.push_back(u"    inserted();");
    }
    auto result = std::make_shared<engine::DiffTextLines>();
    // Index 0 is the left side and 1 the right, as in GetSidePath; both must be filled before the
    // comparison runs.
    result->lines[0] = ToLines(left);
    result->lines[1] = ToLines(right);
    result->RunComparison();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    long lines = argc > 1 ? std::atol(argv[1]) : 200000;
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 2;
    wxTheApp->CallOnInit();
    {
        auto config = std::make_shared<CKonfaConfig>();
        // The time printed from here includes generating the text as well as comparing it.
        Clock::time_point made = Clock::now();
        std::shared_ptr<engine::DiffTextLines> result = MakeComparison(lines);
        std::printf("lines=%ld compared in %.0f ms\n", lines, Ms(Clock::now() - made));
        // 0 is the pass without wrapping and 3 the one with it. Both reuse the same comparison, so
        // only the layout differs.
        for (int wrapOptions : {0, 3}) {
            // Declared outside the preview because the printouts are built on them: they must
            // outlive the frame, which is closed at the end of each pass.
            BenchPrinter printer(config, result), previewPrinter(config, result);
            FilePrintOptions options;
            options.wrapOptions = wrapOptions;
            wxPrintDialogData data;
            data.GetPrintData().SetPaperId(wxPAPER_A4);
            // Started before the printouts are made, so that all the layout work falls into the
            // first-page figure.
            Clock::time_point start = Clock::now();
            // The first printout draws the preview and the second would serve the Print button.
            // wxPrintPreview takes ownership of both, and the frame in turn of the preview.
            auto* preview = new wxPrintPreview(new CFilePrintout(previewPrinter, options),
                                               new CFilePrintout(printer, options), &data);
            if (!preview->IsOk()) {
                std::fprintf(stderr, "the preview cannot be made\n");
                return 1;
            }
            auto* frame = new wxPreviewFrame(preview, nullptr, "preview", wxPoint(0, 0), wxSize(700, 900));
            // Creates the canvas and the control bar, so it has to come before Show.
            frame->Initialize();
            frame->Show();
            // The first page is on the screen once the frame has painted it.
            frame->Update();
            wxYield();
            double first = Ms(Clock::now() - start);
            int pages = preview->GetMaxPage();
            std::vector<double> later;
            // Skipped for a single page, where there is nothing to move to; the report then prints
            // 0.0 for later pages.
            for (int i = 1; i <= 20 && pages > 1; ++i) {
                // Spreads twenty stops evenly up to the last page: with 101 pages they are 6, 11
                // and so on to 101. Below 21 pages some stops repeat. The wide type keeps the
                // product from overflowing.
                int page = 1 + static_cast<int>(static_cast<long long>(i) * (pages - 1) / 20);
                Clock::time_point before = Clock::now();
                preview->SetCurrentPage(page);
                // Forces the paint now, so the sample includes drawing the page and not just
                // selecting it.
                frame->Update();
                wxYield();
                later.push_back(Ms(Clock::now() - before));
            }
            // Sorted for both figures below: index 10 of the twenty is the median and the last is
            // the slowest.
            std::sort(later.begin(), later.end());
            std::printf("wrap=%s pages=%d first page %.0f ms; later pages median %.1f ms, slowest %.1f ms\n",
                        wrapOptions != 0 ? "on" : "off", pages, first,
                        later.empty() ? 0.0 : later[later.size() / 2], later.empty() ? 0.0 : later.back());
            // A forced close cannot be refused. The yield lets the deferred destruction of the
            // frame, the preview and the printouts happen while this pass's printers still exist.
            frame->Close(true);
            wxYield();
        }
    }
    wxEntryCleanup();
    return 0;
}
