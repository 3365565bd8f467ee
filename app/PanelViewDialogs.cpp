// The small dialogs the panel views ask the application for: the pair a linking hint goes to, the hint's
// two positions and the program to run on the compared files.

#include "app/KonfaApp.h"

#include "ui/mainframe/RunProgramDialog.h"
#include "ui/mainframe/SmallDialogs.h"

#include <memory>

namespace ondrix::konfa {

bool CKonfaApp::ShowAddHintPairDialog(CView* view, int& pair) {
    CAddHintPairDialog dialog(DialogParent(view));
    dialog.pair = pair == 1 ? 1 : 0;
    if (dialog.DoModal() != IDOK)
        return false;
    pair = dialog.pair;
    return true;
}

bool CKonfaApp::ShowAddHintDialog(CView* view, bool binary, bool /*edit*/, int64_t& first, int64_t firstLimit,
                                  int64_t& second, int64_t secondLimit) {
    std::unique_ptr<CAddHintDialog> dialog(binary ? CAddHintDialog::CreateOffsets(DialogParent(view))
                                                  : CAddHintDialog::CreateLines(DialogParent(view)));
    // The dialog's maximum is the last offset, or the last line less one (lines are counted from 1).
    auto limit = [](int64_t count) { return static_cast<uint64_t>(count > 1 ? count - 1 : 0); };
    dialog->firstMaximum = limit(firstLimit);
    dialog->secondMaximum = limit(secondLimit);
    dialog->firstValue = static_cast<uint64_t>(first < 0 ? 0 : first);
    dialog->secondValue = static_cast<uint64_t>(second < 0 ? 0 : second);
    if (dialog->DoModal() != IDOK)
        return false;
    first = static_cast<int64_t>(dialog->firstValue);
    second = static_cast<int64_t>(dialog->secondValue);
    return true;
}

bool CKonfaApp::ShowRunProgramDialog(CView* view, const RunProgramRequest& request,
                                     RunProgramChoice& choice) {
    CRunProgramDialog dialog(DialogParent(view));
    dialog.firstPreset = request.oneFileArguments;
    dialog.secondPreset = request.allFilesArguments;
    dialog.firstPresetDisabled = request.oneFileDisabled;
    dialog.presetChoice = request.oneFileDisabled ? 1 : 0;
    dialog.arguments = request.oneFileDisabled ? request.allFilesArguments : request.oneFileArguments;
    if (dialog.DoModal() != IDOK)
        return false;
    choice.program = dialog.programPath;
    choice.arguments = dialog.arguments;
    choice.oncePerArgument = dialog.quoteArguments;
    return true;
}

} // namespace ondrix::konfa
