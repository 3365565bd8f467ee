// The Git and Mercurial file systems.
#include "plugins/fsprovider/vcsobjects/RepositoryFileSystems.h"

#include "platform/Errors.h"
#include "platform/Utf.h"
#include "plugins/fsprovider/ftpobjects/FileStream.h"
#include "plugins/fsprovider/vcsobjects/ClientProcess.h"

#include <sys/stat.h>

namespace ondrix::fsprovider {

using platform::ComPtr;
using platform::Utf16ToUtf8;

namespace {

// Turns file and history requests for Git and Mercurial URLs into runs of the git and hg
// command-line clients. A request strips the "#revision" suffix to get a local path, builds a
// client command, lets RunClient write into a temporary file, checks the result, and only then
// rewinds that file. Open hands the file out as a read stream, while the revision queries parse it
// into a list. Failures travel as ComException: Open reports them through GuardComMethod, but the
// revision queries turn a failed read into "no revisions". The two clients share the helpers at
// the top and differ in arguments, root lookup and log format.
constexpr ClientMessages kGitMessages{IDS_GIT_COMMUNICATION_FAILED, IDS_GIT_CLIENT_MISSING};
constexpr ClientMessages kHgMessages{IDS_HG_COMMUNICATION_FAILED, IDS_HG_CLIENT_MISSING};

// Follows symbolic links, because it uses stat and not lstat. A path that cannot be examined
// counts as no folder, so a file deleted from the working copy still gets its log read.
bool IsFolder(const std::u16string& path) {
    struct stat st {};
    return ::stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// git with the settings that keep its output plain: no pager, no colour, no signature checks, names
// as they are, log text in UTF-8, and no prompt for credentials.
ClientCommand GitCommand(IHost* host, std::vector<std::string> arguments, std::string workingFolder) {
    ClientCommand command;
    command.cancelled = HostCancellation(host);
    command.program = "git";
    // These are options of git itself, so they have to stand before the subcommand that the
    // caller's arguments begin with. Each "-c" overrides the user's and the repository's
    // configuration for this one run; core.fsmonitor=false also keeps git from starting a monitor
    // program named there.
    command.arguments = {"--no-pager",
                         "-c",
                         "core.pager=cat",
                         "-c",
                         "color.ui=never",
                         "-c",
                         "log.showSignature=false",
                         "-c",
                         "core.quotePath=false",
                         "-c",
                         "i18n.logOutputEncoding=UTF-8",
                         "-c",
                         "core.fsmonitor=false"};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.workingFolder = std::move(workingFolder);
    // The user's GIT_ variables could point git at another repository or change its output.
    command.removedPrefixes = {"GIT_"};
    // Both names carry the prefix removed above, so the removal has to concern inherited variables
    // and not these. BatchMode makes ssh fail where it would otherwise wait for a password.
    command.environment = {"GIT_TERMINAL_PROMPT=0", "GIT_SSH_COMMAND=ssh -o BatchMode=yes"};
    return command;
}

// hg with its plain output (no aliases, no localisation, no pager) and no prompt.
ClientCommand HgCommand(IHost* host, std::vector<std::string> arguments) {
    ClientCommand command;
    command.cancelled = HostCancellation(host);
    command.program = "hg";
    command.arguments = {"--noninteractive"};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    // The root folder is normally inside no repository, so hg infers the repository from the file
    // argument. That needs an absolute path in the arguments.
    command.workingFolder = "/";
    command.environment = {"HGPLAIN=1", "HGENCODING=UTF-8", "HGSSH=ssh -o BatchMode=yes"};
    return command;
}

// Any text on standard error fails the request, and so does a failing exit code without text.
void CheckClientResult(const ClientResult& result, uint32_t accessMessage, const std::u16string& shownUrl) {
    if (result.errorText.empty() && result.exitCode == 0) {
        return;
    }
    std::u16string detail = TrimTrailingWhitespace(platform::Utf8ToUtf16(result.errorText));
    // A silent failure still needs a reason in the message: exit code 255 without text is shown as
    // "exit code 255".
    if (detail.empty()) {
        detail = u"exit code " + Decimal(result.exitCode);
    }
    throw ComException(E_FAIL, LoadMessage(accessMessage, {shownUrl, detail}));
}

// The client has left the file offset behind its output, so a stream made without rewinding would
// begin at the end. The handle is passed on as a shared pointer, since the caller's own reference
// ends when it returns.
ComPtr<IFileStream> StreamOver(const std::shared_ptr<OsHandle>& output) {
    RewindOutput(output->Get());
    ComPtr<IFileStream> stream;
    HRESULT hr = CreateReadStream(output, &stream);
    if (FAILED(hr)) {
        throw ComException(hr, FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, hr));
    }
    return stream;
}

// Takes what follows the last "#", so "/p/a#b.c#12" gives "12". Without a "#" the result is empty,
// as it is when nothing follows the "#"; callers that must tell these apart look for the "#"
// themselves.
std::u16string RevisionOf(const std::u16string& pathWithRevision) {
    size_t hash = pathWithRevision.rfind(u'#');
    return hash == std::u16string::npos ? std::u16string() : pathWithRevision.substr(hash + 1);
}

// Accepts a URL as well as a plain path. `make` throws for text that is no URL of its kind, and
// that exception is the signal to treat the whole text as a path.
std::u16string LocalPath(const std::u16string& text, std::shared_ptr<Uri> (*make)(const std::u16string&)) {
    try {
        return RemoveRevisionSuffix(make(text)->Path());
    } catch (const ComException&) {
        return RemoveRevisionSuffix(text);
    }
}

std::u16string RevisionUrl(const std::u16string& path, const std::u16string& revision,
                           std::shared_ptr<Uri> (*make)(const std::u16string&), std::u16string_view scheme) {
    try {
        std::shared_ptr<Uri> uri = make(path);
        return uri
            ->Build(uri->Scheme(), {}, {}, {}, Uri::kNoPort,
                    RemoveRevisionSuffix(uri->Path()) + u"#" + revision)
            ->ToString();
    } catch (const ComException&) {
        return std::u16string(scheme) + u"://" + RemoveRevisionSuffix(path) + u"#" + revision;
    }
}

// Reads one log record's header lines and its description up to the line "!"; false at the end.
bool ReadLogRecord(BufferedReader& reader, std::u16string (&header)[3], std::u16string& comment) {
    // Running out of lines here is the normal end of the log, so the caller's loop stops without
    // an error.
    for (std::u16string& line : header) {
        if (!reader.ReadLine(line)) {
            return false;
        }
    }
    comment.clear();
    std::u16string line;
    while (true) {
        if (!reader.ReadLine(line)) {
            return false; // cut off before its end: the record is dropped
        }
        // Only a bare "!" ends the record. The log formats put a tab before description lines, so
        // a description consisting of "!" arrives as a tab and "!" and is kept as text.
        if (line == u"!") {
            return true;
        }
        // Removes the tab added by the log format, together with any indentation of the line's
        // own. The lines "\tFix", "\t" and "\tMore" become "Fix", an empty line and "More"; blank
        // lines before the first text leave no trace, because the comment is still empty then.
        size_t start = line.find_first_not_of(u" \t\r\n");
        if (!comment.empty()) {
            comment += u'\n';
        }
        if (start != std::u16string::npos) {
            comment += line.substr(start);
        }
    }
}

// Reads the complete log merely to see whether it has an entry, so it costs as much as
// GetRevisionsOf. The answer is set to false beforehand, and a failing client therefore yields
// S_OK with false.
HRESULT HasRevisionsOf(const CLSID& clsid, IHost* host, BSTR url, VARIANT_BOOL* hasRevisions,
                       std::vector<RevisionInfo> (*read)(IHost*, const std::u16string&)) {
    if (!hasRevisions) {
        return ReportNullPointer(clsid, IID_IFileSystemRevisions);
    }
    *hasRevisions = VARIANT_FALSE;
    try {
        *hasRevisions = read(host, ToWString(url)).empty() ? VARIANT_FALSE : VARIANT_TRUE;
    } catch (...) {
        // No list is no revisions.
    }
    return S_OK;
}

// A failed read gives the caller an empty list object and S_OK, not an error. Only a null out
// pointer or a failure to create the list object is reported.
HRESULT GetRevisionsOf(const CLSID& clsid, IHost* host, BSTR url, IRevisions** revisions,
                       std::vector<RevisionInfo> (*read)(IHost*, const std::u16string&)) {
    if (!revisions) {
        return ReportNullPointer(clsid, IID_IFileSystemRevisions);
    }
    *revisions = nullptr;
    std::vector<RevisionInfo> list;
    try {
        list = read(host, ToWString(url));
    } catch (...) {
        // `list` is emptied explicitly so that the handler's result does not depend on how far the
        // read came.
        list.clear();
    }
    HRESULT hr = CreateRevisionList(list, revisions);
    if (FAILED(hr)) {
        return ReportError(clsid, IID_IFileSystemRevisions, hr,
                           FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, hr));
    }
    return S_OK;
}

// Stands in for item queries, which neither file system supports; [[noreturn]] lets the QueryItem
// overrides end without a return statement.
[[noreturn]] void ThrowNoItemQuery() {
    throw ComException(E_NOTIMPL, FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, E_NOTIMPL));
}

} // namespace

