// konfa-preferences-rich-gallery OUTPUT_FOLDER SUFFIX: the preferences dialog on its filters, expressions,
// line pairing and syntax highlighting pages, and the rule, pattern, scheme, advanced in-line and generic
// language editors, over a settings table of defaults, written as PNGs at the display's device resolution.

#include "foundation/EncodingLists.h"
#include "foundation/StringTable.h"
#include "platform/registry/RegistryStore.h"
#include "settings/ApplicationSettings.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/tests/support/GalleryCapture.h"
#include "ui/preferences/ExpressionPages.h"
#include "ui/preferences/FilterPages.h"
#include "ui/preferences/PreferencesDialog.h"
#include "ui/preferences/SyntaxPages.h"
#include "ui/textview/syntax/Styles.h"

#include <wx/frame.h>
#include <wx/listctrl.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace ondrix::konfa;
using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

namespace {

// The table is held by a shared pointer because main gives the same object to the application
// settings and the global resources. The pages, the editors and the code behind them therefore
// read one table. Changes reported by the dialog are dropped.
class GalleryHost : public IPreferencesHost {
public:
    CKonfaConfig& GetSettings() override { return *settings; }
    void ApplyPreferenceChanges(SettingChangeFlags) override {}
    std::shared_ptr<CKonfaConfig> settings = std::make_shared<CKonfaConfig>();
};

// Lets the window settle, then writes it as NAME-SUFFIX.png in the output folder. A failure is
// reported on stderr and returned as false. The callers turn that into exit status 1 and carry on
// with the next picture.
bool Save(wxWindow* window, const std::filesystem::path& out, const std::string& name,
          const std::string& suffix) {
    Settle(20);
    std::filesystem::path file = out / (name + "-" + suffix + ".png");
    if (SaveWindow(window, file))
        return true;
    fprintf(stderr, "could not save %s\n", file.c_str());
    return false;
}

// A modal dialog shown without its loop, photographed and closed.
bool Shoot(CKonfaModalDialog& dialog, const std::filesystem::path& out, const std::string& name,
           const std::string& suffix) {
    dialog.Move(0, 0);
    dialog.Show(); // which loads the controls, as DoModal would
    bool saved = Save(&dialog, out, name, suffix);
    // Hidden and not destroyed: the dialogs passed in are locals of the caller's blocks, which end
    // their lives there.
    dialog.Hide();
    return saved;
}

} // namespace

