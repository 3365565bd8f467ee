// The templates of the module's file-system objects: the system, its files, folders and listings.
#pragma once

// The COM frame of the URL-based file systems: a concrete file system supplies how to create its
// objects, query one item, list a folder and open a stream; these templates do the plumbing, the
// argument checks, the error translation and the caching of item information.
//
// Every template takes the concrete class T and the CLSID of T's class, which names the class in the
// error information of the template's methods.

#include "interfaces/Konfa70VFS.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ErrorInfo.h"
#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/misc/ComObjects.h"
#include "plugins/fsprovider/misc/Helpers.h"
#include "plugins/fsprovider/uri/Uri.h"

#include <memory>
#include <string>
#include <vector>

namespace ondrix::fsprovider {

// The window prompts of an object use as parent: the host's, or none.
class HostUIUser {
protected:
    static HWND ParentWindow(IHost* host) {
        HWND window = nullptr;
        if (host) {
            platform::ComPtr<IHostUI> ui;
            if (SUCCEEDED(platform::ComPtr<IHost>(host).As(ui)) && ui) {
                ui->get_WindowHandle(&window);
            }
        }
        return window;
    }
};

namespace detail {

inline std::u16string DigitText(bool value) {
    return value ? u"1" : u"0";
}

} // namespace detail

// What the files and folders of a URL-based file system share: names, location, times and attributes,
// all taken from a Uri and from one query of the item.
template <const CLSID& Clsid>
class IUriFileSystemItemImpl : public IFileSystemItem, public IFileSystemItemComparableUrl {
public:
    // The primary interface, for the object maps.
    static constexpr IID Iid = IID_IFileSystemItem;

    HRESULT get_ModificationTime(FILETIME* fileTime) override {
        return ItemCall(IID_IFileSystemItem, fileTime, [&] {
            EnsureItemInfo();
            *fileTime = m_modified;
            return S_OK;
        });
    }
    HRESULT get_Attributes(uint32_t* attributes) override {
        return ItemCall(IID_IFileSystemItem, attributes, [&] {
            EnsureItemInfo();
            *attributes = m_isFolder   ? FILE_ATTRIBUTE_DIRECTORY
                          : m_readOnly ? FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL
                                       : FILE_ATTRIBUTE_NORMAL;
            return S_OK;
        });
    }
    HRESULT put_Attributes(uint32_t) override { return E_NOTIMPL; }
    HRESULT get_Basename(BSTR* basename) override {
        return ItemCall(IID_IFileSystemItem, basename, [&] { return CopyOutText(Basename(), basename); });
    }
    HRESULT get_Location(BSTR* location) override {
        return ItemCall(IID_IFileSystemItem, location, [&] { return CopyOutText(Location(), location); });
    }
    HRESULT get_FullPath(BSTR* fullPath) override {
        return ItemCall(IID_IFileSystemItem, fullPath,
                        [&] { return CopyOutText(m_uri->ToString(), fullPath); });
    }
    HRESULT Delete(VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }

    HRESULT get_ComparableBasename(BSTR* basename) override {
        return ItemCall(IID_IFileSystemItemComparableUrl, basename,
                        [&] { return CopyOutText(RemoveRevisionSpec(Basename()), basename); });
    }
    HRESULT get_ComparableFullPath(BSTR* fullPath) override {
        return ItemCall(IID_IFileSystemItemComparableUrl, fullPath,
                        [&] { return CopyOutText(RemoveRevisionSpec(m_uri->ToString()), fullPath); });
    }

    // Where a revision suffix ("@rev", "#rev") begins in `text`, or -1 (the default: none).
    virtual int FindRevisionSpec(const std::u16string&) const { return -1; }
    // A Uri of the file system's kind.
    virtual std::shared_ptr<Uri> MakeUri(const std::u16string& text) const { return Uri::FromText(text); }
    // The item the uri names, asked of the file system; throws ComException when it cannot be queried.
    virtual std::shared_ptr<FSItem> QueryItem(const std::shared_ptr<Uri>& uri) = 0;