// --- URIs ---

LocalRepositoryUri::LocalRepositoryUri(std::u16string text, std::u16string_view scheme,
                                       uint32_t invalidMessage)
    : Uri(std::move(text)) {
    // Component uses the base pattern while the object is being made, so the scheme is split here.
    const std::u16string& whole = Text();
    size_t separator = whole.find(u"://");
    if (separator == std::u16string::npos || separator == 0 || whole.find(u':') < separator) {
        throw ComException(E_INVALIDARG, LoadMessage(IDS_CANNOT_PARSE_URI, {whole}));
    }
    if (whole.compare(0, separator, scheme) != 0) {
        throw ComException(E_INVALIDARG, LoadMessage(invalidMessage, {whole}));
    }
}

// Keeps the "#revision" suffix, so messages name the exact revision that was asked for.
std::shared_ptr<Uri> LocalRepositoryUri::DisplayUri() const {
    return Uri::FromText(Scheme() + u"://" + Path());
}

// Drops the revision, so URLs of different revisions of one file compare as the same file.
std::shared_ptr<Uri> LocalRepositoryUri::ComparableUri() const {
    return Uri::FromText(Scheme() + u"://" + RemoveRevisionSuffix(Path()));
}

// The copy loses its revision on purpose: the Extract functions call Clone()->Path() to get the
// bare local path and take the revision from the original URI.
std::shared_ptr<Uri> LocalRepositoryUri::Clone() const {
    return Build(Scheme(), {}, {}, {}, kNoPort, RemoveRevisionSuffix(Path()));
}

