// Item operations of the file-system registry: binds, streams, copies, deletes, attributes, names,
// capabilities and icons.

#include "foundation/BufferedFileReader.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/TextHelpers.h"
#include "foundation/Url.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"
#include "platform/com/ErrorInfo.h"
#include "settings/SettingIds.h"
#include "vfs/FileSystemHost.h"
#include "vfs/FilterPrograms.h"
#include "vfs/RegistryFailures.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <type_traits>

namespace ondrix::konfa {

using base::FileException;
using base::GENERIC_READ;
using base::GENERIC_WRITE;
using base::Win32Exception;
using platform::Bstr;
using platform::ComObject;
using platform::ComPtr;

namespace {

// Both codes are in HRESULT form (0x8007 in the high half, the system error number in the low
// half), so they are compared with a full error code and not with a bare number such as 32 or 64.
constexpr uint32_t kSharingViolation = 0x80070020u;
constexpr uint32_t kNetworkNameGone = 0x80070040u;
// A streamed copy tests its cancel event after every run of this many bytes.
constexpr uint32_t kCancelTestInterval = 10240;

VARIANT_BOOL ToVariantBool(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// HRESULT is signed while the exceptions and the constants above use unsigned codes; casting here
// keeps comparisons such as the one in IsTransient between values of the same type.
uint32_t Code(HRESULT hr) {
    return static_cast<uint32_t>(hr);
}

bool IsTransient(uint32_t code) {
    return code == kSharingViolation || code == kNetworkNameGone;
}

// Runs `attempt` until it returns, retrying a sharing violation or a lost network name up to `limit`
// times, `delay()` milliseconds apart.
template <class Attempt, class Delay>
auto RetryTransientFailures(int32_t limit, Delay&& delay, Attempt&& attempt) -> decltype(attempt()) {
    // The first call is not a retry, so a limit of 3 allows up to four attempts, and a limit of 0
    // or less allows one. Exceptions that are not a Win32Exception leave at once, whatever the
    // limit.
    for (int32_t retries = 0;; ++retries) {
        try {
            return attempt();
        } catch (const Win32Exception& e) {
            // With a limit of 2, failures at retries 0 and 1 are waited out, and the third failure
            // finds 2 >= 2 and is rethrown unchanged. A code that is not transient is rethrown on
            // its first occurrence.
            if (!IsTransient(e.GetErrorCode()) || retries >= limit) {
                throw;
            }
        }
        // The wait happens after the handler has ended, so the caught exception is already gone.
        // The delay is asked for again before each retry, and a negative setting counts as no
        // wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int32_t>(0, delay())));
    }
}

// CopyFile uses this to decide whether one plug-in can do a whole copy. All five fields must
// agree; equal names alone are not enough.
bool SameRegistration(const VirtualFileSystemInfo& a, const VirtualFileSystemInfo& b) {
    return a.name == b.name && a.description == b.description &&
           a.versionsDescription == b.versionsDescription && a.progId == b.progId &&
           a.pluginDll == b.pluginDll;
}

// Builds the exception without throwing it, so callers write the throw themselves and the compiler
// sees that the path ends there. Credentials are stripped because the URL travels in the
// exception.
FileException NoFileSystem(const std::u16string& url) {
    return FileException(Code(REGDB_E_CLASSNOTREG), base::StripUrlCredentials(url),
                         base::LoadResourceString(stringid::kVfsNoFileSystem));
}

// A plug-in stream that offers only ISequentialStream, seen as an IStream: reads, writes and Close pass
// through; the stream cannot seek. Error information still comes from the plug-in's object.
class SequentialStreamAsStream final : public ComObject<IStream, IFileStream> {
public:
    // Takes over the caller's reference; the wrapped stream lives at least as long as this
    // adapter.
    explicit SequentialStreamAsStream(ComPtr<ISequentialStream> inner) : m_inner(std::move(inner)) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        // These two questions are about the plug-in's own object, so its answer is passed on as it
        // is. The pointer returned belongs to the inner object, and later calls on it bypass this
        // adapter.
        if (iid == IID_ISupportErrorInfo || iid == IID_ILocalFileStream) {
            return m_inner->QueryInterface(iid, object);
        }
        return ComObject::QueryInterface(iid, object);
    }
    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        return m_inner->Read(buffer, count, read);
    }
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        return m_inner->Write(buffer, count, written);
    }
    // The inner stream has no position or size to set, so these calls fail without touching it,
    // and a caller that needs to seek must check the result. Commit succeeds because the adapter
    // holds no data of its own.
    HRESULT Seek(int64_t, uint32_t, uint64_t*) override { return STG_E_INVALIDFUNCTION; }
    HRESULT SetSize(uint64_t) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Commit(uint32_t) override { return S_OK; }
    HRESULT Stat(STATSTG*, uint32_t) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Close() override {
        // The adapter offers IFileStream even when the inner object does not, so Close looks for
        // it at the time of the call. Without it there is nothing to forward, and closing counts
        // as done.
        ComPtr<IFileStream> close = m_inner.As<IFileStream>();
        return close ? close->Close() : S_OK;
    }

private:
    ComPtr<ISequentialStream> m_inner;
};

