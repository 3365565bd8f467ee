// konfa-report TYPE OUTPUT PATH1 PATH2 [PATH3]: one report of a comparison of local files, for the tests
// and the benchmarks. TYPE is diff, context or unified (two files), xml, html or mht; folder reports are
// konfa-folderreport's, so this program loads no file system. The comparison is exact (white space, case
// and line endings count, as for diff); the report has its default options, UTF-8 text and LF line ends.
// Exit status 0 when the report was written, 2 with the error text otherwise; nothing is left at OUTPUT
// then.

#include "foundation/Exceptions.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "platform/Utf.h"
#include "reports/DiffReport.h"
#include "reports/HtmlReport.h"
#include "reports/ReportSource.h"
#include "reports/XmlReport.h"
#include "settings/ApplicationSettings.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingDefaults.h"
#include "settings/SettingIds.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

using namespace ondrix::konfa;
namespace base = ondrix::base;
namespace platform = ondrix::platform;

namespace {

// Every text konfa-report prints goes through here: a URL in it loses its password.
void PrintError(const std::u16string& text) {
    std::fprintf(stderr, "konfa-report: %s\n", platform::Utf16ToUtf8(base::StripUrlPassword(text)).c_str());
}

class ConsoleProgress : public CSilentReportProgress {
public:
    void ReportError(const std::u16string& text, HRESULT code) override {
        CSilentReportProgress::ReportError(text, code);
        PrintError(text);
    }
};

std::unique_ptr<CReportGenerator> MakeGenerator(std::string_view type, const IReportSource& source,
                                                const CKonfaConfig& settings, const std::u16string& output) {
    if (type == "diff" || type == "context" || type == "unified") {
        if (source.IsThreeWay()) {
            return nullptr;
        }
        auto diff = std::make_unique<CReportGenerator_FileComparison_Diff>(source, settings);
        diff->SetIncludeContext(type == "context");
        diff->SetUnifiedFormat(type == "unified");
        diff->SetWriter(std::make_shared<ReportFileWriter_RAW>(output, u"text/plain", u"utf-8"));
        return diff;
    }
    std::unique_ptr<CReportGenerator> generator;
    if (type == "xml") {
        generator = std::make_unique<CReportGenerator_FileComparison_XML>(source, settings);
        generator->SetWriter(std::make_shared<ReportFileWriter_RAW>(output, u"text/xml", u"utf-8"));
    } else if (type == "html" || type == "mht") {
        generator = std::make_unique<CReportGenerator_FileComparison_HTML>(source, settings);
        if (type == "html") {
            generator->SetWriter(std::make_shared<ReportFileWriter_RAW>(output, u"text/html", u"utf-8"));
        } else {
            generator->SetWriter(std::make_shared<ReportFileWriter_MHT>(output, u"text/html", u"utf-8"));
        }
    }
    return generator;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr,
                     "usage: konfa-report diff|context|unified|xml|html|mht OUTPUT PATH1 PATH2 [PATH3]\n");
        return 2;
    }
    const std::string_view type = argv[1];
    try {
        base::SetCurrentResourceModule(base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
        // A device or a pipe is read up to the user's limit of such files, as in the program.
        UseStoredNonRegularFileReadLimit();
        auto settings = std::make_unique<CKonfaConfig>();
        settings->longs[longsetting::kIgnWhitespace] = 0;
        settings->longs[longsetting::kIgnoreCase] = 0;
        settings->longs[longsetting::kIgnoreLineEndings] = 0;
        const bool threeWay = argc == 6;
        const std::u16string paths[3] = {platform::Utf8ToUtf16(argv[3]), platform::Utf8ToUtf16(argv[4]),
                                         threeWay ? platform::Utf8ToUtf16(argv[5]) : std::u16string()};
        if (type == "diff" || type == "context" || type == "unified") {
            // Diff text shows whole lines: the comparison needs no in-line stage.
            settings->longs[longsetting::kSimpleInlineChanges] = 0;
        }
        auto source = std::make_unique<LocalFileReportSource>(paths, threeWay, *settings);
        auto generator = MakeGenerator(type, *source, *settings, platform::Utf8ToUtf16(argv[2]));
        if (!generator) {
            std::fprintf(stderr, "konfa-report: the report type %s cannot be made of %s files\n",
                         std::string(type).c_str(), threeWay ? "three" : "two");
            return 2;
        }
        generator->SetLineEndingStyle(2);
        ConsoleProgress progress;
        const bool written = generator->Generate(progress);
        // The comparison is left to the system at exit, as konfa-textdiff leaves it.
        new std::shared_ptr<engine::DiffTextLines>(source->GetEngine());
        return written ? 0 : 2;
    } catch (const base::Win32Exception& error) {
        PrintError(error.GetShortMessage(ondrix::stringid::kErrorShortNotice));
    } catch (const std::exception& error) {
        PrintError(platform::Utf8ToUtf16(error.what()));
    } catch (...) {
        std::fprintf(stderr, "konfa-report: failed\n");
    }
    return 2;
}
