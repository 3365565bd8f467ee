// One region of the middle file of a three-file comparison, as merged from both pairs' change lists.
#include "engine/text/ChangeRegions.h"

#include "engine/SettingIds.h"
#include "engine/rules/MaskedLine.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/LineReduction.h"
#include "engine/text/TextEngineSettings.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/CharacterEncoding.h"

#include <algorithm>
#include <stdexcept>

namespace ondrix::konfa {

using engine::ChangeList;
using engine::ChangeRecord;
using engine::DiffConstants;
using engine::Line;
using engine::LineChunkList;
using engine::LineState;

// Turns the change lists of the two file pairs into regions of the middle file, walks the same
// lists as aligned spans, and writes single lines with a chosen ending. The engine form of
// MergeChangeRegions gathers the line rules, splits the lists where hidden differences count, and
// hands both to the list form. That one drops unchanged records, groups blocks that meet on the
// middle file, and builds regions through the two factories. ForEachChangeRegionPair instead needs
// the unchanged records, since its lists must tile the files. Both rely on records ordered by
// position, and lists that contradict their files end in exceptions.
ChangeRegion ChangeRegion::MakeTwoWay(int32_t side, uint64_t sideStart, uint64_t sideCount,
                                      uint64_t middleStart, uint64_t middleCount) {
    ChangeRegion region;
    region.regionKind = TwoWay;
    region.side = side;
    region.sideStart = sideStart;
    region.sideCount = sideCount;
    region.middleStart = middleStart;
    region.middleCount = middleCount;
    return region;
}

ChangeRegion ChangeRegion::MakeThreeWay(const uint64_t (&start)[3], const uint64_t (&end)[3]) {
    ChangeRegion region;
    region.regionKind = ThreeWay;
    region.side = -1;
    for (int file = 0; file < 3; ++file) {
        region.regionStart[file] = start[file];
        region.regionEnd[file] = end[file];
    }
    return region;
}

// Compares the fields of both variants whatever the kind. Regions built by the factories leave the
// other variant's fields at Unused, so these never tell two regions of one kind apart.
bool ChangeRegion::operator==(const ChangeRegion& other) const {
    return regionKind == other.regionKind && side == other.side && sideStart == other.sideStart &&
           sideCount == other.sideCount && middleStart == other.middleStart &&
           middleCount == other.middleCount && std::equal(regionStart, regionStart + 3, other.regionStart) &&
           std::equal(regionEnd, regionEnd + 3, other.regionEnd);
}

namespace {

// One past the record's last line on that side; for a side without lines this is its start.
uint64_t EndOnSide(const ChangeRecord& record, int side) {
    return record.start[side] + record.count[side];
}

// Whether line `first` of file 0 and line `second` of file 2 count as the same for a group's outcome.
class LineSameness {
public:
    // Whether masks apply is settled once here. A null list and an empty one both mean no masking.
    explicit LineSameness(const ConflictLineRules& rules)
        : m_rules(rules), m_reduction(rules.optionFlags),
          m_masked((rules.ignoreExpressions && !rules.ignoreExpressions->empty()) ||
                   (rules.columnRanges && !rules.columnRanges->empty())) {}

    // Not const, because the relaxed comparison writes both reduced texts into member buffers that
    // are reused from line to line.
    bool Same(const Line& first, const Line& second) {
        if (m_rules.relaxConflictDetection == 0) {
            if (m_rules.withLineEndings) {
                return first.text.view() == second.text.view();
            }
            // With endings left out, "abc" ending in CR LF equals "abc" ending in LF: both
            // contents are 3 units long. Testing the lengths first lets one length cut both texts.
            uint64_t length = first.GetContentLength();
            return length == second.GetContentLength() &&
                   first.text.view().substr(0, length) == second.text.view().substr(0, length);
        }
        // Reduced as the line matching reduces lines, through the same masks.
        Reduce(first, m_first);
        Reduce(second, m_second);
        return m_first == m_second;
    }

private:
    void Reduce(const Line& line, std::u16string& out) const {
        if (!m_masked) {
            m_reduction.Reduce(line, out);
            return;
        }
        // MaskedLine is given references, so an empty list stands in where a rule pointer is null;
        // the other list may still hold entries.
        static const engine::ExpressionList noExpressions;
        static const engine::ColumnRangeList noColumns;
        engine::MaskedLine masked(m_rules.optionFlags, line,
                                  m_rules.ignoreExpressions ? *m_rules.ignoreExpressions : noExpressions,
                                  m_rules.columnRanges ? *m_rules.columnRanges : noColumns);
        m_reduction.Reduce(masked, out);
    }

