// The archive file system.
#include "vfs/archive/ArchiveFileSystem.h"

#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/TextHelpers.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"
#include "platform/com/Bstr.h"
#include "settings/SettingIds.h"
#include "vfs/FilterPrograms.h"
#include "vfs/VirtualFileSystemRegistry.h"
#include "vfs/archive/ArchiveMessages.h"
#include "vfs/archive/Lib7zipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace ondrix::konfa {

using platform::Bstr;
using platform::ComObject;
using platform::ComPtr;

namespace {

// The attributes of an item that does not exist (INVALID_FILE_ATTRIBUTES).
constexpr uint32_t kNoAttributes = 0xFFFFFFFFu;

// Inside an archive both slashes separate components, unlike the walk over a local path in
// ResolvePath, which splits at '/' alone.
bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

// A null BSTR reads as empty text. The length comes from the BSTR itself, so embedded null
// characters survive.
std::u16string TextOf(BSTR text) {
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// Fails with error information: the thread's description left by an inner call (a reader's damage or a
// stream's failure) when there is one, else the message.
HRESULT Fail(HRESULT hr, uint32_t messageId, const IID& iid) {
    ComPtr<IErrorInfo> inner;
    std::u16string description = base::LoadResourceString(messageId);
    // GetErrorInfo hands over the thread's error object and clears it, so it is read once, before
    // the new error is reported. It answers S_FALSE when there is none, which SUCCEEDED would let
    // through.
    if (GetErrorInfo(0, &inner) == S_OK && inner) {
        Bstr text;
        if (SUCCEEDED(inner->GetDescription(&text)) && !text.ToString().empty()) {
            // The inner description does not replace the message: it follows it after a blank
            // line.
            description += u"\n\n" + text.ToString();
        }
    }
    return ReportArchiveError(hr, description, iid);
}

// The last component of an inner path (its trailing separators dropped).
std::u16string LastComponent(const std::u16string& innerPath) {
    // Works backwards from the end: for "a/b/" the end moves from 4 to 3 and the start stops at 2,
    // which gives "b". An empty path, or one of separators alone, gives empty text.
    size_t end = innerPath.size();
    while (end > 0 && IsSeparator(innerPath[end - 1])) {
        --end;
    }
    size_t start = end;
    while (start > 0 && !IsSeparator(innerPath[start - 1])) {
        --start;
    }
    return innerPath.substr(start, end - start);
}

HRESULT NullPointer(const IID& iid) {
    return ReportArchiveMessage(E_POINTER, stringid::kArchiveNullPointer, iid);
}

// The common answer of the operations that would change an archive. Opening a file for writing
// reports STG_E_ACCESSDENIED instead, with the same message.
HRESULT ReadOnly(const IID& iid) {
    return ReportArchiveMessage(E_ACCESSDENIED, stringid::kArchiveReadOnly, iid);
}

HRESULT PutText(const std::u16string& text, BSTR* out, const IID& iid) {
    if (!out) {
        return NullPointer(iid);
    }
    *out = nullptr;
    // An exception must not cross a COM interface, so a failed allocation becomes an HRESULT. The
    // out parameter is already null by then, and the caller has nothing to free.
    try {
        *out = Bstr(text).Detach();
    } catch (const std::bad_alloc&) {
        return ReportArchiveMessage(E_OUTOFMEMORY, stringid::kArchiveOutOfMemory, iid);
    }
    return S_OK;
}

// The whole location of the path, written straight into the BSTR: a deep member's URL is long.
HRESULT PutLocation(const ArchivePathInfo& path, BSTR* out, const IID& iid) {
    if (!out) {
        return NullPointer(iid);
    }
    *out = nullptr;
    try {
        *out = path.FullLocationBstr();
    } catch (const std::bad_alloc&) {
    }
    // A null result stands for failure here, whether the allocation threw or gave back nothing.
    return *out ? S_OK : ReportArchiveMessage(E_OUTOFMEMORY, stringid::kArchiveOutOfMemory, iid);
}

// The archive's reader, opened and up to date.
HRESULT CurrentReader(const std::shared_ptr<ArchiveCacheInfo>& archive, IHost* host,
                      VirtualFileSystemRegistryWin32& registry, std::shared_ptr<ArchiveBase>& reader) {
    // Opening comes before the reader is fetched. This call takes no lock here; the archive's lock
    // is taken below just to copy the pointer.
    HRESULT hr = OpenNestedArchive(archive, host, registry);
    if (FAILED(hr)) {
        return hr;
    }
    std::lock_guard lock(archive->lock);
    // The shared copy keeps this reader alive for the caller after the lock is released, even if
    // the archive is given another reader meanwhile.
    reader = archive->reader;
    return reader ? S_OK : E_UNEXPECTED;
}

// The IFileSystemItem side shared by folders and files.
template <class Kind> class ArchiveItem : public ComObject<Kind, IFileSystemItem, ISupportErrorInfo> {
public:
    // A missing item is what a bind that need not find its item gives for a path the archive does not
    // hold: reading it says it is not there, writing it that archives are read-only.
    ArchiveItem(ComPtr<IHost> host, VirtualFileSystemRegistryWin32& registry,
                std::shared_ptr<ArchivePathInfo> path, ArchiveListingRecord record, bool missing = false)
        : m_host(std::move(host)), m_registry(registry), m_path(std::move(path)), m_record(std::move(record)),
          m_missing(missing) {}

    // The 64-bit time is split into its two halves: 0x0000000100000002 gives low 2 and high 1.
    HRESULT get_ModificationTime(FILETIME* fileTime) override {
        if (!fileTime) {
            return NullPointer(IID_IFileSystemItem);
        }
        fileTime->dwLowDateTime = static_cast<uint32_t>(m_record.time);
        fileTime->dwHighDateTime = static_cast<uint32_t>(m_record.time >> 32);
        return S_OK;
    }
    // The missing case is tested first, because a missing item's record still says file or folder.
    // The call succeeds even then, and the caller must compare the value with kNoAttributes.
    HRESULT get_Attributes(uint32_t* attributes) override {
        if (!attributes) {
            return NullPointer(IID_IFileSystemItem);
        }
        *attributes = m_missing         ? kNoAttributes
                      : m_record.isFile ? FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL
                                        : FILE_ATTRIBUTE_DIRECTORY;
        return S_OK;
    }
    HRESULT put_Attributes(uint32_t) override { return ReadOnly(IID_IFileSystemItem); }
    HRESULT get_Basename(BSTR* basename) override {
        return PutText(m_record.name, basename, IID_IFileSystemItem);
    }
    // Gives the location of the containing folder: that folder's own location when the path knows
    // it, else the full location with the last component of the inner path cut off.
    HRESULT get_Location(BSTR* location) override {
        if (m_path->folder) {
            return PutLocation(*m_path->folder, location, IID_IFileSystemItem);
        }
        const std::u16string& inner = m_path->innerPath;
        const std::u16string& full = m_path->fullLocation;
        size_t cut = 0;
        size_t last = inner.find_last_of(u"/\\");
        if (last != std::u16string::npos) {
            cut = last;
            // A run of separators before the last component goes as a whole: for "x//y" the cut
            // moves from 2 to 1.
            while (cut > 0 && IsSeparator(inner[cut - 1])) {
                --cut;
            }
        }
        // The inner path is the tail of the full location, so the difference of their sizes is the
        // length of the archive part. For "/d/a.zip/x/y.txt" with inner path "x/y.txt" this is 1 +
        // 16 - 7 = 10, which keeps "/d/a.zip/x". Taking the smaller size stops the unsigned
        // subtraction from wrapping.
        size_t keep = cut + full.size() - std::min(full.size(), inner.size());
        return PutText(full.substr(0, keep), location, IID_IFileSystemItem);
    }
    HRESULT get_FullPath(BSTR* fullPath) override {
        return PutLocation(*m_path, fullPath, IID_IFileSystemItem);
    }
    HRESULT Delete(VARIANT_BOOL, VARIANT_BOOL) override { return ReadOnly(IID_IFileSystemItem); }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        return iid == Kind::Iid || iid == IID_IFileSystemItem ? S_OK : S_FALSE;
    }

protected:
    ComPtr<IHost> m_host;
    // Held by reference, so the registry must outlive the items made from it.
    VirtualFileSystemRegistryWin32& m_registry;
    std::shared_ptr<ArchivePathInfo> m_path;
    // A copy taken when the item was bound or listed. Size, time and name are answered from it
    // without the reader or its lock, and its hint is handed back to the reader to look the entry
    // up again.
    ArchiveListingRecord m_record;
    // Set by BindFolder and BindFile when the caller allows an absent item. Items made from a
    // listing leave it false.
    bool m_missing = false;
};

// A member file. Its properties come from the record, and the archive is not touched until Open
// asks for the current reader.
class ArchiveFile final : public ArchiveItem<IFile> {
public:
    using ArchiveItem::ArchiveItem;

