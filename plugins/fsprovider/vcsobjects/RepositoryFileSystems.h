// The Git and Mercurial file systems.
#pragma once

// The Git and Mercurial file systems: single files of a working copy's repository read as committed (at
// the head or at the revision after the URL's last "#") and a file's commits listed as revisions, all
// by running the git and hg clients. There are no folders, and nothing can be written.
//   git:///home/me/project/src/a.c          a.c as committed at HEAD
//   git:///home/me/project/src/a.c#1a2b3c   a.c at commit 1a2b3c
//   hg:///home/me/project/src/a.c#12        a.c at local revision 12

#include "plugins/fsprovider/interfaceimpl/ClassIds.h"
#include "plugins/fsprovider/interfaceimpl/ObjectTemplates.h"
#include "plugins/fsprovider/interfaceimpl/RevisionObjects.h"

#include <string>
#include <vector>

namespace ondrix::fsprovider {

inline constexpr char16_t kProgIdGitFileSystem[] = u"Konfa7.GITFS.1";
inline constexpr char16_t kProgIdHgFileSystem[] = u"Konfa7.HGFS.1";

// "scheme://" and a local path with an optional "#revision"; no user, host or port.
class LocalRepositoryUri : public Uri {
public:
    std::shared_ptr<Uri> DisplayUri() const override;
    std::shared_ptr<Uri> ComparableUri() const override;
    std::shared_ptr<Uri> Clone() const override;
    std::u16string Pattern() const override { return u"([^:]+)://(.*)"; }
    int UserGroup() const override { return -1; }
    int PasswordGroup() const override { return -1; }
    int HostGroup() const override { return -1; }
    int PortGroup() const override { return -1; }
    int PathGroup() const override { return 2; }

protected:
    // Throws ComException (E_INVALIDARG) with `invalidMessage` when the scheme is not `scheme`.
    LocalRepositoryUri(std::u16string text, std::u16string_view scheme, uint32_t invalidMessage);
};

class GITUri : public LocalRepositoryUri {
public:
    explicit GITUri(std::u16string text);
    static std::shared_ptr<Uri> Make(const std::u16string& text) { return std::make_shared<GITUri>(text); }
    std::shared_ptr<Uri> Create(const std::u16string& text) const override { return Make(text); }
};

class HGUri : public LocalRepositoryUri {
public:
    explicit HGUri(std::u16string text);
    static std::shared_ptr<Uri> Make(const std::u16string& text) { return std::make_shared<HGUri>(text); }
    std::shared_ptr<Uri> Create(const std::u16string& text) const override { return Make(text); }
};

// The local path of a URL without its revision; the whole text without its revision when it is not a
// URL of that kind.
std::u16string GetGitPath(const std::u16string& text);
std::u16string GetHgPath(const std::u16string& text);

// The repository's top folder ("" when the path lies in none) and the path relative to it, found by
// looking for a ".git" folder from the file's folder upwards.
void FindGitRoot(const std::u16string& path, std::u16string& root, std::u16string& relative);
// "revision:relative" when the path carries "#revision", else "HEAD:relative".
std::u16string MakeGitShowSpec(const std::u16string& pathWithRevision, const std::u16string& relative);
std::u16string MakeGitRevisionUrl(const std::u16string& path, const std::u16string& revision);
std::u16string MakeHgRevisionUrl(const std::u16string& path, const std::u16string& revision);

// The revision lists of the clients' log output (formats in RepositoryFileSystems.cpp), newest first.
std::vector<RevisionInfo> ParseGitLog(int fd, const std::u16string& path);
std::vector<RevisionInfo> ParseHgLog(int fd, const std::u16string& path);

// Runs the client; an empty list for a folder. Throws ComException on any failure.
// The host's job cancellation stops the client.
std::vector<RevisionInfo> ReadGitLog(IHost* host, const std::u16string& url);
std::vector<RevisionInfo> ReadHgLog(IHost* host, const std::u16string& url);
platform::ComPtr<IFileStream> ExtractGitFile(IHost* host, const std::shared_ptr<Uri>& uri);
platform::ComPtr<IFileStream> ExtractHgFile(IHost* host, const std::shared_ptr<Uri>& uri);

class GITFileObject : public FileObject<GITFileObject, CLSID_GITFile> {
public:
    HRESULT Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) override;
    int FindRevisionSpec(const std::u16string& path) const override;
    std::shared_ptr<FSItem> QueryItem(const std::shared_ptr<Uri>& uri) override;
    std::shared_ptr<Uri> MakeUri(const std::u16string& text) const override { return GITUri::Make(text); }
};

class HGFileObject : public FileObject<HGFileObject, CLSID_HGFile> {
public:
    HRESULT Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) override;
    int FindRevisionSpec(const std::u16string& path) const override;
    std::shared_ptr<FSItem> QueryItem(const std::shared_ptr<Uri>& uri) override;
    std::shared_ptr<Uri> MakeUri(const std::u16string& text) const override { return HGUri::Make(text); }
};

class GITFileSystemObject
    : public FileSystemObject<GITFileSystemObject, CLSID_GITFileSystem, IFileSystemRevisions> {
public:
    platform::ComPtr<IFile> CreateFileObject(const std::u16string& url, bool mustExist) override;
    HRESULT HasRevisions(BSTR url, VARIANT_BOOL showUI, VARIANT_BOOL* hasRevisions) override;
    HRESULT GetRevisions(BSTR url, VARIANT_BOOL showUI, IRevisions** revisions) override;
};

class HGFileSystemObject
    : public FileSystemObject<HGFileSystemObject, CLSID_HGFileSystem, IFileSystemRevisions> {
public:
    platform::ComPtr<IFile> CreateFileObject(const std::u16string& url, bool mustExist) override;
    HRESULT HasRevisions(BSTR url, VARIANT_BOOL showUI, VARIANT_BOOL* hasRevisions) override;
    HRESULT GetRevisions(BSTR url, VARIANT_BOOL showUI, IRevisions** revisions) override;
};

} // namespace ondrix::fsprovider
