// The folder comparison window in a frame: side titles in place of the path fields, the browser keys, and its
// rows printed by page ranges.
#include "documents/UpdateHints.h"
#include "platform/Utf.h"
#include "tests/support/TempDir.h"
#include "ui/folderview/FolderComparisonView.h"
#include "ui/folderview/FolderPrinter.h"
#include "ui/folderview/tests/FolderViewHarness.h"
#include "ui/framework/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

// The folder comparison window in a frame over a document given titles for its sides, as automation
// gives them: each titled side of the view's kind hides its path field, keeps it hidden through later
// layouts, and shows the title in a frame where the field stands; clearing the titles brings the fields
// back.

namespace ondrix::konfa {
namespace {

using Harness = testing::FolderViewHarness;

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

// The text of the PDF's pages, through pdftotext; empty when it could not be read.
std::string PdfText(const std::filesystem::path& pdf, const std::filesystem::path& text) {
    const std::string pdfPath = pdf.string(), textPath = text.string();
    std::vector<char*> argv{const_cast<char*>("pdftotext"), const_cast<char*>("-layout"),
                            const_cast<char*>(pdfPath.c_str()), const_cast<char*>(textPath.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return {};
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ::konfa::testing::TempDir::Read(text)
                                                         : std::string();
}

// Printed pages of a range are the pages the whole printout has there: the same rows, the same numbers,
// footers that count the whole printout.
TEST(FolderViewPrinting, APageRangePrintsItsPagesAsTheWholePrintoutHasThem) {
    ::konfa::testing::TempDir dir;
    Harness h;
    h.ShowView(900, 500);
    h.document->SetFolders(platform::Utf8ToUtf16((dir / "A").string()),
                           platform::Utf8ToUtf16((dir / "B").string()), u"");
    h.document->UpdateAllViews(nullptr, PackUpdate(UpdateHint::Refresh));
    // A folder's rows: 250 changed files, named so that their order is their number's.
    ResultNode folder;
    ResultNode* last = nullptr;
    constexpr int kRows = 250;
    for (int i = 0; i < kRows; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "row%03d.txt", i);
        auto* node = new ResultNode;
        for (int side = 0; side < 2; ++side) {
            // Items as a listing gives them; nothing is read from the disk.
            base::FileSystemItemInfo item;
            item.ReplaceSegment(base::FileSystemItemInfo::Segment::Basename, platform::Utf8ToUtf16(name));
            item.SetFullPath(platform::Utf8ToUtf16((dir / (side == 0 ? "A" : "B") / name).string()));
            item.attributes = 0x20;
            node->SetItem(side, item);
            node->kinds[static_cast<size_t>(side)] = kKindFile;
        }
        node->results[0] = 1;
        node->flags = ResultNode::kShown;
        node->parent = &folder;
        (last ? last->next : folder.firstChild) = node;
        node->previous = last;
        last = node;
    }
    h.document->InstallSubtreeCopy(folder);
    Harness::Settle();
    ASSERT_EQ(h.view->GetList().GetResults()->rows.size(), static_cast<size_t>(kRows));

    CFolderPrinter printer(*h.view, h.shell.settings);
    FolderPrintOptions options;
    const int pages = PrintFolderComparisonToPdf(printer, (dir / "all.pdf").string(), options);
    ASSERT_GE(pages, 4);
    const int perPage = printer.GetRowsPerPage();
    const std::string whole = PdfText(dir / "all.pdf", dir / "all.txt");
    ASSERT_NE(whole.find("row249.txt"), std::string::npos) << whole.substr(0, 400);

    struct Case {
        int first;
        int last;
    };
    for (const Case c : {Case{2, 3}, Case{1, 1}, Case{3, 0}, Case{pages, pages + 5}}) {
        options.firstPage = c.first;
        options.lastPage = c.last;
        const int end = c.last <= 0 ? pages : std::min(c.last, pages);
        const std::filesystem::path pdf = dir / ("pages" + std::to_string(c.first) + ".pdf");
        EXPECT_EQ(PrintFolderComparisonToPdf(printer, pdf.string(), options), end - c.first + 1) << c.first;
        const std::string text = PdfText(pdf, dir / "pages.txt");
        for (int page = 1; page <= pages; ++page) {
            const bool in = page >= c.first && page <= end;
            const std::string footer = "Page " + std::to_string(page) + " of " + std::to_string(pages);
            EXPECT_EQ(text.find(footer) != std::string::npos, in)
                << c.first << "-" << c.last << ": " << footer;
            // The first and last rows of the page, by their names.
            for (int row : {(page - 1) * perPage, std::min(page * perPage, kRows) - 1}) {
                char name[32];
                std::snprintf(name, sizeof name, "row%03d.txt", row);
                EXPECT_EQ(text.find(name) != std::string::npos, in)
                    << c.first << "-" << c.last << ": " << name;
            }
        }
    }
}

// The keyboard's browser keys in the folder window: refresh compares the typed folders, stop ends the running
// scan, and stop with no scan running is taken without effect.
TEST(FolderViewKeys, BrowserRefreshComparesAndBrowserStopEndsTheScan) {
    ::konfa::testing::TempDir dir;
    dir.Write("A/same.txt", "same\n");
    dir.Write("A/changed.txt", "one\n");
    dir.Write("B/same.txt", "same\n");
    dir.Write("B/changed.txt", "two\n");
    Harness h;
    h.ShowView(900, 500);
    h.view->SetFolders(platform::Utf8ToUtf16((dir / "A").string()),
                       platform::Utf8ToUtf16((dir / "B").string()), u"", false);
    Harness::Settle();
    auto press = [&](int key) {
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.m_keyCode = key;
        event.SetEventObject(&h.view->GetList());
        return h.view->GetList().GetEventHandler()->ProcessEvent(event);
    };
    auto finish = [&] {
        for (int i = 0; i < 500 && h.document->HasRunningJobs(); ++i) {
            h.box.WaitForPost(std::chrono::milliseconds(20));
            h.box.Drain();
        }
        h.box.Drain();
        Harness::Settle();
    };
    EXPECT_TRUE(press(WXK_BROWSER_STOP)) << "stop is taken with no scan running";
    EXPECT_FALSE(h.document->HasRunningJobs());
    EXPECT_TRUE(h.document->GetFolders()[0].empty()) << "nothing is compared";

    EXPECT_TRUE(press(WXK_BROWSER_REFRESH));
    EXPECT_TRUE(h.document->HasRunningJobs()) << "refresh starts the scan";
    finish();
    EXPECT_EQ(h.document->GetFolders()[0], platform::Utf8ToUtf16((dir / "A").string()))
        << "the typed folders are compared";
    EXPECT_EQ(h.document->GetFolders()[1], platform::Utf8ToUtf16((dir / "B").string()));

    // A scan started again and stopped at once runs no more.
    EXPECT_TRUE(press(WXK_BROWSER_REFRESH));
    ASSERT_TRUE(h.document->HasRunningJobs());
    EXPECT_TRUE(press(WXK_BROWSER_STOP));
    EXPECT_FALSE(h.document->HasRunningJobs());
    finish();
}

} // namespace
} // namespace ondrix::konfa
