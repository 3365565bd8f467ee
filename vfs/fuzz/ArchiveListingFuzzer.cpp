// Feeds arbitrary bytes to the archive listing path of both readers: libarchive's header walk as the
// libarchive reader drives it (the same read, skip and seek callbacks over an input stream), and 7-Zip's
// library opened on the bytes as the format the first byte picks. Whatever the bytes, the listing must
// end without a fault.

#include "vfs/archive/ArchiveReaders.h"
#include "vfs/archive/Lib7zipReader.h"

#include <cstddef>
#include <cstdint>

namespace {

std::shared_ptr<ondrix::konfa::Lib7zLibrary> Library() {
    static std::shared_ptr<ondrix::konfa::Lib7zLibrary> library = [] {
        std::u16string refusal;
        return ondrix::konfa::Lib7zLibrary::Load(ondrix::konfa::Lib7zLibrary::kDefaultPath, refusal);
    }();
    return library;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ondrix::konfa::LibArchive::ListForTesting(data, size);
    if (size > 0 && Library()) {
        static const char16_t* const kNames[] = {u"x.7z", u"x.zip", u"x.rar", u"x.cab", u"x.tar", u"x.udf"};
        auto format = ondrix::konfa::FindArchiveFormat(kNames[data[0] % 6]);
        ondrix::konfa::Lib7zipArchive::ListForTesting(Library(), format->handler, data + 1, size - 1);
    }
    return 0;
}
