// The FTP file system.
#include "plugins/fsprovider/ftpobjects/FtpFileSystem.h"

#include "plugins/fsprovider/ftpobjects/FileStream.h"
#include "plugins/fsprovider/ftpobjects/FtpOperations.h"

namespace ondrix::fsprovider {

using platform::ComPtr;

namespace {

// Carries COM calls on FTP files, folders, listings and the file system over to the FTP
// operations. Methods with an out pointer check and clear it first; the work then runs in a body
// given to GuardComMethod, which throws on failure and returns S_OK otherwise. ReadContents
// fetches a folder's entries once, and get_Item later builds a file or folder object from one of
// those stored entries without listing again. The host in m_host goes along to the operations and
// to the objects made from a listing.
template <class C> ComPtr<C> NewObject() {
    try {
        return MakeComObject<C>();
    } catch (const std::bad_alloc&) {
        // Running out of memory is rethrown as a ComException, so callers meet the same kind of
        // error as from the FTP operations.
        throw ComException(E_OUTOFMEMORY, FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, E_OUTOFMEMORY));
    }
}

} // namespace

// --- File ---

HRESULT FTPFileObject::Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) {
    if (!stream) {
        return E_POINTER;
    }
    *stream = nullptr;
    return GuardComMethod(CLSID_FTPFile, IID_IFile, [&] {
        // Reading needs exactly kGenericRead with kOpenExisting, while writing takes any
        // disposition. Asking for both accesses at once matches neither test and is refused, since
        // a stream transfers in one direction.
        bool reading = desiredAccess == kGenericRead && creationDisposition == kOpenExisting;
        bool writing = desiredAccess == kGenericWrite;
        if (!reading && !writing) {
            // The URI is stripped of its credentials before it goes into the message, so a
            // password in the URL does not show up in an error text.
            throw ComException(E_INVALIDARG, FormatErrorMessage(IDS_OPEN_FOR_IO_FAILED, E_INVALIDARG,
                                                                {m_uri->WithoutCredentials()->ToString()}));
        }
        *stream = PooledFtpOpenStream(m_host.Get(), m_uri, desiredAccess).Detach();
        return S_OK;
    });
}

HRESULT FTPFileObject::Delete(VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) {
    return GuardComMethod(CLSID_FTPFile, IID_IFileSystemItem, [&] {
        // Comparing with VARIANT_FALSE takes any nonzero value as true, not just VARIANT_TRUE.
        FtpDeleteItemConfirmed(m_host.Get(), m_uri, neverPrompt != VARIANT_FALSE, recursive != VARIANT_FALSE);
        return S_OK;
    });
}

// FTP offers no single query used here: the operation lists the parent folder and picks the entry
// out, so each call costs a whole listing.
std::shared_ptr<FSItem> FTPFileObject::QueryItem(const std::shared_ptr<Uri>& uri) {
    return PooledFtpQueryItem(m_host.Get(), uri);
}

std::shared_ptr<Uri> FTPFileObject::MakeUri(const std::u16string& text) const {
    return FTPUri::Make(text);
}

// --- Folder ---

HRESULT FTPFolderObject::Create(VARIANT_BOOL createHierarchy) {
    return GuardComMethod(CLSID_FTPFolder, IID_IFolder, [&] {
        // With createHierarchy the missing ancestors are made too; without it a missing parent
        // makes the server's refusal the error.
        PooledFtpCreateFolder(m_host.Get(), m_uri, createHierarchy != VARIANT_FALSE);
        return S_OK;
    });
}

HRESULT FTPFolderObject::Delete(VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) {
    return GuardComMethod(CLSID_FTPFolder, IID_IFileSystemItem, [&] {
        FtpDeleteItemConfirmed(m_host.Get(), m_uri, neverPrompt != VARIANT_FALSE, recursive != VARIANT_FALSE);
        return S_OK;
    });
}

std::shared_ptr<FSItem> FTPFolderObject::QueryItem(const std::shared_ptr<Uri>& uri) {
    return PooledFtpQueryItem(m_host.Get(), uri);
}

std::shared_ptr<Uri> FTPFolderObject::MakeUri(const std::u16string& text) const {
    return FTPUri::Make(text);
}

ComPtr<IFolderContents> FTPFolderObject::ReadContents() {
    // The listing is complete before the contents object exists, so later changes on the server do
    // not alter what get_Item returns.
    FtpListing entries = PooledFtpListFolder(m_host.Get(), m_uri);
    ComPtr<FTPFolderContentsObject> contents = NewObject<FTPFolderContentsObject>();
    contents->Initialize(m_host.Get(), std::move(entries));
    return ComPtr<IFolderContents>(static_cast<IFolderContents*>(contents.Get()));
}

// --- Listing ---

HRESULT FTPFolderContentsObject::get_Item(int32_t index, IFileSystemItem** item) {
    if (!item) {
        return E_POINTER;
    }
    *item = nullptr;
    return GuardComMethod(CLSID_FTPFolderContents, IID_IFolderContents, [&] {
        // Indexes run from 0 to size - 1. The sign is tested before the cast, because -1 as size_t
        // would be a huge number.
        if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) {
            throw ComException(E_INVALIDARG, std::u16string());
        }
        const std::shared_ptr<FSItem>& entry = m_entries[static_cast<size_t>(index)];
        void* raw = nullptr;
        if (entry->isFolder) {
            ComPtr<FTPFolderObject> folder = NewObject<FTPFolderObject>();
            folder->InitializeFromItem(m_host.Get(), entry);
            // QueryInterface adds the reference that the caller receives; the local ComPtr drops
            // its own at the end of the block.
            folder->QueryInterface(IID_IFileSystemItem, &raw);
        } else {
            ComPtr<FTPFileObject> file = NewObject<FTPFileObject>();
            file->InitializeFromItem(m_host.Get(), entry);
            file->QueryInterface(IID_IFileSystemItem, &raw);
        }
        *item = static_cast<IFileSystemItem*>(raw);
        return S_OK;
    });
}

// --- File system ---

ComPtr<IFile> FTPFileSystemObject::CreateFileObject(const std::u16string& url, bool mustExist) {
    return ComPtr<IFile>(MakeItemObject<FTPFileObject>(FTPUri::Make(url), mustExist).Get());
}

ComPtr<IFolder> FTPFileSystemObject::CreateFolderObject(const std::u16string& url, bool mustExist) {
    return ComPtr<IFolder>(MakeItemObject<FTPFolderObject>(FTPUri::Make(url), mustExist).Get());
}

HRESULT FTPFileSystemObject::CopyFile(BSTR fromUrl, BSTR toUrl, IContinueOperation* continueOperation) {
    return GuardComMethod(CLSID_FTPFileSystem, IID_IFileSystem, [&] {
        // The target is parsed before the source, so when both URLs are bad the error is about the
        // target.
        std::shared_ptr<Uri> target = FTPUri::Make(ToWString(toUrl));
        std::shared_ptr<Uri> source = FTPUri::Make(ToWString(fromUrl));
        FtpCopyFile(m_host.Get(), source, target, continueOperation);
        return S_OK;
    });
}

HRESULT FTPFileSystemObject::Delete(IUrlCollection* items, VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) {
    return GuardComMethod(CLSID_FTPFileSystem, IID_IFileSystem, [&] {
        FtpDeleteCollection(m_host.Get(), items, neverPrompt != VARIANT_FALSE, recursive != VARIANT_FALSE);
        return S_OK;
    });
}

} // namespace ondrix::fsprovider
