// The file-system plug-in interfaces: the system, its files, folders, listings and streams.
#pragma once

// The contract between konfa and its file-system plug-ins: the interfaces of the type library
// Konfa70VFS. Plug-ins implement the file-system, item, stream and revision interfaces; the host (the
// file-system registry and its host object) implements IHost with its four companions, IUrlCollection
// and IContinueOperation.
//
// Rules both sides keep:
// - Every member returns an HRESULT. Out parameters are written by the callee; the callee clears them
//   first and answers E_POINTER for a null one. Interface pointers arrive with a reference the caller
//   releases; BSTRs are freed by the caller. A null BSTR is the empty text.
// - A failing member of a plug-in object sets COM error information (ISupportErrorInfo answering S_OK
//   for the interface, SetErrorInfo with a complete user-readable description) which the host shows.
//   The host's own objects return HRESULTs without error information.
// - Booleans are the 16-bit VARIANT_BOOL: true -1, false 0; a reader takes any non-zero as true.
// - 0x80070020 (sharing violation) and 0x80070040 (network name no longer available) mean "try again":
//   the host retries binds and opens that fail with them.
// - An operation the user cancelled (a declined prompt, IContinueOperation answering false) fails with
//   0x800703E3 (ERROR_OPERATION_ABORTED) and leaves no partial file behind; it never answers success. The
//   host also takes 0x800704C7 (ERROR_CANCELLED) and E_ABORT as cancellation, and treats a copy whose
//   IContinueOperation once answered false as cancelled whatever the plug-in answers.
// - Attributes are FILE_ATTRIBUTE_* bits; a plug-in never reports 0xFFFFFFFF for an existing item.
// - Sizes come in two 32-bit halves; times are FILETIME (100 ns since 1601-01-01 UTC).

#include "platform/com/Bstr.h"
#include "platform/com/Stream.h"
#include "platform/com/Unknown.h"

#include <cstdint>

// 100-nanosecond intervals since 1601-01-01 UTC, split in two halves.
struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

// The 16-bit automation boolean of the library: true is -1, false 0; readers take any non-zero as true.
using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// A window handle; within the process it is the toolkit's own window pointer, null for none.
using HWND = void*;

// FILE_ATTRIBUTE_* bits that file systems report.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
// What the host uses for an item that does not exist or whose attributes are unknown.
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// The type library's identifier (version 1.0, locale 0x409).
inline constexpr GUID LIBID_Konfa70VFS =
    ondrix::platform::GuidLiteral("A3A7768A-6DA2-4DB3-B325-E90F2ABAA3D1");

// What a file system can do, asked through IFileSystem::get_Capability.
enum Capability : int32_t {
    ifsGetAttributes = 0,
    ifsGetLastModified = 1,
    ifsDisplayItemProperties = 2,
};

// A bit set of ifsSupported, ifsEfficient and ifsReliable (5 = supported and reliable), or ifsUnknown,
// which is never read as a bit set.
enum CapabilityLevel : int32_t {
    ifsSupported = 1,
    ifsEfficient = 2,
    ifsReliable = 4,
    ifsUnknown = 65535,
};

// The kind of server credentials are for.
enum ServerType : int32_t {
    stDefault = 0,
    stPerforce = 1,
};

// A CopyFileEx flag of konfa's own, above the system's copy flags: a file the copy creates (none of its name
// was there) need not have reached the disk when the call returns, as the caller makes its whole batch
// durable at the end. A file that replaces another is flushed before its rename whatever the flag.
inline constexpr uint32_t kCopyFileDeferNewFileSync = 0x10000000;

// What IFile::Open is asked for: the access (either or both) and what becomes of a file that exists or
// does not (the creation disposition).
inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;
inline constexpr uint32_t kCreateNew = 1;
inline constexpr uint32_t kCreateAlways = 2;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kOpenAlways = 4;
inline constexpr uint32_t kTruncateExisting = 5;

inline constexpr IID IID_IFileSystem = ondrix::platform::GuidLiteral("BA23EED4-A20A-4907-B605-D2D4B580747C");
inline constexpr IID IID_IFileSystemInit =
    ondrix::platform::GuidLiteral("6F8AB836-D19E-4C25-A1C1-148FE0888FA3");
