// The undoable commands that move changes between sides.
#pragma once

#include "documents/FileComparisonDoc.h"
#include "documents/KonfaCommandManager.h"
#include "engine/text/ChangeRegions.h"
#include "engine/text/DiffTextLines.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The undoable commands that move changes between sides: one block between neighbouring sides, every
// change of both outer files into the base of a three-way comparison, and marking its conflicts.

namespace ondrix::konfa {

// Bookmark bits of merges.
inline constexpr uint8_t kConflictMark = 32;
inline constexpr uint8_t kMergedIntoBaseMark = 64;
inline constexpr uint8_t kRemovedLinesMark = 16;

class CCmdMergeChange : public CKonfaCommand {
public:
    // mode: 0 replace the target block, 1 insert the source block before it, 2 after it, 3 delete it.
    CCmdMergeChange(std::u16string name, const engine::ChangeRecord& change, int32_t pair,
                    int32_t targetInPair, int32_t mode, uint8_t bookmarkFlags, uint8_t bookmarkMask,
                    bool convertLineEndings, CommandOwner* owner);
    void Do(bool redo) override;
    void Undo() override;
    std::u16string GetName() const override { return m_name; }
    std::u16string GetDescription() const override { return m_name; }
    uint32_t GetAffectedSides() const override { return 1u << (m_pair + m_targetInPair); }

private:
    std::u16string m_name;
    engine::ChangeRecord m_change;
    int32_t m_pair;
    int32_t m_targetInPair;
    int32_t m_mode;
    uint8_t m_bookmarkFlags;
    uint8_t m_bookmarkMask;
    bool m_convertLineEndings;
    CommandOwner* m_owner;
    bool m_saved = false;
    std::array<engine::ChangeList, 2> m_savedChanges;
    std::array<engine::SyncPointList, 2> m_savedHints;
    std::array<engine::SyncPointList, 2> m_savedUserHints;
    engine::DiffTextLines::MergeUndoData m_undo;
};

struct SavedBookmark {
    uint8_t flags = 0;
    std::u16string comment;
};

class CCmdMergeIntoBase : public CKonfaCommand {
public:
    // regions: built with the base positions shifted (each as if the earlier regions were merged).
    CCmdMergeIntoBase(std::u16string name, bool convertLineEndings, std::vector<ChangeRegion> regions,
                      CommandOwner* owner);
    void Do(bool redo) override;
    void Undo() override;
    std::u16string GetName() const override { return m_name; }
    std::u16string GetDescription() const override { return m_name; }
    uint32_t GetAffectedSides() const override { return 2; }
    int32_t GetConflictCount() const { return m_conflictCount; }

private:
    struct Record {
        int64_t position = 0;
        int32_t lineDelta = 0;
        std::vector<engine::Line> savedBaseLines;
    };
    std::u16string m_name;
    bool m_convertLineEndings;
    std::vector<ChangeRegion> m_regions;
    CommandOwner* m_owner;
    std::vector<Record> m_records;
    std::array<std::vector<SavedBookmark>, 3> m_savedBookmarks;
    int32_t m_conflictCount = 0;
};

class CCmdMarkConflicts : public CKonfaCommand {
public:
    CCmdMarkConflicts(std::u16string name, std::vector<ChangeRegion> regions, CommandOwner* owner);
    void Do(bool redo) override;
    void Undo() override;
    std::u16string GetName() const override { return m_name; }
    std::u16string GetDescription() const override { return m_name; }
    uint32_t GetAffectedSides() const override { return 0; }

private:
    std::u16string m_name;
    std::vector<ChangeRegion> m_regions;
    CommandOwner* m_owner;
    std::array<std::vector<SavedBookmark>, 3> m_savedBookmarks;
};

// The lines of a side whose bookmark is a conflict mark not yet merged (bit 32 set, bit 64 clear).
uint64_t CountConflictMarks(const engine::DiffTextLines& result, int side);

// A conflict of a side: a run of lines each holding a conflict mark not yet resolved, [begin, end).
struct ConflictRun {
    uint64_t begin = 0;
    uint64_t end = 0;
    bool operator==(const ConflictRun&) const = default;
};
// The side's unresolved conflicts in line order; a conflict is one run however many lines it holds.
std::vector<ConflictRun> FindConflictRuns(const engine::DiffTextLines& result, int side);

} // namespace ondrix::konfa
