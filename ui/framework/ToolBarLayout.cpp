// The stored description of a toolbar (its name and its buttons).
#include "ui/framework/ToolBarLayout.h"

#include "foundation/RegistryHelpers.h"
#include "ui/framework/ResourceSymbolTable.h"

namespace ondrix::konfa {

namespace {

// Writes the low byte first, so the stored form is the same on every machine: 0x1234 becomes 34
// 12, which ReadUInt16 puts together again.
void WriteUInt16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Four bytes, lowest first: 258 (0x102) becomes 02 01 00 00.
void WriteUInt32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
}

// The length counts UTF-16 code units, not bytes or characters, and no terminator is written. "Hi"
// takes eight bytes: 02 00 00 00, then 48 00 69 00. ReadUnits expects the same unit count.
void WriteText(std::vector<uint8_t>& bytes, std::u16string_view text) {
    WriteUInt32(bytes, static_cast<uint32_t>(text.size()));
    for (char16_t unit : text)
        WriteUInt16(bytes, unit);
}

// Widens byte by byte up to the terminating zero. The step through unsigned char matters where
// char is signed: byte 0xE9 must become 0x00E9, not the sign-extended 0xFFE9.
std::u16string Widen(const char* text) {
    std::u16string wide;
    for (; *text != 0; ++text)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    return wide;
}

constexpr int S = ToolBarLayout::kSeparator;

} // namespace

// The assignment in the failure branch marks the reader as failed and its negation gives the false
// to return. From then on every read fails, even one that would still fit, and value is left
// untouched.
bool LayoutReader::ReadUInt16(uint16_t& value) {
    if (m_failed || m_size - m_position < 2)
        return !(m_failed = true);
    value = static_cast<uint16_t>(m_data[m_position] | (m_data[m_position + 1] << 8));
    m_position += 2;
    return true;
}

// Goes from the highest byte down, shifting as it goes: 02 01 00 00 gives 0, 0, 1 and then 0x102 =
// 258.
bool LayoutReader::ReadUInt32(uint32_t& value) {
    if (m_failed || m_size - m_position < 4)
        return !(m_failed = true);
    value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | m_data[m_position + static_cast<size_t>(i)];
    m_position += 4;
    return true;
}

// The room left is halved rather than count doubled, because doubling a large 32-bit count could
// wrap round and pass the check. With 10 bytes left, a count of 5 is accepted and 6 fails without
// changing text.
bool LayoutReader::ReadUnits(uint32_t count, std::u16string& text) {
    // The count comes from the stored value: check it against what is left before allocating anything.
    if (m_failed || (m_size - m_position) / 2 < count)
        return !(m_failed = true);
    text.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        text[i] = static_cast<char16_t>(m_data[m_position] | (m_data[m_position + 1] << 8));
        m_position += 2;
    }
    return true;
}

// The button count goes out before the names, so the loop must write exactly one text per id;
// skipping one would shift everything after it for the reader.
void ToolBarLayout::Serialize(std::vector<uint8_t>& bytes) const {
    WriteText(bytes, name);
    WriteUInt32(bytes, static_cast<uint32_t>(commandIds.size()));
    for (int id : commandIds) {
        // The separator's -1 is exchanged for ID_TOOLBAR_SEPARATOR, so separators take the same
        // way through the symbol table as commands. Deserialize makes the opposite exchange.
        const ResourceSymbol* symbol = FindResourceSymbol(id == kSeparator ? ID_TOOLBAR_SEPARATOR : id);
        WriteText(bytes, symbol != nullptr ? Widen(symbol->name) : std::u16string());
    }
}

// Reads the fields in the order in which Serialize wrote them. After a false return the name or
// some of the buttons may already be filled in, so the caller has to discard the object.
bool ToolBarLayout::Deserialize(LayoutReader& reader) {
    uint32_t nameLength = 0, buttons = 0;
    if (!reader.ReadUInt32(nameLength) || !reader.ReadUnits(nameLength, name) || !reader.ReadUInt32(buttons))
        return false;
    commandIds.clear();
    // The count is not checked beforehand, but a far too large one cannot keep the loop going:
    // each button uses at least the four bytes of its length, so the reads soon fail.
    for (uint32_t i = 0; i < buttons; ++i) {
        uint32_t length = 0;
        std::u16string commandName;
        if (!reader.ReadUInt32(length) || !reader.ReadUnits(length, commandName))
            return false;
        const ResourceSymbol* symbol = FindResourceSymbolByName(commandName);
        // The name has already been read at this point, so skipping the button leaves the reader
        // at the start of the next one.
        if (symbol == nullptr)
            continue;
        commandIds.push_back(symbol->id == ID_TOOLBAR_SEPARATOR ? kSeparator : symbol->id);
    }
    return true;
}

