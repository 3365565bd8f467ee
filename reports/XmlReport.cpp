// The XML report of a text comparison.
#include "reports/XmlReport.h"

#include "engine/rules/RegularExpressionOption.h"
#include "engine/text/ChangeRegions.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/DateTime.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "reports/LineExpansion.h"
#include "reports/ReportWriting.h"
#include "settings/ExpressionPresets.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

#include <algorithm>
#include <ctime>

namespace ondrix::konfa {

using engine::DiffConstants;

namespace {

// Upper bound, in UTF-16 units, of the text pieces WriteLineElement puts into one kf:sg element; a
// piece grows by one unit when the cut would fall inside a surrogate pair.
constexpr size_t kPieceUnits = 10;

// Indexed by line or span state, so the order must stay unchanged, changed, inserted, removed. The
// letters form the class names that WriteExtraMetaData defines and WriteLineElement refers to, so
// both must keep using this table.
const char16_t kStateLetters[4] = {u'U', u'C', u'I', u'R'};

// Collects the digits from the lowest up and then appends them in reverse. The do loop makes 0
// come out as "0", and the largest 64-bit value has 20 digits, which the buffer holds.
void AppendNumber(std::u16string& out, uint64_t value) {
    char16_t digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) {
        out += digits[--n];
    }
}

// The current time in UTC, to the second; the milliseconds stay 0. tm counts years from 1900 and
// months from 0, hence the two offsets.
SYSTEMTIME Now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    SYSTEMTIME time{};
    time.wYear = static_cast<uint16_t>(utc.tm_year + 1900);
    time.wMonth = static_cast<uint16_t>(utc.tm_mon + 1);
    time.wDayOfWeek = static_cast<uint16_t>(utc.tm_wday);
    time.wDay = static_cast<uint16_t>(utc.tm_mday);
    time.wHour = static_cast<uint16_t>(utc.tm_hour);
    time.wMinute = static_cast<uint16_t>(utc.tm_min);
    time.wSecond = static_cast<uint16_t>(utc.tm_sec);
    return time;
}

// The settings of a state (0 unchanged, 1 changed, 2 inserted, 3 removed) in colour set 0, 1 or 2.
int StateFontSetting(int set, int state) {
    // Fonts are read from the string settings and colours from the number settings, so the same
    // index in both names different things. Set 1 takes fonts 138 to 141 and set 2 takes 142 to
    // 145.
    return set == 0 ? state : (set == 1 ? 138 : 142) + state;
}
int StateForegroundSetting(int set, int state) {
    return set == 0 ? state : (set == 1 ? 111 : 115) + state;
}
int StateBackgroundSetting(int set, int state) {
    return set == 0 ? 6 + state : (set == 1 ? 119 : 123) + state;
}

// A font setting's text: its size in points, a dot, the face name.
void ParseFontSetting(const std::u16string& text, CssClassStyle& style) {
    // For "12.Courier New" this gives 12 points and the face "Courier New". Text without a dot
    // becomes the face name as a whole, and a missing or zero size becomes 10 points.
    const size_t dot = text.find(u'.');
    int points = 0;
    size_t i = 0;
    // At most four digits are read, which keeps the sum far from overflowing an int.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i < 4; ++i) {
        points = points * 10 + (text[i] - u'0');
    }
    style.points = points > 0 ? points : 10;
    style.fontFamily = dot == std::u16string::npos ? text : text.substr(dot + 1);
}

// File 1 is the middle member even in a two-way comparison, where it holds the second file;
// WriteRowData fills its spans to match.
uint64_t Count(const Span& span, int file) {
    return file == 0 ? span.leftCount : file == 1 ? span.middleCount : span.rightCount;
}
uint64_t Start(const Span& span, int file) {
    return file == 0 ? span.leftStart : file == 1 ? span.middleStart : span.rightStart;
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

} // namespace

