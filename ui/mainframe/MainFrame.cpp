#include "ui/mainframe/MainFrame.h"

#include "documents/FileComparisonDocBase.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/ComparisonView.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/framework/ToolBarLayout.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

wxString ToWx(const std::u16string& text) {
    return wxString::FromUTF8(platform::Utf16ToUtf8(text));
}

constexpr int kPrimaryToolBarId = 170;
constexpr int kSecondaryToolBarId = 171;
constexpr int kSettingMainWindowLeft = 146;
constexpr int kSettingMainWindowTop = 147;
constexpr int kSettingMainWindowWidth = 148;
constexpr int kSettingMainWindowHeight = 149;
constexpr int kSettingAppMax = 16;
constexpr int kMaxWindowEntries = 20;

// Paths dropped on the frame become a comparison.
class FrameDropTarget : public wxFileDropTarget {
public:
    explicit FrameDropTarget(CMainFrame* frame) : m_frame(frame) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        if (!m_frame->onDropPaths || names.IsEmpty())
            return false;
        std::vector<std::u16string> paths;
        for (const auto& name : names)
            paths.push_back(platform::Utf8ToUtf16(name.utf8_string()));
        m_frame->onDropPaths(paths);
        return true;
    }

private:
    CMainFrame* m_frame;
};

int MenuId(int commandId) {
    return MenuItemId(static_cast<uint32_t>(commandId));
}

struct MenuEntry {
    int id;
    const char* label;
    wxItemKind kind = wxITEM_NORMAL;
};

void Append(wxMenu* menu, std::initializer_list<MenuEntry> entries) {
    for (const auto& entry : entries) {
        if (entry.id == 0)
            menu->AppendSeparator();
        else
            menu->Append(MenuId(entry.id), wxString::FromUTF8(entry.label), wxEmptyString, entry.kind);
    }
}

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

} // namespace

std::u16string TabText(const std::u16string& title, int busyCount) {
    std::u16string text = base::StripUrlPassword(title);
    if (busyCount > 0)
        text = u"\u231B " + text;
    return text;
}

namespace {

// A tab shows the files' names; the whole title is the tab's tip and the window's title.
std::u16string ShortTitle(CComparisonWindow* window, const std::u16string& title) {
    auto* document = dynamic_cast<CFileComparisonDocBase*>(window->GetDocument());
    if (document == nullptr)
        return title;
    std::u16string text;
    for (int side = 0; side < 3; ++side) {
        std::u16string name = document->GetSideBasename(side);
        if (name.empty())
            continue;
        if (!text.empty())
            text += u" \u2194 ";
        text += name;
    }
    return text.empty() ? title : text;
}

} // namespace

CComparisonWindow::CComparisonWindow(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetSizer(new wxBoxSizer(wxVERTICAL));
}

void CComparisonWindow::SetView(CComparisonView* view) {
    if (m_view != nullptr && m_view != view) {
        GetSizer()->Detach(m_view);
        m_view->Destroy();
    }
    m_view = view;
    if (view != nullptr)
        GetSizer()->Add(view, 1, wxEXPAND);
    Layout();
}

CDocument* CComparisonWindow::GetDocument() const {
    return m_view == nullptr ? nullptr : m_view->GetDocument();
}