    // Held by reference: the rules must outlive this object.
    const ConflictLineRules& m_rules;
    engine::LineReduction m_reduction;
    bool m_masked;
    std::u16string m_first;
    std::u16string m_second;
};

// Without this step nearly everything would merge into one group: in a list that tiles its files
// each unchanged record touches its neighbours, and touching blocks are joined.
ChangeList WithoutUnchanged(const ChangeList& list) {
    ChangeList copy;
    copy.reserve(list.size());
    for (const ChangeRecord& record : list) {
        if (record.GetBlockState() != DiffConstants::Unchanged) {
            copy.push_back(record);
        }
    }
    return copy;
}

[[noreturn]] void ThrowMismatch() {
    throw std::invalid_argument("the change lists do not match their files");
}

// The first line of an outer file aligned with middle line `middle`, which lies at or before the
// record's start on the middle side: between them the outer file and the middle file run in step.
uint64_t AlignBefore(const ChangeRecord& record, int outerSide, int middleSide, uint64_t middle) {
    uint64_t distance = record.start[middleSide] - middle;
    if (distance > record.start[outerSide]) {
        ThrowMismatch();
    }
    return record.start[outerSide] - distance;
}

// The outer file's line aligned with middle line `middle`, at or after the record's end.
uint64_t AlignAfter(const ChangeRecord& record, int outerSide, int middleSide, uint64_t middle) {
    // The subtraction is unsigned and needs middle at or past the record's end. Callers pass a
    // group's end, which is the largest end of its blocks.
    return EndOnSide(record, outerSide) + (middle - EndOnSide(record, middleSide));
}

} // namespace

void MergeChangeRegions(const ChangeList& listA, const ChangeList& listB, const LineChunkList& file0,
                        const LineChunkList& file2, const ConflictLineRules& rules, size_t& conflictCount,
                        std::vector<ChangeRegion>& out, bool shiftMiddle) {
    // The count starts afresh on each call, whereas regions are added behind those already in out.
    conflictCount = 0;
    const ChangeList a = WithoutUnchanged(listA);
    const ChangeList b = WithoutUnchanged(listB);
    LineSameness sameness(rules);
    // Regions that were in out before this call must not be shifted below.
    const size_t firstAppended = out.size();

    // In A the middle file is side 1, in B side 0.
    auto aEnd1 = [](const ChangeRecord& record) { return EndOnSide(record, 1); };
    auto bEnd0 = [](const ChangeRecord& record) { return EndOnSide(record, 0); };

    size_t i = 0;
    size_t j = 0;
    // Each round takes at least one record from a or b, so the loop ends. Both lists must be
    // ordered by middle position.
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size()) {
            const ChangeRecord& first = a[i];
            const ChangeRecord& second = b[j];
            // Both ends count: blocks that only touch overlap.
            if (aEnd1(first) >= second.start[0] && bEnd0(second) >= first.start[1]) {
                // Fields of the packed records are read by value: a reference to one may be misaligned.
                uint64_t middleStart =
                    std::min<uint64_t>(uint64_t{first.start[1]}, uint64_t{second.start[0]});
                // A block of A on middle lines [2, 5) and one of B on [5, 6) touch at 5 and give
                // the group [2, 6). Blocks joined later can only move the end, as the lists are in
                // order.
                uint64_t middleEnd = std::max(aEnd1(first), bEnd0(second));
                // The last block of each list in the group fixes where that outer file's range
                // ends. The pointers stay valid because a and b are const copies.
                const ChangeRecord* lastA = &first;
                const ChangeRecord* lastB = &second;
                ++i;
                ++j;
                // Any block taken in may push the end far enough to reach the next block of the
                // other list, so both lists are tried again after each one. With A at [2, 5) and
                // [8, 9) and B at [4, 8), the group first ends at 8, then takes A's second block
                // and ends at 9.
                for (;;) {
                    if (i < a.size() && aEnd1(a[i]) >= middleStart && a[i].start[1] <= middleEnd) {
                        middleEnd = std::max(middleEnd, aEnd1(a[i]));
                        lastA = &a[i++];
                        continue;
                    }
                    if (j < b.size() && bEnd0(b[j]) >= middleStart && b[j].start[0] <= middleEnd) {
                        middleEnd = std::max(middleEnd, bEnd0(b[j]));
                        lastB = &b[j++];
                        continue;
                    }
                    break;
                }
                // Outside its own blocks an outer file runs in step with the middle file, so its range
                // for the group follows from its first and last block.
                uint64_t leftStart = AlignBefore(first, 0, 1, middleStart);
                // Suppose A pairs file 0 [3, 5) with middle [2, 5), and B pairs middle [5, 6) with
                // file 2 [5, 7). The group is middle [2, 6); file 0 gets [3, 6), one unchanged
                // line after its block, and file 2 gets [2, 7), three unchanged lines before its
                // block.
                uint64_t leftEnd = AlignAfter(*lastA, 0, 1, middleEnd);
                uint64_t rightStart = AlignBefore(second, 1, 0, middleStart);
                uint64_t rightEnd = AlignAfter(*lastB, 1, 0, middleEnd);
                // Must come before the lengths are taken: an inverted range would wrap to a huge
                // unsigned count.
                if (leftEnd < leftStart || rightEnd < rightStart) {
                    ThrowMismatch();
                }
                // Differing lengths settle the matter without reading a line. Two empty ranges
                // count as the same: both sides deleted the group's lines.
                bool same = leftEnd - leftStart == rightEnd - rightStart;
                for (uint64_t k = 0; same && k < leftEnd - leftStart; ++k) {
                    same = sameness.Same(file0.At(leftStart + k), file2.At(rightStart + k));
                }
                if (same) {
                    // File 0 stands for both sides. Under relaxed rules file 2's text may differ
                    // from it in what the reduction ignores.
                    out.push_back(ChangeRegion::MakeTwoWay(0, leftStart, leftEnd - leftStart, middleStart,
                                                           middleEnd - middleStart));
                } else {
                    out.push_back(ChangeRegion::MakeThreeWay({leftStart, middleStart, rightStart},
                                                             {leftEnd, middleEnd, rightEnd}));
                    ++conflictCount;
                }
                continue;
            }
            // Blocks with equal starts were grouped above, so here one block lies wholly before
            // the other. Taking the earlier one keeps the regions in middle order.
            if (second.start[0] <= first.start[1]) {
                // In B the middle file is side 0 and file 2 is side 1, so the indices are the
                // reverse of those used for A.
                out.push_back(ChangeRegion::MakeTwoWay(2, second.start[1], second.count[1], second.start[0],
                                                       second.count[0]));
                ++j;
            } else {
                out.push_back(ChangeRegion::MakeTwoWay(0, first.start[0], first.count[0], first.start[1],
                                                       first.count[1]));
                ++i;
            }
        } else if (i < a.size()) {
            // With B used up nothing is left to overlap, so each remaining block of A becomes a
            // region by itself.
            const ChangeRecord& first = a[i++];
            out.push_back(
                ChangeRegion::MakeTwoWay(0, first.start[0], first.count[0], first.start[1], first.count[1]));
        } else {
            const ChangeRecord& second = b[j++];
            out.push_back(ChangeRegion::MakeTwoWay(2, second.start[1], second.count[1], second.start[0],
                                                   second.count[0]));
        }
    }

    if (shiftMiddle) {
        // Unsigned arithmetic wraps, so a shrinking region's negative difference adds correctly.
        uint64_t difference = 0;
        for (size_t k = firstAppended; k < out.size(); ++k) {
            ChangeRegion& region = out[k];
            if (region.regionKind == ChangeRegion::TwoWay) {
                region.middleStart += difference;
                // Added only after the region's own start has moved, so it affects later regions
                // alone. Replacing 2 middle lines by 5 moves a later start of 10 to 13; deleting 2
                // lines moves it to 8.
                difference += region.sideCount - region.middleCount;
            } else {
                // A conflict is moved by the regions before it but adds nothing to the difference,
                // as neither side has been taken for it. Its outer ranges stay as they are.
                region.regionStart[1] += difference;
                region.regionEnd[1] += difference;
            }
        }
    }
}