inline constexpr IID IID_IFileSystemCopyEx =
    ondrix::platform::GuidLiteral("9546ED2C-0F54-4CA1-ACFA-62F480E688FC");
inline constexpr IID IID_IFileSystemUrlComparableInfo =
    ondrix::platform::GuidLiteral("115B5417-318F-4383-9A04-0DEE5CEADDF0");
inline constexpr IID IID_IFileSystemRevisions =
    ondrix::platform::GuidLiteral("7E547A50-2A9E-4824-9C7A-4518E525F368");
inline constexpr IID IID_IRevisions = ondrix::platform::GuidLiteral("25BDC6FB-95C8-4E2A-8774-8921656BEE96");
inline constexpr IID IID_IRevision = ondrix::platform::GuidLiteral("98052C1C-70C0-4836-8D38-B6C379952625");
inline constexpr IID IID_IFileSystemItemExt =
    ondrix::platform::GuidLiteral("BD6D8601-9121-4A4F-A08E-DE707714D17B");
inline constexpr IID IID_IFileSystemItemIcon =
    ondrix::platform::GuidLiteral("B6758837-28C1-4406-B656-BD42F84F053E");
inline constexpr IID IID_IFileSystemItemPropertiesUI =
    ondrix::platform::GuidLiteral("5B13501F-DA7E-4291-9BEA-CB7C56ABB6D5");
inline constexpr IID IID_IFolder = ondrix::platform::GuidLiteral("D4419D17-F48F-4084-91F8-0B84CFC6D857");
inline constexpr IID IID_IFolderContents =
    ondrix::platform::GuidLiteral("72CECE71-DEF9-44AF-AC9D-C97970616C42");
inline constexpr IID IID_IUrlCollection =
    ondrix::platform::GuidLiteral("AE0EA4F1-9E19-4B0E-96F8-797DA387F6AF");
inline constexpr IID IID_IContinueOperation =
    ondrix::platform::GuidLiteral("E508C92B-0A5D-48E8-9488-4C66A775B275");
inline constexpr IID IID_IHost = ondrix::platform::GuidLiteral("CCDC6538-10DB-4DE6-88BC-369B50841DDB");
inline constexpr IID IID_IHostUI = ondrix::platform::GuidLiteral("4D5D9189-474C-4C96-A8B2-1A3061619FEB");
inline constexpr IID IID_IHostConfig = ondrix::platform::GuidLiteral("962A5A50-7498-43FD-A512-C1A69FBF1E74");
inline constexpr IID IID_IHostCredentials =
    ondrix::platform::GuidLiteral("2D6A9C6D-091A-481F-88A4-A2203A35F699");
inline constexpr IID IID_IHostProgress =
    ondrix::platform::GuidLiteral("A5EE884C-B9ED-4094-BF26-D822365FB4FE");

inline constexpr IID IID_IFileSystemItem =
    ondrix::platform::GuidLiteral("4ED8F093-8EDB-4F15-8618-66E4791AA450");
inline constexpr IID IID_IFileSystemItemVersionInformation =
    ondrix::platform::GuidLiteral("0A4B4D31-E014-408D-897A-262E2238947C");
inline constexpr IID IID_IFileSystemItemComparableUrl =
    ondrix::platform::GuidLiteral("71EA2D4B-10FF-404B-B150-D727BC648D6B");
inline constexpr IID IID_IFile = ondrix::platform::GuidLiteral("BA899B96-8BFF-4C92-AEAF-F287D1FC1F0D");
inline constexpr IID IID_IFileStream = ondrix::platform::GuidLiteral("CEFCBC7C-178B-4A2E-BA44-6FDF2E0A0468");

struct IFileStream;
struct IFile;
struct IFolder;
struct IFolderContents;
struct IUrlCollection;
struct IContinueOperation;
struct IRevisions;
struct IRevision;
struct IHost;

