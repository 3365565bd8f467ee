// The binary document end to end on real files in a private folder, with this test as the UI thread.
#include "documents/BinaryBookmarkCommand.h"
#include "documents/BinaryComparisonDoc.h"
#include "documents/FileComparisonDoc.h"
#include "documents/JobController.h"
#include "documents/KonfaCommandManager.h"
#include "documents/SavedComparisonFile.h"
#include "documents/UiMailbox.h"
#include "documents/tests/DocumentTestSupport.h"
#include "foundation/ByteStream.h"
#include "foundation/Command.h"
#include "foundation/Exceptions.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <tuple>

// The binary document end to end on real files in a private folder, with this test as the UI thread:
// closing on the request's flags, three sides, comparing the loaded bytes again, exchanging sides and
// the saved comparison with the refusal of records the options bar could never have written.

namespace ondrix::konfa {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using ::konfa::testing::ScopedLocalFileSystem;
using ::konfa::testing::TempDir;

// A recording view that also tells the document how many panels it shows. The summary test
// switches panels between 2 and 3 to choose whether the second pair is named. Its SaveSide saves
// nothing and answers false.
struct PanelView : RecordingView, IPanelComparisonView {
    int panels = 2;
    int GetPanelCount() const override { return panels; }
    bool SaveSide(int, bool, const std::u16string&) override { return false; }
    // Gives the hints of the updates recorded from index first on. A test notes updates.size()
    // before an action and passes it here, so that earlier updates do not count.
    std::vector<UpdateHint> HintsFrom(size_t first) const {
        std::vector<UpdateHint> hints;
        for (size_t i = first; i < updates.size(); ++i) {
            hints.push_back(updates[i].hint);
        }
        return hints;
    }
};

using Sink = RecordingEventSink;

// A command that touches no side and changes nothing. It only puts an entry in the undo history,
// so a test can see whether the history outlives a recompare.
struct NoStep : CKonfaCommand {
    uint32_t GetAffectedSides() const override { return 0; }
    void Do(bool) override {}
    void Undo() override {}
    std::u16string GetName() const override { return u"step"; }
    std::u16string GetDescription() const override { return u"step"; }
};

// The changes of a pair as (start 0, start 1, count 0, count 1, flags) rows.
using Rows = std::vector<std::array<uint64_t, 5>>;
// Copies the records into plain arrays, which compare by value and which a failed expectation can
// print.
Rows RowsOf(const engine::ChangeList& list) {
    Rows rows;
    for (const auto& record : list) {
        rows.push_back({record.start[0], record.start[1], record.count[0], record.count[1], record.flags});
    }
    return rows;
}

// One document with the services it works through, driven from the test's own thread. Jobs post
// their results to the mailbox, and nothing arrives until the test drains it. Tests that need a
// second document, to load a stored state or to compare afresh, get it from MakeDocument with the
// same services.
class BinaryDocument : public ::testing::Test {
protected:
    void SetUp() override {
        // The texts that the expected summaries are built from. They must be installed before the
        // document asks for a string by its id.
        auto table = std::make_shared<base::StringTable>();
        table->Set(313, u", ");
        table->Set(stringid::kPairSeparator, u"; ");
        table->Set(stringid::kFirstPairSummary, u"First and second: %1");
        table->Set(stringid::kSecondPairSummary, u"second and third: %1");
        table->Set(395, u"no differences");
        // A count of one takes the singular text and other counts the plural: 1 gives "1 change"
        // from 305, while 0 gives "0 changes" from 308. The same holds for insertions and
        // removals.
        table->Set(305, u"%1 change");
        table->Set(308, u"%1 changes");
        table->Set(309, u"%1 insertion");
        table->Set(310, u"%1 insertions");
        table->Set(311, u"%1 removal");
        table->Set(312, u"%1 removals");
        table->Set(377, u"%1 | %2");
        table->Set(378, u"%1 | %2 | %3");
        base::SetCurrentResourceModule(table);
        document = MakeDocument();
        document->AddView(&view);
    }
    void TearDown() override {
        // The document goes first, while its string table is still installed.
        document.reset();
        base::SetCurrentResourceModule(nullptr);
    }
    std::unique_ptr<CBinaryComparisonDoc> MakeDocument() {
        auto made =
            std::make_unique<CBinaryComparisonDoc>(DocumentServices{&jobs, &user, &shell, &frame, &box});
        // The unique_ptr owns the document, so closing must not make the document delete itself as
        // well.
        made->SetAutoDelete(false);
        return made;
    }
    std::u16string Write(const std::string& name, const std::string& bytes) {
        return platform::Utf8ToUtf16(dir.Write(name, bytes).string());
    }
    // Drains the mailbox on this thread until the document has no running job. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void WaitForResult() {
        DrainUntilNoRunningJobs(box, *document);
        ASSERT_FALSE(document->HasRunningJobs());
    }
    // An empty third path means two sides. The flags are 0, so the request is not synchronous and
    // the result has to be waited for.
    void CompareNow(const std::u16string& a, const std::u16string& b, const std::u16string& c = u"",
                    engine::BinaryOptions options = {}) {
        document->CompareWithOptions(a, b, c, 0, options);
        WaitForResult();
        ASSERT_TRUE(document->GetComparisonResult());
    }

