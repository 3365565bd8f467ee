// The Dump Application State command: a dump of the running program's threads, stacks and modules into a
// file the user chooses, for the maker's support.
#include "app/KonfaApp.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "platform/Utf.h"
#include "platform/crash/CrashHandler.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/DialogTexts.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/MessageBox.h"

#include <fcntl.h>
#include <unistd.h>

#include <wx/filedlg.h>
#include <wx/utils.h>

#include <cerrno>

namespace ondrix::konfa {

namespace {

std::u16string ErrorText(uint32_t id, std::u16string_view fallback, int error) {
    return base::MessageFormatter(Text(id, fallback))
        .ArgCode(static_cast<uint32_t>(error))
        .Arg(int32_t{error})
        .Str();
}

} // namespace

void CKonfaApp::OnDumpApplicationState() {
    if (ShowMessageBox(
            Text(stringid::kDumpStateQuestion,
                 u"This command forces Konfa to dump its internal state to a file for examination\n"
                 u"by Ondrix Support. Dumping an application's state usually causes the "
                 u"application\nto become unstable, so Konfa will close after creating the dump "
                 u"file.\n\nContinue anyway?"),
            static_cast<int>(MB_ICONINFORMATION | MB_OKCANCEL), 0) != IDOK)
        return;
    wxFileDialog dialog(GetMainFrame(), ToWx(Text(stringid::kDumpStateTitle, u"Dump Application State")),
                        wxEmptyString, ToWx(Text(stringid::kDumpStateFileName, u"KonfaState.dmp")),
                        ToWx(Text(stringid::kDumpStateFilter, u"Crash Dump (*.dmp)|*.dmp")),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    std::string path = dialog.GetPath().utf8_string();
    if (path.find('.', path.find_last_of('/') + 1) == std::string::npos)
        path += ".dmp";
    int error = 0;
    {
        wxBusyCursor wait;
        // Made here with the user's rights and no other reader; the helper that reads the program fills it.
        int file = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0) {
            error = errno;
            ShowMessageBox(ErrorText(stringid::kDumpStateFileNotMade,
                                     u"Unable to create the file. Error: %1 (%2)", error),
                           static_cast<int>(MB_ICONWARNING), 0);
            return;
        }
        close(file);
        error = platform::WriteApplicationStateDump(path);
    }
    if (error != 0) {
        // The partly written file stays where it is.
        ShowMessageBox(ErrorText(stringid::kDumpStateNotWritten,
                                 u"Unable to create the minidump. Error: %1 (%2)", error),
                       static_cast<int>(MB_ICONWARNING), 0);
        return;
    }
    ShowMessageBox(base::MessageFormatter(Text(stringid::kDumpStateWritten,
                                               u"The state of Konfa was saved to %1.\n\nPlease compress the "
                                               u"file and send it by e-mail to support@ondrix.com with the "
                                               u"build number shown in the About box.\n\nKonfa will now "
                                               u"close."))
                       .Arg(platform::Utf8ToUtf16(path))
                       .Str(),
                   static_cast<int>(MB_ICONINFORMATION), 0);
    // The normal close: each main window asks about its unsaved sides, and the user may still keep it.
    std::vector<CMainFrame*> frames = m_frames;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (!(*it)->Close())
            break;
}

} // namespace ondrix::konfa