    // The name: the path's last component, a revision suffix included.
    std::u16string Basename() const {
        std::u16string path = m_uri->Path();
        int revisionStart = FindRevisionSpec(path);
        size_t end =
            revisionStart < 0 ? path.size() : std::min(path.size(), static_cast<size_t>(revisionStart));
        size_t separator = end == 0 ? std::u16string::npos : path.find_last_of(u"\\/", end - 1);
        return separator == std::u16string::npos ? path : path.substr(separator + 1);
    }
    // The URL of the parent folder.
    std::u16string Location() const {
        return m_uri->Create(RemoveRevisionSpec(m_uri->ToString()))->Parent()->ToString();
    }
    std::u16string RemoveRevisionSpec(const std::u16string& text) const {
        int revisionStart = FindRevisionSpec(text);
        return revisionStart < 0 ? text
                                 : text.substr(0, std::min(text.size(), static_cast<size_t>(revisionStart)));
    }
    // Takes the item information from a listing entry whose name is the entry's full URL.
    void InitializeFromItem(IHost* host, const std::shared_ptr<FSItem>& item) {
        m_host = host;
        m_uri = MakeUri(item->name);
        FillFromItem(*item);
    }

protected:
    ~IUriFileSystemItemImpl() = default;

    // Fetches the item information once.
    void EnsureItemInfo() {
        if (m_cached) {
            return;
        }
        if (!Basename().empty()) {
            FillFromItem(*QueryItem(m_uri));
        } else {
            // The root of a server, or a path ending with a separator: a folder that exists.
            FillFromItem(FSItem(std::u16string(), 0, CurrentFileTime()));
        }
    }

    void FillFromItem(const FSItem& item) {
        m_modified = item.modified;
        m_isFolder = item.isFolder;
        m_readOnly = item.readOnly;
        m_size = item.size;
        m_exists = true;
        m_cached = true;
    }

    // Runs a getter: a null out pointer is E_POINTER, the out value is cleared first, and a failure
    // becomes the HRESULT with error information for `iid`.
    template <class Out, class Body> HRESULT ItemCall(const IID& iid, Out* out, Body&& body) {
        if (!out) {
            return E_POINTER;
        }
        *out = Out{};
        return GuardComMethod(Clsid, iid, std::forward<Body>(body));
    }

    // The message of an item that must exist but is missing or of the wrong kind; the URL is shown
    // without its user name and password.
    std::u16string NotFoundMessage(const char16_t* where) const {
        return LoadMessage(IDS_COULD_NOT_FIND_URI, {m_uri->Path()}) + u"\n[uri: \"" +
               m_uri->DisplayUri()->ToString() + u"\"\n" + where + u"\nexisted: " +
               detail::DigitText(m_exists) + u"\nisDirectory: " + detail::DigitText(m_isFolder) + u"]";
    }

