// crashpost DATA-FILE DUMP: the crash reporter konfa starts after a crash: asks whether to send the
// report, shows what it holds, sends it and deletes the crash files unless the upload failed.
#include "app/InterfaceLanguage.h"
#include "crashpost/CrashDialogs.h"
#include "foundation/RegistryHelpers.h"
#include "foundation/StringTable.h"
#include "platform/crash/CrashHandler.h"
#include "settings/SettingDefaults.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <cstdio>

namespace ondrix::konfa::crash {

namespace {

class CApp : public wxApp {
public:
    bool OnInit() override { return true; }
    // The whole run; 2 when the arguments were refused or no language table could be loaded, and then no
    // file is deleted.
    int OnRun() override {
        // The language the program shows: the user's stored choice, else the user's own, among those
        // installed (a language of the same family, else English).
        std::shared_ptr<const base::StringTable> strings;
        try {
            strings = LoadInterfaceLanguage(ChooseInterfaceLanguage(
                base::GetResourceDirectory() / "lang", ReadStoredInterfaceLanguage(base::GetRegistryRoot()),
                GetUserUILanguage()));
        } catch (const std::exception& error) {
            fprintf(stderr, "crashpost: %s\n", error.what());
        }
        if (!strings) {
            fprintf(stderr, "crashpost: no language table could be loaded\n");
            return 2;
        }
        base::SetCurrentResourceModule(strings);
        // Each argument is one path, as the program was given it.
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i)
            arguments.push_back(argv[i].utf8_string());
        if (arguments.empty())
            return 0;
        std::string refusal;
        auto files = platform::AcceptCrashFiles(arguments, platform::CrashFolder(), refusal);
        if (!files) {
            wxMessageBox(wxString::FromUTF8(refusal), "Ondrix Konfa", wxOK | wxICON_ERROR);
            return 2;
        }
        CrashDialog dialog(*files, SettingsUploader());
        dialog.ShowModal();
        if (dialog.GetResult() != CrashUploadResult::Failed)
            for (const auto& file : *files) {
                std::error_code error;
                std::filesystem::remove(file, error);
            }
        return 0;
    }
};

} // namespace

} // namespace ondrix::konfa::crash

wxIMPLEMENT_APP(ondrix::konfa::crash::CApp);
