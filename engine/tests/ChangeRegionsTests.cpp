// Merging both pairs' change lists into the regions of a three-file comparison's middle file.
#include "engine/text/ChangeRegions.h"

#include "engine/tests/PairChanges.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/TextEngineSettings.h"
#include "engine/text/TextOptionFlags.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/StringTable.h"
#include "foundation/tests/TestStreams.h"
#include "platform/Utf.h"
#include "tests/support/MergeTriples.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;
using konfa::testing::PairChanges;
using konfa::testing::TempDir;

namespace {

using Text = std::vector<std::u16string>;

// Lines "w\n" for the words of a space-separated list.
Text Words(const std::u16string& words) {
    // A run of spaces or an empty list adds no empty lines, because a word is stored only when it
    // holds at least one character.
    Text lines;
    std::u16string word;
    // The added space ends the last word. Without it, u"X Y" would give only the line "X\n".
    for (char16_t c : words + u" ") {
        if (c == u' ') {
            if (!word.empty()) {
                lines.push_back(word + u"\n");
            }
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    return lines;
}

// m0 ... m(n-1)
Text Middle(int count) {
    // Each line's text carries its own index, so no two lines are equal and a comparison can align
    // an unedited line in only one place.
    Text lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back(u"m" + ondrix::platform::Utf8ToUtf16(std::to_string(i)) + u"\n");
    }
    return lines;
}

// The text with lines [from, to) replaced.
Text Replace(Text text, size_t from, size_t to, const Text& with) {
    text.erase(text.begin() + static_cast<std::ptrdiff_t>(from),
               text.begin() + static_cast<std::ptrdiff_t>(to));
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(from), with.begin(), with.end());
    return text;
}

// The two-character ending is tested first, because a line ending in "\r\n" also ends in "\n" and
// would otherwise count as 1. A line without an ending, or an empty one, gives 0.
unsigned EndingLength(const std::u16string& line) {
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, u"\r\n") == 0) {
        return 2;
    }
    return !line.empty() && (line.back() == u'\n' || line.back() == u'\r') ? 1 : 0;
}

LineChunkList ToLines(const Text& text) {
    LineChunkList lines;
    for (const std::u16string& line : text) {
        // The ending stays part of the line's text, and its length is passed along so that content
        // and ending can be told apart.
        lines.PushBack(Line(line, EndingLength(line)));
    }
    return lines;
}

// The middle file is the common base, which both outer files are compared with.
struct Triple {
    Text left;
    Text middle;
    Text right;
};

// What one merge gives back: the number of conflicts, and the regions in order of the middle file.
struct Merged {
    size_t conflicts = 0;
    std::vector<ChangeRegion> regions;
};

// Merges straight from the two pair lists, without a text engine. The middle file is the second
// file of list a and the first file of list b, so the two lists meet in middle line numbers. That
// order must not change.
Merged Merge(const Triple& triple, bool shiftMiddle = false, ConflictLineRules rules = {}) {
    Merged merged;
    ChangeList a = PairChanges(triple.left, triple.middle);
    ChangeList b = PairChanges(triple.middle, triple.right);
    MergeChangeRegions(a, b, ToLines(triple.left), ToLines(triple.right), rules, merged.conflicts,
                       merged.regions, shiftMiddle);
    return merged;
}

// A text engine that compared the three files.
std::unique_ptr<DiffTextLines> Compared(const Triple& triple, uint32_t optionFlags = 0) {
    // The lines are filled in directly rather than read from files. All three must be in place
    // before RunComparison, which fills the change lists that the merge reads.
    auto engine = std::make_unique<DiffTextLines>(optionFlags);
    engine->lines[0] = ToLines(triple.left);
    engine->lines[1] = ToLines(triple.middle);
    engine->lines[2] = ToLines(triple.right);
    engine->RunComparison();
    return engine;
}

// Leaves out the last argument of the engine form, so edits that the options hide still count as
// regions. Tests of what is displayed pass RegionLines::Shown instead.
Merged MergeCompared(const DiffTextLines& engine, bool shiftMiddle = false) {
    Merged merged;
    MergeChangeRegions(engine, merged.conflicts, merged.regions, shiftMiddle);
    return merged;
}

// The outer file's range comes first and the middle's second, both as start and count. Side is 0
// for the left file and 2 for the right.
ChangeRegion TwoWay(int32_t side, uint64_t sideStart, uint64_t sideCount, uint64_t middleStart,
                    uint64_t middleCount) {
    return ChangeRegion::MakeTwoWay(side, sideStart, sideCount, middleStart, middleCount);
}

// Takes three starts and then three ends, each in the order left, middle, right. Ends are
// exclusive, unlike the counts that TwoWay takes.
ChangeRegion ThreeWay(uint64_t s0, uint64_t s1, uint64_t s2, uint64_t e0, uint64_t e1, uint64_t e2) {
    return ChangeRegion::MakeThreeWay({s0, s1, s2}, {e0, e1, e2});
}

// Regions are compared as text so that a failing test prints both lists in readable form. The two
// kinds use different fields, so only those belonging to the region's own kind are read.
std::string Describe(const std::vector<ChangeRegion>& regions) {
    std::ostringstream out;
    for (const ChangeRegion& r : regions) {
        if (r.regionKind == ChangeRegion::TwoWay) {
            out << "two-way side " << r.side << " outer " << r.sideStart << "+" << r.sideCount << " middle "
                << r.middleStart << "+" << r.middleCount << "\n";
        } else {
            out << "three-way [" << r.regionStart[0] << "," << r.regionEnd[0] << ") [" << r.regionStart[1]
                << "," << r.regionEnd[1] << ") [" << r.regionStart[2] << "," << r.regionEnd[2] << ")\n";
        }
    }
    return out.str();
}