// Returns 2 if the start-up fails, before anything is set up, 1 if a picture could not be saved,
// and 0 otherwise.
int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-preferences-rich-gallery", out, suffix,
                                              true))
        return 2;
    int status = 0;
    {
        // Comes first so that the settings made below start from defaults and not from what the
        // machine has stored.
        ondrix::platform::RegistryStore::UseInMemory();
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        if (!GetEncodingCache())
            SetEncodingCache(CreateEncodingCache());
        // The program's own generic languages are the setting's default, as at start-up.
        InstallBuiltInGenericLanguagesDefault();
        // Constructing the host also constructs its settings table, so this has to follow both the
        // switch to the in-memory registry and the installation of the default languages.
        GalleryHost host;
        // Set before the pages and editors are made, since code behind them may read the
        // application's settings instead of asking the host.
        SetApplicationSettings(host.settings);
        SetGlobalResources(std::make_shared<CGlobalResources>(host.settings));
        auto* frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(200, 100));
        PreferenceValues values = PreferenceValues::Load(*host.settings, u"");
        PreferencesContext context{values, host};
        auto* dialog = new CPreferencesDialog(frame, host, values);
        AddPreferencePages(*dialog, context);
        dialog->Move(0, 0);
        dialog->Show();
        Settle(30);
        // Finds a page by its class. The argument serves for its type alone: a null
        // CFolderComparisons_Filters* makes the cast look for that class. If the dialog has no
        // such page, the same null pointer comes back.
        auto page = [dialog](auto* typed) {
            for (const auto& entry : dialog->GetPages())
                if (auto* found = dynamic_cast<decltype(typed)>(entry.page))
                    return found;
            return typed;
        };
        // The lookups run while this table is being built, so AddPreferencePages must have filled
        // the dialog by then.
        const struct {
            const char* name;
            COptionsPage* page;
        } shots[] = {
            {"preferences-filters", page(static_cast<CFolderComparisons_Filters*>(nullptr))},
            {"preferences-expressions", page(static_cast<CTextComparisons_Expressions*>(nullptr))},
            {"preferences-line-pairing", page(static_cast<CTextComparisons_LinePairing*>(nullptr))},
            {"preferences-syntax", page(static_cast<CTextComparisons_SyntaxHighlighting*>(nullptr))},
        };
        for (const auto& shot : shots) {
            dialog->SelectPage(dialog->GetPageIndex(shot.page));
            if (!Save(dialog, out, shot.name, suffix))
                status = 1;
        }
        // Kept for the last picture, where the page is both the parent of the language editor and
        // the source of its languages.
        auto* syntax = page(static_cast<CTextComparisons_SyntaxHighlighting*>(nullptr));
        {
            CEditExpression editor(dialog, *host.settings);
            // The fields are filled before Shoot, because showing the dialog loads the controls
            // from them. The sample fits the expression: in "id=4711" the first group matches "id"
            // and the second "4711".
            editor.expression = u"(id)=([0-9]+)";
            editor.description = u"Record numbers";
            editor.sample = u"order id=4711 shipped";
            editor.fields = u"2";
            editor.inlineChoice = 1;
            if (!Shoot(editor, out, "preferences-edit-expression", suffix))
                status = 1;
        }
        {
            CEditExpression editor(dialog, *host.settings);
            // This time the sample and the fields are left unset and inlineChoice is 0 instead of
            // 1, which gives the second look of the same editor.
            editor.expression = u"^\\s*//";
            editor.description = u"Comment lines";
            editor.inlineChoice = 0;
            if (!Shoot(editor, out, "preferences-edit-expression-collapsed", suffix))
                status = 1;
        }
        {
            CEditPairingExpression editor(dialog, *host.settings);
            // In the sample the expression matches "name=", with "name" as its first group.
            editor.expression = u"^(\\w+)=";
            editor.description = u"Keys";
            editor.sample = u"name=value";
            editor.fields = u"1";
            if (!Shoot(editor, out, "preferences-edit-pairing-expression", suffix))
                status = 1;
        }
        {
            CAdvancedInlineOptions advanced(dialog, *host.settings);
            // No comparison runs here to suggest a block size, so one is put in by hand.
            advanced.suggestedBlockSize = 250000;
            if (!Shoot(advanced, out, "preferences-advanced-inline", suffix))
                status = 1;
        }
        {
            // The pattern is declared before the editor that receives it, so it is destroyed after
            // it. The same holds for names and the scheme dialog below.
            engine::Pattern pattern(engine::pfExclude, engine::pmFiles, u"*.o");
            CEditPatternDialog editor(dialog, pattern, u"");
            if (!Shoot(editor, out, "preferences-edit-pattern", suffix))
                status = 1;
            std::vector<std::u16string> names = {u"All Files and Folders"};
            CNewSchemeDialog scheme(dialog, names);
            if (!Shoot(scheme, out, "preferences-new-scheme", suffix))
                status = 1;
        }
        {
            CCustomizeGenericSyntaxHighlighting generic(syntax);
            // The editor shows the languages in its own map, so the page's map has to be copied in
            // before Shoot loads the controls.
            generic.map = syntax->GetModificationMap();
            if (!Shoot(generic, out, "preferences-generic-language", suffix))
                status = 1;
        }
        // The windows go first, and Settle lets their deletion finish. The two global references
        // to the settings are dropped after that, while host still holds the table.
        dialog->Destroy();
        frame->Destroy();
        Settle();
        SetGlobalResources(nullptr);
        SetApplicationSettings(nullptr);
    }
    // Runs after the block has ended, so the host and the values are gone before wxWidgets shuts
    // down.
    wxEntryCleanup();
    return status;
}
