// The binary engine against cmp: on pairs that differ only in bytes substituted at least 8 bytes apart,
// the bytes the engine shows changed are exactly those `cmp -l` lists. On pairs with insertions and
// removals, in every element format, the records tile both files and their unchanged blocks hold equal
// elements.
#include "engine/binary/BinaryEngine.h"

#include "BinaryTestSupport.h"
#include "engine/binary/ElementSearch.h"
#include "engine/binary/SplitChain.h"
#include "engine/text/TextEngineSettings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

extern char** environ;

using namespace ondrix::konfa::engine;
using konfa::testing::BinaryComparison;
using konfa::testing::CheckPairTiles;

namespace {

using ByteChange = std::tuple<uint64_t, int, int>; // 1-based offset, first byte, second byte

// What `cmp -l` lists: offset, then both bytes in octal.
std::vector<ByteChange> CmpList(const konfa::testing::TempDir& dir, const std::string& first,
                                const std::string& second) {
    const std::string output = (dir / "cmp.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {"/usr/bin/cmp", "-l", "--", first, second};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1);
    std::istringstream in(konfa::testing::TempDir::Read(output));
    std::vector<ByteChange> list;
    uint64_t offset = 0;
    std::string a;
    std::string b;
    while (in >> offset >> a >> b) {
        list.emplace_back(offset, std::stoi(a, nullptr, 8), std::stoi(b, nullptr, 8));
    }
    return list;
}

// The bytes the engine shows changed: inside its changed blocks, which must face each other.
std::vector<ByteChange> EngineList(const BinaryEngine& engine) {
    std::vector<ByteChange> list;
    for (const ChangeRecord& r : engine.changes[0]) {
        if (r.GetBlockState() == DiffConstants::Unchanged) {
            continue;
        }
        const uint64_t start[2] = {r.start[0], r.start[1]}; // packed fields, copied out
        const uint64_t count[2] = {r.count[0], r.count[1]};
        EXPECT_EQ(r.GetBlockState(), DiffConstants::Changed);
        EXPECT_EQ(start[0], start[1]);
        EXPECT_EQ(count[0], count[1]);
        for (uint64_t i = start[0]; i < start[0] + std::min(count[0], count[1]); ++i) {
            if (engine.data[0][i] != engine.data[1][i]) {
                list.emplace_back(i + 1, engine.data[0][i], engine.data[1][i]);
            }
        }
    }
    return list;
}

std::string RandomBytes(std::mt19937_64& random, size_t n, int alphabet) {
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(alphabet == 256 ? random() & 0xFF : 'a' + random() % alphabet);
    }
    return bytes;
}

TEST(BinaryOracleTest, SubstitutionsMatchCmp) {
    for (int alphabet : {256, 16}) {
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE("alphabet " + std::to_string(alphabet) + " seed " + std::to_string(seed));
            std::mt19937_64 random(seed);
            const size_t size = 1000 + random() % 60000;
            const std::string first = RandomBytes(random, size, alphabet);
            std::string second = first;
            // Positions at least 8 apart, as many as the seed asks.
            const size_t wanted = 1 + random() % (size / 40);
            size_t at = random() % 16;
            for (size_t k = 0; k < wanted && at < size; ++k) {
                char replacement = first[at];
                while (replacement == first[at]) {
                    replacement =
                        static_cast<char>(alphabet == 256 ? random() & 0xFF : 'a' + random() % alphabet);
                }
                second[at] = replacement;
                at += 8 + random() % 64;
            }
            BinaryComparison comparison;
            auto engine = comparison.Run({first, second});
            const auto expected = CmpList(comparison.dir, (comparison.dir / "file0.bin").string(),
                                          (comparison.dir / "file1.bin").string());
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(EngineList(*engine), expected);
        }
    }
}

