// The performers of a batch's plan entries (copy, delete, skip) and the run of a whole plan.
#include "folderscan/operations/FileOperationItems.h"

#include "engine/text/TextEngineSettings.h"
#include "folderscan/CopyDestination.h"
#include "folderscan/ResultTree.h"
#include "folderscan/operations/MergeFilesItem.h"
#include "foundation/Conversions.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "interfaces/Konfa70VFS.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <tbb/parallel_for.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <system_error>

namespace ondrix::konfa {

namespace {

// Compared with the codes that exceptions and GetAttributes report. The first two both mean that
// nothing is at the path, so the callers treat them alike.
constexpr uint32_t kNotFound = 0x80070002;
constexpr uint32_t kPathNotFound = 0x80070003;
constexpr uint32_t kAlreadyExists = 0x800700B7;
constexpr uint32_t kEncryptionFailed = 0x80071770;
constexpr uint32_t kEncryptionUnsupported = 0x80071786;
constexpr uint32_t kAllowDecryptedDestination = 8;
// The three low attribute bits that protect a file; they are cleared before such a file is
// replaced or deleted.
constexpr uint32_t kReadOnlyHiddenSystem = 0x7;
constexpr uint32_t kNormalAttributes = 0x80;
// What GetAttributes gives when it cannot read the item. It has every bit set, so it would pass
// for a folder and for a protected file: test for it before testing single bits.
constexpr uint32_t kNoAttributes = 0xFFFFFFFFu;

std::u16string Msg(uint32_t id, const char16_t* fallback) {
    std::u16string text = base::LoadResourceString(id);
    return text.empty() ? std::u16string(fallback) : text;
}

// The short text of a code: "<system text> (error 0x…)".
std::u16string CodeText(uint32_t code) {
    // The code goes in first, so %1 is the number and %2 the system's words; a translated text can
    // place them in either order.
    std::u16string text = base::LoadResourceString(stringid::kErrorShortTitled);
    return base::MessageFormatter(text.empty() ? std::u16string(u"%2 (error %1)") : text)
        .ArgCode(code)
        .Arg(base::GetSystemErrorMessage(code))
        .Str();
}

std::u16string ShortMessage(const base::Win32Exception& error) {
    return error.GetShortMessage(stringid::kErrorShortTitled);
}

// A leading slash marks a path of this machine, which may be handed to the system calls directly;
// other URLs have to go through the registry.
bool IsLocal(const std::u16string& url) {
    return !url.empty() && url.front() == u'/';
}

std::filesystem::path LocalPath(const std::u16string& url) {
    return std::filesystem::path(base::ToUtf8(url));
}

bool IsSymbolicLink(const std::u16string& url) {
    // lstat looks at the link itself, where stat would report what it points to. A path that is
    // not local or cannot be read counts as no link.
    struct stat st {};
    return IsLocal(url) && ::lstat(base::ToUtf8(url).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::u16string JoinUrl(const std::u16string& url, const std::u16string& name) {
    if (url.empty()) {
        return name;
    }
    // Avoids a doubled slash: "/a/" and "/a" both give "/a/b" for the name "b".
    return url.back() == u'/' ? url + name : url + u'/' + name;
}

} // namespace

std::u16string RowDisplayPath(const ResultNode& node, int side) {
    std::u16string path;
    for (const ResultNode* up = &node; up; up = up->parent) {
        std::u16string name;
        // Tries the wanted side first and then the others in turn, for side 2 the order 2, 0, 1,
        // so that a parent missing on the wanted side still appears in the path under another
        // side's name. The side must not be negative, as it is used as an index.
        for (int step = 0; step < 3 && name.empty(); ++step) {
            const int s = (side + step) % 3;
            if (up->HasItem(s)) {
                name = up->items[static_cast<size_t>(s)].GetRawBasename();
            }
        }
        path = path.empty() ? name : name + u"/" + path;
    }
    return path;
}

// Finds out whether links on disk would carry the destination out of the root. With root /b and
// /b/x a link to /etc, the destination /b/x/f has the existing parent /b/x, which resolves to
// /etc, so the answer is no. For /b/new/f with no folder "new" yet, the walk climbs to /b and the
// answer is yes.
bool IsLocalDestinationInside(const std::u16string& root, const std::u16string& destination) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path rootPath = LocalPath(root);
    if (!fs::exists(rootPath, error)) {
        return true;
    }
    const fs::path canonicalRoot = fs::canonical(rootPath, error);
    if (error) {
        return false;
    }
    // The deepest folder of the destination's that exists: everything below it is made new.
    fs::path existing = LocalPath(destination).parent_path();
    // symlink_status does not follow links, so a link whose target is gone counts as existing and
    // stops the climb; resolving it then fails and the answer is no. The last test ends the loop
    // at the top folder, which is its own parent.
    while (!existing.empty() && !fs::exists(fs::symlink_status(existing, error)) &&
           existing != existing.parent_path()) {
        existing = existing.parent_path();
    }
    const fs::path resolved = fs::canonical(existing, error);
    if (error) {
        return false;
    }
    // Compares whole path components, not characters, so /data/ab is not taken to be inside
    // /data/a. The root's iterator reaches its end just when every component of the root was
    // matched.
    auto [rootEnd, inside] =
        std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), resolved.begin(), resolved.end());
    (void)inside;
    return rootEnd == canonicalRoot.end();
}

