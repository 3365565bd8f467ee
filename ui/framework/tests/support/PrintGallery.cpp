// konfa-print-gallery OUTPUT_FOLDER SUFFIX: the print preview of a two-page comparison with its header and
// footer, the two toolbars of a first start and the path fields of a comparison, each written as a PNG
// (NAME-SUFFIX.png) for anyone to look at without a desktop.

#include "engine/text/DiffTextLines.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/FilePrintout.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/PathEdit.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/framework/ToolBars.h"
#include "ui/framework/tests/support/GalleryCapture.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/print.h>
#include <wx/printdlg.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace ondrix::konfa;

namespace {

using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

// Expects texts without a line end and adds one to each, so every text becomes exactly one line.
// The input is read as UTF-8, which the umlauts of the demo text need.
engine::LineChunkList ToLines(const std::vector<std::string>& texts) {
    engine::LineChunkList lines;
    for (const std::string& text : texts)
        lines.PushBack(engine::Line(ondrix::platform::Utf8ToUtf16(text + "\n"), 1));
    return lines;
}

// A program and its revision, long enough for two pages.
std::unique_ptr<engine::DiffTextLines> DemoComparison() {
    std::vector<std::string> left, right;
    // Both sides start from the same 45 lines, so the edits below are the only differences.
    for (int i = 0; i < 45; ++i) {
        std::string line =
            "    total += weight[" + std::to_string(i) + "] * value(" + std::to_string(i) + ");";
        left.push_back(line);
        right.push_back(line);
    }
    // The header has five lines on the left and six on the right. Statement i therefore stands at
    // index 5 + i on the left and 6 + i on the right, and the edits below rely on that.
    left.insert(left.begin(), {"#include <stdio.h>", "", "int main(void)", "{", "    double total = 0;"});
    right.insert(right.begin(), {"#include <stdio.h>", "#include <math.h>", "", "int main(void)", "{",
                                 "    double total = 0.0;"});
    // Index 20 is where statement 15 stands, so the two extra lines end up between statements 14
    // and 15.
    left.insert(left.begin() + 20, {"    /* the old rounding */", "    total = (int)total;"});
    // Index 30 less the six header lines is statement 24, the one rewritten here. A longer or
    // shorter header would make this replace another statement.
    right[30] = "    total += weight[24] * value(24) / 2.0; /* halved */";
    // Appended last so the indices above stay valid. The left side ends with 5 + 45 + 2 + 3 = 55
    // lines and the right with 6 + 45 + 3 = 54.
    left.insert(left.end(), {"    printf(\"Total: %g\\n\", total);", "    return 0;", "}"});
    right.insert(right.end(), {"    printf(\"Grüße, total: %.2f\\n\", round(total));", "    return 0;", "}"});
    auto result = std::make_unique<engine::DiffTextLines>();
    result->lines[0] = ToLines(left);
    result->lines[1] = ToLines(right);
    // Has to follow the two assignments, as it works on the lines stored in the result.
    result->RunComparison();
    return result;
}

// Supplies the printing code with a fixed two-sided comparison and fixed texts. Each instance
// builds and owns its own comparison.
class DemoPrinter : public CFilePrinter {
public:
    explicit DemoPrinter(std::shared_ptr<const CKonfaConfig> config)
        : CFilePrinter(std::move(config)), m_result(DemoComparison()) {}
    // The pointer is only lent and stays valid as long as the printer.
    const engine::DiffTextLines* GetComparisonResult() const override { return m_result.get(); }
    std::u16string GetSummaryText() const override { return u"4 changes"; }
    std::u16string GetSidePath(int side) const override {
        return side == 0 ? u"/home/user/src/total.c" : side == 1 ? u"/home/user/src/total-new.c" : u"";
    }
    std::u16string GetSideBasename(int side) const override {
        return side == 0 ? u"total.c" : u"total-new.c";
    }
    std::u16string GetSideTitle(int) const override { return u""; }
    bool IsThreeWayComparison() const override { return false; }

private:
    std::unique_ptr<engine::DiffTextLines> m_result;
};

// The preview frame with its zoom box showing the zoom the gallery sets.
class PreviewFrame : public wxPreviewFrame {
public:
    using wxPreviewFrame::wxPreviewFrame;
    // Changes only what the zoom box displays; the scale of the page is set on the preview itself.
    // The box exists after Initialize, hence the null check and the call order in main.
    void ShowZoom(int percent) {
        if (m_controlBar != nullptr)
            m_controlBar->SetZoomControl(percent);
    }
};

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-print-gallery", out, suffix))
        return 2;
    int status = 0;
    {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        auto config = std::make_shared<CKonfaConfig>();
        SetGlobalResources(std::make_shared<CGlobalResources>(config));

        // One printer serves the preview and one the actual printing. Both are declared before the
        // preview, so they outlast the printouts built on them.
        DemoPrinter printer(config), previewPrinter(config);
        wxPrintDialogData printData;
        printData.GetPrintData().SetPaperId(wxPAPER_A4);
        // wxPrintPreview takes ownership of both printouts and deletes them.
        auto* preview =
            new wxPrintPreview(new CFilePrintout(previewPrinter, GetFilePrintOptions(*config)),
                               new CFilePrintout(printer, GetFilePrintOptions(*config)), &printData);
        if (!preview->IsOk()) {
            fprintf(stderr, "no print preview\n");
            status = 1;
            // No frame has taken over the preview in this branch, so it has to be deleted here.
            delete preview;
        } else {
            auto* frame = new PreviewFrame(preview, nullptr, "konfa print preview", wxPoint(0, 0),
                                           wxSize(ScaleSize(620), ScaleSize(590)));
            // Creates the preview canvas and the control bar, so it must run before ShowZoom and
            // Show.
            frame->Initialize();
            preview->SetZoom(45); // the whole page, header and footer included
            frame->ShowZoom(45);
            frame->Show();
            Settle();
            if (!SaveWindow(frame, out / ("print-preview-" + suffix + ".png")))
                status = 1;
            // Closed and not destroyed directly, because the close handler of wxPreviewFrame also
            // deletes the preview it owns.
            frame->Close(true);
            Settle();
        }

        // The two toolbars of a first start in their bar manager.
        auto* barFrame = new wxFrame(nullptr, wxID_ANY, "konfa toolbars", wxPoint(0, 0),
                                     wxSize(ScaleSize(900), ScaleSize(160)));
        {
            // The manager has its own block so that it is gone before the frame it manages is
            // destroyed.
            wxAuiManager bars(barFrame);
            // An empty panel takes the centre, leaving the toolbars to be arranged around it.
            bars.AddPane(new wxPanel(barFrame), wxAuiPaneInfo().CenterPane());
            CToolBarManager manager;
            int id = IDR_TOOLBAR0;
            // The toolbars get consecutive ids in layout order: the first is IDR_TOOLBAR0, the
            // second one more.
            for (const ToolBarLayout& layout : GetDefaultToolBarLayouts())
                manager.CreateToolBar(bars, barFrame, id++, wxSize(ScaleSize(16), ScaleSize(16)), layout);
            // Added panes take their places only when Update is called.
            bars.Update();
            barFrame->Show();
            Settle();
            if (!SaveWindow(barFrame, out / ("toolbars-" + suffix + ".png")))
                status = 1;
            // wxAuiManager must be detached from its frame before the frame is destroyed.
            bars.UnInit();
        }
        barFrame->Destroy();
        Settle();

        // Two path fields with their buttons, one filled and one empty with its placeholder.
        auto* pathFrame = new wxFrame(nullptr, wxID_ANY, "konfa path fields", wxPoint(0, 0),
                                      wxSize(ScaleSize(760), ScaleSize(90)));
        auto* pathRoot = new wxPanel(pathFrame);
        // Shown before it has any fields, because the client width read below is final only after
        // the window has been laid out.
        pathFrame->Show();
        Settle();
        int width = pathRoot->GetClientSize().GetWidth();
        // The 18 units are the left margin, the gap and the right margin of 6 each. At scale 1 a
        // client width of 760 gives fields of 371, the second from 383 to 754.
        int fieldWidth = (width - ScaleSize(18)) / 2;
        // The temporary text control exists only to ask for its natural height and is gone at the
        // end of the statement.
        int fieldHeight = std::max(ScaleSize(30), wxTextCtrl(pathRoot, wxID_ANY).GetBestSize().GetHeight());
        const std::pair<int, std::u16string> sides[] = {{0, u"/home/user/src/total.c"}, {1, u""}};
        for (const auto& [side, text] : sides) {
            auto* field = new CEnhancedEdit(nullptr);
            // The first three ids of the two sides are 160 apart and the last is 1 apart: side 1
            // gets 2289, 2286, 2288 and 2459.
            field->CreatePanelPathEdit(pathRoot, wxFont(), 2129 + side * 160, 2126 + side * 160,
                                       2128 + side * 160, 2458 + side);
            field->LoadButtonImages();
            // Given to both fields, but it shows only where the text is empty, which is side 1.
            field->SetPlaceholderText(u"Type or drop a file here");
            field->SetPanelPathBarContext(text, nullptr);
            field->PositionPanelPathBar(ScaleSize(6) + side * (fieldWidth + ScaleSize(6)), ScaleSize(6),
                                        fieldWidth, fieldHeight);
        }
        Settle();
        if (!SaveWindow(pathFrame, out / ("path-fields-" + suffix + ".png")))
            status = 1;
        pathFrame->Destroy();
        Settle();
    }
    wxEntryCleanup();
    return status;
}
