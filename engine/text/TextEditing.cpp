// Editing the compared texts after a comparison: typing, merging blocks between sides, swapping sides.
// Every operation keeps each pair's records a partition of both files in order, the lines' states in
// the slots facing each pair in step with the records, and the working synchronisation points at places
// where the records can be cut.

#include "engine/text/DiffTextLines.h"
#include "engine/text/LineReading.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace ondrix::konfa::engine {

namespace {

// A line keeps its state in a pair in stateAgainstNext when its file is the pair's first file, in
// stateAgainstPrevious when it is the second.
constexpr int kFirstFileSlot = 1;
constexpr int kSecondFileSlot = 0;

// The merges' own bookmark: bit 0x10 written under mask 0x7E, so bit 0x01 stays as it is.
constexpr uint8_t kMergeBookmarkType = 0x10;
constexpr uint8_t kMergeBookmarkMask = 0x7E;

// The position in this array is the code of an ending kind: 0 is CR LF, 1 is CR, 2 is LF.
// EndingKindOf returns the same codes, the tallies count under them, and the result of
// GetPrevailingLineEnding is used as an index here, so the order cannot change in one place alone.
constexpr const char16_t* kLineEndings[3] = {u"\r\n", u"\r", u"\n"};

// File 1 is second in pair 0 and first in pair 1, so it uses both slots: slot 0 holds its state
// against file 0, slot 1 its state against file 2.
int SlotOfSide(int sideInPair) {
    return sideInPair == 0 ? kFirstFileSlot : kSecondFileSlot;
}

// The state of lines found only in the other file of the pair than side n.
LineState OnlyInOther(int n) {
    // States read from the pair's first file to its second: what only the first file has is
    // Removed, what only the second has is Inserted. OnlyInOther(n) therefore gives the same state
    // as OnlyIn(1 - n).
    return n == 0 ? DiffConstants::Inserted : DiffConstants::Removed;
}

// The state of lines found only in side n of the pair.
LineState OnlyIn(int n) {
    return n == 0 ? DiffConstants::Removed : DiffConstants::Inserted;
}

void CheckSide(int side) {
    if (side < 0 || side > 2) {
        throw std::out_of_range("index out of range");
    }
}

// Pair p compares file p, its side 0, with file p + 1, its side 1. That is why the code below gets
// a file from pair + side and a side from file - pair.
void CheckPairAndSide(int pair, int side) {
    if (pair < 0 || pair > 1 || side < 0 || side > 1) {
        throw std::out_of_range("index out of range");
    }
}

void SetBothStates(ChangeRecord& record, LineState state) {
    record.SetBlockState(state);
    record.SetReportState(state);
}

// Marks a line in one slot: its 2-bit state first, so that the span list, now redundant, goes.
void MarkLine(Line& line, int slot, LineState state) {
    line.SetState(slot, state);
    line.SetInlineState(slot, state);
}

std::vector<Line> CopyLines(LineChunkList& list, uint64_t first, uint64_t count) {
    std::vector<Line> copies;
    copies.reserve(static_cast<size_t>(count));
    LineIterator it = list.IteratorAt(first);
    for (uint64_t k = 0; k < count; ++k, ++it) {
        copies.push_back(*it);
    }
    return copies;
}

// h * x / f without overflow; f > 0.
uint64_t Scale(uint64_t h, uint64_t x, uint64_t f) {
    // The 128-bit product keeps h * x from wrapping before the division. The result is rounded
    // down, and x == f gives exactly h, so the end of a range maps to the end of its counterpart
    // without a gap.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(h) * x / f);
}

// The tiling after `count` lines were inserted at `position` of side n: the record that takes them grows
// or is split; when none takes them (they follow the side's last line and that line is in an unchanged
// block) a one-sided record after all others covers them.
void InsertIntoRecords(ChangeList& records, int n, uint64_t position, uint64_t count, uint64_t otherSize) {
    const int o = 1 - n;
    // With 10 unchanged lines at 0 on both sides, inserting 2 lines at 4 gives three records: 4
    // unchanged lines at 0, 2 one-sided lines at 4 that face position 4 of the other side, and 6
    // unchanged lines that start at 6 on side n and still at 4 on side o.
    ChangeRecord fresh;
    fresh.count[n] = count;
    SetBothStates(fresh, OnlyIn(n));
    if (records.empty()) {
        records.push_back(fresh);
        return;
    }
    size_t r = 0;
    bool taken = false;
    for (; r < records.size(); ++r) {
        ChangeRecord& record = records[r];
        const uint64_t start = record.start[n];
        const uint64_t length = record.count[n];
        // A record without lines on side n is passed over, so a block found only in the other file
        // does not take the new lines. A position equal to the record's end still counts as
        // touching it.
        if (start > position || length == 0 || start + length < position) {
            continue;
        }
        // A block that already differs may have unequal counts, so it simply grows, whether the
        // lines come at its start, inside it or right after its last line. An unchanged record has
        // to keep equal counts and must be split instead.
        if (record.GetBlockState() != DiffConstants::Unchanged) {
            record.count[n] = length + count;
            taken = true;
            break;
        }
        if (position == start + length) {
            continue; // the next record, which starts here, takes them
        }
        const uint64_t before = position - start;
        const uint64_t otherStart = record.start[o];
        std::vector<ChangeRecord> parts;
        if (before > 0) {
            ChangeRecord head = record;
            head.count[0] = head.count[1] = before;
            parts.push_back(head);
        }
        // The new record covers no lines of side o, but its start there must still be the place
        // between head and tail, or the records would no longer follow each other without gaps.
        fresh.start[n] = position;
        fresh.start[o] = otherStart + before;
        parts.push_back(fresh);
        if (length - before > 0) {
            ChangeRecord tail = record;
            tail.start[n] = position + count;
            tail.start[o] = otherStart + before;
            tail.count[0] = tail.count[1] = length - before;
            parts.push_back(tail);
        }
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(r));
        records.insert(records.begin() + static_cast<std::ptrdiff_t>(r), parts.begin(), parts.end());
        // Leaves r on the last of the parts. The tail already starts at position + count, so the
        // shift below has to begin after it, or the tail would be moved twice.
        r += parts.size() - 1;
        taken = true;
        break;
    }
    if (!taken) {
        fresh.start[n] = position;
        // The record covers no lines on side o, so its start there is that file's end, after
        // everything the other records cover. This is why the caller has to pass the other file's
        // current line count.
        fresh.start[o] = otherSize;
        records.push_back(fresh);
        return;
    }
    for (++r; r < records.size(); ++r) {
        if (records[r].start[n] >= position) {
            records[r].start[n] = records[r].start[n] + count;
        }
    }
}