// Lays the segments of b over those of a, cutting a at the borders of b and appending the class of
// b where they overlap. With a = 0-4 U, 4-10 C and b = 2-8 I, the result is 0-2 U, 2-4 UI, 4-8 CI,
// 8-10 C. Both lists must be in ascending order, because the scan does not go back.
void FoldSegmentLists(std::list<LineSegment>& a, const std::list<LineSegment>& b) {
    auto scan = a.begin();
    for (const LineSegment& s : b) {
        // An empty segment that sits right at the end of a, or meets an empty list, has nothing to
        // overlap. It is appended with its own class alone.
        if (s.start == s.end && (a.empty() || (a.back().start != a.back().end && a.back().end == s.start))) {
            a.push_back(s);
            scan = a.end();
            continue;
        }
        // The loop has no step of its own: each branch moves the iterator or leaves. std::list
        // keeps iterators and references valid across the insertions below, which the segment
        // reference relies on.
        for (auto it = scan; it != a.end();) {
            LineSegment& segment = *it;
            if (segment.start > s.end) {
                break;
            }
            if (segment.end < s.start) {
                // This segment ends before s, and later segments of b start no earlier, so the
                // next search can begin behind it.
                scan = ++it;
                continue;
            }
            const uint64_t from = std::max(segment.start, s.start);
            const uint64_t to = std::min(segment.end, s.end);
            // The two merely touch, or one of them is empty. A non-empty s passes on without
            // marking anything here.
            if (from >= to) {
                if (s.start != s.end) {
                    scan = ++it;
                    continue;
                }
                auto next = std::next(it);
                // An empty s prefers an empty segment of a at the same position, so that the two
                // marks join into one class instead of standing side by side.
                if (next != a.end() && next->start == next->end && next->start == s.start) {
                    scan = ++it;
                    continue;
                }
            }
            const std::u16string cls = segment.cls;
            // The part before the overlap keeps its old class. An empty s at 5 inside 0-10 U with
            // class R thus leaves 0-5 U, 5-5 UR and 5-10 U.
            if (segment.start < from) {
                a.insert(it, LineSegment{segment.start, from, cls});
            }
            if (to < segment.end) {
                a.insert(std::next(it), LineSegment{to, segment.end, cls});
            }
            segment.start = from;
            segment.end = std::max(from, to);
            segment.cls = cls + s.cls;
            // The next search starts behind the overlap, at the remainder just inserted if there
            // is one, so the joined segment does not receive a third letter.
            scan = std::next(it);
            // s reaches beyond this segment, so its rest is laid over the following ones.
            if (to < s.end) {
                it = scan;
                continue;
            }
            break;
        }
    }
}

// The writer's charset comes from the encoding the base class has set up, so the base must be
// constructed first.
CReportGenerator_FileComparison_XML::CReportGenerator_FileComparison_XML(const IReportSource& reportSource,
                                                                         const CKonfaConfig& configuration)
    : CReportGenerator_FileComparison(reportSource, configuration) {
    writer = std::make_shared<ReportFileWriter_RAW>(
        base::MessageFormatter(stringid::kReportXmlFileName).Str(), u"text/xml", encoding->GetCharsetName());
}

std::u16string CReportGenerator_FileComparison_XML::GetName() const {
    return base::MessageFormatter(stringid::kReportXmlName).Str();
}

std::u16string CReportGenerator_FileComparison_XML::GetPageTitle() const {
    return base::MessageFormatter(stringid::kReportXmlPage).Str();
}

std::u16string CReportGenerator_FileComparison_XML::GetReportTitle() const {
    return base::MessageFormatter(stringid::kReportXmlTitle).Str();
}

// A cancellation leaves WriteRowData as a ReportCancelled exception and passes through this lambda
// into RunGuarded.
bool CReportGenerator_FileComparison_XML::Generate(CReportProgress& progress) {
    return RunGuarded(progress, [this, &progress] { WriteDocument(progress); });
}

void CReportGenerator_FileComparison_XML::WriteDocumentPart(std::u16string& part, bool first, bool) {
    // The document holds no raw CR (line texts carry theirs as elements), so a part boundary never
    // separates a CR from its LF.
    if (first) {
        // The document is built with a declaration of UTF-16; this adjusts it to the output
        // encoding. The declaration must therefore lie entirely within the first part.
        RewriteXmlEncodingDeclaration(part, *encoding);
    }
    // The leading byte order mark is taken off the text here. The view points into part, which
    // must stay unchanged until the copy is done.
    const std::u16string_view text =
        first && !part.empty() && part[0] == 0xFEFF ? std::u16string_view(part).substr(1) : part;
    CopyWithLineEndings(text, lineEndingStyle, *writer, *encoding, first);
}

