// The classic toolbars of the main window.
#include "ui/framework/ToolBars.h"

#include "foundation/RegistryHelpers.h"
#include "platform/Utf.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/ResourceSymbolTable.h"

#include <algorithm>
#include <map>

namespace ondrix::konfa {

namespace {

// Until the application installs its command table: the commands of the two first-start toolbars get the
// picture of the same name, every other command the blank one, and nothing is offered for customisation.
class StandInCommandImages : public ICommandImages {
public:
    // Works in two steps: from the command to a picture name, then from the name to its position
    // in CommandImageNames, which is the index used in the image lists. A name at position 7 gives
    // 7. Both a command without an entry and a name missing from the list give 1.
    int GetCommandImageIndex(int commandId) const override {
        static const std::map<int, const char*> pictures = {
            {ID_FILE_DIFFFILE, "TextComparison"},
            {ID_FILE_DIFFDIR, "FolderComparison"},
            {ID_VIEW_REFRESH, "Recompare"},
            {ID_StopComparison, "StopComparison"},
            {ID_VIEW_COMPARISONSTATISTICS, "ComparisonStatistics"},
            {ID_REPORT, "Report"},
            {ID_Preferences, "Options"},
            {ID_EDIT_PREV_CHANGE, "PreviousChange"},
            {ID_EDIT_NEXT_CHANGE, "NextChange"},
            {ID_EDIT_LANGUAGE, "Languages"},
            {ID_FILE_SAVE, "Save"},
            {ID_FILE_SAVE_ALL, "SaveAll"},
            {ID_EDIT_CUT, "Cut"},
            {ID_EDIT_COPY, "Copy"},
            {ID_EDIT_PASTE, "Paste"},
            {ID_EDIT_UNDO, "Undo"},
            {ID_EDIT_REDO, "Redo"},
            {ID_VIEW_SPLIT_VERT, "SplitVertical"},
            {ID_VIEW_THREE_WAY, "SplitThreeWayVertical"},
            {ID_VIEW_TWO_WAY_FOLDER_WITH_FILE, "FolderTwoWayWithFile"},
            {ID_VIEW_THREE_WAY_FOLDER_WITH_FILE, "FolderThreeWayWithFile"},
            {ID_SelectRowsDrop, "SelectRows"},
            {ID_EDIT_COMPARE_SELECTED, "CompareSelected"},
            {ID_EDIT_RETEST_SELECTED, "RetestSelected"},
            {ID_HideRevealDrop, "HideReveal"},
            {ID_EDIT_DELETE_SELECTED_ITEMS, "DeleteSelectedItems"},
            {ID_CopyFromLeftDrop, "CopyRightwards"},
            {ID_CopyFromRightDrop, "CopyLeftwards"},
            {ID_CopyToOtherDrop, "CopyToOther"},
            {ID_REPLACE_FILE_LEFT, "ReplaceToLeft"},
            {ID_REPLACE_FILE_RIGHT, "ReplaceToRight"},
            {ID_EDIT_MERGE_INTO_BASE, "MergeIntoBase"},
            {ID_EDIT_PREVIOUS_CONFLICT, "PreviousConflict"},
            {ID_EDIT_NEXT_CONFLICT, "NextConflict"},
            {ID_EDIT_TOGGLE_BOOKMARK, "ToggleBookmark"},
            {ID_EDIT_BOOKMARK_COMMENT, "BookmarkComment"},
            {ID_EDIT_PREVIOUS_BOOKMARK, "PreviousBookmark"},
            {ID_EDIT_NEXT_BOOKMARK, "NextBookmark"},
            {ID_EDIT_PREVIOUS_EDIT, "PreviousEdit"},
            {ID_EDIT_NEXT_EDIT, "NextEdit"},
            {ID_EDIT_DELETE_BOOKMARKS, "DeleteBookmarks"},
            {ID_EDIT_MARK_RESOLVED, "MarkResolved"},
            {ID_FILE_PRINT, "Print"},
        };
        auto found = pictures.find(commandId);
        if (found == pictures.end())
            return 1;
        const std::vector<std::string>& names = CommandImageNames();
        auto name = std::find(names.begin(), names.end(), found->second);
        return name == names.end() ? 1 : static_cast<int>(name - names.begin());
    }
    std::vector<Command> GetCustomisableCommands() const override { return {}; }
};

std::shared_ptr<const ICommandImages>& CommandImagesSlot() {
    static std::shared_ptr<const ICommandImages> images = std::make_shared<StandInCommandImages>();
    return images;
}

// The name by which the bar manager identifies the pane, so toolbar ids must differ from one
// another: id 7 gives "toolbar7".
wxString PaneName(int toolBarId) {
    return wxString::Format("toolbar%d", toolBarId);
}

// Stored in place of a width for the last band of a row. Save writes it as a signed value, -1, and
// Restore reads the same 32 bits back as unsigned, so the comparison there holds.
constexpr uint32_t kRestOfRow = 0xFFFFFFFFu;

} // namespace

// The slot keeps the object alive, not the caller: do not hold the reference across a call of
// SetCommandImages, which may destroy the object behind it.
const ICommandImages& GetCommandImages() {
    return *CommandImagesSlot();
}

// Toolbars that already have buttons keep their pictures until SetImageLists or SetButtons asks
// for the indexes again.
void SetCommandImages(std::shared_ptr<const ICommandImages> images) {
    CommandImagesSlot() = images ? std::move(images) : std::make_shared<StandInCommandImages>();
}

// Keeps the name and the buttons for OnReset but makes no window yet; Create must succeed before
// buttons are added.
CKonfaToolBar::CKonfaToolBar(std::u16string name, std::vector<int> defaultCommandIds)
    : m_name(std::move(name)), m_defaultCommandIds(std::move(defaultCommandIds)) {}

// Depends on the size stored by Create: buttons 16 high give a toolbar 22 high.
wxSize CKonfaToolBar::GetIdealSize() const {
    return wxSize(256, m_buttonSize.GetHeight() + 6);
}

// The button size is kept before the window is made, because GetIdealSize and the blank pictures
// in AddButtons are measured by it. The default style is added to the caller's style, so the
// caller cannot switch those flags off.
bool CKonfaToolBar::Create(wxWindow* parent, long style, wxWindowID id, wxSize buttonSize) {
    m_buttonSize = buttonSize;
    if (!wxAuiToolBar::Create(parent, id, wxDefaultPosition, wxDefaultSize, style | GetDefaultStyle()))
        return false;
    SetToolBitmapSize(buttonSize);
    return true;
}

long CKonfaToolBar::GetDefaultStyle() const {
    return wxAUI_TB_PLAIN_BACKGROUND | wxAUI_TB_GRIPPER;
}

// Takes the pictures from the lists last given to SetImageLists. Without a normal list the buttons
// are still created, with a blank bitmap.
void CKonfaToolBar::AddButtons(const std::vector<int>& commandIds) {
    const ICommandImages& images = GetCommandImages();
    for (int id : commandIds) {
        if (id == ToolBarLayout::kSeparator) {
            AddSeparator();
            continue;
        }
        int image = images.GetCommandImageIndex(id);
        wxBitmapBundle bitmap;
        // The index comes from the command table and the list from elsewhere, so it is checked
        // against the list's length. The substitute bitmap has the button size, which keeps the
        // button as wide as its neighbours.
        if (m_normal != nullptr && image >= 0 && image < m_normal->GetImageCount())
            bitmap = m_normal->GetBundle(image);
        else
            bitmap = wxBitmapBundle(wxBitmap(m_buttonSize.GetWidth(), m_buttonSize.GetHeight(), 32));
        wxAuiToolBarItem* item = AddTool(id, wxEmptyString, bitmap);
        // The three lists are checked one by one: an index missing from the disabled or hot list
        // leaves just that picture unset.
        if (item != nullptr && m_disabled != nullptr && image >= 0 && image < m_disabled->GetImageCount())
            item->SetDisabledBitmap(m_disabled->GetBundle(image));
        if (item != nullptr && m_hot != nullptr && image >= 0 && image < m_hot->GetImageCount())
            item->SetHoverBitmap(m_hot->GetBundle(image));
    }
    // wxAuiToolBar computes the places of its tools in Realize; without it the new buttons would
    // not be laid out.
    Realize();
}

void CKonfaToolBar::OnReset() {
    SetButtons(m_defaultCommandIds);
}

// Clearing first is needed because AddButtons appends. The image lists survive the clearing, so
// the new buttons get their pictures without another SetImageLists.
void CKonfaToolBar::SetButtons(const std::vector<int>& commandIds) {
    ClearTools();
    AddButtons(commandIds);
}

// Reads the live tools rather than a list kept beside them, so changes made to the toolbar show up
// here. The result can be passed to SetButtons or stored in a ToolBarLayout.
std::vector<int> CKonfaToolBar::GetCommandIds() const {
    std::vector<int> ids;
    for (size_t i = 0; i < GetToolCount(); ++i) {
        const wxAuiToolBarItem* item = const_cast<CKonfaToolBar*>(this)->FindToolByIndex(static_cast<int>(i));
        if (item == nullptr)
            continue;
        // Besides real separators, tools with id 0 or wxID_ANY count as separators, since neither
        // id stands for a command.
        bool separator =
            item->GetKind() == wxITEM_SEPARATOR || item->GetId() == 0 || item->GetId() == wxID_ANY;
        ids.push_back(separator ? ToolBarLayout::kSeparator : item->GetId());
    }
    return ids;
}

// The lists are not copied: the toolbar keeps the pointers for later AddButtons calls, so the
// lists must live as long as the toolbar uses them. Present buttons are updated at once; where a
// list is null or too short, a button keeps the picture it has.
void CKonfaToolBar::SetImageLists(const ImageList* hot, const ImageList* normal, const ImageList* disabled) {
    m_hot = hot;
    m_normal = normal;
    m_disabled = disabled;
    const ICommandImages& images = GetCommandImages();
    for (size_t i = 0; i < GetToolCount(); ++i) {
        wxAuiToolBarItem* item = FindToolByIndex(static_cast<int>(i));
        if (item == nullptr || item->GetKind() == wxITEM_SEPARATOR)
            continue;
        int image = images.GetCommandImageIndex(item->GetId());
        if (normal != nullptr && image >= 0 && image < normal->GetImageCount())
            item->SetBitmap(normal->GetBundle(image));
        if (disabled != nullptr && image >= 0 && image < disabled->GetImageCount())
            item->SetDisabledBitmap(disabled->GetBundle(image));
        if (hot != nullptr && image >= 0 && image < hot->GetImageCount())
            item->SetHoverBitmap(hot->GetBundle(image));
    }
    Refresh();
}

// An id that is not on the toolbar gives false, as does a button already in the wanted state, so
// nothing is laid out again needlessly. After a change Realize is needed because the arrow alters
// the button's width.
bool CKonfaToolBar::SetDropDown(int commandId, bool on) {
    if (FindTool(commandId) == nullptr || GetToolDropDown(commandId) == on)
        return false;
    SetToolDropDown(commandId, on);
    Realize();
    Refresh();
    return true;
}

// Forgets the pointers without deleting the windows, which wx destroys with their parent; deleting
// them here as well would destroy them twice.
CToolBarManager::~CToolBarManager() {
    m_toolBars.clear();
}

void CToolBarManager::SetImageLists(const ImageList* hot, const ImageList* normal,
                                    const ImageList* disabled) {
    for (CKonfaToolBar* toolBar : m_toolBars)
        toolBar->SetImageLists(hot, normal, disabled);
}

// Stores the pointer without taking ownership. The order of these calls is the order of GetLayouts
// and so of the stored layouts.
void CToolBarManager::AddToolBar(CKonfaToolBar* toolBar) {
    m_toolBars.push_back(toolBar);
}

// The steps build on each other: create the window, register it, hand out the image lists, add the
// buttons, then add the pane. The new row is the number of toolbar panes present: with two bars in
// rows 0 and 1, the third goes to row 2.
CKonfaToolBar* CToolBarManager::CreateToolBar(wxAuiManager& bars, wxWindow* parent, int toolBarId,
                                              wxSize buttonSize, const ToolBarLayout& layout) {
    // The layout's buttons also become the defaults, so OnReset returns to what was loaded for
    // this run, not to the first-start layout.
    auto* toolBar = new CKonfaToolBar(layout.name, layout.commandIds);
    if (!toolBar->Create(parent, wxAUI_TB_HORIZONTAL, toolBarId, buttonSize)) {
        // The toolbar is not registered yet, so it can be deleted without leaving a pointer behind
        // in m_toolBars.
        delete toolBar;
        return nullptr;
    }
    AddToolBar(toolBar);
    // Comes before AddButtons, which takes its pictures from these lists. The call reaches every
    // registered toolbar, earlier ones included. The toolbars keep bare addresses inside the
    // global resources, so those must outlive their use. Without resources the buttons get blank
    // pictures.
    if (auto resources = GetGlobalResources()) {
        auto& impl = resources->GetImpl();
        SetImageLists(&impl.commandImagesHot, &impl.commandImagesNormal, &impl.commandImagesDisabled);
    }
    toolBar->AddButtons(layout.commandIds);
    // Every toolbar starts a row of its own, as wide as its buttons need.
    int row = static_cast<int>(bars::CRebarState::GetBands(bars).size());
    wxSize ideal = toolBar->GetIdealSize();
    // Docking at the sides is ruled out because the toolbar is created horizontal. AddPane does
    // not arrange anything by itself: the bar shows in its place after the manager's Update, which
    // is left to the caller.
    bars.AddPane(toolBar, wxAuiPaneInfo()
                              .Name(PaneName(toolBarId))
                              .ToolbarPane()
                              .Top()
                              .Row(row)
                              .Position(0)
                              .MinSize(32, ideal.GetHeight())
                              .LeftDockable(false)
                              .RightDockable(false));
    return toolBar;
}

// Pairs the unchanged layout name with the buttons now on the toolbar, in the form
// SaveToolBarLayouts takes.
std::vector<ToolBarLayout> CToolBarManager::GetLayouts() const {
    std::vector<ToolBarLayout> layouts;
    for (const CKonfaToolBar* toolBar : m_toolBars)
        layouts.push_back({toolBar->GetLayoutName(), toolBar->GetCommandIds()});
    return layouts;
}

namespace bars {

// Hidden toolbars are included. The pointers lead into the manager's own pane list, so use them
// before panes are added or removed.
std::vector<wxAuiPaneInfo*> CRebarState::GetBands(wxAuiManager& bars) {
    std::vector<wxAuiPaneInfo*> bands;
    wxAuiPaneInfoArray& panes = bars.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
        if (panes[i].IsToolbar())
            bands.push_back(&panes[i]);
    // Compares row first, then position: (1,0), (0,1), (0,0) become (0,0), (0,1), (1,0). The
    // stable sort leaves panes with equal places in the manager's order.
    std::stable_sort(bands.begin(), bands.end(), [](const wxAuiPaneInfo* a, const wxAuiPaneInfo* b) {
        return std::make_pair(a->dock_row, a->dock_pos) < std::make_pair(b->dock_row, b->dock_pos);
    });
    return bands;
}

// Writes the bands in sorted order, so the subkey number itself records the order. Rows are not
// stored as numbers but as a break flag on the first band of each row.
void CRebarState::Save(wxAuiManager& bars, const std::u16string& key) {
    std::vector<wxAuiPaneInfo*> bands = GetBands(bars);
    wxSize client = bars.GetManagedWindow() != nullptr ? bars.GetManagedWindow()->GetClientSize() : wxSize();
    base::RegSetDword(key + u"\\Width", client.GetWidth());
    base::RegSetDword(key + u"\\Height", client.GetHeight());
    base::RegSetDword(key + u"\\Bands", static_cast<int32_t>(bands.size()));
    for (size_t i = 0; i < bands.size(); ++i) {
        const wxAuiPaneInfo& band = *bands[i];
        std::u16string sub = key + u"\\" + platform::Utf8ToUtf16(std::to_string(i));
        // For bands in rows 0, 0, 1 the flags are 1, 0, 1. The second and third bands are the last
        // of their rows and get kRestOfRow instead of a width.
        bool breaks = i == 0 || bands[i - 1]->dock_row != band.dock_row;
        // The last band of a row takes what the row leaves over.
        bool lastOfRow = i + 1 == bands.size() || bands[i + 1]->dock_row != band.dock_row;
        int width = band.window != nullptr ? band.window->GetSize().GetWidth() : 0;
        // Restore finds the band again by this window id, so a toolbar must get the same id in
        // every run.
        base::RegSetDword(sub + u"\\ID", band.window != nullptr ? band.window->GetId() : 0);
        base::RegSetDword(sub + u"\\Width", lastOfRow ? static_cast<int32_t>(kRestOfRow) : width);
        base::RegSetDword(sub + u"\\Break", breaks ? 1 : 0);
        base::RegSetDword(sub + u"\\Visible", band.IsShown() ? 1 : 0);
    }
}

// Works in two passes: everything is read and matched first, and the panes are changed only when
// all of it fits. A return before that leaves the arrangement untouched.
void CRebarState::Restore(wxAuiManager& bars, const std::u16string& key) {
    using base::RegGetDword;
    HKEY root = HKEY_CURRENT_USER;
    std::vector<wxAuiPaneInfo*> bands = GetBands(bars);
    uint32_t count = 0, width = 0, height = 0;
    if (!RegGetDword(root, key + u"\\Bands", count) || !RegGetDword(root, key + u"\\Width", width) ||
        !RegGetDword(root, key + u"\\Height", height) || count != bands.size())
        return;
    // Finds the pane for a stored id; the stored order may differ from the present one.
    std::map<int, wxAuiPaneInfo*> byId;
    for (wxAuiPaneInfo* band : bands)
        if (band->window != nullptr)
            byId[band->window->GetId()] = band;
    // Holds one band's values until all bands have been read, so that no pane is changed too
    // early.
    struct Stored {
        wxAuiPaneInfo* band;
        uint32_t width, breaks, visible;
    };
    std::vector<Stored> stored;
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string sub = key + u"\\" + platform::Utf8ToUtf16(std::to_string(i));
        uint32_t id = 0;
        Stored entry{};
        // A band with a missing value or an unknown id is skipped here, which leaves stored
        // shorter than count and makes the check after the loop give up the whole restore.
        if (!RegGetDword(root, sub + u"\\ID", id) || !RegGetDword(root, sub + u"\\Width", entry.width) ||
            !RegGetDword(root, sub + u"\\Break", entry.breaks) ||
            !RegGetDword(root, sub + u"\\Visible", entry.visible))
            continue;
        auto found = byId.find(static_cast<int>(id));
        if (found == byId.end())
            continue;
        entry.band = found->second;
        stored.push_back(entry);
    }
    if (stored.size() != count)
        return;
    // Rebuilds rows and positions from the break flags: 1, 0, 1 gives (0,0), (0,1), (1,0). The
    // first band starts row 0 whatever its flag says. Gaps in the numbering close up: bars saved
    // from rows 0 and 2 return in rows 0 and 1.
    int row = 0, position = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        if (i > 0) {
            if (stored[i].breaks != 0) {
                ++row;
                position = 0;
            } else {
                ++position;
            }
        }
        wxAuiPaneInfo& band = *stored[i].band;
        band.Row(row).Position(position).Show(stored[i].visible != 0);
        // A width of 0 or the rest-of-row mark is no usable size, so such a band keeps its present
        // best size. Otherwise the width alone is replaced and the height stays.
        if (stored[i].width != kRestOfRow && stored[i].width != 0)
            band.BestSize(static_cast<int>(stored[i].width), band.best_size.GetHeight());
    }
    // The changes to the pane records take effect on the windows here, in one go for all bands.
    bars.Update();
}

} // namespace bars

} // namespace ondrix::konfa