ChangeList SplitUnchangedAtDifferences(const ChangeList& list, const LineChunkList& first,
                                       const LineChunkList& second) {
    ChangeList split;
    split.reserve(list.size());
    for (const ChangeRecord& record : list) {
        if (record.GetBlockState() != DiffConstants::Unchanged) {
            split.push_back(record);
            continue;
        }
        const uint64_t start0 = record.start[0];
        const uint64_t start1 = record.start[1];
        const uint64_t count = record.count[0];
        // Sides of unequal length cannot be paired line by line, so no runs are looked for.
        if (count != record.count[1]) {
            // The braces copy the count into a temporary, because emplace_back takes references
            // and a packed field may be misaligned.
            split.emplace_back(start0, start1, count, uint64_t{record.count[1]}, DiffConstants::Changed);
            continue;
        }
        // Runs of lines alike and of lines that differ, in turn.
        uint64_t runStart = 0;
        bool runDiffers = false;
        // Runs one step past the last line so that the final run is emitted too; no line is read
        // at k == count. With 5 lines of which 2 and 3 differ, this yields [0, 2) unchanged, [2,
        // 4) changed and [4, 5) unchanged.
        for (uint64_t k = 0; k <= count; ++k) {
            const bool differs =
                k < count && first.At(start0 + k).text.view() != second.At(start1 + k).text.view();
            // At k == runStart the line sets the kind of the first run; after that a line stays in
            // the run while its kind matches.
            if (k < count && (k == runStart || differs == runDiffers)) {
                runDiffers = differs;
                continue;
            }
            // False only for a record without lines, which therefore leaves nothing in the result.
            if (k > runStart) {
                split.emplace_back(start0 + runStart, start1 + runStart, k - runStart, k - runStart,
                                   runDiffers ? DiffConstants::Changed : DiffConstants::Unchanged);
            }
            runStart = k;
            runDiffers = differs;
        }
    }
    return split;
}

