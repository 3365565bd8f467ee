// The undoable commands that move changes between sides.
#include "documents/MergeCommands.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"

namespace ondrix::konfa {

namespace {

// Changes a comparison's lines and bookmarks in place and keeps what is needed to put them back.
// Each command fetches the result from its owner on every run, so it holds no pointer to it
// between runs. Do takes its copies before it changes anything, and Undo corrects line counts
// before it writes by index, because saved lines and bookmarks are found by position alone. The
// block merge restores the change lists itself, the merge into the base asks its owner to compare
// again, and marking conflicts only repaints.
constexpr size_t kRemovedNoteLimit = 256;

std::u16string RangeText(const ChangeRegion& region, int side) {
    uint64_t start = region.regionStart[side];
    uint64_t end = region.regionEnd[side];
    if (end - start <= 1) {
        return base::MessageFormatter(stringid::kOneLineRange).Arg(uint64_t{start + 1}).Str();
    }
    return base::MessageFormatter(stringid::kLineRange).Arg(uint64_t{start + 1}).Arg(uint64_t{end}).Str();
}

// Marks the conflict on every side that has lines, even where the region is empty on that side, so
// that it can be found from each of them.
void MarkConflict(engine::DiffTextLines& result, const ChangeRegion& region, const std::u16string& note) {
    for (int side = 0; side < 3; ++side) {
        auto& lines = result.lines[side];
        if (lines.Size() == 0) {
            continue;
        }
        uint64_t start = region.regionStart[side];
        uint64_t end = region.regionEnd[side];
        if (end <= start) {
            // An empty range has no line of its own, so the line at its position stands in. At the
            // end of a side there is none, and the last line is used: with 10 lines, start 10
            // marks index 9.
            uint64_t line = start < lines.Size() ? start : lines.Size() - 1;
            lines[line].SetBookmark(kConflictMark, 126, note);
            continue;
        }
        for (uint64_t line = start; line < end && line < lines.Size(); ++line) {
            lines[line].SetBookmark(kConflictMark, 126, note);
        }
    }
}

// Names the ranges of the outer sides 0 and 2 only; MarkConflict puts this same note on all three
// sides.
std::u16string ConflictNote(const ChangeRegion& region) {
    return base::MessageFormatter(stringid::kConflictComment)
        .Arg(RangeText(region, 0))
        .Arg(RangeText(region, 2))
        .Str();
}

// Stores one entry per line, unmarked lines included, so that an entry's index is its line number.
void SaveBookmarks(const engine::DiffTextLines& result, std::array<std::vector<SavedBookmark>, 3>& saved) {
    for (int side = 0; side < 3; ++side) {
        saved[side].clear();
        const auto& lines = result.lines[side];
        for (uint64_t i = 0; i < lines.Size(); ++i) {
            const auto& bookmark = lines[i].GetBookmark();
            saved[side].push_back({bookmark.GetType(), bookmark.GetComment()});
        }
    }
}

// Matches entries to lines by index, so the line counts must be back to those of the save before
// this runs.
void RestoreBookmarks(engine::DiffTextLines& result, const std::array<std::vector<SavedBookmark>, 3>& saved) {
    for (int side = 0; side < 3; ++side) {
        auto& lines = result.lines[side];
        for (uint64_t i = 0; i < saved[side].size() && i < lines.Size(); ++i) {
            lines[i].SetBookmark(saved[side][i].flags, 127, saved[side][i].comment);
        }
    }
}

} // namespace

CCmdMergeChange::CCmdMergeChange(std::u16string name, const engine::ChangeRecord& change, int32_t pair,
                                 int32_t targetInPair, int32_t mode, uint8_t bookmarkFlags,
                                 uint8_t bookmarkMask, bool convertLineEndings, CommandOwner* owner)
    : m_name(std::move(name)), m_change(change), m_pair(pair), m_targetInPair(targetInPair), m_mode(mode),
      m_bookmarkFlags(bookmarkFlags), m_bookmarkMask(bookmarkMask), m_convertLineEndings(convertLineEndings),
      m_owner(owner) {}

void CCmdMergeChange::Do(bool) {
    auto& result = *m_owner->GetCommandResult();
    // The lists are copied once, before the first merge alters them. Redo and Undo both start from
    // that same copy, so repeated runs do not drift.
    if (!m_saved) {
        m_savedChanges = result.changes;
        m_savedHints = result.options->syncPoints;
        m_savedUserHints = result.options->userSyncPoints;
        m_saved = true;
    } else {
        // A redo finds the block where it was at the first run.
        result.changes = m_savedChanges;
        result.options->syncPoints = m_savedHints;
        result.options->userSyncPoints = m_savedUserHints;
    }
    // Drops the data of an earlier run, so that Undo reverses just the latest one.
    m_undo.Clear();
    switch (m_mode) {
    case 0:
        result.MergeLinesByBlock(m_change, m_pair, m_targetInPair, m_bookmarkFlags, m_bookmarkMask,
                                 m_convertLineEndings, m_undo);
        break;
    case 1: {
        // Insertion before the block uses the same call as insertion after it, on a copy whose
        // target block is empty. A target at 10 with 3 lines then ends at 10 instead of 13. The
        // copy leaves m_change intact for the effect below and for a redo.
        engine::ChangeRecord before = m_change;
        before.count[m_targetInPair] = 0;
        result.MergeLinesAt(before, m_pair, m_targetInPair, m_bookmarkFlags, m_bookmarkMask,
                            m_convertLineEndings, m_undo);
        break;
    }
    case 2:
        result.MergeLinesAt(m_change, m_pair, m_targetInPair, m_bookmarkFlags, m_bookmarkMask,
                            m_convertLineEndings, m_undo);
        break;
    default:
        result.RemoveBlockLines(m_change, m_pair, m_targetInPair, m_undo);
        break;
    }
    CommandEffect effect;
    // Pair 0 joins sides 0 and 1, pair 1 joins sides 1 and 2, so the sum is the side: pair 1 with
    // target 0 is side 1.
    effect.side = m_pair + m_targetInPair;
    effect.firstLine = static_cast<int64_t>(m_change.start[m_targetInPair]);
    effect.caretLine = effect.firstLine;
    effect.changesChanged = true;
    // Deleting brings in no lines, so mode 3 leaves the selection end unset. Otherwise the length
    // comes from the source block, whose index in the pair is 1 - m_targetInPair.
    if (m_mode != 3) {
        effect.selectionEndLine =
            *effect.firstLine + static_cast<int64_t>(m_change.count[1 - m_targetInPair]);
    }
    m_owner->NotifyEffect(&effect);
}

void CCmdMergeChange::Undo() {
    auto& result = *m_owner->GetCommandResult();
    auto& target = result.lines[m_pair + m_targetInPair];
    // The line count is corrected first: added lines go, and removed ones return as blank lines
    // that the loop below overwrites. With a delta of -2, two blanks are inserted. The change
    // lists and sync points need no shifting here, as whole copies replace them afterwards.
    if (m_undo.lineDelta > 0) {
        target.Remove(m_undo.position, static_cast<uint64_t>(m_undo.lineDelta));
    } else if (m_undo.lineDelta < 0) {
        target.Insert(m_undo.position, static_cast<uint64_t>(-static_cast<int64_t>(m_undo.lineDelta)),
                      engine::Line());
    }
    for (int side = 0; side < 3; ++side) {
        for (size_t j = 0; j < m_undo.savedLines[side].size(); ++j) {
            result.lines[side][m_undo.firstLine[side] + j] = m_undo.savedLines[side][j];
        }
    }
    result.changes = m_savedChanges;
    result.options->syncPoints = m_savedHints;
    result.options->userSyncPoints = m_savedUserHints;
    result.UpdateLineStatistics();
    CommandEffect effect;
    effect.side = m_pair + m_targetInPair;
    effect.firstLine = static_cast<int64_t>(m_change.start[m_targetInPair]);
    effect.caretLine = effect.firstLine;
    effect.changesChanged = true;
    // The original block is back, so its own count sets the selection, not that of the source.
    effect.selectionEndLine = *effect.firstLine + static_cast<int64_t>(m_change.count[m_targetInPair]);
    m_owner->NotifyEffect(&effect);
}

CCmdMergeIntoBase::CCmdMergeIntoBase(std::u16string name, bool convertLineEndings,
                                     std::vector<ChangeRegion> regions, CommandOwner* owner)
    : m_name(std::move(name)), m_convertLineEndings(convertLineEndings), m_regions(std::move(regions)),
      m_owner(owner) {}

// A redo runs the whole merge again, so the records and the conflict count start empty. Bookmarks
// are saved before the loop below overwrites them on all sides.
void CCmdMergeIntoBase::Do(bool) {
    auto& result = *m_owner->GetCommandResult();
    m_records.clear();
    m_conflictCount = 0;
    SaveBookmarks(result, m_savedBookmarks);
    const std::u16string merged = base::LoadResourceString(stringid::kMerged);
    for (int side = 0; side < 3; ++side) {
        auto& lines = result.lines[side];
        for (uint64_t i = 0; i < lines.Size(); ++i) {
            lines[i].SetBookmark(kMergedIntoBaseMark, 126, merged);
        }
    }
    auto& base = result.lines[1];
    for (const auto& region : m_regions) {
        // A conflict leaves the base text alone and adds no record, so Undo has only its bookmarks
        // to put back.
        if (region.regionKind == ChangeRegion::ThreeWay) {
            ++m_conflictCount;
            MarkConflict(result, region, ConflictNote(region));
            continue;
        }
        Record record;
        record.position = static_cast<int64_t>(region.middleStart);
        std::u16string removedNote;
        for (uint64_t i = region.middleStart; i < region.middleStart + region.middleCount && i < base.Size();
             ++i) {
            // Only a pure deletion needs the removed text for its note. Once the note is cut at
            // the limit its length keeps this test false, while the lines themselves are still
            // saved for Undo.
            if (region.sideCount == 0 && removedNote.size() < kRemovedNoteLimit) {
                const auto& line = base[i];
                std::u16string text = line.text.str();
                removedNote += text.substr(0, text.size() - line.GetLineEndingLength());
                removedNote += u"\r\n";
                if (removedNote.size() >= kRemovedNoteLimit) {
                    removedNote.resize(kRemovedNoteLimit);
                    removedNote += base::LoadResourceString(stringid::kEllipsis);
                }
            }
            record.savedBaseLines.push_back(base[i]);
        }
        // Resizes the base block to the source's length before copying. Going from 3 lines to 5
        // inserts 2, and from 5 to 2 removes 3; the copy loop then overwrites the whole block.
        int32_t delta = static_cast<int32_t>(static_cast<int64_t>(region.sideCount) -
                                             static_cast<int64_t>(region.middleCount));
        if (delta > 0) {
            result.InsertLines(1, region.middleStart, static_cast<uint64_t>(delta));
        } else if (delta < 0) {
            result.RemoveLines(1, region.middleStart, static_cast<uint64_t>(-delta));
        }
        record.lineDelta = delta;
        auto& other = result.lines[region.side];
        bool fromLeft = region.side == 0;
        for (uint64_t k = 0; k < region.sideCount; ++k) {
            base[region.middleStart + k] = other[region.sideStart + k];
            if (m_convertLineEndings) {
                result.ConvertLineEnding(1, region.middleStart + k);
            }
            auto comment = base::MessageFormatter(fromLeft ? stringid::kMergedFromLeftLine
                                                           : stringid::kMergedFromRightLine)
                               .Arg(uint64_t{region.sideStart + 1})
                               .Str();
            // Set after the line is copied, as the assignment replaces the whole base line. 72 is
            // 64 + 8 and 68 is 64 + 4, so both hold kMergedIntoBaseMark and the other bit tells
            // the sides apart.
            base[region.middleStart + k].SetBookmark(fromLeft ? 72 : 68, 126, comment);
        }
        // A deletion leaves no line to mark, so the line that moved up into its place carries the
        // note. A deletion at the end of the base has no such line and gets no note.
        if (region.sideCount == 0 && region.middleStart < base.Size()) {
            base[region.middleStart].SetBookmark(kMergedIntoBaseMark | kRemovedLinesMark, 126, removedNote);
        }
        m_records.push_back(std::move(record));
    }
    m_owner->RecompareAfterCommand(1);
}

void CCmdMergeIntoBase::Undo() {
    auto& result = *m_owner->GetCommandResult();
    auto& base = result.lines[1];
    // Runs backwards because each position holds only while the earlier regions are merged and the
    // later ones are not.
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
        uint64_t position = static_cast<uint64_t>(it->position);
        if (it->lineDelta > 0) {
            result.RemoveLines(1, position, static_cast<uint64_t>(it->lineDelta));
        } else if (it->lineDelta < 0) {
            // Widening before the negation avoids overflow for the lowest int32_t value.
            result.InsertLines(1, position, static_cast<uint64_t>(-static_cast<int64_t>(it->lineDelta)));
        }
        for (size_t j = 0; j < it->savedBaseLines.size(); ++j) {
            base[position + j] = it->savedBaseLines[j];
        }
    }
    // Must come last: the saved base lines were copied after Do had marked them as merged, so they
    // bring that mark back with them.
    RestoreBookmarks(result, m_savedBookmarks);
    m_owner->RecompareAfterCommand(1);
}