TEST(MergeChangeRegionsTest, RegionsOfSmallTriples) {
    const Text middle = Middle(25);
    struct Case {
        const char* name;
        Triple triple;
        size_t conflicts;
        std::vector<ChangeRegion> regions;
    };
    const Case cases[] = {
        {"separate changes on both sides",
         {Replace(middle, 10, 13, Words(u"L1 L2")), middle, Replace(middle, 20, 22, Words(u"R1"))},
         0,
         {TwoWay(0, 10, 2, 10, 3), TwoWay(2, 20, 1, 20, 2)}},
        {"the same replacement on both sides",
         {Replace(middle, 5, 8, Words(u"X Y")), middle, Replace(middle, 5, 8, Words(u"X Y"))},
         0,
         {TwoWay(0, 5, 2, 5, 3)}},
        {"different replacements",
         {Replace(middle, 5, 8, Words(u"X Y")), middle, Replace(middle, 5, 8, Words(u"X Z"))},
         1,
         {ThreeWay(5, 5, 5, 7, 8, 7)}},
        {"both remove the same lines",
         {Replace(middle, 5, 7, {}), middle, Replace(middle, 5, 7, {})},
         0,
         {TwoWay(0, 5, 0, 5, 2)}},
        // Right's insertion touches left's change; right's range starts with its copy of middle line 5.
        {"a change and an insertion right after it",
         {Replace(middle, 5, 6, Words(u"L")), middle, Replace(middle, 6, 6, Words(u"R"))},
         1,
         {ThreeWay(5, 5, 5, 6, 6, 7)}},
        // A [2,4) overlaps B [3,8), which A [7,9) overlaps again: one region up to the last A block.
        {"a chain of overlapping blocks",
         {Replace(Replace(middle, 7, 9, Words(u"L3")), 2, 4, Words(u"L1 L2")), middle,
          Replace(middle, 3, 8, Words(u"R1"))},
         1,
         {ThreeWay(2, 2, 2, 8, 9, 5)}},
        // Unchanged middle lines inside a group belong to both outer ranges.
        {"one side changes less of the group",
         {Replace(middle, 3, 4, Words(u"L")), middle, Replace(middle, 3, 6, Words(u"R"))},
         1,
         {ThreeWay(3, 3, 3, 6, 6, 4)}},
        {"both remove overlapping lines differently",
         {Replace(middle, 3, 5, {}), middle, Replace(middle, 4, 6, {})},
         1,
         {ThreeWay(3, 3, 3, 4, 6, 4)}},
        {"blocks one line apart stay apart",
         {Replace(middle, 3, 4, Words(u"L")), middle, Replace(middle, 5, 6, Words(u"R"))},
         0,
         {TwoWay(0, 3, 1, 3, 1), TwoWay(2, 5, 1, 5, 1)}},
        {"right first",
         {Replace(middle, 9, 9, Words(u"L")), middle, Replace(middle, 1, 2, Words(u"R"))},
         0,
         {TwoWay(2, 1, 1, 1, 1), TwoWay(0, 9, 1, 9, 0)}},
        {"nothing changed", {middle, middle, middle}, 0, {}},
    };
    for (const Case& c : cases) {
        // The trace names the table row in each failure message, since the checks below are the
        // same for every case.
        SCOPED_TRACE(c.name);
        Merged merged = Merge(c.triple);
        EXPECT_EQ(merged.conflicts, c.conflicts);
        EXPECT_EQ(Describe(merged.regions), Describe(c.regions));
    }
}

TEST(MergeChangeRegionsTest, TwoFilesGiveSideZeroRegionsOnly) {
    const Text middle = Middle(12);
    Text left = Replace(Replace(middle, 8, 10, {}), 2, 3, Words(u"A B"));
    ChangeList a = PairChanges(left, middle);
    // Starts at a value other than the expected one, so the check for 0 proves that the call sets
    // the count even when there is no conflict.
    size_t conflicts = 7;
    std::vector<ChangeRegion> regions = {TwoWay(2, 0, 0, 0, 0)}; // appended to, never cleared
    MergeChangeRegions(a, {}, ToLines(left), LineChunkList(), {}, conflicts, regions, false);
    EXPECT_EQ(conflicts, 0u);
    EXPECT_EQ(Describe(regions),
              Describe({TwoWay(2, 0, 0, 0, 0), TwoWay(0, 2, 2, 2, 1), TwoWay(0, 9, 0, 8, 2)}));
}