// Hands the text over once it reaches 65536 units, so a long report is not held in memory as a
// whole. The size is tested between row groups, so a part can be much larger when a single group
// is. With last set, whatever remains is written.
void CReportGenerator_FileComparison_XML::FlushDocument(std::u16string& out, bool last) {
    if (out.size() < (1u << 16) && !last) {
        return;
    }
    WriteDocumentPart(out, m_firstPart, last);
    m_firstPart = false;
    out.clear();
}

void CReportGenerator_FileComparison_XML::WriteDocument(CReportProgress& progress) {
    // Reset here so that a second Generate on the same object treats its opening part as the first
    // again.
    m_firstPart = true;
    std::u16string out;
    out += u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\n\n<kf:report version=\"1.0\" xmlns:kf=\"";
    out += ReportNamespaceUri;
    out += u"\" type=\"FileComparison\">\n";
    WriteMetaData(out);
    WriteRowData(out, progress);
    out += u"</kf:report>\n";
    // The closing tag is still in the buffer, so this last call must write regardless of size.
    FlushDocument(out, true);
}

void CReportGenerator_FileComparison_XML::WriteOptionsXml(std::u16string& out) {
    // Starts from the options shared by comparisons and adds two that concern the display of
    // lines.
    std::vector<ReportOptionLine> options = CommonComparisonOptionLines(settings);
    options.push_back({u"clShowLineNums", settings.longs[longsetting::kShowLineNums]});
    options.push_back({u"clShowOmittedLinesRow", settings.longs[longsetting::kShowOmittedLinesRow]});
    out += u"<kf:options>\n";
    for (const auto& option : options) {
        out += u"<kf:option name=\"";
        out += option.name;
        out += u"\">";
        if (option.value < 0) {
            out += u'-';
        }
        AppendNumber(out, static_cast<uint64_t>(option.value < 0 ? -option.value : option.value));
        out += u"</kf:option>\n";
    }
    // The kf:pairingrules element is opened by the first enabled rule and closed if one was found,
    // so no empty element appears when the rules are disabled or absent.
    bool first = true;
    for (const auto& rule : GetPairingExpressionOptions(settings)) {
        if (!rule.Enabled) {
            continue;
        }
        if (first) {
            out += u"<kf:pairingrules>\n";
            first = false;
        }
        out += u"<kf:pairingrule description=\"";
        AppendEscapedXmlText(out, rule.Description, XmlEscapes::Attribute);
        out += u"\"/>\n";
    }
    if (!first) {
        out += u"</kf:pairingrules>\n";
    }
    out += u"\n<kf:regexps>\n";
    // Unlike the pairing rules, disabled expressions are listed too, with their state in the
    // enabled attribute.
    for (const auto& rule : GetRegularExpressionOptions(settings)) {
        out += rule.Enabled ? u"<kf:regexp enabled=\"true\">\n<kf:expression>"
                            : u"<kf:regexp enabled=\"false\">\n<kf:expression>";
        AppendEscapedXmlText(out, rule.Expression, XmlEscapes::Text);
        out += u"</kf:expression>\n<kf:description>";
        AppendEscapedXmlText(out, rule.Description, XmlEscapes::Text);
        out += u"</kf:description>\n</kf:regexp>\n";
    }
    out += u"</kf:regexps>\n</kf:options>\n";
}

