#include "ui/framework/FilePrinter.h"

#include "engine/text/ChangeRegions.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/MessageFormatter.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/PrintTemplate.h"
#include "ui/framework/RichText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace ondrix::konfa {

namespace {

constexpr uint32_t kNoFileMessage = 525;

struct Region {
    std::array<uint64_t, 3> start{};
    std::array<uint64_t, 3> count{};
    bool change = false;
    uint64_t Rows() const { return std::max({count[0], count[1], count[2]}); }
};

// The comparison as aligned regions, in document order.
std::vector<Region> CollectRegions(const engine::DiffTextLines& result, bool threeWay) {
    std::vector<Region> regions;
    if (!threeWay) {
        for (const engine::ChangeRecord& record : result.changes[0]) {
            Region region;
            region.start = {record.start[0], record.start[1], 0};
            region.count = {record.count[0], record.count[1], 0};
            region.change = record.GetBlockState() != engine::DiffConstants::Unchanged;
            regions.push_back(region);
        }
        return regions;
    }
    ForEachChangeRegionPair(result, result.changes[0], result.changes[1], [&](Span span) {
        Region region;
        region.start = {span.leftStart, span.middleStart, span.rightStart};
        region.count = {span.leftCount, span.middleCount, span.rightCount};
        region.change = span.leftState != engine::DiffConstants::Unchanged ||
                        span.rightState != engine::DiffConstants::Unchanged;
        regions.push_back(region);
    });
    return regions;
}

int LineState(const engine::DiffTextLines& result, int side, uint64_t line) {
    // Side 0 against side 1, the others against the side before.
    return side == 0 ? result.GetLineState(0, 0, line) : result.GetLineState(side - 1, 1, line);
}

std::u16string LineText(const engine::Line& line, int tabSize) {
    size_t length = line.text.size() - std::min<size_t>(line.text.size(), line.GetLineEndingLength());
    std::u16string text;
    for (size_t i = 0; i < length; ++i) {
        char16_t c = line.text.data()[i];
        if (c == u'\t') {
            size_t spaces = static_cast<size_t>(tabSize) - text.size() % static_cast<size_t>(tabSize);
            text.append(spaces, u' ');
        } else {
            text.push_back(c);
        }
    }
    return text;
}

std::u16string Decimal(uint64_t value) {
    return platform::Utf8ToUtf16(std::to_string(value));
}

} // namespace

void CFilePrinter::PrintInfo::Clear() {
    for (const PrintedPage& page : pages)
        if (!page.temporaryFile.empty()) {
            std::error_code ignored;
            std::filesystem::remove(platform::Utf16ToUtf8(page.temporaryFile), ignored);
        }
    pages.clear();
    for (auto& locations : lineLocations)
        locations.clear();
}

CFilePrinter::PrintInfo::~PrintInfo() {
    Clear();
}

CFilePrinter::CFilePrinter(std::shared_ptr<const CKonfaConfig> config) : m_config(std::move(config)) {}

CFilePrinter::~CFilePrinter() = default;

std::u16string CFilePrinter::GetSideFileName(int) const {
    return {};
}

Rect CFilePrinter::GetPageRect(const PrintDevice& device) const {
    return device.page;
}

Rect CFilePrinter::GetPrintableRect(const PrintDevice& device) const {
    auto margin = [&](const char16_t* name) {
        int index = m_config->GetDoubleIndex(name);
        double inches = index >= 0 ? m_config->doubles[static_cast<size_t>(index)] : 0.5;
        return Long(u"FilePrintMarginUnits", 0) == 1 ? inches / 2.54 : inches;
    };
    Rect rect = GetPageRect(device);
    rect.left += static_cast<int>(margin(u"FileLeftMargin") * device.dpiX);
    rect.right -= static_cast<int>(margin(u"FileRightMargin") * device.dpiX);
    rect.top += static_cast<int>(margin(u"FileTopMargin") * device.dpiY);
    rect.bottom -= static_cast<int>(margin(u"FileBottomMargin") * device.dpiY);
    return rect;
}

int CFilePrinter::Long(const char16_t* name, int fallback) const {
    int index = m_config->GetLongIndex(name);
    return index >= 0 ? m_config->longs[static_cast<size_t>(index)] : fallback;
}

LogFont CFilePrinter::CreatePrinterFont(const PrintDevice& device, const LogFont& screenFont,
                                        int scalePercent) {
    LogFont font = screenFont;
    // Screen fonts are sized for the display; the page is laid out in its own units per inch.
    double factor = device.dpiY * scalePercent / 100.0 / GetDisplayDpi() * device.fontScale;
    font.height = static_cast<int32_t>(screenFont.height * factor);
    font.width = static_cast<int32_t>(screenFont.width * factor);
    return font;
}

