// The main frame's ribbon.
#include "ui/mainframe/Ribbon.h"

#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/framework/ToolBars.h"
#include "ui/framework/UiText.h"
#include "ui/framework/WxCanvas.h"
#include "ui/mainframe/ToolBarMenus.h"

#include <wx/menu.h>
#include <wx/rawbmp.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

namespace ondrix::konfa {

namespace {

// Guards g_resource. The lock is held just long enough to swap or copy the pointer, and the markup
// behind it is const, so readers use their copy without the lock.
std::mutex g_resourceLock;
std::shared_ptr<const RibbonMarkup> g_resource;

// Sizes before scaling: ScaleSize adapts them to the text first, then CommandPicture multiplies by
// the window's content scale.
constexpr int kLargePicture = 32;
constexpr int kSmallPicture = 16;

// FirstGalleryItemCommand answers 0 for an id that is not a gallery; GetGalleryGroups relies on
// the same convention.
bool IsGallery(int commandId) {
    return FirstGalleryItemCommand(commandId) != 0;
}

// The list whose manage command closes a gallery's menu.
int ManageCommandOf(int galleryId) {
    // 0 stands for a gallery without a manage command, and CreateGalleryMenu then adds no such
    // entry.
    switch (galleryId) {
    case kFilterGallery:
        return ID_FILTERS_MANAGE;
    case kExpressionGallery:
        return ID_EXPRESSIONS_MANAGE;
    case kPairingExpressionGallery:
        return ID_PAIRINGEXPRESSIONS_MANAGE;
    default:
        return 0;
    }
}

// A new 32-bit bitmap has no defined content, so each pixel is written. Colours are cleared
// together with alpha, which stays valid where the platform keeps colours premultiplied by alpha.
wxBitmap TransparentBitmap(int size) {
    wxBitmap bitmap(size, size, 32);
    wxAlphaPixelData pixels(bitmap);
    if (pixels) {
        // The row iterator stays at the start of its line and moves down by OffsetY, while a copy
        // of it walks across; advancing the row iterator itself would lose the line start.
        wxAlphaPixelData::Iterator row(pixels);
        for (int y = 0; y < size; ++y, row.OffsetY(pixels, 1)) {
            wxAlphaPixelData::Iterator pixel = row;
            for (int x = 0; x < size; ++x, ++pixel)
                pixel.Red() = pixel.Green() = pixel.Blue() = pixel.Alpha() = 0;
        }
    }
    return bitmap;
}

// The command's toolbar picture at the size, drawn for the window's content scale; a clear picture when
// the command has none or the artwork is not loaded.
wxBitmap CommandPicture(int commandId, int size, double scale) {
    std::shared_ptr<CGlobalResources> resources = GetGlobalResources();
    int index = GetCommandImages().GetCommandImageIndex(commandId);
    // The null test has to come first, since the later tests reach through resources. The index
    // comes from the command image table and not from the image list, hence the check against the
    // list's own count.
    if (resources == nullptr || index == 1 || index < 0 ||
        index >= resources->GetImpl().commandImagesHot.GetImageCount())
        return TransparentBitmap(size);
    wxBitmapBundle bundle = resources->GetImpl().commandImagesHot.GetBundle(index);
    // Size 32 at scale 1.5 asks the bundle for 48 by 48 pixels. Setting the scale factor on the
    // result below makes it count as 32 logical units again, so it comes out sharp and not larger.
    const int pixels = static_cast<int>(std::lround(size * scale));
    wxBitmap bitmap = bundle.GetBitmap(wxSize(pixels, pixels));
    if (!bitmap.IsOk())
        return TransparentBitmap(size);
    bitmap.SetScaleFactor(scale);
    return bitmap;
}

// The desktop's own colours (the face for the panels, the selection for the highlights) and the program's
// interface font, as the desktop has them now.
void StyleRibbon(wxRibbonBar& bar) {
    wxRibbonArtProvider* art = bar.GetArtProvider();
    art->SetColourScheme(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE),
                         wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT),
                         wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    std::shared_ptr<CGlobalResources> resources = GetGlobalResources();
    // Without loaded resources an invalid font is made on purpose, so one IsOk test covers both
    // that case and a LOGFONT that gives no usable font.
    wxFont font = resources == nullptr ? wxFont() : WxFontFromLogFont(resources->GetImpl().uiFont);
    if (!font.IsOk())
        font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    for (int which :
         {wxRIBBON_ART_TAB_LABEL_FONT, wxRIBBON_ART_BUTTON_BAR_LABEL_FONT, wxRIBBON_ART_PANEL_LABEL_FONT})
        art->SetFont(which, font);
}

// Tries four sources and takes the first that is not empty: the user's label for the command, the
// markup's label, the string resource with the command's id, and last the resource symbol's name.
// With no symbol either, the label is empty.
std::u16string ButtonLabel(RibbonUser& user, const RibbonItem& item) {
    if (std::u16string label = user.GetItemLabel(static_cast<uint32_t>(item.commandId)); !label.empty())
        return label;
    if (!item.label.empty())
        return item.label;
    if (std::u16string name = base::LoadResourceString(static_cast<uint32_t>(item.commandId)); !name.empty())
        return name;
    const ResourceSymbol* symbol = FindResourceSymbol(item.commandId);
    std::u16string text;
    // Widening char by char is correct for plain ASCII, which is what C++ identifiers normally
    // are.
    for (const char* c = symbol == nullptr ? "" : symbol->name; *c != 0; ++c)
        text.push_back(static_cast<char16_t>(*c));
    return text;
}

// wxMenu reads a single ampersand as the mark of a mnemonic, so each one is doubled: "A&B" becomes
// "A&&B" and shows as "A&B".
std::u16string MenuText(const std::u16string& text) {
    // An entry's own ampersands show as they are.
    std::u16string escaped;
    for (char16_t c : text) {
        escaped += c;
        if (c == u'&')
            escaped += u'&';
    }
    return escaped;
}

// Runs the command as its menu item would: after the current event, on the host window.
HRESULT ExecuteRibbonCommand(RibbonHolder& holder, int commandId) {
    // S_FALSE tells the caller that nothing was queued because there is no user or no host window.
    wxWindow* host = holder.GetUser() == nullptr ? nullptr : holder.GetUser()->GetHostWindow();
    if (host == nullptr)
        return S_FALSE;
    // wxQueueEvent takes ownership of the event, so it must come from the heap and must not be
    // deleted or touched after the call. Queuing also lets the ribbon finish its click handling
    // before the command runs, which matters when the command rebuilds or destroys the ribbon.
    auto* event = new wxCommandEvent(wxEVT_MENU, MenuItemId(static_cast<uint32_t>(commandId)));
    wxQueueEvent(host, event);
    return S_OK;
}

// Galleries build their menu from the user's entries; other drop-down buttons get theirs from the
// holder's dropDownMenu callback, when one is set. The gallery branch dereferences the user
// without a test, relying on CreateRibbon having set it before any button existed.
void ShowRibbonDropDown(RibbonHolder& holder, wxRibbonButtonBarEvent& event) {
    const int id = event.GetId();
    std::unique_ptr<wxMenu> menu;
    if (IsGallery(id))
        menu = CreateGalleryMenu(*holder.GetUser(), id);
    else if (holder.dropDownMenu)
        menu = holder.dropDownMenu(id);
    // A missing callback, a callback giving null and a menu without entries all end here, with
    // nothing popped up.
    if (menu == nullptr || menu->GetMenuItemCount() == 0)
        return;
    // PopupMenu returns once the menu is closed, so the local unique_ptr keeps the menu alive long
    // enough.
    event.PopupMenu(menu.get());
    // The menu took the pointer's release and its leaving the button: the bar is told, so the button does
    // not stay pressed and the next click anywhere in the ribbon counts.
    if (auto* bar = dynamic_cast<wxRibbonButtonBar*>(event.GetEventObject())) {
        // wxWidgets asserts when a window releases a mouse capture it does not hold, hence the
        // test.
        if (bar->HasCapture())
            bar->ReleaseMouse();
        // Sent synchronously to the bar's own handler, which clears its hovered and pressed
        // button; Refresh then redraws it.
        wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
        leave.SetEventObject(bar);
        bar->HandleWindowEvent(leave);
        bar->Refresh();
    }
}

} // namespace

