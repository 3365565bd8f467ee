// The stored records of an engine's result inside saved comparisons.
#include "engine/SavedResults.h"

#include "engine/text/DiffTextLines.h"
#include "engine/rules/RegularExpr.h"
#include "engine/text/TextOptionFlags.h"
#include "foundation/BufferedFileReader.h"
#include "foundation/ByteStream.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/StringTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ondrix::konfa::engine;
using ondrix::base::ByteStream;
using ondrix::base::FileException;
using ondrix::konfa::CBufferedFileReaderOnMemory;

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the result of a text comparison into a byte vector, loads it into another engine and
// checks that nothing was lost. Compare runs a real comparison of three small texts,
// CompleteResult adds by hand what that leaves empty, and ExpectSameResult compares the two
// engines field by field. The refusal tests damage either the engine before storing or the bytes
// afterwards, then expect a FileException and a target engine that still stores its earlier bytes.
// Byte edits rely on the record layout, so the offsets here must follow any change to it. The
// fixture installs the encoding cache and the language strings before the first test runs.
constexpr uint32_t kDataEnds = 13;
// The low 16 bits are 13 as well, so a test has to compare the whole code to tell data that is
// wrong from data that ends early.
constexpr uint32_t kInvalidData = 0x8007000Du;

// Offsets in a stored text engine: the archive header, the engine's, engine part's, base's and
// change lines' record versions, then pair 0's change list (version, count, records).
constexpr size_t kHeaderBytes = 24;
constexpr size_t kEngineVersionAt = kHeaderBytes;
// Four record versions and the change list's own version lie between header and count: 24 + 5 * 8
// = 64. The first record then starts at 72.
constexpr size_t kPair0CountAt = kHeaderBytes + 5 * 8;
constexpr size_t kPair0FirstRecordAt = kPair0CountAt + 8;
// A change record is its version, two starts and two counts, 8 bytes each, so its block state lies
// at 40 and its report state at 48. In pair 0's first record these are bytes 112 and 120.
constexpr size_t kRecordBlockStateAt = 8 + 4 * 8;
constexpr size_t kRecordReportStateAt = kRecordBlockStateAt + 8;

// Three texts with every kind of block, CR LF, CR and LF endings and a last line without ending.
const std::array<std::string, 3> kTexts = {
    "first\r\nsame\r\nold value 1\r\nremoved line\r\nsame again\r\nend\r\n",
    "first\r\nsame\r\nnew value 2\r\nsame again\rinserted line\nend\r\nlast without ending",
    "first\nsame\nnewest value 3\nsame again\nend\nthird only\n",
};

// Serialize works in both directions; the archive's second argument chooses storing here and
// loading in Load. The archive ends with this function, before the caller reads the bytes.
void StoreTo(Bytes& bytes, DiffTextLines& engine) {
    ByteStream archive(bytes, true);
    engine.Serialize(archive);
}

Bytes Store(DiffTextLines& engine) {
    Bytes bytes;
    StoreTo(bytes, engine);
    return bytes;
}

// Takes the bytes by value, so the caller's copy stays as it was for later comparisons and further
// loads.
void Load(DiffTextLines& engine, Bytes bytes) {
    ByteStream archive(bytes, false);
    engine.Serialize(archive);
}