// The tiling after the lines [position, position + count) of side n were removed. Lines of side o left
// without counterpart are marked one-sided in `otherLines` (slot `otherSlot`), as their records now are.
bool RemoveFromRecords(ChangeList& records, int n, uint64_t position, uint64_t count,
                       LineChunkList& otherLines, int otherSlot) {
    const int o = 1 - n;
    const LineState oneSided = OnlyInOther(n);
    const uint64_t end = position + count;
    auto markOther = [&](uint64_t first, uint64_t lines) {
        // The other file loses no lines here, so the record's numbers for side o can be used
        // directly as positions in it.
        LineIterator it = otherLines.IteratorAt(first);
        for (uint64_t k = 0; k < lines; ++k, ++it) {
            MarkLine(*it, otherSlot, oneSided);
        }
    };
    auto otherOnly = [&](uint64_t otherStart, uint64_t otherCount) {
        ChangeRecord record;
        record.start[n] = position;
        record.start[o] = otherStart;
        record.count[o] = otherCount;
        SetBothStates(record, oneSided);
        markOther(otherStart, otherCount);
        return record;
    };
    ChangeList result;
    // Removing one range adds at most two records: one where an unchanged record is cut at the
    // range's end and one where another is cut at its start, or both when a single record contains
    // the whole range.
    result.reserve(records.size() + 2);
    for (ChangeRecord record : records) {
        const uint64_t s = record.start[n];
        const uint64_t e = s + record.count[n];
        const bool unchanged = record.GetBlockState() == DiffConstants::Unchanged;
        // The cases are tested in order: behind the range, in front of it, wholly inside, sticking
        // out behind, sticking out in front, and containing it. Removing 2 lines at 3 from 10
        // unchanged lines at 0 is the last case: 3 unchanged lines, 2 lines of the other side
        // alone at 3, then 5 unchanged lines at 3 on side n and at 5 on side o.
        if (s >= end) {
            record.start[n] = s - count;
            result.push_back(record);
        } else if (e <= position) {
            result.push_back(record);
        } else if (position <= s && e <= end) {
            // Nothing of side n is left in this record, so whatever it holds on side o faces
            // nothing, even if the block was unchanged before. If side o was empty too, the record
            // now has two zero counts and is dropped after the loop.
            record.start[n] = position;
            record.count[n] = 0;
            SetBothStates(record, oneSided);
            markOther(record.start[o], record.count[o]);
            result.push_back(record);
        } else if (position <= s) { // end < e
            // In an unchanged record line k of one side faces line k of the other, so the other
            // side's lines facing the removed ones are known and go into a record of their own. A
            // changed block has no such pairing: it loses lines on side n alone and keeps its
            // state.
            if (unchanged) {
                result.push_back(otherOnly(record.start[o], end - s));
                record.start[o] = record.start[o] + (end - s);
                record.count[o] = e - end;
            }
            record.start[n] = position;
            record.count[n] = e - end;
            result.push_back(record);
        } else if (e <= end) { // s < position < e
            if (unchanged) {
                record.count[0] = record.count[1] = position - s;
                result.push_back(record);
                result.push_back(otherOnly(record.start[o] + (position - s), e - position));
            } else {
                record.count[n] = position - s;
                result.push_back(record);
            }
        } else { // s < position, end < e
            if (unchanged) {
                const uint64_t otherStart = record.start[o];
                ChangeRecord tail = record;
                record.count[0] = record.count[1] = position - s;
                result.push_back(record);
                result.push_back(otherOnly(otherStart + (position - s), count));
                tail.start[n] = position;
                tail.start[o] = otherStart + (position - s) + count;
                tail.count[0] = tail.count[1] = e - end;
                result.push_back(tail);
            } else {
                record.count[n] = record.count[n] - count;
                result.push_back(record);
            }
        }
    }
    // Records with no lines on either side cover nothing and would only be empty steps for code
    // that walks the blocks. They arise when a block found only on side n is removed completely.
    result.erase(std::remove_if(result.begin(), result.end(),
                                [](const ChangeRecord& r) { return r.count[0] == 0 && r.count[1] == 0; }),
                 result.end());
    const bool changed = result != records;
    records = std::move(result);
    return changed;
}

void SortPoints(SyncPointList& points) {
    std::sort(points.begin(), points.end());
}

// The merges' arguments, checked before anything changes.
struct MergeBlock {
    int pair;
    int k;      // target's side in the pair
    int target; // files
    int source;
    uint64_t i; // target start and count
    uint64_t d;
    uint64_t r; // source start and count
    uint64_t m;

    MergeBlock(const DiffTextLines& engine, const ChangeRecord& block, int pairIndex, int side)
        : pair(pairIndex), k(side) {
        CheckPairAndSide(pairIndex, side);
        // Pair 1 with side 0 makes file 1 the target and file 2 the source; pair 0 with side 1
        // also makes file 1 the target, with file 0 as the source. File 1 is the one target whose
        // change concerns both pairs.
        target = pair + k;
        source = pair + 1 - k;
        i = block.start[k];
        d = block.count[k];
        r = block.start[1 - k];
        m = block.count[1 - k];
        const uint64_t targetSize = engine.lines[static_cast<size_t>(target)].Size();
        const uint64_t sourceSize = engine.lines[static_cast<size_t>(source)].Size();
        // The counts are compared with the room left after the start rather than by adding start
        // and count, because such a sum could wrap and pass the test. A count of 0 at the very end
        // of a file is allowed.
        if (i > targetSize || d > targetSize - i || r > sourceSize || m > sourceSize - r) {
            throw std::out_of_range("array index is out of range");
        }
        // Later steps cast these counts to int32_t for the line delta and the undo data. With both
        // at or below the limit, the difference m - d and the negated d also fit.
        constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
        if (d > limit || m > limit) {
            throw std::out_of_range("index out of range");
        }
    }

    int TargetSlot() const { return SlotOfSide(k); }
    int SourceSlot() const { return SlotOfSide(1 - k); }
    // With the target being file 1, the pair that does not hold the block, and its outer file.
    int OtherPair() const { return 1 - pair; }
    // The outer file is the one that is neither source nor target when file 1 is the target: a
    // merge in pair 0 has file 2 outside, a merge in pair 1 has file 0.
    int OuterFile() const { return pair == 0 ? 2 : 0; }
    // File 1's side in the other pair, its slot facing the outer file, and the outer file's slot facing it.
    int File1SideInOtherPair() const { return OtherPair() == 1 ? 0 : 1; }
    int File1SlotFacingOuter() const { return OuterFile() == 2 ? kFirstFileSlot : kSecondFileSlot; }
    int OuterSlotFacingFile1() const { return OuterFile() == 2 ? kSecondFileSlot : kFirstFileSlot; }
};

