// The cache of opened archives and the common base of the archive readers.
#pragma once

// The cache of opened archives and the common base of the archive readers: the listing tree, the full
// extraction into one data file served as windows, the table of archive formats and the choice of reader.

#include "foundation/CharacterTables.h"
#include "interfaces/Konfa70VFS.h"
#include "interfaces/Lib7zInterfaces.h"
#include "platform/com/Unknown.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::platform {
class FileChangeWatch;
}

namespace ondrix::konfa {

class VirtualFileSystemRegistryWin32;
class ArchiveBase;
class MemberData;
class FileStream;

// Member names inside archives match exactly (as names on Linux file systems do); listings are ordered
// without regard to case first, so that a folder reads in the order users expect.
struct ArchiveNameOrder {
    // Names are found by views too, without making a string.
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const {
        // Without regard to case first (as base::CompareNoCase orders), then exactly.
        const size_t common = std::min(a.size(), b.size());
        for (size_t i = 0; i < common; ++i) {
            const char16_t x = base::CaseFoldTable[a[i]];
            const char16_t y = base::CaseFoldTable[b[i]];
            if (x != y) {
                return x < y;
            }
        }
        if (a.size() != b.size()) {
            return a.size() < b.size();
        }
        return a < b;
    }
};

// One node of an archive's listing tree.
struct ArchiveEntry {
    uint64_t size = 0;
    // FILETIME count; 0 when the member has none.
    uint64_t time = 0;
    bool isFile = false;
    uint32_t itemIndex = 0;
    std::map<std::u16string, ArchiveEntry, ArchiveNameOrder> children;
};

// One archive as the cache knows it: where it is, who contains it and its current reader.
class ArchiveCacheInfo {
public:
    std::shared_ptr<ArchiveCacheInfo> parent;
    std::u16string location;
    uint64_t modificationTime = 0;
    bool opened = false;
    std::u16string localPath;
    std::shared_ptr<ArchiveBase> reader;
    // For a local archive: reports any change of the file or its path since it was last found unchanged,
    // so that an archive nobody touched is not looked up again at every member open.
    std::shared_ptr<platform::FileChangeWatch> watch;
    // For a local archive: its absolute path, looked at (one stat) when no watch can tell that nothing
    // changed, and what that look found when the reader was opened.
    std::string checkedPath;
    uint64_t checkedSize = 0;
    uint64_t checkedInode = 0;
    // The system refused to watch the file (not a local disk, or a link on its path): it is looked at.
    bool watchRefused = false;
    // For a nested archive: its path inside its parent, and the parent's listing it was opened from; the
    // archive is current as long as that listing is.
    std::u16string memberPath;
    uint64_t parentListing = 0;
    std::recursive_mutex lock;
};

// Where a listing placed a member: which listing (ArchiveBase::Listing) and what it held. A member open
// that brings the hint of the reader's current listing is served without finding its path again.
struct ArchiveMemberHint {
    uint64_t listing = 0;
    // The member's node in that listing (valid while the listing is the reader's current one).
    const ArchiveEntry* entry = nullptr;
    uint32_t itemIndex = 0;
    uint64_t size = 0;
    bool isFile = false;
};

// A location resolved into an archive: the innermost archive, the path below it and the whole location.
// An item listed in a folder holds its folder's path and its own name instead of both texts, so that a
// folder n levels deep costs its own name, not n names: the texts are made when they are asked for.
struct ArchivePathInfo {
    std::shared_ptr<ArchiveCacheInfo> archive;
    std::u16string innerPath;
    std::u16string fullLocation;
    std::shared_ptr<const ArchivePathInfo> folder;
    std::u16string name;
    // For an item listed in a folder (made by Listed): the length of its whole location and its last unit,
    // so that the location is written from its end without walking the chain twice.
    size_t fullLength = 0;
    char16_t fullLast = 0;

    // The item of that name listed in the folder.
    static ArchivePathInfo Listed(std::shared_ptr<const ArchivePathInfo> folder, std::u16string name);

