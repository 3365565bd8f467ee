// Operations on local files: copying, replacing and deleting, with failures and cancelling reported.
#pragma once

// The operating-system work of the local file system: files written beside their target and renamed
// into place, copies, removal of trees, the trash, extended attributes, and what the host says about
// cancellation and data streams.

#include "interfaces/Konfa70VFS.h"
#include "plugins/fsprovider/misc/Handles.h"
#include "plugins/fsprovider/misc/Helpers.h"

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace ondrix::fsprovider {

// The HRESULT a cancelled operation reports (ERROR_OPERATION_ABORTED).
inline constexpr HRESULT kCancelled = HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);

// Extended attributes in this namespace are the data streams of a file.
inline constexpr char kStreamAttributePrefix[] = "user.";
// The largest value an extended attribute may hold.
inline constexpr size_t kMaxStreamSize = 65536;

// A failure of an operating-system call: the HRESULT and, where one path is to blame, that path.
struct LocalFailure {
    HRESULT result = S_OK;
    std::string path;
};

// Where a host answers questions: cancellation (IHostProgress::get_Abandoned) and configuration values
// (IHostConfig). A null host answers "not cancelled" and the default.
bool IsAbandoned(IUnknown* host);
int32_t ReadHostLong(IUnknown* host, const char16_t* name, int32_t fallback);
// Whether data streams are switched on: the host value "IterateStreams" is not 0.
bool DataStreamsEnabled(IUnknown* host);

// The file `path` names after symbolic links, for writing in its place; `path` itself when it is no
// link or leads nowhere.
std::string ResolveForReplacement(const std::string& path);

// Whether a name is that of a file written beside its target (".kfatmp-" and six characters): such files
// are never listed, and those whose writer was killed are removed by the next writer in their folder.
bool IsTemporaryFileName(const char* name);

// A new file being written beside `target`: created in the target's folder without a name (or, where
// the file system cannot, under a private one), put in the target's place whole by Commit, removed by
// Discard (and by the destructor unless committed).
class ReplacementFile {
public:
    enum class Mode {
        Replace,   // take the target's place, whether or not it exists
        CreateNew, // fail at Commit when the target exists by then
    };

    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file (read and write). With an existing target the new file takes the
    // target's permission bits, owner (where allowed) and extended attributes; a new file gets the
    // default permissions, unless the caller gives it its own (modeGiven). Refuses a target the user may
    // not write, a folder and anything but a regular file.
    HRESULT Create(const std::string& target, Mode mode, bool modeGiven = false);
    int Descriptor() const { return m_fd.Get(); }
    const std::string& Target() const { return m_target; }
    // Flushes the data to the disk, closes and renames the file into place. With flushNew false a file
    // that takes no existing file's place is renamed unflushed (its caller syncs the file system later).
    HRESULT Commit(bool flushNew = true);
    // Closes and removes the temporary file; the target stays as it was.
    void Discard() noexcept;
    bool IsOpen() const { return !m_fd.IsNone(); }

private:
    HRESULT CommitUnnamed();

    OsHandle m_fd;
    std::string m_temporary;
    std::string m_target;
    Mode m_mode = Mode::Replace;
    bool m_targetExisted = false;
    // Made with O_TMPFILE: no name until Commit links one.
    bool m_unnamed = false;
};

// Opens an existing regular file in place. `flags` are open(2) access flags. A folder is refused with
// ERROR_ACCESS_DENIED, a socket or device with ERROR_NOT_SUPPORTED (reading them could block or never
// end), and so is a pipe unless `pipeForReading` allows one opened read-only: a user who names a pipe
// ("konfa <(cmd1) <(cmd2)") means its bytes. A pipe whose writer sends nothing within
// kPipeWriterWaitMilliseconds fails with ERROR_TIMEOUT.
// With `opened`, what the opened file's descriptor says about it (fstat) is stored there.
// `examinedAsFile` says that the caller found the path to be a plain file (through links) a moment ago;
// the look at the path before the open is then left out, while the look at the opened descriptor still
// refuses whatever is no file to read.
constexpr int kPipeWriterWaitMilliseconds = 2000;
HRESULT OpenRegularFile(const std::string& path, int flags, OsHandle& fd, bool pipeForReading = false,
                        struct stat* opened = nullptr, bool examinedAsFile = false);

// Copies a local file to a new file beside the target, then renames it into place. The copy keeps the
// source's permission bits, extended attributes and modification time. `keepGoing` is asked after every
// chunk; when it answers false the copy stops with kCancelled. A cancelled or failed copy leaves the
// target as it was, and a copy killed half way leaves nothing under the target's name. `failIfExists`
// refuses an existing target (ERROR_FILE_EXISTS); a target whose name is free is refused the same way
// when a file took the name meanwhile. With deferNewFileSync a new file is not flushed (see
// kCopyFileDeferNewFileSync).
HRESULT CopyLocalFile(const std::string& source, const std::string& target, bool failIfExists,
                      const std::function<bool()>& keepGoing, LocalFailure& failure,
                      bool deferNewFileSync = false);

// Removes a file, a symbolic link or a folder with everything in it. Symbolic links are removed, never
// followed, so nothing outside the tree is touched. `keepGoing` is asked before every entry; false stops
// with kCancelled (what was removed stays removed).
HRESULT RemoveTree(const std::string& path, const std::function<bool()>& keepGoing, LocalFailure& failure);

// Moves the item to the user's trash (freedesktop trash). With `recursive` false a folder that is not
// empty is refused (ERROR_DIR_NOT_EMPTY).
HRESULT MoveToTrash(const std::string& path, bool recursive);

// Copies every extended attribute of `from` that `to` accepts.
void CopyExtendedAttributes(int from, int to);

// The data streams (user extended attributes) of a file: names without the prefix, with their sizes.
struct DataStreamInfo {
    std::string name;
    uint64_t size = 0;
};
HRESULT ListDataStreams(const std::string& file, std::vector<DataStreamInfo>& streams);

// The process's file-creation mask.
mode_t CurrentUmask();

} // namespace ondrix::fsprovider