GITUri::GITUri(std::u16string text) : LocalRepositoryUri(std::move(text), u"git", IDS_GIT_INVALID_URI) {}

HGUri::HGUri(std::u16string text) : LocalRepositoryUri(std::move(text), u"hg", IDS_HG_INVALID_URI) {}

std::u16string GetGitPath(const std::u16string& text) {
    return LocalPath(text, &GITUri::Make);
}

std::u16string GetHgPath(const std::u16string& text) {
    return LocalPath(text, &HGUri::Make);
}

// --- Git ---

void FindGitRoot(const std::u16string& path, std::u16string& root, std::u16string& relative) {
    // For "/p/src/a.c" the walk starts with folder "/p/src" and `walked` "a.c". If "/p/src/.git"
    // is no folder, it goes on with "/p" and "src/a.c", and a folder "/p/.git" then gives root
    // "/p" and relative "src/a.c".
    std::u16string folder = GetParentPath(path);
    std::u16string walked = GetPathLeafName(path);
    while (!folder.empty()) {
        // The file system root already ends in a slash, so it is replaced by nothing to form
        // "/.git" and not "//.git".
        std::u16string base = folder == u"/" ? std::u16string() : folder;
        if (IsFolder(base + u"/.git")) {
            root = folder;
            relative = walked;
            return;
        }
        std::u16string parent = GetParentPath(folder);
        // A folder that is its own parent is the top, and without this exit the loop would never
        // end. The output parameters stay untouched here, so callers must give them their fallback
        // values first.
        if (parent == folder) {
            return;
        }
        std::u16string leaf = GetPathLeafName(folder);
        // The leaf may already end in a slash, and a second one would spoil the relative path that
        // git looks up in the commit.
        if (!leaf.empty() && leaf.back() != u'/') {
            leaf += u'/';
        }
        walked = leaf + walked;
        folder = parent;
    }
}