// Fills the summary from the regions in which one side differs from the middle and returns the
// conflicts, which are not added to the summary. The middle file serves as the base: lines missing
// there count as inserted, lines found there alone as removed.
uint64_t CReportGenerator_FileComparison_XML::CountThreeWayChanges(engine::ChangeSummary& summary) const {
    size_t conflicts = 0;
    std::vector<ChangeRegion> regions;
    // The changes as the comparison shows them; the conflicts those a merge meets.
    std::vector<ChangeRegion> merged;
    // Two passes with different line rules: this one supplies the conflict count and its regions
    // are dropped, the next supplies the regions and its conflict count is dropped.
    MergeChangeRegions(diffTextLines, conflicts, merged, false);
    size_t shownConflicts = 0;
    MergeChangeRegions(diffTextLines, shownConflicts, regions, false, RegionLines::Shown);
    for (const ChangeRegion& region : regions) {
        if (region.regionKind != ChangeRegion::TwoWay) {
            continue;
        }
        const uint64_t a = region.sideCount;
        const uint64_t b = region.middleCount;
        if (b == 0) {
            summary.lines[DiffConstants::Inserted][0] += a;
            summary.blocks[DiffConstants::Inserted][0] += 1;
        } else if (a != 0) {
            // A change counts the lines of both files: 3 lines against 2 in the middle add 5 lines
            // and 1 block.
            summary.lines[DiffConstants::Changed][0] += a + b;
            summary.blocks[DiffConstants::Changed][0] += 1;
        } else {
            summary.lines[DiffConstants::Removed][0] += b;
            summary.blocks[DiffConstants::Removed][0] += 1;
        }
    }
    return conflicts;
}

void CReportGenerator_FileComparison_XML::WriteMetaData(std::u16string& out) {
    out += u"<kf:metaData>\n  <kf:title>";
    AppendEscapedXmlText(out, GetReportTitle(), XmlEscapes::Text);
    out += u"</kf:title>\n  <kf:id show=\"";
    // An id of 0 means the report has none to show; the element is written all the same, with show
    // set to false.
    out += reportId != 0 ? u"true" : u"false";
    out += u"\">";
    AppendNumber(out, reportId);
    out += u"</kf:id>\n  <kf:date>";
    AppendEscapedXmlText(out, base::FormatLocalDateTime(Now(), true), XmlEscapes::Text);
    out += u"</kf:date>\n";
    WriteOptionsXml(out);

    std::u16string names[3];
    std::u16string locations[3];
    SYSTEMTIME times[3]{};
    for (int side = 0; side < 3; ++side) {
        const std::u16string url = WithoutCredentials(source.GetUrl(side));
        // Splits at the last slash or backslash: "dir/sub/a.txt" gives the name "a.txt" and the
        // location "dir/sub". Without a separator the whole text is the name and the location
        // stays empty.
        const size_t slash = url.find_last_of(u"/\\");
        names[side] = slash == std::u16string::npos ? url : url.substr(slash + 1);
        locations[side] = slash == std::u16string::npos ? std::u16string() : url.substr(0, slash);
        times[side] = source.GetModificationTime(side);
        if (times[side].wYear == 0) {
            // A year of 0 marks a missing time. It is replaced by Monday, 1 January 1601, the
            // start of Windows file time, so the date handed on is a valid one.
            times[side] = SYSTEMTIME{1601, 1, 1, 1, 0, 0, 0, 0};
        }
    }
    WriteFileDetailsXml(out, names, locations, titles, times, threeWay);
    const engine::ChangeSummary pair01(diffTextLines, 0);
    // In a two-way comparison these stay empty and the conflict count stays 0; threeWay is passed
    // along with them.
    engine::ChangeSummary pair12;
    engine::ChangeSummary all;
    uint64_t conflicts = 0;
    if (threeWay) {
        pair12 = engine::ChangeSummary(diffTextLines, 1);
        conflicts = CountThreeWayChanges(all);
    }
    WriteFileChangeSummaryXml(out, pair01, pair12, all, conflicts, threeWay);
    // Virtual, so a derived report can put its own elements at this place, still inside
    // kf:metaData.
    WriteExtraMetaData(out);
    out += u"</kf:metaData>\n";
}

