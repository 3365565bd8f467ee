// The one registry of file systems of a process.
#include "vfs/VirtualFileSystemRegistry.h"
#include "foundation/StringIds.h"

#include "foundation/StringTable.h"
#include "foundation/TextHelpers.h"
#include "foundation/Url.h"
#include "platform/TrustedPaths.h"
#include "platform/Utf.h"
#include "platform/com/ClassRegistry.h"
#include "vfs/FileSystemHost.h"
#include "vfs/RegistryFailures.h"

#include <time.h>

#include <cstdlib>
#include <fstream>

namespace ondrix::konfa {

using base::FileException;
using platform::Bstr;
using platform::ComPtr;

namespace {

// Local paths separate their parts with '/' only: a backslash is an ordinary character of a Linux name.
constexpr const char16_t* kDefaultSeparators = u"/";
// What a section of the plug-in list gets when it names no separators.
constexpr const char16_t* kSectionDefaultSeparators = u"\\/";
// The reader's line buffer, terminating NUL included: a longer line ends the reading.
constexpr std::streamsize kPluginListLineBuffer = 1024;

// The text before the first ':' when no '/' comes before it; empty otherwise.
std::u16string SchemeOf(const std::u16string& url) {
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == u':') {
            return url.substr(0, i);
        }
        if (url[i] == u'/') {
            break;
        }
    }
    return std::u16string();
}

} // namespace

// Starts with the application's settings so that m_settings is non-null from the beginning;
// m_services stays null until SetHostServices supplies something.
VirtualFileSystemRegistry::VirtualFileSystemRegistry()
    : m_settings(std::make_shared<ApplicationIntegerSettings>()) {}
VirtualFileSystemRegistry::~VirtualFileSystemRegistry() = default;

void VirtualFileSystemRegistry::SetSettings(std::shared_ptr<IIntegerSettings> settings) {
    // Null is replaced here because Setting() dereferences the pointer without a check.
    if (!settings) {
        settings = std::make_shared<ApplicationIntegerSettings>();
    }
    std::unique_lock lock(m_configurationLock);
    m_settings = std::move(settings);
}

void VirtualFileSystemRegistry::SetHostServices(std::shared_ptr<IPluginHostServices> services) {
    std::unique_lock lock(m_configurationLock);
    m_services = std::move(services);
}

int32_t VirtualFileSystemRegistry::Setting(int index) const {
    // Settings() hands out its own shared_ptr, so GetLong runs after the lock is released and the
    // object survives even if SetSettings replaces it meanwhile.
    return Settings()->GetLong(index);
}

std::shared_ptr<IIntegerSettings> VirtualFileSystemRegistry::Settings() const {
    std::shared_lock lock(m_configurationLock);
    return m_settings;
}

std::shared_ptr<IPluginHostServices> VirtualFileSystemRegistry::HostServices() const {
    std::shared_lock lock(m_configurationLock);
    return m_services;
}

const VirtualFileSystemInfo* VirtualFileSystemRegistry::FindRegistration(const std::u16string& url) const {
    std::u16string scheme = SchemeOf(url);
    if (!scheme.empty()) {
        auto found = m_registrations.find(base::ToLowerWithTable(scheme));
        if (found != m_registrations.end()) {
            return &found->second;
        }
    }
    static const std::u16string kLocalName = u".";
    auto local = m_registrations.find(kLocalName);
    return local == m_registrations.end() ? nullptr : &local->second;
}

bool VirtualFileSystemRegistry::FindFileSystemInfo(const std::u16string& url,
                                                   VirtualFileSystemInfo& info) const {
    const VirtualFileSystemInfo* found = FindRegistration(url);
    if (!found) {
        return false;
    }
    // The caller gets a copy; when nothing is found, `info` keeps its former contents.
    info = *found;
    return true;
}

