// The undo and redo history of one document.
#pragma once

#include "foundation/Command.h"

#include <memory>
#include <string>
#include <vector>

namespace ondrix::command {

// The undo and redo history of one document.
//
// Idle, commands executed through Execute become undo steps of their own. Between BeginOperation and
// EndOperation the manager is grouping: commands run at once and are collected in the open operation,
// which becomes one undo step when it ends; undo and redo are unavailable meanwhile. Operations nest:
// a BeginOperation while one is open opens an inner operation, and ending the inner one adds it to the
// enclosing operation, so only the outermost operation reaches the undo stack.
//
// Failures:
// - Do throwing inside Execute: the command is deleted and the exception passes on; the stacks and the
//   open operations keep what they held, including commands that ran before in the same operation.
// - Undo throwing inside Undo, or Do inside Redo: the exception passes on and the step stays where it
//   was. Given the strong guarantee of commands (and of COperation, which rolls back its group), the
//   document is as before the call and the step can be tried again.
// - ExRollbackFailed from any of them: the document matches no point of the history, so the manager
//   discards its whole history (both stacks and the commands collected in open operations, which stay
//   open so that every BeginOperation still meets its EndOperation) and lets the exception pass on.
//
// Used on the user-interface thread only.
class CCommandManager {
public:
    CCommandManager();
    virtual ~CCommandManager();

    CCommandManager(const CCommandManager&) = delete;
    CCommandManager& operator=(const CCommandManager&) = delete;

    // Deletes the undo steps (bottom to top), then the redo steps, then the open operations
    // (outermost first); the manager is idle afterwards.
    virtual void Clear();
    virtual void BeginOperation(const std::u16string& name, const std::u16string& description);
    // Ends the innermost open operation: one that collected nothing is deleted. Does nothing when no
    // operation is open.
    virtual void EndOperation();
    virtual bool CanRedo() const;
    virtual bool CanUndo() const;
    // Performs the command and takes it over.
    virtual void Execute(std::unique_ptr<CCommand> command);
    virtual void Redo();
    virtual void Undo();
    // Empty text when there is nothing to redo or undo.
    virtual std::u16string GetRedoName() const;
    virtual std::u16string GetUndoName() const;

protected:
    // The top of each stack is its last element.
    std::vector<std::unique_ptr<CCommand>> redoStack;
    std::vector<std::unique_ptr<CCommand>> undoStack;
    // The innermost open operation, or null when idle.
    std::unique_ptr<COperation> openOperation;
    // Operations enclosing openOperation, outermost first.
    std::vector<std::unique_ptr<COperation>> enclosingOperations;

private:
    void DiscardHistory();
};

// Groups the commands executed during its lifetime into one undo step.
class CScopedOperation {
public:
    CScopedOperation(CCommandManager& manager, const std::u16string& name, const std::u16string& description);
    ~CScopedOperation();

    CScopedOperation(const CScopedOperation&) = delete;
    CScopedOperation& operator=(const CScopedOperation&) = delete;

private:
    CCommandManager& manager;
};

} // namespace ondrix::command