void MergeChangeRegions(const engine::DiffTextLines& engine, size_t& conflictCount,
                        std::vector<ChangeRegion>& out, bool shiftMiddle, RegionLines lines) {
    ConflictLineRules rules;
    rules.relaxConflictDetection = engine::ReadIntegerSetting(longsetting::kRelaxConflictDetection);
    rules.optionFlags = engine.optionFlags;
    // Both lists are borrowed from the engine's options, which must stay in place until the merge
    // returns.
    rules.ignoreExpressions = engine.options->ignoreExpressions.get();
    rules.columnRanges = &engine.options->columnRanges;
    if (lines == RegionLines::Shown) {
        // Has an effect only while relaxConflictDetection is 0; the relaxed comparison does not
        // look at it.
        rules.withLineEndings = false;
        MergeChangeRegions(engine.changes[0], engine.changes[1], engine.lines[0], engine.lines[2], rules,
                           conflictCount, out, shiftMiddle);
        return;
    }
    const ChangeList a = SplitUnchangedAtDifferences(engine.changes[0], engine.lines[0], engine.lines[1]);
    const ChangeList b = SplitUnchangedAtDifferences(engine.changes[1], engine.lines[1], engine.lines[2]);
    MergeChangeRegions(a, b, engine.lines[0], engine.lines[2], rules, conflictCount, out, shiftMiddle);
}

void ForEachChangeRegionPair(const engine::DiffTextLines& engine, const ChangeList& listA,
                             const ChangeList& listB, const std::function<void(Span)>& callback) {
    ForEachChangeRegionPair(engine.lines[1].Size(), listA, listB, callback);
}

