// Earlier versions of local files kept in file-system snapshots, found from the file's own path.
#include "plugins/fsprovider/ftpobjects/SnapshotRevisions.h"

#include "platform/Utf.h"
#include "platform/crash/CrashHandler.h"
#include "plugins/fsprovider/ftpobjects/FtpMessages.h"
#include "plugins/fsprovider/interfaceimpl/ClassIds.h"
#include "plugins/fsprovider/interfaceimpl/RevisionObjects.h"
#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/misc/Helpers.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <future>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ondrix::fsprovider {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

namespace {

// How long Within waits for a look-up, shared by the whole process. It is atomic because
// SetSnapshotLookupLimit may store a new value while another thread starts waiting.
std::atomic<int64_t> g_lookupLimitMilliseconds{5000};

// Both markers begin and end with a slash, so they match whole path components only, and the text
// right after one is the name of a single snapshot.
constexpr std::string_view kSnapperFolder = "/.snapshots/";
constexpr std::string_view kZfsFolder = "/.zfs/snapshot/";

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder that is missing or cannot be read gives an empty list, which lets CollectSnapshots
// probe every folder without testing first. The names come in directory order, unsorted.
std::vector<std::string> FolderNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    if (!folder) {
        return names;
    }
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    ::closedir(folder);
    return names;
}

// An empty text is refused explicitly, since all_of would accept it.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buffer[4096];
    // Stops at the end of the file or once 1 MiB is held (256 chunks of 4096 bytes). The last,
    // short read ends the stream, yet gcount still gives its bytes, so they are kept. A file that
    // cannot be opened yields an empty text.
    while (in && text.size() < 1 << 20) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<size_t>(in.gcount()));
    }
    return text;
}

uint64_t ModifiedTicks(const struct stat& st) {
    return TicksFromUnixTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
}

// The snapshots one folder holds for the file at `relative` below it.
void CollectSnapshots(const std::string& folder, const std::string& relative,
                      std::vector<SnapshotEntry>& out) {
    // The root folder becomes an empty base, so the paths below start with one slash instead of
    // two.
    std::string base = folder == "/" ? std::string() : folder;
    std::string snapper = base + "/.snapshots";
    for (const std::string& number : FolderNames(snapper)) {
        std::string root = snapper + "/" + number + "/snapshot";
        if (!AllDigits(number) || !IsFolder(root)) {
            continue;
        }
        // Without a readable date the time is 0; the snapshot is still listed and sorts behind all
        // dated ones.
        uint64_t time = SnapperInfoTime(ReadSmallFile(snapper + "/" + number + "/info.xml"));
        // Only the snapshot's folder has been checked here, not the file in it: callers must stat
        // the path before relying on it.
        out.push_back({Utf8ToUtf16(root + "/" + relative), time});
    }
    std::string zfs = base + "/.zfs/snapshot";
    for (const std::string& name : FolderNames(zfs)) {
        std::string root = zfs + "/" + name;
        // These snapshots carry no date file here, so the modification time of the snapshot's root
        // folder serves as their time.
        struct stat st {};
        if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        out.push_back({Utf8ToUtf16(root + "/" + relative), ModifiedTicks(st)});
    }
}

// Runs `work` on a thread of its own and waits for it at most the look-up limit; a look-up that does
// not end in time answers nothing and finishes on its own.
template <class Result, class Work> Result Within(Work work) {
    // The task is shared between caller and thread, so it stays alive when the caller gives up
    // first. For the same reason `work` must own what it uses: the callers here capture their path
    // by value.
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> answer = task->get_future();
    try {
        std::thread([task] {
            ondrix::platform::CrashSignalStack signalStack;
            (*task)();
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started: the answer is the same empty one as after a timeout.
        return Result{};
    }
    if (answer.wait_for(std::chrono::milliseconds(g_lookupLimitMilliseconds.load())) !=
        std::future_status::ready) {
        return Result{};
    }
    return answer.get();
}

// ParseSnapshotPath leaves `live` alone when it finds no snapshot, so an ordinary path comes back
// unchanged, while a path inside a snapshot leads to the file it was taken from.
std::u16string LivePath(const std::u16string& url) {
    std::u16string live = url;
    ParseSnapshotPath(url, live);
    return live;
}

// The name of the account this process runs as, not of the file's owner; empty when the look-up
// fails. The name found points into `buffer` and is therefore converted before returning.
std::u16string AccountName() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return {};
    }
    return Utf8ToUtf16(found->pw_name);
}