    TempDir dir;
    ScopedLocalFileSystem fileSystem;
    TestUiMailbox box;
    JobController jobs{&box};
    ScriptedUser user;
    StubShell shell;
    StubFrame frame;
    PanelView view;
    // Declared after the services and the view, to which it holds pointers, so that it is
    // destroyed before them even if TearDown did not reset it.
    std::unique_ptr<CBinaryComparisonDoc> document;
};

TEST_F(BinaryDocument, TheRequestFlagsCloseOnIdenticalOrFailedComparisonsOnly) {
    auto same0 = Write("same0.bin", "ABCDEFGH");
    auto same1 = Write("same1.bin", "ABCDEFGH");
    auto other = Write("other.bin", "ABCDxFGH");
    auto absent = platform::Utf8ToUtf16((dir / "absent.bin").string());
    // A folder cannot be read as a file: a failure, not a missing file.
    auto folder = platform::Utf8ToUtf16(dir.Path().string());
    // closes says whether the request's flags should end in a close request. completion is what
    // the sink must receive: its second value is false only for the identical cases, and its first
    // is 3 for a missing side and 0 otherwise.
    struct Case {
        const char* name;
        std::u16string a, b, c;
        uint32_t flags;
        bool closes;
        std::pair<int, bool> completion;
    };
    const Case cases[] = {
        {"identical pair, close when identical",
         same0,
         same1,
         u"",
         request::CloseWithoutChanges,
         true,
         {0, false}},
        {"different pair, close when identical",
         same0,
         other,
         u"",
         request::CloseWithoutChanges,
         false,
         {0, true}},
        // Pair 0 is identical, pair 1 is not: the comparison is not identical.
        {"three sides, second pair differs",
         same0,
         same1,
         other,
         request::CloseWithoutChanges,
         false,
         {0, true}},
        {"three identical sides", same0, same1, same1, request::CloseWithoutChanges, true, {0, false}},
        {"unreadable side, close on failure",
         same0,
         folder,
         u"",
         request::CloseOnFatalErrors,
         true,
         {0, true}},
        {"missing side, close on failure", same0, absent, u"", request::CloseOnFatalErrors, false, {3, true}},
        {"missing side, close when identical",
         same0,
         absent,
         u"",
         request::CloseWithoutChanges,
         false,
         {3, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own template, document and sink, so the counts below start at zero.
        CKonfaDocTemplate docTemplate(kBinaryComparisonTemplateId, kBinaryComparisonTypeName,
                                      [&] { return MakeDocument(); });
        auto* made = static_cast<CBinaryComparisonDoc*>(docTemplate.CreateComparison(frame));
        ASSERT_NE(made, nullptr);
        Sink sink;
        made->SetEventSink(&sink);
        // Being synchronous, the comparison has ended when the call returns, and the sink can be
        // checked without draining the mailbox.
        made->Compare(c.a, c.b, c.c, request::Synchronous | c.flags);
        ASSERT_EQ(sink.completions.size(), 1u);
        EXPECT_EQ(sink.completions[0], c.completion);
        EXPECT_EQ(sink.closes, c.closes ? 1 : 0);
        // Where no close is asked for, a result must be there to show, even when a side is
        // missing.
        if (!c.closes) {
            ASSERT_TRUE(made->GetComparisonResult());
            EXPECT_EQ(made->HasThirdSide(), !c.c.empty());
        }
        // The sink lives only for this round of the loop, so it is detached before the document
        // closes.
        made->SetEventSink(nullptr);
        made->OnCloseDocument();
    }
}

TEST_F(BinaryDocument, AFreshComparisonInstallsTheEngineAndTellsTheViews) {
    auto a = Write("a.bin", "0123456789");
    auto b = Write("b.bin", "01234x6789");
    CompareNow(a, b);
    auto result = document->GetComparisonResult();
    // The two files differ only in the byte at offset 5, which makes one changed block.
    EXPECT_EQ(result->changedBlocks[0], 1u);
    EXPECT_EQ(document->GetSideUrl(1), b);
    bool installed = false;
    for (auto& update : view.updates) {
        // Other updates may be recorded around it, so one match anywhere in the list is enough.
        installed = installed || update.Get<NewResultRecord>() == NewResultRecord{request::Fresh};
    }
    EXPECT_TRUE(installed);
    EXPECT_EQ(document->GetSummaryText(), u"0 removals, 0 insertions, 1 change");
}

TEST_F(BinaryDocument, ARecompareWithOtherOptionsKeepsBookmarksHintsAndTheUndoHistory) {
    // As bytes the pair differs in one byte; as 4-byte elements in one element.
    auto a = Write("a.bin", "AAAABBBBCCCCDDDD");
    // The difference is at offset 7. In elements of 4 bytes that is element 1, which covers
    // offsets 4 to 7.
    auto b = Write("b.bin", "AAAABBBxCCCCDDDD");
    engine::BinaryOptions options;
    options.anchors[0] = {{4, 4}};
    CompareNow(a, b, u"", options);
    auto first = document->GetComparisonResult();
    // The bookmark is on side 1 at byte offset 9, outside the changed element.
    first->SetBookmark(1, 9, 1, 127, true, u"here");
    document->GetCommandManager().Execute(std::make_unique<NoStep>());
    // The qualified name calls the base class's version directly, past any override in the derived
    // document.
    document->CDocumentBase::SetModifiedFlag(true);
    ASSERT_TRUE(document->IsModified());
    const std::u16string title = document->GetTitle();
    const size_t before = view.updates.size();

    // Starts from the options of the installed result, so the hint at 4 and 4 goes along and only
    // the element size changes.
    engine::BinaryOptions wider = first->options;
    wider.elementFormat = engine::DoubleWord;
    document->RecompareWithOptions(wider, 1, true);
    WaitForResult();

    auto second = document->GetComparisonResult();
    // The recompare installs another engine and does not alter the old one. The first pointer is
    // still held, so the two addresses cannot coincide.
    ASSERT_NE(second, first);
    EXPECT_EQ(second->GetElementSize(), 4u);
    EXPECT_EQ(second->options.anchors[0], (engine::BinaryOptions::AnchorList{{4, 4}}));
    auto marks = second->GetBookmarks(1, 0, 16);
    ASSERT_EQ(marks->size(), 1u);
    // Bookmarks stay in bytes: the offset is still 9 although the elements are now 4 bytes wide.
    EXPECT_EQ(marks->begin()->first, 9u);
    // Starts and counts are in elements. The 16 bytes make four: element 0 is equal, element 1
    // differs and elements 2 and 3 are equal.
    EXPECT_EQ(RowsOf(second->changes[0]), (Rows{{0, 0, 1, 1, 0}, {1, 1, 1, 1, 0x5}, {2, 2, 2, 2, 0}}));
    EXPECT_TRUE(document->GetCommandManager().CanUndo());
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(document->GetTitle(), title);
    // Only the partial update, with the hint value.
    ASSERT_EQ(view.HintsFrom(before), (std::vector<UpdateHint>{UpdateHint::RecompareMerged}));
    // The record carries the hint value 1 that was passed to RecompareWithOptions.
    EXPECT_EQ(view.updates.back().Get<RecompareMergedRecord>(), RecompareMergedRecord{1});
}

// With nothing loaded there are no bytes to compare again, so no result appears and the views hear
// nothing.
TEST_F(BinaryDocument, ARecompareWithoutAResultDoesNothing) {
    document->RecompareWithOptions(engine::BinaryOptions{}, 0, false);
    EXPECT_FALSE(document->GetComparisonResult());
    EXPECT_TRUE(view.updates.empty());
}

TEST_F(BinaryDocument, ExchangingSidesEqualsAFreshComparisonOfTheExchangedFiles) {
    // The middle file has eight more bytes after its head, and the outer files differ in head and
    // tail. Both pairs therefore hold changes of unequal length, which show whether starts and
    // counts moved to the right side.
    auto a = Write("a.bin", std::string("head") + std::string(40, 'x') + "tail-of-a");
    auto b = Write("b.bin", std::string("head") + "inserted" + std::string(40, 'x') + "tail");
    auto c = Write("c.bin", std::string("HEAD") + std::string(40, 'x') + "tail");
    engine::BinaryOptions options;
    options.anchors[0] = {{2, 2}};
    CompareNow(a, b, c, options);
    document->ExchangeSides(0, 2);
    auto exchanged = document->GetComparisonResult();
    // The hint belonged to the old first pair. It is dropped by the exchange, which is why the
    // fresh comparison below runs without hints.
    EXPECT_TRUE(exchanged->options.anchors[0].empty());
    EXPECT_EQ(document->GetSideUrl(0), c);

    auto fresh = MakeDocument();
    fresh->CompareWithOptions(c, b, a, request::Synchronous, engine::BinaryOptions{});
    ASSERT_TRUE(fresh->GetComparisonResult());
    // After the exchange pair 0 is c against b and pair 1 is b against a, so both must match the
    // fresh run.
    for (int pair = 0; pair < 2; ++pair) {
        SCOPED_TRACE(pair);
        EXPECT_EQ(RowsOf(exchanged->changes[pair]), RowsOf(fresh->GetComparisonResult()->changes[pair]));
        EXPECT_EQ(exchanged->changedBlocks[pair], fresh->GetComparisonResult()->changedBlocks[pair]);
    }
}

TEST_F(BinaryDocument, TheSummaryOfThreePanelsNamesBothPairs) {
    auto a = Write("a.bin", "same bytes");
    auto b = Write("b.bin", "same bytes");
    auto c = Write("c.bin", "Same bytes!");
    // The first pair is equal. In the second the first letter changes case and "!" is added, hence
    // one change and one insertion.
    CompareNow(a, b, c);
    view.panels = 3;
    EXPECT_EQ(document->GetSummaryText(),
              u"First and second: no differences; second and third: 0 removals, 1 insertion, 1 change");
    // The result still has three sides, but a view with two panels gets the first pair alone,
    // without its name.
    view.panels = 2;
    EXPECT_EQ(document->GetSummaryText(), u"no differences");
    // Both pairs with changes: each run of counts stands after its pair's name.
    auto d = Write("d.bin", "some bytes");
    CompareNow(a, d, c);
    view.panels = 3;
    const std::u16string both = document->GetSummaryText();
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(both.rfind(u"First and second: ", 0), 0u) << platform::Utf16ToUtf8(both);
    const size_t second = both.find(u"; second and third: ");
    ASSERT_NE(second, std::u16string::npos) << platform::Utf16ToUtf8(both);
    // The text for an equal pair, "no differences", does not contain "change", so finding it shows
    // that counts were written for this pair.
    EXPECT_NE(both.substr(0, second).find(u"change"), std::u16string::npos) << platform::Utf16ToUtf8(both);
    EXPECT_NE(both.substr(second).find(u"change"), std::u16string::npos) << platform::Utf16ToUtf8(both);
}

// Writes the document's state into memory. The tests read it back through a stream opened with
// false, which makes SerializeState load instead of store.
std::vector<uint8_t> Store(CBinaryComparisonDoc& document) {
    std::vector<uint8_t> bytes;
    base::ByteStream archive(bytes, true);
    document.SerializeState(archive);
    return bytes;
}

TEST_F(BinaryDocument, ASavedComparisonReloadsOptionsHintsBytesChangesAndBookmarks) {
    auto a = Write("a.bin", "0123456789abcdef");
    auto b = Write("b.bin", "0123x56789abcdef!");
    engine::BinaryOptions options;
    options.columns = 8;
    options.diagLimit = 77;
    // The second hint has different offsets on its two sides, so an exchange of the sides while
    // saving or loading would show.
    options.anchors[0] = {{3, 3}, {10, 11}};
    CompareNow(a, b, u"", options);
    document->GetComparisonResult()->SetBookmark(0, 5, 1, 127, true, u"five");
    std::vector<uint8_t> bytes = Store(*document);

    auto loaded = MakeDocument();
    PanelView loadedView;
    // The view is attached before loading, so that it records the updates which the load sends.
    loaded->AddView(&loadedView);
    base::ByteStream archive(bytes, false);
    loaded->SerializeState(archive);
    auto original = document->GetComparisonResult();
    auto result = loaded->GetComparisonResult();
    ASSERT_TRUE(result);
    // The document keeps options of its own beside those in the engine, and both have to come
    // back.
    EXPECT_EQ(loaded->GetOptions(), document->GetOptions());
    EXPECT_EQ(result->options, original->options);
    EXPECT_TRUE(result->data[1] == original->data[1]);
    EXPECT_EQ(RowsOf(result->changes[0]), RowsOf(original->changes[0]));
    auto marks = result->GetBookmarks(0, 0, 100);
    ASSERT_EQ(marks->size(), 1u);
    EXPECT_EQ(marks->begin()->first, 5u);
    ASSERT_FALSE(loadedView.updates.empty());
    EXPECT_EQ(loadedView.updates.back().hint, UpdateHint::TwoSides);
    // loadedView was declared after the document and is destroyed before it, so it must be taken
    // off first.
    loaded->RemoveView(&loadedView);
}

// A document that never compared anything can be stored too; loading it succeeds and leaves it
// without a result.
TEST_F(BinaryDocument, ASavedComparisonWithoutAResultReloadsWithout) {
    std::vector<uint8_t> bytes = Store(*document);
    auto loaded = MakeDocument();
    base::ByteStream archive(bytes, false);
    loaded->SerializeState(archive);
    EXPECT_FALSE(loaded->GetComparisonResult());
}

TEST_F(BinaryDocument, ADamagedBinaryRecordIsRefused) {
    auto a = Write("a.bin", "0123456789");
    auto b = Write("b.bin", "01234x6789");
    CompareNow(a, b);
    // Each case changes one value of an otherwise good set of options. The numeric values lie just
    // outside the accepted range, such as 257 for a limit of 256.
    struct Case {
        const char* name;
        std::function<void(engine::BinaryOptions&)> damage;
    };
    // Both files are 10 bytes long, so a hint at 11 lies beyond either side. There is no third
    // side, so even offset 1 is too far for the second pair.
    const Case cases[] = {
        {"elements per row below 0", [](auto& o) { o.columns = -1; }},
        {"elements per row above 256", [](auto& o) { o.columns = 257; }},
        {"element format above 5", [](auto& o) { o.elementFormat = 6; }},
        {"element format below 0", [](auto& o) { o.elementFormat = -1; }},
        {"comparison limit 0", [](auto& o) { o.diagLimit = 0; }},
        {"comparison limit above 10000", [](auto& o) { o.diagLimit = 10001; }},
        {"hint beyond the first side",
         [](auto& o) {
             o.anchors[0] = {{11, 2}};
         }},
        {"hint beyond the second side",
         [](auto& o) {
             o.anchors[0] = {{2, 11}};
         }},
        {"hint of the second pair beyond the third side",
         [](auto& o) {
             o.anchors[1] = {{0, 1}};
         }},
    };
    auto result = document->GetComparisonResult();
    const engine::BinaryOptions good = result->options;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The document's own record and the engine's: either damaged is refused.
        for (int where = 0; where < 2; ++where) {
            // With where at 0 the document itself is given the damaged options; with where at 1
            // only the engine's copy is damaged.
            engine::BinaryOptions damaged = good;
            c.damage(damaged);
            // Only the hint cases alter the anchors, so comparing them tells these cases from the
            // rest.
            bool hintCase = damaged.anchors != good.anchors;
            if (hintCase && where == 0) {
                continue; // the document's own options are checked before the sides are known
            }
            result->options = where == 1 ? damaged : good;
            auto saved = MakeDocument();
            if (where == 0) {
                saved->CompareWithOptions(a, b, u"", request::Synchronous, damaged);
            } else {
                saved->CompareWithOptions(a, b, u"", request::Synchronous, good);
                // Replaced after the comparison has run, so the stored changes are those of good
                // options and the options alone are bad.
                saved->GetComparisonResult()->options = damaged;
            }
            std::vector<uint8_t> bytes = Store(*saved);
            auto loaded = MakeDocument();
            base::ByteStream archive(bytes, false);
            // The refusal is an exception, and the document must not be left holding a partly
            // loaded result.
            EXPECT_THROW(loaded->SerializeState(archive), base::FileException);
            EXPECT_FALSE(loaded->GetComparisonResult());
        }
    }
    result->options = good;
}

TEST_F(BinaryDocument, ASavedComparisonFileReopensInABinaryWindowAndADamagedOneLeavesNone) {
    CDocTemplateList templates;
    templates.Add(std::make_unique<
                  CKonfaDocTemplate>(kBinaryComparisonTemplateId, kBinaryComparisonTypeName, [&] {
        return std::make_unique<CBinaryComparisonDoc>(DocumentServices{&jobs, &user, &shell, &frame, &box});
    }));
    auto& binaryTemplate = static_cast<CKonfaDocTemplate&>(*templates.GetTemplates()[0]);
    // The template hands back a plain pointer. The test ends each of these documents with
    // OnCloseDocument, not through a unique_ptr.
    auto* saved = static_cast<CBinaryComparisonDoc*>(binaryTemplate.CreateComparison(frame));
    saved->Compare(Write("a.bin", "0123456789"), Write("b.bin", "01234x6789"), u"", request::Synchronous);
    saved->GetComparisonResult()->SetBookmark(1, 5, 1, 127, true, u"x");
    const std::u16string path = platform::Utf8ToUtf16((dir / "pair.cmp7").string());
    ASSERT_TRUE(SaveComparisonFile(*saved, path));
    // The cast gives null both when nothing opened and when another kind of document did, so the
    // check below covers both.
    auto* reopened =
        dynamic_cast<CBinaryComparisonDoc*>(OpenSavedComparison(path, templates, frame, &user, &shell));
    ASSERT_NE(reopened, nullptr);
    ASSERT_TRUE(reopened->GetComparisonResult());
    EXPECT_EQ(RowsOf(reopened->GetComparisonResult()->changes[0]),
              RowsOf(saved->GetComparisonResult()->changes[0]));
    EXPECT_EQ(reopened->GetComparisonResult()->GetBookmarks(1, 0, 10)->size(), 1u);
    // Reopening makes a second document beside the saved one, which is still open.
    EXPECT_EQ(binaryTemplate.GetDocuments().size(), 2u);
    reopened->OnCloseDocument();

    // A hint beyond the sides: refused with the message, and no window stays open.
    saved->GetComparisonResult()->options.anchors[0] = {{50, 2}};
    ASSERT_TRUE(SaveComparisonFile(*saved, path));
    const size_t asked = user.asked.size();
    EXPECT_EQ(OpenSavedComparison(path, templates, frame, &user, &shell), nullptr);
    // Exactly one more message was shown, and the one document left is the saved one.
    EXPECT_EQ(user.asked.size(), asked + 1);
    EXPECT_EQ(binaryTemplate.GetDocuments().size(), 1u);
    saved->OnCloseDocument();
}

// What a side's bookmarks are: (offset, flags, comment).
std::vector<std::tuple<uint64_t, int, std::u16string>> MarksOf(const engine::BinaryEngine& engine, int side) {
    std::vector<std::tuple<uint64_t, int, std::u16string>> marks;
    // The range covers the whole side. Entries whose type is 0 are skipped below, so a bookmark
    // with all its flags cleared counts as gone.
    auto set = engine.GetBookmarks(side, 0, UINT64_MAX);
    for (const auto& [offset, bookmark] : *set)
        if (bookmark.GetType() != 0)
            marks.emplace_back(offset, bookmark.GetType(), bookmark.GetComment());
    return marks;
}

// The steps are given the document, not an engine, and have to look up the installed result each
// time they run. The test makes three steps, replaces the engine, and then undoes and redoes them
// on the new one.
TEST_F(BinaryDocument, BookmarkStepsActOnTheResultInstalledWhenTheyRunAcrossRecompares) {
    CompareNow(Write("a.bin", std::string(64, 'a')), Write("b.bin", std::string(60, 'a') + "bbbb"));
    auto& commands = document->GetCommandManager();
    using Marks = std::vector<std::tuple<uint64_t, int, std::u16string>>;
    // A bookmark with a comment and a mark on row 1 of 16 bytes, set as one step each.
    commands.Execute(std::make_unique<CCmdSetBinaryBookmark>(
        *document, 1, CCmdSetBinaryBookmark::Ranges{{16, 17}}, 1, 1, u"first"));
    // The end of a range is not included, so 20 to 21 is the single byte at offset 20. The two
    // numbers after it are the flags to set and the mask of the flags that may change.
    commands.Execute(std::make_unique<CCmdSetBinaryBookmark>(
        *document, 1, CCmdSetBinaryBookmark::Ranges{{20, 21}}, 64, 64, u""));
    EXPECT_EQ(MarksOf(*document->GetComparisonResult(), 1), (Marks{{16, 1, u"first"}, {20, 64, u""}}));
    EXPECT_FALSE(document->IsModified()) << "bookmarks mark nothing modified";
    // Toggled off: the whole row's bookmarks go, whatever their flags.
    commands.Execute(std::make_unique<CCmdSetBinaryBookmark>(
        *document, 1, CCmdSetBinaryBookmark::Ranges{{16, 32}}, 0, 127, u""));
    EXPECT_TRUE(MarksOf(*document->GetComparisonResult(), 1).empty());

    // Another element size compares the loaded bytes again: a new engine, the same history.
    auto before = document->GetComparisonResult();
    engine::BinaryOptions options = before->options;
    options.elementFormat = engine::Word;
    document->RecompareWithOptions(options, 1, false);
    ASSERT_NE(document->GetComparisonResult(), before);
    before.reset(); // the old engine is gone: a step that held it would write into freed memory
    ASSERT_TRUE(commands.CanUndo());
    // Undoing the clearing step brings both marks back, with the comment, in an engine that never
    // saw them being set.
    commands.Undo();
    EXPECT_EQ(MarksOf(*document->GetComparisonResult(), 1), (Marks{{16, 1, u"first"}, {20, 64, u""}}));
    // The second undo takes back the mark at 20 and leaves the first bookmark.
    commands.Undo();
    EXPECT_EQ(MarksOf(*document->GetComparisonResult(), 1), (Marks{{16, 1, u"first"}}));
    // The two redos set the mark at 20 again and then clear the row, so nothing remains.
    commands.Redo();
    commands.Redo();
    EXPECT_TRUE(MarksOf(*document->GetComparisonResult(), 1).empty());
    // A comment on a range without bookmarks changes nothing.
    commands.Execute(std::make_unique<CCmdSetBinaryBookmark>(
        *document, 1, CCmdSetBinaryBookmark::Ranges{{0, 16}}, 0, 0, u"nothing"));
    EXPECT_TRUE(MarksOf(*document->GetComparisonResult(), 1).empty());
}

TEST_F(BinaryDocument, ViewAsBinaryOpensTheTextPairInABinaryComparison) {
    CDocTemplateList templates;
    // Each document gets a pointer to the template list, through which the text document can open
    // its pair in the other kind of window. The list is filled afterwards, but before any document
    // is made.
    auto services = [&] {
        DocumentServices made{&jobs, &user, &shell, &frame, &box};
        made.templates = &templates;
        return made;
    };
    templates.Add(std::make_unique<CKonfaDocTemplate>(
        160, u"Konfa.FileComparison", [&] { return std::make_unique<CFileComparisonDoc>(services()); }));
    templates.Add(
        std::make_unique<CKonfaDocTemplate>(kBinaryComparisonTemplateId, kBinaryComparisonTypeName, [&] {
            return std::make_unique<CBinaryComparisonDoc>(services());
        }));
    auto& textTemplate = static_cast<CKonfaDocTemplate&>(*templates.GetTemplates()[0]);
    auto& binaryTemplate = static_cast<CKonfaDocTemplate&>(*templates.GetTemplates()[1]);
    auto* text = static_cast<CFileComparisonDoc*>(textTemplate.CreateComparison(frame));
    // Both files are 8 bytes long and differ only at offset 4, so the expected rows cover 4 equal
    // bytes, 1 changed byte and 3 equal bytes.
    auto a = Write("a.txt", "one\ntwo\n");
    auto b = Write("b.txt", "one\nTwo\n");
    text->Compare(a, b, u"", request::Synchronous);
    CommandState state;
    state.id = 33235;
    // In the text document the command is available but not checked; in the binary document
    // further down it is checked.
    EXPECT_TRUE(text->OnUpdateCommand(state));
    EXPECT_TRUE(state.enabled);
    EXPECT_FALSE(state.checked);
    EXPECT_TRUE(text->OnCommand(33235));
    ASSERT_EQ(binaryTemplate.GetDocuments().size(), 1u);
    auto* binary = static_cast<CBinaryComparisonDoc*>(binaryTemplate.GetDocuments().front());
    // The opened comparison runs in the background, so the test drains the mailbox itself. The
    // deadline turns a job that never ends into a failed check below instead of an endless loop.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (binary->HasRunningJobs() && std::chrono::steady_clock::now() < deadline) {
        box.WaitForPost(10ms);
        box.Drain();
    }
    ASSERT_TRUE(binary->GetComparisonResult());
    EXPECT_EQ(binary->GetSideUrl(0), a);
    EXPECT_EQ(binary->GetSideUrl(1), b);
    // One byte differs: 't' against 'T'.
    EXPECT_EQ(RowsOf(binary->GetComparisonResult()->changes[0]),
              (Rows{{0, 0, 4, 4, 0}, {4, 4, 1, 1, 5}, {5, 5, 3, 3, 0}}));
    // Cleared so that the checked state can only come from the binary document.
    state = {};
    state.id = 33235;
    binary->OnUpdateCommand(state);
    EXPECT_TRUE(state.checked);
    binary->OnCloseDocument();
    text->OnCloseDocument();
}

} // namespace
} // namespace ondrix::konfa