CMainFrame::CMainFrame(CKonfaConfig& config, ViewFactory factory)
    : wxFrame(nullptr, wxID_ANY, "konfa", wxDefaultPosition, wxDefaultSize), m_config(config),
      m_factory(std::move(factory)) {
    // A first size that fits the screen it opens on.
    wxRect area = wxDisplay(static_cast<unsigned>(0)).GetClientArea();
    SetSize(std::min(ScaleSize(1100), area.width * 9 / 10), std::min(ScaleSize(720), area.height * 9 / 10));
    SetName("konfa-main");
    m_bars.SetManagedWindow(this);
    BuildMenus();
    BuildToolBars();
    m_tabs = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxAUI_NB_TOP | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS |
                                   wxAUI_NB_CLOSE_ON_ACTIVE_TAB | wxAUI_NB_WINDOWLIST_BUTTON);
    m_bars.AddPane(m_tabs, wxAuiPaneInfo().Name("comparisons").CenterPane().PaneBorder(false));
    BuildStatusBar();
    m_bars.Update();
    SetDropTarget(new FrameDropTarget(this));

    Bind(wxEVT_MENU, &CMainFrame::OnMenu, this);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUi, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_MENU_OPEN, &CMainFrame::OnMenuOpen, this);
    m_tabs->Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, &CMainFrame::OnPageClose, this);
    m_tabs->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &CMainFrame::OnPageChanged, this);

    // The keys of the frame's own commands; the views take their editing keys themselves.
    // clang-format off
    wxAcceleratorEntry keys[] = {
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
        {wxACCEL_NORMAL, WXK_F5, ID_VIEW_REFRESH},
        {wxACCEL_NORMAL, WXK_F1, ID_HELP_TOPICS},
    };
    // clang-format on
    for (auto& key : keys)
        key.Set(key.GetFlags(), key.GetKeyCode(), MenuId(key.GetCommand()));
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));
}

CMainFrame::~CMainFrame() {
    m_bars.UnInit();
}