// A name beside the destination that nobody else uses: ".<name>.konfa-<random>".
std::string TemporaryPathBeside(const std::string& destination) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // One generator for each thread, seeded on that thread's first use, so concurrent copies need
    // no lock around it.
    thread_local std::mt19937_64 random{std::random_device{}()};
    size_t slash = destination.rfind('/');
    // For "/a/b.txt" the slash is at 2, which gives the folder "/a/" and the name "b.txt", and so
    // a result like "/a/.b.txt.konfa-k3x9q0ab". Without a slash, npos + 1 wraps to 0: the folder
    // is empty and the name is the whole string.
    std::string folder = destination.substr(0, slash + 1);
    std::string name = destination.substr(slash + 1);
    std::string suffix;
    for (int i = 0; i < 8; ++i) {
        // sizeof counts the terminating zero of the array, so 1 is subtracted to draw from the 36
        // real characters.
        suffix.push_back(kLetters[random() % (sizeof(kLetters) - 1)]);
    }
    return folder + "." + name + ".konfa-" + suffix;
}

} // namespace

// Asks for ISequentialStream first and then for IStream, which derives from it, so an object that
// answers only for the larger interface is accepted as well. An object with neither is an error,
// not a null result, so callers can use what they get without a test.
ComPtr<ISequentialStream> QuerySequentialStream(const std::u16string& url, IUnknown* stream) {
    ComPtr<IUnknown> object(stream);
    if (ComPtr<ISequentialStream> sequential = object.As<ISequentialStream>()) {
        return sequential;
    }
    if (ComPtr<IStream> full = object.As<IStream>()) {
        return ComPtr<ISequentialStream>(full);
    }
    throw FileException(Code(E_NOINTERFACE), base::StripUrlCredentials(url),
                        u"The file stream object created for the URI does not implement ISequentialStream.");
}

template <class Bound>
ComPtr<Bound> VirtualFileSystemRegistry::BindWithRetry(const std::u16string& url, bool mustExist, HWND window,
                                                       uint32_t flags, bool folder) {
    // An empty URL that must exist is reported as not found before any plug-in is looked up. With
    // mustExist false it goes on to the normal lookup.
    if (url.empty() && mustExist) {
        throw FileException(Code(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), url, std::u16string());
    }
    // The file system is obtained once, outside the retry loop. Only the bind itself is repeated,
    // so a failure to find or connect the plug-in is not retried here.
    ComPtr<IFileSystem> fileSystem = GetFileSystemForUrl(url, flags, window);
    Bstr bstrUrl(url);
    return RetryTransientFailures(
        Setting(longsetting::kRetryFileIO), [this] { return Setting(longsetting::kRetryFileIODelay); },
        [&] {
            // Declared inside the attempt so that each retry starts with an empty pointer.
            ComPtr<Bound> bound;
            HRESULT hr;
            // The interface type picks the call at compile time, while the folder argument only
            // picks the message text. The two must agree, as they do in BindFile and BindFolder.
            if constexpr (std::is_same_v<Bound, IFolder>) {
                hr = fileSystem->BindFolder(bstrUrl.Get(), ToVariantBool(mustExist), &bound);
            } else {
                hr = fileSystem->BindFile(bstrUrl.Get(), ToVariantBool(mustExist), &bound);
            }
            if (FAILED(hr)) {
                // The failure has to leave as an exception, because the retry loop decides by the
                // exception's code whether to try again.
                ThrowPluginFailure(hr, url,
                                   folder ? stringid::kVfsBindFolderFailed : stringid::kVfsBindFileFailed,
                                   fileSystem.Get(), IID_IFileSystem);
            }
            // A plug-in may report success and still hand back nothing. That becomes E_POINTER,
            // which is not a transient code, so it is not retried and callers never receive a null
            // object.
            if (!bound) {
                throw FileException(Code(E_POINTER), base::StripUrlCredentials(url), std::u16string());
            }
            return bound;
        });
}

ComPtr<IFile> VirtualFileSystemRegistry::BindFile(const std::u16string& url, bool mustExist, HWND window,
                                                  uint32_t flags) {
    return BindWithRetry<IFile>(url, mustExist, window, flags, false);
}

ComPtr<IFolder> VirtualFileSystemRegistry::BindFolder(const std::u16string& url, bool mustExist, HWND window,
                                                      uint32_t flags) {
    return BindWithRetry<IFolder>(url, mustExist, window, flags, true);
}

void VirtualFileSystemRegistry::GetFileInfo(const std::u16string& url, bool mustExist, HWND window,
                                            base::FileSystemItemInfo& info, uint32_t flags) {
    // The bind comes first, so when it throws, the caller's info keeps its old contents.
    ComPtr<IFile> file = BindFile(url, mustExist, window, flags);
    info = base::FileSystemItemInfo::FromFile(file.Get());
}

ComPtr<ISequentialStream> VirtualFileSystemRegistry::OpenWithRetry(IFile* file, const std::u16string& url,
                                                                   uint32_t desiredAccess,
                                                                   uint32_t creationDisposition,
                                                                   uint32_t messageId) {
    // Retries call Open on the same bound file; the item is not bound again. A stream without a
    // usable interface also throws from inside the loop, but E_NOINTERFACE is not transient and
    // passes straight out.
    return RetryTransientFailures(
        Setting(longsetting::kRetryFileIO), [this] { return Setting(longsetting::kRetryFileIODelay); },
        [&] {
            ComPtr<IFileStream> stream;
            HRESULT hr = file->Open(desiredAccess, creationDisposition, &stream);
            if (FAILED(hr)) {
                ThrowPluginFailure(hr, url, messageId, file, IID_IFile);
            }
            if (!stream) {
                throw FileException(Code(E_POINTER), base::StripUrlCredentials(url), std::u16string());
            }
            return QuerySequentialStream(url, stream.Get());
        });
}