// Overwrites eight bytes in place, lowest byte first, so the offsets of everything behind them
// stay valid. A failed ASSERT_LE returns from this helper alone and the calling test goes on; the
// macro also requires a function that returns void.
void WriteInt64At(Bytes& bytes, size_t at, uint64_t value) {
    ASSERT_LE(at + 8, bytes.size());
    for (int i = 0; i < 8; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void WriteUint16At(Bytes& bytes, size_t at, uint16_t value) {
    ASSERT_LE(at + 2, bytes.size());
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Where the units of the first stored string equal to `text` begin (after its version and count).
size_t FindString(const Bytes& bytes, const std::u16string& text) {
    // The search pattern begins with the 8-byte unit count, so a longer string that merely
    // contains the text is not found. For "end\r\n" it is 5 and seven zero bytes, followed by ten
    // bytes of text.
    Bytes pattern(8, 0);
    for (int i = 0; i < 8; ++i) {
        pattern[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(text.size()) >> (8 * i));
    }
    for (char16_t unit : text) {
        pattern.push_back(static_cast<uint8_t>(unit & 0xFF));
        pattern.push_back(static_cast<uint8_t>(unit >> 8));
    }
    auto found = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    // ASSERT_NE cannot be used in a function that returns a value, so after a miss the function
    // still returns, with an offset beyond the end of the bytes.
    EXPECT_NE(found, bytes.end()) << "no stored string of that text";
    return static_cast<size_t>(found - bytes.begin()) + 8;
}

// Where the four 16-bit fields of the first stored line with this text begin.
size_t LineFieldsAt(const Bytes& bytes, const std::u16string& text) {
    // Each unit takes two bytes. The fields that follow are the ending length at +0, the two
    // states at +2 and +4 and the indent level at +6.
    return FindString(bytes, text) + 2 * text.size();
}

// Runs a real comparison of the first two or all three texts. With two files the third encoding
// and the third reader stay null, which is how the engine is told that there is no third file.
std::shared_ptr<DiffTextLines> Compare(uint32_t flags, bool threeFiles) {
    auto engine = std::make_shared<DiffTextLines>(flags);
    engine->encodings = {ondrix::konfa::GetEncoding(65001, false), ondrix::konfa::GetEncoding(65001, true),
                         threeFiles ? ondrix::konfa::GetEncoding(1200, true) : nullptr};
    // The third file as UTF-16 little-endian.
    std::array<std::string, 3> data = kTexts;
    data[2].clear();
    for (char c : kTexts[2]) {
        // A zero byte after each ASCII character gives its UTF-16 form. The braced list appends
        // both characters, where a string literal would end at the zero.
        data[2] += {c, '\0'};
    }
    // The readers are given pointers into data, which is declared before them and therefore
    // outlives them.
    std::array<std::unique_ptr<CBufferedFileReaderOnMemory>, 3> readers;
    for (size_t f = 0; f < (threeFiles ? 3u : 2u); ++f) {
        readers[f] = std::make_unique<CBufferedFileReaderOnMemory>(data[f].data(), data[f].size());
        engine->urls[f].SetFullPath(u"/home/user/compare/file" + std::u16string(1, u'0' + f) + u".txt");
        engine->urls[f].attributes = 128;
        // Each file gets its own time, so a load that mixed up the sides would show in
        // ExpectSameResult.
        engine->urls[f].modificationTime = 133000000000000000ull + f;
        engine->urls[f].size = kTexts[f].size();
    }
    engine->used = true;
    engine->LoadAndCompare({readers[0].get(), readers[1].get(), readers[2].get()});
    engine->CountChangedBlocks();
    return engine;
}

bool HasSpans(DiffTextLines& engine) {
    for (auto& list : engine.lines) {
        for (uint64_t i = 0; i < list.Size(); ++i) {
            if (list.At(i).GetSpans(0) || list.At(i).GetSpans(1)) {
                return true;
            }
        }
    }
    return false;
}

// What the inline stage gives a changed line, made by hand: an equal start, an empty removed span,
// and the changed rest.
void AddSpansByHand(DiffTextLines& engine) {
    // Pair 0 compares files 0 and 1, pair 1 files 1 and 2. The left side keeps its spans in slot
    // 1, against the next file, and the right side in slot 0, against the previous one, so a line
    // of file 1 can hold both.
    for (size_t pair = 0; pair < 2; ++pair) {
        for (const ChangeRecord& record : engine.changes[pair]) {
            if (record.GetBlockState() != DiffConstants::Changed) {
                continue;
            }
            for (size_t side = 0; side < 2; ++side) {
                for (uint64_t i = 0; i < record.count[side]; ++i) {
                    Line& line = engine.lines[pair + side].At(record.start[side] + i);
                    const uint64_t length = line.text.size();
                    InlineSpanList list;
                    // Spans run from begin up to but not including end, in ascending order, and
                    // may touch or be empty. For "new value 2\r\n" with 13 units they are 0-4, 4-4
                    // and 4-13; the last one takes in the line ending. The changed lines must have
                    // at least four units for this.
                    list.spans = {{0, 4, DiffConstants::Unchanged},
                                  {4, 4, DiffConstants::Removed},
                                  {4, length, DiffConstants::Changed}};
                    line.SetInlineSpans(side == 0 ? 1 : 0, list);
                }
            }
        }
    }
}

// A compared engine with everything a saved result holds besides its lines: bookmarks, an indent,
// errors and warnings, options of every kind, and inline spans.
std::shared_ptr<DiffTextLines> CompleteResult(bool threeFiles) {
    auto engine = Compare(TextOptionDetailedInlineChanges | TextOptionIgnoreCase, threeFiles);
    // Spans are made by hand only when the comparison left none, so the tests have span lists to
    // store in either case.
    if (!HasSpans(*engine)) {
        AddSpansByHand(*engine);
    }
    EXPECT_TRUE(HasSpans(*engine));
    engine->lines[0].At(1).SetBookmark(0x11, 0x7F, u"look here");
    // An empty comment takes the other storing path, where a single zero byte stands in place of
    // the string.
    engine->lines[1].At(0).SetBookmark(0x40, 0x7F, u"");
    engine->lines[1].At(1).SetIndentLevel(3);
    engine->AddError(u"A file could not be read", static_cast<HRESULT>(0x80070005u), 1);
    // An empty text and side -2 are both accepted on loading; -2 is the lowest such side, as the
    // case "error side -3" shows.
    engine->AddError(u"", static_cast<HRESULT>(0x8007000Eu), -2);
    engine->SetWarning(0, u"Mixed line endings");
    DiffTextLinesOptions& options = *engine->options;
    options.ignoreChangesExpression = u"^\\s*//";
    options.syncPoints[0] = {{1, 1}, {4, 3}};
    options.syncPoints[1] = {{2, 2}};
    // The user's points differ from syncPoints, so a load that filled one list from the other
    // would not pass.
    options.userSyncPoints[0] = {{1, 1}};
    options.ignoreExpressions->push_back(
        Expression(std::make_shared<RegularExpr>(u"(ab)+x", RegexCaseInsensitive), {false, true}));
    // An expression without a compiled form has to come back without one, and its fields have to
    // survive all the same.
    options.ignoreExpressions->push_back(Expression(nullptr, {true}));
    // Ranges must ascend and leave a gap between them to be accepted on loading. The last one has
    // an open end, which must survive as well.
    options.columnRanges = {{0, 2}, {5, 9}, {20, kColumnRangeOpenEnd}};
    options.pairingExpressions->push_back(
        Expression(std::make_shared<RegularExpr>(u"id=(\\d+)", 0), {false, true}));
    options.blockSizeThreshold = 1000;
    options.windowSize = -4;
    // 0.3 has no exact binary form, so rounding on the way through the archive would show in the
    // bit comparison.
    options.costThreshold = 0.3;
    engine->blockLimitExceeded = true;
    engine->largestBlockProduct = 123456;
    return engine;
}

void ExpectSameExpressions(const ExpressionList& a, const ExpressionList& b) {
    ASSERT_EQ(a.size(), b.size());
    // Both lists are walked in step. The size check above keeps j from running past the end of b.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        // Stops here on a mismatch, because the lines below dereference both pointers once the
        // first is known to be set.
        ASSERT_EQ(i->regex == nullptr, j->regex == nullptr);
        if (i->regex) {
            // The loaded expression has a compiled form of its own, so pattern and syntax flags
            // are compared and not the pointers.
            EXPECT_EQ(i->regex->GetPattern(), j->regex->GetPattern());
            EXPECT_EQ(i->regex->GetSyntaxFlags(), j->regex->GetSyntaxFlags());
        }
        EXPECT_EQ(i->fields, j->fields);
    }
}

uint64_t LongestContent(const LineChunkList& list) {
    uint64_t longest = 0;
    for (uint64_t i = 0; i < list.Size(); ++i) {
        longest = std::max(longest, list.At(i).GetContentLength());
    }
    return longest;
}

// Field by field; longestLine is recounted on loading, without the line endings.
void ExpectSameResult(const DiffTextLines& expected, const DiffTextLines& loaded) {
    for (size_t pair = 0; pair < 2; ++pair) {
        // A differing size ends the comparison, since the loop below uses the expected size to
        // index the loaded list. The other ASSERT checks in this function guard a later access in
        // the same way.
        ASSERT_EQ(expected.changes[pair].size(), loaded.changes[pair].size());
        for (size_t r = 0; r < expected.changes[pair].size(); ++r) {
            EXPECT_TRUE(expected.changes[pair][r] == loaded.changes[pair][r])
                << "pair " << pair << " record " << r;
        }
    }
    EXPECT_EQ(expected.GetErrors(-1), loaded.GetErrors(-1));
    for (size_t side = 0; side < 3; ++side) {
        ASSERT_EQ(expected.encodings[side] == nullptr, loaded.encodings[side] == nullptr);
        if (expected.encodings[side]) {
            // Loading looks encodings up by identifier, so the identifier is what has to agree,
            // not the object.
            EXPECT_EQ(expected.encodings[side]->GetId(), loaded.encodings[side]->GetId());
        }
        EXPECT_EQ(expected.urls[side].Text(), loaded.urls[side].Text());
        EXPECT_EQ(expected.urls[side].GetFullPath(), loaded.urls[side].GetFullPath());
        EXPECT_EQ(expected.urls[side].attributes, loaded.urls[side].attributes);
        EXPECT_EQ(expected.urls[side].modificationTime, loaded.urls[side].modificationTime);
        EXPECT_EQ(expected.urls[side].size, loaded.urls[side].size);
    }
    EXPECT_EQ(expected.optionFlags, loaded.optionFlags);
    EXPECT_EQ(expected.used, loaded.used);
    EXPECT_EQ(expected.changedBlocks[0], loaded.changedBlocks[0]);
    EXPECT_EQ(expected.changedBlocks[1], loaded.changedBlocks[1]);

    const DiffTextLinesOptions& a = *expected.options;
    const DiffTextLinesOptions& b = *loaded.options;
    EXPECT_EQ(a.ignoreChangesExpression, b.ignoreChangesExpression);
    EXPECT_EQ(a.syncPoints, b.syncPoints);
    EXPECT_EQ(a.userSyncPoints, b.userSyncPoints);
    ExpectSameExpressions(*a.ignoreExpressions, *b.ignoreExpressions);
    ExpectSameExpressions(*a.pairingExpressions, *b.pairingExpressions);
    EXPECT_EQ(a.columnRanges, b.columnRanges);
    EXPECT_EQ(a.blockSizeThreshold, b.blockSizeThreshold);
    EXPECT_EQ(a.windowSize, b.windowSize);
    // Comparing bits demands the exact stored value, tells 0.0 from -0.0 and would also accept a
    // NaN that came back unchanged.
    EXPECT_EQ(std::bit_cast<uint64_t>(a.costThreshold), std::bit_cast<uint64_t>(b.costThreshold));

    for (size_t side = 0; side < 3; ++side) {
        const LineChunkList& x = expected.lines[side];
        const LineChunkList& y = loaded.lines[side];
        ASSERT_EQ(x.Size(), y.Size()) << "side " << side;
        for (uint64_t i = 0; i < x.Size(); ++i) {
            const Line& p = x.At(i);
            const Line& q = y.At(i);
            EXPECT_EQ(p.text, q.text) << "side " << side << " line " << i;
            EXPECT_EQ(p.flags, q.flags) << "side " << side << " line " << i;
            EXPECT_EQ(p.GetBookmark().HasData(), q.GetBookmark().HasData());
            EXPECT_EQ(p.GetBookmark().GetType(), q.GetBookmark().GetType());
            EXPECT_EQ(p.GetBookmark().GetComment(), q.GetBookmark().GetComment());
            for (int slot = 0; slot < 2; ++slot) {
                ASSERT_EQ(p.GetSpans(slot) == nullptr, q.GetSpans(slot) == nullptr)
                    << "side " << side << " line " << i;
                if (p.GetSpans(slot)) {
                    EXPECT_EQ(p.GetSpans(slot)->spans, q.GetSpans(slot)->spans);
                    // The style buffer is not part of the stored result: loaded spans start
                    // without one, whatever the expected line holds.
                    EXPECT_EQ(q.GetSpans(slot)->styleBuffer, nullptr);
                }
            }
        }
        EXPECT_EQ(expected.lineEndingCounts[side], loaded.lineEndingCounts[side]);
        EXPECT_EQ(LongestContent(x), loaded.longestLine[side]);
    }
    EXPECT_EQ(expected.blockLimitExceeded, loaded.blockLimitExceeded);
    EXPECT_EQ(expected.largestBlockProduct, loaded.largestBlockProduct);
}

// Sets up process-wide state once for the whole suite and takes it down after the last test, so
// these tests must use TEST_F.
class SavedResults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Compare takes its encodings from GetEncoding, and loading looks them up by identifier,
        // so the cache has to be in place before either.
        ondrix::konfa::SetEncodingCache(ondrix::konfa::CreateEncodingCache());
        // 2057 is the Windows identifier of British English. The refusal test searches error
        // details for English phrases, so the language has to be fixed.
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
    }
    static void TearDownTestSuite() {
        ondrix::konfa::SetEncodingCache(nullptr);
        ondrix::base::SetCurrentResourceModule(nullptr);
    }
};