void FilesOperationItem::Log(int32_t kind, uint32_t message, const std::u16string& subject) {
    m_model.log.Append(CopyFilesLogItem(kind, base::LoadResourceString(message), subject));
}

void FilesOperationItem::LogError(uint32_t message, const std::u16string& subject,
                                  const std::u16string& detail) {
    m_model.log.Append(
        CopyFilesLogItem(CopyFilesLogItem::kError, base::LoadResourceString(message), subject, detail));
}

// With wholePath the path itself is the folder wanted, without it the folder above: "/b/x/f.txt"
// asks for "/b/x". An empty result, as for "/f.txt", needs no work. The last folder known to exist
// is kept in m_confirmedFolder, so a run of files into one folder checks it once. A failure is
// logged here, and the caller just gives up its item.
bool FilesOperationItem::CreateFolder(const std::u16string& path, const std::u16string& display,
                                      bool wholePath) {
    std::u16string folder = path;
    if (!wholePath) {
        const size_t last = path.find_last_of(u'/');
        folder = last == std::u16string::npos ? std::u16string() : path.substr(0, last);
    }
    if (folder.empty() || folder == m_confirmedFolder) {
        return true;
    }
    // A local folder that is not there yet is made without asking a plug-in about it first.
    struct stat st {};
    // Just ENOENT counts as missing. After another failure, such as a folder that may not be
    // searched, the registry is asked.
    const bool missing =
        IsLocal(folder) && ::lstat(base::ToUtf8(folder).c_str(), &st) != 0 && errno == ENOENT;
    const uint32_t attributes = missing ? kNoAttributes : m_registry.GetAttributes(folder);
    if (attributes != kNoAttributes && (attributes & kAttributeDirectory) != 0) {
        m_confirmedFolder = folder;
        return true;
    }
    Log(CopyFilesLogItem::kProgress, stringid::kCreatingFolderLine, folder);
    try {
        m_registry.CreateFolder(folder, nullptr);
    } catch (const base::FileException& error) {
        // The folder can appear between the look above and this call, so a report that it already
        // exists counts as success.
        if (error.GetErrorCode() == kAlreadyExists) {
            Log(CopyFilesLogItem::kProgress, stringid::kFolderExistsLine, folder);
            m_confirmedFolder = folder;
            return true;
        }
        LogError(stringid::kCreateFolderFailed, display, ShortMessage(error));
        return false;
    } catch (const base::Win32Exception& error) {
        LogError(stringid::kCreateFolderFailed, display, ShortMessage(error));
        return false;
    }
    m_confirmedFolder = folder;
    return true;
}

bool FilesOperationItem::DeleteExisting(const std::u16string& url) {
    // The item removed may be one of the remembered folders or hold it, so both are forgotten;
    // otherwise CreateFolder would skip making a folder that is gone.
    m_confirmedFolder.clear();
    m_notedFolder.clear();
    Log(CopyFilesLogItem::kProgress, stringid::kRemovingExistingLine, url);
    try {
        m_registry.DeleteItem(url, false, true, nullptr);
    } catch (const base::Win32Exception& error) {
        LogError(stringid::kCouldNotRemoveExisting, url, ShortMessage(error));
        return false;
    }
    return true;
}