// The target-side ranges {first, count} that unchanged records pair with source lines [first, first + count);
// the target is side k of the pair.
std::vector<std::pair<uint64_t, uint64_t>> UnchangedPartners(const ChangeList& records, int k, uint64_t first,
                                                             uint64_t count) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    const uint64_t end = first + count;
    for (const ChangeRecord& record : records) {
        if (record.GetBlockState() != DiffConstants::Unchanged) {
            continue;
        }
        const uint64_t start = record.start[1 - k];
        const uint64_t low = std::max(start, first);
        const uint64_t high = std::min(start + record.count[1 - k], end);
        if (low < high) {
            ranges.emplace_back(record.start[k] + (low - start), high - low);
        }
    }
    return ranges;
}

// The line gets the side's prevailing ending after its content.
void AppendLineEnding(Line& line, const char16_t* ending) {
    // The text is cut at the content length first, so an ending already present is replaced rather
    // than doubled: "ab" followed by LF becomes "ab" followed by CR LF, with content 2 and ending
    // 2.
    std::u16string text(line.text.data(), static_cast<size_t>(line.GetContentLength()));
    const uint64_t content = text.size();
    text += ending;
    line.SetText(text.data(), content, static_cast<unsigned>(text.size() - content));
}

// The merges' common step: source lines copied over target lines; both sides of each copy face each
// other unchanged, the copies get the command's bookmark. `followed`: target lines come after the copies.
void CopyMergedLines(DiffTextLines& engine, int sourceFile, uint64_t sourceFirst, int targetFile,
                     uint64_t targetFirst, uint64_t count, int targetSide, uint8_t bookmarkType,
                     uint8_t bookmarkMask, bool convertLineEndings, bool followed) {
    const int sourceSlot = SlotOfSide(1 - targetSide);
    const int targetSlot = SlotOfSide(targetSide);
    LineIterator from = engine.lines[static_cast<size_t>(sourceFile)].IteratorAt(sourceFirst);
    LineIterator to = engine.lines[static_cast<size_t>(targetFile)].IteratorAt(targetFirst);
    for (uint64_t j = 0; j < count; ++j, ++from, ++to) {
        Line& copy = *to;
        // The target lines must already exist, since they are overwritten in place. The slot
        // facing the source is set below; when the target is file 1, the callers set the slot
        // facing the outer file after this call.
        copy = *from;
        // ConvertLineEnding leaves a line without an ending as it is, so the check for a missing
        // ending on the last copy is needed even when conversion is on.
        if (convertLineEndings) {
            engine.ConvertLineEnding(targetFile, targetFirst + j);
        }
        // A last line without ending that target lines follow would join the next line.
        if (j + 1 == count && followed && copy.GetLineEndingLength() == 0) {
            AppendLineEnding(copy, kLineEndings[engine.GetPrevailingLineEnding(targetFile)]);
        }
        from->SetInlineState(sourceSlot, DiffConstants::Unchanged);
        copy.SetInlineState(targetSlot, DiffConstants::Unchanged);
        from->SetState(sourceSlot, DiffConstants::Unchanged);
        copy.SetState(targetSlot, DiffConstants::Unchanged);
        copy.SetBookmark(bookmarkType, bookmarkMask, copy.GetBookmark().GetComment());
    }
}

// With the target being file 1: the outer file's lines that faced target lines [first, first + count) in
// the other pair are saved for undo and get `state` against file 1.
void MarkOuterLinesFacingFile1(DiffTextLines& engine, const MergeBlock& merge, uint64_t first, uint64_t count,
                               LineState state, DiffTextLines::MergeUndoData& undo) {
    // The range is looked up in the other pair's records, which must still be the ones from before
    // the merge, with first and count in the old numbering. Callers therefore come here before
    // BuildChangeRecords runs for that pair.
    const auto [outerFirst, outerCount] =
        engine.GetCorrespondingRange(merge.OtherPair(), merge.File1SideInOtherPair(), first, count);
    const size_t outerFile = static_cast<size_t>(merge.OuterFile());
    LineChunkList& outer = engine.lines[outerFile];
    undo.firstLine[outerFile] = outerFirst;
    undo.savedLines[outerFile] = CopyLines(outer, outerFirst, outerCount);
    LineIterator outerLine = outer.IteratorAt(outerFirst);
    for (uint64_t j = 0; j < outerCount; ++j, ++outerLine) {
        MarkLine(*outerLine, merge.OuterSlotFacingFile1(), state);
    }
}

// The records of the block's pair, and of the other pair when file 1 changed, are built again from the
// lines' states, and what depends on them follows.
void RebuildAfterMerge(DiffTextLines& engine, const MergeBlock& merge) {
    // Because the records are derived from line states, the callers first write the old records'
    // states to the lines with ApplyChangeStatesToLines and then mark the lines the merge affects.
    // A line left with a stale state would end up in the wrong block.
    if (merge.target == 1) {
        engine.BuildChangeRecords(merge.OtherPair(), engine.GetSyncPoints(merge.OtherPair()));
    }
    engine.BuildChangeRecords(merge.pair, engine.GetSyncPoints(merge.pair));
    engine.IgnoreMatchingChanges(engine.options->ignoreChangesExpression);
    engine.UpdateLineStatistics();
}

} // namespace

// The merges fill in the entries of the files they touch and leave the others alone. An object
// used for a second merge has to be cleared first, or lines saved by the earlier merge could be
// taken for part of the later one.
void DiffTextLines::MergeUndoData::Clear() {
    firstLine = {};
    for (std::vector<Line>& saved : savedLines) {
        saved.clear();
    }
    position = 0;
    lineDelta = 0;
}

// Replaces the text of existing lines without changing their number. The bookmark is set on each
// line passed, even where the text is equal, while the result and the Changed marks depend on the
// text alone. The records are not touched.
bool DiffTextLines::SetLinesText(int side, uint64_t firstLine, const std::vector<std::u16string>& texts,
                                 uint8_t bookmarkType, uint8_t bookmarkMask) {
    CheckSide(side);
    if (texts.empty()) {
        return false;
    }
    LineChunkList& list = lines[static_cast<size_t>(side)];
    if (firstLine > list.Size() || texts.size() > list.Size() - firstLine) {
        throw std::out_of_range("array index is out of range");
    }
    bool changed = false;
    LineTally& tally = m_lineTallies[static_cast<size_t>(side)];
    LineIterator it = list.IteratorAt(firstLine);
    for (const std::u16string& text : texts) {
        Line& line = *it;
        if (line.text.view() != text) {
            // The tally must lose the old text before SetText replaces it, because Remove finds
            // the counts to lower from the line's current length and ending. If that fails, the
            // tally is given up and PublishLineStatistics counts the file again.
            if (tally.valid && !tally.Remove(line)) {
                tally.valid = false;
            }
            const size_t cut = text.find_first_of(u"\r\n");
            uint64_t content = text.size();
            unsigned ending = 0;
            if (cut != std::u16string::npos) {
                content = cut;
                // The first CR or LF ends the content. "ab" with CR LF gives content 2 and ending
                // 2, "ab" with a lone CR gives content 2 and ending 1, and text without either
                // character is all content with ending 0.
                ending = text[cut] == u'\r' && cut + 1 < text.size() && text[cut + 1] == u'\n' ? 2 : 1;
            }
            line.SetText(text.data(), content, ending);
            if (tally.valid) {
                tally.Add(line);
            }
            // File 0 has no previous file and file 2 no next one, so an outer file gets one slot
            // marked and file 1 gets both.
            if (side > 0) {
                line.SetInlineState(0, Changed);
            }
            if (side < 2) {
                line.SetInlineState(1, Changed);
            }
            changed = true;
        }
        line.SetBookmark(bookmarkType, bookmarkMask, line.GetBookmark().GetComment());
        ++it;
    }
    if (changed) {
        for (int f = 0; f < 3; ++f) {
            PublishLineStatistics(f);
        }
    }
    return changed;
}