bool VirtualFileSystemRegistry::FindFileSystemInfoByName(const std::u16string& name,
                                                         VirtualFileSystemInfo& info) const {
    // Unlike a lookup by URL, an unknown name has no fallback to ".".
    auto found = m_registrations.find(base::ToLowerWithTable(name));
    if (found == m_registrations.end()) {
        return false;
    }
    info = found->second;
    return true;
}

void VirtualFileSystemRegistry::RegisterFileSystem(
    const std::u16string& name, const std::u16string& description, const std::u16string& versionsDescription,
    const std::u16string& progId, const std::u16string& pluginDll, const std::u16string& urlSeparators) {
    // LoadPluginList relies on this check: it hands over each section as collected, including the
    // nameless one before the first header.
    if (name.empty() || progId.empty()) {
        return;
    }
    // The subscript creates the entry or finds the one already there, and each field is then
    // overwritten, so a later section of the same name replaces the earlier one whole. Key and
    // info.name hold the same lower-cased text, which the name comparisons in IsPluginUrl and
    // AreOnSameFileSystem depend on.
    VirtualFileSystemInfo& info = m_registrations[base::ToLowerWithTable(name)];
    info.name = base::ToLowerWithTable(name);
    info.description = description;
    info.versionsDescription = versionsDescription;
    info.progId = progId;
    info.pluginDll = pluginDll;
    info.urlSeparators = urlSeparators;
}

void VirtualFileSystemRegistry::LoadPluginList(const std::string& path, const std::u16string& registryRoot) {
    // Stored before the file is looked at, so hosts receive the root even when the list is refused
    // or cannot be opened.
    m_registryRoot = registryRoot;
    // The list decides which code the program loads: a file someone else could have planted or changed
    // is not read.
    if (platform::IsTrustedFile(path)) {
        std::ifstream in(path, std::ios::binary);
        // Editors often start UTF-8 text with a byte-order mark; it belongs to no line, and left in
        // place it would hide the first section's "[".
        char mark[3] = {};
        if (!in.read(mark, sizeof mark) || std::string_view(mark, sizeof mark) != "\xEF\xBB\xBF") {
            // A file shorter than three bytes leaves the stream in a failed state, in which seekg
            // would do nothing; the state has to be cleared before going back to the start.
            in.clear();
            in.seekg(0);
        }
        std::u16string name, description, versionsDescription, progId, pluginDll;
        std::u16string separators = kSectionDefaultSeparators;
        // Captures by reference: each call registers whatever the variables hold at that moment.
        auto registerSection = [&] {
            RegisterFileSystem(name, description, versionsDescription, progId, pluginDll, separators);
        };
        char buffer[kPluginListLineBuffer];
        // At most 1023 bytes fit before the newline. A longer line sets the fail state and ends
        // the loop, but the section collected so far is still registered below. A last line
        // without a newline is read normally.
        while (in.getline(buffer, kPluginListLineBuffer)) {
            std::string_view bytes(buffer);
            // The file is opened in binary mode, so lines ending in CR LF keep their '\r', which
            // would otherwise also make a blank line look non-empty.
            if (!bytes.empty() && bytes.back() == '\r') {
                bytes.remove_suffix(1);
            }
            std::u16string line = platform::Utf8ToUtf16(bytes);
            if (line.empty() || line[0] == u';') {
                continue;
            }
            if (line[0] == u'[') {
                // A header is what ends the section before it, so that section must be registered
                // before its values are cleared; otherwise they would be lost or leak into the
                // next one.
                registerSection();
                description.clear();
                versionsDescription.clear();
                progId.clear();
                pluginDll.clear();
                separators = kSectionDefaultSeparators;
                size_t close = line.find(u']');
                // For "[ ftp ]" the bracket closes at index 6, so five characters from index 1 are
                // taken and trimmed to "ftp". Without a ']' the name stays empty, and
                // RegisterFileSystem drops the whole section.
                name =
                    close == std::u16string::npos ? std::u16string() : base::Trim(line.substr(1, close - 1));
                continue;
            }
            // The first '=' divides key from value, so a value may itself contain '='.
            size_t equals = line.find(u'=');
            if (equals == std::u16string::npos) {
                continue;
            }
            // Keys match in any letter case; unknown ones are ignored, and a repeated key
            // overwrites the earlier value.
            std::u16string key = base::ToLowerWithTable(base::Trim(line.substr(0, equals)));
            std::u16string value = base::Trim(line.substr(equals + 1));
            if (key == u"progid") {
                progId = value;
            } else if (key == u"description") {
                description = value;
            } else if (key == u"versionsdescription") {
                versionsDescription = value;
            } else if (key == u"autoregister") {
                pluginDll = value;
            } else if (key == u"urlseparators") {
                separators = value;
            }
        }
        // No header follows the last section, so it is registered here.
        registerSection();
    }
    // Tests the whole map, including entries made by earlier RegisterFileSystem calls. A list with
    // even one valid section gets no addition and must bring its own "." section for local paths
    // to resolve.
    if (m_registrations.empty()) {
        RegisterFileSystem(u".", u"Win32", u"Win32", kLocalProgId, u"fsprovider.so", kDefaultSeparators);
    }
}