// Turns a row into its place on the target side: the names from the top row down to this one,
// taken from the source side, are joined to the target root. On a refusal the reason is logged,
// false is returned and the destination is left untouched. The display path is filled in either
// way, for the log.
bool FilesOperationItem::BuildRowDestination(const CopyFilesPlanEntry& entry, std::u16string& destination,
                                             std::u16string& display) {
    const std::u16string root = m_model.GetSideRoot(entry.targetSide);
    std::vector<std::u16string> names;
    for (const ResultNode* up = entry.node; up; up = up->parent) {
        // The walk goes up from the row, so each parent is put in front: "f.txt" first, then "dir"
        // before it.
        names.insert(names.begin(), up->items[static_cast<size_t>(entry.sourceSide)].GetRawBasename());
    }
    display.clear();
    for (const std::u16string& name : names) {
        display += (display.empty() ? u"" : u"/") + name;
    }
    const std::optional<std::u16string> built =
        BuildCopyDestination(m_model.GetSideRoot(entry.sourceSide), root, names);
    if (!built) {
        // The builder says just that the names were refused; the reason for the log is worked out
        // again from the same names and the same rule.
        const CopyNameRefusal refusal =
            WhyCopyNamesAreRefused(names, CopyNameRuleFor(m_model.GetSideRoot(entry.sourceSide), root));
        m_model.log.Append(CopyFilesLogItem(CopyFilesLogItem::kError,
                                            Msg(CopyNameRefusalMessage(refusal), u"Refused"), display, root));
        return false;
    }
    // The check of the names cannot see the disk, where an ordinary folder name may be a link to
    // another place. This looks at what is really there before anything is written.
    if (IsLocal(root) && !IsLocalDestinationInside(root, *built)) {
        m_model.log.Append(CopyFilesLogItem(CopyFilesLogItem::kError,
                                            Msg(stringid::kLinkLeadsOutside, u"Refused"), display, root));
        return false;
    }
    destination = *built;
    return true;
}

// The row gets one mark at the end, copied or not done, whichever step decided it. A cancel leaves
// as an exception and skips the mark.
void FilesOperationItem::CopyRowFile(const CopyFilesPlanEntry& entry) {
    const ResultNode& node = *entry.node;
    std::u16string destination;
    std::u16string display;
    bool copied = false;
    if (BuildRowDestination(entry, destination, display)) {
        const base::FileSystemItemInfo& item = node.items[static_cast<size_t>(entry.sourceSide)];
        const std::u16string source = item.GetFullPath();
        // A link is copied as a link; CopyWithPrompt would copy what it points to.
        copied = (item.attributes & kAttributeReparsePoint) != 0
                     ? CopyLink(source, destination, display)
                     : CopyWithPrompt(source, destination, display);
    }
    if (copied) {
        // The direction follows the side numbers: from 0 to 1 is marked as copied up, from 1 to 0
        // as copied down.
        m_model.AddMark(entry.node,
                        entry.sourceSide < entry.targetSide ? kRowMarkCopiedUp : kRowMarkCopiedDown,
                        base::LoadResourceString(stringid::kCopiedComment));
    } else {
        m_model.AddMark(entry.node, kRowMarkNotDone, base::LoadResourceString(stringid::kNotCopiedComment));
    }
}

