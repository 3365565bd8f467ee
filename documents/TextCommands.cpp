// The undoable edits of one side of a text comparison.
#include "documents/TextCommands.h"

#include "engine/text/TextEngineSettings.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"

#include <tbb/task_group.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Edits a text comparison through command objects with Do and Undo, which reach the comparison
// result through their owner. Do records the old state before changing anything and Undo writes it
// back, so the two must alternate, and Undo relies on the line counts Do left behind. Replacing
// text adjusts the line tables and reports a CommandEffect; the XML and whole-file commands ask
// the owner to recompare instead, and the bookmark command asks for a repaint.
constexpr uint8_t kAllBookmarkBits = 127;

// Sides 0, 1 and 2 give 1, 2 and 4; a side outside that range gives an empty mask instead of an
// invalid shift.
uint32_t SideBit(int32_t side) {
    return side >= 0 && side <= 2 ? 1u << side : 0u;
}

bool EndsWithLineEnding(const std::u16string& text) {
    return !text.empty() && (text.back() == u'\n' || text.back() == u'\r');
}

// Whether two pairs of change lists differ in a position, a count or a state.
bool ChangesDiffer(const ChangeLists& a, const ChangeLists& b) {
    return a[0] != b[0] || a[1] != b[1];
}

} // namespace

// Appends to what the list already holds: if its last line has no ending yet, the text continues
// that line. This lets the caller join head, new text and tail by three calls. "ab\r\ncd" becomes
// "ab\r\n" and "cd", while "ab\n" gives one line with no empty line after it.
void SplitIntoLines(std::vector<std::u16string>& lines, const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (lines.empty() || EndsWithLineEnding(lines.back())) {
            lines.emplace_back();
        }
        char16_t c = text[i];
        lines.back() += c;
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            lines.back() += u'\n';
            ++i;
        }
    }
}

CCmdReplaceText::CCmdReplaceText(std::u16string name, CommandOwner* owner, int32_t side,
                                 std::u16string newText, TextPosition from, TextPosition to,
                                 uint8_t bookmarkMask)
    : m_owner(owner), m_from(from), m_to(to), m_newText(std::move(newText)), m_side(side),
      m_name(std::move(name)), m_bookmarkMask(bookmarkMask) {}

uint32_t CCmdReplaceText::GetAffectedSides() const {
    return SideBit(m_side);
}

