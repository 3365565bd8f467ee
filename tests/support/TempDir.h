// A private temporary folder (mode 0700) removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace konfa::testing {

// A private temporary folder (mode 0700) removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Path of a name inside the folder (nothing is created).
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    // Writes bytes to a file inside the folder and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const;
    static std::string Read(const std::filesystem::path& path);

private:
    std::filesystem::path m_path;
};

// The source tree's root, for fixtures in <subsystem>/tests/data.
std::filesystem::path SourceDir();

} // namespace konfa::testing