    // The low 32 bits of the size, with get_SizeHigh giving the rest: 5368709120 bytes read as low
    // 1073741824 and high 1.
    HRESULT get_Size(uint32_t* size) override {
        if (!size) {
            return NullPointer(IID_IFile);
        }
        *size = static_cast<uint32_t>(m_record.size);
        return S_OK;
    }
    HRESULT get_SizeHigh(uint32_t* sizeHigh) override {
        if (!sizeHigh) {
            return NullPointer(IID_IFile);
        }
        *sizeHigh = static_cast<uint32_t>(m_record.size >> 32);
        return S_OK;
    }
    HRESULT Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) override {
        if (!stream) {
            return NullPointer(IID_IFile);
        }
        *stream = nullptr;
        // Tested before the missing case, so an attempt to write a file that is not there is
        // answered as read-only rather than as not found. A disposition other than opening an
        // existing file counts as writing.
        if ((desiredAccess & kGenericWrite) != 0 || creationDisposition != kOpenExisting) {
            return ReportArchiveMessage(STG_E_ACCESSDENIED, stringid::kArchiveReadOnly, IID_IFile);
        }
        if (m_missing) {
            return ReportArchiveMessage(STG_E_FILENOTFOUND, stringid::kArchiveBindFileFailed, IID_IFile);
        }
        std::shared_ptr<ArchiveBase> reader;
        HRESULT hr = CurrentReader(m_path->archive, m_host.Get(), m_registry, reader);
        if (SUCCEEDED(hr)) {
            // The stream comes from the reader fetched just now, not from one kept since the bind.
            // The hint from the record goes along for the lookup.
            hr = reader->OpenItemStream(m_host.Get(), m_registry, *m_path, stream, &m_record.hint);
        }
        return FAILED(hr) ? Fail(hr, stringid::kArchiveOpenFailed, IID_IFile) : S_OK;
    }
};