TEST_F(SavedResults, TwoAndThreeWayResultsComeBackExactly) {
    for (bool threeFiles : {false, true}) {
        SCOPED_TRACE(threeFiles ? "three files" : "two files");
        std::shared_ptr<DiffTextLines> engine = CompleteResult(threeFiles);
        ASSERT_FALSE(engine->changes[0].empty());
        // Pair 1 must hold records even without a third file, or half of the round trip would have
        // nothing to compare.
        ASSERT_FALSE(engine->changes[1].empty());
        const Bytes stored = Store(*engine);

        DiffTextLines loaded;
        Load(loaded, stored);
        ExpectSameResult(*engine, loaded);
        // What is loaded stores the same bytes again.
        EXPECT_EQ(Store(loaded), stored);
    }
}

TEST_F(SavedResults, LoadingReplacesAnEarlierResultButKeepsWarningsAndAdvisor) {
    std::shared_ptr<DiffTextLines> source = CompleteResult(true);
    const Bytes stored = Store(*source);

    // A two-file target loads a three-file result, so the third encoding, its url and its lines
    // have to appear where there were none.
    std::shared_ptr<DiffTextLines> target = CompleteResult(false);
    // This error must be gone after loading: ExpectSameResult compares the errors with those of
    // the source.
    target->AddError(u"an older error", E_FAIL, 0);
    // The source has its warning on side 0 and this one is on side 2, so it cannot have come from
    // the stored bytes.
    target->SetWarning(2, u"kept");
    struct NoAdvice : AbandonedAdvisor {
        bool IsAbandoned() override { return false; }
        void ReportProgress(int) override {}
        void Abandon() override {}
    } advisor;
    target->advisor = &advisor;
    // A second holder of the options record. The check at the end shows that such holders see the
    // loaded values without being told of the load.
    const auto sharedOptions = target->options;
    Load(*target, stored);

    ExpectSameResult(*source, *target);
    EXPECT_EQ(target->GetWarningText(2), u"kept");
    EXPECT_EQ(target->advisor, &advisor);
    // The options record is filled in place, not replaced.
    EXPECT_EQ(target->options, sharedOptions);
}