// Replaces the shared markup for later readers. A caller still holding the former pointer keeps
// that markup alive, and a ribbon already built is not changed by this call.
void SetRibbonResource(std::shared_ptr<const RibbonMarkup> markup) {
    std::lock_guard lock(g_resourceLock);
    g_resource = std::move(markup);
}

std::shared_ptr<const RibbonMarkup> GetRibbonResource() {
    std::lock_guard lock(g_resourceLock);
    return g_resource;
}

// Gives null when the file cannot be opened. An empty file is not treated as a failure here: its
// empty text goes to the parser like any other.
std::shared_ptr<const RibbonMarkup> LoadRibbonMarkupFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return nullptr;
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    return std::make_shared<const RibbonMarkup>(ParseRibbonMarkup(text));
}

// Builds pages, panels and buttons from the markup and records each button in the holder for later
// updates. The refusals come before the old ribbon is destroyed, so a failed call leaves an
// existing one in place. The event handlers capture user and holder by reference; both must live
// as long as the bar can send events.
HRESULT CreateRibbon(RibbonUser& user, RibbonHolder& holder, const RibbonMarkup* markup,
                     const CKonfaConfig& config) {
    if (config.longs[longsetting::kDisableRibbon] != 0)
        return E_FAIL;
    wxWindow* host = user.GetHostWindow();
    if (markup == nullptr || host == nullptr)
        return E_POINTER;
    // The loops below append to the holder's lists, so a second call without this would leave
    // records pointing at buttons of the old bar.
    DestroyRibbon(holder);
    holder.m_user = &user;
    auto* bar = new wxRibbonBar(host, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxRIBBON_BAR_FLOW_HORIZONTAL | wxRIBBON_BAR_SHOW_PAGE_LABELS |
                                    wxRIBBON_BAR_SHOW_TOGGLE_BUTTON);
    bar->SetName("ribbon");
    StyleRibbon(*bar);
    const double scale = host->GetContentScaleFactor();
    for (const RibbonPage& pageMarkup : markup->pages) {
        // Entry i belongs to page i of the bar. SetRibbonModes depends on this, so pages must be
        // added in the same order as their modes.
        holder.m_pageModes.push_back(pageMarkup.modes);
        auto* page = new wxRibbonPage(bar, wxID_ANY, ToWx(pageMarkup.label));
        for (const RibbonPanel& panelMarkup : pageMarkup.panels) {
            auto* panel =
                new wxRibbonPanel(page, wxID_ANY, ToWx(panelMarkup.label), wxNullBitmap, wxDefaultPosition,
                                  wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
            auto* buttons = new wxRibbonButtonBar(panel);
            for (const RibbonItem& item : panelMarkup.items) {
                const bool gallery = item.kind == RibbonItem::Kind::Gallery;
                // A gallery borrows the picture of another command, named in the markup; other
                // items use their own.
                const int picture = gallery ? item.pictureCommandId : item.commandId;
                // Pictures grow with the text, as the toolbars' do.
                const wxBitmap bitmap =
                    CommandPicture(picture, ScaleSize(item.large ? kLargePicture : kSmallPicture), scale);
                const wxString label = ToWx(ButtonLabel(user, item));
                // The tip names the command in full where the button's label is short ("Text").
                const std::u16string name = base::LoadResourceString(static_cast<uint32_t>(item.commandId));
                const wxString tip = gallery || name.empty() || ToWx(name) == label ? wxString() : ToWx(name);
                wxRibbonButtonKind kind = wxRIBBON_BUTTON_NORMAL;
                // The order decides: a drop-down or split button wins over the markup's toggle
                // flag. An item marked as toggle that is also a split button becomes a hybrid one.
                if (gallery || IsWholeDropDownButton(item.commandId))
                    kind = wxRIBBON_BUTTON_DROPDOWN;
                else if (IsSplitDropDownButton(item.commandId))
                    kind = wxRIBBON_BUTTON_HYBRID;
                else if (item.toggle)
                    kind = wxRIBBON_BUTTON_TOGGLE;
                // AddButton takes the large picture first and the small one second, so the same
                // bitmap goes to a different place for each size.
                if (item.large)
                    buttons->AddButton(item.commandId, label, bitmap, wxNullBitmap, wxNullBitmap,
                                       wxNullBitmap, kind, tip);
                else
                    buttons->AddButton(item.commandId, label, wxNullBitmap, bitmap, wxNullBitmap,
                                       wxNullBitmap, kind, tip);
                // Large buttons stay large; small ones show their picture and label side by side.
                buttons->SetButtonMinSizeClass(item.commandId, item.large ? wxRIBBON_BUTTONBAR_BUTTON_LARGE
                                                                          : wxRIBBON_BUTTONBAR_BUTTON_MEDIUM);
                buttons->SetButtonMaxSizeClass(item.commandId, item.large ? wxRIBBON_BUTTONBAR_BUTTON_LARGE
                                                                          : wxRIBBON_BUTTONBAR_BUTTON_MEDIUM);
                RibbonHolder::Button button;
                button.bar = buttons;
                button.commandId = item.commandId;
                // Taken from the final kind and not from the markup's flag, so InvalidateRibbon
                // calls ToggleButton just on buttons created as toggles.
                button.toggle = kind == wxRIBBON_BUTTON_TOGGLE;
                button.gallery = gallery;
                // Kept so that RestyleRibbon can draw the picture again without the markup.
                button.pictureCommandId = picture;
                button.large = item.large;
                holder.m_buttons.push_back(button);
            }
            buttons->Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, [&holder](wxRibbonButtonBarEvent& event) {
                ExecuteRibbonCommand(holder, event.GetId());
            });
            buttons->Bind(wxEVT_RIBBONBUTTONBAR_DROPDOWN_CLICKED,
                          [&holder](wxRibbonButtonBarEvent& event) { ShowRibbonDropDown(holder, event); });
        }
    }
    // Folding or unfolding the panels, or another page, may change the ribbon's height.
    bar->Bind(wxEVT_RIBBONBAR_TOGGLED, [&user](wxRibbonBarEvent& event) {
        // Skip lets other handlers of the event run as well.
        event.Skip();
        user.RecalcHostLayout();
    });
    bar->Bind(wxEVT_RIBBONBAR_PAGE_CHANGED, [&user](wxRibbonBarEvent& event) {
        event.Skip();
        user.RecalcHostLayout();
    });
    holder.m_bar = bar;
    // Until a comparison window is active only the pages for every mode show.
    holder.m_modes = 0;
    for (size_t i = 0; i < holder.m_pageModes.size(); ++i)
        bar->ShowPage(i, IsRibbonPageShown(holder.m_pageModes[i], 0));
    // If the active page has just been hidden, the first one still shown takes over. With no page
    // shown the active page is left alone.
    if (int active = bar->GetActivePage(); active < 0 || !bar->IsPageShown(static_cast<size_t>(active)))
        for (size_t i = 0; i < holder.m_pageModes.size(); ++i)
            if (bar->IsPageShown(i)) {
                bar->SetActivePage(i);
                break;
            }
    // wxRibbon lays out its pages and buttons in Realize, so it has to follow the last added
    // button and the page changes above.
    bar->Realize();
    if (std::shared_ptr<CGlobalResources> resources = GetGlobalResources()) {
        // From here on a change of the resources reaches OnGlobalResourcesChanged. The holder
        // keeps a weak reference, enough to sign off later without keeping the resources alive.
        resources->AddUser(&holder);
        holder.m_resources = resources;
    }
    // Comes last because it needs the holder's bar and the page visibility set above: a saved page
    // that is hidden in mode 0 is not made active.
    LoadRibbonSettings(holder);
    return S_OK;
}

