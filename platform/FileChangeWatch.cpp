// Tells cheaply whether a local file may have changed since a moment, without looking the file up again.
#include "platform/FileChangeWatch.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace ondrix::platform {

struct FileChangeWatch::State {
    std::atomic<bool> changed{false};
};

namespace {

// Local disk and memory file systems, whose every change the system reports.
bool IsLocalFileSystem(const std::string& path) {
    struct statfs facts {};
    if (::statfs(path.c_str(), &facts) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(facts.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
        return true;
    default:
        return false;
    }
}

constexpr uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW;
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF |
                                   IN_DELETE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR;
constexpr uint32_t kSelfGone = IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT;

// One interested watch: the file itself (every event counts), or a folder on its path (the events of
// the folder itself, and those naming the next component of the path).
struct Interest {
    std::weak_ptr<FileChangeWatch::State> state;
    std::string component; // empty for the file itself
};

class Watcher {
public:
    std::shared_ptr<FileChangeWatch::State> Add(const std::string& path) {
        std::lock_guard lock(m_lock);
        if (m_fd < 0) {
            m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (m_fd < 0) {
                return nullptr;
            }
        }
        Prune();
        auto state = std::make_shared<FileChangeWatch::State>();
        const int file = ::inotify_add_watch(m_fd, path.c_str(), kFileEvents);
        if (file < 0) {
            return nullptr;
        }
        m_interests[file].push_back({state, std::string()});
        // Every folder from the parent up to the root, with the component below it.
        std::string below = path;
        while (below.size() > 1) {
            const size_t slash = below.rfind('/');
            const std::string folder = slash == 0 ? std::string("/") : below.substr(0, slash);
            const std::string component = below.substr(slash + 1);
            const int wd = ::inotify_add_watch(m_fd, folder.c_str(), kFolderEvents);
            if (wd < 0) {
                state->changed = true; // never trusted; the caller looks at the file every time
                return nullptr;
            }
            m_interests[wd].push_back({state, component});
            below = folder;
        }
        return state;
    }

    // Takes in what the system reported since the last call.
    void Drain() {
        std::lock_guard lock(m_lock);
        if (m_fd < 0) {
            return;
        }
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                return; // EAGAIN: nothing more
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                Dispatch(*event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    void Dispatch(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Reports were lost: anything may have changed.
            for (auto& [wd, interests] : m_interests) {
                MarkAll(interests);
            }
            return;
        }
        auto found = m_interests.find(event.wd);
        if (found == m_interests.end()) {
            return;
        }
        const std::string name = event.len > 0 ? std::string(event.name) : std::string();
        for (const Interest& interest : found->second) {
            if (interest.component.empty() || (event.mask & kSelfGone) || name == interest.component) {
                if (auto state = interest.state.lock()) {
                    state->changed = true;
                }
            }
        }
        if (event.mask & IN_IGNORED) {
            m_interests.erase(found); // the system dropped the watch (the file or folder is gone)
        }
    }

    static void MarkAll(std::vector<Interest>& interests) {
        for (const Interest& interest : interests) {
            if (auto state = interest.state.lock()) {
                state->changed = true;
            }
        }
    }

    // Forgets the interests of watches nobody holds, and the system's watches left without interest.
    void Prune() {
        for (auto it = m_interests.begin(); it != m_interests.end();) {
            auto& interests = it->second;
            std::erase_if(interests, [](const Interest& interest) { return interest.state.expired(); });
            if (interests.empty()) {
                ::inotify_rm_watch(m_fd, it->first);
                it = m_interests.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_lock;
    int m_fd = -1;
    std::unordered_map<int, std::vector<Interest>> m_interests;
};

Watcher& TheWatcher() {
    static Watcher* watcher = new Watcher(); // lives as long as the process: watches may outlive statics
    return *watcher;
}

// Absolute, and the same once every link, "." and ".." is resolved.
bool IsPlainAbsolutePath(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) && path == resolved;
}

} // namespace

std::shared_ptr<FileChangeWatch> FileChangeWatch::Watch(const std::string& path) {
    if (!IsPlainAbsolutePath(path) || !IsLocalFileSystem(path)) {
        return nullptr;
    }
    std::shared_ptr<State> state = TheWatcher().Add(path);
    return state ? std::make_shared<FileChangeWatch>(std::move(state)) : nullptr;
}

bool FileChangeWatch::Unchanged() {
    if (m_state->changed) {
        return false;
    }
    TheWatcher().Drain();
    return !m_state->changed;
}

} // namespace ondrix::platform
