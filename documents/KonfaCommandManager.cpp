// The undo history of a file comparison document.
#include "documents/KonfaCommandManager.h"

#include <stdexcept>

// Counts along the history never fall (each command adds its sides), so a save point whose count is above
// the current one lies ahead, on the redo branch; when a new command throws that branch away, the counts
// could meet the save point's again on other content. Such a save point is marked lost instead.

namespace ondrix::konfa {

// Tallies the changes of each side, so undo or redo can move a side's counter by the whole
// operation at once. A nested operation adds its own tallies; a single command adds one for each
// side in its mask, so mask 5 (binary 101) counts sides 0 and 2. This comes before the base call,
// which takes the pointer away.
void CKonfaOperation::Add(std::unique_ptr<command::CCommand> command) {
    if (auto* inner = dynamic_cast<CKonfaOperation*>(command.get())) {
        for (int side = 0; side < 3; ++side) {
            sideChangeCount[side] += inner->GetSideChangeCount(side);
        }
    } else if (auto* konfaCommand = dynamic_cast<CKonfaCommand*>(command.get())) {
        uint32_t mask = konfaCommand->GetAffectedSides();
        for (int side = 0; side < 3; ++side) {
            if (mask & (1u << side)) {
                ++sideChangeCount[side];
            }
        }
    }
    COperation::Add(std::move(command));
}

void CKonfaCommandManager::BeginChange() {
    if (listener) {
        listener->BeginChange();
    }
}

void CKonfaCommandManager::EndChange() {
    if (listener) {
        listener->EndChange();
    }
}

// A null step means that what happened is not known, so the change lists are reported as touched;
// the failure paths rely on this.
void CKonfaCommandManager::NoteChangeLists(const command::CCommand* step) {
    const auto* konfaCommand = dynamic_cast<const CKonfaCommand*>(step);
    if (listener && (konfaCommand == nullptr || !konfaCommand->KeptChangeLists())) {
        listener->ChangeListsTouched();
    }
}

void CKonfaCommandManager::Clear() {
    CCommandManager::Clear();
    // With all counts at zero and no save point lost, each side is at its save point: the present
    // content counts as saved.
    savedChangeCount = {};
    changeCount = {};
    savePointLost = {};
    if (listener) {
        for (int side = 0; side < 3; ++side) {
            listener->SideUnmodified(side);
        }
    }
}

void CKonfaCommandManager::BeginOperation(const std::u16string& name, const std::u16string& description) {
    CCommandManager::BeginOperation(name, description);
    // The base opened a plain operation; this one counts sides.
    openOperation = std::make_unique<CKonfaOperation>(name, description);
    BeginChange();
}

void CKonfaCommandManager::EndOperation() {
    CCommandManager::EndOperation();
    EndChange();
}

void CKonfaCommandManager::Execute(std::unique_ptr<command::CCommand> command) {
    auto* konfaCommand = dynamic_cast<CKonfaCommand*>(command.get());
    if (!konfaCommand) {
        throw std::invalid_argument("CKonfaCommandManager::Execute: not a document command");
    }
    // Released only after the cast has succeeded, so on the throw above the command still has an
    // owner that deletes it. A null pointer fails the cast and throws as well.
    command.release();
    ExecuteKonfaCommand(std::unique_ptr<CKonfaCommand>(konfaCommand));
}

void CKonfaCommandManager::ExecuteKonfaCommand(std::unique_ptr<CKonfaCommand> command) {
    if (!command) {
        throw std::invalid_argument("CKonfaCommandManager::ExecuteKonfaCommand: command is null");
    }
    // The mask is read after Do: some commands learn their sides while they run.
    CKonfaCommand* executed = command.get();
    // Both are read before the base runs, since executing can change the stacks. Inside an open
    // operation BeginOperation has already sent the begin, so a single command sends no pair of
    // its own.
    bool grouping = openOperation != nullptr;
    bool discardsRedo = !redoStack.empty();
    if (!grouping) {
        BeginChange();
    }
    try {
        CCommandManager::Execute(std::move(command));
    } catch (const command::ExRollbackFailed&) {
        NoteChangeLists(nullptr);
        // After a failed rollback the content is unknown, so no side may pass for saved. Other
        // failures leave counts and save points as they were.
        ForgetAllSavePoints();
        if (!grouping) {
            EndChange();
        }
        throw;
    } catch (...) {
        NoteChangeLists(nullptr);
        // The views hold back their drawing between begin and end: they must see the end.
        if (!grouping) {
            EndChange();
        }
        throw;
    }
    NoteChangeLists(executed);
    if (!grouping) {
        EndChange();
    }
    // Must precede the increments below. With a save at count 3 and an undo to 2, a new command
    // finds 3 > 2 and marks the save point lost; after the increment it would compare 3 with 3 and
    // take the new content for the saved one.
    if (discardsRedo) {
        ForgetUnreachableSavePoints();
    }
    uint32_t mask = executed->GetAffectedSides();
    for (int side = 0; side < 3; ++side) {
        if (mask & (1u << side)) {
            if (listener) {
                listener->SideModified(side);
            }
            ++changeCount[side];
        }
    }
}

// Tests every side, also those the new command leaves alone, because the discarded redo steps may
// have held their changes. A save point at or below the count is kept, as it does not lie ahead.
void CKonfaCommandManager::ForgetUnreachableSavePoints() {
    for (int side = 0; side < 3; ++side) {
        if (savedChangeCount[side] > changeCount[side]) {
            savePointLost[side] = true;
        }
    }
}

// The counts stay as they are; MarkSaved or Clear makes a side count as saved again.
void CKonfaCommandManager::ForgetAllSavePoints() {
    for (int side = 0; side < 3; ++side) {
        savePointLost[side] = true;
        if (listener) {
            listener->SideModified(side);
        }
    }
}

bool CKonfaCommandManager::IsAtSavePoint(int side) const {
    return !savePointLost[side] && changeCount[side] == savedChangeCount[side];
}

void CKonfaCommandManager::MarkSaved(int side) {
    savedChangeCount[side] = changeCount[side];
    savePointLost[side] = false;
}

// Tells the listener only when the side enters or leaves its save point. With a save at 2, a step
// from 3 to 2 reports it unmodified, and one from 2 to 1 modified.
void CKonfaCommandManager::AdjustSideCounter(int side, int64_t step) {
    bool wasSaved = IsAtSavePoint(side);
    changeCount[side] += step;
    bool isSaved = IsAtSavePoint(side);
    if (!listener) {
        return;
    }
    if (wasSaved && !isSaved) {
        listener->SideModified(side);
    } else if (!wasSaved && isSaved) {
        listener->SideUnmodified(side);
    }
}

void CKonfaCommandManager::MoveCounters(command::CCommand& moved, int sign) {
    if (auto* operation = dynamic_cast<CKonfaOperation*>(&moved)) {
        for (int side = 0; side < 3; ++side) {
            // The whole operation is one step: going from 5 to 2, a save point at 4 is passed
            // without a report.
            AdjustSideCounter(side, sign * int64_t{operation->GetSideChangeCount(side)});
        }
    } else if (auto* konfaCommand = dynamic_cast<CKonfaCommand*>(&moved)) {
        uint32_t mask = konfaCommand->GetAffectedSides();
        for (int side = 0; side < 3; ++side) {
            if (mask & (1u << side)) {
                AdjustSideCounter(side, sign);
            }
        }
    }
}

void CKonfaCommandManager::Redo() {
    UndoOrRedo(false);
}

void CKonfaCommandManager::Undo() {
    UndoOrRedo(true);
}

void CKonfaCommandManager::UndoOrRedo(bool undo) {
    // The step lands on the other stack; its side counts move with it.
    auto& landing = undo ? redoStack : undoStack;
    bool grouping = openOperation != nullptr;
    // Growth of this stack shows that a step really moved; if nothing lands, the counters stay.
    size_t before = landing.size();
    if (!grouping) {
        BeginChange();
    }
    try {
        if (undo) {
            CCommandManager::Undo();
        } else {
            CCommandManager::Redo();
        }
    } catch (const command::ExRollbackFailed&) {
        NoteChangeLists(nullptr);
        ForgetAllSavePoints();
        if (!grouping) {
            EndChange();
        }
        throw;
    } catch (...) {
        NoteChangeLists(nullptr);
        if (!grouping) {
            EndChange();
        }
        throw;
    }
    NoteChangeLists(landing.size() > before ? landing.back().get() : nullptr);
    if (!grouping) {
        EndChange();
    }
    if (landing.size() > before) {
        MoveCounters(*landing.back(), undo ? -1 : +1);
    }
}

} // namespace ondrix::konfa
