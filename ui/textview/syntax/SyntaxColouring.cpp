// Which lexer colours a side and with which word lists, and colouring a comparison's sides in one pass.
#include "ui/textview/syntax/SyntaxColouring.h"

#include "foundation/Wildcard.h"
#include "platform/crash/CrashHandler.h"
#include "settings/ApplicationSettings.h"
#include "settings/SettingIds.h"
#include "ui/textview/syntax/GenericLexer.h"

#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace ondrix::konfa {

namespace {

// The first group has no number: 1 gives "keywords", 2 gives "keywords2" and 10 gives
// "keywords10".
std::u16string WordListGroup(int k) {
    if (k == 1) {
        return u"keywords";
    }
    std::string digits = std::to_string(k);
    return u"keywords" + std::u16string(digits.begin(), digits.end());
}

// Word lists reach the lexers as narrow text, one byte per character as the lexers read the document;
// a character beyond U+00FF becomes "?".
std::string Narrow(const std::u16string& text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t unit : text) {
        narrow.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
    }
    return narrow;
}

// The whole pass of a lexer that has no slices of its own: it runs on the first slice.
class WholePassSideLexer : public IncrementalSideLexer {
public:
    // The word lists are owned here, but the record and the document are held by reference and
    // must outlive this object.
    WholePassSideLexer(const LexerRecord& record, WordListTexts lists, SideDocument& document)
        : m_record(record), m_lists(std::move(lists)), m_document(document) {}

    uint64_t LineCount() const override { return m_document.LineCount(); }
    // The requested line count is ignored: the first call colours the document from 0 to its full
    // length, and later calls do nothing.
    void ColourNext(uint64_t) override {
        if (!m_done) {
            m_record.colourise(0, m_document.Length(), 0, m_lists, m_document);
            m_done = true;
        }
    }
    // Jumps from 0 straight to the full line count, as there is no partly finished state to
    // report.
    uint64_t FinalLines() const override { return m_done ? m_document.LineCount() : 0; }
    void ColourProvisionally(uint64_t, uint64_t) override {}

private:
    const LexerRecord& m_record;
    WordListTexts m_lists;
    SideDocument& m_document;
    bool m_done = false;
};

} // namespace

SideLexerChoice ChooseSideLexer(const Styles& styles, const LexerCatalogue& catalogue,
                                const std::array<std::u16string, 3>& names, int side) {
    SideLexerChoice choice;
    // Held until return, because the lambdas below read the maps through references and Rebuild
    // changes them under the exclusive lock. The names and word lists in the result are copies, so
    // they stay usable after the lock is released.
    std::shared_lock guard(styles.Lock());
    const PropertyMap& effective = styles.GetEffectiveMap();
    auto property = [&](const std::u16string& key) {
        auto found = effective.find(key);
        return found == effective.end() ? std::u16string() : found->second;
    };
    auto patternKey = [&](const std::u16string& group, const std::u16string& name) {
        const KeyGroups& groups = styles.GetKeyGroups();
        auto found = groups.find(group);
        if (found != groups.end()) {
            for (const std::u16string& key : found->second) {
                // A key is the group, one separator character and the patterns: "lexer.*.cpp" in
                // group "lexer" is matched as "*.cpp". The size test skips a key with nothing
                // after the separator. The first matching key wins, so the order within the group
                // matters.
                if (key.size() > group.size() + 1 &&
                    base::MatchesAnyWildcard(std::u16string_view(key).substr(group.size() + 1), name)) {
                    return key;
                }
            }
        }
        return std::u16string();
    };
    // Wraps round the three sides: side 2 tries the names 2, 0, 1. A name is passed over when no
    // key matches, when the key's value is empty or when the catalogue lacks that lexer; the first
    // record found ends the loop.
    for (int i = 0; i < 3 && !choice.record; ++i) {
        const std::u16string& name = names[static_cast<size_t>((side + i) % 3)];
        std::u16string key = patternKey(u"lexer", name);
        if (key.empty()) {
            continue;
        }
        std::u16string lexer = property(key);
        if (lexer.empty()) {
            continue;
        }
        if (const LexerRecord* record = catalogue.Find(lexer)) {
            choice.record = record;
            choice.chosenName = name;
        }
    }
    if (!choice.record) {
        return choice;
    }
    for (int k = 1; k <= 10; ++k) {
        // Looked up by the name that led to the lexer, not by the side's own, so that the lists
        // belong to the same language as the lexer.
        std::u16string key = patternKey(WordListGroup(k), choice.chosenName);
        if (!key.empty()) {
            // Group k fills slot k - 1, so "keywords" goes to slot 0 and "keywords10" to slot 9. A
            // group without a matching key leaves its slot untouched, which keeps the later lists
            // in their places.
            choice.wordLists[static_cast<size_t>(k - 1)] = Narrow(property(key));
        }
    }
    return choice;
}