// Common to files and folders.
struct IFileSystemItem : IUnknown {
    static constexpr IID Iid = IID_IFileSystemItem;
    virtual HRESULT get_ModificationTime(FILETIME* fileTime) = 0;
    virtual HRESULT get_Attributes(uint32_t* attributes) = 0;
    virtual HRESULT put_Attributes(uint32_t attributes) = 0;
    // The name without path.
    virtual HRESULT get_Basename(BSTR* basename) = 0;
    // The URL of the parent folder.
    virtual HRESULT get_Location(BSTR* location) = 0;
    // The item's own URL.
    virtual HRESULT get_FullPath(BSTR* fullPath) = 0;
    virtual HRESULT Delete(VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) = 0;

protected:
    ~IFileSystemItem() = default;
};

// Optional version text shown with the item in folder comparison results.
struct IFileSystemItemVersionInformation : IUnknown {
    static constexpr IID Iid = IID_IFileSystemItemVersionInformation;
    virtual HRESULT get_Version(BSTR* version) = 0;

protected:
    ~IFileSystemItemVersionInformation() = default;
};

// The names under which a bound item is matched against items of other sides.
struct IFileSystemItemComparableUrl : IUnknown {
    static constexpr IID Iid = IID_IFileSystemItemComparableUrl;
    virtual HRESULT get_ComparableBasename(BSTR* basename) = 0;
    virtual HRESULT get_ComparableFullPath(BSTR* fullPath) = 0;

protected:
    ~IFileSystemItemComparableUrl() = default;
};

struct IFile : IUnknown {
    static constexpr IID Iid = IID_IFile;
    // The low and the high 32 bits of the size.
    virtual HRESULT get_Size(uint32_t* size) = 0;
    virtual HRESULT get_SizeHigh(uint32_t* sizeHigh) = 0;
    // Access and disposition as for CreateFile: readers pass GENERIC_READ and OPEN_EXISTING.
    virtual HRESULT Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) = 0;

protected:
    ~IFile() = default;
};

// An open stream; the same object offers ISequentialStream (or IStream) for the bytes.
struct IFileStream : IUnknown {
    static constexpr IID Iid = IID_IFileStream;
    // Flushes pending writes and closes; called before the last release.
    virtual HRESULT Close() = 0;

protected:
    ~IFileStream() = default;
};

// The file system of one plug-in instance: the object the plug-in's class creates.
struct IFileSystem : IUnknown {
    static constexpr IID Iid = IID_IFileSystem;
    // A folder object for the URL. With mustExist false the folder need not exist yet (the host binds
    // that way before IFolder::Create); with true a missing folder is a failure.
    virtual HRESULT BindFolder(BSTR url, VARIANT_BOOL mustExist, IFolder** folder) = 0;
    // A file object for the URL. With mustExist false a file that does not exist yet binds (it is then
    // created through IFile::Open); with true a missing file is a failure.
    virtual HRESULT BindFile(BSTR url, VARIANT_BOOL mustExist, IFile** file) = 0;
    // Copies within this file system; polls `continueOperation` and stops when it answers false.
    virtual HRESULT CopyFile(BSTR fromUrl, BSTR toUrl, IContinueOperation* continueOperation) = 0;
    // A URL in this file system next to, or suitable for, a backup copy of the given file.
    virtual HRESULT get_TemporaryFileName(BSTR url, BSTR* temporaryUrl) = 0;
    // Deletes every URL of the collection; recursive deletes folders with their contents.
    virtual HRESULT Delete(IUrlCollection* items, VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) = 0;
    // How well the feature is supported for the hint URLs. Asked of an instance that was never
    // connected; a failure counts as ifsUnknown.
    virtual HRESULT get_Capability(Capability capability, IUrlCollection* hintUrls,
                                   CapabilityLevel* level) = 0;
    // Joins a relative path to a URL in this file system's syntax. Asked of an instance that was never
    // connected; on failure the host joins the two itself.
    virtual HRESULT AppendPathToURL(BSTR url, BSTR path, BSTR* joinedUrl) = 0;

protected:
    ~IFileSystem() = default;
};

struct IFileSystemInit : IUnknown {
    static constexpr IID Iid = IID_IFileSystemInit;
    // Called once, right after creation and before any other member of a connected instance. The
    // plug-in keeps the host (with a reference) for its lifetime.
    virtual HRESULT Connect(IHost* host) = 0;

protected:
    ~IFileSystemInit() = default;
};

