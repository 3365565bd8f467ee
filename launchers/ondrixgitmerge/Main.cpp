// ondrixgitmerge: git's merge tool; remote, base in the middle and local, the merged file as the save name.
#include "launchers/compareutil/Conversation.h"
#include "launchers/compareutil/LauncherArguments.h"

// Passes four file names to konfa as a three-way comparison and waits for it, so that git goes on
// only after the user has finished.
int main(int argc, char** argv) {
    using namespace compareutil;
    DialogReporter reporter;
    LauncherArguments given = ReadLauncherArguments(argc, argv, 4);
    std::vector<std::string>& a = given.arguments;
    // Any switch shows the usage, not only -? and -h.
    if (!given.line.switches.empty() || a.size() < 4) {
        reporter.Usage("Usage:\n\nondrixgitmerge [-? | -h] <remoteFile> <baseFile> <localFile> <saveFile>\n");
        return 0;
    }
    Conversation conversation(reporter);
    if (!conversation.EnsureAutomationObjects() || !conversation.MakeAbsolutePaths(a))
        return 1;
    ComparisonOptions options;
    options.twoWay = false;
    options.items = {a[0], a[1], a[2], a[3]};
    options.hasTitles = true;
    // The paths are already absolute here, so the local title shows the full path.
    options.titles = {"Remote", "Base", "Local: " + a[2]};
    options.wait = true;
    return conversation.RunComparison(options);
}
