// Options files hold all of a user's settings, to load on another machine or later.
#pragma once

#include "settings/KonfaConfig.h"

#include <functional>
#include <string>
#include <vector>

namespace ondrix::konfa {

// Options files hold all of a user's settings, to load on another machine or later. They are byte-stream
// archives with the options-file flag, a record version, then the settings record.
inline constexpr const char16_t* kOptionsFileExtension = u".kop7";
inline constexpr const char16_t* kLongOptionsFileExtension = u".KonfaOptions7";
inline constexpr uint32_t kOptionsFileFlag = 1;

// Writes the table to an options file (in place of an existing one only once it is complete). Throws
// the foundation's exceptions on failure; the table is unaffected.
void SaveOptionsFile(const std::u16string& path, const CKonfaConfig& config);

struct OptionsFileLoadResult {
    // What to apply: kEverythingChanged when the table was replaced, 0 when the file held its values.
    SettingChangeFlags changes = 0;
    // Settings whose value in the file names a program or library to run and differs from the user's
    // own, which were kept (the user's own values stay). Empty when the caller allowed them.
    std::vector<std::u16string> withheldSettings;
};

// Options files pass between people, so some settings are not taken from them without the user's word:
// the run-program list, the version-control client paths and the file-type list when it names a
// conversion filter that the user's own list does not.
bool NamesProgramsToRun(int stringIndex);

// Reads an options file into a fresh table and, when it differs, copies it over `config` (a setting the
// file does not name returns to its default). Settings that name programs to run keep the values of
// `config` unless allowProgramSettings is set; the firewall password is never taken from a file.
// A file that cannot be read, is not an options file, is newer or ends early throws before `config` is
// touched. When the file would change `config`, takeOver (if given) is asked first; false keeps `config`
// as it was and reports nothing changed or withheld.
OptionsFileLoadResult LoadOptionsFile(const std::u16string& path, CKonfaConfig& config,
                                      bool allowProgramSettings = false,
                                      const std::function<bool()>& takeOver = nullptr);

} // namespace ondrix::konfa