ComPtr<ISequentialStream> VirtualFileSystemRegistry::OpenFileStream(const std::u16string& url,
                                                                    uint32_t desiredAccess,
                                                                    uint32_t creationDisposition) {
    std::u16string trimmed = base::Trim(url);
    // Opened for reading only or for writing only, a file whose type names a filter program is read
    // through the program's forwards output, or written through it backwards on Close.
    const uint32_t direction = desiredAccess & (GENERIC_READ | GENERIC_WRITE);
    // The test is for equality, so exactly one of the two access bits must be set. A stream opened
    // for both reading and writing, or for neither, skips the filter lookup and shows the file's
    // own bytes.
    if (direction == GENERIC_READ || direction == GENERIC_WRITE) {
        std::u16string program = FindFilterProgram(*this, trimmed);
        if (!program.empty()) {
            return direction == GENERIC_READ
                       ? OpenFilteredReadStream(*this, trimmed, desiredAccess, creationDisposition, program)
                       : OpenFilteredWriteStream(*this, trimmed, desiredAccess, creationDisposition, program);
        }
    }
    return OpenFileStreamDirect(trimmed, desiredAccess, creationDisposition);
}

ComPtr<ISequentialStream> VirtualFileSystemRegistry::OpenFileStreamDirect(const std::u16string& url,
                                                                          uint32_t desiredAccess,
                                                                          uint32_t creationDisposition) {
    // Bound without requiring existence, even for reading, because the disposition passed to Open
    // decides whether a missing file is an error or is created.
    ComPtr<IFile> file = BindFile(url, false, nullptr, 0);
    return OpenWithRetry(file.Get(), url, desiredAccess, creationDisposition,
                         stringid::kFileCouldNotBeOpened);
}

void VirtualFileSystemRegistry::CopyFile(const std::u16string& sourceUrl,
                                         const std::u16string& destinationUrl, uint32_t copyFlags,
                                         HWND window, base::CEventSemaphore* cancelEvent) {
    // Both URLs must resolve to a registered file system before anything is copied, and the
    // exception names the side that did not.
    VirtualFileSystemInfo source;
    VirtualFileSystemInfo destination;
    if (!FindFileSystemInfo(sourceUrl, source)) {
        throw NoFileSystem(sourceUrl);
    }
    if (!FindFileSystemInfo(destinationUrl, destination)) {
        throw NoFileSystem(destinationUrl);
    }
    // One plug-in does the whole copy only when it serves both ends and neither lies inside an
    // archive; otherwise the bytes are streamed through this process. The streamed path takes no
    // copyFlags, so they have an effect only in the plug-in path.
    if (SameRegistration(source, destination) && !IsInsideArchive(sourceUrl) &&
        !IsInsideArchive(destinationUrl)) {
        CopyByPlugin(source, sourceUrl, destinationUrl, copyFlags, window, cancelEvent);
    } else {
        CopyStreamed(sourceUrl, destinationUrl, destination, window, cancelEvent);
    }
}

void VirtualFileSystemRegistry::CopyByPlugin(const VirtualFileSystemInfo& info,
                                             const std::u16string& sourceUrl,
                                             const std::u16string& destinationUrl, uint32_t copyFlags,
                                             HWND window, base::CEventSemaphore* cancelEvent) {
    ComPtr<IFileSystem> fileSystem;
    if (!CreateFileSystem(info, &fileSystem) || !fileSystem) {
        throw NoFileSystem(sourceUrl);
    }
    // The new instance is connected before the copy, with the window for any questions it has to
    // ask.
    ConnectFileSystem(fileSystem.Get(), info.progId, window, m_registryRoot);
    ComPtr<CContinueOperation> continuation;
    try {
        // Only running out of memory is translated here, into an exception saying that the copy
        // was not started; at this point the plug-in has not been asked to copy anything.
        continuation = new CContinueOperation(cancelEvent);
    } catch (const std::bad_alloc&) {
        throw FileException(Code(E_OUTOFMEMORY), std::u16string(),
                            base::LoadResourceString(stringid::kVfsCopyNotStarted));
    }
    Bstr from(sourceUrl);
    Bstr to(destinationUrl);
    HRESULT hr;
    // The extended interface is preferred because it can take the copy flags. A plug-in without it
    // gets the plain call, and the flags are dropped.
    if (ComPtr<IFileSystemCopyEx> copyEx = fileSystem.As<IFileSystemCopyEx>()) {
        hr = copyEx->CopyFileEx(from.Get(), to.Get(), copyFlags, continuation.Get());
    } else {
        hr = fileSystem->CopyFile(from.Get(), to.Get(), continuation.Get());
    }
    // The stop state is read before Detach, while the object is still fully connected. Detach
    // comes before any throw below, so it also runs when the copy failed or was cancelled.
    bool stopped = continuation->WasStopped();
    continuation->Detach();
    std::u16string subject =
        base::MessageFormatter(stringid::kVfsPluginCopySubject).Arg(sourceUrl).Arg(destinationUrl).Str();
    // A plug-in that was told to stop has not made a complete copy, whatever it answers.
    if (IsCancelledResult(hr) || stopped) {
        ThrowCancelled(
            subject,
            base::MessageFormatter(stringid::kVfsCopyCancelled).Arg(sourceUrl).Arg(destinationUrl).Str());
    }
    if (FAILED(hr)) {
        ThrowPluginFailure(hr, subject, stringid::kVfsPluginCopyFailed, fileSystem.Get(), IID_IFileSystem);
    }
}

