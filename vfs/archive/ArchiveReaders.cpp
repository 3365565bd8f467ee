// The cache of opened archives and the common base of the archive readers.
#include "vfs/archive/ArchiveReaders.h"

#include "foundation/DisplayText.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/TextHelpers.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/FileChangeWatch.h"
#include "platform/Utf.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "settings/SettingIds.h"
#include "vfs/VirtualFileSystemRegistry.h"
#include "vfs/archive/ArchiveMessages.h"
#include "vfs/archive/ArchiveStreams.h"
#include "vfs/archive/Lib7zipReader.h"

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ondrix::konfa {

using platform::Bstr;
using platform::ComPtr;

namespace {

// One row ties a set of name endings to a handler CLSID and says whether library choice 2 still
// reads the format with LibArchive. No ending in the table is the tail of another, so the order of
// the rows does not decide a match; keep it so when adding one, or the earlier row wins.
struct FormatRow {
    std::vector<std::u16string> extensions;
    CLSID handler;
    bool readWithLibArchive;
};

// The rows are built once, on the first call, and are not changed afterwards, so threads can read
// them together without a lock.
const std::vector<FormatRow>& FormatTable() {
    static const std::vector<FormatRow> rows = {
        {{u".zip", u".jar", u".zipx", u".xpi"},
         platform::GuidLiteral("23170F69-40C1-278A-1000-000110010000"),
         true},
        {{u".tbz2", u".tbz", u".tar.bz2", u".tar.bz"},
         platform::GuidLiteral("23170F69-40C1-278A-1000-000110020000"),
         true},
        {{u".rar"}, platform::GuidLiteral("23170F69-40C1-278A-1000-000110030000"), false},
        {{u".taz", u".tar.z"}, platform::GuidLiteral("23170F69-40C1-278A-1000-000110050000"), true},
        {{u".7z"}, platform::GuidLiteral("23170F69-40C1-278A-1000-000110070000"), false},
        {{u".cab"}, platform::GuidLiteral("23170F69-40C1-278A-1000-000110080000"), true},
        {{u".txz", u".tar.xz"}, platform::GuidLiteral("23170F69-40C1-278A-1000-0001100C0000"), true},
        {{u".udf"}, platform::GuidLiteral("23170F69-40C1-278A-1000-000110E00000"), false},
        {{u".iso"}, platform::GuidLiteral("23170F69-40C1-278A-1000-000110E00000"), true},
        {{u".tar"}, platform::GuidLiteral("23170F69-40C1-278A-1000-000110EE0000"), true},
        {{u".tpz", u".tgz", u".tar.gz"}, platform::GuidLiteral("23170F69-40C1-278A-1000-000110EF0000"), true},
    };
    return rows;
}

// Compared in place: every component of every path a copy or a bind names is asked about.
bool EndsWithNoCase(const std::u16string& text, const std::u16string& suffix) {
    return text.size() >= suffix.size() &&
           base::EqualsNoCase(text.data() + (text.size() - suffix.size()), text.data() + text.size(),
                              suffix.data(), suffix.data() + suffix.size());
}

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

} // namespace

// Just the end of the text is compared, so a whole path works as well as a bare name.
// "backup.tar.gz" matches ".tar.gz", while "notes.gz" matches no row and gives nullopt.
std::optional<ArchiveFormat> FindArchiveFormat(const std::u16string& name) {
    for (const FormatRow& row : FormatTable()) {
        for (const std::u16string& extension : row.extensions) {
            if (EndsWithNoCase(name, extension)) {
                return ArchiveFormat{row.handler, row.readWithLibArchive};
            }
        }
    }
    return std::nullopt;
}

// An empty path means there is nothing to delete. The result of unlink is ignored, so a file that
// has already gone does no harm.
OwnedTemporaryFile::~OwnedTemporaryFile() {
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
}

ArchiveBase::~ArchiveBase() = default;

// Each listing takes a number that is unique in the process and starts at 1, which leaves 0 for
// "never listed". A hint that carries an older number, or the number of another reader, no longer
// matches, so its entry pointer into the dropped tree is not followed. The remembered folders are
// cleared because they point into that tree too.
void ArchiveBase::ResetListing() {
    static std::atomic<uint64_t> listings{0};
    m_listing = ++listings;
    m_lastFolders.clear();
    m_lastFolderNames.clear();
    m_root = ArchiveEntry();
    m_itemCount = 0;
    m_damage = S_OK;
    m_damageText.clear();
    m_listedBytes = 0;
    m_extractionRefused = false;
}

// Damage does not make the open fail. It is kept beside the listing, and the code that opened the
// archive shows the text once the reader is in place.
void ArchiveBase::SetDamage(HRESULT hr, std::u16string text) {
    m_damage = hr;
    m_damageText = std::move(text);
}

// The reader takes over the file, which is therefore deleted when the reader is destroyed and not
// when the open that downloaded it returns. Null is accepted, since a local archive has no
// download to hand over.
void ArchiveBase::AdoptTemporaryFile(std::unique_ptr<OwnedTemporaryFile> file) {
    if (file) {
        std::lock_guard lock(m_lock);
        m_ownedFiles.push_back(std::move(file));
    }
}

namespace {

// The starting limits are 1 GiB for one archive and 4 GiB for all data files of the process. They
// are atomic because SetExtractionBudget may change them while other threads test them.
std::atomic<uint64_t> budgetPerArchive{uint64_t{1} << 30};
std::atomic<uint64_t> budgetPerProcess{uint64_t{4} << 30};
// Room a full extraction leaves free in the temporary folder.
constexpr uint64_t kFreeRoomKept = uint64_t{256} << 20;

} // namespace

// Creates the file that a full extraction writes its members to. O_EXCL makes the open fail if the
// name already exists, and O_NOFOLLOW refuses a symbolic link in its place. The path is kept in
// m_dataFile because OpenItemStream opens the data again by that name.
HRESULT ArchiveBase::NewDataFile(ComPtr<FileStream>& file) {
    std::string path;
    try {
        path = platform::Utf16ToUtf8(GetTemporaryFileName(std::u16string()));
    } catch (const base::Win32Exception& e) {
        return static_cast<HRESULT>(e.GetErrorCode());
    }
    file = ComPtr<FileStream>(new FileStream());
    m_dataFile = path;
    return file->Open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, true);
}

