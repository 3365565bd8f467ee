// The folder list's change map: its runs, how they are mended and the bands they draw.
#include "ui/folderview/FolderChangeMap.h"

#include "ui/framework/Colours.h"

#include <algorithm>
#include <cstdint>

namespace ondrix::konfa {

namespace {

// Appends a run, joined to the one before when they touch and share a colour.
void Append(std::vector<FolderChangeMap::Run>& runs, const FolderChangeMap::Run& run) {
    // An empty run is dropped here, so callers may pass a clipped piece without first testing
    // whether anything is left of it.
    if (run.first >= run.end) {
        return;
    }
    // Only the last run is looked at, so runs have to be appended in row order. Rows 3, 4 and 5 of
    // one colour arrive as [3,4), [4,5) and [5,6) and end up as the single run [3,6).
    if (!runs.empty() && runs.back().end == run.first && runs.back().colour == run.colour) {
        runs.back().end = run.end;
    } else {
        runs.push_back(run);
    }
}

void AppendRows(std::vector<FolderChangeMap::Run>& runs, size_t first, size_t end,
                const FolderChangeMap::RowColour& colour, Colour none) {
    for (size_t row = first; row < end; ++row) {
        const Colour c = colour(row);
        // A row coloured none leaves a gap, and the gap also keeps equal colours on either side
        // apart, because the end of one run no longer meets the start of the next.
        if (c != none) {
            Append(runs, FolderChangeMap::Run{row, row + 1, c});
        }
    }
}

// No colour has these high bits: a pixel row nothing was drawn on.
constexpr Colour kUnpainted = 0xFF000000u;

} // namespace

void FolderChangeMap::Discard() {
    // Draw compares this count with the one its kept picture was made for. A change of the runs
    // that did not raise it would leave the old picture on the screen.
    ++m_version;
    m_runs.clear();
    m_rows = 0;
    m_built = false;
}

void FolderChangeMap::Build(size_t rows, const RowColour& colour, Colour none) {
    ++m_version;
    m_runs.clear();
    AppendRows(m_runs, 0, rows, colour, none);
    m_rows = rows;
    m_built = true;
}

void FolderChangeMap::Mend(size_t first, size_t oldEnd, size_t newEnd, const RowColour& colour, Colour none) {
    if (!m_built) {
        return;
    }
    std::vector<Run> mended;
    mended.reserve(m_runs.size() + 4);
    // Runs are in row order: the part of each before the change, the new rows, the part after it.
    for (const Run& run : m_runs) {
        // The runs are sorted, so the first one that starts in the changed rows ends the loop. A
        // run that straddles `first` is cut there and keeps its upper part.
        if (run.first >= first) {
            break;
        }
        Append(mended, Run{run.first, std::min(run.end, first), run.colour});
    }
    AppendRows(mended, first, newEnd, colour, none);
    // Run ends rise along the list, which lets a binary search find the first run that reaches
    // past the old rows, including one that straddles oldEnd.
    const auto after =
        std::partition_point(m_runs.begin(), m_runs.end(), [&](const Run& run) { return run.end <= oldEnd; });
    for (auto run = after; run != m_runs.end(); ++run) {
        // With oldEnd 15 and newEnd 12, the run [13,20) starts at max(13,15) - 15 + 12 = 12 and
        // ends at 17. Subtracting oldEnd before adding newEnd keeps the unsigned values from
        // dropping below zero.
        Append(mended,
               Run{std::max(run->first, oldEnd) - oldEnd + newEnd, run->end - oldEnd + newEnd, run->colour});
    }
    m_runs = std::move(mended);
    m_rows = m_rows - (oldEnd - first) + (newEnd - first);
    ++m_version;
}

std::vector<FolderChangeMap::Band> FolderChangeMap::MakeBands(const std::vector<Run>& runs, size_t rows,
                                                              int height, bool strong) {
    std::vector<Band> bands;
    if (rows == 0 || height < 1) {
        return bands;
    }
    std::vector<Colour> edge(static_cast<size_t>(height), kUnpainted);
    std::vector<Colour> inner(static_cast<size_t>(height), kUnpainted);
    const auto h = static_cast<int64_t>(height);
    const auto n = static_cast<int64_t>(rows);
    Colour lastRun = kUnpainted, mark = 0, outline = 0;
    for (const Run& run : runs) {
        // The product is taken in 64 bits because rows times pixels can exceed an int. At height
        // 100 with 1000 rows, the run [500,520) gives y0 50 and y1 52, so a mark on [51,53) within
        // an outline on [50,54).
        const int y0 = static_cast<int>(h * static_cast<int64_t>(run.first) / n);
        const int y1 = static_cast<int>(h * static_cast<int64_t>(run.end) / n);
        int markTop = y0 + 1;
        // A run too short to span a pixel row would get an empty mark, so it is given one row: y0
        // and y1 both 50 make the mark [51,52).
        int markBottom = y1 + 1 + (y1 == y0 ? 1 : 0);
        int outlineTop = markTop - 1;
        int outlineBottom = markBottom + 1;
        // A mark near the bottom moves up as a whole instead of being cut, so it keeps its size
        // and its lower outline. With height 100 and y1 100 the outline would end at 102, so
        // everything shifts by 2.
        if (outlineBottom > height) {
            const int shift = outlineBottom - height;
            markTop -= shift;
            markBottom -= shift;
            outlineTop -= shift;
            outlineBottom -= shift;
        }
        if (run.colour != lastRun) {
            lastRun = run.colour;
            mark = HighContrastOverviewColor(run.colour, strong);
            outline =
                strong ? mark : MakeRgb(RedOf(mark) * 8 / 10, GreenOf(mark) * 8 / 10, BlueOf(mark) * 8 / 10);
        }
        // The outline first fills both the edge and the inner columns; the mark then covers the
        // inner ones only. That leaves outline rows above and below the mark, and later runs paint
        // over earlier ones.
        for (int y = std::max(0, outlineTop); y < std::min(height, outlineBottom); ++y) {
            edge[static_cast<size_t>(y)] = outline;
            inner[static_cast<size_t>(y)] = outline;
        }
        for (int y = std::max(0, markTop); y < std::min(height, markBottom); ++y) {
            inner[static_cast<size_t>(y)] = mark;
        }
    }
    for (int y = 0; y < height; ++y) {
        const Colour e = edge[static_cast<size_t>(y)];
        const Colour i = inner[static_cast<size_t>(y)];
        if (e == kUnpainted) {
            continue;
        }
        if (!bands.empty() && bands.back().bottom == y && bands.back().edge == e && bands.back().inner == i) {
            bands.back().bottom = y + 1;
        } else {
            bands.push_back(Band{y, y + 1, e, i});
        }
    }
    return bands;
}

void FolderChangeMap::Draw(ICanvas& canvas, const Rect& track, int inset, bool strong) const {
    // The outline columns one pixel beyond the marks on either side.
    const int left = track.left + inset - 1;
    const int width = track.Width() - 2 * inset + 2;
    const int height = track.Height();
    if (width <= 0 || height <= 0) {
        return;
    }
    Picture& picture = m_picture;
    if (picture.version != m_version || picture.width != width || picture.height != height ||
        picture.strong != strong) {
        picture = Picture{m_version, width, height, strong, {}};
        // Zero has no alpha, so pixel rows without a band stay transparent and show the track
        // beneath.
        picture.argb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        auto argb = [](Colour c) {
            return 0xFF000000u | (static_cast<uint32_t>(RedOf(c)) << 16) |
                   (static_cast<uint32_t>(GreenOf(c)) << 8) | static_cast<uint32_t>(BlueOf(c));
        };
        for (const Band& band : MakeBands(m_runs, m_rows, height, strong)) {
            const uint32_t edge = argb(band.edge);
            const uint32_t inner = argb(band.inner);
            for (int y = band.top; y < band.bottom; ++y) {
                uint32_t* row = picture.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
                std::fill(row, row + width, inner);
                row[0] = edge;
                row[width - 1] = edge;
            }
        }
    }
    canvas.DrawPixels(left, track.top, width, height, picture.argb);
}

} // namespace ondrix::konfa