TEST(MergeChangeRegionsTest, HowLinesCompareFollowsTheRelaxSetting) {
    const Text middle = Middle(10);
    struct Case {
        const char* name;
        std::u16string leftLine;
        std::u16string rightLine;
        ConflictLineRules rules;
        bool conflict;
    };
    // The range covers columns 0 and 1, so "ab-X" and "cd-X" differ only in what it hides.
    ColumnRangeList firstTwoColumns = {{0, 2}};
    // The options, like the ignored columns, count only when the first member of the rules is 1.
    // At 0 the lines are compared exactly, and the only thing that can then be left out is the
    // line ending, by passing false as the last member.
    const Case cases[] = {
        {"endings differ, exact", u"X\r\n", u"X\n", {0, 0, nullptr, nullptr}, true},
        {"endings differ, exact without endings", u"X\r\n", u"X\n", {0, 0, nullptr, nullptr, false}, false},
        {"texts differ, exact without endings", u"X\r\n", u"Y\n", {0, 0, nullptr, nullptr, false}, true},
        {"endings differ, relaxed", u"X\r\n", u"X\n", {1, 0, nullptr, nullptr}, true},
        {"endings differ, relaxed, endings ignored",
         u"X\r\n",
         u"X\n",
         {1, TextOptionIgnoreLineEndings, nullptr, nullptr},
         false},
        {"case differs, exact", u"Xy\n", u"xY\n", {0, TextOptionIgnoreCase, nullptr, nullptr}, true},
        {"case differs, relaxed", u"Xy\n", u"xY\n", {1, TextOptionIgnoreCase, nullptr, nullptr}, false},
        {"white space runs, relaxed",
         u"a \t b\n",
         u"a b\n",
         {1, TextOptionCollapseWhitespace, nullptr, nullptr},
         false},
        {"all white space, relaxed",
         u"a b\n",
         u"ab\n",
         {1, TextOptionIgnoreAllWhitespace, nullptr, nullptr},
         false},
        {"white space without the option", u"a b\n", u"ab\n", {1, 0, nullptr, nullptr}, true},
        {"ignored columns, relaxed", u"ab-X\n", u"cd-X\n", {1, 0, nullptr, &firstTwoColumns}, false},
        {"ignored columns, exact", u"ab-X\n", u"cd-X\n", {0, 0, nullptr, &firstTwoColumns}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides replace the same single middle line, so there is one region whatever the
        // rules say. Its kind alone shows whether the two new lines were taken as equal.
        Triple triple{Replace(middle, 5, 6, {c.leftLine}), middle, Replace(middle, 5, 6, {c.rightLine})};
        Merged merged = Merge(triple, false, c.rules);
        // Has to stop the test on failure, because regions[0] is read below.
        ASSERT_EQ(merged.regions.size(), 1u);
        EXPECT_EQ(merged.conflicts, c.conflict ? 1u : 0u);
        EXPECT_EQ(merged.regions[0].regionKind, c.conflict ? ChangeRegion::ThreeWay : ChangeRegion::TwoWay);
    }
}

// The engine form reads RelaxConflictDetection when it merges and compares by the engine's own options.
TEST(MergeChangeRegionsTest, EngineFormReadsTheRelaxSetting) {
    const Text middle = Middle(10);
    // The two replacements differ in case, in a run of spaces and in the line ending. The merge is
    // therefore clean only when all three options are set and the relax setting is on; the last
    // case lacks the line ending option and stays a conflict.
    Triple triple{Replace(middle, 5, 6, {u"x  Y\r\n"}), middle, Replace(middle, 5, 6, {u"X y\n"})};
    struct Case {
        int32_t relax;
        uint32_t flags;
        bool conflict;
    };
    const Case cases[] = {
        {0, 0, true},
        {1, 0, true},
        {1, TextOptionIgnoreCase | TextOptionIgnoreLineEndings | TextOptionCollapseWhitespace, false},
        {0, TextOptionIgnoreCase | TextOptionIgnoreLineEndings | TextOptionCollapseWhitespace, true},
        {1, TextOptionIgnoreCase | TextOptionCollapseWhitespace, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "relax " << c.relax << " flags " << c.flags);
        int32_t relax = c.relax;
        // The reader answers index 258 with this case's value and any other index with 0. It has
        // to be installed before the merge, which is when the setting is read.
        SetTextEngineSettingReaders([relax](int index) { return index == 258 ? relax : 0; }, {});
        auto engine = Compared(triple, c.flags);
        Merged merged = MergeCompared(*engine);
        // The readers outlive the engine, so they are reset before the assertion below, which
        // leaves the function on failure and would otherwise pass this case's setting on to later
        // tests.
        SetTextEngineSettingReaders({}, {});
        ASSERT_EQ(merged.regions.size(), 1u) << Describe(merged.regions);
        EXPECT_EQ(merged.conflicts, c.conflict ? 1u : 0u);
    }
    // An ignore expression hides the difference only with the setting on.
    Triple ids{Replace(middle, 5, 6, {u"id=7 same\n"}), middle, Replace(middle, 5, 6, {u"id=9 same\n"})};
    for (int32_t relax : {0, 1}) {
        SetTextEngineSettingReaders([relax](int index) { return index == 258 ? relax : 0; }, {});
        DiffTextLines engine(0);
        // The expression has to be added before RunComparison. It matches "id=7" as well as
        // "id=9", and what remains of both lines is " same".
        engine.options->ignoreExpressions->push_back(
            Expression(std::make_shared<RegularExpr>(u"id=[0-9]", RegexSyntaxPerl), {true}));
        engine.lines[0] = ToLines(ids.left);
        engine.lines[1] = ToLines(ids.middle);
        engine.lines[2] = ToLines(ids.right);
        engine.RunComparison();
        Merged merged = MergeCompared(engine);
        SetTextEngineSettingReaders({}, {});
        EXPECT_EQ(merged.conflicts, relax == 0 ? 1u : 0u) << Describe(merged.regions);
    }
}

TEST(MergeChangeRegionsTest, ShiftMiddleCountsLinesOfTheMergedMiddle) {
    const Text middle = Middle(30);
    // Left replaces 2 lines with 5 (+3), then a conflict at 10 (no shift), then right removes 2 at 20 (-2),
    // then left inserts one at 25.
    Text left = Replace(Replace(Replace(middle, 25, 25, Words(u"I")), 10, 11, Words(u"L")), 2, 4,
                        Words(u"A B C D E"));
    Text right = Replace(Replace(middle, 20, 22, {}), 10, 11, Words(u"R"));
    Merged plain = Merge({left, middle, right});
    Merged shifted = Merge({left, middle, right}, true);
    EXPECT_EQ(Describe(plain.regions), Describe({TwoWay(0, 2, 5, 2, 2), ThreeWay(13, 10, 10, 14, 11, 11),
                                                 TwoWay(2, 20, 0, 20, 2), TwoWay(0, 28, 1, 25, 0)}));
    // Only middle positions move: 10+3=13 for the conflict, 20+3=23 for the removal and 25+3-2=26
    // for the insertion. The conflict itself shifts nothing, since its middle lines stay where
    // they are.
    EXPECT_EQ(Describe(shifted.regions), Describe({TwoWay(0, 2, 5, 2, 2), ThreeWay(13, 13, 10, 14, 14, 11),
                                                   TwoWay(2, 20, 0, 23, 2), TwoWay(0, 28, 1, 26, 0)}));
    EXPECT_EQ(shifted.conflicts, 1u);
}

// Lists that do not fit the files end in an exception, never in a crash.
TEST(MergeChangeRegionsTest, ListsBeyondTheFilesAreRefused) {
    LineChunkList three = ToLines(Words(u"a b c"));
    // The first case claims outer lines [2,6) of a three-line file. The last starts one below the
    // highest 64-bit value, where careless arithmetic on start and count could wrap around. In
    // both, the two lists have their blocks at the same middle line.
    const struct {
        ChangeList a;
        ChangeList b;
    } cases[] = {
        {{ChangeRecord(2, 5, 4, 1, DiffConstants::Changed)},
         {ChangeRecord(5, 2, 1, 4, DiffConstants::Changed)}},
        {{ChangeRecord(0, 9, 1, 1, DiffConstants::Changed)},
         {ChangeRecord(3, 0, 1, 1, DiffConstants::Changed)}},
        {{ChangeRecord(~0ull - 1, 0, 1, 1, DiffConstants::Changed)},
         {ChangeRecord(0, ~0ull - 1, 1, 1, DiffConstants::Changed)}},
    };
    for (const auto& c : cases) {
        size_t conflicts = 0;
        std::vector<ChangeRegion> regions;
        // Only these two exception types are accepted. Any other one leaves the test body and
        // fails the test.
        try {
            MergeChangeRegions(c.a, c.b, three, three, {}, conflicts, regions, true);
        } catch (const std::out_of_range&) {
        } catch (const std::invalid_argument&) {
        }
    }
}

// Runs a program with an argument vector, its standard output going to a file; returns its exit status.
int RunTool(const std::vector<std::string>& args, const std::string& outputPath, const TempDir& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the output file as descriptor 1 in the child only. Truncating it matters because
    // callers reuse one path for run after run, and the rest of a longer earlier result would
    // otherwise remain.
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The argument vector needs pointers to writable characters, so the strings are copied. The
    // copies must live until the spawn and must not be changed once their pointers are taken.
    std::vector<std::string> arguments = args;
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // The argument vector is ended by a null pointer, as is the environment below.
    argv.push_back(nullptr);
    // A fixed environment, so no user or system configuration of the tools takes part.
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + dir.Path().string(),
                                            "GIT_CONFIG_NOSYSTEM=1", "LC_ALL=C"};
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be the program's full path.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The error comes back as the result rather than through errno. There is no child to wait for
    // in that case.
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << args[0];
        return -1;
    }
    int status = 0;
    // Waiting for the child also ensures that its output file is complete before the caller reads
    // it.
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status and gives -1, the same as one that could not
    // be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Utf8(const Text& text) {
    std::string out;
    for (const std::u16string& line : text) {
        out += ondrix::platform::Utf16ToUtf8(line);
    }
    return out;
}

