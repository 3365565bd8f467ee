// Asking before comparison windows close: saving their modified sides and showing them again.
#include "app/KonfaApp.h"
#include "documents/FileComparisonDocBase.h"
#include "ui/framework/PanelComparisonView.h"
#include "ui/mainframe/MainFrame.h"

namespace ondrix::konfa {

bool ConfirmComparisonClose(CComparisonWindow* window, IUserQuestions& questions) {
    auto* document = dynamic_cast<CFileComparisonDocBase*>(window->GetDocument());
    if (document == nullptr)
        return true;
    // A view that answers for its panels lets the document ask; otherwise the question is asked here,
    // one row per changed side, and the ticked sides are written by the view.
    if (dynamic_cast<IPanelComparisonView*>(window->GetView()) != nullptr)
        return document->SaveModified();
    auto* view = dynamic_cast<CPanelComparisonView*>(window->GetView());
    if (view == nullptr || !document->IsModified())
        return true;
    std::vector<IUserQuestions::SaveRow> rows;
    std::vector<int> sides;
    for (int side = 0; side < view->GetPanelCount(); ++side) {
        if (document->IsSideModified(side)) {
            rows.push_back({document->GetSideUrl(side), true});
            sides.push_back(side);
        }
    }
    if (rows.empty())
        return true;
    switch (questions.AskSaveChanges(u"", rows)) {
    case MessageAnswer::Cancel:
        return false;
    case MessageAnswer::No:
        return true;
    default:
        break;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].ticked)
            continue;
        view->SaveSide(sides[i], false, rows[i].url);
        if (document->IsSideModified(sides[i]))
            return false; // not written: the window stays
    }
    return true;
}

bool SaveAllModifiedSides(const std::vector<CComparisonWindow*>& windows) {
    bool all = true;
    for (CComparisonWindow* window : windows) {
        auto* document = dynamic_cast<CFileComparisonDocBase*>(window->GetDocument());
        auto* view = dynamic_cast<CPanelComparisonView*>(window->GetView());
        if (document == nullptr || view == nullptr)
            continue;
        for (int side = 0; side < view->GetPanelCount(); ++side) {
            if (!document->IsSideModified(side))
                continue;
            view->SaveSide(side, false, u"");
            if (document->IsSideModified(side))
                all = false;
        }
    }
    return all;
}

void RedisplayComparisonWindows(const std::vector<CComparisonWindow*>& windows) {
    for (CComparisonWindow* window : windows) {
        if (auto* view = dynamic_cast<CPanelComparisonView*>(window->GetView()))
            view->ShowWithNewSettings();
    }
}

} // namespace ondrix::konfa
