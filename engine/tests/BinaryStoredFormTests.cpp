// Saved binary comparisons: round trips, truncated and damaged records refused, older versions read.
#include "engine/binary/BinaryEngine.h"

#include "BinaryTestSupport.h"

#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ondrix::konfa::engine;
using konfa::testing::BinaryComparison;
using konfa::testing::CheckPairTiles;
using konfa::testing::DescribeBinary;
using ondrix::base::ByteStream;
using ondrix::base::FileException;

namespace {

using StoredBytes = std::vector<uint8_t>;
// Every stream these tests write has 24 bytes ahead of its first version field; the tests below
// cut and count from that offset.
constexpr size_t kHeaderBytes = 24;

StoredBytes Store(BinaryEngine& engine) {
    StoredBytes bytes;
    ByteStream archive(bytes, true);
    engine.Serialize(archive);
    return bytes;
}

// Taking the bytes by value leaves the caller's record intact for later comparison. What Serialize
// throws passes straight to the caller, which the refusal tests rely on.
void Load(StoredBytes bytes, BinaryEngine& engine) {
    ByteStream archive(bytes, false);
    engine.Serialize(archive);
}

// A three-file comparison with words, anchors, bookmarks, an error and options away from the defaults.
std::unique_ptr<BinaryEngine> Sample(BinaryComparison& comparison) {
    BinaryOptions options;
    options.columns = 24;
    options.elementFormat = Word;
    options.diagLimit = -3;
    options.extraValue = -7;
    options.extraFlag = 0;
    // The second anchor lies past the end of both files (13 and 12 bytes), so storing has to keep
    // it as given and a later run has to cope with it.
    options.anchors[0] = {{4, 4}, {100, 200}};
    options.anchors[1] = {{2, 0}};
    auto engine = comparison.Run({"aabbccddeeffg", "aabbXXddeeff", "zzaabbccdd"}, options);
    // File 1 gets no bookmark, and file 2 gets its two in descending order, one with an empty
    // comment, so empty sets and empty strings are stored as well.
    engine->SetBookmark(0, 3, 1, 0xFF, true, u"three");
    engine->SetBookmark(2, 9, 2, 0xFF, true, u"");
    engine->SetBookmark(2, 1, 0, 0xFF, true, u"empty");
    engine->AddError(u"noted", static_cast<HRESULT>(0x80004005u), 1);
    engine->reservedA = -9;
    engine->reservedB = 123;
    return engine;
}

// Change lists are compared through their printed form, bookmarks by position, type and comment.
void ExpectSame(const BinaryEngine& a, const BinaryEngine& b) {
    EXPECT_EQ(a.options, b.options);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.states, b.states);
    EXPECT_EQ(DescribeBinary(a.changes[0]), DescribeBinary(b.changes[0]));
    EXPECT_EQ(DescribeBinary(a.changes[1]), DescribeBinary(b.changes[1]));
    EXPECT_EQ(a.changedBlocks[0], b.changedBlocks[0]);
    EXPECT_EQ(a.changedBlocks[1], b.changedBlocks[1]);
    EXPECT_EQ(a.reservedA, b.reservedA);
    EXPECT_EQ(a.reservedB, b.reservedB);
    EXPECT_EQ(a.GetErrors(-1), b.GetErrors(-1));
    for (int f = 0; f < 3; ++f) {
        const auto x = a.GetBookmarks(f, 0, UINT64_MAX);
        const auto y = b.GetBookmarks(f, 0, UINT64_MAX);
        ASSERT_EQ(x->size(), y->size());
        // Only i is tested against its end; the size check above keeps j in range.
        for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j) {
            EXPECT_EQ(i->first, j->first);
            EXPECT_EQ(i->second.GetType(), j->second.GetType());
            EXPECT_EQ(i->second.GetComment(), j->second.GetComment());
        }
    }
}

TEST(BinaryStoredFormTest, RoundTrip) {
    BinaryComparison comparison;
    auto engine = Sample(comparison);
    const StoredBytes bytes = Store(*engine);

    BinaryEngine loaded;
    const auto shared = loaded.bookmarks[0];
    // The sample has one bookmark in file 0, at 3. If loading added to the old set instead of
    // replacing it, entry 77 would make the sizes 2 and 1 and ExpectSame would fail.
    shared->emplace(77, Bookmark());
    Load(bytes, loaded);
    ExpectSame(*engine, loaded);
    // New sets: a set shared with another engine keeps its entries.
    EXPECT_NE(loaded.bookmarks[0], shared);
    EXPECT_EQ(shared->size(), 1u);
    // Storing again also covers what ExpectSame leaves out, such as the remaining bookmark fields.
    EXPECT_EQ(Store(loaded), bytes);

    // A loaded comparison runs again, its anchor beyond the files' end clamped.
    loaded.RunComparison();
    CheckPairTiles(loaded, 0);
    CheckPairTiles(loaded, 1);
    EXPECT_EQ(DescribeBinary(loaded.changes[0]), DescribeBinary(engine->changes[0]));
}

