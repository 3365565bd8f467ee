// The main window.
#include "ui/mainframe/MainFrame.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"

#include "documents/FileComparisonDoc.h"
#include "documents/FileComparisonDocBase.h"
#include "foundation/MessageFormatter.h"
#include "foundation/RegistryHelpers.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/ComparisonView.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/framework/ToolBarLayout.h"
#include "ui/framework/ToolBars.h"
#include "ui/mainframe/CustomizeToolBarDialog.h"
#include "ui/mainframe/MessageBox.h"
#include "ui/mainframe/ToolBarMenus.h"
#include "ui/mainframe/WindowList.h"

#include <gtk/gtk.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/ribbon/bar.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/weakref.h>

#include <algorithm>
#include <span>

namespace ondrix::konfa {

namespace {

constexpr int kPrimaryToolBarId = 170;
constexpr int kSecondaryToolBarId = 171;
constexpr int kMaxWindowEntries = 20;
constexpr int kSummaryPaneMinimum = 64;

// Where the toolbars' band arrangement is kept, beside their layouts.
std::u16string BandStateKey() {
    return base::GetRegistryRoot() + u"\\Bars5\\Main";
}

int MenuId(int commandId) {
    return MenuItemId(static_cast<uint32_t>(commandId));
}

// What a menu entry is: a command, a command with a check mark, a line between groups, a side's save
// entry (its label names the side) or a submenu.
enum class MenuEntryKind { Command, Check, Separator, SideSave, Submenu };

struct MenuEntrySpec {
    MenuEntryKind kind;
    int command = 0;
    // The label with its access key and shortcut; a submenu's title.
    const char* label = "";
    std::span<const MenuEntrySpec> submenu = {};
};

constexpr MenuEntrySpec Entry(int command, const char* label) {
    return {MenuEntryKind::Command, command, label};
}
constexpr MenuEntrySpec CheckEntry(int command, const char* label) {
    return {MenuEntryKind::Check, command, label};
}
constexpr MenuEntrySpec SideSaveEntry(int command) {
    return {MenuEntryKind::SideSave, command};
}
constexpr MenuEntrySpec SubmenuEntry(const char* title, std::span<const MenuEntrySpec> entries) {
    return {MenuEntryKind::Submenu, 0, title, entries};
}
constexpr MenuEntrySpec kSeparator{MenuEntryKind::Separator};

// The texts of the sides' save entries: the menu text and the side's name, string ids and fallbacks.
struct SideSaveText {
    int command;
    uint32_t menuMessage;
    const char16_t* menuFallback;
    uint32_t nameMessage;
    const char16_t* nameFallback;
};
constexpr SideSaveText kSideSaveTexts[] = {
    {ID_FILE_SAVE_AAA, stringid::kSaveFirstFile, u"Save %1", stringid::kFirstFile, u"First File"},
    {ID_FILE_SAVE_TO_AAA, stringid::kSaveFirstFileAs, u"Save %1 As...", stringid::kFirstFile, u"First File"},
    {ID_FILE_SAVE_BBB, stringid::kSaveSecondFile, u"Save %1", stringid::kSecondFile, u"Second File"},
    {ID_FILE_SAVE_TO_BBB, stringid::kSaveSecondFileAs, u"Save %1 As...", stringid::kSecondFile,
     u"Second File"},
    {ID_FILE_SAVE_CCC, stringid::kSaveThirdFile, u"Save %1", stringid::kThirdFile, u"Third File"},
    {ID_FILE_SAVE_TO_CCC, stringid::kSaveThirdFileAs, u"Save %1 As...", stringid::kThirdFile, u"Third File"},
};

constexpr MenuEntrySpec kOpenSideMenu[] = {
    Entry(ID_PopupOpenFirst, "&First File..."),
    Entry(ID_PopupOpenSecond, "&Second File..."),
    Entry(ID_PopupOpenThird, "&Third File..."),
};
constexpr MenuEntrySpec kRunProgramMenu[] = {
    Entry(ID_POPUP_RUN1, "On the &First File..."),
    Entry(ID_POPUP_RUN2, "On the &Second File..."),
    Entry(ID_POPUP_RUN3, "On the &Third File..."),
    Entry(ID_POPUP_RUNALL, "On &All Files..."),
};
constexpr MenuEntrySpec kShowInFileManagerMenu[] = {
    Entry(ID_POPUP_SHOW_IN_EXPLORER1, "&First File"),
    Entry(ID_POPUP_SHOW_IN_EXPLORER2, "&Second File"),
    Entry(ID_POPUP_SHOW_IN_EXPLORER3, "&Third File"),
};

constexpr MenuEntrySpec kFileMenu[] = {
    Entry(ID_FILE_DIFFFILE, "New &Text Comparison\tCtrl+N"),
    Entry(ID_FILE_DIFFDIR, "New &Folder Comparison"),
    Entry(ID_FILE_BINARY, "New &Binary Comparison"),
    Entry(ID_FILE_IMAGE, "New &Image Comparison"),
    Entry(ID_WINDOW_NEWTOPLEVELWINDOW, "New &Window"),
    kSeparator,
    Entry(ID_FILE_OPEN, "&Open...\tCtrl+O"),
    SubmenuEntry("Open Into Side", kOpenSideMenu),
    Entry(ID_FILE_OPEN_COMPARISON, "Open Co&mparison..."),
    Entry(ID_FILE_SAVE_COMPARISON, "Save Comparison &As..."),
    Entry(ID_FILE_SAVE_WORKSPACE, "Save All Windows as Compa&rison..."),
    kSeparator,
    Entry(ID_FILE_SAVE, "&Save\tCtrl+S"),
    Entry(ID_FILE_SAVE_AS, "Sav&e As..."),
    Entry(ID_FILE_SAVE_ALL, "Save A&ll\tCtrl+Shift+S"),
    kSeparator,
    SideSaveEntry(ID_FILE_SAVE_AAA),
    SideSaveEntry(ID_FILE_SAVE_TO_AAA),
    SideSaveEntry(ID_FILE_SAVE_BBB),
    SideSaveEntry(ID_FILE_SAVE_TO_BBB),
    SideSaveEntry(ID_FILE_SAVE_CCC),
    SideSaveEntry(ID_FILE_SAVE_TO_CCC),
    kSeparator,
    Entry(ID_FIRSTFILEMENU_REOPENFIRSTFILEWITHENCODING, "Reopen First File with Encodin&g..."),
    Entry(ID_SECONDFILEMENU_REOPENSECONDFILEWITHENCODING, "Reopen Second File with Encoding..."),
    Entry(ID_THIRDFILEMENU_REOPENTHIRDFILEWITHENCODING, "Reopen Third File with Encoding..."),
    kSeparator,
    SubmenuEntry("Run Program", kRunProgramMenu),
    SubmenuEntry("S&how in File Manager", kShowInFileManagerMenu),
    kSeparator,
    Entry(ID_FILE_PRINT, "&Print...\tCtrl+P"),
    Entry(ID_FILE_PRINT_PREVIEW, "Print Pre&view"),
    Entry(ID_FILE_PRINTSELECTION, "Print Ever&y Selected Comparison"),
    Entry(ID_FILE_PRINT_SETUP, "Print Set&up..."),
    kSeparator,
    Entry(ID_FILE_LOAD_OPTIONS, "Loa&d Options..."),
    Entry(ID_FILE_SAVE_OPTIONS, "Save Optio&ns..."),
    kSeparator,
    Entry(ID_FILE_CLOSE, "&Close\tCtrl+W"),
    Entry(ID_APP_EXIT, "E&xit\tCtrl+Q"),
};

constexpr MenuEntrySpec kReplaceFileMenu[] = {
    Entry(ID_EDIT_REPLACE_FIRST_WITH_SECOND, "First File with Second"),
    Entry(ID_EDIT_REPLACE_FIRST_WITH_THIRD, "First File with Third"),
    Entry(ID_EDIT_REPLACE_SECOND_WITH_FIRST, "Second File with First"),
    Entry(ID_EDIT_REPLACE_SECOND_WITH_THIRD, "Second File with Third"),
    Entry(ID_EDIT_REPLACE_THIRD_WITH_FIRST, "Third File with First"),
    Entry(ID_EDIT_REPLACE_THIRD_WITH_SECOND, "Third File with Second"),
};

constexpr MenuEntrySpec kEditMenu[] = {
    Entry(ID_EDIT_UNDO, "&Undo\tCtrl+Z"),
    Entry(ID_EDIT_REDO, "&Redo\tCtrl+Y"),
    kSeparator,
    Entry(ID_EDIT_CUT, "Cu&t"),
    Entry(ID_EDIT_COPY, "&Copy"),
    Entry(ID_EDIT_PASTE, "&Paste"),
    Entry(ID_EDIT_SELECT_ALL, "Select &All"),
    kSeparator,
    Entry(ID_EDIT_FIND, "&Find...\tCtrl+F"),
    Entry(ID_EDIT_FIND_AGAIN, "Find Ne&xt\tF3"),
    Entry(ID_EDIT_FIND_BACK, "Find Previous\tShift+F3"),
    Entry(ID_EDIT_REPLACE, "R&eplace...\tCtrl+H"),
    Entry(ID_GOTO_LINE, "&Go to Line...\tCtrl+G"),
    kSeparator,
    Entry(ID_EDIT_INDENT, "Indent"),
    Entry(ID_EDIT_UNINDENT, "Unindent"),
    Entry(ID_EDIT_REFORMAT_XML, "Reformat XML"),
    Entry(ID_EDIT_UNFORMAT_XML, "Unformat XML"),
    Entry(ID_EDIT_LANGUAGE, "C&hange Encoding..."),
    kSeparator,
    Entry(ID_REPLACE_LEFT, "Copy to &Left\tAlt+Left"),
    Entry(ID_REPLACE_RIGHT, "Copy to Right\tAlt+Right"),
    Entry(ID_APPEND_LEFT, "Append to Left\tAlt+Shift+Left"),
    Entry(ID_APPEND_RIGHT, "Append to Right\tAlt+Shift+Right"),
    Entry(ID_DELETE_CHANGE, "Delete Change"),
    SubmenuEntry("Replace &Whole File", kReplaceFileMenu),
    Entry(ID_EDIT_MERGE_INTO_BASE, "&Merge into Base\tCtrl+M"),
    Entry(ID_EDIT_MARK_RESOLVED, "Mark Re&solved\tCtrl+Shift+M"),
    Entry(ID_MARK_CONFLICTS, "Mark Conflicts"),
    kSeparator,
    Entry(ID_EDIT_NEXT_CHANGE, "&Next Change\tAlt+Down"),
    Entry(ID_EDIT_PREV_CHANGE, "Pre&vious Change\tAlt+Up"),
    Entry(ID_EDIT_NEXT_CHANGE_NO_IP, "Next Change, Skipping Insertions\tAlt+Shift+Down"),
    Entry(ID_EDIT_PREV_CHANGE_NO_IP, "Previous Change, Skipping Insertions\tAlt+Shift+Up"),
    Entry(ID_EDIT_NEXT_CONFLICT, "Next Co&nflict\tF8"),
    Entry(ID_EDIT_PREVIOUS_CONFLICT, "Previous Conflict\tShift+F8"),
    kSeparator,
    Entry(ID_EDIT_TOGGLE_BOOKMARK, "Toggle &Bookmark"),
    Entry(ID_EDIT_NEXT_BOOKMARK, "Next Boo&kmark"),
    Entry(ID_EDIT_PREVIOUS_BOOKMARK, "Previous Book&mark"),
    Entry(ID_EDIT_BOOKMARK_COMMENT, "Bookmark Comm&ent..."),
    Entry(ID_EDIT_DELETE_BOOKMARKS, "&Delete All Bookmarks"),
    kSeparator,
    Entry(ID_EDIT_NEXT_EDIT, "Next Ed&it"),
    Entry(ID_EDIT_PREVIOUS_EDIT, "Previ&ous Edit"),
    kSeparator,
    Entry(ID_ADDHINT, "Add Linking Hint..."),
    Entry(ID_REMOVEALLHINTS, "Remove All Linking Hints"),
    kSeparator,
    Entry(ID_EDIT_SELECT, "Select b&y Category..."),
    Entry(ID_EDIT_SELECT_CHANGED, "Select Changed Files"),
    Entry(ID_EDIT_SELECT_INVERT, "Invert Selection"),
    Entry(ID_EDIT_DESELECT_ALL, "Deselect All"),
};

constexpr MenuEntrySpec kSwapMenu[] = {
    Entry(ID_PopupSwap, "&First and Second"),
    Entry(ID_PopupSwap13, "First and &Third"),
    Entry(ID_PopupSwap23, "&Second and Third"),
};

constexpr MenuEntrySpec kViewMenu[] = {
    CheckEntry(ID_VIEW_PRIMARY_TOOLBAR, "&Primary Toolbar"),
    CheckEntry(ID_VIEW_SECONDARY_TOOLBAR, "&Secondary Toolbar"),
    CheckEntry(ID_VIEW_TAB_PANEL, "T&ab Bar"),
    kSeparator,
    CheckEntry(ID_VIEW_SPLIT_VERT, "Side by Side"),
    CheckEntry(ID_VIEW_SPLIT_HORZ, "Stack&ed"),
    CheckEntry(ID_VIEW_THREE_WAY, "&Three Way"),
    CheckEntry(ID_VIEW_THREE_WAY_HORZ, "Three Way Stac&ked"),
    CheckEntry(ID_VIEW_TWO_WAY_FOLDER_WITH_FILE, "Fol&ders with a File Comparison"),
    CheckEntry(ID_VIEW_THREE_WAY_FOLDER_WITH_FILE, "Three Wa&y Folders with a File Comparison"),
    SubmenuEntry("S&wap Files", kSwapMenu),
    CheckEntry(ID_PopupMerging, "Merge B&uttons"),
    kSeparator,
    Entry(ID_EDIT_VISIBILITY_FILTERS, "Visibility &Filters..."),
    Entry(ID_HideSelected, "&Hide Selected"),
    CheckEntry(ID_ShowHidden, "Show Hidde&n"),
    CheckEntry(ID_VIEW_SHOW_UNCHANGED, "Show Unchan&ged"),
    CheckEntry(ID_VIEW_SHOW_INSERTED_REMOVED, "Show Inserted and Remo&ved"),
    Entry(ID_EDIT_HIDE_EMPTY_FOLDERS, "Hide Empty Fo&lders"),
    CheckEntry(ID_EDIT_TIMESTAMPS, "Show File Stamps"),
    kSeparator,
    Entry(ID_VIEW_REFRESH, "&Refresh\tF5"),
    Entry(ID_StopComparison, "Stop &Comparison"),
    Entry(ID_FILE_VIEW_AS_TEXT, "View as Te&xt"),
    Entry(ID_FILE_VIEW_AS_BINARY, "View as &Binary"),
    Entry(ID_FILE_VIEW_AS_IMAGE, "View as I&mage"),
    Entry(ID_VIEW_COMPARISONSTATISTICS, "Comparison Stat&istics"),
    Entry(ID_REPORT, "Rep&ort..."),
};

// The settings lists: the application fills each with its entries when it opens.
constexpr MenuEntrySpec kExpressionsMenu[] = {Entry(ID_EXPRESSIONS_MANAGE, "&Manage...")};
constexpr MenuEntrySpec kPairingExpressionsMenu[] = {Entry(ID_PAIRINGEXPRESSIONS_MANAGE, "&Manage...")};
constexpr MenuEntrySpec kFiltersMenu[] = {Entry(ID_FILTERS_MANAGE, "&Manage...")};

constexpr MenuEntrySpec kOptionsMenu[] = {
    CheckEntry(ID_OPTIONS_IGNORECASE, "Ignore &Case"),
    CheckEntry(ID_OPTIONS_IGNORELINEENDINGS, "Ignore &Line Endings"),
    kSeparator,
    CheckEntry(ID_OPTIONS_WHITESPACE_SIGNIFICANT, "White Space &Significant"),
    CheckEntry(ID_OPTIONS_WHITESPACE_IGNOREALL, "Ignore &All White Space"),
    CheckEntry(ID_OPTIONS_WHITESPACE_IGNORELEADING, "Ignore Lea&ding White Space"),
    CheckEntry(ID_OPTIONS_WHITESPACE_IGNORETRAILING, "Ignore &Trailing White Space"),
    CheckEntry(ID_OPTIONS_WHITESPACE_IGNORECONSECUTIVE, "Ignore C&onsecutive White Space"),
    kSeparator,
    CheckEntry(ID_OPTIONS_WRAPTEXT_WORD, "&Wrap Lines at Words"),
    CheckEntry(ID_OPTIONS_WRAPTEXT_CHARACTER, "Wrap Lines at C&haracters"),
    CheckEntry(ID_OPTIONS_SHOWONLYUNCHANGEDCONTEXT, "Show Only Changes with Conte&xt"),
    CheckEntry(ID_OPTIONS_ALIGNCHANGESVERTICALLY, "Align Changes &Vertically"),
    CheckEntry(ID_OPTIONS_SHOWLINEENDINGS, "Show Line &Endings"),
    CheckEntry(ID_OPTIONS_SHOWCHANGESCOLUMN, "Show Changes Colu&mn"),
    kSeparator,
    CheckEntry(ID_OPTIONS_LINK_VERTICALLY, "Link Scrolling Verticall&y"),
    CheckEntry(ID_OPTIONS_LINK_HORIZONTALLY, "Link Scrolling Hori&zontally"),
    kSeparator,
    SubmenuEntry("Regular Expressions", kExpressionsMenu),
    SubmenuEntry("Line Pairin&g Expressions", kPairingExpressionsMenu),
    SubmenuEntry("Folder &Filters", kFiltersMenu),
    kSeparator,
    Entry(ID_VIEW_CUSTOMIZE_TOOLBARS, "C&ustomise Toolbars..."),
    Entry(ID_Preferences, "&Preferences..."),
};

// The window list follows these once the menu opens.
constexpr MenuEntrySpec kWindowMenu[] = {
    Entry(ID_WINDOW_CLOSE_ALL2, "Close &All"),
    Entry(ID_WINDOW_CLOSE_ALL_BUT_THIS, "Close &Others"),
};

constexpr MenuEntrySpec kHelpMenu[] = {
    Entry(ID_HELP_TOPICS, "&Help Topics\tF1"),
    Entry(ID_HELP_COMMANDLINEREFERENCE, "Command &Line Reference"),
    Entry(ID_HELP_FREQUENTLYASKEDQUESTIONS, "&Frequently Asked Questions"),
    Entry(ID_HELP_VCSCMINTEGRATION, "&Integrating with Other Programs"),
    Entry(ID_HELP_AUTOMATIONAPIREFERENCE, "A&utomation Reference"),
    kSeparator,
    Entry(ID_HELP_OVERVIEWS, "&Overviews"),
    Entry(ID_HELP_ONDRIX_ON_THE_WEB_KONFA_HOME_PAGE, "konfa on the &Web"),
    Entry(ID_HELP_ONDRIX_ON_THE_WEB_ONDRIX_HOME_PAGE, "O&ndrix Home Page"),
    Entry(ID_HELP_CHECK_FOR_UPDATES, "&Get the Latest Version"),
    kSeparator,
    Entry(ID_HELP_DUMP, "&Dump Application State..."),
    kSeparator,
    Entry(ID_APP_ABOUT, "&About konfa"),
};

struct MenuDefinition {
    const char* title;
    std::span<const MenuEntrySpec> entries;
    bool isWindowMenu = false;
};
constexpr MenuDefinition kMenuBar[] = {
    {"&File", kFileMenu},       {"&Edit", kEditMenu},           {"&View", kViewMenu},
    {"&Options", kOptionsMenu}, {"&Window", kWindowMenu, true}, {"&Help", kHelpMenu},
};

// The label of a side's save entry: the menu text with the side's name (the views put the file's own name
// in once a comparison shows).
std::string SideSaveLabel(uint32_t menuMessage, const char16_t* menuFallback, uint32_t nameMessage,
                          const char16_t* nameFallback) {
    std::u16string name = base::LoadResourceString(nameMessage);
    std::u16string text = base::LoadResourceString(menuMessage);
    if (name.empty())
        name = nameFallback;
    if (text.empty())
        text = menuFallback;
    size_t at = text.find(u"%1");
    if (at != std::u16string::npos)
        text.replace(at, 2, name);
    return platform::Utf16ToUtf8(text);
}

std::string SideSaveLabel(int command) {
    for (const SideSaveText& side : kSideSaveTexts)
        if (side.command == command)
            return SideSaveLabel(side.menuMessage, side.menuFallback, side.nameMessage, side.nameFallback);
    return {};
}

// How a menu's entries look: the command's toolbar picture beside it, and, when the settings ask for it,
// the command's symbol before its text.
struct MenuLook {
    const ImageList* images = nullptr;
    bool showResourceIds = false;
};

std::u16string EntryLabel(const MenuEntrySpec& entry) {
    switch (entry.kind) {
    case MenuEntryKind::SideSave:
        return platform::Utf8ToUtf16(SideSaveLabel(entry.command));
    case MenuEntryKind::Separator:
        return {};
    default:
        return platform::Utf8ToUtf16(entry.label);
    }
}

void AppendEntries(wxMenu* menu, std::span<const MenuEntrySpec> entries, const MenuLook& look) {
    // Every entry gets an access key of its own in its menu, where its text names none.
    std::vector<std::u16string> labels;
    for (const MenuEntrySpec& entry : entries)
        labels.push_back(EntryLabel(entry));
    for (size_t i = 0; i < labels.size(); ++i) {
        if (entries[i].kind == MenuEntryKind::Separator || labels[i].find(u'&') != std::u16string::npos)
            continue;
        std::vector<std::u16string> others = labels;
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
        labels[i] = AssignMenuMnemonic(others, labels[i]);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const MenuEntrySpec& entry = entries[i];
        std::u16string label = labels[i];
        if (look.showResourceIds && entry.kind != MenuEntryKind::Separator &&
            entry.kind != MenuEntryKind::Submenu)
            if (const ResourceSymbol* symbol = FindResourceSymbol(entry.command))
                label = u"[" + platform::Utf8ToUtf16(symbol->name) + u"] " + label;
        switch (entry.kind) {
        case MenuEntryKind::Command:
        case MenuEntryKind::SideSave:
        case MenuEntryKind::Check: {
            bool check = entry.kind == MenuEntryKind::Check;
            auto* item = new wxMenuItem(menu, MenuId(entry.command), ToWx(label), wxEmptyString,
                                        check ? wxITEM_CHECK : wxITEM_NORMAL);
            // The toolkit shows no picture beside a check mark; the blank picture (1) is no picture.
            int image = GetCommandImages().GetCommandImageIndex(entry.command);
            bool picture =
                !check && look.images != nullptr && image != 1 && image < look.images->GetImageCount();
            if (picture)
                item->SetBitmap(look.images->GetBundle(image));
            menu->Append(item);
            // GTK hides menu pictures unless an item asks to show its own.
            if (GtkWidget* widget = picture ? item->GetMenuItem() : nullptr;
                widget != nullptr &&
                g_object_class_find_property(G_OBJECT_GET_CLASS(widget), "always-show-image"))
                g_object_set(widget, "always-show-image", TRUE, nullptr);
            break;
        }
        case MenuEntryKind::Separator:
            menu->AppendSeparator();
            break;
        case MenuEntryKind::Submenu: {
            auto* submenu = new wxMenu();
            AppendEntries(submenu, entry.submenu, look);
            menu->AppendSubMenu(submenu, ToWx(label));
            break;
        }
        }
    }
}

} // namespace

CMainFrameDropTarget::CMainFrameDropTarget(CMainFrame* frame) : m_frame(frame) {
    auto* data = new wxDataObjectComposite();
    m_files = new wxFileDataObject();
    m_tab = new wxCustomDataObject(wxDataFormat(kTabDragFormat));
    data->Add(m_files, true);
    data->Add(m_tab);
    SetDataObject(data);
}

bool CMainFrameDropTarget::IsTabDrag() const {
    return const_cast<CMainFrameDropTarget*>(this)->GetMatchingPair().GetId().IsSameAs(kTabDragFormat);
}

int CMainFrameDropTarget::TabBarX(wxCoord x, wxCoord y) const {
    CTabPanelControlBar* bar = m_frame->GetTabBar();
    return bar->ScreenToClient(m_frame->ClientToScreen(wxPoint(x, y))).x;
}

wxDragResult CMainFrameDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult result) {
    if (IsTabDrag())
        m_frame->GetTabBar()->OnTabDragEnter();
    return OnDragOver(x, y, result);
}

