// Printing the file comparisons of the folder window's selected rows, one after another.
#include "documents/DocumentBase.h"
#include "documents/FileComparisonDocBase.h"
#include "documents/FileComparisonJobs.h"
#include "documents/UpdateHints.h"
#include "folderscan/ComparisonGroups.h"
#include "ui/folderview/FolderComparisonView.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/mainframe/MainFrame.h"

#include <wx/utils.h>

namespace ondrix::konfa {

namespace {

// Closes a printed comparison with its window, as closing its tab does; a document without a window of
// the frame's closes alone.
void ClosePrintedComparison(CMainFrame* frame, CDocument& comparison) {
    wxWindow* host = dynamic_cast<wxWindow*>(comparison.GetFirstView());
    while (host != nullptr && dynamic_cast<CComparisonWindow*>(host) == nullptr) {
        host = host->GetParent();
    }
    if (frame != nullptr && host != nullptr) {
        frame->CloseComparisonWindow(static_cast<CComparisonWindow*>(host));
    } else {
        comparison.OnCloseDocument();
    }
}

} // namespace

int CFolderComparisonView::OnPrintSelectedComparisons() {
    wxBusyCursor wait;
    // The comparisons open in the main window that shows this one.
    auto* frame = dynamic_cast<IComparisonFrame*>(wxGetTopLevelParent(this));
    if (frame == nullptr) {
        return 0;
    }
    const std::vector<std::array<std::u16string, 3>> comparisons = CollectRowComparisons(
        m_list->GetResults()->rows, [this](const ResultNode* node) { return m_list->IsRowSelected(node); });
    IApplicationServices& services = GetApplicationServices();
    int printed = 0;
    for (const std::array<std::u16string, 3>& paths : comparisons) {
        const std::u16string third = m_threeWay ? paths[2] : std::u16string();
        const SideLocation locations[3] = {{paths[0]}, {paths[1]}, {third}};
        auto* docTemplate = dynamic_cast<CKonfaDocTemplate*>(services.FindDocTemplateForPaths(locations));
        CDocument* created = docTemplate != nullptr ? docTemplate->CreateComparison(*frame) : nullptr;
        auto* comparison = dynamic_cast<CFileComparisonDocBase*>(created);
        if (comparison == nullptr) {
            if (created != nullptr) {
                created->OnCloseDocument();
            }
            continue;
        }
        comparison->UpdateAllViews(nullptr, PackUpdate(UpdateHint::NewDocument));
        comparison->UpdateAllViews(nullptr,
                                   PackUpdate(third.empty() ? UpdateHint::TwoSides : UpdateHint::ThreeSides));
        // Compared at once, so the print has its result to print.
        comparison->Compare(paths[0], paths[1], third, request::Synchronous | request::RefreshAfterStart);
        // A comparison that cannot be printed, or whose print was cancelled, stays open for the user and
        // ends the run.
        if (comparison->GetFirstView() == nullptr || !comparison->QueryFirstView(false)) {
            break;
        }
        ClosePrintedComparison(dynamic_cast<CMainFrame*>(wxGetTopLevelParent(this)), *comparison);
        ++printed;
    }
    return printed;
}

} // namespace ondrix::konfa
