// The XML report of a text comparison.
#pragma once

#include "reports/ReportGenerator.h"

#include <list>
#include <vector>

namespace ondrix::konfa {

// One stretch of a line's text with its class letters (one per neighbouring file).
struct LineSegment {
    uint64_t start = 0;
    uint64_t end = 0;
    std::u16string cls;
};

// Folds the segments against the third file (B) into those against the first (A) of a middle line:
// overlapping stretches get both letters.
void FoldSegmentLists(std::list<LineSegment>& a, const std::list<LineSegment>& b);

// The XML report of a text comparison: metadata (title, date, options, files, change counts, display
// classes) and every line, grouped into the aligned regions of the comparison, with its in-line changes.
// The HTML report transforms the same document.
class CReportGenerator_FileComparison_XML : public CReportGenerator_FileComparison {
public:
    CReportGenerator_FileComparison_XML(const IReportSource& source, const CKonfaConfig& settings);

    bool Generate(CReportProgress& progress) override;
    std::u16string GetName() const override;
    std::u16string GetTypeKey() const override { return u"xml"; }
    bool SupportsThreeWay() const override { return true; }
    void AddOptionsPage(IReportOptionsPages& dialog) override { AddOptionsPageTo(dialog, reportpage::kXml); }
    std::u16string GetPageTitle() const override;
    uint32_t GetFileFilterId() const override { return stringid::kReportXmlFilter; }

protected:
    virtual std::u16string GetReportTitle() const;
    // Receives the document (UTF-16: byte-order mark, declaration naming UTF-16, LF line ends) in parts
    // of about 64K units, in order and cut only between elements; `last` is set for the final part.
    // The XML report converts each part to the output encoding and line-ending style as it comes, so
    // memory does not grow with the report.
    virtual void WriteDocumentPart(std::u16string& part, bool first, bool last);
    // kf:metaData with its last element from WriteExtraMetaData (the display classes here).
    void WriteMetaData(std::u16string& out);
    virtual void WriteExtraMetaData(std::u16string& out);

private:
    // Writes the whole document through WriteDocumentPart.
    void WriteDocument(CReportProgress& progress);
    void FlushDocument(std::u16string& out, bool last);
    void WriteOptionsXml(std::u16string& out);
    void WriteRowData(std::u16string& out, CReportProgress& progress);
    void WriteLineElement(std::u16string& out, int file, uint64_t index);
    uint64_t CountThreeWayChanges(engine::ChangeSummary& summary) const;

    bool m_firstPart = true;
};

} // namespace ondrix::konfa