// Copies lines [start, end). The range is not checked, so callers must keep start <= end and end
// within the source text.
void Append(Text& out, const Text& from, uint64_t start, uint64_t end) {
    out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(start),
               from.begin() + static_cast<std::ptrdiff_t>(end));
}

// The merge the regions describe: every two-way region's outer lines taken, every conflict between
// markers, with the middle file's lines between "|||||||" and "=======" when withBase is set.
std::string MergedText(const Triple& t, const std::vector<ChangeRegion>& regions, bool withBase) {
    Text out;
    // The first middle line not yet written. It moves to each region's end, so that a middle line
    // is either copied once or replaced by its region.
    uint64_t middle = 0;
    for (const ChangeRegion& r : regions) {
        // The two kinds store the middle range differently: two-way as start and count, three-way
        // as start and exclusive end. From here on both are [start, end).
        uint64_t start = r.regionKind == ChangeRegion::TwoWay ? r.middleStart : r.regionStart[1];
        uint64_t end = r.regionKind == ChangeRegion::TwoWay ? r.middleStart + r.middleCount : r.regionEnd[1];
        EXPECT_GE(start, middle) << "regions out of order";
        // Middle lines between two regions are unchanged on both sides, so they are taken from the
        // middle file.
        Append(out, t.middle, middle, start);
        if (r.regionKind == ChangeRegion::TwoWay) {
            // When both sides made the same edit, the region names side 0, and left's lines stand
            // for both.
            Append(out, r.side == 0 ? t.left : t.right, r.sideStart, r.sideStart + r.sideCount);
        } else {
            // The labels l, base and r must match those passed to the tools, because the results
            // are compared byte for byte.
            out.push_back(u"<<<<<<< l\n");
            Append(out, t.left, r.regionStart[0], r.regionEnd[0]);
            if (withBase) {
                out.push_back(u"||||||| base\n");
                Append(out, t.middle, start, end);
            }
            out.push_back(u"=======\n");
            Append(out, t.right, r.regionStart[2], r.regionEnd[2]);
            out.push_back(u">>>>>>> r\n");
        }
        middle = end;
    }
    // Copies what follows the last region. With no regions at all this is the whole middle file.
    Append(out, t.middle, middle, t.middle.size());
    return Utf8(out);
}

// Three files from a common middle: each side keeps, removes or replaces each middle line and inserts
// lines before it, with fresh lines of its own; now and then both sides make the same edit. All lines
// are distinct within each file, so every pair's longest common subsequence is the same for every tool.
Triple RandomTriple(std::mt19937& random, int& fresh) {
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    auto freshLines = [&](const char16_t* prefix) {
        // Gives one to three new lines. The number comes from the caller's counter, which runs on
        // from triple to triple, so no fresh line is ever equal to another one by chance.
        Text lines;
        for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
            lines.push_back(prefix + ondrix::platform::Utf8ToUtf16(std::to_string(fresh++)) + u"\n");
        }
        return lines;
    };
    Triple t;
    // Between 3 and 32 middle lines, with an edit chance of 5 to 34 percent for each line, so that
    // both sparse and crowded edits occur.
    int count = 3 + static_cast<int>(random() % 30);
    t.middle = Middle(count);
    const int editPercent = 5 + static_cast<int>(random() % 30);
    // One round more than there are lines: the last one can only insert at the end of the file,
    // since there is no middle line left to keep, remove or replace.
    for (int i = 0; i <= count; ++i) {
        Text* sides[2] = {&t.left, &t.right};
        bool same = chance(8);
        Text insertion[2];
        int kind[2] = {0, 0}; // 0 keep, 1 remove, 2 replace
        Text replacement[2];
        for (int s = 0; s < 2; ++s) {
            // A shared edit is copied from the left side instead of being drawn again, because new
            // draws would give other numbers and turn the same edit into a conflict.
            if (s == 1 && same) {
                insertion[1] = insertion[0];
                kind[1] = kind[0];
                replacement[1] = replacement[0];
                break;
            }
            const char16_t* prefix = same ? u"S" : s == 0 ? u"L" : u"R";
            if (chance(editPercent / 2)) {
                insertion[s] = freshLines(prefix);
            }
            if (chance(editPercent)) {
                // Of the edited lines about 40 percent are removed and the rest replaced.
                kind[s] = chance(40) ? 1 : 2;
                if (kind[s] == 2) {
                    replacement[s] = freshLines(prefix);
                }
            }
        }
        for (int s = 0; s < 2; ++s) {
            // The insertion goes in before the middle line of this round, whatever happens to that
            // line.
            Append(*sides[s], insertion[s], 0, insertion[s].size());
            if (i < count) {
                if (kind[s] == 0) {
                    sides[s]->push_back(t.middle[static_cast<size_t>(i)]);
                } else if (kind[s] == 2) {
                    Append(*sides[s], replacement[s], 0, replacement[s].size());
                }
            }
        }
    }
    return t;
}