// Writes the style classes that the class attributes of lines and segments refer to, one group per
// file, with the fonts and colours taken from the settings.
void CReportGenerator_FileComparison_XML::WriteExtraMetaData(std::u16string& out) {
    static const int order[4] = {0, 3, 2, 1}; // U, R, I, C
    for (int file = 0; file < (threeWay ? 3 : 2); ++file) {
        out += u"\t\t<kf:classes file=\"";
        AppendNumber(out, static_cast<uint64_t>(file + 1));
        out += u"\">\n";
        auto style = [this, file](int state) {
            CssClassStyle css;
            ParseFontSetting(settings.GetString(StateFontSetting(file, state)), css);
            css.foreground = static_cast<uint32_t>(settings.longs[StateForegroundSetting(file, state)]);
            css.background = static_cast<uint32_t>(settings.longs[StateBackgroundSetting(file, state)]);
            return css;
        };
        // The middle file is compared with both neighbours, so its classes carry two letters,
        // first the state against the left file and then against the right: 16 combinations from
        // UU to CC.
        if (threeWay && file == 1) {
            for (int x : order) {
                for (int y : order) {
                    CssClassStyle css = style(x);
                    const CssClassStyle other = style(y);
                    css.name = std::u16string{kStateLetters[x], kStateLetters[y]};
                    // Differing states get a mix of both colours, while equal ones such as CC keep
                    // theirs unblended. The font always follows the first letter.
                    if (x != y) {
                        css.foreground = BlendColours(css.foreground, other.foreground);
                        css.background = BlendColours(css.background, other.background);
                    }
                    WriteCssClassXml(out, css);
                }
            }
        } else {
            for (int x : order) {
                CssClassStyle css = style(x);
                css.name = std::u16string(1, kStateLetters[x]);
                WriteCssClassXml(out, css);
            }
        }
        out += u"\t\t</kf:classes>\n";
    }
}

void CReportGenerator_FileComparison_XML::WriteRowData(std::u16string& out, CReportProgress& progress) {
    const bool compact = settings.longs[longsetting::kCompactUnchangedBlocks] != 0;
    // A negative setting becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned count.
    const uint64_t context =
        static_cast<uint64_t>(std::max(0, settings.longs[longsetting::kCompactUnchangedBlocksContext]));
    std::vector<Span> regions;
    if (threeWay) {
        ForEachChangeRegionPair(diffTextLines, diffTextLines.changes[0], diffTextLines.changes[1],
                                [&regions](Span span) { regions.push_back(span); });
    } else {
        for (const engine::ChangeRecord& block : diffTextLines.changes[0]) {
            // Copies: the record is packed, and the constructor takes references.
            const uint64_t start0 = block.start[0];
            const uint64_t start1 = block.start[1];
            const uint64_t count0 = block.count[0];
            const uint64_t count1 = block.count[1];
            // The second file goes into the middle members, where Count and Start look for file 1.
            // The right members stay 0, and the right state is not consulted without threeWay.
            regions.emplace_back(start0, start1, 0, count0, count1, 0, block.GetReportState(),
                                 DiffConstants::Removed);
        }
    }
    out += u"<kf:rowData>\n";
    const size_t total = regions.size();
    const int files = threeWay ? 3 : 2;
    for (size_t b = 0; b < total; ++b) {
        // An empty comparison has no regions and skips the loop, so the division never meets a
        // total of 0.
        progress.SetProgress(0, static_cast<int>(b * 100 / total), u"");
        if (progress.IsCancelled()) {
            throw ReportCancelled{};
        }
        const Span& span = regions[b];
        const bool differs = span.leftState != 0 || (threeWay && span.rightState != 0);
        uint64_t rows = 0;
        for (int file = 0; file < files; ++file) {
            // The longest side sets the number of rows. With 3 lines against 5, the last two rows
            // hold a line of the second file alone.
            rows = std::max(rows, Count(span, file));
        }
        // Context lines border on a neighbouring region, so the first region needs none at its
        // start and the last none at its end.
        const uint64_t lead = b == 0 ? 0 : context;
        const uint64_t trail = b + 1 == total ? 0 : context;
        out += u"<kf:rowGroup>\n";
        // Compacting requires at least one row left between the contexts. With a context of 3, an
        // inner region of 20 equal rows writes rows 0 to 2 and 17 to 19 and reports 14 omitted;
        // one of 6 rows is written in full. The test also keeps rows - trail from running below 0.
        const bool compacted = compact && !differs && lead + trail < rows;
        for (uint64_t r = 0; r < rows; ++r) {
            if (compacted && r >= lead && r < rows - trail) {
                // The omitted element stands in for the whole gap and is written at its first row.
                if (r == lead) {
                    out += u"<kf:omitted rows=\"";
                    AppendNumber(out, rows - lead - trail);
                    out += u"\"/>\n";
                }
                continue;
            }
            out += u"<kf:row>\n";
            for (int file = 0; file < files; ++file) {
                if (r < Count(span, file)) {
                    WriteLineElement(out, file, Start(span, file) + r);
                }
            }
            out += u"</kf:row>\n";
        }
        out += u"</kf:rowGroup>\n";
        // Called between groups, where the buffer can be emptied without affecting anything still
        // being built.
        FlushDocument(out, false);
    }
    progress.SetProgress(0, 100, u"");
    out += u"</kf:rowData>\n";
}

