// The options dialog: pages chosen in a tree, each checked as it is left, applied together.
#include "ui/preferences/OptionsDialog.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/DialogServices.h"
#include "ui/mainframe/MessageBox.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>
#include <wx/wupdlock.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace ondrix::konfa {

namespace {

// The dialog's own help topic when no page is shown.
constexpr uint32_t kOptionsDialogHelp = 0x20000 + 77;

// The page's item data in the tree.
class PageItemData : public wxTreeItemData {
public:
    // The tree deletes this item data with its items, but the page behind the pointer is left
    // alone: it belongs to its parent window once built, and to the dialog until then.
    explicit PageItemData(COptionsPage* page) : page(page) {}
    COptionsPage* page;
};

// An invalid item, such as an empty selection, gives null, and so does an item without data like
// the hidden root. Callers can therefore pass on whatever the tree hands them.
COptionsPage* PageOf(const wxTreeCtrl* tree, const wxTreeItemId& item) {
    if (!item.IsOk())
        return nullptr;
    auto* data = static_cast<PageItemData*>(tree->GetItemData(item));
    return data != nullptr ? data->page : nullptr;
}

// The character after the first '&' that is not doubled, lower-cased; 0 without one.
wxUniChar MnemonicOf(const wxString& label) {
    // The loop stops one short of the end, so label[i + 1] exists and a trailing '&' counts for
    // nothing. In "Save && E&xit" the pair at 5 and 6 is stepped over, and the '&' at 9 yields
    // 'x'.
    for (size_t i = 0; i + 1 < label.length(); ++i) {
        if (label[i] != '&')
            continue;
        if (label[i + 1] == '&') {
            ++i;
            continue;
        }
        return wxString(label[i + 1]).Lower()[0];
    }
    return 0;
}

// Lists each parent before its children and keeps sibling order, which HandleMnemonic relies on to
// find the control that follows a label. Panels are listed too, and the descent goes into them
// alone.
void CollectControls(wxWindow* parent, std::vector<wxWindow*>& controls) {
    for (wxWindow* child : parent->GetChildren()) {
        if (child->IsTopLevel())
            continue;
        controls.push_back(child);
        if (dynamic_cast<wxPanel*>(child) != nullptr)
            CollectControls(child, controls);
    }
}

// IsShownOnScreen also looks at the ancestors, so a control inside a hidden panel is turned down
// although it is itself marked as shown.
bool Acceptable(wxWindow* window) {
    return window->IsShownOnScreen() && window->IsEnabled();
}

} // namespace

// No window exists after construction. Build makes it when the page is first shown, so a page
// nobody visits costs no controls.
COptionsPage::COptionsPage(int templateId) : m_templateId(templateId) {}

COptionsPage::~COptionsPage() = default;

std::u16string COptionsPage::GetPageTitle() const {
    return FromWx(MessageText(GetTitleId()));
}

