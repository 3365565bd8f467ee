// Writes the seeds of html_report_fuzzer: the XML report (UTF-8, the form the HTML report transforms) of
// each two neighbouring files of a folder, in name order, and of its first three files. Each seed is the
// byte that picks the page's encoding and line endings, then the document.
//   report_seed_writer SOURCE_FOLDER OUTPUT_FOLDER

#include "foundation/CharacterEncoding.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "reports/ReportProgress.h"
#include "reports/ReportSource.h"
#include "reports/ReportWriters.h"
#include "reports/XmlReport.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingDefaults.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace ondrix::konfa;
namespace fs = std::filesystem;

namespace {

bool WriteSeed(const std::vector<fs::path>& files, const fs::path& seed, char selector) {
    CKonfaConfig settings;
    std::u16string paths[3];
    for (size_t i = 0; i < files.size(); ++i) {
        paths[i] = ondrix::platform::Utf8ToUtf16(files[i].string());
    }
    const fs::path xml = seed.string() + ".xml";
    try {
        LocalFileReportSource source(paths, files.size() == 3, settings);
        CReportGenerator_FileComparison_XML generator(source, settings);
        generator.SetOutputEncoding(GetEncoding(65001, false));
        generator.SetWriter(std::make_shared<ReportFileWriter_RAW>(
            ondrix::platform::Utf8ToUtf16(xml.string()), u"text/xml", u""));
        CSilentReportProgress progress;
        if (!generator.Generate(progress)) {
            std::fprintf(stderr, "report_seed_writer: %s\n",
                         ondrix::platform::Utf16ToUtf8(progress.errorText).c_str());
            return false;
        }
    } catch (...) {
        std::fprintf(stderr, "report_seed_writer: the report of %s failed\n", files[0].c_str());
        return false;
    }
    std::ifstream in(xml, std::ios::binary);
    std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    fs::remove(xml);
    std::ofstream(seed, std::ios::binary) << selector << document;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: report_seed_writer SOURCE_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(argv[1])) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    const fs::path out = argv[2];
    fs::create_directories(out);
    bool written = true;
    for (size_t i = 0; i + 1 < files.size(); ++i) {
        // Encodings and line endings in turn: UTF-8, UTF-16, code page 1252, 932; LF, CR LF, CR.
        const char selector = static_cast<char>((i % 4) | ((i % 3) << 2));
        written &= WriteSeed({files[i], files[i + 1]}, out / ("pair-" + std::to_string(i)), selector);
    }
    if (files.size() >= 3) {
        written &= WriteSeed({files[0], files[1], files[2]}, out / "three-way", 0);
    }
    return written ? 0 : 1;
}