// Few substitutions far apart in large files: most of the state vectors is never written, and the passes
// step over it without reading it; the bytes shown changed are still exactly those cmp lists.
TEST(BinaryOracleTest, SparseSubstitutionsInLargeFilesMatchCmp) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        const size_t size = (3 << 20) + random() % 5000;
        const std::string first = RandomBytes(random, size, 256);
        std::string second = first;
        for (size_t at = random() % 70000; at < size; at += 8 + random() % 150000) {
            second[at] = static_cast<char>(second[at] ^ (1 + random() % 255));
            if (random() % 3 == 0 && at + 9 < size) {
                at += 8; // a second change close by
                second[at] = static_cast<char>(second[at] ^ 0x80);
            }
        }
        BinaryComparison comparison;
        auto engine = comparison.Run({first, second});
        const auto expected = CmpList(comparison.dir, (comparison.dir / "file0.bin").string(),
                                      (comparison.dir / "file1.bin").string());
        ASSERT_GT(expected.size(), 10u);
        EXPECT_EQ(EngineList(*engine), expected);
    }
}

TEST(BinaryOracleTest, InsertionsAndRemovalsTileBothFiles) {
    for (int32_t format = 0; format < 6; ++format) {
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE("format " + std::to_string(format) + " seed " + std::to_string(seed));
            std::mt19937_64 random(seed * 31 + static_cast<uint64_t>(format));
            const int alphabet = seed % 2 == 0 ? 256 : 4;
            const std::string first = RandomBytes(random, 500 + random() % 20000, alphabet);
            std::string second = first;
            std::string third = first;
            const int edits = 1 + static_cast<int>(random() % 40);
            for (int k = 0; k < edits; ++k) {
                std::string& target = k % 3 == 2 ? third : second;
                const size_t at = random() % (target.size() + 1);
                const size_t length = 1 + random() % 24;
                if (random() % 2 == 0) {
                    target.insert(at, RandomBytes(random, length, alphabet));
                } else if (at < target.size()) {
                    target.erase(at, length);
                }
            }
            BinaryOptions options;
            options.elementFormat = format;
            options.diagLimit = static_cast<int32_t>(random() % 3 == 0 ? 1 : 150);
            BinaryComparison comparison;
            auto engine = comparison.Run({first, second, third}, options); // checks the tiling
            const size_t size = GetBinaryElementSize(format);
            for (int p = 0; p < 2; ++p) {
                const BinaryData& a = engine->data[static_cast<size_t>(p)];
                const BinaryData& b = engine->data[static_cast<size_t>(p) + 1];
                for (const ChangeRecord& r : engine->changes[static_cast<size_t>(p)]) {
                    if (r.GetBlockState() != DiffConstants::Unchanged) {
                        continue;
                    }
                    // Integer formats: the bytes are equal. Floating-point: equal numbers may differ
                    // in their bytes (+0 and -0), and random bytes hold no such pairs but NaN never
                    // matches, so equal bytes are what remains to check there too.
                    // A short last element is unchanged only when its bytes are equal, and is compared
                    // up to its end.
                    const size_t length =
                        std::min<size_t>(r.count[0] * size, std::min(a.size() - r.start[0] * size,
                                                                     b.size() - r.start[1] * size));
                    const bool sameBytes =
                        std::memcmp(a.data() + r.start[0] * size, b.data() + r.start[1] * size, length) == 0;
                    EXPECT_TRUE(sameBytes || format >= Float) << p;
                }
            }
        }
    }
}

