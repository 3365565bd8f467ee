// The dialogs a binary comparison view asks for.
#pragma once

// The dialogs a binary comparison view asks for: the offset to go to, entered in hexadecimal.

namespace ondrix::konfa {

class CBinaryComparisonView;

void InstallBinaryViewDialogs(CBinaryComparisonView& view);

} // namespace ondrix::konfa