TEST_F(SavedResults, LoadedEngineComparesAgainLikeTheOriginal) {
    std::shared_ptr<DiffTextLines> engine = Compare(0, true);
    DiffTextLines loaded;
    Load(loaded, Store(*engine));
    // A copy is needed because RunComparison replaces the records. It works here from the loaded
    // lines and options alone, with no readers.
    const std::array<ChangeList, 2> before = loaded.changes;
    loaded.RunComparison();
    EXPECT_EQ(loaded.changes, before);
}

// A line without bookmark, the text "a" CR LF, states 0 and 1, no span lists.
TEST_F(SavedResults, LineRecordLayout) {
    // The text includes its line ending, and the second argument says how many of its units belong
    // to that ending.
    Line line(u"a\r\n", 2);
    line.SetStateAgainstNext(DiffConstants::Changed);
    Bytes bytes;
    {
        ByteStream archive(bytes, true);
        line.Serialize(archive);
    }
    // Numbers are 8 bytes, lowest byte first. The bookmark takes 8 + 8 + 1 = 17 bytes, the last
    // one saying that no comment follows; the hostile cases count backwards over the same 17
    // bytes.
    const Bytes expected = {
        2,   0, 0,    0, 0,    0, 0, 0,                            // version
        1,   0, 0,    0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // bookmark: version, type 0, no comment
        1,   0, 0,    0, 0,    0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,    // string version and count
        'a', 0, '\r', 0, '\n', 0,                                  // the units
        2,   0, 0,    0, 1,    0, 0, 0,                            // ending length, states, indent
        0,   0,                                                    // no span lists
    };
    EXPECT_EQ(Bytes(bytes.begin() + kHeaderBytes, bytes.end()), expected);
}

