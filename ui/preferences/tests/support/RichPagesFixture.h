// The preferences dialog with all its pages over a settings table of its own, for the rich pages' tests.
#pragma once

#include "platform/registry/RegistryStore.h"
#include "ui/mainframe/tests/support/DialogTestFixture.h"
#include "ui/preferences/PreferencePages.h"
#include "ui/preferences/PreferencesDialog.h"

#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include <memory>
#include <vector>

namespace ondrix::konfa::testing {

class RecordingHost : public IPreferencesHost {
public:
    CKonfaConfig& GetSettings() override { return settings; }
    void ApplyPreferenceChanges(SettingChangeFlags flags) override { applied.push_back(flags); }
    CKonfaConfig settings;
    std::vector<SettingChangeFlags> applied;
};

// The dialog over the host's table, built afresh for each test (Rebuild after changing the table).
class RichPagesTest : public DialogTest {
protected:
    void SetUp() override {
        ondrix::platform::RegistryStore::UseInMemory();
        DialogTest::SetUp();
        // The host's table is the application's, as in the program: the engines read the rule lists there.
        SetApplicationSettings(std::shared_ptr<CKonfaConfig>(&host.settings, [](CKonfaConfig*) {}));
        Rebuild();
    }
    void TearDown() override {
        dialog.reset();
        DialogTest::TearDown();
    }
    void Rebuild() {
        dialog.reset();
        values = std::make_unique<PreferenceValues>(PreferenceValues::Load(host.settings, u""));
        context = std::make_unique<PreferencesContext>(PreferencesContext{*values, host});
        dialog = std::make_unique<CPreferencesDialog>(frame, host, *values);
        AddPreferencePages(*dialog, *context);
    }
    template <class Page> Page* FindPage() {
        for (const auto& entry : dialog->GetPages())
            if (auto* page = dynamic_cast<Page*>(entry.page))
                return page;
        return nullptr;
    }
    template <class Page> void ChoosePage() { dialog->SelectPage(dialog->GetPageIndex(FindPage<Page>())); }

    RecordingHost host;
    std::unique_ptr<PreferenceValues> values;
    std::unique_ptr<PreferencesContext> context;
    std::unique_ptr<CPreferencesDialog> dialog;
};

// The modal dialog of that class on the screen, or null.
template <class Dialog> Dialog* FindShowingDialog() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* found = dynamic_cast<Dialog*>(window);
            found != nullptr && found->IsModal() && found->IsShownOnScreen())
            return found;
    return nullptr;
}

template <class Dialog> DialogStep WaitForDialog(const char* what) {
    return WaitFor([] { return FindShowingDialog<Dialog>() != nullptr; }, what);
}
template <class Dialog> DialogStep WaitForNoDialog(const char* what) {
    return WaitFor([] { return FindShowingDialog<Dialog>() == nullptr; }, what);
}

// A click on a row's text, with Ctrl to add it to the selection.
inline void ClickListRow(wxListCtrl* list, long row, bool control = false) {
    wxRect rect;
    list->GetItemRect(row, rect, wxLIST_RECT_LABEL);
    wxPoint point = list->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    wxUIActionSimulator simulator;
    simulator.MouseMove(point);
    if (control)
        simulator.KeyDown(WXK_CONTROL);
    simulator.MouseClick();
    if (control)
        simulator.KeyUp(WXK_CONTROL);
}

inline bool RowSelected(wxListCtrl* list, long row) {
    return list->GetItemState(row, wxLIST_STATE_SELECTED) != 0;
}

} // namespace ondrix::konfa::testing