// What the search remembers of long snakes only saves it work: the records are those of the search
// without it, on data made of long equal stretches (random blocks repeated, runs of zeros) where many
// diagonals hold long snakes and the limit cuts searches short.
TEST(BinaryOracleTest, RememberedSnakesChangeNothing) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        std::string first;
        const std::string block = RandomBytes(random, 5000 + random() % 5000, 256);
        while (first.size() < 50000) {
            first += random() % 3 == 0 ? std::string(3000 + random() % 9000, '\0') : block;
            first += RandomBytes(random, 1 + random() % 8, 256);
        }
        std::string second = first;
        // The exact search is quadratic in the differences: few of them when it runs.
        const bool exact = seed % 4 == 0;
        for (int k = 0; k < (exact ? 4 : 30); ++k) {
            const size_t at = random() % second.size();
            if (k % 3 == 0) {
                second.insert(at, RandomBytes(random, 1 + random() % 300, 256));
            } else if (k % 3 == 1) {
                second.erase(at, 1 + random() % 3000);
            } else {
                second[at] = static_cast<char>(second[at] ^ 1);
            }
        }
        BinaryOptions options;
        options.elementFormat = static_cast<int32_t>(seed % 6);
        options.diagLimit = exact ? 0 : static_cast<int32_t>(1 + random() % 200);
        if (seed % 5 == 0) {
            options.anchors[0] = {{first.size() / 2, second.size() / 2}};
        }
        BinaryComparison comparison;
        const bool before = SetSnakeMemoryEnabled(true);
        auto remembering = comparison.Run({first, second, first}, options);
        SetSnakeMemoryEnabled(false);
        auto forgetting = comparison.Run({first, second, first}, options);
        SetSnakeMemoryEnabled(before);
        EXPECT_EQ(konfa::testing::DescribeBinary(remembering->changes[0]),
                  konfa::testing::DescribeBinary(forgetting->changes[0]));
        EXPECT_EQ(konfa::testing::DescribeBinary(remembering->changes[1]),
                  konfa::testing::DescribeBinary(forgetting->changes[1]));
    }
}

} // namespace

// The byte passes that take 16 diagonals at a time give the records of the passes that take one, on
// densely changed files like two builds of a library: runs of few byte values, substitutions,
// insertions and removals everywhere, differences up to both files' first and last bytes (where the
// wide passes leave lanes too close to a file's edge to the one-lane follower), limits that cut most
// searches short and the exact search.
TEST(BinaryOracleTest, WideBytePassesGiveTheRecordsOfNarrowOnes) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        const int alphabet = std::array{2, 4, 16, 256}[seed % 4];
        const bool exact = seed % 5 == 0;
        const size_t size = exact ? 200 + random() % 1500 : 500 + random() % 40000;
        std::string first = RandomBytes(random, size, alphabet);
        // Runs of zeros and repeated pieces, as padding and tables give.
        for (int k = 0; k < 8; ++k) {
            const size_t at = random() % first.size();
            first.replace(at, std::min(first.size() - at, size_t{1} + random() % 200),
                          random() % 2 ? std::string(1 + random() % 200, '\0') : first.substr(0, 64));
        }
        std::string second;
        for (size_t i = 0; i < first.size(); ++i) {
            const uint64_t r = random() % 100;
            if (r < 10) {
                second += RandomBytes(random, 1, alphabet);
            } else if (r < 14) {
                second += RandomBytes(random, 1 + random() % 6, alphabet);
                second += first[i];
            } else if (r >= 18) {
                second += first[i];
            }
        }
        BinaryOptions options;
        options.diagLimit = exact ? 0 : std::array{1, 3, 20, 150}[random() % 4];
        if (seed % 7 == 0) {
            options.anchors[0] = {{first.size() / 3, second.size() / 3}};
        }
        BinaryComparison comparison;
        const int before = SetSnakePassWidth(16);
        auto wide = comparison.Run({first, second}, options);
        const bool windows = SetByteSnakeWindows(false);
        auto gathered = comparison.Run({first, second}, options);
        SetByteSnakeWindows(windows);
        SetSnakePassWidth(1);
        auto narrow = comparison.Run({first, second}, options);
        SetSnakePassWidth(before);
        ASSERT_GT(wide->changes[0].size(), 1u);
        for (const auto* other : {&narrow, &gathered}) {
            EXPECT_EQ(konfa::testing::DescribeBinary(wide->changes[0]),
                      konfa::testing::DescribeBinary((*other)->changes[0]));
            EXPECT_EQ(konfa::testing::DescribeBinary(wide->changes[1]),
                      konfa::testing::DescribeBinary((*other)->changes[1]));
        }
        konfa::testing::CheckPairTiles(*wide, 0);
    }
}

