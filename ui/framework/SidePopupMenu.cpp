// The context menu of one side's panel.
#include "ui/framework/SidePopupMenu.h"

#include "documents/CommandIds.h"
#include "platform/Utf.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/PanelComparisonView.h"
#include "ui/framework/UiText.h"

#include <wx/menu.h>
#include <wx/window.h>

#include <filesystem>
#include <system_error>

namespace ondrix::konfa {

namespace {

const char16_t* const kSideNames[3] = {u"First", u"Second", u"Third"};

void AppendEntry(wxMenu& menu, CPanelComparisonView& view, const SidePopupEntry& entry) {
    if (entry.command == 0) {
        if (menu.GetMenuItemCount() > 0 &&
            !menu.FindItemByPosition(menu.GetMenuItemCount() - 1)->IsSeparator())
            menu.AppendSeparator();
        return;
    }
    CommandState state{entry.command};
    view.OnUpdateCommand(state);
    wxString label = ToWx(entry.label);
    wxMenuItem* item = entry.checkable ? menu.AppendCheckItem(MenuItemId(entry.command), label)
                                       : menu.Append(MenuItemId(entry.command), label);
    if (entry.checkable)
        item->Check(state.checked);
    item->Enable(state.enabled);
}

} // namespace

std::vector<SidePopupEntry> SidePopupLeadingEntries(int side) {
    return {{static_cast<uint32_t>(ID_POPUP_SHOW_IN_EXPLORER1 + side), u"Show in &File Manager"},
            {static_cast<uint32_t>(ID_POPUP_RUN1 + side), u"R&un Program..."}};
}

std::vector<SidePopupEntry> SidePopupTrailingEntries(int side, bool threeWay) {
    std::vector<SidePopupEntry> entries;
    entries.push_back({});
    entries.push_back({static_cast<uint32_t>(ID_PopupOpenFirst + side),
                       std::u16string(u"&Open ") + kSideNames[side] + u" File..."});
    // Swapping with each other side shown.
    const struct {
        uint32_t command;
        int a;
        int b;
    } swaps[] = {{ID_PopupSwap, 0, 1}, {ID_PopupSwap13, 0, 2}, {ID_PopupSwap23, 1, 2}};
    for (const auto& swap : swaps) {
        if ((swap.a != side && swap.b != side) || (!threeWay && swap.b == 2))
            continue;
        int other = swap.a == side ? swap.b : swap.a;
        // The first swap entry has the access key S; a second one has none.
        bool first = entries.back().command == 0 || entries.back().command == ID_PopupOpenFirst + side;
        entries.push_back({swap.command, std::u16string(first ? u"&Swap with " : u"Swap with ") +
                                             kSideNames[other] + u" File"});
    }
    entries.push_back({static_cast<uint32_t>(ID_POPUP_RUNALL), u"Run Pro&gram on All Files..."});
    entries.push_back({});
    entries.push_back({static_cast<uint32_t>(ID_ADDHINT), u"Add Lin&king Hint..."});
    entries.push_back({static_cast<uint32_t>(ID_REMOVEALLHINTS), u"Remove All Linking &Hints"});
    entries.push_back({static_cast<uint32_t>(ID_PopupMerging), u"M&erge Buttons", true});
    return entries;
}

wxMenu* BuildSidePopupMenu(CPanelComparisonView& view, int side, const std::vector<SidePopupEntry>& own,
                           wxMenu*& desktopSubmenu) {
    auto* menu = new wxMenu();
    // The desktop's submenu keeps a placeholder until its applications are known.
    desktopSubmenu = new wxMenu();
    desktopSubmenu->Append(wxID_ANY, "-")->Enable(false);
    menu->AppendSubMenu(desktopSubmenu, "Open &With");
    for (const SidePopupEntry& entry : SidePopupLeadingEntries(side))
        AppendEntry(*menu, view, entry);
    // The line at position 3 goes with the desktop's items either way; the second one stays.
    menu->AppendSeparator();
    menu->AppendSeparator();
    for (const SidePopupEntry& entry : own)
        AppendEntry(*menu, view, entry);
    for (const SidePopupEntry& entry : SidePopupTrailingEntries(side, view.GetPanelCount() == 3))
        AppendEntry(*menu, view, entry);
    return menu;
}

void LocalSideItem(const std::u16string& location, std::u16string& folder,
                   std::vector<std::u16string>& names) {
    folder.clear();
    names.clear();
    if (location.empty() || location.front() != u'/')
        return;
    std::filesystem::path path(platform::Utf16ToUtf8(location));
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return;
    folder = platform::Utf8ToUtf16(path.parent_path().string());
    names.push_back(platform::Utf8ToUtf16(path.filename().string()));
}

void ShowSidePopupMenu(CPanelComparisonView& view, wxWindow* panel, int side, int x, int y,
                       const std::vector<SidePopupEntry>& own) {
    wxMenu* submenu = nullptr;
    std::unique_ptr<wxMenu> menu(BuildSidePopupMenu(view, side, own, submenu));
    std::u16string folder;
    std::vector<std::u16string> names;
    LocalSideItem(view.GetSideFullPath(side), folder, names);
    GetApplicationServices().ShowSideContextMenu(panel, x, y, *menu, *submenu, folder, names);
}

} // namespace ondrix::konfa
