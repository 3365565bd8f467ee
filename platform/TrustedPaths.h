// Where the program may take installation data and code from.
#pragma once

#include <string>
#include <vector>

namespace ondrix::platform {

// Where the program may take installation data and code from. Files that decide what code runs (module
// lists, class registrations' modules) come only from these folders and only when nobody but their
// owner (root or this user) could have planted or changed them: never from the current folder or from a
// folder others can write.

// The folder of the running program, without a trailing '/'; empty when it cannot be found.
std::string GetProgramFolder();
// The folder of the loaded module (program or shared library) that contains `address`; empty when none.
std::string GetModuleFolder(const void* address);

// Installation data folders, in search order: the program's folder, <install prefix>/share/konfa and
// /usr/share/konfa (duplicates dropped).
std::vector<std::string> TrustedDataFolders();
// Folders modules may be loaded from: the program's folder, <install prefix>/lib/konfa and
// /usr/lib/konfa.
std::vector<std::string> TrustedModuleFolders();

// True when `path` is absolute and names a regular file (symbolic links resolved) that belongs to root
// or to this user and that no one else can write, in a folder chain where no one else can rename or
// plant entries (each folder owned by root or this user and not writable by group or others, unless
// sticky). `why` receives a short English reason when the answer is false.
bool IsTrustedFile(const std::string& path, std::string* why = nullptr);
// True when `path` resolves to an entry inside `folder` (or below it), both with links resolved.
bool IsInsideFolder(const std::string& path, const std::string& folder);
// True when `path` is a trusted file inside one of the folders.
bool IsTrustedFileInFolders(const std::string& path, const std::vector<std::string>& folders,
                            std::string* why = nullptr);

// The first `name` in the folders, in order, that is a trusted file; empty when there is none.
std::string FindTrustedFile(const std::string& name, const std::vector<std::string>& folders);

} // namespace ondrix::platform