// Looks at what is at the destination, asks when it would be replaced, and leaves the copy to
// CopyOneFile. False means skipped or failed, and the log already has the line; a cancelled
// question is thrown as CopyFilesException, on which RunCopyPlan ends the run as stopped.
bool FilesOperationItem::CopyWithPrompt(const std::u16string& source, const std::u16string& destination,
                                        const std::u16string& display) {
    m_model.SetStatus(CopyFilesStatus{CopyFilesStatus::kCopy, source, destination});
    uint32_t code = 0;
    // A local destination is looked at once, by name: most are not there yet, which needs no plug-in.
    // A link at the destination is replaced as a file: never followed, never recursed into.
    bool link = false;
    if (IsLocal(destination)) {
        struct stat st {};
        // When lstat fails for a reason other than ENOENT, st stays zeroed and does not look like
        // a link, so the registry is asked and reports the trouble.
        if (::lstat(base::ToUtf8(destination).c_str(), &st) != 0 && errno == ENOENT) {
            return CopyOneFile(source, destination, display, false);
        }
        link = S_ISLNK(st.st_mode);
    }
    // Zero stands for a link: it is neither unreadable nor a folder nor protected, so a link to a
    // folder ends at the plain file question below.
    const uint32_t attributes = link ? 0u : m_registry.GetAttributes(destination, &code);
    if (attributes == kNoAttributes) {
        // Nothing is there, so there is nothing to ask. With another code it is unknown what would
        // be overwritten, so the item is logged and left alone.
        if (code == kNotFound || code == kPathNotFound) {
            return CopyOneFile(source, destination, display, false);
        }
        LogError(stringid::kReadDestinationFailed, display, CodeText(code));
        return false;
    }
    if ((attributes & kAttributeDirectory) != 0) {
        const int answer = m_model.AskReplace(ReplaceQuestion::kFolder);
        if (answer == 2) {
            throw CopyFilesException(1);
        }
        if (answer == 0) {
            Log(CopyFilesLogItem::kWarning, stringid::kSkippedExistingFolder, display);
            return false;
        }
        // The folder has to go before the file can take its name, and if it cannot be removed
        // nothing is copied.
        if (!DeleteExisting(destination)) {
            LogError(stringid::kExistingFolderNotRemoved, display, {});
            return false;
        }
        return CopyOneFile(source, destination, display, false);
    }
    // A standing no for plain files (bit 8 in alwaysNo) covers protected ones too. Without this
    // test a protected file would still raise its own question, which has another bit.
    if (m_model.alwaysNo & kReplaceQuestionBits[0]) {
        Log(CopyFilesLogItem::kWarning, stringid::kSkippedExistingFile, display);
        return false;
    }
    const bool protectedFile = (attributes & kReadOnlyHiddenSystem) != 0;
    // Protected files have a question and a bit of their own, so a yes to all for plain files does
    // not settle them.
    const int answer =
        m_model.AskReplace(protectedFile ? ReplaceQuestion::kProtectedFile : ReplaceQuestion::kFile);
    if (answer == 2) {
        throw CopyFilesException(1);
    }
    if (answer == 0) {
        Log(CopyFilesLogItem::kWarning,
            protectedFile ? stringid::kSkippedProtectedFile : stringid::kSkippedExistingFile, display);
        return false;
    }
    return CopyOneFile(source, destination, display, protectedFile);
}

bool FilesOperationItem::CopyOneFile(const std::u16string& source, const std::u16string& destination,
                                     const std::u16string& display, bool clearAttributes) {
    if (clearAttributes) {
        // The caller passes on just that the file is protected, so the attributes are read again
        // to keep the other bits: 0x21 becomes 0x20. If they cannot be read, the plain value is
        // written.
        const uint32_t attributes = m_registry.GetAttributes(destination);
        Log(CopyFilesLogItem::kProgress, stringid::kClearingAttributesLine, destination);
        try {
            m_registry.SetAttributes(destination, attributes == kNoAttributes
                                                      ? kNormalAttributes
                                                      : attributes & ~kReadOnlyHiddenSystem);
        } catch (const base::Win32Exception& error) {
            LogError(stringid::kClearAttributesFailed, display, ShortMessage(error));
            return false;
        }
    }
    if (!CreateFolder(destination, display, false)) {
        return false;
    }
    // A standing yes to the encryption question allows an unencrypted copy on the first try,
    // without a failed attempt for each file.
    uint32_t flags = (m_model.alwaysYes & kReplaceQuestionBits[3]) ? kAllowDecryptedDestination : 0;
    // A new local file is made durable with the others at the end of the run, not one by one.
    const bool local = IsLocal(destination);
    if (local) {
        flags |= kCopyFileDeferNewFileSync;
    }
    // Goes round twice at most: the second pass has the decryption flag set, so another encryption
    // failure falls through to the error.
    for (;;) {
        Log(CopyFilesLogItem::kProgress, stringid::kCopyingFileLine, destination);
        try {
            m_registry.CopyFile(source, destination, flags, nullptr, &m_model.cancelEvent);
            if (local) {
                // The files of a folder's walk all go into one folder: its file system is noted once.
                std::string folder = LocalPath(destination).parent_path().string();
                struct stat st {};
                // The map is keyed by device and emplace keeps the first folder, as one folder is
                // enough to reach its file system at the end. Remembering the last folder saves a
                // stat for each further file in it.
                if (folder != m_notedFolder && ::stat(folder.c_str(), &st) == 0) {
                    m_model.unsyncedFileSystems.emplace(static_cast<uint64_t>(st.st_dev), folder);
                    m_notedFolder = std::move(folder);
                }
            }
            return true;
        } catch (const base::Win32Exception& error) {
            const uint32_t code = error.GetErrorCode();
            // A retry needs all of this: the failure is about encryption, there is no standing no,
            // the flag has not been tried yet, and the user agrees now.
            if ((code == kEncryptionFailed || code == kEncryptionUnsupported) &&
                !(m_model.alwaysNo & kReplaceQuestionBits[3]) && !(flags & kAllowDecryptedDestination) &&
                m_model.AskReplace(ReplaceQuestion::kEncryption) == 1) {
                flags |= kAllowDecryptedDestination;
                continue;
            }
            LogError(stringid::kCopyFailed, display, ShortMessage(error));
            return false;
        }
    }
}

