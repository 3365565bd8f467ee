#include "vfs/archive/ArchiveReaders.h"

#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringTable.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/TextHelpers.h"
#include "platform/FileChangeWatch.h"
#include "platform/Utf.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "vfs/VirtualFileSystemRegistry.h"
#include "vfs/archive/ArchiveMessages.h"
#include "vfs/archive/ArchiveStreams.h"
#include "vfs/archive/Lib7zipReader.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrix::konfa {

using platform::Bstr;
using platform::ComPtr;

namespace {

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kOpenExisting = 3;

struct FormatRow {
    std::vector<std::u16string> extensions;
    CLSID handler;
    bool readWithLibArchive;
};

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

bool EndsWithNoCase(const std::u16string& text, const std::u16string& suffix) {
    return text.size() >= suffix.size() &&
           base::EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

} // namespace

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

OwnedTemporaryFile::~OwnedTemporaryFile() {
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
}

ArchiveBase::~ArchiveBase() = default;

void ArchiveBase::ResetListing() {
    static std::atomic<uint64_t> listings{0};
    m_listing = ++listings;
    m_lastFolders.clear();
    m_lastFolderNames.clear();
    m_root = ArchiveEntry();
    m_itemCount = 0;
    m_damage = S_OK;
    m_damageText.clear();
}

void ArchiveBase::SetDamage(HRESULT hr, std::u16string text) {
    m_damage = hr;
    m_damageText = std::move(text);
}

void ArchiveBase::AdoptTemporaryFile(std::unique_ptr<OwnedTemporaryFile> file) {
    if (file) {
        std::lock_guard lock(m_lock);
        m_ownedFiles.push_back(std::move(file));
    }
}

std::string ArchiveBase::NewDataFile() {
    std::string path = platform::Utf16ToUtf8(GetTemporaryFileName(std::u16string()));
    m_ownedFiles.push_back(std::make_unique<OwnedTemporaryFile>(path));
    return path;
}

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

void ArchiveBase::InsertListingItem(const std::vector<std::u16string>& components, uint32_t index,
                                    std::optional<uint64_t> time, uint64_t size, bool isFile) {
    std::vector<std::u16string_view> views(components.begin(), components.end());
    InsertComponents(views, index, time, size, isFile);
}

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

void ArchiveBase::InsertComponents(const std::vector<std::u16string_view>& components, uint32_t index,
                                   std::optional<uint64_t> time, uint64_t size, bool isFile) {
    std::vector<std::u16string_view>& kept = m_kept;
    kept.clear();
    for (std::u16string_view component : components) {
        if (!component.empty() && component != u"." && component != u"..") {
            kept.push_back(component);
        }
    }
    if (kept.empty()) {
        return;
    }
    // Members mostly come folder by folder: the folders of the previous member that this one shares are
    // taken from the last walk instead of being looked up again (a node lives until ResetListing or until
    // a file entered over it clears its children; the kept folders are ancestors of every cleared node).
    const size_t parents = kept.size() - 1;
    size_t reuse = 0;
    while (reuse < parents && reuse < m_lastFolders.size() && kept[reuse] == m_lastFolderNames[reuse]) {
        ++reuse;
    }
    m_lastFolders.resize(parents);
    m_lastFolderNames.resize(parents);
    ArchiveEntry* current = &m_root;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (time && current->time < *time) {
            current->time = *time;
        }
        if (i < reuse) {
            current = m_lastFolders[i];
            continue;
        }
        auto& children = current->children;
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
    current->itemIndex = index;
    current->size = size;
    current->isFile = isFile;
    current->time = time.value_or(0);
    if (isFile) {
        // A member listed as a file after others were listed below it keeps them out of reach.
        current->children.clear();
    }
}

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

HRESULT ArchiveBase::ExtractAll(IHost*, VirtualFileSystemRegistryWin32&, const ArchivePathInfo&) {
    m_offsets.assign(m_itemCount, -1);
    m_memberData.reset();
    return S_OK;
}

HRESULT ArchiveBase::OpenItemStream(IHost* host, VirtualFileSystemRegistryWin32& registry,
                                    const ArchivePathInfo& path, IFileStream** stream,
                                    const ArchiveMemberHint* hint) {
    *stream = nullptr;
    std::lock_guard lock(m_lock);
    if (m_extractionState == 1 && NeedsFullExtraction()) {
        HRESULT hr = ExtractAll(host, registry, path);
        if (hr == E_ABORT || hr == HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED)) {
            return hr;
        }
        m_extractionState = hr;
    }
    if (m_extractionState == 1) {
        return ExtractItem(host, registry, path, stream);
    }
    if (m_extractionState != 0) {
        return m_extractionState;
    }
    ArchiveMemberHint member;
    if (hint && m_listing != 0 && hint->listing == m_listing) {
        member = *hint;
    } else {
        const ArchiveEntry* entry = FindEntry(path.innerPath).second;
        if (!entry) {
            return STG_E_PATHNOTFOUND;
        }
        member = HintFor(*entry);
    }
    if (!member.isFile || member.itemIndex >= m_offsets.size()) {
        return STG_E_PATHNOTFOUND;
    }
    int64_t offset = m_offsets[member.itemIndex];
    if (offset == kMemberUnreadable) {
        return ReportArchiveError(STG_E_READFAULT,
                                  base::MessageFormatter(IDS_ARCHIVE_MEMBER_UNREADABLE)
                                      .Arg(path.innerPath)
                                      .Arg(path.archive ? path.archive->localPath : std::u16string())
                                      .Arg(int32_t(0))
                                      .Arg(std::u16string())
                                      .Str(),
                                  IID_IFile);
    }
    if (offset < 0) {
        return STG_E_PATHNOTFOUND;
    }
    uint64_t length = member.itemIndex < m_lengths.size() ? m_lengths[member.itemIndex] : member.size;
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

HRESULT OpenNestedArchive(const std::shared_ptr<ArchiveCacheInfo>& archive, IHost* host,
                          VirtualFileSystemRegistryWin32& registry) {
    std::lock_guard lock(archive->lock);
    if (archive->parent) {
        HRESULT hr = OpenNestedArchive(archive->parent, host, registry);
        if (FAILED(hr)) {
            return hr;
        }
    }
    std::u16string localPath;
    bool timeKnown = false;
    uint64_t time = 0;
    std::unique_ptr<OwnedTemporaryFile> download;
    try {
        // Every member open passes here: a local archive that is open and that nothing has happened to
        // since it was last found unchanged is taken as it is, before anything else is looked at.
        if (!archive->parent && archive->opened && archive->reader && archive->watch &&
            archive->localPath == archive->location && registry.IsStandardLocalPath(archive->location) &&
            !registry.IsPluginUrl(archive->location) && archive->watch->Unchanged()) {
            return S_OK;
        }
        localPath = archive->location;
        if (!archive->parent && registry.IsPluginUrl(archive->location)) {
            std::u16string name;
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
            if (!archive->opened || !timeKnown || time != archive->modificationTime) {
                std::u16string temporary = GetTemporaryFileName(name);
                download = std::make_unique<OwnedTemporaryFile>(platform::Utf16ToUtf8(temporary));
                SetHostStatusText(host, base::LoadResourceString(IDS_ARCHIVE_DOWNLOADING));
                base::CEventSemaphore cancel(true);
                registry.CopyFile(archive->location, temporary, 0, nullptr, &cancel);
                localPath = temporary;
            } else {
                localPath = archive->localPath;
            }
        }
        // A local archive that is already open is checked with one stat, unless nothing has happened to
        // the file or its path since the last check: every member open passes here.
        std::shared_ptr<platform::FileChangeWatch> watch;
        if (!archive->parent && registry.IsStandardLocalPath(localPath)) {
            if (archive->opened && archive->reader && archive->watch && archive->localPath == localPath &&
                archive->watch->Unchanged()) {
                return S_OK;
            }
            const std::string path = platform::Utf16ToUtf8(localPath);
            archive->watch.reset();
            watch = platform::FileChangeWatch::Watch(path); // before the look, so no change goes unseen
            struct stat facts {};
            if (::stat(path.c_str(), &facts) == 0) {
                timeKnown = true;
                time = static_cast<uint64_t>(facts.st_mtim.tv_sec + 11644473600) * 10000000u +
                       static_cast<uint64_t>(facts.st_mtim.tv_nsec / 100);
                if (archive->opened && time == archive->modificationTime && archive->reader) {
                    archive->watch = std::move(watch);
                    return S_OK;
                }
            }
        }
        ComPtr<IFile> file = registry.BindFile(localPath, true, nullptr, 0);
        if (!timeKnown) {
            std::optional<uint64_t> localTime = ItemTime(file.Get());
            timeKnown = localTime.has_value();
            time = localTime.value_or(0);
        }
        if (archive->opened && timeKnown && time == archive->modificationTime && archive->reader) {
            return S_OK;
        }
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
        archive->watch = timeKnown ? std::move(watch) : nullptr;
        archive->reader->AdoptTemporaryFile(std::move(download));
        if (FAILED(archive->reader->Damage())) {
            registry.ShowArchiveMessage(archive->reader->DamageText());
        }
        return S_OK;
    } catch (const base::Win32Exception& e) {
        return static_cast<HRESULT>(e.GetErrorCode());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT OpenArchiveReader(ArchiveCacheInfo& archive, IHost* host, VirtualFileSystemRegistryWin32& registry,
                          const std::u16string& localPath, IUnknown* stream) {
    std::lock_guard lock(archive.lock);
    int32_t library = registry.ArchiveSetting(kArchiveComparisonLibrary);
    if (library == 0 || library == 1) {
        archive.reader = std::make_shared<LibArchive>();
    } else if (library == 2) {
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