// Signs off so that the resources do not keep a pointer to a dead holder. After DestroyRibbon the
// weak reference is empty and nothing happens. The bar itself is not destroyed here; it is a child
// of the host window.
RibbonHolder::~RibbonHolder() {
    if (std::shared_ptr<CGlobalResources> resources = m_resources.lock())
        resources->RemoveUser(this);
}

void RibbonHolder::OnGlobalResourcesChanged() {
    RestyleRibbon(*this);
}

// Shows and hides pages for the given modes. Without a bar the modes are not remembered, and
// CreateRibbon starts from 0, so this has to be called again after a ribbon is created.
void SetRibbonModes(RibbonHolder& holder, uint32_t modes) {
    wxRibbonBar* bar = holder.m_bar;
    if (bar == nullptr || modes == holder.m_modes)
        return;
    holder.m_modes = modes;
    bool changed = false;
    for (size_t i = 0; i < holder.m_pageModes.size() && i < bar->GetPageCount(); ++i) {
        const bool shown = IsRibbonPageShown(holder.m_pageModes[i], modes);
        if (bar->IsPageShown(i) != shown) {
            bar->ShowPage(i, shown);
            changed = true;
        }
    }
    // A change of modes that leaves the same pages visible ends here, sparing a new layout of the
    // ribbon and of the host.
    if (!changed)
        return;
    const int active = bar->GetActivePage();
    if (active < 0 || !bar->IsPageShown(static_cast<size_t>(active)))
        for (size_t i = 0; i < bar->GetPageCount(); ++i)
            if (bar->IsPageShown(i)) {
                bar->SetActivePage(i);
                break;
            }
    // The order matters: the ribbon is laid out for its new pages, then its cached best size is
    // dropped, and last the host measures it again.
    bar->Realize();
    bar->InvalidateBestSize();
    bar->Refresh();
    if (holder.m_user != nullptr)
        holder.m_user->RecalcHostLayout();
}