// Rebuilds the touched lines as the head of the first line, the new text and the tail of the last
// line, then fits the line table to that count and overwrites the texts. It saves everything
// afresh on each run, so it serves for redo too.
void CCmdReplaceText::Do(bool) {
    auto& result = *m_owner->GetCommandResult();
    auto& lines = result.lines[m_side];
    // Typing inside lines leaves the records alone: every such edit shares one copy of them.
    m_savedChanges = m_owner->ShareChangeLists();
    m_keptChangeLists = false;
    // The sync points are saved along with the lines because Undo puts both sets back as they
    // were, whatever the edit did to them.
    m_savedHints = result.options->syncPoints;
    m_savedUserHints = result.options->userSyncPoints;
    const int64_t count = static_cast<int64_t>(lines.Size());
    const int64_t fl = m_from.line;
    const int64_t tl = m_to.line;

    std::vector<std::u16string> newLines;
    if (fl < count) {
        std::u16string first = lines[fl].text.str();
        SplitIntoLines(newLines,
                       first.substr(0, std::min<size_t>(first.size(), static_cast<size_t>(m_from.column))));
    }
    SplitIntoLines(newLines, m_newText);
    TextPosition caret{fl, 0};
    if (!newLines.empty()) {
        if (EndsWithLineEnding(newLines.back())) {
            caret = {fl + static_cast<int64_t>(newLines.size()), 0};
        } else {
            caret = {fl + static_cast<int64_t>(newLines.size()) - 1,
                     static_cast<int64_t>(newLines.back().size())};
        }
    }
    if (tl < count) {
        std::u16string last = lines[tl].text.str();
        int64_t content =
            static_cast<int64_t>(last.size()) - static_cast<int64_t>(lines[tl].GetLineEndingLength());
        // A line ending typed at the very end of the text has to open an empty last line.
        // Splitting an empty tail would add nothing, so the line is added by hand.
        if (tl == count - 1 && m_to.column == content && !newLines.empty() &&
            EndsWithLineEnding(newLines.back())) {
            newLines.emplace_back();
        } else {
            SplitIntoLines(newLines,
                           last.substr(std::min<size_t>(last.size(), static_cast<size_t>(m_to.column))));
        }
    }
    // Deleting the whole content would leave no line to write; one empty line takes its place.
    if (newLines.empty()) {
        newLines.emplace_back();
    }

    // The old lines must be copied before any insert or removal shifts or drops them.
    m_savedLines.clear();
    for (int64_t i = fl; i <= tl && i < count; ++i) {
        m_savedLines.push_back(lines[i]);
    }
    const int64_t replaced = tl < count ? tl - fl + 1 : count - fl;
    m_lineDelta = static_cast<int64_t>(newLines.size()) - replaced;
    bool recordsChanged = false;
    // Only the difference is inserted or removed, at the first edited line. After that exactly as
    // many lines as there are new texts stand from there on, and SetLinesText overwrites them in
    // place.
    if (m_lineDelta > 0) {
        result.InsertLines(m_side, static_cast<uint64_t>(fl), static_cast<uint64_t>(m_lineDelta),
                           &recordsChanged);
        for (int64_t i = fl; i < fl + m_lineDelta; ++i) {
            auto& line = lines[i];
            line.SetBookmark(kEditedLineMark, m_bookmarkMask, line.GetBookmark().GetComment());
        }
    } else if (m_lineDelta < 0) {
        result.RemoveLines(m_side, static_cast<uint64_t>(fl), static_cast<uint64_t>(-m_lineDelta),
                           &recordsChanged);
    }
    // Rewriting lines in place touches no record.
    result.SetLinesText(m_side, static_cast<uint64_t>(fl), newLines, kEditedLineMark, m_bookmarkMask);

    const int64_t newCount = count + m_lineDelta;
    // The tail or a line ending may make the computed column invalid, so it is held to the line's
    // length without its ending. A caret beyond the last line moves to the end of that line.
    if (caret.line < newCount) {
        int64_t length =
            static_cast<int64_t>(lines[caret.line].text.size()) - lines[caret.line].GetLineEndingLength();
        caret.column = std::min(caret.column, length);
    } else if (newCount == 0) {
        caret = {0, 0};
    } else {
        const auto& last = lines[newCount - 1];
        caret = {newCount - 1, static_cast<int64_t>(last.text.size()) - last.GetLineEndingLength()};
    }
    CommandEffect effect;
    effect.side = m_side;
    effect.firstLine = fl;
    effect.firstEditedLine = fl;
    // With no record touched, the current change lists still equal the shared copy. Telling the
    // owner so lets a later Undo skip the comparison.
    if (!recordsChanged) {
        m_owner->ChangeListsAre(m_savedChanges);
        m_keptChangeLists = true;
    }
    effect.changesChanged = recordsChanged;
    effect.caretLine = caret.line;
    effect.caretColumn = caret.column;
    // A count of rewritten lines is reported only when no line moved; otherwise the lines below
    // have shifted as well.
    if (m_lineDelta == 0) {
        effect.rewrittenLineCount = static_cast<int64_t>(newLines.size());
    }
    m_owner->NotifyEffect(&effect);
}

