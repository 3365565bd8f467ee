// The desktop's registration of konfa: launcher entry, MIME types, D-Bus activation, icons, file managers.
#pragma once

#include "platform/Errors.h"

#include <ostream>
#include <string>

namespace ondrix::setup {

// The desktop's registration of konfa: the launcher entry (the menu's shortcut, with the four new
// comparisons as its actions), the MIME package of the saved file types, the D-Bus activation file of
// the automation service, the icons and the file managers' action files, written below one data folder
// ($XDG_DATA_HOME for the current user, /usr/local/share for all users), then the MIME and launcher
// caches of that folder brought up to date.

enum class DesktopParts {
    // Only what activates the automation service.
    Automation,
    Everything,
};

struct DesktopRegistrationRun {
    std::string dataFolder;
    // The folder of konfa and its launchers, without a trailing '/'.
    std::string programFolder;
    DesktopParts parts = DesktopParts::Everything;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
};

// Writes every file (each through a temporary file renamed over the old one), then runs the cache
// tools. Each failure writes an "error: 0x%08x message" line and the others are still done; the result
// is the first failure's code, S_OK when none failed.
HRESULT WriteDesktopRegistration(const DesktopRegistrationRun& run);

// The data folder of a per-user registration: $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string UserDataFolder();
// The data folder of an all-users registration: /usr/local/share ($KONFA_SHARED_DATA_DIR when set,
// which the tests use).
std::string SharedDataFolder();

// A path as one argument of a desktop entry's or D-Bus service's Exec line.
std::string QuoteExecArgument(const std::string& path);

} // namespace ondrix::setup
