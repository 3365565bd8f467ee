// The Subversion file system.
#include "plugins/fsprovider/vcsobjects/SvnFileSystem.h"

#include "platform/Utf.h"
#include "plugins/fsprovider/ftpobjects/FileStream.h"

namespace ondrix::fsprovider {

using platform::ComPtr;

namespace {

// Turns an allocation failure into a ComException, so callers have one kind of error to deal with
// and the message names the failed object creation.
template <class C> ComPtr<C> NewObject() {
    try {
        return MakeComObject<C>();
    } catch (const std::bad_alloc&) {
        throw ComException(E_OUTOFMEMORY, FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, E_OUTOFMEMORY));
    }
}

// Reads the leading digits and stops at the first other character: "12" gives 12, an empty text
// gives 0. The value is capped in each round, so a longer number stays at UINT32_MAX instead of
// wrapping to some other valid revision.
uint32_t RevisionNumber(const std::u16string& text) {
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            break;
        }
        value = std::min<uint64_t>(value * 10 + (c - u'0'), UINT32_MAX);
    }
    return static_cast<uint32_t>(value);
}

// Reads leading digits like RevisionNumber, but in 64 bits, since a file may be larger than 4 GB.
uint64_t Size(const std::u16string& text) {
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            break;
        }
        value = value * 10 + static_cast<uint64_t>(c - u'0');
    }
    return value;
}

// Builds the item that every parser here returns. Any kind other than "file" takes the constructor
// without a size, so `size` is ignored for it. A date that cannot be read becomes time 0 rather
// than an error.
std::shared_ptr<FSItem> MakeItem(const std::u16string& name, const std::u16string& kind,
                                 const std::u16string& revision, const std::u16string& date, uint64_t size) {
    FILETIME time = ParseSvnTime(date);
    if (kind == u"file") {
        return std::make_shared<FSItem>(name, size, RevisionNumber(revision), time);
    }
    return std::make_shared<FSItem>(name, RevisionNumber(revision), time);
}

// A URL the client reports, as a URI of this file system.
std::u16string WithSvnScheme(const std::u16string& url) {
    for (const char16_t* scheme : {u"file:", u"http:", u"https:"}) {
        if (url.starts_with(scheme)) {
            return u"svn" + url;
        }
    }
    return url;
}

// Runs one client request into a temporary file and returns its handle, which the caller must hold
// until the output has been read. SvnCat uses it too, so the output is not necessarily XML. The
// file is created from the display URI, which carries no user name or password.
std::shared_ptr<OsHandle> RunXmlRequest(IHost* host, const SVNUri& uri,
                                        const std::vector<std::string>& request, bool withRevision = true) {
    std::shared_ptr<OsHandle> output = CreateTempOutputFile(uri.DisplayUri()->ToString());
    RunSvnRequest(host, uri, request, output->Get(), withRevision);
    return output;
}

int LastAt(const std::u16string& path) {
    return RevisionMarkPosition(path, u"@");
}

} // namespace

// --- Requests ---

std::shared_ptr<FSItem> ParseSvnInfo(const SvnXmlDocument& document) {
    // SelectNodeText throws for a missing node, so an answer lacking one of these four values
    // fails as a whole instead of giving a half-filled item.
    std::u16string url = document.SelectNodeText(nullptr, "//info/entry/url/text()");
    std::u16string kind = document.SelectNodeText(nullptr, "//info/entry/@kind");
    // The revision is taken from the commit element: it is that of the item's last change, not the
    // one the repository has reached.
    std::u16string revision = document.SelectNodeText(nullptr, "//info/entry/commit/@revision");
    std::u16string date = document.SelectNodeText(nullptr, "//info/entry/commit/date/text()");
    return MakeItem(WithSvnScheme(url), kind, revision, date, 0);
}

