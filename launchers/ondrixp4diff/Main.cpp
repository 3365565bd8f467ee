// ondrixp4diff: Perforce's diff program; one to three files, waiting for the window to close.
#include "launchers/compareutil/Conversation.h"
#include "launchers/compareutil/LauncherArguments.h"

// Opens one to three files in konfa and waits, since Perforce may remove its temporary files once
// the command returns.
int main(int argc, char** argv) {
    using namespace compareutil;
    DialogReporter reporter;
    LauncherArguments given = ReadLauncherArguments(argc, argv, 3);
    std::vector<std::string>& a = given.arguments;
    if (!given.line.switches.empty() || a.empty()) {
        reporter.Usage("Usage:\n\nondrixp4diff [-? | -h] <firstFile> [<secondFile>] [<thirdFile>]\n");
        return 0;
    }
    Conversation conversation(reporter);
    if (!conversation.EnsureAutomationObjects() || !conversation.MakeAbsolutePaths(a))
        return 1;
    ComparisonOptions options;
    // Only exactly three files make a three-way comparison.
    options.twoWay = a.size() != 3;
    options.items = a;
    // A single file is paired with an empty second item, so a two-way comparison still gets two.
    if (options.items.size() < 2)
        options.items.push_back(std::string());
    options.wait = true;
    return conversation.RunComparison(options);
}