// Returns the former limits, so that a caller can put them back later. The two values are
// exchanged one after the other, so another thread may briefly see one new and one old limit.
std::pair<uint64_t, uint64_t> ArchiveBase::SetExtractionBudget(uint64_t perArchive, uint64_t perProcess) {
    return {budgetPerArchive.exchange(perArchive), budgetPerProcess.exchange(perProcess)};
}

uint64_t ArchiveBase::ExtractionBudgetPerArchive() {
    return budgetPerArchive.load();
}

// Decides by the sizes the listing states, before anything is written. The answer stays false
// after a refused extraction until ResetListing, and a folder that cannot be found or measured
// also counts as no room.
bool ArchiveBase::FullExtractionFits() const {
    if (m_extractionRefused || m_listedBytes > budgetPerArchive.load() ||
        MemberData::BytesInDataFiles() + m_listedBytes > budgetPerProcess.load()) {
        return false;
    }
    struct statvfs room {};
    try {
        if (::statvfs(GetTemporaryFolder().c_str(), &room) != 0) {
            return false;
        }
    } catch (const base::Win32Exception&) {
        return false;
    }
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. It is widened first
    // so that the product is made in 64 bits.
    const uint64_t free = static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
    // The first test keeps the unsigned subtraction from wrapping round. With 800 MiB free, 544
    // MiB remain after the reserve of 256 MiB, so a listing of 600 MiB is refused and one of 544
    // MiB still fits.
    return free >= kFreeRoomKept && free - kFreeRoomKept >= m_listedBytes;
}

// Runs of separators count as one, and those at either end add nothing: "/a//b\c/" gives "a", "b"
// and "c". The parts "." and ".." are kept here; InsertComponents drops them.
std::vector<std::u16string> ArchiveBase::SplitMemberPath(const std::u16string& path) {
    std::vector<std::u16string> components;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i])) {
            ++i;
        }
        size_t start = i;
        while (i < path.size() && !IsSeparator(path[i])) {
            ++i;
        }
        if (i > start) {
            components.push_back(path.substr(start, i - start));
        }
    }
    return components;
}

// For readers that already hold the path in parts. The views borrow the caller's strings for the
// length of this call.
void ArchiveBase::InsertListingItem(const std::vector<std::u16string>& components, uint32_t index,
                                    std::optional<uint64_t> time, uint64_t size, bool isFile) {
    std::vector<std::u16string_view> views(components.begin(), components.end());
    InsertComponents(views, index, time, size, isFile);
}

// Splits as SplitMemberPath does, but into views of `path`, so no string is made for each part.
// m_components is scratch space shared by the whole reader, so two threads must not insert into
// the same reader at once.
void ArchiveBase::InsertListingPath(std::u16string_view path, uint32_t index, std::optional<uint64_t> time,
                                    uint64_t size, bool isFile) {
    m_components.clear();
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i])) {
            ++i;
        }
        size_t start = i;
        while (i < path.size() && !IsSeparator(path[i])) {
            ++i;
        }
        if (i > start) {
            m_components.push_back(path.substr(start, i - start));
        }
    }
    InsertComponents(m_components, index, time, size, isFile);
}

