// The recent-comparisons menu of a path field: its entries' texts and commands, and the tip above them.
#include "ui/framework/HistoryMenu.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/DisplayText.h"
#include "foundation/EncodingLists.h"

namespace ondrix::konfa {

// Turns the stored history into the menu items for one side of a path field. BuildHistoryMenuItems
// walks the entries in the order given, skips those without a location for that side, and asks
// HistoryEncodingSuffix for the text after each location when encodings are shown. The suffix is
// empty when the code page is 0, is unknown or means the default encoding.
std::u16string HistoryEncodingSuffix(uint32_t codePage) {
    if (codePage == 0)
        return {};
    std::shared_ptr<CharacterEncoding> encoding = GetEncoding(codePage, false);
    std::shared_ptr<CharacterEncoding> fallback = GetDefaultEncoding();
    if (!encoding || (fallback && encoding->GetId() == fallback->GetId()))
        return {};
    return u" (" + encoding->name + u")";
}

std::vector<HistoryMenuItem> BuildHistoryMenuItems(const std::vector<HistoryEntry>& entries, int side,
                                                   uint32_t firstCommand, uint32_t emptyCommand,
                                                   const std::u16string& emptyText,
                                                   const std::u16string& ellipsis, bool showEncodings) {
    std::vector<HistoryMenuItem> items;
    if (side < 0 || side >= 3)
        return {{emptyCommand, emptyText}};
    for (const HistoryEntry& entry : entries) {
        const auto& slot = entry.sides[static_cast<size_t>(side)];
        if (!slot)
            continue;
        // Counting the items made, not the entries read, keeps numbers and commands without gaps:
        // if the second entry is skipped, the third gets "&2" and firstCommand + 1.
        const size_t k = items.size();
        std::u16string number;
        for (char digit : std::to_string(k + 1))
            number.push_back(static_cast<char16_t>(digit));
        items.push_back({firstCommand + static_cast<uint32_t>(k),
                         u"&" + number + u" " +
                             base::AbbreviateMiddle(slot->location, kHistoryMenuTextLimit, ellipsis) +
                             (showEncodings ? HistoryEncodingSuffix(slot->encoding) : std::u16string())});
        // Tested after the push, so the highest command handed out is firstCommand + 19.
        if (items.size() == kHistoryMenuEntryLimit)
            break;
    }
    if (items.empty())
        items.push_back({emptyCommand, emptyText});
    return items;
}

} // namespace ondrix::konfa
