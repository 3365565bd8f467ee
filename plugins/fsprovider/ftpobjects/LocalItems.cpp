// The local file system's files, folders and folder listings.
#include "plugins/fsprovider/ftpobjects/LocalItems.h"

#include "platform/Utf.h"
#include "plugins/fsprovider/ftpobjects/FileStream.h"
#include "plugins/fsprovider/ftpobjects/LocalOperations.h"
#include "plugins/fsprovider/interfaceimpl/ClassIds.h"
#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/misc/ComObjects.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ondrix::fsprovider {

using platform::ComPtr;
using platform::GuardedCall;
using platform::HResultFromErrno;
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

namespace {

// The find record of the entry `name` of the folder open as `folder`.
bool FillFindDataAt(int folder, const std::string& name, unsigned char type, FindData& data) {
    // The record is cleared and named before the look at the disk, so the fallback at the end has
    // only the attributes to add and still returns a usable entry.
    data = FindData{};
    data.name = Utf8ToUtf16(name);
    if (StatIntoFindData(folder, name.c_str(), data)) {
        return true;
    }
    // This test reads the errno the failed look left behind, so no other call may come between the
    // two. Only a vanished entry is dropped; every other failure still lists the name.
    if (errno == ENOENT) {
        return false; // gone meanwhile
    }
    // Listed but not examinable (a folder that may be read but not searched): what the listing says.
    data.attributes = AttributesFromMode(type == DT_DIR ? S_IFDIR : S_IFREG, type == DT_LNK, data.name);
    return true;
}

// The steady clock does not jump when the system time is set, so the difference of two readings is
// a true age. A single reading means nothing by itself.
int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// `item` is written before anything else and must not be null; it stays null when making or
// filling the object fails. The item is filled before the query, so no caller gets hold of one
// without its path and attributes.
template <class T>
HRESULT CreateItem(const std::u16string& location, const FindData& record, const IID& iid, void** item,
                   IHostUI* host) {
    *item = nullptr;
    return GuardedCall([&]() -> HRESULT {
        auto object = MakeComObject<T>();
        object->InitializeItem(location, record, host);
        return object->QueryInterface(iid, item);
    });
}

} // namespace

// A record with a name is an entry of the folder `location`; one without a name means that
// `location` is itself the full path. With "/home/a" and "b.txt" the full path is "/home/a/b.txt"
// and the name offset 8, the index of the "b".
void IFileSystemItemImpl::InitializeItem(const std::u16string& location, const FindData& record,
                                         IHostUI* host) {
    if (!record.name.empty()) {
        m_fullPath = location;
        AppendSeparatorIfNeeded(m_fullPath);
        m_nameOffset = m_fullPath.size();
        m_fullPath += record.name;
    } else {
        m_fullPath = location;
        // The name starts where the path's prefix ends. get_Basename and get_Location both cut at
        // this offset, so the two parts always belong to the same path.
        m_nameOffset = PathPrefixLength(location);
    }
    m_attributes = record.attributes;
    m_size = record.size;
    m_modified = FileTimeFromTicks(record.lastWriteTime);
    m_host = host;
    m_isDataStream = record.isDataStream;
    if (m_isDataStream) {
        // The full path must end in one separator character and the stream's name, or the cut
        // below goes wrong. "/d/a.txt:s1" has 11 characters; less 2 for "s1" and 1 for the colon,
        // the first 8 remain, "/d/a.txt".
        m_streamName = record.streamName;
        // file:stream, the stream's name being the end of the full path.
        m_streamFile = m_fullPath.substr(0, m_fullPath.size() - m_streamName.size() - 1);
    }
}

// The name getters end here, so they share one null check, and ClassId() makes the error name the
// file or the folder class as the case may be.
HRESULT IFileSystemItemImpl::CopyOut(const std::u16string& text, BSTR* out) {
    if (!out) {
        return ReportNullPointer(ClassId(), IID_IFileSystemItem);
    }
    return CopyOutText(text, out);
}

