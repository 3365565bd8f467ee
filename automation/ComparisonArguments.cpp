// The arguments of the comparison objects' members: files, pairs, optional values and replies.
#include "automation/ComparisonArguments.h"

#include "automation/VariantValues.h"

#include <gio/gio.h>

namespace ondrix::konfa::automation {

int16_t ShortArgument(GVariant* parameters) {
    gint16 value = 0;
    g_variant_get_child(parameters, 0, "n", &value);
    return value;
}

bool BoolArgument(GVariant* parameters, int index) {
    gboolean value = FALSE;
    g_variant_get_child(parameters, static_cast<gsize>(index), "b", &value);
    return value != FALSE;
}

std::u16string ItemText(GVariant* parameters, int index) {
    GVariant* value = g_variant_get_child_value(parameters, static_cast<gsize>(index));
    auto text = VariantToText(value);
    g_variant_unref(value);
    return text.value_or(std::u16string());
}

GVariant* OptionsArgument(GVariant* parameters, int index) {
    return g_variant_get_child_value(parameters, static_cast<gsize>(index));
}

std::optional<int> PairArgument(GVariant* parameters, int index) {
    GVariant* options = OptionsArgument(parameters, index);
    auto pair = OptionalPair(options, "nFilePair");
    g_variant_unref(options);
    if (!pair || (*pair != 0 && *pair != 1))
        return std::nullopt;
    return *pair;
}

std::u16string OptionalArgumentText(GVariant* parameters, int index, const char* name) {
    GVariant* options = OptionsArgument(parameters, index);
    std::u16string text = OptionalText(options, name);
    g_variant_unref(options);
    return text;
}

engine::ErrorList ComparisonErrors(const engine::DiffEngineBase& result, int32_t side) {
    engine::ErrorList errors = result.GetErrors(side);
    if (result.urls[2].GetFullPath().empty())
        std::erase_if(errors, [](const engine::ErrorEntry& entry) { return entry.side == 2; });
    return errors;
}

int32_t ComparisonErrorCode(const engine::DiffEngineBase* result) {
    if (result == nullptr)
        return 0;
    engine::ErrorList errors = ComparisonErrors(*result, -1);
    static constexpr int32_t kMissing[3] = {2, 3, 13};
    for (int32_t side = 0; side < 3; ++side)
        for (const auto& entry : errors)
            if (entry.side == side &&
                (entry.code == MakeHResult(0x80070002u) || entry.code == MakeHResult(0x80070003u)))
                return kMissing[side];
    return errors.empty() ? 0 : 1;
}

GVariant* TextReply(const std::u16string& text) {
    return g_variant_new("(s)", ToDbusText(text).c_str());
}

} // namespace ondrix::konfa::automation
