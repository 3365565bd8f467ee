// Alternate signal stacks for the thread pool's workers, so a stack overflow on one still reaches the
// crash handler.
#pragma once

#include "platform/crash/CrashHandler.h"

#include <tbb/task_scheduler_observer.h>

#include <memory>

namespace ondrix::platform {

// While it lives, every pool worker that comes to run tasks of the creating thread's arena is given an
// alternate signal stack (once per worker, kept until the worker ends). Each thread that starts parallel
// work holds one, as each such thread has an arena of its own.
class WorkerSignalStacks : public tbb::task_scheduler_observer {
public:
    WorkerSignalStacks() { observe(true); }
    ~WorkerSignalStacks() override { observe(false); }
    WorkerSignalStacks(const WorkerSignalStacks&) = delete;
    WorkerSignalStacks& operator=(const WorkerSignalStacks&) = delete;

    void on_scheduler_entry(bool isWorker) override {
        if (!isWorker)
            return;
        thread_local std::unique_ptr<CrashSignalStack> stack;
        if (!stack)
            stack = std::make_unique<CrashSignalStack>();
    }
};

} // namespace ondrix::platform
