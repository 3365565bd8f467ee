// The automation arguments that may be of any type: their text and their number, as clients pass them.
#include "automation/VariantValues.h"

#include "platform/Utf.h"

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace ondrix::konfa::automation {

namespace {

// Converts loosely typed D-Bus arguments into UTF-16 text or a 32-bit number, and turns text back
// into valid UTF-8 for sending. VariantToText and VariantToInt32 unwrap nested variants by calling
// themselves, then choose a conversion by the value's type. Numbers that may not fit are
// range-checked on the way, so they are refused rather than wrapped. The Optional functions look a
// name up in a trailing dictionary, run one of those two conversions and release the reference the
// lookup gave them. No state is kept between calls.
std::optional<int32_t> FromInt64(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<int32_t> FromDouble(double value) {
    // NaN has to go before the range test: it compares false with both limits and would reach the
    // cast, which is undefined for it.
    if (!std::isfinite(value))
        return std::nullopt;
    double rounded = std::nearbyint(value); // the default rounding mode rounds half to even
    // The range is tested after rounding: 2147483647.4 becomes 2147483647 and passes, while
    // 2147483647.5 rounds to the even 2147483648 and is refused.
    if (rounded < std::numeric_limits<int32_t>::min() || rounded > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(rounded);
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

// The whole trimmed text must be consumed, so "12abc", "1e3" and "1,5" give nothing. For "-2.5"
// the loops build 2 and then 2.5, the sign is applied last, and FromDouble rounds to -2.
std::optional<int32_t> ParseDecimalInt32(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    if (begin == end)
        return std::nullopt;
    bool negative = false;
    if (text[begin] == '+' || text[begin] == '-') {
        negative = text[begin] == '-';
        ++begin;
    }
    // Digits, then at most one fraction; the number is rounded as a double would be.
    double value = 0;
    bool digits = false;
    size_t i = begin;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        digits = true;
        // Already far outside 32 bits, so stopping here loses no valid number and keeps a long run
        // of digits from growing to infinity. Leading zeros do not count towards it.
        if (value > 1e12)
            return std::nullopt;
    }
    if (i < end && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < end && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) {
            value += (text[i] - '0') * scale;
            digits = true;
        }
    }
    // A digit on either side of the point is enough: ".5" and "5." pass, while "." and a lone sign
    // do not.
    if (!digits || i != end)
        return std::nullopt;
    return FromDouble(negative ? -value : value);
}

std::optional<std::u16string> VariantToText(GVariant* value) {
    if (value == nullptr)
        return std::nullopt;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        // g_variant_get_variant returns a new reference, released once the inner value has been
        // converted.
        GVariant* inner = g_variant_get_variant(value);
        auto text = VariantToText(inner);
        g_variant_unref(inner);
        return text;
    }
    const GVariantType* type = g_variant_get_type(value);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING) ||
        g_variant_type_equal(type, G_VARIANT_TYPE_OBJECT_PATH) ||
        g_variant_type_equal(type, G_VARIANT_TYPE_SIGNATURE))
        return platform::Utf8ToUtf16(g_variant_get_string(value, nullptr));
    if (g_variant_type_equal(type, G_VARIANT_TYPE_BYTESTRING)) {
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
        // The length comes from the array, not from a terminator, so zeros inside the bytes do not
        // cut the view short.
        std::string_view view(bytes == nullptr ? "" : bytes, size);
        // A file name's bytes may end in the terminating zero a C client added.
        if (!view.empty() && view.back() == '\0')
            view.remove_suffix(1);
        return platform::Utf8ToUtf16(view);
    }
    // Large enough for the longest case: a 64-bit integer takes up to 20 characters, a double with
    // 17 digits, sign and exponent 24.
    char buffer[64];
    switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BOOLEAN:
        // The same -1 that VariantToInt32 gives for true, so a boolean reads alike as text and as
        // number.
        return std::u16string(g_variant_get_boolean(value) ? u"-1" : u"0");
    case G_VARIANT_CLASS_BYTE:
        snprintf(buffer, sizeof buffer, "%u", g_variant_get_byte(value));
        break;
    case G_VARIANT_CLASS_INT16:
        snprintf(buffer, sizeof buffer, "%d", g_variant_get_int16(value));
        break;
    case G_VARIANT_CLASS_UINT16:
        snprintf(buffer, sizeof buffer, "%u", g_variant_get_uint16(value));
        break;
    case G_VARIANT_CLASS_INT32:
        snprintf(buffer, sizeof buffer, "%d", g_variant_get_int32(value));
        break;
    case G_VARIANT_CLASS_UINT32:
        snprintf(buffer, sizeof buffer, "%u", g_variant_get_uint32(value));
        break;
    case G_VARIANT_CLASS_INT64:
        snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(g_variant_get_int64(value)));
        break;
    case G_VARIANT_CLASS_UINT64:
        snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(g_variant_get_uint64(value)));
        break;
    case G_VARIANT_CLASS_DOUBLE: {
        double number = g_variant_get_double(value);
        if (!std::isfinite(number))
            return std::nullopt;
        // The shortest text that reads back as the same number, independent of the locale.
        for (const char* format : {"%.15g", "%.16g", "%.17g"}) {
            // 0.1 already reads back from 15 digits as "0.1"; the sum 0.1 + 0.2 fails at 15 and 16
            // and needs 17, "0.30000000000000004". Seventeen digits are enough for any finite
            // double, so the loop ends with an exact text.
            g_ascii_formatd(buffer, sizeof buffer, format, number);
            if (g_ascii_strtod(buffer, nullptr) == number)
                break;
        }
        break;
    }
    default:
        return std::nullopt;
    }
    return platform::Utf8ToUtf16(buffer);
}