TEST(MergeChangeRegionsTest, ConflictsAgreeWithDiff3AndGitMergeFile) {
    TempDir dir;
    // The fixed seed gives the same triples on every run, so a failing trial number can be
    // reproduced.
    std::mt19937 random(20261217);
    int fresh = 0;
    int withConflicts = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        Triple t = RandomTriple(random, fresh);
        // File names are the same in every trial, so the folder holds only the current triple, and
        // after a failure the loop stops with that one still in place.
        std::string left = dir.Write("left", Utf8(t.left)).string();
        std::string middle = dir.Write("base", Utf8(t.middle)).string();
        std::string right = dir.Write("right", Utf8(t.right)).string();
        std::string output = (dir / "merged").string();

        // The engine's own comparison, and the lists of the line search alone, give the same regions.
        auto engine = Compared(t);
        Merged merged = MergeCompared(*engine);
        Merged fromSearch = Merge(t);
        EXPECT_EQ(Describe(merged.regions), Describe(fromSearch.regions));
        withConflicts += merged.conflicts > 0 ? 1 : 0;

        // With -E the conflicts are written without the base lines, so the result is compared with
        // MergedText without its base part. The exit status is 1 when there are conflicts and 2 on
        // trouble, so trouble cannot pass for either outcome.
        int diff3 = RunTool(
            {"/usr/bin/diff3", "-m", "-E", "-L", "l", "-L", "base", "-L", "r", "--", left, middle, right},
            output, dir);
        EXPECT_EQ(diff3, merged.conflicts > 0 ? 1 : 0);
        EXPECT_EQ(TempDir::Read(output), MergedText(t, merged.regions, false)) << Describe(merged.regions);

        // With --diff3 the base lines are written between their own markers, which also checks
        // each conflict's middle range.
        int git = RunTool({"/usr/bin/git", "merge-file", "-p", "--diff3", "-L", "l", "-L", "base", "-L", "r",
                           left, middle, right},
                          output, dir);
        // git merge-file exits with the number of conflicts, so here the count is compared and not
        // merely whether there are any.
        EXPECT_EQ(git, static_cast<int>(merged.conflicts));
        EXPECT_EQ(TempDir::Read(output), MergedText(t, merged.regions, true)) << Describe(merged.regions);
        // Stops at the first trial that fails, so that the report is about one triple.
        if (HasFailure()) {
            break;
        }
    }
    // The generator must produce plenty of conflicts for the comparison to mean something.
    EXPECT_GT(withConflicts, 100);
}

// The lines of a UTF-8 text, each with its ending.
Text LinesOf(const std::string& text) {
    Text lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The end lies behind the newline, so the line keeps it, along with a carriage return
        // before it. A text without a final newline gives a last line without an ending: "a\nb"
        // becomes "a\n" and "b".
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(ondrix::platform::Utf8ToUtf16(text.substr(start, end - start)));
        start = end;
    }
    return lines;
}

// Edits the comparison's options hide (white space, line endings, the final line ending) are edits all
// the same for a merge: under each set of options that hides some, the regions keep every edit of both
// sides, conflict where git merge-file does, and a clean merge is git's byte for byte.
TEST(MergeChangeRegionsTest, EditsTheOptionsHideMergeAsGitMergeFileMergesThem) {
    TempDir dir;
    // Each triple is compared under every set. Since the options only decide what is hidden from
    // display, the merge has to come out the same under all of them.
    const uint32_t optionSets[] = {
        0,
        TextOptionCollapseWhitespace | TextOptionIgnoreLineEndings, // the defaults
        TextOptionIgnoreAllWhitespace | TextOptionIgnoreLineEndings | TextOptionIgnoreCase,
        TextOptionIgnoreLeadingWhitespace | TextOptionIgnoreTrailingWhitespace,
    };
    std::vector<konfa::testing::MergeTriple> triples = konfa::testing::SmallTriplesWithHiddenEdits();
    for (auto& triple : konfa::testing::RealTriplesWithHiddenEdits()) {
        triples.push_back(std::move(triple));
    }
    int clean = 0;
    int conflicting = 0;
    for (const auto& triple : triples) {
        SCOPED_TRACE(triple.name);
        // Git is run once for each triple, outside the loop over the options, because its result
        // does not depend on them.
        const konfa::testing::GitMerge git = konfa::testing::GitMergeFile(triple, dir.Path());
        (git.conflicts == 0 ? clean : conflicting) += 1;
        const Triple text{LinesOf(triple.left), LinesOf(triple.base), LinesOf(triple.right)};
        for (uint32_t flags : optionSets) {
            SCOPED_TRACE(testing::Message() << "option flags " << flags);
            auto engine = Compared(text, flags);
            Merged merged = MergeCompared(*engine);
            // Compares whether there are conflicts, not how many. The text is then compared for
            // clean merges only.
            EXPECT_EQ(merged.conflicts > 0, git.conflicts > 0) << Describe(merged.regions);
            if (git.conflicts == 0) {
                EXPECT_EQ(MergedText(text, merged.regions, false), git.text) << Describe(merged.regions);
            }
        }
    }
    // Both outcomes must be well represented for the comparison to mean something.
    EXPECT_GE(clean, 12);
    EXPECT_GE(conflicting, 8);
}

// Random triples of distinct indented lines (so every tool aligns them alike) whose sides also change the
// indentation or the line ending of some lines, now and then alike on both sides, and sometimes drop the
// final line ending: under the default options, which hide all of these, each merge agrees with git.
TEST(MergeChangeRegionsTest, RandomHiddenEditsMergeAsGitMergeFileMerges) {
    TempDir dir;
    std::mt19937 random(20261228);
    int fresh = 0;
    int withConflicts = 0;
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    // Replacements for the two leading spaces that every line gets below. The first one equals
    // them, so an edit that draws it leaves the line unchanged.
    const std::u16string indents[] = {u"  ", u"    ", u"\t", u"   "};
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        Triple t = RandomTriple(random, fresh);
        for (Text* file : {&t.left, &t.middle, &t.right}) {
            for (std::u16string& line : *file) {
                // All three files get the same indentation, so at this point it adds no difference
                // between them.
                line = u"  " + line;
            }
        }
        // Hidden edits of the same middle line come out alike on both sides when the choice is shared.
        std::map<std::u16string, std::u16string> shared;
        // Left goes first, so that the map already holds left's edits when right looks up the same
        // line.
        for (Text* side : {&t.left, &t.right}) {
            for (std::u16string& line : *side) {
                if (!chance(15)) {
                    continue;
                }
                std::u16string edited = line;
                if (chance(50)) {
                    // substr(2) takes off the two spaces added above before the new indentation
                    // goes in front.
                    edited = indents[random() % 4] + line.substr(2);
                } else {
                    // Goes in before the last character, turning "\n" into "\r\n". This relies on
                    // every line still ending in "\n" here; a final ending is only dropped after
                    // the loop over the lines.
                    edited.insert(edited.size() - 1, u"\r");
                }
                // The lookup uses the line as it was before the edit. In the other half of the
                // cases right keeps its own edit, so both like and unlike hidden edits of a line
                // occur.
                if (side == &t.right && shared.count(line) != 0 && chance(50)) {
                    edited = shared[line];
                }
                // Must come before the line is overwritten, because the unedited text is the key.
                shared[line] = edited;
                line = edited;
            }
            if (!side->empty() && chance(10)) {
                std::u16string& last = side->back();
                // Cuts off the whole ending, whether "\n" or "\r\n". The line always has visible
                // characters, so the search finds one and the erase begins right behind it.
                last.erase(last.find_last_not_of(u"\r\n") + 1);
            }
        }
        const std::string left = dir.Write("left", Utf8(t.left)).string();
        const std::string middle = dir.Write("base", Utf8(t.middle)).string();
        const std::string right = dir.Write("right", Utf8(t.right)).string();
        const std::string output = (dir / "merged").string();
        auto engine = Compared(t, TextOptionCollapseWhitespace | TextOptionIgnoreLineEndings);
        Merged merged = MergeCompared(*engine);
        withConflicts += merged.conflicts > 0 ? 1 : 0;
        int git = RunTool({"/usr/bin/git", "merge-file", "-p", left, middle, right}, output, dir);
        // No labels are passed to git here, so texts are compared only below, for clean merges,
        // where no markers appear.
        EXPECT_EQ(merged.conflicts > 0, git > 0) << Describe(merged.regions);
        if (git == 0) {
            EXPECT_EQ(MergedText(t, merged.regions, false), TempDir::Read(output))
                << Describe(merged.regions);
        }
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_GT(withConflicts, 50);
}