// Expects the listing of a single file: each expression takes the first match, so in a folder's
// listing the values would describe its first entry.
std::shared_ptr<FSItem> ParseSvnListItem(const SvnXmlDocument& document) {
    std::u16string path = document.SelectNodeText(nullptr, "//lists/list/@path");
    std::u16string kind = document.SelectNodeText(nullptr, "//lists/list/entry/@kind");
    std::u16string revision = document.SelectNodeText(nullptr, "//lists/list/entry/commit/@revision");
    std::u16string date = document.SelectNodeText(nullptr, "//lists/list/entry/commit/date/text()");
    // Size is asked for files alone, because a folder's entry has no size element and
    // SelectNodeText would throw.
    uint64_t size =
        kind == u"file" ? Size(document.SelectNodeText(nullptr, "//lists/list/entry/size/text()")) : 0;
    return MakeItem(path, kind, revision, date, size);
}

std::vector<std::shared_ptr<FSItem>> ParseSvnListFolder(const SvnXmlDocument& document,
                                                        const std::u16string& base) {
    std::vector<std::shared_ptr<FSItem>> entries;
    // The expressions below start with "./" to stay inside the current entry; "//" would search
    // the whole document and give each item the first entry's values. An empty folder selects no
    // nodes and gives an empty list.
    for (auto* node : document.Select(nullptr, "//lists/list/entry")) {
        std::u16string kind = document.SelectNodeText(node, "./@kind");
        std::u16string revision = document.SelectNodeText(node, "./commit/@revision");
        std::u16string name = document.SelectNodeText(node, "./name/text()");
        std::u16string date = document.SelectNodeText(node, "./commit/date/text()");
        uint64_t size = kind == u"file" ? Size(document.SelectNodeText(node, "./size/text()")) : 0;
        // The name carries no revision yet; SvnReadFolder appends it, since only that function
        // knows the folder's revision.
        entries.push_back(MakeItem(base + u"/" + name, kind, revision, date, size));
    }
    return entries;
}

std::vector<RevisionInfo> ParseSvnLog(const SVNUri& uri, const SvnXmlDocument& document) {
    std::vector<RevisionInfo> list;
    std::u16string base = uri.Clone()->ToString();
    for (auto* node : document.Select(nullptr, "//log/logentry")) {
        RevisionInfo info;
        // The number is the one required value, because the entry's URL is built from it; the
        // others fall back to an empty text, and an empty date gives time 0.
        info.Number = document.SelectNodeText(node, "./@revision");
        // An entry without author (an anonymous commit) or without date still belongs to the history.
        info.Name = document.FindText(node, "./author/text()").value_or(u"");
        info.ModificationDate = info.SnapshotDate =
            ParseSvnTime(document.FindText(node, "./date/text()").value_or(u""));
        info.Comment = TrimWhitespace(document.FindText(node, "./msg/text()").value_or(u""));
        info.URL = base + u"@" + info.Number;
        list.push_back(std::move(info));
    }
    return list;
}

// A folder takes one run of the client, a file two. Only the size is copied from the second
// answer; name, revision and time stay those of the info request.
std::shared_ptr<FSItem> SvnQueryItem(IHost* host, const SVNUri& uri) {
    std::shared_ptr<OsHandle> output = RunXmlRequest(host, uri, {"info", "--xml"});
    std::shared_ptr<FSItem> info = ParseSvnInfo(SvnXmlDocument(output->Get()));
    if (!info->isFolder) {
        // The client's info has no size; its listing of the one file has.
        output = RunXmlRequest(host, uri, {"list", "--xml"});
        info->size = ParseSvnListItem(SvnXmlDocument(output->Get()))->size;
    }
    return info;
}