// Makes a new link with the same target text and does not copy what the link points to. A relative
// target such as "../x" is kept as written, so it is read from the new place. This works with
// local paths on both ends; otherwise the link is skipped with a warning.
bool FilesOperationItem::CopyLink(const std::u16string& source, const std::u16string& destination,
                                  const std::u16string& display) {
    namespace fs = std::filesystem;
    if (!IsLocal(source) || !IsLocal(destination)) {
        Log(CopyFilesLogItem::kWarning, stringid::kLinkNotCopied, display);
        return false;
    }
    m_model.SetStatus(CopyFilesStatus{CopyFilesStatus::kCopy, source, destination});
    std::error_code error;
    const fs::path target = fs::read_symlink(LocalPath(source), error);
    if (error) {
        LogError(stringid::kCopyFailed, display, base::ToWideFromString(error.message()));
        return false;
    }
    const fs::path place = LocalPath(destination);
    // Looks at the item itself without following it, so an existing link to a folder counts as a
    // file to replace and the folder behind it stays.
    const fs::file_status existing = fs::symlink_status(place, error);
    if (fs::exists(existing)) {
        const bool folder = fs::is_directory(existing);
        const int answer = m_model.AskReplace(folder ? ReplaceQuestion::kFolder : ReplaceQuestion::kFile);
        if (answer == 2) {
            throw CopyFilesException(1);
        }
        if (answer == 0) {
            Log(CopyFilesLogItem::kWarning,
                folder ? stringid::kSkippedExistingFolder : stringid::kSkippedExistingFile, display);
            return false;
        }
        // The place has to be empty, as create_symlink fails on an existing name. fs::remove takes
        // away a file or the link itself but refuses a folder with contents, which therefore goes
        // through DeleteExisting.
        if (folder ? !DeleteExisting(destination) : !fs::remove(place, error)) {
            LogError(stringid::kCouldNotRemoveExisting, display, base::ToWideFromString(error.message()));
            return false;
        }
    }
    if (!CreateFolder(destination, display, false)) {
        return false;
    }
    Log(CopyFilesLogItem::kProgress, stringid::kLinkCopied, destination);
    fs::create_symlink(target, place, error);
    if (error) {
        LogError(stringid::kCopyFailed, display, base::ToWideFromString(error.message()));
        return false;
    }
    return true;
}

