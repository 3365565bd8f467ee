// The base of every comparison view.
#include "ui/framework/ComparisonView.h"
#include "ui/framework/UiText.h"

#include "documents/DocumentBase.h"
#include "documents/SavedComparisonFile.h"
#include "foundation/Conversions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/Url.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/Colours.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/HistoryMenu.h"
#include "ui/framework/HistoryTip.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/PathEdit.h"
#include "ui/framework/WxCanvas.h"

#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

namespace ondrix::konfa {

namespace {

// The named buffer keeps the UTF-8 bytes alive while ToWide reads them; they are bounded by their
// length, not by a terminator.
std::u16string ToU16(const wxString& text) {
    wxScopedCharBuffer utf8 = text.ToUTF8();
    return base::ToWide(utf8.data(), utf8.data() + utf8.length(), true);
}

// The window and each of its parents up to the view are shown: a control in a hidden border says it is
// shown itself.
bool IsShownWithin(const wxWindow* window, const wxWindow* view) {
    // The walk stops before the view, so a hidden view does not make its controls count as hidden.
    // A null window gives true, which is why MoveFocusToNextWindow tests for null first.
    for (const wxWindow* w = window; w != nullptr && w != view; w = w->GetParent()) {
        if (!w->IsShown())
            return false;
    }
    return true;
}

} // namespace

// What a path field tells its view, with the field's index.
class PathFieldEvents : public CEnhancedEditEvents {
public:
    // The view creates these objects and owns them in m_fieldEvents, so a plain reference back to
    // it is enough.
    PathFieldEvents(CComparisonView& view, int field) : m_view(view), m_field(field) {}
    // The view hears Enter through the field's own event, which carries the field.
    void OnPathEntered() override {}
    void OnFocusPrevious() override { m_view.FocusPreviousWindow(); }
    void OnFocusNext() override { m_view.FocusNextWindow(); }
    void OnShowHistory() override { m_view.ShowHistory(m_field, CComparisonView::BrowseButtonId(m_field)); }

private:
    CComparisonView& m_view;
    int m_field;
};

// The ids have no even step (160, then 32), so they come from a table. The index is not checked:
// field must be 0 to 2.
int CComparisonView::BrowseButtonId(int field) {
    static constexpr int kIds[3] = {2126, 2286, 2318};
    return kIds[field];
}

int CComparisonView::HistoryButtonId(int field) {
    static constexpr int kIds[3] = {2128, 2288, 2320};
    return kIds[field];
}

// Field 2 gives 2460. OnPathButton finds the field again by comparing ids, so the ranges of the
// three kinds of button must not overlap.
int CComparisonView::VersionsButtonId(int field) {
    return 2458 + field;
}

// The fixed light colour is used when system colours are off and the desktop is not dark; the
// second test keeps a light area from appearing within a dark theme.
void FillViewBackground(ICanvas& canvas, const Rect& rect) {
    bool system = UseSystemColours() || wxSystemSettings::GetAppearance().IsDark();
    canvas.FillRect(rect, system ? ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE))
                                 : MakeRgb(243, 247, 252));
}