void CFilePrinter::BeginPrinting(const PrintDevice& device, PrintJobInfo& job, int textScalePercent,
                                 bool onlyPagesWithChanges, int wrapOptions, bool lineNumbers,
                                 bool separatorLines) {
    m_printTime = std::time(nullptr);
    std::shared_ptr<CGlobalResources> resources = GetGlobalResources();
    for (int i = 0; i < 4; ++i) {
        LogFont screen;
        if (resources && resources->GetStateFont(i))
            screen = *resources->GetStateFont(i);
        else {
            screen.height = -13 * GetDisplayDpi() / 96;
            screen.weight = kFontWeightNormal;
            screen.faceName = u"Monospace";
        }
        m_fonts[static_cast<size_t>(i)] = CreatePrinterFont(device, screen, textScalePercent);
    }
    m_lineHeight = 10;
    for (const LogFont& font : m_fonts) {
        device.canvas.SelectFont(font);
        m_lineHeight = std::max(m_lineHeight, device.canvas.GetLineHeight());
    }
    m_printInfo->Clear();
    PrintBody(device, GetPrintableRect(device), false, 0, wrapOptions, lineNumbers, separatorLines);
    job.lastPage = std::min(std::max(CountPrintedPages(onlyPagesWithChanges), 1), job.maxPage);
}

void CFilePrinter::EndPrinting() {
    m_printInfo->Clear();
}

int CFilePrinter::CountPrintedPages(bool onlyPagesWithChanges) const {
    if (!onlyPagesWithChanges)
        return static_cast<int>(m_printInfo->pages.size());
    return static_cast<int>(std::count_if(m_printInfo->pages.begin(), m_printInfo->pages.end(),
                                          [](const PrintedPage& page) { return page.hasChanges != 0; }));
}

std::u16string CFilePrinter::FormatPrintTime() const {
    std::tm local{};
    localtime_r(&m_printTime, &local);
    char text[128];
    size_t length = std::strftime(text, sizeof text, "%x %X", &local);
    return platform::Utf8ToUtf16(std::string(text, length));
}

std::u16string CFilePrinter::ExpandTemplate(const std::u16string& settingName, const PrintJobInfo& job,
                                            const std::u16string& time) const {
    int index = m_config->GetStringIndex(settingName);
    if (index < 0)
        return {};
    PrintTemplateValues values;
    bool threeWay = IsThreeWayComparison();
    std::u16string noFile = base::MessageFormatter(kNoFileMessage).Str();
    for (int side = 0; side < 3; ++side) {
        if (side < 2 || threeWay) {
            values.paths[side] = GetSidePath(side);
            values.basenames[side] = GetSideBasename(side);
        }
        if (side < 2) {
            if (values.paths[side].empty())
                values.paths[side] = noFile;
            if (values.basenames[side].empty())
                values.basenames[side] = noFile;
        }
        values.titles[side] = GetSideTitle(side);
    }
    values.page = job.currentPage;
    values.pageCount = job.lastPage;
    values.time = time;
    values.summary = GetSummaryText();
    return ExpandPrintTemplate(m_config->GetString(index), values);
}

void CFilePrinter::PrintFooter(const PrintDevice& device, const PrintJobInfo& job, const Rect& area,
                               const std::u16string& time) {
    if (Long(u"ShowFilePrintFooter", 1) == 0)
        return;
    RenderRtfToCanvas(device.canvas, area, ExpandTemplate(u"FileComparisonFooterRTF", job, time), true,
                      device.dpiY, device.fontScale);
}

void CFilePrinter::PrintHeader(const PrintDevice& device, const PrintJobInfo& job, const Rect& area,
                               const std::u16string& time) {
    if (Long(u"ShowFilePrintHeader", 1) == 0)
        return;
    std::u16string rtf = ExpandTemplate(u"FileComparisonHeaderRTF", job, time);
    // The header ends where the printable area begins, however tall it is.
    Rect measured = RenderRtfToCanvas(device.canvas, area, rtf, false, device.dpiY, device.fontScale);
    Rect placed = area;
    placed.top = area.bottom - measured.Height();
    RenderRtfToCanvas(device.canvas, placed, rtf, true, device.dpiY, device.fontScale);
}

