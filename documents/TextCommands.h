// The undoable edits of one side of a text comparison.
#pragma once

#include "documents/FileComparisonDoc.h"
#include "documents/KonfaCommandManager.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/XmlFormatter.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The undoable edits of one side of a text comparison: replacing a range of text (and typing), setting
// bookmarks, switching a side's encoding, reformatting XML and copying a whole side over another.

namespace ondrix::konfa {

struct TextPosition {
    int64_t line = 0;
    int64_t column = 0;
};

// Bookmark bits the edits leave on the lines they write.
inline constexpr uint8_t kEditedLineMark = 2;
inline constexpr uint8_t kCopiedFromLowerSide = 8;
inline constexpr uint8_t kCopiedFromHigherSide = 4;

// Splits text into lines that keep their endings (CR LF, LF or CR), continuing the list's last line when
// it has no ending yet.
void SplitIntoLines(std::vector<std::u16string>& lines, const std::u16string& text);

class CCmdReplaceText : public CKonfaCommand {
public:
    CCmdReplaceText(std::u16string name, CommandOwner* owner, int32_t side, std::u16string newText,
                    TextPosition from, TextPosition to, uint8_t bookmarkMask);
    void Do(bool redo) override;
    void Undo() override;
    std::u16string GetName() const override { return m_name; }
    std::u16string GetDescription() const override { return m_name; }
    uint32_t GetAffectedSides() const override;
    bool KeptChangeLists() const override { return m_keptChangeLists; }

private:
    CommandOwner* m_owner;
    TextPosition m_from;
    TextPosition m_to;
    std::u16string m_newText;
    int32_t m_side;
    // The records before the last Do, shared with the owner and the edits that leave them alone.
    std::shared_ptr<const ChangeLists> m_savedChanges;
    bool m_keptChangeLists = false;
    std::array<engine::SyncPointList, 2> m_savedHints;
    std::array<engine::SyncPointList, 2> m_savedUserHints;
    std::vector<engine::Line> m_savedLines;
    int64_t m_lineDelta = 0;
    std::u16string m_name;
    uint8_t m_bookmarkMask;
};

// What the panel's typing makes: one replacement, to which everything is handed.
class CCmdTypeText : public CKonfaCommand {
public:
    explicit CCmdTypeText(std::unique_ptr<CCmdReplaceText> replacement);
    void Do(bool redo) override { m_replacement->Do(redo); }
    void Undo() override { m_replacement->Undo(); }
    std::u16string GetName() const override { return m_replacement->GetName(); }
    std::u16string GetDescription() const override { return m_replacement->GetDescription(); }
    uint32_t GetAffectedSides() const override { return m_replacement->GetAffectedSides(); }
    bool KeptChangeLists() const override { return m_replacement->KeptChangeLists(); }

private:
    std::unique_ptr<CCmdReplaceText> m_replacement;
};

// Sets or clears bookmark bits (value and mask) on the lines [beginLine, endLine) of a side, with the
// given comment or each line's own; undo gives every line of the range its bookmark of before. Changes
// no content: the side is not marked modified.
class CCmdSetBookmark : public CKonfaCommand {
public:
    CCmdSetBookmark(CommandOwner* owner, int32_t side, int64_t beginLine, int64_t endLine, int32_t flags,
                    int32_t mask, bool useGivenComment, std::u16string comment);
    void Do(bool redo) override;
    void Undo() override;
    std::u16string GetName() const override;
    std::u16string GetDescription() const override { return GetName(); }
    uint32_t GetAffectedSides() const override { return 0; }

private:
    struct SavedBookmark {
        int64_t line;
        int32_t flags;
        std::u16string comment;
    };
    // The lines of the range that the side has.
    int64_t RangeEnd() const;
    void NotifyRepaint();

    CommandOwner* m_owner;
    int32_t m_side;
    int64_t m_beginLine;
    int64_t m_endLine;
    int32_t m_flags;
    int32_t m_mask;
    bool m_useGivenComment;
    std::u16string m_comment;
    std::vector<SavedBookmark> m_savedBookmarks;
};

class CCmdChangeEncoding : public CKonfaCommand {
public:
    CCmdChangeEncoding(CommandOwner* owner, int32_t side, std::shared_ptr<CharacterEncoding> encoding,
                       std::u16string name);
    void Do(bool redo) override;
    void Undo() override;
    std::u16string GetName() const override { return m_name; }
    std::u16string GetDescription() const override { return m_name; }
    uint32_t GetAffectedSides() const override;

private:
    CommandOwner* m_owner;
    int32_t m_side;
    std::shared_ptr<CharacterEncoding> m_newEncoding;
    std::shared_ptr<CharacterEncoding> m_oldEncoding;
    std::u16string m_name;
};

// Reformatting runs one task per side; in sequential mode (see engine::SetEngineParallelTasks) the sides
// are done one after another on the calling thread.
class CCmdReformatXML : public CKonfaCommand {
public:
    explicit CCmdReformatXML(CommandOwner* owner, bool unformat = false);
    void Do(bool redo) override;
    void Undo() override;
    std::u16string GetName() const override;
    std::u16string GetDescription() const override { return GetName(); }
    uint32_t GetAffectedSides() const override;

private:
    CommandOwner* m_owner;
    bool m_unformat;
    std::array<engine::ReformatUndoData, 3> m_reformatted;
    std::array<engine::UnformatUndoData, 3> m_unformatted;
};

class CCmdUnformatXML : public CCmdReformatXML {
public:
    explicit CCmdUnformatXML(CommandOwner* owner) : CCmdReformatXML(owner, true) {}
};

class CCmdReplaceFile : public CKonfaCommand {
public:
    CCmdReplaceFile(std::u16string name, bool convertLineEndings, int32_t sourceSide, int32_t targetSide,
                    CommandOwner* owner);
    void Do(bool redo) override;
    void Undo() override;
    std::u16string GetName() const override { return m_name; }
    std::u16string GetDescription() const override { return m_name; }
    uint32_t GetAffectedSides() const override;

private:
    std::u16string m_name;
    bool m_convertLineEndings;
    int32_t m_sourceSide;
    int32_t m_targetSide;
    CommandOwner* m_owner;
    std::vector<engine::Line> m_savedLines;
    int32_t m_lineDelta = 0;
};

} // namespace ondrix::konfa
