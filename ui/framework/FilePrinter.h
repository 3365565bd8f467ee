// Printing a text comparison.
#pragma once

#include "ui/framework/Canvas.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Printing a text comparison: the files side by side in columns with line numbers, the colours of the line
// states (a three-way comparison's middle file in both of its states, against the first file and against
// the third), the syntax colours of the text, brackets joining the changes across the gaps, and a header
// and footer on every page. The whole
// comparison is paginated once when a job begins; any single page is then drawn from its recorded start.

namespace ondrix::konfa {

class CKonfaConfig;

namespace engine {
class DiffTextLines;
}

// Where a page is drawn: the canvas and its resolution in units per inch. fontScale corrects font heights
// on devices that size fonts apart from their layout units (1 for printers and previews); page is the whole
// page in those units.
struct PrintDevice {
    ICanvas& canvas;
    int dpiX = 96;
    int dpiY = 96;
    double fontScale = 1.0;
    Rect page{};
    // Where text is measured for layout; null measures on the canvas. A print preview draws at its zoom,
    // where small fonts do not scale evenly, so it lays pages out on a canvas of its own at full size.
    ITextMeasurer* measurer = nullptr;

    ITextMeasurer& Measurer() const { return measurer != nullptr ? *measurer : canvas; }
};

// The print framework's view of a job: the page being printed (1-based) and the last page.
struct PrintJobInfo {
    int currentPage = 1;
    int maxPage = 0x7FFF;
    int lastPage = 1;
};

class CFilePrinter {
public:
    struct PrintedPage {
        std::array<uint64_t, 3> currentLine{};
        int y = 0;
        int base = 0;
        uint64_t region = 0;
        uint64_t row = 0;
        uint8_t omittedRowDrawn = 0;
        uint8_t hasChanges = 0;
        std::u16string temporaryFile;
    };
    struct PrintedLineLocation {
        int position = 0;
        int height = 0;
        int reserved = 0;
    };
    struct PrintInfo {
        std::vector<PrintedPage> pages;
        std::array<std::vector<PrintedLineLocation>, 3> lineLocations;
        // Deletes the pages' temporary files (failures ignored) and empties the lists.
        void Clear();
        ~PrintInfo();
    };

    explicit CFilePrinter(std::shared_ptr<const CKonfaConfig> config);
    virtual ~CFilePrinter();

    virtual LogFont CreatePrinterFont(const PrintDevice& device, const LogFont& screenFont, int scalePercent);
    // The screen font of a line state (0 to 3) the printer fonts are made from; the program's by default,
    // none (a 13-pixel monospace font) without them.
    virtual std::optional<LogFont> GetScreenFont(int state) const;
    // Asked every so many rows while BeginPrinting lays the comparison out; true ends the layout early
    // (the pages so far are kept). Never by default.
    virtual bool IsLayoutCancelled() const { return false; }
    virtual const engine::DiffTextLines* GetComparisonResult() const = 0;
    virtual std::u16string GetSummaryText() const = 0;
    // The device's page, and the page less the margins of the settings.
    virtual Rect GetPageRect(const PrintDevice& device) const;
    virtual Rect GetPrintableRect(const PrintDevice& device) const;
    virtual std::u16string GetSidePath(int side) const = 0;
    virtual std::u16string GetSideBasename(int side) const = 0;
    virtual std::u16string GetSideTitle(int side) const = 0;
    virtual bool IsThreeWayComparison() const = 0;
    virtual std::u16string GetSideFileName(int side) const;
    virtual void PrintPage(const PrintDevice& device, const PrintJobInfo& job, bool headerAndFooter,
                           bool onlyPagesWithChanges, int wrapOptions, bool lineNumbers, bool separatorLines);
    virtual void PrintBody(const PrintDevice& device, Rect body, bool draw, size_t pageIndex, int wrapOptions,
                           bool lineNumbers, bool separatorLines);
    // The text colours of the side's syntax styles, by style byte (0: none); null prints without them.
    virtual const std::array<Colour, 256>* GetSyntaxColours(int) const { return nullptr; }
    virtual std::shared_ptr<PrintInfo> GetPrintInfo() const { return m_printInfo; }
    virtual void SetPrintInfo(std::shared_ptr<PrintInfo> info) { m_printInfo = std::move(info); }

    // Paginates the comparison and sets the job's last page.
    void BeginPrinting(const PrintDevice& device, PrintJobInfo& job, int textScalePercent,
                       bool onlyPagesWithChanges, int wrapOptions, bool lineNumbers, bool separatorLines);
    void EndPrinting();

    void PrintHeader(const PrintDevice& device, const PrintJobInfo& job, const Rect& area,
                     const std::u16string& time);
    void PrintFooter(const PrintDevice& device, const PrintJobInfo& job, const Rect& area,
                     const std::u16string& time);
    // The print time as the header and footer show it: date, one space, time.
    std::u16string FormatPrintTime() const;
    // The page records a job prints: all, or only those with changes.
    int CountPrintedPages(bool onlyPagesWithChanges) const;

    int GetLineHeight() const { return m_lineHeight; }

protected:
    const CKonfaConfig& Config() const { return *m_config; }

private:
    std::u16string ExpandTemplate(const std::u16string& settingName, const PrintJobInfo& job,
                                  const std::u16string& time) const;
    int Long(const char16_t* name, int fallback) const;

    std::shared_ptr<const CKonfaConfig> m_config;
    int m_lineHeight = 10;
    std::time_t m_printTime = 0;
    std::array<LogFont, 4> m_fonts;
    std::shared_ptr<PrintInfo> m_printInfo = std::make_shared<PrintInfo>();
};

} // namespace ondrix::konfa