// Reverses the line count first, so that the saved lines fit from the first edited line on. If one
// line had become three, the delta of 2 is removed and the one saved line is restored over what
// remains.
void CCmdReplaceText::Undo() {
    auto& result = *m_owner->GetCommandResult();
    const uint64_t fl = static_cast<uint64_t>(m_from.line);
    bool recordsMoved = false;
    if (m_lineDelta > 0) {
        result.RemoveLines(m_side, fl, static_cast<uint64_t>(m_lineDelta), &recordsMoved);
    } else if (m_lineDelta < 0) {
        result.InsertLines(m_side, fl, static_cast<uint64_t>(-m_lineDelta), &recordsMoved);
    }
    result.RestoreLines(m_side, fl, m_savedLines);
    // The records still being the saved ones is known without comparing them when nothing touched them
    // since this edit (or an edit sharing its copy) ran.
    bool changed = false;
    // Comparing the lists is the costly way to learn whether they differ, so it is done only if
    // this undo moved records or the owner cannot vouch for them. They are copied back only on a
    // real difference, which also decides whether the effect reports changed records.
    if (recordsMoved || !m_owner->ChangeListsKnownToBe(m_savedChanges)) {
        changed = ChangesDiffer(result.changes, *m_savedChanges);
        if (changed) {
            result.changes = *m_savedChanges;
        }
    }
    // This may be said only now: whichever branch ran, the current lists equal the saved ones from
    // here on.
    m_owner->ChangeListsAre(m_savedChanges);
    m_keptChangeLists = true;
    result.options->syncPoints = m_savedHints;
    result.options->userSyncPoints = m_savedUserHints;
    CommandEffect effect;
    effect.side = m_side;
    effect.firstLine = m_from.line;
    effect.firstEditedLine = m_from.line;
    effect.changesChanged = changed;
    // The caret and selection end return to the replaced range, so the restored text is selected
    // again.
    effect.caretLine = m_from.line;
    effect.caretColumn = m_from.column;
    effect.selectionEndLine = m_to.line;
    effect.selectionEndColumn = m_to.column;
    if (m_lineDelta == 0) {
        effect.rewrittenLineCount = static_cast<int64_t>(m_savedLines.size());
    }
    m_owner->NotifyEffect(&effect);
}

CCmdTypeText::CCmdTypeText(std::unique_ptr<CCmdReplaceText> replacement)
    : m_replacement(std::move(replacement)) {}

CCmdSetBookmark::CCmdSetBookmark(CommandOwner* owner, int32_t side, int64_t beginLine, int64_t endLine,
                                 int32_t flags, int32_t mask, bool useGivenComment, std::u16string comment)
    : m_owner(owner), m_side(side), m_beginLine(beginLine), m_endLine(endLine), m_flags(flags), m_mask(mask),
      m_useGivenComment(useGivenComment), m_comment(std::move(comment)) {}

std::u16string CCmdSetBookmark::GetName() const {
    return base::LoadResourceString(stringid::kBookmark);
}

int64_t CCmdSetBookmark::RangeEnd() const {
    const auto* result = m_owner->GetCommandResult();
    if (!result || m_side < 0 || m_side > 2) {
        return m_beginLine;
    }
    return std::min<int64_t>(m_endLine, static_cast<int64_t>(result->lines[m_side].Size()));
}

void CCmdSetBookmark::NotifyRepaint() {
    CommandEffect effect;
    effect.side = m_side;
    effect.repaintSide = true;
    m_owner->NotifyEffect(&effect);
}

void CCmdSetBookmark::Do(bool) {
    m_savedBookmarks.clear();
    const int64_t end = RangeEnd();
    for (int64_t i = std::max<int64_t>(m_beginLine, 0); i < end; ++i) {
        auto& line = m_owner->GetCommandResult()->lines[m_side][static_cast<uint64_t>(i)];
        const auto& bookmark = line.GetBookmark();
        // The comment is copied out before SetBookmark rewrites the line, since it may be both
        // saved and written back.
        const std::u16string own = bookmark.GetComment();
        // Only lines with a non-zero type are saved; Undo takes a missing entry to mean type 0.
        // The entries end up in ascending line order, which Undo depends on.
        if (bookmark.GetType() != 0) {
            m_savedBookmarks.push_back({i, bookmark.GetType(), own});
        }
        line.SetBookmark(static_cast<uint8_t>(m_flags), static_cast<uint8_t>(m_mask),
                         m_useGivenComment ? m_comment : own);
    }
    NotifyRepaint();
}

