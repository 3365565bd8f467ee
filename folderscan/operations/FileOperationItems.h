// The performers of a batch's plan entries (copy, delete, skip) and the run of a whole plan.
#pragma once

#include "folderscan/operations/CopyFilesModel.h"

#include <cstdint>
#include <string>

// The performers of a batch's plan entries and the work loop that runs a whole plan. Every file-system
// access goes through the file-system registry; each failure of one file or folder is a log line and a
// row mark, and the run goes on. Only a cancel (at a question, or by the cancel event) ends a run early.
// Destinations are built from listing names that archives, servers and version control supply: a name that
// could lead outside the target folder is refused (and, in a copy to or from a plug-in file system, one
// holding a line break), and locally no symbolic link among the destination's folders is followed out of it.
// Links inside a copied folder are copied as links, never entered.

namespace ondrix::konfa {

class VirtualFileSystemRegistry;

// Ends a run: 1 the user cancelled at a question, 2 the cancel event was seen.
class CopyFilesException {
public:
    explicit CopyFilesException(uint32_t code) : code(code) {}
    virtual ~CopyFilesException() = default;
    uint32_t code;
};

// The marks a run leaves on its rows (the bookmark flags within 0x7E).
inline constexpr uint32_t kRowMarkNotDone = 0x20;
inline constexpr uint32_t kRowMarkCopiedUp = 0x48;
inline constexpr uint32_t kRowMarkCopiedDown = 0x44;
inline constexpr uint32_t kRowMarkMerged = 0x42;
inline constexpr uint32_t kRowMarkDeleted = 0x50;

class FilesOperationItem {
public:
    FilesOperationItem(CopyFilesModel& model, VirtualFileSystemRegistry& registry)
        : m_model(model), m_registry(registry) {}
    virtual ~FilesOperationItem() = default;
    virtual void Perform(const CopyFilesPlanEntry& entry) = 0;

protected:
    void Log(int32_t kind, uint32_t message, const std::u16string& subject);
    void LogError(uint32_t message, const std::u16string& subject, const std::u16string& detail);
    // Makes sure the folder (or, without wholePath, the path's parent folder) exists, missing parents
    // too; false after a log line when it cannot be made.
    bool CreateFolder(const std::u16string& path, const std::u16string& display, bool wholePath);
    // Deletes an existing item, recursively; false after a log line.
    bool DeleteExisting(const std::u16string& url);
    void CopyRowFile(const CopyFilesPlanEntry& entry);
    void CopyRowFolder(const CopyFilesPlanEntry& entry);
    // Copies one file, asking about an existing destination; whether it was copied.
    bool CopyWithPrompt(const std::u16string& source, const std::u16string& destination,
                        const std::u16string& display);
    bool CopyOneFile(const std::u16string& source, const std::u16string& destination,
                     const std::u16string& display, bool clearAttributes);
    // A symbolic link copied as a link (local folders only); whether it was.
    bool CopyLink(const std::u16string& source, const std::u16string& destination,
                  const std::u16string& display);
    // The destination of the entry's row under the target root, or none after an error line when a name
    // is refused or a local link among its folders leads out of the root. `display` gets the row's path
    // below the root.
    bool BuildRowDestination(const CopyFilesPlanEntry& entry, std::u16string& destination,
                             std::u16string& display);

    CopyFilesModel& m_model;
    VirtualFileSystemRegistry& m_registry;
    // The folder last found or made by CreateFolder: the files of a folder's walk all go into it, so it is
    // asked about once, not for every file (a delete forgets it).
    std::u16string m_confirmedFolder;
    // The folder whose file system the run last noted for its closing sync.
    std::string m_notedFolder;
};

class CopyFilesItem : public FilesOperationItem {
public:
    using FilesOperationItem::FilesOperationItem;
    void Perform(const CopyFilesPlanEntry& entry) override;
};

class DeleteFilesItem : public FilesOperationItem {
public:
    using FilesOperationItem::FilesOperationItem;
    void Perform(const CopyFilesPlanEntry& entry) override;
};

class SkipFilesItem : public FilesOperationItem {
public:
    using FilesOperationItem::FilesOperationItem;
    void Perform(const CopyFilesPlanEntry&) override {}
};

// The row's path below the side's folder, its names joined by "/", each taken from the side when the side
// holds the item, else from the first other side that does.
std::u16string RowDisplayPath(const ResultNode& node, int side);

// The work loop: state running, a start line, each entry in order (checking the cancel event before each),
// then state finished, or stopped when the run was cancelled. Merges of consecutive rows run on parallel
// tasks, their lines and marks joining the run's in plan order. Called on the copy thread, or directly.
void RunCopyPlan(CopyFilesModel& model, VirtualFileSystemRegistry& registry);

// Whether the local destination (an absolute path) lies under the local root with no symbolic link among
// the folders between them leading out of it. Folders that do not exist yet count as inside.
bool IsLocalDestinationInside(const std::u16string& root, const std::u16string& destination);

} // namespace ondrix::konfa
