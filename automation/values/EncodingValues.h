// The encodings that automation and in-process clients choose from, and how their objects map back.
#pragma once

#include "foundation/EncodingLists.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The encodings that automation and in-process clients choose from: one collection object's two lists,
// the encodings made to order, and the way an encoding a client hands back becomes the program's own.
// The objects of both faces are only wrappers around these.

namespace ondrix::konfa::automation {

// The code-page list followed by the locale list, as one collection object shows them. Both lists are
// enumerated on the first call that needs them and kept as they are for the object's life, so a
// collection made later sees encodings installed in between and this one does not.
class EncodingCollection {
public:
    // The length of both lists together: the fixed leading entries are counted once in each.
    size_t Count();
    // Entries 0 to CodePageCount() - 1 are the code-page list, the following ones the locale list.
    // Empty for an index outside both lists.
    std::shared_ptr<CharacterEncoding> Item(int64_t index);
    size_t CodePageCount();
    bool HasList() const { return m_filled; }

    const EncodingList& CodePageList();
    const EncodingList& LocaleList();

private:
    void EnsureList();

    bool m_filled = false;
    EncodingList m_codePageList;
    EncodingList m_localeList;
};

// The encodings made to order: UTF-8, UTF-16 (code page 1200 little-endian, 1201 big-endian) and any code
// page number at all (an unknown one is named after its number).
std::shared_ptr<CharacterEncoding> MakeUtf8Encoding(bool byteOrderMark);
std::shared_ptr<CharacterEncoding> MakeUtf16Encoding(bool byteOrderMark, bool littleEndian);
std::shared_ptr<CharacterEncoding> MakeCodePageEncoding(int32_t codePage, bool byteOrderMark);

// True for UTF-16 and UTF-32 little-endian (code pages 1200 and 12000) only.
bool IsLittleEndianEncoding(const CharacterEncoding& encoding);
// The identifier text "2::lcid::codePage::bom" that names an encoding across processes.
std::u16string PersistentEncodingName(const CharacterEncoding& encoding);

// The encoding a client's object stands for, given what reading its persistent name gave: no name (no
// object, or the read failed) is the default encoding; a name is looked up in the encoding cache, and one
// the cache does not hold gives a new user's ANSI encoding.
std::shared_ptr<CharacterEncoding> EncodingFromPersistentName(const std::optional<std::u16string>& name);

} // namespace ondrix::konfa::automation