std::array<std::u16string, 3> SideNamesOf(const engine::DiffTextLines& engine) {
    return {engine.urls[0].GetExtensionOrName(), engine.urls[1].GetExtensionOrName(),
            engine.urls[2].GetExtensionOrName()};
}

void ColouriseSide(const Styles& styles, const LexerCatalogue& catalogue, SideDocument& document,
                   const std::array<std::u16string, 3>& names, int side) {
    SideLexerChoice choice = ChooseSideLexer(styles, catalogue, names, side);
    if (choice.record && choice.record->colourise) {
        choice.record->colourise(0, document.Length(), 0, choice.wordLists, document);
    }
}

void PrepareSyntaxColouring(engine::DiffTextLines& engine, const Styles& styles,
                            const LexerCatalogue& catalogue, bool enabled) {
    PrepareSyntaxColouring(engine, SideNamesOf(engine), styles, catalogue, enabled);
}

void PrepareSyntaxColouring(engine::DiffTextLines& engine, const std::array<std::u16string, 3>& names,
                            const Styles& styles, const LexerCatalogue& catalogue, bool enabled) {
    if (!enabled) {
        return;
    }
    // One chosen lexer that is tied to the UI thread makes all three sides run in sequence on the
    // calling thread. A side without a lexer does not prevent parallel work.
    bool anyThread = true;
    for (int side = 0; side < 3; ++side) {
        SideLexerChoice choice = ChooseSideLexer(styles, catalogue, names, side);
        if (choice.record && !choice.record->anyThread) {
            anyThread = false;
        }
    }
    auto task = [&](int side) {
        SideDocument document(engine, side);
        ColouriseSide(styles, catalogue, document, names, side);
    };
    if (!anyThread) {
        for (int side = 0; side < 3; ++side) {
            task(side);
        }
        return;
    }
    // Each task writes only its own side's lines.
    std::vector<std::thread> tasks;
    for (int side = 1; side < 3; ++side) {
        // The side is captured by value because the loop variable changes while the thread runs.
        // The task is captured by reference, which holds only because the threads are joined
        // before this function returns.
        tasks.emplace_back([&task, side] {
            // A stack overflow in a lexer still reaches the crash handler.
            platform::CrashSignalStack signalStack;
            task(side);
        });
    }
    // Side 0 runs on the calling thread, so only two threads are started.
    task(0);
    for (std::thread& thread : tasks) {
        // A std::thread destroyed while still joinable terminates the program, and the tasks use
        // this function's locals and parameters.
        thread.join();
    }
}

bool IsSyntaxHighlightingEnabled() {
    auto settings = GetApplicationSettings();
    return !settings || settings->longs[longsetting::kSyntaxHighlighting] != 0;
}

std::unique_ptr<IncrementalSideLexer> MakeIncrementalSideLexer(const SideLexerChoice& choice,
                                                               SideDocument& document) {
    if (!choice.record) {
        return nullptr;
    }
    if (choice.record->makeIncremental) {
        return choice.record->makeIncremental(choice.wordLists, document);
    }
    // The word lists are copied, so the choice itself may go away afterwards; the record it points
    // to and the document may not.
    return std::make_unique<WholePassSideLexer>(*choice.record, choice.wordLists, document);
}

} // namespace ondrix::konfa
