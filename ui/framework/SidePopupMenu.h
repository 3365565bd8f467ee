// The context menu of one side's panel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class wxMenu;
class wxWindow;

// The context menu of one side's panel: the desktop's applications for the side's file in an "Open With"
// submenu, showing the file in the file manager and running a program on it, then the panel's own
// commands, then opening another file into the side, swapping it with another side, the linking hints and
// the merge buttons. Every entry's state comes from the view, and a chosen entry reaches the panel as a
// menu command.

namespace ondrix::konfa {

class CPanelComparisonView;

// One of the panel's own entries: a command (0 for a line between groups), its label, whether it has a
// check mark.
struct SidePopupEntry {
    uint32_t command = 0;
    std::u16string label;
    bool checkable = false;
};

// The entries the menu shows around the panel's own: the side's commands in front, the view's behind.
std::vector<SidePopupEntry> SidePopupLeadingEntries(int side);
std::vector<SidePopupEntry> SidePopupTrailingEntries(int side, bool threeWay);

// Builds the menu for the side (the desktop submenu at position 0, a line at position 3) with its states
// from the view; the submenu is returned through desktopSubmenu.
wxMenu* BuildSidePopupMenu(CPanelComparisonView& view, int side, const std::vector<SidePopupEntry>& own,
                           wxMenu*& desktopSubmenu);
// The folder and the name of the side's file when it is a file of this computer that exists, else both
// empty.
void LocalSideItem(const std::u16string& location, std::u16string& folder,
                   std::vector<std::u16string>& names);
// Builds the menu and shows it at (x, y) of the panel through the application's desktop menu service.
void ShowSidePopupMenu(CPanelComparisonView& view, wxWindow* panel, int side, int x, int y,
                       const std::vector<SidePopupEntry>& own);

} // namespace ondrix::konfa
