// crash-on-command COMMAND REPORTER: a program with the crash handler that fails as it is told: "segv" in
// a worker thread, "abort", "fpe", "throw" (an exception nothing catches) or "none" (a normal end).
#include "platform/crash/CrashHandler.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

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
    } else if (command == "throw") {
        crashtest::ThrowNobodyCatches();
    }
    free(secret);
    return 0;
}