TEST_F(SavedResults, VersionOneLineLoadsWithoutIndent) {
    Line line(u"x\n", 1);
    // With an indent of 5 in the stored line, the 0 after loading shows that the version was
    // obeyed and not that there was nothing to read.
    line.SetIndentLevel(5);
    Bytes bytes;
    {
        ByteStream archive(bytes, true);
        line.Serialize(archive);
    }
    // The line is the first record behind the header, so its version is the first number there.
    WriteInt64At(bytes, kHeaderBytes, 1);
    ByteStream archive(bytes, false);
    Line loaded;
    loaded.Serialize(archive);
    EXPECT_EQ(loaded.text, u"x\n");
    EXPECT_EQ(loaded.GetIndentLevel(), 0u);
    EXPECT_EQ(loaded.GetLineEndingLength(), 1u);
}

TEST_F(SavedResults, BookmarkWithoutCommentStoresNoComment) {
    Bookmark bookmark;
    bookmark.Set(0x11, 0x7F, u"");
    Bytes bytes;
    {
        ByteStream archive(bytes, true);
        bookmark.Serialize(archive);
    }
    // Version, type 0x11 and one zero byte in place of a comment. The second argument of Set,
    // 0x7F, leaves no trace in the record.
    const Bytes expected = {1, 0, 0, 0, 0, 0, 0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(bytes.begin() + kHeaderBytes, bytes.end()), expected);
    ByteStream archive(bytes, false);
    Bookmark loaded;
    loaded.Serialize(archive);
    EXPECT_EQ(loaded.GetType(), 0x11);
    EXPECT_EQ(loaded.GetComment(), u"");
}

TEST_F(SavedResults, VersionOneOptionsKeepPairingRulesAndThresholds) {
    DiffTextLinesOptions stored;
    stored.ignoreChangesExpression = u"x";
    // The user's own points stay empty in the stored options, so the {3, 4} found in the target's
    // user list at the end can only come from here.
    stored.syncPoints[1] = {{3, 4}};
    Bytes bytes;
    {
        ByteStream archive(bytes, true);
        stored.Serialize(archive);
    }
    WriteInt64At(bytes, kHeaderBytes, 1);
    // A version-1 record ends after the column ranges; what follows is not read.
    DiffTextLinesOptions target;
    // The target is given values of its own first, so that what a version-1 record leaves alone
    // can be told from what it overwrites.
    target.pairingExpressions->push_back(Expression(std::make_shared<RegularExpr>(u"k", 0), {true}));
    target.blockSizeThreshold = 77;
    target.windowSize = 5;
    target.costThreshold = 0.125;
    target.userSyncPoints[0] = {{9, 9}};
    ByteStream archive(bytes, false);
    target.Serialize(archive);
    EXPECT_EQ(target.ignoreChangesExpression, u"x");
    EXPECT_EQ(target.pairingExpressions->size(), 1u);
    EXPECT_EQ(target.blockSizeThreshold, 77);
    EXPECT_EQ(target.windowSize, 5);
    EXPECT_EQ(target.costThreshold, 0.125);
    // Loading the points also replaces the user lists.
    EXPECT_TRUE(target.userSyncPoints[0].empty());
    EXPECT_EQ(target.userSyncPoints[1], (SyncPointList{{3, 4}}));
}