// A data stream is kept as an extended attribute and has no mode or times of its own, so changes
// to these must go to the file that carries it.
std::u16string IFileSystemItemImpl::AttributePath() const {
    return m_isDataStream ? m_streamFile : m_fullPath;
}

HRESULT IFileSystemItemImpl::get_ModificationTime(FILETIME* fileTime) {
    if (!fileTime) {
        return ReportNullPointer(ClassId(), IID_IFileSystemItem);
    }
    *fileTime = m_modified;
    return S_OK;
}

HRESULT IFileSystemItemImpl::get_Attributes(uint32_t* attributes) {
    if (!attributes) {
        return ReportNullPointer(ClassId(), IID_IFileSystemItem);
    }
    *attributes = m_attributes;
    return S_OK;
}

HRESULT IFileSystemItemImpl::put_Attributes(uint32_t attributes) {
    return GuardedCall([&]() -> HRESULT {
        std::u16string path = AttributePath();
        std::string bytes = Utf16ToUtf8(path);
        struct stat st {};
        // stat follows links, and so does the chmod below: for a link, both the mode read and the
        // mode changed are those of its target.
        if (::stat(bytes.c_str(), &st) != 0) {
            HRESULT hr = HResultFromErrno(errno);
            return ReportError(ClassId(), IID_IFileSystemItem, hr,
                               FormatErrorMessage(IDS_OPEN_FOR_IO_FAILED, hr, {m_fullPath}));
        }
        // Only the read-only bit has a meaning here, and only for files: it takes away (or gives back the
        // owner's) write permission.
        if (!S_ISDIR(st.st_mode)) {
            mode_t mode = st.st_mode & 07777;
            // Setting read-only turns 0644 into 0444. Clearing it turns 0444 into 0644, while a
            // mode such as 0664, which has a write bit already, stays as it is. Write permission
            // taken from group and others is not given back, since the earlier mode is not
            // remembered.
            mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t{0222})
                            : (mode & 0222)                        ? mode
                                                                   : (mode | S_IWUSR);
            // An unchanged mode skips chmod, which only the owner or a privileged process may
            // call. Setting the state a file already has therefore succeeds for others too.
            if (wanted != mode && ::chmod(bytes.c_str(), wanted) != 0) {
                HRESULT hr = HResultFromErrno(errno);
                return ReportError(ClassId(), IID_IFileSystemItem, hr,
                                   FormatErrorMessage(IDS_OPEN_FOR_IO_FAILED, hr, {m_fullPath}));
            }
        }
        // Reached only when the disk needed no change or took it, so a failed call leaves the
        // cached attributes as they were.
        m_attributes = attributes;
        return S_OK;
    });
}

HRESULT IFileSystemItemImpl::get_Basename(BSTR* basename) {
    // The offset is clamped to the path's length because substr throws when it starts beyond the
    // end; the name is then empty.
    return GuardedCall(
        [&] { return CopyOut(m_fullPath.substr(std::min(m_nameOffset, m_fullPath.size())), basename); });
}

HRESULT IFileSystemItemImpl::get_Location(BSTR* location) {
    return GuardedCall([&] {
        std::u16string text;
        // The part before the name still ends in its separator: "/home/a/b.txt" gives "/home/a/",
        // returned as "/home/a". A root path keeps its separator, as "/" would otherwise become
        // empty. A name offset of 0 means there is no parent part, and the location is empty.
        if (m_nameOffset > 0) {
            text = m_fullPath.substr(0, m_nameOffset);
            if (!IsRootPath(text)) {
                text.pop_back();
            }
        }
        return CopyOut(text, location);
    });
}

HRESULT IFileSystemItemImpl::get_FullPath(BSTR* fullPath) {
    return GuardedCall([&] { return CopyOut(m_fullPath, fullPath); });
}

