// Feeds arbitrary bytes to the archive listing path: libarchive's header walk as the libarchive reader
// drives it, through the same read, skip and seek callbacks over an input stream, and the listing tree
// the members go into. Whatever the bytes, the walk must end without a fault.

#include "vfs/archive/ArchiveReaders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ondrix::konfa::LibArchive::ListForTesting(data, size);
    return 0;
}
