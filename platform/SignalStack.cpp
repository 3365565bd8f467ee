// An alternate signal stack for a thread. It lives apart from the crash handler, so that libraries whose
// threads hold one need not load the handler's unwinding libraries.
#include "platform/SignalStack.h"

#include <signal.h>
#include <sys/mman.h>

namespace ondrix::platform {

namespace {

constexpr size_t kSignalStackSize = 64 * 1024;

} // namespace

CrashSignalStack::CrashSignalStack() {
    void* stack = mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        return;
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = kSignalStackSize;
    if (sigaltstack(&alternate, nullptr) != 0) {
        munmap(stack, kSignalStackSize);
        return;
    }
    m_stack = stack;
    m_size = kSignalStackSize;
}

CrashSignalStack::~CrashSignalStack() {
    if (m_stack == nullptr)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(m_stack, m_size);
}

} // namespace ondrix::platform
