// The dialogs and menus a binary or an image comparison view asks for.
#pragma once

// The dialogs and menus a binary or an image comparison view asks for: the offset to go to, entered in
// hexadecimal, a bookmark's comment, and the panels' context menus with the desktop's applications.

namespace ondrix::konfa {

class CBinaryComparisonView;
class CPictureComparisonView;

void InstallBinaryViewDialogs(CBinaryComparisonView& view);
void InstallPictureViewMenus(CPictureComparisonView& view);

} // namespace ondrix::konfa