// Walks from the root to the member's place, making missing folders on the way, and then fills in
// the last node. Parts named "." or ".." are dropped and not followed, so no member can climb out
// of the tree: "../x" is stored as "x".
void ArchiveBase::InsertComponents(const std::vector<std::u16string_view>& components, uint32_t index,
                                   std::optional<uint64_t> time, uint64_t size, bool isFile) {
    std::vector<std::u16string_view>& kept = m_kept;
    kept.clear();
    for (std::u16string_view component : components) {
        if (!component.empty() && component != u"." && component != u"..") {
            kept.push_back(component);
        }
    }
    // A path such as "./" names nothing once its parts are dropped. Going on would let the member
    // overwrite the root, and `parents` below would wrap round from zero.
    if (kept.empty()) {
        return;
    }
    // Members mostly come folder by folder: the folders of the previous member that this one shares are
    // taken from the last walk instead of being looked up again (a node lives until ResetListing or until
    // a file entered over it clears its children; the kept folders are ancestors of every cleared node).
    const size_t parents = kept.size() - 1;
    // After "a/b/x", the member "a/c/y" has two parent folders and shares the first, so reuse is 1
    // and the lookup starts at "c". The last part is not counted as a parent, so it is looked up
    // every time.
    size_t reuse = 0;
    while (reuse < parents && reuse < m_lastFolders.size() && kept[reuse] == m_lastFolderNames[reuse]) {
        ++reuse;
    }
    // The remembered walk is cut or grown to this member's depth. Slots from `reuse` on are stale
    // until the loop below writes them.
    m_lastFolders.resize(parents);
    m_lastFolderNames.resize(parents);
    ArchiveEntry* current = &m_root;
    for (size_t i = 0; i < kept.size(); ++i) {
        // `current` is still the folder that holds kept[i], so the root and each folder above the
        // member take on the newest time found below them. This runs before the reuse shortcut,
        // because reused folders need the newer time as well.
        if (time && current->time < *time) {
            current->time = *time;
        }
        if (i < reuse) {
            current = m_lastFolders[i];
            continue;
        }
        auto& children = current->children;
        // One search serves both cases: lower_bound finds the node or the place where it belongs,
        // and the key string is built from the view only when a node is added.
        auto found = children.lower_bound(kept[i]);
        if (found == children.end() || children.key_comp()(kept[i], found->first)) {
            found = children.emplace_hint(found, std::piecewise_construct, std::forward_as_tuple(kept[i]),
                                          std::forward_as_tuple());
        }
        current = &found->second;
        if (i < parents) {
            m_lastFolders[i] = current;
            m_lastFolderNames[i] = kept[i];
        }
    }
    // When a path is listed twice, the later member takes over the node with its index, size and
    // time.
    current->itemIndex = index;
    current->size = size;
    current->isFile = isFile;
    // The size of every listed file is added, including one that replaces an earlier file of the
    // same path, so the total can exceed what the tree shows.
    if (isFile) {
        m_listedBytes += size;
    }
    // This sets the member's own time. For a folder it replaces what earlier members had raised it
    // to, and members listed later can raise it again.
    current->time = time.value_or(0);
    if (isFile) {
        // A member listed as a file after others were listed below it keeps them out of reach.
        current->children.clear();
    }
}

namespace {

// The parts from the outermost folder's base text down to an item: one walk up the chain, then the
// text is made at its whole length at once, not grown level by level.
struct JoinedChain {
    // The chain runs from the item upwards, so Write goes through it backwards to put the
    // outermost name first.
    std::vector<const ArchivePathInfo*> chain;
    const std::u16string* head = nullptr;
    size_t length = 0;

    // `at` must have a folder, since otherwise the chain stays empty and has no back(). `base`
    // chooses which text of the outermost folder starts the result, innerPath or fullLocation.
    JoinedChain(const ArchivePathInfo* at, const std::u16string ArchivePathInfo::*base) {
        for (; at->folder; at = at->folder.get()) {
            chain.push_back(at);
        }
        head = &(chain.back()->folder.get()->*base);
        length = Write(nullptr);
    }

    // The base text and the names, a '/' between two parts that have no separator where they meet;
    // with null `out` only counts the units.
    size_t Write(char16_t* out) const {
        // The counting pass and the writing pass share this code, so the length and the text
        // cannot disagree. The base "docs" with the names "a" and "b.txt" gives "docs/a/b.txt", 12
        // units.
        size_t at = head->size();
        if (out) {
            std::copy(head->begin(), head->end(), out);
        }
        char16_t last = head->empty() ? 0 : head->back();
        for (auto part = chain.rbegin(); part != chain.rend(); ++part) {
            const std::u16string& name = (*part)->name;
            if (name.empty()) {
                continue;
            }
            // Nothing is put in front of the first part when the base is empty, so an inner path
            // at the archive's root starts with the name itself and not with "/".
            if (at != 0 && !IsSeparator(last) && !IsSeparator(name.front())) {
                if (out) {
                    out[at] = u'/';
                }
                ++at;
            }
            if (out) {
                std::copy(name.begin(), name.end(), out + at);
            }
            at += name.size();
            last = name.back();
        }
        return at;
    }
};

std::u16string JoinedText(const ArchivePathInfo* at, const std::u16string ArchivePathInfo::*base) {
    JoinedChain joined(at, base);
    std::u16string text(joined.length, u'\0');
    joined.Write(text.data());
    return text;
}

} // namespace