    platform::ComPtr<IHost> m_host;
    std::shared_ptr<Uri> m_uri;
    FILETIME m_modified{};
    bool m_isFolder = false;
    bool m_readOnly = false;
    bool m_cached = false;
    bool m_exists = false;
    uint64_t m_size = 0;
};

// The file system. T supplies CreateFileObject (and CreateFolderObject when it has folders), and may
// override GetCapabilityLevel, CopyFile, get_TemporaryFileName and Delete.
template <class T, const CLSID& Clsid, class... Extra>
class FileSystemObject
    : public platform::ComObject<IFileSystemInit, IFileSystem, ISupportErrorInfo, Extra...>,
      public HostUIUser {
public:
    HRESULT Connect(IHost* host) override {
        m_host = host;
        return S_OK;
    }

    HRESULT BindFile(BSTR url, VARIANT_BOOL mustExist, IFile** file) override {
        if (!file) {
            return E_POINTER;
        }
        *file = nullptr;
        return GuardComMethod(Clsid, IID_IFileSystem, [&] {
            platform::ComPtr<IFile> object = CreateFileObject(ToWString(url), mustExist != VARIANT_FALSE);
            if (!object) {
                return E_POINTER;
            }
            *file = object.Detach();
            return S_OK;
        });
    }
    HRESULT BindFolder(BSTR url, VARIANT_BOOL mustExist, IFolder** folder) override {
        if (!folder) {
            return E_POINTER;
        }
        *folder = nullptr;
        return GuardComMethod(Clsid, IID_IFileSystem, [&] {
            platform::ComPtr<IFolder> object = CreateFolderObject(ToWString(url), mustExist != VARIANT_FALSE);
            if (!object) {
                return E_POINTER;
            }
            *folder = object.Detach();
            return S_OK;
        });
    }
    HRESULT CopyFile(BSTR, BSTR, IContinueOperation*) override { return E_NOTIMPL; }
    HRESULT get_TemporaryFileName(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT Delete(IUrlCollection*, VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_Capability(Capability capability, IUrlCollection* hintUrls, CapabilityLevel* level) override {
        if (!level) {
            return E_POINTER;
        }
        *level = ifsUnknown;
        *level = GetCapabilityLevel(capability, hintUrls);
        return S_OK;
    }
    HRESULT AppendPathToURL(BSTR url, BSTR path, BSTR* joinedUrl) override {
        if (!joinedUrl) {
            return E_POINTER;
        }
        *joinedUrl = nullptr;
        return platform::GuardedCall([&] {
            std::u16string result = ToWString(url);
            std::u16string tail = ToWString(path);
            if (!tail.empty() && tail.front() == u'/') {
                tail.erase(0, 1);
            }
            if (result.empty() || result.back() != u'/') {
                result += u'/';
            }
            return CopyOutText(result + tail, joinedUrl);
        });
    }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        return iid == IID_IFileSystem || iid == IID_IFileSystemInit || iid == IID_IFileSystemRevisions
                   ? S_OK
                   : S_FALSE;
    }

    // A new file object of T's kind, initialised with the host, a Uri of the URL and the flag.
    virtual platform::ComPtr<IFile> CreateFileObject(const std::u16string& url, bool mustExist) = 0;
    virtual platform::ComPtr<IFolder> CreateFolderObject(const std::u16string&, bool) {
        throw ComException(E_NOTIMPL, FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, E_NOTIMPL));
    }
    // Supported and reliable attributes and times; nothing known of anything else.
    virtual CapabilityLevel GetCapabilityLevel(Capability capability, IUrlCollection*) {
        return capability == ifsGetAttributes || capability == ifsGetLastModified
                   ? static_cast<CapabilityLevel>(ifsSupported | ifsReliable)
                   : ifsUnknown;
    }

protected:
    // Creates an object of class C (a file or folder object of this file system) and initialises it.
    template <class C> platform::ComPtr<C> MakeItemObject(const std::shared_ptr<Uri>& uri, bool mustExist) {
        platform::ComPtr<C> object;
        try {
            object = MakeComObject<C>();
        } catch (const std::bad_alloc&) {
            throw ComException(E_OUTOFMEMORY, FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, E_OUTOFMEMORY));
        }
        object->Initialize(m_host.Get(), uri, mustExist);
        return object;
    }

    platform::ComPtr<IHost> m_host;
};

// A file. T supplies Open and QueryItem.
template <class T, const CLSID& Clsid>
class FileObject : public platform::ComObject<IFile, ISupportErrorInfo, IUriFileSystemItemImpl<Clsid>>,
                   public HostUIUser {
    using Base = platform::ComObject<IFile, ISupportErrorInfo, IUriFileSystemItemImpl<Clsid>>;
    using Item = IUriFileSystemItemImpl<Clsid>;

public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (object && (iid == IID_IFileSystemItem || iid == IID_IFileSystemItemComparableUrl)) {
            *object = iid == IID_IFileSystemItem ? static_cast<void*>(static_cast<IFileSystemItem*>(this))
                                                 : static_cast<IFileSystemItemComparableUrl*>(this);
            this->AddRef();
            return S_OK;
        }
        return Base::QueryInterface(iid, object);
    }

    HRESULT get_Size(uint32_t* size) override { return SizePart(size, false); }
    HRESULT get_SizeHigh(uint32_t* sizeHigh) override { return SizePart(sizeHigh, true); }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        return iid == IID_IFileSystemItem || iid == IID_IFile ? S_OK : S_FALSE;
    }

    // Keeps host and uri; with mustExist the item must exist and not be a folder.
    void Initialize(IHost* host, std::shared_ptr<Uri> uri, bool mustExist) {
        this->m_host = host;
        this->m_uri = std::move(uri);
        if (mustExist) {
            this->EnsureItemInfo();
            if (!this->m_exists || this->m_isFolder) {
                throw ComException(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                                   this->NotFoundMessage(u"FileObject::Initialize"));
            }
        }
    }

