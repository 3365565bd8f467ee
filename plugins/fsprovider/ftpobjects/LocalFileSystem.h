// The local file system object of the plug-in module.
#pragma once

// The local file system: every URL without a scheme (local paths, and file:stream paths of data streams
// when the host switches them on).

#include "interfaces/Konfa70VFS.h"
#include "platform/com/ErrorInfo.h"

#include <string>

namespace ondrix::fsprovider {

// CopyFileEx flags the local copy honours.
inline constexpr uint32_t kCopyFileFailIfExists = 0x1;

class CWin32FileSystemObject : public platform::ComObject<IFileSystemInit, IFileSystem, IFileSystemCopyEx,
                                                          IFileSystemRevisions, ISupportErrorInfo> {
public:
    // IFileSystemInit
    HRESULT Connect(IHost* host) override;

    // IFileSystem
    HRESULT BindFolder(BSTR url, VARIANT_BOOL mustExist, IFolder** folder) override;
    HRESULT BindFile(BSTR url, VARIANT_BOOL mustExist, IFile** file) override;
    HRESULT CopyFile(BSTR fromUrl, BSTR toUrl, IContinueOperation* continueOperation) override;
    HRESULT get_TemporaryFileName(BSTR url, BSTR* temporaryUrl) override;
    HRESULT Delete(IUrlCollection* items, VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) override;
    HRESULT get_Capability(Capability capability, IUrlCollection* hintUrls, CapabilityLevel* level) override;
    HRESULT AppendPathToURL(BSTR url, BSTR path, BSTR* joinedUrl) override;

    // IFileSystemCopyEx
    HRESULT CopyFileEx(BSTR fromUrl, BSTR toUrl, uint32_t copyFlags,
                       IContinueOperation* continueOperation) override;

    // IFileSystemRevisions: earlier versions held in file-system snapshots.
    HRESULT HasRevisions(BSTR url, VARIANT_BOOL showUI, VARIANT_BOOL* hasRevisions) override;
    HRESULT GetRevisions(BSTR url, VARIANT_BOOL showUI, IRevisions** revisions) override;

    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

private:
    // The file:stream split of `url` when it names a data stream: streams are switched on, the path does
    // not exist as it stands and its file part is an existing file.
    bool IsDataStreamPath(const std::u16string& url, std::u16string* file = nullptr,
                          std::u16string* stream = nullptr) const;
    // Binds a file (wantFolder false) or folder; sets no error information.
    HRESULT BindWin32Item(const std::u16string& url, bool mustExist, bool wantFolder, const IID& iid,
                          void** item);
    HRESULT CopyFileWithProgress(const std::u16string& source, const std::u16string& target,
                                 uint32_t copyFlags, IContinueOperation* continueOperation);

    platform::ComPtr<IHostUI> m_host;
};

} // namespace ondrix::fsprovider
