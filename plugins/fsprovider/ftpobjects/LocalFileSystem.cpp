// The local file system object of the plug-in module.
#include "plugins/fsprovider/ftpobjects/LocalFileSystem.h"

#include "platform/Utf.h"
#include "platform/com/ClassFactory.h"
#include "plugins/fsprovider/ftpobjects/FileStream.h"
#include "plugins/fsprovider/ftpobjects/LocalItems.h"
#include "plugins/fsprovider/ftpobjects/LocalOperations.h"
#include "plugins/fsprovider/ftpobjects/SnapshotRevisions.h"
#include "plugins/fsprovider/interfaceimpl/ClassIds.h"
#include "plugins/fsprovider/interfaceimpl/RevisionObjects.h"
#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/misc/ComObjects.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ondrix::fsprovider {

using platform::Bstr;
using platform::ComPtr;
using platform::GuardedCall;
using platform::HResultFromErrno;
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

namespace {

// Ties a failure to this class and IFileSystem, so a method can return the result of this call
// directly as its own.
HRESULT Report(HRESULT result, const std::u16string& text) {
    return ReportError(CLSID_Win32FileSystem, IID_IFileSystem, result, text);
}

// A folder URL without trailing separators; the root stays as it is.
std::u16string NormaliseFolderUrl(std::u16string url) {
    // The length test keeps the last character even if it is a separator: "/docs//" becomes
    // "/docs", while "//" stops at "/".
    while (url.size() > 1 && IsPathSeparator(url.back())) {
        url.pop_back();
    }
    return url;
}

} // namespace

// Connecting succeeds even with a null host or one without IHostUI; m_host is then left empty. A
// later call replaces the host that the stream check, the item objects and the cancellation check
// use.
HRESULT CWin32FileSystemObject::Connect(IHost* host) {
    ComPtr<IHostUI> hostUi;
    if (host) {
        void* raw = nullptr;
        if (SUCCEEDED(host->QueryInterface(IID_IHostUI, &raw)) && raw) {
            // QueryInterface has already counted a reference for us, so the pointer is attached,
            // not assigned, which would count it twice.
            hostUi.Attach(static_cast<IHostUI*>(raw));
        }
    }
    m_host = hostUi;
    return S_OK;
}