TEST_F(SavedResults, QuickComparisonResultLoads) {
    DiffTextLines engine(TextOptionQuickComparison);
    // The first record takes one item from the left at 0, the second starts at 1 on the left and
    // adds one on the right. They join without a gap, but no lines are loaded behind them.
    engine.changes[0] = {ChangeRecord(0, 0, 1, 0, DiffConstants::Removed),
                         ChangeRecord(1, 0, 0, 1, DiffConstants::Inserted)};
    engine.changedBlocks[0] = 1;
    DiffTextLines loaded;
    Load(loaded, Store(engine));
    ExpectSameResult(engine, loaded);

    // Without the quick comparison's flag the same records index lines that are not there.
    engine.optionFlags = 0;
    // The flag decides whether records are checked against the lines: with it cleared, both line
    // lists are empty while the records claim one line on each side.
    EXPECT_THROW(Load(loaded, Store(engine)), FileException);
}

// Encodings are stored by identifier and looked up among the encodings this system offers; one it does
// not offer comes back as the user's ANSI encoding, and a file without an encoding stays without one.
TEST_F(SavedResults, EncodingsComeBackByIdentifier) {
    DiffTextLines engine;
    engine.encodings = {ondrix::konfa::GetEncoding(1200, true),
                        std::make_shared<ondrix::konfa::CharacterEncoding>(u"made up", 9999, 4242, false),
                        nullptr};
    DiffTextLines loaded;
    Load(loaded, Store(engine));
    ASSERT_NE(loaded.encodings[0], nullptr);
    EXPECT_EQ(loaded.encodings[0]->GetId(), u"2::0::1200::1");
    ASSERT_NE(loaded.encodings[1], nullptr);
    // A default-constructed encoding is the user's ANSI encoding, so the test does not depend on
    // which one this system uses.
    EXPECT_EQ(loaded.encodings[1]->GetId(), ondrix::konfa::CharacterEncoding().GetId());
    EXPECT_EQ(loaded.encodings[2], nullptr);
}

TEST_F(SavedResults, FailedComparisonWithEmptyListsLoads) {
    std::shared_ptr<DiffTextLines> engine = Compare(0, false);
    // Two empty change lists are accepted although lines are present, which is how a failed
    // comparison looks. Once a list has records they must cover the lines, as the case "last
    // record missing" shows.
    engine->changes[0].clear();
    engine->changes[1].clear();
    DiffTextLines loaded;
    Load(loaded, Store(*engine));
    ExpectSameResult(*engine, loaded);
}

// Every cut of a stored result fails as data that ends early, and the engine loaded into is left as
// it was.
TEST_F(SavedResults, EveryTruncationIsRefused) {
    std::shared_ptr<DiffTextLines> source = CompleteResult(true);
    const Bytes stored = Store(*source);
    std::shared_ptr<DiffTextLines> target = CompleteResult(false);
    const Bytes targetBefore = Store(*target);
    // The cuts run from no bytes at all, through the header, to one byte short of the whole. The
    // full length is left out because it loads.
    for (size_t length = 0; length < stored.size(); ++length) {
        try {
            // One target takes all these loads, so anything a failed load had written into it
            // would still be there when its bytes are compared after the loop.
            Load(*target, Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(length)));
            ADD_FAILURE() << "a cut after " << length << " bytes loaded";
        } catch (const FileException& e) {
            // ASSERT ends the test at the first wrong code; otherwise a single mistake could be
            // reported for thousands of cuts.
            ASSERT_EQ(e.GetErrorCode(), kDataEnds) << "cut after " << length << " bytes";
        }
    }
    EXPECT_EQ(Store(*target), targetBefore);
    // Warnings are not among the stored bytes, so the comparison of bytes above would not notice a
    // lost one.
    EXPECT_EQ(target->GetWarningText(0), u"Mixed line endings");
}

// One way to spoil a stored result and the refusal it must meet. A case sets one of the two
// functions and leaves the other null, which the test skips.
struct HostileCase {
    const char* name;
    // Changes the engine before it is stored (storing checks nothing), or the stored bytes.
    std::function<void(DiffTextLines&)> changeEngine;
    // Runs after storing and can write numbers that the engine's own types could not hold, such as
    // a bookmark type of 0x80 or a count without data behind it.
    std::function<void(Bytes&)> changeBytes;
    // kDataEnds where a count or length claims more than the data holds, kInvalidData where a
    // value can be read but is not acceptable.
    uint32_t code;
    // A phrase of the expected detail text.
    std::u16string detail;
};

// Searches the files in order and returns a reference to the first match, so a case can change
// that line in place. A missing line throws, because a case that changed nothing would prove
// nothing.
Line& LineWithText(DiffTextLines& engine, const std::u16string& text) {
    for (auto& list : engine.lines) {
        for (uint64_t i = 0; i < list.Size(); ++i) {
            if (list.At(i).text == text) {
                return list.At(i);
            }
        }
    }
    throw std::logic_error("no such line");
}

