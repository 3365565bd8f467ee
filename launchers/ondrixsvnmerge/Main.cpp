// ondrixsvnmerge: Subversion's merge tool; theirs, the common ancestor in the middle and yours, merged at
// once, the output file as the merge's save name.
#include "launchers/compareutil/Conversation.h"
#include "launchers/compareutil/LauncherArguments.h"

int main(int argc, char** argv) {
    using namespace compareutil;
    DialogReporter reporter;
    LauncherArguments given = ReadLauncherArguments(argc, argv, 6);
    std::vector<std::string>& a = given.arguments;
    if (given.help || a.empty()) {
        reporter.Usage(
            "Usage:\n\nondrixsvnmerge [-? | -h] <ancestorFile> <theirFile> <yourFile> <outputFile>\n");
        return 0;
    }
    if (a.size() < 4) {
        reporter.Report("Not enough arguments for a three-way comparison.", ReportKind::Error);
        return 1;
    }
    Conversation conversation(reporter);
    if (!conversation.EnsureAutomationObjects() || !conversation.MakeAbsolutePaths(a))
        return 1;
    ComparisonOptions options;
    options.twoWay = false;
    options.items = {a[1], a[0], a[2], a[3]};
    options.hasTitles = true;
    options.titles = {"Theirs", "Common Ancestor", a[2]};
    options.wait = true;
    options.merge = true;
    return conversation.RunComparison(options);
}
