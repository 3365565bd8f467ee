// konfa-bench-completion [FILES]: path completion in a folder of FILES files (10,000 unless given), made in a
// temporary folder. Times (median and slowest of 15) the names a path field offers for a typed text — the
// folder alone, a first letter every name shares, a prefix of about a hundred names — and, for each, that
// list handed to a text field's completion as the field's completer hands it (on a display:
// scripts/run-under-xvfb 1 96 build/bin/konfa-bench-completion).

#include "platform/Utf.h"
#include "ui/framework/PathEdit.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ondrix::konfa;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    long files = argc > 1 ? std::atol(argv[1]) : 10000;
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 2;
    wxTheApp->CallOnInit();
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "konfa-bench-completion";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (long i = 0; i < files; ++i)
        std::ofstream(folder / ("file_" + std::to_string(i) + ".txt")) << i;
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "completion", wxPoint(0, 0), wxSize(600, 100));
        auto* field = new wxTextCtrl(frame, wxID_ANY);
        frame->Show();
        wxYield();
        const std::string base = folder.string() + "/";
        for (const std::string& typed : {base, base + "f", base + "file_12"}) {
            std::vector<double> lists, fills;
            size_t offered = 0;
            for (int round = 0; round < 15; ++round) {
                Clock::time_point start = Clock::now();
                std::vector<std::u16string> found = CompletePath(ondrix::platform::Utf8ToUtf16(typed));
                Clock::time_point listed = Clock::now();
                wxArrayString names;
                for (const std::u16string& name : found)
                    names.push_back(wxString::FromUTF8(ondrix::platform::Utf16ToUtf8(name)));
                field->AutoComplete(names);
                Clock::time_point filled = Clock::now();
                lists.push_back(Ms(listed - start));
                fills.push_back(Ms(filled - start));
                offered = found.size();
            }
            std::sort(lists.begin(), lists.end());
            std::sort(fills.begin(), fills.end());
            std::printf("typed \"%s\": %zu names; listed %.1f ms (slowest %.1f), in the field %.1f ms "
                        "(slowest %.1f)\n",
                        typed.substr(base.size() - 1).c_str(), offered, lists[lists.size() / 2], lists.back(),
                        fills[fills.size() / 2], fills.back());
        }
        frame->Destroy();
        wxYield();
    }
    std::filesystem::remove_all(folder);
    wxEntryCleanup();
    return 0;
}
