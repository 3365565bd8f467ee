// The file a local path names once its symbolic links are followed, for writing in the link's place.
#include "foundation/SymbolicLinks.h"

#include "foundation/Exceptions.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ondrix::konfa {

namespace {

[[noreturn]] void ThrowErrno(int error, const std::u16string& subject) {
    throw base::FileException(static_cast<uint32_t>(HRESULT_FROM_WIN32(platform::Win32ErrorFromErrno(error))),
                              subject, u"");
}

} // namespace

std::string FollowSymbolicLinks(std::string path, const std::u16string& subject) {
    // As many links as the system follows in one lookup.
    constexpr int kMostLinks = 40;
    for (int followed = 0;; ++followed) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        if (followed == kMostLinks) {
            ThrowErrno(ELOOP, subject);
        }
        std::vector<char> to(static_cast<size_t>(std::max<off_t>(status.st_size, 0)) + PATH_MAX);
        const ssize_t length = ::readlink(path.c_str(), to.data(), to.size());
        if (length < 0) {
            ThrowErrno(errno, subject);
        }
        const std::filesystem::path next(std::string(to.data(), static_cast<size_t>(length)));
        path =
            next.is_absolute() ? next.string() : (std::filesystem::path(path).parent_path() / next).string();
    }
}

} // namespace ondrix::konfa
