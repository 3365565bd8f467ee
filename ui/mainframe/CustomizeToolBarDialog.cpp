// The dialog in which the user chooses and orders the buttons of the main window's toolbars.
#include "ui/mainframe/CustomizeToolBarDialog.h"

#include "foundation/StringIds.h"
#include "platform/Utf.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/ToolBarLayout.h"
#include "ui/framework/ToolBars.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/CommandImageTable.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Edits toolbars in place, with the toolbar itself as the only store of its button order. A change
// takes a copy of the chosen toolbar's ids, alters it and gives it back through SetButtons, or has
// the toolbar reset itself; then the owner's callback runs and both lists are rebuilt from what
// the toolbar now holds. The rows of the available list match m_available one for one, so a row
// number serves as an index into it. Selection events lead to UpdateButtons, which enables just
// the steps that the chosen rows allow.
constexpr int kSeparator = ToolBarLayout::kSeparator;

// A separator, then every command offered for toolbars that the ids do not hold.
std::vector<int> AvailableIds(const std::vector<int>& current) {
    // The separator keeps row 0 even when the toolbar already holds some, since it may be used
    // repeatedly. With A, B and C on offer and B on the toolbar, the result is separator, A, C.
    std::vector<int> ids{kSeparator};
    for (const ICommandImages::Command& command : GetCommandImages().GetCustomisableCommands())
        if (std::find(current.begin(), current.end(), command.id) == current.end())
            ids.push_back(command.id);
    return ids;
}

wxString ButtonName(int id) {
    if (id == kSeparator)
        return DialogText(CCustomizeToolBarDialog::kTemplateId, CCustomizeToolBarDialog::kSeparatorText);
    for (const ICommandImages::Command& command : GetCommandImages().GetCustomisableCommands())
        if (command.id == id)
            return ToWx(command.displayName);
    // A toolbar can hold a command that is not on offer for customising; its name is then looked
    // up directly.
    return ToWx(CCommandImageTable::DisplayName(id));
}

wxListView* MakeList(wxWindow* parent, int id) {
    // Single selection matters: Selected reports one row, and the steps work on that row alone.
    auto* list = new wxListView(parent, id, wxDefaultPosition, wxDefaultSize,
                                wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL | wxBORDER_THEME);
    list->AppendColumn(wxEmptyString);
    // Room for a dozen buttons' names, as wide as the longest of them.
    list->SetMinSize(wxSize(ScaleSize(220), ScaleSize(280)));
    return list;
}

} // namespace

