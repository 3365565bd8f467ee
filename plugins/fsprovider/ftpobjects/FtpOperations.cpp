// The server operations of the FTP file system: listings, transfers, renames and deletions.
#include "plugins/fsprovider/ftpobjects/FtpOperations.h"

#include "platform/Utf.h"
#include "platform/com/Bstr.h"
#include "plugins/fsprovider/ftpobjects/FtpListing.h"
#include "plugins/fsprovider/ftpobjects/FtpMessages.h"
#include "plugins/fsprovider/ftpobjects/FtpStream.h"
#include "plugins/fsprovider/ftpobjects/LocalOperations.h"
#include "plugins/fsprovider/misc/ComObjects.h"

#include <curl/curl.h>

#include <ctime>

namespace ondrix::fsprovider {

using platform::Bstr;
using platform::ComPtr;
using platform::Utf8ToUtf16;

namespace {

// A listing larger than this is no listing a server sends honestly.
constexpr size_t kMaxListingBytes = 256u << 20;

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
// FtpCreateFolderPath compares against this value to tell an existing ancestor from a real
// failure, so it has to stay equal to what RunItemCommand throws for ERROR_ALREADY_EXISTS.
const HRESULT kExists = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);

// Failures of the connection itself, after which the session is not used again.
bool IsConnectionFailure(uint32_t code) {
    return code != kFtpErrorExtended;
}

// Write callback for libcurl, which may deliver the listing in many pieces. Returning less than
// the given length makes libcurl abort the transfer with an error, and that is how a listing over
// the limit is stopped before it fills the memory.
size_t CollectListing(char* data, size_t size, size_t count, void* target) {
    auto* text = static_cast<std::string*>(target);
    size_t length = size * count;
    if (text->size() + length > kMaxListingBytes) {
        return 0;
    }
    text->append(data, length);
    return length;
}

// The folder path whose entries are listed: the login folder for an empty path, else the path with a
// separator at its end.
std::u16string ListedFolderPath(const std::shared_ptr<Uri>& folder) {
    std::u16string path = folder->Path();
    return path.empty() ? path : WithTrailingSlash(path);
}

// Runs `work` on a session of the pool for `uri` and hands the session back, unless the work closed
// it: a session whose connection failed is let go, and never offered again.
template <class Work> auto RunPooled(const std::shared_ptr<Uri>& uri, Work&& work) {
    // The session belongs to this call alone until Release, so the work may run several commands
    // in a row on it. FtpDeleteItems, for example, lists and deletes on one connection.
    std::shared_ptr<FTPSession> session = ConnectionPool::Instance().Acquire(MakeConnectionKey(uri));
    try {
        if constexpr (std::is_void_v<decltype(work(*session))>) {
            work(*session);
            ConnectionPool::Instance().Release(std::move(session));
        } else {
            // The result is kept in a local so that the session can go back to the pool before
            // returning; the void branch exists because there is no such value to hold.
            auto result = work(*session);
            ConnectionPool::Instance().Release(std::move(session));
            return result;
        }
    } catch (const ComException&) {
        // A refused command leaves the connection usable, so the session is still handed back. The
        // operations call Close on a connection failure, and this test then keeps the dead session
        // out of the pool.
        if (session->IsConnected()) {
            ConnectionPool::Instance().Release(std::move(session));
        }
        throw;
    }
}

[[noreturn]] void ThrowCancelled() {
    throw ComException(kCancelled, LoadMessage(IDS_OPERATION_CANCELLED));
}

// Runs one server command on the item's path; throws with `message` when the server refuses it. An
// existing item becomes 0x800700B7 when `existsIsError`.
void RunItemCommand(FTPSession& session, const char* verb, const std::u16string& path, uint32_t message) {
    int result = session.RunCommands({std::string(verb) + " " + session.CommandPath(path)});
    if (result == CURLE_OK) {
        return;
    }
    uint32_t code = FtpErrorOfCurlResult(result);
    // FTP servers report an existing item as an ordinary refusal, so the reply text has to tell
    // the two apart. Callers can then match on kExists.
    if (code == kFtpErrorExtended && LastReplySaysExists(session)) {
        code = ERROR_ALREADY_EXISTS;
    }
    // ERROR_ALREADY_EXISTS is no longer kFtpErrorExtended and would pass for a connection failure;
    // the second test keeps the healthy session open.
    if (IsConnectionFailure(code) && code != ERROR_ALREADY_EXISTS) {
        session.Close();
    }
    ThrowFtpError(session, code, result, LoadMessage(message, {path}));
}

std::shared_ptr<Uri> MakeFtpUri(const std::u16string& text) {
    return FTPUri::Make(text);
}

} // namespace

