// The folder comparison window in a frame: side titles in place of the path fields.
#include "documents/UpdateHints.h"
#include "ui/folderview/FolderComparisonView.h"
#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/tests/support/ViewHarness.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include <array>
#include <string>

// The folder comparison window in a frame over a document given titles for its sides, as automation
// gives them: each titled side of the view's kind hides its path field, keeps it hidden through later
// layouts, and shows the title in a frame where the field stands; clearing the titles brings the fields
// back.

namespace ondrix::konfa {
namespace {

class FolderDocument : public CFolderComparisonDoc {
public:
    explicit FolderDocument(const DocumentServices& services)
        : CFolderComparisonDoc(services, Registry(), FolderScanSettings()) {}
    static VirtualFileSystemRegistry& Registry() {
        static VirtualFileSystemRegistryWin32 registry;
        return registry;
    }
};

using Harness = testing::ViewHarness<FolderDocument, CFolderComparisonView>;

class FolderViewTitles : public ::testing::Test {
protected:
    void SetUp() override {
        h.ShowView(900, 500);
        h.document->SetFolders(u"/tmp/left", u"/tmp/right", u"");
        h.document->UpdateAllViews(nullptr, PackUpdate(UpdateHint::Refresh));
        Harness::Settle();
    }
    void GiveTitles(const std::array<std::u16string, 3>& titles) {
        for (int side = 0; side < 3; ++side)
            h.document->SetSideTitle(side, titles[static_cast<size_t>(side)]);
        h.document->UpdateAllViews(nullptr, PackUpdate(UpdateHint::PanelTitles));
        Harness::Settle();
    }
    std::array<bool, 3> FieldsShown() const {
        return {h.view->GetPathField(0)->IsShown(), h.view->GetPathField(1)->IsShown(),
                h.view->GetPathField(2)->IsShown()};
    }
    // The texts drawn by the view's own painting, with where each was drawn.
    std::vector<DrawCall> DrawnTexts() {
        RecordingCanvas canvas;
        const wxSize size = h.view->GetClientSize();
        h.view->DrawSplitterDecorations(canvas, nullptr, Rect{0, 0, size.GetWidth(), size.GetHeight()});
        return canvas.CallsOf(DrawCall::Kind::Text);
    }

    Harness h;
};

TEST_F(FolderViewTitles, ATitledSideShowsItsTitleInPlaceOfItsPathField) {
    struct Case {
        const char* what;
        bool threeWay;
        std::array<std::u16string, 3> titles;
        std::array<bool, 3> shown;
    } cases[] = {
        {"no titles, two-way", false, {u"", u"", u""}, {true, true, false}},
        {"first side titled", false, {u"Mine", u"", u""}, {false, true, false}},
        {"a third title in a two-way view", false, {u"", u"", u"Theirs"}, {true, true, false}},
        {"no titles, three-way", true, {u"", u"", u""}, {true, true, true}},
        {"middle and third titled", true, {u"", u"Base", u"Theirs"}, {true, false, false}},
        {"titles cleared again", false, {u"", u"", u""}, {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (h.view->IsThreeWay() != c.threeWay) {
            h.view->SetThreeWay(c.threeWay);
            h.view->RecalcLayout();
        }
        GiveTitles(c.titles);
        EXPECT_EQ(FieldsShown(), c.shown);
        // A later layout (a resize, a column dragged) keeps the titled fields hidden.
        h.view->RecalcLayout();
        Harness::Settle();
        EXPECT_EQ(FieldsShown(), c.shown);

        // Each title of a side the view shows is drawn inside its field's place, and nothing else is.
        std::vector<DrawCall> texts = DrawnTexts();
        size_t titled = 0;
        for (int side = 0; side < (c.threeWay ? 3 : 2); ++side) {
            const std::u16string& title = c.titles[static_cast<size_t>(side)];
            if (title.empty())
                continue;
            ++titled;
            const wxRect field = h.view->GetPathField(side)->GetRect();
            auto drawn = std::find_if(texts.begin(), texts.end(),
                                      [&](const DrawCall& call) { return call.text == title; });
            ASSERT_NE(drawn, texts.end()) << side;
            EXPECT_GT(drawn->rect.left, field.x);
            EXPECT_LT(drawn->rect.left, field.x + field.width);
            EXPECT_GE(drawn->rect.top, field.y);
            EXPECT_LT(drawn->rect.top, field.y + field.height);
        }
        EXPECT_EQ(texts.size(), titled);
    }
}

TEST_F(FolderViewTitles, ALongTitleIsShortenedToItsFieldsWidth) {
    const std::u16string title = u"A title far longer than any path field of this window could hold, told "
                                 u"again and again so that no width of screen gives it room to stand whole";
    GiveTitles({title, u"", u""});
    std::vector<DrawCall> texts = DrawnTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].text, title);
    EXPECT_EQ(texts[0].text.substr(0, 7), title.substr(0, 7));
    // The recording canvas measures 8 pixels a character.
    EXPECT_LE(static_cast<int>(texts[0].text.size()) * 8, h.view->GetPathField(0)->GetRect().width);
}

} // namespace
} // namespace ondrix::konfa