// An index past the end falls back to 0. The check reads the size of the member, since the
// parameter has been moved from, so m_toolBars must stay declared before m_toolBarIndex.
CCustomizeToolBarDialog::CCustomizeToolBarDialog(wxWindow* parent, std::vector<CKonfaToolBar*> toolBars,
                                                 size_t toolBarIndex,
                                                 std::function<void(CKonfaToolBar*)> onToolBarChanged)
    : CLayoutManagerT<CKonfaModalDialog>(parent, kTemplateId), m_toolBars(std::move(toolBars)),
      m_toolBarIndex(toolBarIndex < m_toolBars.size() ? toolBarIndex : 0),
      m_onToolBarChanged(std::move(onToolBarChanged)) {
    SetName("customise-toolbar");
    // Changes show at once: Escape and the close request end the dialog as Close does.
    SetEscapeId(IDOK);

    // The command pictures in list order; a list shows them at the window's content scale.
    const int size = ScaleSize(16);
    m_images = new wxImageList(size, size, true);
    if (auto resources = GetGlobalResources()) {
        const ImageList& pictures = resources->GetImpl().commandImagesHot;
        for (int i = 0; i < pictures.GetImageCount(); ++i) {
            wxBitmap bitmap = pictures.GetBitmap(i, GetContentScaleFactor());
            // Add returns a negative number when it refuses a bitmap, and the picture at scale 1.0
            // is tried instead. Positions here must equal the command image indexes: were picture
            // 7 left out, index 7 would show picture 8.
            if (m_images->Add(bitmap) < 0)
                m_images->Add(pictures.GetBitmap(i, 1.0));
        }
    }

    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* choiceRow = new wxBoxSizer(wxHORIZONTAL);
    choiceRow->Add(new wxStaticText(this, wxID_ANY, DialogText(kTemplateId, kToolBarChoice)), 0,
                   wxALIGN_CENTER_VERTICAL | wxRIGHT, Gap());
    m_choice = new wxChoice(this, wxID_ANY);
    for (CKonfaToolBar* toolBar : m_toolBars)
        m_choice->Append(ToWx(toolBar->GetLayoutName()));
    choiceRow->Add(m_choice, 1, wxALIGN_CENTER_VERTICAL);
    content->Add(choiceRow, 0, wxEXPAND | wxBOTTOM, Margin());

    auto* lists = new wxFlexGridSizer(2, 4, Gap(), Margin());
    lists->AddGrowableCol(0, 1);
    lists->AddGrowableCol(2, 1);
    lists->AddGrowableRow(1, 1);
    m_availableList = MakeList(this, kAvailableList);
    m_currentList = MakeList(this, kCurrentList);
    m_availableList->SetImageList(m_images, wxIMAGE_LIST_SMALL);
    m_currentList->SetImageList(m_images, wxIMAGE_LIST_SMALL);
    lists->Add(new wxStaticText(this, wxID_ANY, DialogText(kTemplateId, kAvailableList)));
    // The grid fills row by row, so the empty cell keeps the second heading above its own list
    // instead of above the Add and Remove buttons.
    lists->AddSpacer(0);
    lists->Add(new wxStaticText(this, wxID_ANY, DialogText(kTemplateId, kCurrentList)));
    lists->AddSpacer(0);
    lists->Add(m_availableList, 1, wxEXPAND);
    auto* middle = new wxBoxSizer(wxVERTICAL);
    middle->AddStretchSpacer();
    middle->Add(MakeButton(kAddButton, DialogText(kTemplateId, kAddButton)), 0, wxEXPAND | wxBOTTOM, Gap());
    middle->Add(MakeButton(kRemoveButton, DialogText(kTemplateId, kRemoveButton)), 0, wxEXPAND);
    middle->AddStretchSpacer();
    lists->Add(middle, 0, wxEXPAND);
    lists->Add(m_currentList, 1, wxEXPAND);
    auto* side = new wxBoxSizer(wxVERTICAL);
    side->Add(MakeButton(kMoveUpButton, DialogText(kTemplateId, kMoveUpButton)), 0, wxEXPAND | wxBOTTOM,
              Gap());
    side->Add(MakeButton(kMoveDownButton, DialogText(kTemplateId, kMoveDownButton)), 0, wxEXPAND | wxBOTTOM,
              Margin());
    side->Add(MakeButton(kResetButton, DialogText(kTemplateId, kResetButton)), 0, wxEXPAND);
    lists->Add(side, 0, wxEXPAND);
    content->Add(lists, 1, wxEXPAND | wxBOTTOM, Margin());

    wxButton* close = MakeButton(IDOK, DialogText(kTemplateId, kCloseText));
    close->SetDefault();
    content->Add(MakeButtonRow({close}, MakeButton(kHelpButtonId, MessageText(stringid::kHelp))), 0,
                 wxEXPAND);
    SetDialogSizer(content);

    m_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        // A selection of −1 would turn into a huge size_t, so it is raised to 0 first.
        ChooseToolBar(static_cast<size_t>(std::max(0, event.GetSelection())));
    });
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) { AddButton(Selected(m_availableList), Selected(m_currentList)); },
        kAddButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveButton(Selected(m_currentList)); }, kRemoveButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { MoveButton(Selected(m_currentList), -1); }, kMoveUpButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { MoveButton(Selected(m_currentList), 1); }, kMoveDownButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ResetToolBar(); }, kResetButton);
    // A double click moves the item to the other list.
    m_availableList->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) {
        AddButton(event.GetIndex(), Selected(m_currentList));
    });
    m_currentList->Bind(wxEVT_LIST_ITEM_ACTIVATED,
                        [this](wxListEvent& event) { RemoveButton(event.GetIndex()); });
    for (wxListView* list : {m_availableList, m_currentList}) {
        list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); });
        list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
        // The one column fills the list.
        list->Bind(wxEVT_SIZE, [list](wxSizeEvent& event) {
            list->SetColumnWidth(0, std::max(ScaleSize(40), list->GetClientSize().GetWidth()));
            // Skipping passes the event on, so the list still does its own work on a size change.
            event.Skip();
        });
    }
    if (!m_toolBars.empty()) {
        m_choice->SetSelection(static_cast<int>(m_toolBarIndex));
        FillLists(0, 0);
    }
    // FillLists has done this already when there is a toolbar; without one, this call is what
    // disables the buttons.
    UpdateButtons();
}

