// The dialogs a binary comparison view asks for.
#include "app/BinaryViewDialogs.h"

#include "ui/binaryview/BinaryComparisonView.h"
#include "ui/mainframe/FindDialogs.h"

namespace ondrix::konfa {

void InstallBinaryViewDialogs(CBinaryComparisonView& view) {
    view.SetOffsetQuestion([&view](uint64_t& offset) {
        CGotoLineDialog* dialog = CGotoLineDialog::CreateOffset(&view);
        dialog->value = 0;
        const bool ok = dialog->DoModal() == IDOK;
        if (ok)
            offset = dialog->value;
        dialog->Destroy();
        return ok;
    });
}

} // namespace ondrix::konfa
