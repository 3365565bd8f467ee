// Tells cheaply whether a local file may have changed since a moment, without looking the file up again.
#pragma once

#include <memory>
#include <string>

// Tells cheaply whether a local file may have changed since a moment, without looking the file up again:
// the system reports every change of the file (writes, attributes and times), of its name and of the
// name of every folder on its path. Used where a file's modification time would otherwise be read at
// every use; any report means "read it again", so the answer is never "unchanged" after a change those
// reports cover. Only files on local disk file systems are watched (a network file system reports no
// change made elsewhere); writes through a shared memory mapping are not reported by the system.

namespace ondrix::platform {

class FileChangeWatch {
public:
    // A watch on the file at `path` (absolute, no symbolic link or "." or ".." on the way, on a local file
    // system), or null when it cannot be watched so: then the file must be looked at every time.
    static std::shared_ptr<FileChangeWatch> Watch(const std::string& path);

    // False once anything may have happened to the file, its name or a folder on its path since Watch.
    bool Unchanged();

    struct State;
    explicit FileChangeWatch(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

} // namespace ondrix::platform
