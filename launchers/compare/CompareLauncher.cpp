// compare and ccompare: two or three files or folders, and a merged-output file, opened in konfa.
#include "launchers/compare/CompareLauncher.h"

#include "launchers/compareutil/CommandLine.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace compareutil {

namespace {

// Works on its own copy, so the caller's switch keeps its case, which title values need. The cast
// to unsigned char is required because std::tolower is undefined for negative char values, such as
// UTF-8 bytes where char is signed.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// `length` counts the name plus its one digit: for "title2:new" with "title" and 6, the first five
// characters must match and the sixth must be 1 to 3. What follows the digit is not examined here;
// GetOptionValue picks out the value later.
bool StartsWithDigit(const std::string& lower, const char* name, size_t length) {
    return lower.size() >= length && lower.compare(0, length - 1, name) == 0 && lower[length - 1] >= '1' &&
           lower[length - 1] <= '3';
}

} // namespace

std::string CompareUsage(bool console) {
    std::string text =
        "Usage:\n\ncompare [-? | -h] [-[no]wait] [-merge] [-testconflicts] [-readonly] [-closeIfNoChanges] "
        "[-aN] "
        "[-swap] [-max] [[-titleN:\"<NthFileOrFolderTitle>\"]...] [[-lineN:<lineNumber>]...] [-2 | -3]\n"
        "        <firstFile> [<secondFile>] [<thirdFile>] [<mergedOutputFile>]\n  or:\n"
        "        <firstFolder> [<secondFolder>] [<thirdFolder>]\n\n";
    // The default named here has to agree with the starting value of options.wait in
    // RunCompareLauncher, which is also `console`.
    text += console
                ? "-wait -- Wait for user to close the compared files/folders before exiting (default).\n\n"
                  "-nowait -- Do not wait for user to close the compared files/folders before exiting.\n\n"
                : "-wait -- Wait for user to close the compared files/folders before exiting.\n\n"
                  "-nowait -- Do not wait for user to close the compared files/folders before exiting "
                  "(default).\n\n";
    text +=
        "-aN -- (N is 1, 2 or 3) The Nth file/folder argument specifies a common ancestor of\n"
        "        the other two files/folders. The common ancestor is shown in the middle file/folder "
        "panel.\n\n"
        "-merge -- Merge two new revisions into the common ancestor (three-way comparisons only).\n\n"
        "-testconflicts -- Perform a merge, and return the number of conflicts (if any) as this program's\n"
        "        return code and as a message in the console.\n\n"
        "-readonly -- Prevents the compared files from being edited.\n\n"
        "-closeIfNoChanges -- Closes the comparison if there are no changes between the compared files.\n\n"
        "-swap -- Swaps the files/folders displayed in the left and right panels.\n\n"
        "-max -- Maximize the Konfa application window.\n\n"
        "-titleN:\"<NthFileOrFolderTitle>\" -- (N is 1, 2 or 3) Sets a friendly title for the file/folder "
        "panel\n"
        "        that displays the Nth file/folder specified on the command line. Single or double\n"
        "        quotes must be used to surround the title.\n\n"
        "-lineN:<lineNumber> -- (N is 1, 2 or 3) Ensures that a line number is visible within a file "
        "panel.\n\n"
        "For file comparisons:\n\n"
        "  -2 -- Performs a two-way comparison (default). The files <firstFile> and\n"
        "        <secondFile> are compared. If present, <mergedOutputFile> is used as\n"
        "        the default save filename for the results of any merge.\n\n"
        "  -3 -- Performs a three-way comparison. The files <firstFile>, <secondFile>\n"
        "        and <thirdFile> are compared. If present, <mergedOutputFile> is used\n"
        "        as the default save filename for the results of any merge.\n\n"
        "For folder comparisons:\n\n"
        "  -2 -- Performs a two-way comparison (default). The folders <firstFolder> and\n"
        "        <secondFolder> are compared.\n\n"
        "  -3 -- Performs a three-way comparison. The folders <firstFolder>, <secondFolder>\n"
        "        and <thirdFolder> are compared.";
    return text;
}