// `relative` must be relative to the repository's top folder, since git resolves the part after
// the colon from there. Path "/p/src/a.c#1a2b3c" with relative "src/a.c" gives "1a2b3c:src/a.c".
std::u16string MakeGitShowSpec(const std::u16string& pathWithRevision, const std::u16string& relative) {
    size_t hash = pathWithRevision.rfind(u'#');
    if (hash == std::u16string::npos) {
        return u"HEAD:" + relative;
    }
    return pathWithRevision.substr(hash + 1) + u":" + relative;
}

std::u16string MakeGitRevisionUrl(const std::u16string& path, const std::u16string& revision) {
    return RevisionUrl(path, revision, &GITUri::Make, u"git");
}

// Per commit: hash, author, author time in seconds since 1970, a tab and the subject, and "!".
std::vector<RevisionInfo> ParseGitLog(int fd, const std::u16string& path) {
    BufferedReader reader(fd);
    std::vector<RevisionInfo> list;
    std::u16string header[3];
    std::u16string comment;
    while (ReadLogRecord(reader, header, comment)) {
        RevisionInfo info;
        info.Number = header[0];
        info.Name = header[1];
        // The log carries a single time per commit, the author's, so both dates receive it.
        info.ModificationDate = info.SnapshotDate = ClientUnixTimeToFileTime(header[2]);
        info.Comment = TrimTrailingWhitespace(comment);
        info.URL = MakeGitRevisionUrl(path, header[0]);
        list.push_back(std::move(info));
    }
    return list;
}

// Any revision in the URL is dropped by GetGitPath, so the list starts from HEAD whichever
// revision the URL names. A folder returns an empty list before git is started.
std::vector<RevisionInfo> ReadGitLog(IHost* host, const std::u16string& url) {
    std::shared_ptr<OsHandle> output = CreateTempOutputFile(RedactUserInfo(url));
    std::u16string path = GetGitPath(url);
    if (IsFolder(path)) {
        return {};
    }
    // Git runs in the file's own folder, from which it finds the repository by itself; FindGitRoot
    // is not needed here. The "--" makes git take the path as a path even when the file no longer
    // exists.
    ClientCommand command =
        GitCommand(host, {"log", "--pretty=format:%H%n%an%n%at%n%x09%s%n!", "--", Utf16ToUtf8(path)},
                   Utf16ToUtf8(GetParentPath(path)));
    ClientResult result = RunClient(command, output->Get(), kGitMessages);
    CheckClientResult(result, IDS_GIT_ACCESS_FAILED, url);
    RewindOutput(output->Get());
    return ParseGitLog(output->Get(), path);
}