void ForEachChangeRegionPair(uint64_t middleTotal, const ChangeList& listA, const ChangeList& listB,
                             const std::function<void(Span)>& callback) {
    // The next line of each file not yet covered by a span. A record can be spread over several
    // spans, so these may stand inside one.
    uint64_t left = 0;
    uint64_t middle = 0;
    uint64_t right = 0;
    size_t i = 0;
    size_t j = 0;
    // Guards the unsigned subtraction: a record ending before the current position shows that the
    // list does not tile its files.
    auto minus = [](uint64_t end, uint64_t position) {
        if (end < position) {
            ThrowMismatch();
        }
        return end - position;
    };
    while (i < listA.size() || j < listB.size()) {
        // Null once that list is used up; the loop condition ensures that at least one of the two
        // is set.
        const ChangeRecord* a = i < listA.size() ? &listA[i] : nullptr;
        const ChangeRecord* b = j < listB.size() ? &listB[j] : nullptr;
        uint64_t leftCount = 0;
        uint64_t middleCount = 0;
        uint64_t rightCount = 0;
        uint64_t leftOnly =
            a && a->GetBlockState() == DiffConstants::Removed ? minus(EndOnSide(*a, 0), left) : 0;
        uint64_t rightOnly =
            b && b->GetBlockState() == DiffConstants::Inserted ? minus(EndOnSide(*b, 1), right) : 0;
        // Blocks without middle lines go out first, and if both sides have one here they share a
        // span. The middle position stays put, so the other records still line up afterwards.
        if (leftOnly != 0 || rightOnly != 0) {
            leftCount = leftOnly;
            rightCount = rightOnly;
        } else {
            // A list that is used up sets no nearer limit than the end of the middle file.
            uint64_t aEnd = a ? EndOnSide(*a, 1) : middleTotal;
            uint64_t bEnd = b ? EndOnSide(*b, 0) : middleTotal;
            // The span ends at the nearer block end, so the record reaching further is cut there
            // and continued in the next round.
            uint64_t m = std::min(aEnd, bEnd);
            middleCount = minus(m, middle);
            if (a) {
                leftCount = minus(EndOnSide(*a, 0), left);
                // A record that is cut pairs its lines one to one, and any surplus waits for its
                // last piece. If A pairs 5 lines with 4 middle lines and B's record ends after 2,
                // the left side gives 2 lines now and 3 in the next piece.
                if (aEnd != m && middleCount < leftCount) {
                    leftCount = middleCount;
                }
            }
            if (b) {
                rightCount = minus(EndOnSide(*b, 1), right);
                if (bEnd != m && middleCount < rightCount) {
                    rightCount = middleCount;
                }
            }
        }
        // A nonzero count implies that the record exists, so the dereference is valid. A side
        // without lines here makes the middle lines inserted as seen from file 0, or removed as
        // seen from file 2. This also happens when a cut record has run out of outer lines.
        LineState leftState = leftCount != 0 ? a->GetBlockState() : DiffConstants::Inserted;
        LineState rightState = rightCount != 0 ? b->GetBlockState() : DiffConstants::Removed;
        callback(Span(left, middle, right, leftCount, middleCount, rightCount, leftState, rightState));
        left += leftCount;
        middle += middleCount;
        right += rightCount;
        bool moved = false;
        // A record is finished only when both of its sides are used up; A and B may both finish in
        // the same round.
        if (a && left == EndOnSide(*a, 0) && middle == EndOnSide(*a, 1)) {
            ++i;
            moved = true;
        }
        if (b && middle == EndOnSide(*b, 0) && right == EndOnSide(*b, 1)) {
            ++j;
            moved = true;
        }
        // Lists that tile their files always move on; any others would repeat the same span forever.
        if (!moved && leftCount == 0 && middleCount == 0 && rightCount == 0) {
            ThrowMismatch();
        }
    }
}

void WriteTextWithLineEnding(CBufferedFileWriter& writer, const char16_t* text, uint64_t fullLength,
                             uint64_t contentLength, int32_t style, const CharacterEncoding& encoding,
                             const CharacterEncoding* readWith) {
    if (style < LineEndingCrLf || style > LineEndingAsIs) {
        throw std::invalid_argument("line-ending style out of range");
    }
    // Also keeps fullLength - contentLength below from wrapping.
    if (contentLength > fullLength) {
        throw std::invalid_argument("line content longer than the line");
    }
    encoding.EncodeAndWrite(writer, text, static_cast<size_t>(contentLength), UnencodableCharacters::Refuse,
                            readWith);
    if (fullLength == contentLength) {
        return;
    }
    switch (style) {
    case LineEndingCrLf:
        // The fixed endings are literals and not units read from the file, so readWith is not
        // passed for them.
        encoding.EncodeAndWrite(writer, u"\r\n", 2);
        break;
    case LineEndingCr:
        encoding.EncodeAndWrite(writer, u"\r", 1);
        break;
    case LineEndingLf:
        encoding.EncodeAndWrite(writer, u"\n", 1);
        break;
    // After the range check only LineEndingAsIs gets here. The line's own ending is text that was
    // read, so it is encoded under the same terms as the content.
    default:
        encoding.EncodeAndWrite(writer, text + contentLength, static_cast<size_t>(fullLength - contentLength),
                                UnencodableCharacters::Refuse, readWith);
        break;
    }
}

} // namespace ondrix::konfa