TEST(BinaryStoredFormTest, EveryTruncationIsRefused) {
    BinaryComparison comparison;
    auto engine = Sample(comparison);
    const StoredBytes bytes = Store(*engine);
    // An identical twin of each target, stored once, gives the bytes a target must still produce
    // after a refused load.
    BinaryEngine untouched;
    untouched.SetBookmark(1, 5, 1, 0xFF, true, u"kept");
    const StoredBytes before = Store(untouched);
    for (size_t length = 0; length < bytes.size(); ++length) {
        BinaryEngine target;
        target.SetBookmark(1, 5, 1, 0xFF, true, u"kept");
        StoredBytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(Load(cut, target), FileException) << length;
        // Storing the target at every length would be slow, so it is done at 0, 97, 194 and so on,
        // and at the longest cut, which lacks only the final byte.
        if (length % 97 == 0 || length + 1 == bytes.size()) {
            EXPECT_EQ(Store(target), before) << length; // nothing was replaced
        }
    }
}

TEST(BinaryStoredFormTest, VersionOneReadsTheBaseTwiceAndKeepsTheSecond) {
    BinaryComparison comparison;
    auto engine = Sample(comparison);
    const StoredBytes current = Store(*engine);

    auto other = comparison.Run({"x", "y"});
    // This error exists only in the first base, so it would show up in ExpectSame if the two bases
    // were merged.
    other->AddError(u"superseded", static_cast<HRESULT>(0x80004005u), 0);
    StoredBytes otherBase;
    {
        ByteStream archive(otherBase, true);
        // The qualified call writes the base part alone, without what BinaryEngine adds.
        other->DiffEngineBase::Serialize(archive);
    }
    StoredBytes old(current.begin(), current.begin() + kHeaderBytes);
    const uint8_t versionOne[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    old.insert(old.end(), versionOne, versionOne + 8);
    old.insert(old.end(), otherBase.begin() + kHeaderBytes, otherBase.end());
    // The old record is put together as header, version 1, the other engine's base, then the
    // sample from its base onwards. The extra 8 skips the sample's own version field, which
    // versionOne replaces.
    old.insert(old.end(), current.begin() + kHeaderBytes + 8, current.end());
    BinaryEngine loaded;
    Load(old, loaded);
    ExpectSame(*engine, loaded);
}

TEST(BinaryStoredFormTest, DamagedRecordsAreRefused) {
    struct Case {
        const char* what;
        std::function<void(BinaryEngine&)> damage;
    };
    // Each case spoils one thing in a valid engine before it is stored, so the stream itself is
    // complete and only a check of the contents can refuse it.
    const Case cases[] = {
        {"an element format above 5", [](BinaryEngine& e) { e.options.elementFormat = 6; }},
        {"a negative element format", [](BinaryEngine& e) { e.options.elementFormat = -1; }},
        {"a state vector too short", [](BinaryEngine& e) { e.states[1].pop_back(); }},
        {"a state vector too long", [](BinaryEngine& e) { e.states[2].push_back(0); }},
        {"a state that does not exist", [](BinaryEngine& e) { e.states[0][0] = 4; }},
        {"data that no longer fits its states",
         [](BinaryEngine& e) { e.data[2].resize(e.data[2].size() + 2); }},
        {"records that stop early", [](BinaryEngine& e) { e.changes[0].pop_back(); }},
        {"a record that overlaps", [](BinaryEngine& e) { e.changes[1][1].start[0] -= 1; }},
        {"a record shaped against its state",
         [](BinaryEngine& e) { e.changes[0][0].SetBlockState(DiffConstants::Inserted); }},
        {"a counter that does not match", [](BinaryEngine& e) { e.changedBlocks[1] += 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryComparison comparison;
        auto engine = Sample(comparison);
        c.damage(*engine);
        const StoredBytes bytes = Store(*engine);
        BinaryEngine target;
        try {
            Load(bytes, target);
            ADD_FAILURE() << "loaded";
        } catch (const FileException& e) {
            EXPECT_EQ(e.GetErrorCode(), 0x8007000Du);
        }
        // The sample's first file is not empty, so data or changes here would mean the target was
        // filled before the record was refused.
        EXPECT_TRUE(target.data[0].empty());
        EXPECT_TRUE(target.changes[0].empty());
    }
}

TEST(BinaryStoredFormTest, OptionsRecord) {
    BinaryOptions options;
    options.columns = -2;
    options.elementFormat = Double;
    options.diagLimit = 10000;
    options.anchors[0] = {{1, 2}, {3, 4}};
    options.anchors[1] = {{UINT64_MAX, 0}};
    StoredBytes bytes;
    {
        ByteStream archive(bytes, true);
        options.Serialize(archive);
    }
    BinaryOptions loaded;
    // Loading must replace this anchor; appending would leave three in the first list instead of
    // two.
    loaded.anchors[0] = {{9, 9}};
    {
        ByteStream archive(bytes, false);
        loaded.Serialize(archive);
    }
    EXPECT_EQ(loaded, options);
    // Eight-byte fields, sign-extended.
    EXPECT_EQ(bytes.size(), kHeaderBytes + 8 + 5 * 8 + (8 + 8 + 2 * 24) + (8 + 8 + 24));
    // Columns is the first field after the version, lowest byte first, so offset 39 is its top
    // byte; widening -2 without its sign would leave 0 there.
    EXPECT_EQ(bytes[kHeaderBytes + 8 + 7], 0xFF); // columns -2
}

} // namespace