// The lists are child windows that the base class destroys after this body has run. They let go of
// the pictures first, so that they do not point at a deleted image list in between.
CCustomizeToolBarDialog::~CCustomizeToolBarDialog() {
    // Both lists show the pictures; neither owns them.
    m_availableList->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    m_currentList->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    delete m_images;
}

bool CCustomizeToolBarDialog::OnInitDialog() {
    m_availableList->SetFocus();
    return CLayoutManagerT<CKonfaModalDialog>::OnInitDialog();
}

// Null only when the dialog was given no toolbars; otherwise the index is in range, as the
// constructor and ChooseToolBar both check it.
CKonfaToolBar* CCustomizeToolBarDialog::GetToolBar() const {
    return m_toolBars.empty() ? nullptr : m_toolBars[m_toolBarIndex];
}

std::vector<int> CCustomizeToolBarDialog::GetCurrentIds() const {
    CKonfaToolBar* toolBar = GetToolBar();
    return toolBar == nullptr ? std::vector<int>() : toolBar->GetCommandIds();
}

// Gives −1 when no row is chosen, which the steps and UpdateButtons take as "none".
long CCustomizeToolBarDialog::Selected(wxListView* list) const {
    return list->GetFirstSelected();
}

void CCustomizeToolBarDialog::FillList(wxListView* list, const std::vector<int>& ids, long selection) {
    list->Freeze();
    list->DeleteAllItems();
    const ICommandImages& images = GetCommandImages();
    for (size_t i = 0; i < ids.size(); ++i) {
        // An index beyond the loaded pictures becomes −1, a row without a picture. That covers the
        // case where no global resources were there to fill the image list.
        int image = ids[i] == kSeparator ? 1 : images.GetCommandImageIndex(ids[i]);
        list->InsertItem(static_cast<long>(i), ButtonName(ids[i]),
                         image < m_images->GetImageCount() ? image : -1);
    }
    list->Thaw();
    // An empty list must skip this, because std::clamp needs an upper bound that is not below the
    // lower one. Otherwise any wish is brought into range: with 5 rows, 5 becomes 4 and −1 becomes
    // 0.
    if (list->GetItemCount() > 0) {
        selection = std::clamp(selection, 0L, static_cast<long>(list->GetItemCount() - 1));
        list->Select(selection);
        list->Focus(selection);
        list->EnsureVisible(selection);
    }
}

// The toolbar's ids are read first because the available ones are worked out from them. Selection
// events during the refill can see one new list beside an old one, so UpdateButtons runs again
// once both are complete.
void CCustomizeToolBarDialog::FillLists(long availableSelection, long currentSelection) {
    std::vector<int> current = GetCurrentIds();
    m_available = AvailableIds(current);
    FillList(m_availableList, m_available, availableSelection);
    FillList(m_currentList, current, currentSelection);
    UpdateButtons();
}

void CCustomizeToolBarDialog::UpdateButtons() {
    long available = Selected(m_availableList), current = Selected(m_currentList);
    long count = m_currentList->GetItemCount();
    FindWindow(kAddButton)->Enable(GetToolBar() != nullptr && available >= 0);
    FindWindow(kRemoveButton)->Enable(current >= 0);
    FindWindow(kMoveUpButton)->Enable(current > 0);
    // Of 4 rows, row 2 may still move down but row 3 may not.
    FindWindow(kMoveDownButton)->Enable(current >= 0 && current + 1 < count);
    FindWindow(kResetButton)->Enable(GetToolBar() != nullptr);
}