void VirtualFileSystemRegistry::LoadInstalledPluginList(const std::u16string& registryRoot) {
    LoadPluginList(platform::FindTrustedFile("vfsproviders.ini", platform::TrustedDataFolders()),
                   registryRoot);
}

std::u16string VirtualFileSystemRegistry::GetRegistryRoot() const {
    // Read without m_configurationLock, which guards just the settings and services; the list must
    // be loaded before other threads ask.
    return m_registryRoot;
}

std::u16string VirtualFileSystemRegistry::GetUrlSeparators(const std::u16string& url) {
    std::u16string scheme = base::ToLowerWithTable(SchemeOf(url));
    // Does not use FindRegistration, because an unregistered scheme gets "/" here and not the
    // separators of ".". If "." were registered with "\/", "/tmp/a" would give "\/" but "xyz:a"
    // would give "/".
    auto found = m_registrations.find(scheme.empty() ? std::u16string(u".") : scheme);
    return found == m_registrations.end() ? std::u16string(kDefaultSeparators) : found->second.urlSeparators;
}

bool VirtualFileSystemRegistry::IsPluginUrl(const std::u16string& url) const {
    const VirtualFileSystemInfo* info = FindRegistration(url);
    // An unregistered scheme resolves to the "." entry and so counts as local.
    return info && info->name != u".";
}

bool VirtualFileSystemRegistry::AreOnSameFileSystem(const std::vector<std::u16string>& urls) const {
    if (urls.empty()) {
        return true;
    }
    VirtualFileSystemInfo first;
    bool firstFound = FindFileSystemInfo(urls.front(), first);
    for (size_t i = 1; i < urls.size(); ++i) {
        VirtualFileSystemInfo other;
        bool found = FindFileSystemInfo(urls[i], other);
        if (found != firstFound || (found && other.name != first.name)) {
            return false;
        }
    }
    return true;
}

std::vector<VirtualFileSystemInfo> VirtualFileSystemRegistry::GetRegistrations() const {
    std::vector<VirtualFileSystemInfo> all;
    for (const auto& [name, info] : m_registrations) {
        all.push_back(info);
    }
    return all;
}

bool VirtualFileSystemRegistry::CreateFileSystem(const VirtualFileSystemInfo& info,
                                                 IFileSystem** fileSystem) {
    if (!fileSystem) {
        return false;
    }
    *fileSystem = nullptr;
    CLSID clsid = GUID_NULL;
    if (FAILED(CLSIDFromProgID(info.progId.c_str(), &clsid))) {
        return false;
    }
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IFileSystem,
                                  reinterpret_cast<void**>(fileSystem));
    if (SUCCEEDED(hr) && *fileSystem) {
        return true;
    }
    // A plug-in may leave a pointer behind although the call failed; it is released so that false
    // comes with a null pointer.
    if (*fileSystem) {
        (*fileSystem)->Release();
        *fileSystem = nullptr;
    }
    return false;
}