void CCmdSetBookmark::Undo() {
    const int64_t end = RangeEnd();
    auto saved = m_savedBookmarks.begin();
    for (int64_t i = std::max<int64_t>(m_beginLine, 0); i < end; ++i) {
        auto& line = m_owner->GetCommandResult()->lines[m_side][static_cast<uint64_t>(i)];
        if (saved != m_savedBookmarks.end() && saved->line == i) {
            line.SetBookmark(static_cast<uint8_t>(saved->flags), kAllBookmarkBits, saved->comment);
            ++saved;
        } else {
            line.SetBookmark(0, kAllBookmarkBits, std::u16string());
        }
    }
    NotifyRepaint();
}

CCmdChangeEncoding::CCmdChangeEncoding(CommandOwner* owner, int32_t side,
                                       std::shared_ptr<CharacterEncoding> encoding, std::u16string name)
    : m_owner(owner), m_side(side), m_newEncoding(std::move(encoding)), m_name(std::move(name)) {}

uint32_t CCmdChangeEncoding::GetAffectedSides() const {
    return SideBit(m_side);
}

// Swaps only the encoding object; the lines keep their text and the owner is not notified. Unlike
// GetAffectedSides, this indexes with the side unchecked, so it must be 0 to 2.
void CCmdChangeEncoding::Do(bool) {
    auto& result = *m_owner->GetCommandResult();
    m_oldEncoding = result.encodings[m_side];
    result.encodings[m_side] = m_newEncoding;
}

void CCmdChangeEncoding::Undo() {
    m_owner->GetCommandResult()->encodings[m_side] = m_oldEncoding;
}

CCmdReformatXML::CCmdReformatXML(CommandOwner* owner, bool unformat) : m_owner(owner), m_unformat(unformat) {}

std::u16string CCmdReformatXML::GetName() const {
    return base::LoadResourceString(m_unformat ? stringid::kUnformatXml : stringid::kReformatXml);
}

// Derived from the records Do filled, so it is 0 before the first run. Undo leaves the records in
// place, and the answer stays the same afterwards. Changes on sides 0 and 2 give 1 + 4 = 5.
uint32_t CCmdReformatXML::GetAffectedSides() const {
    uint32_t mask = 0;
    for (int side = 0; side < 3; ++side) {
        bool touched = m_unformat
                           ? !m_unformatted[side].joins.empty() || !m_unformatted[side].savedLines.empty()
                           : !m_reformatted[side].breaks.empty() || !m_reformatted[side].savedLines.empty();
        if (touched) {
            mask |= 1u << side;
        }
    }
    return mask;
}

void CCmdReformatXML::Do(bool) {
    auto& result = *m_owner->GetCommandResult();
    // Redo runs this again, so records from the earlier run are dropped before the sides are
    // filled anew.
    m_reformatted = {};
    m_unformatted = {};
    auto body = [&](int side) {
        if (m_unformat) {
            result.UnformatXml(side, m_unformatted[side]);
        } else {
            result.ReformatXml(side, m_reformatted[side]);
        }
    };
    if (engine::GetEngineParallelTasks()) {
        tbb::task_group tasks;
        for (int side = 0; side < 3; ++side) {
            tasks.run([&body, side] { body(side); });
        }
        // The tasks hold a reference to the local lambda and write into the members, so they must
        // finish before this scope ends and before the recompare reads the lines.
        tasks.wait();
    } else {
        for (int side = 0; side < 3; ++side) {
            body(side);
        }
    }
    // One recompare follows after the three sides are done, because the change records still
    // describe the lines as they were before.
    m_owner->RecompareAfterCommand(0);
}