// Occurs in file 0 alone, in a changed block, so its spans are in slot 1. In the bytes its span
// count follows the 8 bytes of fields, the two presence bytes and two 8-byte numbers.
const std::u16string kChangedLine = u"old value 1\r\n";
// Occurs in file 0 alone, so the search for its text cannot stop at another file's line.
const std::u16string kRemovedLine = u"removed line\r\n";
// The very first line stored. Going back from its text over string version and count (16),
// bookmark (17) and line version (8), the next 8 bytes are the line count of file 0. This needs a
// bookmark without a comment on that line.
const std::u16string kFirstLine = u"first\r\n";
// The last line of file 0: equal in files 0 and 1, so it carries no span lists.
const std::u16string kLastLine = u"end\r\n";

// Lists the damaged results, from counts and versions through records, lines and spans to options.
// Cases that edit bytes find their place with FindString and the layout offsets. In the last one,
// byte 6 is the fourth unit of "(ab)+x", so the pattern becomes "(ab(+x" and no longer compiles.
std::vector<HostileCase> HostileCases() {
    // No archive here holds 2^60 elements. Multiplied by 16 bytes per element, that count wraps
    // around to 0 in 64 bits, so a size computed first would look harmless.
    const uint64_t huge = uint64_t{1} << 60;
    return {
        {"newer engine record", nullptr, [](Bytes& b) { WriteInt64At(b, kEngineVersionAt, 3); }, kInvalidData,
         u"newer version"},
        {"not an archive", nullptr, [](Bytes& b) { b[0] = 'X'; }, kInvalidData, u"not a konfa archive"},
        {"change record count too large", nullptr, [=](Bytes& b) { WriteInt64At(b, kPair0CountAt, huge); },
         kDataEnds, u"claims"},
        {"line count too large", nullptr,
         [=](Bytes& b) { WriteInt64At(b, FindString(b, kFirstLine) - 16 - 17 - 8 - 8, huge); }, kDataEnds,
         u"claims"},
        {"text length too large", nullptr,
         [=](Bytes& b) { WriteInt64At(b, FindString(b, kFirstLine) - 8, huge); }, kDataEnds, u"claims"},
        {"span count too large", nullptr,
         [=](Bytes& b) { WriteInt64At(b, LineFieldsAt(b, kChangedLine) + 8 + 2 + 16, huge); }, kDataEnds,
         u"claims"},
        {"line-ending count list too large", nullptr,
         [=](Bytes& b) { WriteInt64At(b, LineFieldsAt(b, kLastLine) + 8 + 2 + 8, huge); }, kDataEnds,
         u"claims"},
        {"line-ending count list of another length", nullptr,
         [=](Bytes& b) { WriteInt64At(b, LineFieldsAt(b, kLastLine) + 8 + 2 + 8, 2); }, kInvalidData,
         u"out of range"},
        {"record count one short",
         [](DiffTextLines& e) {
             ChangeRecord& last = e.changes[0].back();
             last.count[0] -= 1;
             last.count[1] -= 1;
         },
         nullptr, kInvalidData, u"do not cover"},
        {"record running past the end", [](DiffTextLines& e) { e.changes[1].back().count[0] += 1; }, nullptr,
         kInvalidData, u"do not cover"},
        {"gap between records", [](DiffTextLines& e) { e.changes[0][1].start[0] += 1; }, nullptr,
         kInvalidData, u"do not cover"},
        {"overlapping records", [](DiffTextLines& e) { e.changes[0][2].start[1] -= 1; }, nullptr,
         kInvalidData, u"do not cover"},
        {"last record missing", [](DiffTextLines& e) { e.changes[0].pop_back(); }, nullptr, kInvalidData,
         u"do not cover"},
        {"records in the wrong order", [](DiffTextLines& e) { std::swap(e.changes[0][0], e.changes[0][1]); },
         nullptr, kInvalidData, u"do not cover"},
        {"start wrapping around",
         [](DiffTextLines& e) {
             // The sum of start and count wraps around to 1, so the end of the record looks small
             // although its start lies far outside the lines.
             e.changes[0][1].start[0] = ~uint64_t{0};
             e.changes[0][1].count[0] = 2;
         },
         nullptr, kInvalidData, u"do not cover"},
        {"records for missing lines", [](DiffTextLines& e) { e.lines[1].Remove(0, 1); }, nullptr,
         kInvalidData, u"do not cover"},
        {"block state 4", nullptr,
         [](Bytes& b) { WriteInt64At(b, kPair0FirstRecordAt + kRecordBlockStateAt, 4); }, kInvalidData,
         u"state 4"},
        {"report state far out", nullptr,
         [](Bytes& b) { WriteInt64At(b, kPair0FirstRecordAt + kRecordReportStateAt, 0x100000000ull); },
         kInvalidData, u"state 4294967296"},
        {"line state 4", nullptr, [](Bytes& b) { WriteUint16At(b, LineFieldsAt(b, kRemovedLine) + 4, 4); },
         kInvalidData, u"state 4"},
        {"line state with high bits", nullptr,
         [](Bytes& b) { WriteUint16At(b, LineFieldsAt(b, kRemovedLine) + 2, 0x8000); }, kInvalidData,
         u"state 32768"},
        {"span state 9",
         [](DiffTextLines& e) {
             // The cast makes a state outside the named ones, which storing writes as it is; the
             // refusal has to come from loading.
             LineWithText(e, kChangedLine).Spans(1)->spans[0].state = static_cast<LineState>(9);
         },
         nullptr, kInvalidData, u"state 9"},
        {"line ending of 3", nullptr, [](Bytes& b) { WriteUint16At(b, LineFieldsAt(b, kRemovedLine), 3); },
         kInvalidData, u"line ending"},
        {"line ending longer than the line", [](DiffTextLines& e) { e.lines[1].At(0).text = u"d"; }, nullptr,
         kInvalidData, u"line ending"},
        {"indent level above 255", nullptr,
         [](Bytes& b) { WriteUint16At(b, LineFieldsAt(b, kRemovedLine) + 6, 256); }, kInvalidData,
         u"out of range"},
        {"bookmark type above 0x7F", nullptr,
         [](Bytes& b) { WriteInt64At(b, FindString(b, kRemovedLine) - 16 - 1 - 8, 0x80); }, kInvalidData,
         u"out of range"},
        {"span past the line's end",
         [](DiffTextLines& e) {
             Line& line = LineWithText(e, kChangedLine);
             // One unit too far: the line has 13 units, so an end of 13 would still be accepted
             // and 14 is not.
             line.Spans(1)->spans.back().end = line.text.size() + 1;
         },
         nullptr, kInvalidData, u"inline span"},
        {"span ending before it begins",
         [](DiffTextLines& e) {
             auto& spans = LineWithText(e, kChangedLine).Spans(1)->spans;
             spans.front().begin = spans.front().end + 1;
         },
         nullptr, kInvalidData, u"inline span"},
        {"spans overlapping",
         [](DiffTextLines& e) {
             auto& spans = LineWithText(e, kChangedLine).Spans(1)->spans;
             // The new span lies inside the line and is valid by itself. It is refused because it
             // starts before the end of the spans in front of it.
             spans.push_back({0, 1, DiffConstants::Changed});
         },
         nullptr, kInvalidData, u"inline span"},
        {"span beyond all text",
         [](DiffTextLines& e) {
             // This span ends after it begins and follows the others in order, so comparing it
             // with the length of the text is what rules it out.
             LineWithText(e, kChangedLine).Spans(1)->spans.push_back({~0ull - 1, ~0ull});
         },
         nullptr, kInvalidData, u"inline span"},
        {"error side 3", [](DiffTextLines& e) { e.AddError(u"x", E_FAIL, 3); }, nullptr, kInvalidData,
         u"out of range"},
        {"error side -3", [](DiffTextLines& e) { e.AddError(u"x", E_FAIL, -3); }, nullptr, kInvalidData,
         u"out of range"},
        {"column ranges out of order",
         [](DiffTextLines& e) {
             // Both ranges are valid by themselves and do not overlap; only their order is wrong.
             e.options->columnRanges = {{5, 9}, {0, 2}};
         },
         nullptr, kInvalidData, u"out of range"},
        {"empty column range",
         [](DiffTextLines& e) {
             // The end does not belong to the range, so equal bounds hold no column.
             e.options->columnRanges = {{4, 4}};
         },
         nullptr, kInvalidData, u"out of range"},
        {"touching column ranges",
         [](DiffTextLines& e) {
             // These ranges share no column, since the first ends before column 2, but they could
             // be written as the single range 0-4. Ranges must leave at least one column between
             // them.
             e.options->columnRanges = {{0, 2}, {2, 4}};
         },
         nullptr, kInvalidData, u"out of range"},
        {"pattern that does not compile", nullptr, [](Bytes& b) { b[FindString(b, u"(ab)+x") + 6] = '('; },
         kInvalidData, u"expression"},
    };
}

