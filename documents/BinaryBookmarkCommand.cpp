// The undoable change of a binary comparison's bookmarks.
#include "documents/BinaryBookmarkCommand.h"

#include "documents/BinaryComparisonDoc.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"

namespace ondrix::konfa {

namespace {
// Changes bookmarks over ranges of one side of a binary comparison and can take the change back.
// Do first stores the bookmarks it finds in m_saved by offset, then applies the change; Undo
// empties the ranges and writes the stored ones back. Both do nothing without an engine and
// otherwise end by telling the document.
constexpr uint8_t kAllFlags = 127;
} // namespace

CCmdSetBinaryBookmark::CCmdSetBinaryBookmark(CBinaryComparisonDoc& document, int side, Ranges ranges,
                                             uint8_t flags, uint8_t mask, std::u16string comment)
    : m_document(document), m_side(side), m_ranges(std::move(ranges)), m_flags(flags), m_mask(mask),
      m_comment(std::move(comment)) {}

std::u16string CCmdSetBinaryBookmark::GetName() const {
    return base::LoadResourceString(stringid::kBookmark);
}

void CCmdSetBinaryBookmark::Do(bool) {
    // Do may run again after Undo, so the old record is dropped first.
    m_saved.clear();
    engine::BinaryEngine* engine = m_document.GetComparisonResult().get();
    if (engine == nullptr)
        return;
    for (const auto& [from, to] : m_ranges) {
        auto existing = engine->GetBookmarks(m_side, from, to);
        for (const auto& [offset, bookmark] : *existing)
            m_saved.insert_or_assign(offset, bookmark);
        // Flags 0 with the full mask removes. Flags 0 with mask 0 gives the new comment to the
        // first bookmark in each range and keeps its type.
        if (m_flags == 0 && m_mask == kAllFlags) {
            engine->RemoveBookmarks(m_side, from, to);
        } else if (m_flags == 0 && m_mask == 0) {
            if (!existing->empty()) {
                const auto& [offset, bookmark] = *existing->begin();
                engine->SetBookmark(m_side, offset, bookmark.GetType(), kAllFlags, true, m_comment);
            }
        } else {
            // The end is excluded: 16 to 20 marks 16, 17, 18 and 19.
            for (uint64_t offset = from; offset < to; ++offset)
                engine->SetBookmark(m_side, offset, m_flags, m_mask, true, m_comment);
        }
    }
    m_document.BookmarksChanged();
}

void CCmdSetBinaryBookmark::Undo() {
    engine::BinaryEngine* engine = m_document.GetComparisonResult().get();
    if (engine == nullptr)
        return;
    // Clearing first leaves offsets that had no bookmark before Do without one again.
    for (const auto& [from, to] : m_ranges)
        engine->RemoveBookmarks(m_side, from, to);
    for (const auto& [offset, bookmark] : m_saved)
        engine->SetBookmark(m_side, offset, bookmark.GetType(), kAllFlags, true, bookmark.GetComment());
    m_document.BookmarksChanged();
}

} // namespace ondrix::konfa