wxDragResult CMainFrameDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult) {
    // Nothing lands on a frame that a modal dialog has disabled.
    if (!m_frame->IsEnabled())
        return wxDragNone;
    if (!IsTabDrag())
        return wxDragCopy;
    m_frame->GetTabBar()->OnTabDragOver(TabBarX(x, y));
    return wxDragMove;
}

void CMainFrameDropTarget::OnLeave() {
    // GTK tells of the leave before the drop: the tab bar's insertion mark goes afterwards.
    wxWeakRef<CTabPanelControlBar> bar(m_frame->GetTabBar());
    m_frame->CallAfter([bar] {
        if (bar)
            bar->OnTabDragLeave();
    });
}

wxDragResult CMainFrameDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult result) {
    if (!GetData())
        return wxDragNone;
    auto* data = static_cast<wxDataObjectComposite*>(GetDataObject());
    if (data->GetReceivedFormat().GetId().IsSameAs(kTabDragFormat))
        return DropTab(m_tab->GetData(), m_tab->GetSize(), wxPoint(x, y)) ? wxDragMove : wxDragNone;
    return OnDropFiles(x, y, m_files->GetFilenames()) ? result : wxDragNone;
}

bool CMainFrameDropTarget::DropTab(const void* data, size_t size, wxPoint point) {
    CTabPanelControlBar* bar = m_frame->GetTabBar();
    bar->OnTabDragEnter();
    bar->OnTabDragOver(TabBarX(point.x, point.y));
    bool dropped = bar->OnTabDrop(data, size);
    bar->OnTabDragLeave();
    return dropped;
}