void RestyleRibbon(RibbonHolder& holder) {
    wxRibbonBar* bar = holder.GetBar();
    if (bar == nullptr)
        return;
    StyleRibbon(*bar);
    // The pictures follow the text's size and the artwork the resources hold now.
    const double scale = bar->GetContentScaleFactor();
    for (const RibbonHolder::Button& button : holder.GetButtons()) {
        // Uses the stored picture command because a gallery's own id differs from the command
        // whose picture it shows.
        const wxBitmap bitmap = CommandPicture(
            button.pictureCommandId, ScaleSize(button.large ? kLargePicture : kSmallPicture), scale);
        // The greyed picture is made from the new bitmap too; otherwise a disabled button could
        // keep the former artwork or size.
        const wxBitmap disabled = bitmap.ConvertToDisabled();
        if (button.large)
            button.bar->SetButtonIcon(button.commandId, bitmap, wxNullBitmap, disabled);
        else
            button.bar->SetButtonIcon(button.commandId, wxNullBitmap, bitmap, wxNullBitmap, disabled);
    }
    bar->Realize();
    // The height the frame gives it is measured anew, for the new text.
    bar->InvalidateBestSize();
    bar->Refresh();
    if (holder.GetUser() != nullptr)
        holder.GetUser()->RecalcHostLayout();
}