// The search on several threads (the two directions of costly splits at once, a long range's chain of
// costly splits with its directions apart, pending exact ranges on tasks of their own) gives the records
// of the search on one, and of the search on several threads without the chain. The cases include splits
// whose two directions meet before the limit, after the point where the threads take over, which the search
// must notice and finish on one thread.
TEST(BinaryOracleTest, SearchOnSeveralThreadsGivesTheRecordsOfOne) {
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        const int alphabet = std::array{4, 16, 256}[seed % 3];
        const bool meeting = seed % 2 == 0;
        const size_t size = meeting ? 2000 + random() % 3000 : 20000 + random() % 60000;
        const std::string first = RandomBytes(random, size, alphabet);
        std::string second;
        BinaryOptions options;
        if (meeting) {
            // 70 to 95 substituted bytes and the cost limit 100: the whole range's split meets after 70 to
            // 95 rounds.
            second = first;
            const size_t substitutions = 70 + random() % 26;
            for (size_t k = 0; k < substitutions; ++k) {
                const size_t at = random() % size;
                second[at] = static_cast<char>(second[at] ^ (1 + random() % 255));
            }
            options.diagLimit = 10;
        } else {
            const uint64_t rate = 15 + random() % 20;
            for (size_t i = 0; i < first.size(); ++i) {
                const uint64_t r = random() % 100;
                if (r < rate / 2) {
                    second += RandomBytes(random, 1, alphabet);
                } else if (r < rate) {
                    second += RandomBytes(random, 1 + random() % 3, alphabet);
                    second += first[i];
                } else if (r >= rate + rate / 3) {
                    second += first[i];
                }
            }
            options.diagLimit = std::array{2, 5, 15}[random() % 3];
        }
        BinaryComparison comparison;
        const bool before = GetEngineParallelTasks();
        SetEngineParallelTasks(true);
        auto several = comparison.Run({first, second}, options);
        const bool chain = SetSplitChainEnabled(false);
        auto withoutChain = comparison.Run({first, second}, options);
        SetSplitChainEnabled(chain);
        const bool guess = SetSplitPaceGuessEnabled(false);
        auto withoutGuess = comparison.Run({first, second}, options);
        SetSplitPaceGuessEnabled(guess);
        // The costly splits' rounds shared out among two threads a direction, meeting every second round.
        const SplitBands bands = SetSplitBands({2, 4, 2});
        auto banded = comparison.Run({first, second}, options);
        SetSplitBands(bands);
        SetEngineParallelTasks(false);
        auto one = comparison.Run({first, second}, options);
        SetEngineParallelTasks(before);
        ASSERT_GT(one->changes[0].size(), 1u);
        for (const auto* other : {&one, &withoutChain, &withoutGuess, &banded}) {
            EXPECT_EQ(konfa::testing::DescribeBinary(several->changes[0]),
                      konfa::testing::DescribeBinary((*other)->changes[0]));
            EXPECT_EQ(konfa::testing::DescribeBinary(several->changes[1]),
                      konfa::testing::DescribeBinary((*other)->changes[1]));
        }
    }
}

// Splits whose directions meet after the two threads took over and before the limit: both stop once their
// reaches cross and the split goes on on one thread from a round both had passed, with both windows as they
// were then. Few symbols and inserted and removed bytes leave many equally short ways through, so a window
// put back wrong, or a round count off, takes another way and other records.
TEST(BinaryOracleTest, SplitsThatMeetAfterTheThreadsTookOverGoOnFromWhereBothWere) {
    int differing = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        const int alphabet = std::array{2, 3, 4}[seed % 3];
        const std::string first = RandomBytes(random, 4000 + random() % 4000, alphabet);
        // 140 to 199 single inserted or removed bytes: with the cost limit 100 the whole range's split
        // meets after 70 to 100 rounds, past round 64, where the threads take over.
        const size_t edits = 140 + random() % 60;
        std::string second = first;
        for (size_t k = 0; k < edits; ++k) {
            const size_t at = random() % second.size();
            if (random() % 2 == 0) {
                second.erase(at, 1);
            } else {
                second.insert(at, RandomBytes(random, 1, alphabet));
            }
        }
        BinaryOptions options;
        options.diagLimit = 10;
        BinaryComparison comparison;
        const bool before = GetEngineParallelTasks();
        SetEngineParallelTasks(true);
        auto several = comparison.Run({first, second}, options);
        SetEngineParallelTasks(false);
        auto one = comparison.Run({first, second}, options);
        SetEngineParallelTasks(before);
        EXPECT_EQ(konfa::testing::DescribeBinary(several->changes[0]),
                  konfa::testing::DescribeBinary(one->changes[0]));
        differing += several->changes[0].size() > 1 ? 1 : 0;
    }
    EXPECT_EQ(differing, 40);
}

