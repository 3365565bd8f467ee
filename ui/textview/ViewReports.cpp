// The reports of a text comparison.
#include "documents/FileComparisonDoc.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/StringIds.h"
#include "reports/DiffReport.h"
#include "reports/HtmlReport.h"
#include "reports/ReportOptions.h"
#include "reports/ReportSource.h"
#include "reports/SlideShowReport.h"
#include "reports/XmlReport.h"
#include "ui/reports/ReportOptionsDialog.h"
#include "ui/reports/ReportProgressDialog.h"
#include "ui/reports/SlidePainter.h"
#include "ui/textview/FileComparisonView.h"

#include <ctime>

// The reports of a text comparison: the generators over the document's result, written through the report
// options dialog, or without showing it (automation).

namespace ondrix::konfa {

namespace {

// A FILETIME (100 ns since 1601, UTC) as calendar fields; all zero for no time.
SYSTEMTIME ToSystemTime(uint64_t fileTime) {
    constexpr uint64_t kUnixEpoch = 116444736000000000ull;
    SYSTEMTIME time{};
    if (fileTime < kUnixEpoch)
        return time;
    std::time_t seconds = static_cast<std::time_t>((fileTime - kUnixEpoch) / 10000000ull);
    std::tm utc{};
    if (::gmtime_r(&seconds, &utc) == nullptr)
        return time;
    time.wYear = static_cast<uint16_t>(utc.tm_year + 1900);
    time.wMonth = static_cast<uint16_t>(utc.tm_mon + 1);
    time.wDayOfWeek = static_cast<uint16_t>(utc.tm_wday);
    time.wDay = static_cast<uint16_t>(utc.tm_mday);
    time.wHour = static_cast<uint16_t>(utc.tm_hour);
    time.wMinute = static_cast<uint16_t>(utc.tm_min);
    time.wSecond = static_cast<uint16_t>(utc.tm_sec);
    time.wMilliseconds = static_cast<uint16_t>((fileTime / 10000ull) % 1000ull);
    return time;
}

// What the reports read of the view's comparison, taken when the generators are made: the result stays
// alive with them even if the document installs another one meanwhile.
class ViewReportSource : public IReportSource {
public:
    ViewReportSource(CFileComparisonDoc& document, std::shared_ptr<engine::DiffTextLines> result,
                     bool threeWay)
        : m_result(std::move(result)), m_threeWay(threeWay) {
        for (int side = 0; side < 3; ++side) {
            m_titles[side] = document.GetPanelTitle(side);
            m_urls[side] = document.GetSideUrl(side);
            m_encodings[side] = document.GetSideEncoding(side);
            m_times[side] = ToSystemTime(document.GetSideModificationTime(side));
        }
    }

    const engine::DiffTextLines& GetResult() const override { return *m_result; }
    bool IsThreeWay() const override { return m_threeWay; }
    std::u16string GetTitle(int side) const override { return m_titles[side]; }
    std::u16string GetUrl(int side) const override { return m_urls[side]; }
    std::shared_ptr<CharacterEncoding> GetSideEncoding(int side) const override { return m_encodings[side]; }
    SYSTEMTIME GetModificationTime(int side) const override { return m_times[side]; }

private:
    std::shared_ptr<engine::DiffTextLines> m_result;
    bool m_threeWay;
    std::u16string m_titles[3];
    std::u16string m_urls[3];
    std::shared_ptr<CharacterEncoding> m_encodings[3];
    SYSTEMTIME m_times[3]{};
};

// A generator that keeps its comparison alive: the list's shared pointer owns both.
template <class Generator>
std::shared_ptr<CReportGenerator> MakeGenerator(const std::shared_ptr<IReportSource>& source,
                                                const CKonfaConfig& settings) {
    struct Holder {
        Holder(std::shared_ptr<IReportSource> s, const CKonfaConfig& c)
            : source(std::move(s)), generator(*source, c) {}
        std::shared_ptr<IReportSource> source;
        Generator generator;
    };
    auto holder = std::make_shared<Holder>(source, settings);
    return std::shared_ptr<CReportGenerator>(holder, &holder->generator);
}

// The slide show draws its pictures with the program's painter.
std::shared_ptr<CReportGenerator> MakeSlideShowGenerator(const std::shared_ptr<IReportSource>& source,
                                                         const CKonfaConfig& settings) {
    struct Holder {
        Holder(std::shared_ptr<IReportSource> s, const CKonfaConfig& c)
            : source(std::move(s)), generator(*source, c, MakeSlidePainterFactory()) {}
        std::shared_ptr<IReportSource> source;
        CReportGenerator_FileComparison_HtmlSlideShow generator;
    };
    auto holder = std::make_shared<Holder>(source, settings);
    return std::shared_ptr<CReportGenerator>(holder, &holder->generator);
}

} // namespace

void CFileComparisonView::FillReportGenerators(IReportOptionsDialog& dialog,
                                               std::vector<std::shared_ptr<CReportGenerator>>& generators) {
    CFileComparisonDoc* document = GetFileDocument();
    if (document == nullptr || !document->GetComparisonResult())
        return;
    const bool threeWay = IsThreeWayComparison();
    auto source = std::make_shared<ViewReportSource>(*document, document->GetComparisonResult(), threeWay);
    // Only the types that can describe the comparison: a diff describes two files.
    for (auto generator : {MakeGenerator<CReportGenerator_FileComparison_Diff>(source, m_config),
                           MakeGenerator<CReportGenerator_FileComparison_HTML>(source, m_config),
                           MakeSlideShowGenerator(source, m_config),
                           MakeGenerator<CReportGenerator_FileComparison_XML>(source, m_config)})
        if (!threeWay || generator->SupportsThreeWay())
            generators.push_back(generator);
    dialog.AddGenerators(generators);
}

bool CFileComparisonView::WriteReport(const std::u16string& reporter, int lineEndingStyle,
                                      std::shared_ptr<CharacterEncoding> encoding,
                                      const std::u16string& outputPath) {
    CReportWriterWithoutOptions writer;
    std::vector<std::shared_ptr<CReportGenerator>> generators;
    FillReportGenerators(writer, generators);
    // Written on the report job, as the dialog's reports are; the caller hears of it when it has ended.
    CFileComparisonDoc* document = GetFileDocument();
    JobControllerBase* jobs = document != nullptr ? document->GetServices().jobs : nullptr;
    writer.SetRunner([jobs](const std::shared_ptr<CReportGenerator>& generator, std::u16string& errorText) {
        return WriteReportOnJob(jobs, generator, errorText);
    });
    return writer.WriteReport(reporter, lineEndingStyle, std::move(encoding), outputPath);
}

void CFileComparisonView::OnReport() {
    if (!HasComparisonResult())
        return;
    CFileComparisonDoc* document = GetFileDocument();
    std::unique_ptr<IReportOptionsDialog> dialog =
        m_reportDialogFactory
            ? m_reportDialogFactory()
            : std::make_unique<CReportOptionsDialogRunner>(
                  this, m_config, document != nullptr ? document->GetServices().jobs : nullptr);
    std::vector<std::shared_ptr<CReportGenerator>> generators;
    FillReportGenerators(*dialog, generators);
    dialog->DoModal();
}

} // namespace ondrix::konfa