bool DiffTextLines::InsertLines(int side, uint64_t position, uint64_t count, bool* recordsChanged) {
    CheckSide(side);
    if (recordsChanged != nullptr) {
        *recordsChanged = false;
    }
    if (count == 0) {
        return true;
    }
    LineChunkList& list = lines[static_cast<size_t>(side)];
    list.Insert(position, count, Line());
    // Counted after the insertion, when the new lines exist. SetLinesText can then take these
    // blank lines out of the tally again when it gives them their text.
    TallyLines(side, position, count, true);
    for (int p = 0; p < 2; ++p) {
        // Gives the file's side in pair p. File 1 yields 1 in pair 0 and 0 in pair 1, so both
        // pairs are updated; file 0 yields -1 in pair 1 and file 2 yields 2 in pair 0, and those
        // pairs are skipped.
        const int n = side - p;
        if (n < 0 || n > 1) {
            continue;
        }
        LineStateAccess states(list, SlotOfSide(n));
        for (uint64_t k = 0; k < count; ++k) {
            states.Set(position + k, Changed);
        }
        InsertIntoRecords(changes[static_cast<size_t>(p)], n, position, count,
                          lines[static_cast<size_t>(p + 1 - n)].Size());
        // Lines taken in always grow a record or add one.
        if (recordsChanged != nullptr) {
            *recordsChanged = true;
        }
        SyncPointList& points = options->syncPoints[static_cast<size_t>(p)];
        for (SyncPoint& point : points) {
            uint64_t value = n == 0 ? point.first : point.second;
            // A point exactly at the position stays in front of the new lines, and points behind
            // it move with the lines they stood at. Inserting 3 lines at 10 leaves a point at 10
            // alone and moves one at 11 to 14.
            if (value > position) {
                value += count;
            }
            (n == 0 ? point.first : point.second) = value;
        }
        SyncPointList& user = options->userSyncPoints[static_cast<size_t>(p)];
        user = points;
        SortPoints(user);
    }
    return true;
}

bool DiffTextLines::RemoveLines(int side, uint64_t position, uint64_t count, bool* recordsChanged) {
    CheckSide(side);
    if (recordsChanged != nullptr) {
        *recordsChanged = false;
    }
    if (count == 0) {
        return true;
    }
    // The points as the records were built with them: a removal may bring points that crossed together.
    std::array<SyncPointList, 2> points;
    for (int p = 0; p < 2; ++p) {
        points[static_cast<size_t>(p)] = GetSyncPoints(p);
    }
    // The lines have to be counted out while they still exist. TallyLines checks the range itself,
    // so a range that Remove refuses has not altered the tally by then.
    TallyLines(side, position, count, false);
    lines[static_cast<size_t>(side)].Remove(position, count);
    const uint64_t end = position + count;
    for (int p = 0; p < 2; ++p) {
        const int n = side - p;
        if (n < 0 || n > 1) {
            continue;
        }
        const int o = 1 - n;
        // The lines are already gone from the list here, but the records still use the old
        // numbering, which is what RemoveFromRecords expects. The lines it marks belong to the
        // other file, whose numbering has not moved.
        const bool changed = RemoveFromRecords(changes[static_cast<size_t>(p)], n, position, count,
                                               lines[static_cast<size_t>(p + o)], SlotOfSide(o));
        if (recordsChanged != nullptr && changed) {
            *recordsChanged = true;
        }
        SyncPointList& working = points[static_cast<size_t>(p)];
        for (SyncPoint& point : working) {
            uint64_t value = n == 0 ? point.first : point.second;
            // Removing 5 lines at 10 moves a point at 20 to 15, while points from 10 to 15 all
            // land on 10. Several points may thus coincide on this side.
            if (value > end) {
                value -= count;
            } else if (value >= position) {
                value = position;
            }
            (n == 0 ? point.first : point.second) = value;
        }
        // Moving one side of the points can change their order, so they are sorted before both
        // lists are stored.
        SortPoints(working);
        options->syncPoints[static_cast<size_t>(p)] = working;
        options->userSyncPoints[static_cast<size_t>(p)] = working;
    }
    for (int f = 0; f < 3; ++f) {
        PublishLineStatistics(f);
    }
    return true;
}

// Writes saved lines back over existing ones, one for one. It neither inserts nor removes lines
// and leaves the records alone, so the file must already have its former length around the saved
// range for the positions to fit.
void DiffTextLines::RestoreLines(int side, uint64_t firstLine, const std::vector<Line>& saved) {
    CheckSide(side);
    LineChunkList& list = lines[static_cast<size_t>(side)];
    if (firstLine > list.Size() || saved.size() > list.Size() - firstLine) {
        throw std::out_of_range("array index is out of range");
    }
    if (saved.empty()) {
        return;
    }
    LineTally& tally = m_lineTallies[static_cast<size_t>(side)];
    LineIterator it = list.IteratorAt(firstLine);
    for (const Line& line : saved) {
        // As in SetLinesText, the line about to be overwritten leaves the tally first and the
        // restored one enters it afterwards.
        if (tally.valid && !tally.Remove(*it)) {
            tally.valid = false;
        }
        *it = line;
        if (tally.valid) {
            tally.Add(*it);
        }
        ++it;
    }
    for (int f = 0; f < 3; ++f) {
        PublishLineStatistics(f);
    }
}

namespace {

// 0 for a line ending in CR LF, 1 in CR, 2 in LF; -1 for a line without a counted ending.
int EndingKindOf(const Line& line) {
    const uint64_t content = line.GetContentLength();
    const char16_t* after = line.text.data() + content;
    const unsigned ending = line.GetLineEndingLength();
    // The ending characters are read only when the text is long enough to hold them. A length that
    // does not match the characters found gives -1, and such a line is tallied by its length but
    // under no ending.
    if (ending == 1 && content < line.text.size()) {
        if (after[0] == u'\r') {
            return 1;
        }
        if (after[0] == u'\n') {
            return 2;
        }
    } else if (ending == 2 && content + 2 <= line.text.size() && after[0] == u'\r' && after[1] == u'\n') {
        return 0;
    }
    return -1;
}

} // namespace