// Answers from the cache when it can, so several questions about a command between two calls of
// InvalidateRibbon run the update handlers once. A default answer given for lack of a host window
// is cached as well.
RibbonHolder::CommandUi GetRibbonCommandUi(RibbonHolder& holder, uint32_t commandId) {
    if (auto found = holder.m_cache.find(commandId); found != holder.m_cache.end())
        return found->second;
    RibbonHolder::CommandUi ui;
    wxWindow* host = holder.m_user == nullptr ? nullptr : holder.m_user->GetHostWindow();
    if (host != nullptr) {
        // The frame's ordinary update handlers answer, as for a menu item; nobody answering disables it.
        wxUpdateUIEvent event(static_cast<int>(commandId));
        host->HandleWindowEvent(event);
        // wxUpdateUIEvent records whether a handler called Enable at all. A handler that sets just
        // the check mark therefore leaves the command disabled here.
        ui.enabled = event.GetSetEnabled() && event.GetEnabled();
        ui.checked = event.GetSetChecked() && event.GetChecked();
    }
    holder.m_cache[commandId] = ui;
    return ui;
}

// Brings the buttons up to date with the frame's update handlers. E_UNEXPECTED means that there is
// no ribbon.
HRESULT InvalidateRibbon(RibbonHolder& holder) {
    if (holder.m_bar == nullptr)
        return E_UNEXPECTED;
    // Must precede the loop, or GetRibbonCommandUi would return the former answers. Within the
    // loop the cache fills again, so two buttons with one command share a single query.
    holder.m_cache.clear();
    for (RibbonHolder::Button& button : holder.m_buttons) {
        // A gallery is always there to open; commands outside the set keep what the markup gave them.
        if (button.gallery || !IsRibbonCommand(static_cast<uint32_t>(button.commandId)))
            continue;
        RibbonHolder::CommandUi ui = GetRibbonCommandUi(holder, static_cast<uint32_t>(button.commandId));
        // The bar is called just when the state differs from the recorded one, which avoids
        // needless repaints. The record must be updated together with the bar, or later changes
        // would be missed.
        if (button.enabled != static_cast<int>(ui.enabled)) {
            button.bar->EnableButton(button.commandId, ui.enabled);
            button.enabled = ui.enabled;
        }
        if (button.toggle && button.checked != static_cast<int>(ui.checked)) {
            button.bar->ToggleButton(button.commandId, ui.checked);
            button.checked = ui.checked;
        }
    }
    return S_OK;
}

