// The context menu of one side of a panel view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxMenu;
class wxPoint;
class wxWindow;

// The context menu of one side of a panel view: the desktop's applications for the side's file in a
// submenu, showing the file in its folder, running a program on it and opening another file in its place,
// then the view's own commands. The application shows it with the desktop's entries filled in; without
// that, it shows without them.

namespace ondrix::konfa {

class CPanelComparisonView;

// Shows a side's popup at a point (the owner's client coordinates) with the desktop's applications for the
// named items of the folder put into the desktop submenu; the popup's own commands reach the owner as menu
// commands.
using ShellMenuShower =
    std::function<void(wxWindow* owner, const wxPoint& point, wxMenu& menu, wxMenu& desktop,
                       const std::u16string& folder, const std::vector<std::u16string>& names)>;

// One entry of the popup; an id of 0 is a separator, except for the desktop submenu.
struct SidePopupEntry {
    uint32_t id = 0;
    std::u16string label;
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
    bool desktopSubmenu = false;
};

// The popup of a side: the desktop submenu at position 0, showing the file in its folder and running a
// program on it, a separator at position 3, opening another file, then the view's entries (given with
// their ids, labels and whether they are check items), each enabled and checked as the view's command
// states say.
std::vector<SidePopupEntry> BuildSidePopupEntries(CPanelComparisonView& view, int side,
                                                  const std::vector<SidePopupEntry>& viewEntries);
// The menu of the entries; desktop is its submenu at position 0.
std::unique_ptr<wxMenu> MakeSidePopupMenu(const std::vector<SidePopupEntry>& entries, wxMenu*& desktop);
// The side's file as the desktop is asked about it: its folder and its name when it exists, else nothing.
void GetSideFileForMenu(CPanelComparisonView& view, int side, std::u16string& folder,
                        std::vector<std::u16string>& names);
// Shows the side's popup at a client point of the panel through the shower (owned by the panel's frame);
// without a shower, plainly with neither the desktop submenu nor the separator after it.
void ShowSidePopupMenu(CPanelComparisonView& view, wxWindow* panel, int side, const wxPoint& client,
                       const std::vector<SidePopupEntry>& viewEntries, const ShellMenuShower& shower);

} // namespace ondrix::konfa
