// The editing control's lexers run on a hidden control, and their styles read back for one side.
#include "ui/textview/EditingControlLexers.h"

#include "ui/textview/syntax/SideDocument.h"

#include <wx/frame.h>
#include <wx/stc/stc.h>

#include <algorithm>
#include <climits>

namespace ondrix::konfa {

namespace {

// Messages the toolkit's wrapper only offers through text conversions that would change the bytes.
constexpr int kSetCodePageMessage = 2037;
constexpr int kSetKeyWordsMessage = 4005;
// Lines of context that a colouring ahead of the whole pass starts before the shown lines.
constexpr uint64_t kProvisionalContextLines = 100;

// The whole side lives in the hidden control while it is coloured: the lexers keep state per line
// (open preprocessor branches, here-documents, raw strings) that only stays right when no line before
// the colouring point is taken out. The control stays when the side is done: after an edit, colouring
// goes on from the edited line with the state the lexer kept for the lines before it.
class EditingControlSideLexer : public IncrementalSideLexer {
public:
    EditingControlSideLexer(const std::string& name, const WordListTexts& lists, SideDocument& document,
                            uint64_t lookahead)
        : m_name(name), m_lists(lists), m_document(document), m_lookahead(lookahead),
          m_control(std::make_unique<HiddenLexerControl>(name, lists)) {
        // Growing the control's buffer while appending would move all text fed so far in one slice.
        ReserveRoom();
    }

    uint64_t LineCount() const override { return m_document.LineCount(); }
    uint64_t FinalLines() const override { return m_finalLines; }

    void ColourNext(uint64_t count) override {
        const uint64_t lines = m_document.LineCount();
        const uint64_t lineLimit = std::min(m_finalLines + std::max<uint64_t>(count, 1), lines);
        if (lineLimit <= m_finalLines || !m_control) {
            return;
        }
        // Text left over from before an edit goes first, a piece per step.
        if (const int64_t length = m_control->Length(); length > static_cast<int64_t>(m_fed)) {
            m_control->DeleteFrom(std::max(static_cast<int64_t>(m_fed), length - kCutBytes));
            return;
        }
        if (m_finalLines < m_keptLines) {
            PutBackKeptStyles(count);
            return;
        }
        Feed(std::min(lines, lineLimit + m_lookahead));
        const uint64_t from = m_document.LineStart(static_cast<int64_t>(m_finalLines));
        const uint64_t to = m_document.LineStart(static_cast<int64_t>(lineLimit));
        if (to > from) {
            m_control->Colourise(static_cast<int64_t>(from), static_cast<int64_t>(to));
            std::vector<uint8_t> styles =
                m_control->StylesOf(static_cast<int64_t>(from), static_cast<int64_t>(to));
            m_document.SetStyleBytes(from, styles.data(), styles.size());
        }
        m_finalLines = lineLimit;
    }

    bool Reload() override {
        if (!m_control) {
            return false;
        }
        // The lines coloured so far are checked against the control's text and take their styles back
        // from it; text fed beyond them is fed again.
        m_keptLines = std::max(m_keptLines, m_finalLines);
        m_finalLines = 0;
        m_fed = std::min<uint64_t>(m_fed, static_cast<uint64_t>(m_control->Length()));
        return true;
    }

    bool RestartAt(uint64_t line) override {
        if (!m_control) {
            return false;
        }
        // The text from the edited line on goes (in pieces, by the next steps) and is fed again as
        // colouring reaches it.
        m_fed = std::min(m_fed, m_document.LineStart(static_cast<int64_t>(line)));
        m_finalLines = std::min(m_finalLines, line);
        m_keptLines = std::min(m_keptLines, line);
        if (m_document.Length() + 1 > m_reserved) {
            ReserveRoom();
        }
        return true;
    }

    void ColourProvisionally(uint64_t first, uint64_t last) override {
        last = std::min(last, m_document.LineCount());
        first = std::max(first, m_finalLines);
        if (first >= last) {
            return;
        }
        if (!m_ahead) {
            m_ahead = std::make_unique<HiddenLexerControl>(m_name, m_lists);
        }
        const uint64_t contextLine = first > kProvisionalContextLines ? first - kProvisionalContextLines : 0;
        const uint64_t base = m_document.LineStart(static_cast<int64_t>(contextLine));
        const uint64_t from = m_document.LineStart(static_cast<int64_t>(first));
        const uint64_t to = m_document.LineStart(static_cast<int64_t>(last));
        std::string bytes;
        m_document.AppendBytes(base, m_document.LineStart(static_cast<int64_t>(last + m_lookahead)), bytes);
        m_ahead->Clear();
        m_ahead->Append(bytes);
        m_ahead->Colourise(0, static_cast<int64_t>(to - base));
        std::vector<uint8_t> styles =
            m_ahead->StylesOf(static_cast<int64_t>(from - base), static_cast<int64_t>(to - base));
        m_document.SetStyleBytes(from, styles.data(), styles.size());
        m_ahead->Clear();
    }

private:
    // Bytes of old text one step takes out of the control.
    static constexpr int64_t kCutBytes = 4 << 20;
    // Putting kept styles back takes this many more lines a step than lexing.
    static constexpr uint64_t kKeptLinesPerLine = 4;