bool CMainFrameDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
    if (!m_frame->onDropPaths || names.IsEmpty())
        return false;
    std::vector<std::u16string> paths;
    for (const auto& name : names)
        paths.push_back(platform::Utf8ToUtf16(name.utf8_string()));
    m_frame->onDropPaths(paths);
    return true;
}

std::u16string AssignMenuMnemonic(const std::vector<std::u16string>& otherLabels,
                                  const std::u16string& text) {
    if (text.find(u'&') != std::u16string::npos)
        return text;
    auto upper = [](char16_t c) {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    auto isCapital = [](char16_t c) { return c >= u'A' && c <= u'Z'; };
    auto isLetterOrDigit = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    };
    std::u16string used;
    for (const std::u16string& label : otherLabels) {
        size_t amp = label.find(u'&');
        if (amp != std::u16string::npos && amp + 1 < label.size())
            used += upper(label[amp + 1]);
    }
    const size_t end = std::min(text.size(), text.find(u'\t'));
    // A capital first (a word's start, as a rule), then any letter or digit.
    for (bool capitalsOnly : {true, false})
        for (size_t i = 0; i < end; ++i) {
            char16_t c = text[i];
            if ((capitalsOnly ? isCapital(c) : isLetterOrDigit(c)) &&
                used.find(upper(c)) == std::u16string::npos)
                return text.substr(0, i) + u"&" + text.substr(i);
        }
    return text;
}

std::u16string TabText(const std::u16string& title) {
    return base::StripUrlPassword(title);
}

wxWindow* AdjacentTabWindow(const std::vector<wxWindow*>& tabOrder, wxWindow* current, bool forward) {
    if (tabOrder.empty())
        return nullptr;
    auto at = std::find(tabOrder.begin(), tabOrder.end(), current);
    if (at == tabOrder.end())
        return forward ? tabOrder.front() : tabOrder.back();
    size_t index = static_cast<size_t>(at - tabOrder.begin());
    size_t count = tabOrder.size();
    return tabOrder[forward ? (index + 1) % count : (index + count - 1) % count];
}

bool OpensMaximized(int appMax, int showCommand) {
    return appMax != 0 || showCommand == kShowMaximized;
}

PartnerLayout LayOutPartner(int height, float ratio, int minimum, int handleHeight) {
    PartnerLayout layout;
    height = std::max(0, height);
    int split = std::min(std::max(static_cast<int>(static_cast<float>(height) * ratio), minimum), height);
    if (height - split < minimum) {
        // Too low for two: the upper window keeps it all and the handle lies on the bottom edge.
        layout.primaryBottom = height;
        layout.handleTop = std::max(0, height - handleHeight);
        layout.handleHeight = height - layout.handleTop;
        layout.partnerTop = height;
        return layout;
    }
    layout.partnerShown = true;
    layout.handleHeight = handleHeight;
    layout.handleTop = split - handleHeight / 2;
    layout.primaryBottom = layout.handleTop;
    layout.partnerTop = layout.handleTop + handleHeight;
    return layout;
}

CComparisonWindow::CComparisonWindow(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { ArrangeChildren(); });
    // Commands go to the view of the part the keyboard went into last.
    Bind(wxEVT_CHILD_FOCUS, [this](wxChildFocusEvent& event) {
        if (m_partner != nullptr) {
            for (wxWindow* at = event.GetWindow(); at != nullptr && at != this; at = at->GetParent())
                if (at == m_partner) {
                    m_partnerFocused = true;
                    event.Skip();
                    return;
                }
            m_partnerFocused = false;
        }
        event.Skip();
    });
}

void CComparisonWindow::SetView(CComparisonView* view) {
    if (m_view != nullptr && m_view != view)
        m_view->Destroy();
    m_view = view;
    ArrangeChildren();
}

CComparisonWindow* CComparisonWindow::MakePartner() {
    if (m_partner == nullptr) {
        m_partner = new CComparisonWindow(this);
        m_partner->SetName("comparison-partner");
        m_handle = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                                "comparison-partner-handle");
        m_handle->SetCursor(wxCursor(wxCURSOR_SIZENS));
        m_handle->Bind(wxEVT_LEFT_DOWN, &CComparisonWindow::OnHandleMouse, this);
        // A handle taken again soon after it was let go, where the pointer was on it the last time, gets
        // a double click from the toolkit in place of the press.
        m_handle->Bind(wxEVT_LEFT_DCLICK, &CComparisonWindow::OnHandleMouse, this);
        m_handle->Bind(wxEVT_LEFT_UP, &CComparisonWindow::OnHandleMouse, this);
        m_handle->Bind(wxEVT_MOTION, &CComparisonWindow::OnHandleMouse, this);
        m_handle->Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
        ArrangeChildren();
    }
    return m_partner;
}

void CComparisonWindow::DropPartner() {
    if (m_partner == nullptr)
        return;
    if (m_handle->HasCapture())
        m_handle->ReleaseMouse();
    // The keyboard stays in the window when it was in the part that goes.
    const bool hadFocus = m_partnerFocused;
    m_partnerFocused = false;
    m_partner->Destroy();
    m_handle->Destroy();
    m_partner = nullptr;
    m_handle = nullptr;
    ArrangeChildren();
    if (hadFocus && m_view != nullptr && IsShownOnScreen()) {
        std::vector<wxWindow*> chain = m_view->GetFocusChain();
        (chain.empty() || chain.front() == nullptr ? static_cast<wxWindow*>(m_view) : chain.front())
            ->SetFocus();
    }
}

void CComparisonWindow::SetPartnerRatio(float ratio) {
    ratio = std::clamp(ratio, 0.0f, 1.0f);
    if (ratio == m_ratio)
        return;
    m_ratio = ratio;
    ArrangeChildren();
    Update();
}

CComparisonView* CComparisonWindow::GetFocusedView() const {
    if (m_partnerFocused && m_partner != nullptr && m_partner->GetView() != nullptr)
        return m_partner->GetView();
    return m_view;
}

void CComparisonWindow::ArrangeChildren() {
    const wxSize size = GetClientSize();
    if (m_partner == nullptr) {
        if (m_view != nullptr)
            m_view->SetSize(0, 0, size.x, size.y);
        return;
    }
    const PartnerLayout layout = LayOutPartner(size.y, m_ratio, ScaleSize(100), ScaleSize(4));
    if (m_view != nullptr)
        m_view->SetSize(0, 0, size.x, layout.primaryBottom);
    m_handle->SetSize(0, layout.handleTop, size.x, layout.handleHeight);
    m_partner->Show(layout.partnerShown);
    if (layout.partnerShown)
        m_partner->SetSize(0, layout.partnerTop, size.x, size.y - layout.partnerTop);
}

