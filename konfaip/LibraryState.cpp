// What every object of the in-process library shares: start-up, the settings table, the lock, the folder.
#include "konfaip/LibraryState.h"

#include "engine/text/TextEngineSettings.h"
#include "folderscan/FilterSchemes.h"
#include "foundation/EncodingLists.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"
#include "konfaip/InProcessFilters.h"
#include "platform/TrustedPaths.h"
#include "platform/Utf.h"
#include "reports/SlideShowReport.h"
#include "settings/ApplicationSettings.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingDefaults.h"
#include "settings/SettingIds.h"
#include "vfs/SavedPasswords.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <vector>

namespace ondrix::konfa::inprocess {

namespace {

std::atomic<bool> g_started{false};
bool g_failed = false;

struct State {
    std::shared_ptr<CKonfaConfig> settings;
    // What the shared code would tell a user in a window; a library shows none and keeps the last text.
    std::mutex noticeLock;
    std::u16string lastNotice;
    std::mutex temporaryLock;
    std::vector<std::u16string> temporaryFiles;
};

State& TheState() {
    static State state;
    return state;
}

// The language tables: those installed beside the library when it carries them, else the program's.
std::filesystem::path LanguageFolder() {
    std::error_code ec;
    std::filesystem::path beside = std::filesystem::path(GetModuleFolderPath()) / "resources";
    if (std::filesystem::is_directory(beside / "lang", ec)) {
        return beside / "lang";
    }
    return base::GetResourceDirectory() / "lang";
}

void LoadLanguage() {
    const uint32_t language = DefaultUserInterfaceLanguage();
    auto file = LanguageFolder() / std::to_string(language) / "strings.txt";
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
        base::SetCurrentResourceModule(base::StringTable::LoadFile(file));
    } else if (auto table = base::LoadLanguageStrings(language)) {
        base::SetCurrentResourceModule(table);
    }
    // Without tables start-up goes on; texts made from ids come out empty.
}

using MakeSlidePainter = ondrix::konfa::ISlidePainter* (*)(const IReportSource*, const CKonfaConfig*);

// The painter's module beside the library, loaded once and kept; null when it cannot be loaded.
MakeSlidePainter LoadSlidePainterModule() {
    void* module = ::dlopen((GetModuleFolderPath() + "/libkonfaip_slides.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return module != nullptr ? reinterpret_cast<MakeSlidePainter>(::dlsym(module, "KonfaMakeSlidePainter"))
                             : nullptr;
}

// Slide shows draw their pictures on the caller's thread, with no display, through the painter's module,
// loaded the first time a slide show is drawn.
std::unique_ptr<ISlidePainter> MakeSlidePainterOnDemand(const IReportSource& source,
                                                        const CKonfaConfig& settings) {
    static std::mutex lock;
    static MakeSlidePainter make = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (make == nullptr) {
            make = LoadSlidePainterModule();
        }
    }
    return std::unique_ptr<ISlidePainter>(make != nullptr ? make(&source, &settings) : nullptr);
}

void Start() {
    try {
        LoadLanguage();
        // Settings whose defaults belong to other subsystems get them before the table is made, as in
        // konfa: a user with no stored filter list has konfa's default filters.
        SetDefaultFilterSchemesTextSource([] { return engine::DefaultFilterSchemesText(); });
        // A client's thread compares: the engines do their per-file steps on it, one file after another.
        engine::SetEngineParallelTasks(false);
        // The files of one comparison are still read and prepared side by side, on plain threads that
        // each step waits for.
        engine::SetEngineFileThreads(true);
        auto settings = std::make_shared<CKonfaConfig>();
        settings->Load(kLongSettingCount);
        settings->RepairFontSettings();
        TheState().settings = settings;
        // The code the library shares with konfa reads the application's table.
        SetApplicationSettings(settings);

        const std::u16string registryRoot = settings->GetBaseKey();
        SetSavedPasswordsNotice([](const std::u16string& text) {
            State& state = TheState();
            std::lock_guard<std::mutex> lock(state.noticeLock);
            state.lastNotice = text;
        });
        LoadSavedCredentials(registryRoot);
        // The plug-in list and the standard plug-in module come from the library's own folder.
        SetStandardPluginModuleFolder(GetModuleFolderPath());
        auto registry = std::make_shared<VirtualFileSystemRegistryWin32>();
        const std::string pluginList = GetModuleFolderPath() + "/vfsproviders.ini";
        std::error_code ec;
        if (std::filesystem::is_regular_file(pluginList, ec)) {
            registry->LoadPluginList(pluginList, registryRoot);
        } else {
            registry->LoadInstalledPluginList(registryRoot);
        }
        base::SetVirtualFileSystemRegistry(registry);
        InstallInProcessFilters();
        SetDefaultSlidePainterFactory(&MakeSlidePainterOnDemand);

        if (!GetEncodingCache()) {
            SetEncodingCache(CreateEncodingCache());
        }
        if (auto encoding = GetEncodingById(settings->GetString(stringsetting::kDefaultEncoding), true)) {
            SetDefaultEncoding(encoding);
        }
        g_started = true;
    } catch (...) {
        TheState().settings.reset();
        g_started = false;
    }
}

} // namespace

std::recursive_mutex& LibraryLock() {
    static std::recursive_mutex lock;
    return lock;
}

bool EnsureLibraryStarted() noexcept {
    if (g_started) {
        return true;
    }
    LibraryGuard guard;
    if (!g_started && !g_failed) {
        Start();
        g_failed = !g_started;
    }
    return g_started;
}

bool IsLibraryStarted() noexcept {
    return g_started;
}

void StopLibrary() noexcept {
    if (!g_started) {
        return;
    }
    LibraryGuard guard;
    State& state = TheState();
    {
        std::lock_guard<std::mutex> lock(state.temporaryLock);
        for (const std::u16string& path : state.temporaryFiles) {
            ::unlink(platform::Utf16ToUtf8(path).c_str());
        }
        state.temporaryFiles.clear();
    }
    RemoveInProcessFilters();
    SetSavedPasswordsNotice(nullptr);
    // The source is code of this library, which the client may close before its process ends.
    SetDefaultFilterSchemesTextSource(nullptr);
    SetDefaultSlidePainterFactory(nullptr);
    base::SetVirtualFileSystemRegistry(nullptr);
    SetStandardPluginModuleFolder(std::string());
    SetApplicationSettings(nullptr);
    state.settings.reset();
    g_started = false;
}

CKonfaConfig& Settings() {
    return *TheState().settings;
}

std::string GetModuleFolderPath() {
    static const int anchor = 0;
    return platform::GetModuleFolder(&anchor);
}

std::u16string GetModuleFolder() {
    return platform::Utf8ToUtf16(GetModuleFolderPath());
}

std::u16string GetModuleRelativePath() {
    const uint32_t wanted = static_cast<uint32_t>(Settings().longs[longsetting::kUILanguage]);
    std::vector<uint32_t> languages;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(LanguageFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos && name.size() < 6) {
            languages.push_back(static_cast<uint32_t>(std::stoul(name)));
        }
    }
    uint32_t chosen = 2057;
    bool found = false;
    for (uint32_t language : languages) {
        if (language == wanted) {
            chosen = language;
            found = true;
        }
    }
    for (uint32_t language : languages) {
        if (!found && (language & 0x3FF) == (wanted & 0x3FF)) {
            chosen = language;
            found = true;
        }
    }
    return platform::Utf8ToUtf16(LanguageFolder().string()) + u"/" +
           platform::Utf8ToUtf16(std::to_string(chosen)) + u"/";
}

void AddTemporaryFile(const std::u16string& path) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.temporaryLock);
    state.temporaryFiles.push_back(path);
}

} // namespace ondrix::konfa::inprocess