CCmdMarkConflicts::CCmdMarkConflicts(std::u16string name, std::vector<ChangeRegion> regions,
                                     CommandOwner* owner)
    : m_name(std::move(name)), m_regions(std::move(regions)), m_owner(owner) {}

void CCmdMarkConflicts::Do(bool) {
    auto& result = *m_owner->GetCommandResult();
    SaveBookmarks(result, m_savedBookmarks);
    const std::u16string merged = base::LoadResourceString(stringid::kMerged);
    for (int side = 0; side < 3; ++side) {
        auto& lines = result.lines[side];
        // Runs over all lines before any region is marked; done later it would also act on the new
        // marks.
        for (uint64_t i = 0; i < lines.Size(); ++i) {
            lines[i].SetBookmark(0, kConflictMark, merged);
        }
    }
    for (const auto& region : m_regions) {
        if (region.regionKind == ChangeRegion::ThreeWay) {
            MarkConflict(result, region, ConflictNote(region));
        }
    }
    for (int side = 0; side < 3; ++side) {
        CommandEffect effect;
        effect.side = side;
        effect.repaintSide = true;
        m_owner->NotifyEffect(&effect);
    }
}

// Marking never changes a line count, so the saved entries still fit their lines.
void CCmdMarkConflicts::Undo() {
    RestoreBookmarks(*m_owner->GetCommandResult(), m_savedBookmarks);
    for (int side = 0; side < 3; ++side) {
        CommandEffect effect;
        effect.side = side;
        effect.repaintSide = true;
        m_owner->NotifyEffect(&effect);
    }
}

uint64_t CountConflictMarks(const engine::DiffTextLines& result, int side) {
    uint64_t count = 0;
    const auto& lines = result.lines[side];
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        uint8_t flags = lines[i].GetBookmark().GetType();
        // Flags of 32 count, while 96 (32 + 64) does not, as the merged bit is set too.
        if ((flags & kConflictMark) != 0 && (flags & kMergedIntoBaseMark) == 0) {
            ++count;
        }
    }
    return count;
}

std::vector<ConflictRun> FindConflictRuns(const engine::DiffTextLines& result, int side) {
    std::vector<ConflictRun> runs;
    const auto& lines = result.lines[side];
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        uint8_t flags = lines[i].GetBookmark().GetType();
        if ((flags & kConflictMark) == 0 || (flags & kMergedIntoBaseMark) != 0) {
            continue;
        }
        if (!runs.empty() && runs.back().end == i) {
            runs.back().end = i + 1;
        } else {
            runs.push_back({i, i + 1});
        }
    }
    return runs;
}

} // namespace ondrix::konfa