void CFilePrinter::PrintPage(const PrintDevice& device, const PrintJobInfo& job, bool headerAndFooter,
                             bool onlyPagesWithChanges, int wrapOptions, bool lineNumbers,
                             bool separatorLines) {
    std::u16string time = FormatPrintTime();
    Rect page = GetPageRect(device), printable = GetPrintableRect(device);
    if (headerAndFooter) {
        PrintHeader(device, job, {printable.left, page.top, printable.right, printable.top}, time);
        PrintFooter(device, job, {printable.left, printable.bottom, printable.right, page.bottom}, time);
    }
    size_t index = static_cast<size_t>(std::max(job.currentPage - 1, 0));
    if (onlyPagesWithChanges) {
        size_t wanted = index;
        index = 0;
        for (size_t i = 0; i < m_printInfo->pages.size(); ++i)
            if (m_printInfo->pages[i].hasChanges != 0 && wanted-- == 0) {
                index = i;
                break;
            }
    }
    PrintBody(device, printable, true, index, wrapOptions, lineNumbers, separatorLines);
}

void CFilePrinter::PrintBody(const PrintDevice& device, Rect body, bool draw, size_t pageIndex, int,
                             bool lineNumbers, bool separatorLines) {
    const engine::DiffTextLines* result = GetComparisonResult();
    if (result == nullptr)
        return;
    ICanvas& canvas = device.canvas;
    const int X = device.dpiX, Y = device.dpiY;
    if (separatorLines) {
        body.top += Y / 12;
        body.bottom -= Y / 12;
        if (draw) {
            canvas.DrawLine(body.left, body.top, body.right, body.top, 0, 1);
            canvas.DrawLine(body.left, body.bottom, body.right, body.bottom, 0, 1);
        }
        body.top += Y / 12;
        body.bottom -= Y / 12;
    }
    bool threeWay = IsThreeWayComparison();
    int columns = threeWay ? 3 : 2;
    int gap = X / 3;
    int width = (body.Width() - (columns - 1) * gap) / columns;
    std::array<int, 3> numberWidth{};
    for (int side = 0; side < columns; ++side) {
        if (!lineNumbers)
            continue;
        std::u16string fives(Decimal(result->lines[static_cast<size_t>(side)].Size()).size(), u'5');
        for (const LogFont& font : m_fonts) {
            canvas.SelectFont(font);
            numberWidth[static_cast<size_t>(side)] =
                std::max(numberWidth[static_cast<size_t>(side)], canvas.MeasureText(fives).width);
        }
        numberWidth[static_cast<size_t>(side)] += X / 32;
    }
    auto columnLeft = [&](int side) { return body.left + side * (width + gap); };
    const std::array<const char16_t*, 4> background = {u"UnchangedBgnd", u"ChangedBgnd", u"InsertedBgnd",
                                                       u"RemovedBgnd"};
    const std::array<const char16_t*, 4> foreground = {u"UnchangedFgnd", u"ChangedFgnd", u"InsertedFgnd",
                                                       u"RemovedFgnd"};
    const std::array<int, 4> fallbackBackground = {0xFFFFFF, 0xC0FFFF, 0xC0FFC0, 0xC0C0FF};
    auto backgroundOf = [&](int state) {
        return static_cast<Colour>(Long(background[static_cast<size_t>(state & 3)],
                                        fallbackBackground[static_cast<size_t>(state & 3)]));
    };
    auto foregroundOf = [&](int state) {
        return static_cast<Colour>(Long(foreground[static_cast<size_t>(state & 3)], 0));
    };
    int tabSize = std::max(1, Long(u"TabExpandVal", 4));

    if (draw)
        for (int side = 0; side < columns; ++side)
            for (int top = body.top; top < body.bottom; top += 600)
                canvas.FillRect(
                    {columnLeft(side), top, columnLeft(side) + width, std::min(top + 600, body.bottom)},
                    backgroundOf(0));

    std::vector<Region> regions = CollectRegions(*result, threeWay);
    PrintInfo& info = *m_printInfo;
    PrintedPage page;
    if (draw) {
        if (pageIndex >= info.pages.size())
            return;
        page = info.pages[pageIndex];
    } else {
        page.y = body.top;
        info.pages.push_back(page);
        for (int side = 0; side < 3; ++side)
            info.lineLocations[static_cast<size_t>(side)].assign(
                result->lines[static_cast<size_t>(side)].Size() + 1, {});
    }
    int y = page.y;
    int position = page.base;
    bool hasChanges = false;
    const int height = m_lineHeight;
    for (uint64_t r = page.region; r < regions.size(); ++r) {
        const Region& region = regions[r];
        for (uint64_t row = (r == page.region ? page.row : 0); row < region.Rows(); ++row) {
            if (y + height > body.bottom && y > body.top) {
                if (draw)
                    goto connectors;
                // The page is full: the next one starts with this row.
                info.pages.back().hasChanges = hasChanges ? 1 : 0;
                hasChanges = false;
                PrintedPage next;
                next.y = body.top;
                next.base = position;
                next.region = r;
                next.row = row;
                for (int side = 0; side < 3; ++side)
                    next.currentLine[static_cast<size_t>(side)] =
                        region.start[static_cast<size_t>(side)] +
                        std::min(row, region.count[static_cast<size_t>(side)]);
                info.pages.push_back(next);
                y = body.top;
            }
            for (int side = 0; side < columns; ++side) {
                size_t s = static_cast<size_t>(side);
                if (row >= region.count[s])
                    continue;
                uint64_t lineNumber = region.start[s] + row;
                const engine::Line& line = result->lines[s].At(lineNumber);
                int state = LineState(*result, side, lineNumber);
                if (state != 0)
                    hasChanges = true;
                if (!draw) {
                    info.lineLocations[s][lineNumber] = {position, height, 0};
                    continue;
                }
                int left = columnLeft(side);
                Rect column{left, y, left + width, y + height};
                canvas.SetClip({left, body.top, left + width, body.bottom});
                canvas.FillRect(column, backgroundOf(state));
                canvas.SelectFont(m_fonts[static_cast<size_t>(state & 3)]);
                canvas.SetTextColour(foregroundOf(state));
                if (lineNumbers)
                    canvas.DrawText(left, y, Decimal(lineNumber + 1));
                int textLeft = left + numberWidth[s];
                canvas.SetClip({textLeft, body.top, left + width, body.bottom});
                canvas.DrawText(textLeft, y, LineText(line, tabSize));
                canvas.ResetClip();
            }
            y += height;
            position += height;
        }
    }
    if (!draw) {
        info.pages.back().hasChanges = hasChanges ? 1 : 0;
        for (int side = 0; side < 3; ++side) {
            size_t s = static_cast<size_t>(side);
            info.lineLocations[s].back() = {position, 0, 0};
        }
        return;
    }
connectors:
    // Brackets over each change on both sides of a gap, joined across it.
    for (int pair = 0; pair < (threeWay ? 2 : 1); ++pair) {
        int gapLeft = columnLeft(pair) + width, gapRight = columnLeft(pair + 1);
        int q = gap / 16;
        for (const engine::ChangeRecord& record : result->changes[static_cast<size_t>(pair)]) {
            if (record.GetBlockState() == engine::DiffConstants::Unchanged)
                continue;
            std::array<int, 2> top{}, bottom{};
            for (int k = 0; k < 2; ++k) {
                const auto& locations = info.lineLocations[static_cast<size_t>(pair + k)];
                uint64_t first = std::min<uint64_t>(record.start[k], locations.size() - 1);
                uint64_t last = std::min<uint64_t>(record.start[k] + record.count[k], locations.size() - 1);
                top[k] = locations[first].position - page.base + page.y;
                bottom[k] = record.count[k] == 0 ? top[k]
                                                 : locations[last - 1].position + locations[last - 1].height -
                                                       page.base + page.y;
            }
            if ((bottom[0] < body.top && bottom[1] < body.top) ||
                (top[0] > body.bottom && top[1] > body.bottom))
                continue;
            canvas.SetClip(body);
            canvas.DrawLine(gapLeft, top[0], gapLeft + q, top[0], 0, 1);
            canvas.DrawLine(gapLeft + q, top[0], gapLeft + q, bottom[0] + 1, 0, 1);
            canvas.DrawLine(gapLeft, bottom[0], gapLeft + q, bottom[0], 0, 1);
            canvas.DrawLine(gapRight - q, top[1], gapRight, top[1], 0, 1);
            canvas.DrawLine(gapRight - q, top[1], gapRight - q, bottom[1] + 1, 0, 1);
            canvas.DrawLine(gapRight - q, bottom[1], gapRight, bottom[1], 0, 1);
            canvas.DrawSmoothLine(gapLeft + q, (top[0] + bottom[0]) / 2.0, gapRight - q,
                                  (top[1] + bottom[1]) / 2.0, 0, 1.0);
            canvas.ResetClip();
        }
    }
}

} // namespace ondrix::konfa