void CMainFrame::BuildMenus() {
    auto* bar = new wxMenuBar();
    auto* file = new wxMenu();
    Append(file, {{ID_FILE_DIFFFILE, "New &Text Comparison\tCtrl+N"},
                  {ID_FILE_DIFFDIR, "New &Folder Comparison"},
                  {ID_FILE_VIEW_AS_BINARY, "New &Binary Comparison"},
                  {ID_FILE_IMAGE, "New &Image Comparison"},
                  {ID_WINDOW_NEWTOPLEVELWINDOW, "New &Window"},
                  {0, ""},
                  {ID_FILE_OPEN, "&Open...\tCtrl+O"},
                  {ID_FILE_OPEN_COMPARISON, "Open Co&mparison..."},
                  {ID_FILE_SAVE_COMPARISON, "Save Comparison &As..."},
                  {ID_FILE_SAVE_WORKSPACE, "Save All Windows as Compa&rison..."},
                  {0, ""},
                  {ID_FILE_SAVE, "&Save\tCtrl+S"},
                  {ID_FILE_SAVE_ALL, "Save A&ll\tCtrl+Shift+S"},
                  {0, ""}});
    // One save and one save-as entry for each side.
    struct SideSave {
        int id;
        uint32_t menuMessage;
        const char16_t* menuFallback;
        uint32_t nameMessage;
        const char16_t* nameFallback;
    };
    const SideSave sideSaves[] = {
        {ID_FILE_SAVE_AAA, 502, u"Save %1", 412, u"First File"},
        {ID_FILE_SAVE_TO_AAA, 503, u"Save %1 As...", 412, u"First File"},
        {ID_FILE_SAVE_BBB, 504, u"Save %1", 629, u"Second File"},
        {ID_FILE_SAVE_TO_BBB, 505, u"Save %1 As...", 629, u"Second File"},
        {ID_FILE_SAVE_CCC, 506, u"Save %1", 660, u"Third File"},
        {ID_FILE_SAVE_TO_CCC, 507, u"Save %1 As...", 660, u"Third File"},
    };
    for (const auto& side : sideSaves)
        file->Append(MenuId(side.id), wxString::FromUTF8(SideSaveLabel(side.menuMessage, side.menuFallback,
                                                                       side.nameMessage, side.nameFallback)));
    file->AppendSeparator();
    Append(file, {{ID_FILE_PRINT, "&Print...\tCtrl+P"},
                  {ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
                  {ID_FILE_PRINT_SETUP, "Print Set&up..."},
                  {0, ""},
                  {ID_FILE_LOAD_OPTIONS, "Load Op&tions..."},
                  {ID_FILE_SAVE_OPTIONS, "Save Opt&ions..."},
                  {0, ""},
                  {ID_FILE_CLOSE, "&Close\tCtrl+W"},
                  {ID_APP_EXIT, "E&xit\tCtrl+Q"}});
    bar->Append(file, "&File");
    auto* edit = new wxMenu();
    Append(edit, {{ID_EDIT_UNDO, "&Undo\tCtrl+Z"},
                  {ID_EDIT_REDO, "&Redo\tCtrl+Y"},
                  {0, ""},
                  {ID_EDIT_CUT, "Cu&t"},
                  {ID_EDIT_COPY, "&Copy"},
                  {ID_EDIT_PASTE, "&Paste"},
                  {ID_EDIT_SELECT_ALL, "Select &All"},
                  {0, ""},
                  {ID_EDIT_FIND, "&Find...\tCtrl+F"},
                  {ID_EDIT_FIND_AGAIN, "Find Ne&xt\tF3"},
                  {ID_EDIT_FIND_BACK, "Find Pre&vious\tShift+F3"},
                  {ID_EDIT_REPLACE, "R&eplace...\tCtrl+H"},
                  {ID_GOTO_LINE, "&Go to Line...\tCtrl+G"},
                  {0, ""},
                  {ID_REPLACE_LEFT, "Copy to &Left\tAlt+Left"},
                  {ID_REPLACE_RIGHT, "Copy to &Right\tAlt+Right"},
                  {ID_EDIT_MERGE_INTO_BASE, "&Merge into Base"},
                  {ID_EDIT_MARK_RESOLVED, "Mark Re&solved"},
                  {0, ""},
                  {ID_EDIT_NEXT_CHANGE, "&Next Change\tAlt+Down"},
                  {ID_EDIT_PREV_CHANGE, "Pre&vious Change\tAlt+Up"},
                  {ID_EDIT_NEXT_CONFLICT, "Next Co&nflict"},
                  {ID_EDIT_PREVIOUS_CONFLICT, "Previous Con&flict"},
                  {0, ""},
                  {ID_EDIT_TOGGLE_BOOKMARK, "Toggle &Bookmark"},
                  {ID_EDIT_NEXT_BOOKMARK, "Next Boo&kmark"},
                  {ID_EDIT_PREVIOUS_BOOKMARK, "Previous Book&mark"},
                  {ID_EDIT_BOOKMARK_COMMENT, "Bookmark Comm&ent..."},
                  {ID_EDIT_DELETE_BOOKMARKS, "&Delete All Bookmarks"},
                  {0, ""},
                  {ID_EDIT_NEXT_EDIT, "Next Ed&it"},
                  {ID_EDIT_PREVIOUS_EDIT, "Previ&ous Edit"}});
    bar->Append(edit, "&Edit");
    auto* view = new wxMenu();
    Append(view, {{ID_VIEW_PRIMARY_TOOLBAR, "&Primary Toolbar", wxITEM_CHECK},
                  {ID_VIEW_SECONDARY_TOOLBAR, "&Secondary Toolbar", wxITEM_CHECK},
                  {0, ""},
                  {ID_VIEW_SPLIT_VERT, "Side by Side", wxITEM_CHECK},
                  {ID_VIEW_SPLIT_HORZ, "Stacked", wxITEM_CHECK},
                  {ID_VIEW_THREE_WAY, "&Three Way", wxITEM_CHECK},
                  {0, ""},
                  {ID_VIEW_REFRESH, "&Refresh\tF5"},
                  {ID_StopComparison, "S&top Comparison"},
                  {ID_VIEW_COMPARISONSTATISTICS, "Comparison Stat&istics"}});
    bar->Append(view, "&View");
    auto* options = new wxMenu();
    Append(options,
           {{ID_OPTIONS_IGNORECASE, "Ignore &Case", wxITEM_CHECK},
            {ID_OPTIONS_IGNORELINEENDINGS, "Ignore &Line Endings", wxITEM_CHECK},
            {0, ""},
            {ID_OPTIONS_WHITESPACE_SIGNIFICANT, "White Space &Significant", wxITEM_CHECK},
            {ID_OPTIONS_WHITESPACE_IGNOREALL, "Ignore &All White Space", wxITEM_CHECK},
            {ID_OPTIONS_WHITESPACE_IGNORELEADING, "Ignore Lea&ding White Space", wxITEM_CHECK},
            {ID_OPTIONS_WHITESPACE_IGNORETRAILING, "Ignore &Trailing White Space", wxITEM_CHECK},
            {ID_OPTIONS_WHITESPACE_IGNORECONSECUTIVE, "Ignore C&onsecutive White Space", wxITEM_CHECK},
            {0, ""},
            {ID_OPTIONS_WRAPTEXT_WORD, "&Wrap Lines at Words", wxITEM_CHECK},
            {ID_OPTIONS_WRAPTEXT_CHARACTER, "Wrap Lines at C&haracters", wxITEM_CHECK},
            {ID_OPTIONS_SHOWONLYUNCHANGEDCONTEXT, "Show Only Changes with Conte&xt", wxITEM_CHECK},
            {ID_OPTIONS_ALIGNCHANGESVERTICALLY, "Align Changes &Vertically", wxITEM_CHECK},
            {ID_OPTIONS_SHOWLINEENDINGS, "Show Line &Endings", wxITEM_CHECK},
            {ID_OPTIONS_SHOWCHANGESCOLUMN, "Show Changes Colu&mn", wxITEM_CHECK},
            {0, ""},
            {ID_OPTIONS_LINK_VERTICALLY, "Link Scrolling Verticall&y", wxITEM_CHECK},
            {ID_OPTIONS_LINK_HORIZONTALLY, "Link Scrolling Hori&zontally", wxITEM_CHECK},
            {0, ""}});
    // The settings lists: the application fills each with its entries when it opens.
    const std::pair<int, const char*> lists[] = {{ID_EXPRESSIONS_MANAGE, "Regular E&xpressions"},
                                                 {ID_PAIRINGEXPRESSIONS_MANAGE, "Line Pairin&g Expressions"},
                                                 {ID_FILTERS_MANAGE, "Folder &Filters"}};
    for (const auto& [manage, label] : lists) {
        auto* list = new wxMenu();
        Append(list, {{manage, "&Manage..."}});
        options->AppendSubMenu(list, label);
    }
    options->AppendSeparator();
    Append(options, {{ID_Preferences, "&Preferences..."}});
    bar->Append(options, "&Options");
    m_windowMenu = new wxMenu();
    Append(m_windowMenu, {{ID_WINDOW_LIST, "&Windows..."}, {ID_WINDOW_CLOSE_ALL2, "&Close All"}});
    bar->Append(m_windowMenu, "&Window");
    auto* help = new wxMenu();
    Append(help, {{ID_HELP_TOPICS, "&Help Topics\tF1"},
                  {ID_HELP_COMMANDLINEREFERENCE, "Command &Line Reference"},
                  {0, ""},
                  {ID_APP_ABOUT, "&About konfa"}});
    bar->Append(help, "&Help");
    SetMenuBar(bar);
}

void CMainFrame::BuildToolBars() {
    int id = kPrimaryToolBarId;
    // The stored layouts (the built-in two when none are stored or the value is damaged).
    for (const auto& layout : LoadToolBarLayouts())
        m_toolBars.CreateToolBar(m_bars, this, id++, wxSize(ScaleSize(16), ScaleSize(16)), layout);
}

void CMainFrame::BuildStatusBar() {
    wxStatusBar* status = CreateStatusBar(3);
    int widths[] = {-1, 0, ScaleSize(24)};
    status->SetStatusWidths(3, widths);
    status->SetStatusText("Ready", kStatusMessagePane);
}

bool CMainFrame::CreateComparisonWindow(CKonfaDocTemplate& docTemplate, CDocument& document) {
    auto* window = new CComparisonWindow(m_tabs);
    CComparisonView* view = m_factory ? m_factory(window, docTemplate, document) : nullptr;
    if (view == nullptr) {
        window->Destroy();
        return false;
    }
    window->SetView(view);
    document.AddView(view);
    window->SetTitle(document.GetTitle());
    m_tabs->AddPage(window, ToWx(TabText(document.GetTitle(), 0)), true);
    Touch(window);
    view->OnInitialUpdate();
    view->OnActivateView(true);
    return true;
}

bool CMainFrame::CreateEmbeddedView(CKonfaDocTemplate& docTemplate, CDocument& document, void* hostWindow) {
    auto* window = static_cast<CComparisonWindow*>(hostWindow);
    if (window == nullptr || std::find(m_order.begin(), m_order.end(), window) == m_order.end())
        return false;
    CComparisonView* view = m_factory ? m_factory(window, docTemplate, document) : nullptr;
    if (view == nullptr)
        return false;
    window->SetView(view);
    document.AddView(view);
    view->OnInitialUpdate();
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
    int page = m_tabs->GetPageIndex(window);
    if (page != wxNOT_FOUND) {
        m_tabs->SetPageText(static_cast<size_t>(page),
                            ToWx(TabText(ShortTitle(window, title), window->GetBusyCount())));
        m_tabs->SetPageToolTip(static_cast<size_t>(page), ToWx(base::StripUrlPassword(title)));
    }
    if (window == GetActiveComparisonWindow())
        SetTitle(ToWx(base::StripUrlPassword(title)) + " - konfa");
}

void CMainFrame::AddTabBusyCount(CView* view, int step) {
    CComparisonWindow* window = FindWindowOfView(view);
    if (window == nullptr)
        return;
    window->AddBusy(step);
    SetTabTitle(view, window->GetTitle());
}

void CMainFrame::SetStatusText(const std::u16string& text) {
    if (GetStatusBar() != nullptr)
        GetStatusBar()->SetStatusText(ToWx(text), kStatusMessagePane);
}

void CMainFrame::SetSummaryPaneText(CView* view, const std::u16string& text) {
    if (view != nullptr && FindWindowOfView(view) != GetActiveComparisonWindow())
        return;
    wxStatusBar* status = GetStatusBar();
    if (status == nullptr)
        return;
    wxString shown = ToWx(text);
    int widths[] = {-1, text.empty() ? 0 : status->GetTextExtent(shown).GetWidth() + ScaleSize(16),
                    ScaleSize(24)};
    status->SetStatusWidths(3, widths);
    status->SetStatusText(shown, kStatusSummaryPane);
}

std::vector<CComparisonWindow*> CMainFrame::GetWindowList() const {
    return m_order;
}

CComparisonWindow* CMainFrame::GetActiveComparisonWindow() const {
    int page = m_tabs->GetSelection();
    if (page == wxNOT_FOUND)
        return nullptr;
    return dynamic_cast<CComparisonWindow*>(m_tabs->GetPage(static_cast<size_t>(page)));
}

CComparisonView* CMainFrame::GetActiveView() const {
    CComparisonWindow* window = GetActiveComparisonWindow();
    return window == nullptr ? nullptr : window->GetView();
}

void CMainFrame::Touch(CComparisonWindow* window) {
    m_order.erase(std::remove(m_order.begin(), m_order.end(), window), m_order.end());
    m_order.insert(m_order.begin(), window);
}

void CMainFrame::ActivateComparisonWindow(CComparisonWindow* window) {
    int page = m_tabs->GetPageIndex(window);
    if (page != wxNOT_FOUND)
        m_tabs->SetSelection(static_cast<size_t>(page));
}

void CMainFrame::OnPageChanged(wxAuiNotebookEvent& event) {
    event.Skip();
    CComparisonWindow* previous = m_order.empty() ? nullptr : m_order.front();
    CComparisonWindow* window = GetActiveComparisonWindow();
    if (window == nullptr)
        return;
    if (previous != nullptr && previous != window && previous->GetView() != nullptr)
        previous->GetView()->OnActivateView(false);
    Touch(window);
    if (window->GetView() != nullptr)
        window->GetView()->OnActivateView(true);
    SetTitle(ToWx(base::StripUrlPassword(window->GetTitle())) + " - konfa");
    UpdateSummaryPane();
}

void CMainFrame::UpdateSummaryPane() {
    CComparisonWindow* window = GetActiveComparisonWindow();
    auto* document =
        window == nullptr ? nullptr : dynamic_cast<CFileComparisonDocBase*>(window->GetDocument());
    std::u16string text =
        document == nullptr || !document->HasComparisonResult() ? u"" : document->GetSummaryText();
    wxStatusBar* status = GetStatusBar();
    if (status != nullptr && ToWx(text) != status->GetStatusText(kStatusSummaryPane))
        SetSummaryPaneText(nullptr, text);
}

bool CMainFrame::CloseComparisonWindow(CComparisonWindow* window) {
    if (window == nullptr)
        return true;
    CDocument* document = window->GetDocument();
    if (confirmClose) {
        if (!confirmClose(window))
            return false;
    } else if (auto* base = dynamic_cast<CFileComparisonDocBase*>(document)) {
        if (!base->SaveModified())
            return false;
    }
    m_order.erase(std::remove(m_order.begin(), m_order.end(), window), m_order.end());
    CComparisonView* view = window->GetView();
    if (document != nullptr)
        document->OnCloseDocument(); // the views leave; the document deletes itself
    (void)view;
    int page = m_tabs->GetPageIndex(window);
    if (page != wxNOT_FOUND)
        m_tabs->DeletePage(static_cast<size_t>(page));
    else
        window->Destroy();
    if (m_tabs->GetPageCount() == 0) {
        SetTitle("konfa");
        SetSummaryPaneText(nullptr, u"");
    }
    return true;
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
    if (!CloseAllComparisonWindows() && event.CanVeto()) {
        event.Veto();
        return;
    }
    CloseFrame();
}

void CMainFrame::OnPageClose(wxAuiNotebookEvent& event) {
    // The frame closes the page itself after asking.
    event.Veto();
    auto* window =
        dynamic_cast<CComparisonWindow*>(m_tabs->GetPage(static_cast<size_t>(event.GetSelection())));
    CloseComparisonWindow(window);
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
    case ID_WINDOW_LIST:
        ShowWindowList();
        return true;
    case ID_APP_EXIT:
        Close();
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
    if (CComparisonView* view = GetActiveView())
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
    case ID_WINDOW_LIST:
        state.enabled = !m_order.empty();
        return state;
    case ID_APP_EXIT:
        return state;
    case ID_VIEW_PRIMARY_TOOLBAR:
    case ID_VIEW_SECONDARY_TOOLBAR: {
        size_t index = id == static_cast<uint32_t>(ID_VIEW_PRIMARY_TOOLBAR) ? 0 : 1;
        state.checked = index < m_toolBars.GetToolBars().size() &&
                        m_bars.GetPane(m_toolBars.GetToolBars()[index]).IsShown();
        return state;
    }
    default:
        break;
    }
    if (CComparisonView* view = GetActiveView())
        if (view->OnUpdateCommand(state))
            return state;
    if (m_appUpdate && m_appUpdate(state))
        return state;
    // Nothing answers for the command: it is off.
    state.enabled = false;
    return state;
}