void VirtualFileSystemRegistry::CopyStreamed(const std::u16string& sourceUrl,
                                             const std::u16string& destinationUrl,
                                             const VirtualFileSystemInfo& destinationInfo, HWND window,
                                             base::CEventSemaphore* cancelEvent) {
    // A local destination is written to a temporary file beside it and renamed over it at the end, so
    // the old file stays whole until the new one is complete. Through a symbolic link the file it leads
    // to is replaced, not the link.
    const bool local = destinationInfo.name == u"." && !destinationUrl.empty() && destinationUrl[0] == u'/';
    std::string finalPath;
    std::string temporaryPath;
    struct stat existing {};
    bool replacesExisting = false;
    if (local) {
        finalPath = platform::Utf16ToUtf8(destinationUrl);
        // realpath fails when the destination does not exist yet, and the path then stays as
        // given. On success it returns a buffer from malloc, which has to be released with free.
        if (char* resolved = ::realpath(finalPath.c_str(), nullptr)) {
            finalPath = resolved;
            std::free(resolved);
        }
        // Taken before anything is written, since the mode of the old file is needed after the
        // copy. Only a regular file counts as being replaced.
        replacesExisting = ::stat(finalPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    }

    // The source is opened before the destination is touched, so a missing or locked source fails
    // without creating or emptying anything at the other end. It is opened directly and not
    // through OpenFileStream, so no filter program alters the copied bytes.
    ComPtr<IFile> sourceFile = BindFile(sourceUrl, false, window, 0);
    ComPtr<ISequentialStream> sourceStream =
        OpenWithRetry(sourceFile.Get(), sourceUrl, GENERIC_READ, kOpenExisting, stringid::kVfsCopyOpenFailed);

    ComPtr<IFile> destinationFile;
    ComPtr<ISequentialStream> destinationStream;
    std::u16string writtenUrl = destinationUrl;
    if (local) {
        // A fresh name that must not exist yet; a collision (or a planted name) picks another.
        for (int attempt = 0;; ++attempt) {
            temporaryPath = TemporaryPathBeside(finalPath);
            writtenUrl = platform::Utf8ToUtf16(temporaryPath);
            destinationFile = BindFile(writtenUrl, false, window, 0);
            ComPtr<IFileStream> opened;
            // kCreateNew makes creation and the test for existence one step. Open is called
            // directly and not through OpenWithRetry because the loop needs to see the result code
            // to tell a name collision from a real failure.
            HRESULT hr = destinationFile->Open(GENERIC_WRITE, kCreateNew, &opened);
            if (SUCCEEDED(hr) && opened) {
                destinationStream = QuerySequentialStream(writtenUrl, opened.Get());
                break;
            }
            bool exists =
                hr == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) || hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
            // Collisions on attempts 0 to 15 pick a new name, and one on attempt 16, the
            // seventeenth try, is reported. Any other failure is reported at once, including
            // success without a stream, which becomes E_POINTER.
            if (!exists || attempt >= 16) {
                ThrowPluginFailure(FAILED(hr) ? hr : E_POINTER, destinationUrl, stringid::kVfsCopyOpenFailed,
                                   destinationFile.Get(), IID_IFile);
            }
        }
    } else {
        destinationFile = BindFile(destinationUrl, false, window, 0);
        ComPtr<IFileStream> opened;
        // Without a temporary file, an existing destination is emptied here, so its old contents
        // are gone even if the copy fails later.
        HRESULT hr = destinationFile->Open(GENERIC_WRITE, kCreateAlways, &opened);
        if (FAILED(hr) || !opened) {
            ThrowPluginFailure(FAILED(hr) ? hr : E_POINTER, destinationUrl, stringid::kVfsCopyOpenFailed,
                               destinationFile.Get(), IID_IFile);
        }
        destinationStream = QuerySequentialStream(destinationUrl, opened.Get());
    }

    // From here on a failure or a cancellation removes what was written.
    auto removePartial = [&] {
        // For a local copy only the temporary file is removed, and the old destination has not
        // been touched yet.
        if (local) {
            ::unlink(temporaryPath.c_str());
        } else if (ComPtr<IFileSystemItem> item = destinationFile.As<IFileSystemItem>()) {
            // Deletes without prompting and without recursion, and ignores the result so that the
            // caller hears of the failure that led here. GetErrorInfo then takes the error object
            // off the thread, so that a failed delete does not lend its text to a later error.
            item->Delete(VARIANT_TRUE, VARIANT_FALSE);
            ComPtr<IErrorInfo> ignored;
            GetErrorInfo(0, &ignored);
        }
    };

    // The time is optional: a source that cannot tell it leaves timeRead false, and the copy goes
    // on without setting one.
    FILETIME sourceTime{};
    bool timeRead = false;
    if (ComPtr<IFileSystemItem> sourceItem = sourceFile.As<IFileSystemItem>()) {
        timeRead = SUCCEEDED(sourceItem->get_ModificationTime(&sourceTime));
    }

    bool cancelled = false;
    try {
        CBufferedFileReader reader(sourceStream.Get(), base::StripUrlCredentials(sourceUrl));
        // The local reference is dropped once the reader has the stream, and the same is done for
        // the writer below. Both end with the try block, so they are gone before the file is
        // removed, stamped or renamed.
        sourceStream = nullptr;
        CBufferedFileWriter writer(destinationStream.Get(), base::StripUrlCredentials(destinationUrl));
        destinationStream = nullptr;
        std::vector<uint8_t> buffer(CBufferedFileWriter::Capacity);
        // Kept outside the read loop, so the count of bytes since the last cancel test carries
        // over from one buffer to the next.
        uint32_t counter = 0;
        while (!cancelled) {
            size_t count = 0;
            reader.Read(buffer.data(), buffer.size(), count);
            size_t position = 0;
            while (position < count) {
                // With 25000 bytes in a buffer and the counter at 0: a run of 10240, a test and
                // one byte, another 10240, a test and one byte, then the last 4518. The counter
                // stays at 4518, so the next buffer's first run is at most 5722. A file of 10240
                // bytes or fewer is copied without a test.
                if (counter == kCancelTestInterval) {
                    // Tested before the byte is written; a byte that passes the test resets the count.
                    // The job the copy works for stops it too (an archive's download among others).
                    if (IsCancelSignalled(cancelEvent) || IsThreadJobCancelled()) {
                        cancelled = true;
                        break;
                    }
                    counter = 0;
                    writer.Write(&buffer[position], 1);
                    ++position;
                    continue;
                }
                // The run ends at whichever comes first, the end of the buffer or the next cancel
                // test. It is never 0, because position is below count and the counter is below
                // the interval here.
                size_t run = std::min<size_t>(count - position, kCancelTestInterval - counter);
                writer.Write(&buffer[position], run);
                position += run;
                counter += static_cast<uint32_t>(run);
            }
            // A short read marks the end of the source. When the length is an exact multiple of
            // the buffer size, one more read returning 0 bytes ends the loop.
            if (count < buffer.size()) {
                break;
            }
        }
        if (!cancelled) {
            // Flushed inside the try block so that a failure in the last write still removes the
            // partial file. A cancelled copy is about to be deleted and is not flushed.
            writer.Flush();
        }
    } catch (...) {
        // Reader and writer have been destroyed by the time this handler runs, so the partial file
        // is removed after they have let go of their streams. The original exception is then
        // passed on unchanged.
        removePartial();
        throw;
    }
    if (cancelled) {
        removePartial();
        ThrowCancelled(
            destinationUrl,
            base::MessageFormatter(stringid::kVfsCopyCancelled).Arg(sourceUrl).Arg(destinationUrl).Str());
    }
    // Set after the writer is gone, because later writes would move the time again. For a local
    // copy this stamps the temporary file, and the rename keeps the stamp. A failure is ignored:
    // the contents are complete without it.
    if (timeRead) {
        if (ComPtr<IFileSystemItemExt> itemExt = destinationFile.As<IFileSystemItemExt>()) {
            itemExt->put_ModificationTime(sourceTime);
        }
    }
    if (local) {
        // The temporary file was created with default permissions, so the old file's are put on it
        // before it takes the old name. The mask keeps the permission and special bits and drops
        // the file type: 0100644 becomes 0644.
        if (replacesExisting) {
            ::chmod(temporaryPath.c_str(), existing.st_mode & 07777);
        }
        if (::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
            // errno is saved first because the unlink that follows may overwrite it.
            int error = errno;
            ::unlink(temporaryPath.c_str());
            uint32_t code = Code(platform::HResultFromErrno(error));
            throw FileException(code, base::StripUrlCredentials(destinationUrl),
                                base::MessageFormatter(stringid::kVfsCopyReplaceFailed)
                                    .Arg(base::StripUrlCredentials(destinationUrl))
                                    .Arg(base::GetSystemErrorMessage(code))
                                    .Str());
        }
    }
}