CComparisonView::CComparisonView(wxWindow* parent, CKonfaConfig& config)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxBORDER_NONE | wxCLIP_CHILDREN | wxWANTS_CHARS),
      m_config(config) {
    // wxAutoBufferedPaintDC in OnPaint needs this style. The background is then not erased
    // beforehand, so the drawing has to cover the whole area it is given.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    for (int field = 0; field < 3; ++field) {
        // The event object has to exist before the edit, which is handed a raw pointer to it.
        m_fieldEvents[static_cast<size_t>(field)] = std::make_unique<PathFieldEvents>(*this, field);
        auto* edit = new CEnhancedEdit(m_fieldEvents[static_cast<size_t>(field)].get());
        edit->CreatePanelPathEdit(this, wxFont(), 2050 + field, BrowseButtonId(field), HistoryButtonId(field),
                                  VersionsButtonId(field));
        edit->LoadButtonImages();
        m_pathFields[static_cast<size_t>(field)] = edit;
        edit->Bind(wxEVT_TEXT_ENTER, [this, field](wxCommandEvent&) { OnPathFieldEnter(field); });
        // The handler runs for changes to the text; m_settingText is true while
        // SetPanelPathBarContext writes the field itself, so the encoding given there is not
        // reset.
        edit->Bind(wxEVT_TEXT, [this, field](wxCommandEvent& event) {
            // A typed text has no encoding of its own; the field's kept encoding goes back to the default.
            if (!m_settingText) {
                m_encodings[static_cast<size_t>(field)] = 0;
                // The known availability belonged to the previous text, so each edit asks again.
                RequestVersionsAvailability(field);
            }
            event.Skip();
        });
    }
    // Button events travel up from child windows to their parent, so one handler can serve the
    // buttons of all three fields and tell them apart by id.
    Bind(wxEVT_BUTTON, &CComparisonView::OnPathButton, this);
    // Needs the three fields in place, since it measures every entry of m_pathFields.
    UpdatePathBarFonts();
    if (auto resources = GetGlobalResources())
        resources->AddUser(this);
    Bind(wxEVT_PAINT, &CComparisonView::OnPaint, this);
    // Bound at the end so that a size event during the set-up above does not reach OnViewSized:
    // its RecalcLayout calls LayoutChildren, which has no implementation until the derived class
    // is constructed.
    Bind(wxEVT_SIZE, &CComparisonView::OnSizeEvent, this);
}

// Undoes the registration made in the constructor, if the resources still exist, and withdraws the
// version requests still held in m_versions.
CComparisonView::~CComparisonView() {
    if (auto resources = GetGlobalResources())
        resources->RemoveUser(this);
    m_versions.RemoveAll([](int32_t id) { GetApplicationServices().RemoveVersionsRequest(id); });
}

// Uses at(), so a field outside 0 to 2 throws std::out_of_range.
wxTextCtrl* CComparisonView::GetPathField(int field) const {
    return m_pathFields.at(static_cast<size_t>(field));
}

// History and versions are handled here, while browsing goes through the virtual OnCommand, where
// a derived view can take it. A button with another id is skipped and travels on to other
// handlers.
void CComparisonView::OnPathButton(wxCommandEvent& event) {
    for (int field = 0; field < 3; ++field) {
        if (event.GetId() == BrowseButtonId(field)) {
            OnCommand(static_cast<uint32_t>(BrowseButtonId(field)));
            return;
        }
        if (event.GetId() == HistoryButtonId(field)) {
            ShowHistory(field, BrowseButtonId(field));
            return;
        }
        if (event.GetId() == VersionsButtonId(field)) {
            ShowVersions(field);
            return;
        }
    }
    event.Skip();
}

// An empty answer from the dialog leaves the field alone and starts no comparison. The dialog gets
// the text from GetPathFieldText, thus the full URL where the field shows one without its
// password.
void CComparisonView::ShowVersions(int field) {
    std::u16string chosen = GetApplicationServices().ShowVersionsDialog(this, GetPathFieldText(field));
    if (!chosen.empty())
        SetPathFieldUrl(chosen, field);
}

void CComparisonView::SetVersionsAvailable(int field, bool available) {
    // The state is kept apart from the button, so IsVersionsAvailable also answers for a field
    // that has no versions button.
    m_versionsAvailable[static_cast<size_t>(field)] = available;
    if (CBrowseButton* button = GetPathEdit(field)->GetVersionsButton())
        button->Enable(available);
}

