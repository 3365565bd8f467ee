// Helpers for report tests: exact settings, comparing real files and running commands.
#pragma once

// Shared by the report tests: a comparison of files on disk with exact settings, and running tools.

#include "reports/ReportSource.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace konfa::testing {

// Settings under which only identical lines are equal: what diff and patch expect.
inline std::unique_ptr<ondrix::konfa::CKonfaConfig> ExactSettings() {
    auto settings = std::make_unique<ondrix::konfa::CKonfaConfig>();
    settings->longs[ondrix::konfa::longsetting::kIgnWhitespace] = 0;
    settings->longs[ondrix::konfa::longsetting::kIgnoreCase] = 0;
    settings->longs[ondrix::konfa::longsetting::kIgnoreLineEndings] = 0;
    return settings;
}

inline std::unique_ptr<ondrix::konfa::LocalFileReportSource>
CompareFiles(const std::filesystem::path& a, const std::filesystem::path& b,
             const ondrix::konfa::CKonfaConfig& settings) {
    const std::u16string paths[3] = {a.u16string(), b.u16string(), u""};
    return std::make_unique<ondrix::konfa::LocalFileReportSource>(paths, false, settings);
}

// Files compared as a window compares them whose panels have no titles.
class UntitledFileReportSource : public ondrix::konfa::LocalFileReportSource {
public:
    using LocalFileReportSource::LocalFileReportSource;
    std::u16string GetTitle(int) const override { return {}; }
};

// Runs a shell command; its standard output, and the exit status in `status`.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int result = ::pclose(pipe);
    if (status) {
        *status = result;
    }
    return out;
}

} // namespace konfa::testing