bool VirtualFileSystemRegistry::CreateFileSystemForUrl(const std::u16string& url, IFileSystem** fileSystem,
                                                       std::u16string* progId) {
    // Cleared up front because the early return below never reaches CreateFileSystem, which would
    // otherwise do it.
    if (fileSystem) {
        *fileSystem = nullptr;
    }
    VirtualFileSystemInfo info;
    if (!FindFileSystemInfo(url, info)) {
        return false;
    }
    if (progId) {
        *progId = info.progId;
    }
    // A virtual call, so the derived registry tries the standard module first. The ProgID has
    // already been handed out, even if creation fails.
    return CreateFileSystem(info, fileSystem);
}

ComPtr<IFileSystem> VirtualFileSystemRegistry::GetFileSystemForUrl(const std::u16string& url, uint32_t,
                                                                   HWND window) {
    ComPtr<IFileSystem> fileSystem;
    std::u16string progId;
    if (!CreateFileSystemForUrl(url, &fileSystem, &progId) || !fileSystem) {
        // The location goes into the exception's text, so its user name and password are removed
        // first.
        throw FileException(static_cast<uint32_t>(REGDB_E_CLASSNOTREG), base::StripUrlCredentials(url),
                            base::LoadResourceString(stringid::kVfsNoFileSystem));
    }
    ConnectFileSystem(fileSystem.Get(), progId, window, m_registryRoot);
    return fileSystem;
}

void VirtualFileSystemRegistry::ConnectFileSystem(IFileSystem* fileSystem, const std::u16string& progId,
                                                  HWND window, const std::u16string& registryRoot) {
    if (!fileSystem) {
        return;
    }
    ComPtr<IFileSystemInit> init = ComPtr<IFileSystem>(fileSystem).As<IFileSystemInit>();
    // Offering IFileSystemInit is optional; an object without it is used unconnected.
    if (!init) {
        return;
    }
    ComPtr<CFileSystemHost> host;
    try {
        host = new CFileSystemHost(HostServices(), Settings());
    } catch (const std::bad_alloc&) {
        return;
    }
    // The host is given its configuration and window before Connect, since the plug-in can call it
    // from that moment on.
    host->Initialise(progId, registryRoot);
    host->SetParentWindow(window);
    HRESULT hr = init->Connect(static_cast<IHost*>(host.Get()));
    if (FAILED(hr)) {
        ThrowPluginFailure(hr, progId, stringid::kVfsConnectFailed, init.Get(), IID_IFileSystemInit);
    }
}