// A data stream is removed as an attribute whatever the flags say. Otherwise `recursive` removes a
// whole tree; without it, `neverPrompt` limits the call to files, and its absence also admits an
// empty folder. Each branch notes the failing path, which the common end puts into the message.
HRESULT IFileSystemItemImpl::Delete(VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) {
    return GuardedCall([&]() -> HRESULT {
        LocalFailure failure;
        HRESULT hr = S_OK;
        if (m_isDataStream) {
            if (::removexattr(Utf16ToUtf8(m_streamFile).c_str(),
                              (kStreamAttributePrefix + Utf16ToUtf8(m_streamName)).c_str()) != 0) {
                // ENODATA means that the file has no such attribute. To the host the stream is a
                // file, so this becomes file not found.
                hr = errno == ENODATA ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : HResultFromErrno(errno);
                failure = {hr, Utf16ToUtf8(m_fullPath)};
            }
        } else if (neverPrompt != VARIANT_FALSE && recursive == VARIANT_FALSE) {
            // A file only: a folder is refused as the system refuses deleting a folder as a file.
            if (::unlink(Utf16ToUtf8(m_fullPath).c_str()) != 0) {
                hr = HResultFromErrno(errno);
                failure = {hr, Utf16ToUtf8(m_fullPath)};
            }
        } else if (recursive == VARIANT_FALSE) {
            std::string path = Utf16ToUtf8(m_fullPath);
            struct stat st {};
            // lstat looks at a link itself, so a link to a folder is unlinked and the folder
            // behind it stays. rmdir refuses a folder that is not empty, which is what keeps this
            // branch from deleting contents.
            int result = ::lstat(path.c_str(), &st) != 0 ? -1
                         : S_ISDIR(st.st_mode)           ? ::rmdir(path.c_str())
                                                         : ::unlink(path.c_str());
            if (result != 0) {
                hr = HResultFromErrno(errno);
                failure = {hr, path};
            }
        } else {
            // Removed for good, not moved to the trash. Links inside are removed, never followed.
            IHostUI* host = m_host.Get();
            // The callback is asked before each entry inside the folder, and entries removed
            // before a cancel stay removed. Without a host, IsAbandoned is false and the removal
            // runs to its end. The borrowed host pointer is good for the call because m_host holds
            // it.
            hr = RemoveTree(
                Utf16ToUtf8(m_fullPath), [host] { return !IsAbandoned(host); }, failure);
        }
        if (SUCCEEDED(hr)) {
            return S_OK;
        }
        if (hr == kCancelled) {
            return ReportError(ClassId(), IID_IFileSystemItem, hr, LoadMessage(IDS_OPERATION_CANCELLED));
        }
        return ReportError(ClassId(), IID_IFileSystemItem, hr,
                           FormatErrorMessage(IDS_DELETE_FAILED, hr, {Utf8ToUtf16(failure.path)}));
    });
}

const CLSID& CWin32FileObject::ClassId() const {
    return CLSID_Win32File;
}

