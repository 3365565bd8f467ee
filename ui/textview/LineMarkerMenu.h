// What the marker menu and the marker tip of a file panel share with its other popups.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What the marker menu and the marker tip of a file panel share with its other popups.

namespace ondrix::konfa {

// Breaks a tip's text into lines no wider than maxWidth as measured: at blanks, inside a word wider than
// a line on its own; the text's own line breaks stay.
std::u16string WrapTipText(const std::u16string& text, int maxWidth,
                           const std::function<int(const std::u16string&)>& measure);

} // namespace ondrix::konfa
