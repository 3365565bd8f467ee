// The folder comparison report: the rows shown, their statistics and counts, and the report's output.
#pragma once

#include "engine/ChangeSummary.h"
#include "reports/ReportGenerator.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ondrix::konfa {

class CKonfaConfig;
class FolderDiffInfo;
class IndexedTree;
class ResultNode;

// What a folder report reads of a folder comparison: the results tree, the compared folders, the
// selection and the statistics walks. The folder comparison view implements it; a scan's record can
// stand in (FolderScanReportSource).
class IFolderReportSource {
public:
    virtual ~IFolderReportSource() = default;

    virtual bool IsThreeWay() const = 0;
    // Empty when the comparison has no results yet.
    virtual const IndexedTree* GetTree() const = 0;
    // The compared folder of a side as a URL.
    virtual std::u16string GetFolderUrl(int side) const = 0;
    virtual bool IsSelected(const ResultNode& node) const = 0;
    // Adds the counts of the shown file rows (only the selected ones when selectedOnly) for the pair of
    // sides `pair` (0: 1-2, 1: 2-3, 2: 1-3).
    virtual void GatherStatistics(int side0, int side1, int pair,
                                  engine::FolderComparisonChangeSummary& summary,
                                  bool selectedOnly) const = 0;
    // Adds the number of shown file rows by their three-way state.
    virtual void GatherRowCounts(engine::FolderComparisonChangeSummary& summary, bool selectedOnly) const = 0;
};

// The shown rows of a tree in report order: pre-order, rows inside collapsed folders included.
std::vector<const ResultNode*> ShownRows(const IndexedTree& tree);

// The statistics walks over the shown rows of a tree, as the folder list counts them.
void GatherTreeStatistics(const IndexedTree& tree, const IFolderReportSource& source, int side0, int side1,
                          int pair, engine::FolderComparisonChangeSummary& summary, bool selectedOnly);
void GatherTreeRowCounts(const IndexedTree& tree, const IFolderReportSource& source,
                         engine::FolderComparisonChangeSummary& summary, bool selectedOnly);

// A finished scan's results as a report source: the finished rows are put into the tree and every row
// is shown; nothing is selected until the caller says so.
class FolderScanReportSource : public IFolderReportSource {
public:
    explicit FolderScanReportSource(std::shared_ptr<FolderDiffInfo> record);

    bool IsThreeWay() const override;
    const IndexedTree* GetTree() const override;
    std::u16string GetFolderUrl(int side) const override;
    bool IsSelected(const ResultNode& node) const override;
    void GatherStatistics(int side0, int side1, int pair, engine::FolderComparisonChangeSummary& summary,
                          bool selectedOnly) const override;
    void GatherRowCounts(engine::FolderComparisonChangeSummary& summary, bool selectedOnly) const override;

    // Nodes that count as selected.
    std::vector<const ResultNode*> selection;

private:
    std::shared_ptr<FolderDiffInfo> m_record;
};

// The byte limit of linked file reports: the kilobyte setting times 1024, in 64 bits.
uint64_t ReportSizeLimitBytes(int32_t kilobytes);
// Some side of the row that is a file (not absent, not a folder) is larger than the limit.
bool RowTooLargeForReport(const ResultNode& node, uint64_t limitBytes);

// A new generator of the file report type with the key (compared without regard to case: "diff" for two
// files, "html", "xml") for the comparison; empty for a key no built type has.
std::unique_ptr<CReportGenerator>
FindFileReportGenerator(const std::u16string& key, const IReportSource& source, const CKonfaConfig& settings);
bool HasFileReportType(const std::u16string& key, bool threeWay);

// A picture of an icon: width × height pixels, rows from the top, blue, green, red and alpha each.
struct ReportIconPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

// The icon a row shows beside the name of one side, as the folder list draws it: a picture, and the
// adornment drawn over it, or-ed together.
enum ReportIcon : int {
    kReportIconFile = 0,
    kReportIconFolder = 1,
    kReportIconFolderOpen = 2,
    kReportIconPictureMask = 0x0F,
    kReportIconNewer = 0x10,
    kReportIconLink = 0x20
};
int ReportIconOf(const ResultNode& node, int side);

// Where folder reports take the pictures of their rows' icons from: the icons the folder list shows. It
// is asked on the report's own thread, so an implementation holds pictures taken beforehand.
class IReportIcons {
public:
    virtual ~IReportIcons() = default;
    // The picture of a ReportIcon, its adornment drawn over it; false when there is none (the report then
    // draws a generic one).
    virtual bool GetIconPicture(int icon, ReportIconPicture& picture) const = 0;
};

// The icons of the process's folder reports; none until the program sets them.
void SetReportIcons(std::shared_ptr<const IReportIcons> icons);
std::shared_ptr<const IReportIcons> GetReportIcons();

// The picture as the report writes it: square, the icon centred in a square of its larger side on
// transparent pixels, nothing read outside its own rows; empty for a picture whose pixels do not match
// its size.
ReportIconPicture SquareIconPicture(const ReportIconPicture& picture);

// One file report written beside a folder report for a row.
struct LinkedReport {
    const ResultNode* node = nullptr;
    std::u16string path;
    uint32_t reportId = 0;
};

// What the reports of a folder comparison share: the title their document carries.
class CReportGenerator_FolderComparison : public CReportGenerator {
public:
    using CReportGenerator::CReportGenerator;
    virtual std::u16string GetReportTitle() const = 0;
};

