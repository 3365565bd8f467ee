// What every object of the in-process library shares: start-up, the settings table, the lock, the folder.
#pragma once

#include <memory>
#include <mutex>
#include <string>

// What every object of the in-process library shares. Start-up runs on the first request for a class
// object (not in a static constructor, so that a failing start is answered through that entry), and
// unload's steps run when DllCanUnloadNow finds nothing of the library alive; a later request starts it
// again. The state
// that client threads would otherwise share unguarded (the settings table, the default encoding, the
// encoding cache, the file-system registry) is reached only under the one library lock: every method of
// every object holds it (LibraryGuard) while it runs, so two client threads with objects of their own
// never race.

namespace ondrix::konfa {
class CKonfaConfig;
}

namespace ondrix::konfa::inprocess {

std::recursive_mutex& LibraryLock();

class LibraryGuard {
public:
    LibraryGuard() : m_lock(LibraryLock()) {}

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

// Runs start-up unless the library is started; true when it is ready. A start-up that threw leaves it not
// ready for good.
bool EnsureLibraryStarted() noexcept;
bool IsLibraryStarted() noexcept;
// Unload's steps: the temporary files are deleted, the settings (not saved), the file systems and the
// plug-in module are let go. Runs when no object of the library lives.
void StopLibrary() noexcept;

// The library's own settings table, loaded from the user's settings at start-up (the application table
// of the code the library shares with konfa).
CKonfaConfig& Settings();

// The folder of the library itself (UTF-8 and UTF-16, no trailing '/').
std::string GetModuleFolderPath();
std::u16string GetModuleFolder();
// The folder of the report style sheet's language: the language folder under the library's resources
// for setting UILanguage (else one of its primary language, else 2057), ending in '/'.
std::u16string GetModuleRelativePath();

// A temporary file the library made, deleted when it unloads.
void AddTemporaryFile(const std::u16string& path);

} // namespace ondrix::konfa::inprocess
