// Where the program may take installation data and code from.
#include "platform/TrustedPaths.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#ifndef KONFA_INSTALL_PREFIX
// Lists the folders that data and modules may come from and checks files against them. Two tests
// work apart: IsTrustedFile looks at owners and mode bits of the resolved file and the folders
// above it, while IsInsideFolder only compares resolved paths. IsTrustedFileInFolders needs both;
// FindTrustedFile joins a bare name to each folder in turn and applies the first. Only the
// program's folder is kept between calls, so each check reads the file system anew.
#define KONFA_INSTALL_PREFIX "/usr/local"
#endif

namespace ondrix::platform {

namespace {

// Works on the text alone: "/usr/lib" gives "/usr", "/usr" gives "/", a name without a slash gives
// nothing. "/" gives "/" again, so a loop that climbs with it must stop there itself.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The path with every link resolved; empty when it does not exist.
std::string Resolve(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

bool OwnedByUs(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// Keeps the first of equal folders, so the search order holds: with the prefix "/usr" the second
// and third entries coincide and are listed once. A program folder that was not found arrives
// empty and is dropped.
void AddUnique(std::vector<std::string>& folders, std::string folder) {
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(std::move(folder));
    }
}

// Returns false whatever the reason, so a check can report and leave in one statement. On success
// `why` is left untouched.
bool Fail(std::string* why, const char* reason) {
    if (why) {
        *why = reason;
    }
    return false;
}

} // namespace

std::string GetProgramFolder() {
    // The running program's file does not move under it; resolving it once spares a link lookup of every
    // folder of its path on each call (one per file-system object made).
    static const std::string folder = FolderOf(Resolve("/proc/self/exe"));
    return folder;
}

std::string GetModuleFolder(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) {
        return std::string();
    }
    std::string file = info.dli_fname;
    // The main program reports the name it was started with; /proc knows its real place.
    std::string resolved = file.find('/') == std::string::npos ? Resolve("/proc/self/exe") : Resolve(file);
    return FolderOf(resolved);
}

std::vector<std::string> TrustedDataFolders() {
    std::vector<std::string> folders;
    AddUnique(folders, GetProgramFolder());
    AddUnique(folders, std::string(KONFA_INSTALL_PREFIX) + "/share/konfa");
    AddUnique(folders, "/usr/share/konfa");
    return folders;
}

std::vector<std::string> TrustedModuleFolders() {
    std::vector<std::string> folders;
    AddUnique(folders, GetProgramFolder());
    AddUnique(folders, std::string(KONFA_INSTALL_PREFIX) + "/lib/konfa");
    AddUnique(folders, "/usr/lib/konfa");
    return folders;
}

bool IsTrustedFile(const std::string& path, std::string* why) {
    if (path.empty() || path[0] != '/') {
        return Fail(why, "the path is not absolute");
    }
    std::string resolved = Resolve(path);
    if (resolved.empty()) {
        return Fail(why, "the file does not exist");
    }
    struct stat st;
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Fail(why, "the path is not a regular file");
    }
    if (!OwnedByUs(st)) {
        return Fail(why, "the file belongs to another user");
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return Fail(why, "others can write the file");
    }
    // Climbs from the file's folder to the root: for "/opt/app/a.so" it checks "/opt/app", "/opt"
    // and "/". One bad folder is enough to refuse the file.
    for (std::string folder = FolderOf(resolved); !folder.empty(); folder = FolderOf(folder)) {
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return Fail(why, "a folder of the path cannot be read");
        }
        if (!OwnedByUs(st)) {
            return Fail(why, "a folder of the path belongs to another user");
        }
        // In a sticky folder others may add entries but cannot rename or replace ours.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
            return Fail(why, "others can write a folder of the path");
        }
        // FolderOf("/") is "/" again, so without this the loop would never end.
        if (folder == "/") {
            break;
        }
    }
    return true;
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    std::string resolvedPath = Resolve(path);
    std::string resolvedFolder = Resolve(folder);
    if (resolvedPath.empty() || resolvedFolder.empty()) {
        return false;
    }
    // The test below expects a slash right after the folder's text, but "/" already ends in one:
    // in "/usr" the character at index 1 is 'u'.
    if (resolvedFolder == "/") {
        return resolvedPath.size() > 1;
    }
    // The slash after the prefix keeps "/usr/lib/konfa2/a.so" out of "/usr/lib/konfa"; the size
    // test keeps the folder itself out and the index in range.
    return resolvedPath.size() > resolvedFolder.size() &&
           resolvedPath.compare(0, resolvedFolder.size(), resolvedFolder) == 0 &&
           resolvedPath[resolvedFolder.size()] == '/';
}

bool IsTrustedFileInFolders(const std::string& path, const std::vector<std::string>& folders,
                            std::string* why) {
    if (!IsTrustedFile(path, why)) {
        return false;
    }
    for (const std::string& folder : folders) {
        if (IsInsideFolder(path, folder)) {
            return true;
        }
    }
    return Fail(why, "the file is not in an installation folder");
}

std::string FindTrustedFile(const std::string& name, const std::vector<std::string>& folders) {
    // A slash could lead out of the folder, as in "../a.so", so only a bare name is searched for.
    if (name.empty() || name.find('/') != std::string::npos) {
        return std::string();
    }
    for (const std::string& folder : folders) {
        if (folder.empty() || folder[0] != '/') {
            continue;
        }
        // The joined path is what the caller gets, with its links unresolved.
        std::string candidate = folder + "/" + name;
        if (IsTrustedFile(candidate)) {
            return candidate;
        }
    }
    return std::string();
}

} // namespace ondrix::platform