// The changes shown stay as the options say: re-indentation hidden from the pair's changes and from the
// shown regions is still a region for merging.
TEST(MergeChangeRegionsTest, ShownRegionsLeaveOutWhatTheOptionsHide) {
    const Triple text{LinesOf("int f(void)\n{\n    if(a)\n        b();\n    return 0;\n}\n"),
                      LinesOf("int f(void)\n{\n  if(a)\n    b();\n  return 0;\n}\n"),
                      LinesOf("int g(void)\n{\n  if(a)\n    b();\n  return 0;\n}\n")};
    auto engine = Compared(text, TextOptionCollapseWhitespace | TextOptionIgnoreLineEndings);
    // In the first pair only the indentation differs, which the options hide, so no record may
    // show a change.
    for (const ChangeRecord& record : engine->changes[0]) {
        EXPECT_EQ(record.GetBlockState(), DiffConstants::Unchanged);
    }
    Merged shown;
    MergeChangeRegions(*engine, shown.conflicts, shown.regions, false, RegionLines::Shown);
    // Only right's new first line is shown.
    EXPECT_EQ(Describe(shown.regions), Describe({TwoWay(2, 0, 1, 0, 1)}));
    Merged all = MergeCompared(*engine);
    EXPECT_EQ(Describe(all.regions), Describe({TwoWay(2, 0, 1, 0, 1), TwoWay(0, 2, 3, 2, 3)}));
}