// Gives the folders to create, outermost first, so that each parent is made before its child:
// "/a/b/c" yields "/a", "/a/b" and "/a/b/c". Starting at index 1 avoids an empty prefix for the
// leading slash, and a trailing slash adds no duplicate: "/a/b/" yields "/a" and "/a/b".
std::vector<std::u16string> FtpPathPrefixes(const std::u16string& path) {
    std::vector<std::u16string> prefixes;
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == u'/') {
            prefixes.push_back(path.substr(0, i));
        }
    }
    if (path.empty() || path.back() != u'/') {
        prefixes.push_back(path);
    }
    return prefixes;
}

FtpListing FtpListFolder(FTPSession& session, IHost* host, const std::shared_ptr<Uri>& folder) {
    session.EnsureOpen(host);
    std::u16string folderPath = ListedFolderPath(folder);
    std::string text;
    int result = CURLE_OK;
    bool machine = session.SupportsMachineListing();
    // At most two rounds: the second happens only after a refused MLSD and asks for the plain
    // listing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Drops whatever the first round received, so the two forms cannot mix in one text.
        text.clear();
        CURL* easy = session.Prepare(folderPath);
        if (machine) {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "MLSD");
        }
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CollectListing);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &text);
        result = session.Perform();
        // A server that announced the machine listing but refuses it is asked for the plain one.
        std::string reply = session.LastReplyLine();
        // Replies 500 and 502 say that the command is unknown or not implemented. Other failures,
        // such as a missing folder, would fail with LIST as well and are not tried again.
        if (result != CURLE_OK && machine && (reply.rfind("500", 0) == 0 || reply.rfind("502", 0) == 0)) {
            session.DisableMachineListing();
            machine = false;
            continue;
        }
        break;
    }
    if (result != CURLE_OK) {
        uint32_t code = FtpErrorOfCurlResult(result);
        // A lost connection is reported as such and closes the session. A refusal by the server is
        // reported below as "not found", with the server's reply in the message and the session
        // still open.
        if (IsConnectionFailure(code)) {
            session.Close();
            ThrowFtpFailure(session, result, LoadMessage(IDS_COULD_NOT_FIND_URI, {folder->Path()}));
        }
        std::u16string message = LoadMessage(IDS_COULD_NOT_FIND_URI, {folder->Path()}) + u"\n[uri: \"" +
                                 folder->DisplayUri()->ToString() + u"\"\nsearchPattern: " + folderPath +
                                 u"*\nExtendedError: " + GetLastResponseText(session) + u"]";
        throw ComException(kNotFound, message);
    }

    FtpListing listing;
    // The flag `machine` holds the form of the last round, so the text is read by the parser that
    // fits it even after the fallback.
    for (const FtpListEntry& entry : ParseListing(text, machine, std::time(nullptr))) {
        std::u16string entryPath = folderPath + Utf8ToUtf16(entry.name);
        // Entries carry the folder's user, password, host and port, so their names are complete
        // URIs. FtpQueryItem compares them with the string of the wanted item, and the recursive
        // deletion parses them again.
        std::shared_ptr<Uri> entryUri = folder->Build(folder->Scheme(), folder->User(), folder->Password(),
                                                      folder->Host(), folder->Port(), entryPath);
        FILETIME modified = FileTimeFromTicks(entry.modified);
        std::shared_ptr<FSItem> item;
        if (entry.isFolder) {
            item = std::make_shared<FSItem>(entryUri->ToString(), 0, modified);
        } else {
            item = std::make_shared<FSItem>(entryUri->ToString(), entry.size, 0, modified);
            item->readOnly = entry.readOnly;
        }
        listing.push_back(std::move(item));
    }
    return listing;
}

// Finds an item by listing its parent and comparing whole URI strings, so letter case counts. The
// cost grows with the size of the parent folder. An item that is not listed throws kNotFound.
std::shared_ptr<FSItem> FtpQueryItem(FTPSession& session, IHost* host, const std::shared_ptr<Uri>& item) {
    std::shared_ptr<Uri> parent = item->Parent();
    FtpListing listing = FtpListFolder(session, host, parent);
    std::u16string wanted = item->ToString();
    for (const auto& entry : listing) {
        if (entry->name == wanted) {
            return entry;
        }
    }
    throw ComException(kNotFound, LoadMessage(IDS_COULD_NOT_FIND_URI, {item->Path()}) + u"\n[uri: \"" +
                                      item->DisplayUri()->ToString() + u"\"]");
}