// Both selections are row numbers in the lists as they will be after the change. The callback
// comes after SetButtons, so the owner lays out the new buttons.
void CCustomizeToolBarDialog::SetToolBarButtons(const std::vector<int>& ids, long availableSelection,
                                                long currentSelection) {
    CKonfaToolBar* toolBar = GetToolBar();
    if (toolBar == nullptr)
        return;
    toolBar->SetButtons(ids);
    if (m_onToolBarChanged)
        m_onToolBarChanged(toolBar);
    FillLists(availableSelection, currentSelection);
}

void CCustomizeToolBarDialog::AddButton(long availableIndex, long currentIndex) {
    if (availableIndex < 0 || static_cast<size_t>(availableIndex) >= m_available.size())
        return;
    std::vector<int> ids = GetCurrentIds();
    // With A, B, C on the toolbar, adding D at row 1 gives A, D, B, C. A negative row, or one past
    // the end, appends.
    size_t at = currentIndex < 0 ? ids.size() : std::min(static_cast<size_t>(currentIndex), ids.size());
    int id = m_available[static_cast<size_t>(availableIndex)];
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), id);
    // The added button is chosen; a command leaves the available list, whose next item is chosen.
    SetToolBarButtons(ids, availableIndex, static_cast<long>(at));
}

// Does the steps of SetToolBarButtons itself, because the row to choose in the available list has
// to be found from the shortened ids. The current row number stays, so the following button is
// chosen, or the new last one after the clamp in FillList.
void CCustomizeToolBarDialog::RemoveButton(long currentIndex) {
    std::vector<int> ids = GetCurrentIds();
    if (currentIndex < 0 || static_cast<size_t>(currentIndex) >= ids.size())
        return;
    int id = ids[static_cast<size_t>(currentIndex)];
    ids.erase(ids.begin() + currentIndex);
    CKonfaToolBar* toolBar = GetToolBar();
    if (toolBar == nullptr)
        return;
    toolBar->SetButtons(ids);
    if (m_onToolBarChanged)
        m_onToolBarChanged(toolBar);
    // The removed command is chosen where it comes back in the available list.
    std::vector<int> available = AvailableIds(ids);
    auto back = std::find(available.begin(), available.end(), id);
    // A command that does not come back, because it is not on offer or the toolbar holds it a
    // second time, leaves row 0 chosen.
    FillLists(back == available.end() ? 0 : static_cast<long>(back - available.begin()), currentIndex);
}

void CCustomizeToolBarDialog::MoveButton(long currentIndex, int delta) {
    std::vector<int> ids = GetCurrentIds();
    long target = currentIndex + delta;
    // Both rows need the check: with nothing chosen, −1 moved down gives target 0, which alone
    // would pass.
    if (currentIndex < 0 || target < 0 || static_cast<size_t>(currentIndex) >= ids.size() ||
        static_cast<size_t>(target) >= ids.size())
        return;
    // Swapping equals moving because the buttons pass a delta of −1 or 1. Row 2 of A, B, C moved
    // up gives A, C, B, and the selection follows the button to row 1.
    std::swap(ids[static_cast<size_t>(currentIndex)], ids[static_cast<size_t>(target)]);
    SetToolBarButtons(ids, Selected(m_availableList), target);
}

void CCustomizeToolBarDialog::ResetToolBar() {
    CKonfaToolBar* toolBar = GetToolBar();
    if (toolBar == nullptr)
        return;
    // OnReset changes the toolbar directly, so the lists are read back from it afterwards and both
    // start at their first row.
    toolBar->OnReset();
    if (m_onToolBarChanged)
        m_onToolBarChanged(toolBar);
    FillLists(0, 0);
}

void CCustomizeToolBarDialog::ChooseToolBar(size_t index) {
    if (index >= m_toolBars.size())
        return;
    m_toolBarIndex = index;
    // When the user picked the toolbar, the choice shows it already; a call from code has to bring
    // it along. SetSelection sends no choice event, so this does not call itself again.
    if (m_choice->GetSelection() != static_cast<int>(index))
        m_choice->SetSelection(static_cast<int>(index));
    FillLists(0, 0);
}

} // namespace ondrix::konfa