// A listing frozen at the time of get_Contents. It holds copied records and no entry pointers, so
// counting and indexing need no reader lock, and later changes of the archive do not show in it.
class ArchiveFolderContents final : public ComObject<IFolderContents, ISupportErrorInfo> {
public:
    ArchiveFolderContents(ComPtr<IHost> host, VirtualFileSystemRegistryWin32& registry,
                          std::shared_ptr<ArchivePathInfo> path, std::vector<ArchiveListingRecord> records)
        : m_host(std::move(host)), m_registry(registry), m_path(std::move(path)),
          m_records(std::move(records)) {}

    HRESULT get_Count(int32_t* count) override {
        if (!count) {
            return NullPointer(IID_IFolderContents);
        }
        *count = static_cast<int32_t>(m_records.size());
        return S_OK;
    }
    // Defined after ArchiveFolder, because it creates folders while ArchiveFolder creates this
    // class.
    HRESULT get_Item(int32_t index, IFileSystemItem** item) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        return iid == IID_IFolderContents ? S_OK : S_FALSE;
    }

private:
    ComPtr<IHost> m_host;
    VirtualFileSystemRegistryWin32& m_registry;
    // The listed folder's path, from which get_Item derives the path of each child.
    std::shared_ptr<ArchivePathInfo> m_path;
    std::vector<ArchiveListingRecord> m_records;
};

// A member folder or the root of an archive. get_Contents reads the children through the current
// reader, and get_Item of the result makes further files and folders, so a tree is walked one
// level per call.
class ArchiveFolder final : public ArchiveItem<IFolder> {
public:
    using ArchiveItem::ArchiveItem;

    HRESULT get_Contents(IFolderContents** contents) override {
        if (!contents) {
            return NullPointer(IID_IFolder);
        }
        *contents = nullptr;
        // Answered before the reader is asked for, so listing a missing folder does not open the
        // archive.
        if (m_missing) {
            return ReportArchiveMessage(STG_E_PATHNOTFOUND, stringid::kArchiveBindFolderFailed, IID_IFolder);
        }
        std::shared_ptr<ArchiveBase> reader;
        HRESULT hr = CurrentReader(m_path->archive, m_host.Get(), m_registry, reader);
        if (FAILED(hr)) {
            return Fail(hr, stringid::kArchiveContentsFailed, IID_IFolder);
        }
        std::vector<ArchiveListingRecord> records;
        {
            // Held until the records are copied: the entry and its children belong to the reader
            // and must not be used after the lock is released.
            std::lock_guard lock(reader->Lock());
            // A damaged archive is never shown as a complete folder: its listing is an error, while the
            // members read before the damage can still be opened by name.
            if (FAILED(reader->Damage())) {
                return ReportArchiveError(reader->Damage(), reader->DamageText(), IID_IFolder);
            }
            // The path is looked up afresh, since the reader may not be the one the folder was
            // bound with. An entry that is gone, or is a file, fails as a path not found.
            const ArchiveEntry* entry = reader->EntryOf(*m_path, &m_record.hint);
            if (!entry || entry->isFile) {
                return Fail(STG_E_PATHNOTFOUND, stringid::kArchiveContentsFailed, IID_IFolder);
            }
            records.reserve(entry->children.size());
            for (const auto& [name, child] : entry->children) {
                // Each child is copied with its name and a hint for finding it again, which is
                // what lets the item work after the lock is gone.
                records.push_back(
                    ArchiveListingRecord{child.size, child.time, child.isFile, name, reader->HintFor(child)});
            }
        }
        ComPtr<ArchiveFolderContents> made(
            new ArchiveFolderContents(m_host, m_registry, m_path, std::move(records)));
        *contents = made.Detach();
        return S_OK;
    }
    HRESULT Create(VARIANT_BOOL) override { return ReadOnly(IID_IFolder); }
};

// Makes a new object on each call, so asking twice for the same index gives two separate items.
HRESULT ArchiveFolderContents::get_Item(int32_t index, IFileSystemItem** item) {
    if (!item) {
        return NullPointer(IID_IFolderContents);
    }
    *item = nullptr;
    // The sign is tested before the cast, because a negative index would turn into a huge unsigned
    // one. With 3 records, 0 to 2 are accepted.
    if (index < 0 || static_cast<size_t>(index) >= m_records.size()) {
        return ReportArchiveMessage(E_UNEXPECTED, stringid::kArchiveItemFailed, IID_IFolderContents);
    }
    const ArchiveListingRecord& record = m_records[static_cast<size_t>(index)];
    // The child's path is built from the folder's path and the listed name, without resolving the
    // whole location again.
    auto path = std::make_shared<ArchivePathInfo>(ArchivePathInfo::Listed(m_path, record.name));
    if (record.isFile) {
        // The item takes its own copy of the record and so may outlive this collection.
        ComPtr<ArchiveFile> file(new ArchiveFile(m_host, m_registry, std::move(path), record));
        *item = static_cast<IFileSystemItem*>(file.Detach());
    } else {
        ComPtr<ArchiveFolder> folder(new ArchiveFolder(m_host, m_registry, std::move(path), record));
        *item = static_cast<IFileSystemItem*>(folder.Detach());
    }
    return S_OK;
}

} // namespace

// Adds a separator only where neither side has one: "a" and "b" give "a/b", as do "a/" and "b".
// Two that meet are both kept ("a/" and "/b" give "a//b"), and an empty name after "a" gives "a/".
std::u16string JoinArchivePath(const std::u16string& base, const std::u16string& name) {
    if (base.empty()) {
        return name;
    }
    if (IsSeparator(base.back()) || (!name.empty() && IsSeparator(name.front()))) {
        return base + name;
    }
    return base + u"/" + name;
}

