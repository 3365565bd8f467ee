// Bits of the text engine's option-flags word, fixed for an engine's life.
#pragma once

#include <cstdint>

namespace ondrix::konfa::engine {

// Bits of the text engine's option-flags word, fixed for an engine's life.
enum TextOptionFlag : uint32_t {
    TextOptionIgnoreLeadingWhitespace = 0x1,
    TextOptionIgnoreAllWhitespace = 0x2,
    TextOptionIgnoreCase = 0x4,
    TextOptionIgnoreLineEndings = 0x8,
    TextOptionSimpleInlineChanges = 0x10,
    TextOptionDetailedInlineChanges = 0x20,
    TextOptionQuickComparison = 0x40,
    TextOptionIgnoreTrailingWhitespace = 0x80,
    TextOptionCollapseWhitespace = 0x100,
    TextOptionReformatXml = 0x200,
    TextOptionCoalesceCloseChanges = 0x400,
    TextOptionTopDownInlineComparisons = 0x800,
    TextOptionNumericTolerance = 0x1000,
    TextOptionRecordPrefixPairing = 0x2000,
    TextOptionExactMatchWhenPairing = 0x4000,
    TextOptionTopDownForSymmetricalBlocks = 0x8000,
};

} // namespace ondrix::konfa::engine
