// Revision lists through the registry: which file systems know earlier versions of a file, cached for
// a minute per URL.

#include "foundation/TextHelpers.h"
#include "settings/SettingIds.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <memory>
#include <set>

namespace ondrix::konfa {

using platform::Bstr;
using platform::ComPtr;

namespace {

// Asks the registered file systems whether they know earlier versions of a URL, and collects those
// versions in one group per file system. HasVersions and GetVersions look in their cache first,
// release the cache lock while plug-ins run, and take it again to store the result. Both reach the
// plug-ins through ForEachRevisionSource, which applies the user's settings. GetVersions also
// refreshes the yes/no cache, so a following HasVersions with the same key needs no plug-in call.
constexpr uint64_t kCacheLifetime = 600000000; // 60 seconds in FILETIME units

// The subtraction is unsigned: if the clock was set back, say stored 1000 and now 999, the
// difference wraps to a huge number and the entry counts as stale. At exactly 60 seconds an entry
// is stale too.
bool IsFresh(uint64_t stored, uint64_t now) {
    return now - stored < kCacheLifetime;
}

// Keeps the result of each read beside its value, so a caller can tell a property that failed from
// one that is really empty. One failed property does not discard the revision.
RevisionDetails ReadRevision(IRevision* revision) {
    RevisionDetails details;
    details.numberResult = revision->get_Number(details.number.Out());
    details.commentResult = revision->get_Comment(details.comment.Out());
    details.nameResult = revision->get_Name(details.name.Out());
    details.modificationDateResult = revision->get_ModificationDate(&details.modificationDate);
    details.snapshotDateResult = revision->get_SnapshotDate(&details.snapshotDate);
    details.urlResult = revision->get_URL(details.url.Out());
    // A failed read keeps an empty value, whatever the plug-in left in the out parameter.
    // (Bstr's operator& is the out-parameter form, so take the fields' addresses with addressof.)
    for (auto [result, text] : {std::pair{details.numberResult, std::addressof(details.number)},
                                std::pair{details.commentResult, std::addressof(details.comment)},
                                std::pair{details.nameResult, std::addressof(details.name)},
                                std::pair{details.urlResult, std::addressof(details.url)}}) {
        if (FAILED(result)) {
            text->Attach(nullptr);
        }
    }
    if (FAILED(details.modificationDateResult)) {
        details.modificationDate = FILETIME{0, 0};
    }
    if (FAILED(details.snapshotDateResult)) {
        details.snapshotDate = FILETIME{0, 0};
    }
    return details;
}

} // namespace

// Calls visit for each usable file system in the order of the registrations, until visit returns
// false. The settings are read once, before the loop.
template <class Visit> void VirtualFileSystemRegistry::ForEachRevisionSource(Visit&& visit) {
    const bool askLocal = Setting(longsetting::kShowVersionsInPlugin) != 0;
    const bool askOthers = Setting(longsetting::kIncludeOtherFilesystemVersions) != 0;
    std::set<std::u16string> asked;
    for (const auto& [name, info] : m_registrations) {
        bool local = base::EqualsNoCase(info.progId, kLocalProgId);
        // The local file system follows one setting and the rest follow the other; with both off,
        // nothing is visited.
        if (local ? !askLocal : !askOthers) {
            continue;
        }
        // One plug-in can be registered under several names but is asked once. The progId is noted
        // before creation, so a plug-in that could not be created is not tried again under its
        // next name.
        if (!asked.insert(info.progId).second) {
            continue;
        }
        ComPtr<IFileSystem> fileSystem;
        if (!CreateFileSystem(info, &fileSystem) || !fileSystem) {
            continue;
        }
        ConnectFileSystem(fileSystem.Get(), info.progId, nullptr, m_registryRoot);
        // Support for revisions is optional; a file system without this interface is passed over.
        ComPtr<IFileSystemRevisions> revisions = fileSystem.As<IFileSystemRevisions>();
        if (!revisions) {
            continue;
        }
        if (!visit(info, revisions.Get())) {
            break;
        }
    }
}

bool VirtualFileSystemRegistry::HasVersions(const std::u16string& url, bool showUI) {
    // showUI belongs to the key: an answer found without user interface may differ from one found
    // with it, so the two are cached apart.
    const CacheKey key{url, showUI};
    {
        std::lock_guard lock(m_cacheLock);
        auto found = m_hasVersionsCache.find(key);
        if (found != m_hasVersionsCache.end() && IsFresh(found->second.stored, CurrentFileTime())) {
            return found->second.answer;
        }
    }
    bool answer = false;
    if (!url.empty()) {
        Bstr bstrUrl(url);
        ForEachRevisionSource([&](const VirtualFileSystemInfo&, IFileSystemRevisions* revisions) {
            VARIANT_BOOL has = VARIANT_FALSE;
            // A failed call counts as no versions and the search moves on to the next file system.
            if (SUCCEEDED(
                    revisions->HasRevisions(bstrUrl.Get(), showUI ? VARIANT_TRUE : VARIANT_FALSE, &has))) {
                answer = has != VARIANT_FALSE;
            }
            // The first yes ends the search, since further plug-ins could not change the answer.
            return !answer;
        });
    }
    std::lock_guard lock(m_cacheLock);
    m_hasVersionsCache[key] = HasVersionsEntry{answer, CurrentFileTime()};
    return answer;
}

std::vector<RevisionGroup> VirtualFileSystemRegistry::GetVersions(const std::u16string& url, bool showUI) {
    const CacheKey key{url, showUI};
    {
        std::lock_guard lock(m_cacheLock);
        auto found = m_versionsCache.find(key);
        if (found != m_versionsCache.end() && IsFresh(found->second.stored, CurrentFileTime())) {
            return found->second.groups;
        }
    }
    std::vector<RevisionGroup> groups;
    if (!url.empty()) {
        VirtualFileSystemInfo own;
        bool ownFound = FindFileSystemInfo(url, own);
        Bstr bstrUrl(url);
        ForEachRevisionSource([&](const VirtualFileSystemInfo& info, IFileSystemRevisions* revisions) {
            ComPtr<IRevisions> list;
            int32_t count = 0;
            // A file system that fails, gives no list or reports no revisions adds no group, so no
            // empty heading appears for it.
            if (FAILED(
                    revisions->GetRevisions(bstrUrl.Get(), showUI ? VARIANT_TRUE : VARIANT_FALSE, &list)) ||
                !list || FAILED(list->get_Count(&count)) || count <= 0) {
                return true;
            }
            RevisionGroup group;
            group.heading = info.versionsDescription;
            for (int32_t i = 0; i < count; ++i) {
                ComPtr<IRevision> revision;
                if (FAILED(list->get_Item(i, &revision)) || !revision) {
                    continue;
                }
                group.revisions.push_back(ReadRevision(revision.Get()));
            }
            // The group of the file system that owns the URL goes first, the others keep their
            // order: if A, B and then the owner C answer, the result is C, A, B.
            if (ownFound && info.progId == own.progId) {
                groups.insert(groups.begin(), std::move(group));
            } else {
                groups.push_back(std::move(group));
            }
            return true;
        });
    }
    std::lock_guard lock(m_cacheLock);
    uint64_t now = CurrentFileTime();
    m_versionsCache[key] = VersionsEntry{groups, now};
    // Both entries get the same time, so they expire together.
    m_hasVersionsCache[key] = HasVersionsEntry{!groups.empty(), now};
    return groups;
}

// Expired entries are otherwise left in place until a new query for the same key overwrites them.
void VirtualFileSystemRegistry::ClearCaches() {
    std::lock_guard lock(m_cacheLock);
    m_hasVersionsCache.clear();
    m_versionsCache.clear();
}

} // namespace ondrix::konfa
