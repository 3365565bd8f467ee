// The HTML slide show of a text comparison: a summary page, then one page per printed page with its picture.
#include "reports/SlideShowReport.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "platform/Utf.h"
#include "reports/HtmlReport.h"
#include "reports/ReportWriting.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

#include <png.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace ondrix::konfa {

namespace {

// Writes a comparison as a chain of HTML pages: a summary in the output file, then one page and
// one PNG per slide in a "_files" folder beside it. Generate runs WriteSlideShow under a guard;
// that method obtains a painter, lays out the slides, writes the summary and then loops over the
// slides. Painting and page writing stay on the calling thread while tasks encode the pictures,
// which are written in slide order. The base path, extension and slide count must be set before a
// link is built. The paths written are recorded, so that an incomplete run can remove them.
std::mutex g_factoryMutex;
// Used by a generator that was constructed without a factory of its own. It may be empty, in which
// case WriteSlideShow fails for want of a painter. Access it only with the mutex held.
SlidePainterFactory g_defaultFactory;

std::u16string Decimal(uint64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The last component of a path.
std::u16string UrlName(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// A relative link as a page's href holds it: the characters that would end or change a relative URL
// escaped, everything else (also beyond ASCII) as it is.
std::u16string EscapeLink(const std::u16string& link) {
    std::u16string out;
    for (char16_t c : link) {
        // The percent sign is escaped too, so a name that already contains "%20" is not decoded
        // into a space. The slash stays, as the links rely on it: "a b#1/c" becomes "a%20b%231/c".
        // All characters listed are ASCII, so two digits suffice.
        if (c == u'%' || c == u'#' || c == u'?' || c == u' ' || c == u'"' || c == u'\\') {
            static const char16_t kHex[] = u"0123456789ABCDEF";
            out += u'%';
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

int32_t LongSetting(const CKonfaConfig& settings, size_t index) {
    return settings.longs[index];
}

void SetChanged(CKonfaConfig& settings, size_t index, int32_t value) {
    // A value that already matches does not reach SetLong, so saving unchanged report options
    // touches nothing in the configuration.
    if (settings.longs[index] != value) {
        settings.SetLong(index, value);
    }
}

// The PNG library reports its failures by a long jump; the encoder keeps them inside one function frame.
struct PngOutput {
    std::string bytes;
};

void WriteToString(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the one given to png_set_write_fn. The library calls this many times with
    // successive pieces of the file, which is why the bytes are appended.
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    output->bytes.append(reinterpret_cast<const char*>(data), length);
}

// A string needs no flushing, but the function must be supplied: given null, the library would use
// its default, which treats the output pointer as a C file.
void FlushNothing(png_structp) {}

bool FitsLatin1(const std::u16string& text) {
    // Control characters below U+0020, line feeds among them, also count as not fitting and send
    // the title the UTF-8 way. An empty title fits.
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x20 && c <= 0xFF; });
}

// libpng's own messages go nowhere: a failure becomes an exception with a text of ours.
void PngError(png_structp png, png_const_charp) {
    // An error handler of this library must not return. The jump lands at the setjmp in
    // EncodeInto, which then reports false.
    png_longjmp(png, 1);
}
// Passing this instead of null keeps the library's default handler from printing warnings to
// standard error.
void PngWarning(png_structp, png_const_charp) {}

// Expects what EncodeSlidePng has checked: a size above zero and exactly three bytes per pixel.
// After false the output may hold the beginning of a picture and must not be used.
bool EncodeInto(PngOutput& output, const SlidePixels& pixels, const std::string& title, bool latin1Title,
                int compressionLevel) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Allocated before the setjmp, so the vector exists on both ways out of the function and is
    // released when it returns.
    std::vector<png_bytep> rows(pixels.height);
    // Gives 0 when first reached and non-zero when PngError jumps back. It has to stand before the
    // calls below, since they report their failures through that jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &output, WriteToString, FlushNothing);
    png_set_compression_level(png, compressionLevel);
    png_set_IHDR(png, info, pixels.width, pixels.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    static char kTitle[] = "Title";
    static char kAuthor[] = "Author";
    static char kDescription[] = "Description";
    static char kSoftware[] = "Software";
    static char kAuthorText[] = "Ondrix Konfa";
    static char kDescriptionText[] = "Ondrix Konfa HTML SlideShow report page";
    static char kSoftwareText[] = "Ondrix Konfa (https://www.ondrix.com/konfa)";
    std::string titleText = title;
    png_text texts[4]{};
    // The compression value also selects the chunk type: the first writes tEXt, the second an
    // uncompressed iTXt. The length goes into the field that belongs to the type and the other
    // stays 0.
    texts[0].compression = latin1Title ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
    texts[0].key = kTitle;
    texts[0].text = titleText.data();
    texts[0].text_length = latin1Title ? titleText.size() : 0;
    texts[0].itxt_length = latin1Title ? 0 : titleText.size();
    const char* fixed[3][2] = {
        {kAuthor, kAuthorText}, {kDescription, kDescriptionText}, {kSoftware, kSoftwareText}};
    for (int i = 0; i < 3; ++i) {
        texts[i + 1].compression = PNG_TEXT_COMPRESSION_NONE;
        // The strings are writable static arrays; the cast only takes off the const that the
        // table's pointer type added.
        texts[i + 1].key = const_cast<char*>(fixed[i][0]);
        texts[i + 1].text = const_cast<char*>(fixed[i][1]);
        texts[i + 1].text_length = std::char_traits<char>::length(fixed[i][1]);
    }
    // Texts and background have to be set before png_write_info, which writes them ahead of the
    // image data.
    png_set_text(png, info, texts, 4);
    png_color_16 white{};
    white.red = white.green = white.blue = 255;
    png_set_bKGD(png, info, &white);
    png_write_info(png, info);
    // Widened before multiplying, so that the row offsets below are computed in size_t and not in
    // 32 bits.
    const size_t stride = static_cast<size_t>(pixels.width) * 3;
    for (uint32_t row = 0; row < pixels.height; ++row) {
        // The rows point straight into the caller's pixels without a copy. The library's interface
        // asks for non-const rows, though writing only reads them.
        rows[row] = const_cast<png_bytep>(pixels.rgb.data() + row * stride);
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void SetDefaultSlidePainterFactory(SlidePainterFactory factory) {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_defaultFactory = std::move(factory);
}

SlidePainterFactory GetDefaultSlidePainterFactory() {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    // Returns a copy made under the lock, so the caller can run the factory without holding the
    // mutex, and a later change does not affect it.
    return g_defaultFactory;
}

std::string EncodeSlidePng(const SlidePixels& pixels, const std::u16string& title, int compressionLevel) {
    // EncodeInto derives its row pointers from width and height alone, so a buffer of another size
    // would be read past its end. A picture of 960 by 540 must have 1,555,200 bytes.
    if (pixels.width == 0 || pixels.height == 0 ||
        pixels.rgb.size() != static_cast<size_t>(pixels.width) * pixels.height * 3) {
        throw base::Win32Exception(static_cast<uint32_t>(E_FAIL),
                                   base::MessageFormatter(stringid::kReportSlidePictureFailed).Str());
    }
    // Latin-1 is what a tEXt chunk holds; a title beyond it goes whole into an iTXt chunk as UTF-8.
    const bool latin1 = FitsLatin1(title);
    std::string narrow;
    if (latin1) {
        // Each unit is at most 0xFF here and becomes one byte of the same value: U+00E9 turns into
        // the byte 0xE9.
        narrow.assign(title.begin(), title.end());
    } else {
        narrow = platform::Utf16ToUtf8(title);
    }
    PngOutput output;
    if (!EncodeInto(output, pixels, narrow, latin1, compressionLevel)) {
        throw base::Win32Exception(static_cast<uint32_t>(E_FAIL),
                                   base::MessageFormatter(stringid::kReportSlidePictureFailed).Str());
    }
    return std::move(output.bytes);
}

CReportGenerator_FileComparison_HtmlSlideShow::CReportGenerator_FileComparison_HtmlSlideShow(
    const IReportSource& reportSource, const CKonfaConfig& configuration, SlidePainterFactory painterFactory)
    : CReportGenerator_FileComparison_XML(reportSource, configuration),
      m_painterFactory(std::move(painterFactory)) {
    // The limit of 1 is applied while the value is still signed; a negative setting cast directly
    // would become an enormous width. The height is treated alike.
    slideWidth = static_cast<uint32_t>(
        std::max(1, LongSetting(configuration, longsetting::kReportHtmlSlideShow_SlideWidth)));
    slideHeight = static_cast<uint32_t>(
        std::max(1, LongSetting(configuration, longsetting::kReportHtmlSlideShow_SlideHeight)));
    onlyPagesWithChanges =
        LongSetting(configuration, longsetting::kReportHtmlSlideShow_OnlyPagesWithChanges) != 0;
    showLineNumbers = LongSetting(configuration, longsetting::kReportHtmlSlideShow_ShowLineNumbers) != 0;
    textScale = LongSetting(configuration, longsetting::kReportHtmlSlideShow_TextScale);
    // The content type and charset given here serve the slide pages too: WriteSlidePage reads them
    // back from the writer for each part.
    writer = std::make_shared<ReportFileWriter_RAW>(
        base::MessageFormatter(stringid::kReportSlideShowFileName).Str(), u"text/html",
        encoding->GetCharsetName());
}

std::u16string CReportGenerator_FileComparison_HtmlSlideShow::GetName() const {
    return base::MessageFormatter(stringid::kReportSlideShowName).Str();
}

std::u16string CReportGenerator_FileComparison_HtmlSlideShow::GetPageTitle() const {
    return base::MessageFormatter(stringid::kReportSlideShowPage).Str();
}

std::u16string CReportGenerator_FileComparison_HtmlSlideShow::GetReportTitle() const {
    return base::MessageFormatter(stringid::kReportSlideShowTitle).Str();
}

void CReportGenerator_FileComparison_HtmlSlideShow::SaveSettings(CKonfaConfig& configuration) const {
    // Stores the values in use, not the ones originally read: a configured width of 0 was raised
    // to 1 by the constructor and is saved as 1.
    SetChanged(configuration, longsetting::kReportHtmlSlideShow_SlideWidth, static_cast<int32_t>(slideWidth));
    SetChanged(configuration, longsetting::kReportHtmlSlideShow_SlideHeight,
               static_cast<int32_t>(slideHeight));
    SetChanged(configuration, longsetting::kReportHtmlSlideShow_OnlyPagesWithChanges,
               onlyPagesWithChanges ? 1 : 0);
    SetChanged(configuration, longsetting::kReportHtmlSlideShow_ShowLineNumbers, showLineNumbers ? 1 : 0);
    SetChanged(configuration, longsetting::kReportHtmlSlideShow_TextScale, textScale);
}

std::u16string CReportGenerator_FileComparison_HtmlSlideShow::GetPictureName(const std::u16string& base,
                                                                             int index) {
    // The summary counts as page 1, so the slide with index 0 is number 2: base "out/report" gives
    // "report_2.png". The picture shares its number with the page that shows it.
    return UrlName(base) + u"_" + Decimal(static_cast<uint64_t>(index) + 2) + u".png";
}

std::u16string CReportGenerator_FileComparison_HtmlSlideShow::GetPicturePath(const std::u16string& base,
                                                                             int index) {
    return base + u"_files/" + GetPictureName(base, index);
}

std::u16string CReportGenerator_FileComparison_HtmlSlideShow::GetNextSlideUrl(const std::u16string& base,
                                                                              const std::u16string& ext,
                                                                              int a, int b) const {
    // Here a is the position of the page holding the link, 0 for the summary and 1 for the first
    // slide, and b is the number of slides. The last page has no successor and gets an empty link.
    if (a >= b) {
        return {};
    }
    const std::u16string name = UrlName(base);
    const std::u16string slide = name + u"_" + Decimal(static_cast<uint64_t>(a) + 2) + ext;
    const std::u16string full = base + u"_files/" + slide;
    // The summary lies outside the folder and the slides inside it. With base "out/report" and
    // ".html", position 0 links to "report_files/report_2.html" and position 1 to "report_3.html".
    // The unescaped full path goes along because a writer may name its parts differently.
    return writer->GetPartUrl(EscapeLink(a == 0 ? name + u"_files/" + slide : slide), full);
}

std::u16string CReportGenerator_FileComparison_HtmlSlideShow::GetPreviousSlideUrl(const std::u16string& base,
                                                                                  const std::u16string& ext,
                                                                                  int a) const {
    if (a <= 0) {
        return {};
    }
    // The first slide leads back out of the folder to the summary, for instance "../report.html".
    if (a == 1) {
        // The summary is the output file itself, also when its name has no extension.
        const std::u16string summary = writer->GetPath();
        return writer->GetPartUrl(EscapeLink(u"../" + UrlName(summary)), summary);
    }
    // The page at position a has number a + 1, so its predecessor has number a: from position 2
    // the link is "report_2.html".
    const std::u16string slide = UrlName(base) + u"_" + Decimal(static_cast<uint64_t>(a)) + ext;
    return writer->GetPartUrl(EscapeLink(slide), base + u"_files/" + slide);
}

void CReportGenerator_FileComparison_HtmlSlideShow::WriteExtraMetaData(std::u16string& out) {
    out += u"<kf:slide number=\"1\" count=\"";
    // The count includes the summary. Without slides it is 1 and the next link is empty, as
    // position 0 is then already the last.
    out += Decimal(static_cast<uint64_t>(m_slideCount) + 1);
    out += u"\" nextSlideUrl=\"";
    // Escaped twice for two readers: EscapeLink has made the text a valid link, and this makes it
    // a valid XML attribute.
    AppendEscapedXmlText(out, GetNextSlideUrl(basePath, extension, 0, m_slideCount), XmlEscapes::Attribute);
    out += u"\"/>\n";
}

void CReportGenerator_FileComparison_HtmlSlideShow::TransformToHtml(const std::u16string& document,
                                                                    ReportOutputWriter& pageWriter) {
    TransformReportXml(document, u"kf:report", u"KfReportLocalized.xslt", pageWriter, *encoding,
                       lineEndingStyle);
}

void CReportGenerator_FileComparison_HtmlSlideShow::WriteSummaryPage(int slides) {
    // Must be set before the metadata is written, since WriteExtraMetaData takes both the page
    // count and the first link from it.
    m_slideCount = slides;
    std::u16string document =
        u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\n\n<kf:report version=\"1.0\" "
        u"xmlns:kf=\"";
    document += ReportNamespaceUri;
    document += u"\" type=\"FileSlideshowSummary\">\n";
    WriteMetaData(document);
    document += u"</kf:report>\n";
    // The summary writer is not closed here, unlike the writer of a slide page, so the summary
    // does not take its place at the output path yet.
    TransformToHtml(document, *writer);
}

void CReportGenerator_FileComparison_HtmlSlideShow::WriteSlidePage(int index, int slides) {
    // For index 0 of 3 slides this is page 2 of 4. The link methods count positions from the
    // summary and therefore get index + 1.
    const uint64_t number = static_cast<uint64_t>(index) + 2;
    const std::u16string name = UrlName(basePath);
    const std::u16string pagePath = basePath + u"_files/" + name + u"_" + Decimal(number) + extension;
    const std::u16string picturePath = GetPicturePath(basePath, index);
    std::u16string document =
        u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<kf:report version=\"1.0\" "
        u"xmlns:kf=\"";
    document += ReportNamespaceUri;
    document += u"\" type=\"FileSlideshowSlide\">\n<kf:metaData>\n<kf:title>";
    AppendEscapedXmlText(document, GetReportTitle(), XmlEscapes::Text);
    document += u"</kf:title>\n<kf:slide number=\"";
    document += Decimal(number);
    document += u"\" count=\"";
    document += Decimal(static_cast<uint64_t>(slides) + 1);
    document += u"\" nextSlideUrl=\"";
    AppendEscapedXmlText(document, GetNextSlideUrl(basePath, extension, index + 1, slides),
                         XmlEscapes::Attribute);
    document += u"\" previousSlideUrl=\"";
    AppendEscapedXmlText(document, GetPreviousSlideUrl(basePath, extension, index + 1),
                         XmlEscapes::Attribute);
    document += u"\" imgUrl=\"";
    AppendEscapedXmlText(document,
                         writer->GetPartUrl(EscapeLink(GetPictureName(basePath, index)), picturePath),
                         XmlEscapes::Attribute);
    document += u"\" imgWidth=\"";
    // The page states the configured size and not that of a painted picture, which is why
    // WriteSlideShow rejects pixels of any other size.
    document += Decimal(slideWidth);
    document += u"\" imgHeight=\"";
    document += Decimal(slideHeight);
    document += u"\"/>\n<kf:id show=\"";
    document += reportId != 0 ? u"true" : u"false";
    document += u"\">";
    document += Decimal(reportId);
    document += u"</kf:id>\n</kf:metaData>\n</kf:report>\n";

    std::shared_ptr<ReportOutputWriter> page =
        writer->CreatePartWriter(pagePath, writer->GetContentType(), writer->GetCharset());
    // Recorded before the page is produced, so the cleanup in Generate also covers a page that
    // fails halfway.
    m_writtenParts.push_back(pagePath);
    TransformToHtml(document, *page);
    page->Close();
}

bool CReportGenerator_FileComparison_HtmlSlideShow::Generate(CReportProgress& progress) {
    m_writtenParts.clear();
    const bool complete = RunGuarded(progress, [this, &progress] { WriteSlideShow(progress); });
    if (!complete) {
        // The pages of one report are all there or none is: the summary is never put in place, so the
        // slides already written go too (parts of a web archive went with the archive).
        std::error_code error;
        for (const std::u16string& path : m_writtenParts) {
            // The overload with an error code does not throw, so one file that is absent or cannot
            // be removed does not stop the removal of the others.
            std::filesystem::remove(std::filesystem::path(platform::Utf16ToUtf8(path)), error);
        }
        // The base path is empty when the run ended before the output path was split; the name
        // would then be a bare "_files" in the current directory.
        if (!basePath.empty()) {
            // Removes a folder only when it is empty, so one that still holds other files stays.
            std::filesystem::remove(std::filesystem::path(platform::Utf16ToUtf8(basePath + u"_files")),
                                    error);
        }
    }
    m_writtenParts.clear();
    // The paths are valid for one run only. The next run derives them again from the writer, whose
    // path may have been changed.
    basePath.clear();
    extension.clear();
    return complete;
}

void CReportGenerator_FileComparison_HtmlSlideShow::WriteSlideShow(CReportProgress& progress) {
    // The generator's own factory goes before the default one. No factory at all and a factory
    // that returns null end in the same exception.
    SlidePainterFactory factory = m_painterFactory ? m_painterFactory : GetDefaultSlidePainterFactory();
    std::unique_ptr<ISlidePainter> painter = factory ? factory(source, settings) : nullptr;
    if (!painter) {
        throw base::Win32Exception(static_cast<uint32_t>(E_FAIL),
                                   base::MessageFormatter(stringid::kReportSlidesNeedDisplay).Str());
    }
    // Comes before anything is written, because the page, picture and link names are all built
    // from these two values.
    SplitExtension(writer->GetPath(), basePath, extension);
    progress.SetProgress(0, 5, u"");

    SlideLayoutOptions options;
    options.width = slideWidth;
    options.height = slideHeight;
    options.textScale = textScale;
    options.onlyPagesWithChanges = onlyPagesWithChanges;
    options.showLineNumbers = showLineNumbers;
    // Two independent bits: 1 when wrapping is on, 2 when word wrapping is off. Wrapping on with
    // word wrapping off gives 3, and wrapping on with word wrapping on gives 1.
    options.wrapMode = (settings.longs[longsetting::kWrapText] != 0 ? 1 : 0) +
                       (settings.longs[longsetting::kWordWrapText] == 0 ? 2 : 0);
    // Handed to the painter so that a long layout or painting step can ask for cancellation
    // itself. It refers to the progress object and must not be kept beyond this method.
    const std::function<bool()> cancelled = [&progress] { return progress.IsCancelled(); };

    // Pairs BeginSlides with EndSlides on each way out, exceptions included. Created after the
    // painter, it is destroyed first, while the painter still exists.
    struct Layout {
        ISlidePainter& painter;
        ~Layout() { painter.EndSlides(); }
    } layout{*painter};
    const int slides = std::max(0, painter->BeginSlides(options, cancelled));
    // Checked before the slide count is used, so that a layout broken off by the user does not
    // produce a summary with a wrong count.
    if (progress.IsCancelled()) {
        throw ReportCancelled{};
    }
    WriteSummaryPage(slides);

    // Painting is the painter's (on its own thread); the pictures are encoded on tasks while the next
    // slides are painted and their pages written, and reach the output in slide order.
    const std::u16string title = GetReportTitle();
    // Limits how many pictures wait in memory at once. The lower bound also covers
    // hardware_concurrency returning 0 when the number is unknown.
    const size_t inFlight = std::max(2u, std::thread::hardware_concurrency());
    // When an exception leaves this method, destroying these futures waits for the encoding tasks
    // still running, since they come from std::async.
    std::deque<std::pair<int, std::future<std::string>>> pending;
    auto writeOldest = [this, &pending] {
        auto [index, encoded] = std::move(pending.front());
        pending.pop_front();
        // Blocks until this picture is encoded and rethrows here whatever exception its task ended
        // with, so an encoding failure ends the report.
        const std::string png = encoded.get();
        const std::u16string path = GetPicturePath(basePath, index);
        m_writtenParts.push_back(path);
        std::shared_ptr<ReportOutputWriter> picture = writer->CreatePartWriter(path, u"image/png", u"");
        picture->Write(png.data(), png.size());
        picture->Close();
    };
    for (int index = 0; index < slides; ++index) {
        // Layout has the first 5 percent and the slides share the other 95. With 3 slides the
        // values are 36, 68 and 100 by integer division.
        progress.SetProgress(0, (index + 1) * 95 / slides + 5, u"");
        if (progress.IsCancelled()) {
            throw ReportCancelled{};
        }
        SlidePixels pixels;
        // A false result is taken as cancellation; a painter reports a real failure by throwing.
        if (!painter->PaintSlide(index, pixels, cancelled)) {
            throw ReportCancelled{};
        }
        if (pixels.width != slideWidth || pixels.height != slideHeight) {
            throw base::Win32Exception(static_cast<uint32_t>(E_FAIL),
                                       base::MessageFormatter(stringid::kReportSlidePictureFailed).Str());
        }
        // The pixels are moved into the task and the title is copied, so the task shares nothing
        // with the loop. The async policy starts it at once; a deferred one would encode only when
        // the result is fetched.
        pending.emplace_back(index, std::async(std::launch::async, [pixels = std::move(pixels), title] {
                                 return EncodeSlidePng(pixels, title);
                             }));
        WriteSlidePage(index, slides);
        // Taking the oldest first keeps the pictures in slide order even if a later one is ready
        // sooner. With a limit of 8, at most 7 remain when the next slide is painted.
        while (pending.size() >= inFlight) {
            writeOldest();
        }
    }
    // Writes the pictures still waiting after the last slide; without this the final pages would
    // point to missing images.
    while (!pending.empty()) {
        writeOldest();
    }
}

} // namespace ondrix::konfa
