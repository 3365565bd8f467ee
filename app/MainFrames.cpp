// The application's main frames (the current one first), the commands the main windows leave to the
// application for frames, settings menus, the program's own files and printing.

#include "app/KonfaApp.h"
#include "app/SettingsMenus.h"
#include "documents/BinaryComparisonDoc.h"
#include "foundation/StringIds.h"

#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/MessageBox.h"

#include <wx/bmpbndl.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {} // namespace

// Looks after the application's main frames and carries out the shell commands that the frames
// leave to it. m_frames runs from the current frame to the one made current longest ago, and both
// the closing of a frame and the search for a free one start from its far end. A command first
// goes to the settings lists and then to the switch in OnShellCommand, where the commands for new
// comparisons get their frame from FrameForNewComparison. OnUpdateShellCommand goes through the
// same two stages to enable the entries.
CMainFrame* CKonfaApp::NewMainFrame() {
    CMainFrame* frame = CreateMainFrame();
    if (frame == nullptr)
        return nullptr;
    // Without a readable icon file the bundle is not valid, and the frame is shown without setting
    // an icon.
    wxBitmapBundle icon = wxBitmapBundle::FromSVGFile(
        (base::GetResourceDirectory() / "desktop" / "konfa.svg").string(), wxSize(48, 48));
    if (icon.IsOk())
        frame->SetIcon(icon.GetIcon(wxSize(48, 48)));
    frame->Show();
    frame->Raise();
    return frame;
}

void CKonfaApp::OnMainFrameClosed(CMainFrame* frame) {
    // The frame leaves the list before anything else, so the emptiness test and back() below see
    // only the frames that remain.
    std::erase(m_frames, frame);
    if (m_frames.empty()) {
        ExitMainLoop();
        return;
    }
    // The frame made current longest ago takes over.
    CMainFrame* next = m_frames.back();
    MakeMainFrameCurrent(next);
    next->Raise();
}

CMainFrame* CKonfaApp::FrameForNewComparison(CMainFrame* frame) {
    // Documents queued for closing go before a new one comes.
    CloseQueuedDocuments();
    // With a single top-level window the caller's frame is handed back unchanged, even when it is
    // null, so callers test the result.
    if (!m_config || m_config->longs[longsetting::kMultipleTopLevelWindows] == 0)
        return frame;
    // From the frame made current longest ago: the first one without a comparison comes to the front.
    for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it) {
        // With frames A (current), B and C, where only B has no active view, C is looked at first
        // and B is taken. The loop returns right after making it current, so the iterator is not
        // used again once the list may have changed.
        CMainFrame* candidate = *it;
        if (candidate->GetActiveView() == nullptr) {
            MakeMainFrameCurrent(candidate);
            candidate->Raise();
            return candidate;
        }
    }
    // Every frame has a comparison, so a new one is made; the result is null when that fails.
    return NewMainFrame();
}

void CKonfaApp::OnMainFrameMenuOpen(wxMenuEvent& event) {
    event.Skip();
    wxMenu* menu = event.GetMenu();
    if (menu == nullptr || !m_config)
        return;
    // The settings lists are filled while the menu that holds them opens: a menu that is already on the
    // screen keeps the size it opened with.
    for (wxMenuItem* item : menu->GetMenuItems()) {
        wxMenu* list = item->GetSubMenu();
        // An empty submenu has no last item, and the position computed below would wrap.
        if (list == nullptr || list->GetMenuItemCount() == 0)
            continue;
        // A settings list is recognised by its last item, so the manage entry has to stay last for
        // the list to be filled again at the next opening. Menu ids lie 0x8000 below the command
        // numbers: an id of -32000 stands for command 768.
        int command = list->FindItemByPosition(list->GetMenuItemCount() - 1)->GetId() + 0x8000;
        if (command == kExpressionsManageCommand || command == kPairingExpressionsManageCommand ||
            command == kFiltersManageCommand)
            FillSettingsListMenu(*list, SettingsMenuItemsFor(*m_config, command));
    }
}

// The result selects the preferences page in OnShellCommand; a command without a managed list
// gives an empty title.
std::u16string ManagedListPageTitle(uint32_t command) {
    switch (command) {
    case kExpressionsManageCommand:
        return base::LoadResourceString(stringid::kExpressionsPageTitle);
    case kPairingExpressionsManageCommand:
        return base::LoadResourceString(stringid::kIndicatorPage);
    case kFiltersManageCommand:
        return base::LoadResourceString(stringid::kFolderFiltersPageTitle);
    default:
        return {};
    }
}