    // The path below the archive, and the whole location.
    std::u16string InnerPath() const;
    std::u16string FullLocation() const;
    // The whole location written straight into a new BSTR (null when it cannot be allocated), without
    // a copy made first.
    BSTR FullLocationBstr() const;
};

// One row of the archive format table.
struct ArchiveFormat {
    CLSID handler;
    // Read with libarchive when setting 301 is 2.
    bool readWithLibArchive;
};
std::optional<ArchiveFormat> FindArchiveFormat(const std::u16string& name);

// A temporary file removed when its owner goes.
class OwnedTemporaryFile {
public:
    explicit OwnedTemporaryFile(std::string path) : m_path(std::move(path)) {}
    ~OwnedTemporaryFile();
    OwnedTemporaryFile(const OwnedTemporaryFile&) = delete;
    OwnedTemporaryFile& operator=(const OwnedTemporaryFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Base of the two readers. A reader lists its archive once when it is opened and serves members either
// one at a time (ExtractItem) or, when NeedsFullExtraction, out of one data file holding all members.
class ArchiveBase {
public:
    virtual ~ArchiveBase();

    // Reads the listing from `stream` (which offers ILib7zInStream). A damaged archive opens with the
    // members read before the damage and its damage recorded (Damage()).
    virtual HRESULT Open(IHost* host, VirtualFileSystemRegistryWin32& registry, IUnknown* stream,
                         const std::u16string& localPath) = 0;
    // The member's stream: a window of the data file, or what ExtractItem gives.
    // With a hint of the current listing, the member is the one the hint names (the one the path finds).
    virtual HRESULT OpenItemStream(IHost* host, VirtualFileSystemRegistryWin32& registry,
                                   const ArchivePathInfo& path, IFileStream** stream,
                                   const ArchiveMemberHint* hint = nullptr);
    virtual HRESULT ExtractItem(IHost* host, VirtualFileSystemRegistryWin32& registry,
                                const ArchivePathInfo& path, IFileStream** stream) = 0;
    virtual bool NeedsFullExtraction() = 0;
    // The base part marks every member unavailable; readers call it first.
    virtual HRESULT ExtractAll(IHost* host, VirtualFileSystemRegistryWin32& registry,
                               const ArchivePathInfo& path);

    // {name of the last component, entry or null}; components are separated by '/' or '\'.
    std::pair<std::u16string, const ArchiveEntry*> FindEntry(const std::u16string& innerPath) const;
    // Enters one member. "." , ".." and empty components are dropped, so no member can name a place
    // outside its archive; a member with no component left is not entered.
    void InsertListingItem(const std::vector<std::u16string>& components, uint32_t index,
                           std::optional<uint64_t> time, uint64_t size, bool isFile);
    // InsertListingItem of the path's components, split at '/' and '\'.
    void InsertListingPath(std::u16string_view path, uint32_t index, std::optional<uint64_t> time,
                           uint64_t size, bool isFile);
    // The entry a member path names, its components taken as the listing takes them ("." , ".." and
    // empty ones dropped); null when there is none.
    const ArchiveEntry* FindMember(std::u16string_view path) const;
    // Splits a member path at '/' and '\' for InsertListingItem.
    static std::vector<std::u16string> SplitMemberPath(const std::u16string& path);

    // Names the current listing: every listing of every reader of the process has its own number (never 0).
    uint64_t Listing() const { return m_listing; }
    // The hint for an entry of the current listing.
    ArchiveMemberHint HintFor(const ArchiveEntry& entry) const {
        return ArchiveMemberHint{m_listing, &entry, entry.itemIndex, entry.size, entry.isFile};
    }
    // The entry of a path: the hint's node when the hint names the current listing, else found by path.
    const ArchiveEntry* EntryOf(const ArchivePathInfo& path, const ArchiveMemberHint* hint) const;

    // Whether a full extraction of this archive fits: its listed members take at most the size allowed
    // per archive, all data files of the process together at most the size allowed per process, and
    // the temporary folder has room for them. Beyond that only the member asked for is extracted.
    bool FullExtractionFits() const;
    // The sizes allowed per archive and per process (1 GiB and 4 GiB); returns the previous ones.
    static std::pair<uint64_t, uint64_t> SetExtractionBudget(uint64_t perArchive, uint64_t perProcess);
    static uint64_t ExtractionBudgetPerArchive();
    // The failure of a full extraction that outgrew the size allowed per archive.
    static constexpr HRESULT kBeyondBudget = HRESULT_FROM_WIN32(223);

    // S_OK, or the failure that cut the listing short with its user-readable text.
    HRESULT Damage() const { return m_damage; }
    const std::u16string& DamageText() const { return m_damageText; }
    // Keeps a temporary file (a downloaded copy of the archive) for as long as the reader lives.
    void AdoptTemporaryFile(std::unique_ptr<OwnedTemporaryFile> file);

    std::recursive_mutex& Lock() { return m_lock; }

protected:
    void ResetListing();
    // Enters one member by its components ("." , ".." and empty ones dropped).
    void InsertComponents(const std::vector<std::u16string_view>& components, uint32_t index,
                          std::optional<uint64_t> time, uint64_t size, bool isFile);
    void SetDamage(HRESULT hr, std::u16string text);
    // Opens a new data file for reading and writing. Its name is gone as soon as it is open: the file
    // lives as long as a descriptor of it, so it goes with its reader, also when the process is killed.
    HRESULT NewDataFile(platform::ComPtr<FileStream>& file);

    // A member whose data could not be read: its offset.
    static constexpr int64_t kMemberUnreadable = -2;

    std::recursive_mutex m_lock;
    ArchiveEntry m_root;
    uint64_t m_listing = 0;
    // The folders of the member entered last, outermost first, and their names.
    std::vector<ArchiveEntry*> m_lastFolders;
    std::vector<std::u16string> m_lastFolderNames;
    // The components of the member being entered, all and those kept (held to save allocations).
    std::vector<std::u16string_view> m_components;
    std::vector<std::u16string_view> m_kept;
    uint32_t m_itemCount = 0;
    std::vector<int64_t> m_offsets;
    // The number of bytes extracted for each member (a size a header leaves unset is known only then).
    std::vector<uint64_t> m_lengths;
    std::string m_dataFile;
    // What the windows read, once the members are extracted: the data file opened once, or the bytes in
    // memory when they were extracted while the archive was listed.
    std::shared_ptr<const MemberData> m_memberData;
    // 1 not yet extracted, 0 extracted, otherwise the failure of the full extraction.
    HRESULT m_extractionState = 1;
    HRESULT m_damage = S_OK;
    std::u16string m_damageText;
    // The sum of the sizes of the listed files.
    uint64_t m_listedBytes = 0;
    // A full extraction outgrew its budget or the disk: members are extracted one at a time.
    bool m_extractionRefused = false;
    // The hint of the member being opened, for ExtractItem (null when there is none).
    const ArchiveMemberHint* m_openHint = nullptr;
    std::vector<std::unique_ptr<OwnedTemporaryFile>> m_ownedFiles;
};

// The reader over libarchive.
class LibArchive final : public ArchiveBase {
public:
    HRESULT Open(IHost* host, VirtualFileSystemRegistryWin32& registry, IUnknown* stream,
                 const std::u16string& localPath) override;
    // The member read straight out of the archive, from its start to its end, nothing written out.
    HRESULT ExtractItem(IHost* host, VirtualFileSystemRegistryWin32& registry, const ArchivePathInfo& path,
                        IFileStream** stream) override;
    // Archives whose members are found without decoding the others (zip) are read member by member at
    // first; the archive is extracted whole once several members were asked for and it fits (every other
    // kind at the first member asked for, when it fits).
    bool NeedsFullExtraction() override;
    HRESULT ExtractAll(IHost* host, VirtualFileSystemRegistryWin32& registry,
                       const ArchivePathInfo& path) override;
    // Lists the archive the stream holds (the whole of Open); an archive whose members are small enough
    // together is extracted in the same walk.
    HRESULT ReadListing(IUnknown* stream, const std::u16string& localPath);

    // Lists an archive held in memory (for the fuzzing of the listing path): the number of members taken.
    static size_t ListForTesting(const uint8_t* data, size_t size);
    // The most bytes of members extracted while an archive is listed (64 MiB for compressed tar archives,
    // whose listing decodes every byte anyway, a quarter of that for zip archives; 0: none, every archive
    // is extracted at the first member open). Returns the previous limit.
    static uint64_t SetExtractWhileListingLimit(uint64_t bytes);
    // Members opened one at a time before a zip archive is extracted whole.
    static constexpr uint32_t kSingleOpensBeforeFull = 8;

private:
    // A hard link met while listing: its name, the member it names and its own time.
    struct HardLink {
        std::u16string name;
        std::u16string target;
        std::optional<uint64_t> time;
    };
    // One walk over the archive: the listing, with extract also the members' bytes into memory. Sets
    // listAgain when a member's data stopped the walk.
    HRESULT Walk(ILib7zInStream* input, const std::u16string& localPath, bool extract, bool& listAgain);

    // The archive lets one member be read without decoding those before it.
    bool m_randomAccess = false;
    uint32_t m_singleOpens = 0;
    // For a zip: where each member's data begins in the archive (0 when unknown).
    std::vector<uint64_t> m_dataStarts;
};

// Puts the text as the host's status text when the host offers IHostProgress.
void SetHostStatusText(IHost* host, const std::u16string& text);
// True when the host says the job was abandoned.
bool IsHostAbandoned(IHost* host);

// The archive's bytes as a stream: a local or remote archive bound by its local path, a nested archive
// as its member of the containing archive's current reader (which must be open).
HRESULT OpenArchiveInput(ArchiveCacheInfo& archive, IHost* host, VirtualFileSystemRegistryWin32& registry,
                         platform::ComPtr<IFileStream>& stream);

// Brings the archive and every archive containing it up to date and opened.
HRESULT OpenNestedArchive(const std::shared_ptr<ArchiveCacheInfo>& archive, IHost* host,
                          VirtualFileSystemRegistryWin32& registry);
// Chooses the reader by setting 301, creates it and opens it over the stream.
HRESULT OpenArchiveReader(ArchiveCacheInfo& archive, IHost* host, VirtualFileSystemRegistryWin32& registry,
                          const std::u16string& localPath, IUnknown* stream);

} // namespace ondrix::konfa