void DiffTextLines::LineTally::Clear() {
    valid = false;
    lineCount = 0;
    endings = {};
    longest = 0;
    shortLengths.clear();
    longLengths.clear();
}

// Content lengths below kTableLengths are counted in an array that grows on demand, longer ones in
// a map, so a single huge line does not force a huge array. A line must have the same text at Add
// and at a later Remove, or the counts drift.
void DiffTextLines::LineTally::Add(const Line& line) {
    const int kind = EndingKindOf(line);
    if (kind >= 0) {
        ++endings[static_cast<size_t>(kind)];
    }
    const uint64_t content = line.GetContentLength();
    if (content < kTableLengths) {
        if (content >= shortLengths.size()) {
            shortLengths.resize(static_cast<size_t>(content) + 1);
        }
        ++shortLengths[static_cast<size_t>(content)];
    } else {
        ++longLengths[content];
    }
    longest = std::max(longest, content);
    ++lineCount;
}

// Takes out one line counted earlier. A false result can come after the length count has already
// been lowered, so the tally is then unusable and the caller must mark it invalid; all callers
// here do.
bool DiffTextLines::LineTally::Remove(const Line& line) {
    const int kind = EndingKindOf(line);
    const uint64_t content = line.GetContentLength();
    uint64_t left = 0;
    if (content < kTableLengths) {
        if (content >= shortLengths.size() || shortLengths[static_cast<size_t>(content)] == 0) {
            return false;
        }
        left = --shortLengths[static_cast<size_t>(content)];
    } else {
        const auto found = longLengths.find(content);
        if (found == longLengths.end()) {
            return false;
        }
        left = --found->second;
        if (left == 0) {
            longLengths.erase(found);
        }
    }
    // The tally cannot contain the line if it holds no lines at all or none with this ending.
    // Lowering an unsigned count of 0 would wrap to a huge number.
    if (lineCount == 0 || (kind >= 0 && endings[static_cast<size_t>(kind)] == 0)) {
        return false;
    }
    if (kind >= 0) {
        --endings[static_cast<size_t>(kind)];
    }
    --lineCount;
    // The longest length changes only when the last line of that length goes. With lengths 3 and 7
    // counted once each, removing 7 shrinks the table from 8 entries to 4 and the longest becomes
    // 3.
    if (left == 0 && content == longest) {
        // The map holds only lengths too large for the table, so while it has entries its last key
        // is greater than everything counted there.
        if (!longLengths.empty()) {
            longest = longLengths.rbegin()->first;
        } else {
            size_t length = std::min(shortLengths.size(), static_cast<size_t>(content) + 1);
            while (length > 0 && shortLengths[length - 1] == 0) {
                --length;
            }
            shortLengths.resize(length);
            longest = length == 0 ? 0 : length - 1;
        }
    }
    return true;
}

// Keeps the tally in step with lines added or about to be removed. An invalid tally is left alone,
// since it will be counted afresh when the statistics are published.
void DiffTextLines::TallyLines(int side, uint64_t first, uint64_t count, bool add) {
    LineTally& tally = m_lineTallies[static_cast<size_t>(side)];
    const uint64_t size = lines[static_cast<size_t>(side)].Size();
    // A range beyond the lines is refused by the edit itself, which then changes nothing.
    if (!tally.valid || count == 0 || first > size || count > size - first) {
        return;
    }
    LineIterator it = lines[static_cast<size_t>(side)].IteratorAt(first);
    for (uint64_t k = 0; k < count; ++k, ++it) {
        if (add) {
            tally.Add(*it);
        } else if (!tally.Remove(*it)) {
            tally.valid = false;
            return;
        }
    }
}

// Adds another tally's counts to this one. The valid flag is not combined; TallyOfRange sets it
// once the whole range is counted.
void DiffTextLines::LineTally::Merge(const LineTally& other) {
    for (size_t k = 0; k < endings.size(); ++k) {
        endings[k] += other.endings[k];
    }
    if (shortLengths.size() < other.shortLengths.size()) {
        shortLengths.resize(other.shortLengths.size());
    }
    for (size_t length = 0; length < other.shortLengths.size(); ++length) {
        shortLengths[length] += other.shortLengths[length];
    }
    for (const auto& [length, count] : other.longLengths) {
        longLengths[length] += count;
    }
    longest = std::max(longest, other.longest);
    lineCount += other.lineCount;
}

DiffTextLines::LineTally DiffTextLines::TallyOfRange(int side, uint64_t first, uint64_t end) const {
    const LineChunkList& list = lines[static_cast<size_t>(side)];
    auto count = [&list](uint64_t rangeFirst, uint64_t rangeEnd) {
        LineTally tally;
        for (const auto& entry : list.entries) {
            const auto& chunk = *entry.chunk;
            const uint64_t from = std::clamp(rangeFirst, entry.firstIndex, entry.firstIndex + chunk.Size());
            const uint64_t to = std::clamp(rangeEnd, entry.firstIndex, entry.firstIndex + chunk.Size());
            for (uint64_t i = from; i < to; ++i) {
                tally.Add(chunk[i - entry.firstIndex]);
            }
        }
        return tally;
    };
    LineTally tally;
    end = std::max(first, end);
    // Below two full blocks there is nothing worth dividing, so the range is counted directly, as
    // it also is when parallel tasks are turned off.
    if (!parallelTasks || end - first < 2 * kTallyBlockLines) {
        tally = count(first, end);
    } else {
        // Counts add up and the longest is the longest of the blocks': blocks of lines are counted on
        // parallel tasks and their tallies merged.
        const uint64_t blocks = (end - first + kTallyBlockLines - 1) / kTallyBlockLines;
        std::vector<LineTally> parts(blocks);
        tbb::parallel_for(uint64_t{0}, blocks, [&](uint64_t b) {
            const uint64_t from = first + b * kTallyBlockLines;
            parts[b] = count(from, std::min(end, from + kTallyBlockLines));
        });
        for (const LineTally& part : parts) {
            tally.Merge(part);
        }
    }
    tally.valid = true;
    return tally;
}

void DiffTextLines::TakeReadingTally(int side, const LineReadingCounts& counts) {
    static_assert(LineTally::kTableLengths == LineReadingCounts::kTabledContentLengths,
                  "reading counts the lengths the tally keeps in its table");
    LineTally& tally = m_lineTallies[static_cast<size_t>(side)];
    tally.Clear();
    // Takes over the counts made while the file was read, which saves a second pass over its
    // lines. The longest length comes from the table's size when there are no longer lines, so the
    // table has to end at a length that really occurs.
    tally.lineCount = counts.records;
    tally.endings = counts.lineEndings;
    tally.shortLengths = counts.contentLengths;
    tally.longLengths = counts.longContentLengths;
    if (!tally.longLengths.empty()) {
        tally.longest = tally.longLengths.rbegin()->first;
    } else if (!tally.shortLengths.empty()) {
        tally.longest = tally.shortLengths.size() - 1;
    }
    tally.valid = true;
}

