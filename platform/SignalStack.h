// An alternate signal stack for a thread, so that a fault from a stack overflow still reaches a handler.
#pragma once

#include <cstddef>

namespace ondrix::platform {

// Gives the calling thread an alternate signal stack while it lives, so a stack overflow still reaches
// the crash handler. Threads the program starts hold one.
class CrashSignalStack {
public:
    CrashSignalStack();
    ~CrashSignalStack();
    CrashSignalStack(const CrashSignalStack&) = delete;
    CrashSignalStack& operator=(const CrashSignalStack&) = delete;

private:
    void* m_stack = nullptr;
    size_t m_size = 0;
};

} // namespace ondrix::platform