// The flags are those of the request that led here. BindFolder resolves with them, while BindFile
// and get_Capability resolve with 0.
ArchiveFileSystem::ArchiveFileSystem(VirtualFileSystemRegistryWin32& registry, uint32_t flags)
    : m_registry(registry), m_flags(flags) {}

// Returns a counted copy, so callers can use the host without holding the lock while Connect
// replaces it.
ComPtr<IHost> ArchiveFileSystem::Host() {
    std::lock_guard lock(m_lock);
    return m_host;
}

// Affects later binds only: items already made keep the host they were given.
HRESULT ArchiveFileSystem::Connect(IHost* host) {
    std::lock_guard lock(m_lock);
    m_host = host;
    return S_OK;
}

// Resolves the URL to an archive and an inner path, gets that archive's reader, and wraps a copy
// of the entry found there in a folder object.
HRESULT ArchiveFileSystem::BindFolder(BSTR url, VARIANT_BOOL mustExist, IFolder** folder) {
    if (!folder) {
        return NullPointer(IID_IFileSystem);
    }
    *folder = nullptr;
    try {
        // The file system's own flags matter here: with the archive root flag, an archive named
        // last in the URL is entered and its root bound.
        std::shared_ptr<ArchivePathInfo> path = m_registry.ResolvePath(TextOf(url), m_flags);
        if (!path) {
            return Fail(STG_E_PATHNOTFOUND, stringid::kArchiveBindFolderFailed, IID_IFileSystem);
        }
        ComPtr<IHost> host = Host();
        std::shared_ptr<ArchiveBase> reader;
        HRESULT hr = CurrentReader(path->archive, host.Get(), m_registry, reader);
        if (FAILED(hr)) {
            return Fail(hr, stringid::kArchiveBindFolderFailed, IID_IFileSystem);
        }
        ArchiveListingRecord record;
        bool missing = false;
        {
            // The entry belongs to the reader, so its values are copied into the record under the
            // lock and the pointer is not used afterwards.
            std::lock_guard lock(reader->Lock());
            auto [name, entry] = reader->FindEntry(path->innerPath);
            if (!entry && mustExist == VARIANT_FALSE) {
                // A folder that is not there, bound to be listed or made: listing it says it is not
                // there, making it that nothing is made inside an archive.
                record = ArchiveListingRecord{0, 0, false, LastComponent(path->innerPath), {}};
                missing = true;
            } else if (!entry || entry->isFile) {
                // A file found under the name is refused even when the folder need not exist,
                // since only an absent entry can be bound as missing.
                return Fail(STG_E_PATHNOTFOUND, stringid::kArchiveBindFolderFailed, IID_IFileSystem);
            } else {
                record = ArchiveListingRecord{entry->size, entry->time, false, name, reader->HintFor(*entry)};
            }
        }
        ComPtr<ArchiveFolder> made(
            new ArchiveFolder(host, m_registry, std::move(path), std::move(record), missing));
        *folder = made.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return ReportArchiveMessage(E_OUTOFMEMORY, stringid::kArchiveOutOfMemory, IID_IFileSystem);
    }
}

// The counterpart of BindFolder for files, with one extra case: a top-level archive in its
// explicit form is not a member and goes back to the registry.
HRESULT ArchiveFileSystem::BindFile(BSTR url, VARIANT_BOOL mustExist, IFile** file) {
    if (!file) {
        return NullPointer(IID_IFileSystem);
    }
    *file = nullptr;
    try {
        std::u16string text = TextOf(url);
        // Resolved with no flags, so an archive named last stays a file: "/d/o.zip/i.zip" names
        // the member i.zip in o.zip, not the root of i.zip.
        std::shared_ptr<ArchivePathInfo> path = m_registry.ResolvePath(text, 0);
        if (!path) {
            return Fail(STG_E_PATHNOTFOUND, stringid::kArchiveBindFileFailed, IID_IFileSystem);
        }
        // No inner path and no parent means that the URL names the outermost archive as a whole.
        // There is no entry to look up for it.
        if (path->innerPath.empty() && !path->archive->parent) {
            // The explicit form of a top-level archive bound as a file: the archive file itself.
            try {
                *file = m_registry
                            .BindFile(path->archive->location, mustExist != VARIANT_FALSE, nullptr,
                                      kFileSystemFlagNoArchives)
                            .Detach();
                return S_OK;
            } catch (const base::Win32Exception& e) {
                // The registry reports failure by exception. It is turned into an HRESULT with its
                // detail text here, before it could reach the COM caller.
                return ReportArchiveError(static_cast<HRESULT>(e.GetErrorCode()), e.GetDetail(),
                                          IID_IFileSystem);
            }
        }
        ComPtr<IHost> host = Host();
        std::shared_ptr<ArchiveBase> reader;
        HRESULT hr = CurrentReader(path->archive, host.Get(), m_registry, reader);
        if (FAILED(hr)) {
            return Fail(hr, stringid::kArchiveBindFileFailed, IID_IFileSystem);
        }
        ArchiveListingRecord record;
        bool missing = false;
        {
            std::lock_guard lock(reader->Lock());
            // The found name goes into the record, so the item reports the name the reader gives
            // for the entry.
            auto [name, entry] = reader->FindEntry(path->innerPath);
            if (!entry && mustExist == VARIANT_FALSE) {
                // A file that is not there, bound to be read or written: reading it says it is not
                // there, writing it that nothing is written inside an archive.
                record = ArchiveListingRecord{0, 0, true, LastComponent(path->innerPath), {}};
                missing = true;
            } else if (!entry || !entry->isFile) {
                // A folder found under the name is refused as a file, whatever mustExist says.
                return Fail(STG_E_PATHNOTFOUND, stringid::kArchiveBindFileFailed, IID_IFileSystem);
            } else {
                record = ArchiveListingRecord{entry->size, entry->time, true, name, reader->HintFor(*entry)};
            }
        }
        ComPtr<ArchiveFile> made(
            new ArchiveFile(host, m_registry, std::move(path), std::move(record), missing));
        *file = made.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return ReportArchiveMessage(E_OUTOFMEMORY, stringid::kArchiveOutOfMemory, IID_IFileSystem);
    }
}

