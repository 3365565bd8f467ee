// konfa-folderreport xml|html OUTPUT FOLDER1 FOLDER2 [FOLDER3]: the report of a folder comparison, for the
// tests and the benchmarks. The folders are scanned with the default scan settings first; the report has
// its default options, UTF-8 text and LF line ends. Exit status 0 when the report was written, 2 with the
// error text otherwise; nothing is left at OUTPUT then.

#include "folderscan/FolderScan.h"
#include "foundation/Exceptions.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "platform/Utf.h"
#include "reports/FolderReport.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingDefaults.h"
#include "settings/SettingIds.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

using namespace ondrix::konfa;
namespace base = ondrix::base;
namespace platform = ondrix::platform;

namespace {

// Every text konfa-folderreport prints goes through here: a URL in it loses its password.
void PrintError(const std::u16string& text) {
    std::fprintf(stderr, "konfa-folderreport: %s\n",
                 platform::Utf16ToUtf8(base::StripUrlPassword(text)).c_str());
}

class ConsoleProgress : public CSilentReportProgress {
public:
    void ReportError(const std::u16string& text, HRESULT code) override {
        CSilentReportProgress::ReportError(text, code);
        PrintError(text);
    }
};

class ScanJob : public FolderScanJob {
public:
    bool IsAbandoned() override { return false; }
    void ReportProgress(int) override {}
    void Abandon() override {}
    void SetStatusText(const std::u16string&) override {}
    std::mutex& GetMutex() override { return mutex; }
    std::mutex mutex;
};

// Scans the folders and writes their report; 0 when written.
int FolderReport(std::string_view type, const std::u16string& output, const std::u16string paths[3],
                 const CKonfaConfig& settings) {
    for (int side = 0; side < 3 && !paths[side].empty(); ++side) {
        if (!std::filesystem::is_directory(platform::Utf16ToUtf8(paths[side]))) {
            PrintError(paths[side] + u" is not a folder");
            return 2;
        }
    }
    auto registry = std::make_shared<VirtualFileSystemRegistryWin32>();
    registry->LoadInstalledPluginList(u"Software\\Ondrix\\Konfa\\7.0");
    base::SetVirtualFileSystemRegistry(registry);
    auto record = std::make_shared<FolderDiffInfo>(paths[0], paths[1], paths[2], true);
    ScanJob job;
    FolderScan(*registry, job, record, FolderScanSettings()).Run();
    if (record->failed || !record->tree) {
        std::u16string text = FolderErrorHolder::GetErrorText(record->allErrors);
        while (!text.empty() && text.back() == u'\n') {
            text.pop_back();
        }
        PrintError(text);
        return 2;
    }
    FolderScanReportSource source(record);
    std::unique_ptr<CReportGenerator> generator;
    if (type == "xml") {
        generator = std::make_unique<CReportGenerator_FolderComparison_XML>(source, settings);
        generator->SetWriter(std::make_shared<ReportFileWriter_RAW>(output, u"text/xml", u"utf-8"));
    } else {
        generator = std::make_unique<CReportGenerator_FolderComparison_HTML>(source, settings);
        generator->SetWriter(std::make_shared<ReportFileWriter_RAW>(output, u"text/html", u"utf-8"));
    }
    generator->SetLineEndingStyle(2);
    ConsoleProgress progress;
    return generator->Generate(progress) ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view type = argc > 1 ? argv[1] : "";
    if (argc < 5 || argc > 6 || (type != "xml" && type != "html")) {
        std::fprintf(stderr, "usage: konfa-folderreport xml|html OUTPUT FOLDER1 FOLDER2 [FOLDER3]\n");
        return 2;
    }
    try {
        base::SetCurrentResourceModule(base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
        // Exact, as the file reports of konfa-report: white space, case and line endings count.
        auto settings = std::make_unique<CKonfaConfig>();
        settings->longs[longsetting::kIgnWhitespace] = 0;
        settings->longs[longsetting::kIgnoreCase] = 0;
        settings->longs[longsetting::kIgnoreLineEndings] = 0;
        std::u16string roots[3];
        for (int side = 0; side + 3 < argc; ++side) {
            roots[side] = platform::Utf8ToUtf16(argv[side + 3]);
            while (roots[side].size() > 1 && roots[side].back() == u'/') {
                roots[side].pop_back();
            }
        }
        return FolderReport(type, platform::Utf8ToUtf16(argv[2]), roots, *settings);
    } catch (const base::Win32Exception& error) {
        PrintError(error.GetShortMessage(ondrix::stringid::kErrorShortNotice));
    } catch (const std::exception& error) {
        PrintError(platform::Utf8ToUtf16(error.what()));
    } catch (...) {
        std::fprintf(stderr, "konfa-folderreport: failed\n");
    }
    return 2;
}
