// What a folder comparison view asks of the application: the desktop's menus and printing.
#pragma once

// What a folder comparison view asks of the application: the rows' context menu with the desktop's
// applications for their items, and printing the rows through the print dialog, to a printer, to a PDF
// file or as a preview.

namespace ondrix::konfa {

class CFolderComparisonView;
class CKonfaConfig;

void InstallFolderViewServices(CFolderComparisonView& view, CKonfaConfig& config);

} // namespace ondrix::konfa
