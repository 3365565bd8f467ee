// Local files the binary engine maps instead of reading: the comparison is the same either way, the
// engine keeps the bytes it compared whatever happens to the files afterwards, and large one-sided
// stretches (a file against an empty one) are filled correctly on several tasks.
#include "engine/binary/BinaryEngine.h"

#include "BinaryTestSupport.h"
#include "foundation/ByteStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ondrix::konfa::engine;
using konfa::testing::BinaryComparison;
using konfa::testing::CheckPairTiles;
using konfa::testing::DescribeBinary;

namespace {

// A threshold above the size of the files written here, so passing it to Compare has every file
// read; passing 1 has each non-empty file mapped. The tests write files into a comparison folder,
// run an engine with one or both thresholds, then check the bytes, states and change records it
// holds.
constexpr uint64_t kNeverMap = std::numeric_limits<uint64_t>::max();

// The same generator state gives the same bytes, so a failing seed can be replayed. An alphabet of
// 256 uses every byte value; a smaller one counts up from 'a', so 4 gives only 'a' to 'd' and many
// accidental matches between files.
std::string RandomBytes(std::mt19937_64& random, size_t n, int alphabet) {
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(alphabet == 256 ? random() & 0xFF : 'a' + random() % alphabet);
    }
    return bytes;
}

// Compares the files already written into the comparison's folder, mapping files from `mapFrom` bytes.
std::unique_ptr<BinaryEngine> Compare(BinaryComparison& comparison, const std::vector<std::string>& names,
                                      const BinaryOptions& options, uint64_t mapFrom) {
    auto engine = std::make_unique<BinaryEngine>();
    // Has to be set before CompareFiles, which is the call that opens the files.
    engine->mapFrom = mapFrom;
    std::u16string paths[3];
    // At most three names fit. A path without a name stays empty, which is how a two-file
    // comparison is asked for.
    for (size_t f = 0; f < names.size(); ++f) {
        paths[f] = comparison.Missing(names[f]);
    }
    engine->CompareFiles(paths[0], paths[1], paths[2], options);
    // Both pairs are checked even when only two files were given, since the records of the second
    // pair must tile as well.
    CheckPairTiles(*engine, 0);
    CheckPairTiles(*engine, 1);
    return engine;
}

// Each pair has two state vectors, one per side: states[0] and states[1] belong to files 0 and 1,
// states[2] and states[3] to files 1 and 2. The middle file therefore appears twice, once against
// each neighbour.
void ExpectSameComparison(const BinaryEngine& a, const BinaryEngine& b) {
    for (size_t f = 0; f < 3; ++f) {
        EXPECT_TRUE(a.data[f] == b.data[f]) << "file " << f;
    }
    for (size_t s = 0; s < 4; ++s) {
        EXPECT_TRUE(a.states[s] == b.states[s]) << "states " << s;
    }
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(DescribeBinary(a.changes[p]), DescribeBinary(b.changes[p])) << "pair " << p;
        EXPECT_EQ(a.changedBlocks[p], b.changedBlocks[p]);
    }
    // Only the number of errors is compared, not their codes.
    EXPECT_EQ(a.GetErrors(-1).size(), b.GetErrors(-1).size());
}