// Copies what the source folder holds now, listed through the registry, and not the rows shown
// under the node. Folders wait in a queue and files are copied as they are met. A failure is
// logged and the walk goes on with the next item, so one bad file does not cost the rest.
void FilesOperationItem::CopyRowFolder(const CopyFilesPlanEntry& entry) {
    std::u16string destinationRoot;
    std::u16string display;
    if (!BuildRowDestination(entry, destinationRoot, display)) {
        m_model.AddMark(entry.node, kRowMarkNotDone, base::LoadResourceString(stringid::kNotCopiedComment));
        return;
    }
    const base::FileSystemItemInfo& top = entry.node->items[static_cast<size_t>(entry.sourceSide)];
    if ((top.attributes & kAttributeReparsePoint) != 0) {
        CopyLink(top.GetFullPath(), destinationRoot, display);
        return;
    }
    struct Work {
        std::u16string source;
        std::u16string destination;
        std::u16string display;
    };
    // Breadth first: every file of a folder before any of its subfolders'.
    std::deque<Work> work{{top.GetFullPath(), destinationRoot, display}};
    // Depends on the two roots alone, so one rule serves every name of the walk.
    const CopyNameRule rule =
        CopyNameRuleFor(m_model.GetSideRoot(entry.sourceSide), m_model.GetSideRoot(entry.targetSide));
    while (!work.empty() && !m_model.IsCancelled()) {
        // Moved out before pop_front destroys the queue's entry, since the paths are needed for
        // the whole pass.
        const Work folder = std::move(work.front());
        work.pop_front();
        m_model.SetStatus(CopyFilesStatus{CopyFilesStatus::kCopy, folder.source, folder.destination});
        // Made before the contents are read, so an empty folder is copied too. If it cannot be
        // made, its contents are never listed and the whole branch below it is left out.
        if (!CreateFolder(folder.destination, folder.display, true)) {
            continue;
        }
        try {
            platform::ComPtr<IFolder> bound = m_registry.BindFolder(folder.source, true, nullptr, 0);
            platform::ComPtr<IFolderContents> contents;
            HRESULT hr = bound ? bound->get_Contents(&contents) : E_POINTER;
            int32_t count = 0;
            // hr is set anew inside the condition, so the exception carries the code of the call
            // that failed. A call that succeeds but gives no object is reported as E_POINTER.
            if (FAILED(hr) || !contents || FAILED(hr = contents->get_Count(&count))) {
                throw base::FileException(static_cast<uint32_t>(FAILED(hr) ? hr : E_POINTER), folder.source,
                                          {});
            }
            for (int32_t index = 0; index < count && !m_model.IsCancelled(); ++index) {
                // The inner try limits a failure to one item; the outer one is for a folder that
                // cannot be opened or counted.
                try {
                    platform::ComPtr<IFileSystemItem> item;
                    hr = contents->get_Item(index, &item);
                    if (FAILED(hr) || !item) {
                        throw base::FileException(static_cast<uint32_t>(FAILED(hr) ? hr : E_POINTER),
                                                  folder.source, {});
                    }
                    const base::FileSystemItemInfo info(item.Get());
                    const std::u16string name = info.GetRawBasename();
                    const std::u16string childDisplay = folder.display + u"/" + name;
                    // BuildRowDestination checked just the names of the row's own path. The names
                    // met on the walk come from the file system, so they pass the same rule before
                    // they become part of a destination.
                    if (!IsSafeItemName(name, rule)) {
                        const uint32_t message = CopyNameRefusalMessage(WhyCopyNamesAreRefused({name}, rule));
                        m_model.log.Append(CopyFilesLogItem(CopyFilesLogItem::kError,
                                                            Msg(message, u"Refused"), childDisplay,
                                                            folder.destination));
                        continue;
                    }
                    const std::u16string source = info.GetFullPath();
                    const std::u16string destination = JoinUrl(folder.destination, name);
                    // Tested before the folder bit, because a link to a folder can carry both.
                    // Entering it could leave the source folder or go round in a circle.
                    if ((info.attributes & kAttributeReparsePoint) != 0) {
                        CopyLink(source, destination, childDisplay);
                    } else if ((info.attributes & kAttributeDirectory) != 0) {
                        work.push_back({source, destination, childDisplay});
                    } else {
                        CopyWithPrompt(source, destination, childDisplay);
                    }
                } catch (const base::Win32Exception& error) {
                    LogError(stringid::kCopyFolderItemFailed, folder.source, ShortMessage(error));
                }
            }
        } catch (const base::Win32Exception& error) {
            LogError(stringid::kReadFolderFailed, folder.source, ShortMessage(error));
        }
    }
}

void CopyFilesItem::Perform(const CopyFilesPlanEntry& entry) {
    // The sides are used as array indexes below, so they are checked first. An entry with no item
    // on the source side is dropped without a line or a mark.
    if (!entry.node || entry.sourceSide < 0 || entry.sourceSide > 2 || entry.targetSide < 0 ||
        entry.targetSide > 2 || !entry.node->HasItem(entry.sourceSide)) {
        return;
    }
    if (entry.node->IsFolderSide(0) || entry.node->IsFolderSide(1) || entry.node->IsFolderSide(2)) {
        CopyRowFolder(entry);
    } else {
        CopyRowFile(entry);
    }
}