std::vector<std::shared_ptr<FSItem>> SvnReadFolder(IHost* host, const SVNUri& uri) {
    std::u16string path = uri.Path();
    // Trailing slashes go first, so that "/repo/dir@12/" yields the revision "@12" and not "@12/".
    while (!path.empty() && path.back() == u'/') {
        path.pop_back();
    }
    size_t at = path.rfind(u'@');
    // Keeps the "@" so it can be appended as it is. It is empty when the folder has no revision,
    // and subfolders then stay at the newest one too.
    std::u16string folderRevision = at == std::u16string::npos ? std::u16string() : path.substr(at);
    std::shared_ptr<OsHandle> output = RunXmlRequest(host, uri, {"list", "--xml"});
    // The entries are named after the folder's own URI: the client reports its URL percent-encoded and
    // without the user information the host bound the folder with.
    std::u16string folderPath = CutSvnRevision(path);
    // A second pass is needed for "/repo/dir/@12", where the slash becomes the last character only
    // after the revision is cut. ParseSvnListFolder adds its own "/" before each name, so one left
    // here would be doubled.
    while (!folderPath.empty() && folderPath.back() == u'/') {
        folderPath.pop_back();
    }
    std::u16string base =
        uri.Build(uri.Scheme(), uri.User(), uri.Password(), uri.Host(), uri.Port(), folderPath)->ToString();
    std::vector<std::shared_ptr<FSItem>> entries = ParseSvnListFolder(SvnXmlDocument(output->Get()), base);
    for (const std::shared_ptr<FSItem>& entry : entries) {
        // `attributes` holds the revision number of the last change. In folder "dir@12", subfolder
        // "sub" becomes "dir/sub@12", while a file last changed in revision 9 becomes "dir/a.c@9".
        entry->name += entry->isFolder ? folderRevision : u"@" + Decimal(entry->attributes);
    }
    return entries;
}

ComPtr<IFileStream> SvnCat(IHost* host, const SVNUri& uri) {
    std::shared_ptr<OsHandle> output = RunXmlRequest(host, uri, {"cat"});
    // The client has written through this same handle, so the position must go back to the start
    // before the stream reads from it.
    RewindOutput(output->Get());
    ComPtr<IFileStream> stream;
    HRESULT hr = CreateReadStream(output, &stream);
    if (FAILED(hr)) {
        throw ComException(hr, FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, hr));
    }
    return stream;
}

// Only a URL that SVNUri refuses gives an empty list here. Errors of the request itself or of its
// XML are thrown, and HasRevisions and GetRevisions catch them.
std::vector<RevisionInfo> SvnLog(IHost* host, const std::u16string& url) {
    std::shared_ptr<Uri> made;
    try {
        made = SVNUri::Make(url);
    } catch (const ComException&) {
        return {};
    }
    // The cast holds because SVNUri::Make creates nothing but SVNUri objects.
    const SVNUri& uri = static_cast<const SVNUri&>(*made);
    // The history of the item as it is now, whatever revision the URL names.
    std::shared_ptr<OsHandle> output = RunXmlRequest(host, uri, {"log", "-v", "--xml"}, false);
    return ParseSvnLog(uri, SvnXmlDocument(output->Get()));
}

// --- Objects ---

HRESULT SVNFileObject::Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) {
    return GuardComMethod(CLSID_SVNFile, IID_IFile, [&] {
        // Reading an existing file is the one supported combination; the rest is refused before
        // the client is started.
        if (desiredAccess != kGenericRead || creationDisposition != kOpenExisting) {
            throw ComException(E_INVALIDARG, FormatErrorMessage(IDS_OPEN_FOR_IO_FAILED, E_INVALIDARG,
                                                                {m_uri->WithoutCredentials()->ToString()}));
        }
        // The whole file is fetched before Open returns, so a failure of the client shows here and
        // not in a later read.
        ComPtr<IFileStream> opened = SvnCat(m_host.Get(), static_cast<const SVNUri&>(*m_uri));
        if (stream) {
            *stream = opened.Detach();
        }
        return S_OK;
    });
}

int SVNFileObject::FindRevisionSpec(const std::u16string& path) const {
    return LastAt(path);
}

// The cast relies on `uri` being an SVNUri, the type that MakeUri of this class creates.
std::shared_ptr<FSItem> SVNFileObject::QueryItem(const std::shared_ptr<Uri>& uri) {
    return SvnQueryItem(m_host.Get(), static_cast<const SVNUri&>(*uri));
}

int SVNFolderObject::FindRevisionSpec(const std::u16string& path) const {
    return LastAt(path);
}

std::shared_ptr<FSItem> SVNFolderObject::QueryItem(const std::shared_ptr<Uri>& uri) {
    return SvnQueryItem(m_host.Get(), static_cast<const SVNUri&>(*uri));
}