// Writes one line as a kf:ln element: its indentation marks, its text cut into classed segments,
// then its bookmark. Index is 0-based, while the file and line numbers written count from 1.
void CReportGenerator_FileComparison_XML::WriteLineElement(std::u16string& out, int file, uint64_t index) {
    const engine::Line& line = LineOf(file, index);
    const ExpandedLine expanded =
        ExpandedLine::Expand(line.text.view(), settings.longs[longsetting::kExpandTabs] != 0,
                             settings.longs[longsetting::kTabExpandVal]);
    const bool middle = threeWay && file == 1;
    // Slot 0 holds the state against the previous file, slot 1 against the next.
    const int slot = file == 0 ? 1 : 0;
    std::u16string lineClass(1, kStateLetters[line.GetState(slot)]);
    if (middle) {
        lineClass += kStateLetters[line.GetState(1)];
    }
    auto segmentsOf = [&line, &expanded](int fromSlot) {
        std::list<LineSegment> segments;
        if (const engine::InlineSpanList* spans = line.GetSpans(fromSlot)) {
            for (const engine::InlineSpan& span : spans->spans) {
                // Spans count units of the original line, whereas segments count those of the text
                // after tab expansion; columns translates between them. Positions beyond the line
                // are held to the last entry.
                const uint64_t limit = expanded.columns.size() - 1;
                segments.push_back(LineSegment{expanded.columns[std::min(span.begin, limit)],
                                               expanded.columns[std::min(span.end, limit)],
                                               std::u16string(1, kStateLetters[span.state & 3])});
            }
        } else {
            // Without inline spans the line is one segment in the state of the whole line; for an
            // empty line that is the segment 0-0.
            segments.push_back(LineSegment{0, expanded.text.size(),
                                           std::u16string(1, kStateLetters[line.GetState(fromSlot)])});
        }
        return segments;
    };
    std::list<LineSegment> segments = segmentsOf(slot);
    if (middle) {
        // Slot 0 is the base and slot 1 is folded in, so the letters come in the same order as in
        // lineClass and the class names of WriteExtraMetaData.
        FoldSegmentLists(segments, segmentsOf(1));
    }

    out += u"<kf:ln file=\"";
    AppendNumber(out, static_cast<uint64_t>(file + 1));
    out += u"\" number=\"";
    AppendNumber(out, index + 1);
    out += u"\" class=\"";
    out += lineClass;
    out += u"\">";
    if (const unsigned indent = line.GetIndentLevel()) {
        out += u"<kf:sg class=\"" + lineClass + u"\">";
        for (unsigned i = 0; i < indent; ++i) {
            out += u"<kf:s/>";
        }
        out += u"</kf:sg>";
    }
    const std::u16string_view text = expanded.text;
    for (const LineSegment& segment : segments) {
        uint64_t at = std::min<uint64_t>(segment.start, text.size());
        const uint64_t end = std::min<uint64_t>(segment.end, text.size());
        // The body runs at least once, so an empty segment still yields an empty kf:sg that can
        // carry its class. A segment of 25 units becomes pieces of 10, 10 and 5.
        do {
            uint64_t cut = std::min(at + kPieceUnits, end);
            // A surrogate pair stays in one piece.
            if (cut < end && cut > at && IsHighSurrogate(text[cut - 1])) {
                ++cut;
            }
            out += u"<kf:sg class=\"" + segment.cls + u"\">";
            AppendEscapedXmlText(out, text.substr(at, cut - at), XmlEscapes::LineText);
            out += u"</kf:sg>";
            at = cut;
        } while (at < end);
    }
    const engine::Bookmark& bookmark = line.GetBookmark();
    // The low seven bits of the bookmark type are passed on; higher bits are masked out.
    WriteBookmarkXml(out, bookmark.GetType() & 0x7Fu, bookmark.GetComment());
    out += u"</kf:ln>\n";
}

} // namespace ondrix::konfa