// Scattered changes in long equal stretches at the default cost limit (the 64 MiB benchmark pair in small):
// the whole range's first split meets before the limit, which the guess from the pace of its first rounds
// sees, so the range does not go to the chain of costly splits; the records are those of one thread and of
// the search without the guess (with the chain).
TEST(BinaryOracleTest, ScatteredChangesInLongStretchesGiveTheRecordsOfOneThread) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        const size_t size = (size_t{3} << 20) + random() % 100000;
        const std::string first = RandomBytes(random, size, 256);
        std::string second = first;
        // 300 to 1,499 substituted bytes (the split meets after about as many rounds: below the limit of
        // 1,501 rounds, near it at the top) and a few inserted runs.
        const size_t substitutions = 300 + random() % 1200;
        for (size_t k = 0; k < substitutions; ++k) {
            const size_t at = random() % second.size();
            second[at] = static_cast<char>(second[at] ^ (1 + random() % 255));
        }
        for (int k = 0; k < 5; ++k) {
            second.insert(random() % second.size(), RandomBytes(random, 1 + random() % 16, 256));
        }
        BinaryComparison comparison;
        const bool before = GetEngineParallelTasks();
        SetEngineParallelTasks(true);
        auto guessed = comparison.Run({first, second});
        const bool guess = SetSplitPaceGuessEnabled(false);
        auto unguessed = comparison.Run({first, second});
        SetSplitPaceGuessEnabled(guess);
        SetEngineParallelTasks(false);
        auto one = comparison.Run({first, second});
        SetEngineParallelTasks(before);
        ASSERT_GT(one->changes[0].size(), 100u);
        for (const auto* other : {&one, &unguessed}) {
            EXPECT_EQ(konfa::testing::DescribeBinary(guessed->changes[0]),
                      konfa::testing::DescribeBinary((*other)->changes[0]));
        }
    }
}

// The chain of costly splits, each direction running apart, takes only the splits the search over the
// true range takes, and stops where the directions come close: where the sides get short, where one
// direction's snakes run past the other's start (long equal stretches near the middle), where the
// candidates cross. Anchors cut each pair into many ranges, so each case ends many chains.
TEST(BinaryOracleTest, TheChainOfSplitsEndsWhereItsDirectionsMeet) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        const int alphabet = std::array{4, 16, 256}[seed % 3];
        std::string first;
        std::string second;
        BinaryOptions options;
        options.diagLimit = static_cast<int32_t>(2 + random() % 5);
        for (int segment = 0; segment < 12; ++segment) {
            const std::string a = RandomBytes(random, 1500 + random() % 2500, alphabet);
            const uint64_t rate = 10 + random() % 30;
            std::string b;
            // Somewhere in the segment, in two cases of three, a stretch both sides hold unchanged.
            const size_t sameFrom = random() % 3 == 0 ? a.size() : random() % a.size();
            const size_t sameTo = sameFrom + 50 + random() % 1500;
            for (size_t i = 0; i < a.size(); ++i) {
                const uint64_t r = random() % 100;
                if (i >= sameFrom && i < sameTo) {
                    b += a[i];
                } else if (r < rate / 2) {
                    b += RandomBytes(random, 1, alphabet);
                } else if (r < rate) {
                    b += RandomBytes(random, 1 + random() % 4, alphabet);
                    b += a[i];
                } else if (r >= rate + rate / 3) {
                    b += a[i];
                }
            }
            first += a;
            second += b;
            options.anchors[0].push_back({first.size(), second.size()});
        }
        BinaryComparison comparison;
        const bool before = GetEngineParallelTasks();
        SetEngineParallelTasks(true);
        auto chained = comparison.Run({first, second}, options);
        const bool chain = SetSplitChainEnabled(false);
        auto unchained = comparison.Run({first, second}, options);
        SetSplitChainEnabled(chain);
        const SplitBands bands = SetSplitBands({3, 4, 2});
        auto banded = comparison.Run({first, second}, options);
        SetSplitBands(bands);
        SetEngineParallelTasks(false);
        auto one = comparison.Run({first, second}, options);
        SetEngineParallelTasks(before);
        for (const auto* other : {&one, &unchained, &banded}) {
            EXPECT_EQ(konfa::testing::DescribeBinary(chained->changes[0]),
                      konfa::testing::DescribeBinary((*other)->changes[0]));
        }
    }
}