void CComparisonWindow::OnHandleMouse(wxMouseEvent& event) {
    // The handle's middle follows the pointer from where it was taken.
    auto follow = [&] {
        m_dragLastY = event.GetY();
        if (GetClientSize().y <= 0)
            return;
        const int y = m_handle->GetPosition().y + event.GetY() - m_dragAnchor + m_handle->GetSize().y / 2;
        SetPartnerRatio(static_cast<float>(y) / static_cast<float>(GetClientSize().y));
    };
    if (event.LeftDown() || event.LeftDClick()) {
        m_dragAnchor = event.GetY();
        m_dragLastY = m_dragAnchor;
        m_handle->CaptureMouse();
    } else if (event.LeftUp()) {
        if (m_handle->HasCapture()) {
            // The release point counts when the toolkit folded the last motion into it. A release where
            // the last step left the pointer on the handle may have been placed before the handle moved.
            if (event.GetY() != m_dragLastY)
                follow();
            m_handle->ReleaseMouse();
        }
    } else if (event.Dragging() && m_handle->HasCapture()) {
        follow();
    }
}

CDocument* CComparisonWindow::GetDocument() const {
    return m_view == nullptr ? nullptr : m_view->GetDocument();
}

wxBitmapBundle ComparisonWindowPicture(const CComparisonWindow* window) {
    CDocument* document = window == nullptr ? nullptr : window->GetDocument();
    CDocTemplate* docTemplate = document == nullptr ? nullptr : document->GetDocTemplate();
    const std::u16string type = docTemplate == nullptr ? std::u16string() : docTemplate->GetTypeName();
    const bool folder = type == u"Konfa.FolderComparison";
    // Icon names of the desktop's theme; the art provider's own pictures when the theme has none.
    const char* name = folder                              ? "folder"
                       : type == u"Konfa.ImageComparison"  ? "image-x-generic"
                       : type == u"Konfa.BinaryComparison" ? "application-x-executable"
                                                           : "text-x-generic";
    wxBitmapBundle picture = wxArtProvider::GetBitmapBundle(name, wxART_MENU, wxSize(16, 16));
    if (!picture.IsOk())
        picture = wxArtProvider::GetBitmapBundle(folder ? wxART_FOLDER : wxART_NORMAL_FILE, wxART_MENU,
                                                 wxSize(16, 16));
    return picture;
}

CMainFrame::CMainFrame(CKonfaConfig& config, ViewFactory factory)
    : wxFrame(nullptr, wxID_ANY, "konfa", wxDefaultPosition, wxDefaultSize), m_config(config),
      m_factory(std::move(factory)) {
    // A first size that fits the work area of the screen it opens on.
    wxRect area = wxDisplay(static_cast<unsigned>(0)).GetClientArea();
    m_requestedSize = wxSize(std::max(1, std::min(ScaleSize(1100), area.width * 9 / 10)),
                             std::max(1, std::min(ScaleSize(720), area.height * 9 / 10)));
    SetSize(m_requestedSize);
    SetName("konfa-main");
    // Once the window manager has framed the window, the frame is brought onto the work area too; the
    // sizes the window has before the server confirms one are not looked at.
    g_signal_connect(GetHandle(), "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer frame) -> gboolean {
                         static_cast<CMainFrame*>(frame)->FitFrameIntoWorkArea();
                         return FALSE;
                     }),
                     this);
    // The toolkit marks the frame shown whenever the X server tells it the window was mapped, also when
    // that notice arrives after the program had hidden the window again (a maximised window shown and
    // hidden at once, as a launcher does with a comparison it closes): the frame then counted as shown
    // while off the screen, and showing it again did nothing. The window's own visibility says what the
    // program asked for last.
    g_signal_connect_after(GetHandle(), "map-event",
                           G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer frame) -> gboolean {
                               if (!gtk_widget_get_visible(widget))
                                   static_cast<CMainFrame*>(frame)->wxWindowBase::Show(false);
                               return FALSE;
                           }),
                           this);
    m_bars.SetManagedWindow(this);
    BuildMenus();
    if (!BuildRibbon())
        BuildToolBars();
    // The client area: the tab bar along its top over the current comparison window.
    m_client = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL,
                           "comparisons");
    m_tabBar = new CTabPanelControlBar(config.longs[longsetting::kTabCloseOnRight] != 0);
    m_tabBar->SetDelegate(this);
    m_tabBar->Create(m_client, wxID_ANY);
    m_tabBar->onParentLayout = [this] { LayOutClient(); };
    auto* clientSizer = new wxBoxSizer(wxVERTICAL);
    clientSizer->Add(m_tabBar, 0, wxEXPAND);
    m_client->SetSizer(clientSizer);
    m_tabBar->SetMinSize(wxSize(-1, m_tabBar->CalcFixedHeight()));
    m_bars.AddPane(m_client, wxAuiPaneInfo().Name("comparisons").CenterPane().PaneBorder(false));
    BuildStatusBar();
    m_bars.Update();
    // The toolbars' bands as they were arranged when the window last closed.
    if (!HasRibbon())
        bars::CRebarState().Restore(m_bars, BandStateKey());
    else
        RecalcHostLayout();
    SetDropTarget(new CMainFrameDropTarget(this));

    Bind(wxEVT_MENU, &CMainFrame::OnMenu, this);
    // Never smaller than leaves a comparison some rows to show.
    SetMinSize(wxSize(ScaleSize(320), ScaleSize(320)));
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUi, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_MENU_OPEN, &CMainFrame::OnMenuOpen, this);
    Bind(wxEVT_AUITOOLBAR_TOOL_DROPDOWN, &CMainFrame::OnToolDropDown, this);
    // Window cycling comes before any control of the frame sees the key (a text panel types Ctrl+Tab).
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (!OnFrameKey(event))
            event.Skip();
    });

    // The keys of the frame's own commands; the views take their editing keys themselves.
    std::vector<wxAcceleratorEntry> keys = FrameKeys();
    for (auto& key : keys)
        key.Set(key.GetFlags(), key.GetKeyCode(), MenuId(key.GetCommand()));
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(keys.size()), keys.data()));
}

std::vector<wxAcceleratorEntry> FrameKeys() {
    // clang-format off
    return {
        {wxACCEL_CTRL, 'N', ID_FILE_DIFFFILE},
        {wxACCEL_CTRL, 'O', ID_FILE_OPEN},
        {wxACCEL_CTRL, 'S', ID_FILE_SAVE},
        {wxACCEL_CTRL | wxACCEL_SHIFT, 'S', ID_FILE_SAVE_ALL},
        {wxACCEL_CTRL, 'W', ID_FILE_CLOSE},
        {wxACCEL_CTRL, WXK_F4, ID_FILE_CLOSE},
        {wxACCEL_CTRL, 'P', ID_FILE_PRINT},
        {wxACCEL_CTRL, 'Q', ID_APP_EXIT},
        {wxACCEL_CTRL, 'Z', ID_EDIT_UNDO},
        {wxACCEL_CTRL, 'Y', ID_EDIT_REDO},
        {wxACCEL_CTRL, 'F', ID_EDIT_FIND},
        {wxACCEL_NORMAL, WXK_F3, ID_EDIT_FIND_AGAIN},
        {wxACCEL_SHIFT, WXK_F3, ID_EDIT_FIND_BACK},
        {wxACCEL_CTRL, 'H', ID_EDIT_REPLACE},
        {wxACCEL_CTRL, 'G', ID_GOTO_LINE},
        {wxACCEL_ALT, WXK_DOWN, ID_EDIT_NEXT_CHANGE},
        {wxACCEL_ALT, WXK_UP, ID_EDIT_PREV_CHANGE},
        {wxACCEL_ALT, WXK_RIGHT, ID_REPLACE_RIGHT},
        {wxACCEL_ALT, WXK_LEFT, ID_REPLACE_LEFT},
        {wxACCEL_ALT | wxACCEL_SHIFT, WXK_RIGHT, ID_APPEND_RIGHT},
        {wxACCEL_ALT | wxACCEL_SHIFT, WXK_LEFT, ID_APPEND_LEFT},
        {wxACCEL_ALT | wxACCEL_SHIFT, WXK_DOWN, ID_EDIT_NEXT_CHANGE_NO_IP},
        {wxACCEL_ALT | wxACCEL_SHIFT, WXK_UP, ID_EDIT_PREV_CHANGE_NO_IP},
        {wxACCEL_CTRL, 'M', ID_EDIT_MERGE_INTO_BASE},
        {wxACCEL_CTRL | wxACCEL_SHIFT, 'M', ID_EDIT_MARK_RESOLVED},
        {wxACCEL_NORMAL, WXK_F8, ID_EDIT_NEXT_CONFLICT},
        {wxACCEL_SHIFT, WXK_F8, ID_EDIT_PREVIOUS_CONFLICT},
        {wxACCEL_NORMAL, WXK_F5, ID_VIEW_REFRESH},
        {wxACCEL_NORMAL, WXK_F1, ID_HELP_TOPICS},
    };
    // clang-format on
}

CMainFrame::~CMainFrame() {
    m_bars.UnInit();
}

void CMainFrame::BuildMenus() {
    MenuLook look;
    if (auto resources = GetGlobalResources())
        look.images = &resources->GetImpl().commandImagesHot;
    look.showResourceIds = m_config.longs[longsetting::kShowResourceIDs] != 0;
    auto* bar = new wxMenuBar();
    for (const MenuDefinition& definition : kMenuBar) {
        auto* menu = new wxMenu();
        AppendEntries(menu, definition.entries, look);
        if (definition.isWindowMenu)
            m_windowMenu = menu;
        bar->Append(menu, definition.title);
    }
    SetMenuBar(bar);
    HoldMenuBarUntilPlaced(bar);
}

void CMainFrame::HoldMenuBarUntilPlaced(wxMenuBar* bar) {
    // Under a window manager the first showing lays the window out once at a size of a pixel or two,
    // before the window manager has placed it; the menu bar's entries cannot be narrower than their
    // text, and the toolkit complains. The bar joins the window at its first real size.
    GtkWidget* menuBar = bar->GetHandle();
    GtkWidget* window = GetHandle();
    if (menuBar == nullptr || window == nullptr)
        return;
    gtk_widget_hide(menuBar);
    auto placed = +[](GtkWidget* window, GdkRectangle* allocation, gpointer data) {
        auto* menuBar = static_cast<GtkWidget*>(data);
        int minimum = 0;
        gtk_widget_get_preferred_width(menuBar, &minimum, nullptr);
        if (!gtk_widget_get_mapped(window) && allocation->width < minimum)
            return;
        g_signal_handlers_disconnect_by_data(window, data);
        gtk_widget_show(menuBar);
    };
    g_signal_connect(window, "size-allocate", G_CALLBACK(placed), menuBar);
}