// The 64-bit size is handed out in two halves, this one and get_SizeHigh. A file of 5 GiB,
// 5368709120 bytes, gives 1073741824 here and 1 there, and the caller puts them together as high *
// 2^32 + low.
HRESULT CWin32FileObject::get_Size(uint32_t* size) {
    if (!size) {
        return ReportNullPointer(CLSID_Win32File, IID_IFile);
    }
    *size = (m_attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : static_cast<uint32_t>(m_size);
    return S_OK;
}

HRESULT CWin32FileObject::get_SizeHigh(uint32_t* sizeHigh) {
    if (!sizeHigh) {
        return ReportNullPointer(CLSID_Win32File, IID_IFile);
    }
    *sizeHigh = (m_attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : static_cast<uint32_t>(m_size >> 32);
    return S_OK;
}

HRESULT CWin32FileObject::Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) {
    return GuardedCall([&]() -> HRESULT {
        if (!stream) {
            return ReportNullPointer(CLSID_Win32File, IID_IFile);
        }
        *stream = nullptr;
        // Access with neither the read nor the write bit is refused before the disk is touched, so
        // a bad mode cannot create or truncate anything.
        if ((desiredAccess & (kGenericRead | kGenericWrite)) == 0) {
            return ReportError(CLSID_Win32File, IID_IFile, E_INVALIDARG,
                               LoadMessage(IDS_INVALID_OPEN_MODE, {m_fullPath}));
        }
        // The fresh examination is taken while the arguments are evaluated, so even an open that
        // fails uses it up and a retry looks at the path again. Opening a data stream leaves it
        // alone.
        HRESULT hr = m_isDataStream
                         ? OpenDataStream(Utf16ToUtf8(m_streamFile), Utf16ToUtf8(m_streamName), desiredAccess,
                                          creationDisposition, stream)
                         : OpenLocalFileStream(Utf16ToUtf8(m_fullPath), desiredAccess, creationDisposition,
                                               stream, TakeFreshExamination());
        if (FAILED(hr)) {
            return ReportError(CLSID_Win32File, IID_IFile, hr,
                               FormatErrorMessage(IDS_OPEN_FOR_IO_FAILED, hr, {m_fullPath}));
        }
        return S_OK;
    });
}

void CWin32FileObject::NoteExaminedNow() {
    m_examinedAt.store(SteadyNanoseconds());
}

bool CWin32FileObject::TakeFreshExamination() {
    // A host binds a file and opens it at once (every stream it reads is opened so): the look at the path
    // that made the record is as recent as the one the open would make. A record older than this, or a
    // second open, looks again.
    constexpr int64_t kFreshFor = 100'000'000; // 0.1 s
    // The exchange reads and clears in one step, so of two threads opening the same item only one
    // can get the time. A time noted 40 ms ago passes the test below, one of 250 ms does not, and
    // 0 never does.
    const int64_t examinedAt = m_examinedAt.exchange(0);
    return examinedAt != 0 && SteadyNanoseconds() - examinedAt < kFreshFor &&
           m_attributes != INVALID_FILE_ATTRIBUTES &&
           (m_attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

HRESULT CWin32FileObject::put_ModificationTime(FILETIME modificationTime) {
    return GuardedCall([&]() -> HRESULT {
        struct timespec times[2]{};
        // The access time is left as it is; only the second element, the modification time, is
        // written.
        times[0].tv_nsec = UTIME_OMIT;
        int64_t seconds = 0;
        uint32_t nanoseconds = 0;
        UnixTimeFromTicks(TicksFromFileTime(modificationTime), seconds, nanoseconds);
        times[1].tv_sec = static_cast<time_t>(seconds);
        times[1].tv_nsec = static_cast<long>(nanoseconds);
        if (::utimensat(AT_FDCWD, Utf16ToUtf8(AttributePath()).c_str(), times, 0) != 0) {
            HRESULT hr = HResultFromErrno(errno);
            return ReportError(CLSID_Win32File, IID_IFileSystemItemExt, hr,
                               FormatErrorMessage(IDS_OPEN_FOR_IO_FAILED, hr, {m_fullPath}));
        }
        return S_OK;
    });
}

HRESULT CWin32FileObject::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_IFileSystemItem || iid == IID_IFileSystemItemIcon || iid == IID_IFile ? S_OK : S_FALSE;
}

const CLSID& CWin32FolderObject::ClassId() const {
    return CLSID_Win32Folder;
}

// Entries are first gathered in `found` and reach the caller only after the folder was read to its
// end, so a failure half way yields an empty list, not a partial one. Streams need a second pass,
// as their names can be checked only against the complete set of real names.
HRESULT CWin32FolderObject::ReadContents(std::vector<FindData>& entries) {
    entries.clear();
    std::string path = Utf16ToUtf8(m_fullPath);
    // An empty path stands for the current folder, which opendir would refuse under an empty name.
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (!dir) {
        // A folder that is not there, like a missing folder on the way to it, is a path not found.
        HRESULT hr = errno == ENOENT ? HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) : HResultFromErrno(errno);
        return ReportError(CLSID_Win32Folder, IID_IFolder, hr,
                           FormatErrorMessage(IDS_READ_FOLDER_FAILED, hr, {m_fullPath}));
    }
    bool iterateStreams = DataStreamsEnabled(m_host.Get());
    std::vector<FindData> found;
    std::set<std::u16string> names;
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is reset before each call because the work on the previous entry may have set it.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            // Kept in a variable because closedir may change errno before the failure is reported.
            error = errno;
            break;
        }
        // A file still being written beside its target, or left by a writer that was killed, is no item.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0 ||
            IsTemporaryFileName(entry->d_name)) {
            continue;
        }
        FindData record;
        if (FillFindDataAt(::dirfd(dir), entry->d_name, entry->d_type, record)) {
            if (iterateStreams) {
                names.insert(record.name);
            }
            found.push_back(std::move(record));
        }
    }
    ::closedir(dir);
    if (error != 0) {
        HRESULT hr = HResultFromErrno(error);
        return ReportError(CLSID_Win32Folder, IID_IFolder, hr,
                           FormatErrorMessage(IDS_READ_FOLDER_FAILED, hr, {m_fullPath}));
    }
    if (!iterateStreams) {
        entries = std::move(found);
        return S_OK;
    }
    std::u16string prefix = m_fullPath;
    AppendSeparatorIfNeeded(prefix);
    for (FindData& record : found) {
        bool isFile = (record.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)) == 0;
        std::u16string filePath = prefix + record.name;
        // This copy is needed because `record` is moved into the list on the next line, while the
        // stream enumeration still wants the file's data.
        FindData file = record;
        entries.push_back(std::move(record));
        if (iterateStreams && isFile) {
            std::vector<FindData> streams;
            if (FAILED(EnumerateDataStreams(filePath, file, streams, IID_IFolder))) {
                // The file is listed without its streams; the failure leaves no error behind.
                ::SetErrorInfo(0, nullptr);
                continue;
            }
            // Streams follow their file directly. If a.txt has a stream s1 and the folder also
            // holds a real file called a.txt:s1, that name is listed once, as the real file.
            for (FindData& stream : streams) {
                // A real entry of the same name wins: a colon is an ordinary character of a name.
                if (!names.contains(stream.name)) {
                    entries.push_back(std::move(stream));
                }
            }
        }
    }
    return S_OK;
}