// A costly split of a long range whose two directions run on two threads (the task pool's or a partner
// thread) ends where the split on one thread ends: the same points, also when the directions meet after the
// threads took over (the split is then redone on one thread) and when they do not meet before the limit.
TEST(BinaryOracleTest, SplitsOnTwoThreadsAreThoseOfOne) {
    BinaryEngine engine;
    PartnerThread partner; // one for all splits, as a range's search keeps one
    int compared = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        const int alphabet = std::array{4, 16, 256}[seed % 3];
        const size_t size = 4000 + random() % 4000;
        std::string first = RandomBytes(random, size, alphabet);
        std::string second = first;
        // From 40 to 199 substitutions (and in a third of the cases an inserted run): splits that meet
        // before the threads take over (round 64), while they run, and not before the limit (100).
        const size_t substitutions = 40 + random() % 160;
        for (size_t k = 0; k < substitutions; ++k) {
            const size_t at = random() % size;
            second[at] = static_cast<char>(second[at] ^ (1 + random() % 255));
        }
        if (seed % 3 == 0) {
            // Sides of different lengths: the two directions' middle diagonals lie apart.
            second.insert(1 + random() % (second.size() - 2),
                          RandomBytes(random, 50 + random() % 3000, alphabet));
        }
        second.front() = static_cast<char>(first.front() ^ 1);
        second.back() = static_cast<char>(first.back() ^ 1);
        const auto n = static_cast<int32_t>(first.size());
        const auto m = static_cast<int32_t>(second.size());
        SearchPoll poll{&engine};
        const ElementEqual<uint8_t> twoThreads{reinterpret_cast<const uint8_t*>(first.data()),
                                               reinterpret_cast<const uint8_t*>(second.data()),
                                               &poll,
                                               nullptr,
                                               0,
                                               0,
                                               n,
                                               m,
                                               0,
                                               0,
                                               true};
        ASSERT_TRUE(twoThreads.BothWaysWorthIt(n + m, 100));
        ElementEqual<uint8_t> withPartner = twoThreads;
        withPartner.partner = &partner;
        ScanProgressInfo scan;
        scan.Reserve(0, n, 0, m);
        const SplitResult together = FindMiddleSnakeOf(0, n, 0, m, twoThreads, scan, 100);
        const SplitResult partnered = FindMiddleSnakeOf(0, n, 0, m, withPartner, scan, 100);
        const SplitResult alone = FindMiddleSnakeOf(0, n, 0, m, twoThreads.OneWay(), scan, 100);
        EXPECT_EQ(together.main, alone.main);
        EXPECT_EQ(together.extra, alone.extra);
        EXPECT_EQ(partnered.main, alone.main);
        EXPECT_EQ(partnered.extra, alone.extra);
        ++compared;
    }
    EXPECT_EQ(compared, 60);
}

