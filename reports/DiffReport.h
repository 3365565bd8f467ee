// A two-way text comparison as diff text in the normal, context or unified style.
#pragma once

#include "reports/ReportGenerator.h"

#include <string_view>
#include <vector>

namespace ondrix::konfa {

// A two-way text comparison as diff text in the normal, context or unified style, which GNU patch
// applies to rebuild the second file byte for byte: every compared line keeps its own bytes (written in
// the encoding its side was read with, bytes that did not decode as they were read; sides read as
// UTF-16 or UTF-32 in the report's encoding), a side's byte-order mark starts its first line and a
// byte-order mark that differs makes the first line differ, and every line keeps its ending; command,
// header and hunk lines take the report's, and a last line without LF is followed by an LF and "\ No
// newline at end of file". Hunks are made of LF-ended lines: a change that touches a line ending in a lone CR
// takes in the whole physical line holding it. The text has no byte-order mark of its own; equal
// files give an empty report.
class CReportGenerator_FileComparison_Diff : public CReportGenerator_FileComparison {
public:
    // Options from the settings ReportDiff_IncludeContext, ReportDiff_UnifiedFormat and
    // ReportDiff_ContextLines.
    CReportGenerator_FileComparison_Diff(const IReportSource& source, const CKonfaConfig& settings);

    bool Generate(CReportProgress& progress) override;
    std::u16string GetName() const override;
    std::u16string GetTypeKey() const override { return u"diff"; }
    bool SupportsThreeWay() const override { return false; }
    void AddOptionsPage(IReportOptionsPages& dialog) override { AddOptionsPageTo(dialog, reportpage::kDiff); }
    std::u16string GetPageTitle() const override;
    uint32_t GetFileFilterId() const override { return stringid::kReportDiffFilter; }
    void SaveSettings(CKonfaConfig& settings) const override;

    int32_t GetContextLines() const { return contextLines; }
    bool GetIncludeContext() const { return includeContext; }
    bool GetUnifiedFormat() const { return unifiedFormat; }
    void SetContextLines(int32_t lines) { contextLines = lines < 0 ? 0 : lines; }
    void SetIncludeContext(bool include) { includeContext = include; }
    void SetUnifiedFormat(bool unified) { unifiedFormat = unified; }

private:
    // A run of lines of both sides that is either unchanged (the same lines on both sides) or changed,
    // as the report shows it: it starts and ends at physical lines (lines ended by LF, which is all
    // patch knows), so a line that ends in a lone CR travels with the physical line holding it.
    struct Run {
        uint64_t line[2];     // first compared line of each side
        uint64_t lines[2];    // compared lines of each side
        uint64_t physical[2]; // first physical line of each side
        uint64_t physicalLines[2];
        bool changed;
        bool simple; // every compared line of the run is a physical line of its own
    };

    void GenerateDiff(CReportProgress& progress);
    void PrepareSides();
    void BuildRuns();
    bool EndsPhysicalLine(int side, uint64_t index) const;
    // The compared line where the run's physical line at that offset starts (the run's end for its
    // count of physical lines).
    uint64_t LineAtPhysicalOffset(const Run& run, int side, uint64_t offset) const;
    void WriteNormalChange(const Run& run);
    void WriteLines(int side, uint64_t first, uint64_t end, std::u16string_view prefix);
    void AppendLineBytes(int side, uint64_t index);
    void WriteStringLine(std::u16string_view text);
    // Appends the text in the report's encoding.
    void AppendReportText(std::string& out, std::u16string_view text);
    void WriteHunks(CReportProgress& progress);
    void WriteHunk(size_t first, const uint64_t start[2], size_t last, const uint64_t end[2]);
    void FlushWhenFull();
    void Flush();

    bool includeContext = false;
    bool unifiedFormat = false;
    int32_t contextLines = 3;
    std::string m_bytes;
    std::string m_scratch;
    std::string m_lineEnd;
    std::string m_noNewline;
    // Per side: how each compared line ends (0 none, 1 lone CR, 2 LF, 3 CR LF), and whether every
    // line ends a physical line of its own.
    std::vector<uint8_t> m_endings[2];
    bool m_everyLinePhysical[2] = {true, true};
    // The report's encoding writes the characters of plain report texts as their ASCII bytes.
    bool m_plainAsAscii = false;
    uint64_t m_lineCount[2] = {0, 0};
    // Per side: the code page the line bytes are written in (0: the report's), and the byte-order mark
    // the side's first line starts with.
    uint32_t m_codePage[2] = {0, 0};
    bool m_restoreBytes[2] = {false, false};
    std::string m_bom[2];
    // The side is a byte-order mark alone, shown as a line of its own.
    bool m_markOnly[2] = {false, false};
    std::vector<Run> m_runs;
};

// Range texts as GNU diff writes them (1-based; half-open 0-based [a, b) given).
std::u16string FormatNormalRange(uint64_t a, uint64_t b);
std::u16string FormatContextRange(uint64_t a, uint64_t b);
std::u16string FormatUnifiedRange(uint64_t a, uint64_t b);

} // namespace ondrix::konfa
