// The one registry of file systems of a process.
#pragma once

#include "foundation/Exceptions.h"
#include "foundation/VirtualFileSystem.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/com/Bstr.h"
#include "vfs/HostServices.h"
#include "vfs/VirtualFileSystemSettings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace ondrix::base {
class FileSystemItemInfo;
}

namespace ondrix::konfa {

// The registration of one file system, copied by value out of the registry.
class VirtualFileSystemInfo {
public:
    virtual ~VirtualFileSystemInfo() = default;

    // The URL scheme it serves, lower-cased; "." for the built-in local file system.
    std::u16string name;
    std::u16string description;
    // Heading of this file system's revisions.
    std::u16string versionsDescription;
    std::u16string progId;
    // The "autoregister" value of the plug-in list; stored and compared only.
    std::u16string pluginDll;
    // Characters that separate path components in its URLs; the first is the one inserted.
    std::u16string urlSeparators;
};

// One revision as read once from an IRevision: each property with the result of its read, so that one
// failing property does not lose the others (a failed read keeps a null text or a zero time).
struct RevisionDetails {
    HRESULT numberResult = E_FAIL;
    platform::Bstr number;
    HRESULT commentResult = E_FAIL;
    platform::Bstr comment;
    HRESULT nameResult = E_FAIL;
    platform::Bstr name;
    HRESULT modificationDateResult = E_FAIL;
    FILETIME modificationDate{0, 0};
    HRESULT snapshotDateResult = E_FAIL;
    FILETIME snapshotDate{0, 0};
    HRESULT urlResult = E_FAIL;
    platform::Bstr url;
};

// The revisions one file system gave, in its order, under that file system's versions description.
struct RevisionGroup {
    std::u16string heading;
    std::vector<RevisionDetails> revisions;
};

// Flags of GetFileSystemForUrl and the binds (the base class reads none of them).
enum : uint32_t {
    // A trailing archive file means the archive's root folder.
    kFileSystemFlagArchiveRoot = 1,
    // A plug-in URL is never taken for an archive (also used by the comparable-name requests).
    kFileSystemFlagComparableNames = 2,
    kFileSystemFlagNoArchives = 4,
};

// The ProgID of the built-in local file system.
inline constexpr const char16_t* kLocalProgId = u"Konfa7.Win32VFS.1";

// Bits of the capability levels; 0xFFFF is "unknown", never a bit set.
constexpr uint32_t kCapabilityUnknown = 0xFFFF;

// The one registry of file systems of a process: it maps each URL to the plug-in that serves it,
// creates plug-in objects, connects them to a host and works on items through them. Every file and
// folder is reached through it.
//
// Registrations are written at start-up (LoadPluginList, RegisterFileSystem) before other threads use the
// registry, and only read afterwards; every other member may be called from any thread. Each call creates
// its own plug-in objects; nothing is cached but the revision answers (60 seconds).
//
// Failures are thrown as FileException: the plug-in's error description when it gave one, otherwise the
// operation's message, the location and the system text. A location's user name and password never
// appear in a thrown text. A cancelled copy or delete throws FileException 0x800703E3 (IsCancellation).
class VirtualFileSystemRegistry : public base::IVirtualFileSystemRegistry {
public:
    VirtualFileSystemRegistry();
    ~VirtualFileSystemRegistry() override;
    VirtualFileSystemRegistry(const VirtualFileSystemRegistry&) = delete;
    VirtualFileSystemRegistry& operator=(const VirtualFileSystemRegistry&) = delete;

    // What the registry reads and hands to its hosts; set at start-up. Null settings mean the
    // application's settings table (ApplicationIntegerSettings), null services a program without windows.
    void SetSettings(std::shared_ptr<IIntegerSettings> settings);
    void SetHostServices(std::shared_ptr<IPluginHostServices> services);

    // --- Registrations ---

