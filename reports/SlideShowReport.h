// The HTML slide show of a text comparison: a summary page, then one page per printed page with its picture.
#pragma once

#include "reports/XmlReport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The HTML slide show of a text comparison. Slide 1 is a summary page (metadata, options, files, change
// counts); every further slide shows one printed page of the comparison as a PNG picture, with links to
// the slides before and after it. The pages are small report documents turned into HTML by the report
// style sheet.
//
// The generator itself draws nothing: a slide painter lays the comparison out into pages of the slide size
// and paints one page at a time into a pixel buffer. The program's painter draws with the page renderer of
// printing on the user-interface thread; the generator encodes the pictures on tasks of their own and
// writes the pages meanwhile.

namespace ondrix::konfa {

// What a slide painter is asked to lay out.
struct SlideLayoutOptions {
    uint32_t width = 1024;
    uint32_t height = 768;
    int32_t textScale = 90;
    bool onlyPagesWithChanges = true;
    bool showLineNumbers = true;
    // 1 when lines wrap, plus 2 when they wrap at any character rather than at word ends.
    int wrapMode = 0;
};

// Pixels of one slide: height rows of width × 3 bytes (red, green, blue), top row first, no padding.
struct SlidePixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

class ISlidePainter {
public:
    virtual ~ISlidePainter() = default;
    // Lays the comparison out; the number of slides to paint (with onlyPagesWithChanges, the pages that
    // hold a change). `cancelled` is asked while the painter waits for its drawing thread.
    virtual int BeginSlides(const SlideLayoutOptions& options, const std::function<bool()>& cancelled) = 0;
    // Paints slide `index` (0-based among the slides counted) into pixels of the slide size; false when
    // cancelled meanwhile.
    virtual bool PaintSlide(int index, SlidePixels& pixels, const std::function<bool()>& cancelled) = 0;
    // Drops the layout.
    virtual void EndSlides() = 0;
};

// Makes the painter of one report over the comparison it describes.
using SlidePainterFactory =
    std::function<std::unique_ptr<ISlidePainter>(const IReportSource& source, const CKonfaConfig& settings)>;

// The painter a process offers to slide shows made without one of their own (automation); empty until the
// program sets it.
void SetDefaultSlidePainterFactory(SlidePainterFactory factory);
SlidePainterFactory GetDefaultSlidePainterFactory();

class CReportGenerator_FileComparison_HtmlSlideShow : public CReportGenerator_FileComparison_XML {
public:
    // An empty factory takes the process's default painter when Generate runs.
    CReportGenerator_FileComparison_HtmlSlideShow(const IReportSource& source, const CKonfaConfig& settings,
                                                  SlidePainterFactory painterFactory = {});

    // Writes the summary, the slides and their pictures. False after a cancellation or a reported error
    // (pages already written stay); a picture that cannot be made is a reported error.
    bool Generate(CReportProgress& progress) override;
    std::u16string GetName() const override;
    std::u16string GetTypeKey() const override { return u"htmlslideshow"; }
    bool SupportsThreeWay() const override { return true; }
    void AddOptionsPage(IReportOptionsPages& dialog) override {
        AddOptionsPageTo(dialog, reportpage::kSlideShow);
    }
    std::u16string GetPageTitle() const override;
    uint32_t GetFileFilterId() const override { return stringid::kReportHtmlFilter; }
    void SaveSettings(CKonfaConfig& configuration) const override;

    bool GetOnlyPagesWithChanges() const { return onlyPagesWithChanges; }
    int32_t GetTextScale() const { return textScale; }
    bool GetShowLineNumbers() const { return showLineNumbers; }
    void GetSlideSize(uint32_t& width, uint32_t& height) const {
        width = slideWidth;
        height = slideHeight;
    }
    void SetOnlyPagesWithChanges(bool value) { onlyPagesWithChanges = value; }
    void SetTextScale(int32_t value) { textScale = value; }
    void SetShowLineNumbers(bool value) { showLineNumbers = value; }
    void SetSlideSize(uint32_t width, uint32_t height) {
        slideWidth = width;
        slideHeight = height;
    }

    // The picture of slide index i (0-based among the painted pages, slide i + 2): "<name>_<i + 2>.png".
    static std::u16string GetPictureName(const std::u16string& base, int index);
    // "<base>_files/" + GetPictureName.
    static std::u16string GetPicturePath(const std::u16string& base, int index);
    // The link to the next slide as seen from slide a + 1, with b the last page index; empty when a == b.
    std::u16string GetNextSlideUrl(const std::u16string& base, const std::u16string& extension, int a,
                                   int b) const;
    // The link to the previous slide as seen from slide a + 1; empty for a <= 0.
    std::u16string GetPreviousSlideUrl(const std::u16string& base, const std::u16string& extension,
                                       int a) const;

protected:
    std::u16string GetReportTitle() const override;
    void WriteExtraMetaData(std::u16string& out) override;

private:
    void WriteSlideShow(CReportProgress& progress);
    void WriteSummaryPage(int slides);
    // Writes the page of slide index i; its picture is written once encoded.
    void WriteSlidePage(int index, int slides);
    void TransformToHtml(const std::u16string& document, ReportOutputWriter& pageWriter);

    SlidePainterFactory m_painterFactory;
    uint32_t slideWidth = 1024;
    uint32_t slideHeight = 768;
    bool onlyPagesWithChanges = true;
    bool showLineNumbers = true;
    int32_t textScale = 90;
    // Valid while Generate runs.
    std::u16string basePath;
    std::u16string extension;
    int m_slideCount = 0;
    std::vector<std::u16string> m_writtenParts;
};

// Encodes the pixels as an 8-bit RGB PNG at the zlib level, with the text chunks Title (Latin-1 when the
// title fits it, else international UTF-8), Author, Description and Software, and a white background
// chunk. Throws base::Win32Exception when the image cannot be encoded.
std::string EncodeSlidePng(const SlidePixels& pixels, const std::u16string& title, int compressionLevel = 6);

} // namespace ondrix::konfa