// Describes each window of the chain in a parallel list, lets NextFocus choose the target from
// that list, then carries out the step. Tab and its reverse share this code; the direction lies in
// the order of the chain.
void CComparisonView::MoveFocusToNextWindow(const std::vector<wxWindow*>& chain) {
    wxWindow* focus = wxWindow::FindFocus();
    int current = -1;
    std::vector<FocusChainMember> members;
    for (size_t i = 0; i < chain.size(); ++i) {
        wxWindow* window = chain[i];
        FocusChainMember member;
        // A null entry stays in the list as an invisible member, so that indexes in members and
        // chain keep matching.
        member.visible = window != nullptr && IsShownWithin(window, this);
        auto* edit = dynamic_cast<wxTextCtrl*>(window);
        member.isEdit = edit != nullptr;
        member.emptyText = edit != nullptr && IsEmptyFileName(ToU16(edit->GetValue()));
        members.push_back(member);
        // The focus may sit in a child of a chain member, so descendants count as well. The first
        // match wins, and current stays -1 when the focus is outside the chain.
        if (current < 0 && window != nullptr && focus != nullptr &&
            (window == focus || window->IsDescendant(focus)))
            current = static_cast<int>(i);
    }
    FocusStep step = NextFocus(members, current);
    // A negative target means there is nowhere to go, and the focus stays where it is.
    if (step.target < 0)
        return;
    wxWindow* target = chain[static_cast<size_t>(step.target)];
    auto* edit = dynamic_cast<wxTextCtrl*>(target);
    if (step.copyText && edit != nullptr) {
        // The cast also covers a source that is not a text control; then nothing is copied.
        // ChangeValue sends no text event.
        if (auto* from = dynamic_cast<wxTextCtrl*>(chain[static_cast<size_t>(current)]))
            edit->ChangeValue(from->GetValue());
    }
    if (step.selectAll && edit != nullptr) {
        edit->SelectAll();
        // Scrolls to the end of the text, so the last part of a long path is in sight.
        edit->ShowPosition(edit->GetLastPosition());
    }
    target->SetFocus();
}

void CComparisonView::FocusNextWindow() {
    MoveFocusToNextWindow(GetFocusChain());
}

// Walks backwards by reversing the chain; the indexes used in the step then refer to the reversed
// copy.
void CComparisonView::FocusPreviousWindow() {
    std::vector<wxWindow*> chain = GetFocusChain();
    std::reverse(chain.begin(), chain.end());
    MoveFocusToNextWindow(chain);
}

void CComparisonView::RecalcLayout() {
    LayoutChildren();
}

// The field's encoding is read first and set again with the new text, so choosing another version
// keeps it. The comparison is then started with the flags of this one field.
void CComparisonView::SetPathFieldUrl(const std::u16string& text, int field) {
    uint32_t encoding = GetPathFieldEncoding(field);
    SetPanelPathBarContext(field, text, encoding);
    GetPathField(field)->SetFocus();
    CompareFromPathBar(CompareFieldFlags(field));
}

void CComparisonView::SetProgress(int percent) {
    GetApplicationServices().SetMainProgress(percent);
}

void CComparisonView::SetStatusText(const std::u16string& text) {
    GetApplicationServices().SetMainStatusText(text);
}

// On leaving, the focus is remembered if it lies inside the view; a focus elsewhere leaves the
// earlier one in place. On return it is given back if that window still belongs to the view.
void CComparisonView::OnActivateView(bool activate) {
    if (!activate) {
        wxWindow* focus = wxWindow::FindFocus();
        if (focus != nullptr && IsDescendant(focus))
            m_focusWindow = focus;
    } else if (m_focusWindow != nullptr && IsDescendant(m_focusWindow)) {
        m_focusWindow->SetFocus();
    }
    Refresh();
}

