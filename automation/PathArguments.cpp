// The limits every path a caller sends is held to: no longer than the system takes, no name longer either.
#include "automation/PathArguments.h"

#include "automation/AutomationErrors.h"

#include <gio/gio.h>

#include <climits>
#include <cstring>

namespace ondrix::konfa::automation {

namespace {

// Holds the path arguments of an incoming D-Bus call to PATH_MAX and NAME_MAX and throws
// AutomationError at the first one beyond them. RequirePathArgumentsWithinLimits walks the
// method's declared arguments beside the tuple that was sent and picks the ones to test by name;
// Require unwraps variants and hands strings to PathBeyondLimits, whose non-empty answer becomes
// the error text. Nothing is kept between calls, and each GVariant reference taken on the way is
// dropped on the throwing path too.
constexpr HRESULT kNameTooLong = static_cast<HRESULT>(0x800700CEu); // ERROR_FILENAME_EXCED_RANGE

// The arguments, and the optional values, that name files or folders in the automation interfaces.
constexpr const char* kPathArguments[] = {"firstItem",     "secondItem",      "strFirstFile", "strSecondFile",
                                          "strFirst",      "strSecond",       "filename",     "strUri",
                                          "strOutputFile", "reportOutputFile"};
// Looked up as keys of an a{sv} argument, not as argument names.
constexpr const char* kPathOptions[] = {"thirdItem", "strThirdFile", "strThird", "strSaveTo"};
// Setters whose one text value is a path.
constexpr const char* kPathSetters[] = {"SetFolder", "SetSaveFileName"};

bool IsOneOf(const char* name, const auto& names) {
    for (const char* candidate : names)
        if (std::strcmp(name, candidate) == 0)
            return true;
    return false;
}

// Refuses the value when it is a path beyond the limits: a string, or a variant holding one; other values
// are left to the member.
void Require(GVariant* value, const char* argument) {
    // g_variant_get_variant returns a new reference, so inner is dropped both after the check and
    // before an exception travels on. The recursion also reaches a string inside nested variants.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        try {
            Require(inner, argument);
        } catch (...) {
            g_variant_unref(inner);
            throw;
        }
        g_variant_unref(inner);
        return;
    }
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        return;
    gsize length = 0;
    const char* text = g_variant_get_string(value, &length);
    std::string reason = PathBeyondLimits(std::string_view(text, length));
    if (!reason.empty())
        throw AutomationError(kNameTooLong, std::string(argument) + ": " + reason);
}

} // namespace

std::string PathBeyondLimits(std::string_view path) {
    // PATH_MAX counts the terminating NUL and size() does not, hence >=: with a PATH_MAX of 4096,
    // 4095 bytes pass and 4096 are refused.
    if (path.size() >= static_cast<size_t>(PATH_MAX))
        return "a path of " + std::to_string(path.size()) + " bytes is longer than the system takes (" +
               std::to_string(PATH_MAX - 1) + ")";
    size_t start = 0;
    // For "a/bc" the names are bytes 0-1 and 2-4, then start becomes 5 and the loop ends. An empty
    // path or a trailing slash yields a name of length 0, which passes.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end - start > static_cast<size_t>(NAME_MAX))
            return "a name of " + std::to_string(end - start) + " bytes is longer than the system takes (" +
                   std::to_string(NAME_MAX) + ")";
        start = end + 1;
    }
    return {};
}

void RequirePathArgumentsWithinLimits(const GDBusMethodInfo* method, GVariant* parameters) {
    if (method == nullptr || method->in_args == nullptr || parameters == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE))
        return;
    const bool setter = IsOneOf(method->name, kPathSetters);
    const gsize count = g_variant_n_children(parameters);
    // in_args ends with a null pointer, so the walk stops at the shorter of the declaration and
    // the tuple.
    for (gsize i = 0; i < count && method->in_args[i] != nullptr; ++i) {
        const GDBusArgInfo* argument = method->in_args[i];
        GVariant* value = g_variant_get_child_value(parameters, i);
        try {
            if (IsOneOf(argument->name, kPathArguments) ||
                (setter && std::strcmp(argument->name, "value") == 0)) {
                Require(value, argument->name);
            } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARDICT)) {
                for (const char* option : kPathOptions) {
                    // A null type accepts a value of any type and leaves the sorting to Require; a
                    // missing key gives null and is skipped.
                    if (GVariant* given = g_variant_lookup_value(value, option, nullptr)) {
                        try {
                            Require(given, option);
                        } catch (...) {
                            g_variant_unref(given);
                            throw;
                        }
                        g_variant_unref(given);
                    }
                }
            }
        } catch (...) {
            g_variant_unref(value);
            throw;
        }
        g_variant_unref(value);
    }
}

} // namespace ondrix::konfa::automation
