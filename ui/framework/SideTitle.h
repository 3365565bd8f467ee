// A side's title shortened in its middle to fit a width.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A side's title shortened in its middle to fit a width: whole characters go, never half of a surrogate
// pair, and a combining mark (or a joiner) goes only with the character it belongs to.

namespace ondrix::konfa {

// The positions (in UTF-16 units) where a character of the text starts, and the text's end.
std::vector<size_t> CharacterBoundaries(std::u16string_view text);

// The title as it fits the width by the measure: whole, else its start and its end with an ellipsis
// between, as much of each as fits (the end gets the extra character when one side must be shorter);
// the ellipsis alone when not even that fits.
std::u16string ShortenTitleInMiddle(std::u16string_view title, int width,
                                    const std::function<int(std::u16string_view)>& measure);

} // namespace ondrix::konfa