// What ignore expressions and ignored columns hide is an edit for merging too: taken from the one side
// that made it, a conflict where both sides made it differently.
TEST(MergeChangeRegionsTest, EditsTheIgnoreRulesHideAreKeptToo) {
    const Text middle = Middle(8);
    // One line serves both kinds of rule: the expression hides "id=7", and the column range hides
    // the "ab" at the front.
    const Text base = Replace(middle, 5, 6, {u"ab-id=7 x\n"});
    struct Case {
        const char* name;
        bool expression;
        Text left;
        Text right;
        std::string regions;
    };
    const Case cases[] = {
        {"an ignored number on one side", true, Replace(base, 5, 6, {u"ab-id=8 x\n"}),
         Replace(base, 1, 2, {u"R\n"}), Describe({TwoWay(2, 1, 1, 1, 1), TwoWay(0, 5, 1, 5, 1)})},
        {"ignored numbers on both sides", true, Replace(base, 5, 6, {u"ab-id=8 x\n"}),
         Replace(base, 5, 6, {u"ab-id=9 x\n"}), Describe({ThreeWay(5, 5, 5, 6, 6, 6)})},
        {"ignored columns on one side", false, base, Replace(base, 5, 6, {u"cd-id=7 x\n"}),
         Describe({TwoWay(2, 5, 1, 5, 1)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiffTextLines engine(0);
        if (c.expression) {
            // The rules belong to the engine's options and must be set before RunComparison.
            engine.options->ignoreExpressions->push_back(
                Expression(std::make_shared<RegularExpr>(u"id=[0-9]", RegexSyntaxPerl), {true}));
        } else {
            engine.options->columnRanges = {{0, 2}};
        }
        engine.lines[0] = ToLines(c.left);
        engine.lines[1] = ToLines(base);
        engine.lines[2] = ToLines(c.right);
        engine.RunComparison();
        Merged merged = MergeCompared(engine);
        EXPECT_EQ(Describe(merged.regions), c.regions);
        Merged shown;
        // The same engine is merged a second time with the shown lines only, so any difference
        // comes from the argument and not from another comparison.
        MergeChangeRegions(engine, shown.conflicts, shown.regions, false, RegionLines::Shown);
        EXPECT_NE(Describe(shown.regions), c.regions) << "the rules hide the edit from the shown regions";
    }
}

TEST(SplitUnchangedAtDifferencesTest, RunsOfDifferingLinesBecomeChanges) {
    using D = DiffConstants;
    const LineChunkList first = ToLines({u"a\n", u"  b\n", u"c\r\n", u"d\n", u"e\n", u"f"});
    const LineChunkList second = ToLines({u"a\n", u"    b\n", u"c\n", u"d\n", u"X\n", u"e\n", u"f\n"});
    const ChangeList list = {ChangeRecord(0, 0, 4, 4, D::Unchanged), ChangeRecord(4, 4, 0, 1, D::Inserted),
                             ChangeRecord(4, 5, 2, 2, D::Unchanged)};
    const ChangeList expected = {
        ChangeRecord(0, 0, 1, 1, D::Unchanged), ChangeRecord(1, 1, 2, 2, D::Changed),
        ChangeRecord(3, 3, 1, 1, D::Unchanged), ChangeRecord(4, 4, 0, 1, D::Inserted),
        ChangeRecord(4, 5, 1, 1, D::Unchanged), ChangeRecord(5, 6, 1, 1, D::Changed)};
    EXPECT_EQ(SplitUnchangedAtDifferences(list, first, second), expected);
    // An unchanged record of unequal sides cannot be split line by line: it is a change whole.
    const ChangeList uneven = {ChangeRecord(0, 0, 2, 3, D::Unchanged)};
    EXPECT_EQ(SplitUnchangedAtDifferences(uneven, first, second),
              (ChangeList{ChangeRecord(0, 0, 2, 3, D::Changed)}));
}

// With shiftMiddle each region's middle position is where it begins in the middle file once every
// two-way region has been taken in and the conflicts left as they are.
TEST(MergeChangeRegionsTest, ShiftedPositionsPointIntoThePartlyMergedMiddle) {
    std::mt19937 random(77);
    int fresh = 0;
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        Triple t = RandomTriple(random, fresh);
        Merged plain = Merge(t);
        Merged shifted = Merge(t, true);
        // Both lists are read with the same index below, so they must be equally long.
        ASSERT_EQ(plain.regions.size(), shifted.regions.size());
        // The middle file with the regions so far taken in, rebuilt line by line. Its length is
        // the position at which the next region should begin.
        Text partly;
        uint64_t middle = 0;
        for (size_t k = 0; k < plain.regions.size(); ++k) {
            const ChangeRegion& r = plain.regions[k];
            const ChangeRegion& s = shifted.regions[k];
            bool twoWay = r.regionKind == ChangeRegion::TwoWay;
            uint64_t start = twoWay ? r.middleStart : r.regionStart[1];
            uint64_t end = twoWay ? r.middleStart + r.middleCount : r.regionEnd[1];
            Append(partly, t.middle, middle, start);
            EXPECT_EQ(twoWay ? s.middleStart : s.regionStart[1], partly.size());
            if (twoWay) {
                Append(partly, r.side == 0 ? t.left : t.right, r.sideStart, r.sideStart + r.sideCount);
            } else {
                // A conflict keeps its middle lines, so its shifted end lies as many lines after
                // its start as the unshifted one does.
                Append(partly, t.middle, start, end);
                EXPECT_EQ(s.regionEnd[1], partly.size());
            }
            middle = end;
        }
    }
}

// Uses the form that takes the middle file's line count, which tells it how many middle lines the
// spans have to cover.
std::vector<Span> CollectSpans(uint64_t middleTotal, const ChangeList& a, const ChangeList& b) {
    std::vector<Span> spans;
    ForEachChangeRegionPair(middleTotal, a, b, [&spans](Span span) { spans.push_back(span); });
    return spans;
}

TEST(ForEachChangeRegionPairTest, SpansOfSmallTriples) {
    using D = DiffConstants;
    const Text middle = Middle(4);
    struct Case {
        const char* name;
        Triple triple;
        std::vector<Span> spans;
    };
    const Case cases[] = {
        {"nothing changed", {middle, middle, middle}, {Span(0, 0, 0, 4, 4, 4, D::Unchanged, D::Unchanged)}},
        // A block only in file 0 and one only in file 2 at the same place: a span of their own first.
        {"removed and inserted at one place",
         {Replace(middle, 2, 2, Words(u"L1 L2")), middle, Replace(middle, 2, 2, Words(u"R1"))},
         {Span(0, 0, 0, 2, 2, 2, D::Unchanged, D::Unchanged), Span(2, 2, 2, 2, 0, 1, D::Removed, D::Inserted),
          Span(4, 2, 3, 2, 2, 2, D::Unchanged, D::Unchanged)}},
        {"middle line removed on the right",
         {middle, middle, Replace(middle, 1, 2, {})},
         {Span(0, 0, 0, 1, 1, 1, D::Unchanged, D::Unchanged),
          Span(1, 1, 1, 1, 1, 0, D::Unchanged, D::Removed),
          Span(2, 2, 1, 2, 2, 2, D::Unchanged, D::Unchanged)}},
        {"changes of different sizes",
         {Replace(middle, 1, 2, Words(u"A B C")), middle, Replace(middle, 1, 3, Words(u"X"))},
         {Span(0, 0, 0, 1, 1, 1, D::Unchanged, D::Unchanged), Span(1, 1, 1, 3, 1, 1, D::Changed, D::Changed),
          Span(4, 2, 2, 1, 1, 0, D::Unchanged, D::Removed),
          Span(5, 3, 2, 1, 1, 1, D::Unchanged, D::Unchanged)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Span> spans =
            CollectSpans(c.triple.middle.size(), PairChanges(c.triple.left, c.triple.middle),
                         PairChanges(c.triple.middle, c.triple.right));
        // Stops the test on a mismatch, since the loop reads the expected spans by the same index.
        ASSERT_EQ(spans.size(), c.spans.size());
        for (size_t k = 0; k < spans.size(); ++k) {
            EXPECT_EQ(spans[k], c.spans[k]) << "span " << k;
        }
    }
}

// On random triples the spans tile all three files in order, and a span unchanged against a neighbour
// holds the same lines as the middle file.
TEST(ForEachChangeRegionPairTest, SpansTileAndAlignTheFiles) {
    std::mt19937 random(4242);
    int fresh = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        Triple t = RandomTriple(random, fresh);
        auto engine = Compared(t);
        const ChangeList& a = engine->changes[0];
        const ChangeList& b = engine->changes[1];
        std::vector<Span> spans;
        ForEachChangeRegionPair(*engine, a, b, [&spans](Span span) { spans.push_back(span); });
        // The line at which the next span must begin in each file. Comparing the starts with these
        // shows that nothing is skipped or covered twice.
        uint64_t left = 0;
        uint64_t middle = 0;
        uint64_t right = 0;
        for (const Span& span : spans) {
            ASSERT_EQ(span.leftStart, left);
            ASSERT_EQ(span.middleStart, middle);
            ASSERT_EQ(span.rightStart, right);
            // A span without any lines would not move the walk forward, so none may be reported.
            ASSERT_GT(span.leftCount + span.middleCount + span.rightCount, 0u);
            if (span.leftState == DiffConstants::Unchanged) {
                ASSERT_EQ(span.leftCount, span.middleCount);
                for (uint64_t k = 0; k < span.leftCount; ++k) {
                    EXPECT_EQ(t.left[left + k], t.middle[middle + k]);
                }
            }
            if (span.rightState == DiffConstants::Unchanged) {
                ASSERT_EQ(span.rightCount, span.middleCount);
                for (uint64_t k = 0; k < span.rightCount; ++k) {
                    EXPECT_EQ(t.right[right + k], t.middle[middle + k]);
                }
            }
            // The middle is the second file of the first pair and the first file of the second.
            // Lines that only left has are therefore Removed, while lines that only right has are
            // Inserted.
            if (span.middleCount == 0) {
                EXPECT_TRUE(span.leftCount == 0 || span.leftState == DiffConstants::Removed);
                EXPECT_TRUE(span.rightCount == 0 || span.rightState == DiffConstants::Inserted);
            }
            left += span.leftCount;
            middle += span.middleCount;
            right += span.rightCount;
        }
        // Catches spans that stop too early, which the checks on the starts alone would not
        // notice.
        EXPECT_EQ(left, t.left.size());
        EXPECT_EQ(middle, t.middle.size());
        EXPECT_EQ(right, t.right.size());
    }
}

TEST(ForEachChangeRegionPairTest, EmptyCallbackIsRefused) {
    // The list covers all four lines, so there is a span to report and the empty function matters.
    ChangeList list = {ChangeRecord(0, 0, 4, 4, DiffConstants::Unchanged)};
    EXPECT_THROW(ForEachChangeRegionPair(4, list, list, std::function<void(Span)>()), std::bad_function_call);
}

// Lists that do not tile their files end in an exception or in a bounded number of spans: never a hang.
TEST(ForEachChangeRegionPairTest, ListsThatDoNotTileNeverHang) {
    const struct {
        uint64_t middleTotal;
        ChangeList a;
        ChangeList b;
    } cases[] = {
        {4,
         {ChangeRecord(0, 5, 2, 2, DiffConstants::Unchanged)},
         {ChangeRecord(0, 0, 4, 4, DiffConstants::Unchanged)}},
        {4, {ChangeRecord(3, 0, 1, 1, DiffConstants::Removed)}, {}},
        {2, {ChangeRecord(0, 0, 4, 4, DiffConstants::Unchanged)}, {}},
        {0,
         {ChangeRecord(0, 0, 0, 0, DiffConstants::Changed), ChangeRecord(7, 7, 0, 0, DiffConstants::Changed)},
         {ChangeRecord(2, 2, 1, 1, DiffConstants::Inserted)}},
        {9, {}, {ChangeRecord(4, 0, 1, 1, DiffConstants::Unchanged)}},
    };
    for (const auto& c : cases) {
        int calls = 0;
        try {
            ForEachChangeRegionPair(c.middleTotal, c.a, c.b, [&calls](Span) {
                // The limit turns an endless walk into a failure. The exception is not of the type
                // caught below, so it leaves the test body and fails the test instead of hanging
                // it.
                if (++calls > 1000) {
                    throw std::runtime_error("no end");
                }
            });
        } catch (const std::invalid_argument&) {
        }
        EXPECT_LE(calls, 1000);
    }
}

// Puts the language strings in place before each test and takes them away afterwards, so that
// later tests do not run with them.
class WriteTextWithLineEndingTest : public ::testing::Test {
protected:
    void SetUp() override { ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057)); }
    void TearDown() override { ondrix::base::SetCurrentResourceModule(nullptr); }
};

// Writes the low byte of each unit first. It works without the product's encodings, so the
// expected bytes are found independently.
std::vector<uint8_t> Utf16Le(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// Treats each UTF-16 unit as a whole character, which holds only for text without surrogate pairs,
// such as the lines used here. The accented letter U+00E9 becomes 00 00 00 E9.
std::vector<uint8_t> Utf32Be(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.insert(bytes.end(), {0, 0, static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c & 0xFF)});
    }
    return bytes;
}