// The client runs once, here; the contents object then keeps the entries and the host, and
// get_Item makes the file and folder objects from them one at a time.
ComPtr<IFolderContents> SVNFolderObject::ReadContents() {
    std::vector<std::shared_ptr<FSItem>> entries =
        SvnReadFolder(m_host.Get(), static_cast<const SVNUri&>(*m_uri));
    ComPtr<SVNFolderContentsObject> contents = NewObject<SVNFolderContentsObject>();
    contents->Initialize(m_host.Get(), std::move(entries));
    return ComPtr<IFolderContents>(static_cast<IFolderContents*>(contents.Get()));
}

HRESULT SVNFolderContentsObject::get_Item(int32_t index, IFileSystemItem** item) {
    if (!item) {
        return E_POINTER;
    }
    *item = nullptr;
    return GuardComMethod(CLSID_SVNFolderContents, IID_IFolderContents, [&] {
        // Valid indexes run from 0 to size - 1. The sign is tested first, as a negative index cast
        // to size_t would become a huge number.
        if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) {
            throw ComException(E_INVALIDARG, std::u16string());
        }
        // Each call makes a new object, so asking twice for one index gives two objects sharing
        // the same FSItem.
        const std::shared_ptr<FSItem>& entry = m_entries[static_cast<size_t>(index)];
        void* raw = nullptr;
        if (entry->isFolder) {
            ComPtr<SVNFolderObject> folder = NewObject<SVNFolderObject>();
            folder->InitializeFromItem(m_host.Get(), entry);
            // QueryInterface adds the reference that passes to the caller through `raw`; the
            // ComPtr gives up its own at the end of the block.
            folder->QueryInterface(IID_IFileSystemItem, &raw);
        } else {
            ComPtr<SVNFileObject> file = NewObject<SVNFileObject>();
            file->InitializeFromItem(m_host.Get(), entry);
            file->QueryInterface(IID_IFileSystemItem, &raw);
        }
        *item = static_cast<IFileSystemItem*>(raw);
        return S_OK;
    });
}

// SVNUri::Make throws for a scheme it does not know, so no object is made for such a URL.
ComPtr<IFile> SVNFileSystemObject::CreateFileObject(const std::u16string& url, bool mustExist) {
    return ComPtr<IFile>(MakeItemObject<SVNFileObject>(SVNUri::Make(url), mustExist).Get());
}

ComPtr<IFolder> SVNFileSystemObject::CreateFolderObject(const std::u16string& url, bool mustExist) {
    return ComPtr<IFolder>(MakeItemObject<SVNFolderObject>(SVNUri::Make(url), mustExist).Get());
}

HRESULT SVNFileSystemObject::HasRevisions(BSTR url, VARIANT_BOOL, VARIANT_BOOL* hasRevisions) {
    if (!hasRevisions) {
        return ReportNullPointer(CLSID_SVNFileSystem, IID_IFileSystemRevisions);
    }
    *hasRevisions = VARIANT_FALSE;
    // The answer costs a full log request, the same one GetRevisions makes. A failure leaves the
    // VARIANT_FALSE set above, and the method still returns S_OK.
    try {
        *hasRevisions = SvnLog(m_host.Get(), ToWString(url)).empty() ? VARIANT_FALSE : VARIANT_TRUE;
    } catch (...) {
        // No history is no revisions; a credentials problem has been shown by the host already.
    }
    return S_OK;
}

HRESULT SVNFileSystemObject::GetRevisions(BSTR url, VARIANT_BOOL, IRevisions** revisions) {
    if (!revisions) {
        return ReportNullPointer(CLSID_SVNFileSystem, IID_IFileSystemRevisions);
    }
    *revisions = nullptr;
    std::vector<RevisionInfo> list;
    try {
        list = SvnLog(m_host.Get(), ToWString(url));
    } catch (...) {
        // A failed request gives the caller an empty revision list and S_OK; only a failure to
        // create the list object is reported as an error.
        list.clear();
    }
    HRESULT hr = CreateRevisionList(list, revisions);
    if (FAILED(hr)) {
        return ReportError(CLSID_SVNFileSystem, IID_IFileSystemRevisions, hr,
                           FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, hr));
    }
    return S_OK;
}

} // namespace ondrix::fsprovider