ComPtr<IFileStream> ExtractGitFile(IHost* host, const std::shared_ptr<Uri>& uri) {
    std::u16string shown = uri->DisplayUri()->ToString();
    std::shared_ptr<OsHandle> output = CreateTempOutputFile(shown);
    std::u16string path = uri->Clone()->Path();
    std::u16string root;
    // Preset for a path outside any repository, because FindGitRoot then changes neither value:
    // the object name holds the full path and the working folder stays empty.
    std::u16string relative = path;
    FindGitRoot(path, root, relative);
    // The revision and the path travel as one object name after --end-of-options: whatever they hold,
    // git reads no option from them.
    std::u16string objectName = MakeGitShowSpec(uri->Path(), relative);
    ClientCommand command =
        GitCommand(host, {"show", "--end-of-options", Utf16ToUtf8(objectName)}, Utf16ToUtf8(root));
    ClientResult result = RunClient(command, output->Get(), kGitMessages);
    CheckClientResult(result, IDS_GIT_ACCESS_FAILED, shown);
    return StreamOver(output);
}

// Only reading an existing file is accepted, and this is checked before the client starts. The
// content is extracted completely before a stream is returned, so client errors surface here and
// not during later reads. With a null `stream` the extraction still runs and its errors are still
// reported.
HRESULT GITFileObject::Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) {
    return GuardComMethod(CLSID_GITFile, IID_IFile, [&] {
        if (desiredAccess != kGenericRead || creationDisposition != kOpenExisting) {
            throw ComException(E_INVALIDARG, FormatErrorMessage(IDS_OPEN_FOR_IO_FAILED, E_INVALIDARG,
                                                                {m_uri->DisplayUri()->ToString()}));
        }
        ComPtr<IFileStream> opened = ExtractGitFile(m_host.Get(), m_uri);
        if (stream) {
            *stream = opened.Detach();
        }
        return S_OK;
    });
}

// Gives the index of the "#" itself, so "/p/a.c#12" yields 6, and -1 without a revision. It uses
// the last "#", as MakeGitShowSpec does, and the two have to agree.
int GITFileObject::FindRevisionSpec(const std::u16string& path) const {
    size_t hash = path.rfind(u'#');
    return hash == std::u16string::npos ? -1 : static_cast<int>(hash);
}

std::shared_ptr<FSItem> GITFileObject::QueryItem(const std::shared_ptr<Uri>&) {
    ThrowNoItemQuery();
}

// GITUri::Make throws for text that is not a git URL, so no file object is made for a foreign
// scheme.
ComPtr<IFile> GITFileSystemObject::CreateFileObject(const std::u16string& url, bool mustExist) {
    return ComPtr<IFile>(MakeItemObject<GITFileObject>(GITUri::Make(url), mustExist).Get());
}

HRESULT GITFileSystemObject::HasRevisions(BSTR url, VARIANT_BOOL, VARIANT_BOOL* hasRevisions) {
    return HasRevisionsOf(CLSID_GITFileSystem, m_host.Get(), url, hasRevisions, &ReadGitLog);
}

HRESULT GITFileSystemObject::GetRevisions(BSTR url, VARIANT_BOOL, IRevisions** revisions) {
    return GetRevisionsOf(CLSID_GITFileSystem, m_host.Get(), url, revisions, &ReadGitLog);
}

// --- Mercurial ---

std::u16string MakeHgRevisionUrl(const std::u16string& path, const std::u16string& revision) {
    return RevisionUrl(path, revision, &HGUri::Make, u"hg");
}

// Per changeset: local revision number, author, date (seconds, then hg's fraction and offset), a tab
// and the description with every further line indented by a tab, and "!".
std::vector<RevisionInfo> ParseHgLog(int fd, const std::u16string& path) {
    BufferedReader reader(fd);
    std::vector<RevisionInfo> list;
    std::u16string header[3];
    std::u16string comment;
    while (ReadLogRecord(reader, header, comment)) {
        RevisionInfo info;
        info.Number = header[0];
        info.Name = header[1];
        info.ModificationDate = info.SnapshotDate = ClientUnixTimeToFileTime(header[2]);
        // Trailing whitespace is kept, unlike in ParseGitLog.
        info.Comment = comment;
        info.URL = MakeHgRevisionUrl(path, header[0]);
        list.push_back(std::move(info));
    }
    return list;
}