void CCmdReformatXML::Undo() {
    auto& result = *m_owner->GetCommandResult();
    // Unformatted sides are restored one by one from their own records, in parallel if enabled,
    // whereas reformatted sides are restored by a single call that takes the records of all sides
    // together.
    if (m_unformat) {
        auto body = [&](int side) { result.RestoreUnformattedLines(side, m_unformatted[side]); };
        if (engine::GetEngineParallelTasks()) {
            tbb::task_group tasks;
            for (int side = 0; side < 3; ++side) {
                tasks.run([&body, side] { body(side); });
            }
            tasks.wait();
        } else {
            for (int side = 0; side < 3; ++side) {
                body(side);
            }
        }
    } else {
        result.RestoreReformattedLines(m_reformatted);
    }
    m_owner->RecompareAfterCommand(0);
}

CCmdReplaceFile::CCmdReplaceFile(std::u16string name, bool convertLineEndings, int32_t sourceSide,
                                 int32_t targetSide, CommandOwner* owner)
    : m_name(std::move(name)), m_convertLineEndings(convertLineEndings), m_sourceSide(sourceSide),
      m_targetSide(targetSide), m_owner(owner) {}

uint32_t CCmdReplaceFile::GetAffectedSides() const {
    return SideBit(m_targetSide);
}

// Makes the target as long as the source, then overwrites it line by line. No change lists are
// saved, as both Do and Undo end in a recompare that settles them again.
void CCmdReplaceFile::Do(bool) {
    auto& result = *m_owner->GetCommandResult();
    auto& source = result.lines[m_sourceSide];
    auto& target = result.lines[m_targetSide];
    m_savedLines.clear();
    for (uint64_t i = 0; i < target.Size(); ++i) {
        m_savedLines.push_back(target[i]);
    }
    m_lineDelta =
        static_cast<int32_t>(static_cast<int64_t>(source.Size()) - static_cast<int64_t>(target.Size()));
    // Where the lines are inserted or removed does not matter for the text, since every target
    // line is overwritten below. A source of 12 lines and a target of 10 insert 2 at the top.
    if (m_lineDelta > 0) {
        result.InsertLines(m_targetSide, 0, static_cast<uint64_t>(m_lineDelta));
    } else if (m_lineDelta < 0) {
        result.RemoveLines(m_targetSide, 0, static_cast<uint64_t>(-m_lineDelta));
    }
    uint8_t mark = m_sourceSide < m_targetSide ? kCopiedFromLowerSide : kCopiedFromHigherSide;
    for (uint64_t i = 0; i < source.Size() && i < target.Size(); ++i) {
        target[i] = source[i];
        // Conversion has to follow the copy, which brings the source line's own ending with it.
        if (m_convertLineEndings) {
            result.ConvertLineEnding(m_targetSide, i);
        }
        // The comment kept here is the one that arrived with the copied source line, not the
        // target's former one.
        target[i].SetBookmark(mark, 126, target[i].GetBookmark().GetComment());
    }
    m_owner->RecompareAfterCommand(m_targetSide);
}

void CCmdReplaceFile::Undo() {
    auto& result = *m_owner->GetCommandResult();
    auto& target = result.lines[m_targetSide];
    // Undoing the length change first brings the target back to the number of saved lines, so the
    // loop below stays within range and covers the whole side.
    if (m_lineDelta > 0) {
        result.RemoveLines(m_targetSide, 0, static_cast<uint64_t>(m_lineDelta));
    } else if (m_lineDelta < 0) {
        result.InsertLines(m_targetSide, 0, static_cast<uint64_t>(-m_lineDelta));
    }
    for (size_t i = 0; i < m_savedLines.size(); ++i) {
        target[i] = m_savedLines[i];
    }
    m_owner->RecompareAfterCommand(m_targetSide);
}

} // namespace ondrix::konfa