void FtpCreateFolder(FTPSession& session, IHost* host, const std::shared_ptr<Uri>& folder, bool ancestors) {
    session.EnsureOpen(host);
    if (ancestors) {
        FtpCreateFolderPath(session, host, folder);
        return;
    }
    RunItemCommand(session, "MKD", folder->Path(), IDS_CREATE_FOLDER_FAILED);
}

void FtpCreateFolderPath(FTPSession& session, IHost* host, const std::shared_ptr<Uri>& folder) {
    session.EnsureOpen(host);
    std::u16string path = folder->Path();
    // Does the folder exist? Changing into it answers.
    CURL* easy = session.Prepare(WithTrailingSlash(path));
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    int result = session.Perform();
    if (result == CURLE_OK) {
        // An existing folder is an error for the caller, just as with a plain MKD.
        throw ComException(kExists, std::u16string());
    }
    if (IsConnectionFailure(FtpErrorOfCurlResult(result))) {
        session.Close();
        ThrowFtpFailure(session, result, LoadMessage(IDS_GET_ATTRIBUTES_FAILED, {path}));
    }
    std::vector<std::u16string> prefixes = FtpPathPrefixes(path);
    // For "/a/b/c" with "/a" present, the first MKD fails with kExists and is passed over, then
    // "/a/b" and "/a/b/c" are made. Any other refusal ends the loop, and the folders made so far
    // remain.
    for (size_t i = 0; i < prefixes.size(); ++i) {
        try {
            RunItemCommand(session, "MKD", prefixes[i], IDS_CREATE_FOLDER_FAILED);
        } catch (const ComException& e) {
            // An ancestor that exists is passed over; the folder itself could not be changed into, so
            // what exists in its place is no folder.
            if (e.GetHResult() != kExists || i + 1 == prefixes.size()) {
                throw;
            }
        }
    }
}

void FtpDeleteItems(FTPSession& session, IHost* host, const std::shared_ptr<Uri>& item, bool recursive) {
    session.EnsureOpen(host);
    // DELE and RMD apply to different kinds of items, so the type is looked up first. An item that
    // does not exist therefore fails here with kNotFound before any command is sent.
    std::shared_ptr<FSItem> found = FtpQueryItem(session, host, item);
    if (!found->isFolder) {
        RunItemCommand(session, "DELE", item->Path(), IDS_DELETE_FAILED);
    } else if (recursive) {
        FtpDeleteFolderRecursive(session, host, item);
    } else {
        // Whether a folder with contents may be removed this way is left to the server.
        RunItemCommand(session, "RMD", item->Path(), IDS_DELETE_FAILED);
    }
}

// Deletes files first, then each subfolder with its contents, and the folder itself last, when it
// should be empty. The whole walk uses one session. It stops at the first failure or at
// cancellation, and what was deleted by then stays deleted.
void FtpDeleteFolderRecursive(FTPSession& session, IHost* host, const std::shared_ptr<Uri>& folder) {
    session.EnsureOpen(host);
    FtpListing listing = FtpListFolder(session, host, folder);
    std::vector<std::shared_ptr<Uri>> subfolders;
    for (const auto& entry : listing) {
        if (IsAbandoned(host)) {
            ThrowCancelled();
        }
        std::shared_ptr<Uri> uri = MakeFtpUri(entry->name);
        // Links are not listed as folders, so they are removed with DELE and the walk does not
        // enter their targets.
        if (entry->isFolder) {
            // Subfolders wait until the loop is over, so all files of this level go before the
            // walk descends.
            subfolders.push_back(std::move(uri));
        } else {
            RunItemCommand(session, "DELE", uri->Path(), IDS_DELETE_FAILED);
        }
    }
    for (const auto& subfolder : subfolders) {
        FtpDeleteFolderRecursive(session, host, subfolder);
    }
    if (IsAbandoned(host)) {
        ThrowCancelled();
    }
    RunItemCommand(session, "RMD", folder->Path(), IDS_DELETE_FAILED);
}

FtpListing PooledFtpListFolder(IHost* host, const std::shared_ptr<Uri>& folder) {
    return RunPooled(folder, [&](FTPSession& session) { return FtpListFolder(session, host, folder); });
}

std::shared_ptr<FSItem> PooledFtpQueryItem(IHost* host, const std::shared_ptr<Uri>& item) {
    return RunPooled(item, [&](FTPSession& session) { return FtpQueryItem(session, host, item); });
}

void PooledFtpCreateFolder(IHost* host, const std::shared_ptr<Uri>& folder, bool ancestors) {
    RunPooled(folder, [&](FTPSession& session) { FtpCreateFolder(session, host, folder, ancestors); });
}

