// The change counts of a text comparison as the statistics window reads them.
#include "ui/textview/ViewStatistics.h"

#include "documents/FileComparisonDoc.h"
#include "engine/text/ChangeRegions.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/Exceptions.h"
#include "foundation/ItemDescription.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "reports/ReportWriting.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/reports/StatisticsDialog.h"
#include "ui/textview/FileComparisonView.h"

#include <wx/utils.h>

namespace ondrix::konfa {

namespace {

// Turns a comparison's change counts into one string of XML by appending to a UTF-16 buffer that
// the caller owns. The append helpers nest: opening tags, one block of details per file, the pair
// summaries, a summary over three files, closing tags. FormatFileComparisonStatisticsXml writes a
// struct that is already filled, while WriteStatisticsXml fills one from the view's document and
// writes as it goes. Totals are written as they stand, so CountRegions has to run before
// AppendStatistics.
constexpr int kIconError = 0x10;

// Digits are produced lowest first and then copied out backwards: 120 is stored as '0', '2', '1'
// and written as "120". The largest 64-bit value has 20 digits, so 24 places are enough.
void AppendNumber(std::u16string& out, uint64_t value) {
    char digits[24];
    int n = 0;
    // The body runs before the test so that zero still yields one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        out += static_cast<char16_t>(digits[--n]);
}

// Writes its own leading space, so calls can follow each other directly. Neither name nor value is
// escaped: digits need none, and the name must already be a valid XML name.
void AppendAttribute(std::u16string& out, const char16_t* name, uint64_t value) {
    out += u' ';
    out += name;
    out += u"=\"";
    AppendNumber(out, value);
    out += u'"';
}

// An element holding text; self-closed when the text is empty.
void AppendTextElement(std::u16string& out, const char16_t* name, const std::u16string& text) {
    out += u'<';
    out += name;
    if (text.empty()) {
        out += u"/>";
        return;
    }
    out += u'>';
    AppendEscapedXmlText(out, text, XmlEscapes::Text);
    out += u"</";
    out += name;
    out += u'>';
}

void AppendPairSummary(std::u16string& out, const char16_t* files, const engine::ChangeSummary& summary) {
    // Table order is output order. The state number picks the row of the summary's arrays and does
    // not follow that order: "removed" reads row 3, "changed" row 1.
    static const struct {
        const char16_t* type;
        int state;
        bool bothSides;
    } kTypes[] = {
        {u"unchanged", 0, false}, {u"removed", 3, true}, {u"inserted", 2, true}, {u"changed", 1, false}};
    out += u"<kf:changeSummary files=\"";
    out += files;
    out += u"\">";
    for (const auto& kind : kTypes) {
        const uint64_t blocks1 = summary.blocks[kind.state][0], blocks2 = summary.blocks[kind.state][1];
        const uint64_t lines1 = summary.lines[kind.state][0], lines2 = summary.lines[kind.state][1];
        out += u"<kf:changeCount type=\"";
        out += kind.type;
        out += u'"';
        AppendAttribute(out, u"blocks1", blocks1);
        AppendAttribute(out, u"blocks2", blocks2);
        // Blocks of both files are one and the same block unless only one file has it.
        AppendAttribute(out, u"blocks", kind.bothSides ? blocks1 + blocks2 : blocks1);
        AppendAttribute(out, u"lines1", lines1);
        AppendAttribute(out, u"lines2", lines2);
        // Lines are added up for every type, unlike blocks. One unchanged block of 10 lines in
        // each file gives blocks="1" but lines="20".
        AppendAttribute(out, u"lines", lines1 + lines2);
        out += u"/>";
    }
    out += u"</kf:changeSummary>";
}

void AppendThreeWayCount(std::u16string& out, const char16_t* type, uint64_t blocks, uint64_t lines) {
    out += u"<kf:changeCount type=\"";
    out += type;
    out += u'"';
    AppendAttribute(out, u"blocks", blocks);
    AppendAttribute(out, u"lines", lines);
    out += u"/>";
}

void AppendStatistics(std::u16string& out, const FileComparisonStatistics& statistics) {
    // Sides count from 0 in the arrays and from 1 in the file attribute, matching the "1,2" and
    // "2,3" of the summaries.
    for (int side = 0; side < (statistics.threeWay ? 3 : 2); ++side) {
        out += u"<kf:fileDetails";
        AppendAttribute(out, u"file", static_cast<uint64_t>(side + 1));
        out += u'>';
        AppendTextElement(out, u"kf:name", statistics.names[side]);
        AppendTextElement(out, u"kf:location", statistics.locations[side]);
        AppendTextElement(out, u"kf:lastModified", statistics.lastModified[side]);
        out += u"</kf:fileDetails>";
    }
    out += u"<kf:changeSummaries>";
    AppendPairSummary(out, u"1,2", statistics.pairs[0]);
    if (statistics.threeWay) {
        AppendPairSummary(out, u"2,3", statistics.pairs[1]);
        out += u"<kf:changeSummary files=\"1,2,3\">";
        // These zeros are fixed, not counted: the struct holds no unchanged total over three
        // files.
        AppendThreeWayCount(out, u"unchanged", 0, 0);
        AppendThreeWayCount(out, u"removed", statistics.removedBlocks, statistics.removedLines);
        AppendThreeWayCount(out, u"inserted", statistics.insertedBlocks, statistics.insertedLines);
        AppendThreeWayCount(out, u"changed", statistics.changedBlocks, statistics.changedLines);
        out += u"<kf:changeCount type=\"conflicts\"";
        AppendAttribute(out, u"count", statistics.conflicts);
        out += u"/></kf:changeSummary>";
    }
    out += u"</kf:changeSummaries>";
}

void AppendStart(std::u16string& out) {
    out += u"<?xml version=\"1.0\" encoding=\"ucs-2\"?><kf:report xmlns:kf=\"";
    out += ReportNamespaceUri;
    out += u"\" type=\"FileComparisonStatistics\"><kf:metaData>";
}

// Closes the two elements that AppendStart leaves open, so the two calls belong together.
void AppendEnd(std::u16string& out) {
    out += u"  </kf:metaData></kf:report>";
}

} // namespace

// Adds to the totals without resetting them, so a second call on the same struct counts on top of
// the first.
void FileComparisonStatistics::CountRegions(const std::vector<ChangeRegion>& regions) {
    for (const ChangeRegion& region : regions) {
        if (region.regionKind != ChangeRegion::TwoWay)
            continue;
        // The outer file's lines against the middle file's.
        const uint64_t outer = region.sideCount, middle = region.middleCount;
        // The middle file is the reference. Outer 3 and middle 0 adds 3 inserted lines, outer 0
        // and middle 2 adds 2 removed lines, and outer 3 with middle 2 adds 5 changed lines, both
        // sides together.
        if (middle == 0) {
            ++insertedBlocks;
            insertedLines += outer;
        } else if (outer == 0) {
            ++removedBlocks;
            removedLines += middle;
        } else {
            ++changedBlocks;
            changedLines += outer + middle;
        }
    }
}

std::u16string FormatFileComparisonStatisticsXml(const FileComparisonStatistics& statistics) {
    std::u16string out;
    AppendStart(out);
    // Without a result the document is still well formed, with an empty metaData element apart
    // from its spaces.
    if (statistics.hasResult)
        AppendStatistics(out, statistics);
    AppendEnd(out);
    return out;
}

void CFileComparisonView::OnStatistics() {
    if (HasStatistics())
        ShowStatisticsWindow(this, this);
}

void CFileComparisonView::WriteStatisticsXml(std::u16string& title, std::u16string& xml) {
    title = base::LoadResourceString(stringid::kComparisonStatistics);
    xml.clear();
    FileComparisonStatistics statistics;
    CFileComparisonDoc* document = GetFileDocument();
    // What was written before a failure is what the caller gets.
    bool started = false;
    try {
        // The conditional yields a temporary shared_ptr whose life the reference extends, so the
        // result stays held until the try block ends.
        const std::shared_ptr<engine::DiffTextLines>& result =
            document != nullptr ? document->GetComparisonResult() : nullptr;
        // True only when there is a document, which is why the later blocks use the document
        // pointer without testing it again.
        statistics.hasResult = result != nullptr;
        statistics.threeWay = IsThreeWayComparison();
        if (statistics.hasResult) {
            // Both pairs are summed even for two files; AppendStatistics leaves the second out
            // unless the comparison is three-way.
            for (int pair = 0; pair < 2; ++pair)
                statistics.pairs[pair] = engine::ChangeSummary(*result, pair);
        }
        // Written before the file details are gathered, so a Win32Exception during that gathering
        // leaves the opening tags in xml.
        AppendStart(xml);
        started = true;
        if (statistics.hasResult) {
            for (int side = 0; side < 3; ++side) {
                base::GetExistingFolder(GetSideFullPath(side), statistics.locations[side],
                                        statistics.names[side]);
                uint64_t time = document->GetSideModificationTime(side);
                // A time of 0 leaves the text empty, which comes out as a self-closed lastModified
                // element.
                if (time != 0)
                    statistics.lastModified[side] = base::FormatItemTime(time);
            }
            // When there are no change regions, the three-file totals and the conflict count all
            // stay 0.
            if (statistics.threeWay && document->GetChangeRegions()) {
                statistics.CountRegions(*document->GetChangeRegions());
                statistics.conflicts = document->GetConflictCount().value_or(0);
            }
            AppendStatistics(xml, statistics);
        }
        AppendEnd(xml);
    } catch (const base::Win32Exception& error) {
        // Not started means the failure came before the opening was complete, so the caller gets
        // an empty string.
        if (!started)
            xml.clear();
        GetApplicationServices().ShowMessageBox(error.GetShortMessage(stringid::kErrorShortNotice),
                                                kIconError, 0);
    }
}

} // namespace ondrix::konfa