HRESULT CWin32FolderObject::get_Contents(IFolderContents** contents) {
    return GuardedCall([&]() -> HRESULT {
        if (!contents) {
            return E_POINTER;
        }
        *contents = nullptr;
        std::vector<FindData> entries;
        HRESULT hr = ReadContents(entries);
        if (FAILED(hr)) {
            return hr;
        }
        // Making the listing object has a result of its own, so that its failure gets a message
        // here. A failure of ReadContents was already reported there and is passed on unchanged.
        hr = GuardedCall([&]() -> HRESULT {
            auto object = MakeComObject<CWin32FolderContentsObject>();
            object->Initialize(m_fullPath, std::move(entries), m_host.Get());
            return QueryOut(object, contents);
        });
        if (FAILED(hr)) {
            return ReportError(CLSID_Win32Folder, IID_IFolder, hr,
                               FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, hr));
        }
        return S_OK;
    });
}

HRESULT CWin32FolderObject::Create(VARIANT_BOOL createHierarchy) {
    return GuardedCall([&]() -> HRESULT {
        if (createHierarchy != VARIANT_FALSE) {
            return CreateFolderHierarchy(m_fullPath);
        }
        // Only the last part of the path is created, so a missing parent is a failure. The
        // process's umask is taken off 0777: with 022 the folder gets 0755.
        if (::mkdir(Utf16ToUtf8(m_fullPath).c_str(), 0777) != 0) {
            HRESULT hr = errno == EEXIST ? HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) : HResultFromErrno(errno);
            return ReportError(CLSID_Win32Folder, IID_IFolder, hr,
                               FormatErrorMessage(IDS_CREATE_FOLDER_FAILED, hr, {m_fullPath}));
        }
        return S_OK;
    });
}

