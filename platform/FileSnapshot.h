// A local file's bytes mapped into memory instead of copied, held as they were when mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A local file's bytes mapped into memory instead of copied, held as they were when mapped.
//
// A plain mapping of a file shows what others later write into it, and touching a page that a
// truncation took away kills the process (SIGBUS), even in a private mapping. So a file is mapped only
// while this process holds a read lease on it: the system grants one only when nobody has the file open
// for writing, and before anyone can open it for writing or truncate it, it tells the lease holder and
// waits. On that notice the mapping is replaced, at the same address, by a private copy of its bytes,
// and then the lease is given back; readers see the same bytes throughout.
//
// The notice is a real-time signal (SIGRTMAX - 4) whose handler this installs when it is first needed;
// when that signal already has another handler, nothing is mapped. The system sends SIGIO instead when
// it cannot queue the notice, so SIGIO gets the same handler when it has none (its default would end the
// process); that notice names no file, and every mapping is copied. The handler touches no lock and
// allocates only with mmap.

namespace ondrix::platform {

class FileSnapshot {
public:
    // The file open at `descriptor` (a regular file, read from its start) mapped whole, or null when it
    // cannot be held so: empty, larger than `largest`, no lease for this process (another writer, another
    // owner, a file system without leases), no /proc, no free slot, or the signal is taken. The caller
    // then reads the file. The descriptor stays the caller's; the snapshot opens its own.
    static std::unique_ptr<FileSnapshot> Map(int descriptor, uint64_t largest);

    FileSnapshot(const FileSnapshot&) = delete;
    FileSnapshot& operator=(const FileSnapshot&) = delete;
    ~FileSnapshot();

    const uint8_t* Bytes() const { return m_bytes; }
    uint64_t Size() const { return m_size; }
    // Whether the mapping has been replaced by a private copy (someone wanted to write the file).
    bool IsPrivateCopy() const;
    // Maps the pages of bytes [from, to) now, so that reading them later takes no page faults.
    void Populate(uint64_t from, uint64_t to) const;

private:
    FileSnapshot(int slot, const uint8_t* bytes, uint64_t size)
        : m_slot(slot), m_bytes(bytes), m_size(size) {}

    int m_slot;
    const uint8_t* m_bytes;
    uint64_t m_size;
};

} // namespace ondrix::platform