// Runs once per page: the window is created first because the controls need it as their parent,
// then the controls, then their values. A later call returns at once and keeps what the user has
// entered.
void COptionsPage::Build(COptionsDialog* dialog, wxWindow* parent) {
    if (m_built)
        return;
    m_dialog = dialog;
    Create(parent, m_templateId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_built = true;
    m_loading = true;
    CreateControls();
    LoadControls();
    m_loading = false;
    // Command events climb from a control to its parent, so binding at the page catches those of
    // its controls. It is done after LoadControls because setting a text field's value raises
    // wxEVT_TEXT, which would mark a freshly loaded page as modified.
    for (const auto& type : {wxEVT_CHECKBOX, wxEVT_RADIOBUTTON, wxEVT_TEXT, wxEVT_CHOICE, wxEVT_COMBOBOX})
        Bind(type, &COptionsPage::OnControlChanged, this);
}

void COptionsPage::OnControlChanged(wxCommandEvent& event) {
    // Handlers bound later run first, so this one comes before those a page bound on itself in
    // CreateControls. Without Skip they would not see the event.
    event.Skip();
    if (!m_loading)
        SetModified(true);
}

// The modified mark follows the outcome: cleared when the controls were saved, set when a value
// was refused. ApplyPages uses this, while leaving a page calls UpdateFromControls directly and
// keeps the mark.
bool COptionsPage::SaveAndValidate() {
    bool ok = UpdateFromControls();
    m_modified = !ok;
    return ok;
}

bool COptionsPage::UpdateFromControls() {
    // A page never shown holds its values as they were given.
    if (!m_built)
        return true;
    return SaveControls();
}

// Setting the mark also enables Apply, but clearing it does not disable the button, since other
// pages may still have changes; OnApply does that after all went through. Before Build there is no
// dialog to tell.
void COptionsPage::SetModified(bool modified) {
    m_modified = modified;
    if (modified && m_dialog != nullptr)
        m_dialog->EnableApply();
}

wxString COptionsPage::Label(int id) const {
    return DialogText(m_templateId, id);
}

// The id serves both as the window id and as the key of the label in the template, and SetCheck
// and GetCheck find the control by it again. The indent is used as given, while the gap below is
// scaled here.
wxWindow* COptionsPage::AddCheck(wxSizer* sizer, int id, int indent) {
    auto* check = new wxCheckBox(this, id, Label(id));
    sizer->Add(check, 0, wxLEFT, indent);
    sizer->AddSpacer(ScaleSize(4));
    return check;
}

wxStaticText* COptionsPage::AddHeading(wxSizer* sizer, const wxString& text) {
    auto* heading = new wxStaticText(this, wxID_ANY, text);
    heading->SetFont(heading->GetFont().Bold());
    // The gap above sets a heading off from the group before it; the first heading in a sizer goes
    // without and starts at the top.
    if (!sizer->IsEmpty())
        sizer->AddSpacer(ScaleSize(10));
    sizer->Add(heading, 0, wxBOTTOM, ScaleSize(6));
    return heading;
}

// True means the page may go on, including when the page has no such field; value is written only
// for an accepted number. With limits 1 and 99, " 42 " stores 42, while "100", "4.5", "42x" and an
// empty field are refused, with the message and the text selected for retyping.
bool COptionsPage::ReadWholeNumber(int id, int least, int greatest, int32_t& value) {
    auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(id));
    if (edit == nullptr)
        return true;
    wxString text = edit->GetValue().Strip(wxString::both);
    long number = 0;
    if (text.ToLong(&number) && number >= least && number <= greatest) {
        value = static_cast<int32_t>(number);
        return true;
    }
    edit->SetFocus();
    edit->SelectAll();
    ShowMessageBox(wxGetTopLevelParent(this),
                   ToWx(base::MessageFormatter(stringid::kWholeNumberRange).Arg(least).Arg(greatest).Str()),
                   MB_OK | MB_ICONWARNING, stringid::kWholeNumberRange);
    // The message box took the focus, so it is put back on the refused field.
    edit->SetFocus();
    return false;
}

// Works like ReadWholeNumber, but reads the C notation whatever the user's locale: "0.5" is
// accepted and "0,5" refused. The limits in the message are written with FromCDouble so that they
// show the notation the field expects.
bool COptionsPage::ReadDecimal(int id, double least, double greatest, double& value) {
    auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(id));
    if (edit == nullptr)
        return true;
    wxString text = edit->GetValue().Strip(wxString::both);
    double number = 0;
    // isfinite keeps an infinity out even where a limit is itself infinite.
    if (text.ToCDouble(&number) && std::isfinite(number) && number >= least && number <= greatest) {
        value = number;
        return true;
    }
    edit->SetFocus();
    edit->SelectAll();
    ShowMessageBox(wxGetTopLevelParent(this),
                   ToWx(base::MessageFormatter(stringid::kDecimalRange)
                            .Arg(FromWx(wxString::FromCDouble(least)))
                            .Arg(FromWx(wxString::FromCDouble(greatest)))
                            .Str()),
                   MB_OK | MB_ICONWARNING, stringid::kDecimalRange);
    edit->SetFocus();
    return false;
}

