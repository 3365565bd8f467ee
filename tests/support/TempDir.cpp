// A private temporary folder (mode 0700) removed with everything in it when the object goes.
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace konfa::testing {

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path() / "konfa-test-XXXXXX";
    if (!::mkdtemp(base.data())) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    m_path = base;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make unreadable folders removable again before removing the tree.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::Write(const std::string& name, const std::string& bytes) const {
    auto path = m_path / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return path;
}

std::string TempDir::Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::filesystem::path SourceDir() {
    if (const char* dir = std::getenv("KONFA_SOURCE_DIR")) {
        return dir;
    }
    // Built in, not taken from __FILE__: a compiler cache may make that path relative to the build folder.
    return KONFA_TEST_SOURCE_ROOT;
}

} // namespace konfa::testing
