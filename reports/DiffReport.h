#pragma once

#include "reports/ReportGenerator.h"

namespace ondrix::konfa {

// A two-way text comparison as diff text in the normal, context or unified style, which GNU patch
// applies: every compared line keeps its own line ending, command, header and hunk lines take the
// report's, and a last line without an ending is followed by "\ No newline at end of file". The text has
// no byte-order mark; equal files give an empty report.
class CReportGenerator_FileComparison_Diff : public CReportGenerator_FileComparison {
public:
    // Options from the settings ReportDiff_IncludeContext, ReportDiff_UnifiedFormat and
    // ReportDiff_ContextLines.
    CReportGenerator_FileComparison_Diff(const IReportSource& source, const CKonfaConfig& settings);

    bool Generate(CReportProgress& progress) override;
    std::u16string GetName() const override;
    std::u16string GetTypeKey() const override { return u"diff"; }
    bool SupportsThreeWay() const override { return false; }
    void SaveSettings(CKonfaConfig& settings) const override;

    int32_t GetContextLines() const { return contextLines; }
    bool GetIncludeContext() const { return includeContext; }
    bool GetUnifiedFormat() const { return unifiedFormat; }
    void SetContextLines(int32_t lines) { contextLines = lines < 0 ? 0 : lines; }
    void SetIncludeContext(bool include) { includeContext = include; }
    void SetUnifiedFormat(bool unified) { unifiedFormat = unified; }

private:
    void GenerateDiff(CReportProgress& progress);
    void WriteNormalChange(const engine::ChangeRecord& block);
    void WriteLines(int side, uint64_t first, uint64_t end, std::u16string_view prefix);
    void WriteLine(int side, uint64_t index, std::u16string_view prefix);
    void WriteStringLine(std::u16string_view text);
    void WriteHunks(CReportProgress& progress);
    void WriteHunk(size_t first, const uint64_t start[2], size_t last, const uint64_t end[2]);
    void FlushWhenFull();
    void Flush();

    bool includeContext = false;
    bool unifiedFormat = false;
    int32_t contextLines = 3;
    std::u16string m_text;
};

// Range texts as GNU diff writes them (1-based; half-open 0-based [a, b) given).
std::u16string FormatNormalRange(uint64_t a, uint64_t b);
std::u16string FormatContextRange(uint64_t a, uint64_t b);
std::u16string FormatUnifiedRange(uint64_t a, uint64_t b);

} // namespace ondrix::konfa
