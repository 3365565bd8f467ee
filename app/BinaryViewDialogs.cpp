// The dialogs and menus a binary or an image comparison view asks for.
#include "app/BinaryViewDialogs.h"

#include "app/ShellMenus.h"
#include "ui/binaryview/BinaryComparisonView.h"
#include "ui/imageview/PictureComparisonView.h"
#include "ui/mainframe/DialogTexts.h"
#include "ui/mainframe/FindDialogs.h"
#include "ui/mainframe/SmallDialogs.h"

namespace ondrix::konfa {

// Gives a view the questions and menus it can ask for, as callbacks that build a dialog only when
// called. An answer is written back only on OK, so a cancelled dialog leaves the caller's value as
// it was.
void InstallBinaryViewDialogs(CBinaryComparisonView& view) {
    view.SetOffsetQuestion([&view](uint64_t& offset) {
        CGotoLineDialog* dialog = CGotoLineDialog::CreateOffset(&view);
        dialog->value = 0;
        const bool ok = dialog->DoModal() == IDOK;
        if (ok)
            offset = dialog->value;
        // The value is copied out before this call, because the dialog may not be used after it.
        dialog->Destroy();
        return ok;
    });
    view.SetCommentQuestion([&view](std::u16string& comment) {
        auto* dialog = new CBookmarkComment(&view);
        // The present comment is put in first, so the user edits it.
        dialog->comment = comment;
        const bool ok = dialog->DoModal() == IDOK;
        if (ok)
            comment = dialog->comment;
        dialog->Destroy();
        return ok;
    });
    view.SetShellMenuShower(&ShowShellContextMenu);
}

void InstallPictureViewMenus(CPictureComparisonView& view) {
    view.SetShellMenuShower(&ShowShellContextMenu);
}

} // namespace ondrix::konfa
