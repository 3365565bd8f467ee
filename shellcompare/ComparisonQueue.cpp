// The file managers' comparison queue and menu: at most two paths, shared by every window and file
// manager of the session.
#include "shellcompare/ComparisonQueue.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "launchers/compareutil/CommandLine.h"
#include "platform/Utf.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shellcompare {

namespace {

// The file descriptor closed on every way out.
class Descriptor {
public:
    // Takes ownership of the descriptor. A negative value from a failed open is accepted and left
    // alone by the destructor, so the caller can test get() afterwards.
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor twice, and the second close could hit an unrelated
    // file that had since been given that number.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Cuts the file's bytes at each NUL, the one byte a path cannot contain, so newlines and spaces in
// names survive. "/a\0/b\0" gives "/a" and "/b"; empty pieces are skipped, and a last piece
// without its NUL still counts.
std::vector<std::string> Split(const std::string& data) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\0', start);
        if (end == std::string::npos)
            end = data.size();
        if (end > start)
            paths.push_back(data.substr(start, end - start));
        // With no NUL left, end is data.size(), so start passes the end and the loop stops.
        start = end + 1;
    }
    return paths;
}

} // namespace

ComparisonQueue::ComparisonQueue(std::string folder) : m_folder(std::move(folder)) {}

// An unset, empty or relative XDG_RUNTIME_DIR is ignored, and the user id then keeps the folders
// of different users apart. "/run/user/1000" gives "/run/user/1000/konfa".
std::string ComparisonQueue::DefaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/')
        return std::string(runtime) + "/konfa";
    return "/tmp/konfa-" + std::to_string(getuid());
}

// Runs one whole read, change and write under a single flock, and returns the queue as it was
// before the change. Every public operation goes through here. A folder, open or lock failure
// returns an empty list without calling `change`, so callers cannot tell it from an empty queue.
template <typename Change> std::vector<std::string> ComparisonQueue::Locked(bool write, Change change) const {
    // mkdir makes only the last folder of the path, so its parent must exist. A folder that is
    // already there is the normal case.
    if (mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    std::string path = m_folder + "/comparison-queue";
    // Even a plain read creates the file, since there must be something to lock. The lock lasts
    // until this object closes the descriptor on return.
    Descriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0 || flock(file.get(), write ? LOCK_EX : LOCK_SH) != 0)
        return {};
    std::string data;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(buffer, static_cast<size_t>(got));
    }
    std::vector<std::string> paths = Split(data);
    // Kept to detect a change and to be the result: this is how Take gets the paths that its own
    // callback clears.
    std::vector<std::string> before = paths;
    change(paths);
    if (write && paths != before) {
        std::string out;
        for (const std::string& queued : paths)
            out += queued + '\0';
        // Reading left the offset at the old end and ftruncate does not move it, so without the
        // seek the new data would start after a hole of zero bytes.
        if (ftruncate(file.get(), 0) == 0 && lseek(file.get(), 0, SEEK_SET) == 0) {
            size_t done = 0;
            // write may accept only part of the data, so the rest is sent from where it stopped.
            while (done < out.size()) {
                ssize_t wrote = ::write(file.get(), out.data() + done, out.size() - done);
                if (wrote < 0 && errno == EINTR)
                    continue;
                if (wrote <= 0)
                    break;
                done += static_cast<size_t>(wrote);
            }
        }
    }
    return before;
}

std::vector<std::string> ComparisonQueue::Read() const {
    return Locked(false, [](std::vector<std::string>&) {});
}

void ComparisonQueue::Append(const std::vector<std::string>& paths) {
    Locked(true, [&paths](std::vector<std::string>& queue) {
        // The limit is tested for each path inside the lock, so two processes appending at once
        // cannot exceed it. With one path queued and three given, only the first is added.
        // Duplicates are kept.
        for (const std::string& path : paths)
            if (queue.size() < kQueueLimit)
                queue.push_back(path);
    });
}

void ComparisonQueue::Clear() {
    Locked(true, [](std::vector<std::string>& queue) { queue.clear(); });
}

std::vector<std::string> ComparisonQueue::Take() {
    return Locked(true, [](std::vector<std::string>& queue) { queue.clear(); });
}

std::vector<MenuItem> BuildMenu(size_t selected, size_t queued, bool enabled) {
    using ondrix::base::LoadResourceString;
    namespace stringid = ondrix::stringid;
    auto text = [](uint32_t id) { return ondrix::platform::Utf16ToUtf8(LoadResourceString(id)); };
    std::vector<MenuItem> items;
    // No items at all, not even the clear command, when nothing is selected.
    if (selected == 0 || !enabled)
        return items;
    std::string compare = text(stringid::kShellCompareCommand);
    if (queued != 0)
        compare += ondrix::platform::Utf16ToUtf8(ondrix::base::MessageFormatter(stringid::kShellQueuedCount)
                                                     .Arg(static_cast<uint64_t>(queued))
                                                     .Str());
    items.push_back({"CompareWithOndrixKonfa7", compare, text(stringid::kShellCompareTip), true});
    // Uses the same limit as Append, so the item is greyed exactly when Append would drop
    // everything.
    items.push_back({"QueueForComparisonWithOndrixKonfa7", text(stringid::kShellQueueCommand),
                     text(stringid::kShellQueueTip), queued < kQueueLimit});
    if (queued != 0)
        items.push_back({"ClearQueueForComparisonOndrixKonfa7", text(stringid::kShellClearQueueCommand),
                         text(stringid::kShellClearQueueTip), true});
    return items;
}

std::vector<std::string> ComparisonItems(const std::vector<std::string>& queued,
                                         const std::vector<std::string>& selection) {
    std::vector<std::string> items;
    // Queued paths take their places first: two queued and five selected give both queued paths
    // and the first selected one.
    for (const std::string& path : queued)
        if (items.size() < 3)
            items.push_back(path);
    for (const std::string& path : selection)
        if (items.size() < 3)
            items.push_back(path);
    // Callers can rely on at least two items unless the result is empty.
    if (items.size() == 1)
        items.push_back(items[0]);
    return items;
}

std::vector<std::string> ResolveSelection(const std::vector<std::string>& paths) {
    std::vector<std::string> result;
    std::string folder = compareutil::CurrentFolder();
    for (const std::string& path : paths) {
        std::string absolute = compareutil::MakeAbsolute(path, folder);
        struct stat status {};
        // lstat does not follow links, so a symbolic link whose target is gone still counts as
        // existing.
        if (!absolute.empty() && lstat(absolute.c_str(), &status) == 0)
            result.push_back(absolute);
    }
    return result;
}

} // namespace shellcompare