void DiffTextLines::RebuildLineTally(int side) {
    m_lineTallies[static_cast<size_t>(side)] = TallyOfRange(side, 0, lines[static_cast<size_t>(side)].Size());
}

void DiffTextLines::PublishLineStatistics(int side) {
    const size_t f = static_cast<size_t>(side);
    LineTally& tally = m_lineTallies[f];
    // The line count is a cheap check that the tally still belongs to these lines. It catches
    // lines added or removed without tallying, but not texts replaced one for one; code that does
    // that must update, clear or rebuild the tally itself.
    if (!tally.valid || tally.lineCount != lines[f].Size()) {
        RebuildLineTally(side);
    }
    lineEndingCounts[f] = tally.endings;
    longestLine[f] = tally.longest;
}

void DiffTextLines::ForgetLineTally(int side) {
    CheckSide(side);
    m_lineTallies[static_cast<size_t>(side)].Clear();
}

void DiffTextLines::UpdateLineStatistics() {
    for (int f = 0; f < 3; ++f) {
        // The rebuild is unconditional because the merges change lines without updating the
        // tallies. A merge that replaces 3 lines with 3 others keeps the line count, so publishing
        // alone would accept the outdated figures.
        RebuildLineTally(f);
        PublishLineStatistics(f);
    }
}

void DiffTextLines::SetSyncPoints(int pair, const SyncPointList& list) {
    CheckPairAndSide(pair, 0);
    SyncPointList& working = options->syncPoints[static_cast<size_t>(pair)];
    // The caller may pass the working list itself, in which case there is nothing to copy and
    // sorting it in place is enough.
    if (&list != &working) {
        working = list;
    }
    SortPoints(working);
    options->userSyncPoints[static_cast<size_t>(pair)] = working;
}

void DiffTextLines::SwapSidesAndRecompare(int a, int b) {
    CheckSide(a);
    CheckSide(b);
    if (a != b) {
        std::swap(lines[static_cast<size_t>(a)], lines[static_cast<size_t>(b)]);
        std::swap(lineEndingCounts[static_cast<size_t>(a)], lineEndingCounts[static_cast<size_t>(b)]);
        std::swap(longestLine[static_cast<size_t>(a)], longestLine[static_cast<size_t>(b)]);
    }
    // The points are positions in the files as they were paired before, so they are dropped
    // instead of being carried over to the new pairs. This happens even when a == b.
    for (size_t p = 0; p < 2; ++p) {
        options->syncPoints[p].clear();
        options->userSyncPoints[p].clear();
    }
    SwapSides(a, b);
    UpdateLineStatistics();
    // The option flags are put back after the comparison whether it succeeds or throws, so a value
    // it sets for its own run does not remain. After an exception the sides stay swapped and
    // CountChangedBlocks is not reached.
    const uint32_t flags = optionFlags;
    try {
        RunComparison();
    } catch (...) {
        optionFlags = flags;
        throw;
    }
    optionFlags = flags;
    CountChangedBlocks();
}

void DiffTextLines::ConvertLineEnding(int side, uint64_t line) {
    CheckSide(side);
    Line& record = lines[static_cast<size_t>(side)].At(line);
    // A line without an ending, normally the last one of a file, stays without one. Giving it an
    // ending would make the text longer than the conversion asks for.
    if (record.GetLineEndingLength() == 0) {
        return;
    }
    AppendLineEnding(record, kLineEndings[GetPrevailingLineEnding(side)]);
}

void DiffTextLines::AdjustSyncPoints(int pair, int side, const ChangeRecord& block, int32_t delta) {
    CheckPairAndSide(pair, side);
    const int k = side;
    // Must run with the block's positions from before the merge. With 2 target lines at 10, 5
    // source lines at 20 and delta 3, the point (15, 28) becomes (18, 28), (11, 20) goes to the
    // merged block's end (15, 25), and (10, 20) stays, being at the block's start on both sides.
    const uint64_t targetStart = block.start[k];
    const uint64_t targetEnd = targetStart + block.count[k];
    const uint64_t sourceStart = block.start[1 - k];
    const uint64_t sourceEnd = sourceStart + block.count[1 - k];
    // Points that end up inside the merged block could not be kept where they are: they go to its end,
    // which stays a place where the records can be cut.
    SyncPointList points = GetSyncPoints(pair);
    bool moved = false;
    for (SyncPoint& point : points) {
        uint64_t target = k == 0 ? point.first : point.second;
        uint64_t source = k == 0 ? point.second : point.first;
        if (target >= targetEnd && source >= sourceEnd) {
            target = static_cast<uint64_t>(static_cast<int64_t>(target) + delta);
        } else if (target > targetStart || source > sourceStart) {
            target = static_cast<uint64_t>(static_cast<int64_t>(targetEnd) + delta);
            source = sourceEnd;
            moved = true;
        }
        point = k == 0 ? SyncPoint(target, source) : SyncPoint(source, target);
    }
    // Without a delta and without a moved point the list equals what was read, so nothing is
    // stored and the other pair keeps its points.
    if (delta == 0 && !moved) {
        return;
    }
    SortPoints(points);
    options->syncPoints[static_cast<size_t>(pair)] = std::move(points);
    // A change in the number of lines drops the other pair's working points, whichever file is the
    // target. The merges ask GetSyncPoints again after this call, so they rebuild with what is
    // left.
    if (delta != 0) {
        options->syncPoints[static_cast<size_t>(1 - pair)].clear();
    }
}

void DiffTextLines::ApplyChangeStatesToLines(bool pair0, bool pair1) {
    for (int p = 0; p < 2; ++p) {
        if (!(p == 0 ? pair0 : pair1)) {
            continue;
        }
        // Copies each record's state to its lines on both sides, in the slots the two files use
        // for each other. It has to run while records and lines still agree in numbering, hence
        // before a merge inserts or removes lines.
        LineStateAccess first(lines[static_cast<size_t>(p)], kFirstFileSlot);
        LineStateAccess second(lines[static_cast<size_t>(p) + 1], kSecondFileSlot);
        for (const ChangeRecord& record : changes[static_cast<size_t>(p)]) {
            const LineState state = record.GetBlockState();
            for (uint64_t k = 0; k < record.count[0]; ++k) {
                first.Set(record.start[0] + k, state);
            }
            for (uint64_t k = 0; k < record.count[1]; ++k) {
                second.Set(record.start[1] + k, state);
            }
        }
    }
}