static uint32_t CommandIdOfEvent(int id) {
    return CommandIdOfMenuItem(id);
}

void CMainFrame::OnMenu(wxCommandEvent& event) {
    if (!RunCommand(CommandIdOfEvent(event.GetId())))
        event.Skip();
}

void CMainFrame::OnUpdateUi(wxUpdateUIEvent& event) {
    int id = event.GetId();
    if (id <= 0 || id > 0xFFFF) {
        event.Skip();
        return;
    }
    CommandState state = GetCommandState(CommandIdOfEvent(id));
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
        FillWindowMenu(m_windowMenu);
}

void CMainFrame::FillWindowMenu(wxMenu* menu) {
    while (menu->GetMenuItemCount() > 2)
        menu->Destroy(menu->FindItemByPosition(2));
    if (!m_order.empty())
        menu->AppendSeparator();
    for (size_t i = 0; i < m_order.size() && i < static_cast<size_t>(kMaxWindowEntries); ++i) {
        wxString text = wxString::Format(i < 9 ? "&%zu %s" : "%zu %s", i + 1,
                                         ToWx(base::StripUrlPassword(m_order[i]->GetTitle())));
        menu->AppendCheckItem(MenuId(ID_WINDOW0 + static_cast<int>(i)), text);
    }
}

void CMainFrame::ShowWindowList() {
    wxDialog dialog(this, wxID_ANY, "Windows", wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* list = new wxListBox(&dialog, wxID_ANY, wxDefaultPosition, wxSize(ScaleSize(420), ScaleSize(220)),
                               0, nullptr, wxLB_EXTENDED);
    auto refill = [&] {
        list->Clear();
        for (CComparisonWindow* window : m_order)
            list->Append(ToWx(base::StripUrlPassword(window->GetTitle())));
        if (!m_order.empty())
            list->SetSelection(0);
    };
    refill();
    auto* activate = new wxButton(&dialog, wxID_OK, "&Activate");
    auto* close = new wxButton(&dialog, wxID_ANY, "&Close Window");
    auto* cancel = new wxButton(&dialog, wxID_CANCEL, "Cancel");
    close->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        wxArrayInt selected;
        list->GetSelections(selected);
        std::vector<CComparisonWindow*> chosen;
        for (int i : selected)
            if (static_cast<size_t>(i) < m_order.size())
                chosen.push_back(m_order[static_cast<size_t>(i)]);
        for (CComparisonWindow* window : chosen)
            if (!CloseComparisonWindow(window))
                break;
        refill();
    });
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(activate, 0, wxEXPAND | wxBOTTOM, ScaleSize(6));
    buttons->Add(close, 0, wxEXPAND | wxBOTTOM, ScaleSize(6));
    buttons->Add(cancel, 0, wxEXPAND);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(list, 1, wxEXPAND | wxALL, ScaleSize(12));
    sizer->Add(buttons, 0, wxTOP | wxRIGHT | wxBOTTOM, ScaleSize(12));
    dialog.SetSizerAndFit(sizer);
    if (dialog.ShowModal() == wxID_OK) {
        // The list lets several rows be chosen (for closing); the first chosen one is activated.
        wxArrayInt selected;
        list->GetSelections(selected);
        if (!selected.IsEmpty() && selected[0] >= 0 && static_cast<size_t>(selected[0]) < m_order.size())
            ActivateComparisonWindow(m_order[static_cast<size_t>(selected[0])]);
    }
}

void CMainFrame::SaveWindowPlacement() {
    if (IsIconized())
        return;
    m_config.longs[kSettingAppMax] = IsMaximized() ? 1 : 0;
    if (!IsMaximized()) {
        wxRect rect = GetRect();
        m_config.longs[kSettingMainWindowLeft] = rect.x;
        m_config.longs[kSettingMainWindowTop] = rect.y;
        m_config.longs[kSettingMainWindowWidth] = rect.width;
        m_config.longs[kSettingMainWindowHeight] = rect.height;
    }
}

void CMainFrame::SaveState() {
    SaveWindowPlacement();
    SaveToolBarLayouts(m_toolBars.GetLayouts());
}

void CMainFrame::RestoreWindowPlacement() {
    int width = m_config.longs[kSettingMainWindowWidth], height = m_config.longs[kSettingMainWindowHeight];
    if (width > 0 && height > 0)
        SetSize(m_config.longs[kSettingMainWindowLeft], m_config.longs[kSettingMainWindowTop], width, height);
    if (m_config.longs[kSettingAppMax] != 0)
        Maximize(true);
}

} // namespace ondrix::konfa