std::vector<ToolBarLayout> GetDefaultToolBarLayouts() {
    return {
        {u"Primary Toolbar",
         {ID_FILE_DIFFFILE,
          ID_FILE_DIFFDIR,
          S,
          ID_VIEW_REFRESH,
          ID_StopComparison,
          S,
          ID_VIEW_COMPARISONSTATISTICS,
          ID_REPORT,
          ID_Preferences,
          S,
          ID_EDIT_PREV_CHANGE,
          ID_EDIT_NEXT_CHANGE,
          S,
          ID_EDIT_LANGUAGE,
          S,
          ID_FILE_SAVE,
          ID_FILE_SAVE_ALL,
          S,
          ID_EDIT_CUT,
          ID_EDIT_COPY,
          ID_EDIT_PASTE,
          S,
          ID_EDIT_UNDO,
          ID_EDIT_REDO,
          S,
          ID_VIEW_SPLIT_VERT,
          ID_VIEW_THREE_WAY,
          ID_VIEW_TWO_WAY_FOLDER_WITH_FILE,
          ID_VIEW_THREE_WAY_FOLDER_WITH_FILE}},
        {u"Secondary Toolbar",
         {ID_SelectRowsDrop,
          ID_EDIT_COMPARE_SELECTED,
          S,
          ID_EDIT_RETEST_SELECTED,
          ID_HideRevealDrop,
          ID_EDIT_DELETE_SELECTED_ITEMS,
          S,
          ID_CopyFromLeftDrop,
          ID_CopyFromRightDrop,
          ID_CopyToOtherDrop,
          S,
          ID_REPLACE_FILE_LEFT,
          ID_REPLACE_FILE_RIGHT,
          ID_EDIT_MERGE_INTO_BASE,
          S,
          ID_EDIT_PREVIOUS_CONFLICT,
          ID_EDIT_NEXT_CONFLICT,
          S,
          ID_EDIT_TOGGLE_BOOKMARK,
          ID_EDIT_BOOKMARK_COMMENT,
          ID_EDIT_PREVIOUS_BOOKMARK,
          ID_EDIT_NEXT_BOOKMARK,
          S,
          ID_EDIT_PREVIOUS_EDIT,
          ID_EDIT_NEXT_EDIT,
          S,
          ID_EDIT_DELETE_BOOKMARKS,
          S,
          ID_EDIT_MARK_RESOLVED,
          S,
          ID_FILE_PRINT}},
    };
}

// The version comes first so that the reader can reject another format before interpreting
// anything else. An empty list gives six bytes, 02 00 00 00 00 00, and reads back as the default
// layouts.
std::vector<uint8_t> SerializeToolBarLayouts(const std::vector<ToolBarLayout>& layouts) {
    std::vector<uint8_t> bytes;
    WriteUInt16(bytes, kToolBarLayoutsVersion);
    WriteUInt32(bytes, static_cast<uint32_t>(layouts.size()));
    for (const ToolBarLayout& layout : layouts)
        layout.Serialize(bytes);
    return bytes;
}

// The reader works directly on the bytes of value. An empty value fails at the version, before any
// byte is touched. Bytes after the last announced layout are ignored.
std::vector<ToolBarLayout> DeserializeToolBarLayouts(const std::vector<uint8_t>& value) {
    LayoutReader reader(value.data(), value.size());
    uint16_t version = 0;
    uint32_t count = 0;
    std::vector<ToolBarLayout> layouts;
    if (reader.ReadUInt16(version) && version == kToolBarLayoutsVersion && reader.ReadUInt32(count)) {
        for (uint32_t i = 0; i < count; ++i) {
            ToolBarLayout layout;
            if (!layout.Deserialize(reader)) {
                // Drops the layouts read before the damaged one too, which leads to the defaults
                // below.
                layouts.clear();
                break;
            }
            layouts.push_back(std::move(layout));
        }
    }
    if (layouts.empty())
        return GetDefaultToolBarLayouts();
    return layouts;
}

std::u16string GetToolBarLayoutsValuePath() {
    return base::GetRegistryRoot() + u"\\Bars5\\Content";
}

// Asks for the size first to allocate a fitting buffer. A size of 0 skips the read, and a failed
// read empties the buffer, so both end in the default layouts.
std::vector<ToolBarLayout> LoadToolBarLayouts() {
    std::u16string path = GetToolBarLayoutsValuePath();
    std::vector<uint8_t> value(base::RegGetValueSize(path));
    if (!value.empty() && !base::RegGetBinary(path, value.data(), static_cast<uint32_t>(value.size())))
        value.clear();
    return DeserializeToolBarLayouts(value);
}

bool SaveToolBarLayouts(const std::vector<ToolBarLayout>& layouts) {
    std::vector<uint8_t> bytes = SerializeToolBarLayouts(layouts);
    return base::RegSetBinary(GetToolBarLayoutsValuePath(), bytes.data(),
                              static_cast<uint32_t>(bytes.size()));
}

} // namespace ondrix::konfa