TEST_F(SavedResults, HostileDataIsRefusedAndLeavesTheEngineAsItWas) {
    // One target serves all the cases, and its bytes are taken once, before the first refused
    // load.
    std::shared_ptr<DiffTextLines> target = CompleteResult(false);
    const Bytes targetBefore = Store(*target);
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        // A new source for each case, because changeEngine damages the one it is given and the
        // next case must start from a sound result.
        std::shared_ptr<DiffTextLines> source = CompleteResult(true);
        if (c.changeEngine) {
            c.changeEngine(*source);
        }
        Bytes bytes = Store(*source);
        if (c.changeBytes) {
            c.changeBytes(bytes);
        }
        try {
            Load(*target, bytes);
            ADD_FAILURE() << "loaded";
        } catch (const FileException& e) {
            EXPECT_EQ(e.GetErrorCode(), c.code);
            // A phrase is enough to show that the intended check refused the data and not an
            // earlier one with the same code.
            EXPECT_NE(e.GetDetail().find(c.detail), std::u16string::npos)
                << std::string(e.GetDetail().begin(), e.GetDetail().end());
            EXPECT_EQ(e.GetSubject(), u"byte stream");
        }
        // Compared inside the loop, so that a target changed by a failed load is reported under
        // the name of the case that did it.
        EXPECT_EQ(Store(*target), targetBefore);
    }
}

} // namespace