TEST(BinaryMappedFilesTest, MappedAndReadFilesCompareTheSame) {
    for (uint64_t seed = 1; seed <= 18; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        const int alphabet = seed % 3 == 0 ? 4 : 256;
        const std::string first = RandomBytes(random, 1 + random() % 100000, alphabet);
        std::vector<std::string> files = {first, first, first};
        for (size_t f = 1; f < 3; ++f) {
            // Up to 19 edits for each of the second and third files, made independently, so that
            // those two differ from each other as well as from the first.
            for (int k = static_cast<int>(random() % 20); k > 0; --k) {
                std::string& target = files[f];
                // The position may equal the size, which lets an insertion append. Erasing and
                // flipping need an existing byte, so in that case they are skipped.
                const size_t at = random() % (target.size() + 1);
                if (random() % 3 == 0) {
                    target.insert(at, RandomBytes(random, 1 + random() % 40, alphabet));
                } else if (random() % 2 == 0 && at < target.size()) {
                    target.erase(at, 1 + random() % 40);
                } else if (at < target.size()) {
                    target[at] = static_cast<char>(target[at] ^ 0x5A);
                }
            }
        }
        if (seed % 4 == 0) {
            files[2].clear(); // an empty file is read, never mapped
        }
        BinaryOptions options;
        // Eighteen seeds take each of the formats 0 to 5 three times.
        options.elementFormat = static_cast<int32_t>(seed % 6);
        if (seed % 5 == 0) {
            // Anchors are taken from the sizes after editing, so they lie inside the files even
            // where edits moved the bytes.
            options.anchors[0] = {{files[0].size() / 2, files[1].size() / 2}};
            options.anchors[1] = {{files[1].size() / 3, files[2].size() / 3}};
        }
        BinaryComparison comparison;
        std::vector<std::string> names;
        for (size_t f = 0; f < files.size(); ++f) {
            names.push_back("file" + std::to_string(f) + ".bin");
            comparison.Path(names.back(), files[f]);
        }
        if (seed % 2 == 0) {
            names.pop_back(); // two files
        }
        auto mapped = Compare(comparison, names, options, 1);
        auto read = Compare(comparison, names, options, kNeverMap);
        // Checking each engine against the known contents first means two engines that went wrong
        // in the same way cannot pass just by agreeing.
        for (size_t f = 0; f < names.size(); ++f) {
            EXPECT_EQ(mapped->data[f].IsMapped(), !files[f].empty()) << f;
            EXPECT_FALSE(read->data[f].IsMapped());
            EXPECT_EQ(std::string(mapped->data[f].begin(), mapped->data[f].end()), files[f]);
        }
        ExpectSameComparison(*mapped, *read);
    }
}

TEST(BinaryMappedFilesTest, TheEngineKeepsTheBytesItComparedWhenTheFilesChange) {
    std::mt19937_64 random(3);
    const std::string first = RandomBytes(random, 2 << 20, 256);
    std::string second = first;
    // Changes bytes 100, 10073, 20046 and so on, 211 in all. XOR with 1 can never leave a byte as
    // it was, so each position is a real difference.
    for (size_t at = 100; at < second.size(); at += 9973) {
        second[at] = static_cast<char>(second[at] ^ 1);
    }
    BinaryComparison comparison;
    const std::string path0 = comparison.dir.Write("a.bin", first).string();
    const std::string path1 = comparison.dir.Write("b.bin", second).string();
    auto engine = Compare(comparison, {"a.bin", "b.bin"}, BinaryOptions(), 1);
    ASSERT_TRUE(engine->data[0].IsMapped());
    ASSERT_TRUE(engine->data[1].IsMapped());
    const std::string before = DescribeBinary(engine->changes[0]);
    // A copy, as the document makes to compare again with other options, shares the bytes.
    auto copy = std::make_unique<BinaryEngine>(*engine);
    // Equal addresses show that the copy shares the bytes instead of duplicating them.
    EXPECT_EQ(copy->data[0].data(), engine->data[0].data());

    // The first file is rewritten with other bytes, the second cut short, then both are removed.
    comparison.dir.Write("a.bin", "other content");
    // The harshest case for a mapping: with a plain one, touching pages past the new end of a
    // shortened file raises SIGBUS.
    ASSERT_EQ(::truncate(path1.c_str(), 5), 0);
    ASSERT_EQ(::unlink(path0.c_str()), 0);
    ASSERT_EQ(::unlink(path1.c_str()), 0);
    EXPECT_EQ(std::string(engine->data[0].begin(), engine->data[0].end()), first);
    EXPECT_EQ(std::string(engine->data[1].begin(), engine->data[1].end()), second);
    // Destroying the first engine shows that the copy holds the shared bytes alive by itself.
    engine.reset();
    EXPECT_EQ(std::string(copy->data[0].begin(), copy->data[0].end()), first);
    EXPECT_EQ(std::string(copy->data[1].begin(), copy->data[1].end()), second);
    // Comparing by words first and then by bytes again makes the engine work twice from the bytes
    // it holds, since both files are gone by now.
    copy->options.elementFormat = Word;
    copy->RunComparison();
    copy->options.elementFormat = Byte;
    copy->RunComparison();
    EXPECT_EQ(DescribeBinary(copy->changes[0]), before);
}

