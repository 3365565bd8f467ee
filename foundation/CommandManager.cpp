// The undo and redo history of one document.
#include "foundation/CommandManager.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace ondrix::command {

namespace {

// Room for one more element, grown geometrically. Reserving before a command runs means the step it
// becomes can always be stored afterwards: a failed allocation then stops the command before it has
// touched the document, never after.
template <typename T> void ReserveOneMore(std::vector<T>& elements) {
    if (elements.size() == elements.capacity()) {
        elements.reserve(std::max<std::size_t>(8, elements.capacity() * 2));
    }
}

// Deletes first to last (bottom to top for a stack); clear() alone leaves the order open.
template <typename T> void DeleteInOrder(std::vector<std::unique_ptr<T>>& elements) {
    for (auto& element : elements) {
        element.reset();
    }
    elements.clear();
}

} // namespace

CCommandManager::CCommandManager() = default;

CCommandManager::~CCommandManager() {
    CCommandManager::Clear();
}

void CCommandManager::Clear() {
    DeleteInOrder(undoStack);
    DeleteInOrder(redoStack);
    DeleteInOrder(enclosingOperations);
    openOperation.reset();
}

void CCommandManager::BeginOperation(const std::u16string& name, const std::u16string& description) {
    // Make room for where this operation will go when it ends, so that ending it cannot fail.
    if (openOperation) {
        ReserveOneMore(openOperation->commands);
        ReserveOneMore(enclosingOperations);
    } else {
        ReserveOneMore(undoStack);
    }
    auto operation = std::make_unique<COperation>(name, description);
    if (openOperation) {
        enclosingOperations.push_back(std::move(openOperation));
    }
    openOperation = std::move(operation);
}

void CCommandManager::EndOperation() {
    if (!openOperation) {
        return;
    }
    if (enclosingOperations.empty()) {
        if (openOperation->HasCommands()) {
            ReserveOneMore(undoStack);
            undoStack.push_back(std::move(openOperation));
        }
        openOperation.reset();
        return;
    }
    ReserveOneMore(enclosingOperations.back()->commands);
    std::unique_ptr<COperation> ended = std::move(openOperation);
    openOperation = std::move(enclosingOperations.back());
    enclosingOperations.pop_back();
    if (ended->HasCommands()) {
        openOperation->Add(std::move(ended));
    }
}

bool CCommandManager::CanRedo() const {
    return !openOperation && !redoStack.empty();
}

bool CCommandManager::CanUndo() const {
    return !openOperation && !undoStack.empty();
}

void CCommandManager::Execute(std::unique_ptr<CCommand> command) {
    if (!command) {
        throw std::invalid_argument("CCommandManager::Execute: command is null");
    }
    if (openOperation) {
        ReserveOneMore(openOperation->commands);
    } else {
        ReserveOneMore(undoStack);
    }
    try {
        command->Do(false);
    } catch (const ExRollbackFailed&) {
        command.reset();
        DiscardHistory();
        throw;
    } catch (...) {
        command.reset();
        throw;
    }
    if (openOperation) {
        openOperation->Add(std::move(command));
    } else {
        undoStack.push_back(std::move(command));
    }
    DeleteInOrder(redoStack);
}

void CCommandManager::Redo() {
    if (!CanRedo() || redoStack.empty()) {
        return;
    }
    ReserveOneMore(undoStack);
    try {
        redoStack.back()->Do(true);
    } catch (const ExRollbackFailed&) {
        DiscardHistory();
        throw;
    }
    undoStack.push_back(std::move(redoStack.back()));
    redoStack.pop_back();
}

void CCommandManager::Undo() {
    if (!CanUndo() || undoStack.empty()) {
        return;
    }
    ReserveOneMore(redoStack);
    try {
        undoStack.back()->Undo();
    } catch (const ExRollbackFailed&) {
        DiscardHistory();
        throw;
    }
    redoStack.push_back(std::move(undoStack.back()));
    undoStack.pop_back();
}

std::u16string CCommandManager::GetRedoName() const {
    if (!CanRedo() || redoStack.empty()) {
        return {};
    }
    return redoStack.back()->GetName();
}

std::u16string CCommandManager::GetUndoName() const {
    if (!CanUndo() || undoStack.empty()) {
        return {};
    }
    return undoStack.back()->GetName();
}

void CCommandManager::DiscardHistory() {
    DeleteInOrder(undoStack);
    DeleteInOrder(redoStack);
    // The open operations stay open, emptied, so the callers' EndOperation calls still pair up.
    for (auto& operation : enclosingOperations) {
        DeleteInOrder(operation->commands);
    }
    if (openOperation) {
        DeleteInOrder(openOperation->commands);
    }
}

CScopedOperation::CScopedOperation(CCommandManager& manager, const std::u16string& name,
                                   const std::u16string& description)
    : manager(manager) {
    manager.BeginOperation(name, description);
}

CScopedOperation::~CScopedOperation() {
    manager.EndOperation();
}

} // namespace ondrix::command