std::optional<int32_t> VariantToInt32(GVariant* value) {
    if (value == nullptr)
        return std::nullopt;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        auto number = VariantToInt32(inner);
        g_variant_unref(inner);
        return number;
    }
    switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BOOLEAN:
        return g_variant_get_boolean(value) ? -1 : 0;
    case G_VARIANT_CLASS_BYTE:
        return g_variant_get_byte(value);
    case G_VARIANT_CLASS_INT16:
        return g_variant_get_int16(value);
    case G_VARIANT_CLASS_UINT16:
        return g_variant_get_uint16(value);
    case G_VARIANT_CLASS_INT32:
        return g_variant_get_int32(value);
    case G_VARIANT_CLASS_UINT32:
        // Widened to 64 bits before the test, so 3000000000 is refused instead of turning
        // negative.
        return FromInt64(g_variant_get_uint32(value));
    case G_VARIANT_CLASS_INT64:
        return FromInt64(g_variant_get_int64(value));
    case G_VARIANT_CLASS_UINT64: {
        // Compared while still unsigned: passed through FromInt64, the largest value would become
        // -1 and be accepted.
        guint64 number = g_variant_get_uint64(value);
        return number > static_cast<guint64>(std::numeric_limits<int32_t>::max())
                   ? std::nullopt
                   : std::optional<int32_t>(static_cast<int32_t>(number));
    }
    case G_VARIANT_CLASS_DOUBLE:
        return FromDouble(g_variant_get_double(value));
    // Only plain strings are parsed as numbers; object paths, signatures and byte arrays have a
    // text but no number.
    case G_VARIANT_CLASS_STRING:
        return ParseDecimalInt32(g_variant_get_string(value, nullptr));
    default:
        return std::nullopt;
    }
}

// Options that are null or not a dictionary of variants count as having no optional arguments. The
// lookup names no expected type, so a value of any type comes back, already out of its variant.
GVariant* LookupOptional(GVariant* options, const char* name) {
    if (options == nullptr || !g_variant_is_of_type(options, G_VARIANT_TYPE_VARDICT))
        return nullptr;
    return g_variant_lookup_value(options, name, nullptr);
}

std::u16string OptionalText(GVariant* options, const char* name) {
    GVariant* value = LookupOptional(options, name);
    if (value == nullptr)
        return {};
    auto text = VariantToText(value);
    g_variant_unref(value);
    return text.value_or(std::u16string());
}

// Unlike OptionalText, this keeps a bad value apart from an omitted one: absent gives 0, present
// but unreadable gives an empty optional.
std::optional<int32_t> OptionalPair(GVariant* options, const char* name) {
    GVariant* value = LookupOptional(options, name);
    if (value == nullptr)
        return 0;
    auto number = VariantToInt32(value);
    g_variant_unref(value);
    return number;
}

std::string ToDbusText(const std::u16string& text) {
    std::string bytes = platform::Utf16ToUtf8(text);
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
        return bytes;
    // With a length given, an embedded zero also fails validation, so it is replaced here instead
    // of ending the text early. The result is a new allocation, copied before it is freed.
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

std::u16string FromDbusText(const char* text) {
    return platform::Utf8ToUtf16(text == nullptr ? "" : text);
}

} // namespace ondrix::konfa::automation