    // Lines whose styles the control keeps from before the lines were replaced: put back where the
    // text is unchanged, a number of lines per step; at the first line that differs colouring goes on
    // from there.
    void PutBackKeptStyles(uint64_t count) {
        const uint64_t first = m_finalLines;
        const uint64_t last =
            std::min({m_keptLines, first + std::max<uint64_t>(count, 1) * kKeptLinesPerLine, LineCount()});
        uint64_t same = first;
        const uint64_t from = m_document.LineStart(static_cast<int64_t>(first));
        const uint64_t to = m_document.LineStart(static_cast<int64_t>(last));
        std::string now;
        m_document.AppendBytes(from, to, now);
        const std::string kept = to <= m_fed
                                     ? m_control->TextOf(static_cast<int64_t>(from), static_cast<int64_t>(to))
                                     : std::string();
        if (kept == now) {
            same = last;
        } else {
            // The lines before the first that differs are the same.
            const size_t differs = static_cast<size_t>(
                std::mismatch(now.begin(), now.end(), kept.begin(), kept.end()).first - now.begin());
            same = m_document.LineOfPosition(from + differs);
        }
        const uint64_t sameEnd = m_document.LineStart(static_cast<int64_t>(same));
        if (sameEnd > from) {
            std::vector<uint8_t> styles =
                m_control->StylesOf(static_cast<int64_t>(from), static_cast<int64_t>(sameEnd));
            m_document.SetStyleBytes(from, styles.data(), styles.size());
        }
        m_finalLines = same;
        if (same < last) {
            RestartAt(same);
        }
        if (m_finalLines >= m_keptLines) {
            m_keptLines = 0;
        }
    }

    // Room for the side and for what edits add to it, so that the buffer seldom grows.
    void ReserveRoom() {
        m_reserved = m_document.Length() + m_document.Length() / 16 + 65536;
        m_control->Reserve(m_reserved);
    }

    void Feed(uint64_t lineLimit) {
        const uint64_t to = m_document.LineStart(static_cast<int64_t>(lineLimit));
        if (to > m_fed) {
            std::string bytes;
            bytes.reserve(to - m_fed);
            m_document.AppendBytes(m_fed, to, bytes);
            m_control->Append(bytes);
            m_fed = to;
        }
    }

    std::string m_name;
    WordListTexts m_lists;
    SideDocument& m_document;
    uint64_t m_lookahead;
    std::unique_ptr<HiddenLexerControl> m_control;
    std::unique_ptr<HiddenLexerControl> m_ahead;
    uint64_t m_fed = 0;
    uint64_t m_finalLines = 0;
    uint64_t m_reserved = 0;
    uint64_t m_keptLines = 0;
};

void ColouriseWhole(const std::string& name, const WordListTexts& lists, LexerDocument& document,
                    uint64_t start, uint64_t length) {
    HiddenLexerControl control(name, lists);
    if (!control.HasLexer()) {
        return;
    }
    std::string bytes;
    bytes.reserve(document.Length());
    for (uint64_t p = 0; p < document.Length(); ++p) {
        bytes.push_back(static_cast<char>(document.CharAt(p)));
    }
    control.Append(bytes);
    const uint64_t end = std::min(start + length, document.Length());
    control.Colourise(static_cast<int64_t>(start), static_cast<int64_t>(end));
    std::vector<uint8_t> styles = control.StylesOf(static_cast<int64_t>(start), static_cast<int64_t>(end));
    for (uint64_t p = 0; p < styles.size();) {
        uint64_t run = p + 1;
        while (run < styles.size() && styles[run] == styles[p]) {
            ++run;
        }
        document.SetStyles(start + p, start + run, styles[p]);
        p = run;
    }
}

} // namespace

HiddenLexerControl::HiddenLexerControl(const std::string& lexerName, const WordListTexts& lists) {
    m_frame = new wxFrame(nullptr, wxID_ANY, wxString());
    m_control = new wxStyledTextCtrl(m_frame, wxID_ANY);
    m_control->SetUndoCollection(false);
    m_control->SetModEventMask(0);
    m_control->SendMsg(kSetCodePageMessage, 0, 0);
    m_control->SetLexerLanguage(wxString::FromUTF8(lexerName));
    m_hasLexer = m_control->GetLexer() != wxSTC_LEX_NULL && m_control->GetLexer() != wxSTC_LEX_CONTAINER;
    for (size_t k = 0; k < lists.size(); ++k) {
        m_control->SendMsg(kSetKeyWordsMessage, k, reinterpret_cast<wxIntPtr>(lists[k].c_str()));
    }
}

HiddenLexerControl::~HiddenLexerControl() {
    // Destroyed at once: the frame was never shown, so nothing is waiting to be painted.
    delete m_frame;
}

void HiddenLexerControl::Clear() {
    m_control->ClearAll();
}

void HiddenLexerControl::Reserve(uint64_t bytes) {
    m_control->Allocate(static_cast<int>(std::min<uint64_t>(bytes, INT_MAX / 2)));
}

void HiddenLexerControl::Append(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const size_t part = std::min<size_t>(bytes.size() - done, INT_MAX / 2);
        m_control->AppendTextRaw(bytes.data() + done, static_cast<int>(part));
        done += part;
    }
}