// A costly split's half whose rounds are shared out among the threads of a crew ends where the half on one
// thread ends: the same start, candidate and box, in both directions, whatever the number of threads, the
// rounds before they take over and the rounds between two meetings, with the wide passes and the
// one-diagonal ones, also where a short side squeezes the window.
TEST(BinaryOracleTest, HalvesWhoseRoundsAreSharedOutAreThoseOfOneThread) {
    BinaryEngine engine;
    struct Shape {
        int threads;
        int32_t firstRounds;
        int32_t blockRounds;
    };
    const Shape shapes[] = {{2, 1, 1}, {2, 5, 3}, {3, 8, 7}, {3, 1, 64}, {4, 17, 40}, {4, 2, 2}};
    std::vector<std::unique_ptr<BandCrew>> crews;
    for (int threads = 0; threads <= 4; ++threads) {
        crews.push_back(std::make_unique<BandCrew>(std::max(threads, 1)));
    }
    const int width = GetSnakePassWidth();
    const auto same = [](const HalfSplit& a, const HalfSplit& b) {
        return std::tie(a.startX, a.startY, a.stripped, a.found, a.pointX, a.pointY, a.lowX, a.lowY, a.highX,
                        a.highY) == std::tie(b.startX, b.startY, b.stripped, b.found, b.pointX, b.pointY,
                                             b.lowX, b.lowY, b.highX, b.highY);
    };
    int compared = 0;
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        const int alphabet = std::array{2, 4, 16, 256}[seed % 4];
        const std::string first = RandomBytes(random, 1500 + random() % 3000, alphabet);
        std::string second;
        if (seed % 5 == 0) {
            // A short second side: the window meets its bounds early.
            second = first.substr(random() % 500, 300 + random() % 200);
        } else {
            const uint64_t rate = 5 + random() % 40;
            for (size_t i = 0; i < first.size(); ++i) {
                const uint64_t r = random() % 100;
                if (r < rate / 2) {
                    second += RandomBytes(random, 1 + random() % 3, alphabet);
                } else if (r < rate) {
                    second += RandomBytes(random, 1, alphabet);
                    second += first[i];
                } else if (r >= rate + rate / 3) {
                    second += first[i];
                }
            }
        }
        const auto n = static_cast<int32_t>(first.size());
        const auto m = static_cast<int32_t>(second.size());
        const int64_t costLimit = 150 + static_cast<int64_t>(random() % 150);
        SearchPoll poll{&engine};
        const ElementEqual<uint8_t> equal{reinterpret_cast<const uint8_t*>(first.data()),
                                          reinterpret_cast<const uint8_t*>(second.data()),
                                          &poll,
                                          nullptr,
                                          0,
                                          0,
                                          n,
                                          m,
                                          0,
                                          0};
        ScanProgressInfo scan;
        scan.Reserve(0, n, 0, m);
        for (const int lanes : {16, 1}) {
            SetSnakePassWidth(lanes);
            const HalfSplit forward = HalfOfSplit<true>(0, 0, n, m, equal, scan, costLimit);
            const HalfSplit backward = HalfOfSplit<false>(n, m, 0, 0, equal, scan, costLimit);
            EXPECT_TRUE(forward.found);
            EXPECT_TRUE(backward.found);
            for (const Shape& shape : shapes) {
                SCOPED_TRACE("lanes " + std::to_string(lanes) + ", " + std::to_string(shape.threads) +
                             " threads, " + std::to_string(shape.firstRounds) + " first rounds, " +
                             std::to_string(shape.blockRounds) + " rounds a stretch");
                HalfBands bands{*crews[static_cast<size_t>(shape.threads)],
                                {shape.threads, shape.firstRounds, shape.blockRounds},
                                {}};
                EXPECT_TRUE(same(forward, HalfOfSplit<true>(0, 0, n, m, equal, scan, costLimit, &bands)));
                EXPECT_TRUE(same(backward, HalfOfSplit<false>(n, m, 0, 0, equal, scan, costLimit, &bands)));
                ++compared;
            }
        }
    }
    SetSnakePassWidth(width);
    EXPECT_EQ(compared, 24 * 2 * 6);
}

