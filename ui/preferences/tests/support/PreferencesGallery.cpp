// konfa-preferences-gallery OUTPUT_FOLDER SUFFIX: the preferences dialog on each page built so far, over a
// settings table of defaults, written as preferences-PAGE-SUFFIX.png at the display's device resolution.

#include "foundation/EncodingLists.h"
#include "foundation/StringTable.h"
#include "platform/registry/RegistryStore.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/tests/support/GalleryCapture.h"
#include "ui/preferences/ApplicationPages.h"
#include "ui/preferences/FilePages.h"
#include "ui/preferences/FolderPages.h"
#include "ui/preferences/FontsAndColoursPages.h"
#include "ui/preferences/PreferencePages.h"
#include "ui/preferences/PreferencesDialog.h"

#include <wx/frame.h>
#include <wx/treectrl.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace ondrix::konfa;
using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

namespace {

// Stands in for the program behind the dialog. Changes reported to it are dropped, and plugin
// settings get fixed answers: 0 for a number, a host and port for "Proxy", and an empty string for
// other names. The answers are filled optionals, so the caller sees a value that was found, not a
// missing one.
class GalleryHost : public IPreferencesHost {
public:
    CKonfaConfig& GetSettings() override { return settings; }
    void ApplyPreferenceChanges(SettingChangeFlags) override {}
    std::optional<int32_t> ReadPluginLong(const std::u16string&, const std::u16string&) override { return 0; }
    std::optional<std::u16string> ReadPluginString(const std::u16string&,
                                                   const std::u16string& name) override {
        return name == u"Proxy" ? u"proxy.example.net:3128" : u"";
    }
    CKonfaConfig settings;
};

} // namespace

// Returns 2 if the arguments or the start-up fail, 1 if at least one picture could not be saved,
// and 0 otherwise. A failed picture does not stop the run, so the remaining ones are still
// written.
int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-preferences-gallery", out, suffix, true))
        return 2;
    int status = 0;
    {
        // Comes before the settings are created, so that the pictures show defaults and not what
        // the machine has stored.
        ondrix::platform::RegistryStore::UseInMemory();
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        if (!GetEncodingCache())
            SetEncodingCache(CreateEncodingCache());
        GalleryHost host;
        // The global resources get a configuration of their own, constructed from the host's, and
        // not the host's object itself.
        SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>(host.settings)));
        auto* frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(200, 100));
        // The plugin options and the passwords are put into values before the context and the
        // pages are made, so the pages find them when they load. The two invented entries give the
        // credentials page rows to show.
        PreferenceValues values = PreferenceValues::Load(host.settings, u"");
        values.LoadPluginOptions(host);
        values.LoadCredentials({{stDefault, u"ftp.example.net", u"alice", u"secret"},
                                {stPerforce, u"perforce:1666", u"bob", u"hidden"}});
        PreferencesContext context{values, host};
        auto* dialog = new CPreferencesDialog(frame, host, values);
        auto* lines = new CTextComparisons_Lines(context);
        dialog->AddPage({lines, 41, lines->GetPageTitle()});
        // The null page marks the one already added above. The first loop skips it, and the second
        // puts lines in its place. The name becomes part of the file name: "lines" gives
        // preferences-lines-SUFFIX.png.
        const struct {
            const char* name;
            COptionsPage* page;
        } shots[] = {
            {"lines", nullptr},
            {"display", new CTextComparisons_Display(context)},
            {"encoding", new CTextComparisons_Encoding(context)},
            {"editing", new CTextComparisons_Editing(context)},
            {"later", new CPageComingLater(context, 960, ondrix::stringid::kIndicatorPage, 0x203C0, 0)},
            {"general", new CApplication_General(context)},
            {"application-display", new CApplication_Display(context)},
            {"maintenance", new CApplication_Maintenance(context)},
            {"file-display", new CFileComparisons_Display(context)},
            {"fonts-colours", new CFileComparisons_FontsColours(context)},
            {"file-types", new CFileComparisons_FileTypes(context)},
            {"folder-scan", new CFolderComparisons_Scan(context)},
            {"folder-method", new CFolderComparisons_Method(context)},
            {"folder-display", new CFolderComparisons_Display(context)},
            {"folder-fonts-colours", new CFolderComparisons_FontsAndColours(context)},
            {"folder-launch", new CFolderComparisons_Launch(context)},
            {"credentials", new CApplication_Credentials(context)},
            {"plugins", new CApplication_Plugins(context)},
        };
        // The pages are added before the dialog is shown, in the order of the table.
        for (const auto& shot : shots)
            if (shot.page != nullptr)
                dialog->AddPage({shot.page, shot.page->GetTemplateId(), shot.page->GetPageTitle()});
        dialog->Move(0, 0);
        dialog->Show();
        Settle(30);
        for (const auto& shot : shots) {
            COptionsPage* page = shot.page != nullptr ? shot.page : lines;
            // The index is looked up from the page itself, so the pictures do not depend on the
            // table and the dialog counting alike.
            dialog->SelectPage(dialog->GetPageIndex(page));
            Settle(20);
            std::filesystem::path file =
                out / ("preferences-" + std::string(shot.name) + "-" + suffix + ".png");
            if (!SaveWindow(dialog, file)) {
                fprintf(stderr, "could not save %s\n", file.c_str());
                status = 1;
            }
        }
        // The editors of one file type and of one saved password.
        FileType fileType(1, FileTypeBinary, u"*.bin;*.dat", u"");
        SavedCredentials credentials{stDefault, u"ftp.example.net", u"alice", u"secret"};
        // fileType and credentials are locals of this block, so they outlive the two editors,
        // which are destroyed inside the loop below.
        const struct {
            const char* name;
            wxDialog* editor;
        } editors[] = {
            {"file-type-editor", new CEditFileTypeDialog(dialog, fileType, wxString())},
            {"password-editor", new CEditPasswordDialog(dialog, credentials)},
        };
        for (const auto& shot : editors) {
            shot.editor->Move(0, 0);
            // Show returns at once. DoModal would hold this loop until somebody closed the editor,
            // and no picture could be taken.
            shot.editor->Show();
            Settle(20);
            std::filesystem::path file =
                out / ("preferences-" + std::string(shot.name) + "-" + suffix + ".png");
            if (!SaveWindow(shot.editor, file)) {
                fprintf(stderr, "could not save %s\n", file.c_str());
                status = 1;
            }
            // Destroy may put off deleting a top-level window until events are handled, so Settle
            // follows before the next editor is shown. It also deletes the object, which is why
            // the editors are made with new.
            shot.editor->Destroy();
            Settle();
        }
        // The dialog goes before the frame that owns it. Settle then lets the deletions finish
        // while host and values still exist, and the global resources are released after the
        // windows.
        dialog->Destroy();
        frame->Destroy();
        Settle();
        SetGlobalResources(nullptr);
    }
    // The block above has ended, so its settings and values are destroyed before wxWidgets shuts
    // down.
    wxEntryCleanup();
    return status;
}