// Serves check boxes and radio buttons alike; a nonzero value sets the control and an unknown id
// does nothing. SetValue raises no command event here, so the page is not marked as modified.
void COptionsPage::SetCheck(int id, int32_t value) {
    if (auto* check = dynamic_cast<wxCheckBox*>(FindWindow(id)))
        check->SetValue(value != 0);
    else if (auto* radio = dynamic_cast<wxRadioButton*>(FindWindow(id)))
        radio->SetValue(value != 0);
}

// An id without a check box or radio button reads as 0, the same as an unset one.
int32_t COptionsPage::GetCheck(int id) const {
    if (auto* check = dynamic_cast<wxCheckBox*>(FindWindow(id)))
        return check->GetValue() ? 1 : 0;
    if (auto* radio = dynamic_cast<wxRadioButton*>(FindWindow(id)))
        return radio->GetValue() ? 1 : 0;
    return 0;
}

void COptionsPage::EnableControl(int id, bool enable) {
    if (wxWindow* control = FindWindow(id))
        control->Enable(enable);
}

// Lays out the frame with an empty tree and an empty page area. Pages are added afterwards with
// AddPage, and OnInitDialog turns them into tree items.
COptionsDialog::COptionsDialog(wxWindow* parent, int templateId)
    : CKonfaModalDialogWithIcon(parent, templateId, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    m_tree = new wxTreeCtrl(this, kTreeId, wxDefaultPosition, wxSize(ScaleSize(190), -1),
                            wxTR_HIDE_ROOT | wxTR_NO_LINES | wxTR_NO_BUTTONS | wxTR_SINGLE |
                                wxTR_FULL_ROW_HIGHLIGHT | wxBORDER_THEME);
    m_tree->AddRoot(wxString());
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(m_tree, 1, wxEXPAND);
    // Stays empty until CreateToolBar fills it, and for good in a dialog that offers no options
    // files.
    m_toolBarSlot = new wxBoxSizer(wxHORIZONTAL);
    left->Add(m_toolBarSlot, 0, wxEXPAND);
    body->Add(left, 0, wxEXPAND | wxRIGHT, Margin());

    auto* right = new wxBoxSizer(wxVERTICAL);
    m_titleLine = new wxStaticText(this, kTitleId, wxString());
    wxFont titleFont = m_titleLine->GetFont();
    // A quarter larger in whole points, rounded down: 9 becomes 11 and 10 becomes 12.
    titleFont.SetPointSize(titleFont.GetPointSize() * 5 / 4);
    titleFont.MakeBold();
    m_titleLine->SetFont(titleFont);
    right->Add(m_titleLine, 0, wxEXPAND | wxBOTTOM, Gap());
    right->Add(new wxStaticLine(this), 0, wxEXPAND | wxBOTTOM, Margin());
    m_pageArea = new wxPanel(this, kPageAreaId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_pageArea->SetSizer(new wxBoxSizer(wxVERTICAL));
    // The starting size for the pages; ShowPage raises it when a page needs more.
    m_pageArea->SetMinSize(wxSize(ScaleSize(470), ScaleSize(400)));
    right->Add(m_pageArea, 1, wxEXPAND);
    body->Add(right, 1, wxEXPAND);
    content->Add(body, 1, wxEXPAND | wxBOTTOM, Margin());

    m_applyButton = MakeButton(kApplyId, DialogText(templateId, kApplyId));
    auto* cancel = MakeButton(IDCANCEL, MessageText(stringid::kCancel));
    auto* ok = MakeButton(IDOK, MessageText(stringid::kOk));
    auto* help = MakeButton(kHelpButtonId, MessageText(stringid::kHelp));
    content->Add(MakeButtonRow({m_applyButton, cancel, ok}, help), 0, wxEXPAND);
    ok->SetDefault();
    SetDialogSizer(content);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnApply(); }, kApplyId);
    // The changing event can still be vetoed, so checks belong there; the changed event follows
    // once the selection stands and shows the page.
    m_tree->Bind(wxEVT_TREE_SEL_CHANGING, &COptionsDialog::OnSelChanging, this);
    m_tree->Bind(wxEVT_TREE_SEL_CHANGED, &COptionsDialog::OnSelChanged, this);
    // The categories stay open once the dialog is up.
    m_tree->Bind(wxEVT_TREE_ITEM_COLLAPSING, [this](wxTreeEvent& event) {
        if (m_initialised)
            event.Veto();
    });
}

