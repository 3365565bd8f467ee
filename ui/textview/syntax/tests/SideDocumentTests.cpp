// A side of a text comparison as a lexer's document, read and styled in place in the engine's lines.
#include "ui/textview/syntax/SideDocument.h"

#include "SyntaxTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace syntax_test;

TEST(SideDocument, EveryLineEndingIsOnePositionReadAsLineFeed) {
    auto engine = EngineOf("ab\r\nc\rd\n\nlast");
    SideDocument document(*engine, 0);
    EXPECT_EQ(document.Length(), 3u + 2u + 2u + 1u + 4u);
    std::string bytes;
    document.AppendBytes(0, document.Length(), bytes);
    EXPECT_EQ(bytes, "ab\nc\nd\n\nlast");
    for (uint64_t p = 0; p < document.Length(); ++p) {
        EXPECT_EQ(document.CharAt(p), static_cast<uint8_t>(bytes[p])) << p;
    }
    // Out of order, as lexers that look back and ahead read.
    EXPECT_EQ(document.CharAt(8), 'l');
    EXPECT_EQ(document.CharAt(0), 'a');
    EXPECT_EQ(document.LineStart(-1), 0u);
    EXPECT_EQ(document.LineStart(2), 5u);
    EXPECT_EQ(document.LineStart(99), document.Length());
    EXPECT_EQ(document.LineOfPosition(2), 0u);
    EXPECT_EQ(document.LineOfPosition(3), 1u);
    EXPECT_EQ(document.LineOfPosition(7), 3u);
    EXPECT_EQ(document.LineOfPosition(8), 4u);
}

TEST(SideDocument, WideCharactersNeverReadAsTheAsciiOfTheirLowByte) {
    // U+4E2D has the low byte of "-", U+012F that of "/", U+2022 that of a double quote.
    auto engine = EngineOf("\xC3\xA9\xE4\xB8\xAD\xC4\xAF\xE2\x80\xA2x\n");
    SideDocument document(*engine, 0);
    EXPECT_EQ(document.CharAt(0), 0xE9);
    for (uint64_t p = 1; p <= 3; ++p) {
        EXPECT_EQ(document.CharAt(p), kWideCharacterPlaceholder) << p;
    }
    EXPECT_EQ(document.CharAt(4), 'x');
    // Lone surrogates stand for undecodable bytes: a letter to the lexers, never the byte's ASCII.
    engine::LineChunkList& lines = engine->lines[0];
    lines.Clear();
    lines.EmplaceBack(std::u16string(u"\xDC22\xDC2F\n"), 1u);
    SideDocument undecodable(*engine, 0);
    EXPECT_EQ(undecodable.CharAt(0), kWideCharacterPlaceholder);
    EXPECT_EQ(undecodable.CharAt(1), kWideCharacterPlaceholder);
}

TEST(SideDocument, StylesGoIntoTheSidesSlot) {
    auto engine = EngineOf("abc\r\nde\n", "xy\n", "z\n");
    engine->lines[0].At(0).SetStateAgainstNext(engine::DiffConstants::Changed);
    for (int side = 0; side < 3; ++side) {
        SideDocument document(*engine, side);
        document.SetStyles(document.Length(), 1, 7);
        const int slot = StyleSlotOfSide(side);
        const engine::InlineSpanList* spans = engine->lines[static_cast<size_t>(side)].At(0).GetSpans(slot);
        ASSERT_NE(spans, nullptr) << side;
        EXPECT_EQ(engine->lines[static_cast<size_t>(side)].At(0).GetSpans(1 - slot), nullptr) << side;
        ASSERT_TRUE(spans->styleBuffer) << side;
        EXPECT_EQ(spans->spans.size(), 1u);
        EXPECT_EQ(spans->spans[0].end, engine->lines[static_cast<size_t>(side)].At(0).text.size());
        EXPECT_EQ(spans->styleBuffer[0], 0) << side;
        EXPECT_EQ(spans->styleBuffer[1], 7) << side;
        EXPECT_EQ(document.StyleAt(0), 0);
        EXPECT_EQ(document.StyleAt(document.Length() - 1), 7);
    }
    // A new list keeps the line's state against that neighbour.
    EXPECT_EQ(engine->lines[0].At(0).GetSpans(1)->spans[0].state, engine::DiffConstants::Changed);
}

TEST(SideDocument, LinesWithOnlyDefaultStylesGetNoStyleArray) {
    auto engine = EngineOf("abc\ndef\n");
    SideDocument document(*engine, 0);
    document.SetStyles(0, document.Length(), 0);
    EXPECT_EQ(engine->lines[0].At(0).GetSpans(1), nullptr);
    document.SetStyles(5, 6, 3);
    EXPECT_EQ(engine->lines[0].At(0).GetSpans(1), nullptr);
    ASSERT_NE(engine->lines[0].At(1).GetSpans(1), nullptr);
    // A line that has an array takes default styles too, so colouring again overwrites everything.
    document.SetStyles(4, 8, 0);
    EXPECT_EQ(document.StyleAt(5), 0);
}

} // namespace
