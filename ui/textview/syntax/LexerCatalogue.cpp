// What every lexer reads and styles, and the catalogue that names the lexers.
#include "ui/textview/syntax/LexerCatalogue.h"

#include "foundation/CharacterTables.h"
#include "ui/textview/syntax/GenericLexer.h"
#include "ui/textview/syntax/SideDocument.h"

#include <algorithm>

namespace ondrix::konfa {

namespace {

// The generic lexer keeps its whole state between slices, so a slice may end anywhere.
class GenericSideLexer : public IncrementalSideLexer {
public:
    GenericSideLexer(const WordListTexts& lists, SideDocument& document)
        : m_lexer(lists), m_document(document) {
        // The lexer keeps a pointer to the document and takes its length now, so the document must
        // outlive this object.
        m_lexer.Start(document, 0, document.Length(), 0);
    }

    uint64_t LineCount() const override { return m_document.LineCount(); }
    void ColourNext(uint64_t lines) override {
        m_document.Forget();
        // A request for 0 lines still moves on by one, so repeated calls reach the end; the target
        // stops at the line count.
        m_runLines = std::min(m_runLines + std::max<uint64_t>(lines, 1), m_document.LineCount());
        m_lexer.RunUntil(m_document.LineStart(static_cast<int64_t>(m_runLines)));
        // LineOfPosition gives the line that holds the position, so only the lines before it are
        // final. At the document's end it would still name the last line, which is why a finished
        // lexer reports the full count instead.
        m_finalLines = m_lexer.Finished() ? m_document.LineCount()
                                          : m_document.LineOfPosition(m_lexer.StyleOpenSegment());
    }
    uint64_t FinalLines() const override { return m_finalLines; }
    // A whole pass of the generic lexer is quick: the first slices reach the visible lines soon enough.
    void ColourProvisionally(uint64_t, uint64_t) override {}

private:
    GenericLexer m_lexer;
    SideDocument& m_document;
    // Lines asked for so far. m_finalLines can differ from it, because the lexer may stop beyond
    // its target or hold back an open word.
    uint64_t m_runLines = 0;
    uint64_t m_finalLines = 0;
};

} // namespace

LexerRecord GenericLexer::Record() {
    LexerRecord record;
    record.languageId = kGenericLanguageId;
    record.name = "generic";
    record.colourise = &GenericLexer::Colourise;
    record.wordListDescriptions = {"Keywords",
                                   "More Keywords",
                                   "Operators",
                                   "Single Line Comments",
                                   "Multi Line Commments (Begin)",
                                   "Multi Line Commments (End)",
                                   "Case Insensitive"};
    record.styleBits = 5;
    // Colourise builds a lexer of its own for every call, so passes over different documents share
    // no state.
    record.anyThread = true;
    record.makeIncremental = [](const WordListTexts& lists, SideDocument& document) {
        return std::unique_ptr<IncrementalSideLexer>(std::make_unique<GenericSideLexer>(lists, document));
    };
    return record;
}

LexerCatalogue& LexerCatalogue::Instance() {
    // The local static is filled once, on first use, even when several threads arrive together.
    // The generic lexer takes the first slot, so Find meets it before a later record of the same
    // name.
    static LexerCatalogue catalogue = [] {
        LexerCatalogue made;
        made.Register(GenericLexer::Record());
        return made;
    }();
    return catalogue;
}

bool LexerCatalogue::Register(LexerRecord record) {
    if (m_count >= kSlots) {
        return false;
    }
    m_records[m_count++] = std::move(record);
    return true;
}

// The pointer goes into the fixed array, so later registrations do not move the record it names.
const LexerRecord* LexerCatalogue::Find(const std::u16string& name) const {
    for (size_t i = 0; i < m_count; ++i) {
        const std::string& candidate = m_records[i].name;
        // Equal lengths are required first, so the loop below can index both names with one
        // counter.
        if (candidate.size() != name.size()) {
            continue;
        }
        bool equal = true;
        for (size_t c = 0; c < name.size() && equal; ++c) {
            // The cast to unsigned char keeps a byte from 0x80 up from becoming a negative table
            // index.
            equal =
                base::CaseFoldTable[static_cast<unsigned char>(candidate[c])] == base::CaseFoldTable[name[c]];
        }
        if (equal) {
            return &m_records[i];
        }
    }
    return nullptr;
}

} // namespace ondrix::konfa
