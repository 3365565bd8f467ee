// konfa-preferences-gallery OUTPUT_FOLDER SUFFIX: the preferences dialog on each page built so far, over a
// settings table of defaults, written as preferences-PAGE-SUFFIX.png at the display's device resolution.

#include "foundation/EncodingLists.h"
#include "foundation/StringTable.h"
#include "platform/registry/RegistryStore.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/tests/support/GalleryCapture.h"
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

class GalleryHost : public IPreferencesHost {
public:
    CKonfaConfig& GetSettings() override { return settings; }
    void ApplyPreferenceChanges(SettingChangeFlags) override {}
    CKonfaConfig settings;
};

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-preferences-gallery", out, suffix, true))
        return 2;
    int status = 0;
    {
        ondrix::platform::RegistryStore::UseInMemory();
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        if (!GetEncodingCache())
            SetEncodingCache(CreateEncodingCache());
        GalleryHost host;
        SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>(host.settings)));
        auto* frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(200, 100));
        PreferenceValues values = PreferenceValues::Load(host.settings, u"");
        PreferencesContext context{values, host};
        auto* dialog = new CPreferencesDialog(frame, host, values);
        auto* lines = new CTextComparisons_Lines(context);
        dialog->AddPage({lines, 41, lines->GetPageTitle()});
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
        };
        for (const auto& shot : shots)
            if (shot.page != nullptr)
                dialog->AddPage({shot.page, shot.page->GetTemplateId(), shot.page->GetPageTitle()});
        dialog->Move(0, 0);
        dialog->Show();
        Settle(30);
        for (const auto& shot : shots) {
            COptionsPage* page = shot.page != nullptr ? shot.page : lines;
            dialog->SelectPage(dialog->GetPageIndex(page));
            Settle(20);
            std::filesystem::path file =
                out / ("preferences-" + std::string(shot.name) + "-" + suffix + ".png");
            if (!SaveWindow(dialog, file)) {
                fprintf(stderr, "could not save %s\n", file.c_str());
                status = 1;
            }
        }
        dialog->Destroy();
        frame->Destroy();
        Settle();
        SetGlobalResources(nullptr);
    }
    wxEntryCleanup();
    return status;
}
