// ondrixgitdiff: git's external diff; of its seven arguments the old and the new file are compared.
#include "launchers/compareutil/Conversation.h"
#include "launchers/compareutil/LauncherArguments.h"

// Reads git's seven arguments by position, makes the two file paths absolute and has konfa compare
// them. RunComparison's result is the exit status, a failed step before it gives 1, and the usage
// text gives 0.
int main(int argc, char** argv) {
    using namespace compareutil;
    DialogReporter reporter;
    LauncherArguments given = ReadPositionalArguments(argc, argv, 7);
    std::vector<std::string>& a = given.arguments;
    if (given.help || a.size() < 7) {
        reporter.Usage("Usage:\n\nondrixgitdiff [-? | -h] <path> <old-file> <old-hex> <old-mode> <new-file> "
                       "<new-hex> <new-mode>\n");
        return 0;
    }
    Conversation conversation(reporter);
    if (!conversation.EnsureAutomationObjects())
        return 1;
    // Of the usage's order, index 1 is <old-file> and index 4 <new-file>.
    std::vector<std::string> files{a[1], a[4]};
    if (!conversation.MakeAbsolutePaths(files))
        return 1;
    ComparisonOptions options;
    options.items = files;
    return conversation.RunComparison(options);
}
