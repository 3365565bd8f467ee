// One undoable change to a document.
#include "foundation/Command.h"

#include <cstddef>
#include <utility>

namespace ondrix::command {

ExRollbackFailed::ExRollbackFailed(std::exception_ptr failure, std::exception_ptr rollbackFailure)
    : std::runtime_error("A change failed and could not be rolled back; the document no longer matches its "
                         "undo history."),
      failure(std::move(failure)), rollbackFailure(std::move(rollbackFailure)) {}

COperation::COperation(std::u16string name, std::u16string description)
    : name(std::move(name)), description(std::move(description)) {}

COperation::~COperation() {
    // Resetting one by one fixes the order as execution order; the vector's own destructor does
    // not promise one.
    for (auto& command : commands) {
        command.reset();
    }
}

void COperation::Do(bool redo) {
    // Counts the parts that completed. It is declared outside the try so that the handler still
    // knows how far the loop came.
    std::size_t done = 0;
    try {
        for (; done < commands.size(); ++done) {
            commands[done]->Do(redo);
        }
    } catch (const ExRollbackFailed&) {
        // A part is already in an unknown state; undoing the others would not restore anything.
        throw;
    } catch (...) {
        // Taken before the roll-back starts, because inside the inner handler current_exception()
        // is the roll-back's failure instead.
        const std::exception_ptr failure = std::current_exception();
        try {
            // With three commands where commands[2] throws, done is 2, so commands[1] and then
            // commands[0] are undone. The failed part is skipped, since by its own guarantee it
            // has changed nothing.
            while (done > 0) {
                commands[--done]->Undo();
            }
        } catch (...) {
            throw ExRollbackFailed(failure, std::current_exception());
        }
        throw;
    }
}

void COperation::Undo() {
    std::size_t remaining = commands.size();
    try {
        // The count drops only after an Undo returns: if commands[1] of four throws, remaining is
        // still 2 and the handler redoes commands[2] and commands[3].
        for (; remaining > 0; --remaining) {
            commands[remaining - 1]->Undo();
        }
    } catch (const ExRollbackFailed&) {
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            // The failed command is commands[remaining - 1]; those after it were undone and are performed
            // again, in order, as a redo.
            for (std::size_t index = remaining; index < commands.size(); ++index) {
                commands[index]->Do(true);
            }
        } catch (...) {
            throw ExRollbackFailed(failure, std::current_exception());
        }
        throw;
    }
}

std::u16string COperation::GetName() const {
    return name;
}

std::u16string COperation::GetDescription() const {
    return description;
}

void COperation::Add(std::unique_ptr<CCommand> command) {
    // Do and Undo dereference every element unchecked, so null must be refused here.
    if (!command) {
        throw std::invalid_argument("COperation::Add: command is null");
    }
    commands.push_back(std::move(command));
}

bool COperation::HasCommands() const {
    return !commands.empty();
}

} // namespace ondrix::command
