// The folder list's change map: its marks merged per pixel row of the track into one picture leave the
// same pixels as each run's outline and mark drawn in turn, and the map mended as folders open and close
// equals one made afresh.
#include "folderscan/ResultTree.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/folderview/FolderChangeMap.h"
#include "ui/folderview/FolderListBox.h"
#include "ui/framework/Colours.h"
#include "ui/framework/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace ondrix::konfa {
namespace {

using MapRun = FolderChangeMap::Run;

// Given to Build and Mend as the colour of a row without a mark, so rows of this colour make no
// run.
constexpr Colour kNone = MakeRgb(0xF0, 0xF0, 0xF0);
constexpr Colour kColours[] = {MakeRgb(0xFF, 0xE0, 0x80), MakeRgb(0x80, 0xC0, 0xFF),
                               MakeRgb(0xFF, 0x90, 0x90)};
// Stands for a pixel nothing has filled. It differs from the three mark colours and from their
// darkened edges, so a gap in the drawing cannot pass for a mark.
constexpr Colour kBlank = 0xFF000000u;

// The pixels of a track: what the fills of a canvas leave, every pixel row of `width` columns.
struct Raster {
    int width, height;
    std::vector<Colour> pixels;
    Raster(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w * h), kBlank) {}
    void Fill(Rect rect, Colour colour) {
        // Both ranges are half-open and clipped to the raster, so a rectangle that is empty,
        // inverted or wholly outside writes nothing.
        for (int y = std::max(0, rect.top); y < std::min(height, rect.bottom); ++y)
            for (int x = std::max(0, rect.left); x < std::min(width, rect.right); ++x)
                pixels[static_cast<size_t>(y * width + x)] = colour;
    }
    // Unlike Fill this does not clip, so x and y must lie inside the raster.
    Colour At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Each run's outline and then its mark, one run after another, as the track drew them before they were
// merged (kept inside the track).
Raster DrawnRunByRun(const std::vector<MapRun>& runs, size_t rows, const Rect& track, int inset,
                     bool strong) {
    // The raster reaches from 0 to the track's right and bottom, so track coordinates index it
    // directly; the rows above track.top must stay blank.
    Raster raster(track.right, track.bottom);
    const int64_t height = track.Height();
    for (const MapRun& run : runs) {
        // Row indices scale to pixels rounding down, so rows must not be zero. Rows 500 to 510 of
        // 2,000 on a track of 1,500 pixels give 375 and 382.
        int y0 = static_cast<int>(height * static_cast<int64_t>(run.first) / static_cast<int64_t>(rows));
        int y1 = static_cast<int>(height * static_cast<int64_t>(run.end) / static_cast<int64_t>(rows));
        // The mark starts one pixel lower to leave room for its outline. A run that falls within
        // one pixel would have no height, so it gets one extra: with y0 and y1 both 200 the mark
        // covers only pixel 201 of the track.
        Rect mark{track.left + inset, track.top + y0 + 1, track.right - inset,
                  track.top + y1 + 1 + (y1 == y0 ? 1 : 0)};
        Rect outline{mark.left - 1, mark.top - 1, mark.right + 1, mark.bottom + 1};
        // A run ending at the last row has y1 equal to the height, which puts its outline two
        // pixels past the track. Mark and outline move up together, so the mark keeps its full
        // size instead of being cut.
        if (outline.bottom > track.bottom) {
            const int shift = outline.bottom - track.bottom;
            mark.top -= shift;
            mark.bottom -= shift;
            outline.top -= shift;
            outline.bottom -= shift;
        }
        // With strong set, the edge has the mark's own colour and the two look like one block.
        // Otherwise each channel drops to eight tenths, rounded down: 255 becomes 204 and 224
        // becomes 179.
        const Colour colour = HighContrastOverviewColor(run.colour, strong);
        const Colour edge =
            strong ? colour
                   : MakeRgb(RedOf(colour) * 8 / 10, GreenOf(colour) * 8 / 10, BlueOf(colour) * 8 / 10);
        // Nothing outside the track, even where it is shorter than a mark with its outline.
        auto inside = [&](Rect rect) {
            // Fill clips at 0, not at the track's top, so this is needed. On a track from 16 to
            // 21, a run over all rows has its outline at 16 to 23; shifted up by two it starts at
            // 14 and would paint above the track.
            rect.top = std::max(rect.top, track.top);
            rect.bottom = std::min(rect.bottom, track.bottom);
            return rect;
        };
        // The outline is filled as a whole block and the mark over it, which leaves a one-pixel
        // edge. Where neighbouring runs overlap the later one wins, so the order of the runs
        // decides those pixels.
        raster.Fill(inside(outline), edge);
        raster.Fill(inside(mark), colour);
    }
    return raster;
}

// The map's own drawing: one picture of the track, transparent between the marks.
Raster DrawnMerged(const FolderChangeMap& map, const Rect& track, int inset, bool strong, size_t* pictures) {
    RecordingCanvas canvas;
    map.Draw(canvas, track, inset, strong);
    Raster raster(track.right, track.bottom);
    EXPECT_TRUE(canvas.CallsOf(DrawCall::Kind::FillRect).empty());
    for (const DrawCall& call : canvas.CallsOf(DrawCall::Kind::Pixels)) {
        const int width = call.rect.Width();
        for (int y = call.rect.top; y < call.rect.bottom; ++y) {
            for (int x = call.rect.left; x < call.rect.right; ++x) {
                // The picture's pixels are read row by row without padding, counted from the
                // corner of the call's own rectangle.
                const uint32_t pixel =
                    call.pixels[static_cast<size_t>((y - call.rect.top) * width + (x - call.rect.left))];
                // The top byte is the alpha. Zero leaves the raster as it was, and anything else
                // must be fully opaque, since a blended pixel could not be compared with plain
                // fills.
                if ((pixel >> 24) != 0) {
                    EXPECT_EQ(pixel >> 24, 0xFFu);
                    raster.Fill(Rect{x, y, x + 1, y + 1},
                                MakeRgb(static_cast<int>(pixel >> 16) & 0xFF,
                                        static_cast<int>(pixel >> 8) & 0xFF, static_cast<int>(pixel) & 0xFF));
                }
            }
        }
    }
    *pictures = canvas.CallsOf(DrawCall::Kind::Pixels).size();
    return raster;
}

FolderChangeMap::RowColour ColoursOf(const std::vector<Colour>& rows) {
    // The function holds a reference to the vector, so the vector must outlive it, and each call
    // sees the rows as they are at that moment.
    return [&rows](size_t row) { return rows[row]; };
}

TEST(FolderChangeMap, MergedMarksLeaveThePixelsOfEachRunDrawnInTurn) {
    // A fixed seed gives the same rows on every run, so a failure can be repeated.
    std::mt19937 random(3);
    struct Case {
        size_t rows;
        int height;
        int changedPerThousand;
    } cases[] = {
        {1'000'000, 700, 20},                     // many runs on every pixel row
        {100'000, 900, 30},   {2'000, 1500, 300}, // fewer rows than pixels: marks taller than a row
        {50, 400, 500},       {3, 5, 1000},       // a track shorter than a mark with its outline
    };
    for (const Case& c : cases) {
        for (bool strong : {false, true}) {
            std::vector<Colour> rows(c.rows, kNone);
            // In the first case about 20,000 of the million rows are coloured, some 28 for each of
            // the 700 pixel rows.
            for (Colour& colour : rows)
                if (static_cast<int>(random() % 1000) < c.changedPerThousand)
                    colour = kColours[random() % 3];
            FolderChangeMap map;
            map.Build(rows.size(), ColoursOf(rows), kNone);
            // The track starts at 16 rather than 0, so a drawing that forgot to add the track's
            // top would not match.
            const Rect track{0, 16, 16, 16 + c.height};
            size_t pictures = 0;
            const Raster merged = DrawnMerged(map, track, 3, strong, &pictures);
            const Raster expected = DrawnRunByRun(map.GetRuns(), rows.size(), track, 3, strong);
            ASSERT_EQ(merged.pixels, expected.pixels) << c.rows << " rows, " << c.height << " pixels";
            EXPECT_EQ(pictures, 1u);
            // At most one band per pixel row, however many runs share it.
            EXPECT_LE(FolderChangeMap::MakeBands(map.GetRuns(), rows.size(), c.height, strong).size(),
                      static_cast<size_t>(c.height))
                << c.rows << " rows";
            // Drawn again unchanged, and again after the runs changed.
            EXPECT_EQ(DrawnMerged(map, track, 3, strong, &pictures).pixels, expected.pixels);
            // One changed row and a new Build on the same map: a picture kept from the earlier
            // runs would fail wherever this row alters a pixel.
            rows[rows.size() / 2] = kColours[2];
            map.Build(rows.size(), ColoursOf(rows), kNone);
            EXPECT_EQ(DrawnMerged(map, track, 3, strong, &pictures).pixels,
                      DrawnRunByRun(map.GetRuns(), rows.size(), track, 3, strong).pixels);
        }
    }
}

TEST(FolderChangeMap, OneChangedRowInAMillionIsAOnePixelMarkInAOnePixelOutline) {
    std::vector<Colour> rows(1'000'000, kNone);
    rows[500'000] = kColours[1];
    FolderChangeMap map;
    map.Build(rows.size(), ColoursOf(rows), kNone);
    // A run's end is one past its last row, so a single row spans 500,000 to 500,001.
    ASSERT_EQ(map.GetRuns(), (std::vector<MapRun>{{500'000, 500'001, kColours[1]}}));
    const Rect track{0, 16, 16, 416};
    size_t pictures = 0;
    const Raster raster = DrawnMerged(map, track, 3, false, &pictures);
    const Colour mark = kColours[1];
    const Colour edge = MakeRgb(RedOf(mark) * 8 / 10, GreenOf(mark) * 8 / 10, BlueOf(mark) * 8 / 10);
    const int y = 16 + 200; // the row's pixel row: 400 * 500,000 / 1,000,000
    for (int x = 0; x < 16; ++x) {
        // With an inset of 3 on 16 columns the mark takes columns 3 to 12, and its outline one
        // more on either side, 2 to 13.
        const bool outlineColumn = x >= 2 && x < 14;
        EXPECT_EQ(raster.At(x, y), outlineColumn ? edge : kBlank) << x;
        EXPECT_EQ(raster.At(x, y + 1), x >= 3 && x < 13 ? mark : outlineColumn ? edge : kBlank) << x;
        EXPECT_EQ(raster.At(x, y + 2), outlineColumn ? edge : kBlank) << x;
        EXPECT_EQ(raster.At(x, y - 1), kBlank) << x;
        EXPECT_EQ(raster.At(x, y + 3), kBlank) << x;
    }
}

TEST(FolderChangeMap, MendedAfterRowsComeAndGoEqualsTheMapMadeAfresh) {
    std::mt19937 random(11);
    std::vector<Colour> rows(5'000, kNone);
    // Long runs, single rows and gaps alike.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = random() % 4 == 0 ? kColours[(i / 7) % 3] : (random() % 3 == 0 ? kColours[0] : kNone);
    FolderChangeMap map;
    map.Build(rows.size(), ColoursOf(rows), kNone);
    for (int step = 0; step < 500; ++step) {
        // The position may equal the row count, which appends at the end and also keeps the
        // modulus above zero when no rows are left.
        const size_t first = random() % (rows.size() + 1);
        // Removal is capped at the rows that remain. More rows go than come on average, about 40
        // against 30 a step, so the list shrinks and later steps work on a short one.
        const size_t removed = std::min<size_t>(rows.size() - first, random() % 3 == 0 ? 0 : random() % 120);
        const size_t added = random() % 2 == 0 ? 0 : random() % 120;
        std::vector<Colour> fresh(added);
        for (Colour& colour : fresh)
            colour = random() % 2 == 0 ? kNone : kColours[random() % 3];
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(first),
                   rows.begin() + static_cast<std::ptrdiff_t>(first + removed));
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
        // The rows are changed first, because Mend reads colours from the new list. Its arguments
        // are the first row touched, the old end and the new end: 20 rows replaced by 5 at row 100
        // give 100, 120 and 105.
        map.Mend(first, first + removed, first + added, ColoursOf(rows), kNone);
        FolderChangeMap afresh;
        afresh.Build(rows.size(), ColoursOf(rows), kNone);
        ASSERT_EQ(map.GetRowCount(), rows.size()) << "step " << step;
        // Comparing whole runs also checks the seams: a run left split or wrongly joined beside
        // the changed rows would differ from the fresh map.
        ASSERT_EQ(map.GetRuns(), afresh.GetRuns()) << "step " << step;
    }
}

// The list's own map, mended as its folders open and close, against the map it makes afresh.
TEST(FolderChangeMap, TheListMendsItsMapWhereAFolderOpensOrCloses) {
    std::mt19937 random(5);
    CKonfaConfig config;
    config.longs[longsetting::kShowOverviews] = 1;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "change map", wxDefaultPosition, wxSize(600, 400));
    auto* list = new CFolderListBox(frame, wxID_ANY, config);
    frame->Show();
    auto tree = std::make_shared<IndexedTree>();
    std::vector<ResultNode*> folders;
    auto item = [](bool folder) {
        base::FileSystemItemInfo info;
        info.ReplaceSegment(base::FileSystemItemInfo::Segment::Basename, u"n");
        info.SetFullPath(u"/root/n");
        info.attributes = folder ? kAttributeDirectory : 0x80;
        return info;
    };
    // Folders two levels deep of 1 to 30 files each: left only, right only, changed or the same.
    std::function<ResultNode*(int)> chain = [&](int depth) {
        ResultNode* first = nullptr;
        ResultNode* last = nullptr;
        const int count = depth == 0 ? 12 : 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) {
            auto* node = new ResultNode;
            // Only the first two levels can hold folders, about two in three of their nodes, so
            // the recursion ends at the third.
            const bool folder = depth < 2 && random() % 3 != 0;
            const unsigned kind = random() % 6;
            // Kind 1 leaves a file without its first side and kind 2 without its second. Folders
            // get both sides whatever their kind.
            if (kind != 1 || folder)
                node->SetItem(0, item(folder));
            if (kind != 2 || folder)
                node->SetItem(1, item(folder));
            node->results[0] = kind == 3 ? 1 : 0;
            node->flags = ResultNode::kShown | (folder && random() % 2 == 0 ? ResultNode::kExpanded : 0);
            if (folder) {
                folders.push_back(node);
                node->firstChild = chain(depth + 1);
                // The children are built before their parent is known to them, so the link is set
                // here; the top-level nodes get none.
                for (ResultNode* child = node->firstChild; child; child = child->next)
                    child->parent = node;
            }
            if (last) {
                last->next = node;
                node->previous = last;
            } else {
                first = node;
            }
            last = node;
        }
        return first;
    };
    tree->LockUpdates(true);
    ResultNode* roots = chain(0);
    tree->TakeOver(roots);
    tree->LockUpdates(false);
    list->SetResults(tree);
    const Rect track{0, 0, 16, 300};
    RecordingCanvas canvas;
    // Drawing the track is what makes the map, so it must happen once before there is anything to
    // mend.
    list->OnDrawTrack(nullptr, canvas, track);
    ASSERT_TRUE(list->GetChangeMap().IsBuilt());
    int mended = 0;
    for (int step = 0; step < 200; ++step) {
        ResultNode* folder = folders[random() % folders.size()];
        // The index is checked against the row itself, because a folder inside a closed one has no
        // row of its own and the index alone would not tell.
        const bool shown = tree->rows[static_cast<size_t>(tree->RowIndexOf(folder))] == folder;
        if (folder->IsExpanded())
            list->Collapse(folder);
        else
            list->Expand(folder);
        // A folder among the rows is mended; one inside a closed folder changes no row.
        if (shown) {
            // The map must still be built before any new drawing, which shows that it was mended
            // and not thrown away.
            ASSERT_TRUE(list->GetChangeMap().IsBuilt()) << "step " << step;
            ++mended;
        }
        // The runs are copied before the map is discarded and drawn anew, or the comparison would
        // have nothing of the mended map left.
        const std::vector<MapRun> runs = list->GetChangeMap().GetRuns();
        const size_t count = list->GetChangeMap().GetRowCount();
        list->DiscardChangeMap();
        list->OnDrawTrack(nullptr, canvas, track);
        ASSERT_EQ(count, tree->rows.size()) << "step " << step;
        ASSERT_EQ(runs, list->GetChangeMap().GetRuns()) << "step " << step;
    }
    // Folders are picked at random, so this makes sure that enough of the 200 steps met a folder
    // among the rows.
    EXPECT_GT(mended, 50);
    // Destroying the frame takes the list, its child window, with it.
    frame->Destroy();
}

} // namespace
} // namespace ondrix::konfa