// An item without a folder holds its whole path as text. A listed item holds just its name, and
// its path is put together on each call.
std::u16string ArchivePathInfo::InnerPath() const {
    return folder ? JoinedText(this, &ArchivePathInfo::innerPath) : innerPath;
}

std::u16string ArchivePathInfo::FullLocation() const {
    return folder ? JoinedText(this, &ArchivePathInfo::fullLocation) : fullLocation;
}

// Makes an item that shares its folder and stores only a name, which keeps large listings small.
// The length and last character of the full location are worked out from the folder's own, without
// a walk up the chain: under "/x/a.zip" (8 units), the name "b" gives length 10 and last character
// "b". `folder` must not be null.
ArchivePathInfo ArchivePathInfo::Listed(std::shared_ptr<const ArchivePathInfo> folder, std::u16string name) {
    ArchivePathInfo item{folder->archive, std::u16string(), std::u16string(), folder, std::move(name)};
    // The outermost folder has its location as text and is measured directly; a listed folder has
    // the two values recorded when it was made.
    const size_t folderLength = folder->folder ? folder->fullLength : folder->fullLocation.size();
    const char16_t folderLast = folder->folder                 ? folder->fullLast
                                : folder->fullLocation.empty() ? char16_t{0}
                                                               : folder->fullLocation.back();
    item.fullLength = folderLength;
    item.fullLast = folderLast;
    if (!item.name.empty()) {
        // As JoinedChain joins them.
        const bool separator =
            folderLength != 0 && !IsSeparator(folderLast) && !IsSeparator(item.name.front());
        item.fullLength += (separator ? 1 : 0) + item.name.size();
        item.fullLast = item.name.back();
    }
    return item;
}

BSTR ArchivePathInfo::FullLocationBstr() const {
    if (!folder) {
        return SysAllocStringLen(fullLocation.data(), static_cast<uint32_t>(fullLocation.size()));
    }
    // The upper bound keeps the size in bytes within 32 bits. A recorded length of zero, or one
    // that is too large, goes to the counting path below.
    if (fullLength != 0 && fullLength <= UINT32_MAX / sizeof(char16_t)) {
        // Written from its end, one name per level up the chain: each part knows the length before it.
        BSTR text = AllocateBstrUnits(static_cast<uint32_t>(fullLength));
        if (!text) {
            return nullptr;
        }
        size_t end = fullLength;
        const ArchivePathInfo* at = this;
        for (; at->folder; at = at->folder.get()) {
            end -= at->name.size();
            std::copy(at->name.begin(), at->name.end(), text + end);
            const ArchivePathInfo& above = *at->folder;
            const size_t before = above.folder ? above.fullLength : above.fullLocation.size();
            // A gap between the name and the end of the part above it is the one separator that
            // Listed counted. For "/x/a.zip/b", end is 9 after the name and before is 8, so "/"
            // goes to index 8. If the base already ends in a separator, or the name is empty, the
            // two are equal and nothing is written.
            if (end > before) {
                text[--end] = u'/';
            }
        }
        std::copy(at->fullLocation.begin(), at->fullLocation.end(), text);
        return text;
    }
    // The length is counted again from the names here and not taken from the recorded value.
    JoinedChain joined(this, &ArchivePathInfo::fullLocation);
    if (joined.length > UINT32_MAX / sizeof(char16_t)) {
        return nullptr;
    }
    BSTR text = AllocateBstrUnits(static_cast<uint32_t>(joined.length));
    if (text) {
        joined.Write(text);
    }
    return text;
}

// Looks up a member by the path the archive gives it. Empty parts, "." and ".." are skipped just
// as InsertComponents drops them, so the same raw path leads to the same node. A path with nothing
// left in it gives null, not the root.
const ArchiveEntry* ArchiveBase::FindMember(std::u16string_view path) const {
    const ArchiveEntry* current = &m_root;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i])) {
            ++i;
        }
        size_t start = i;
        while (i < path.size() && !IsSeparator(path[i])) {
            ++i;
        }
        std::u16string_view component = path.substr(start, i - start);
        if (component.empty() || component == u"." || component == u"..") {
            continue;
        }
        auto found = current->children.find(component);
        if (found == current->children.end()) {
            return nullptr;
        }
        current = &found->second;
    }
    return current == &m_root ? nullptr : current;
}

const ArchiveEntry* ArchiveBase::EntryOf(const ArchivePathInfo& path, const ArchiveMemberHint* hint) const {
    // The entry pointer is good only for the listing it came from, so the numbers are compared
    // before it is used. Anything else falls back to a walk by name.
    if (hint && hint->entry && m_listing != 0 && hint->listing == m_listing) {
        return hint->entry;
    }
    return FindEntry(path.InnerPath()).second;
}

