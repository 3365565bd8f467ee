// Every test runs with folders of its own: the home, settings, data, cache and runtime folders are fresh,
// private and none of them the runner's, what a test leaves in them goes when it ends, and the locale is
// C.UTF-8 whatever the runner's is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::filesystem::path Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

TEST(OwnFolders, EveryFolderATestWritesToIsItsOwnAndStartsEmpty) {
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const std::filesystem::path runnersHome = user->pw_dir;
    const std::filesystem::path home = Variable("HOME");
    ASSERT_FALSE(home.empty());
    // The folders the desktop's libraries write to when a variable is missing are below the home.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR"}) {
        const std::filesystem::path folder = Variable(name);
        ASSERT_FALSE(folder.empty()) << name;
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << name;
        EXPECT_NE(std::filesystem::weakly_canonical(folder), std::filesystem::weakly_canonical(runnersHome))
            << name;
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << name << " " << folder;
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_uid, ::getuid()) << name;
        EXPECT_EQ(info.st_mode & 077, 0u) << name << " is open to other users";
    }
    // One locale, whatever the runner's.
    EXPECT_STREQ(std::getenv("LANG"), "C.UTF-8");
    EXPECT_EQ(std::getenv("LC_ALL"), nullptr);
    EXPECT_EQ(std::getenv("LC_CTYPE"), nullptr);
    // No desktop of the runner's: a test starts the display and session bus it needs.
    EXPECT_EQ(std::getenv("DISPLAY"), nullptr);
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
}

} // namespace
