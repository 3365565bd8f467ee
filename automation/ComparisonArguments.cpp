// The arguments of the comparison objects' members: files, pairs, optional values and replies.
#include "automation/ComparisonArguments.h"

#include "automation/VariantValues.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/EncodingLists.h"
#include "platform/Utf.h"

#include <gio/gio.h>

namespace ondrix::konfa::automation {

// Reads the argument tuples of the comparison members into the program's own types, and turns
// engine results into the errors and codes a client sees. Most readers take one argument by its
// index, while ReadReportArguments takes the whole tuple of either report member. References taken
// from a tuple are released here, except the one OptionsArgument returns. The tuple's types must
// match the format strings, as GLib does not convert between them.
int16_t ShortArgument(GVariant* parameters) {
    gint16 value = 0;
    g_variant_get_child(parameters, 0, "n", &value);
    return value;
}

bool BoolArgument(GVariant* parameters, int index) {
    // GLib writes a whole gboolean, which is an int, so a bool must not be passed in its place.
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

// The caller owns the returned reference and must unref it, as PairArgument and
// OptionalArgumentText do.
GVariant* OptionsArgument(GVariant* parameters, int index) {
    return g_variant_get_child_value(parameters, static_cast<gsize>(index));
}

std::optional<int> PairArgument(GVariant* parameters, int index) {
    GVariant* options = OptionsArgument(parameters, index);
    auto pair = OptionalPair(options, "nFilePair");
    g_variant_unref(options);
    // Only 0 and 1 name a pair; 2 or -1 gives nothing, the same as no value.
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
    // An empty third path marks a two-file comparison. The entries are removed from a local list
    // that is then returned.
    if (result.urls[2].GetFullPath().empty())
        std::erase_if(errors, [](const engine::ErrorEntry& entry) { return entry.side == 2; });
    return errors;
}

int32_t ComparisonErrorCode(const engine::DiffEngineBase* result) {
    if (result == nullptr)
        return 0;
    engine::ErrorList errors = ComparisonErrors(*result, -1);
    // Indexed by side: a missing first, second or third file gives 2, 3 or 13.
    static constexpr int32_t kMissing[3] = {2, 3, 13};
    // Sides are the outer loop, so the lowest missing side wins whatever the order of the list:
    // errors for side 2 and then side 0 give 2, not 13.
    for (int32_t side = 0; side < 3; ++side)
        for (const auto& entry : errors)
            if (entry.side == side &&
                (entry.code == MakeHResult(0x80070002u) || entry.code == MakeHResult(0x80070003u)))
                return kMissing[side];
    return errors.empty() ? 0 : 1;
}

std::shared_ptr<CharacterEncoding> MapEncodingName(GVariant* value) {
    // Either branch yields a reference of its own, so one unref is right whether or not the value
    // was wrapped in a variant.
    GVariant* inner = g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT) ? g_variant_get_variant(value)
                                                                          : g_variant_ref(value);
    std::shared_ptr<CharacterEncoding> encoding;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_INT16) ||
        g_variant_is_of_type(inner, G_VARIANT_TYPE_INT32)) {
        auto number = VariantToInt32(inner);
        g_variant_unref(inner);
        return number && *number != 0 ? GetEncoding(static_cast<uint32_t>(*number), false) : nullptr;
    }
    std::string text = platform::Utf16ToUtf8(VariantToText(inner).value_or(std::u16string()));
    g_variant_unref(inner);
    struct Named {
        const char* name;
        uint32_t codePage;
        bool bom;
    };
    // Matched without regard to case, so "utf8" works too. UTF8 and UTF8-NOBOM share a code page
    // and differ only in the byte order mark.
    static const Named kNames[] = {{"UTF8", 65001, true},
                                   {"UTF8-NOBOM", 65001, false},
                                   {"UTF7", 65000, false},
                                   {"UCS2", 1200, true},
                                   {"UCS2BE", 1201, true}};
    for (const auto& named : kNames)
        if (g_ascii_strcasecmp(text.c_str(), named.name) == 0)
            return GetEncoding(named.codePage, named.bom);
    // Leading minus signs each flip the sign; digits up to the first other character.
    size_t i = 0;
    // "--1252x" flips the sign twice, reads 1252 and stops at the x. Text without leading digits
    // leaves 0, which means no encoding.
    bool negative = false;
    while (i < text.size() && text[i] == '-') {
        negative = !negative;
        ++i;
    }
    int64_t number = 0;
    // The bound is tested before each digit, so the 64-bit number cannot overflow however long the
    // text is.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && number < 0x7FFFFFFF; ++i)
        number = number * 10 + (text[i] - '0');
    if (negative)
        number = -number;
    return number == 0 ? nullptr : GetEncoding(static_cast<uint32_t>(number), false);
}

GVariant* TextReply(const std::u16string& text) {
    // The temporary string lives until the statement ends, and g_variant_new copies it before
    // that.
    return g_variant_new("(s)", ToDbusText(text).c_str());
}

ReportArguments ReadReportArguments(const std::string& method, GVariant* parameters) {
    const char* reporter = nullptr;
    const char* output = nullptr;
    gint32 style = 0;
    ReportArguments arguments;
    if (method == "Report") {
        // "&s" borrows text owned by the parameters: it must not be freed, and it is copied into
        // the result below.
        g_variant_get(parameters, "(&si&s)", &reporter, &style, &output);
    } else {
        GVariant* value = nullptr;
        // Unlike the borrowed strings, "v" hands over a new reference, hence the unref.
        g_variant_get(parameters, "(&siv&s)", &reporter, &style, &value, &output);
        arguments.encoding = MapEncodingName(value);
        g_variant_unref(value);
    }
    arguments.reporter = FromDbusText(reporter);
    // Styles such as 0, 7 or -1 all become 0.
    arguments.lineEnding = style == 1 || style == 2 ? style : 0;
    arguments.output = FromDbusText(output);
    return arguments;
}

} // namespace ondrix::konfa::automation
