// The main frame's ribbon.
#pragma once

#include "platform/Errors.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/RibbonMarkup.h"
#include "ui/framework/RibbonState.h"
#include "ui/framework/RibbonUser.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class wxMenu;
class wxRibbonBar;
class wxRibbonButtonBar;

// The main frame's ribbon: pages of command buttons made from the markup of the language folder, in place
// of the classic toolbars. Its buttons run the frame's commands as menu items do, their states come from
// the frame's update handlers once per idle pass, and the three galleries open check menus of the settings
// lists, grouped by whether each entry is on. The page shown and whether the panels are folded are kept in
// the settings between runs.

namespace ondrix::konfa {

class CKonfaConfig;

// The markup the application loaded with its language tables; null when none is installed (the frames
// then have toolbars).
void SetRibbonResource(std::shared_ptr<const RibbonMarkup> markup);
std::shared_ptr<const RibbonMarkup> GetRibbonResource();
// The markup of the file; null when there is no such file. Throws ExRibbonMarkup for markup that cannot be
// read.
std::shared_ptr<const RibbonMarkup> LoadRibbonMarkupFile(const std::filesystem::path& file);

// The ribbon of one frame and the command states it read in the current idle pass. While there is a
// ribbon it follows the global resources: a new desktop theme or font restyles it.
class RibbonHolder : public CGlobalResourcesUser {
public:
    RibbonHolder() = default;
    RibbonHolder(const RibbonHolder&) = delete;
    RibbonHolder& operator=(const RibbonHolder&) = delete;
    ~RibbonHolder() override;

    struct CommandUi {
        bool enabled = false;
        bool checked = false;
    };
    struct Button {
        wxRibbonButtonBar* bar = nullptr;
        int commandId = 0;
        bool toggle = false;
        bool gallery = false;
        // The command whose picture the button shows, and whether it is a large one.
        int pictureCommandId = 0;
        bool large = false;
        // What the button shows now; -1 before the first pass.
        int enabled = -1;
        int checked = -1;
    };

    // Not null exactly while the frame has a ribbon.
    wxRibbonBar* GetBar() const { return m_bar; }
    RibbonUser* GetUser() const { return m_user; }
    const std::vector<Button>& GetButtons() const { return m_buttons; }
    // The menu of a button with a drop-down arrow that is no gallery; null shows nothing.
    std::function<std::unique_ptr<wxMenu>(int commandId)> dropDownMenu;
    // The modes the pages show in now: those of the active comparison window's kind, 0 without one.
    uint32_t GetModes() const { return m_modes; }

    // CGlobalResourcesUser
    void OnGlobalResourcesChanged() override;

private:
    friend HRESULT CreateRibbon(RibbonUser&, RibbonHolder&, const RibbonMarkup*, const CKonfaConfig&);
    friend HRESULT InvalidateRibbon(RibbonHolder&);
    friend CommandUi GetRibbonCommandUi(RibbonHolder&, uint32_t);
    friend void DestroyRibbon(RibbonHolder&);
    friend void SetRibbonModes(RibbonHolder&, uint32_t);
    friend void ApplyRibbonState(RibbonHolder&, const RibbonState&);

    wxRibbonBar* m_bar = nullptr;
    // The markup's modes of each page, in page order.
    std::vector<uint32_t> m_pageModes;
    uint32_t m_modes = 0;
    // The resources the holder listens to while it has a ribbon.
    std::weak_ptr<CGlobalResources> m_resources;
    RibbonUser* m_user = nullptr;
    std::vector<Button> m_buttons;
    std::map<uint32_t, CommandUi> m_cache;
};

// Makes the ribbon in the user's window from the markup: E_FAIL when the setting DisableRibbon is on,
// E_POINTER without markup or window, S_OK otherwise. The saved state is applied; the frame places the bar.
HRESULT CreateRibbon(RibbonUser& user, RibbonHolder& holder, const RibbonMarkup* markup,
                     const CKonfaConfig& config);
// Forgets the states read so far and brings every button up to date, reading each command's state once:
// E_UNEXPECTED without a ribbon. The frame calls it on every idle pass.
HRESULT InvalidateRibbon(RibbonHolder& holder);
// A command's state from the cache, else from the host window's update handlers (a command nobody
// answers for is disabled); kept until the next invalidation.
RibbonHolder::CommandUi GetRibbonCommandUi(RibbonHolder& holder, uint32_t commandId);
// The page shown and the panels' folding; the defaults without a ribbon.
RibbonState GetRibbonState(const RibbonHolder& holder);
void ApplyRibbonState(RibbonHolder& holder, const RibbonState& state);
// The stored state applied (nothing happens when none is stored or it cannot be read), and written.
void LoadRibbonSettings(RibbonHolder& holder);
bool SaveRibbonSettings(const RibbonHolder& holder);
void DestroyRibbon(RibbonHolder& holder);
// Shows the pages of the modes (those without modes always) and hides the others; a hidden page that was
// shown leaves the first page shown in its place. Nothing without a ribbon.
void SetRibbonModes(RibbonHolder& holder, uint32_t modes);
// The desktop's colours and the program's interface font on the tabs, panels and buttons, and the
// command pictures anew; the frame lays the ribbon out again. Nothing without a ribbon.
void RestyleRibbon(RibbonHolder& holder);

// A gallery's entries in its two groups: those that are on, then the others; entries without a label are
// left out.
struct GalleryEntry {
    int commandId = 0;
    std::u16string label;
    bool operator==(const GalleryEntry&) const = default;
};
struct GalleryGroups {
    std::vector<GalleryEntry> on;
    std::vector<GalleryEntry> off;
};
GalleryGroups GetGalleryGroups(RibbonUser& user, int galleryId);
// The gallery's drop-down menu: each group under its heading (a disabled item), the entries as check
// items carrying their commands' menu ids.
std::unique_ptr<wxMenu> CreateGalleryMenu(RibbonUser& user, int galleryId);

} // namespace ondrix::konfa
