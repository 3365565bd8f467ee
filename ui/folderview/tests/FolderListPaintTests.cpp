// The folder list's painting of part of its window: what it draws inside the part equals that part of the
// whole window painted, and a scroll paints the rows' texts once.
#include "folderscan/ResultTree.h"
#include "ui/folderview/FolderComparisonView.h"
#include "ui/folderview/tests/FolderViewHarness.h"
#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/WxCanvas.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/image.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ondrix::konfa {
namespace {

using Harness = testing::FolderViewHarness;

base::FileSystemItemInfo Item(const std::u16string& name, bool folder, uint64_t size, uint64_t time) {
    base::FileSystemItemInfo info;
    info.ReplaceSegment(base::FileSystemItemInfo::Segment::Basename, name);
    info.SetFullPath(u"/nowhere/" + name);
    info.attributes = folder ? kAttributeDirectory : 0x80;
    info.size = size;
    info.modificationTime = time;
    return info;
}

// Rows of every kind: the same, changed, one-sided, names short and too long for their column, open
// folders with files inside.
std::shared_ptr<IndexedTree> MakeTree(int count) {
    auto tree = std::make_shared<IndexedTree>();
    ResultNode* first = nullptr;
    ResultNode* last = nullptr;
    auto append = [](ResultNode*& head, ResultNode*& tail, ResultNode* node) {
        if (tail) {
            tail->next = node;
            node->previous = tail;
        } else {
            head = node;
        }
        tail = node;
    };
    for (int i = 0; i < count; ++i) {
        auto* node = new ResultNode;
        const bool folder = i % 17 == 5;
        std::u16string name = u"file " + platform::Utf8ToUtf16(std::to_string(i * 7919 % 100003));
        if (i % 5 == 2)
            name += u" with a name far too long for its column to hold whole, so it ends in an ellipsis";
        const uint64_t time = 133'500'000'000'000'000ull + static_cast<uint64_t>(i) * 36'000'000'000ull;
        if (i % 7 != 3)
            node->SetItem(0, Item(name, folder, static_cast<uint64_t>(i) * 1031, time));
        if (i % 11 != 4)
            node->SetItem(1,
                          Item(name, folder, static_cast<uint64_t>(i) * 1031 + (i % 3 == 0 ? 9 : 0), time));
        node->results[0] = i % 3 == 0 ? 2 + i % 40 : 0;
        node->flags = ResultNode::kShown | (folder ? ResultNode::kExpanded : 0);
        if (folder) {
            ResultNode* childLast = nullptr;
            for (int c = 0; c < 3; ++c) {
                auto* child = new ResultNode;
                const std::u16string childName = u"inside " + platform::Utf8ToUtf16(std::to_string(c));
                child->SetItem(0, Item(childName, false, 10, time));
                child->SetItem(1, Item(childName, false, 12, time));
                child->results[0] = 1;
                child->flags = ResultNode::kShown;
                child->parent = node;
                append(node->firstChild, childLast, child);
            }
        }
        append(first, last, node);
    }
    tree->LockUpdates(true);
    tree->TakeOver(first);
    tree->LockUpdates(false);
    return tree;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

class FolderListPaint : public ::testing::Test {
protected:
    void SetUp() override {
        h.ShowView(900, 600);
        list = &h.view->GetList();
        list->SetResults(MakeTree(400));
        h.view->RecalcLayout();
        Harness::Settle();
        list->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
            ++paints;
            event.Skip();
        });
    }

    // The list painted into a bitmap at the window's scale, what lies in the update rectangle only when
    // given (the toolkit clips a paint to it: what is drawn around it does not matter).
    Picture Paint(const Rect* update) {
        const wxSize size = list->GetClientSize();
        wxBitmap bitmap;
        bitmap.CreateScaled(size.GetWidth(), size.GetHeight(), 24, list->GetContentScaleFactor());
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
            dc.Clear();
            WxCanvas canvas(dc);
            list->PaintContent(canvas, &dc, update ? *update : Rect{0, 0, size.GetWidth(), size.GetHeight()});
        }
        wxImage image = bitmap.ConvertToImage();
        Picture picture{image.GetWidth(), image.GetHeight(), {}};
        picture.rgb.assign(image.GetData(), image.GetData() + 3 * static_cast<size_t>(picture.width) *
                                                                  static_cast<size_t>(picture.height));
        return picture;
    }

    // Turns the event loop until the list has been painted `more` times since `from`.
    bool WaitForPaints(int from, int more) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (paints < from + more) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            wxTheApp->Yield(true);
        }
        return true;
    }

    Harness h;
    CFolderListBox* list = nullptr;
    int paints = 0;
};

