// The image document end to end on real picture files in a private folder, with this test as the UI thread.
#include "documents/JobController.h"
#include "documents/PictureCommands.h"
#include "documents/PictureComparisonDoc.h"
#include "documents/UiMailbox.h"
#include "documents/tests/DocumentTestSupport.h"
#include "engine/picture/PictureEngine.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The image document end to end on real picture files in a private folder, with this test as the UI
// thread: closing on the flags, result and error codes for automation, partial updates, exchanged sides
// and its absence from saved comparisons.

namespace ondrix::konfa {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using ::konfa::testing::ScopedLocalFileSystem;
using ::konfa::testing::TempDir;

using Sink = RecordingEventSink;

struct Rgb {
    uint8_t red, green, blue;
};

// An uncompressed 24-bit BMP of w x h pixels of the fill colour, with the listed pixels set apart.
std::string Bmp(int w, int h, Rgb fill, const std::vector<std::pair<std::pair<int, int>, Rgb>>& marked = {}) {
    const int stride = (w * 3 + 3) / 4 * 4;
    const uint32_t pixelBytes = static_cast<uint32_t>(stride * h);
    std::string file(54 + pixelBytes, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](size_t at, uint16_t v) {
        file[at] = static_cast<char>(v & 0xFF);
        file[at + 1] = static_cast<char>(v >> 8);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 54 + pixelBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, pixelBytes);
    auto set = [&](int x, int y, Rgb c) {
        // Bottom-up rows, blue first.
        size_t at = 54 + static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * 3;
        file[at] = static_cast<char>(c.blue);
        file[at + 1] = static_cast<char>(c.green);
        file[at + 2] = static_cast<char>(c.red);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            set(x, y, fill);
    for (const auto& [point, colour] : marked)
        set(point.first, point.second, colour);
    return file;
}

constexpr Rgb kGrey{90, 90, 90};
constexpr Rgb kRed{255, 0, 0};

class ImageDocument : public ::testing::Test {
protected:
    void SetUp() override {
        auto table = std::make_shared<base::StringTable>();
        table->Set(377, u"%1 | %2");
        table->Set(378, u"%1 | %2 | %3");
        base::SetCurrentResourceModule(table);
        Recreate();
    }
    void TearDown() override {
        document.reset();
        base::SetCurrentResourceModule(nullptr);
    }
    void Recreate() {
        document =
            std::make_unique<CPictureComparisonDoc>(DocumentServices{&jobs, &user, &shell, &frame, &box});
        document->SetAutoDelete(false);
        view = std::make_unique<RecordingView>();
        document->AddView(view.get());
        document->SetEventSink(&sink);
    }
    std::u16string Write(const std::string& name, const std::string& bytes) {
        return platform::Utf8ToUtf16(dir.Write(name, bytes).string());
    }
    void WaitForResult() {
        DrainUntilNoRunningJobs(box, *document);
        ASSERT_FALSE(document->HasRunningJobs());
    }
    // Runs a comparison through the job controller; true when the document closed on it (with an event
    // sink, closing asks the automation object to close it).
    bool Run(const std::u16string& a, const std::u16string& b, const std::u16string& c, uint32_t flags) {
        const int closes = sink.closes;
        document->Compare(a, b, c, flags);
        WaitForResult();
        return sink.closes != closes;
    }
    std::vector<UpdateHint> Hints() const { return view->Hints(); }

    TempDir dir;
    ScopedLocalFileSystem fileSystem;
    TestUiMailbox box;
    JobController jobs{&box};
    ScriptedUser user;
    StubShell shell;
    StubFrame frame;
    Sink sink;
    std::unique_ptr<RecordingView> view;
    std::unique_ptr<CPictureComparisonDoc> document;
};

// Each row: the files, the flags, whether the document closes, and what automation hears (error code,
// changed) with the result code the document keeps.
TEST_F(ImageDocument, FlagsCloseOnTheResultAndAutomationHearsTheCodes) {
    const auto plain = Write("plain.bmp", Bmp(6, 4, kGrey));
    const auto same = Write("same.bmp", Bmp(6, 4, kGrey));
    const auto other = Write("other.bmp", Bmp(6, 4, kGrey, {{{5, 3}, kRed}}));
    const auto broken = Write("broken.png", "this is text, not a picture\n");
    const auto missing = platform::Utf8ToUtf16((dir / "missing.bmp").string());
    struct Case {
        const char* what;
        std::u16string a, b, c;
        uint32_t flags;
        bool closes;
        int error;
        int resultCode;
    };
    const Case cases[] = {
        {"identical pair under 0x2 closes", plain, same, u"", request::CloseWithoutChanges, true, 0, 0},
        {"identical pair without flags stays", plain, same, u"", 0, false, 0, 0},
        {"different pair under 0x2 stays", plain, other, u"", request::CloseWithoutChanges, false, 0, 1},
        {"three-way, third differs, under 0x2 stays", plain, same, other, request::CloseWithoutChanges, false,
         0, 1},
        {"three-way identical under 0x2 closes", plain, same, same, request::CloseWithoutChanges, true, 0, 0},
        {"undecodable file under 0x1 closes", broken, plain, u"", request::CloseOnFatalErrors, true, 0, 2},
        {"undecodable file without 0x1 stays", broken, plain, u"", 0, false, 0, 2},
        {"first file missing is not fatal", missing, plain, u"", request::CloseOnFatalErrors, false, 2, 1},
        {"second file missing is not fatal", plain, missing, u"", request::CloseOnFatalErrors, false, 3, 1},
        {"third file missing is not fatal", plain, same, missing, request::CloseOnFatalErrors, false, 13, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recreate();
        sink.completions.clear();
        EXPECT_EQ(Run(c.a, c.b, c.c, c.flags), c.closes);
        ASSERT_EQ(sink.completions.size(), 1u);
        EXPECT_EQ(sink.completions[0].first, c.error);
        EXPECT_EQ(sink.completions[0].second, c.resultCode == 1);
        EXPECT_EQ(document->GetLastResultCode(), c.resultCode);
        // A closing document installs nothing; one that stays shows the result.
        EXPECT_EQ(document->GetComparisonResult() == nullptr, c.closes);
        EXPECT_TRUE(document->GetSummaryText().empty());
    }
}

TEST_F(ImageDocument, InstalledResultTellsTheViewsAndClearsTheModifiedFlag) {
    const auto a = Write("a.bmp", Bmp(5, 4, kGrey));
    const auto b = Write("b.bmp", Bmp(5, 4, kGrey, {{{0, 0}, kRed}, {{4, 3}, kRed}, {{2, 1}, kRed}}));
    document->SetSideModified(1, true);
    ASSERT_TRUE(document->IsModified());
    EXPECT_TRUE(document->GetSummaryText().empty());
    EXPECT_FALSE(document->IsSideLoaded(0));
    Run(a, b, u"", 0x800);
    const auto result = document->GetComparisonResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->advisor, nullptr);
    EXPECT_EQ(result->impl->results[0]->differingPixels, 3u);
    EXPECT_TRUE(result->impl->results[0]->IsSet(1 * 5 + 2));
    EXPECT_FALSE(document->IsModified());
    EXPECT_TRUE(document->IsSideLoaded(0));
    EXPECT_TRUE(document->IsSideLoaded(1));
    EXPECT_EQ(document->GetSideUrl(1), b);
    EXPECT_EQ(document->GetTitle(), a + u" | " + b);
    EXPECT_EQ(document->GetMissingFileStatus(), 0);
    EXPECT_TRUE(view->Saw(NewResultRecord{0x800 | request::Fresh}));
    EXPECT_TRUE(document->GetSummaryText().empty());
    EXPECT_FALSE(document->ReloadWithEncoding(0, nullptr));
}

TEST_F(ImageDocument, PartialUpdateOnlySendsHintTwo) {
    const auto a = Write("a.bmp", Bmp(3, 3, kGrey));
    const auto b = Write("b.bmp", Bmp(3, 3, kGrey, {{{1, 1}, kRed}}));
    Run(a, b, u"", 0);
    const auto first = document->GetComparisonResult();
    document->SetSideModified(0, true);
    ASSERT_TRUE(document->IsModified());
    view->updates.clear();
    sink.completions.clear();
    Run(a, b, u"", request::Recompare);
    ASSERT_TRUE(document->GetComparisonResult());
    EXPECT_NE(document->GetComparisonResult(), first);
    EXPECT_EQ(Hints(), std::vector<UpdateHint>{UpdateHint::RecompareMerged});
    EXPECT_TRUE(document->IsModified());
    EXPECT_TRUE(sink.completions.empty());
}

TEST_F(ImageDocument, SynchronousComparisonLaysOutFirstAndClosesSafely) {
    const auto a = Write("a.bmp", Bmp(3, 3, kGrey));
    const auto b = Write("b.bmp", Bmp(3, 3, kGrey, {{{1, 1}, kRed}}));
    const auto c = Write("c.bmp", Bmp(3, 3, kGrey));
    document->Compare(a, b, c, request::Synchronous);
    EXPECT_FALSE(document->HasRunningJobs());
    const auto hints = Hints();
    ASSERT_GE(hints.size(), 3u);
    EXPECT_EQ(hints.front(), UpdateHint::ThreeSides);
    EXPECT_EQ(hints.back(), UpdateHint::ThreeSides);
    ASSERT_TRUE(document->GetComparisonResult());
    EXPECT_EQ(document->GetComparisonResult()->impl->results[1]->differingPixels, 1u);

    // Closing an auto-deleting document on its own synchronous result touches nothing after.
    auto* closing = new CPictureComparisonDoc(DocumentServices{&jobs, &user, &shell, &frame, &box});
    RecordingView closingView;
    closing->AddView(&closingView);
    closing->Compare(a, c, u"", request::Synchronous | request::CloseWithoutChanges);
    EXPECT_TRUE(closingView.destroyed);
}

// Exchanging sides swaps images and frame numbers and gives the pair results of a fresh comparison of the
// exchanged files, with the sides' files and errors going along.
TEST_F(ImageDocument, ExchangedSidesEqualAFreshComparison) {
    const auto a = Write("a.bmp", Bmp(4, 3, kGrey));
    const auto b = Write("b.bmp", Bmp(5, 3, kGrey, {{{1, 1}, kRed}}));
    const auto c = Write("c.bmp", Bmp(4, 6, kGrey, {{{0, 5}, kRed}, {{2, 2}, kRed}}));
    const auto missing = platform::Utf8ToUtf16((dir / "missing.bmp").string());
    struct Case {
        std::array<std::u16string, 3> files;
        int x, y;
    };
    for (const Case& c0 : {Case{{a, b, c}, 0, 2}, Case{{a, b, c}, 0, 1}, Case{{a, missing, c}, 1, 2}}) {
        Recreate();
        Run(c0.files[0], c0.files[1], c0.files[2], 0);
        ASSERT_TRUE(document->GetComparisonResult());
        const auto imageX = document->GetComparisonResult()->impl->images[c0.x];
        document->GetComparisonResult()->impl->frameNumbers[c0.x] = 0;
        document->ExchangeSides(c0.x, c0.y);
        const auto exchanged = document->GetComparisonResult();
        EXPECT_EQ(exchanged->impl->images[c0.y], imageX);

        std::array<std::u16string, 3> swapped = c0.files;
        std::swap(swapped[c0.x], swapped[c0.y]);
        engine::PictureEngine fresh;
        fresh.SetFiles(swapped[0], swapped[1], swapped[2]);
        fresh.LoadAndCompare(swapped[0], swapped[1], swapped[2]);
        for (int pair = 0; pair < 2; ++pair) {
            SCOPED_TRACE(pair);
            const auto& got = *exchanged->impl->results[pair];
            const auto& want = *fresh.impl->results[pair];
            EXPECT_EQ(got.width, want.width);
            EXPECT_EQ(got.height, want.height);
            EXPECT_EQ(got.differingPixels, want.differingPixels);
            EXPECT_EQ(got.differenceBits, want.differenceBits);
        }
        for (int side = 0; side < 3; ++side) {
            EXPECT_EQ(document->GetSideUrl(side), swapped[side]);
            EXPECT_EQ(document->IsSideLoaded(side), fresh.GetErrors(side).empty());
        }
    }
}

TEST_F(ImageDocument, IsLeftOutOfSavedComparisonsAndRefreshesSideInformation) {
    EXPECT_FALSE(document->CanSerializeState());
    const auto a = Write("a.bmp", Bmp(2, 2, kGrey));
    const auto b = Write("b.bmp", Bmp(2, 2, kGrey));
    // Nothing happens without a result.
    document->RefreshSideInfo(0, a);
    Run(a, b, u"", 0);
    const uint64_t before = document->GetSideItem(1).size;
    Write("b.bmp", Bmp(7, 7, kGrey));
    document->RefreshSideInfo(1, b);
    EXPECT_GT(document->GetSideItem(1).size, before);
    // A file that cannot be bound keeps the old record.
    document->RefreshSideInfo(1, platform::Utf8ToUtf16((dir / "gone.bmp").string()));
    EXPECT_EQ(document->GetSideUrl(1), b);
}

TEST(ReplaceImageFrames, AFrameNumberThatNamesNoFrameOfTheNewImageTakesItsLast) {
    struct Case {
        uint64_t frame, count, kept;
    };
    for (const Case& c : {Case{0, 1, 0}, Case{1, 1, 0}, Case{2, 3, 2}, Case{3, 3, 2}, Case{7, 3, 2},
                          Case{0, 0, 0}, Case{4, 0, 0}}) {
        EXPECT_EQ(ClampFrameNumber(c.frame, c.count), c.kept) << c.frame << " of " << c.count;
    }
}

// Replacing an image is one undoable step on the installed result: the target shares the source's image,
// both pairs are compared again and the views hear hint 2; Undo and Redo go back and forth. Nothing of it
// is a change to save.
TEST_F(ImageDocument, ReplacingAnImageIsUndoable) {
    const auto a = Write("a.bmp", Bmp(4, 3, kGrey));
    const auto b = Write("b.bmp", Bmp(4, 3, kGrey, {{{1, 1}, kRed}, {{2, 2}, kRed}}));
    const auto c = Write("c.bmp", Bmp(6, 3, kGrey));
    Run(a, b, c, 0);
    const auto result = document->GetComparisonResult();
    ASSERT_TRUE(result);
    auto& set = *result->impl;
    const auto first = set.images[0], second = set.images[1];
    ASSERT_EQ(set.results[0]->differingPixels, 2u);
    // The first side shows a frame past the end of the second image (it has one): the frame number is
    // clamped to that image's last frame.
    set.frameNumbers[0] = 1;
    view->updates.clear();
    document->ReplaceImage(1, 0);
    EXPECT_EQ(set.images[0], second);
    EXPECT_EQ(set.frameNumbers[0], 0u);
    EXPECT_EQ(set.results[0]->differingPixels, 0u);
    const auto hints = Hints();
    EXPECT_EQ(std::count(hints.begin(), hints.end(), UpdateHint::RecompareMerged), 1);
    EXPECT_EQ(std::count(hints.begin(), hints.end(), UpdateHint::NewResult), 0);
    EXPECT_FALSE(document->IsSideModified(0));
    auto& manager = document->GetCommandManager();
    ASSERT_TRUE(manager.CanUndo());
    EXPECT_EQ(manager.GetUndoName(), u"Replace Image");
    manager.Undo();
    EXPECT_EQ(set.images[0], first);
    EXPECT_EQ(set.results[0]->differingPixels, 2u);
    manager.Redo();
    EXPECT_EQ(set.images[0], second);
    EXPECT_EQ(set.results[0]->differingPixels, 0u);
    // The third side takes the first's image (the second's, shared since the redo): pair 1 now compares
    // two 4 x 3 pictures that are the same.
    document->ReplaceImage(0, 2);
    EXPECT_EQ(set.images[2], second);
    EXPECT_EQ(set.results[1]->width, 4);
    EXPECT_EQ(set.results[1]->differingPixels, 0u);
    manager.Undo();
    EXPECT_EQ(set.results[1]->width, 6);
    EXPECT_TRUE(document->SaveChanges(nullptr));
    // A new comparison starts a new history.
    Run(a, b, c, 0);
    EXPECT_FALSE(document->GetCommandManager().CanUndo());
}

} // namespace
} // namespace ondrix::konfa