// S_FALSE counts as success, so callers must compare the answer with S_OK and not use SUCCEEDED.
HRESULT CWin32FolderObject::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_IFileSystemItem || iid == IID_IFolder ? S_OK : S_FALSE;
}

void CWin32FolderContentsObject::Initialize(std::u16string folderPath, std::vector<FindData> entries,
                                            IHostUI* host) {
    m_folderPath = std::move(folderPath);
    m_entries = std::move(entries);
    m_host = host;
}

// The count is capped at INT32_MAX, the largest value the signed result can hold.
HRESULT CWin32FolderContentsObject::get_Count(int32_t* count) {
    if (!count) {
        return ReportNullPointer(CLSID_Win32FolderContents, IID_IFolderContents);
    }
    *count = static_cast<int32_t>(std::min<size_t>(m_entries.size(), INT32_MAX));
    return S_OK;
}

HRESULT CWin32FolderContentsObject::get_Item(int32_t index, IFileSystemItem** item) {
    return GuardedCall([&]() -> HRESULT {
        if (!item) {
            return ReportNullPointer(CLSID_Win32FolderContents, IID_IFolderContents);
        }
        *item = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) {
            return ReportError(CLSID_Win32FolderContents, IID_IFolderContents, E_INVALIDARG,
                               LoadMessage(IDS_INVALID_INDEX));
        }
        // Each call makes a new item from the stored record without looking at the disk, so asking
        // twice for one index gives two objects. File items are made without the fresh-examination
        // mark, because the listing may be old by now; their first open examines the path.
        const FindData& record = m_entries[static_cast<size_t>(index)];
        void* raw = nullptr;
        HRESULT hr =
            (record.attributes & FILE_ATTRIBUTE_DIRECTORY)
                ? CreateWin32FolderObject(m_folderPath, record, IID_IFileSystemItem, &raw, m_host.Get())
                : CreateWin32FileObject(m_folderPath, record, IID_IFileSystemItem, &raw, m_host.Get());
        if (FAILED(hr)) {
            return ReportError(
                CLSID_Win32FolderContents, IID_IFolderContents, hr,
                FormatErrorMessage(IDS_CREATE_ITEM_FAILED, hr, {Decimal(index), m_folderPath}));
        }
        *item = static_cast<IFileSystemItem*>(raw);
        return S_OK;
    });
}

HRESULT CWin32FolderContentsObject::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_IFolderContents ? S_OK : S_FALSE;
}

HRESULT CreateWin32FileObject(const std::u16string& location, const FindData& record, const IID& iid,
                              void** item, IHostUI* host, bool examinedNow) {
    *item = nullptr;
    return GuardedCall([&]() -> HRESULT {
        auto object = MakeComObject<CWin32FileObject>();
        object->InitializeItem(location, record, host);
        // The time must be noted before the object is handed out, as the caller may open it at
        // once. The 0.1 s run from here, not from the moment the record was read, so the flag
        // belongs only to a record read immediately before.
        if (examinedNow) {
            object->NoteExaminedNow();
        }
        return object->QueryInterface(iid, item);
    });
}

HRESULT CreateWin32FolderObject(const std::u16string& location, const FindData& record, const IID& iid,
                                void** item, IHostUI* host) {
    return CreateItem<CWin32FolderObject>(location, record, iid, item, host);
}

} // namespace ondrix::fsprovider
