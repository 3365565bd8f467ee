// Rich text of headers and footers.
#include "ui/framework/RichText.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace ondrix::konfa {

namespace {

// Windows-1252 at 0x80-0x9F; the other bytes are Latin-1. (0 marks the five bytes the code page leaves out.)
constexpr char16_t kHighControls[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Maps one byte of a \'hh escape to UTF-16: 0x80 becomes U+20AC through the table, 0x81 has no
// character and becomes '?', and 0xE9 stays U+00E9.
char16_t FromWindows1252(unsigned byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return kHighControls[byte - 0x80] != 0 ? kHighControls[byte - 0x80] : u'?';
    return static_cast<char16_t>(byte);
}

// ASCII letters only, because they are what a control word is made of; the first other character
// ends the word.
bool IsLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
// The digit's value from 0 to 15, or -1 for a character that is no hex digit.
int HexValue(char16_t c) {
    if (IsDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Where the characters of the current group go: into the document, nowhere, into a font's name, or
// into the colour table, where only the semicolons matter.
enum class Destination { Text, Skip, FontTable, ColourTable };

// What a group inherits and gives back: '{' pushes a copy and '}' drops it, so bold set inside a
// group ends with it. Paragraph alignment, fonts and colours belong to the reader instead and
// outlast the group.
struct ReaderState {
    RichTextRun style;
    Destination destination = Destination::Text;
    int unicodeSkip = 1;
};

// Reads the text in one pass. Read splits it into groups, escapes and characters, Word changes the
// state on top of the stack, and Character sends each character where that state's destination
// says. An object is good for one Read, as the position and the tables are not reset.
class RtfReader {
public:
    explicit RtfReader(std::u16string_view rtf) : m_rtf(rtf) {}

    RichTextDocument Read() {
        // This base state is never popped, so State() has an element to return even when the text
        // has too many closing braces.
        m_states.push_back({});
        while (m_at < m_rtf.size()) {
            char16_t c = m_rtf[m_at];
            if (c == u'{') {
                ++m_at;
                m_states.push_back(m_states.back());
                // Set until the next character or control word has been read. Word needs it to
                // tell an unknown destination, which opens a group, from an unknown word in
                // running text.
                m_groupStart = true;
                continue;
            }
            if (c == u'}') {
                ++m_at;
                EndGroup();
                continue;
            }
            if (c == u'\\') {
                ControlSymbolOrWord();
                m_groupStart = false;
                continue;
            }
            ++m_at;
            m_groupStart = false;
            // Raw line ends only break up the RTF source; paragraphs and line breaks come from
            // control words.
            if (c == u'\r' || c == u'\n')
                continue;
            Character(c);
        }
        // Keeps a last paragraph that no \par closed. After a closing \par there are no runs, so
        // no empty paragraph is added.
        if (!m_paragraph.runs.empty())
            m_document.paragraphs.push_back(m_paragraph);
        return m_document;
    }

private:
    ReaderState& State() { return m_states.back(); }

    void EndGroup() {
        // A font entry may end with its group instead of a semicolon. This has to happen before
        // the pop, while State() is still that of the closing group.
        if (State().destination == Destination::FontTable && !m_fontName.empty())
            FinishFontName();
        if (m_states.size() > 1)
            m_states.pop_back();
    }

    // Files the collected name under the current font number, replacing an earlier font of that
    // number, and empties the buffer for the next entry.
    void FinishFontName() {
        std::u16string name = m_fontName;
        while (!name.empty() && (name.back() == u';' || name.back() == u' '))
            name.pop_back();
        m_fonts[m_fontNumber] = name;
        m_fontName.clear();
    }

    // A character written as an escape: part of a font's name even where it is the name's end mark.
    void EscapedCharacter(char16_t c) {
        if (State().destination == Destination::FontTable)
            m_fontName.push_back(c);
        else
            Character(c);
    }

    void Character(char16_t c) {
        ReaderState& state = State();
        switch (state.destination) {
        case Destination::Skip:
            return;
        case Destination::FontTable:
            if (c == u';')
                FinishFontName();
            else
                m_fontName.push_back(c);
            return;
        case Destination::ColourTable:
            if (c == u';') {
                // An entry without any control word, such as the usual empty first one, becomes 0.
                // The table ";\red255\green0\blue0;" thus gives two colours, and \cf1 picks the
                // red one.
                m_colours.push_back(m_colourSet ? MakeRgb(m_red, m_green, m_blue) : 0);
                m_red = m_green = m_blue = 0;
                m_colourSet = false;
            }
            return;
        case Destination::Text:
            break;
        }
        // A run grows as long as the style stays the same. Control words only change the state, so
        // switching bold on and off with no text between leaves no empty run.
        if (m_paragraph.runs.empty() || !m_paragraph.runs.back().SameStyle(state.style)) {
            RichTextRun run = state.style;
            run.text.clear();
            m_paragraph.runs.push_back(run);
        }
        m_paragraph.runs.back().text.push_back(c);
    }

    // Called with the position on the backslash. A character that is no letter makes a
    // one-character symbol; otherwise the letters, an optional signed number and one space are
    // taken together and handed to Word.
    void ControlSymbolOrWord() {
        ++m_at; // the backslash
        if (m_at >= m_rtf.size())
            return;
        char16_t c = m_rtf[m_at];
        if (!IsLetter(c)) {
            ++m_at;
            switch (c) {
            case u'\\':
            case u'{':
            case u'}':
                Character(c);
                break;
            case u'~':
                Character(u'\u00A0');
                break;
            case u'_':
                Character(u'\u2011');
                break;
            case u'\'': {
                // Both digits are checked against the end of the text. If either is missing or not
                // hex, only the \' is dropped and what follows is read as ordinary text.
                int high = m_at < m_rtf.size() ? HexValue(m_rtf[m_at]) : -1;
                int low = m_at + 1 < m_rtf.size() ? HexValue(m_rtf[m_at + 1]) : -1;
                if (high >= 0 && low >= 0) {
                    m_at += 2;
                    EscapedCharacter(FromWindows1252(static_cast<unsigned>(high * 16 + low)));
                }
                break;
            }
            case u'*':
                // Marks the group as one to leave out; groups nested in it copy the state and are
                // left out too.
                State().destination = Destination::Skip;
                break;
            case u'\r':
            case u'\n':
                // A backslash before a raw line end means the same as \par.
                Word(u"par", false, 0);
                break;
            default:
                break; // \- and other symbols print nothing
            }
            return;
        }
        size_t start = m_at;
        while (m_at < m_rtf.size() && IsLetter(m_rtf[m_at]))
            ++m_at;
        std::u16string word(m_rtf.substr(start, m_at - start));
        bool hasParameter = false;
        int parameter = 0;
        bool negative = false;
        // A minus sign belongs to the word only when a digit follows; otherwise it stays in the
        // text.
        if (m_at < m_rtf.size() && m_rtf[m_at] == u'-' && m_at + 1 < m_rtf.size() &&
            IsDigit(m_rtf[m_at + 1])) {
            negative = true;
            ++m_at;
        }
        long long value = 0;
        while (m_at < m_rtf.size() && IsDigit(m_rtf[m_at])) {
            hasParameter = true;
            // The cap keeps a long row of digits from overflowing: the value never exceeds 2^30
            // before it is multiplied again, and the result still fits an int.
            value = std::min<long long>(value * 10 + (m_rtf[m_at] - u'0'), 1 << 30);
            ++m_at;
        }
        parameter = static_cast<int>(negative ? -value : value);
        // Just one space is swallowed, so a second one after "\b" is printed.
        if (m_at < m_rtf.size() && m_rtf[m_at] == u' ')
            ++m_at; // the delimiter belongs to the word
        Word(word, hasParameter, parameter);
    }

    // The order of the tests matters. Words that open a destination are checked first and act in
    // any group; then the font table, colour table and skipped groups take their words, so
    // formatting below is reached for document text only.
    void Word(std::u16string_view word, bool hasParameter, int parameter) {
        ReaderState& state = State();
        RichTextRun& style = state.style;
        // For switches such as \b: without a number or with one other than 0 it turns on, and \b0
        // turns off.
        bool on = !hasParameter || parameter != 0;
        if (word == u"fonttbl") {
            state.destination = Destination::FontTable;
        } else if (word == u"colortbl") {
            state.destination = Destination::ColourTable;
        } else if (word == u"stylesheet" || word == u"info" || word == u"pict" || word == u"header" ||
                   word == u"footer" || word == u"listtable" || word == u"listoverridetable" ||
                   word == u"generator" || word == u"themedata" || word == u"object" || word == u"field" ||
                   word == u"fldinst") {
            state.destination = Destination::Skip;
        } else if (state.destination == Destination::FontTable) {
            if (word == u"f") {
                // The number opens a new font entry, so a name left unfinished before it is
                // discarded.
                m_fontNumber = parameter;
                m_fontName.clear();
            } else if (word == u"uc") {
                state.unicodeSkip = std::max(parameter, 0);
            } else if (word == u"u") {
                EscapedCharacter(static_cast<char16_t>(parameter < 0 ? parameter + 65536 : parameter));
                SkipFallback(state.unicodeSkip);
            }
        } else if (state.destination == Destination::ColourTable) {
            m_colourSet = true;
            if (word == u"red")
                m_red = parameter;
            else if (word == u"green")
                m_green = parameter;
            else if (word == u"blue")
                m_blue = parameter;
        } else if (state.destination == Destination::Skip) {
            // nothing in a skipped group counts
        } else if (word == u"par") {
            m_document.paragraphs.push_back(m_paragraph);
            // Only the runs are cleared. The alignment carries over to the next paragraph until
            // \pard or another alignment word changes it.
            m_paragraph.runs.clear();
        } else if (word == u"pard") {
            m_paragraph.alignment = RichTextAlignment::Left;
        } else if (word == u"ql" || word == u"qj") {
            // Justified text is treated as left-aligned.
            m_paragraph.alignment = RichTextAlignment::Left;
        } else if (word == u"qc") {
            m_paragraph.alignment = RichTextAlignment::Centre;
        } else if (word == u"qr") {
            m_paragraph.alignment = RichTextAlignment::Right;
        } else if (word == u"plain") {
            // Size, colour and switches go back to the defaults of RichTextRun, but the face comes
            // from the font that \deff named, or is empty if the table lacks that font.
            style = RichTextRun{};
            style.face = Face(m_defaultFont);
        } else if (word == u"b") {
            style.bold = on;
        } else if (word == u"i") {
            style.italic = on;
        } else if (word == u"ul") {
            style.underline = on;
        } else if (word == u"ulnone") {
            style.underline = false;
        } else if (word == u"f") {
            style.face = Face(parameter);
        } else if (word == u"deff") {
            m_defaultFont = parameter;
        } else if (word == u"fs") {
            // A size of zero or below is ignored and the former size stays.
            if (parameter > 0)
                style.halfPoints = std::min(parameter, 3276);
        } else if (word == u"cf") {
            // The index is checked against the colours read so far; 0, a negative index or one
            // past the end gives colour 0.
            style.colour = parameter > 0 && static_cast<size_t>(parameter) < m_colours.size()
                               ? m_colours[static_cast<size_t>(parameter)]
                               : 0;
        } else if (word == u"tab") {
            Character(u'\t');
        } else if (word == u"line") {
            Character(u'\n');
        } else if (word == u"uc") {
            state.unicodeSkip = std::max(parameter, 0);
        } else if (word == u"u") {
            Character(static_cast<char16_t>(parameter < 0 ? parameter + 65536 : parameter));
            SkipFallback(state.unicodeSkip);
        } else if (m_groupStart && !IsKnownFormatting(word)) {
            // An unknown destination: its whole group is left out.
            state.destination = Destination::Skip;
        }
    }

    // Words that have no effect here but may open a group without its being skipped. "rtf" has to
    // be among them: it opens the outermost group, and without it the whole document would be left
    // out.
    static bool IsKnownFormatting(std::u16string_view word) {
        return word == u"rtf" || word == u"ansi" || word == u"ansicpg" || word == u"lang" ||
               word == u"fswiss" || word == u"fnil" || word == u"froman" || word == u"fmodern" ||
               word == u"fcharset" || word == u"viewkind" || word == u"sa" || word == u"sb" ||
               word == u"sl" || word == u"slmult";
    }

    void SkipFallback(int count) {
        // The fallback of a \u escape: characters, \'hh escapes or control words, never a group boundary.
        for (int i = 0; i < count && m_at < m_rtf.size(); ++i) {
            char16_t c = m_rtf[m_at];
            if (c == u'{' || c == u'}')
                return;
            if (c == u'\\') {
                // An escape such as \'3f takes four code units but counts as one character. The
                // minimum keeps the position inside the text when the escape is cut short.
                if (m_at + 1 < m_rtf.size() && m_rtf[m_at + 1] == u'\'')
                    m_at = std::min(m_rtf.size(), m_at + 4);
                else
                    return;
            } else {
                ++m_at;
            }
        }
    }

    // An unknown number gives an empty face, for which FontOf chooses a font when drawing.
    std::u16string Face(int number) const {
        auto found = m_fonts.find(number);
        return found != m_fonts.end() ? found->second : std::u16string();
    }

    // A view of the caller's text, not a copy; the text has to stay alive until Read returns.
    std::u16string_view m_rtf;
    size_t m_at = 0;
    bool m_groupStart = false;
    std::vector<ReaderState> m_states;
    RichTextDocument m_document;
    // The paragraph being filled; \par copies it into the document.
    RichTextParagraph m_paragraph;
    std::map<int, std::u16string> m_fonts;
    int m_fontNumber = 0;
    int m_defaultFont = 0;
    std::u16string m_fontName;
    std::vector<Colour> m_colours;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colourSet = false;
};

// Widens char by char, so it is right only for ASCII text such as the control words and numbers
// built here.
std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Backslashes and braces are escaped in every mode. With controls, tabs and line ends become
// control words; with fontName, line ends and semicolons become hex escapes, which the reader adds
// to the name instead of acting on them.
void AppendEscaped(std::u16string& out, std::u16string_view text, bool controls, bool fontName = false) {
    for (char16_t c : text) {
        if (c == u'\\' || c == u'{' || c == u'}') {
            out.push_back(u'\\');
            out.push_back(c);
        } else if (controls && c == u'\t') {
            out += u"\\tab ";
        } else if (controls && c == u'\n') {
            out += u"\\line ";
        } else if ((c == u'\r' && (controls || fontName)) || (c == u'\n' && fontName)) {
            out += c == u'\r' ? u"\\'0d" : u"\\'0a"; // raw line ends are not text in RTF
        } else if (fontName && c == u';') {
            out += u"\\'3b"; // a literal one ends a font's name
        } else if (c >= 0x80) {
            out += Ascii("\\u" + std::to_string(static_cast<int16_t>(c)) + "?");
        } else {
            out.push_back(c);
        }
    }
}

} // namespace

// Each paragraph ends with a line end, the last one too: "a" and "b" give "a\nb\n". Line breaks
// inside a run are the same character and cannot be told apart in the result.
std::u16string RichTextDocument::PlainText() const {
    std::u16string text;
    for (const RichTextParagraph& paragraph : paragraphs) {
        for (const RichTextRun& run : paragraph.runs)
            text += run.text;
        text.push_back(u'\n');
    }
    return text;
}

RichTextDocument ReadRtf(std::u16string_view rtf) {
    return RtfReader(rtf).Read();
}

// With both flags off, tabs and raw line ends pass through unchanged.
std::u16string EscapeRtfText(std::u16string_view text) {
    std::u16string out;
    AppendEscaped(out, text, false);
    return out;
}

// Works in two passes: the first gathers the distinct faces and colours in order of first use, the
// second writes the runs with their positions in those lists as font and colour numbers.
std::u16string WriteRtf(const RichTextDocument& document) {
    std::vector<std::u16string> faces;
    std::vector<Colour> colours;
    for (const RichTextParagraph& paragraph : document.paragraphs)
        for (const RichTextRun& run : paragraph.runs) {
            if (std::find(faces.begin(), faces.end(), run.face) == faces.end())
                faces.push_back(run.face);
            if (run.colour != 0 && std::find(colours.begin(), colours.end(), run.colour) == colours.end())
                colours.push_back(run.colour);
        }
    // A document without runs still gets a font 0, which \deff0 in the header refers to.
    if (faces.empty())
        faces.push_back(std::u16string());
    std::u16string out = u"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
    for (size_t i = 0; i < faces.size(); ++i) {
        out += Ascii("{\\f" + std::to_string(i) + " ");
        AppendEscaped(out, faces[i], false, true);
        out += u";}";
    }
    // The lone semicolon is the empty entry 0, so the gathered colours are numbered from 1.
    out += u"}{\\colortbl;";
    for (Colour colour : colours)
        out += Ascii("\\red" + std::to_string(RedOf(colour)) + "\\green" + std::to_string(GreenOf(colour)) +
                     "\\blue" + std::to_string(BlueOf(colour)) + ";");
    out += u"}\n";
    for (const RichTextParagraph& paragraph : document.paragraphs) {
        out += u"\\pard";
        if (paragraph.alignment == RichTextAlignment::Centre)
            out += u"\\qc";
        else if (paragraph.alignment == RichTextAlignment::Right)
            out += u"\\qr";
        for (const RichTextRun& run : paragraph.runs) {
            // The search cannot fail, since the first pass put the face of every run into the
            // list.
            size_t face =
                static_cast<size_t>(std::find(faces.begin(), faces.end(), run.face) - faces.begin());
            // Colour 0 uses the empty entry; any other is its position plus 1 for that entry, so
            // the first gathered colour is \cf1.
            size_t colour = run.colour == 0
                                ? 0
                                : static_cast<size_t>(std::find(colours.begin(), colours.end(), run.colour) -
                                                      colours.begin()) +
                                      1;
            // \plain comes first because it undoes all character formatting, so each run states
            // its style in full. The space at the end is the delimiter: without it a run starting
            // with a digit would change the colour number.
            out += Ascii("\\plain\\f" + std::to_string(face) + "\\fs" + std::to_string(run.halfPoints) +
                         (run.bold ? "\\b" : "") + (run.italic ? "\\i" : "") + (run.underline ? "\\ul" : "") +
                         "\\cf" + std::to_string(colour) + " ");
            AppendEscaped(out, run.text, true);
        }
        out += u"\\par\n";
    }
    out += u"}";
    return out;
}

namespace {

// The smallest unit of line breaking. It never crosses a run, so one font measures all of it. The
// pointer leads into the document being drawn, which must stay unchanged while pieces exist.
struct Piece {
    const RichTextRun* run;
    std::u16string text; // a word, a run of spaces, "\t" or "\n"
    int width = 0;
};

// The size is kept in half points, 72 points to the inch: 24 at 96 pixels per inch and scale 1
// gives 12 * 96 / 72 = 16, stored as -16. The lower bound of 1 keeps a tiny scale from rounding to
// 0, and an empty face becomes "Sans".
LogFont FontOf(const RichTextRun& run, int pixelsPerInch, double fontScale) {
    LogFont font;
    font.height =
        -std::max(1, static_cast<int>(std::lround(run.halfPoints / 2.0 * pixelsPerInch / 72.0 * fontScale)));
    font.weight = run.bold ? kFontWeightBold : kFontWeightNormal;
    font.italic = run.italic ? 1 : 0;
    font.underline = run.underline ? 1 : 0;
    font.faceName = run.face.empty() ? u"Sans" : run.face;
    return font;
}

} // namespace

// Lays the text out in the rectangle's width and returns the rectangle with its bottom moved to
// the end of the text. The given bottom limits nothing, so text may run past it. Without draw the
// same layout runs but prints nothing, which lets a caller learn the height first.
Rect RenderRtfToCanvas(ICanvas& canvas, const Rect& rect, std::u16string_view rtf, bool draw,
                       int pixelsPerInch, double fontScale, ITextMeasurer* measurer) {
    RichTextDocument document = ReadRtf(rtf);
    // Without a measurer the canvas measures itself, so its font changes even when nothing is
    // drawn; that is why the font is saved here.
    ITextMeasurer& measure = measurer != nullptr ? *measurer : canvas;
    LogFont savedFont = canvas.GetFont();
    Colour savedColour = canvas.GetTextColour();
    // Tab stops lie half an inch apart, at least one pixel, so that the remainder taken below
    // never divides by zero.
    int tabStop = std::max(1, pixelsPerInch / 2);
    int y = rect.top;
    for (const RichTextParagraph& paragraph : document.paragraphs) {
        // Break the paragraph into words, spaces, tabs and line breaks, each measured in its own font.
        std::vector<Piece> pieces;
        // The tallest line height among the paragraph's runs, for lines that hold no measured
        // piece.
        int emptyHeight = 0;
        for (const RichTextRun& run : paragraph.runs) {
            measure.SelectFont(FontOf(run, pixelsPerInch, fontScale));
            emptyHeight = std::max(emptyHeight, measure.GetLineHeight());
            size_t i = 0;
            while (i < run.text.size()) {
                char16_t c = run.text[i];
                size_t end = i + 1;
                if (c == u' ') {
                    while (end < run.text.size() && run.text[end] == u' ')
                        ++end;
                } else if (c != u'\t' && c != u'\n') {
                    while (end < run.text.size() && run.text[end] != u' ' && run.text[end] != u'\t' &&
                           run.text[end] != u'\n')
                        ++end;
                }
                Piece piece{&run, run.text.substr(i, end - i)};
                // The width of a tab depends on where it falls in the line, so it is worked out
                // during layout.
                if (c != u'\t' && c != u'\n')
                    piece.width = measure.MeasureText(piece.text).width;
                pieces.push_back(std::move(piece));
                i = end;
            }
        }
        // A paragraph without runs takes the height of the default style and so still shows as a
        // blank line.
        if (emptyHeight == 0) {
            measure.SelectFont(FontOf(RichTextRun{}, pixelsPerInch, fontScale));
            emptyHeight = measure.GetLineHeight();
        }
        // Lines: as many pieces as fit the width (at least one), a line break ends a line.
        size_t first = 0;
        // The body runs at least once, so a paragraph without pieces still takes up one line.
        do {
            int x = 0, height = 0;
            size_t last = first;
            std::vector<int> positions;
            while (last < pieces.size()) {
                Piece& piece = pieces[last];
                if (piece.text == u"\n") {
                    // The break is counted into this line but gets no position, so the drawing
                    // loop leaves it out.
                    ++last;
                    break;
                }
                // A tab reaches to the next stop: with stops every 48 pixels and x at 50 it is 48
                // - 2 = 46 wide and ends at 96. Exactly on a stop it is a full 48.
                int width = piece.text == u"\t" ? tabStop - x % tabStop : piece.width;
                bool space = piece.text[0] == u' ';
                // Spaces may hang over the edge, so a wrapped line does not begin with them. The
                // test for last > first puts at least one piece on each line: a word wider than
                // the rectangle overflows instead of looping forever.
                if (x + width > rect.Width() && last > first && !space)
                    break;
                positions.push_back(x);
                piece.width = width;
                x += width;
                measure.SelectFont(FontOf(*piece.run, pixelsPerInch, fontScale));
                height = std::max(height, measure.GetLineHeight());
                ++last;
            }
            // Only a line break on this line, or nothing at all.
            if (height == 0)
                height = emptyHeight;
            if (draw) {
                int lineWidth = x;
                // Trailing spaces do not count when centring or aligning right.
                for (size_t k = last; k > first; --k) {
                    const Piece& piece = pieces[k - 1];
                    if (piece.text == u"\n")
                        continue;
                    if (piece.text[0] != u' ')
                        break;
                    lineWidth -= piece.width;
                }
                int offset = 0;
                // With a width of 200 and 110 pixels of pieces, 10 of them trailing spaces, the
                // line counts as 100: centring shifts it by 50, right alignment by 100. A line
                // wider than the rectangle gets a negative shift.
                if (paragraph.alignment == RichTextAlignment::Centre)
                    offset = (rect.Width() - lineWidth) / 2;
                else if (paragraph.alignment == RichTextAlignment::Right)
                    offset = rect.Width() - lineWidth;
                // Positions has an entry for each piece but a closing line break, so the second
                // test ends the loop before that break.
                for (size_t k = first; k < last && k - first < positions.size(); ++k) {
                    const Piece& piece = pieces[k];
                    if (piece.text == u"\t" || piece.text[0] == u' ')
                        continue;
                    // The measuring above may have left another font selected, or used another
                    // object, so each piece selects its own again.
                    canvas.SelectFont(FontOf(*piece.run, pixelsPerInch, fontScale));
                    canvas.SetTextColour(piece.run->colour);
                    canvas.DrawText(rect.left + offset + positions[k - first], y, piece.text);
                }
            }
            y += height;
            first = last;
        } while (first < pieces.size());
    }
    // A saved font without a face name is not selected again; the canvas then keeps the last one
    // used.
    if (!savedFont.faceName.empty())
        canvas.SelectFont(savedFont);
    canvas.SetTextColour(savedColour);
    Rect used = rect;
    used.bottom = y;
    return used;
}

} // namespace ondrix::konfa