bool CMainFrame::BuildRibbon() {
    if (CreateRibbon(*this, m_ribbon, GetRibbonResource().get(), m_config) != S_OK)
        return false;
    m_ribbon.dropDownMenu = [this](int commandId) { return CreateCommandDropDownMenu(commandId); };
    m_bars.AddPane(m_ribbon.GetBar(), wxAuiPaneInfo()
                                          .Name("ribbon")
                                          .Top()
                                          .Layer(1)
                                          .CaptionVisible(false)
                                          .PaneBorder(false)
                                          .Floatable(false)
                                          .Movable(false)
                                          .Gripper(false)
                                          .Resizable(false)
                                          .DockFixed(true)
                                          .CloseButton(false));
    // The ribbon knows the height of its tabs only once it has been laid out: a ribbon folded from the start
    // folds again then, and asks for its place.
    m_ribbon.GetBar()->Bind(wxEVT_SIZE, [this, laidOut = false](wxSizeEvent& event) mutable {
        event.Skip();
        if (laidOut || event.GetSize().GetHeight() <= 0)
            return;
        laidOut = true;
        CallAfter([this] {
            if (wxRibbonBar* bar = m_ribbon.GetBar(); bar != nullptr && !bar->ArePanelsShown()) {
                bar->ShowPanels(true);
                bar->ShowPanels(false);
            }
            RecalcHostLayout();
        });
    });
    // The buttons' states are read once per idle pass, after the events that may have changed them.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        event.Skip();
        InvalidateRibbon(m_ribbon);
    });
    return true;
}

void CMainFrame::RecalcHostLayout() {
    wxRibbonBar* bar = m_ribbon.GetBar();
    if (bar == nullptr)
        return;
    wxAuiPaneInfo& pane = m_bars.GetPane(bar);
    if (!pane.IsOk())
        return;
    // The ribbon is as high as its tabs and, unless they are folded, its panels.
    const int height = bar->GetBestSize().GetHeight();
    pane.MinSize(wxSize(-1, height)).BestSize(wxSize(-1, height)).MaxSize(wxSize(-1, height));
    m_bars.Update();
}

std::u16string CMainFrame::GetItemLabel(uint32_t commandId) {
    const int id = static_cast<int>(commandId);
    if (id >= ID_WINDOW0 && id < ID_WINDOW0 + 10) {
        size_t index = static_cast<size_t>(id - ID_WINDOW0);
        return index < m_order.size() ? base::StripUrlPassword(m_order[index]->GetTitle()) : u"";
    }
    for (int manage : {ID_FILTERS_MANAGE, ID_EXPRESSIONS_MANAGE, ID_PAIRINGEXPRESSIONS_MANAGE})
        for (const SettingsListEntry& entry : SettingsListEntriesFor(m_config, manage))
            if (entry.command == id)
                return entry.text;
    return {};
}

bool CMainFrame::IsItemChecked(uint32_t commandId) {
    for (int gallery : {kFilterGallery, kExpressionGallery, kPairingExpressionGallery})
        if (IsGalleryItemCommand(gallery, static_cast<int>(commandId)))
            return GetCommandState(commandId).checked;
    return false;
}

void CMainFrame::BuildToolBars() {
    int id = kPrimaryToolBarId;
    // The stored layouts (the built-in two when none are stored or the value is damaged).
    for (const auto& layout : LoadToolBarLayouts())
        if (CKonfaToolBar* toolBar =
                m_toolBars.CreateToolBar(m_bars, this, id++, wxSize(ScaleSize(16), ScaleSize(16)), layout)) {
            toolBar->Bind(wxEVT_LEFT_DCLICK,
                          [this, toolBar](wxMouseEvent& event) { OnToolBarDoubleClick(toolBar, event); });
            // The toolbar's context menu comes before the toolbar's own handling of the button.
            toolBar->Bind(wxEVT_RIGHT_UP, [this, toolBar](wxMouseEvent& event) {
                ShowToolBarMenu(toolBar, event.GetPosition());
            });
            toolBar->Bind(wxEVT_RIGHT_DOWN, [](wxMouseEvent&) {});
        }
    // The bars' row beside the toolbars shows the same menu.
    Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& event) {
        wxPoint at = event.GetPosition();
        for (CKonfaToolBar* toolBar : m_toolBars.GetToolBars()) {
            wxRect band = toolBar->GetRect();
            if (toolBar->IsShown() && at.y >= band.GetTop() && at.y <= band.GetBottom()) {
                ShowToolBarMenu(toolBar, toolBar->ScreenToClient(ClientToScreen(at)));
                return;
            }
        }
        event.Skip();
    });
}

size_t CMainFrame::ToolBarIndex(const CKonfaToolBar* toolBar) const {
    const std::vector<CKonfaToolBar*>& toolBars = m_toolBars.GetToolBars();
    auto found = std::find(toolBars.begin(), toolBars.end(), toolBar);
    return found == toolBars.end() ? 0 : static_cast<size_t>(found - toolBars.begin());
}

std::unique_ptr<wxMenu> CMainFrame::CreateToolBarMenu() {
    auto menu = std::make_unique<wxMenu>();
    const MenuEntrySpec entries[] = {
        CheckEntry(ID_VIEW_PRIMARY_TOOLBAR, "&Primary Toolbar"),
        CheckEntry(ID_VIEW_SECONDARY_TOOLBAR, "&Secondary Toolbar"),
        kSeparator,
        Entry(ID_VIEW_CUSTOMIZE_TOOLBARS, "&Customise..."),
    };
    AppendEntries(menu.get(), entries, MenuLook{});
    for (const MenuEntrySpec& entry : entries)
        if (entry.kind == MenuEntryKind::Check) {
            CommandState state = GetCommandState(static_cast<uint32_t>(entry.command));
            menu->Check(MenuId(entry.command), state.checked);
        }
    return menu;
}

void CMainFrame::ShowToolBarMenu(CKonfaToolBar* toolBar, wxPoint at) {
    std::unique_ptr<wxMenu> menu = CreateToolBarMenu();
    int chosen = toolBar->GetPopupMenuSelectionFromUser(*menu, at);
    if (chosen == wxID_NONE)
        return;
    // Customising starts on the toolbar that was clicked; the other items run as from the menu bar.
    if (CommandIdOfMenuItem(chosen) == static_cast<uint32_t>(ID_VIEW_CUSTOMIZE_TOOLBARS))
        CallAfter([this, index = ToolBarIndex(toolBar)] { ShowCustomizeToolBars(index); });
    else
        RunCommand(CommandIdOfMenuItem(chosen));
}

void CMainFrame::OnToolBarDoubleClick(CKonfaToolBar* toolBar, wxMouseEvent& event) {
    // A double click on a button is two clicks of that button.
    if (wxAuiToolBarItem* item = toolBar->FindToolByPosition(event.GetX(), event.GetY());
        item != nullptr && item->GetKind() != wxITEM_SEPARATOR) {
        event.Skip();
        return;
    }
    CallAfter([this, index = ToolBarIndex(toolBar)] { ShowCustomizeToolBars(index); });
}

void CMainFrame::LayOutToolBar(CKonfaToolBar* toolBar) {
    wxAuiPaneInfo& pane = m_bars.GetPane(toolBar);
    if (!pane.IsOk())
        return;
    // The band keeps its row and place; only its length follows the buttons.
    toolBar->Realize();
    pane.BestSize(toolBar->GetBestSize());
    m_bars.Update();
}

void CMainFrame::ShowCustomizeToolBars(size_t toolBarIndex) {
    if (m_toolBars.GetToolBars().empty())
        return;
    CCustomizeToolBarDialog dialog(this, m_toolBars.GetToolBars(), toolBarIndex,
                                   [this](CKonfaToolBar* toolBar) { LayOutToolBar(toolBar); });
    dialog.DoModal();
}

void CMainFrame::BuildStatusBar() {
    m_statusBar = new CMainStatusBar(this, wxID_ANY, m_config);
    SetStatusBar(m_statusBar);
    m_statusBar->onUpdatePane = [this](CMainStatusBar&, uint32_t id) { UpdateStatusPane(id); };
    m_statusBar->onOpenPreferences = [this](const std::u16string&, uint64_t) {
        // The preferences open through their command, on the page shown last; opening them on the in-line
        // comparison page waits for that page.
        RunCommand(ID_Preferences);
    };
    SetIndicators({});
    m_statusBar->SetPaneText(kPaneMessage, u"Ready");
}

void CMainFrame::SetIndicators(const std::vector<uint32_t>& ids) {
    if (m_statusBar != nullptr)
        m_statusBar->SetIndicators(ids);
}

void CMainFrame::UpdateStatusPane(uint32_t id) {
    CommandState state;
    state.id = id;
    state.enabled = false;
    CComparisonView* view = GetActiveView();
    bool answered = view != nullptr && view->OnUpdateCommand(state);
    // The summary is the comparison document's unless the view has its own.
    if (id == kPaneSummary && !answered) {
        UpdateSummaryPane();
        return;
    }
    if (!answered || !state.enabled || !state.text) {
        // Nothing shows in the pane: it is disabled at its narrow width.
        m_statusBar->SetPaneWidth(id, u"", ScaleSize(kSummaryPaneMinimum));
        return;
    }
    if (id == kPaneOffset)
        m_statusBar->FitOffsetPane(*state.text);
    else
        m_statusBar->SetPaneWidth(id, *state.text, ScaleSize(kSummaryPaneMinimum));
}

void CMainFrame::LayOutClient() {
    m_tabBar->SetMinSize(wxSize(-1, m_tabBar->CalcFixedHeight()));
    m_client->Layout();
    m_tabBar->RecalcTabLayout();
    m_tabBar->Refresh();
}

void CMainFrame::ShowComparisonWindow(CComparisonWindow* window) {
    if (window == m_active)
        return;
    wxSizer* sizer = m_client->GetSizer();
    if (m_active != nullptr) {
        sizer->Detach(m_active);
        m_active->Hide();
    }
    m_active = window;
    if (window != nullptr) {
        sizer->Add(window, 1, wxEXPAND);
        window->Show();
    }
    m_tabBar->SetActiveWindow(window);
    LayOutClient();
    RefreshWindowMenu();
}

bool CMainFrame::CreateComparisonWindow(CKonfaDocTemplate& docTemplate, CDocument& document) {
    auto* window = new CComparisonWindow(m_client);
    window->Hide();
    CComparisonView* view = m_factory ? m_factory(window, docTemplate, document) : nullptr;
    if (view == nullptr) {
        window->Destroy();
        return false;
    }
    window->SetView(view);
    document.AddView(view);
    window->SetTitle(document.GetTitle());
    m_tabBar->AddWindow(window, TabText(document.GetTitle()),
                        m_config.longs[longsetting::kAddTabsToRight] != 0);
    ActivateComparisonWindow(window);
    view->OnInitialUpdate();
    return true;
}

