// crash-on-command COMMAND REPORTER [FILE]: a program with the crash handler that fails as it is told:
// "segv" in a worker thread, "abort", "fpe", "throw" (an exception nothing catches) or "none" (a normal
// end); "state" writes the dump of its own state into FILE while a worker waits, then ends normally;
// "wait20" runs 20 threads, says "ready", and on a line of its standard input faults in one of them.
#include "platform/crash/CrashHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace crashtest {

// A secret held only on the heap: it must never reach the dump.
volatile char* g_secret = nullptr;
volatile int g_zero = 0;

__attribute__((noinline)) void WriteThroughNull(int* target) {
    *target = 42;
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void WorkerBody(int depth) {
    if (depth == 0)
        WriteThroughNull(reinterpret_cast<int*>(static_cast<uintptr_t>(g_zero)));
    else
        WorkerBody(depth - 1);
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) int DivideByZero(int numerator) {
    return numerator / g_zero;
}

__attribute__((noinline)) void ThrowNobodyCatches() {
    throw std::runtime_error("nobody catches this");
}

std::mutex g_gate;
std::condition_variable g_released;
std::condition_variable g_waiting;
bool g_release = false;
bool g_worker_waits = false;

__attribute__((noinline)) void WaitingWorker() {
    std::unique_lock lock(g_gate);
    g_worker_waits = true;
    g_waiting.notify_all();
    g_released.wait(lock, [] { return g_release; });
}

__attribute__((noinline)) int DumpOwnState(const char* path) {
    int made = open(path, O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    if (made < 0)
        return -1;
    close(made);
    int result = ondrix::platform::WriteApplicationStateDump(path);
    asm volatile("" ::: "memory");
    return result;
}

} // namespace crashtest

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    ondrix::platform::CrashHandlerOptions options;
    options.reporter = argv[2];
    if (!ondrix::platform::InstallCrashHandler(options))
        return 4;
    // Built from pieces at run time, so no copy of it sits in the program's file or its data.
    std::string marker = std::string("HEAPMARKER-") + std::to_string(getpid() * 7 + 12345) + "-SECRET";
    char* secret = static_cast<char*>(malloc(4096));
    for (size_t at = 0; at + marker.size() < 4096; at += marker.size())
        memcpy(secret + at, marker.data(), marker.size());
    secret[4095] = 0;
    crashtest::g_secret = secret;
    marker.assign(marker.size(), 'x');
    printf("pid %d\n", getpid());
    fflush(stdout);

    std::string command = argv[1];
    if (command == "segv") {
        std::thread worker([] {
            ondrix::platform::CrashSignalStack stack;
            crashtest::WorkerBody(3);
        });
        worker.join();
    } else if (command == "abort") {
        abort();
    } else if (command == "fpe") {
        printf("%d\n", crashtest::DivideByZero(argc));
    } else if (command == "state" && argc > 3) {
        std::thread worker([] {
            ondrix::platform::CrashSignalStack stack;
            crashtest::WaitingWorker();
        });
        {
            // The worker is inside its wait once the gate is free again.
            std::unique_lock lock(crashtest::g_gate);
            crashtest::g_waiting.wait(lock, [] { return crashtest::g_worker_waits; });
        }
        int result = crashtest::DumpOwnState(argv[3]);
        printf("state %d\n", result);
        {
            std::lock_guard lock(crashtest::g_gate);
            crashtest::g_release = true;
        }
        crashtest::g_released.notify_all();
        worker.join();
    } else if (command == "wait20") {
        std::vector<std::thread> workers;
        for (int i = 0; i < 18; ++i)
            workers.emplace_back([] {
                ondrix::platform::CrashSignalStack stack;
                crashtest::WaitingWorker();
            });
        std::thread faulting([] {
            ondrix::platform::CrashSignalStack stack;
            char line[16];
            if (fgets(line, sizeof line, stdin) != nullptr)
                crashtest::WorkerBody(3);
        });
        printf("ready\n");
        fflush(stdout);
        faulting.join();
        {
            std::lock_guard lock(crashtest::g_gate);
            crashtest::g_release = true;
        }
        crashtest::g_released.notify_all();
        for (auto& worker : workers)
            worker.join();
    } else if (command == "throw") {
        crashtest::ThrowNobodyCatches();
    }
    free(secret);
    return 0;
}