void FtpDeleteItemConfirmed(IHost* host, const std::shared_ptr<Uri>& item, bool, bool recursive) {
    RunPooled(item, [&](FTPSession& session) { FtpDeleteItems(session, host, item, recursive); });
}

// Sends DELE straight away without looking the item up, which saves the parent listing that
// FtpDeleteItems needs.
void PooledFtpDeleteFile(IHost* host, const std::shared_ptr<Uri>& file) {
    RunPooled(file, [&](FTPSession& session) {
        session.EnsureOpen(host);
        RunItemCommand(session, "DELE", file->Path(), IDS_DELETE_FAILED);
    });
}

void FtpDeleteCollection(IHost* host, IUrlCollection* items, bool, bool recursive) {
    int32_t count = 0;
    // A null collection, a failing count and an empty collection all mean that there is nothing to
    // do, and none of them is an error.
    if (!items || FAILED(items->get_Count(&count)) || count < 1) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (IsAbandoned(host)) {
            ThrowCancelled();
        }
        Bstr url;
        // An item whose URL cannot be fetched is skipped, while a failing deletion throws and
        // leaves the remaining items alone.
        if (FAILED(items->get_Item(i, &url))) {
            continue;
        }
        FtpDeleteItemConfirmed(host, MakeFtpUri(url.ToString()), true, recursive);
    }
}

// RunPooled does not fit here, because the session has to outlive the call: it moves into the
// stream, which holds it for the length of the transfer. If opening or creating the stream throws,
// the session is dropped and not handed back to the pool.
ComPtr<IFileStream> PooledFtpOpenStream(IHost* host, const std::shared_ptr<Uri>& file, uint32_t access) {
    std::shared_ptr<FTPSession> session = ConnectionPool::Instance().Acquire(MakeConnectionKey(file));
    session->EnsureOpen(host);
    ComPtr<FtpStreamObject> stream;
    try {
        stream = MakeComObject<FtpStreamObject>();
    } catch (const std::bad_alloc&) {
        throw ComException(E_OUTOFMEMORY, FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, E_OUTOFMEMORY));
    }
    // A refused transfer lets the session go with the stream.
    stream->Start(host, std::move(session), file, (access & kGenericWrite) != 0);
    return ComPtr<IFileStream>(static_cast<IFileStream*>(stream.Get()));
}

void FtpCopyFile(IHost* host, const std::shared_ptr<Uri>& source, const std::shared_ptr<Uri>& target,
                 IContinueOperation* continueOperation) {
    // The data passes through this machine, with one session reading and another writing at the
    // same time, even when both URLs name the same server. The source is opened first, so a
    // failure to open it throws before the target is touched.
    ComPtr<IFileStream> from = PooledFtpOpenStream(host, source, kGenericRead);
    ComPtr<IFileStream> to = PooledFtpOpenStream(host, target, kGenericWrite);
    auto reader = from.As<ISequentialStream>();
    auto writer = to.As<ISequentialStream>();
    if (!reader || !writer) {
        ThrowIfFailed(E_NOINTERFACE, IDS_STREAM_INTERFACE_MISSING, nullptr, IID_ISequentialStream);
    }
    std::vector<char> buffer(65536);
    for (;;) {
        uint32_t read = 0;
        HRESULT hr = reader->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &read);
        ThrowIfFailed(hr, IDS_STREAM_READ_FAILED, reader.Get(), IID_ISequentialStream);
        if (read == 0) {
            // Closing the target completes the upload, so its result is checked: an error here
            // means the copy failed although every write succeeded. The source has been read to
            // its end, and its Close result is not needed.
            ThrowIfFailed(to->Close(), IDS_STREAM_WRITE_FAILED, to.Get(), IID_IFileStream);
            from->Close();
            return;
        }
        uint32_t written = 0;
        hr = writer->Write(buffer.data(), read, &written);
        ThrowIfFailed(hr, IDS_STREAM_WRITE_FAILED, writer.Get(), IID_ISequentialStream);
        if (continueOperation) {
            VARIANT_BOOL keepGoing = VARIANT_TRUE;
            // Asked after each block of up to 65536 bytes. Only a successful answer of
            // VARIANT_FALSE cancels; if the call itself fails, the copy goes on.
            if (SUCCEEDED(continueOperation->get_Continue(&keepGoing)) && keepGoing == VARIANT_FALSE) {
                // The target stream goes without Close, which removes what it wrote.
                ThrowCancelled();
            }
        }
    }
}

} // namespace ondrix::fsprovider