HRESULT ArchiveFileSystem::CopyFile(BSTR, BSTR, IContinueOperation*) {
    return ReadOnly(IID_IFileSystem);
}

// The out parameter is cleared before the refusal, so the caller does not free a stale pointer.
HRESULT ArchiveFileSystem::get_TemporaryFileName(BSTR, BSTR* temporaryUrl) {
    if (!temporaryUrl) {
        return NullPointer(IID_IFileSystem);
    }
    *temporaryUrl = nullptr;
    return ReadOnly(IID_IFileSystem);
}

HRESULT ArchiveFileSystem::Delete(IUrlCollection*, VARIANT_BOOL, VARIANT_BOOL) {
    return ReadOnly(IID_IFileSystem);
}

// The answer for a known capability is supported, raised to efficient when the single hint URL is
// a top-level archive itself.
HRESULT ArchiveFileSystem::get_Capability(Capability capability, IUrlCollection* hintUrls,
                                          CapabilityLevel* level) {
    if (!level) {
        return NullPointer(IID_IFileSystem);
    }
    *level = ifsUnknown;
    // The level is already unknown at this point, so a value out of range leaves it so and fails.
    if (capability < 0 || capability > ifsDisplayItemProperties) {
        return ReportArchiveMessage(E_UNEXPECTED, stringid::kArchiveUnknownCapability, IID_IFileSystem);
    }
    *level = ifsSupported;
    int32_t count = 0;
    // The hint is optional: no collection, a failed count, or any number of URLs but one keeps the
    // plain answer and is not an error.
    if (!hintUrls || FAILED(hintUrls->get_Count(&count)) || count != 1) {
        return S_OK;
    }
    Bstr url;
    if (FAILED(hintUrls->get_Item(0, &url))) {
        return S_OK;
    }
    try {
        std::shared_ptr<ArchivePathInfo> path = m_registry.ResolvePath(url.ToString(), 0);
        // The same test by which BindFile hands over to the file behind the archive. Members, and
        // archives nested in others, stay at supported. A failure while resolving is swallowed,
        // because the plain answer already stands.
        if (path && path->innerPath.empty() && !path->archive->parent) {
            *level = static_cast<CapabilityLevel>(ifsSupported | ifsEfficient);
        }
    } catch (...) {
    }
    return S_OK;
}

// Looks at the end of the URL only, unlike JoinArchivePath: "a" and "/b" give "a//b". An empty URL
// gives the path alone.
HRESULT ArchiveFileSystem::AppendPathToURL(BSTR url, BSTR path, BSTR* joinedUrl) {
    std::u16string base = TextOf(url);
    std::u16string tail = TextOf(path);
    std::u16string joined = !base.empty() && !IsSeparator(base.back()) ? base + u"/" + tail : base + tail;
    return PutText(joined, joinedUrl, IID_IFileSystem);
}

// The URL is its own comparable path.
HRESULT ArchiveFileSystem::get_ComparableFullPath(BSTR url, BSTR* comparableFullPath) {
    return PutText(TextOf(url), comparableFullPath, IID_IFileSystemUrlComparableInfo);
}

// Takes what follows the last separator of either kind. Text without one is returned whole, and
// "a/b/" gives an empty name.
HRESULT ArchiveFileSystem::get_ComparableBasename(BSTR url, BSTR* comparableBasename) {
    std::u16string text = TextOf(url);
    size_t last = text.find_last_of(u"/\\");
    return PutText(last == std::u16string::npos ? text : text.substr(last + 1), comparableBasename,
                   IID_IFileSystemUrlComparableInfo);
}

HRESULT ArchiveFileSystem::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_IFileSystem || iid == IID_IFileSystemInit || iid == IID_IFileSystemUrlComparableInfo
               ? S_OK
               : S_FALSE;
}

// --- The archive-aware registry ---

VirtualFileSystemRegistryWin32::VirtualFileSystemRegistryWin32() = default;
VirtualFileSystemRegistryWin32::~VirtualFileSystemRegistryWin32() = default;

namespace {

// Eight characters long. The opening parenthesis is not part of it and is checked by
// ParseExplicit.
constexpr std::u16string_view kExplicitPrefix = u"archive:";

// Letter case is ignored, and the size is tested first. A location may pass here and still be
// refused by ParseExplicit, so callers handle both answers.
bool StartsWithExplicitPrefix(const std::u16string& location) {
    return location.size() >= kExplicitPrefix.size() &&
           base::EqualsNoCase(location.substr(0, kExplicitPrefix.size()), std::u16string(kExplicitPrefix));
}

// "archive:(" outer ")" separators inner: the outer path and where the separators begin.
bool ParseExplicit(const std::u16string& location, std::u16string& outer, size_t& position) {
    // The size test also guards the character read after the prefix.
    if (!StartsWithExplicitPrefix(location) || location.size() <= kExplicitPrefix.size() ||
        location[kExplicitPrefix.size()] != u'(') {
        return false;
    }
    size_t open = kExplicitPrefix.size() + 1;
    // The first closing parenthesis ends the outer path. For "archive:(/a/b.zip)/x" open is 9 and
    // close is 17, so outer is "/a/b.zip" and position is 18, at the separator before "x".
    size_t close = location.find(u')', open);
    if (close == std::u16string::npos) {
        return false;
    }
    outer = location.substr(open, close - open);
    position = close + 1;
    return true;
}

} // namespace

