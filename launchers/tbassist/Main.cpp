// tbassist: the desktop entry's actions; a new empty text, binary, image or folder comparison window in
// konfa, its main window brought to the front.
#include "launchers/compareutil/Conversation.h"
#include "launchers/compareutil/LauncherArguments.h"

#include <cctype>

namespace {

// Turns a desktop action's switch into one call on konfa's application object, which returns a new
// comparison. The comparison is then given to the user, the application is shown, and the launcher
// releases its own hold on the object.
constexpr const char* kUsage = "Usage:\n\ntbassist [-? | -h | -newtextcomparison | -newbinarycomparison | "
                               "-newimagecomparison | -newfoldercomparison]\n";

} // namespace

int main(int argc, char** argv) {
    using namespace compareutil;
    DialogReporter reporter;
    // A maximum of 0 drops all positional words; only the switches matter here.
    LauncherArguments given = ReadLauncherArguments(argc, argv, 0);
    // In order of precedence: the first kind given wins.
    const char* kinds[][2] = {{"newtextcomparison", "GetTextComparison"},
                              {"newbinarycomparison", "GetBinaryComparison"},
                              {"newimagecomparison", "GetImageComparison"},
                              {"newfoldercomparison", "GetFolderComparison"}};
    // The switches arrive sorted, not as typed, so they are marked here first and the order of the
    // table decides.
    bool wanted[4] = {false, false, false, false};
    bool valid = !given.line.switches.empty();
    for (std::string text : given.line.switches) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        bool known = false;
        for (int kind = 0; kind < 4; ++kind)
            if (text == kinds[kind][0])
                known = wanted[kind] = true;
        // One unknown switch makes the whole line invalid; -h is not in the table and so reaches
        // the usage this way.
        valid = valid && known;
    }
    if (!valid) {
        reporter.Usage(kUsage);
        return 0;
    }
    Conversation conversation(reporter);
    if (!conversation.EnsureAutomationObjects())
        return 1;
    int kind = 0;
    // Ends within the table, because a valid line has at least one switch and each has set a flag.
    while (!wanted[kind])
        ++kind;
    std::string comparison;
    try {
        comparison =
            conversation.GetClient().CallPath(conversation.GetApplication(), "IApplication5", kinds[kind][1]);
    } catch (const LauncherError&) {
        return 1;
    }
    int result = 0;
    try {
        conversation.GetClient().CallIgnoringReply(comparison, "ICommonUI", "GiveUserControl");
        conversation.ShowApplication(false);
    } catch (const LauncherError& error) {
        conversation.ReportFailure(error.code(), "Unable to open the comparison.");
        result = 1;
    }
    // Reached after a failure as well, so the comparison is released on both routes.
    conversation.ReleaseObject(comparison);
    return result;
}