    // The registration for the URL's scheme, else the built-in entry "."; false when neither exists.
    virtual bool FindFileSystemInfo(const std::u16string& url, VirtualFileSystemInfo& info) const;
    virtual bool FindFileSystemInfoByName(const std::u16string& name, VirtualFileSystemInfo& info) const;
    // Adds or replaces a registration; ignored when name or progId is empty. The name is lower-cased.
    virtual void RegisterFileSystem(const std::u16string& name, const std::u16string& description,
                                    const std::u16string& versionsDescription, const std::u16string& progId,
                                    const std::u16string& pluginDll, const std::u16string& urlSeparators);
    // Reads the plug-in list file "vfsproviders.ini" at the absolute path (a file others could have
    // planted or changed is not read) and stores the registry root. With no valid section registered
    // afterwards, registers the built-in local file system. Throws nothing.
    virtual void LoadPluginList(const std::string& path, const std::u16string& registryRoot);
    // LoadPluginList of the first trusted "vfsproviders.ini" of the installation's data folders (beside
    // the program, <prefix>/share/konfa, /usr/share/konfa), never of the current folder.
    void LoadInstalledPluginList(const std::u16string& registryRoot);
    virtual std::u16string GetRegistryRoot() const;
    // The URL separators of the URL's file system ("/" for local paths and unregistered schemes).
    std::u16string GetUrlSeparators(const std::u16string& url) override;
    // True when a registered plug-in other than the built-in local one serves the URL.
    virtual bool IsPluginUrl(const std::u16string& url) const;
    // True for an empty list and when every URL resolves to the first one's registration.
    virtual bool AreOnSameFileSystem(const std::vector<std::u16string>& urls) const;
    // All registrations in name order.
    std::vector<VirtualFileSystemInfo> GetRegistrations() const;
    // What FindFileSystemInfo finds, without a copy: valid until the registrations change; null when none.
    const VirtualFileSystemInfo* FindRegistration(const std::u16string& url) const;

    // --- Plug-in objects ---

    // Creates (does not connect) the registration's plug-in object: CLSIDFromProgID and CoCreateInstance.
    virtual bool CreateFileSystem(const VirtualFileSystemInfo& info, IFileSystem** fileSystem);
    virtual bool CreateFileSystemForUrl(const std::u16string& url, IFileSystem** fileSystem,
                                        std::u16string* progId = nullptr);
    // A created and connected file system for the URL; FileException REGDB_E_CLASSNOTREG when there is none.
    virtual platform::ComPtr<IFileSystem> GetFileSystemForUrl(const std::u16string& url, uint32_t flags,
                                                              HWND window);
    // Connects the object to a new host when it offers IFileSystemInit; a failed Connect throws.
    virtual void ConnectFileSystem(IFileSystem* fileSystem, const std::u16string& progId, HWND window,
                                   const std::u16string& registryRoot);
    // A host used only for a plug-in's configuration values; null when it cannot be made.
    virtual platform::ComPtr<IHostConfig> CreateHostConfig(const std::u16string& configName);

    // --- Items ---

    // The file object of a URL, retrying sharing failures RetryFileIO times. An empty URL that must exist
    // fails with 0x80070002 before any plug-in is asked.
    virtual platform::ComPtr<IFile> BindFile(const std::u16string& url, bool mustExist, HWND window,
                                             uint32_t flags);
    virtual platform::ComPtr<IFolder> BindFolder(const std::u16string& url, bool mustExist, HWND window,
                                                 uint32_t flags);
    virtual void GetFileInfo(const std::u16string& url, bool mustExist, HWND window,
                             base::FileSystemItemInfo& info, uint32_t flags);
    // The URL's stream (ISequentialStream offering IFileStream) opened with CreateFile's access and
    // disposition; sharing failures are retried like binds.
    virtual platform::ComPtr<ISequentialStream>
    OpenFileStream(const std::u16string& url, uint32_t desiredAccess, uint32_t creationDisposition);
    platform::ComPtr<ISequentialStream>
    OpenFileStreamDirect(const std::u16string& url, uint32_t desiredAccess, uint32_t creationDisposition);
    // Copies a file: by the plug-in when both URLs are on the same file system, else streamed. The
    // streamed copy writes a local destination to a temporary file beside it and renames it over the
    // destination, and deletes a partial destination of any other file system, so a failed or cancelled
    // copy leaves no partial file. A cancelled copy throws FileException 0x800703E3.
    virtual void CopyFile(const std::u16string& sourceUrl, const std::u16string& destinationUrl,
                          uint32_t copyFlags, HWND window, base::CEventSemaphore* cancelEvent);
    virtual void CreateFolder(const std::u16string& url, HWND window);
    virtual void DeleteItem(const std::u16string& url, bool neverPrompt, bool recursive, HWND window);
    // Deletes every URL of the collection through the file system of `url`.
    virtual void DeleteItems(const std::u16string& url, platform::ComPtr<IUrlCollection> items,
                             bool neverPrompt, bool recursive, HWND window);
    // The item's attributes; 0xFFFFFFFF (and the code in *errorCode when given) when it cannot be bound.
    virtual uint32_t GetAttributes(const std::u16string& url, uint32_t* errorCode = nullptr);
    virtual void SetAttributes(const std::u16string& url, uint32_t attributes);
    void GetComparableNames(const std::u16string& url, std::u16string& comparableFullPath,
                            std::u16string& comparableBasename) override;
    // False here; the archive-aware registry answers for archive files.
    virtual bool IsArchiveFile(const std::u16string& url, const std::u16string& name);
    virtual void GetTemporaryFileName(const std::u16string& url, std::u16string& temporaryUrl);
    // True when the plug-in showed its own properties window.
    virtual bool ShowItemProperties(const std::u16string& url, HWND window);
    // Joins a path to a URL: through the file system's AppendPathToURL, else by appending the path
    // after a separator.
    virtual std::u16string AppendPathToUrl(IFileSystem* fileSystem, const std::u16string& url,
                                           const std::u16string& path);
    virtual std::u16string AppendPathToUrl(const std::u16string& fileSystemUrl, const std::u16string& url,
                                           const std::u16string& path);
    virtual std::u16string AppendPathToUrl(const std::u16string& url, const std::u16string& path);
    // Appends the URL's first separator unless it is empty or ends in a separator or ':'.
    void EnsureTrailingSeparator(std::u16string& url);