void CComparisonView::OnUpdate(CView*, intptr_t hint, void* hintObject) {
    if (auto settings = UnpackUpdate<SettingsChangedRecord>(hint, hintObject)) {
        // With the caches cleared, earlier answers no longer hold, so all three fields ask again.
        if ((settings->changeFlags & kVersionCachesCleared) != 0) {
            for (int field = 0; field < 3; ++field)
                RequestVersionsAvailability(field);
        }
    } else if (const VersionsAnswer* answer = UnpackUpdate<VersionsAnswer>(hint, hintObject)) {
        // Answer maps the reply to the field that asked; a negative result means it belongs to no
        // field and is dropped.
        int field = m_versions.Answer(*answer);
        if (field >= 0)
            SetVersionsAvailable(field, answer->available);
    }
}

// Fonts come before the layout because they can change m_pathBarHeight, which derived views can
// read through GetPathBarHeight.
void CComparisonView::OnGlobalResourcesChanged() {
    UpdatePathBarFonts();
    for (CEnhancedEdit* edit : m_pathFields)
        edit->LoadButtonImages();
    Refresh();
    RecalcLayout();
}

// Disables the button first, so it does not stand for the previous text while the request runs.
// The answer arrives later through OnUpdate, which enables it if versions exist.
void CComparisonView::RequestVersionsAvailability(int field) {
    SetVersionsAvailable(field, false);
    IApplicationServices& services = GetApplicationServices();
    m_versions.Request(
        field, GetPathFieldText(field),
        [&services](const std::u16string& text) { return services.RequestVersions(text); },
        [&services](int32_t id) { services.RemoveVersionsRequest(id); });
}

// Takes the font from the global resources, or the default GUI font when there are none, and keeps
// the tallest field's height: natural heights of 24, 26 and 25 give a bar of 26. An invalid font
// leaves the field's own, but the height is still measured.
void CComparisonView::UpdatePathBarFonts() {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (auto resources = GetGlobalResources())
        font = WxFontFromLogFont(resources->GetImpl().uiFont);
    int height = 0;
    for (CEnhancedEdit* edit : m_pathFields) {
        if (font.IsOk())
            edit->SetFont(font);
        height = std::max(height, edit->GetNaturalHeight());
    }
    m_pathBarHeight = height;
}

std::u16string CComparisonView::GetPathFieldText(int field) const {
    std::u16string shown = ToU16(GetPathField(field)->GetValue());
    const std::u16string& full = m_fullTexts.at(static_cast<size_t>(field));
    // The full URL is returned while the field shows exactly its password-free form. One typed
    // character breaks the match, and the shown text counts from then on.
    if (!full.empty() && shown != full && shown == base::StripUrlPassword(full))
        return full;
    return shown;
}

// Sets text and encoding together without the text handler taking it for typing. The full text and
// the shown text must both be in place before the versions request, which reads them through
// GetPathFieldText.
void CComparisonView::SetPanelPathBarContext(int field, const std::u16string& text, uint32_t encoding) {
    m_settingText = true;
    m_fullTexts[static_cast<size_t>(field)] = text;
    GetPathField(field)->ChangeValue(ToWx(base::StripUrlPassword(text)));
    m_settingText = false;
    m_encodings[static_cast<size_t>(field)] = encoding;
    RequestVersionsAvailability(field);
}

void CComparisonView::SetPathFieldCue(int field, const std::u16string& cue) {
    GetPathField(field)->SetHint(ToWx(cue));
    GetPathField(field)->Refresh();
}

// Encoding 0 is the default, so encodings kept earlier are dropped. An empty string clears its
// field, and no comparison starts.
void CComparisonView::SetPathEditTexts(const std::u16string& first, const std::u16string& second,
                                       const std::u16string& third) {
    SetPanelPathBarContext(0, first, 0);
    SetPanelPathBarContext(1, second, 0);
    SetPanelPathBarContext(2, third, 0);
}