std::vector<uint8_t> Utf8Bytes(const std::u16string& text) {
    std::string utf8 = ondrix::platform::Utf16ToUtf8(text);
    return std::vector<uint8_t>(utf8.begin(), utf8.end());
}

TEST_F(WriteTextWithLineEndingTest, EndingsByStyleInTheFilesOwnUnits) {
    struct Case {
        std::u16string line;
        int32_t style;
        std::u16string written;
    };
    // A fixed style replaces the line's ending, while LineEndingAsIs keeps it. A line without an
    // ending gets none under any style, so the last line of a file does not gain one.
    const Case cases[] = {
        {u"ab\u00e9\r\n", LineEndingCr, u"ab\u00e9\r"},
        {u"ab\u00e9\r\n", LineEndingAsIs, u"ab\u00e9\r\n"},
        {u"ab\u00e9\r\n", LineEndingLf, u"ab\u00e9\n"},
        {u"ab\u00e9\r\n", LineEndingCrLf, u"ab\u00e9\r\n"},
        {u"x\n", LineEndingCrLf, u"x\r\n"},
        {u"x\n", LineEndingAsIs, u"x\n"},
        {u"x\r", LineEndingAsIs, u"x\r"},
        {u"x\r", LineEndingLf, u"x\n"},
        {u"last", LineEndingCrLf, u"last"},
        {u"last", LineEndingAsIs, u"last"},
        {u"\r\n", LineEndingCr, u"\r"},
        {u"", LineEndingLf, u""},
    };
    // Units of one, two and four bytes, so that an ending written as plain single bytes would show
    // up in the wider encodings.
    const struct {
        uint32_t codePage;
        std::vector<uint8_t> (*encode)(const std::u16string&);
    } encodings[] = {{65001, Utf8Bytes}, {1200, Utf16Le}, {12001, Utf32Be}};
    for (const auto& encoding : encodings) {
        auto charset = GetEncoding(encoding.codePage, false);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << encoding.codePage << " style " << c.style << " line "
                                            << ondrix::platform::Utf16ToUtf8(c.line));
            Line line(c.line, EndingLength(c.line));
            auto stream = ondrix::platform::ComPtr<konfa::testing::ScriptedStream>(
                new konfa::testing::ScriptedStream({}));
            {
                CBufferedFileWriter writer(stream.Get(), u"out");
                WriteTextWithLineEnding(writer, line.text.data(), line.text.size(), line.GetContentLength(),
                                        c.style, *charset);
                // The writer buffers its output, so it has to be flushed before the stream's bytes
                // are compared.
                writer.Flush();
            }
            EXPECT_EQ(stream->writtenBytes, encoding.encode(c.written));
        }
    }
}

TEST_F(WriteTextWithLineEndingTest, BadArgumentsWriteNothing) {
    auto charset = GetEncoding(65001, false);
    auto stream =
        ondrix::platform::ComPtr<konfa::testing::ScriptedStream>(new konfa::testing::ScriptedStream({}));
    {
        CBufferedFileWriter writer(stream.Get(), u"out");
        // The first two calls pass a style outside the accepted values, on either side of the
        // range. The third claims 3 characters of content in a line of 2.
        EXPECT_THROW(WriteTextWithLineEnding(writer, u"ab\n", 3, 2, 4, *charset), std::invalid_argument);
        EXPECT_THROW(WriteTextWithLineEnding(writer, u"ab\n", 3, 2, -1, *charset), std::invalid_argument);
        EXPECT_THROW(WriteTextWithLineEnding(writer, u"ab\n", 2, 3, 0, *charset), std::invalid_argument);
        // Flushed even though nothing is expected, since bytes left in the buffer by a refused
        // call would otherwise go unnoticed.
        writer.Flush();
    }
    EXPECT_TRUE(stream->writtenBytes.empty());
}

} // namespace