std::shared_ptr<ArchiveCacheInfo>
VirtualFileSystemRegistryWin32::GetArchiveCacheInfo(const std::u16string& location,
                                                    std::shared_ptr<ArchiveCacheInfo> parent) {
    // Search and insertion happen under one lock, so two threads asking for the same location
    // share one entry.
    std::lock_guard lock(m_archiveLock);
    auto found = m_archives.find(location);
    // An existing entry is returned as it is, and the parent passed in is then ignored.
    if (found != m_archives.end()) {
        return found->second;
    }
    auto made = std::make_shared<ArchiveCacheInfo>();
    made->parent = std::move(parent);
    made->location = location;
    m_archives.emplace(location, made);
    return made;
}

// Drops the registry's own references. An entry still held by a path stays alive with it, but
// later lookups make a new one.
void VirtualFileSystemRegistryWin32::ReleaseArchives() {
    std::lock_guard lock(m_archiveLock);
    m_archives.clear();
}

// An archive file named by its plain location is not inside an archive: "/d/a.zip" gives false,
// while "/d/a.zip/x" and "archive:(/d/a.zip)" give true.
bool VirtualFileSystemRegistryWin32::IsInsideArchive(const std::u16string& url) {
    std::shared_ptr<ArchivePathInfo> path = ResolvePath(url, 0);
    // The explicit form of an archive file is not a path its file system's plug-in knows either.
    return path && (!path->innerPath.empty() || path->archive->parent || path->archive->location != url);
}

// True for an absolute path whose registration is the local file system itself. IsArchiveFile then
// asks the disk directly instead of binding through a plug-in.
bool VirtualFileSystemRegistryWin32::IsStandardLocalPath(const std::u16string& url) const {
    if (url.empty() || url[0] != u'/') {
        return false;
    }
    static const std::u16string localProgId = kLocalProgId;
    const VirtualFileSystemInfo* info = FindRegistration(url);
    return info && info->name == u"." && base::EqualsNoCase(info->progId, localProgId);
}

// Returns an open descriptor that the caller must close, or -1 when the file has to be opened the
// general way. A refusal is not an error, and no message is shown.
int VirtualFileSystemRegistryWin32::OpenPlainLocalFile(const std::u16string& url) {
    // The URL OpenFileStream opens (trimmed as it trims it), served as it serves it: a path, absolute or
    // relative, with no scheme before its first separator, that the local file system itself serves, not
    // through an archive and not through a filter program.
    const std::u16string trimmed = base::Trim(url);
    // Whichever of the two characters comes first decides: in "ab:/x" it is the colon, so this is
    // a scheme, while in "/a:b" it is the slash and the colon is part of a name.
    const size_t mark = trimmed.find_first_of(u":/");
    const VirtualFileSystemInfo* info = FindRegistration(trimmed);
    if (trimmed.empty() || (mark != std::u16string::npos && trimmed[mark] == u':') || !info ||
        info->name != u"." || !base::EqualsNoCase(info->progId, kLocalProgId)) {
        return -1;
    }
    // The same test as in IsInsideArchive. An archive file named by its plain location passes and
    // is opened as the file it is.
    if (std::shared_ptr<ArchivePathInfo> path = ResolvePath(trimmed, 0);
        path && (!path->innerPath.empty() || path->archive->parent || path->archive->location != trimmed)) {
        return -1;
    }
    if (!FindFilterProgram(*this, trimmed).empty()) {
        return -1;
    }
    // What the local file system's open of an existing file for reading does, for a regular file only:
    // a look at the path first, so that a device is never opened, the open non-blocking, so that a pipe
    // that took the path's place in between cannot hang it, and a look at what was opened.
    const std::string path = platform::Utf16ToUtf8(trimmed);
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        return -1;
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        return -1;
    }
    // Looks at the descriptor, not the path, since the path may name something else by now.
    if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    ::fcntl(descriptor, F_SETFL, O_RDONLY);
    // The open needed the non-blocking flag, but the reads should not have it, so it was cleared
    // again just before this.
    return descriptor;
}

// Tells whether the URL is an archive to be entered and not a folder with an archive's name. The
// name is tested first because it costs no file access.
bool VirtualFileSystemRegistryWin32::IsArchiveFile(const std::u16string& url, const std::u16string& name) {
    if (!FindArchiveFormat(name)) {
        return false;
    }
    if (IsStandardLocalPath(url)) {
        // What binding it as a folder through the local file system would answer, without the plug-in.
        struct stat facts {};
        // Only an existing folder is ruled out. A path that stat cannot find also counts as an
        // archive, which is how "/d/o.zip/i.zip" passes: the disk has nothing below a file.
        return !(::stat(platform::Utf16ToUtf8(url).c_str(), &facts) == 0 && S_ISDIR(facts.st_mode));
    }
    try {
        // If it binds as a folder it is one, and the result itself is dropped. The flag keeps this
        // bind from being resolved as an archive, which would lead back here.
        BindFolder(url, true, nullptr, kFileSystemFlagNoArchives);
        return false;
    } catch (const base::Win32Exception&) {
        return true;
    }
}

