// A local file's bytes mapped into memory instead of copied, held as they were when mapped.
#include "platform/FileSnapshot.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

namespace ondrix::platform {

namespace {

// A slot per mapped file, found by the signal handler through the descriptor the lease is on.
enum SlotState : int {
    kFree,
    kClaimed,   // being set up: the lease may already be held
    kActive,    // mapped, lease held
    kBusy,      // the handler is replacing the mapping by a copy
    kCopied,    // a private copy, lease given back
    kBroken,    // the lease was broken while being set up
    kReleasing, // being taken apart
};

struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<int> descriptor{-1};
    void* address = nullptr;
    size_t length = 0;
};

constexpr size_t kSlots = 256;
Slot slots[kSlots];

int LeaseSignal() {
    return SIGRTMAX - 4;
}

size_t PageSize() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

void GiveBackLease(int descriptor) {
    ::fcntl(descriptor, F_SETLEASE, F_UNLCK);
    ::close(descriptor);
}

// Replaces the slot's file mapping by anonymous memory holding the same bytes, at the same address,
// then gives the lease back. Runs in the signal handler: system calls and memcpy only.
bool MakePrivateCopy(Slot& slot) {
    void* copy = ::mmap(nullptr, slot.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) {
        return false;
    }
    std::memcpy(copy, slot.address, slot.length);
    ::mprotect(copy, slot.length, PROT_READ);
    if (::mremap(copy, slot.length, slot.length, MREMAP_MAYMOVE | MREMAP_FIXED, slot.address) == MAP_FAILED) {
        ::munmap(copy, slot.length);
        return false;
    }
    GiveBackLease(slot.descriptor.exchange(-1));
    return true;
}

void OnLeaseBreak(int signal, siginfo_t* info, void*) {
    const int saved = errno;
    // A lease notice names its descriptor. The system falls back to SIGIO when the real-time signal
    // cannot be queued, and that names none; so does a signal somebody sent: every mapping is copied.
    const bool every = signal != LeaseSignal() || info->si_code != POLL_MSG;
    const int descriptor = signal == LeaseSignal() ? info->si_fd : -1;
    for (Slot& slot : slots) {
        const int held = slot.descriptor.load();
        if (held < 0 || (!every && held != descriptor)) {
            continue;
        }
        int expected = kActive;
        if (slot.state.compare_exchange_strong(expected, kBusy)) {
            // Without memory for the copy the lease stays held: the writer waits for the system's
            // lease-break time, and the mapping is left as it is.
            slot.state.store(MakePrivateCopy(slot) ? kCopied : kActive);
        } else if (expected == kClaimed && slot.state.compare_exchange_strong(expected, kBroken)) {
            ::fcntl(held, F_SETLEASE, F_UNLCK);
        }
    }
    errno = saved;
}

// Installs the handler for the signal when it has no other; whether the handler is the signal's now.
bool InstallHandler(int signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) {
        return false;
    }
    if (current.sa_flags & SA_SIGINFO) {
        return current.sa_sigaction == OnLeaseBreak;
    }
    if (current.sa_handler != SIG_DFL) {
        return false; // someone else's signal
    }
    struct sigaction action {};
    action.sa_sigaction = OnLeaseBreak;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return ::sigaction(signal, &action, nullptr) == 0;
}

// Whether the handler is in place (installed here, or found from an earlier call). SIGIO, whose default
// would end the process, gets it too when nobody else handles it.
bool HandlerInstalled() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        installed = InstallHandler(LeaseSignal());
        if (installed) {
            InstallHandler(SIGIO);
        }
    });
    return installed;
}

// Takes the slot from whatever state it is in (waiting out the handler) for taking it apart.
void BeginRelease(Slot& slot) {
    for (;;) {
        int state = slot.state.load();
        if (state == kBusy) {
            ::sched_yield();
            continue;
        }
        if (slot.state.compare_exchange_weak(state, kReleasing)) {
            return;
        }
    }
}

void EndRelease(Slot& slot) {
    if (slot.address) {
        ::munmap(slot.address, slot.length);
        slot.address = nullptr;
        slot.length = 0;
    }
    const int descriptor = slot.descriptor.exchange(-1);
    if (descriptor >= 0) {
        GiveBackLease(descriptor);
    }
    slot.state.store(kFree);
}

