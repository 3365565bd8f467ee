// The text engine against GNU diff --minimal: as many lines removed and inserted on random files.
#include "engine/text/DiffTextLines.h"

#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <random>
#include <string>
#include <vector>

// Makes random pairs of line lists, writes them to two files and compares these with the engine
// and with the external diff program. RandomLines builds the first list, Edit derives the second
// from a copy of it, and Text joins each into file contents. The test then asks EngineCount for
// the total from the engine's records and GnuDiffMinimalCount for the total from the program's
// output. The two must agree in every trial. One random generator runs through all steps, so
// adding, dropping or reordering a draw changes every later pair.
extern char** environ;

using namespace ondrix::konfa::engine;

namespace {

// The lines GNU diff --minimal marks removed or inserted (normal output, text forced on for NUL bytes).
size_t GnuDiffMinimalCount(const konfa::testing::TempDir& dir, const std::string& first,
                           const std::string& second) {
    // The same output file serves each call; opening it with O_TRUNC keeps a longer output of the
    // trial before from being counted.
    const std::string output = (dir / "diff.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {"/usr/bin/diff", "--minimal", "--text", "--", first, second};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        // argv points into the strings of args, so args must neither grow nor change between here
        // and the spawn.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    // diff exits with 0 for equal files, 1 for differing ones and more than 1 for trouble, so only
    // the last fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1);
    const std::string out = konfa::testing::TempDir::Read(output);
    size_t count = 0;
    for (size_t pos = 0; pos < out.size();) {
        size_t end = out.find('\n', pos);
        end = end == std::string::npos ? out.size() : end;
        // Counting by prefix works because the generated lines hold no LF of their own. The other
        // lines of normal output begin with a digit, "---" or a backslash.
        if (out.compare(pos, 2, "< ") == 0 || out.compare(pos, 2, "> ") == 0) {
            ++count;
        }
        pos = end + 1;
    }
    return count;
}

// Removed plus inserted lines of pair 0: the lines of its changed, removed and inserted blocks.
size_t EngineCount(const DiffTextLines& engine) {
    size_t count = 0;
    for (const ChangeRecord& record : engine.changes[0]) {
        if (record.GetBlockState() != DiffConstants::Unchanged) {
            // A changed block counts on both sides, as diff prints its old and its new lines: 2
            // lines replaced by 3 add 5.
            count += record.count[0] + record.count[1];
        }
    }
    return count;
}

std::vector<std::string> RandomLines(std::mt19937& random, size_t count, size_t alphabet) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        // A small alphabet makes many equal lines. Value 0 passes both tests below and gets a NUL
        // and then a CR.
        const size_t value = random() % alphabet;
        std::string line = "line " + std::to_string(value);
        if (value % 13 == 0) {
            line += std::string(1, '\0');
        }
        if (value % 11 == 0) {
            line += '\r'; // CR LF: GNU diff keeps the CR in the line, so do exact options
        }
        lines.push_back(line);
    }
    return lines;
}

// Edits (changes, removals, insertions), moves of blocks and repeated blocks.
std::vector<std::string> Edit(std::mt19937& random, std::vector<std::string> lines, int kind,
                              size_t alphabet) {
    const size_t edits = 1 + random() % 30;
    for (size_t e = 0; e < edits && !lines.empty(); ++e) {
        const size_t at = random() % lines.size();
        const size_t length = std::min<size_t>(1 + random() % 20, lines.size() - at);
        // Kinds 0 to 2 repeat one sort of edit; kind 3 draws the sort anew for each edit.
        switch (kind == 3 ? random() % 3 : static_cast<unsigned>(kind)) {
        case 0:
            if (random() % 2) {
                lines[at] = "edited " + std::to_string(random() % alphabet);
            } else if (random() % 2) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                             "new " + std::to_string(random() % 7));
            }
            break;
        case 1: {
            std::vector<std::string> block(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                           lines.begin() + static_cast<std::ptrdiff_t>(at + length));
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at),
                        lines.begin() + static_cast<std::ptrdiff_t>(at + length));
            // The block is already gone, so the target is an index of the shortened list, which is
            // empty if the block was all of it.
            const size_t to = lines.empty() ? 0 : random() % lines.size();
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(to), block.begin(), block.end());
            break;
        }
        default: {
            // The block is copied first because a vector cannot insert a range of its own
            // elements.
            std::vector<std::string> block(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                           lines.begin() + static_cast<std::ptrdiff_t>(at + length));
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(random() % lines.size()), block.begin(),
                         block.end());
            break;
        }
        }
    }
    return lines;
}

std::string Text(const std::vector<std::string>& lines, bool finalEnding) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || finalEnding) {
            text += '\n';
        }
    }
    return text;
}

TEST(DiffTextLinesOracleTest, RemovedPlusInsertedEqualsGnuDiffMinimal) {
    konfa::testing::TempDir dir;
    konfa::testing::ScopedLocalFileSystem fileSystem;
    std::mt19937 random(2024);
    for (int trial = 0; trial < 80; ++trial) {
        // Kinds follow trial % 4, so kinds 0 and 2 run with 30 texts and kinds 1 and 3 with 5000.
        const size_t alphabet = trial % 2 == 0 ? 30 : 5000;
        const size_t length = trial < 60 ? 20 + random() % 300 : 3000 + random() % 4000;
        std::vector<std::string> a = RandomLines(random, length, alphabet);
        std::vector<std::string> b = Edit(random, a, trial % 4, alphabet);
        // The final LF is missing from the first file when trial % 7 is 3 and from the second when
        // trial % 5 is 2; in trial 17 both lack it.
        const std::string first = dir.Write("first.txt", Text(a, trial % 7 != 3)).string();
        const std::string second = dir.Write("second.txt", Text(b, trial % 5 != 2)).string();
        DiffTextLines engine(0);
        engine.CompareFiles(
            {ondrix::platform::Utf8ToUtf16(first), ondrix::platform::Utf8ToUtf16(second), u""}, {});
        // Totals are compared, not blocks, because several edit scripts can be equally short.
        ASSERT_EQ(EngineCount(engine), GnuDiffMinimalCount(dir, first, second)) << "trial " << trial;
    }
}

} // namespace
