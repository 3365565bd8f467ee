// One region of the middle file of a three-file comparison, as merged from both pairs' change lists.
#pragma once

#include "engine/EngineBase.h"
#include "engine/rules/ColumnRanges.h"
#include "engine/rules/Expression.h"
#include "engine/text/LineStore.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ondrix::konfa::engine {
class DiffTextLines;
}

namespace ondrix::konfa {

class CBufferedFileWriter;
class CharacterEncoding;

// One region of the middle file of a three-file comparison, as merged from both pairs' change lists.
// A two-way region is a change between the middle file and one outer file (side 0 or 2); a three-way
// region is a conflict, with its lines in all three files. The fields of the other variant hold all ones.
struct ChangeRegion {
    static constexpr int32_t TwoWay = 0;
    static constexpr int32_t ThreeWay = 1;
    static constexpr uint64_t Unused = ~uint64_t(0);

    int32_t regionKind = TwoWay;
    int32_t side = 0; // two-way: 0 or 2; three-way: -1
    uint64_t sideStart = Unused;
    uint64_t sideCount = Unused;
    uint64_t middleStart = Unused;
    uint64_t middleCount = Unused;
    uint64_t regionStart[3] = {Unused, Unused, Unused}; // files 0, 1, 2
    uint64_t regionEnd[3] = {Unused, Unused, Unused};   // one past the last line

    static ChangeRegion MakeTwoWay(int32_t side, uint64_t sideStart, uint64_t sideCount, uint64_t middleStart,
                                   uint64_t middleCount);
    static ChangeRegion MakeThreeWay(const uint64_t (&start)[3], const uint64_t (&end)[3]);

    bool operator==(const ChangeRegion& other) const;
};

// One aligned piece of the three files: where it starts and how many lines it has in each, and its
// state between file 0 and file 1 (left) and between file 1 and file 2 (right).
class Span {
public:
    Span() = default;
    Span(uint64_t leftStart, uint64_t middleStart, uint64_t rightStart, uint64_t leftCount,
         uint64_t middleCount, uint64_t rightCount, engine::LineState leftState, engine::LineState rightState)
        : leftStart(leftStart), middleStart(middleStart), rightStart(rightStart), leftCount(leftCount),
          middleCount(middleCount), rightCount(rightCount), leftState(leftState), rightState(rightState) {}

    bool operator==(const Span& other) const = default;

