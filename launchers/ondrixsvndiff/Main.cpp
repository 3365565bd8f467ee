// ondrixsvndiff: Subversion's diff command; the two labels title the two files, svn's own switches are
// passed over.
#include "launchers/compareutil/Conversation.h"
#include "launchers/compareutil/LauncherArguments.h"

int main(int argc, char** argv) {
    using namespace compareutil;
    DialogReporter reporter;
    LauncherArguments given = ReadLauncherArguments(argc, argv, 4);
    std::vector<std::string>& a = given.arguments;
    if (given.help || a.size() < 4) {
        reporter.Usage(
            "Usage:\n\nondrixsvndiff [-? | -h] <firstTitle> <secondTitle> <firstFile> <secondFile>\n");
        return 0;
    }
    Conversation conversation(reporter);
    if (!conversation.EnsureAutomationObjects() || !conversation.MakeAbsolutePaths(a))
        return 1;
    ComparisonOptions options;
    options.items = {a[2], a[3]};
    options.hasTitles = true;
    options.titles = {a[0], a[1]};
    return conversation.RunComparison(options);
}
