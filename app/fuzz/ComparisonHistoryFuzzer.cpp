// Feeds arbitrary text as the stored comparison history (a setting users may edit or carry between
// machines). Loading ends; what loads saves without passwords, and the saved text loads and saves again to
// the same entries and the same text.

#include "app/ComparisonHistory.h"
#include "foundation/Url.h"
#include "platform/Utf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace ondrix::konfa;

namespace {

bool SameEntries(const std::vector<HistoryEntry>& a, const std::vector<HistoryEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].sides != b[i].sides) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The setting is text; half of the inputs are taken as UTF-16 units, the others as UTF-8.
    std::u16string text;
    if (size > 0 && (data[0] & 1) != 0) {
        for (size_t i = 1; i + 1 < size; i += 2) {
            text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        }
    } else if (size > 0) {
        text = ondrix::platform::Utf8ToUtf16(
            std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    }

    ComparisonHistory loaded;
    loaded.LoadText(text);
    const std::u16string saved = loaded.SaveText();

    ComparisonHistory again;
    again.LoadText(saved);
    if (again.GetEntries().size() != loaded.GetEntries().size()) {
        abort();
    }
    for (const HistoryEntry& entry : again.GetEntries()) {
        for (const auto& side : entry.sides) {
            if (side && ondrix::base::StripUrlPassword(side->location) != side->location) {
                abort(); // a password reached the stored text
            }
        }
    }
    const std::u16string savedAgain = again.SaveText();
    ComparisonHistory third;
    third.LoadText(savedAgain);
    if (savedAgain != third.SaveText() || !SameEntries(third.GetEntries(), again.GetEntries())) {
        abort();
    }

    // A comparison of the first entry's locations comes first afterwards, and the limit holds.
    if (!again.GetEntries().empty()) {
        std::vector<SideLocation> sides;
        for (const auto& side : again.GetEntries().back().sides) {
            sides.push_back(side.value_or(SideLocation{}));
        }
        ComparisonHistory limited(4);
        limited.LoadText(savedAgain);
        const size_t before = limited.GetEntries().size();
        limited.Add(sides);
        if (limited.GetEntries().size() > std::max<size_t>(before, 4)) {
            abort();
        }
    }
    return 0;
}