// Maps the file read-only at an address on a 2 MiB boundary, with the advice to use large pages: where the
// system keeps the file's bytes in 2 MiB pieces, each is then mapped by one entry instead of 512. Null on
// failure.
void* MapAligned(int descriptor, size_t length) {
    constexpr size_t kLarge = size_t{2} << 20;
    void* reserved =
        ::mmap(nullptr, length + kLarge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) {
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(reserved);
    const uintptr_t aligned = (start + kLarge - 1) & ~(uintptr_t{kLarge} - 1);
    void* address =
        ::mmap(reinterpret_cast<void*>(aligned), length, PROT_READ, MAP_PRIVATE | MAP_FIXED, descriptor, 0);
    if (address == MAP_FAILED) {
        ::munmap(reserved, length + kLarge);
        return nullptr;
    }
    // The reserve around the mapping is given back.
    if (aligned > start) {
        ::munmap(reserved, aligned - start);
    }
    const uintptr_t end = aligned + length;
    if (start + length + kLarge > end) {
        ::munmap(reinterpret_cast<void*>(end), start + length + kLarge - end);
    }
    ::madvise(address, length, MADV_HUGEPAGE);
    return address;
}

int Claim() {
    for (size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kClaimed)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

std::unique_ptr<FileSnapshot> FileSnapshot::Map(int descriptor, uint64_t largest) {
    struct stat given {};
    if (descriptor < 0 || ::fstat(descriptor, &given) != 0 || !S_ISREG(given.st_mode) || given.st_size <= 0 ||
        static_cast<uint64_t>(given.st_size) > largest || !HandlerInstalled()) {
        return nullptr;
    }
    // A descriptor of our own (the lease belongs to it), to the same file.
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    const int own = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (own < 0) {
        return nullptr;
    }
    struct stat opened {};
    if (::fstat(own, &opened) != 0 || opened.st_dev != given.st_dev || opened.st_ino != given.st_ino) {
        ::close(own);
        return nullptr;
    }
    const int index = Claim();
    if (index < 0) {
        ::close(own);
        return nullptr;
    }
    Slot& slot = slots[index];
    slot.descriptor.store(own);
    const auto fail = [&slot]() -> std::unique_ptr<FileSnapshot> {
        BeginRelease(slot);
        EndRelease(slot);
        return nullptr;
    };
    if (::fcntl(own, F_SETSIG, LeaseSignal()) != 0 || ::fcntl(own, F_SETOWN, ::getpid()) != 0 ||
        ::fcntl(own, F_SETLEASE, F_RDLCK) != 0) {
        return fail();
    }
    // With the lease held nobody writes the file: its size now is the size of what is mapped.
    struct stat leased {};
    if (::fstat(own, &leased) != 0 || leased.st_size <= 0 ||
        static_cast<uint64_t>(leased.st_size) > largest) {
        return fail();
    }
    const uint64_t size = static_cast<uint64_t>(leased.st_size);
    const size_t length = static_cast<size_t>((size + PageSize() - 1) / PageSize() * PageSize());
    void* address = MapAligned(own, length);
    if (!address) {
        return fail();
    }
    slot.address = address;
    slot.length = length;
    int expected = kClaimed;
    if (!slot.state.compare_exchange_strong(expected, kActive)) {
        return fail(); // the lease was broken meanwhile
    }
    return std::unique_ptr<FileSnapshot>(new FileSnapshot(index, static_cast<const uint8_t*>(address), size));
}

FileSnapshot::~FileSnapshot() {
    Slot& slot = slots[m_slot];
    BeginRelease(slot);
    EndRelease(slot);
}

bool FileSnapshot::IsPrivateCopy() const {
    return slots[m_slot].state.load() == kCopied;
}

void FileSnapshot::Populate(uint64_t from, uint64_t to) const {
    if (from >= to || to > m_size) {
        return;
    }
    const uint64_t page = PageSize();
    const uint64_t start = from / page * page;
    // Asks the system to map the pages now; without that advice they come in on first touch.
    ::madvise(const_cast<uint8_t*>(m_bytes) + start, static_cast<size_t>(to - start), MADV_POPULATE_READ);
}

} // namespace ondrix::platform