COptionsDialog::~COptionsDialog() {
    // Pages that were shown are windows of the page area and go with it; the others never became windows.
    for (auto& entry : m_pages)
        if (!entry.page->IsBuilt())
            delete entry.page;
}

// The dialog takes over the page here. Add pages before OnInitDialog runs, as the tree is filled
// there once, and a category before its subpages, as a subpage looks for its category among the
// items already present.
void COptionsDialog::AddPage(const OptionsPageEntry& entry) {
    m_pages.push_back(entry);
}

// Walks the tree depth first, a parent before its children. The position in this list is the page
// index that GetPageAt and GetPageIndex use, and it can differ from the order of adding: A, C,
// "A:B" comes out as A, B, C.
std::vector<wxTreeItemId> COptionsDialog::ItemsInOrder() const {
    std::vector<wxTreeItemId> items;
    std::function<void(const wxTreeItemId&)> walk = [&](const wxTreeItemId& parent) {
        // Each level of the recursion needs its own cookie, or the walk through the children would
        // upset that of their parent's siblings.
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = m_tree->GetFirstChild(parent, cookie); child.IsOk();
             child = m_tree->GetNextChild(parent, cookie)) {
            items.push_back(child);
            walk(child);
        }
    };
    walk(m_tree->GetRootItem());
    return items;
}

// An index out of range gives null, including the -1 that m_currentPage holds while a page is
// being switched.
COptionsPage* COptionsDialog::GetPageAt(int index) const {
    std::vector<wxTreeItemId> items = ItemsInOrder();
    if (index < 0 || index >= static_cast<int>(items.size()))
        return nullptr;
    return PageOf(m_tree, items[static_cast<size_t>(index)]);
}

// Gives -1 for a page without a tree item, as is the case for every page until OnInitDialog has
// filled the tree.
int COptionsDialog::GetPageIndex(const COptionsPage* page) const {
    std::vector<wxTreeItemId> items = ItemsInOrder();
    for (size_t i = 0; i < items.size(); ++i)
        if (PageOf(m_tree, items[i]) == page)
            return static_cast<int>(i);
    return -1;
}

wxTreeItemId COptionsDialog::FindTreeItem(const COptionsPage* page) const {
    for (const wxTreeItemId& item : ItemsInOrder())
        if (PageOf(m_tree, item) == page)
            return item;
    return wxTreeItemId();
}

// Ignores case and looks at the direct children of the root alone, so a category is always a
// top-level item.
wxTreeItemId COptionsDialog::FindTopLevelItem(const std::u16string& text) const {
    wxTreeItemIdValue cookie;
    wxString wanted = ToWx(text).Lower();
    for (wxTreeItemId child = m_tree->GetFirstChild(m_tree->GetRootItem(), cookie); child.IsOk();
         child = m_tree->GetNextChild(m_tree->GetRootItem(), cookie))
        if (m_tree->GetItemText(child).Lower() == wanted)
            return child;
    return wxTreeItemId();
}

COptionsPage* COptionsDialog::GetSelectedPage() const {
    return PageOf(m_tree, m_tree->GetSelection());
}