struct IFileSystemCopyEx : IUnknown {
    static constexpr IID Iid = IID_IFileSystemCopyEx;
    // Preferred over IFileSystem::CopyFile when offered; the flags are the CopyFileEx copy flags.
    virtual HRESULT CopyFileEx(BSTR fromUrl, BSTR toUrl, uint32_t copyFlags,
                               IContinueOperation* continueOperation) = 0;

protected:
    ~IFileSystemCopyEx() = default;
};

// Comparable names without binding.
struct IFileSystemUrlComparableInfo : IUnknown {
    static constexpr IID Iid = IID_IFileSystemUrlComparableInfo;
    // The form of the full path compared when items of different sides are matched. A failure is
    // ignored: the host uses the URL itself.
    virtual HRESULT get_ComparableFullPath(BSTR url, BSTR* comparableFullPath) = 0;
    // The comparable form of the name. A failure fails the host's request.
    virtual HRESULT get_ComparableBasename(BSTR url, BSTR* comparableBasename) = 0;

protected:
    ~IFileSystemUrlComparableInfo() = default;
};

// Earlier versions of a file.
struct IFileSystemRevisions : IUnknown {
    static constexpr IID Iid = IID_IFileSystemRevisions;
    // Asked with URLs of any scheme: a URL the plug-in does not handle answers false, not a failure.
    virtual HRESULT HasRevisions(BSTR url, VARIANT_BOOL showUI, VARIANT_BOOL* hasRevisions) = 0;
    // An empty list or a failure means this file system has none.
    virtual HRESULT GetRevisions(BSTR url, VARIANT_BOOL showUI, IRevisions** revisions) = 0;

protected:
    ~IFileSystemRevisions() = default;
};

struct IRevisions : IUnknown {
    static constexpr IID Iid = IID_IRevisions;
    virtual HRESULT get_Count(int32_t* count) = 0;
    // 0-based; an index outside 0..Count-1 fails.
    virtual HRESULT get_Item(int32_t index, IRevision** revision) = 0;

protected:
    ~IRevisions() = default;
};

// One revision; each property may fail on its own.
struct IRevision : IUnknown {
    static constexpr IID Iid = IID_IRevision;
    // User-readable revision number (may be text).
    virtual HRESULT get_Number(BSTR* number) = 0;
    virtual HRESULT get_Comment(BSTR* comment) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_ModificationDate(FILETIME* modificationDate) = 0;
    // When the transaction or snapshot that made the revision happened.
    virtual HRESULT get_SnapshotDate(FILETIME* snapshotDate) = 0;
    // A URL the host binds through the registry to read that revision.
    virtual HRESULT get_URL(BSTR* url) = 0;

protected:
    ~IRevision() = default;
};

struct IFileSystemItemExt : IUnknown {
    static constexpr IID Iid = IID_IFileSystemItemExt;
    virtual HRESULT put_ModificationTime(FILETIME modificationTime) = 0;

protected:
    ~IFileSystemItemExt() = default;
};

// The image list get_IconImageListInfo hands out: count pictures of width by height pixels (each side 1 to
// 256), one after the other, each row by row from the top as red, green, blue and alpha bytes (alpha not
// premultiplied). size is the size of this record as the plug-in was built with it. The list stays the
// plug-in's and valid until the plug-in is unloaded; the host copies the picture it needs.
struct IconImageList {
    uint32_t size;
    int32_t count;
    int32_t width;
    int32_t height;
    const uint8_t* pixels;
};

struct IFileSystemItemIcon : IUnknown {
    static constexpr IID Iid = IID_IFileSystemItemIcon;
    // An image list (an IconImageList owned by the plug-in) and the index of the item's icon in it;
    // openAspect asks for the look of an open folder.
    virtual HRESULT get_IconImageListInfo(VARIANT_BOOL openAspect, int32_t* imageListIndex,
                                          void** imageList) = 0;

protected:
    ~IFileSystemItemIcon() = default;
};

struct IFileSystemItemPropertiesUI : IUnknown {
    static constexpr IID Iid = IID_IFileSystemItemPropertiesUI;
    // Shows the plug-in's own modal properties window, parented to the host's window.
    virtual HRESULT Show() = 0;

protected:
    ~IFileSystemItemPropertiesUI() = default;
};