    uint64_t leftStart = 0;
    uint64_t middleStart = 0;
    uint64_t rightStart = 0;
    uint64_t leftCount = 0;
    uint64_t middleCount = 0;
    uint64_t rightCount = 0;
    int32_t leftState = engine::DiffConstants::Unchanged;
    int32_t rightState = engine::DiffConstants::Unchanged;
};

// How MergeChangeRegions decides that both outer files made the same change. With
// relaxConflictDetection 0 (the setting's default) lines are the same when their texts are equal, line
// endings included unless withLineEndings is off; otherwise their reduced texts under the engine's option
// flags, ignore expressions and column ranges must be equal, as the line matching compares them.
struct ConflictLineRules {
    int32_t relaxConflictDetection = 0;
    uint32_t optionFlags = 0;
    const engine::ExpressionList* ignoreExpressions = nullptr; // null: none
    const engine::ColumnRangeList* columnRanges = nullptr;     // null: none
    bool withLineEndings = true;
};

// Which differences of lines the regions of a three-file engine take in.
enum class RegionLines {
    // Every difference of text and line ending, also those the comparison's options, ignore expressions
    // and column ranges hide: what a merge that writes files takes, so that no edit of a side is lost.
    AllDifferences,
    // Only the changes the comparison shows: what the counts of shown changes are made of.
    Shown,
};

// The pair's change list with every unchanged record split where the lines it pairs differ in their
// texts or line endings (the comparison's options hid the difference): each run of such lines becomes a
// changed record of its own. An unchanged record whose two sides differ in length becomes a changed
// record whole. first and second are the pair's files; the other records are copied as they are.
engine::ChangeList SplitUnchangedAtDifferences(const engine::ChangeList& list,
                                               const engine::LineChunkList& first,
                                               const engine::LineChunkList& second);

// Merges list A (file 0 against the middle file 1) and list B (file 1 against file 2) into regions of the
// middle file, appended to `out`; conflictCount is set to the number of three-way regions. Unchanged
// records take no part and the lists are not changed. Blocks that overlap or touch on the middle file
// form one group; a group whose outer texts are the same becomes a two-way region of side 0, any other
// a conflict. Both outer ranges of a group span its whole middle range (a side's unchanged lines inside
// the group included), so taking either side of a region gives that file's text for it.
// With shiftMiddle the middle positions count lines of the middle file as it would be after every
// earlier two-way region had been taken into it. Records that point past the files end in
// std::out_of_range (lines are read with LineChunkList::At), ranges that cannot fit their files in
// std::invalid_argument.
void MergeChangeRegions(const engine::ChangeList& listA, const engine::ChangeList& listB,
                        const engine::LineChunkList& file0, const engine::LineChunkList& file2,
                        const ConflictLineRules& rules, size_t& conflictCount, std::vector<ChangeRegion>& out,
                        bool shiftMiddle);

// The same over a three-file engine's lists A (pair 0) and B (pair 1) and its files 0 and 2, comparing
// lines by the integer setting RelaxConflictDetection (L258) under the engine's option flags, ignore
// expressions and column ranges. With RegionLines::AllDifferences (for merging and conflict marks) the
// lists are first split at the differences the comparison hides (SplitUnchangedAtDifferences), and
// exact comparison takes line endings in; RegionLines::Shown keeps the lists as the comparison made them
// and compares lines without their endings.
void MergeChangeRegions(const engine::DiffTextLines& engine, size_t& conflictCount,
                        std::vector<ChangeRegion>& out, bool shiftMiddle,
                        RegionLines lines = RegionLines::AllDifferences);

// Walks two change lists that each tile their files (Unchanged records included) and calls the callback
// for each aligned span of the three files, in order. A block only in file 0 (Removed in A) or only in
// file 2 (Inserted in B) becomes a span of its own with no middle lines. middleTotal is the middle
// file's line count. Lists that do not tile raise std::invalid_argument rather than loop; an empty
// callback raises std::bad_function_call when it is called.
void ForEachChangeRegionPair(uint64_t middleTotal, const engine::ChangeList& listA,
                             const engine::ChangeList& listB, const std::function<void(Span)>& callback);
// The same with the middle file's line count taken from the engine.
void ForEachChangeRegionPair(const engine::DiffTextLines& engine, const engine::ChangeList& listA,
                             const engine::ChangeList& listB, const std::function<void(Span)>& callback);

// Line-ending styles of WriteTextWithLineEnding, numbered as the prevailing line ending of a file.
enum LineEndingStyle : int32_t {
    LineEndingCrLf = 0,
    LineEndingCr = 1,
    LineEndingLf = 2,
    LineEndingAsIs = 3,
};

// Writes the line's content (contentLength units of text) through the encoding, then its ending: CR LF,
// CR or LF by style, or the line's own ending characters (text[contentLength, fullLength)) with style 3.
// A line without ending (fullLength equal to contentLength) gets none whatever the style. A style
// outside 0-3 or a content longer than the line raises std::invalid_argument before anything is written.
// readWith is the encoding the line was read with (CharacterEncoding::EncodeAndWrite): bytes that did
// not decode there are written back as they were when the encoding is the same, and refused otherwise.
void WriteTextWithLineEnding(CBufferedFileWriter& writer, const char16_t* text, uint64_t fullLength,
                             uint64_t contentLength, int32_t style, const CharacterEncoding& encoding,
                             const CharacterEncoding* readWith = nullptr);

} // namespace ondrix::konfa