// Removes the item on the entry's target side; the source side plays no part. A failure is logged
// and marked on the row, and the run goes on with the next entry.
void DeleteFilesItem::Perform(const CopyFilesPlanEntry& entry) {
    if (!entry.node || entry.targetSide < 0 || entry.targetSide > 2 ||
        !entry.node->HasItem(entry.targetSide)) {
        return;
    }
    const std::u16string target = entry.node->items[static_cast<size_t>(entry.targetSide)].GetFullPath();
    const std::u16string display = RowDisplayPath(*entry.node, entry.targetSide);
    m_model.SetStatus(CopyFilesStatus{CopyFilesStatus::kDelete, target, target});
    uint32_t code = 0;
    // A link gets zero instead of being looked up, so the steps below treat it as a plain item and
    // change no attributes through it.
    const uint32_t attributes = IsSymbolicLink(target) ? 0u : m_registry.GetAttributes(target, &code);
    if (attributes == kNoAttributes) {
        // An item that is already gone is what the deletion wanted, so it ends without an error or
        // a mark.
        if (code != kNotFound && code != kPathNotFound) {
            LogError(stringid::kReadDestinationFailed, display, CodeText(code));
            m_model.AddMark(entry.node, kRowMarkNotDone, CodeText(code));
        }
        return;
    }
    try {
        // Comes before the deletion, which the protection could otherwise prevent, and is for
        // files alone; a folder keeps its attributes. An example: 0x23 becomes 0x20.
        if ((attributes & kReadOnlyHiddenSystem) != 0 && (attributes & kAttributeDirectory) == 0) {
            Log(CopyFilesLogItem::kProgress, stringid::kClearingAttributesLine, target);
            m_registry.SetAttributes(target, attributes & ~kReadOnlyHiddenSystem);
        }
        Log(CopyFilesLogItem::kProgress, stringid::kRemovingExistingLine, target);
        m_registry.DeleteItem(target, true, false, nullptr);
        m_model.AddMark(entry.node, kRowMarkDeleted, {});
    } catch (const base::Win32Exception& error) {
        LogError(stringid::kCouldNotRemoveExisting, display, ShortMessage(error));
        m_model.AddMark(entry.node, kRowMarkNotDone, ShortMessage(error));
    }
}

namespace {

// Makes the new files the run left unflushed durable: one sync of each file system they went to.
void SyncWrittenFileSystems(CopyFilesModel& model) {
    for (const auto& [device, folder] : model.unsyncedFileSystems) {
        // syncfs flushes the whole file system that an open descriptor lies on, so the noted
        // folder serves just as a way in.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // errno is saved at once, because the close below may overwrite it.
        const int error = fd < 0 || ::syncfs(fd) != 0 ? errno : 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (error != 0) {
            // The files are in place but may not survive a crash: the user hears of it.
            model.log.Append(
                CopyFilesLogItem(CopyFilesLogItem::kError, Msg(stringid::kCopyFailed, u"Could not copy"),
                                 base::ToWideFromString(folder),
                                 base::ToWideFromString(std::generic_category().message(error))));
        }
    }
    model.unsyncedFileSystems.clear();
}

} // namespace

namespace {

// How many merges of consecutive rows run at once, each batch's lines and marks joining the run's before
// the next begins: enough to keep every processor and the disk's flushes busy, few enough that the
// progress window sees the lines come.
constexpr size_t kMergeBatch = 64;

// Merges the consecutive merge entries from `first` on (up to the first other entry), on parallel tasks
// while the engines may use them. Each merge writes into a model of its own; its lines and marks join the
// run's in plan order, so the log reads as the merges' one after another. Returns the entry after them.
size_t RunMergeEntries(CopyFilesModel& model, VirtualFileSystemRegistry& registry, size_t first) {
    size_t end = first;
    while (end < model.plan.size() && model.plan[end].kind == CopyFilesOperation::kMerge) {
        ++end;
    }
    // Read once before the tasks start, so every merge works with the same roots and does not take
    // the model's lock for them.
    const std::array<std::u16string, 3> roots = {model.GetSideRoot(0), model.GetSideRoot(1),
                                                 model.GetSideRoot(2)};
    // With 150 merges in a row the batches are 64, 64 and 22. A cancel is noticed before each
    // batch here, and before each merge inside it.
    for (size_t batch = first; batch < end; batch += kMergeBatch) {
        if (model.IsCancelled()) {
            throw CopyFilesException(2);
        }
        const size_t count = std::min(kMergeBatch, end - batch);
        // One slot for each merge. A task writes its own slot alone, so the vector needs no lock;
        // a slot that stays null belongs to a merge that a cancel kept from starting.
        std::vector<std::unique_ptr<CopyFilesModel>> parts(count);
        const auto mergeOne = [&](size_t index) {
            if (model.IsCancelled()) {
                return;
            }
            auto part = std::make_unique<CopyFilesModel>();
            part->SetSideRoots(roots[0], roots[1], roots[2]);
            part->settings = model.settings;
            part->mergeWriter = model.mergeWriter;
            MergeFilesItem(*part, registry, model.settings, model.mergeWriter)
                .Perform(model.plan[batch + index]);
            // Tasks may finish in any order, so the shown status is that of the merge that
            // reported last.
            model.SetStatus(part->GetStatus());
            parts[index] = std::move(part);
        };
        if (engine::GetEngineParallelTasks()) {
            // Returns after every task has ended, so the loop below reads finished parts that
            // nobody writes to any more.
            tbb::parallel_for(size_t(0), count, mergeOne);
        } else {
            for (size_t index = 0; index < count; ++index) {
                mergeOne(index);
            }
        }
        for (const std::unique_ptr<CopyFilesModel>& part : parts) {
            if (!part) {
                continue;
            }
            // Walks the slots by index and not by finishing time, which is what puts the lines in
            // plan order.
            for (size_t line = 0; line < part->log.Count(); ++line) {
                model.log.Append(part->log.GetItem(line));
            }
            for (CopyFilesRowMark& mark : part->TakeMarks()) {
                model.AddMark(mark.node, mark.flags, std::move(mark.comment));
            }
        }
    }
    return end;
}

} // namespace

