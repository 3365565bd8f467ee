// The report generators: one report of one comparison, and the file comparison report.
#pragma once

#include "engine/ChangeSummary.h"
#include "foundation/StringIds.h"
#include "reports/ReportProgress.h"
#include "reports/ReportSource.h"
#include "reports/ReportWriters.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ondrix::konfa {

class CharacterEncoding;
class CKonfaConfig;
class CReportGenerator;

// The ids of the report types' options pages, which are also the templates of their windows.
namespace reportpage {
inline constexpr uint32_t kDiff = 84;
inline constexpr uint32_t kFolderHtml = 85;
inline constexpr uint32_t kFolderXml = 86;
inline constexpr uint32_t kHtml = 87;
inline constexpr uint32_t kSlideShow = 88;
inline constexpr uint32_t kXml = 89;
} // namespace reportpage

// Where a generator puts its options page: the report options dialog, which makes the window of the page
// with that id for the generator (generators stay free of windows).
class IReportOptionsPages {
public:
    virtual ~IReportOptionsPages() = default;
    virtual void AddReportPage(CReportGenerator& generator, uint32_t pageId) = 0;
};

// One report of one comparison. It writes through the writer its caller gives it, in the encoding and
// line-ending style its caller gives it, and tells progress, cancellation and errors through the
// progress object of Generate.
class CReportGenerator {
public:
    CReportGenerator(bool threeWay, const std::u16string titles[3]);
    virtual ~CReportGenerator() = default;
    CReportGenerator(const CReportGenerator&) = delete;
    CReportGenerator& operator=(const CReportGenerator&) = delete;

    // Writes the whole report; true when it is complete. On failure or cancellation nothing is left at
    // the output path and the progress object has been told why.
    virtual bool Generate(CReportProgress& progress) = 0;
    virtual std::u16string GetName() const = 0;
    virtual std::u16string GetTypeKey() const = 0;
    virtual bool SupportsThreeWay() const = 0;
    // The type's options page, its title in the report options dialog and the string id of the save
    // dialog's filter for its output.
    virtual void AddOptionsPage(IReportOptionsPages& dialog) = 0;
    virtual std::u16string GetPageTitle() const = 0;
    virtual uint32_t GetFileFilterId() const = 0;
    // Stores the type's options into the settings (each only when it differs).
    virtual void SaveSettings(CKonfaConfig& settings) const { (void)settings; }

    std::shared_ptr<ReportOutputWriter> GetWriter() const { return writer; }
    void SetWriter(std::shared_ptr<ReportOutputWriter> newWriter) { writer = std::move(newWriter); }
    std::shared_ptr<CharacterEncoding> GetOutputEncoding() const { return encoding; }
    void SetOutputEncoding(std::shared_ptr<CharacterEncoding> newEncoding) {
        encoding = std::move(newEncoding);
    }
    // 0 CR LF, 1 CR, 2 LF.
    int32_t GetLineEndingStyle() const { return lineEndingStyle; }
    void SetLineEndingStyle(int32_t style) { lineEndingStyle = style; }
    bool IsThreeWay() const { return threeWay; }

protected:
    // Adds the page unless the comparison has three sides and the type cannot describe three.
    void AddOptionsPageTo(IReportOptionsPages& dialog, uint32_t pageId);

    // The line ending of the report's style; empty for a style outside 0-2.
    std::u16string_view LineEnding() const;
    // Runs the body; turns its exceptions and a cancellation into a report through the progress object
    // and a discarded output. The writer is closed only when the body completes.
    bool RunGuarded(CReportProgress& progress, const std::function<void()>& body);

    std::u16string titles[3];
    std::shared_ptr<ReportOutputWriter> writer;
    std::shared_ptr<CharacterEncoding> encoding;
    int32_t lineEndingStyle = 0;
    bool threeWay = false;
};

// Thrown inside a generator when the progress object answers that the user cancelled.
struct ReportCancelled {};

// What every report of a file comparison shares: the comparison it reads and the settings it was made
// with.
class CReportGenerator_FileComparison : public CReportGenerator {
public:
    CReportGenerator_FileComparison(const IReportSource& source, const CKonfaConfig& settings);

protected:
    // The result's line of a file.
    const engine::Line& LineOf(int file, uint64_t index) const;

    const IReportSource& source;
    const engine::DiffTextLines& diffTextLines;
    const CKonfaConfig& settings;
    uint64_t reportId = 0;
};

} // namespace ondrix::konfa
