// setup's entry: the process's streams, its own real path and whether it runs with administrator rights.
#include "platform/TrustedPaths.h"
#include "setup/Setup.h"

#include <filesystem>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    ondrix::setup::SetupContext context;
    context.out = &std::cout;
    context.err = &std::cerr;
    context.in = &std::cin;
    context.programFolder = ondrix::platform::GetProgramFolder();
    std::error_code error;
    context.programPath = std::filesystem::read_symlink("/proc/self/exe", error).string();
    context.elevated = ::geteuid() == 0;
    context.promptToQuit = ::isatty(STDIN_FILENO) == 1;
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    return ondrix::setup::RunSetup(words, context);
}