// Hands the plan's entries to their performers, one after another except for runs of merges.
// Whichever way the loop ends, the written files are synced and then the final state is set. Just
// a cancel gives kStopped; another exception ends the loop with an error line and leaves
// kFinished.
void RunCopyPlan(CopyFilesModel& model, VirtualFileSystemRegistry& registry) {
    model.SetThreadState(CopyFilesModel::kRunning);
    int32_t final = CopyFilesModel::kFinished;
    try {
        model.log.Append(CopyFilesLogItem(Msg(stringid::kCopyRunStarted, u"Started")));
        CopyFilesItem copy(model, registry);
        DeleteFilesItem remove(model, registry);
        SkipFilesItem skip(model, registry);
        // The step is not in the loop's head because merges take several entries at once. For
        // copy, merge, merge, delete the index goes 0, 1, 3, 4.
        for (size_t next = 0; next < model.plan.size();) {
            if (model.IsCancelled()) {
                throw CopyFilesException(2);
            }
            const CopyFilesPlanEntry& entry = model.plan[next];
            if (entry.kind == CopyFilesOperation::kMerge) {
                next = RunMergeEntries(model, registry, next);
                continue;
            }
            ++next;
            switch (entry.kind) {
            case CopyFilesOperation::kCopy:
                copy.Perform(entry);
                break;
            case CopyFilesOperation::kDelete:
                remove.Perform(entry);
                break;
            case CopyFilesOperation::kSkip:
                skip.Perform(entry);
                break;
            case CopyFilesOperation::kMark:
                // A marked entry changes no files: the row is marked as not done with the conflict
                // comment, and a warning goes to the log.
                if (entry.node) {
                    model.AddMark(entry.node, kRowMarkNotDone,
                                  base::LoadResourceString(stringid::kMergeConflictComment));
                    // The warning needs one name, so the first side that has an item gives it.
                    int side = entry.node->HasItem(0) ? 0 : entry.node->HasItem(1) ? 1 : 2;
                    model.log.Append(CopyFilesLogItem(
                        CopyFilesLogItem::kWarning, base::LoadResourceString(stringid::kMergeMarkedConflict),
                        entry.node->items[static_cast<size_t>(side)].GetBasename()));
                }
                break;
            default:
                break;
            }
        }
    } catch (const CopyFilesException&) {
        model.log.Append(
            CopyFilesLogItem(CopyFilesLogItem::kWarning, Msg(stringid::kCopyCancelled, u"Cancelled"), {}));
        final = CopyFilesModel::kStopped;
    } catch (const base::Win32Exception& error) {
        model.log.Append(CopyFilesLogItem(CopyFilesLogItem::kError,
                                          Msg(stringid::kCopyFailed, u"Could not copy"), {},
                                          ShortMessage(error)));
    } catch (const std::exception& error) {
        model.log.Append(CopyFilesLogItem(CopyFilesLogItem::kError,
                                          Msg(stringid::kCopyFailed, u"Could not copy"), {},
                                          base::ToWideFromString(error.what())));
    }
    // Runs after a cancel or an error too, because the files copied before it stay in place and
    // still have to reach the disk.
    SyncWrittenFileSystems(model);
    // The last touch of the model: the dialog may end the run's life as soon as it sees this.
    model.SetThreadState(final);
}

} // namespace ondrix::konfa