TEST_F(FolderListPaint, APartPaintedAloneEqualsThatPartOfTheWholeWindow) {
    const wxSize size = list->GetClientSize();
    const int width = size.GetWidth();
    const int height = size.GetHeight();
    const CFolderListBox::Header::Group& left = list->GetHeader().GetGroup(0);
    const CFolderListBox::Header::Group& right = list->GetHeader().GetGroup(1);
    list->ScrollRows(37);
    const Picture whole = Paint(nullptr);
    const double scale = list->GetContentScaleFactor();
    struct Case {
        const char* what;
        Rect update;
    } cases[] = {
        {"the strip under the scroll bar", {list->ColumnAreaRight(), 0, width, height}},
        {"the margin", {0, 0, list->MarginWidth(), height}},
        {"a band of rows across", {0, height / 3, width, height / 3 + 41}},
        {"the header", {0, 0, width, list->HeaderHeight()}},
        {"the left group's names", {left.name.left + 3, 20, left.name.right - 5, height - 7}},
        {"from the left group's stamps into the right group",
         {left.stamps.left + 2, 0, right.name.left + 30, height}},
        {"the right group's last columns", {right.name.right - 60, 50, right.right, height / 2}},
        {"one pixel", {right.name.left + 40, height / 2, right.name.left + 41, height / 2 + 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.update.IsEmpty());
        const Picture part = Paint(&c.update);
        ASSERT_EQ(part.width, whole.width);
        const int left = static_cast<int>(c.update.left * scale),
                  top = static_cast<int>(c.update.top * scale);
        const int right = static_cast<int>(c.update.right * scale);
        const int bottom = static_cast<int>(c.update.bottom * scale);
        int differing = 0;
        std::string first;
        for (int y = top; y < std::min(bottom, whole.height); ++y)
            for (int x = left; x < std::min(right, whole.width); ++x)
                if (!std::equal(part.At(x, y), part.At(x, y) + 3, whole.At(x, y)) && differing++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y);
        EXPECT_EQ(differing, 0) << "first at " << first;
    }
}

TEST_F(FolderListPaint, TheStripUnderTheScrollBarDrawsNoRowAndATextedPartDrawsItsTexts) {
    const wxSize size = list->GetClientSize();
    RecordingCanvas strip;
    list->PaintContent(strip, nullptr, Rect{list->ColumnAreaRight(), 0, size.GetWidth(), size.GetHeight()});
    EXPECT_TRUE(strip.CallsOf(DrawCall::Kind::Text).empty());
    RecordingCanvas whole;
    list->PaintContent(whole, nullptr, Rect{0, 0, size.GetWidth(), size.GetHeight()});
    RecordingCanvas names;
    const CFolderListBox::Header::Group& left = list->GetHeader().GetGroup(0);
    list->PaintContent(names, nullptr, Rect{left.name.left, 0, left.name.right, size.GetHeight()});
    // Each row's name on both sides, its stamps and counts, the captions.
    EXPECT_GT(whole.CallsOf(DrawCall::Kind::Text).size(), 2u * static_cast<size_t>(list->VisibleRowCount()));
    // The left names column: its caption and the name of each row shown with a left side (the last row
    // may stand partly below the window).
    size_t leftRows = 0;
    const auto& rows = list->GetResults()->rows;
    size_t row = static_cast<size_t>(list->GetTopRowNumber());
    for (int y = list->HeaderHeight(); y < size.GetHeight() && row < rows.size(); y += list->RowHeight())
        leftRows += rows[row++]->kinds[0] != kKindAbsent ? 1 : 0;
    EXPECT_EQ(names.CallsOf(DrawCall::Kind::Text).size(), 1 + leftRows);
    EXPECT_LT(names.CallsOf(DrawCall::Kind::Text).size(), whole.CallsOf(DrawCall::Kind::Text).size());
}

// A page scrolled on the display: the scroll bar over the list's edge paints its new thumb at once and the
// list its new rows; the rows' texts are laid out or looked up as often as one paint of the window does.
TEST_F(FolderListPaint, APageScrolledOnTheDisplayPaintsItsTextsOnce) {
    const int page = std::max(1, list->VisibleRowCount() - 1);
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        const int before = paints;
        const WxCanvas::TextLayoutCounts start = WxCanvas::GetTextLayoutCounts();
        list->ScrollRows(page);
        list->Update();
        ASSERT_TRUE(WaitForPaints(before, 1));
        const WxCanvas::TextLayoutCounts shown = WxCanvas::GetTextLayoutCounts();
        Paint(nullptr);
        const WxCanvas::TextLayoutCounts again = WxCanvas::GetTextLayoutCounts();
        const uint64_t onDisplay = shown.shaped + shown.reused - start.shaped - start.reused;
        const uint64_t once = again.shaped + again.reused - shown.shaped - shown.reused;
        ASSERT_GT(once, static_cast<uint64_t>(list->VisibleRowCount()));
        EXPECT_EQ(onDisplay, once) << "the list was painted " << paints - before << " times";
        EXPECT_EQ(again.shaped, shown.shaped) << "painted again, the texts are drawn as they were laid out";
    }
}

} // namespace
} // namespace ondrix::konfa