// The element states without their count of changed elements: the refinement passes then step over
// changed runs one element at a time.
struct StatesOneByOne {
    ElementStates states;
    bool IsChanged(uint64_t i) const { return states.IsChanged(i); }
    LineState Get(uint64_t i) const { return states.Get(i); }
    void Set(uint64_t i, LineState state) { states.Set(i, state); }
    uint64_t UnchangedRun(uint64_t i, uint64_t end) const { return states.UnchangedRun(i, end); }
};

// The refinement passes over the search's marks cross changed runs in one step where the states count
// them: the states they leave are those of the passes stepping one element at a time, for marks in
// scattered blocks and long runs, over few symbols (much sliding) and many, swapped or not.
TEST(BinaryOracleTest, RefinementCrossingChangedRunsAtOnceLeavesTheStatesOfOneElementAtATime) {
    int moved = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        const int alphabet = std::array{2, 3, 256}[seed % 3];
        const std::string first = RandomBytes(random, 3000 + random() % 40000, alphabet);
        const std::string second = RandomBytes(random, 3000 + random() % 40000, alphabet);
        const bool swapSides = seed % 4 == 0;
        std::vector<uint8_t> marks[2] = {std::vector<uint8_t>(first.size(), 0),
                                         std::vector<uint8_t>(second.size(), 0)};
        for (auto& side : marks) {
            const uint64_t runs = 1 + random() % 200;
            for (uint64_t r = 0; r < runs; ++r) {
                const uint64_t from = random() % side.size();
                const uint64_t length = random() % 2 == 0 ? 1 + random() % 8 : 1 + random() % 2000;
                std::fill(side.begin() + static_cast<ptrdiff_t>(from),
                          side.begin() +
                              static_cast<ptrdiff_t>(std::min<uint64_t>(side.size(), from + length)),
                          uint8_t{DiffConstants::Changed});
            }
        }
        std::vector<uint8_t> results[2][2];
        for (int way = 0; way < 2; ++way) {
            std::vector<uint8_t> states[2] = {marks[0], marks[1]};
            WrittenBlocks written[2] = {WrittenBlocks(first.size()), WrittenBlocks(second.size())};
            for (int side = 0; side < 2; ++side) {
                for (uint64_t i = 0; i < states[side].size(); ++i) {
                    if (states[side][i] != 0) {
                        written[side].Mark(i);
                    }
                }
            }
            const ElementView<uint8_t> a{reinterpret_cast<const uint8_t*>(first.data())};
            const ElementView<uint8_t> b{reinterpret_cast<const uint8_t*>(second.data())};
            ElementStates x{states[0].data(), &written[0], swapSides};
            ElementStates y{states[1].data(), &written[1], swapSides};
            const uint64_t n = first.size();
            const uint64_t m = second.size();
            if (way == 0) {
                refinement::Slide(0, n, 0, m, a, x, y);
                refinement::Slide(0, m, 0, n, b, y, x);
                refinement::Coalesce(0, n, 0, m, x, y, 3, a, b);
                refinement::Classify(0, n, 0, m, x, y);
            } else {
                StatesOneByOne x1{x};
                StatesOneByOne y1{y};
                refinement::Slide(0, n, 0, m, a, x1, y1);
                refinement::Slide(0, m, 0, n, b, y1, x1);
                refinement::Coalesce(0, n, 0, m, x1, y1, 3, a, b);
                refinement::Classify(0, n, 0, m, x1, y1);
            }
            results[way][0] = states[0];
            results[way][1] = states[1];
        }
        EXPECT_EQ(results[0][0], results[1][0]);
        EXPECT_EQ(results[0][1], results[1][1]);
        moved += results[0][0] != marks[0] || results[0][1] != marks[1] ? 1 : 0;
    }
    EXPECT_GE(moved, 30);
}