// The snapshot records of the file: each snapshot that holds a copy, newest first, numbered from the
// oldest (1) up.
std::vector<RevisionInfo> SnapshotRecords(const std::u16string& live) {
    std::vector<RevisionInfo> records;
    std::u16string account = AccountName();
    for (const SnapshotEntry& entry : EnumerateSnapshots(live)) {
        struct stat st {};
        // A snapshot taken before the file existed, or after it was removed, has no copy and gets
        // no record.
        if (::stat(Utf16ToUtf8(entry.path).c_str(), &st) != 0) {
            continue;
        }
        RevisionInfo record;
        record.Name = account;
        record.URL = entry.path;
        record.ModificationDate = FileTimeFromTicks(ModifiedTicks(st));
        record.SnapshotDate = FileTimeFromTicks(entry.time);
        records.push_back(std::move(record));
    }
    // Numbering has to wait until the missing copies are dropped: three records, newest first,
    // become 3, 2, 1.
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].Number = Decimal(static_cast<int64_t>(records.size() - i));
    }
    return records;
}

} // namespace

// Turns "/home/.snapshots/12/snapshot/a.txt" into "/home/a.txt" and "/.zfs/snapshot/x/etc/fstab"
// into "/etc/fstab". `live` is written only when the answer is true.
bool ParseSnapshotPath(const std::u16string& path, std::u16string& live) {
    std::string bytes = Utf16ToUtf8(path);
    size_t best = std::string::npos;
    std::string result;
    auto consider = [&](size_t at, size_t nameStart, bool snapper) {
        size_t nameEnd = bytes.find('/', nameStart);
        // The snapshot's name must be non-empty and followed by a slash.
        if (nameEnd == std::string::npos || nameEnd == nameStart) {
            return;
        }
        size_t restStart = nameEnd + 1;
        if (snapper) {
            // The component after the number must be exactly "snapshot"; a longer name such as
            // "snapshots" fails the last test.
            if (!AllDigits(std::string_view(bytes).substr(nameStart, nameEnd - nameStart)) ||
                bytes.compare(restStart, 8, "snapshot") != 0 ||
                (restStart + 8 < bytes.size() && bytes[restStart + 8] != '/')) {
                return;
            }
            // Skips "snapshot" and its slash. When the path ends without that slash, this lands
            // one past the end, where substr would throw; hence the bounds check below.
            restStart += 9;
        }
        std::string rest = restStart < bytes.size() ? bytes.substr(restStart) : std::string();
        // The leftmost marker of either kind wins, so a later one stays part of the file's path.
        // npos is the largest size_t, so the first candidate is always taken.
        if (at < best) {
            best = at;
            result = (at == 0 ? std::string("/") : bytes.substr(0, at) + "/") + rest;
        }
    };
    for (size_t at = bytes.find(kSnapperFolder); at != std::string::npos;
         at = bytes.find(kSnapperFolder, at + 1)) {
        consider(at, at + kSnapperFolder.size(), true);
    }
    for (size_t at = bytes.find(kZfsFolder); at != std::string::npos; at = bytes.find(kZfsFolder, at + 1)) {
        consider(at, at + kZfsFolder.size(), false);
    }
    if (best == std::string::npos) {
        return false;
    }
    live = Utf8ToUtf16(result);
    return true;
}