void VirtualFileSystemRegistry::CreateFolder(const std::u16string& url, HWND window) {
    // Bound without requiring existence, since the folder is normally not there yet; Create then
    // makes it.
    ComPtr<IFolder> folder = BindFolder(url, false, window, 0);
    HRESULT hr = folder->Create(VARIANT_TRUE);
    if (FAILED(hr)) {
        ThrowPluginFailure(hr, url, stringid::kVfsCreateFolderFailed, folder.Get(), IID_IFolder);
    }
}

void VirtualFileSystemRegistry::DeleteItem(const std::u16string& url, bool neverPrompt, bool recursive,
                                           HWND window) {
    ComPtr<IUnknown> bound;
    try {
        // The URL does not say which kind of item it names, so it is tried as a folder and then as
        // a file. If both fail, the exception from the file bind reaches the caller and the one
        // from the folder bind is lost.
        bound = ComPtr<IUnknown>(BindFolder(url, true, window, 0).Get());
    } catch (const FileException&) {
        bound = ComPtr<IUnknown>(BindFile(url, true, window, 0).Get());
    }
    ComPtr<IFileSystemItem> item = bound.As<IFileSystemItem>();
    if (!item) {
        throw FileException(Code(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), base::StripUrlCredentials(url),
                            base::LoadResourceString(stringid::kVfsItemNotDeletable));
    }
    HRESULT hr = item->Delete(ToVariantBool(neverPrompt), ToVariantBool(recursive));
    // Cancellation is tested before FAILED, because a cancelled result may itself be a failure
    // code and would otherwise be shown as an error.
    if (IsCancelledResult(hr)) {
        ThrowCancelled(url, base::MessageFormatter(stringid::kVfsDeleteCancelled).Arg(url).Str());
    }
    if (FAILED(hr)) {
        ThrowPluginFailure(hr, url, stringid::kVfsDeleteItemFailed, item.Get(), IID_IFileSystemItem);
    }
}