// Follows archives nested in archives. The position marks where the current archive's name ends in
// the location. With "/d/o.zip/in/i.zip/f.txt" and position 8, "in" is passed over, "i.zip"
// becomes the current archive with member path "in/i.zip" and position 17, and "f.txt" is left as
// the inner path.
std::shared_ptr<ArchivePathInfo>
VirtualFileSystemRegistryWin32::ResolveFrom(std::shared_ptr<ArchiveCacheInfo> archive,
                                            const std::u16string& location, size_t position, uint32_t flags) {
    size_t i = position;
    while (i < location.size()) {
        while (i < location.size() && IsSeparator(location[i])) {
            ++i;
        }
        size_t start = i;
        while (i < location.size() && !IsSeparator(location[i])) {
            ++i;
        }
        // Nothing but trailing separators was left, so there is no further component.
        if (i == start) {
            break;
        }
        size_t after = i;
        while (after < location.size() && IsSeparator(location[after])) {
            ++after;
        }
        // Trailing separators are skipped first, so "i.zip/" is still the last component. The last
        // one is entered only under the archive root flag; otherwise it stays a member of the
        // archive around it.
        bool last = after == location.size();
        // Only a name an archive format claims is looked at: the text up to every component of a deep
        // path is not made.
        if ((!last || (flags & kFileSystemFlagArchiveRoot)) &&
            FindArchiveFormat(location.substr(start, i - start))) {
            std::u16string upTo = location.substr(0, i);
            if (IsArchiveFile(upTo, location.substr(start, i - start))) {
                // The member path starts after the separators that follow the enclosing archive's
                // name, not at the last component, so it keeps the folders in between.
                size_t member = position;
                while (member < i && IsSeparator(location[member])) {
                    ++member;
                }
                std::shared_ptr<ArchiveCacheInfo> nested = GetArchiveCacheInfo(upTo, archive);
                {
                    // The entry is shared through the cache, so its member path is filled in under
                    // its own lock, and only while it is still empty.
                    std::lock_guard lock(nested->lock);
                    if (nested->parent && nested->memberPath.empty()) {
                        nested->memberPath = location.substr(member, i - member);
                    }
                }
                // From here on, components are relative to the nested archive, which keeps the
                // enclosing one as its parent.
                archive = std::move(nested);
                position = i;
            }
        }
    }
    // The inner path carries no leading separators, so it is empty when the location ends at the
    // archive.
    while (position < location.size() && IsSeparator(location[position])) {
        ++position;
    }
    auto result = std::make_shared<ArchivePathInfo>();
    result->archive = std::move(archive);
    result->innerPath = location.substr(position);
    result->fullLocation = location;
    return result;
}

// Returns null when the location leads into no archive. Three forms are handled in turn: the
// explicit one, a plug-in URL, which is wrapped into the explicit one, and a local path searched
// component by component.
std::shared_ptr<ArchivePathInfo> VirtualFileSystemRegistryWin32::ResolvePath(const std::u16string& location,
                                                                             uint32_t flags) {
    // A setting of 0 turns archives off altogether, including the explicit form.
    if (Setting(longsetting::kArchiveComparisonLibrary) == 0) {
        return nullptr;
    }
    if (StartsWithExplicitPrefix(location)) {
        std::u16string outer;
        size_t position = 0;
        if (!ParseExplicit(location, outer, position)) {
            return nullptr;
        }
        try {
            std::u16string comparableFullPath;
            std::u16string comparableBasename;
            // The format is judged by the comparable path, because the URL of a plug-in need not
            // end in the file's name. When that path is empty, the outer path is used.
            GetComparableNames(outer, comparableFullPath, comparableBasename);
            if (!IsArchiveFile(outer, comparableFullPath.empty() ? outer : comparableFullPath)) {
                return nullptr;
            }
            // The whole explicit location is passed on with the position after the parenthesis, so
            // the full location of the result keeps the explicit form.
            return ResolveFrom(GetArchiveCacheInfo(outer, nullptr), location, position, flags);
        } catch (const base::Win32Exception&) {
            return nullptr;
        }
    }
    if (IsPluginUrl(location)) {
        // Under this flag a plug-in URL is not wrapped, so the explicit branch above, which asks
        // for comparable names itself, is not entered for it.
        if (flags & kFileSystemFlagComparableNames) {
            return nullptr;
        }
        // The wrapped text begins with the prefix, so the recursion ends in the explicit branch
        // after one step.
        return ResolvePath(u"archive:(" + location + u")", flags);
    }
    // A local path: the first component that is an archive file is the archive. Local names are
    // separated by '/' only.
    size_t i = 0;
    while (i < location.size()) {
        while (i < location.size() && location[i] == u'/') {
            ++i;
        }
        size_t start = i;
        while (i < location.size() && location[i] != u'/') {
            ++i;
        }
        if (i > start) {
            // As below: only a name an archive format claims is looked at further.
            const std::u16string name = location.substr(start, i - start);
            if (!FindArchiveFormat(name)) {
                continue;
            }
            std::u16string upTo = location.substr(0, i);
            if (IsArchiveFile(upTo, name)) {
                // The search stops at the first archive, and ResolveFrom takes the rest of the
                // path. For "/d/a.zip/x.txt" the archive is "/d/a.zip" and the position is 8.
                return ResolveFrom(GetArchiveCacheInfo(upTo, nullptr), location, i, flags);
            }
        }
    }
    return nullptr;
}