uint64_t SnapperInfoTime(const std::string& xml) {
    size_t open = xml.find("<date>");
    // A missing opening tag passes its npos on, so one test covers both tags.
    size_t close = open == std::string::npos ? open : xml.find("</date>", open);
    if (close == std::string::npos) {
        return 0;
    }
    std::string text = xml.substr(open + 6, close - open - 6);
    std::tm tm{};
    const char* end = ::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    // The whole text must be a date; anything left over makes the time unknown (0).
    if (!end || *end != '\0') {
        return 0;
    }
    // timegm normalises its argument in place, so the fields as parsed are kept for comparison.
    // The date is read as UTC.
    std::tm check = tm;
    time_t seconds = ::timegm(&tm);
    // strptime takes 2020-02-31; timegm moves it into March.
    if (tm.tm_mday != check.tm_mday || tm.tm_mon != check.tm_mon) {
        return 0;
    }
    return TicksFromUnixTime(seconds, 0);
}

std::vector<SnapshotEntry> EnumerateSnapshots(const std::u16string& livePath) {
    std::vector<SnapshotEntry> entries;
    std::string path = Utf16ToUtf8(livePath);
    if (path.empty() || path[0] != '/' || path == "/") {
        return entries;
    }
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    // The nearest folder above the file with snapshots of its own is the root of its subvolume or
    // dataset.
    size_t slash = path.rfind('/');
    // For "/home/ann/a.txt" this tries "/home/ann" with "a.txt", "/home" with "ann/a.txt", then
    // "/" with "home/ann/a.txt". It stops at the first folder that has snapshots, even if none of
    // them holds the file. Stopping at slash 0 also keeps `slash - 1` from wrapping round.
    while (slash != std::string::npos) {
        std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        CollectSnapshots(folder, path.substr(slash + 1), entries);
        if (!entries.empty() || slash == 0) {
            break;
        }
        slash = path.rfind('/', slash - 1);
    }
    // Newest first; snapshots with equal times keep the order they were found in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.time > b.time; });
    return entries;
}

void SetSnapshotLookupLimit(std::chrono::milliseconds limit) {
    g_lookupLimitMilliseconds = limit.count();
}

HRESULT SnapshotHasRevisions(const std::u16string& url, VARIANT_BOOL* hasRevisions) {
    if (!hasRevisions) {
        return ReportNullPointer(CLSID_Win32FileSystem, IID_IFileSystemRevisions);
    }
    *hasRevisions = VARIANT_FALSE;
    std::u16string live = LivePath(url);
    // One existing copy is enough, so the search ends there. A look-up that runs out of time reads
    // as "no revisions", still with S_OK.
    bool found = Within<bool>([live] {
        for (const SnapshotEntry& entry : EnumerateSnapshots(live)) {
            struct stat st {};
            if (::stat(Utf16ToUtf8(entry.path).c_str(), &st) == 0) {
                return true;
            }
        }
        return false;
    });
    *hasRevisions = found ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT SnapshotGetRevisions(const std::u16string& url, IRevisions** revisions) {
    std::u16string live = LivePath(url);
    std::vector<RevisionInfo> records =
        Within<std::vector<RevisionInfo>>([live] { return SnapshotRecords(live); });
    // The live file heads the list only when there are snapshots to set beside it; it carries no
    // number or dates.
    if (!records.empty()) {
        RevisionInfo working;
        working.Comment = LoadMessage(IDS_WORKING_COPY);
        working.Name = records.front().Name;
        working.URL = live;
        records.insert(records.begin(), std::move(working));
    }
    HRESULT hr = CreateRevisionList(records, revisions);
    if (FAILED(hr)) {
        return ReportError(CLSID_Win32FileSystem, IID_IFileSystemRevisions, hr,
                           FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, hr));
    }
    return S_OK;
}

} // namespace ondrix::fsprovider
