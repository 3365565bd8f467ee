// The text comparison engine.
#include "engine/text/DiffTextLines.h"

#include "engine/text/TextEngineSettings.h"
#include "foundation/Exceptions.h"
#include "foundation/StringIds.h"

#include <tbb/parallel_for.h>

#include <exception>
#include <new>
#include <thread>

namespace ondrix::konfa::engine {

// Holds the parts of the text engine that other steps lean on: construction and copying, state
// lookup, running a step for the three files, and turning exceptions into error entries. The two
// task switches are read from the engine settings once, at construction, and a copy takes them
// from its source instead. ForEachFile picks its way of running from those switches, and
// RecordException reports what a failed step threw.
DiffTextLines::DiffTextLines(uint32_t optionFlags)
    : DiffEngine(optionFlags), options(std::make_shared<DiffTextLinesOptions>()),
      parallelTasks(GetEngineParallelTasks()), fileThreads(GetEngineFileThreads()) {}

// The copy gets an options record of its own before CopyFrom fills it, so later assignments to one
// engine's options do not reach the other's. The expression lists inside stay shared.
DiffTextLines::DiffTextLines(const DiffTextLines& other)
    : DiffEngine(other), options(std::make_shared<DiffTextLinesOptions>()),
      parallelTasks(other.parallelTasks), fileThreads(other.fileThreads) {
    CopyFrom(other);
}

void DiffTextLines::CopyFrom(const DiffTextLines& other) {
    if (this == &other) {
        return;
    }
    *options = *other.options;
    for (size_t f = 0; f < 3; ++f) {
        lineEndingCounts[f] = other.lineEndingCounts[f];
        lines[f] = other.lines[f];
        // Prepared lines refer to their lines: the copies refer to this engine's own.
        preparedLines[f] = other.preparedLines[f];
        // The prepared list may be empty or differ in length from the lines, so both sizes bound
        // the loop.
        for (size_t i = 0; i < preparedLines[f].size() && i < lines[f].Size(); ++i) {
            preparedLines[f][i].line = &lines[f][i];
        }
        longestLine[f] = other.longestLine[f];
        m_lineTallies[f] = other.m_lineTallies[f];
    }
    blockLimitExceeded = other.blockLimitExceeded;
    largestBlockProduct = other.largestBlockProduct;
}

LineState DiffTextLines::GetLineState(int pair, int index, uint64_t line) const {
    if (pair < 0 || pair > 1 || index < 0 || index > 1) {
        throw std::out_of_range("index out of range");
    }
    // File 1 belongs to both pairs: pair 0 with index 1 and pair 1 with index 0 both give 0 + 1 =
    // 1 + 0 = 1. The index then picks which of the line's two states is meant.
    const Line& record = lines[static_cast<size_t>(pair + index)].At(line);
    return index == 0 ? record.GetStateAgainstNext() : record.GetStateAgainstPrevious();
}

bool DiffTextLines::HasChanges() const {
    if (urls[2].GetFullPath().empty()) {
        return changedBlocks[0] != 0;
    }
    return changedBlocks[0] != 0 || changedBlocks[1] != 0;
}

void DiffTextLines::ForEachFile(bool parallel, const std::function<void(int)>& body) {
    if (parallel && parallelTasks) {
        tbb::parallel_for(0, 3, [&body](int f) { body(f); });
        return;
    }
    if (parallel && fileThreads) {
        // Files 1 and 2 on threads of their own, file 0 here; the first failure in file order is the
        // step's, as the files one after another would have met it.
        std::exception_ptr failures[3];
        std::thread others[2];
        for (int f = 1; f < 3; ++f) {
            others[f - 1] = std::thread([&body, &failures, f] {
                try {
                    body(f);
                } catch (...) {
                    failures[f] = std::current_exception();
                }
            });
        }
        // An exception leaving here before the joins would destroy running threads, which ends the
        // process, so file 0's failure is held back too.
        try {
            body(0);
        } catch (...) {
            failures[0] = std::current_exception();
        }
        // The threads use body and failures by reference, so both must outlive them, and failures
        // may be read only after the joins.
        for (std::thread& other : others) {
            other.join();
        }
        for (const std::exception_ptr& failure : failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
        return;
    }
    for (int f = 0; f < 3; ++f) {
        body(f);
    }
}

void DiffTextLines::RecordException(int32_t side, uint32_t messageId) {
    try {
        // Rethrows the exception being handled to sort it by type, so this must be called from
        // inside a catch block; with none active, the bare throw terminates the program.
        throw;
    } catch (const ExAbandoned&) {
        throw;
    } catch (const base::FileException& e) {
        AddError(e.GetShortMessage(messageId), static_cast<HRESULT>(e.GetErrorCode()), side);
    } catch (const base::Win32Exception& e) {
        AddError(e.GetShortMessage(stringid::kErrorShortNotice), static_cast<HRESULT>(e.GetErrorCode()),
                 side);
    } catch (const std::bad_alloc&) {
        base::OutOfMemoryException outOfMemory;
        AddError(outOfMemory.GetShortMessage(stringid::kErrorShortNotice),
                 static_cast<HRESULT>(outOfMemory.GetErrorCode()), side);
    } catch (...) {
        AddError(u"Unhandled exception", E_UNEXPECTED, side);
    }
}

} // namespace ondrix::konfa::engine
