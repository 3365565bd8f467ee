// Runs on a private session bus (dbus-run-session, see app/CMakeLists.txt). The binary is its own second
// instance: started with "--broadcast FLAGS" it announces a settings change and ends.

#include "app/InstanceService.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <gio/gio.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of this variable to the program; it hands the child the same
// environment, and with it the address of the private bus.
extern char** environ;

using namespace ondrix::konfa;

namespace {

// Path of the running binary. main fills it before the tests start, and RunOtherInstance needs it
// to start the second process.
std::string g_self;

// Starts this binary as another instance with the arguments and keeps the main loop turning until it ends.
int RunOtherInstance(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{g_self.data()};
    // posix_spawn wants writable char pointers, so the arguments are copied. argv points into
    // these copies, which must not be changed or destroyed before the spawn.
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, g_self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // With WNOHANG waitpid returns 0 while the child still runs. The loop in between serves the
    // bus for the first instance, which lives in this thread; a blocking wait would leave the
    // child without answers.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // A child that hangs is killed after 30 seconds, and the second waitpid collects it so
            // that no zombie stays behind.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(10000);
    }
    // Death by a signal becomes -1, which cannot be mistaken for the 0 or 3 that Broadcast
    // returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs for the whole time even if something arrives early, because the callers also use it to show
// that nothing arrives. The inner loop empties the queue and the short sleep keeps the wait from
// using a full core.
void TurnMainLoop(int milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        usleep(10000);
    }
}

TEST(InstanceService, AnotherInstancesBroadcastReachesTheFirstAndItsOwnDoesNot) {
    // Declared before the service because the callback holds a reference to it: locals are
    // destroyed in reverse order, so the list outlives the service.
    std::vector<uint32_t> received;
    InstanceService first;
    ASSERT_EQ(first.Start([](const std::vector<std::u16string>&, std::u16string&) { return true; },
                          [&](uint32_t flags) { received.push_back(flags); }),
              InstanceService::Role::First);

    // The sender has to leave out its own announcement. The 300 milliseconds give a wrongly
    // delivered one time to show up.
    first.BroadcastSettingsChanged(0x55);
    TurnMainLoop(300);
    EXPECT_TRUE(received.empty());

    EXPECT_EQ(RunOtherInstance({"--broadcast", "4660"}), 0);
    TurnMainLoop(300);
    EXPECT_EQ(received, std::vector<uint32_t>{4660});
    // The largest 32-bit value shows that the flags cross the bus unsigned and uncut. The list
    // still holds 4660 from the first broadcast, so the order of arrival is checked too.
    EXPECT_EQ(RunOtherInstance({"--broadcast", "4294967295"}), 0);
    TurnMainLoop(300);
    EXPECT_EQ(received, (std::vector<uint32_t>{4660, 0xFFFFFFFFu}));
}

// A path of `bytes` bytes made of names of at most `longestName` bytes.
std::string PathOf(size_t bytes, size_t longestName) {
    // The result has exactly the wanted length. For 4095 bytes with names of 255, fifteen rounds
    // add 256 bytes each and give 3840; the last adds a slash and the remaining 254.
    std::string path;
    while (path.size() < bytes) {
        path += '/';
        path += std::string(std::min(longestName, bytes - path.size()), 'n');
    }
    return path;
}

// Calls the instance's Open with the arguments as byte strings from a connection of its own, turning this
// thread's main loop (where the instance serves) until the answer comes: "done" or the error's message.
std::string CallOpen(const std::vector<std::string>& arguments) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // A connection of its own, not the shared one of g_bus_get_sync, makes the caller a separate
    // client on the bus. The message bus flag is needed for it to register there and get a name.
    GDBusConnection* client = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (client == nullptr) {
        std::string text = error ? error->message : "no connection";
        g_clear_error(&error);
        return text;
    }
    GVariantBuilder builder;
    // Byte strings instead of D-Bus strings, since a path on Linux need not be valid UTF-8.
    g_variant_builder_init(&builder, G_VARIANT_TYPE("aay"));
    for (const auto& argument : arguments)
        g_variant_builder_add_value(&builder, g_variant_new_bytestring(argument.c_str()));
    // Lives on this function's stack while the callback writes to it. That holds because the loop
    // below does not end before the callback has set arrived.
    struct Answer {
        bool arrived = false;
        std::string text;
    } answer;
    // The call takes over the floating parameters, and building them uses up the builder, so
    // neither is released here. The 30 second limit also ends the waiting loop, as a timeout
    // reaches the callback as an error.
    g_dbus_connection_call(
        client, kServiceName, kServicePath, kServiceInterface, "Open", g_variant_new("(aay)", &builder),
        G_VARIANT_TYPE("(bs)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
        [](GObject* source, GAsyncResult* result, void* data) {
            auto* answer = static_cast<Answer*>(data);
            GError* failure = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
            if (reply != nullptr) {
                answer->text = "done";
                g_variant_unref(reply);
            } else {
                // Removes the prefix with the D-Bus error name that GLib puts before the message,
                // so that the cases can compare the bare text.
                g_dbus_error_strip_remote_error(failure);
                answer->text = failure->message;
                g_clear_error(&failure);
            }
            answer->arrived = true;
        },
        &answer);
    // TRUE blocks until there is something to do, so this loop needs no sleep.
    while (!answer.arrived)
        g_main_context_iteration(nullptr, TRUE);
    g_object_unref(client);
    return answer.text;
}