std::pair<uint64_t, uint64_t> DiffTextLines::GetCorrespondingRange(int pair, int side, uint64_t first,
                                                                   uint64_t count) const {
    CheckPairAndSide(pair, side);
    const ChangeList& records = changes[static_cast<size_t>(pair)];
    if (records.empty()) {
        return {0, 0};
    }
    const uint64_t end = first + count;
    bool haveFirst = false;
    bool haveEnd = false;
    uint64_t low = 0;
    uint64_t high = 0;
    uint64_t otherEnd = 0;
    for (const ChangeRecord& record : records) {
        const uint64_t e = record.start[side];
        const uint64_t f = record.count[side];
        const uint64_t g = record.start[1 - side];
        const uint64_t h = record.count[1 - side];
        otherEnd = std::max(otherEnd, g + h);
        // A start on the border of two records matches both, and the smaller value wins, so blocks
        // found only in the other file at that place are included. A record without lines on this
        // side would divide by zero in Scale and gives its start instead.
        if (e <= first && first <= e + f) {
            const uint64_t value = f == 0 ? g : g + Scale(h, first - e, f);
            low = haveFirst ? std::min(low, value) : value;
            haveFirst = true;
        }
        if (e < end && end <= e + f) {
            // The condition e < end <= e + f implies f > 0. For a record of 4 lines at 10 facing 8
            // lines at 20, the range of 1 line at 12 gives low 20 + 8 * 2 / 4 = 24 and high 20 + 8
            // * 3 / 4 = 26, hence {24, 2}.
            const uint64_t value = g + Scale(h, end - e, f);
            high = haveEnd ? std::max(high, value) : value;
            haveEnd = true;
        }
    }
    // A range past every record corresponds to the end of the other side.
    if (!haveFirst) {
        low = otherEnd;
    }
    if (!haveEnd || high < low) {
        high = low;
    }
    return {low, high - low};
}

bool DiffTextLines::MergeLinesByBlock(const ChangeRecord& block, int pair, int side, uint8_t bookmarkType,
                                      uint8_t bookmarkMask, bool convertLineEndings, MergeUndoData& undo) {
    CheckPairAndSide(pair, side);
    ChangeList& own = changes[static_cast<size_t>(pair)];
    // The block must equal a current record of the pair. A block taken from an earlier state of
    // the records is refused here, before lines, points or undo data change.
    const auto found = std::find(own.begin(), own.end(), block);
    if (found == own.end()) {
        return false;
    }
    const size_t index = static_cast<size_t>(found - own.begin());
    const MergeBlock merge(*this, block, pair, side);
    LineChunkList& target = lines[static_cast<size_t>(merge.target)];
    LineChunkList& source = lines[static_cast<size_t>(merge.source)];
    const uint64_t i = merge.i;
    const uint64_t d = merge.d;
    const uint64_t r = merge.r;
    const uint64_t m = merge.m;
    // With 2 target lines and 5 source lines the delta is 3; a pure deletion of 4 lines gives -4.
    // Records and points behind the block move by this amount.
    const int32_t delta = static_cast<int32_t>(static_cast<int64_t>(m) - static_cast<int64_t>(d));
    const uint64_t oldSize = target.Size();

    AdjustSyncPoints(pair, side, block, delta);
    // Names only the pair that does not hold the block. Its records are rebuilt from line states
    // if file 1 is the target, while the block's own pair is patched directly further down.
    ApplyChangeStatesToLines(pair == 1, pair == 0);

    undo.firstLine[static_cast<size_t>(merge.source)] = r;
    undo.savedLines[static_cast<size_t>(merge.source)] = CopyLines(source, r, m);
    // Lines appended after a last line without ending would join it: that line gets an ending.
    const bool endPrevious =
        m > 0 && d == 0 && i == oldSize && i > 0 && target.At(i - 1).GetLineEndingLength() == 0;
    uint64_t saveFirst = i;
    uint64_t saveCount = d;
    // When nothing is copied, a neighbouring line gets the merge bookmark, so it is saved as well.
    // Deleting 3 lines at 4 of a 10-line file saves 4 lines from 4; deleting the last 3 saves 4
    // lines from 6, as the neighbour is then the line before.
    if (m == 0) {
        if (i + d < oldSize) {
            saveCount = d + 1;
        } else if (i > 0) {
            saveFirst = i - 1;
            saveCount = d + 1;
        }
    } else if (endPrevious) {
        saveFirst = i - 1;
        saveCount = d + 1;
    }
    undo.firstLine[static_cast<size_t>(merge.target)] = saveFirst;
    undo.savedLines[static_cast<size_t>(merge.target)] = CopyLines(target, saveFirst, saveCount);

    // Only the number of target lines is brought to m here. Which of the old lines remain does not
    // matter, because CopyMergedLines overwrites the m lines from i on.
    if (d > m) {
        target.Remove(i, d - m);
    } else if (m > d) {
        target.Insert(i, m - d, Line());
    }
    undo.position = i;
    undo.lineDelta = delta;
    // The line before the block is completed after being saved, so undo can bring it back without
    // its ending.
    if (endPrevious) {
        AppendLineEnding(target.At(i - 1), kLineEndings[GetPrevailingLineEnding(merge.target)]);
    }
    CopyMergedLines(*this, merge.source, r, merge.target, i, m, merge.k, bookmarkType, bookmarkMask,
                    convertLineEndings, i + m < target.Size());

    if (m == 0 && target.Size() > 0) {
        Line& neighbour = target.At(i < target.Size() ? i : i - 1);
        neighbour.SetBookmark(kMergeBookmarkType, kMergeBookmarkMask, neighbour.GetBookmark().GetComment());
    }

    // File 1 belongs to both pairs: the other pair sees its new lines, and the lines that faced the
    // replaced ones, as changed.
    if (merge.target == 1) {
        const int slot = merge.File1SlotFacingOuter();
        LineIterator it = target.IteratorAt(i);
        // The copies came with the source's own states, so the slot facing the outer file is set
        // now. Then the outer lines that faced the d replaced ones are found through the old
        // records, and only after that may the other pair be rebuilt.
        for (uint64_t j = 0; j < m; ++j, ++it) {
            MarkLine(*it, slot, Changed);
        }
        MarkOuterLinesFacingFile1(*this, merge, i, d, Changed, undo);
        BuildChangeRecords(merge.OtherPair(), GetSyncPoints(merge.OtherPair()));
    }

    // The block's own pair is patched: the block now holds equal lines.
    ChangeRecord& record = own[index];
    // A merge that copied nothing leaves both counts at 0, so the record is erased and the shift
    // starts at the record that moved into its index. Otherwise it starts one further on, since
    // the merged block's own start does not change.
    record.count[side] = m;
    SetBothStates(record, Unchanged);
    size_t later = index + 1;
    if (m == 0) {
        own.erase(own.begin() + static_cast<std::ptrdiff_t>(index));
        later = index;
    }
    if (m != d) {
        for (; later < own.size(); ++later) {
            own[later].start[side] =
                static_cast<uint64_t>(static_cast<int64_t>(own[later].start[side]) + delta);
        }
    }
    IgnoreMatchingChanges(options->ignoreChangesExpression);
    UpdateLineStatistics();
    return true;
}

