// snapkeeper's entry: its streams and its own real path.
#include "snapkeeper/ServiceControl.h"

#include <filesystem>
#include <iostream>

// Hands the standard streams, the program's real path and the arguments after the program name to
// RunSnapkeeper, whose result becomes the exit status.
int main(int argc, char** argv) {
    ondrix::snapkeeper::ServiceContext context;
    context.out = &std::cout;
    context.err = &std::cerr;
    std::error_code error;
    context.programPath = std::filesystem::read_symlink("/proc/self/exe", error).string();
    // With argc 0 the range is empty and does not begin past its end.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return ondrix::snapkeeper::RunSnapkeeper(arguments, context);
}