// Returns the last name as well as the node. An empty path gives the root with an empty name,
// which is how the archive's top folder is found. Unlike FindMember, it looks "." and ".." up as
// names, and as InsertComponents never stores them they find nothing.
std::pair<std::u16string, const ArchiveEntry*> ArchiveBase::FindEntry(const std::u16string& innerPath) const {
    const ArchiveEntry* current = &m_root;
    std::u16string name;
    size_t i = 0;
    while (i < innerPath.size() && IsSeparator(innerPath[i])) {
        ++i;
    }
    while (i < innerPath.size()) {
        size_t start = i;
        while (i < innerPath.size() && !IsSeparator(innerPath[i])) {
            ++i;
        }
        std::u16string component = innerPath.substr(start, i - start);
        auto found = current->children.find(component);
        if (found == current->children.end()) {
            return {std::u16string(), nullptr};
        }
        current = &found->second;
        name = std::move(component);
        while (i < innerPath.size() && IsSeparator(innerPath[i])) {
            ++i;
        }
    }
    return {name, current};
}

// The base extracts nothing. It marks every item with -1, so that OpenItemStream answers
// STG_E_PATHNOTFOUND for each of them.
HRESULT ArchiveBase::ExtractAll(IHost*, VirtualFileSystemRegistryWin32&, const ArchivePathInfo&) {
    m_offsets.assign(m_itemCount, -1);
    m_memberData.reset();
    return S_OK;
}

HRESULT ArchiveBase::OpenItemStream(IHost* host, VirtualFileSystemRegistryWin32& registry,
                                    const ArchivePathInfo& path, IFileStream** stream,
                                    const ArchiveMemberHint* hint) {
    *stream = nullptr;
    // The lock covers the extraction too, so a second caller waits for the first to finish and
    // then finds the state it left. m_extractionState is 1 while no full extraction has been
    // settled, 0 when the members are in the data file, and otherwise the error that each later
    // open returns.
    std::lock_guard lock(m_lock);
    if (m_extractionState == 1 && NeedsFullExtraction()) {
        HRESULT hr = ExtractAll(host, registry, path);
        // A cancelled extraction is not remembered. The state stays 1, so the next open starts the
        // extraction again.
        if (hr == E_ABORT || hr == HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED)) {
            m_memberData.reset();
            return hr;
        }
        if (hr == kBeyondBudget || hr == HRESULT_FROM_WIN32(ERROR_DISK_FULL)) {
            // Members whose sizes were understated, or a disk that filled up: what was written goes with
            // its descriptor, and the members are read one at a time from now on.
            m_memberData.reset();
            // The state stays 1, so this same call goes on to ExtractItem below.
            // FullExtractionFits answers false from here until the next ResetListing.
            m_extractionRefused = true;
        } else {
            m_extractionState = hr;
        }
    }
    if (m_extractionState == 1) {
        // The hint reaches ExtractItem through a member and not as an argument. It belongs to the
        // caller, so it is dropped as soon as the call returns.
        m_openHint = hint;
        HRESULT hr = ExtractItem(host, registry, path, stream);
        m_openHint = nullptr;
        return hr;
    }
    if (m_extractionState != 0) {
        return m_extractionState;
    }
    // A hint from the current listing saves the walk by name. Any other hint is ignored, since its
    // item index may belong to a different member.
    ArchiveMemberHint member;
    if (hint && m_listing != 0 && hint->listing == m_listing) {
        member = *hint;
    } else {
        const ArchiveEntry* entry = FindEntry(path.InnerPath()).second;
        if (!entry) {
            return STG_E_PATHNOTFOUND;
        }
        member = HintFor(*entry);
    }
    // Folders have no data to open. The index is checked against m_offsets because that table is
    // sized by the extraction, not by the listing.
    if (!member.isFile || member.itemIndex >= m_offsets.size()) {
        return STG_E_PATHNOTFOUND;
    }
    int64_t offset = m_offsets[member.itemIndex];
    // This mark is told apart from other missing members so that the user gets a message naming
    // the member and the archive.
    if (offset == kMemberUnreadable) {
        return ReportArchiveError(STG_E_READFAULT,
                                  base::MessageFormatter(stringid::kArchiveMemberUnreadable)
                                      .Arg(path.InnerPath())
                                      .Arg(path.archive ? path.archive->localPath : std::u16string())
                                      .Arg(int32_t(0))
                                      .Arg(std::u16string())
                                      .Str(),
                                  IID_IFile);
    }
    if (offset < 0) {
        return STG_E_PATHNOTFOUND;
    }
    // A length recorded for the item takes precedence over the size in the listing, which serves
    // only when the table does not reach this index.
    uint64_t length = member.itemIndex < m_lengths.size() ? m_lengths[member.itemIndex] : member.size;
    // The data file is opened at the first member that needs it, and later streams share that one
    // object, each with its own window of offset and length.
    if (!m_memberData) {
        HRESULT hr = S_OK;
        m_memberData = MemberData::OpenFile(m_dataFile, hr);
        if (FAILED(hr)) {
            return hr;
        }
    }
    ComPtr<WindowedFileStream> window(new WindowedFileStream());
    window->OpenWindow(m_memberData, static_cast<uint64_t>(offset), length);
    *stream = static_cast<IFileStream*>(window.Detach());
    return S_OK;
}

