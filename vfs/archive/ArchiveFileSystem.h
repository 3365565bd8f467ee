// The archive file system.
#pragma once

// The archive file system: archives browsed and read as read-only folders. The registry hands out an
// ArchiveFileSystem for locations inside archives; it binds ArchiveFolder and ArchiveFile objects that
// list and open members through the cached readers. Everything that writes is refused.

#include "interfaces/Konfa70VFS.h"
#include "platform/com/ErrorInfo.h"
#include "vfs/archive/ArchiveReaders.h"

#include <memory>
#include <mutex>
#include <string>

namespace ondrix::konfa {

class VirtualFileSystemRegistryWin32;

inline constexpr CLSID CLSID_ArchiveFileSystem =
    platform::GuidLiteral("337AA752-5A60-464F-8ABD-44FA78F26810");
inline constexpr CLSID CLSID_ArchiveItem = platform::GuidLiteral("04F0226E-11D8-4C81-B43A-DFF76381064E");
inline constexpr CLSID CLSID_ArchiveFolderContents =
    platform::GuidLiteral("D6B34B15-EBBD-493C-AF3E-5381F7516A70");

// What a listed member is to the items that show it.
struct ArchiveListingRecord {
    uint64_t size = 0;
    uint64_t time = 0;
    bool isFile = false;
    std::u16string name;
    // Where the reader's listing placed it, so that an open finds it without walking its path.
    ArchiveMemberHint hint;
};

class ArchiveFileSystem final : public platform::ComObject<IFileSystem, IFileSystemInit,
                                                           IFileSystemUrlComparableInfo, ISupportErrorInfo> {
public:
    ArchiveFileSystem(VirtualFileSystemRegistryWin32& registry, uint32_t flags);

    HRESULT BindFolder(BSTR url, VARIANT_BOOL mustExist, IFolder** folder) override;
    HRESULT BindFile(BSTR url, VARIANT_BOOL mustExist, IFile** file) override;
    HRESULT CopyFile(BSTR fromUrl, BSTR toUrl, IContinueOperation* continueOperation) override;
    HRESULT get_TemporaryFileName(BSTR url, BSTR* temporaryUrl) override;
    HRESULT Delete(IUrlCollection* items, VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) override;
    HRESULT get_Capability(Capability capability, IUrlCollection* hintUrls, CapabilityLevel* level) override;
    HRESULT AppendPathToURL(BSTR url, BSTR path, BSTR* joinedUrl) override;
    HRESULT Connect(IHost* host) override;
    HRESULT get_ComparableFullPath(BSTR url, BSTR* comparableFullPath) override;
    HRESULT get_ComparableBasename(BSTR url, BSTR* comparableBasename) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

private:
    platform::ComPtr<IHost> Host();

    VirtualFileSystemRegistryWin32& m_registry;
    const uint32_t m_flags;
    std::mutex m_lock;
    platform::ComPtr<IHost> m_host;
};

// base + "/" + name, without doubling a separator.
std::u16string JoinArchivePath(const std::u16string& base, const std::u16string& name);

} // namespace ondrix::konfa
