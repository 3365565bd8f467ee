// The Perforce file system.
#pragma once

// The Perforce file system: depot files and folders bound by "p4" URL, listed and read at their head
// or at the revision after the path's last "@" or "#" (in the client's own syntax), and a file's history
// listed as revisions; every answer comes from one run of the p4 client. The password reaches the
// client in its environment (P4PASSWD), never on its command line.
//   p4://jane:pw@host1:1666/depot/main/a.c#3     p4:////depot/main@1234 (the host's saved server)

#include "plugins/fsprovider/interfaceimpl/ClassIds.h"
#include "plugins/fsprovider/interfaceimpl/ObjectTemplates.h"
#include "plugins/fsprovider/interfaceimpl/RevisionObjects.h"
#include "plugins/fsprovider/vcsobjects/ClientProcess.h"

namespace ondrix::fsprovider {

inline constexpr char16_t kProgIdP4FileSystem[] = u"Konfa7.P4FS.1";

class P4Uri : public Uri {
public:
    // Throws ComException (E_INVALIDARG, message 126) unless the scheme is "p4".
    explicit P4Uri(std::u16string text);
    static std::shared_ptr<Uri> Make(const std::u16string& text) { return std::make_shared<P4Uri>(text); }

    std::shared_ptr<Uri> Create(const std::u16string& text) const override { return Make(text); }
    // Without the revision.
    std::shared_ptr<Uri> Clone() const override;
    std::u16string Pattern() const override { return u"([^:]+)://(([^:@/]*)(:([^@/]*))?@([^/]+)/)?(.*)?"; }
    int UserGroup() const override { return 3; }
    int PasswordGroup() const override { return 5; }
    int HostGroup() const override { return 6; } // the server with its port
    int PortGroup() const override { return -1; }
    int PathGroup() const override { return 7; }
};

// "//" and the path, unless it begins with "//" already.
std::u16string ToDepotPath(const std::u16string& path);

// The p4 command with the connection options of `uri` (user, server; the password in the child's
// environment), from the URL or the host's saved Perforce credentials.
ClientCommand BuildP4Command(IHost* host, const P4Uri* uri);
// Returns when the run succeeded; otherwise throws: a credentials problem (reported to the host first)
// with message 160, "no such file" with ERROR_FILE_NOT_FOUND and message 129, a failing exit code with
// E_FAIL and message 129.
void CheckP4Output(IHost* host, const P4Uri* uri, const std::u16string& shownUrl, const ClientResult& result);

// The parsers of the client's output, read from a descriptor.
std::vector<std::shared_ptr<FSItem>> ParseP4Fstat(int fd);
std::vector<std::shared_ptr<FSItem>> ParseP4Dirs(int fd);
// Records without URL; `depotFile` receives the first line. Times are the server's clock times, made
// UTC with `serverOffsetSeconds` (east of UTC positive).
std::vector<RevisionInfo> ParseP4FileLog(int fd, std::u16string& depotFile, int64_t serverOffsetSeconds);
// The local path of the first line of "have"; empty when there is none.
std::u16string ParseP4Have(int fd);
// The offset of "Server date: 2026/01/02 03:04:05 +0100 CET" in the output of "info", in seconds.
int64_t ParseP4ServerOffset(int fd);

std::shared_ptr<FSItem> P4QueryItem(IHost* host, const P4Uri& uri);
std::vector<std::shared_ptr<FSItem>> ListP4Folder(IHost* host, const P4Uri& uri);
platform::ComPtr<IFileStream> P4Print(IHost* host, const P4Uri& uri);
std::vector<RevisionInfo> P4FileLog(IHost* host, const std::u16string& url);

class P4FileObject : public FileObject<P4FileObject, CLSID_P4File> {
public:
    HRESULT Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) override;
    int FindRevisionSpec(const std::u16string& path) const override;
    std::shared_ptr<FSItem> QueryItem(const std::shared_ptr<Uri>& uri) override;
    std::shared_ptr<Uri> MakeUri(const std::u16string& text) const override { return P4Uri::Make(text); }
};

class P4FolderObject : public FolderObject<P4FolderObject, CLSID_P4Folder> {
public:
    HRESULT Create(VARIANT_BOOL) override { return E_NOTIMPL; }
    int FindRevisionSpec(const std::u16string& path) const override;
    std::shared_ptr<FSItem> QueryItem(const std::shared_ptr<Uri>& uri) override;
    std::shared_ptr<Uri> MakeUri(const std::u16string& text) const override { return P4Uri::Make(text); }
    platform::ComPtr<IFolderContents> ReadContents() override;
};

class P4FolderContentsObject : public FolderContentsObject<P4FolderContentsObject, CLSID_P4FolderContents> {
public:
    HRESULT get_Item(int32_t index, IFileSystemItem** item) override;
};

class P4FileSystemObject
    : public FileSystemObject<P4FileSystemObject, CLSID_P4FileSystem, IFileSystemRevisions> {
public:
    platform::ComPtr<IFile> CreateFileObject(const std::u16string& url, bool mustExist) override;
    platform::ComPtr<IFolder> CreateFolderObject(const std::u16string& url, bool mustExist) override;
    HRESULT HasRevisions(BSTR url, VARIANT_BOOL showUI, VARIANT_BOOL* hasRevisions) override;
    HRESULT GetRevisions(BSTR url, VARIANT_BOOL showUI, IRevisions** revisions) override;
};

} // namespace ondrix::fsprovider