bool COptionsDialog::OnInitDialog() {
    // Shown a second time (a gallery shows it without its modal loop), the tree is there already.
    if (m_initialised)
        return true;
    CKonfaModalDialogWithIcon::OnInitDialog();
    for (auto& entry : m_pages) {
        const std::u16string& title = entry.title;
        // The first colon parts the category from the name: "Files:Fonts" becomes "Fonts" under
        // the item "Files". Without such an item the page goes to the top level under its full
        // title.
        size_t colon = title.find(u':');
        wxTreeItemId category =
            colon != std::u16string::npos ? FindTopLevelItem(title.substr(0, colon)) : wxTreeItemId();
        if (category.IsOk()) {
            m_tree->AppendItem(category, ToWx(title.substr(colon + 1)), -1, -1, new PageItemData(entry.page));
            m_tree->Expand(category);
        } else {
            m_tree->AppendItem(m_tree->GetRootItem(), ToWx(title), -1, -1, new PageItemData(entry.page));
        }
        entry.page->SetModified(false);
    }
    // The selection runs through OnSelChanging and OnSelChanged, which builds and shows the page.
    // m_currentPage may have been set by a SelectPage call before the dialog came up.
    if (COptionsPage* first = GetPageAt(m_currentPage))
        m_tree->SelectItem(FindTreeItem(first));
    // Done after the first page was built, so that nothing in its loading leaves Apply enabled.
    m_applyButton->Disable();
    // Set before the callback, so that a SelectPage made from it acts on the tree instead of just
    // noting the index.
    m_initialised = true;
    CreateToolBar();
    m_initCallback();
    Layout();
    Fit();
    CentreOnParent();
    // The tree has the keys once the dialog is on the screen (the toolkit gives a new window's focus to its
    // default button as it maps it).
    if (m_tree->GetSelection().IsOk()) {
        m_tree->SetFocus();
        CallAfter([this] { m_tree->SetFocus(); });
    }
    return true;
}

// The page being left saves its controls first, and a refused value vetoes the move, so the user
// stays with the field. The new page is asked after that, so the old page's save has already
// happened even if the new one declines.
void COptionsDialog::OnSelChanging(wxTreeEvent& event) {
    COptionsPage* oldPage = PageOf(m_tree, event.GetOldItem());
    COptionsPage* newPage = PageOf(m_tree, event.GetItem());
    if (oldPage != nullptr && oldPage == m_shown && !oldPage->UpdateFromControls()) {
        event.Veto();
        return;
    }
    if (newPage != nullptr && !newPage->CanActivate())
        event.Veto();
}

void COptionsDialog::OnSelChanged(wxTreeEvent& event) {
    COptionsPage* page = PageOf(m_tree, event.GetItem());
    if (page != nullptr && page != m_shown)
        ShowPage(page);
}

// Builds the page on its first visit and swaps it for the one shown, which is hidden and disabled
// but keeps its window and contents for a return. The update lock holds back painting until the
// function ends.
void COptionsDialog::ShowPage(COptionsPage* page) {
    wxWindowUpdateLocker noFlicker(this);
    if (m_shown != nullptr) {
        m_shown->Hide();
        m_shown->Disable();
    }
    m_currentPage = -1;
    if (!page->IsBuilt()) {
        page->Build(this, m_pageArea);
        m_pageArea->GetSizer()->Add(page, 1, wxEXPAND);
    }
    page->Enable();
    page->Show();
    m_shown = page;
    ShowPageTitle(page);
    m_currentPage = GetPageIndex(page);
    // The page area grows to the largest page shown so far and never shrinks, so the dialog keeps its
    // size while the user walks the pages.
    wxSize best = page->GetBestSize();
    wxSize least = m_pageArea->GetMinSize();
    // Width and height grow separately: with 470 x 400 in place, a page wanting 520 x 380 makes it
    // 520 x 400.
    if (best.x > least.x || best.y > least.y) {
        m_pageArea->SetMinSize(wxSize(std::max(best.x, least.x), std::max(best.y, least.y)));
        // During OnInitDialog the resizing is left out, as Fit follows there once the toolbar is
        // in place too.
        if (m_initialised) {
            GetSizer()->SetSizeHints(this);
            Fit();
        }
    }
    m_pageArea->Layout();
    Layout();
}

// The line shows what follows the last colon of the title, or the whole title without one; a null
// page empties it.
void COptionsDialog::ShowPageTitle(COptionsPage* page) {
    std::u16string title = page != nullptr ? page->GetPageTitle() : std::u16string();
    size_t colon = title.rfind(u':');
    wxString name = ToWx(colon == std::u16string::npos ? title : title.substr(colon + 1));
    m_titleLine->SetLabel(name);
}