bool CComparisonView::OnCommand(uint32_t id) {
    int base = GetHistoryCommandBase();
    // Twenty ids belong to the history, base to base + 19. The base is virtual, so the folder and
    // file views answer to different ranges.
    if (id >= static_cast<uint32_t>(base) && id < static_cast<uint32_t>(base + 20)) {
        // Control is read when the command arrives: held down, it fills every field the entry
        // names instead of just the active one.
        ApplyHistoryEntry(static_cast<int>(id), wxGetKeyState(WXK_CONTROL), false);
        return true;
    }
    return CView::OnCommand(id);
}

std::unique_ptr<wxMenu> CComparisonView::MakeHistoryMenu(int field, int browseCommand) {
    std::vector<HistoryEntry> entries =
        GetApplicationServices().GetComparisonHistory(IsFolderComparisonView());
    const int base = GetHistoryCommandBase();
    std::vector<HistoryMenuItem> items = BuildHistoryMenuItems(
        entries, field, static_cast<uint32_t>(base), static_cast<uint32_t>(browseCommand),
        base::MessageFormatter(stringid::kChooseAFile).Str(),
        base::MessageFormatter(stringid::kEllipsis).Str(), ShowsEncodingsInHistory());
    auto menu = std::make_unique<wxMenu>();
    CKonfaConfig& config = GetConfig();
    const int32_t tips = config.longs[longsetting::kShowHistoryTip];
    // The first item carries the base command when there is a history entry for it; otherwise the
    // menu starts with something else and the tip is not used up. A count of 3 shows the tip in
    // three such menus and then stops at 0.
    if (items.front().command == static_cast<uint32_t>(base) && tips != 0) {
        config.SetLong(longsetting::kShowHistoryTip, tips - 1);
        const wxString tipText = ToWx(base::MessageFormatter(stringid::kHistoryTip).Str());
        auto* tip = new wxMenuItem(menu.get(), wxID_ANY, tipText);
        wxBitmapBundle picture;
        if (auto resources = GetGlobalResources()) {
            const ImageList& images = resources->GetImpl().folderCompareImages;
            // Picture 11 needs at least 12 images in the list; with fewer, the tip goes without
            // one.
            if (images.GetImageCount() > 11)
                picture = images.GetBundle(11);
        }
        if (picture.IsOk())
            tip->SetBitmap(picture);
        menu->Append(tip);
        tip->Enable(false);
        ShowHistoryTipBox(tip, picture, tipText);
        menu->AppendSeparator();
    }
    for (const HistoryMenuItem& item : items)
        menu->Append(MenuItemId(item.command), ToWx(item.text));
    return menu;
}

void CComparisonView::ShowHistory(int field, int browseCommand) {
    // Set before the menu opens, since ApplyHistoryEntry reads it to know which field the chosen
    // entry fills.
    m_activeField = field;
    std::unique_ptr<wxMenu> history = MakeHistoryMenu(field, browseCommand);
    wxMenu& menu = *history;
    // Below the field's history button, its right edge at the button's.
    CEnhancedEdit* edit = GetPathEdit(field);
    wxRect rect = edit->GetHistoryButton() != nullptr ? edit->GetHistoryButton()->GetRect() : edit->GetRect();
    // Blocks until the user chooses or dismisses the menu, which history keeps alive meanwhile;
    // dismissing gives wxID_NONE and nothing runs.
    int chosen = GetPopupMenuSelectionFromUser(menu, wxPoint(rect.GetLeft(), rect.GetBottom()));
    // The browse entry keeps its own id, which lies below the program's commands.
    if (chosen == browseCommand)
        OnCommand(static_cast<uint32_t>(browseCommand));
    else if (chosen != wxID_NONE)
        OnCommand(CommandIdOfMenuItem(chosen));
}

