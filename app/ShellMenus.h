// The desktop's part of a view's context menu.
#pragma once

#include <memory>
#include <string>
#include <vector>

class wxMenu;
class wxPoint;
class wxWindow;
typedef struct _GAppInfo GAppInfo;

// The desktop's part of a view's context menu: for local items, a submenu of the applications the desktop
// opens their kind of file with (the default one first; with Shift held, every application registered for
// it), showing an item in the file manager, and starting outside programs on the compared files, always
// from argument vectors.

namespace ondrix::konfa {

// Command ids of the desktop's items: 40000 + the item's index. wx menu items carry ids below 0x8000, so
// the items carry these moved down by 0x8000, as the main frame's menus do.
inline constexpr int kFirstShellCommand = 40000;
inline constexpr int kLastShellCommand = 50000;
inline constexpr int kShellMenuIdOffset = 0x8000;

// One application the desktop offers for the items.
struct ShellVerb {
    std::u16string label;
    std::u16string help;
    std::shared_ptr<GAppInfo> application;
};

// The applications for the items (names relative to the folder), those that open every item's kind: the
// default one first, then the recommended ones, or with extended every one registered for the kind.
std::vector<ShellVerb> QueryShellVerbs(const std::u16string& folder, const std::vector<std::u16string>& names,
                                       bool extended);
// Opens the items with the verb's application; false with the desktop's reason when it could not.
bool InvokeShellVerb(const ShellVerb& verb, const std::u16string& folder,
                     const std::vector<std::u16string>& names, std::u16string& error);

// The view's menu holds the desktop submenu at position 0 (with a placeholder item) and a separator at
// position 3. Fills the submenu with the verbs (the placeholder goes) and removes the separator; returns the
// verbs, none (and the menu unchanged) when the desktop offers nothing.
std::vector<ShellVerb> FillShellSubmenu(wxMenu& menu, wxMenu& submenu, const std::u16string& folder,
                                        const std::vector<std::u16string>& names, bool extended);
// Removes the desktop submenu and the separator when the menu shows no desktop items.
void RemoveShellItems(wxMenu& menu);
// Carries out the menu's choice (a menu item's id): a desktop item opens the items (a failure is shown), any
// other command goes to the owner as a menu command; 0 (dismissed) does nothing.
void CarryOutShellMenuChoice(wxWindow* owner, int id, const std::vector<ShellVerb>& verbs,
                             const std::u16string& folder, const std::vector<std::u16string>& names);
// Shows the menu with the desktop's items and carries out the choice; false when the desktop offered
// nothing (nothing was shown).
bool InsertShellContextMenu(wxWindow* owner, const wxPoint& point, wxMenu& menu, wxMenu& submenu,
                            const std::u16string& folder, const std::vector<std::u16string>& names);
// A view's context menu: with the desktop's items for local items unless the setting
// ExcludeExplorerFromContextMenus says no, else without them.
void ShowShellContextMenu(wxWindow* owner, const wxPoint& point, wxMenu& menu, wxMenu& submenu,
                          const std::u16string& folder, const std::vector<std::u16string>& names);

// Shows the item in the desktop's file manager with it selected: org.freedesktop.FileManager1.ShowItems on
// the session bus (the call is answered later, so the window does not wait), or, when no file manager
// answers it, the item's folder opened with the desktop's default handler. A failure of both is shown.
void ShowItemInFileManager(const std::u16string& path);
// Shows the item's properties in the desktop's file manager: org.freedesktop.FileManager1.ShowItemProperties
// on the session bus (answered later); when no file manager answers, the user is told.
void ShowItemPropertiesInFileManager(const std::u16string& path);

// Starts the program (environment references %NAME% expanded) with the parameter text split into its
// arguments; a failure is shown with message 650. True when it started.
bool ShellOpenWithParameters(const std::u16string& program, const std::u16string& parameters);
// Starts the program once for each token of the argument text, with that token as its one argument; stops
// at the first failure. True when every start succeeded (an empty text starts nothing).
bool RunProgramWithQuotedArguments(const std::u16string& program, const std::u16string& arguments);

} // namespace ondrix::konfa