void HiddenLexerControl::DeleteFrom(int64_t position) {
    const int64_t length = Length();
    if (position < length) {
        m_control->DeleteRange(static_cast<int>(position), static_cast<int>(length - position));
    }
}

int64_t HiddenLexerControl::Length() const {
    return m_control->GetTextLength();
}

void HiddenLexerControl::Colourise(int64_t start, int64_t end) {
    if (m_hasLexer && end > start) {
        m_control->Colourise(static_cast<int>(start), static_cast<int>(end));
    }
}

std::string HiddenLexerControl::TextOf(int64_t start, int64_t end) const {
    if (end <= start) {
        return {};
    }
    wxCharBuffer bytes = m_control->GetTextRangeRaw(static_cast<int>(start), static_cast<int>(end));
    return std::string(bytes.data(), std::min<size_t>(bytes.length(), static_cast<size_t>(end - start)));
}

std::vector<uint8_t> HiddenLexerControl::StylesOf(int64_t start, int64_t end) const {
    std::vector<uint8_t> styles;
    if (end <= start) {
        return styles;
    }
    wxMemoryBuffer pairs = m_control->GetStyledText(static_cast<int>(start), static_cast<int>(end));
    const auto* data = static_cast<const uint8_t*>(pairs.GetData());
    const size_t count = pairs.GetDataLen() / 2;
    styles.resize(static_cast<size_t>(end - start), 0);
    for (size_t i = 0; i < count && i < styles.size(); ++i) {
        styles[i] = data[2 * i + 1];
    }
    return styles;
}

const std::vector<std::string>& EditingControlLexerNames() {
    static const std::vector<std::string> names = {
        "cpp",        "python",    "xml",       "hypertext", "bash", "perl",         "ruby",      "sql",
        "props",      "makefile",  "batch",     "diff",      "css",  "lua",          "pascal",    "fortran",
        "f77",        "vb",        "vbscript",  "yaml",      "tcl",  "latex",        "markdown",  "cmake",
        "powershell", "asm",       "json",      "rust",      "r",    "matlab",       "lisp",      "haskell",
        "ada",        "nsis",      "inno",      "conf",      "d",    "erlang",       "smalltalk", "verilog",
        "vhdl",       "phpscript", "cppnocase", "errorlist", "po",   "coffeescript", "tex",       "scss",
    };
    return names;
}

void RegisterEditingControlLexers(LexerCatalogue& catalogue) {
    for (const std::string& name : EditingControlLexerNames()) {
        if (!HiddenLexerControl(name, WordListTexts{}).HasLexer()) {
            continue;
        }
        LexerRecord record;
        record.name = name;
        record.anyThread = false;
        record.styleBits = 8;
        record.colourise = [name](uint64_t start, uint64_t length, int, const WordListTexts& lists,
                                  LexerDocument& document) {
            ColouriseWhole(name, lists, document, start, length);
        };
        record.makeIncremental = [name](const WordListTexts& lists, SideDocument& document) {
            return MakeEditingControlSideLexer(name, lists, document);
        };
        catalogue.Register(std::move(record));
    }
}

std::unique_ptr<IncrementalSideLexer> MakeEditingControlSideLexer(const std::string& lexerName,
                                                                  const WordListTexts& lists,
                                                                  SideDocument& document,
                                                                  uint64_t lookahead) {
    return std::make_unique<EditingControlSideLexer>(lexerName, lists, document, lookahead);
}

} // namespace ondrix::konfa