struct IFolder : IUnknown {
    static constexpr IID Iid = IID_IFolder;
    virtual HRESULT get_Contents(IFolderContents** contents) = 0;
    // Creates the folder; createHierarchy also creates missing parent folders (the host passes true).
    virtual HRESULT Create(VARIANT_BOOL createHierarchy) = 0;

protected:
    ~IFolder() = default;
};

struct IFolderContents : IUnknown {
    static constexpr IID Iid = IID_IFolderContents;
    virtual HRESULT get_Count(int32_t* count) = 0;
    // 0-based. The item offers IFileSystemItem and IFile or IFolder.
    virtual HRESULT get_Item(int32_t index, IFileSystemItem** item) = 0;

protected:
    ~IFolderContents() = default;
};

// A list of URLs, made by the host.
struct IUrlCollection : IUnknown {
    static constexpr IID Iid = IID_IUrlCollection;
    virtual HRESULT get_Count(int32_t* count) = 0;
    // 0-based; E_INVALIDARG for a negative index or one not below Count.
    virtual HRESULT get_Item(int32_t index, BSTR* url) = 0;

protected:
    ~IUrlCollection() = default;
};

// The cancellation answer of one copy, made by the host.
struct IContinueOperation : IUnknown {
    static constexpr IID Iid = IID_IContinueOperation;
    // True while the copy may go on, false once the user cancelled it; true after the copy call returned.
    virtual HRESULT get_Continue(VARIANT_BOOL* continueOperation) = 0;

protected:
    ~IContinueOperation() = default;
};

// The host handed to IFileSystemInit::Connect. No members of its own; the same object offers IHostUI,
// IHostConfig, IHostCredentials and IHostProgress.
struct IHost : IUnknown {
    static constexpr IID Iid = IID_IHost;

protected:
    ~IHost() = default;
};

struct IHostUI : IUnknown {
    static constexpr IID Iid = IID_IHostUI;
    // The window to use as parent of any modal window the plug-in shows; null for none.
    virtual HRESULT get_WindowHandle(HWND* window) = 0;

protected:
    ~IHostUI() = default;
};

// The plug-in's persistent configuration values by key name. A get of a value never stored fails with
// E_FAIL; the plug-in then uses its own default.
struct IHostConfig : IUnknown {
    static constexpr IID Iid = IID_IHostConfig;
    virtual HRESULT get_String(BSTR keyName, BSTR* value) = 0;
    virtual HRESULT put_String(BSTR keyName, BSTR value) = 0;
    virtual HRESULT get_Long(BSTR keyName, int32_t* value) = 0;
    virtual HRESULT put_Long(BSTR keyName, int32_t value) = 0;
    virtual HRESULT get_Double(BSTR keyName, double* value) = 0;
    virtual HRESULT put_Double(BSTR keyName, double value) = 0;

protected:
    ~IHostConfig() = default;
};

struct IHostCredentials : IUnknown {
    static constexpr IID Iid = IID_IHostCredentials;
    // Saved user name and password for a server; 0x80070002 when none is saved.
    virtual HRESULT GetCredentials(ServerType serverType, BSTR serverHint, BSTR usernameHint, BSTR* username,
                                   BSTR* password, BSTR* server) = 0;
    // Saves credentials that worked.
    virtual HRESULT SetCredentials(ServerType serverType, BSTR server, BSTR username, BSTR password) = 0;
    // Tells the user that credentials were refused, with the plug-in's text.
    virtual HRESULT ReportCredentialsProblem(BSTR message) = 0;
    // Tells the user that credentials are needed for a server and user.
    virtual HRESULT PromptForCredentials(ServerType serverType, BSTR server, BSTR username) = 0;

protected:
    ~IHostCredentials() = default;
};

struct IHostProgress : IUnknown {
    static constexpr IID Iid = IID_IHostProgress;
    // Progress text for the user.
    virtual HRESULT put_StatusText(BSTR text) = 0;
    // Declared only: the host answers E_NOTIMPL.
    virtual HRESULT put_Progress(int32_t percent) = 0;
    // True once the operation the plug-in works for has been cancelled; long operations poll it.
    virtual HRESULT get_Abandoned(VARIANT_BOOL* abandoned) = 0;

protected:
    ~IHostProgress() = default;
};
