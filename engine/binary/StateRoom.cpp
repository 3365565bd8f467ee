// Room for the binary comparison's state vectors.
#include "engine/binary/StateRoom.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ondrix::konfa::engine {

namespace {

std::atomic<bool> sharedPagesEnabled{true};

constexpr size_t kPage = 4096;
// The shared pages of one state, and so the longest view: a 16 GiB file takes 4,096 views, far below
// the system's limit of mappings per process.
constexpr size_t kViewBytes = kStateRoomViewsFrom;

size_t RoundUpToPages(size_t bytes) {
    return (bytes + kPage - 1) / kPage * kPage;
}

// A sealed memory file whose kViewBytes bytes all hold the value, made on first use; -1 when the system
// gives none (the stretch is then written as plain memory).
int SharedPagesOf(uint8_t value) {
    static std::mutex lock;
    static std::array<int, 256> files = [] {
        std::array<int, 256> none{};
        none.fill(-2);
        return none;
    }();
    std::lock_guard<std::mutex> guard(lock);
    int& file = files[value];
    if (file != -2) {
        return file;
    }
    file = ::memfd_create("konfa-states", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file < 0) {
        file = -1;
        return file;
    }
    const std::vector<uint8_t> block(size_t{64} << 10, value);
    for (size_t at = 0; at < kViewBytes; at += block.size()) {
        if (::pwrite(file, block.data(), block.size(), static_cast<off_t>(at)) !=
            static_cast<ssize_t>(block.size())) {
            ::close(file);
            file = -1;
            return file;
        }
    }
    // Nothing may change these bytes behind the views; private views stay writable (copy on write).
    ::fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return file;
}

} // namespace

bool SetSharedStatePagesEnabled(bool enabled) {
    return sharedPagesEnabled.exchange(enabled);
}

bool IsSharedStatePagesEnabled() {
    return sharedPagesEnabled.load();
}

void PrepareStateRoomFill(uint8_t value) {
    if (value != 0 && IsSharedStatePagesEnabled()) {
        SharedPagesOf(value);
    }
}

void* AllocateStateRoom(size_t bytes) {
    if (bytes < kStateRoomMapFrom) {
        return std::calloc(std::max<size_t>(bytes, 1), 1);
    }
    void* mapped =
        ::mmap(nullptr, RoundUpToPages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void FreeStateRoom(void* room, size_t bytes) noexcept {
    if (bytes < kStateRoomMapFrom) {
        std::free(room);
    } else if (room) {
        ::munmap(room, RoundUpToPages(bytes));
    }
}

void FillStateRoom(uint8_t* room, size_t roomBytes, size_t from, size_t to, uint8_t value) {
    if (from >= to) {
        return;
    }
    uint8_t* const start = room + from;
    uint8_t* const end = room + to;
    const auto address = [](uint8_t* p) { return reinterpret_cast<uintptr_t>(p); };
    uint8_t* const firstPage = reinterpret_cast<uint8_t*>(RoundUpToPages(address(start)));
    uint8_t* const lastPage = reinterpret_cast<uint8_t*>(address(end) / kPage * kPage);
    // Zeros need no views (the room is zeroed), and a stretch shorter than the shared pages gains less
    // than the views cost.
    const int shared =
        roomBytes >= kStateRoomMapFrom && value != 0 && to - from >= kViewBytes && IsSharedStatePagesEnabled()
            ? SharedPagesOf(value)
            : -1;
    if (shared < 0 || firstPage >= lastPage) {
        std::memset(start, value, to - from);
        return;
    }
    std::memset(start, value, static_cast<size_t>(firstPage - start));
    for (uint8_t* page = firstPage; page < lastPage;) {
        const size_t length = std::min<size_t>(kViewBytes, static_cast<size_t>(lastPage - page));
        if (::mmap(page, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, shared, 0) == MAP_FAILED) {
            // The room's own pages there may be gone: zeroed room in their place, then written.
            const size_t rest = static_cast<size_t>(lastPage - page);
            if (::mmap(page, rest, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
                MAP_FAILED) {
                std::terminate(); // a hole in a state vector: no state of it can be trusted
            }
            std::memset(page, value, rest);
            break;
        }
        page += length;
    }
    std::memset(lastPage, value, static_cast<size_t>(end - lastPage));
}

} // namespace ondrix::konfa::engine