// Chooses between the archive file system and the registered one. The first serves paths inside an
// archive, explicit forms and, under the archive root flag, the archive itself.
ComPtr<IFileSystem> VirtualFileSystemRegistryWin32::GetFileSystemForUrl(const std::u16string& url,
                                                                        uint32_t flags, HWND window) {
    std::shared_ptr<ArchivePathInfo> path;
    if (!(flags & kFileSystemFlagNoArchives)) {
        path = ResolvePath(url, flags);
    }
    // Without the archive root flag this is the test of IsInsideArchive, so an archive file named
    // by its plain location goes to its own file system.
    if (path && ((flags & kFileSystemFlagArchiveRoot) || !path->innerPath.empty() || path->archive->parent ||
                 path->archive->location != url)) {
        ComPtr<ArchiveFileSystem> archiveFileSystem(new ArchiveFileSystem(*this, flags));
        // Connected before it is returned, so that the binds that follow have a host to pass to
        // their items.
        ConnectFileSystem(archiveFileSystem.Get(), u"Konfa.Archive", window, GetRegistryRoot());
        return ComPtr<IFileSystem>(static_cast<IFileSystem*>(archiveFileSystem.Get()));
    }
    return VirtualFileSystemRegistry::GetFileSystemForUrl(path ? path->archive->location : url, flags,
                                                          window);
}

// Versions belong to the archive file, not to its members. An explicit URL is asked about by its
// outer path, and only if nothing but separators follows the parenthesis: "archive:(/d/a.zip)/"
// asks about "/d/a.zip", while a member below it gives false.
bool VirtualFileSystemRegistryWin32::HasVersions(const std::u16string& url, bool showUI) {
    if (!StartsWithExplicitPrefix(url)) {
        return VirtualFileSystemRegistry::HasVersions(url, showUI);
    }
    std::u16string outer;
    size_t position = 0;
    if (!ParseExplicit(url, outer, position)) {
        return false;
    }
    while (position < url.size() && IsSeparator(url[position])) {
        ++position;
    }
    return position == url.size() && VirtualFileSystemRegistry::HasVersions(outer, showUI);
}

std::vector<RevisionGroup> VirtualFileSystemRegistryWin32::GetVersions(const std::u16string& url,
                                                                       bool showUI) {
    if (!StartsWithExplicitPrefix(url)) {
        return VirtualFileSystemRegistry::GetVersions(url, showUI);
    }
    std::u16string outer;
    size_t position = 0;
    if (!ParseExplicit(url, outer, position)) {
        return {};
    }
    while (position < url.size() && IsSeparator(url[position])) {
        ++position;
    }
    // A member has no versions of its own, so the list is empty.
    if (position != url.size()) {
        return {};
    }
    std::vector<RevisionGroup> groups = VirtualFileSystemRegistry::GetVersions(outer, showUI);
    for (RevisionGroup& group : groups) {
        for (RevisionDetails& revision : group.revisions) {
            // The base class answers with URLs of the outer file. They are wrapped again so that
            // each revision opens as an archive like the URL asked about. A revision whose URL
            // could not be had is left alone.
            if (SUCCEEDED(revision.urlResult)) {
                revision.url = Bstr(u"archive:(" + revision.url.ToString() + u")");
            }
        }
    }
    return groups;
}

// Loads the library on first use and keeps it. Callers must be ready for null.
std::shared_ptr<Lib7zLibrary> VirtualFileSystemRegistryWin32::Load7zLibrary() {
    std::lock_guard lock(m_archiveLock);
    // A refused library is remembered and not tried again. A load that fails without a refusal
    // text is not remembered, so the next call tries again.
    if (m_7zLibrary || m_7zLibraryRefused) {
        return m_7zLibrary;
    }
    std::string path = m_7zLibraryPath.empty() ? std::string(Lib7zLibrary::kDefaultPath) : m_7zLibraryPath;
    std::u16string refusal;
    m_7zLibrary = Lib7zLibrary::Load(path, refusal);
    if (!m_7zLibrary && !refusal.empty()) {
        // A layout this reader does not speak is never called into: libarchive reads the archives.
        m_7zLibraryRefused = true;
        // The archive lock is still held here and ShowArchiveMessage takes the message lock
        // second, so code holding the message lock must not ask for the archive lock.
        ShowArchiveMessage(base::MessageFormatter(stringid::kArchiveLibraryLayout)
                               .Arg(platform::Utf8ToUtf16(path))
                               .Arg(refusal)
                               .Str());
    }
    return m_7zLibrary;
}

// Forgets the loaded library and any refusal, so the next Load7zLibrary tries the new path. An
// empty path selects the default one. Whoever still holds the old library keeps it alive.
void VirtualFileSystemRegistryWin32::Set7zLibraryPath(std::string path) {
    std::lock_guard lock(m_archiveLock);
    m_7zLibraryPath = std::move(path);
    m_7zLibrary = nullptr;
    m_7zLibraryRefused = false;
}

// Shows each distinct text once in the life of the registry, so a message repeated for many files
// does not pile up.
void VirtualFileSystemRegistryWin32::ShowArchiveMessage(const std::u16string& text) {
    {
        std::lock_guard lock(m_shownLock);
        if (std::find(m_shownMessages.begin(), m_shownMessages.end(), text) != m_shownMessages.end()) {
            return;
        }
        // Recorded under the same lock as the search, so of two threads with the same text only
        // one goes on to send it.
        m_shownMessages.push_back(text);
    }
    // The message lock is released by now, so a host that calls back into this method while
    // notified does not block on it. Without host services nothing is sent.
    if (std::shared_ptr<IPluginHostServices> services = HostServices()) {
        WhimperNotification notice;
        notice.text = text;
        notice.key = u"archive";
        services->SendNotification(notice);
    }
}

} // namespace ondrix::konfa