void CComparisonView::ApplyHistoryEntry(int commandId, bool allFields, bool doNotCompare) {
    std::vector<HistoryEntry> entries =
        GetApplicationServices().GetComparisonHistory(IsFolderComparisonView());
    // Command numbers count just the entries that have a side for the active field. With the third
    // field active and only the second of three entries having a third side, the base command
    // means that second entry. The pointers refer into entries, which must stay unchanged.
    std::vector<const HistoryEntry*> usable;
    for (const HistoryEntry& entry : entries) {
        if (entry.sides.at(static_cast<size_t>(m_activeField)))
            usable.push_back(&entry);
    }
    int index = commandId - GetHistoryCommandBase();
    // The history is read afresh here and may be shorter than the command expects; such a command
    // does nothing.
    if (index < 0 || index >= static_cast<int>(usable.size()))
        return;
    const HistoryEntry& entry = *usable[static_cast<size_t>(index)];
    if (allFields) {
        for (int field = 0; field < 3; ++field) {
            // A side the entry lacks leaves its field as it was.
            if (const auto& slot = entry.sides.at(static_cast<size_t>(field)))
                SetPanelPathBarContext(field, slot->location, slot->encoding);
        }
        // The hint follows the entry's third side and goes out after the fields are filled, so the
        // view reacts to the new texts.
        TakeUpdate(PackUpdate(entry.sides[2] ? UpdateHint::ThreeSides : UpdateHint::TwoSides), this);
        GetPathField(m_activeField)->SetFocus();
        for (CEnhancedEdit* edit : m_pathFields) {
            edit->Refresh();
            // Paints at once, so the new paths are visible before the comparison below begins.
            edit->Update();
            for (wxWindow* button : {static_cast<wxWindow*>(edit->GetBrowseButton()),
                                     static_cast<wxWindow*>(edit->GetHistoryButton()),
                                     static_cast<wxWindow*>(edit->GetVersionsButton())})
                if (button != nullptr)
                    button->Refresh();
        }
    } else {
        // The filter above guarantees that this side is present.
        const SideLocation& slot = *entry.sides.at(static_cast<size_t>(m_activeField));
        SetPanelPathBarContext(m_activeField, slot.location, slot.encoding);
        GetPathField(m_activeField)->SetFocus();
    }
    if (!doNotCompare)
        CompareFromPathBar(allFields ? kCompareAllFields : CompareFieldFlags(m_activeField));
}

bool CComparisonView::FillFromLatestHistoryEntry() {
    std::vector<HistoryEntry> entries =
        GetApplicationServices().GetComparisonHistory(IsFolderComparisonView());
    if (entries.empty())
        return false;
    // The base command is index 0; with every field filled and the comparison held back, this
    // prepares the path bar without opening anything.
    ApplyHistoryEntry(GetHistoryCommandBase(), true, true);
    return true;
}

// The dialog comes first, and an empty path means it was cancelled. The cast gives null both for
// no document and for one of another kind, and either returns 0.
int CComparisonView::SaveComparison(const std::u16string& defaultName, const std::u16string& title) {
    std::u16string path = GetApplicationServices().ShowSaveComparisonDialog(this, title, defaultName);
    if (path.empty())
        return 0;
    auto* document = dynamic_cast<CDocumentBase*>(GetDocument());
    if (document == nullptr)
        return 0;
    return SaveComparisonFile(*document, path) ? 1 : 0;
}

void CComparisonView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    wxRect box = GetUpdateRegion().GetBox();
    // wxRect's right and bottom are the last pixels inside, Rect's lie one past them: a box from
    // 10 with width 5 ends at 14, so right becomes 15.
    Rect rect{box.GetLeft(), box.GetTop(), box.GetRight() + 1, box.GetBottom() + 1};
    // An empty update region repaints the whole client area.
    if (rect.IsEmpty()) {
        wxSize size = GetClientSize();
        rect = {0, 0, size.GetWidth(), size.GetHeight()};
    }
    WxCanvas canvas(dc);
    DrawSplitterDecorations(canvas, &dc, rect);
}

void CComparisonView::OnSizeEvent(wxSizeEvent& event) {
    OnViewSized();
    // Skipping lets wxWidgets do its own size handling too.
    event.Skip();
}

} // namespace ondrix::konfa
