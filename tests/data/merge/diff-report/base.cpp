// A two-way text comparison as diff text in the normal, context or unified style.
#include "reports/DiffReport.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/CodePageConversion.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "reports/ReportWriting.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <deque>

namespace ondrix::konfa {

using engine::ChangeRecord;
using engine::DiffConstants;
using engine::LineState;

namespace {

constexpr size_t kFlushBytes = 1 << 16;

// The order of the values matters: code tests for >= kLf to ask whether a line ends in LF, alone
// or after CR. A lone CR must stay below it.
enum : uint8_t { kNoEnding = 0, kLoneCr = 1, kLf = 2, kCrLf = 3 };

// Code pages whose units are wider than a byte: their lines are written in the report's encoding.
bool IsWideCodePage(uint32_t codePage) {
    return codePage == 1200 || codePage == 1201 || codePage == 12000 || codePage == 12001;
}

// UTF-8 of the text; an escaped byte (a unit U+DC80..U+DCFF that is not the second half of a pair)
// is written as that byte.
void AppendUtf8RestoringBytes(std::string& out, std::u16string_view text) {
    const size_t n = text.size();
    const size_t old = out.size();
    // At most three bytes a unit (a pair of units makes four).
    out.resize(old + 3 * n);
    char* to = out.data() + old;
    const char16_t* from = text.data();
    size_t i = 0;
    while (i < n) {
        const char32_t unit = from[i];
        // ASCII is by far the shortest path, and it needs no surrogate or escape test.
        if (unit < 0x80) {
            *to++ = static_cast<char>(unit);
            ++i;
            continue;
        }
        char32_t code = unit;
        // A pair makes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        // Testing for pairs first keeps a second half from being taken for an escaped byte.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && from[i + 1] >= 0xDC00 && from[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((unit - 0xD800) << 10) + (from[i + 1] - 0xDC00);
            i += 2;
        } else {
            ++i;
            if (const int byte = base::EscapedByte(static_cast<char16_t>(unit)); byte >= 0) {
                *to++ = static_cast<char>(byte);
                continue;
            }
            // A surrogate that is neither paired nor an escaped byte has no UTF-8 form and becomes
            // the replacement character.
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                code = 0xFFFD;
            }
        }
        if (code < 0x800) {
            *to++ = static_cast<char>(0xC0 | (code >> 6));
            *to++ = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *to++ = static_cast<char>(0xE0 | (code >> 12));
            *to++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *to++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *to++ = static_cast<char>(0xF0 | (code >> 18));
            *to++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *to++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *to++ = static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // Cuts off what the worst-case size left unused.
    out.resize(static_cast<size_t>(to - out.data()));
}

// The characters report texts are made of and that an encoding may write as their ASCII bytes.
constexpr std::u16string_view kPlainCharacters =
    u"\t !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

bool IsPlainCharacter(char16_t c) {
    // Must accept the same characters as kPlainCharacters: PrepareSides tries the encoding on that
    // string, and AppendReportText then relies on the result for whatever passes here.
    return c == u'\t' || (c >= 0x20 && c < 0x7F);
}

std::u16string Number(uint64_t value) {
    std::u16string text;
    // The loop body runs at least once, so that zero gives "0" and not an empty text.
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
    // Both numbers are line numbers: (4, 7) gives "5,7", (4, 5) gives "5", and the empty (4, 4)
    // gives "4".
    if (b <= a) {
        return Number(a);
    }
    return a + 1 < b ? Number(a + 1) + u"," + Number(b) : Number(b);
}

std::u16string FormatContextRange(uint64_t a, uint64_t b) {
    return a + 1 < b ? Number(a + 1) + u"," + Number(b) : Number(b);
}

// Here the second number is a count and not the last line: (4, 7) gives "5,3", (4, 5) gives "5",
// and the empty (4, 4) gives "4,0".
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
    writer =
        std::make_shared<ReportFileWriter_RAW>(base::MessageFormatter(stringid::kReportDiffFileName).Str(),
                                               u"text/plain", encoding->GetCharsetName());
}

std::u16string CReportGenerator_FileComparison_Diff::GetName() const {
    return base::MessageFormatter(stringid::kReportDiffName).Str();
}

void CReportGenerator_FileComparison_Diff::SaveSettings(CKonfaConfig& configuration) const {
    configuration.SetLong(longsetting::kReportDiff_IncludeContext, includeContext ? 1 : 0);
    configuration.SetLong(longsetting::kReportDiff_UnifiedFormat, unifiedFormat ? 1 : 0);
    configuration.SetLong(longsetting::kReportDiff_ContextLines, contextLines);
}

bool CReportGenerator_FileComparison_Diff::Generate(CReportProgress& progress) {
    return RunGuarded(progress, [this, &progress] { GenerateDiff(progress); });
}

void CReportGenerator_FileComparison_Diff::Flush() {
    if (!m_bytes.empty()) {
        writer->Write(m_bytes.data(), m_bytes.size());
        m_bytes.clear();
    }
}

// Called after a compared line has been appended, so the buffer can pass the limit by the length
// of that line.
void CReportGenerator_FileComparison_Diff::FlushWhenFull() {
    if (m_bytes.size() >= kFlushBytes) {
        Flush();
    }
}

// For the report's own words, numbers and prefixes, in the report's encoding; compared lines go
// through AppendLineBytes instead. Needs PrepareSides to have run, which decides whether the quick
// copy may be used.
void CReportGenerator_FileComparison_Diff::AppendReportText(std::string& out, std::u16string_view text) {
    if (m_plainAsAscii && std::all_of(text.begin(), text.end(), IsPlainCharacter)) {
        const size_t old = out.size();
        out.resize(old + text.size());
        std::transform(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(old),
                       [](char16_t c) { return static_cast<char>(c); });
        return;
    }
    m_scratch.clear();
    base::EncodeToCodePage(encoding->codePage, text, m_scratch);
    out += m_scratch;
}

void CReportGenerator_FileComparison_Diff::WriteStringLine(std::u16string_view text) {
    AppendReportText(m_bytes, text);
    m_bytes += m_lineEnd;
}

// A physical line is what patch counts: it ends at LF or at the end of the file. The comparison
// also splits at a lone CR, so one physical line may hold several compared lines.
inline bool CReportGenerator_FileComparison_Diff::EndsPhysicalLine(int side, uint64_t index) const {
    return m_endings[side][index] >= kLf || index + 1 == m_lineCount[side];
}

// Works out what the later steps rely on: the encoded line end and marker, and per side the code
// page, byte-order mark, line count and endings. It must run before BuildRuns and before any text
// is written.
void CReportGenerator_FileComparison_Diff::PrepareSides() {
    m_scratch.clear();
    base::EncodeToCodePage(encoding->codePage, kPlainCharacters, m_scratch);
    // True only if the encoding writes the plain characters as exactly their ASCII bytes. In
    // UTF-16 the result is twice as long, so the comparison fails and the quick copy stays off.
    m_plainAsAscii = std::equal(m_scratch.begin(), m_scratch.end(), kPlainCharacters.begin(),
                                kPlainCharacters.end(), [](char b, char16_t c) { return b == c; });
    m_scratch.clear();
    base::EncodeToCodePage(encoding->codePage, LineEnding(), m_scratch);
    m_lineEnd = m_scratch;
    m_scratch.clear();
    base::EncodeToCodePage(encoding->codePage, u"\\ No newline at end of file", m_scratch);
    m_noNewline = m_scratch + m_lineEnd;
    for (int side = 0; side < 2; ++side) {
        const std::shared_ptr<CharacterEncoding> read = source.GetSideEncoding(side);
        const uint32_t codePage = read ? read->codePage : encoding->codePage;
        // A side is written in the code page it was read with, so that its bytes come out as they
        // were. UTF-16 and UTF-32 sides cannot be mixed into the report and take its encoding.
        m_codePage[side] = IsWideCodePage(codePage) ? encoding->codePage : codePage;
        // Escaped bytes go back to their bytes only in the code page they were read with.
        m_restoreBytes[side] = m_codePage[side] == codePage;
        // A side that is converted to the report's encoding loses its mark, which would mean
        // nothing there.
        m_bom[side] = read && read->bom && !IsWideCodePage(codePage)
                          ? CharacterEncoding::GetBomBytes(codePage)
                          : std::string();
        const engine::LineChunkList& lines = diffTextLines.lines[static_cast<size_t>(side)];
        uint64_t count = 0;
        // The count is the furthest line that a block reaches, not the size of the line list;
        // readChunk leaves out lines beyond it.
        for (const ChangeRecord& block : diffTextLines.changes[0]) {
            count = std::max<uint64_t>(count, block.start[side] + block.count[side]);
        }
        m_lineCount[side] = count;
        std::vector<uint8_t>& endings = m_endings[side];
        endings.assign(count, kNoEnding);
        // Chunk by chunk, on parallel tasks where the comparison used them: reading every line's
        // ending touches all the text.
        const auto& entries = lines.entries;
        // Atomic because chunks may be read at the same time. The endings need no lock, since a
        // chunk writes only to the indexes of its own lines.
        std::atomic<uint64_t> lfEnded{0};
        auto readChunk = [&entries, &endings, &lfEnded, count](size_t e) {
            const auto& chunk = *entries[e].chunk;
            const uint64_t first = entries[e].firstIndex;
            if (first >= count) {
                return;
            }
            // The last chunk may reach past the count: with first 8, a size of 4 and a count of
            // 10, two lines are read.
            const uint64_t size = std::min<uint64_t>(chunk.Size(), count - first);
            uint64_t ended = 0;
            for (uint64_t j = 0; j < size; ++j) {
                const engine::Line& line = chunk[j];
                switch (line.GetLineEndingLength()) {
                case 2:
                    endings[first + j] = kCrLf;
                    ++ended;
                    break;
                case 1:
                    if (line.text[line.text.size() - 1] == u'\r') {
                        endings[first + j] = kLoneCr;
                    } else {
                        endings[first + j] = kLf;
                        ++ended;
                    }
                    break;
                default:
                    break;
                }
            }
            lfEnded += ended;
        };
        // Both ways finish the chunks before the total is used below. Endings LF, LF, none give 2
        // + 1 = 3 of 3, so compared and physical lines are the same there; LF, CR, LF give 2 of 3,
        // and BuildRuns must join lines.
        if (diffTextLines.parallelTasks && entries.size() > 1) {
            tbb::parallel_for(size_t{0}, entries.size(), readChunk);
        } else {
            for (size_t e = 0; e < entries.size(); ++e) {
                readChunk(e);
            }
        }
        // The last line ends its physical line whatever its ending.
        m_everyLinePhysical[side] = count == 0 || lfEnded + (endings[count - 1] < kLf ? 1 : 0) == count;
    }
}

// The runs of the report. Lines of changed blocks are changed; so is every line of a physical line
// that holds a changed line, an unchanged line whose partner is changed or ends its physical line
// where the other does not, the line before an insertion into the middle of a physical line, and the
// first lines when the byte-order marks differ. The rest pairs up physical line for physical line.
void CReportGenerator_FileComparison_Diff::BuildRuns() {
    // Works in four steps: mark the first lines, spread the marks through physical lines and
    // partners, cut the blocks into runs, and count the physical lines before and in each run.
    const engine::ChangeList& blocks = diffTextLines.changes[0];
    // Per line: bit 0 changed, bit 1 its physical line is all changed.
    std::vector<uint8_t> changed[2];
    // Lines to look at: fill their physical line (when asked) and change their partner.
    struct Work {
        int side;
        uint64_t index;
        bool fill;
    };
    std::vector<Work> work;
    // Stays false when no mark had to be spread; the blocks then become runs just as they are.
    bool widened = false;
    for (int side = 0; side < 2; ++side) {
        changed[side].assign(m_lineCount[side], 0);
    }
    // Queues a line only when it first turns changed. Marks are never taken back, so the spreading
    // below comes to an end.
    auto mark = [&changed, &work](int side, uint64_t index, bool fill) {
        if (!(changed[side][index] & 1)) {
            changed[side][index] |= 1;
            work.push_back(Work{side, index, fill});
        }
    };
    for (const ChangeRecord& block : blocks) {
        const uint64_t start[2] = {block.start[0], block.start[1]};
        const uint64_t count[2] = {block.count[0], block.count[1]};
        if (block.GetReportState() == DiffConstants::Unchanged) {
            // With one compared line to a physical line on both sides, partners can differ in this
            // way nowhere, and the line by line check is spared.
            if (m_everyLinePhysical[0] && m_everyLinePhysical[1]) {
                continue;
            }
            // Partners that end their physical lines differently (one in a lone CR, the other in LF,
            // as an engine told to ignore line endings pairs them) cannot stand as one context line.
            for (uint64_t k = 0; k < count[0] && k < count[1]; ++k) {
                if (EndsPhysicalLine(0, start[0] + k) != EndsPhysicalLine(1, start[1] + k)) {
                    mark(0, start[0] + k, true);
                    mark(1, start[1] + k, true);
                }
            }
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            for (uint64_t k = 0; k < count[side]; ++k) {
                // Set directly and not through mark: partner finds nothing for a line of a changed
                // block, so there is no partner to queue.
                changed[side][start[side] + k] |= 1;
            }
            if (count[side] != 0) {
                // Only the physical lines at the block's two ends can reach beyond it.
                const uint64_t last = start[side] + count[side] - 1;
                if (start[side] > 0 && !EndsPhysicalLine(side, start[side] - 1)) {
                    work.push_back(Work{side, start[side], true});
                }
                if (!EndsPhysicalLine(side, last)) {
                    work.push_back(Work{side, last, true});
                }
            } else if (start[side] > 0 && !EndsPhysicalLine(side, start[side] - 1)) {
                // This side has no lines in the block, but the other side's lines go into the
                // middle of a physical line here. That line differs as a whole, so its part before
                // the gap is marked.
                mark(side, start[side] - 1, true);
            }
        }
    }
    if (m_bom[0] != m_bom[1]) {
        for (int side = 0; side < 2; ++side) {
            if (m_lineCount[side] > 0) {
                mark(side, 0, true);
            }
        }
    }
    // The partner of an unchanged line.
    auto partner = [&blocks](int side, uint64_t index, uint64_t& other) {
        auto it = std::upper_bound(blocks.begin(), blocks.end(), index,
                                   [side](uint64_t i, const ChangeRecord& b) { return i < b.start[side]; });
        while (it != blocks.begin()) {
            --it;
            if (it->count[side] != 0) {
                break;
            }
        }
        // No partner exists in a changed block, outside the block found, or where the other side
        // of the block is shorter.
        if (it == blocks.end() || it->GetReportState() != DiffConstants::Unchanged ||
            index < it->start[side] || index >= it->start[side] + it->count[side] ||
            index - it->start[side] >= it->count[1 - side]) {
            return false;
        }
        other = it->start[1 - side] + (index - it->start[side]);
        return true;
    };
    // A last line without an ending cannot stand as a context line for one that has an ending (an
    // engine told to ignore line endings pairs them): patch could neither add nor take away the LF.
    for (int side = 0; side < 2; ++side) {
        // Wraps round for a side without lines; the count is tested first below, so the value is
        // not used then.
        const uint64_t last = m_lineCount[side] - 1;
        uint64_t other = 0;
        if (m_lineCount[side] > 0 && m_endings[side][last] == kNoEnding && !(changed[side][last] & 1) &&
            partner(side, last, other) && m_endings[1 - side][other] != kNoEnding) {
            mark(side, last, true);
        }
    }
    while (!work.empty()) {
        widened = true;
        const Work item = work.back();
        work.pop_back();
        const int side = item.side;
        // Bit 1 keeps a physical line of many compared lines from being walked again for each of
        // them.
        if (item.fill && !(changed[side][item.index] & 2)) {
            uint64_t first = item.index;
            while (first > 0 && !EndsPhysicalLine(side, first - 1)) {
                --first;
            }
            for (uint64_t i = first;; ++i) {
                // Queued without fill: this walk already covers the physical line, and only the
                // partner is still to be marked.
                mark(side, i, false);
                changed[side][i] |= 2;
                if (EndsPhysicalLine(side, i)) {
                    break;
                }
            }
        }
        uint64_t other = 0;
        if (partner(side, item.index, other)) {
            mark(1 - side, other, true);
        }
    }

    m_runs.clear();
    uint64_t physical[2] = {0, 0};
    auto add = [this](const uint64_t line[2], const uint64_t lines[2], bool isChanged) {
        if (lines[0] == 0 && lines[1] == 0) {
            return;
        }
        // Neighbouring changed blocks become one run, so they are reported as a single change. The
        // physical fields are filled in at the end of BuildRuns.
        if (isChanged && !m_runs.empty() && m_runs.back().changed) {
            Run& run = m_runs.back();
            run.lines[0] += lines[0];
            run.lines[1] += lines[1];
        } else {
            m_runs.push_back(Run{{line[0], line[1]}, {lines[0], lines[1]}, {0, 0}, {0, 0}, isChanged, true});
        }
    };
    for (const ChangeRecord& block : blocks) {
        const uint64_t start[2] = {block.start[0], block.start[1]};
        const uint64_t count[2] = {block.count[0], block.count[1]};
        if (block.GetReportState() != DiffConstants::Unchanged || !widened) {
            add(start, count, block.GetReportState() != DiffConstants::Unchanged);
            continue;
        }
        // An unchanged block splits where its lines turn changed or back.
        uint64_t from = 0;
        const uint64_t n = std::min(count[0], count[1]);
        // Side 0 alone decides, as the spreading has given partners the same state. Ten lines of
        // which 3 and 4 are changed give runs of 3, 2 and 5 lines.
        while (from < n) {
            const bool state = (changed[0][start[0] + from] & 1) != 0;
            uint64_t to = from + 1;
            while (to < n && ((changed[0][start[0] + to] & 1) != 0) == state) {
                ++to;
            }
            const uint64_t at[2] = {start[0] + from, start[1] + from};
            const uint64_t size[2] = {to - from, to - from};
            add(at, size, state);
            from = to;
        }
    }
    // A file that is only a byte-order mark has no line to carry it: a line of its own, without an
    // ending, stands for it when the report has anything to say.
    const bool anyChange =
        std::any_of(m_runs.begin(), m_runs.end(), [](const Run& run) { return run.changed; });
    for (int side = 0; side < 2; ++side) {
        m_markOnly[side] = false;
        if (!m_bom[side].empty() && m_lineCount[side] == 0 && (anyChange || m_bom[0] != m_bom[1])) {
            // The other side's lines, if any, are all in one changed run.
            if (m_runs.empty()) {
                m_runs.push_back(Run{{0, 0}, {0, 0}, {0, 0}, {0, 0}, true, true});
            }
            m_markOnly[side] = true;
            // The side now counts one line without an ending, which EndsPhysicalLine takes as a
            // physical line and WriteLines follows with the no-newline marker. m_markOnly tells
            // AppendLineBytes that there is no text to look up.
            m_runs.front().lines[side] = 1;
            m_lineCount[side] = 1;
            m_endings[side].assign(1, kNoEnding);
        }
    }
    for (Run& run : m_runs) {
        for (int side = 0; side < 2; ++side) {
            // The number of physical lines before the run, from which the line numbers in the
            // report are made.
            run.physical[side] = physical[side];
            uint64_t ends = run.lines[side];
            if (!m_everyLinePhysical[side]) {
                ends = 0;
                for (uint64_t i = run.line[side]; i < run.line[side] + run.lines[side]; ++i) {
                    ends += EndsPhysicalLine(side, i) ? 1 : 0;
                }
            }
            run.physicalLines[side] = ends;
            // One compared line to a physical line on both sides, which lets LineAtPhysicalOffset
            // simply add.
            run.simple = run.simple && ends == run.lines[side];
            physical[side] += ends;
        }
    }
}

uint64_t CReportGenerator_FileComparison_Diff::LineAtPhysicalOffset(const Run& run, int side,
                                                                    uint64_t offset) const {
    if (run.simple || offset == 0) {
        return run.line[side] + offset;
    }
    if (offset >= run.physicalLines[side]) {
        return run.line[side] + run.lines[side];
    }
    uint64_t i = run.line[side];
    for (uint64_t seen = 0; seen < offset; ++i) {
        seen += EndsPhysicalLine(side, i) ? 1 : 0;
    }
    return i;
}

void CReportGenerator_FileComparison_Diff::AppendLineBytes(int side, uint64_t index) {
    if (index == 0) {
        m_bytes += m_bom[side];
    }
    if (m_markOnly[side]) {
        return;
    }
    const std::u16string_view text = LineOf(side, index).text.view();
    if (m_codePage[side] == 65001) {
        // Only a side that was read as UTF-8 has its escaped bytes put back here; one converted
        // from UTF-16 goes through the general encoder.
        if (m_restoreBytes[side]) {
            AppendUtf8RestoringBytes(m_bytes, text);
            return;
        }
    }
    m_scratch.clear();
    base::EncodeToCodePage(m_codePage[side], text, m_scratch, false, {}, nullptr, false,
                           m_restoreBytes[side]);
    m_bytes += m_scratch;
}

// Each physical line of the range after the prefix, its compared lines with their own endings; a last
// line without LF is followed by the report's line ending and the no-newline marker.
void CReportGenerator_FileComparison_Diff::WriteLines(int side, uint64_t first, uint64_t end,
                                                      std::u16string_view prefixText) {
    if (first >= end) {
        return;
    }
    std::string prefix;
    AppendReportText(prefix, prefixText);
    // The prefix goes before a physical line only. Compared lines that follow a lone CR continue
    // the line, and a prefix there would become part of the text.
    bool lineStart = true;
    for (uint64_t n = first; n < end; ++n) {
        if (lineStart) {
            m_bytes += prefix;
        }
        AppendLineBytes(side, n);
        lineStart = EndsPhysicalLine(side, n);
        // Only the last line of a side can end its physical line without LF. The line end is
        // needed first, so that the marker stands on a line of its own.
        if (lineStart && m_endings[side][n] < kLf) {
            m_bytes += m_lineEnd;
            m_bytes += m_noNewline;
        }
        FlushWhenFull();
    }
}

void CReportGenerator_FileComparison_Diff::GenerateDiff(CReportProgress& progress) {
    m_bytes.clear();
    // The output exists, empty, also when the files do not differ. No byte-order mark: patch would take
    // it for part of the first line.
    writer->Write("", 0);
    // The order is fixed: BuildRuns reads the endings, counts and marks that PrepareSides
    // collects.
    PrepareSides();
    BuildRuns();
    const bool differs =
        std::any_of(m_runs.begin(), m_runs.end(), [](const Run& run) { return run.changed; });
    if (differs) {
        if (unifiedFormat || includeContext) {
            WriteHunks(progress);
        } else {
            for (size_t i = 0; i < m_runs.size(); ++i) {
                progress.SetProgress(0, static_cast<int>(i * 100 / m_runs.size()), u"");
                if (progress.IsCancelled()) {
                    // Leaves through RunGuarded, inside which Generate runs this method.
                    throw ReportCancelled{};
                }
                WriteNormalChange(m_runs[i]);
            }
        }
    }
    Flush();
}

// The numbers in the command line count physical lines, while the text is fetched by compared
// lines; the two differ where a lone CR splits a line. With 4 lines before it, two lines replaced
// by one give "5,6c5".
void CReportGenerator_FileComparison_Diff::WriteNormalChange(const Run& run) {
    if (!run.changed) {
        return;
    }
    const uint64_t s0 = run.physical[0];
    const uint64_t c0 = run.physicalLines[0];
    const uint64_t s1 = run.physical[1];
    const uint64_t c1 = run.physicalLines[1];
    const uint64_t end0 = run.line[0] + run.lines[0];
    const uint64_t end1 = run.line[1] + run.lines[1];
    if (c0 != 0 && c1 != 0) {
        WriteStringLine(FormatNormalRange(s0, s0 + c0) + u"c" + FormatNormalRange(s1, s1 + c1));
        WriteLines(0, run.line[0], end0, u"< ");
        WriteStringLine(u"---");
        WriteLines(1, run.line[1], end1, u"> ");
    } else if (c1 != 0) {
        WriteStringLine(FormatNormalRange(s0, s0) + u"a" + FormatNormalRange(s1, s1 + c1));
        WriteLines(1, run.line[1], end1, u"> ");
    } else if (c0 != 0) {
        // The new side names the line before the gap: "5,6d4".
        WriteStringLine(FormatNormalRange(s0, s0 + c0) + u"d" + FormatNormalRange(s1, s1));
        WriteLines(0, run.line[0], end0, u"< ");
    }
}

// Walks the runs once and gathers changes that lie close together into a hunk, from hunkFirst at
// offset start to the current run at offset end. Offsets count physical lines within their run.
void CReportGenerator_FileComparison_Diff::WriteHunks(CReportProgress& progress) {
    const bool unified = unifiedFormat;
    for (int side = 0; side < 2; ++side) {
        const char16_t* marker = unified ? (side == 0 ? u"---" : u"+++") : (side == 0 ? u"***" : u"---");
        WriteStringLine(std::u16string(marker) + u" " + WithoutCredentials(source.GetUrl(side)) + u"\t" +
                        base::FormatUtcTimestamp(source.GetModificationTime(side)));
    }
    const size_t n = m_runs.size();
    const uint64_t k = static_cast<uint64_t>(contextLines);
    // The offset at which the last k lines begin: with k = 3, ten lines give 7 and two lines give
    // 0.
    auto tail = [k](uint64_t count) { return count > k ? count - k : 0; };

    size_t hunkFirst = 0;
    uint64_t start[2] = {0, 0};
    uint64_t end[2] = {0, 0};
    size_t walkFrom = 0;
    // Unchanged lines at the top of the file serve only as context before the first change, so the
    // walk starts after them.
    if (n >= 2 && !m_runs[0].changed) {
        walkFrom = 1;
        start[0] = tail(m_runs[0].physicalLines[0]);
        start[1] = tail(m_runs[0].physicalLines[1]);
    }
    // True while the hunk being gathered holds a change that has not been written.
    bool pending = false;
    for (size_t h = walkFrom; h < n; ++h) {
        progress.SetProgress(0, static_cast<int>(h * 100 / n), u"");
        if (progress.IsCancelled()) {
            throw ReportCancelled{};
        }
        const Run& run = m_runs[h];
        const uint64_t count0 = run.physicalLines[0];
        const uint64_t count1 = run.physicalLines[1];
        if (run.changed) {
            end[0] = count0;
            end[1] = count1;
            pending = true;
        } else if (std::max(count0, count1) > 2 * k) {
            // More than 2k unchanged lines part two hunks. With k = 3, a run of 7 gives 3 lines to
            // the hunk before and 3 to the next, and one is left out; a run of 6 stays whole
            // inside one hunk.
            end[0] = std::min(k, count0);
            end[1] = std::min(k, count1);
            if (pending) {
                WriteHunk(hunkFirst, start, h, end);
            }
            hunkFirst = h;
            start[0] = tail(count0);
            start[1] = tail(count1);
            pending = false;
        } else {
            // Counts only if this run turns out to be the last. If a change follows, end is set
            // anew and WriteHunk takes this run whole.
            end[0] = std::min(k, count0);
            end[1] = std::min(k, count1);
        }
    }
    // The file ended before a long unchanged run could close the last hunk.
    if (pending) {
        WriteHunk(hunkFirst, start, n - 1, end);
    }
    progress.SetProgress(0, 100, u"");
}

void CReportGenerator_FileComparison_Diff::WriteHunk(size_t first, const uint64_t start[2], size_t last,
                                                     const uint64_t end[2]) {
    // The ranges are half open and count from zero. A first run with 0 lines before it and start
    // 7, and a last run with 12 before it and end 3, give 7 to 15, which the unified header shows
    // as "8,8".
    const uint64_t d = m_runs[first].physical[0] + start[0];
    const uint64_t f = m_runs[last].physical[0] + end[0];
    const uint64_t e = m_runs[first].physical[1] + start[1];
    const uint64_t q = m_runs[last].physical[1] + end[1];
    // The compared lines of each run that the hunk holds, per side.
    auto range = [this, first, last, start, end](size_t b, int side, uint64_t& from, uint64_t& to) {
        const Run& run = m_runs[b];
        // Only the first and last runs are cut; the runs between them are taken whole.
        from = LineAtPhysicalOffset(run, side, b == first ? start[side] : 0);
        to = LineAtPhysicalOffset(run, side, b == last ? end[side] : run.physicalLines[side]);
    };
    uint64_t from[2] = {0, 0};
    uint64_t to[2] = {0, 0};
    if (unifiedFormat) {
        WriteStringLine(u"@@ -" + FormatUnifiedRange(d, f) + u" +" + FormatUnifiedRange(e, q) + u" @@");
        for (size_t b = first; b <= last; ++b) {
            range(b, 0, from[0], to[0]);
            range(b, 1, from[1], to[1]);
            if (!m_runs[b].changed) {
                // Context is printed once, with the text of side 0, even where the comparison
                // passed over differences in side 1.
                WriteLines(0, from[0], to[0], u" ");
                continue;
            }
            WriteLines(0, from[0], to[0], u"-");
            WriteLines(1, from[1], to[1], u"+");
        }
        return;
    }
    WriteStringLine(u"***************");
    WriteStringLine(u"*** " + FormatContextRange(d, f) + u" ****");
    for (size_t b = first; b <= last; ++b) {
        const Run& run = m_runs[b];
        range(b, 0, from[0], to[0]);
        // Lines are "! " where the run has lines on both sides and "- " where the new side has
        // none.
        WriteLines(0, from[0], to[0], !run.changed ? u"  " : run.physicalLines[1] != 0 ? u"! " : u"- ");
    }
    WriteStringLine(u"--- " + FormatContextRange(e, q) + u" ----");
    for (size_t b = first; b <= last; ++b) {
        const Run& run = m_runs[b];
        range(b, 1, from[1], to[1]);
        // Unlike the unified style, the context lines appear a second time here, with the text of
        // side 1. "+ " marks a run that has no lines on the old side.
        WriteLines(1, from[1], to[1], !run.changed ? u"  " : run.physicalLines[0] != 0 ? u"! " : u"+ ");
    }
}

} // namespace ondrix::konfa