TEST(InstanceService, AForwardedCommandLineBeyondTheSystemsLimitsIsRefusedBeforeItIsCarriedOut) {
    std::vector<std::vector<std::u16string>> opened;
    InstanceService first;
    ASSERT_EQ(first.Start(
                  [&](const std::vector<std::u16string>& arguments, std::u16string&) {
                      opened.push_back(arguments);
                      return true;
                  },
                  nullptr),
              InstanceService::Role::First);
    // PATH_MAX counts the terminating null, so the longest path has 4095 bytes; NAME_MAX does not,
    // so a name may have all 255.
    const std::string longestPath = PathOf(PATH_MAX - 1, NAME_MAX);
    const std::string longestName = "/tmp/" + std::string(NAME_MAX, 'x');
    struct Case {
        std::vector<std::string> arguments;
        std::string answer;
    };
    // Cases come in pairs around each limit: 4095 and 4096 bytes, names of 255 and 256, 64 and 65
    // arguments. Argument numbers count from 1 and include the "--". The option text has 18
    // characters, so 237 more make a name of 255. The name before "/b" shows that inner names are
    // measured too.
    const std::vector<Case> cases = {
        {{"--", longestPath, longestName}, "done"},
        {{"--", PathOf(PATH_MAX, NAME_MAX)},
         "0x800700CE: argument 2: a path of 4096 bytes is longer than the system takes (4095)"},
        {{"--", "/a", "/tmp/" + std::string(NAME_MAX + 1, 'x') + "/b"},
         "0x800700CE: argument 3: a name of 256 bytes is longer than the system takes (255)"},
        {{"-SetEditFieldsOnly" + std::string(NAME_MAX - 18, 'x')}, "done"},
        {{"-SetEditFieldsOnly" + std::string(NAME_MAX - 18, 'x') + "x"},
         "0x800700CE: argument 1: a name of 256 bytes is longer than the system takes (255)"},
        {{"--", PathOf(size_t{16} << 20, NAME_MAX)},
         "0x800700CE: argument 2: a path of 16777216 bytes is longer than the system takes (4095)"},
        {std::vector<std::string>(kMaxForwardedArguments, "-dde"), "done"},
        {std::vector<std::string>(kMaxForwardedArguments + 1, "-dde"),
         "0x800700A0: a command line of 65 arguments is more than the program takes (64)"},
        {std::vector<std::string>(size_t{1} << 20, "/a"),
         "0x800700A0: a command line of 1048576 arguments is more than the program takes (64)"},
    };
    // Counts the accepted cases. Comparing it with the number of calls after each case catches a
    // refused command line that was carried out all the same.
    size_t taken = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(std::to_string(each.arguments.size()) + " arguments, the last of " +
                     std::to_string(each.arguments.back().size()) + " bytes");
        std::string answer = CallOpen(each.arguments);
        // Cut to 200 characters to keep a failure readable; the expected texts are shorter, so an
        // answer with extra text still differs.
        EXPECT_EQ(answer.substr(0, 200), each.answer);
        // What is taken reaches the program whole; what is refused never reaches it.
        if (each.answer == "done") {
            ++taken;
            // Must stop the test on failure, because back() on an empty list is undefined.
            ASSERT_EQ(opened.size(), taken);
            ASSERT_EQ(opened.back().size(), each.arguments.size());
            // UTF-16 units can be compared with bytes here because the arguments are plain ASCII.
            EXPECT_EQ(opened.back().back().size(), each.arguments.back().size());
        }
        EXPECT_EQ(opened.size(), taken);
    }
}

// As the other instance: it finds the name taken, announces the change and ends at once.
int Broadcast(uint32_t flags) {
    InstanceService other;
    // Start has to come first, as it settles the role. Becoming the first instance means that
    // nobody holds the name to receive the change, and 3 makes the caller's check fail.
    if (other.Start(nullptr, nullptr) != InstanceService::Role::Other)
        return 3;
    other.BroadcastSettingsChanged(flags);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    char path[4096];
    // readlink writes no terminating null, so the length it returns is what limits the string. On
    // failure it is -1 and the path stays empty.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    g_self.assign(path, length > 0 ? static_cast<size_t>(length) : 0);
    // Decided before GoogleTest starts, so that the child announces its change and ends instead of
    // running the tests and starting children of its own.
    if (argc == 3 && std::strcmp(argv[1], "--broadcast") == 0)
        return Broadcast(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