RibbonState GetRibbonState(const RibbonHolder& holder) {
    RibbonState state;
    if (wxRibbonBar* bar = holder.GetBar()) {
        // GetActivePage gives -1 when no page is active; cast directly to uint32_t that would
        // become 4294967295, so it is raised to 0 first.
        state.activePage = static_cast<uint32_t>(std::max(0, bar->GetActivePage()));
        state.panelsShown = bar->ArePanelsShown();
    }
    return state;
}

void ApplyRibbonState(RibbonHolder& holder, const RibbonState& state) {
    wxRibbonBar* bar = holder.GetBar();
    if (bar == nullptr)
        return;
    // A page that is no longer there, or not shown in the modes of now, leaves the page shown as it is.
    if (state.activePage < bar->GetPageCount() && bar->IsPageShown(static_cast<size_t>(state.activePage)))
        bar->SetActivePage(static_cast<size_t>(state.activePage));
    // Applied even when the saved page was refused, as folding does not depend on the page.
    bar->ShowPanels(state.panelsShown);
    if (holder.GetUser() != nullptr)
        holder.GetUser()->RecalcHostLayout();
}

void LoadRibbonSettings(RibbonHolder& holder) {
    // With no stored state the ribbon stays as CreateRibbon built it.
    if (std::optional<RibbonState> state = LoadRibbonState())
        ApplyRibbonState(holder, *state);
}