    // --- Capabilities and icons ---

    // The level the first URL's file system reports for all of them; kCapabilityUnknown on any failure.
    virtual uint32_t GetCapability(const std::vector<std::u16string>& urls, Capability capability);
    bool IsCapabilitySupported(const std::u16string& url, Capability capability);
    bool IsCapabilitySupportedForUrls(const std::vector<std::u16string>& urls, Capability capability);
    bool IsCapabilityEfficient(const std::u16string& url, Capability capability);
    bool IsCapabilityEfficientForUrls(const std::vector<std::u16string>& urls, Capability capability);
    bool HasFullCapability(const std::u16string& url, Capability capability);
    bool HasFullCapabilityForUrls(const std::vector<std::u16string>& urls, Capability capability);
    virtual bool GetItemIcon(const std::u16string& url, bool isFolder, bool openAspect, void** imageList,
                             int32_t* imageIndex, HWND window);

    // --- Revisions ---

    virtual bool HasVersions(const std::u16string& url, bool showUI);
    virtual std::vector<RevisionGroup> GetVersions(const std::u16string& url, bool showUI);
    virtual void ClearCaches();
    virtual void ReleaseArchives() {}
    // Whether the job the calling thread runs was cancelled (filter programs stop then).
    bool IsThreadJobCancelled();

    // --- The foundation's view of the registry ---

    void BindFile(const std::u16string& url, bool mustExist, IFile** file) override;
    void BindFolder(const std::u16string& url, bool mustExist, IUnknown** folder) override;
    void GetFileInfo(const std::u16string& url, bool mustExist, base::FileSystemItemInfo& info) override;
    // The stream as an IStream; a plug-in stream that offers only ISequentialStream is wrapped (reads,
    // writes and Close pass through; seeking is not supported).
    void OpenFileStream(const std::u16string& url, uint32_t desiredAccess, uint32_t creationDisposition,
                        IStream** stream) override;
    bool IsPluginFileSystemUrl(const std::u16string& url) override { return IsPluginUrl(url); }

protected:
    int32_t Setting(int index) const;
    // True when the URL is served by the archive file system (the archive-aware registry answers): a
    // member or the explicit form of an archive. Such copies are streamed, never handed to the plug-in
    // of the archive file's own file system.
    virtual bool IsInsideArchive(const std::u16string&) { return false; }
    std::shared_ptr<IIntegerSettings> Settings() const;
    std::shared_ptr<IPluginHostServices> HostServices() const;

private:
    template <class Bound>
    platform::ComPtr<Bound> BindWithRetry(const std::u16string& url, bool mustExist, HWND window,
                                          uint32_t flags, bool folder);
    platform::ComPtr<ISequentialStream> OpenWithRetry(IFile* file, const std::u16string& url,
                                                      uint32_t desiredAccess, uint32_t creationDisposition,
                                                      uint32_t messageId);
    void CopyByPlugin(const VirtualFileSystemInfo& info, const std::u16string& sourceUrl,
                      const std::u16string& destinationUrl, uint32_t copyFlags, HWND window,
                      base::CEventSemaphore* cancelEvent);
    void CopyStreamed(const std::u16string& sourceUrl, const std::u16string& destinationUrl,
                      const VirtualFileSystemInfo& destinationInfo, HWND window,
                      base::CEventSemaphore* cancelEvent);
    // Asks every file system the version settings allow, in name order, each ProgID once.
    template <class Visit> void ForEachRevisionSource(Visit&& visit);

    using CacheKey = std::pair<std::u16string, bool>;
    struct HasVersionsEntry {
        bool answer = false;
        uint64_t stored = 0;
    };
    struct VersionsEntry {
        std::vector<RevisionGroup> groups;
        uint64_t stored = 0;
    };