bool DiffTextLines::MergeLinesAt(const ChangeRecord& block, int pair, int side, uint8_t bookmarkType,
                                 uint8_t bookmarkMask, bool convertLineEndings, MergeUndoData& undo) {
    const MergeBlock merge(*this, block, pair, side);
    LineChunkList& target = lines[static_cast<size_t>(merge.target)];
    LineChunkList& source = lines[static_cast<size_t>(merge.source)];
    const uint64_t i = merge.i;
    const uint64_t d = merge.d;
    const uint64_t r = merge.r;
    const uint64_t m = merge.m;
    // The copies go behind the target's own block lines, which are kept. The points are therefore
    // adjusted by the full m, not by m - d as in MergeLinesByBlock.
    const uint64_t at = i + d;
    const uint64_t oldSize = target.Size();

    AdjustSyncPoints(pair, side, block, static_cast<int32_t>(m));
    ApplyChangeStatesToLines(merge.target <= 1, merge.target >= 1);

    undo.firstLine[static_cast<size_t>(merge.source)] = r;
    undo.savedLines[static_cast<size_t>(merge.source)] = CopyLines(source, r, m);
    // The source lines will pair with their copies: target lines they were paired with in unchanged
    // blocks (the block's own lines in mode 1, where the caller passes no target lines) face nothing.
    const std::vector<std::pair<uint64_t, uint64_t>> partners =
        UnchangedPartners(changes[static_cast<size_t>(pair)], merge.k, r, m);
    const bool endPrevious = m > 0 && at == oldSize && at > 0 && target.At(at - 1).GetLineEndingLength() == 0;
    // Saved: every target line changed in place, so one range from the first to the last of them.
    uint64_t saveFirst = i;
    uint64_t saveEnd = i;
    auto save = [&saveFirst, &saveEnd](uint64_t first, uint64_t end) {
        if (first == end) {
            return;
        }
        const bool none = saveFirst == saveEnd;
        saveFirst = none ? first : std::min(saveFirst, first);
        saveEnd = none ? end : std::max(saveEnd, end);
    };
    save(i, at);
    if (endPrevious) {
        save(at - 1, at);
    }
    for (const auto& [first, count] : partners) {
        save(first, first + count);
    }
    undo.firstLine[static_cast<size_t>(merge.target)] = saveFirst;
    undo.savedLines[static_cast<size_t>(merge.target)] = CopyLines(target, saveFirst, saveEnd - saveFirst);

    // The target's own block lines stay, now facing nothing in the source.
    const LineState targetOnly = OnlyIn(merge.k);
    // The marking is done before the insertion because i and the partner ranges use the old
    // numbering, and partners behind the insertion point would otherwise be off by m.
    LineIterator it = target.IteratorAt(i);
    for (uint64_t j = 0; j < d; ++j, ++it) {
        MarkLine(*it, merge.TargetSlot(), targetOnly);
    }
    for (const auto& [first, count] : partners) {
        LineIterator partner = target.IteratorAt(first);
        for (uint64_t j = 0; j < count; ++j, ++partner) {
            MarkLine(*partner, merge.TargetSlot(), targetOnly);
        }
    }

    target.Insert(at, m, Line());
    undo.position = at;
    undo.lineDelta = static_cast<int32_t>(m);
    if (endPrevious) {
        AppendLineEnding(target.At(at - 1), kLineEndings[GetPrevailingLineEnding(merge.target)]);
    }
    CopyMergedLines(*this, merge.source, r, merge.target, at, m, merge.k, bookmarkType, bookmarkMask,
                    convertLineEndings, at < oldSize);

    if (merge.target == 1) {
        // The inserted lines have no counterpart in the outer file. File 1 is the second file
        // against file 0, which makes them Inserted, and the first against file 2, which makes
        // them Removed.
        const LineState outerState = merge.OuterFile() == 0 ? Inserted : Removed;
        LineIterator inserted = target.IteratorAt(at);
        for (uint64_t j = 0; j < m; ++j, ++inserted) {
            MarkLine(*inserted, merge.File1SlotFacingOuter(), outerState);
        }
    }
    RebuildAfterMerge(*this, merge);
    return true;
}

bool DiffTextLines::RemoveBlockLines(const ChangeRecord& block, int pair, int side, MergeUndoData& undo) {
    const MergeBlock merge(*this, block, pair, side);
    LineChunkList& target = lines[static_cast<size_t>(merge.target)];
    LineChunkList& source = lines[static_cast<size_t>(merge.source)];
    const uint64_t i = merge.i;
    const uint64_t d = merge.d;
    const uint64_t r = merge.r;
    const uint64_t m = merge.m;

    // The delta is the whole target count, so points inside the block go to position i, where the
    // removed lines began, and to the end of the source's lines.
    AdjustSyncPoints(pair, side, block, -static_cast<int32_t>(d));
    ApplyChangeStatesToLines(merge.target <= 1, merge.target >= 1);

    undo.firstLine[static_cast<size_t>(merge.source)] = r;
    undo.savedLines[static_cast<size_t>(merge.source)] = CopyLines(source, r, m);
    undo.firstLine[static_cast<size_t>(merge.target)] = i;
    std::vector<Line>& savedTarget = undo.savedLines[static_cast<size_t>(merge.target)];
    savedTarget = CopyLines(target, i, d);
    target.Remove(i, d);
    undo.position = i;
    undo.lineDelta = -static_cast<int32_t>(d);
    // The line that moves up to i is saved before it gets the bookmark. It stood at i + d, so it
    // continues the saved range without a gap. When the block was at the end of the file, no line
    // is bookmarked.
    if (i < target.Size()) {
        Line& following = target.At(i);
        savedTarget.push_back(following);
        following.SetBookmark(kMergeBookmarkType, kMergeBookmarkMask, following.GetBookmark().GetComment());
    }

    // The source's block lines now face nothing in the target.
    const LineState sourceOnly = OnlyIn(1 - merge.k);
    LineIterator it = source.IteratorAt(r);
    for (uint64_t j = 0; j < m; ++j, ++it) {
        it->SetInlineState(merge.SourceSlot(), sourceOnly);
        it->SetState(merge.SourceSlot(), sourceOnly);
    }

    if (merge.target == 1) {
        // File 1 has lost these lines, so the outer lines that faced them stand alone: Inserted
        // when the outer file is file 2, Removed when it is file 0. The lookup uses i and d in the
        // old numbering, which the other pair's records still have.
        MarkOuterLinesFacingFile1(*this, merge, i, d, merge.OuterFile() == 2 ? Inserted : Removed, undo);
    }
    RebuildAfterMerge(*this, merge);
    return true;
}

} // namespace ondrix::konfa::engine
