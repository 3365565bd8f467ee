// The two textual forms of font settings and the way back from a logical font to a setting.
#pragma once

#include "ui/framework/Canvas.h"

#include <optional>
#include <string>

// The two textual forms of font settings ("10.Consolas (Bold)" and the fourteen-field logical form) and
// the way back from a logical font to a setting.

namespace ondrix::konfa {

// Chooses the form: a text starting with "p" is the logical form; otherwise a "." before any "," means the
// short form, a "," first the logical form, neither no font.
std::optional<LogFont> CreateFontFromSetting(int logPixelsY, double displayScale, const std::u16string& text,
                                             bool antialiasingOff);
LogFont CreateFontFromShortDescription(int logPixelsY, const std::u16string& text, bool antialiasingOff);
// No font when a separator is missing before the face name.
std::optional<LogFont> CreateFontFromLogFontString(double displayScale, const std::u16string& text,
                                                   bool antialiasingOff);
// The logical form with the height and width also written as scalable values, so a font stored at one
// display scale reads back at another with the same size in points.
std::u16string FormatLogFontString(const LogFont& font, double displayScale);

std::u16string ReplaceDotsWithUnderscores(std::u16string text);
std::u16string ReplaceUnderscoresWithDots(std::u16string text);

} // namespace ondrix::konfa
