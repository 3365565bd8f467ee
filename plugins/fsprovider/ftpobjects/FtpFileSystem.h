// The FTP file system.
#pragma once

// The FTP file system: its file-system, file, folder and listing objects, thin adapters of the object
// templates over the FTP operations. Every exchange with a server runs on a pooled session.

#include "plugins/fsprovider/interfaceimpl/ClassIds.h"
#include "plugins/fsprovider/interfaceimpl/ObjectTemplates.h"

namespace ondrix::fsprovider {

inline constexpr char16_t kProgIdFtpFileSystem[] = u"Konfa7.FTPFS.1";

class FTPFileObject : public FileObject<FTPFileObject, CLSID_FTPFile> {
public:
    HRESULT Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) override;
    HRESULT Delete(VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) override;
    std::shared_ptr<FSItem> QueryItem(const std::shared_ptr<Uri>& uri) override;
    std::shared_ptr<Uri> MakeUri(const std::u16string& text) const override;
};

class FTPFolderObject : public FolderObject<FTPFolderObject, CLSID_FTPFolder> {
public:
    HRESULT Create(VARIANT_BOOL createHierarchy) override;
    HRESULT Delete(VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) override;
    std::shared_ptr<FSItem> QueryItem(const std::shared_ptr<Uri>& uri) override;
    std::shared_ptr<Uri> MakeUri(const std::u16string& text) const override;
    platform::ComPtr<IFolderContents> ReadContents() override;
};

class FTPFolderContentsObject
    : public FolderContentsObject<FTPFolderContentsObject, CLSID_FTPFolderContents> {
public:
    HRESULT get_Item(int32_t index, IFileSystemItem** item) override;
};

class FTPFileSystemObject : public FileSystemObject<FTPFileSystemObject, CLSID_FTPFileSystem> {
public:
    platform::ComPtr<IFile> CreateFileObject(const std::u16string& url, bool mustExist) override;
    platform::ComPtr<IFolder> CreateFolderObject(const std::u16string& url, bool mustExist) override;
    HRESULT CopyFile(BSTR fromUrl, BSTR toUrl, IContinueOperation* continueOperation) override;
    HRESULT Delete(IUrlCollection* items, VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) override;
};

} // namespace ondrix::fsprovider