// Saves the pages in the order they were added and stops at the first refusal. Pages before it are
// already saved then, and false keeps the callers from closing the dialog or disabling Apply.
bool COptionsDialog::ApplyPages() {
    for (auto& entry : m_pages) {
        if (!entry.page->SaveAndValidate()) {
            // Only the page shown can hold a refused value: each other was checked as it was left.
            if (entry.page != m_shown)
                SelectPage(GetPageIndex(entry.page));
            return false;
        }
        entry.page->SetModified(false);
    }
    return true;
}

// Before OnInitDialog the index is merely noted, to be picked up there. Afterwards the tree item
// is selected, so the change passes the same checks as a click by the user.
void COptionsDialog::SelectPage(int index) {
    m_currentPage = index;
    if (!m_initialised)
        return;
    if (COptionsPage* page = GetPageAt(index))
        m_tree->SelectItem(FindTreeItem(page));
}

// Needs the exact title, case included; when no page has it, the selection stays as it is.
void COptionsDialog::SelectPageByTitle(const std::u16string& title) {
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].page->GetPageTitle() == title) {
            SelectPage(m_initialised ? GetPageIndex(m_pages[i].page) : static_cast<int>(i));
            return;
        }
    }
}

void COptionsDialog::EnableApply() {
    if (m_applyButton != nullptr)
        m_applyButton->Enable();
}

// After a refusal the button stays enabled, so the user can correct the value and apply again.
void COptionsDialog::OnApply() {
    if (Apply())
        m_applyButton->Disable();
}

// Safe to call again: an existing bar is kept, and a dialog that offers no options files gets
// none.
void COptionsDialog::CreateToolBar() {
    if (m_toolBar != nullptr || !OffersOptionsFiles())
        return;
    auto* bar = new wxToolBar(this, kToolBarId, wxDefaultPosition, wxDefaultSize,
                              wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER);
    // Holding the shared pointer keeps the resources alive while images points into them.
    std::shared_ptr<CGlobalResources> resources = GetGlobalResources();
    const ImageList* images = resources ? &resources->GetImpl().folderCompareImages : nullptr;
    // The images "OpenOptions" and "SaveOptions" of the folder comparison's list.
    for (auto [id, image, tip] : {std::tuple{kLoadOptionsId, 18, stringid::kLoadOptions},
                                  std::tuple{kSaveOptionsId, 19, stringid::kSaveOptions}}) {
        wxBitmapBundle bundle;
        // Without the image list, or with one too short, the tool is still added with an empty
        // bitmap, and its text remains as label and tip.
        if (images != nullptr && image < images->GetImageCount())
            bundle = images->GetBundle(image);
        wxString text = MessageText(tip);
        bar->AddTool(id, text, bundle, text);
    }
    // wxToolBar needs Realize after its tools were added, or they do not appear.
    bar->Realize();
    bar->Bind(
        wxEVT_TOOL, [this](wxCommandEvent&) { OnLoadOptions(); }, kLoadOptionsId);
    bar->Bind(
        wxEVT_TOOL, [this](wxCommandEvent&) { OnSaveOptions(); }, kSaveOptionsId);
    m_toolBarSlot->Add(bar, 0, wxTOP, Gap());
    m_toolBar = bar;
    Layout();
}

// A refused value leaves the dialog open.
void COptionsDialog::OnOK() {
    if (Apply())
        EndModal(IDOK);
}

// With no current page the index finds nothing, and the dialog's own topic is shown.
void COptionsDialog::OnHelpButton() {
    COptionsPage* page = GetPageAt(m_currentPage);
    GetDialogServices().ShowHelpTopicById(page != nullptr ? page->GetHelpContextId() : kOptionsDialogHelp);
}

// An open prompt's topic goes before that of the page; 0 means that there is none.
void COptionsDialog::OnHelpInfo() {
    IDialogServices& services = GetDialogServices();
    if (uint32_t prompt = services.GetPromptHelpId(); prompt != 0) {
        services.ShowHelpTopicById(PromptHelpId(prompt));
        return;
    }
    OnHelpButton();
}

