// glibc's character-set converters, an implementation independent of ICU, for checking ours against.
#pragma once

// glibc's character-set converters, an implementation independent of ICU, for checking ours against.

#include <gtest/gtest.h>

#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace konfa::testing {

// iconv(3): the whole input converted, or nullopt when glibc lacks a converter or the input does not
// convert cleanly.
inline std::optional<std::string> IconvConvert(const char* to, const char* from, std::string_view input) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string output(input.size() * 8 + 64, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    bool ok = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok || inLeft != 0) {
        return std::nullopt;
    }
    output.resize(output.size() - outLeft);
    return output;
}

// iconv(1) run as a child process with an argument vector: converts the file `input` into `output`.
inline void RunIconv(const std::string& from, const std::string& to, const std::filesystem::path& input,
                     const std::filesystem::path& output) {
    std::vector<std::string> arguments = {"iconv",         "-f",          from, "-t", to, "-o",
                                          output.string(), input.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "iconv", nullptr, nullptr, argv.data(), environ), 0) << "cannot start iconv";
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "iconv " << from << " -> " << to << " failed";
}

} // namespace konfa::testing