TEST(BinaryMappedFilesTest, MappedBytesAreStoredAndChangedLikeReadOnes) {
    std::mt19937_64 random(5);
    const std::string bytes = RandomBytes(random, 70000, 256);
    BinaryComparison comparison;
    comparison.Path("a.bin", bytes);
    // Leaves out the first 1000 bytes, so the stored comparison has a one-sided stretch as well as
    // equal ones.
    comparison.Path("b.bin", bytes.substr(1000));
    auto engine = Compare(comparison, {"a.bin", "b.bin"}, BinaryOptions(), 1);
    ASSERT_TRUE(engine->data[0].IsMapped());

    std::vector<uint8_t> stored;
    {
        ondrix::base::ByteStream out(stored, true);
        engine->Serialize(out);
    }
    BinaryEngine loaded;
    {
        ondrix::base::ByteStream in(stored, false);
        loaded.Serialize(in);
    }
    // Loaded bytes come from the stream, so they have no file behind them.
    EXPECT_FALSE(loaded.data[0].IsMapped());
    ExpectSameComparison(loaded, *engine);

    // Changing a mapped file's bytes changes a copy of its own; the mapping and the file stay as they were.
    BinaryData changed = engine->data[0];
    // XOR with 0xFF flips every bit, so the new byte is sure to differ from the one the engine
    // must still show below.
    changed.MutableData()[0] = static_cast<uint8_t>(bytes[0] ^ 0xFF);
    changed.push_back(7);
    EXPECT_FALSE(changed.IsMapped());
    EXPECT_EQ(changed.size(), bytes.size() + 1);
    EXPECT_EQ(engine->data[0][0], static_cast<uint8_t>(bytes[0]));
    EXPECT_EQ(konfa::testing::TempDir::Read(comparison.dir / "a.bin"), bytes);
}

TEST(BinaryMappedFilesTest, AFileOverTheLimitIsRefusedTheSameWay) {
    BinaryComparison comparison;
    comparison.Path("a.bin", std::string(5000, 'a'));
    comparison.Path("b.bin", std::string(100, 'a'));
    for (uint64_t mapFrom : {uint64_t{1}, kNeverMap}) {
        BinaryEngine engine;
        engine.mapFrom = mapFrom;
        // Lies between the two sizes: 5000 bytes are refused, 100 are accepted. The second file
        // must still load after the first is refused.
        engine.readLimit = 4096;
        engine.CompareFiles(comparison.Missing("a.bin"), comparison.Missing("b.bin"), u"", BinaryOptions());
        const ErrorList errors = engine.GetErrors(0);
        // Stops here on any other count, because the next line reads the first error.
        ASSERT_EQ(errors.size(), 1u) << mapFrom;
        EXPECT_EQ(static_cast<uint32_t>(errors[0].code), 0x800700DFu);
        EXPECT_TRUE(engine.data[0].empty());
        EXPECT_EQ(engine.data[1].size(), 100u);
    }
}

// A file against an empty one: every state of the long one-sided stretch is set, in the pair's own
// terms (3 only in the pair's first file, 2 only in its second), also for the pair searched the other way.
TEST(BinaryMappedFilesTest, LongOneSidedStretchesHoldTheirStates) {
    std::mt19937_64 random(9);
    // 20,983,865 bytes, an odd length, so the stretch does not divide evenly into power-of-two
    // pieces and a short tail must be filled too.
    const std::string big = RandomBytes(random, (20 << 20) + 12345, 256);
    BinaryComparison comparison;
    comparison.Path("big.bin", big);
    comparison.Path("empty.bin", "");
    const auto allEqual = [](const StateVector& states, uint8_t value) {
        return std::all_of(states.begin(), states.end(), [value](uint8_t s) { return s == value; });
    };
    {
        auto engine = Compare(comparison, {"big.bin", "empty.bin", "big.bin"}, BinaryOptions(), 1);
        // all_of also holds for an empty vector, so the size is checked before the values.
        EXPECT_EQ(engine->states[0].size(), big.size());
        EXPECT_TRUE(allEqual(engine->states[0], DiffConstants::Removed));
        EXPECT_TRUE(allEqual(engine->states[3], DiffConstants::Inserted));
        // The fields are both starts, both counts and the state: a single record covers the whole
        // file on one side and nothing on the other.
        EXPECT_EQ(DescribeBinary(engine->changes[0]), "{0,0," + std::to_string(big.size()) + ",0,3}");
        EXPECT_EQ(DescribeBinary(engine->changes[1]), "{0,0,0," + std::to_string(big.size()) + ",2}");
    }
    {
        auto engine = Compare(comparison, {"empty.bin", "big.bin"}, BinaryOptions(), 1);
        EXPECT_TRUE(allEqual(engine->states[1], DiffConstants::Inserted));
        EXPECT_TRUE(allEqual(engine->states[2], DiffConstants::Removed)); // file 1 against the missing third
    }
}

} // namespace