// Progress is optional: with no host, or a host without IHostProgress, nothing happens, and a
// failure to set the text is ignored.
void SetHostStatusText(IHost* host, const std::u16string& text) {
    if (!host) {
        return;
    }
    ComPtr<IHostProgress> progress = ComPtr<IHost>(host).As<IHostProgress>();
    if (progress) {
        Bstr value(text);
        progress->put_StatusText(value.Get());
    }
}

// Only a clear yes from the host stops the work. A missing host, a missing interface or a failed
// call all count as not abandoned.
bool IsHostAbandoned(IHost* host) {
    if (!host) {
        return false;
    }
    ComPtr<IHostProgress> progress = ComPtr<IHost>(host).As<IHostProgress>();
    VARIANT_BOOL abandoned = VARIANT_FALSE;
    return progress && SUCCEEDED(progress->get_Abandoned(&abandoned)) && abandoned != VARIANT_FALSE;
}

namespace {

// The item's time as a FILETIME count, when it has one.
std::optional<uint64_t> ItemTime(IUnknown* item) {
    ComPtr<IFileSystemItem> fileItem = ComPtr<IUnknown>(item).As<IFileSystemItem>();
    FILETIME time{};
    if (fileItem && SUCCEEDED(fileItem->get_ModificationTime(&time))) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    }
    return std::nullopt;
}

} // namespace

namespace {

// FILETIME counts steps of 100 nanoseconds from 1601, and 11644473600 is the number of seconds
// from there to 1970. One second after the start of 1970 gives 116444736010000000. Parts of a step
// are cut off, so 250 ns adds 2.
uint64_t FileTimeOf(const struct stat& facts) {
    return static_cast<uint64_t>(facts.st_mtim.tv_sec + 11644473600) * 10000000u +
           static_cast<uint64_t>(facts.st_mtim.tv_nsec / 100);
}

// The absolute form of a path the local file system serves (a relative one is taken from the working
// folder, as the local file system takes it); empty for anything else.
std::string LocalArchivePath(VirtualFileSystemRegistryWin32& registry, const std::u16string& location) {
    if (location.empty() || registry.IsPluginUrl(location)) {
        return std::string();
    }
    std::u16string absolute = location;
    if (location[0] != u'/') {
        char here[PATH_MAX];
        if (!::getcwd(here, sizeof here)) {
            return std::string();
        }
        absolute = platform::Utf8ToUtf16(here) + u"/" + location;
    }
    return registry.IsStandardLocalPath(absolute) ? platform::Utf16ToUtf8(absolute) : std::string();
}

// True when the open local archive is the file its reader was opened from: the watch says nothing
// happened, or, without a watch, one stat finds the same file, time and size.
bool LocalArchiveUnchanged(ArchiveCacheInfo& archive) {
    if (archive.watch && archive.watch->Unchanged()) {
        return true;
    }
    std::shared_ptr<platform::FileChangeWatch> watch;
    // A path that could not be watched is not tried again here, and each call then costs one stat.
    if (!archive.watchRefused) {
        archive.watch.reset();
        watch = platform::FileChangeWatch::Watch(archive.checkedPath); // before the look: no change unseen
        archive.watchRefused = !watch;
    }
    struct stat facts {};
    // The file number catches a file that was replaced by another of the same size and time.
    if (::stat(archive.checkedPath.c_str(), &facts) != 0 || FileTimeOf(facts) != archive.modificationTime ||
        static_cast<uint64_t>(facts.st_size) != archive.checkedSize ||
        static_cast<uint64_t>(facts.st_ino) != archive.checkedInode) {
        return false;
    }
    // The new watch is kept only when the file still matches. Otherwise it is dropped, and
    // OpenNestedArchive sets its own before it looks at the file again.
    archive.watch = std::move(watch);
    return true;
}

// Brings a nested archive up to date from its parent's current reader: the archive is opened again only
// when the parent's listing changed and the member's time with it.
HRESULT OpenMemberArchive(ArchiveCacheInfo& archive, IHost* host, VirtualFileSystemRegistryWin32& registry) {
    // The caller holds this archive's lock and has just brought the parent up to date. The
    // parent's lock is held only to copy the pointer, and the shared pointer keeps that reader
    // alive even if the parent is opened again meanwhile.
    std::shared_ptr<ArchiveBase> parentReader;
    {
        std::lock_guard parentLock(archive.parent->lock);
        parentReader = archive.parent->reader;
    }
    if (!parentReader) {
        return E_UNEXPECTED;
    }
    const uint64_t parentListing = parentReader->Listing();
    // Listing numbers are not used twice, so an equal number means that the parent has not been
    // listed again and the member cannot have changed.
    if (archive.opened && archive.reader && archive.parentListing == parentListing) {
        return S_OK;
    }
    uint64_t time = 0;
    {
        // The entry lives in the parent reader's tree, so its time is copied out while that reader
        // is locked.
        std::lock_guard readerLock(parentReader->Lock());
        const ArchiveEntry* entry = parentReader->FindEntry(archive.memberPath).second;
        if (!entry || !entry->isFile) {
            return STG_E_PATHNOTFOUND;
        }
        time = entry->time;
    }
    // The parent was listed again but this member kept its time. Noting the new number lets the
    // next call stop at the quick test above.
    if (archive.opened && archive.reader && time == archive.modificationTime) {
        archive.parentListing = parentListing;
        return S_OK;
    }
    ComPtr<IFileStream> stream;
    HRESULT hr = OpenArchiveInput(archive, host, registry, stream);
    if (FAILED(hr)) {
        return hr;
    }
    // A nested archive has no file of its own, so its location stands in for the local path, both
    // for finding the format by name and in messages.
    archive.localPath = archive.location;
    hr = OpenArchiveReader(archive, host, registry, archive.location, stream.Get());
    if (FAILED(hr)) {
        return hr;
    }
    // These are recorded only after the reader has opened. A failed open leaves the old values, so
    // the next call tries again.
    archive.modificationTime = time;
    archive.parentListing = parentListing;
    archive.opened = true;
    if (FAILED(archive.reader->Damage())) {
        registry.ShowArchiveMessage(archive.reader->DamageText());
    }
    return S_OK;
}

} // namespace

