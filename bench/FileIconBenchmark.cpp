// konfa-bench-icons [FILES] [EXTENSIONS]: the icons of FILES files (100,000 unless given) of EXTENSIONS
// types (50) in a temporary folder, asked for as the folder list's first paint asks: the time until the
// icon thread has stored every one, the time of a lookup that hits, and the size of the stored images.
// Run on a display (scripts/run-under-xvfb 1 96 ...), where the desktop's icon theme is.

#include "app/FileIconProvider.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace ondrix::konfa;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Common types of a source tree, a document folder and a picture folder.
const char* const kExtensions[] = {"c",   "h",   "cpp", "hpp",  "py",  "js",   "ts",  "java", "rs",   "go",
                                   "rb",  "pl",  "sh",  "txt",  "md",  "html", "css", "xml",  "json", "csv",
                                   "pdf", "png", "jpg", "gif",  "svg", "bmp",  "zip", "gz",   "xz",   "tar",
                                   "odt", "ods", "doc", "xls",  "ppt", "mp3",  "ogg", "wav",  "mp4",  "mkv",
                                   "iso", "deb", "rpm", "conf", "ini", "log",  "sql", "diff", "tex",  "po"};

} // namespace

int main(int argc, char** argv) {
    const size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const size_t types =
        std::min<size_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50, std::size(kExtensions));
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 2;
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
    SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("konfa-bench-icons-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::u16string> locations;
    for (size_t i = 0; i < files; ++i) {
        std::filesystem::path path = folder / ("f" + std::to_string(i) + "." + kExtensions[i % types]);
        std::ofstream(path) << "x\n";
        locations.push_back(ondrix::platform::Utf8ToUtf16(path.string()));
    }
    {
        CKonfaConfig config;
        CFileIconProvider provider(config, 16, {});
        provider.StartThread();
        // The first paint: every row asks, gets the generic icon and queues its location.
        auto start = Clock::now();
        for (const auto& location : locations)
            provider.GetCachedFileIcon(location, 0x20, false);
        const double asking = Ms(Clock::now() - start);
        while (provider.GetStore().GetKeyCount() < files)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double filled = Ms(Clock::now() - start);
        // Lookups that hit, as each repaint of the list makes them.
        const size_t rounds = 10;
        size_t real = 0;
        start = Clock::now();
        for (size_t round = 0; round < rounds; ++round)
            for (const auto& location : locations)
                real += provider.GetCachedFileIcon(location, 0x20, false).IsGeneric() ? 0 : 1;
        const double hit = Ms(Clock::now() - start) * 1000.0 / static_cast<double>(rounds * files);
        std::printf("files %zu, types %zu\n", files, types);
        std::printf("first paint's requests %.1f ms; every icon stored %.1f ms after them\n", asking, filled);
        std::printf("lookup that hits %.3f us (%zu real icons of %zu)\n", hit, real, rounds * files);
        std::printf("stored images %zu, %zu bytes compressed\n", provider.GetStore().GetImageCount(),
                    provider.GetStore().GetImageBytes());
    }
    {
        // The same work on this thread at normal priority, without the queue: what each icon costs.
        CKonfaConfig config;
        CFileIconProvider provider(config, 16, {});
        auto start = Clock::now();
        for (const auto& location : locations)
            provider.GetFileIcon(location, 0x20, false);
        std::printf("every icon fetched on one thread without the queue %.1f ms\n", Ms(Clock::now() - start));
    }
    std::filesystem::remove_all(folder);
    SetGlobalResources(nullptr);
    wxEntryCleanup();
    return 0;
}
