// The Subversion file system.
#pragma once

// The Subversion file system: a repository browsed like a disk and its files read, at the newest
// revision or at the revision after the URL's last "@", and the history of an item listed as revisions,
// each answer from one run of the svn client. Nothing is written to a repository.

#include "plugins/fsprovider/interfaceimpl/ClassIds.h"
#include "plugins/fsprovider/interfaceimpl/ObjectTemplates.h"
#include "plugins/fsprovider/interfaceimpl/RevisionObjects.h"
#include "plugins/fsprovider/vcsobjects/SvnClient.h"

namespace ondrix::fsprovider {

inline constexpr char16_t kProgIdSvnFileSystem[] = u"Konfa7.SVNFS.1";

// The item (kind, last change, size) a URI names. Throws ComException.
std::shared_ptr<FSItem> SvnQueryItem(IHost* host, const SVNUri& uri);
// The entries of a folder, named by URIs the host can bind: subfolders at the folder's revision, files
// at the revision of their last change, all with the folder URI's scheme and user information.
std::vector<std::shared_ptr<FSItem>> SvnReadFolder(IHost* host, const SVNUri& uri);
platform::ComPtr<IFileStream> SvnCat(IHost* host, const SVNUri& uri);
// The item's history, newest first; empty for a URL of another kind. Throws ComException.
std::vector<RevisionInfo> SvnLog(IHost* host, const std::u16string& url);

// The parsers of the client's XML output. `base` is the folder URI (without revision and trailing "/")
// the entries' names are appended to.
std::shared_ptr<FSItem> ParseSvnInfo(const SvnXmlDocument& document);
std::shared_ptr<FSItem> ParseSvnListItem(const SvnXmlDocument& document);
std::vector<std::shared_ptr<FSItem>> ParseSvnListFolder(const SvnXmlDocument& document,
                                                        const std::u16string& base);
std::vector<RevisionInfo> ParseSvnLog(const SVNUri& uri, const SvnXmlDocument& document);

class SVNFileObject : public FileObject<SVNFileObject, CLSID_SVNFile> {
public:
    HRESULT Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) override;
    int FindRevisionSpec(const std::u16string& path) const override;
    std::shared_ptr<FSItem> QueryItem(const std::shared_ptr<Uri>& uri) override;
    std::shared_ptr<Uri> MakeUri(const std::u16string& text) const override { return SVNUri::Make(text); }
};

class SVNFolderObject : public FolderObject<SVNFolderObject, CLSID_SVNFolder> {
public:
    HRESULT Create(VARIANT_BOOL) override { return E_NOTIMPL; }
    int FindRevisionSpec(const std::u16string& path) const override;
    std::shared_ptr<FSItem> QueryItem(const std::shared_ptr<Uri>& uri) override;
    std::shared_ptr<Uri> MakeUri(const std::u16string& text) const override { return SVNUri::Make(text); }
    platform::ComPtr<IFolderContents> ReadContents() override;
};

class SVNFolderContentsObject
    : public FolderContentsObject<SVNFolderContentsObject, CLSID_SVNFolderContents> {
public:
    HRESULT get_Item(int32_t index, IFileSystemItem** item) override;
};

class SVNFileSystemObject
    : public FileSystemObject<SVNFileSystemObject, CLSID_SVNFileSystem, IFileSystemRevisions> {
public:
    platform::ComPtr<IFile> CreateFileObject(const std::u16string& url, bool mustExist) override;
    platform::ComPtr<IFolder> CreateFolderObject(const std::u16string& url, bool mustExist) override;
    HRESULT HasRevisions(BSTR url, VARIANT_BOOL showUI, VARIANT_BOOL* hasRevisions) override;
    HRESULT GetRevisions(BSTR url, VARIANT_BOOL showUI, IRevisions** revisions) override;
};

} // namespace ondrix::fsprovider