bool SaveRibbonSettings(const RibbonHolder& holder) {
    // Without a bar GetRibbonState would give default values, and saving them would overwrite the
    // stored ones. Settings therefore have to be saved before DestroyRibbon.
    if (holder.GetBar() == nullptr)
        return false;
    return SaveRibbonState(GetRibbonState(holder));
}

// May be called repeatedly, or before any ribbon exists. The holder signs off from the resources
// first, so no restyling is asked for while the bar goes away. The user pointer stays set.
void DestroyRibbon(RibbonHolder& holder) {
    if (std::shared_ptr<CGlobalResources> resources = holder.m_resources.lock())
        resources->RemoveUser(&holder);
    holder.m_resources.reset();
    // Windows in wxWidgets are ended with Destroy and not with delete, and the pointer is cleared
    // afterwards because other functions here test it for a missing ribbon.
    if (holder.m_bar != nullptr)
        holder.m_bar->Destroy();
    holder.m_bar = nullptr;
    holder.m_buttons.clear();
    holder.m_cache.clear();
    holder.m_pageModes.clear();
    holder.m_modes = 0;
}

// Asks the user about kGalleryItemCount consecutive commands and sorts those with a label by their
// check state, keeping command order within each group. If the first command is 100, only 100 and
// 102 have labels and 102 is checked, then on holds 102 and off holds 100. An id that is not a
// gallery gives two empty groups.
GalleryGroups GetGalleryGroups(RibbonUser& user, int galleryId) {
    GalleryGroups groups;
    const int first = FirstGalleryItemCommand(galleryId);
    if (first == 0)
        return groups;
    for (int i = 0; i < kGalleryItemCount; ++i) {
        const uint32_t command = static_cast<uint32_t>(first + i);
        std::u16string label = user.GetItemLabel(command);
        // An empty label marks an unused slot. The loop goes on, since used slots may follow a
        // gap.
        if (label.empty())
            continue;
        (user.IsItemChecked(command) ? groups.on : groups.off).push_back({first + i, std::move(label)});
    }
    return groups;
}

// Builds the menu afresh from the user's present labels and check states; the caller owns it.
// Entries carry the ids of ordinary menu items, so a choice arrives as a normal menu command.
std::unique_ptr<wxMenu> CreateGalleryMenu(RibbonUser& user, int galleryId) {
    auto menu = std::make_unique<wxMenu>();
    GalleryGroups groups = GetGalleryGroups(user, galleryId);
    auto addGroup = [&menu](uint32_t heading, const char16_t* fallback,
                            const std::vector<GalleryEntry>& entries, bool on) {
        // An empty group adds neither heading nor separator.
        if (entries.empty())
            return;
        if (menu->GetMenuItemCount() > 0)
            menu->AppendSeparator();
        std::u16string text = base::LoadResourceString(heading);
        // The heading is a disabled item, so it can be read but not chosen; the fallback text
        // serves when the string table has none.
        menu->Append(wxID_ANY, ToWx(text.empty() ? fallback : text))->Enable(false);
        for (const GalleryEntry& entry : entries)
            menu->AppendCheckItem(MenuItemId(static_cast<uint32_t>(entry.commandId)),
                                  ToWx(MenuText(entry.label)))
                ->Check(on);
    };
    addGroup(stringid::kGalleryEntriesInUse, u"In Use", groups.on, true);
    addGroup(stringid::kGalleryEntriesNotInUse, u"Not in Use", groups.off, false);
    // The list's own manage entry closes the menu, as in the menu bar.
    if (int manage = ManageCommandOf(galleryId); manage != 0) {
        // With no entries above it the manage entry stands alone without a separator, so an empty
        // gallery that has a manage command still opens a menu.
        if (menu->GetMenuItemCount() > 0)
            menu->AppendSeparator();
        std::u16string text = base::LoadResourceString(static_cast<uint32_t>(manage));
        menu->Append(MenuItemId(static_cast<uint32_t>(manage)), ToWx(text.empty() ? u"&Manage..." : text));
    }
    return menu;
}

} // namespace ondrix::konfa
