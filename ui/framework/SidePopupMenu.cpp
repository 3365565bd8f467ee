// The context menu of one side of a panel view.
#include "ui/framework/SidePopupMenu.h"

#include "documents/CommandIds.h"
#include "documents/FileComparisonDocBase.h"
#include "foundation/StringIds.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/PanelComparisonView.h"
#include "ui/framework/UiText.h"

#include <wx/menu.h>

#include <algorithm>

namespace ondrix::konfa {

// Builds the context menu for one side of a panel view and shows it, with or without the desktop's
// applications. ShowSidePopupMenu gets the entries from here, has MakeSidePopupMenu turn them into
// a wxMenu, then either hands that to the shower with the file from GetSideFileForMenu or trims it
// and pops it up itself. The order of the first four entries matters, because the trimming removes
// items by position.
std::vector<SidePopupEntry> BuildSidePopupEntries(CPanelComparisonView& view, int side,
                                                  const std::vector<SidePopupEntry>& viewEntries) {
    // Each of the side's own commands has consecutive ids, one per side, so side 2 runs
    // ID_POPUP_RUN1 + 2. A side out of range is clamped: -1 acts as 0 and 5 as 2.
    const uint32_t offset = static_cast<uint32_t>(std::clamp(side, 0, 2));
    std::vector<SidePopupEntry> entries;
    SidePopupEntry desktop;
    desktop.label = Text(stringid::kSidePopupOpenWith, u"Open &With");
    desktop.desktopSubmenu = true;
    entries.push_back(desktop);
    entries.push_back(
        {ID_POPUP_SHOW_IN_EXPLORER1 + offset, Text(stringid::kSidePopupShowInFolder, u"Show in &Folder")});
    entries.push_back({ID_POPUP_RUN1 + offset, Text(stringid::kSidePopupRunProgram, u"&Run a Program...")});
    entries.push_back({});
    entries.push_back(
        {ID_PopupOpenFirst + offset, Text(stringid::kSidePopupOpenAnother, u"&Open Another File...")});
    // Added only when the view has entries, so the menu does not end in a separator.
    if (!viewEntries.empty())
        entries.push_back({});
    entries.insert(entries.end(), viewEntries.begin(), viewEntries.end());
    for (SidePopupEntry& entry : entries) {
        // Separators and the desktop submenu have no command to ask about. For the rest, the
        // view's answer replaces whatever enabled and checked values the entry came with.
        if (entry.id == 0)
            continue;
        CommandState state{entry.id};
        view.OnUpdateCommand(state);
        entry.enabled = state.enabled;
        entry.checked = state.checked;
    }
    return entries;
}

std::unique_ptr<wxMenu> MakeSidePopupMenu(const std::vector<SidePopupEntry>& entries, wxMenu*& desktop) {
    auto menu = std::make_unique<wxMenu>();
    desktop = nullptr;
    for (const SidePopupEntry& entry : entries) {
        const wxString label = ToWx(entry.label);
        // Tested before the id, since the desktop entry has id 0 too and would otherwise become a
        // separator.
        if (entry.desktopSubmenu) {
            desktop = new wxMenu;
            // The desktop's applications take the place of this one.
            desktop->Append(wxID_ANY, ToWx(Text(stringid::kSidePopupNoApplication, u"No application")))
                ->Enable(false);
            // The menu owns the submenu from here on, so the caller's desktop pointer is good only
            // while the menu lives.
            menu->AppendSubMenu(desktop, label);
        } else if (entry.id == 0) {
            menu->AppendSeparator();
        } else {
            wxMenuItem* item = entry.checkable ? menu->AppendCheckItem(MenuItemId(entry.id), label)
                                               : menu->Append(MenuItemId(entry.id), label);
            item->Enable(entry.enabled);
            if (entry.checkable)
                item->Check(entry.checked);
        }
    }
    return menu;
}

void GetSideFileForMenu(CPanelComparisonView& view, int side, std::u16string& folder,
                        std::vector<std::u16string>& names) {
    folder.clear();
    names.clear();
    auto* document = dynamic_cast<CFileComparisonDocBase*>(view.GetDocument());
    if (document == nullptr || side < 0 || side > 2)
        return;
    const base::FileSystemItemInfo& item = document->GetSideItem(side);
    if (!item.Exists())
        return;
    folder = item.GetLocation();
    names.push_back(item.GetBasename());
}

void ShowSidePopupMenu(CPanelComparisonView& view, wxWindow* panel, int side, const wxPoint& client,
                       const std::vector<SidePopupEntry>& viewEntries, const ShellMenuShower& shower) {
    wxMenu* desktop = nullptr;
    std::unique_ptr<wxMenu> menu = MakeSidePopupMenu(BuildSidePopupEntries(view, side, viewEntries), desktop);
    wxWindow* owner = wxGetTopLevelParent(panel);
    if (owner == nullptr || desktop == nullptr)
        return;
    // The popup belongs to the top-level window, so the panel's point goes through screen
    // coordinates into that window's.
    const wxPoint point = owner->ScreenToClient(panel->ClientToScreen(client));
    if (shower) {
        std::u16string folder;
        std::vector<std::u16string> names;
        GetSideFileForMenu(view, side, folder, names);
        shower(owner, point, *menu, *desktop, folder, names);
        return;
    }
    // The separator at 3 goes before the submenu at 0: the other way round, everything would move
    // up one and position 3 would be "Open Another File".
    menu->Destroy(menu->FindItemByPosition(3));
    menu->Destroy(menu->FindItemByPosition(0));
    owner->PopupMenu(menu.get(), point);
}

} // namespace ondrix::konfa