// The XML report of a folder comparison: options, compared folders, change summaries of the shown and
// of the selected rows, display classes, and every shown row with each side's name, size, time, class
// and change count. The HTML report transforms the same document.
class CReportGenerator_FolderComparison_XML : public CReportGenerator_FolderComparison {
public:
    CReportGenerator_FolderComparison_XML(const IFolderReportSource& source, const CKonfaConfig& settings);

    bool Generate(CReportProgress& progress) override;
    std::u16string GetName() const override;
    std::u16string GetTypeKey() const override { return u"xml"; }
    bool SupportsThreeWay() const override { return true; }
    void SaveSettings(CKonfaConfig& settings) const override;

    std::u16string GetReportTitle() const override;
    void AddOptionsPage(IReportOptionsPages& dialog) override {
        AddOptionsPageTo(dialog, reportpage::kFolderXml);
    }
    std::u16string GetPageTitle() const override;
    uint32_t GetFileFilterId() const override { return stringid::kReportXmlFilter; }

    // Which file rows get a linked file report: 0 none, 1 every file row, 2 rows that differ, 3 selected.
    int32_t GetGenerateReportsFor() const { return generateReportsFor; }
    void SetGenerateReportsFor(int32_t value) { generateReportsFor = value; }
    std::u16string GetTwoWayFileReportType() const { return twoWayFileReportType; }
    void SetTwoWayFileReportType(const std::u16string& key) { twoWayFileReportType = key; }
    std::u16string GetThreeWayFileReportType() const { return threeWayFileReportType; }
    void SetThreeWayFileReportType(const std::u16string& key) { threeWayFileReportType = key; }

    // The whole document (UTF-16, byte-order mark, declaration naming UTF-16, LF line ends).
    std::u16string BuildDocument(CReportProgress& progress);
    // The statistics window's document of the comparison (kf:report of type FolderComparisonStatistics): the
    // compared folders and the change counts of the shown rows, and of the selected ones when there are.
    std::u16string BuildStatisticsDocument(const std::u16string& title, uint64_t selected);
    // "U", "R", "I" or "C".
    std::u16string GetSideClass(const ResultNode& node, int side) const;

protected:
    // Turns the document into the output.
    virtual void FinishOutput(std::u16string& document);

    // The settings the option fields come from: L221, S187, S188 here.
    struct OptionSettings {
        int generateReportsFor;
        int twoWayType;
        int threeWayType;
    };
    virtual OptionSettings GetOptionSettings() const { return {221, 187, 188}; }
    void LoadOptionFields();

    const IFolderReportSource& source;
    const CKonfaConfig& settings;
    int32_t generateReportsFor = 0;
    std::u16string twoWayFileReportType;
    std::u16string threeWayFileReportType;

private:
    // Decides which rows get linked file reports, writes those reports, and keeps each row's link or error
    // attributes: a report that could not be written shows as failed, never as a link.
    void WriteLinkedReports(const std::vector<const ResultNode*>& rows, CReportProgress& progress);
    bool WantsLinkedReport(const ResultNode& node) const;
    void WriteMetaData(std::u16string& out, uint64_t selected);
    void WriteFolderDetails(std::u16string& out);
    void WriteOptionsXml(std::u16string& out);
    void WriteChangeSummaries(std::u16string& out, bool selectedOnly, uint64_t selected);
    void WriteStyleClasses(std::u16string& out);
    void WriteRows(std::u16string& out, CReportProgress& progress,
                   const std::vector<const ResultNode*>& rows);
    void WriteFileElement(std::u16string& out, int side, const ResultNode& node, int level);
    // Writes the picture of the file (0) or folder (1) icon (the process's, else a generic one) as extra
    // file `number`; the reference to it, empty when it could not be written.
    std::u16string WriteIconPicture(int icon, uint32_t number);

    // The reference of each icon picture written for this report.
    std::map<int, std::u16string> m_icons;
    std::map<const ResultNode*, std::u16string> m_rowAttributes;
};

// The HTML report of a folder comparison: the XML type's document transformed by the report style sheet.
class CReportGenerator_FolderComparison_HTML : public CReportGenerator_FolderComparison_XML {
public:
    CReportGenerator_FolderComparison_HTML(const IFolderReportSource& source, const CKonfaConfig& settings);

    std::u16string GetName() const override;
    std::u16string GetTypeKey() const override { return u"html"; }
    std::u16string GetReportTitle() const override;
    void AddOptionsPage(IReportOptionsPages& dialog) override {
        AddOptionsPageTo(dialog, reportpage::kFolderHtml);
    }
    std::u16string GetPageTitle() const override;
    uint32_t GetFileFilterId() const override { return stringid::kReportHtmlFilter; }

protected:
    void FinishOutput(std::u16string& document) override;
    OptionSettings GetOptionSettings() const override { return {222, 189, 190}; }
};

// The options record of a folder report type: which file rows get linked reports and of which file report
// type. Load reads the generator's fields, Save writes them back; the offered types are the file report
// types the comparison can use (the diff type only for two folders).
class CReportOptions_FolderComparison_XML {
public:
    explicit CReportOptions_FolderComparison_XML(CReportGenerator_FolderComparison_XML& generator);
    virtual ~CReportOptions_FolderComparison_XML() = default;

    void Load();
    void Save();

    int32_t generateReportsFor = 0;
    // Type keys in list order; selectedType is an index into it, -1 for none.
    std::vector<std::u16string> fileReportTypes;
    int selectedType = -1;

protected:
    CReportGenerator_FolderComparison_XML& generator;
};

class CReportOptions_FolderComparison_HTML : public CReportOptions_FolderComparison_XML {
public:
    using CReportOptions_FolderComparison_XML::CReportOptions_FolderComparison_XML;
};

} // namespace ondrix::konfa