bool CMainFrame::CreateEmbeddedView(CKonfaDocTemplate& docTemplate, CDocument& document, void* hostWindow) {
    auto* window = static_cast<CComparisonWindow*>(hostWindow);
    if (window == nullptr || (std::find(m_order.begin(), m_order.end(), window) == m_order.end() &&
                              !IsComparisonWindowHidden(window)))
        return false;
    // The view goes into the window's partner below it, in place of the one shown there.
    const bool hadPartner = window->GetPartner() != nullptr;
    CComparisonWindow* partner = window->MakePartner();
    CComparisonView* view = m_factory ? m_factory(partner, docTemplate, document) : nullptr;
    if (view == nullptr) {
        if (!hadPartner)
            window->DropPartner();
        return false;
    }
    partner->SetView(view);
    partner->SetTitle(document.GetTitle());
    document.AddView(view);
    return true;
}

CComparisonWindow* CMainFrame::FindWindowOfView(CView* view) const {
    for (CComparisonWindow* window : m_order)
        if (static_cast<CView*>(window->GetView()) == view)
            return window;
    return nullptr;
}

void CMainFrame::SetTabTitle(CView* view, const std::u16string& title) {
    CComparisonWindow* window = FindWindowOfView(view);
    if (window == nullptr)
        return;
    window->SetTitle(title);
    m_tabBar->SetWindowTitle(window, TabText(title));
    RefreshWindowMenu();
    if (window == GetActiveComparisonWindow())
        SetTitle(ToWx(base::StripUrlPassword(title)) + " - konfa");
}

void CMainFrame::AddTabBusyCount(CView* view, int step) {
    CComparisonWindow* window = FindWindowOfView(view);
    if (window == nullptr)
        return;
    window->AddBusy(step);
    m_tabBar->AddBusyCount(window, step);
}

void CMainFrame::SetStatusText(const std::u16string& text) {
    if (m_statusBar != nullptr)
        m_statusBar->SetPaneText(kPaneMessage, text);
}

void CMainFrame::SetSummaryPaneText(CView* view, const std::u16string& text) {
    if (view != nullptr && FindWindowOfView(view) != GetActiveComparisonWindow())
        return;
    if (m_statusBar != nullptr)
        m_statusBar->SetPaneWidth(kPaneSummary, text, ScaleSize(kSummaryPaneMinimum));
}

std::vector<CComparisonWindow*> CMainFrame::GetWindowList() const {
    return m_order;
}

CComparisonWindow* CMainFrame::GetActiveComparisonWindow() const {
    return m_active;
}

CComparisonView* CMainFrame::GetActiveView() const {
    CComparisonWindow* window = GetActiveComparisonWindow();
    return window == nullptr ? nullptr : window->GetView();
}

void CMainFrame::Touch(CComparisonWindow* window) {
    m_order.erase(std::remove(m_order.begin(), m_order.end(), window), m_order.end());
    m_order.insert(m_order.begin(), window);
    RefreshWindowMenu();
}

void CMainFrame::ActivateComparisonWindow(CComparisonWindow* window) {
    if (window == nullptr || std::find(m_order.begin(), m_order.end(), window) == m_order.end()) {
        if (window == nullptr || window->GetParent() != m_client)
            return;
    }
    CComparisonWindow* previous = m_active;
    if (previous != nullptr && previous != window && previous->GetView() != nullptr)
        previous->GetView()->OnActivateView(false);
    Touch(window);
    ShowComparisonWindow(window);
    CComparisonView* view = window->GetView();
    SetIndicators(view == nullptr ? std::vector<uint32_t>{} : view->GetIndicators());
    // The ribbon shows the pages of the window's kind.
    SetRibbonModes(m_ribbon, view == nullptr ? 0 : view->GetRibbonModes());
    if (view != nullptr && previous != window) {
        view->OnActivateView(true);
        KeepFocusIn(window);
    }
    SetTitle(ToWx(base::StripUrlPassword(window->GetTitle())) + " - konfa");
    UpdateSummaryPane();
}

void CMainFrame::KeepFocusIn(CComparisonWindow* window) {
    // The keys must not stay with a window that went out of sight (or with none): they go to the current
    // comparison, which keeps them with the frame's own keys (Ctrl+Tab would otherwise move the toolkit's
    // focus first). Focus anywhere else on the screen (a toolbar, a dialog) is left where it is.
    wxWindow* focus = wxWindow::FindFocus();
    if (focus != nullptr && focus->IsShownOnScreen())
        return;
    if (focus != nullptr && wxGetTopLevelParent(focus) != this)
        return;
    CComparisonView* view = window == nullptr ? nullptr : window->GetView();
    if (view == nullptr)
        return;
    std::vector<wxWindow*> chain = view->GetFocusChain();
    if (!chain.empty() && chain.front() != nullptr)
        chain.front()->SetFocus();
    else
        view->SetFocus();
}

// The frame's side of the tab bar.
void CMainFrame::ActivateTabWindow(wxWindow* window) {
    if (auto* comparison = dynamic_cast<CComparisonWindow*>(window))
        ActivateComparisonWindow(comparison);
}

void CMainFrame::CloseTabWindow(wxWindow* window) {
    if (auto* comparison = dynamic_cast<CComparisonWindow*>(window))
        CallAfter([this, comparison] {
            if (std::find(m_order.begin(), m_order.end(), comparison) != m_order.end())
                CloseComparisonWindow(comparison);
        });
}

wxWindow* CMainFrame::GetLinkedWindow(wxWindow* window) {
    auto* comparison = dynamic_cast<CComparisonWindow*>(window);
    return comparison == nullptr ? nullptr : comparison->GetPartner();
}

void CMainFrame::AdoptWindow(wxWindow* window, wxWindow* linkedWindow, bool postActivate) {
    // A partner lives inside its window and moves with it.
    (void)linkedWindow;
    auto* comparison = dynamic_cast<CComparisonWindow*>(window);
    if (comparison != nullptr) {
        if (comparison->GetParent() != m_client) {
            // It leaves the other frame's client area before it joins this one.
            if (wxSizer* sizer = comparison->GetContainingSizer())
                sizer->Detach(comparison);
            comparison->Hide();
            comparison->Reparent(m_client);
        }
        ActivateComparisonWindow(comparison);
        if (postActivate)
            CallAfter([this] { Raise(); });
    }
    if (m_statusBar != nullptr)
        m_statusBar->SetProgress(0);
}

void CMainFrame::ReleaseWindow(wxWindow* window) {
    auto* comparison = dynamic_cast<CComparisonWindow*>(window);
    if (comparison != nullptr) {
        m_order.erase(std::remove(m_order.begin(), m_order.end(), comparison), m_order.end());
        RefreshWindowMenu();
        if (m_active == comparison) {
            m_client->GetSizer()->Detach(comparison);
            m_active = nullptr;
        }
    }
    if (!m_order.empty()) {
        ActivateComparisonWindow(m_order.front());
    } else {
        m_tabBar->SetActiveWindow(nullptr);
        SetIndicators({});
        SetRibbonModes(m_ribbon, 0);
        SetTitle("konfa");
        LayOutClient();
    }
    if (m_statusBar != nullptr) {
        m_statusBar->SetProgress(0);
        m_statusBar->SetPaneText(kPaneMessage, u"");
    }
}

namespace {

// What the status bar shows of a comparison's running jobs, for a view that does not follow them itself.
class StatusBarJobProgress : public IJobProgressView {
public:
    StatusBarJobProgress(CMainFrame& frame, bool active) : m_frame(frame), m_active(active) {}
    bool IsActiveComparison() override { return m_active; }
    void SetStatusText(const std::u16string& text) override {
        if (!text.empty())
            m_frame.SetStatusText(text);
    }
    void SetProgress(int percent) override {
        if (m_active && m_frame.GetMainStatusBar() != nullptr)
            m_frame.GetMainStatusBar()->SetProgress(percent);
    }
    void OnJobProgress(int, const std::shared_ptr<ComparisonInfo>&) override {}

private:
    CMainFrame& m_frame;
    bool m_active;
};

} // namespace

void CMainFrame::ShowJobProgress() {
    CComparisonWindow* window = GetActiveComparisonWindow();
    auto* document = window == nullptr ? nullptr : dynamic_cast<CDocumentBase*>(window->GetDocument());
    if (document == nullptr || document->GetRunningJobs() == nullptr)
        return;
    if (dynamic_cast<IJobProgressView*>(window->GetView()) != nullptr)
        return;
    StatusBarJobProgress progress(*this, true);
    RunningJobs::ShowProgress(*document->GetRunningJobs(), progress);
}

void CMainFrame::UpdateSummaryPane() {
    CComparisonWindow* window = GetActiveComparisonWindow();
    auto* document =
        window == nullptr ? nullptr : dynamic_cast<CFileComparisonDocBase*>(window->GetDocument());
    std::u16string text =
        document == nullptr || !document->HasComparisonResult() ? u"" : document->GetSummaryText();
    // A view with a summary of its own (the folder comparison's counts) answers for the pane.
    CommandState state;
    state.id = kPaneSummary;
    state.enabled = false;
    if (document == nullptr && GetActiveView() != nullptr && GetActiveView()->OnUpdateCommand(state))
        text = state.enabled && state.text ? *state.text : u"";
    if (m_statusBar != nullptr && ToWx(text) != m_statusBar->GetPaneText(kPaneSummary))
        SetSummaryPaneText(nullptr, text);
}

bool CMainFrame::CloseComparisonWindow(CComparisonWindow* window) {
    if (window == nullptr)
        return true;
    CDocument* document = window->GetDocument();
    // The comparison linked below it is asked first and closes with it.
    CDocument* partner = window->GetPartner() == nullptr ? nullptr : window->GetPartner()->GetDocument();
    if (auto* base = dynamic_cast<CFileComparisonDocBase*>(partner); base != nullptr && !base->SaveModified())
        return false;
    if (confirmClose) {
        if (!confirmClose(window))
            return false;
    } else if (auto* base = dynamic_cast<CFileComparisonDocBase*>(document)) {
        if (!base->SaveModified())
            return false;
    }
    m_order.erase(std::remove(m_order.begin(), m_order.end(), window), m_order.end());
    RefreshWindowMenu();
    CComparisonView* view = window->GetView();
    if (partner != nullptr)
        partner->OnCloseDocument();
    window->DropPartner();
    if (document != nullptr)
        document->OnCloseDocument(); // the views leave; the document deletes itself
    // A document an automation client owns keeps its view: the window only goes out of sight.
    if (view != nullptr && view->GetDocument() != nullptr) {
        HideComparisonWindow(window);
        return true;
    }
    m_tabBar->RemoveWindow(window);
    if (m_active == window) {
        m_client->GetSizer()->Detach(window);
        m_active = nullptr;
    }
    window->Destroy();
    if (!m_order.empty()) {
        ActivateComparisonWindow(m_order.front());
    } else {
        SetTitle("konfa");
        SetIndicators({});
        SetRibbonModes(m_ribbon, 0);
        LayOutClient();
    }
    return true;
}

