// The undo history of a file comparison document.
#pragma once

#include "foundation/CommandManager.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The undo history of a file comparison document: the foundation's manager plus per-side change counts
// (so each side knows whether it matches its last save), change notifications for the views, and
// operations that keep the per-side counts of what they group.

namespace ondrix::konfa {

class CModifiedListener {
public:
    virtual ~CModifiedListener() = default;
    virtual void SideModified(int side) = 0;
    virtual void SideUnmodified(int side) = 0;
    virtual void BeginChange() = 0;
    virtual void EndChange() = 0;
    // A step ran (done, undone or redone) after which the change records may differ from before it.
    virtual void ChangeListsTouched() {}
};

class CKonfaCommand : public command::CCommand {
public:
    // Bit 1 side 0, 2 side 1, 4 side 2; 0 for commands that change no content (bookmarks, markers).
    virtual uint32_t GetAffectedSides() const = 0;
    // True when its last Do or Undo left the change records as its owner was last told they are.
    virtual bool KeptChangeLists() const { return false; }
};

class CKonfaOperation : public command::COperation {
public:
    using COperation::COperation;
    // Counts the sides of every command it takes, those of inner operations included.
    void Add(std::unique_ptr<command::CCommand> command) override;
    virtual int32_t GetSideChangeCount(int side) const { return sideChangeCount[side]; }

    std::array<int32_t, 3> sideChangeCount{};
};

// What one Do or Undo of a text command changed, for the views (hint 18).
struct CommandEffect {
    std::optional<bool> layoutChanged;
    std::optional<int32_t> side;
    std::optional<int64_t> firstLine;
    std::optional<bool> repaintSide;
    std::optional<bool> changesChanged;
    std::optional<int64_t> caretLine;
    std::optional<int64_t> caretColumn;
    std::optional<int64_t> selectionEndLine;
    std::optional<int64_t> selectionEndColumn;
    std::optional<int64_t> rewrittenLineCount;
    // Set by edits of one side's text that leave every line before this one of `side` as it was.
    std::optional<int64_t> firstEditedLine;
};

class CKonfaCommandManager : public command::CCommandManager {
public:
    explicit CKonfaCommandManager(CModifiedListener* listener = nullptr) : listener(listener) {}

    void Clear() override;
    void BeginOperation(const std::u16string& name, const std::u16string& description) override;
    void EndOperation() override;
    // The command must be a CKonfaCommand.
    void Execute(std::unique_ptr<command::CCommand> command) override;
    void Redo() override;
    void Undo() override;
    void ExecuteKonfaCommand(std::unique_ptr<CKonfaCommand> command);
    void AdjustSideCounter(int side, int64_t step);

    // The side's save point is now: its current count.
    void MarkSaved(int side);
    // Whether the side's content is that of its last save.
    bool IsAtSavePoint(int side) const;
    int64_t GetChangeCount(int side) const { return changeCount[side]; }
    int64_t GetSavedChangeCount(int side) const { return savedChangeCount[side]; }
    bool IsOperationOpen() const { return openOperation != nullptr; }
    // Whether a step of the undo history (or a command grouped in one) satisfies the test.
    template <class Test> bool UndoHistoryHolds(Test test) const {
        for (const auto& step : undoStack) {
            if (test(*step)) {
                return true;
            }
        }
        return false;
    }

    void SetListener(CModifiedListener* value) { listener = value; }

private:
    // The history no longer leads to a side's save point: it stays modified until it is saved again.
    void ForgetUnreachableSavePoints();
    void ForgetAllSavePoints();
    // Undo or Redo of the base, wrapped in one change and moving the step's side counts.
    void UndoOrRedo(bool undo);
    void MoveCounters(command::CCommand& moved, int sign);
    void BeginChange();
    void EndChange();
    // Tells the listener of a step that may have changed the change records.
    void NoteChangeLists(const command::CCommand* step);

    std::array<int64_t, 3> savedChangeCount{};
    std::array<int64_t, 3> changeCount{};
    std::array<bool, 3> savePointLost{};
    CModifiedListener* listener;
};

} // namespace ondrix::konfa