private:
    HRESULT SizePart(uint32_t* out, bool high) {
        if (!out) {
            return ReportNullPointer(Clsid, IID_IFile);
        }
        *out = 0;
        return GuardComMethod(Clsid, IID_IFile, [&] {
            this->EnsureItemInfo();
            *out = static_cast<uint32_t>(high ? this->m_size >> 32 : this->m_size);
            return S_OK;
        });
    }
};

// A folder. T supplies Create, ReadContents and QueryItem.
template <class T, const CLSID& Clsid>
class FolderObject : public platform::ComObject<IFolder, ISupportErrorInfo, IUriFileSystemItemImpl<Clsid>>,
                     public HostUIUser {
    using Base = platform::ComObject<IFolder, ISupportErrorInfo, IUriFileSystemItemImpl<Clsid>>;

public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (object && (iid == IID_IFileSystemItem || iid == IID_IFileSystemItemComparableUrl)) {
            *object = iid == IID_IFileSystemItem ? static_cast<void*>(static_cast<IFileSystemItem*>(this))
                                                 : static_cast<IFileSystemItemComparableUrl*>(this);
            this->AddRef();
            return S_OK;
        }
        return Base::QueryInterface(iid, object);
    }

    HRESULT get_Contents(IFolderContents** contents) override {
        if (!contents) {
            return E_POINTER;
        }
        *contents = nullptr;
        return GuardComMethod(Clsid, IID_IFolder, [&] {
            platform::ComPtr<IFolderContents> listing = ReadContents();
            *contents = listing.Detach();
            return *contents ? S_OK : E_POINTER;
        });
    }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        return iid == IID_IFileSystemItem || iid == IID_IFolder ? S_OK : S_FALSE;
    }

    void Initialize(IHost* host, std::shared_ptr<Uri> uri, bool mustExist) {
        this->m_host = host;
        this->m_uri = std::move(uri);
        if (mustExist) {
            this->EnsureItemInfo();
            if (!this->m_exists || !this->m_isFolder) {
                throw ComException(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                                   this->NotFoundMessage(u"FolderObject::Initialize"));
            }
        }
    }

    // Lists the folder: normally a new contents object over the entries.
    virtual platform::ComPtr<IFolderContents> ReadContents() = 0;
};

// A folder listing. T supplies get_Item.
template <class T, const CLSID& Clsid>
class FolderContentsObject : public platform::ComObject<IFolderContents, ISupportErrorInfo>,
                             public HostUIUser {
public:
    void Initialize(IHost* host, std::vector<std::shared_ptr<FSItem>> entries) {
        m_host = host;
        m_entries = std::move(entries);
    }
    HRESULT get_Count(int32_t* count) override {
        if (!count) {
            return E_POINTER;
        }
        *count = static_cast<int32_t>(std::min<size_t>(m_entries.size(), INT32_MAX));
        return S_OK;
    }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        return iid == IID_IFolderContents ? S_OK : S_FALSE;
    }

protected:
    // The entry at a valid index; any other index throws ComException (E_INVALIDARG).
    const std::shared_ptr<FSItem>& Entry(int32_t index) const {
        if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) {
            throw ComException(E_INVALIDARG, LoadMessage(IDS_INVALID_INDEX));
        }
        return m_entries[static_cast<size_t>(index)];
    }

    platform::ComPtr<IHost> m_host;
    std::vector<std::shared_ptr<FSItem>> m_entries;
};

} // namespace ondrix::fsprovider