void CMainFrame::HideComparisonWindow(CComparisonWindow* window) {
    if (window == nullptr || IsComparisonWindowHidden(window))
        return;
    m_order.erase(std::remove(m_order.begin(), m_order.end(), window), m_order.end());
    m_hidden.push_back(window);
    m_tabBar->RemoveWindow(window);
    if (m_active == window) {
        m_client->GetSizer()->Detach(window);
        m_active = nullptr;
    }
    window->Hide();
    RefreshWindowMenu();
    if (!m_order.empty()) {
        ActivateComparisonWindow(m_order.front());
    } else {
        m_tabBar->SetActiveWindow(nullptr);
        SetTitle("konfa");
        SetIndicators({});
        SetRibbonModes(m_ribbon, 0);
        LayOutClient();
    }
}

void CMainFrame::RevealComparisonWindow(CComparisonWindow* window) {
    if (window == nullptr)
        return;
    auto hidden = std::find(m_hidden.begin(), m_hidden.end(), window);
    if (hidden != m_hidden.end()) {
        m_hidden.erase(hidden);
        m_tabBar->AddWindow(window, TabText(window->GetTitle()),
                            m_config.longs[longsetting::kAddTabsToRight] != 0);
        Touch(window);
    }
    ActivateComparisonWindow(window);
}

bool CMainFrame::IsComparisonWindowHidden(CComparisonWindow* window) const {
    return std::find(m_hidden.begin(), m_hidden.end(), window) != m_hidden.end();
}

CComparisonWindow* CMainFrame::FindWindowOfDocument(CDocument* document) const {
    if (document == nullptr)
        return nullptr;
    for (const auto* list : {&m_order, &m_hidden})
        for (CComparisonWindow* window : *list)
            if (window->GetDocument() == document)
                return window;
    return nullptr;
}

void CMainFrame::DiscardComparisonWindow(CComparisonWindow* window) {
    if (window == nullptr)
        return;
    m_hidden.erase(std::remove(m_hidden.begin(), m_hidden.end(), window), m_hidden.end());
    bool listed = std::find(m_order.begin(), m_order.end(), window) != m_order.end();
    m_order.erase(std::remove(m_order.begin(), m_order.end(), window), m_order.end());
    if (CDocument* partner = window->GetPartner() == nullptr ? nullptr : window->GetPartner()->GetDocument())
        partner->OnCloseDocument();
    window->DropPartner();
    if (CDocument* document = window->GetDocument())
        document->OnCloseDocument();
    if (listed)
        m_tabBar->RemoveWindow(window);
    if (m_active == window) {
        m_client->GetSizer()->Detach(window);
        m_active = nullptr;
    }
    window->Destroy();
    RefreshWindowMenu();
    if (!m_order.empty()) {
        ActivateComparisonWindow(m_order.front());
    } else if (listed) {
        m_tabBar->SetActiveWindow(nullptr);
        SetTitle("konfa");
        SetIndicators({});
        SetRibbonModes(m_ribbon, 0);
        LayOutClient();
    }
}

bool CMainFrame::CloseAllComparisonWindows() {
    while (!m_order.empty()) {
        if (!CloseComparisonWindow(m_order.front()))
            return false;
    }
    return true;
}

bool CMainFrame::CloseFrame() {
    if (!CloseAllComparisonWindows())
        return false;
    SaveState();
    m_closing = true;
    Destroy();
    if (onClosed)
        onClosed(this);
    return true;
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    if (m_closing)
        return;
    // The settings may ask before a frame with a comparison goes.
    if (event.CanVeto() && m_config.longs[longsetting::kConfirmClose] != 0 && GetActiveView() != nullptr) {
        wxString question = MessageText(stringid::kConfirmCloseFrame);
        if (question.empty())
            question = "Close this window and all the comparisons in it?";
        if (ShowMessageBox(this, question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                           stringid::kConfirmCloseFrame) != IDYES) {
            event.Veto();
            return;
        }
    }
    if (!CloseAllComparisonWindows() && event.CanVeto()) {
        event.Veto();
        return;
    }
    // A comparison that stayed open (its document would not go) keeps the frame, out of the way.
    if (!m_order.empty() && event.CanVeto()) {
        Iconize(true);
        event.Veto();
        return;
    }
    CloseFrame();
}

bool CMainFrame::OnFrameKey(wxKeyEvent& event) {
    int key = event.GetKeyCode();
    int modifiers = event.GetModifiers() & ~wxMOD_SHIFT;
    if (modifiers != wxMOD_CONTROL || (key != WXK_TAB && key != WXK_F6))
        return false;
    ActivateAdjacentWindow(!event.ShiftDown());
    return true;
}

void CMainFrame::ActivateAdjacentWindow(bool forward) {
    std::vector<wxWindow*> tabOrder;
    for (const auto& record : m_tabBar->GetWindows())
        tabOrder.push_back(record->hwnd);
    if (auto* next = dynamic_cast<CComparisonWindow*>(AdjacentTabWindow(tabOrder, m_active, forward));
        next != nullptr && next != m_active)
        ActivateComparisonWindow(next);
}

void CMainFrame::MoveWindowToFrame(CComparisonWindow* window, CMainFrame& target) {
    if (window == nullptr || &target == this ||
        std::find(m_order.begin(), m_order.end(), window) == m_order.end())
        return;
    // A window linked to this one (a file comparison opened from a folder comparison's row) goes along.
    wxWindow* partner = GetLinkedWindow(window);
    int busy = m_tabBar->GetBusyCount(window);
    target.AdoptWindow(window, partner, true);
    target.GetTabBar()->AddWindow(window, TabText(window->GetTitle()), false);
    target.GetTabBar()->AddBusyCount(window, busy);
    target.ActivateComparisonWindow(window);
    m_tabBar->RemoveWindow(window);
    ReleaseWindow(window);
    if (auto* linked = dynamic_cast<CComparisonWindow*>(partner);
        linked != nullptr && std::find(m_order.begin(), m_order.end(), linked) != m_order.end()) {
        int linkedBusy = m_tabBar->GetBusyCount(linked);
        target.AdoptWindow(linked, nullptr, false);
        target.GetTabBar()->AddWindow(linked, TabText(linked->GetTitle()), false);
        target.GetTabBar()->AddBusyCount(linked, linkedBusy);
        m_tabBar->RemoveWindow(linked);
        ReleaseWindow(linked);
        target.ActivateComparisonWindow(window);
    }
}

bool CMainFrame::RunCommand(uint32_t id) {
    if (id >= static_cast<uint32_t>(ID_WINDOW0) &&
        id < static_cast<uint32_t>(ID_WINDOW0 + kMaxWindowEntries)) {
        size_t index = id - static_cast<uint32_t>(ID_WINDOW0);
        if (index < m_order.size())
            ActivateComparisonWindow(m_order[index]);
        return true;
    }
    switch (id) {
    case ID_FILE_CLOSE:
        CloseComparisonWindow(GetActiveComparisonWindow());
        return true;
    case ID_WINDOW_CLOSE_ALL2:
        CloseAllComparisonWindows();
        return true;
    case ID_WINDOW_CLOSE_ALL_BUT_THIS: {
        CComparisonWindow* keep = m_active;
        std::vector<CComparisonWindow*> others = m_order;
        for (CComparisonWindow* window : others)
            if (window != keep && !CloseComparisonWindow(window))
                break;
        return true;
    }
    case ID_VIEW_TAB_PANEL:
        m_tabBar->Show(!m_tabBar->IsShown());
        LayOutClient();
        return true;
    case ID_WINDOW_LIST:
        ShowWindowList();
        return true;
    case ID_MOVE_TAB_TO_NEW_WINDOW:
        if (m_active != nullptr && makeFrame)
            if (CMainFrame* target = makeFrame())
                MoveWindowToFrame(m_active, *target);
        return true;
    case ID_APP_EXIT:
        Close();
        return true;
    case ID_VIEW_CUSTOMIZE_TOOLBARS:
        ShowCustomizeToolBars(0);
        return true;
    case ID_VIEW_PRIMARY_TOOLBAR:
    case ID_VIEW_SECONDARY_TOOLBAR: {
        size_t index = id == static_cast<uint32_t>(ID_VIEW_PRIMARY_TOOLBAR) ? 0 : 1;
        if (index < m_toolBars.GetToolBars().size()) {
            wxAuiPaneInfo& pane = m_bars.GetPane(m_toolBars.GetToolBars()[index]);
            pane.Show(!pane.IsShown());
            m_bars.Update();
        }
        return true;
    }
    default:
        break;
    }
    // The part of the window the keyboard is in first, then the window's own view.
    if (CComparisonView* view = m_active == nullptr ? nullptr : m_active->GetFocusedView())
        if (view->OnCommand(id))
            return true;
    if (CComparisonView* view = GetActiveView(); view != nullptr && view != m_active->GetFocusedView())
        if (view->OnCommand(id))
            return true;
    return m_appCommand && m_appCommand(id);
}

CommandState CMainFrame::GetCommandState(uint32_t id) {
    CommandState state;
    state.id = id;
    if (id >= static_cast<uint32_t>(ID_WINDOW0) &&
        id < static_cast<uint32_t>(ID_WINDOW0 + kMaxWindowEntries)) {
        state.checked = id == static_cast<uint32_t>(ID_WINDOW0);
        return state;
    }
    switch (id) {
    case ID_FILE_CLOSE:
    case ID_WINDOW_CLOSE_ALL2:
    case ID_WINDOW_CLOSE_ALL_BUT_THIS:
    case ID_WINDOW_LIST:
        state.enabled = !m_order.empty();
        return state;
    case ID_MOVE_TAB_TO_NEW_WINDOW:
        state.enabled = m_active != nullptr && makeFrame != nullptr;
        return state;
    case ID_VIEW_TAB_PANEL:
        state.checked = m_tabBar->IsShown();
        return state;
    case ID_APP_EXIT:
        return state;
    case ID_VIEW_CUSTOMIZE_TOOLBARS:
        state.enabled = !m_toolBars.GetToolBars().empty();
        return state;
    case ID_VIEW_PRIMARY_TOOLBAR:
    case ID_VIEW_SECONDARY_TOOLBAR: {
        size_t index = id == static_cast<uint32_t>(ID_VIEW_PRIMARY_TOOLBAR) ? 0 : 1;
        // The ribbon stands in for the toolbars.
        state.enabled = !HasRibbon();
        state.checked = index < m_toolBars.GetToolBars().size() &&
                        m_bars.GetPane(m_toolBars.GetToolBars()[index]).IsShown();
        return state;
    }
    default:
        break;
    }
    if (CComparisonView* view = m_active == nullptr ? nullptr : m_active->GetFocusedView())
        if (view->OnUpdateCommand(state))
            return state;
    if (CComparisonView* view = GetActiveView(); view != nullptr && view != m_active->GetFocusedView())
        if (view->OnUpdateCommand(state))
            return state;
    if (m_appUpdate && m_appUpdate(state))
        return state;
    // A button that only opens a menu is there while a comparison is; its entries say what they can do.
    if (IsWholeDropDownButton(static_cast<int>(id))) {
        state.enabled = m_active != nullptr;
        return state;
    }
    // Nothing answers for the command: it is off.
    state.enabled = false;
    return state;
}

