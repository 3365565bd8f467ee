// The undoable change of a binary comparison's bookmarks.
#pragma once

#include "documents/KonfaCommandManager.h"
#include "engine/binary/BinaryEngine.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The undoable change of a binary comparison's bookmarks over byte ranges of one side. The step names its
// document and side, never an engine: comparing the loaded bytes again installs a new engine (carrying the
// bookmarks over) while the undo history stays, so each Do and Undo acts on the result installed then.

namespace ondrix::konfa {

class CBinaryComparisonDoc;

class CCmdSetBinaryBookmark : public CKonfaCommand {
public:
    // Byte ranges [from, to).
    using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

    CCmdSetBinaryBookmark(CBinaryComparisonDoc& document, int side, Ranges ranges, uint8_t flags,
                          uint8_t mask, std::u16string comment);

    void Do(bool redo) override;
    void Undo() override;
    std::u16string GetName() const override;
    std::u16string GetDescription() const override { return GetName(); }
    // Bookmarks mark no side modified.
    uint32_t GetAffectedSides() const override { return 0; }

private:
    CBinaryComparisonDoc& m_document;
    int m_side;
    Ranges m_ranges;
    uint8_t m_flags;
    uint8_t m_mask;
    std::u16string m_comment;
    engine::BinaryBookmarkSet m_saved;
};

} // namespace ondrix::konfa