// Tells whether a URL names a data stream of an existing regular file. The stream itself need not
// exist, which lets a new one be bound or copied to. The outputs may be null and are written only
// when the answer is true.
bool CWin32FileSystemObject::IsDataStreamPath(const std::u16string& url, std::u16string* file,
                                              std::u16string* stream) const {
    std::u16string filePart;
    std::u16string streamPart;
    if (!SplitStreamPath(url, filePart, streamPart) || !DataStreamsEnabled(m_host.Get())) {
        return false;
    }
    struct stat st {};
    // A name with a colon that exists is an ordinary item.
    if (::lstat(Utf16ToUtf8(url).c_str(), &st) == 0 || errno != ENOENT) {
        // Also reached when the lookup fails for another reason than a missing name, such as
        // EACCES: whether the item exists is then unknown, and the URL is treated as an ordinary
        // path. Since lstat does not follow links, a dangling link with a colon in its name counts
        // as existing.
        return false;
    }
    // Here stat follows links, so a link to a regular file can carry streams, while a folder or a
    // missing file cannot.
    if (::stat(Utf16ToUtf8(filePart).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    if (file) {
        *file = filePart;
    }
    if (stream) {
        *stream = streamPart;
    }
    return true;
}

// Looks the URL up, adjusts the record for snapshots and streams, splits off the parent location
// and creates the object. Failures come back as bare results; BindFolder and BindFile add the
// message with the URL.
HRESULT CWin32FileSystemObject::BindWin32Item(const std::u16string& url, bool mustExist, bool wantFolder,
                                              const IID& iid, void** item) {
    // Both kinds of item are created through this one call; examinedNow reaches file objects only.
    auto create = [&](const std::u16string& location, const FindData& record, bool examinedNow) {
        return wantFolder ? CreateWin32FolderObject(location, record, iid, item, m_host.Get())
                          : CreateWin32FileObject(location, record, iid, item, m_host.Get(), examinedNow);
    };
    std::u16string streamFile;
    std::u16string streamName;
    // A folder is never looked up as a stream, so the flag is false whenever wantFolder is set.
    bool isStream = !wantFolder && IsDataStreamPath(url, &streamFile, &streamName);
    FindData record;
    int error = 0;
    // For a stream the lookup goes to the file that carries it: attributes and times are the
    // file's, and size and name are replaced further down.
    if (!FillFindData(isStream ? streamFile : url, record, &error)) {
        if (mustExist) {
            return HResultFromErrno(error);
        }
        // Not there yet: an item of no attributes, size 0 and the time of binding, named by the URL.
        FindData fresh;
        uint64_t now = TicksFromFileTime(CurrentFileTime());
        fresh.creationTime = fresh.lastAccessTime = fresh.lastWriteTime = now;
        return create(url, fresh, false);
    }
    bool isFolder = (record.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // An item of the other kind is answered as not found even when mustExist is false, so an
    // existing file cannot be bound as a folder yet to be created, nor the reverse.
    if (isFolder != wantFolder) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // A file's copy in a snapshot is an earlier version: it is shown read-only.
    if (std::u16string live; !isFolder && ParseSnapshotPath(url, live)) {
        // FILE_ATTRIBUTE_NORMAL is valid only when no other attribute is set, so it has to go
        // before the read-only bit is added.
        record.attributes = (record.attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY;
    }
    if (isStream) {
        // The item's name keeps both parts: for "/docs/a.txt:note" it is "a.txt:note", while
        // streamName holds only "note".
        std::u16string wanted = url.substr(PathPrefixLength(url));
        std::vector<DataStreamInfo> streams;
        ListDataStreams(Utf16ToUtf8(streamFile), streams);
        // The listed names are UTF-8, so the wanted name is converted once before the search.
        std::string attributeName = Utf16ToUtf8(streamName);
        auto found = std::find_if(streams.begin(), streams.end(),
                                  [&](const DataStreamInfo& s) { return s.name == attributeName; });
        if (found == streams.end()) {
            // The file exists but the stream does not. Without mustExist it is bound as an empty
            // stream that still shows its file's times and attributes.
            if (mustExist) {
                return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            }
            record.size = 0;
        } else {
            record.size = found->size;
        }
        record.name = wanted;
        record.isDataStream = true;
        record.streamName = streamName;
    }
    // The prefix ends with the separator: "/docs/a.txt" gives "/docs/", cut to "/docs". For
    // "/a.txt" the prefix is the root itself, and cutting it would leave nothing.
    std::u16string location = url.substr(0, PathPrefixLength(url));
    if (!location.empty() && !IsRootPath(location)) {
        location.pop_back();
    }
    if (record.name.empty()) {
        // The root: the item is the URL itself.
        location = url;
    }
    // The flag is true for a plain item, whose own URL was just looked up, and false for a stream,
    // where the lookup was of the carrying file.
    return create(location, record, !isStream);
}

HRESULT CWin32FileSystemObject::BindFolder(BSTR url, VARIANT_BOOL mustExist, IFolder** folder) {
    return GuardedCall([&]() -> HRESULT {
        if (!folder) {
            return ReportNullPointer(CLSID_Win32FileSystem, IID_IFileSystem);
        }
        *folder = nullptr;
        std::u16string text = ToWString(url);
        // The trimmed URL is bound, but the error message quotes the text as the caller gave it.
        HRESULT hr = BindWin32Item(NormaliseFolderUrl(text), mustExist != VARIANT_FALSE, true, IID_IFolder,
                                   reinterpret_cast<void**>(folder));
        if (FAILED(hr)) {
            return Report(hr, FormatErrorMessage(IDS_OPEN_FAILED, hr, {text}));
        }
        return S_OK;
    });
}

HRESULT CWin32FileSystemObject::BindFile(BSTR url, VARIANT_BOOL mustExist, IFile** file) {
    return GuardedCall([&]() -> HRESULT {
        if (!file) {
            return ReportNullPointer(CLSID_Win32FileSystem, IID_IFileSystem);
        }
        *file = nullptr;
        std::u16string text = ToWString(url);
        HRESULT hr =
            BindWin32Item(text, mustExist != VARIANT_FALSE, false, IID_IFile, reinterpret_cast<void**>(file));
        if (FAILED(hr)) {
            return Report(hr, FormatErrorMessage(IDS_OPEN_FAILED, hr, {text}));
        }
        return S_OK;
    });
}

// CopyFile and CopyFileEx both end here. Ordinary paths take the local copy, data streams the copy
// through stream objects; both results then share the same translation and message.
HRESULT CWin32FileSystemObject::CopyFileWithProgress(const std::u16string& source,
                                                     const std::u16string& target, uint32_t copyFlags,
                                                     IContinueOperation* continueOperation) {
    HRESULT hr = S_OK;
    std::u16string failedPath;
    // One stream on either side is enough. A target stream that does not exist yet also qualifies,
    // provided its file does.
    if (IsDataStreamPath(source) || IsDataStreamPath(target)) {
        hr = CopyThroughStreams(this, source, target, continueOperation);
    } else {
        // Without a continue object the copy runs to its end. The answer starts as true, so a
        // get_Continue that fails without setting it does not stop the copy.
        auto keepGoing = [continueOperation] {
            if (!continueOperation) {
                return true;
            }
            VARIANT_BOOL answer = VARIANT_TRUE;
            continueOperation->get_Continue(&answer);
            return answer != VARIANT_FALSE;
        };
        LocalFailure failure;
        hr = CopyLocalFile(Utf16ToUtf8(source), Utf16ToUtf8(target), (copyFlags & kCopyFileFailIfExists) != 0,
                           keepGoing, failure, (copyFlags & kCopyFileDeferNewFileSync) != 0);
    }
    // Translated before the failure test, so that the returned result and the message text carry
    // the same code.
    if (hr == kCancelled) {
        // A copy the caller stops answers as the system's own copy does when its progress routine says so.
        hr = HRESULT_FROM_WIN32(ERROR_REQUEST_ABORTED);
    }
    if (FAILED(hr)) {
        return ReportError(CLSID_Win32FileSystem, IID_IFileSystem, hr,
                           FormatErrorMessage(IDS_COPY_FAILED, hr, {source, target}));
    }
    return S_OK;
}

HRESULT CWin32FileSystemObject::CopyFile(BSTR fromUrl, BSTR toUrl, IContinueOperation* continueOperation) {
    return GuardedCall(
        [&] { return CopyFileWithProgress(ToWString(fromUrl), ToWString(toUrl), 0, continueOperation); });
}

HRESULT CWin32FileSystemObject::CopyFileEx(BSTR fromUrl, BSTR toUrl, uint32_t copyFlags,
                                           IContinueOperation* continueOperation) {
    return GuardedCall([&] {
        return CopyFileWithProgress(ToWString(fromUrl), ToWString(toUrl), copyFlags, continueOperation);
    });
}

// Tries the names kfatmp0 to kfatmp99 beside the given URL, and reserves the first free one by
// creating it.
HRESULT CWin32FileSystemObject::get_TemporaryFileName(BSTR url, BSTR* temporaryUrl) {
    return GuardedCall([&]() -> HRESULT {
        if (!temporaryUrl) {
            return ReportNullPointer(CLSID_Win32FileSystem, IID_IFileSystem);
        }
        *temporaryUrl = nullptr;
        std::u16string text = ToWString(url);
        std::u16string folder = GetParentPath(text);
        AppendSeparatorIfNeeded(folder);
        // If all 100 names fail, the caller gets E_FAIL, and only the message shows the last
        // attempt's cause.
        HRESULT hr = E_FAIL;
        HRESULT cause = E_FAIL; // what the last attempt met, for the message
        for (int n = 0; n < 100; ++n) {
            std::u16string candidate = folder + u"kfatmp" + Decimal(n);
            // O_EXCL makes the test for a free name and its creation one step: of two callers
            // trying the same name, one gets EEXIST and moves on. Mode 0600 keeps the file to its
            // owner.
            int fd = ::open(Utf16ToUtf8(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                // The empty file stays: the caller uses or removes it.
                return CopyOutText(candidate, temporaryUrl);
            }
            // Access denied ends the search at once; any other failure tries the next name.
            cause = HResultFromErrno(errno);
            if (cause == E_ACCESSDENIED) {
                hr = E_ACCESSDENIED;
                break;
            }
        }
        return Report(hr, FormatErrorMessage(IDS_TEMPORARY_FILE_FAILED, cause, {text}));
    });
}

// Items are removed one by one in list order, and the first failure ends the run. What was removed
// before it is not brought back. An empty list succeeds.
HRESULT CWin32FileSystemObject::Delete(IUrlCollection* items, VARIANT_BOOL neverPrompt,
                                       VARIANT_BOOL recursive) {
    // There is no confirmation to skip: the plug-in shows no windows, the host asks the user first.
    (void)neverPrompt;
    return GuardedCall([&]() -> HRESULT {
        if (!items) {
            return E_POINTER;
        }
        // The list is deleted as one operation: whichever item stops it, the list fails with E_FAIL, and
        // the system text tells what went wrong.
        auto failList = [](HRESULT cause) {
            return Report(E_FAIL, FormatErrorMessage(IDS_DELETE_LIST_FAILED, cause));
        };
        int32_t count = 0;
        if (FAILED(items->get_Count(&count))) {
            count = 0;
        }
        for (int32_t i = 0; i < count; ++i) {
            Bstr url;
            HRESULT hr = items->get_Item(i, &url);
            if (FAILED(hr)) {
                return failList(hr);
            }
            // The host is asked before each item, so a cancellation takes effect between items. It
            // is reported as kCancelled, not as the E_FAIL of a failed list.
            if (IsAbandoned(m_host.Get())) {
                return Report(kCancelled, LoadMessage(IDS_OPERATION_CANCELLED));
            }
            std::u16string path = url.ToString();
            std::u16string streamFile;
            std::u16string streamName;
            if (IsDataStreamPath(path, &streamFile, &streamName)) {
                // A data stream has no place in the trash: it is removed from its file.
                std::string attribute = kStreamAttributePrefix + Utf16ToUtf8(streamName);
                // On success hr keeps the success code of get_Item. ENODATA means the file has no
                // such attribute, which is reported as a missing file.
                if (::removexattr(Utf16ToUtf8(streamFile).c_str(), attribute.c_str()) != 0) {
                    hr =
                        errno == ENODATA ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : HResultFromErrno(errno);
                }
            } else {
                hr = MoveToTrash(Utf16ToUtf8(path), recursive != VARIANT_FALSE);
            }
            if (FAILED(hr)) {
                return failList(hr);
            }
        }
        return S_OK;
    });
}

// The answer is the same for all URLs, so the collection is ignored. A capability outside the two
// known ones is no error: the call succeeds with ifsUnknown.
HRESULT CWin32FileSystemObject::get_Capability(Capability capability, IUrlCollection*,
                                               CapabilityLevel* level) {
    if (!level) {
        return ReportNullPointer(CLSID_Win32FileSystem, IID_IFileSystem);
    }
    bool known = capability == ifsGetAttributes || capability == ifsGetLastModified;
    *level = known ? static_cast<CapabilityLevel>(ifsSupported | ifsEfficient | ifsReliable) : ifsUnknown;
    return S_OK;
}

// Joins text only and does not look at the disk, so neither part has to exist.
HRESULT CWin32FileSystemObject::AppendPathToURL(BSTR url, BSTR path, BSTR* joinedUrl) {
    return GuardedCall([&]() -> HRESULT {
        if (!joinedUrl) {
            return ReportNullPointer(CLSID_Win32FileSystem, IID_IFileSystem);
        }
        *joinedUrl = nullptr;
        std::u16string result = ToWString(url);
        AppendSeparatorIfNeeded(result);
        result += ToWString(path);
        return CopyOutText(result, joinedUrl);
    });
}

// Earlier versions come from file-system snapshots; no window is shown, whatever showUI says.
HRESULT CWin32FileSystemObject::HasRevisions(BSTR url, VARIANT_BOOL, VARIANT_BOOL* hasRevisions) {
    return GuardedCall([&] { return SnapshotHasRevisions(ToWString(url), hasRevisions); });
}

// As in HasRevisions, the flag for showing windows is left unnamed because it has no effect.
HRESULT CWin32FileSystemObject::GetRevisions(BSTR url, VARIANT_BOOL, IRevisions** revisions) {
    return GuardedCall([&] { return SnapshotGetRevisions(ToWString(url), revisions); });
}

// S_FALSE is a success code too, so a caller has to compare with S_OK to learn whether error
// details are offered for an interface.
HRESULT CWin32FileSystemObject::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_IFileSystem || iid == IID_IFileSystemInit || iid == IID_IFileSystemCopyEx ||
                   iid == IID_IFileSystemRevisions
               ? S_OK
               : S_FALSE;
}

} // namespace ondrix::fsprovider