static uint32_t CommandIdOfEvent(int id) {
    return CommandIdOfMenuItem(id);
}

void CMainFrame::OnMenu(wxCommandEvent& event) {
    // A button that is a menu as a whole opens it.
    if (auto* toolBar = dynamic_cast<CKonfaToolBar*>(event.GetEventObject());
        toolBar != nullptr && IsWholeDropDownButton(event.GetId())) {
        ShowToolDropDown(toolBar, event.GetId());
        return;
    }
    if (!RunCommand(CommandIdOfEvent(event.GetId())))
        event.Skip();
}

void CMainFrame::OnUpdateUi(wxUpdateUIEvent& event) {
    int id = event.GetId();
    // Only the menus' items and the toolbars' buttons are commands; a control inside the frame asks for
    // its own state with its own id (a path field, a tab strip) and is left to itself.
    wxObject* source = event.GetEventObject();
    auto* window = dynamic_cast<wxWindow*>(source);
    bool fromWindow = window != nullptr;
    // A toolbar asks for its buttons with their command ids and for itself with its own id (170, 171),
    // which is no command: the toolbar as a whole stays enabled.
    bool ownState = fromWindow && window->GetId() == id;
    if (id <= 0 || id > 0xFFFF || ownState ||
        (fromWindow && dynamic_cast<wxAuiToolBar*>(source) == nullptr)) {
        event.Skip();
        return;
    }
    CommandState state = GetCommandState(CommandIdOfEvent(id));
    // Toolbar buttons that open menus show their arrows.
    if (auto* toolBar = dynamic_cast<CKonfaToolBar*>(event.GetEventObject())) {
        if (IsSplitDropDownButton(id) || IsWholeDropDownButton(id))
            toolBar->SetDropDown(id, true);
        else if (id == ID_VIEW_REFRESH)
            toolBar->SetDropDown(id, false);
    }
    event.Enable(state.enabled);
    if (event.IsCheckable())
        event.Check(state.checked);
    // A command without a text of its own keeps the menu's label (a menu item never goes blank).
    if (state.text && !state.text->empty())
        event.SetText(ToWx(*state.text));
}

void CMainFrame::OnMenuOpen(wxMenuEvent& event) {
    event.Skip();
    if (event.GetMenu() == m_windowMenu)
        RefreshWindowMenu();
}

void CMainFrame::RefreshWindowMenu() {
    if (m_windowMenu == nullptr)
        return;
    // The entries are made again when the list changed, before the menu opens: GTK sizes a menu before
    // it says that the menu opens, so entries added then would be cut off.
    std::vector<std::u16string> entries;
    for (CComparisonWindow* window : m_order)
        entries.push_back((window == m_active ? u"*" : u" ") + base::StripUrlPassword(window->GetTitle()));
    if (entries == m_windowMenuEntries && m_windowMenuFilled)
        return;
    m_windowMenuEntries = std::move(entries);
    m_windowMenuFilled = true;
    for (int id = ID_WINDOW0; id <= ID_WINDOW_LIST; ++id)
        while (wxMenuItem* item = m_windowMenu->FindItem(MenuId(id)))
            m_windowMenu->Destroy(item);
    while (m_windowMenu->GetMenuItemCount() > 0) {
        wxMenuItem* last = m_windowMenu->FindItemByPosition(m_windowMenu->GetMenuItemCount() - 1);
        if (!last->IsSeparator())
            break;
        m_windowMenu->Destroy(last);
    }
    if (!m_order.empty())
        m_windowMenu->AppendSeparator();
    FillWindowMenu(m_windowMenu);
}

void CMainFrame::FillWindowMenu(wxMenu* menu) {
    for (size_t i = 0; i < m_order.size(); ++i) {
        if (i == static_cast<size_t>(kMaxWindowEntries)) {
            std::u16string more = base::LoadResourceString(stringid::kMoreWindows);
            menu->Append(MenuId(ID_WINDOW_LIST), ToWx(more.empty() ? u"&More Windows..." : more));
            break;
        }
        std::u16string title = base::StripUrlPassword(m_order[i]->GetTitle());
        wxMenuItem* item = menu->AppendCheckItem(MenuId(ID_WINDOW0 + static_cast<int>(i)),
                                                 ToWx(WindowEntryText(static_cast<int>(i), title)));
        item->Check(m_order[i] == m_active);
    }
    if (menu->FindItem(MenuId(ID_WINDOW_CLOSE_ALL2)) == nullptr) {
        std::u16string closeAll = base::LoadResourceString(stringid::kCloseAll);
        menu->Append(MenuId(ID_WINDOW_CLOSE_ALL2), ToWx(closeAll.empty() ? u"Close &All" : closeAll));
    }
}

ActiveComparisonKind CMainFrame::GetActiveComparisonKind() const {
    CDocument* document = m_active == nullptr ? nullptr : m_active->GetDocument();
    if (document == nullptr)
        return ActiveComparisonKind::None;
    if (dynamic_cast<CFileComparisonDoc*>(document) != nullptr)
        return ActiveComparisonKind::Text;
    return ActiveComparisonKind::None;
}

std::unique_ptr<wxMenu> CMainFrame::CreateCommandDropDownMenu(int buttonId) {
    int index = DropDownMenuIndex(buttonId, GetActiveComparisonKind());
    if (index < 0)
        return nullptr;
    std::unique_ptr<wxMenu> menu = CreateDropDownMenu(index);
    if (menu->GetMenuItemCount() == 0)
        return nullptr;
    // Lists of settings entries in the menu show the current entries.
    for (wxMenuItem* item : menu->GetMenuItems())
        if (item->IsSubMenu())
            FillSettingsListPopup(item->GetSubMenu(), m_config);
    return menu;
}

bool CMainFrame::ShowToolDropDown(CKonfaToolBar* toolBar, int buttonId) {
    if (toolBar == nullptr)
        return false;
    std::unique_ptr<wxMenu> menu = CreateCommandDropDownMenu(buttonId);
    if (menu == nullptr)
        return false;
    // Below the button, its left edge.
    wxRect rect = toolBar->GetToolRect(buttonId);
    toolBar->SetToolSticky(buttonId, true);
    toolBar->PopupMenu(menu.get(), rect.GetBottomLeft());
    toolBar->SetToolSticky(buttonId, false);
    return true;
}

void CMainFrame::OnToolDropDown(wxAuiToolBarEvent& event) {
    auto* toolBar = dynamic_cast<CKonfaToolBar*>(event.GetEventObject());
    int id = event.GetId();
    if (toolBar == nullptr || (!event.IsDropDownClicked() && !IsWholeDropDownButton(id))) {
        event.Skip();
        return;
    }
    ShowToolDropDown(toolBar, id);
}

void CMainFrame::ShowWindowList() {
    CWindowList dialog(this, m_order);
    dialog.DoModal();
}

void CMainFrame::SaveWindowPlacement() {
    // A window closed minimised opens as it was before.
    if (IsIconized())
        return;
    m_config.longs[longsetting::kMainWindowShowCmd] = IsMaximized() ? kShowMaximized : kShowNormal;
    if (!IsMaximized()) {
        wxRect rect = GetRect();
        m_config.longs[longsetting::kMainWindowLeft] = rect.x;
        m_config.longs[longsetting::kMainWindowTop] = rect.y;
        m_config.longs[longsetting::kMainWindowWidth] = rect.width;
        m_config.longs[longsetting::kMainWindowHeight] = rect.height;
    }
}

void CMainFrame::SaveState() {
    SaveWindowPlacement();
    // With the ribbon the toolbars' layouts are left as they are stored: the ribbon keeps its own state.
    if (HasRibbon()) {
        SaveRibbonSettings(m_ribbon);
        return;
    }
    SaveToolBarLayouts(m_toolBars.GetLayouts());
    bars::CRebarState().Save(m_bars, BandStateKey());
}

void CMainFrame::FitFrameIntoWorkArea() {
    if (m_frameFitted || IsMaximized() || IsFullScreen() || IsIconized())
        return;
    GtkWidget* widget = GetHandle();
    GdkWindow* window =
        widget != nullptr && gtk_widget_get_mapped(widget) ? gtk_widget_get_window(widget) : nullptr;
    if (window == nullptr)
        return;
    // The toolkit first maps the window small while it learns the border's size: only the window at
    // about the size the program asked for counts. The size is the X server's, as the frame's extents
    // below are: the configure events still waiting may be older than a resize the user or the window
    // manager made since, and a size mixed from both would shrink the window back.
    int width = 0, height = 0;
    gdk_window_get_geometry(window, nullptr, nullptr, &width, &height);
    if (width < m_requestedSize.GetWidth() / 2 || height < m_requestedSize.GetHeight() / 2)
        return;
    // The frame's rectangle is known once the window manager has added its border: until then the frame
    // is the window itself.
    GdkRectangle frame{};
    gdk_window_get_frame_extents(window, &frame);
    if (frame.width <= width && frame.height <= height)
        return;
    m_frameFitted = true;
    const Rect framed{frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
    const Rect placed = FitIntoWorkArea(framed, GetMonitorWorkArea(framed));
    if (placed == framed)
        return;
    // The toolkit's idea of the border may differ from the window manager's (at a device scale above 1):
    // the window is moved and shrunk by what its real frame needs.
    gtk_window_move(GTK_WINDOW(widget), placed.left, placed.top);
    gtk_window_resize(GTK_WINDOW(widget), std::max(1, width - (framed.Width() - placed.Width())),
                      std::max(1, height - (framed.Height() - placed.Height())));
}

void CMainFrame::RestoreWindowPlacement() {
    const int storedWidth = m_config.longs[longsetting::kMainWindowWidth],
              storedHeight = m_config.longs[longsetting::kMainWindowHeight];
    if (storedWidth > 0 && storedHeight > 0) {
        // A place saved on another monitor, or at another scale, is brought onto the work area it is nearest;
        // values edited into the settings file are first brought within what a window can be.
        const int width = ClampWindowExtent(storedWidth), height = ClampWindowExtent(storedHeight);
        const int left = ClampWindowPosition(m_config.longs[longsetting::kMainWindowLeft]),
                  top = ClampWindowPosition(m_config.longs[longsetting::kMainWindowTop]);
        const Rect wanted{left, top, left + width, top + height};
        const Rect placed = FitIntoWorkArea(wanted, GetMonitorWorkArea(wanted));
        m_requestedSize = wxSize(placed.Width(), placed.Height());
        SetSize(placed.left, placed.top, placed.Width(), placed.Height());
    }
    if (OpensMaximized(m_config.longs[longsetting::kAppMax], m_config.longs[longsetting::kMainWindowShowCmd]))
        Maximize(true);
}

} // namespace ondrix::konfa
