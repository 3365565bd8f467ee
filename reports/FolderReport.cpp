// The folder comparison report: the rows shown, their statistics and counts, and the report's output.
#include "reports/FolderReport.h"

#include "folderscan/FilterSchemes.h"
#include "folderscan/FolderFilter.h"
#include "folderscan/FolderScan.h"
#include "folderscan/ResultTree.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/DateTime.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/Url.h"
#include "reports/DiffReport.h"
#include "reports/HtmlReport.h"
#include "reports/ReportWriting.h"
#include "reports/SlideShowReport.h"
#include "reports/XmlReport.h"
#include "settings/ExpressionPresets.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

#include <png.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace ondrix::konfa {

namespace {

// Turns a compared folder tree into an XML report, or into an HTML one made from the same XML.
// BuildDocument lists the shown rows, writes the linked file reports, then appends metadata and
// row elements to one string, which FinishOutput sends to the writer. The linked reports must come
// first because they fill m_rowAttributes, which WriteRows reads; WriteFileElement fills m_icons
// as it meets new icons. Statistics come from tree walks that add to arrays indexed by the states
// declared here. The options page copies its choices from a generator and back.
enum : int { kUnchanged = 0, kChanged = 1, kInserted = 2, kRemoved = 3 };

// Digits go into the buffer lowest first and are copied out back to front: 305 is stored as 5, 0,
// 3. The do loop runs once even for 0, which gives "0", and 24 places are enough for the 20 digits
// of the largest 64-bit value.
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

void AppendSigned(std::u16string& out, int64_t value) {
    if (value < 0) {
        out += u'-';
        // Negating the smallest 64-bit value directly would overflow, so 1 is added before the
        // sign change and again after it, in unsigned arithmetic: -5 becomes -4, then 4, then 5.
        AppendNumber(out, static_cast<uint64_t>(-(value + 1)) + 1);
    } else {
        AppendNumber(out, static_cast<uint64_t>(value));
    }
}

// Breaks the seconds down as UTC. A tm counts years from 1900 and months from 0, so 126 and 0
// become 2026 and 1; fields not assigned here stay zero.
SYSTEMTIME ToSystemTime(std::time_t seconds) {
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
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

// A FILETIME (100 ns units since 1601) as local date and time; empty for no time.
std::u16string FormatLocalFileTime(uint64_t fileTime) {
    // The start of 1970 counted in 100 ns units from 1601, the distance between the two epochs.
    constexpr uint64_t kUnixEpoch = 116444736000000000ull;
    // Besides 0, this turns away times before 1970, which would make the unsigned subtraction
    // below wrap around to a huge value.
    if (fileTime < kUnixEpoch) {
        return std::u16string();
    }
    // Ten million units make a second and the division drops the fraction: 15000000 units after
    // the epoch give 1 second.
    return base::FormatLocalDateTime(
        ToSystemTime(static_cast<std::time_t>((fileTime - kUnixEpoch) / 10000000ull)), true);
}

// Counts the ancestors of a node, so a root has level 0 and its children level 1.
int Level(const ResultNode& node) {
    int level = 0;
    for (const ResultNode* parent = node.parent; parent; parent = parent->parent) {
        ++level;
    }
    return level;
}

// The default case takes whatever is neither pmFiles nor pmFolders, so the result is a valid text
// for a combined or unknown kind too.
const char16_t* FilterKindText(int32_t match) {
    switch (match) {
    case engine::pmFiles:
        return u"Files";
    case engine::pmFolders:
        return u"Folders";
    default:
        return u"Files and folders";
    }
}

// A stream that keeps the UTF-16 text written to it, so that a writer of the engine's adds to the report's
// text as it is being built.
class TextOfWrites final : public platform::ComObject<ISequentialStream> {
public:
    // The stream takes writes alone: a read reports zero bytes and E_NOTIMPL. The caller may pass
    // null for the count here and in Write.
    HRESULT Read(void*, uint32_t, uint32_t* read) override {
        if (read != nullptr) {
            *read = 0;
        }
        return E_NOTIMPL;
    }
    HRESULT Write(const void* bytes, uint32_t count, uint32_t* written) override {
        const auto* from = static_cast<const uint8_t*>(bytes);
        // Two bytes are joined low byte first, whatever the byte order of the machine: 0x41 and
        // 0x00 give u'A'. Testing i + 1 keeps the second access inside the buffer.
        for (uint32_t i = 0; i + 1 < count; i += 2) {
            text.push_back(static_cast<char16_t>(from[i] | (from[i + 1] << 8)));
        }
        if (written != nullptr) {
            *written = count;
        }
        return S_OK;
    }
    std::u16string text;
};

// Reads points, a dot and a family: "10.Arial" gives 10 points and Arial. Without leading digits,
// or with 0, the size falls back to 9; without a dot the whole text is the family, and an empty
// family becomes sans-serif.
void ParseFontSetting(const std::u16string& text, CssClassStyle& style) {
    const size_t dot = text.find(u'.');
    int points = 0;
    // Stopping after four characters keeps points at 9999 or less, so a long run of digits cannot
    // overflow the int.
    for (size_t i = 0; i < text.size() && i < 4 && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        points = points * 10 + (text[i] - u'0');
    }
    style.points = points > 0 ? points : 9;
    style.fontFamily = dot == std::u16string::npos ? text : text.substr(dot + 1);
    if (style.fontFamily.empty()) {
        style.fontFamily = u"sans-serif";
    }
}

} // namespace

// Walks the tree with parents before their children. It keeps its own stack of parents instead of
// recursing, so a deep tree does not use up the call stack.
std::vector<const ResultNode*> ShownRows(const IndexedTree& tree) {
    std::vector<const ResultNode*> rows;
    std::vector<const ResultNode*> stack;
    for (const ResultNode* node = tree.firstRoot; node || !stack.empty();) {
        // The end of a sibling list: the walk goes back to the parent on top of the stack and on
        // to that parent's next sibling, which may itself be null and lead one level further up.
        if (!node) {
            node = stack.back()->next;
            stack.pop_back();
            continue;
        }
        // A hidden node is passed over with its whole subtree, so a child that carries kShown is
        // still left out when its parent does not.
        if ((node->flags & ResultNode::kShown) == 0) {
            node = node->next;
            continue;
        }
        rows.push_back(node);
        if (node->firstChild) {
            stack.push_back(node);
            node = node->firstChild;
        } else {
            node = node->next;
        }
    }
    return rows;
}

// Adds the file rows of one pair of folders to summary, which is not reset here, so the caller
// starts from zero counts. The pair index must belong to the two sides, as WriteChangeSummaries
// passes them: 0 for sides 0 and 1, 1 for sides 1 and 2, 2 for sides 0 and 2.
void GatherTreeStatistics(const IndexedTree& tree, const IFolderReportSource& source, int side0, int side1,
                          int pair, engine::FolderComparisonChangeSummary& summary, bool selectedOnly) {
    for (const ResultNode* node : ShownRows(tree)) {
        if (!node->IsFileRow() || (selectedOnly && !source.IsSelected(*node))) {
            continue;
        }
        const bool has0 = node->kinds[side0] != kKindAbsent;
        const bool has1 = node->kinds[side1] != kKindAbsent;
        // In a three-way comparison a file may exist in the third folder alone; it has no part in
        // this pair and is not counted.
        if (!has0 && !has1) {
            continue;
        }
        if (!has0) {
            ++summary.files[kInserted];
            summary.fileLines[kInserted] += node->lineCounts[side1];
        } else if (!has1) {
            ++summary.files[kRemoved];
            summary.fileLines[kRemoved] += node->lineCounts[side0];
        } else {
            // A file on both sides counts with the lines of side0. These rows alone add to the
            // line and block counts; a file on one side goes into files and fileLines only.
            const int state = ResultRow::PairDiffers(node->results[pair]) ? kChanged : kUnchanged;
            ++summary.files[state];
            summary.fileLines[state] += node->lineCounts[side0];
            const engine::ChangeSummary& counts = node->summaries[pair];
            for (int s = 0; s < 4; ++s) {
                for (int k = 0; k < 2; ++k) {
                    summary.lines[s][k] += counts.lines[s][k];
                    summary.blocks[s][k] += counts.blocks[s][k];
                }
            }
        }
    }
}

// Gives each file row a single state across the folders. The order of the tests settles mixed
// rows: absence from the first folder is checked first, so a file found in the third folder alone
// counts as inserted, not removed.
void GatherTreeRowCounts(const IndexedTree& tree, const IFolderReportSource& source,
                         engine::FolderComparisonChangeSummary& summary, bool selectedOnly) {
    const bool threeWay = source.IsThreeWay();
    for (const ResultNode* node : ShownRows(tree)) {
        if (!node->IsFileRow() || (selectedOnly && !source.IsSelected(*node))) {
            continue;
        }
        int state = kUnchanged;
        if (node->kinds[0] == kKindAbsent) {
            state = kInserted;
        } else if (node->kinds[1] == kKindAbsent || (threeWay && node->kinds[2] == kKindAbsent)) {
            state = kRemoved;
        } else if (node->HasDifferences(threeWay)) {
            state = kChanged;
        }
        ++summary.files[state];
    }
}

// Prepares the scan record for a report: finished results still waiting are copied into their
// nodes, then the nodes are marked as shown, so that ShownRows returns the whole tree. The record
// is shared, so its other holders see these changes. Without a tree the record is left as it is.
FolderScanReportSource::FolderScanReportSource(std::shared_ptr<FolderDiffInfo> record)
    : m_record(std::move(record)) {
    IndexedTree* tree = m_record->tree.get();
    if (!tree) {
        return;
    }
    for (const FinishedResult& result : m_record->finishedResults) {
        // A result whose node is not found is dropped, since the list is cleared after the loop.
        if (ResultNode* node = tree->FindNode(result.nodeId)) {
            node->Row() = result.row;
        }
    }
    m_record->finishedResults.clear();
    std::vector<ResultNode*> stack;
    if (tree->firstRoot) {
        stack.push_back(tree->firstRoot);
    }
    while (!stack.empty()) {
        ResultNode* node = stack.back();
        stack.pop_back();
        node->flags |= ResultNode::kShown;
        // The next sibling and the first child are pushed separately, which reaches the whole tree
        // from its first root. The order of the visit does not matter for setting a flag.
        if (node->next) {
            stack.push_back(node->next);
        }
        if (node->firstChild) {
            stack.push_back(node->firstChild);
        }
    }
}

bool FolderScanReportSource::IsThreeWay() const {
    return m_record->IsThreeWay();
}

const IndexedTree* FolderScanReportSource::GetTree() const {
    return m_record->tree.get();
}

std::u16string FolderScanReportSource::GetFolderUrl(int side) const {
    return m_record->GetFolderUrl(static_cast<size_t>(side));
}

// Rows are matched by address, so selection has to hold pointers to nodes of this same tree. The
// search is linear and runs again for each row asked about.
bool FolderScanReportSource::IsSelected(const ResultNode& node) const {
    return std::find(selection.begin(), selection.end(), &node) != selection.end();
}

void FolderScanReportSource::GatherStatistics(int side0, int side1, int pair,
                                              engine::FolderComparisonChangeSummary& summary,
                                              bool selectedOnly) const {
    // Without a tree the summary is left as the caller passed it.
    if (const IndexedTree* tree = GetTree()) {
        GatherTreeStatistics(*tree, *this, side0, side1, pair, summary, selectedOnly);
    }
}

void FolderScanReportSource::GatherRowCounts(engine::FolderComparisonChangeSummary& summary,
                                             bool selectedOnly) const {
    if (const IndexedTree* tree = GetTree()) {
        GatherTreeRowCounts(*tree, *this, summary, selectedOnly);
    }
}

// The cast comes before the multiplication so that it is done in 64 bits: 4194304 kilobytes give
// 4294967296 bytes, one more than 32 bits can hold.
uint64_t ReportSizeLimitBytes(int32_t kilobytes) {
    return kilobytes <= 0 ? 0 : static_cast<uint64_t>(kilobytes) * 1024u;
}

// One file over the limit is enough to refuse the row. Absent sides and folders do not count, and
// a file of exactly limitBytes is still accepted.
bool RowTooLargeForReport(const ResultNode& node, uint64_t limitBytes) {
    for (int side = 0; side < 3; ++side) {
        const base::FileSystemItemInfo& item = node.items[side];
        // Attributes of -1 have every bit set and would read as a directory, so that value is
        // ruled out first and the item is treated as a file.
        const bool folder = item.attributes != -1 && (item.attributes & kAttributeDirectory) != 0;
        if (node.kinds[side] != kKindAbsent && !folder && item.size > limitBytes) {
            return true;
        }
    }
    return false;
}

namespace {

// Folds the letters A to Z and nothing else, independent of the locale, so report type keys
// compare the same way on every system.
std::u16string FoldAscii(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return text;
}

// The default file name of a file report type.
uint32_t FileReportNameId(const std::u16string& key) {
    return key == u"diff"   ? stringid::kReportDiffFileName
           : key == u"html" ? stringid::kReportHtmlFileName
                            : stringid::kReportXmlFileName;
}

// A side's file holds a NUL byte among its first bytes.
bool LooksBinary(const std::u16string& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    char buffer[8000];
    in.read(buffer, sizeof buffer);
    // The search stops at the count of bytes read, as the rest of the buffer is uninitialized. A
    // file that cannot be opened gives a count of 0 and is not taken for binary; a NUL after the
    // first 8000 bytes goes unnoticed.
    return std::find(buffer, buffer + in.gcount(), '\0') != buffer + in.gcount();
}

// A progress that forwards cancellation and the inner bar but keeps a linked report's errors.
class LinkedReportProgress : public CReportProgress {
public:
    explicit LinkedReportProgress(CReportProgress& outer) : outer(outer) {}
    bool IsCancelled() override { return outer.IsCancelled(); }
    void SetProgress(int level, int percent, const std::u16string& text) override {
        // Level 1 belongs to the folder report, which uses it in WriteLinkedReports and WriteRows,
        // so what the inner report sends at that level is held back.
        if (level == 0) {
            outer.SetProgress(0, percent, text);
        }
    }
    // A failure shows through the result of Generate instead, which WriteLinkedReports turns into
    // an error attribute on the row.
    void ReportError(const std::u16string&, HRESULT) override {}
    // Held by reference, so the outer progress must outlive this object.
    CReportProgress& outer;
};

} // namespace

namespace {

constexpr int kIconSide = 16;

// The generic pictures that stand in for file-type icons: a sheet of paper and a folder, 16 by 16, in
// blue, green, red, alpha order.
std::vector<uint8_t> DrawGenericIcon(bool folder) {
    // The picture starts fully transparent; put sets alpha to 255 for the pixels that are drawn.
    std::vector<uint8_t> pixels(kIconSide * kIconSide * 4, 0);
    // Splits a red, green, blue value into the byte order of the buffer: 0xF3CF6B is stored as 6B,
    // CF, F3 and FF for alpha.
    auto put = [&pixels](int x, int y, uint32_t rgb) {
        uint8_t* p = &pixels[static_cast<size_t>((y * kIconSide + x) * 4)];
        p[0] = static_cast<uint8_t>(rgb & 0xFF);
        p[1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
        p[2] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
        p[3] = 255;
    };
    for (int y = 0; y < kIconSide; ++y) {
        for (int x = 0; x < kIconSide; ++x) {
            if (folder) {
                // The tab fills columns 1 to 6 of rows 2 and 3, the body columns 1 to 14 of rows 4
                // to 13. Row 4 is drawn as an edge over its full width and so parts the two.
                const bool tab = y >= 2 && y < 4 && x >= 1 && x < 7;
                const bool body = y >= 4 && y < 14 && x >= 1 && x < 15;
                if (tab || body) {
                    const bool edge = x == 1 || x == 14 || y == 13 || (tab && (y == 2 || x == 6)) || y == 4;
                    put(x, y, edge ? 0xB8902C : 0xF3CF6B);
                }
            } else if (x >= 3 && x < 13 && y >= 1 && y < 15 && !(x > 9 && y < 4 && x - 9 > y - 1)) {
                // The condition above cuts the upper right corner in steps: row 1 keeps columns up
                // to 9, row 2 up to 10 and row 3 up to 11. The edge terms for column 9 and row 4
                // draw the fold beside that cut.
                const bool edge =
                    x == 3 || x == 12 || y == 1 || y == 14 || (x >= 9 && y == 4) || (x == 9 && y < 4);
                put(x, y, edge ? 0x777777 : 0xFFFFFF);
            }
        }
    }
    return pixels;
}

// The library calls this from C code, through which a C++ exception must not unwind. A failed
// write is therefore turned into a library error, which arrives at the setjmp in EncodePng and
// makes it return false.
void WritePngData(png_structp png, png_bytep data, png_size_t length) {
    try {
        static_cast<ReportOutputWriter*>(png_get_io_ptr(png))->Write(data, length);
    } catch (...) {
        png_error(png, "the picture could not be written");
    }
}

// Has to exist although it does nothing: given a null flush function, the library falls back to
// its default one, which treats the I/O pointer as a FILE.
void FlushPngData(png_structp) {}

// Encodes the square picture into the writer; false when the library could not.
bool EncodePng(ReportOutputWriter& part, ReportIconPicture& picture) {
    // The picture must be square with side * side * 4 bytes of pixels, because height is not
    // looked at and the row pointers are computed from width. WriteIconPicture sees to that with
    // SquareIconPicture or a generic picture.
    const int side = picture.width;
    std::vector<uint8_t>& pixels = picture.bgra;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Built before the setjmp, so the long jump does not skip its construction or destruction. The
    // pointers lead into picture.bgra, which must not be resized until the image is written.
    std::vector<png_bytep> rows(static_cast<size_t>(side));
    for (int y = 0; y < side; ++y) {
        rows[static_cast<size_t>(y)] = &pixels[static_cast<size_t>(y) * static_cast<size_t>(side) * 4];
    }
    // The library reports its failures by a long jump back here; nothing below owns a destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // The writer travels as the library's I/O pointer, from which WritePngData takes it back, so
    // it has to be a ReportOutputWriter.
    png_set_write_fn(png, &part, WritePngData, FlushPngData);
    png_set_IHDR(png, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text texts[4] = {};
    const char* pairs[4][2] = {{"Title", "Folder Comparison Icon"},
                               {"Author", "Ondrix Konfa"},
                               {"Description", "Folder Comparison Icon"},
                               {"Software", "Ondrix Konfa (https://www.ondrix.com/)"}};
    for (int i = 0; i < 4; ++i) {
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        // The library's structure has non-const pointers, hence the casts; the texts are literals
        // and must not be modified through them.
        texts[i].key = const_cast<char*>(pairs[i][0]);
        texts[i].text = const_cast<char*>(pairs[i][1]);
    }
    // Texts and background have to be attached to info before png_write_info, which writes out
    // what info holds ahead of the image data.
    png_set_text(png, info, texts, 4);
    png_color_16 white = {};
    white.red = white.green = white.blue = 255;
    png_set_bKGD(png, info, &white);
    png_write_info(png, info);
    // The pixels hold blue first while PNG stores red first; the library swaps them as it writes
    // the rows, so the buffer needs no conversion.
    png_set_bgr(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Taken by SetReportIcons and GetReportIcons around their use of g_icons, so the icons can be
// replaced while another thread asks for them.
std::mutex g_iconsMutex;
std::shared_ptr<const IReportIcons> g_icons;

} // namespace

// Combines one picture with at most one flag. Newest is tested before link, so a newest file that
// is also a link is marked as newer alone. WriteFileElement uses the result as the key of m_icons,
// so each combination gets a picture file of its own.
int ReportIconOf(const ResultNode& node, int side) {
    const size_t at = static_cast<size_t>(side);
    int icon = node.kinds[at] != kKindFolder ? kReportIconFile
               : node.IsExpanded()           ? kReportIconFolderOpen
                                             : kReportIconFolder;
    if (node.kinds[at] == kKindNewestFile) {
        icon |= kReportIconNewer;
    } else if (node.IsLink(side)) {
        icon |= kReportIconLink;
    }
    return icon;
}

void SetReportIcons(std::shared_ptr<const IReportIcons> icons) {
    std::lock_guard<std::mutex> lock(g_iconsMutex);
    g_icons = std::move(icons);
}

std::shared_ptr<const IReportIcons> GetReportIcons() {
    // The pointer is copied under the lock, and the copy keeps its icons alive even if
    // SetReportIcons replaces them during a report. It is null until icons have been set.
    std::lock_guard<std::mutex> lock(g_iconsMutex);
    return g_icons;
}

// Centres a picture on a transparent square, since EncodePng works with a single side length. A 16
// by 10 picture gets three clear rows above and three below; with an odd difference the extra one
// goes below or to the right, so 16 by 11 gives two above and three below.
ReportIconPicture SquareIconPicture(const ReportIconPicture& picture) {
    ReportIconPicture square;
    // A picture without area, or with a buffer that does not match its size, gives an empty
    // result, which WriteIconPicture recognizes by its width of 0. Without the size check the copy
    // below could read past the buffer.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.bgra.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4) {
        return square;
    }
    const int side = std::max(picture.width, picture.height);
    square.width = square.height = side;
    square.bgra.assign(static_cast<size_t>(side) * static_cast<size_t>(side) * 4, 0);
    const int left = (side - picture.width) / 2;
    const int top = (side - picture.height) / 2;
    const size_t rowBytes = static_cast<size_t>(picture.width) * 4;
    for (int y = 0; y < picture.height; ++y) {
        // The target position is counted in pixels and then multiplied by 4: for the 16 by 10
        // picture, row 0 goes to pixel 3 * 16 + 0 = 48, which is byte 192.
        std::copy_n(
            picture.bgra.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * rowBytes), rowBytes,
            square.bgra.begin() +
                static_cast<std::ptrdiff_t>(
                    (static_cast<size_t>(top + y) * static_cast<size_t>(side) + static_cast<size_t>(left)) *
                    4));
    }
    return square;
}

// Returns the reference for the icon attribute, or an empty string when the picture could not be
// encoded. The icon value picks the picture, while number just names its file and so must not be
// in use for another icon of this report.
std::u16string CReportGenerator_FolderComparison_XML::WriteIconPicture(int icon, uint32_t number) {
    ReportIconPicture picture;
    const std::shared_ptr<const IReportIcons> icons = GetReportIcons();
    if (icons && icons->GetIconPicture(icon, picture)) {
        picture = SquareIconPicture(picture);
    } else {
        // Drops whatever GetIconPicture may have left behind before it returned false, so that the
        // width test below finds an empty picture.
        picture = ReportIconPicture{};
    }
    if (picture.width == 0) {
        // The generic pictures stand in where the process has no icons.
        picture.width = picture.height = kIconSide;
        // The mask takes off the newer and link flags before the comparison. Open and closed
        // folders share one generic picture, and a flagged file gets the plain sheet.
        picture.bgra = DrawGenericIcon((icon & kReportIconPictureMask) != kReportIconFile);
    }
    std::u16string base;
    std::u16string extension;
    SplitExtension(writer->GetPath(), base, extension);
    std::u16string folder;
    std::u16string name;
    base::SplitUrl(writer->GetPath(), folder, name);
    std::u16string nameBase;
    SplitExtension(name, nameBase, extension);
    // The same file is named in two ways: for a report at out/a.xml and number 1, the part is
    // created at out/a_files/icon1.png, while GetPartUrl also gets a_files/icon1.png, without the
    // folder.
    std::u16string file = u"_files/icon";
    AppendNumber(file, number);
    file += u".png";
    auto part = writer->CreatePartWriter(base + file, u"image/png", u"");
    const std::u16string reference = writer->GetPartUrl(nameBase + file, base + file);
    if (!EncodePng(*part, picture)) {
        // A picture that was begun but not finished is discarded rather than closed, and the empty
        // result leaves the file element without an icon.
        part->Discard();
        return std::u16string();
    }
    part->Close();
    return reference;
}

// Keys match in any letter case, and diff is accepted for two files alone. FindFileReportGenerator
// builds on this test: once it has ruled out the other keys, its last return can stand for xml. A
// new type needs a line in both.
bool HasFileReportType(const std::u16string& key, bool threeWay) {
    const std::u16string folded = FoldAscii(key);
    return (folded == u"diff" && !threeWay) || folded == u"htmlslideshow" || folded == u"html" ||
           folded == u"xml";
}

// Returns null for an unknown key and for a diff of three files, so a caller has to test the key
// beforehand or the result afterwards.
std::unique_ptr<CReportGenerator> FindFileReportGenerator(const std::u16string& key,
                                                          const IReportSource& source,
                                                          const CKonfaConfig& settings) {
    const std::u16string folded = FoldAscii(key);
    if (!HasFileReportType(folded, source.IsThreeWay())) {
        return nullptr;
    }
    if (folded == u"diff") {
        return std::make_unique<CReportGenerator_FileComparison_Diff>(source, settings);
    }
    if (folded == u"html") {
        return std::make_unique<CReportGenerator_FileComparison_HTML>(source, settings);
    }
    if (folded == u"htmlslideshow") {
        // Drawn by the painter the process offers; without one the linked report shows as failed.
        return std::make_unique<CReportGenerator_FileComparison_HtmlSlideShow>(source, settings);
    }
    return std::make_unique<CReportGenerator_FileComparison_XML>(source, settings);
}

// The three empty names sit in a temporary array that lives until the base constructor returns, so
// the base must copy the strings and not keep the pointer.
CReportGenerator_FolderComparison_XML::CReportGenerator_FolderComparison_XML(
    const IFolderReportSource& reportSource, const CKonfaConfig& configuration)
    : CReportGenerator_FolderComparison(reportSource.IsThreeWay(), std::array<std::u16string, 3>{}.data()),
      source(reportSource), settings(configuration) {
    writer = std::make_shared<ReportFileWriter_RAW>(
        base::MessageFormatter(stringid::kFolderReportXmlFileName).Str(), u"text/xml",
        encoding->GetCharsetName());
    LoadOptionFields();
}

// The positions in longs and strings come from GetOptionSettings, which SaveSettings uses as well,
// so the options are written back where they were read.
void CReportGenerator_FolderComparison_XML::LoadOptionFields() {
    const OptionSettings ids = GetOptionSettings();
    generateReportsFor = settings.longs[static_cast<size_t>(ids.generateReportsFor)];
    twoWayFileReportType = settings.strings[static_cast<size_t>(ids.twoWayType)];
    threeWayFileReportType = settings.strings[static_cast<size_t>(ids.threeWayType)];
}

// Assigns a value just when it differs, so unchanged options leave the target untouched.
void CReportGenerator_FolderComparison_XML::SaveSettings(CKonfaConfig& target) const {
    const OptionSettings ids = GetOptionSettings();
    if (target.longs[static_cast<size_t>(ids.generateReportsFor)] != generateReportsFor) {
        target.longs[static_cast<size_t>(ids.generateReportsFor)] = generateReportsFor;
    }
    if (target.strings[static_cast<size_t>(ids.twoWayType)] != twoWayFileReportType) {
        target.strings[static_cast<size_t>(ids.twoWayType)] = twoWayFileReportType;
    }
    if (target.strings[static_cast<size_t>(ids.threeWayType)] != threeWayFileReportType) {
        target.strings[static_cast<size_t>(ids.threeWayType)] = threeWayFileReportType;
    }
}

std::u16string CReportGenerator_FolderComparison_XML::GetName() const {
    return base::MessageFormatter(stringid::kFolderReportXmlName).Str();
}

std::u16string CReportGenerator_FolderComparison_XML::GetReportTitle() const {
    return base::MessageFormatter(stringid::kFolderReportXmlTitle).Str();
}

std::u16string CReportGenerator_FolderComparison_XML::GetPageTitle() const {
    return base::MessageFormatter(stringid::kFolderReportXmlPage).Str();
}

// The document is complete in memory before output starts. An exception from BuildDocument, such
// as ReportCancelled, therefore skips FinishOutput, and no partial main report is written.
bool CReportGenerator_FolderComparison_XML::Generate(CReportProgress& progress) {
    return RunGuarded(progress, [this, &progress] {
        std::u16string document = BuildDocument(progress);
        FinishOutput(document);
    });
}

void CReportGenerator_FolderComparison_XML::FinishOutput(std::u16string& document) {
    // The document declares UTF-16, which fits the string in memory; the declaration has to name
    // the output encoding before the text is converted.
    RewriteXmlEncodingDeclaration(document, *encoding);
    // The leading byte-order mark is left out of the text passed on. The view points into
    // document, which must stay unchanged until the copy is done.
    const std::u16string_view text =
        !document.empty() && document[0] == 0xFEFF ? std::u16string_view(document).substr(1) : document;
    CopyWithLineEndings(text, lineEndingStyle, *writer, *encoding, true);
}

std::u16string CReportGenerator_FolderComparison_XML::BuildDocument(CReportProgress& progress) {
    std::vector<const ResultNode*> rows;
    if (const IndexedTree* tree = source.GetTree()) {
        rows = ShownRows(*tree);
    }
    uint64_t selected = 0;
    // Only rows that are shown count here; a selected node under a hidden one is not included.
    for (const ResultNode* node : rows) {
        selected += source.IsSelected(*node) ? 1 : 0;
    }
    WriteLinkedReports(rows, progress);
    // Icon files are numbered by the size of this map, so emptying it makes each run start again
    // at icon1 and drops the references of an earlier report.
    m_icons.clear();
    std::u16string out;
    out += u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\n\n<kf:report version=\"1.0\" xmlns:kf=\"";
    out += ReportNamespaceUri;
    out += u"\" type=\"FolderComparison\">\n";
    WriteMetaData(out, selected);
    WriteRows(out, progress, rows);
    out += u"</kf:report>\n";
    return out;
}

// Folder rows get no linked report. For file rows, 1 takes them all, 2 those that differ or are
// missing from a folder, 3 the selected ones, and other values none.
bool CReportGenerator_FolderComparison_XML::WantsLinkedReport(const ResultNode& node) const {
    if (!node.IsFileRow()) {
        return false;
    }
    switch (generateReportsFor) {
    case 1:
        return true;
    case 2:
        // Absence is tested first, so a missing side is enough whatever the results hold. Entry 0
        // compares the first two folders and entry 1 the second and third.
        return !node.HasItem(0) || !node.HasItem(1) || ResultRow::PairDiffers(node.results[0]) ||
               (threeWay && (!node.HasItem(2) || ResultRow::PairDiffers(node.results[1])));
    case 3:
        return source.IsSelected(node);
    default:
        return false;
    }
}

// Works in two passes. The first gives each wanted row an error or a numbered url in
// m_rowAttributes; the second writes the reports and replaces the url with an error where writing
// did not succeed. WriteRows later puts these texts into the row tags.
void CReportGenerator_FolderComparison_XML::WriteLinkedReports(const std::vector<const ResultNode*>& rows,
                                                               CReportProgress& progress) {
    // Cleared ahead of the early return, so a run without linked reports does not show attributes
    // from an earlier one.
    m_rowAttributes.clear();
    const std::u16string key = FoldAscii(threeWay ? threeWayFileReportType : twoWayFileReportType);
    if (generateReportsFor == 0 || !HasFileReportType(key, threeWay)) {
        return;
    }
    const uint64_t limit = ReportSizeLimitBytes(settings.longs[longsetting::kReportFileSizeThreshold]);
    std::u16string fileBase;
    std::u16string fileExt;
    // The report number goes between the two parts: a default name of report.html would give
    // report1.html, report2.html and so on.
    SplitExtension(base::MessageFormatter(FileReportNameId(key)).Str(), fileBase, fileExt);
    const std::u16string reportPath = writer->GetPath();
    std::u16string reportBase;
    std::u16string reportExt;
    SplitExtension(reportPath, reportBase, reportExt);
    std::u16string reportFolder;
    std::u16string reportName;
    base::SplitUrl(reportPath, reportFolder, reportName);
    std::u16string nameBase;
    std::u16string nameExt;
    SplitExtension(reportName, nameBase, nameExt);

    std::vector<LinkedReport> list;
    for (const ResultNode* node : rows) {
        if (!WantsLinkedReport(*node)) {
            continue;
        }
        // Size is tested first because it comes from the scanned items, while LooksBinary has to
        // open the files.
        if (RowTooLargeForReport(*node, limit)) {
            m_rowAttributes[node] = u" error=\"toolarge\"";
            continue;
        }
        bool binary = false;
        for (int side = 0; side < (threeWay ? 3 : 2); ++side) {
            binary = binary || (node->HasItem(side) && LooksBinary(node->items[side].GetFullPath()));
        }
        if (binary) {
            m_rowAttributes[node] = u" error=\"non-text\"";
            continue;
        }
        LinkedReport entry;
        entry.node = node;
        // Numbers follow the accepted rows and leave no gaps for refused ones: if the first of
        // three rows is too large, the other two get 1 and 2.
        entry.reportId = static_cast<uint32_t>(list.size() + 1);
        std::u16string fileName = fileBase;
        AppendNumber(fileName, entry.reportId);
        fileName += fileExt;
        entry.path = reportBase + u"_files/" + fileName;
        list.push_back(entry);
        // WriteRows inserts this text into the open row tag as it is, so it starts with a space
        // and the url has to be escaped here.
        std::u16string attributes = u" url=\"";
        AppendEscapedXmlText(attributes, writer->GetPartUrl(nameBase + u"_files/" + fileName, entry.path),
                             XmlEscapes::Attribute);
        attributes += u"\" reportId=\"";
        AppendNumber(attributes, entry.reportId);
        attributes += u'"';
        m_rowAttributes[node] = attributes;
    }

    // Set when a report fails. The entries after it are not tried and are marked as failed too, so
    // their rows do not link to files that were not written.
    bool stopped = false;
    for (size_t j = 0; j < list.size(); ++j) {
        const LinkedReport& entry = list[j];
        bool written = false;
        if (progress.IsCancelled()) {
            throw ReportCancelled();
        }
        if (!stopped) {
            const ResultNode& node = *entry.node;
            // The progress text needs a side that has the file. A file row exists somewhere, so
            // side 2 is the one left when the first two are absent.
            const int named = node.kinds[0] != kKindAbsent ? 0 : node.kinds[1] != kKindAbsent ? 1 : 2;
            progress.SetProgress(1, static_cast<int>(j * 50 / list.size() + 50),
                                 node.items[named].GetBasename());
            try {
                // An absent side is compared as an empty file.
                std::u16string paths[3];
                for (int side = 0; side < (threeWay ? 3 : 2); ++side) {
                    paths[side] = node.HasItem(side) ? node.items[side].GetFullPath() : u"/dev/null";
                }
                // Declared before the generator that uses it and so destroyed after it. The key
                // has already passed HasFileReportType with the same threeWay value, the test that
                // would otherwise make the generator null.
                LocalFileReportSource comparison(paths, threeWay, settings);
                std::unique_ptr<CReportGenerator> generator =
                    FindFileReportGenerator(key, comparison, settings);
                // The content type is read from the generator's own first writer, so this must
                // come before SetWriter replaces it. Charset, encoding and line endings are those
                // of the folder report, so that both agree.
                auto part = writer->CreatePartWriter(entry.path, generator->GetWriter()->GetContentType(),
                                                     writer->GetCharset());
                generator->SetWriter(part);
                generator->SetOutputEncoding(encoding);
                generator->SetLineEndingStyle(lineEndingStyle);
                LinkedReportProgress inner(progress);
                written = generator->Generate(inner);
            } catch (const base::Win32Exception&) {
                // A system error spoils this one report and not the folder report; exceptions of
                // unrelated types leave the method.
                written = false;
            }
            stopped = !written;
        }
        if (!written) {
            m_rowAttributes[entry.node] = u" error=\"failed\"";
        }
    }
}

// The selected summaries are written here even when no row is selected, unlike in
// BuildStatisticsDocument. The 0 passed for the full set is not used, since that set carries no
// file count.
void CReportGenerator_FolderComparison_XML::WriteMetaData(std::u16string& out, uint64_t selected) {
    out += u"<kf:metaData>\n  <kf:title>";
    AppendEscapedXmlText(out, GetReportTitle(), XmlEscapes::Text);
    out += u"</kf:title>\n  <kf:id show=\"false\">0</kf:id>\n  <kf:date>";
    AppendEscapedXmlText(out, base::FormatLocalDateTime(ToSystemTime(std::time(nullptr)), true),
                         XmlEscapes::Text);
    out += u"</kf:date>\n";
    WriteOptionsXml(out);
    WriteFolderDetails(out);
    WriteChangeSummaries(out, false, 0);
    WriteChangeSummaries(out, true, selected);
    WriteStyleClasses(out);
    out += u"</kf:metaData>\n";
}

// Builds a separate document with folder details and summaries but no rows, and returns it without
// using the writer. It starts with a byte-order mark and declares UTF-16, so a caller that stores
// it in another encoding has to adapt both.
std::u16string CReportGenerator_FolderComparison_XML::BuildStatisticsDocument(const std::u16string& title,
                                                                              uint64_t selected) {
    std::u16string out =
        u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<kf:report version=\"1.0\" xmlns:kf=\"";
    out += ReportNamespaceUri;
    out += u"\" type=\"FolderComparisonStatistics\">\n<kf:metaData>\n  <kf:title>";
    AppendEscapedXmlText(out, title, XmlEscapes::Text);
    out += u"</kf:title>\n";
    WriteFolderDetails(out);
    WriteChangeSummaries(out, false, 0);
    if (selected != 0)
        WriteChangeSummaries(out, true, selected);
    out += u"</kf:metaData>\n</kf:report>\n";
    return out;
}

void CReportGenerator_FolderComparison_XML::WriteFolderDetails(std::u16string& out) {
    const int folders = threeWay ? 3 : 2;
    for (int n = 1; n <= folders; ++n) {
        std::u16string location;
        std::u16string name;
        // The URL goes through WithoutCredentials before it is split, so neither the name nor the
        // location is taken from the raw URL. Sides count from 0, the folder attribute from 1.
        base::SplitUrl(WithoutCredentials(source.GetFolderUrl(n - 1)), location, name);
        out += u"<kf:folderDetails folder=\"";
        AppendNumber(out, static_cast<uint64_t>(n));
        out += u"\">\n  <kf:name>";
        AppendEscapedXmlText(out, name, XmlEscapes::Text);
        out += u"</kf:name>\n  <kf:location>";
        AppendEscapedXmlText(out, location, XmlEscapes::Text);
        out += u"</kf:location>\n</kf:folderDetails>\n";
    }
}

void CReportGenerator_FolderComparison_XML::WriteOptionsXml(std::u16string& out) {
    std::vector<ReportOptionLine> comparison = CommonComparisonOptionLines(settings);
    comparison.insert(comparison.end(),
                      {
                          {u"clThoroughComparison", settings.longs[longsetting::kThoroughComparison]},
                          {u"clGatherStatisticsForInsertedAndRemovedFiles",
                           settings.longs[longsetting::kGatherStatisticsForInsertedAndRemovedFiles]},
                          {u"clQuickDiffForLargeFiles", settings.longs[longsetting::kQuickDiffForLargeFiles]},
                          {u"clQuickDiffLimit", settings.longs[longsetting::kQuickDiffLimit]},
                      });
    // The name is written without escaping, so it must hold no XML markup characters. Values go
    // through AppendSigned because a setting may be negative.
    auto option = [&out](const char16_t* name, int64_t value) {
        out += u"<kf:option name=\"";
        out += name;
        out += u"\">";
        AppendSigned(out, value);
        out += u"</kf:option>\n";
    };
    out += u"<kf:options>\n\t";
    for (const auto& line : comparison) {
        option(line.name, line.value);
    }
    std::vector<engine::PatternsScheme> schemes;
    try {
        LoadFilterSchemes(schemes, settings.strings[stringsetting::kPatternFilterSchemes]);
    } catch (const std::exception&) {
        // Filter schemes that cannot be loaded cost the report its filter options and nothing
        // more; clearing also drops those loaded before the exception.
        schemes.clear();
    }
    if (!schemes.empty()) {
        // Writes the patterns of the first scheme alone, one option each, for example csExclude
        // with the text "Files - *.obj".
        for (const engine::Pattern& pattern : schemes.front().patterns) {
            out += pattern.filter == engine::pfExclude ? u"  <kf:option name=\"csExclude\">"
                                                       : u"  <kf:option name=\"csInclude\">";
            AppendEscapedXmlText(out, FilterKindText(pattern.match), XmlEscapes::Text);
            out += u" - ";
            AppendEscapedXmlText(out, pattern.pattern, XmlEscapes::Text);
            out += u"</kf:option>\n";
        }
    }
    out += u'\t';
    option(u"clTopLevelFilesOnly", settings.longs[longsetting::kTopLevelFilesOnly]);
    option(u"clShowUnchanged", settings.longs[longsetting::kShowUnchanged]);
    option(u"clShowChangesColumn", settings.longs[longsetting::kShowChangesColumn]);
    option(u"clShowFileStamps", settings.longs[longsetting::kShowFileStamps]);
    out += u"\n\t<kf:regexps>\n";
    for (const auto& rule : GetRegularExpressionOptions(settings)) {
        out += rule.Enabled ? u"\t\t<kf:regexp enabled=\"true\">\n<kf:expression>"
                            : u"\t\t<kf:regexp enabled=\"false\">\n<kf:expression>";
        AppendEscapedXmlText(out, rule.Expression, XmlEscapes::Text);
        out += u"</kf:expression>\n<kf:description>";
        AppendEscapedXmlText(out, rule.Description, XmlEscapes::Text);
        out += u"</kf:description>\n</kf:regexp>\n";
    }
    out += u"\t</kf:regexps>\n</kf:options>\n";
}

void CReportGenerator_FolderComparison_XML::WriteChangeSummaries(std::u16string& out, bool selectedOnly,
                                                                 uint64_t selected) {
    // The order is tied to the labels in folders below: entries 0 to 2 hold the pairs 1,2 then 2,3
    // then 1,3, and entry 3 the row counts over three folders. A two-way report fills and writes
    // entry 0 alone.
    engine::FolderComparisonChangeSummary summaries[4];
    source.GatherStatistics(0, 1, 0, summaries[0], selectedOnly);
    if (threeWay) {
        source.GatherStatistics(1, 2, 1, summaries[1], selectedOnly);
        source.GatherStatistics(0, 2, 2, summaries[2], selectedOnly);
        source.GatherRowCounts(summaries[3], selectedOnly);
    }
    if (selectedOnly) {
        out += u"  <kf:changeSummaries set=\"selected\" fileCount=\"";
        AppendNumber(out, selected);
        out += u"\">\n";
    } else {
        out += u"  <kf:changeSummaries set=\"all\">\n";
    }
    const char16_t* folders[4] = {u"1,2", u"2,3", u"1,3", u"1,2,3"};
    for (int i = 0; i < (threeWay ? 4 : 1); ++i) {
        out += u"    <kf:changeSummary folders=\"";
        out += folders[i];
        out += u"\">\n";
        // The change counts as the engine writes them for every folder report.
        platform::ComPtr<TextOfWrites> counts(new TextOfWrites);
        {
            // The writer collects its output, so it must be flushed before counts->text is read or
            // the end of the XML could be missing.
            CBufferedFileWriter writer(counts.Get(), std::u16string());
            engine::ChangeSummary::WriteXml(writer, summaries[i]);
            writer.Flush();
        }
        out += counts->text;
        out += u"    </kf:changeSummary>\n";
    }
    out += u"  </kf:changeSummaries>\n";
}

void CReportGenerator_FolderComparison_XML::WriteStyleClasses(std::u16string& out) {
    // Per class (U, R, I, C): font, foreground and background settings of folder 1; folders 2 and 3 follow
    // each at its own offset.
    const struct {
        const char16_t* name;
        // Indexes into settings.strings, one for each folder and four apart. The colours index
        // settings.longs, so 184 as the third font of R and 184 as the foreground of U are two
        // different settings.
        int font[3];
        // The colours of a class lie side by side for the three folders: the foreground of C in
        // folder 3 is read at 187 + 2 = 189.
        int foreground;
        int background;
    } classes[] = {
        {u"U", {173, 177, 181}, 184, 196},
        {u"R", {176, 180, 184}, 193, 205},
        {u"I", {175, 179, 183}, 190, 202},
        {u"C", {174, 178, 182}, 187, 199},
    };
    const bool ownFonts = settings.longs[longsetting::kUseFontFgndPrefsInFolderComparisons] != 0;
    const int folders = threeWay ? 3 : 2;
    for (int n = 1; n <= folders; ++n) {
        out += u"\t\t<kf:classes folder=\"";
        AppendNumber(out, static_cast<uint64_t>(n));
        out += u"\">\n";
        for (const auto& cls : classes) {
            CssClassStyle css;
            css.name = cls.name;
            css.background =
                static_cast<uint32_t>(settings.longs[static_cast<size_t>(cls.background + n - 1)]);
            // The background comes from the settings in either case; without this option the text
            // is black, sans-serif and 9 points for every class.
            if (ownFonts) {
                css.foreground =
                    static_cast<uint32_t>(settings.longs[static_cast<size_t>(cls.foreground + n - 1)]);
                ParseFontSetting(settings.strings[static_cast<size_t>(cls.font[n - 1])], css);
            } else {
                css.foreground = 0;
                css.fontFamily = u"sans-serif";
                css.points = 9;
            }
            WriteCssClassXml(out, css);
        }
        out += u"\t\t</kf:classes>\n";
    }
}

void CReportGenerator_FolderComparison_XML::WriteRows(std::u16string& out, CReportProgress& progress,
                                                      const std::vector<const ResultNode*>& rows) {
    out += u"<kf:rowData>\n";
    const uint64_t total = rows.size();
    for (uint64_t i = 0; i < total; ++i) {
        // A cancelled report is not written at all: half a folder would read as a whole one.
        if (progress.IsCancelled()) {
            throw ReportCancelled();
        }
        const ResultNode& node = *rows[i];
        std::u16string text;
        // Every hundredth row, beginning with row 0, sends a text and the rows between send an
        // empty one. At index 200 of 450 the text is (200/450) and the percentage 200 * 50 / 450 =
        // 22. The division is sound because the loop body runs only when total is above 0.
        if (i % 100 == 0) {
            text = u"(";
            AppendNumber(text, i);
            text += u'/';
            AppendNumber(text, total);
            text += u')';
        }
        progress.SetProgress(1, static_cast<int>(i * 50 / total), text);
        out += source.IsSelected(node) ? u"<kf:row selected=\"true\"" : u"<kf:row selected=\"false\"";
        // Rows are looked up by node address. One without an entry, such as a folder, gets no
        // attribute beyond selected.
        if (const auto found = m_rowAttributes.find(&node); found != m_rowAttributes.end()) {
            out += found->second;
        }
        out += u">\n";
        // The low seven bits of the type are passed on, so a type of 0x85 is written as 5.
        WriteBookmarkXml(out, node.GetType() & 0x7Fu, node.GetComment());
        const int level = Level(node);
        for (int side = 0; side < (threeWay ? 3 : 2); ++side) {
            // An absent side has no element, so a reader has to go by the folder attribute and not
            // by the position within the row.
            if (node.HasItem(side)) {
                WriteFileElement(out, side, node, level);
            }
        }
        out += u"</kf:row>\n";
    }
    out += u"</kf:rowData>\n";
}

void CReportGenerator_FolderComparison_XML::WriteFileElement(std::u16string& out, int side,
                                                             const ResultNode& node, int level) {
    out += u"  <kf:file name=\"";
    AppendEscapedXmlText(out, node.items[side].GetBasename(), XmlEscapes::Attribute);
    out += u"\" folder=\"";
    AppendNumber(out, static_cast<uint64_t>(side + 1));
    out += u"\" size=\"";
    AppendEscapedXmlText(out, FormatSizeKB(node, side), XmlEscapes::Attribute);
    out += u"\" timestamp=\"";
    AppendEscapedXmlText(out, FormatLocalFileTime(node.items[side].modificationTime), XmlEscapes::Attribute);
    out += u"\" class=\"";
    out += GetSideClass(node, side);
    out += u"\" level=\"";
    AppendNumber(out, static_cast<uint64_t>(level));
    out += u"\" changeCount=\"";
    AppendEscapedXmlText(out, FormatChangeCount(node, side), XmlEscapes::Attribute);
    // Both texts close changeCount and end with a space, so that the icon attribute or the end of
    // the tag can follow.
    out += node.IsFolderSide(side) ? u"\" kind=\"folder\" " : u"\" ";
    // One picture per distinct icon the rows show.
    const int icon = ReportIconOf(node, side);
    auto known = m_icons.find(icon);
    if (known == m_icons.end()) {
        // The number is one above the count of icons stored, so pictures are numbered 1, 2, 3. A
        // failed one is not stored: this element goes without an icon, and the next use of the
        // same icon tries again under the same number.
        const std::u16string reference = WriteIconPicture(icon, static_cast<uint32_t>(m_icons.size() + 1));
        known = reference.empty() ? known : m_icons.emplace(icon, reference).first;
    }
    if (known != m_icons.end()) {
        out += u"icon=\"";
        AppendEscapedXmlText(out, known->second, XmlEscapes::Attribute);
        out += u'"';
    }
    out += u"/>\n";
}

std::u16string CReportGenerator_FolderComparison_XML::GetSideClass(const ResultNode& node, int side) const {
    if (node.kinds[side] == kKindAbsent) {
        return u"U";
    }
    if (node.IsPairChanged(side, threeWay)) {
        return u"C";
    }
    if ((side == 1 || side == 2) && node.kinds[side - 1] == kKindAbsent) {
        return u"I";
    }
    // In a two-way comparison side 1 has no right neighbour, so the third kind is consulted only
    // when threeWay is set.
    if ((side == 0 || (side == 1 && threeWay)) && node.kinds[side + 1] == kKindAbsent) {
        return u"R";
    }
    return u"U";
}

CReportGenerator_FolderComparison_HTML::CReportGenerator_FolderComparison_HTML(
    const IFolderReportSource& reportSource, const CKonfaConfig& configuration)
    : CReportGenerator_FolderComparison_XML(reportSource, configuration) {
    // Replaces the writer that the base constructor has just created for XML, so file name and
    // content type fit HTML.
    writer = std::make_shared<ReportFileWriter_RAW>(
        base::MessageFormatter(stringid::kFolderReportHtmlFileName).Str(), u"text/html",
        encoding->GetCharsetName());
    // Read again because a virtual call made inside the base constructor cannot reach an override
    // of this class.
    LoadOptionFields();
}

std::u16string CReportGenerator_FolderComparison_HTML::GetName() const {
    return base::MessageFormatter(stringid::kFolderReportHtmlName).Str();
}

std::u16string CReportGenerator_FolderComparison_HTML::GetReportTitle() const {
    return base::MessageFormatter(stringid::kFolderReportHtmlTitle).Str();
}

std::u16string CReportGenerator_FolderComparison_HTML::GetPageTitle() const {
    return base::MessageFormatter(stringid::kFolderReportHtmlPage).Str();
}

// The document is the XML that the base class builds; here it goes through a style sheet instead
// of being written out. A changed element or attribute name in the XML therefore has to be matched
// there.
void CReportGenerator_FolderComparison_HTML::FinishOutput(std::u16string& document) {
    TransformReportXml(document, u"kf:report", u"KfReportLocalized.xslt", *writer, *encoding,
                       lineEndingStyle);
}

CReportOptions_FolderComparison_XML::CReportOptions_FolderComparison_XML(
    CReportGenerator_FolderComparison_XML& folderGenerator)
    : generator(folderGenerator) {}

// Refills the page from the generator and can run repeatedly, since the list and the selection are
// reset first. The selection stays at -1 when the generator's type is not in the list.
void CReportOptions_FolderComparison_XML::Load() {
    generateReportsFor = generator.GetGenerateReportsFor();
    fileReportTypes.clear();
    selectedType = -1;
    const bool threeWay = generator.IsThreeWay();
    const std::u16string wanted =
        threeWay ? generator.GetThreeWayFileReportType() : generator.GetTwoWayFileReportType();
    // The file report types in their order; the diff type compares two files only.
    for (const char16_t* key : {u"diff", u"htmlslideshow", u"html", u"xml"}) {
        if (threeWay && std::u16string_view(key) == u"diff") {
            continue;
        }
        fileReportTypes.emplace_back(key);
        if (wanted == key) {
            // The index counts entries of the list as built, not of the keys above: html is 2 for
            // two files but 1 for three, where diff is left out.
            selectedType = static_cast<int>(fileReportTypes.size()) - 1;
        }
    }
}

// Passes the choices back to the generator; they reach the settings when its SaveSettings runs.
// Only the type for the current number of folders is set, the other keeps its value.
void CReportOptions_FolderComparison_XML::Save() {
    generator.SetGenerateReportsFor(generateReportsFor);
    // The range check covers -1 for no selection. The key is then empty, which HasFileReportType
    // rejects, so no linked reports are written.
    const std::u16string key = selectedType >= 0 && static_cast<size_t>(selectedType) < fileReportTypes.size()
                                   ? fileReportTypes[static_cast<size_t>(selectedType)]
                                   : std::u16string();
    if (generator.IsThreeWay()) {
        generator.SetThreeWayFileReportType(key);
    } else {
        generator.SetTwoWayFileReportType(key);
    }
}

} // namespace ondrix::konfa
