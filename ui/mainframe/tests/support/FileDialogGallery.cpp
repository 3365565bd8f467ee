// konfa-file-dialog-gallery OUTPUT_FOLDER SUFFIX: opens the file, location, encoding and print dialogs,
// filled as a text comparison would fill them, and writes a PNG of each (dialog-NAME-SUFFIX.png) at the
// display's device resolution.

#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/tests/support/GalleryCapture.h"
#include "ui/mainframe/FileDialogs.h"
#include "ui/mainframe/LanguageDialog.h"
#include "ui/mainframe/PrintDlg.h"
#include "ui/mainframe/UrlDialogs.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

using namespace ondrix::konfa;

namespace {

using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

// Shows the dialog without a modal loop (it initialises as it shows), writes its picture and closes it.
bool Photograph(wxDialog* dialog, const std::filesystem::path& file, int settleRounds = 20) {
    dialog->Move(0, 0);
    dialog->Show();
    Settle(settleRounds);
    bool saved = SaveWindow(dialog, file);
    dialog->Destroy();
    Settle();
    if (!saved)
        fprintf(stderr, "could not save %s\n", file.c_str());
    return saved;
}

// A history of recent comparisons as the comparison windows leave it.
std::u16string History() {
    std::u16string id = GetDefaultEncoding()->GetId();
    std::u16string text = u"1\n2\n";
    for (const char16_t* side : {u"T/home/user/src/hello.c", u"T/home/user/src/hello-new.c", u"F"})
        text += std::u16string(side) + u"\n" + id + u"\n";
    for (const char16_t* side :
         {u"Tftp://anna:secret@ftp.example.org/pub/notes.txt", u"T/home/user/notes.txt", u"F"})
        text += std::u16string(side) + u"\n" + id + u"\n";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-file-dialog-gallery", out, suffix, true))
        return 2;
    int status = 0;
    {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        CKonfaConfig config;
        config.SetString(192, History());
        config.SetString(193, u"1\n1\nT/home/user/src\n" + GetDefaultEncoding()->GetId() +
                                  u"\nT/home/user/src-new\n" + GetDefaultEncoding()->GetId() + u"\nF\n" +
                                  GetDefaultEncoding()->GetId() + u"\n");
        // A folder with a few files for the file chooser.
        std::filesystem::path files = std::filesystem::temp_directory_path() / ("konfa-gallery-" + suffix);
        std::filesystem::create_directories(files);
        for (const char* name : {"hello.c", "hello-new.c", "notes.txt", "report.htm"})
            std::ofstream(files / name) << "text\n";
        std::filesystem::create_directories(files / "docs");

        auto* frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(200, 100));
        auto name = [&](const std::string& dialog) {
            return out / ("dialog-" + dialog + "-" + suffix + ".png");
        };
        auto shoot = [&](wxDialog* dialog, const std::string& dialogName, int settleRounds = 20) {
            if (!Photograph(dialog, name(dialogName), settleRounds))
                status = 1;
        };

        {
            auto* language = new CLanguageDialog(frame);
            language->chosenEncoding = GetEncoding(65001, true);
            shoot(language, "encoding");
        }
        {
            auto* open = new CEncodingFileDialog(
                true, u"", OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT,
                ondrix::base::LoadResourceString(ondrix::stringid::kOpenFileFilter), frame);
            open->chosenEncoding = GetDefaultEncoding();
            open->SetInitialFolder(files.u16string());
            open->Build();
            open->SetDialogTitle(MessageText(ondrix::stringid::kOpenFirstFile));
            shoot(open, "open-file", 60);
        }
        {
            auto* save = new CFileDialogCRLF(u"report.htm", OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT,
                                             config.GetString(194), frame);
            save->chosenEncoding = GetEncoding(1200, true);
            save->lineEndingStyle = LineEndingAsIs;
            save->SetInitialFolder(files.u16string());
            save->Build();
            save->SetDialogTitle("Save the Right File");
            shoot(save, "save-file", 60);
        }
        shoot(new COpenFileUrlDialog(frame, u"ftp://anna:secret@ftp.example.org/pub/notes.txt",
                                     GetDefaultEncoding(), config),
              "open-location");
        shoot(new COpenFolderUrlDialog(frame, u"", nullptr, config), "open-folder-location");
        {
            auto* save =
                new CSaveFileUrlDialog(frame, u"/home/user/notes.txt", GetEncoding(65001, false), config);
            save->lineEndingStyle = LineEndingLf;
            shoot(save, "save-location");
        }
        {
            auto* print = new CPrintDlg(frame);
            LoadPrintSettings(*print, config, PrintSource::TextComparison);
            shoot(print, "print-text");
        }
        {
            auto* print = new CPrintDlg(frame);
            LoadPrintSettings(*print, config, PrintSource::FolderComparison);
            print->lastPage = 12;
            shoot(print, "print-folder");
        }
        frame->Destroy();
        Settle();
        std::filesystem::remove_all(files);
    }
    wxEntryCleanup();
    return status;
}