    std::map<std::u16string, VirtualFileSystemInfo> m_registrations;
    std::u16string m_registryRoot;
    std::shared_ptr<IIntegerSettings> m_settings;
    std::shared_ptr<IPluginHostServices> m_services;
    // Read on every bind and open of every thread, changed rarely: readers share it.
    mutable std::shared_mutex m_configurationLock;

    std::recursive_mutex m_cacheLock;
    std::map<CacheKey, HasVersionsEntry> m_hasVersionsCache;
    std::map<CacheKey, VersionsEntry> m_versionsCache;
};

class ArchiveCacheInfo;
struct ArchivePathInfo;
class Lib7zLibrary;

// The registry of the program: the base class plus the creation of the standard plug-in module's own
// classes straight from its class table, without any registration, and archives served as folders
// (locations "archive:(outer)inner", local paths through an archive file, plug-in URLs of archive files).
class VirtualFileSystemRegistryWin32 : public VirtualFileSystemRegistry {
public:
    VirtualFileSystemRegistryWin32();
    ~VirtualFileSystemRegistryWin32() override;

    bool CreateFileSystem(const VirtualFileSystemInfo& info, IFileSystem** fileSystem) override;
    platform::ComPtr<IFileSystem> GetFileSystemForUrl(const std::u16string& url, uint32_t flags,
                                                      HWND window) override;
    // The name ends in an archive extension and the location is not a folder.
    bool IsArchiveFile(const std::u16string& url, const std::u16string& name) override;
    bool HasVersions(const std::u16string& url, bool showUI) override;
    std::vector<RevisionGroup> GetVersions(const std::u16string& url, bool showUI) override;
    // Empties the cache of opened archives; items already bound keep theirs.
    void ReleaseArchives() override;

    // The archive and inner path a location names; null when it names none (or archives are off).
    virtual std::shared_ptr<ArchivePathInfo> ResolvePath(const std::u16string& location, uint32_t flags);
    // 7-Zip's library when it loads and speaks a layout this program uses; null otherwise (the reason
    // is shown to the user once).
    virtual std::shared_ptr<Lib7zLibrary> Load7zLibrary();
    // Where 7-Zip's library is loaded from (Debian's p7zip-full unless a test says otherwise).
    void Set7zLibraryPath(std::string path);

    // The cache entry of an archive location (made on first use).
    std::shared_ptr<ArchiveCacheInfo> GetArchiveCacheInfo(const std::u16string& location,
                                                          std::shared_ptr<ArchiveCacheInfo> parent);
    // True for an absolute local path served by the standard local file system, which the archive code
    // may then ask the operating system about directly (a stat instead of a bind through the plug-in).
    bool IsStandardLocalPath(const std::u16string& url) const;
    bool IsInsideArchive(const std::u16string& url) override;
    // The system's own descriptor of a regular local file that the standard local file system would open
    // for reading (no archive, no filter program); -1 otherwise (see the foundation's interface).
    int OpenPlainLocalFile(const std::u16string& url) override;
    // Shows a message about archives to the user on the notification bar, once per text.
    void ShowArchiveMessage(const std::u16string& text);
    int32_t ArchiveSetting(int index) const { return Setting(index); }

private:
    std::shared_ptr<ArchivePathInfo> ResolveFrom(std::shared_ptr<ArchiveCacheInfo> archive,
                                                 const std::u16string& location, size_t position,
                                                 uint32_t flags);

    std::recursive_mutex m_archiveLock;
    std::map<std::u16string, std::shared_ptr<ArchiveCacheInfo>> m_archives;
    std::shared_ptr<Lib7zLibrary> m_7zLibrary;
    std::string m_7zLibraryPath;
    bool m_7zLibraryRefused = false;
    std::mutex m_shownLock;
    std::vector<std::u16string> m_shownMessages;
};

// The ProgIDs of the standard plug-in module and their classes.
struct StandardPluginClass {
    const char16_t* progId;
    CLSID clsid;
};
const std::vector<StandardPluginClass>& GetStandardPluginClasses();

// The path of the standard plug-in module: $KONFA_FSPROVIDER_MODULE when set to an absolute path (for
// tests), else "fsprovider.so" in the standard plug-in folder.
std::string GetStandardPluginModulePath();
// The folder the standard plug-in module is loaded from: the program's, unless a library that carries
// its own (the in-process comparison library) names its folder here; empty goes back to the program's.
void SetStandardPluginModuleFolder(std::string folder);
std::string GetStandardPluginModuleFolder();

// The sequential stream of a plug-in stream: ISequentialStream, else IStream; FileException
// E_NOINTERFACE when it offers neither.
platform::ComPtr<ISequentialStream> QuerySequentialStream(const std::u16string& url, IUnknown* stream);

// The current time as a FILETIME count.
uint64_t CurrentFileTime();

} // namespace ondrix::konfa
