// ondrixp4winmrg: Perforce's merge program; two files and the save name, or theirs, the common ancestor
// in the middle, yours and the save name.
#include "launchers/compareutil/Conversation.h"
#include "launchers/compareutil/LauncherArguments.h"

// Chooses between a two-way and a three-way merge by the number of words given, then has konfa
// open it and waits. No words or any switch shows the usage and ends with 0, while one or two
// words are reported as an error and end with 1.
int main(int argc, char** argv) {
    using namespace compareutil;
    DialogReporter reporter;
    LauncherArguments given = ReadLauncherArguments(argc, argv, 4);
    std::vector<std::string>& a = given.arguments;
    if (!given.line.switches.empty() || a.empty()) {
        reporter.Usage("Usage:\n\nondrixp4winmrg [-? | -h] <firstFile> <secondFile> <saveFile>\n or\n"
                       "ondrixp4winmrg [-? | -h] <ancestorFile> <theirFile> <yourFile> <saveFile>\n");
        return 0;
    }
    if (a.size() < 3) {
        reporter.Report("Not enough arguments for a two-way comparison.", ReportKind::Error);
        return 1;
    }
    Conversation conversation(reporter);
    if (!conversation.EnsureAutomationObjects() || !conversation.MakeAbsolutePaths(a))
        return 1;
    ComparisonOptions options;
    options.hasTitles = true;
    options.wait = true;
    if (a.size() == 3) {
        options.items = {a[0], a[1], a[2]};
        options.titles = {"Theirs", "Common Ancestor"};
    } else {
        options.twoWay = false;
        // The ancestor is typed first but belongs in the middle, so the first two words change
        // places: ancestor, theirs, yours, save becomes theirs, ancestor, yours, save.
        options.items = {a[1], a[0], a[2], a[3]};
        options.titles = {"Theirs", "Common Ancestor", a[2]};
    }
    return conversation.RunComparison(options);
}
