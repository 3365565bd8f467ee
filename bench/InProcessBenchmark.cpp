// konfa-bench-inprocess: the in-process library timed inside one client against konfa-textdiff and
// konfa-report.
//
// usage: konfa-bench-inprocess LIBRARY TEXTDIFF REPORT FIRST SECOND [RUNS]
//
// Prints, in milliseconds:
//   load   the library's dlopen plus its start-up (the first DllGetClassObject), once per process (with
//          RUNS 0 nothing else, so that a loop of processes gives the load's median);
//   compare  median of RUNS Compare calls on FIRST and SECOND (a new text comparison object each time),
//          against the median of as many konfa-textdiff runs on the same pair less the median of its runs
//          on two empty files (its own start-up); the runs are taken in turn, one of each;
//   report  median of RUNS HTML reports through IReport (Compare, then Report) against konfa-report html,
//          taken in turn as well.
// The client sets the settings the comparison takes its flags from so that Compare is line level with
// every difference counted, as konfa-textdiff without a switch and konfa-report compare.

#include "interfaces/Konfa70IP.h"
#include "platform/com/Module.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

using ondrix::platform::Bstr;
using ondrix::platform::ComPtr;
using Clock = std::chrono::steady_clock;

namespace {

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The wall time of one run of the program, its output thrown away.
double RunProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return Milliseconds(Clock::now() - start);
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: konfa-bench-inprocess LIBRARY TEXTDIFF REPORT FIRST SECOND [RUNS]\n");
        return 2;
    }
    const std::string textdiff = argv[2], report = argv[3], first = argv[4], second = argv[5];
    const int runs = argc > 6 ? std::atoi(argv[6]) : 11;
    const std::string folder = "/tmp/konfa-bench-inprocess-" + std::to_string(::getpid());
    std::system(("mkdir -p " + folder).c_str());
    const std::string empty = folder + "/empty.txt";
    std::fclose(std::fopen(empty.c_str(), "w"));

    const auto loadStart = Clock::now();
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 2;
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(::dlsym(library, "DllGetClassObject"));
    ComPtr<IClassFactory> comparisons;
    if (getClassObject(CLSID_TextComparison, IID_IClassFactory, reinterpret_cast<void**>(&comparisons)) !=
        S_OK) {
        std::fprintf(stderr, "no class object\n");
        return 2;
    }
    const double load = Milliseconds(Clock::now() - loadStart);
    if (runs == 0) {
        std::printf("load      %.1f ms (dlopen and start-up)\n", load);
        return 0;
    }

    // Line level with every difference counted: no white space, case or line-ending rule.
    ComPtr<IClassFactory> preferencesFactory;
    getClassObject(CLSID_Preferences, IID_IClassFactory, reinterpret_cast<void**>(&preferencesFactory));
    ComPtr<IPreferences> preferences;
    preferencesFactory->CreateInstance(nullptr, IID_IPreferences, reinterpret_cast<void**>(&preferences));
    ComPtr<ILongPreferences> longs;
    preferences->get_Longs(&longs);
    for (const char16_t* name :
         {u"IgnWhitespace", u"IgnoreCase", u"IgnoreLineEndings", u"SimpleInlineChanges"}) {
        longs->put_Item(Bstr(name).Get(), 0);
    }

    const Bstr firstPath(Wide(first)), secondPath(Wide(second)), output(Wide(folder + "/report.html"));
    auto compareOnce = [&](bool withReport) {
        ComPtr<ITextComparison> text;
        comparisons->CreateInstance(nullptr, IID_ITextComparison, reinterpret_cast<void**>(&text));
        ComPtr<IComparison> comparison = text.As<IComparison>();
        const auto start = Clock::now();
        ComPtr<IComparisonErrors> errors;
        comparison->Compare(firstPath.Get(), secondPath.Get(), nullptr, &errors);
        if (withReport) {
            text.As<IReport>()->Report(Bstr(u"html").Get(), lesLF, output.Get());
        }
        return Milliseconds(Clock::now() - start);
    };

    std::vector<double> inprocess, tool, toolEmpty, inprocessReport, toolReport;
    for (int run = 0; run < runs; ++run) {
        inprocess.push_back(compareOnce(false));
        tool.push_back(RunProgram({textdiff, first, second}));
        toolEmpty.push_back(RunProgram({textdiff, empty, empty}));
        inprocessReport.push_back(compareOnce(true));
        toolReport.push_back(RunProgram({report, "html", folder + "/tool.html", first, second}));
    }
    const double toolWork = Median(tool) - Median(toolEmpty);
    std::printf("load      %.1f ms (dlopen and start-up)\n", load);
    std::printf(
        "compare   %.1f ms in process; konfa-textdiff %.1f ms less %.1f ms start-up = %.1f ms; ratio %.2f\n",
        Median(inprocess), Median(tool), Median(toolEmpty), toolWork, Median(inprocess) / toolWork);
    std::printf("report    %.1f ms in process; konfa-report html %.1f ms; ratio %.2f\n",
                Median(inprocessReport), Median(toolReport), Median(inprocessReport) / Median(toolReport));
    std::system(("rm -rf " + folder).c_str());
    return 0;
}