int RunCompareLauncher(int argc, const char* const* argv, bool console) {
    DialogReporter dialogs;
    ConsoleReporter consoleReports;
    // The cast gives both arms the common type Reporter&; two different derived types would not
    // combine in one conditional expression.
    Reporter& reporter = console ? static_cast<Reporter&>(consoleReports) : dialogs;
    CommandLine line = ParseCommandLine(argc, argv);
    // ParseCommandLine starts at argv[0], so the first positional token is the program's path. The
    // check covers an empty argument list.
    if (!line.positional.empty())
        line.positional.erase(line.positional.begin());
    std::vector<std::string>& items = line.positional;

    // The switches are read before konfa is started, so a mistyped command line starts nothing.
    ComparisonOptions options;
    options.wait = console;
    // Four items can only be three inputs and a merged output. Three items without -3 stay a
    // two-way comparison whose third item is the save name.
    bool threeWay = items.size() == 4;
    bool help = false;
    bool invalid = false;
    // Switches come in byte order, not as typed, so with both -wait and -nowait given in lower
    // case, "wait" is visited last and wins.
    for (const std::string& text : line.switches) {
        std::string lower = Lower(text);
        if (lower == "wait")
            options.wait = true;
        else if (lower == "nowait")
            options.wait = false;
        else if (lower == "merge")
            options.merge = true;
        else if (lower == "testconflicts")
            options.testConflicts = options.merge = true;
        else if (lower == "readonly")
            options.readOnly = true;
        else if (lower == "closeifnochanges")
            options.closeIfNoChanges = true;
        else if (lower == "max")
            options.max = true;
        else if (lower == "3")
            threeWay = true;
        else if (lower == "swap" || lower == "a1" || lower == "a2" || lower == "a3" || lower == "2" ||
                 StartsWithDigit(lower, "title", 6) || StartsWithDigit(lower, "line", 5))
            continue;
        else if (lower == "?" || lower == "h")
            help = true;
        else {
            invalid = true;
            break;
        }
    }
    // Tested before help, so an unknown switch fails with status 1 even beside -h.
    if (invalid) {
        std::fprintf(stderr, "%s\n", CompareUsage(console).c_str());
        return 1;
    }
    if (help || items.empty()) {
        reporter.Usage(CompareUsage(console));
        return 0;
    }

    Conversation conversation(reporter);
    // Must come first, since making the paths absolute asks the application object about each
    // item. Both calls report their own failures.
    if (!conversation.EnsureAutomationObjects())
        return 1;
    if (!conversation.MakeAbsolutePaths(items))
        return 1;
    // Past this check a three-way comparison has items[2], which the swaps below index.
    if (threeWay && items.size() < 3) {
        reporter.Report("Not enough arguments for a three-way comparison.", ReportKind::Error);
        return 1;
    }
    size_t compared = threeWay ? 3 : 2;
    // A lone item gets an empty partner, so that items[1] exists. This follows MakeAbsolutePaths,
    // so konfa is not asked about the empty text.
    if (items.size() < 2)
        items.push_back(std::string());
    std::vector<std::string> titles;
    for (size_t index = 0; index < compared; ++index) {
        titles.push_back(GetOptionValue(line.switches, "title" + std::to_string(index + 1)));
        // Set only for a title that was typed, before paths fill the gaps; without one, no titles
        // are sent to konfa.
        if (!titles.back().empty())
            options.hasTitles = true;
    }
    for (size_t index = 0; index < compared; ++index)
        if (titles[index].empty())
            titles[index] = items[index];
    // An absent switch yields -1, which means no line is set; "-line2:40" stores 39 in lines[1].
    for (size_t index = 0; index < 3; ++index)
        options.lines[index] =
            ParseIndexArgument(GetOptionValue(line.switches, "line" + std::to_string(index + 1)));
    // The ancestor belongs in the middle: with -a1, "base x y" becomes "x base y"; with -a3, "x y
    // base" does too. Titles move along with their items.
    if (threeWay) {
        if (line.switches.count("a1") != 0) {
            std::swap(items[0], items[1]);
            std::swap(titles[0], titles[1]);
        } else if (line.switches.count("a3") != 0) {
            std::swap(items[1], items[2]);
            std::swap(titles[1], titles[2]);
        }
    }
    // Runs after the ancestor is placed, so only the outer two change sides. Using `compared`
    // rather than items.size() keeps a merged-output name in its place.
    if (line.switches.count("swap") != 0) {
        std::swap(items[0], items[compared - 1]);
        std::swap(titles[0], titles[compared - 1]);
    }
    options.items = items;
    options.twoWay = !threeWay;
    options.titles = titles;
    // Overrides even an explicit -wait: the run ends once the conflicts are counted.
    if (options.testConflicts)
        options.wait = false;
    // The status is 1 after a failure, the conflict count with -testconflicts, and otherwise 0.
    return conversation.RunComparison(options);
}

} // namespace compareutil
