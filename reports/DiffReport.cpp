/*
 * Writes the comparison of two files as a text diff in normal, context or unified format. Generate
 * runs GenerateDiff, which walks the list of change blocks between the two sides. For the normal
 * format each block goes straight to WriteNormalChange; for the other two WriteHunks groups
 * neighbouring blocks with their context lines and WriteHunk prints each group. All of them append
 * to the shared buffer m_text, which is encoded into the writer whenever it grows large enough and
 * once more at the end. Line positions are zero-based, half-open ranges until the Format functions
 * turn them into the numbers a diff shows.
 */
#include "reports/DiffReport.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/MessageFormatter.h"
#include "reports/ReportWriting.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

#include <algorithm>

namespace ondrix::konfa {

using engine::ChangeRecord;
using engine::DiffConstants;
using engine::LineState;

namespace {

// Threshold in UTF-16 units, not bytes. It is tested after a whole line has been added, so the
// buffer can grow past it by the length of that line.
constexpr size_t kFlushUnits = 1 << 15;

// Digits come out lowest first and are inserted at the front. The do-while loop makes 0 give "0"
// instead of an empty text.
std::u16string Number(uint64_t value) {
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return text;
}

} // namespace

// With first = a + 1: "first,b" for several lines, "first" for one; an empty range names the line
// before it (a).
std::u16string FormatNormalRange(uint64_t a, uint64_t b) {
    // The range is [a, b), counted from zero: (4, 7) gives "5,7", (4, 5) gives "5" and the empty
    // (4, 4) gives "4".
    if (b <= a) {
        return Number(a);
    }
    return a + 1 < b ? Number(a + 1) + u"," + Number(b) : Number(b);
}

// Shows first and last line: (4, 7) gives "5,7". An empty range needs no case of its own, because
// Number(b) is then already the line before it: (4, 4) gives "4".
std::u16string FormatContextRange(uint64_t a, uint64_t b) {
    return a + 1 < b ? Number(a + 1) + u"," + Number(b) : Number(b);
}

// The second number is a count, not the last line: (4, 7) gives "5,3". A single line leaves the
// count out, (4, 5) giving "5", and an empty range must state it, (4, 4) giving "4,0".
std::u16string FormatUnifiedRange(uint64_t a, uint64_t b) {
    if (b <= a) {
        return Number(a) + u",0";
    }
    return a + 1 < b ? Number(a + 1) + u"," + Number(b - a) : Number(b);
}

CReportGenerator_FileComparison_Diff::CReportGenerator_FileComparison_Diff(const IReportSource& reportSource,
                                                                           const CKonfaConfig& configuration)
    : CReportGenerator_FileComparison(reportSource, configuration) {
    includeContext = configuration.longs[longsetting::kReportDiff_IncludeContext] != 0;
    unifiedFormat = configuration.longs[longsetting::kReportDiff_UnifiedFormat] != 0;
    SetContextLines(configuration.longs[longsetting::kReportDiff_ContextLines]);
    writer = std::make_shared<ReportFileWriter_RAW>(base::MessageFormatter(IDS_REPORT_DIFF_FILE_NAME).Str(),
                                                    u"text/plain", encoding->GetCharsetName());
}

std::u16string CReportGenerator_FileComparison_Diff::GetName() const {
    return base::MessageFormatter(IDS_REPORT_DIFF_NAME).Str();
}

// Stores the same three settings the constructor reads, so a generator made later from this
// configuration starts with these choices.
void CReportGenerator_FileComparison_Diff::SaveSettings(CKonfaConfig& configuration) const {
    configuration.SetLong(longsetting::kReportDiff_IncludeContext, includeContext ? 1 : 0);
    configuration.SetLong(longsetting::kReportDiff_UnifiedFormat, unifiedFormat ? 1 : 0);
    configuration.SetLong(longsetting::kReportDiff_ContextLines, contextLines);
}

bool CReportGenerator_FileComparison_Diff::Generate(CReportProgress& progress) {
    return RunGuarded(progress, [this, &progress] { GenerateDiff(progress); });
}

// The buffer is cleared after encoding, so text already handed to the writer is not written twice.
void CReportGenerator_FileComparison_Diff::Flush() {
    EncodeToWriter(m_text, *encoding, *writer);
    m_text.clear();
}

void CReportGenerator_FileComparison_Diff::FlushWhenFull() {
    if (m_text.size() >= kFlushUnits) {
        Flush();
    }
}

void CReportGenerator_FileComparison_Diff::WriteStringLine(std::u16string_view text) {
    m_text += text;
    m_text += LineEnding();
}

void CReportGenerator_FileComparison_Diff::WriteLine(int side, uint64_t index, std::u16string_view prefix) {
    const engine::Line& line = LineOf(side, index);
    m_text += prefix;
    m_text += line.text.view();
    // A line's text includes its own line ending, so one is added only where the file's last line
    // has none. The marker that follows tells patch that the ending is not part of the file.
    if (line.GetLineEndingLength() == 0) {
        m_text += LineEnding();
        m_text += u"\\ No newline at end of file";
        m_text += LineEnding();
    }
    FlushWhenFull();
}

void CReportGenerator_FileComparison_Diff::WriteLines(int side, uint64_t first, uint64_t end,
                                                      std::u16string_view prefix) {
    for (uint64_t n = first; n < end; ++n) {
        WriteLine(side, n, prefix);
    }
}

void CReportGenerator_FileComparison_Diff::GenerateDiff(CReportProgress& progress) {
    // Drops text that an earlier, cancelled run may have left in the buffer.
    m_text.clear();
    // The output exists, empty, also when the files do not differ. No byte-order mark: patch would take
    // it for part of the first line.
    writer->Write("", 0);
    const engine::ChangeList& blocks = diffTextLines.changes[0];
    // Blocks can exist and still all count as unchanged; the report then stays empty, without even
    // the two file header lines.
    const bool differs = std::any_of(blocks.begin(), blocks.end(), [](const ChangeRecord& block) {
        return block.GetReportState() != DiffConstants::Unchanged;
    });
    if (differs) {
        if (unifiedFormat || includeContext) {
            WriteHunks(progress);
        } else {
            for (size_t i = 0; i < blocks.size(); ++i) {
                progress.SetProgress(0, static_cast<int>(i * 100 / blocks.size()), u"");
                if (progress.IsCancelled()) {
                    // Cancelling leaves the loops by exception, so the final Flush is skipped and
                    // buffered text is not written.
                    throw ReportCancelled{};
                }
                WriteNormalChange(blocks[i]);
            }
        }
    }
    Flush();
}

void CReportGenerator_FileComparison_Diff::WriteNormalChange(const ChangeRecord& block) {
    const uint64_t s0 = block.start[0];
    const uint64_t c0 = block.count[0];
    const uint64_t s1 = block.start[1];
    const uint64_t c1 = block.count[1];
    // The letter between the ranges tells how to turn the first file into the second. With both
    // starts at 4, two inserted lines give "4a5,6", two removed lines "5,6d4", and one line
    // changed into two "5c5,6". The side without lines is passed as an empty range and so names
    // the line before the change.
    switch (block.GetReportState()) {
    case DiffConstants::Changed:
        WriteStringLine(FormatNormalRange(s0, s0 + c0) + u"c" + FormatNormalRange(s1, s1 + c1));
        WriteLines(0, s0, s0 + c0, u"< ");
        WriteStringLine(u"---");
        WriteLines(1, s1, s1 + c1, u"> ");
        break;
    case DiffConstants::Inserted:
        WriteStringLine(FormatNormalRange(s0, s0) + u"a" + FormatNormalRange(s1, s1 + c1));
        WriteLines(1, s1, s1 + c1, u"> ");
        break;
    case DiffConstants::Removed:
        WriteStringLine(FormatNormalRange(s0, s0 + c0) + u"d" + FormatNormalRange(s1, s1));
        WriteLines(0, s0, s0 + c0, u"< ");
        break;
    default:
        break;
    }
}

void CReportGenerator_FileComparison_Diff::WriteHunks(CReportProgress& progress) {
    const bool unified = unifiedFormat;
    for (int side = 0; side < 2; ++side) {
        // "---" marks the first file in the unified format but the second one in the context
        // format.
        const char16_t* marker = unified ? (side == 0 ? u"---" : u"+++") : (side == 0 ? u"***" : u"---");
        WriteStringLine(std::u16string(marker) + u" " + WithoutCredentials(source.GetUrl(side)) + u"\t" +
                        base::FormatUtcTimestamp(source.GetModificationTime(side)));
    }
    const engine::ChangeList& blocks = diffTextLines.changes[0];
    const size_t n = blocks.size();
    const uint64_t k = static_cast<uint64_t>(contextLines);
    // Gives how many lines of an unchanged block to skip so that its last k remain as context:
    // with k = 3, a block of 10 skips 7 and a block of 2 skips none.
    auto tail = [k](uint64_t count) { return count > k ? count - k : 0; };

    // A hunk is described by its first block with the offset `start` into it, and its last block
    // with the line count `end` taken from it, one value for each side.
    size_t hunkFirst = 0;
    uint64_t start[2] = {0, 0};
    uint64_t end[2] = {0, 0};
    size_t walkFrom = 0;
    // A leading unchanged block only supplies the context before the first change, so the walk
    // starts after it. When the file begins with a change, the offsets stay 0 and the hunk starts
    // at the first line.
    if (n >= 2 && blocks[0].GetReportState() == DiffConstants::Unchanged) {
        walkFrom = 1;
        start[0] = tail(blocks[0].count[0]);
        start[1] = tail(blocks[0].count[1]);
    }
    bool pending = false;
    for (size_t h = walkFrom; h < n; ++h) {
        progress.SetProgress(0, static_cast<int>(h * 100 / n), u"");
        if (progress.IsCancelled()) {
            throw ReportCancelled{};
        }
        const ChangeRecord& block = blocks[h];
        // Copies: the record is packed, and std::min and std::max take references.
        const uint64_t count0 = block.count[0];
        const uint64_t count1 = block.count[1];
        if (block.GetReportState() != DiffConstants::Unchanged) {
            // A changed block belongs to the hunk in full, so if it is the last one, the hunk ends
            // where the block ends.
            end[0] = count0;
            end[1] = count1;
            pending = true;
        } else if (std::max(count0, count1) > 2 * k) {
            // More than 2k unchanged lines separate two hunks: the first k close the current one
            // and the last k open the next. With k = 3, a gap of 7 lines splits and leaves one
            // line out, while a gap of 6 is kept whole inside one hunk.
            end[0] = std::min(k, count0);
            end[1] = std::min(k, count1);
            // Without this test a long unchanged block with no change before it would produce a
            // hunk of pure context.
            if (pending) {
                WriteHunk(hunkFirst, start, h, end);
            }
            hunkFirst = h;
            start[0] = tail(count0);
            start[1] = tail(count1);
            pending = false;
        } else {
            // This end matters only if no block follows, where it limits the closing context to k
            // lines. Otherwise a later block overwrites it, and WriteHunk prints this one in full.
            end[0] = std::min(k, count0);
            end[1] = std::min(k, count1);
        }
    }
    // Writes the hunk still open when the blocks run out; one closed by a long unchanged block has
    // been written already.
    if (pending) {
        WriteHunk(hunkFirst, start, n - 1, end);
    }
    progress.SetProgress(0, 100, u"");
}

void CReportGenerator_FileComparison_Diff::WriteHunk(size_t first, const uint64_t start[2], size_t last,
                                                     const uint64_t end[2]) {
    const engine::ChangeList& blocks = diffTextLines.changes[0];
    const uint64_t d = blocks[first].start[0] + start[0];
    const uint64_t f = blocks[last].start[0] + end[0];
    const uint64_t e = blocks[first].start[1] + start[1];
    const uint64_t q = blocks[last].start[1] + end[1];
    if (unifiedFormat) {
        WriteStringLine(u"@@ -" + FormatUnifiedRange(d, f) + u" +" + FormatUnifiedRange(e, q) + u" @@");
        for (size_t b = first; b <= last; ++b) {
            const ChangeRecord& block = blocks[b];
            // Only the first and last block are clipped by the hunk's offsets; those between run
            // over their full count. If the hunk is a single block, both limits apply to it.
            const uint64_t from0 = block.start[0] + (b == first ? start[0] : 0);
            const uint64_t from1 = block.start[1] + (b == first ? start[1] : 0);
            const uint64_t to0 = block.start[0] + (b == last ? end[0] : block.count[0]);
            const uint64_t to1 = block.start[1] + (b == last ? end[1] : block.count[1]);
            const LineState state = block.GetReportState();
            if (state == DiffConstants::Unchanged) {
                // Context is printed once, from the first file, the one a patch is applied to.
                WriteLines(0, from0, to0, u" ");
                continue;
            }
            // A changed block passes both tests, giving its old lines first and then the new ones.
            if (state == DiffConstants::Changed || state == DiffConstants::Removed) {
                WriteLines(0, from0, to0, u"-");
            }
            if (state == DiffConstants::Changed || state == DiffConstants::Inserted) {
                WriteLines(1, from1, to1, u"+");
            }
        }
        return;
    }
    // Indexed directly by a line's state, so the order of the prefixes must follow the numeric
    // values of those states.
    static const char16_t* const prefixes[4] = {u"  ", u"! ", u"+ ", u"- "};
    WriteStringLine(u"***************");
    WriteStringLine(u"*** " + FormatContextRange(d, f) + u" ****");
    // The context format prints the whole range of each file in turn, also when one side has no
    // changed line. The first file's lines are marked by their state against the next file, the
    // second's by their state against the previous one.
    for (uint64_t i = d; i < f; ++i) {
        WriteLine(0, i, prefixes[LineOf(0, i).GetStateAgainstNext()]);
    }
    WriteStringLine(u"--- " + FormatContextRange(e, q) + u" ----");
    for (uint64_t i = e; i < q; ++i) {
        WriteLine(1, i, prefixes[LineOf(1, i).GetStateAgainstPrevious()]);
    }
}

} // namespace ondrix::konfa
