// One undoable change to a document.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrix::command {

// One undoable change to a document.
//
// Do and Undo give the strong guarantee: when they throw, the document is as it was before the call.
// The command manager relies on that to keep its stacks in step with the document after a failure.
// A command that cannot restore the document after a failure throws ExRollbackFailed instead, which
// tells the manager that its history no longer describes the document.
// Commands must not call back into the manager that runs them.
class CCommand {
public:
    virtual ~CCommand() = default;

    // redo is false the first time the command runs and true when it is performed again after an undo.
    virtual void Do(bool redo) = 0;
    virtual void Undo() = 0;
    // The text shown in the undo and redo entries of the user interface.
    virtual std::u16string GetName() const = 0;
    virtual std::u16string GetDescription() const = 0;
};

// Thrown when a failed step could not be rolled back: the document is now in neither the state before
// the step nor the one after it. Carries the failure that started it and the one that stopped the
// roll-back.
class ExRollbackFailed : public std::runtime_error {
public:
    ExRollbackFailed(std::exception_ptr failure, std::exception_ptr rollbackFailure);

    const std::exception_ptr& Failure() const noexcept { return failure; }
    const std::exception_ptr& RollbackFailure() const noexcept { return rollbackFailure; }

private:
    std::exception_ptr failure;
    std::exception_ptr rollbackFailure;
};

class CCommandManager;

// Several commands that are undone and redone as one step.
//
// Do and Undo keep the strong guarantee of their parts for the whole group: when a part throws, the
// parts already processed are returned to their former state before the failure passes on, so the
// group is either wholly done or wholly undone. If that roll-back fails too, ExRollbackFailed is thrown.
class COperation : public CCommand {
public:
    COperation(std::u16string name, std::u16string description);
    ~COperation() override;

    COperation(const COperation&) = delete;
    COperation& operator=(const COperation&) = delete;

    void Do(bool redo) override;
    void Undo() override;
    std::u16string GetName() const override;
    std::u16string GetDescription() const override;

    virtual void Add(std::unique_ptr<CCommand> command);
    virtual bool HasCommands() const;

protected:
    // In execution order.
    std::vector<std::unique_ptr<CCommand>> commands;
    std::u16string name;
    std::u16string description;

private:
    // The manager reserves room in an open operation before a command runs, so that a command that has
    // changed the document always finds its place in the history.
    friend class CCommandManager;
};

} // namespace ondrix::command