// Mnemonics come before the base class's handling, and a key used here goes no further.
bool COptionsDialog::PreTranslateMessage(wxKeyEvent& event) {
    if (HandleMnemonic(event))
        return true;
    return CKonfaModalDialogWithIcon::PreTranslateMessage(event);
}

// Finds the control for Alt plus a letter or digit and does what its kind calls for: presses a
// button, toggles a check box, chooses a radio button, or focuses anything else. True means the
// key was used.
bool COptionsDialog::HandleMnemonic(wxKeyEvent& event) {
    // Alt must be the sole modifier, so Ctrl+Alt combinations, which may type characters on some
    // keyboards, pass through.
    if (event.GetModifiers() != wxMOD_ALT)
        return false;
    int code = event.GetKeyCode();
    if (code > 0x7F || !wxIsalnum(code))
        return false;
    wxUniChar wanted = wxString(wxUniChar(code)).Lower()[0];
    // Alt+A applies while there is something to apply, whatever a page's labels say.
    if (wanted == 'a' && m_applyButton->IsEnabled()) {
        OnApply();
        return true;
    }
    // The page's controls first, then the dialog's own (its buttons).
    std::vector<wxWindow*> controls;
    if (m_shown != nullptr)
        CollectControls(m_shown, controls);
    // The page area is left out because it also holds the hidden pages; the shown page's controls
    // are already in the list.
    for (wxWindow* child : GetChildren())
        if (child != m_pageArea && !child->IsTopLevel())
            controls.push_back(child);
    // The first usable match wins. One that is hidden or disabled is passed over, so a later
    // control with the same letter gets its turn.
    for (size_t i = 0; i < controls.size(); ++i) {
        wxWindow* control = controls[i];
        if (dynamic_cast<wxPanel*>(control) != nullptr || MnemonicOf(control->GetLabel()) != wanted)
            continue;
        wxWindow* target = control;
        if (dynamic_cast<wxStaticText*>(control) != nullptr) {
            // A label stands for the control after it.
            target = nullptr;
            // With a label "Wi&dth" followed by a text field, Alt+D goes to the field. Further
            // labels in between are skipped, and a label with nothing after it is ignored.
            for (size_t j = i + 1; j < controls.size() && target == nullptr; ++j)
                if (controls[j]->CanAcceptFocus() && dynamic_cast<wxStaticText*>(controls[j]) == nullptr)
                    target = controls[j];
            if (target == nullptr)
                continue;
        }
        if (!Acceptable(target))
            continue;
        if (auto* button = dynamic_cast<wxButton*>(target)) {
            wxCommandEvent click(wxEVT_BUTTON, button->GetId());
            click.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(click);
        } else if (auto* check = dynamic_cast<wxCheckBox*>(target)) {
            check->SetFocus();
            // SetValue changes the box silently, so the event a click would raise is sent by hand;
            // without it OnControlChanged would not mark the page as modified.
            check->SetValue(!check->GetValue());
            wxCommandEvent changed(wxEVT_CHECKBOX, check->GetId());
            changed.SetEventObject(check);
            changed.SetInt(check->GetValue() ? 1 : 0);
            check->GetEventHandler()->ProcessEvent(changed);
        } else if (auto* radio = dynamic_cast<wxRadioButton*>(target)) {
            radio->SetFocus();
            // A button already chosen just gets the focus: nothing changed, so no event is sent
            // and the page is not marked.
            if (!radio->GetValue()) {
                radio->SetValue(true);
                wxCommandEvent changed(wxEVT_RADIOBUTTON, radio->GetId());
                changed.SetEventObject(radio);
                changed.SetInt(1);
                radio->GetEventHandler()->ProcessEvent(changed);
            }
        } else {
            target->SetFocus();
            if (auto* edit = dynamic_cast<wxTextCtrl*>(target))
                edit->SelectAll();
        }
        return true;
    }
    return false;
}

} // namespace ondrix::konfa