ComPtr<IHostConfig> VirtualFileSystemRegistry::CreateHostConfig(const std::u16string& configName) {
    try {
        ComPtr<CFileSystemHost> host(new CFileSystemHost(HostServices(), Settings()));
        // The name takes the place that the ProgID has in ConnectFileSystem, under the same
        // registry root. No window is set and no plug-in is connected.
        host->Initialise(configName, m_registryRoot);
        return ComPtr<IHostConfig>(static_cast<IHostConfig*>(host.Get()));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Tries the standard module's own class when the ProgID is a standard one, ignoring case. For
// other ProgIDs, and when that attempt fails, the base class looks up the registered class.
bool VirtualFileSystemRegistryWin32::CreateFileSystem(const VirtualFileSystemInfo& info,
                                                      IFileSystem** fileSystem) {
    if (!fileSystem) {
        return false;
    }
    *fileSystem = nullptr;
    for (const StandardPluginClass& standard : GetStandardPluginClasses()) {
        if (!base::EqualsNoCase(info.progId, standard.progId)) {
            continue;
        }
        std::string modulePath = GetStandardPluginModulePath();
        std::vector<std::string> folders;
        // Must agree with the test in GetStandardPluginModulePath. With an absolute override the
        // folder list stays empty, as that module may lie outside the standard folder; a relative
        // override is ignored in both places.
        if (const char* overridden = std::getenv("KONFA_FSPROVIDER_MODULE");
            !overridden || overridden[0] != '/') {
            folders.push_back(GetStandardPluginModuleFolder());
        }
        ComPtr<IClassFactory> factory;
        if (SUCCEEDED(platform::GetClassObjectFromModule(modulePath, folders, standard.clsid,
                                                         IID_IClassFactory,
                                                         reinterpret_cast<void**>(&factory))) &&
            factory &&
            SUCCEEDED(
                factory->CreateInstance(nullptr, IID_IFileSystem, reinterpret_cast<void**>(fileSystem))) &&
            *fileSystem) {
            return true;
        }
        // The base class sets the pointer to null first, so a leftover reference would leak if it
        // were not released here.
        if (*fileSystem) {
            (*fileSystem)->Release();
            *fileSystem = nullptr;
        }
        break;
    }
    return VirtualFileSystemRegistry::CreateFileSystem(info, fileSystem);
}

const std::vector<StandardPluginClass>& GetStandardPluginClasses() {
    using platform::GuidLiteral;
    // Built once on first use, and thread-safe as a function-local static; the returned reference
    // stays valid while the program runs. Each ProgID must stay paired with the class id the
    // module knows.
    static const std::vector<StandardPluginClass> classes = {
        {u"Konfa7.Win32VFS.1", GuidLiteral("C288C4B2-E4B9-42A7-94B6-8EAF37DB96DB")},
        {u"Konfa7.FTPFS.1", GuidLiteral("9D257888-CAD1-4C4C-8A7C-BDC9276969B8")},
        {u"Konfa7.P4FS.1", GuidLiteral("80A589EF-7641-498E-B699-7F373D0A5528")},
        {u"Konfa7.SVNFS.1", GuidLiteral("507C07AE-EEC4-4FDF-A520-49669E04A79C")},
        {u"Konfa7.VSSFS.1", GuidLiteral("37048C65-BAF6-49FE-B0B0-B6A089D270E9")},
        {u"Konfa7.HGFS.1", GuidLiteral("80469991-508A-4E72-95AE-6154668ACD6E")},
        {u"Konfa7.GITFS.1", GuidLiteral("F38CD0B7-09D0-4F5B-A4CA-5BB749C8F849")},
    };
    return classes;
}

std::string GetStandardPluginModulePath() {
    // Read anew on each call; a value that does not start with '/' is treated as unset.
    if (const char* overridden = std::getenv("KONFA_FSPROVIDER_MODULE"); overridden && overridden[0] == '/') {
        return overridden;
    }
    return GetStandardPluginModuleFolder() + "/fsprovider.so";
}

namespace {
std::mutex g_standardFolderLock;
std::string g_standardFolder;
} // namespace

void SetStandardPluginModuleFolder(std::string folder) {
    std::lock_guard<std::mutex> lock(g_standardFolderLock);
    // Affects plug-in objects created afterwards, because the module path is worked out again for
    // each creation.
    g_standardFolder = std::move(folder);
}

std::string GetStandardPluginModuleFolder() {
    {
        // The inner block returns a copy made under the lock and releases the lock before the
        // program's folder is asked for.
        std::lock_guard<std::mutex> lock(g_standardFolderLock);
        if (!g_standardFolder.empty()) {
            return g_standardFolder;
        }
    }
    return platform::GetProgramFolder();
}

uint64_t CurrentFileTime() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // FILETIME counts 100-nanosecond steps from 1601, and the constant is the distance to the Unix
    // epoch of 1970. One second and 250 ns after that epoch gives 116444736000000000 + 10000000 +
    // 2; the division drops the remaining 50 ns. The clock is the wall clock, so a later call can
    // return a smaller value after the time is set back.
    return 116444736000000000ull + static_cast<uint64_t>(now.tv_sec) * 10000000ull +
           static_cast<uint64_t>(now.tv_nsec) / 100;
}

} // namespace ondrix::konfa
