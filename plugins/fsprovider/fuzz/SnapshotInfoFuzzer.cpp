// Feeds arbitrary bytes as a snapshot's metadata file (".snapshots/N/info.xml", written by snapper and
// readable by anyone who can list the snapshots) and as a path inside a snapshot. A date read from the
// file is a real moment that writes back to the same date; the snapshot found on disk carries the time
// its file gives; a path mapped back to its live file is shorter, so mapping again ends.

#include "plugins/fsprovider/ftpobjects/SnapshotRevisions.h"
#include "plugins/fsprovider/misc/Helpers.h"

#include "platform/Utf.h"
#include "tests/support/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

using namespace ondrix::fsprovider;
using ondrix::platform::Utf16ToUtf8;
using ondrix::platform::Utf8ToUtf16;

namespace {

// A folder with one snapper snapshot that holds a copy of "sub/file.txt", gone when the run ends.
struct SnapshotFolder : ::konfa::testing::TempDir {
    SnapshotFolder() {
        Write(".snapshots/7/snapshot/sub/file.txt", "old\n");
        Write("sub/file.txt", "new\n");
    }
};

const std::filesystem::path& Folder() {
    static const SnapshotFolder folder;
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const uint64_t time = SnapperInfoTime(bytes);
    if (time != 0) {
        int64_t seconds = 0;
        uint32_t nanoseconds = 0;
        UnixTimeFromTicks(time, seconds, nanoseconds);
        const time_t moment = static_cast<time_t>(seconds);
        std::tm parts{};
        if (nanoseconds != 0 || !::gmtime_r(&moment, &parts)) {
            abort();
        }
        char text[64];
        if (std::strftime(text, sizeof text, "<date>%Y-%m-%d %H:%M:%S</date>", &parts) == 0 ||
            SnapperInfoTime(text) != time) {
            abort();
        }
    }

    {
        std::ofstream out(Folder() / ".snapshots/7/info.xml", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string live = (Folder() / "sub/file.txt").string();
    const std::vector<SnapshotEntry> entries = EnumerateSnapshots(Utf8ToUtf16(live));
    const std::string copy = (Folder() / ".snapshots/7/snapshot/sub/file.txt").string();
    if (entries.size() != 1 || Utf16ToUtf8(entries[0].path) != copy || entries[0].time != time) {
        abort();
    }

    std::u16string path = Utf8ToUtf16(bytes);
    std::u16string mapped;
    while (ParseSnapshotPath(path, mapped)) {
        if (Utf16ToUtf8(mapped).size() >= Utf16ToUtf8(path).size()) {
            abort();
        }
        path = mapped;
    }
    return 0;
}
