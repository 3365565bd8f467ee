// Rich text of headers and footers.
#pragma once

#include "ui/framework/Canvas.h"

#include <string>
#include <vector>

// Rich text of headers and footers: a small reader and writer of the part of RTF the templates use
// (paragraphs and their alignment, bold, italic, underline, font faces and sizes, colours, tabs, line breaks
// and Unicode characters), and its layout and drawing through a canvas.

namespace ondrix::konfa {

struct RichTextRun {
    std::u16string text; // a tab is '\t', a line break inside the paragraph '\n'
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::u16string face; // empty: the default face
    int halfPoints = 24; // font size in half points
    Colour colour = 0;

    bool SameStyle(const RichTextRun& other) const {
        return bold == other.bold && italic == other.italic && underline == other.underline &&
               face == other.face && halfPoints == other.halfPoints && colour == other.colour;
    }
    bool operator==(const RichTextRun&) const = default;
};

enum class RichTextAlignment { Left, Centre, Right };

struct RichTextParagraph {
    RichTextAlignment alignment = RichTextAlignment::Left;
    std::vector<RichTextRun> runs;
    bool operator==(const RichTextParagraph&) const = default;
};

struct RichTextDocument {
    std::vector<RichTextParagraph> paragraphs;
    bool operator==(const RichTextDocument&) const = default;
    // The text of every paragraph, paragraphs ending with '\n'.
    std::u16string PlainText() const;
};

// Reads as much as makes sense of malformed input: unknown control words and destinations are skipped,
// unbalanced braces are forgiven. Characters outside ASCII may stand as themselves or as \u escapes; \'hh
// escapes are Windows-1252.
RichTextDocument ReadRtf(std::u16string_view rtf);
// ASCII RTF: every character outside ASCII as a \u escape with "?" for readers without Unicode.
std::u16string WriteRtf(const RichTextDocument& document);

// "\", "{" and "}" escaped, characters outside ASCII written as \u escapes, so that any text can stand
// inside RTF.
std::u16string EscapeRtfText(std::u16string_view text);

// Lays the text out in the rectangle (wrapping at its width, a tab stop every half inch) in units of
// pixelsPerInch per inch, draws it when draw is set, and returns the rectangle with its bottom at the end of
// the text. Font heights are multiplied by fontScale (for devices that size fonts apart from the layout);
// text is measured on the measurer when one is given.
Rect RenderRtfToCanvas(ICanvas& canvas, const Rect& rect, std::u16string_view rtf, bool draw,
                       int pixelsPerInch, double fontScale = 1.0, ITextMeasurer* measurer = nullptr);

} // namespace ondrix::konfa