void VirtualFileSystemRegistry::DeleteItems(const std::u16string& url, ComPtr<IUrlCollection> items,
                                            bool neverPrompt, bool recursive, HWND window) {
    // The collection is taken over from the caller and released as soon as the plug-in returns,
    // before any exception is thrown. The file system is chosen by url alone, so the items must
    // belong to that same file system.
    ComPtr<IUrlCollection> consumed = std::move(items);
    ComPtr<IFileSystem> fileSystem = GetFileSystemForUrl(url, 0, window);
    HRESULT hr = fileSystem->Delete(consumed.Get(), ToVariantBool(neverPrompt), ToVariantBool(recursive));
    consumed = nullptr;
    if (IsCancelledResult(hr)) {
        ThrowCancelled(std::u16string(),
                       base::MessageFormatter(stringid::kVfsDeleteCancelled).Arg(url).Str());
    }
    if (FAILED(hr)) {
        ThrowPluginFailure(hr, std::u16string(), stringid::kVfsDeleteItemsFailed, fileSystem.Get(),
                           IID_IFileSystem);
    }
}

// Reports failed binds through the return value instead of a FileException. errorCode is written
// only when both binds fail, with the code from the folder bind; it stays untouched on success and
// when the item cannot give its attributes, so the caller should initialise it.
uint32_t VirtualFileSystemRegistry::GetAttributes(const std::u16string& url, uint32_t* errorCode) {
    ComPtr<IUnknown> bound;
    try {
        bound = ComPtr<IUnknown>(BindFile(url, true, nullptr, 0).Get());
    } catch (const FileException&) {
        try {
            bound = ComPtr<IUnknown>(BindFolder(url, true, nullptr, 0).Get());
        } catch (const FileException& e) {
            if (errorCode) {
                *errorCode = e.GetErrorCode();
            }
            return INVALID_FILE_ATTRIBUTES;
        }
    }
    uint32_t attributes = INVALID_FILE_ATTRIBUTES;
    ComPtr<IFileSystemItem> item = bound.As<IFileSystemItem>();
    if (!item || FAILED(item->get_Attributes(&attributes))) {
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributes;
}

void VirtualFileSystemRegistry::SetAttributes(const std::u16string& url, uint32_t attributes) {
    // Unlike GetAttributes, this binds the URL only as a file, and a failure throws.
    ComPtr<IFile> file = BindFile(url, true, nullptr, 0);
    ComPtr<IFileSystemItem> item = file.As<IFileSystemItem>();
    if (!item) {
        throw FileException(Code(E_NOINTERFACE), base::StripUrlCredentials(url),
                            base::LoadResourceString(stringid::kVfsSetAttributesFailed));
    }
    HRESULT hr = item->put_Attributes(attributes);
    if (FAILED(hr)) {
        ThrowPluginFailure(hr, url, stringid::kVfsSetAttributesFailed, item.Get(), IID_IFileSystemItem);
    }
}

void VirtualFileSystemRegistry::GetComparableNames(const std::u16string& url,
                                                   std::u16string& comparableFullPath,
                                                   std::u16string& comparableBasename) {
    // The names come from the first source that offers them: the file system, then the bound file,
    // then the URL text. In the first two cases a failing basename throws, while a failing full
    // path is tolerated.
    ComPtr<IFileSystem> fileSystem = GetFileSystemForUrl(url, kFileSystemFlagComparableNames, nullptr);
    Bstr bstrUrl(url);
    if (ComPtr<IFileSystemUrlComparableInfo> info = fileSystem.As<IFileSystemUrlComparableInfo>()) {
        Bstr fullPath;
        // On failure comparableFullPath keeps whatever the caller passed in.
        if (SUCCEEDED(info->get_ComparableFullPath(bstrUrl.Get(), &fullPath))) {
            comparableFullPath = fullPath.ToString();
        }
        Bstr name;
        HRESULT hr = info->get_ComparableBasename(bstrUrl.Get(), &name);
        if (FAILED(hr)) {
            ThrowPluginFailure(hr, url, stringid::kVfsComparableNameFailed, info.Get(),
                               IID_IFileSystemUrlComparableInfo);
        }
        comparableBasename = name.ToString();
        return;
    }
    ComPtr<IFile> file = BindFile(url, false, nullptr, kFileSystemFlagComparableNames);
    if (ComPtr<IFileSystemItemComparableUrl> names = file.As<IFileSystemItemComparableUrl>()) {
        Bstr fullPath;
        if (SUCCEEDED(names->get_ComparableFullPath(&fullPath))) {
            comparableFullPath = fullPath.ToString();
        }
        Bstr name;
        HRESULT hr = names->get_ComparableBasename(&name);
        if (FAILED(hr)) {
            ThrowPluginFailure(hr, url, stringid::kVfsComparableNameFailed, names.Get(),
                               IID_IFileSystemItemComparableUrl);
        }
        comparableBasename = name.ToString();
        return;
    }
    comparableFullPath = url;
    // With '/' as a separator, "/a/b.txt" gives "b.txt" and "/a/" gives an empty name. A URL
    // without a separator is its own basename.
    size_t last = url.find_last_of(GetUrlSeparators(url));
    comparableBasename = last == std::u16string::npos ? url : url.substr(last + 1);
}

bool VirtualFileSystemRegistry::IsArchiveFile(const std::u16string&, const std::u16string&) {
    return false;
}

void VirtualFileSystemRegistry::GetTemporaryFileName(const std::u16string& url,
                                                     std::u16string& temporaryUrl) {
    ComPtr<IFileSystem> fileSystem = GetFileSystemForUrl(url, 0, nullptr);
    Bstr bstrUrl(url);
    Bstr result;
    // The plug-in chooses the name, and temporaryUrl is assigned only after it has succeeded.
    HRESULT hr = fileSystem->get_TemporaryFileName(bstrUrl.Get(), &result);
    if (FAILED(hr)) {
        ThrowPluginFailure(hr, url, stringid::kVfsTemporaryNameFailed, fileSystem.Get(), IID_IFileSystem);
    }
    temporaryUrl = result.ToString();
}

bool VirtualFileSystemRegistry::ShowItemProperties(const std::u16string& url, HWND window) {
    ComPtr<IUnknown> bound;
    try {
        bound = ComPtr<IUnknown>(BindFolder(url, true, window, 0).Get());
    } catch (const FileException&) {
        bound = ComPtr<IUnknown>(BindFile(url, true, window, 0).Get());
    }
    ComPtr<IFileSystemItemPropertiesUI> properties = bound.As<IFileSystemItemPropertiesUI>();
    // False means that the item has no properties window of its own, which the caller can handle
    // in another way; a window that fails to open is an exception.
    if (!properties) {
        return false;
    }
    HRESULT hr = properties->Show();
    if (FAILED(hr)) {
        ThrowPluginFailure(hr, url, stringid::kVfsShowPropertiesFailed, properties.Get(),
                           IID_IFileSystemItemPropertiesUI);
    }
    return true;
}

std::u16string VirtualFileSystemRegistry::AppendPathToUrl(IFileSystem* fileSystem, const std::u16string& url,
                                                          const std::u16string& path) {
    // The plug-in's own way of joining comes first. A null file system or a failed call falls back
    // to joining the text, so "/a" and "b" give "/a/b" where '/' is the first separator. The
    // failed call's error object is taken off the thread, as the failure is not reported.
    if (fileSystem) {
        Bstr bstrUrl(url);
        Bstr bstrPath(path);
        Bstr joined;
        if (SUCCEEDED(fileSystem->AppendPathToURL(bstrUrl.Get(), bstrPath.Get(), &joined))) {
            return joined.ToString();
        }
        ComPtr<IErrorInfo> ignored;
        GetErrorInfo(0, &ignored);
    }
    std::u16string joined = url;
    EnsureTrailingSeparator(joined);
    return joined + path;
}

std::u16string VirtualFileSystemRegistry::AppendPathToUrl(const std::u16string& fileSystemUrl,
                                                          const std::u16string& url,
                                                          const std::u16string& path) {
    ComPtr<IFileSystem> fileSystem;
    // A file system that cannot be created is not an error here; the null pointer selects the
    // textual join.
    if (!CreateFileSystemForUrl(fileSystemUrl, &fileSystem)) {
        fileSystem = nullptr;
    }
    return AppendPathToUrl(fileSystem.Get(), url, path);
}

std::u16string VirtualFileSystemRegistry::AppendPathToUrl(const std::u16string& url,
                                                          const std::u16string& path) {
    return AppendPathToUrl(url, url, path);
}

void VirtualFileSystemRegistry::EnsureTrailingSeparator(std::u16string& url) {
    if (url.empty()) {
        return;
    }
    std::u16string separators = GetUrlSeparators(url);
    // A trailing colon counts as an ending, so a bare "x:" gets no separator. The test for an
    // empty separator list also protects the front() call below.
    if (url.back() == u':' || separators.find(url.back()) != std::u16string::npos || separators.empty()) {
        return;
    }
    url.push_back(separators.front());
}

uint32_t VirtualFileSystemRegistry::GetCapability(const std::vector<std::u16string>& urls,
                                                  Capability capability) {
    // The first URL picks the file system for the whole list, so a list must not be empty, and the
    // answer for a mixed one comes from the first URL's plug-in.
    if (urls.empty()) {
        return kCapabilityUnknown;
    }
    try {
        ComPtr<IUrlCollection> collection(new CUrlCollection(urls));
        ComPtr<IFileSystem> fileSystem;
        if (!CreateFileSystemForUrl(urls.front(), &fileSystem) || !fileSystem) {
            return kCapabilityUnknown;
        }
        CapabilityLevel level = ifsUnknown;
        // A failed query means unknown, not unsupported. Its error object is taken off the thread
        // so that it cannot be attached to a later failure.
        if (FAILED(fileSystem->get_Capability(capability, collection.Get(), &level))) {
            ComPtr<IErrorInfo> ignored;
            GetErrorInfo(0, &ignored);
            return kCapabilityUnknown;
        }
        return static_cast<uint32_t>(level);
    } catch (const std::bad_alloc&) {
        return kCapabilityUnknown;
    }
}

bool VirtualFileSystemRegistry::IsCapabilitySupportedForUrls(const std::vector<std::u16string>& urls,
                                                             Capability capability) {
    uint32_t level = GetCapability(urls, capability);
    // The unknown marker is excluded before the bit test, since it is a special value whose bits
    // say nothing about support.
    return level != kCapabilityUnknown && (level & ifsSupported) != 0;
}

bool VirtualFileSystemRegistry::IsCapabilityEfficientForUrls(const std::vector<std::u16string>& urls,
                                                             Capability capability) {
    uint32_t level = GetCapability(urls, capability);
    constexpr uint32_t kBits = ifsSupported | ifsEfficient;
    // Comparing with the full mask requires both bits; a test for non-zero would accept a level
    // that has only one of them. HasFullCapabilityForUrls does the same with three bits.
    return level != kCapabilityUnknown && (level & kBits) == kBits;
}

bool VirtualFileSystemRegistry::HasFullCapabilityForUrls(const std::vector<std::u16string>& urls,
                                                         Capability capability) {
    uint32_t level = GetCapability(urls, capability);
    constexpr uint32_t kBits = ifsSupported | ifsEfficient | ifsReliable;
    return level != kCapabilityUnknown && (level & kBits) == kBits;
}

bool VirtualFileSystemRegistry::IsCapabilitySupported(const std::u16string& url, Capability capability) {
    return IsCapabilitySupportedForUrls({url}, capability);
}

bool VirtualFileSystemRegistry::IsCapabilityEfficient(const std::u16string& url, Capability capability) {
    return IsCapabilityEfficientForUrls({url}, capability);
}

bool VirtualFileSystemRegistry::HasFullCapability(const std::u16string& url, Capability capability) {
    return HasFullCapabilityForUrls({url}, capability);
}

bool VirtualFileSystemRegistry::GetItemIcon(const std::u16string& url, bool isFolder, bool openAspect,
                                            void** imageList, int32_t* imageIndex, HWND window) {
    // Existence is not required, so an icon can also be asked for an item that is not there, as
    // far as the plug-in allows it.
    ComPtr<IUnknown> bound = isFolder ? ComPtr<IUnknown>(BindFolder(url, false, window, 0).Get())
                                      : ComPtr<IUnknown>(BindFile(url, false, window, 0).Get());
    ComPtr<IFileSystemItem> item = bound.As<IFileSystemItem>();
    ComPtr<IFileSystemItemIcon> icon = item ? item.As<IFileSystemItemIcon>() : nullptr;
    if (!icon) {
        return false;
    }
    // Results go into locals first, so the caller's variables stay unchanged when this returns
    // false or throws. Either output pointer may be null.
    void* list = nullptr;
    int32_t index = 0;
    HRESULT hr = icon->get_IconImageListInfo(ToVariantBool(openAspect), &index, &list);
    if (FAILED(hr)) {
        ThrowPluginFailure(hr, url, stringid::kVfsItemIconFailed, icon.Get(), IID_IFileSystemItemIcon);
    }
    if (imageList) {
        *imageList = list;
    }
    if (imageIndex) {
        *imageIndex = index;
    }
    return true;
}

// The output is cleared first, so it is null if the bind throws. On success Detach hands the
// reference to the caller, who must release it; the folder form below works the same way.
void VirtualFileSystemRegistry::BindFile(const std::u16string& url, bool mustExist, IFile** file) {
    *file = nullptr;
    *file = BindFile(url, mustExist, nullptr, 0).Detach();
}

void VirtualFileSystemRegistry::BindFolder(const std::u16string& url, bool mustExist, IUnknown** folder) {
    *folder = nullptr;
    *folder = static_cast<IUnknown*>(BindFolder(url, mustExist, nullptr, 0).Detach());
}

void VirtualFileSystemRegistry::GetFileInfo(const std::u16string& url, bool mustExist,
                                            base::FileSystemItemInfo& info) {
    GetFileInfo(url, mustExist, nullptr, info, 0);
}

void VirtualFileSystemRegistry::OpenFileStream(const std::u16string& url, uint32_t desiredAccess,
                                               uint32_t creationDisposition, IStream** stream) {
    *stream = nullptr;
    ComPtr<ISequentialStream> sequential = OpenFileStream(url, desiredAccess, creationDisposition);
    // A stream that already offers IStream is handed out as it is, with its own Seek. Otherwise it
    // is moved into the adapter, which then owns it and refuses to seek. In both cases the caller
    // receives one reference to release.
    if (ComPtr<IStream> full = sequential.As<IStream>()) {
        *stream = full.Detach();
        return;
    }
    ComPtr<IStream> wrapped(new SequentialStreamAsStream(std::move(sequential)));
    *stream = wrapped.Detach();
}

} // namespace ondrix::konfa