// Follows the same steps as ReadGitLog, but needs no working folder because HgCommand sets one.
// The doubled backslashes in the template reach hg as "\n" and "\t", which hg itself expands.
std::vector<RevisionInfo> ReadHgLog(IHost* host, const std::u16string& url) {
    std::shared_ptr<OsHandle> output = CreateTempOutputFile(RedactUserInfo(url));
    std::u16string path = GetHgPath(url);
    if (IsFolder(path)) {
        return {};
    }
    ClientCommand command =
        HgCommand(host, {"log", "--template", "{rev}\\n{author}\\n{date}\\n\\t{desc|tabindent}\\n!\\n", "--",
                         Utf16ToUtf8(path)});
    ClientResult result = RunClient(command, output->Get(), kHgMessages);
    CheckClientResult(result, IDS_HG_ACCESS_FAILED, url);
    RewindOutput(output->Get());
    return ParseHgLog(output->Get(), path);
}

ComPtr<IFileStream> ExtractHgFile(IHost* host, const std::shared_ptr<Uri>& uri) {
    std::u16string shown = uri->DisplayUri()->ToString();
    std::shared_ptr<OsHandle> output = CreateTempOutputFile(shown);
    std::u16string path = uri->Clone()->Path();
    std::vector<std::string> arguments{"cat"};
    if (uri->Path().find(u'#') != std::u16string::npos) {
        // Joined to its option, the revision cannot be read as an option of its own.
        arguments.push_back("--rev=" + Utf16ToUtf8(RevisionOf(uri->Path())));
    }
    arguments.push_back("--");
    arguments.push_back(Utf16ToUtf8(path));
    ClientResult result = RunClient(HgCommand(host, std::move(arguments)), output->Get(), kHgMessages);
    CheckClientResult(result, IDS_HG_ACCESS_FAILED, shown);
    return StreamOver(output);
}

// Has the same contract as GITFileObject::Open: read access to an existing file only, with the
// whole content extracted before the stream is handed over.
HRESULT HGFileObject::Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) {
    return GuardComMethod(CLSID_HGFile, IID_IFile, [&] {
        if (desiredAccess != kGenericRead || creationDisposition != kOpenExisting) {
            throw ComException(E_INVALIDARG, FormatErrorMessage(IDS_OPEN_FOR_IO_FAILED, E_INVALIDARG,
                                                                {m_uri->DisplayUri()->ToString()}));
        }
        ComPtr<IFileStream> opened = ExtractHgFile(m_host.Get(), m_uri);
        if (stream) {
            *stream = opened.Detach();
        }
        return S_OK;
    });
}

// Must pick the same "#" as RevisionOf, the last one, or the path and the revision would be split
// at different places.
int HGFileObject::FindRevisionSpec(const std::u16string& path) const {
    size_t hash = path.rfind(u'#');
    return hash == std::u16string::npos ? -1 : static_cast<int>(hash);
}

std::shared_ptr<FSItem> HGFileObject::QueryItem(const std::shared_ptr<Uri>&) {
    ThrowNoItemQuery();
}

ComPtr<IFile> HGFileSystemObject::CreateFileObject(const std::u16string& url, bool mustExist) {
    return ComPtr<IFile>(MakeItemObject<HGFileObject>(HGUri::Make(url), mustExist).Get());
}

HRESULT HGFileSystemObject::HasRevisions(BSTR url, VARIANT_BOOL, VARIANT_BOOL* hasRevisions) {
    return HasRevisionsOf(CLSID_HGFileSystem, m_host.Get(), url, hasRevisions, &ReadHgLog);
}

HRESULT HGFileSystemObject::GetRevisions(BSTR url, VARIANT_BOOL, IRevisions** revisions) {
    return GetRevisionsOf(CLSID_HGFileSystem, m_host.Get(), url, revisions, &ReadHgLog);
}

} // namespace ondrix::fsprovider
