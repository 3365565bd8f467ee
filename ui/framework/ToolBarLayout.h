// The stored description of a toolbar (its name and its buttons).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The stored description of a toolbar (its name and its buttons) and the byte form in which the main window
// keeps all of its toolbars in the settings. Buttons are stored by their command's symbol name, never by
// number, so renumbered commands keep their places.

namespace ondrix::konfa {

// Reads little-endian values from a byte range and never past its end: a read that would overrun fails and
// leaves the reader failed.
class LayoutReader {
public:
    LayoutReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool ReadUInt16(uint16_t& value);
    bool ReadUInt32(uint32_t& value);
    // count UTF-16 code units.
    bool ReadUnits(uint32_t count, std::u16string& text);
    bool Failed() const { return m_failed; }
    size_t Remaining() const { return m_size - m_position; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_failed = false;
};

struct ToolBarLayout {
    // The id that stands for a separator in commandIds.
    static constexpr int kSeparator = -1;

    std::u16string name;
    std::vector<int> commandIds;

    // Appends the record: name length and units, button count, then each button's command name (a
    // separator as "ID_TOOLBAR_SEPARATOR", an id without a symbol as an empty name).
    void Serialize(std::vector<uint8_t>& bytes) const;
    // Reads one record; buttons whose names match no symbol are dropped. False when the record runs past
    // the end of the data.
    bool Deserialize(LayoutReader& reader);

    bool operator==(const ToolBarLayout&) const = default;
};

inline constexpr uint16_t kToolBarLayoutsVersion = 2;

// The two toolbars of a first start: "Primary Toolbar" and "Secondary Toolbar".
std::vector<ToolBarLayout> GetDefaultToolBarLayouts();

// Version, layout count, then each layout.
std::vector<uint8_t> SerializeToolBarLayouts(const std::vector<ToolBarLayout>& layouts);
// The stored layouts; the default layouts when the value is empty, of another version, runs past its end
// (a damaged value is not half trusted) or yields no layout.
std::vector<ToolBarLayout> DeserializeToolBarLayouts(const std::vector<uint8_t>& value);

// The settings value that holds the layouts: "Content" of "Bars5" below the per-user settings key.
std::u16string GetToolBarLayoutsValuePath();
std::vector<ToolBarLayout> LoadToolBarLayouts();
bool SaveToolBarLayouts(const std::vector<ToolBarLayout>& layouts);

} // namespace ondrix::konfa
