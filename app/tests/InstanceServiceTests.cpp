// Runs on a private session bus (dbus-run-session, see app/CMakeLists.txt). The binary is its own second
// instance: started with "--broadcast FLAGS" it announces a settings change and ends.

#include "app/InstanceService.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace ondrix::konfa;

namespace {

std::string g_self;

// Starts this binary as another instance with the arguments and keeps the main loop turning until it ends.
int RunOtherInstance(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{g_self.data()};
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, g_self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TurnMainLoop(int milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        usleep(10000);
    }
}

TEST(InstanceService, AnotherInstancesBroadcastReachesTheFirstAndItsOwnDoesNot) {
    std::vector<uint32_t> received;
    InstanceService first;
    ASSERT_EQ(first.Start([](const std::vector<std::u16string>&, std::u16string&) { return true; },
                          [&](uint32_t flags) { received.push_back(flags); }),
              InstanceService::Role::First);

    first.BroadcastSettingsChanged(0x55);
    TurnMainLoop(300);
    EXPECT_TRUE(received.empty());

    EXPECT_EQ(RunOtherInstance({"--broadcast", "4660"}), 0);
    TurnMainLoop(300);
    EXPECT_EQ(received, std::vector<uint32_t>{4660});
    EXPECT_EQ(RunOtherInstance({"--broadcast", "4294967295"}), 0);
    TurnMainLoop(300);
    EXPECT_EQ(received, (std::vector<uint32_t>{4660, 0xFFFFFFFFu}));
}

// As the other instance: it finds the name taken, announces the change and ends at once.
int Broadcast(uint32_t flags) {
    InstanceService other;
    if (other.Start(nullptr, nullptr) != InstanceService::Role::Other)
        return 3;
    other.BroadcastSettingsChanged(flags);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    g_self.assign(path, length > 0 ? static_cast<size_t>(length) : 0);
    if (argc == 3 && std::strcmp(argv[1], "--broadcast") == 0)
        return Broadcast(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