HRESULT OpenArchiveInput(ArchiveCacheInfo& archive, IHost* host, VirtualFileSystemRegistryWin32& registry,
                         ComPtr<IFileStream>& stream) {
    stream = nullptr;
    try {
        if (archive.parent) {
            // The member of the containing archive, from that archive's reader as it is now: never a
            // second resolution of the whole location, which would open every containing archive again.
            std::shared_ptr<ArchiveBase> parentReader;
            {
                std::lock_guard parentLock(archive.parent->lock);
                parentReader = archive.parent->reader;
            }
            if (!parentReader) {
                return E_UNEXPECTED;
            }
            // The null folder makes InnerPath return memberPath as it stands.
            ArchivePathInfo member{archive.parent, archive.memberPath, archive.location, nullptr, {}};
            return parentReader->OpenItemStream(host, registry, member, &stream);
        }
        ComPtr<IFile> file = registry.BindFile(archive.localPath, true, nullptr, 0);
        return file->Open(kGenericRead, kOpenExisting, &stream);
    } catch (const base::Win32Exception& e) {
        return static_cast<HRESULT>(e.GetErrorCode());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT OpenNestedArchive(const std::shared_ptr<ArchiveCacheInfo>& archive, IHost* host,
                          VirtualFileSystemRegistryWin32& registry) {
    std::lock_guard lock(archive->lock);
    if (archive->parent) {
        HRESULT hr = OpenNestedArchive(archive->parent, host, registry);
        if (FAILED(hr)) {
            return hr;
        }
        try {
            return OpenMemberArchive(*archive, host, registry);
        } catch (const base::Win32Exception& e) {
            return static_cast<HRESULT>(e.GetErrorCode());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    std::u16string localPath;
    bool timeKnown = false;
    uint64_t time = 0;
    std::unique_ptr<OwnedTemporaryFile> download;
    try {
        // Every member open passes here: a local archive that is open and that nothing has happened to
        // since it was last found unchanged is taken as it is, before anything else is looked at.
        if (archive->opened && archive->reader && !archive->checkedPath.empty() &&
            archive->localPath == archive->location && LocalArchiveUnchanged(*archive)) {
            return S_OK;
        }
        localPath = archive->location;
        if (registry.IsPluginUrl(archive->location)) {
            std::u16string name;
            // A failure to bind the remote file or ask for its time is not final here. The time
            // then counts as unknown, which leads to a download, and that download reports its own
            // error.
            try {
                ComPtr<IFile> remote = registry.BindFile(archive->location, false, nullptr, 0);
                std::optional<uint64_t> remoteTime = ItemTime(remote.Get());
                timeKnown = remoteTime.has_value();
                time = remoteTime.value_or(0);
                Bstr basename;
                HRESULT hr;
                if (ComPtr<IFileSystemItemComparableUrl> comparable =
                        remote.As<IFileSystemItemComparableUrl>()) {
                    hr = comparable->get_ComparableBasename(&basename);
                } else if (ComPtr<IFileSystemItem> item = remote.As<IFileSystemItem>()) {
                    hr = item->get_Basename(&basename);
                } else {
                    hr = E_NOINTERFACE;
                }
                if (FAILED(hr)) {
                    return hr;
                }
                name = basename.ToString();
            } catch (const base::Win32Exception&) {
                timeKnown = false;
            }
            // A fresh copy is fetched unless the archive is open and the remote time is known and
            // unchanged. Otherwise the copy from the earlier download is used again.
            if (!archive->opened || !timeKnown || time != archive->modificationTime) {
                std::u16string temporary = GetTemporaryFileName(name);
                // The owner is made before the copy starts, so that a failed or partial download
                // is deleted on every way out of this function.
                download = std::make_unique<OwnedTemporaryFile>(platform::Utf16ToUtf8(temporary));
                SetHostStatusText(host, base::LoadResourceString(stringid::kArchiveDownloading));
                base::CEventSemaphore cancel(true);
                registry.CopyFile(archive->location, temporary, 0, nullptr, &cancel);
                localPath = temporary;
            } else {
                localPath = archive->localPath;
            }
        }
        // A local archive: its time, size and file number by one stat, taken after the watch is set so
        // that no change goes unseen.
        // (A downloaded copy is not looked at: the remote file's time decides.)
        const bool remote = registry.IsPluginUrl(archive->location);
        std::string checkedPath = remote ? std::string() : LocalArchivePath(registry, localPath);
        std::shared_ptr<platform::FileChangeWatch> watch;
        struct stat facts {};
        bool looked = false;
        if (!checkedPath.empty()) {
            archive->watch.reset();
            watch = platform::FileChangeWatch::Watch(checkedPath);
            if (::stat(checkedPath.c_str(), &facts) == 0) {
                looked = true;
                timeKnown = true;
                time = FileTimeOf(facts);
            }
        }
        // For a remote archive `looked` is false, so it always enters this branch, and the test on
        // the time further down decides whether its reader is kept.
        if (!looked || !archive->opened || !archive->reader || time != archive->modificationTime ||
            archive->localPath != localPath || static_cast<uint64_t>(facts.st_size) != archive->checkedSize ||
            static_cast<uint64_t>(facts.st_ino) != archive->checkedInode) {
            ComPtr<IFile> file = registry.BindFile(localPath, true, nullptr, 0);
            if (!timeKnown) {
                std::optional<uint64_t> localTime = ItemTime(file.Get());
                timeKnown = localTime.has_value();
                time = localTime.value_or(0);
            }
            // The open reader is kept on the strength of the time alone only when there is no
            // local path to look at. With such a path, coming this far means that the facts differ
            // or could not be read, so the archive is opened again.
            if (!(archive->opened && timeKnown && time == archive->modificationTime && archive->reader &&
                  checkedPath.empty())) {
                ComPtr<IFileStream> stream;
                HRESULT hr = file->Open(kGenericRead, kOpenExisting, &stream);
                if (FAILED(hr)) {
                    return hr;
                }
                archive->localPath = localPath;
                hr = OpenArchiveReader(*archive, host, registry, localPath, stream.Get());
                if (FAILED(hr)) {
                    return hr;
                }
                archive->modificationTime = timeKnown ? time : 0;
                archive->opened = true;
                // The downloaded copy now lives as long as the reader. The copy behind a replaced
                // reader goes when the last holder lets that reader go.
                archive->reader->AdoptTemporaryFile(std::move(download));
                if (FAILED(archive->reader->Damage())) {
                    registry.ShowArchiveMessage(archive->reader->DamageText());
                }
            }
        }
        // These facts are what LocalArchiveUnchanged compares on the next call. Without a
        // successful look the path is left empty, which turns that quick test off.
        archive->checkedPath = looked ? checkedPath : std::string();
        archive->checkedSize = looked ? static_cast<uint64_t>(facts.st_size) : 0;
        archive->checkedInode = looked ? static_cast<uint64_t>(facts.st_ino) : 0;
        archive->watchRefused = looked && !watch;
        archive->watch = looked ? std::move(watch) : nullptr;
        return S_OK;
    } catch (const base::Win32Exception& e) {
        return static_cast<HRESULT>(e.GetErrorCode());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT OpenArchiveReader(ArchiveCacheInfo& archive, IHost* host, VirtualFileSystemRegistryWin32& registry,
                          const std::u16string& localPath, IUnknown* stream) {
    // OpenNestedArchive already holds this lock when it comes here, so the lock must be one that
    // the same thread can take twice.
    std::lock_guard lock(archive.lock);
    int32_t library = registry.ArchiveSetting(longsetting::kArchiveComparisonLibrary);
    // Choices 0 and 1 both read with LibArchive. A new reader object is made for each open, so
    // whoever still holds the former one keeps its listing and data.
    if (library == 0 || library == 1) {
        archive.reader = std::make_shared<LibArchive>();
    } else if (library == 2) {
        // With choice 2 the name decides: "x.rar" and a name with no known ending go to the 7z
        // library, while "x.zip" stays with LibArchive. If the library cannot be loaded,
        // LibArchive reads these too.
        std::optional<ArchiveFormat> format = FindArchiveFormat(localPath);
        std::shared_ptr<Lib7zLibrary> module;
        if (!(format && format->readWithLibArchive)) {
            module = registry.Load7zLibrary();
        }
        if (module) {
            archive.reader = std::make_shared<Lib7zipArchive>(module);
        } else {
            archive.reader = std::make_shared<LibArchive>();
        }
    } else if (!archive.reader) {
        // An unknown choice for an archive that has no reader yet: the reader every build has.
        archive.reader = std::make_shared<LibArchive>();
    }
    return archive.reader->Open(host, registry, stream, localPath);
}

} // namespace ondrix::konfa