// True means that the command belongs to the application, even if it ended without effect, for
// instance in a cancelled dialog or without a frame.
bool CKonfaApp::OnShellCommand(uint32_t id) {
    std::optional<SettingChangeFlags> flags;
    try {
        // An empty result means that the id is no settings list command and the switch below
        // decides. Flags of zero still count as handled.
        flags = RunSettingsListCommand(*m_config, id);
    } catch (const std::exception&) {
        ShowMessageBox(u"The stored folder filters cannot be read.",
                       kButtonsOk | static_cast<int>(MB_ICONERROR), 0);
        return true;
    }
    if (flags) {
        ApplyOptionChanges(*flags, 0);
        return true;
    }
    CMainFrame* frame = GetMainFrame();
    switch (id) {
    case ID_WINDOW_NEWTOPLEVELWINDOW:
        NewMainFrame();
        return true;
    case ID_FILE_DIFFFILE:
    case ID_FILE_IMAGE:
        // The frame is settled before the template is looked up; if either is missing, nothing
        // opens and the command still counts as handled.
        if (CMainFrame* target = FrameForNewComparison(frame))
            if (CKonfaDocTemplate* docTemplate = FindDocTemplateByTypeName(
                    id == ID_FILE_IMAGE ? u"Konfa.ImageComparison" : u"Konfa.FileComparison"))
                docTemplate->CreateComparison(*target);
        return true;
    case ID_FILE_BINARY:
        if (CMainFrame* target = FrameForNewComparison(frame))
            if (CKonfaDocTemplate* docTemplate = FindDocTemplateByTypeName(kBinaryComparisonTypeName))
                docTemplate->CreateComparison(*target);
        return true;
    case ID_FILE_OPEN_COMPARISON: {
        std::u16string filter = base::LoadResourceString(stringid::kOpenComparisonFilter);
        std::u16string title = base::LoadResourceString(stringid::kOpenComparison);
        // Title and filter fall back to English texts when the string table gives an empty string.
        wxFileDialog dialog(
            frame, title.empty() ? wxString("Open Comparison") : wxString(platform::Utf16ToUtf8(title)),
            wxEmptyString, wxEmptyString,
            filter.empty() ? wxString("Saved comparisons (*.cmp7)|*.cmp7;*.CMP7;*.Comparison7|"
                                      "Comparison lists (*.lobrekcomparison)|*.lobrekcomparison")
                           : wxString::FromUTF8(platform::Utf16ToUtf8(filter)),
            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() == wxID_OK) {
            wxBusyCursor wait;
            OpenDocumentFile(platform::Utf8ToUtf16(dialog.GetPath().utf8_string()));
        }
        return true;
    }
    case ID_FILE_LOAD_OPTIONS:
        PromptLoadOptionsFile();
        return true;
    case ID_FILE_SAVE_OPTIONS:
        PromptSaveOptionsFile();
        return true;
    case ID_FILE_SAVE_WORKSPACE:
        if (frame != nullptr)
            PromptSaveComparisonWindows(*frame);
        return true;
    case ID_FILE_PRINT_SETUP:
        OnFilePrintSetup();
        return true;
    case kExpressionsManageCommand:
    case kPairingExpressionsManageCommand:
    case kFiltersManageCommand:
        OnShowPreferencesPage(ManagedListPageTitle(id));
        return true;
    default:
        return false;
    }
}

bool CKonfaApp::OnUpdateShellCommand(CommandState& state) {
    if (m_config && UpdateSettingsListCommand(*m_config, state))
        return true;
    // These cases must match those of OnShellCommand: an id missing here is reported as unknown
    // although the command would run.
    switch (state.id) {
    case ID_WINDOW_NEWTOPLEVELWINDOW:
    case ID_FILE_DIFFFILE:
    case ID_FILE_IMAGE:
    case ID_FILE_BINARY:
    case ID_FILE_OPEN_COMPARISON:
    case ID_FILE_LOAD_OPTIONS:
    case ID_FILE_SAVE_OPTIONS:
    case ID_FILE_SAVE_WORKSPACE:
    case ID_FILE_PRINT_SETUP:
        state.enabled = true;
        return true;
    // The lists are managed on pages of the preferences, which the entries open.
    case kExpressionsManageCommand:
    case kPairingExpressionsManageCommand:
    case kFiltersManageCommand:
        state.enabled = true;
        return true;
    default:
        return false;
    }
}

} // namespace ondrix::konfa
