// libFuzzer target: any-type automation arguments, and the filter and expression texts clients write.
#include "automation/PathArguments.h"
#include "automation/VariantValues.h"
#include "automation/values/FilterValues.h"
#include "engine/rules/RegularExpressionOption.h"
#include "platform/Utf.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The first byte chooses the part: a value of any type written in GVariant's text form (every value a
// client can put in a variant; the bus's own checks stand before the binary form) read as text, as a
// number and as the pair of a trailing dictionary, and held to the limits of a path; an old-style pattern
// string in both forms; a filter list text; an expression list text.

using namespace ondrix::konfa;
using namespace ondrix::konfa::automation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t part = data[0] % 4;
    ++data;
    --size;
    if (part == 0) {
        std::string source(reinterpret_cast<const char*>(data), size);
        GVariant* value = g_variant_parse(nullptr, source.c_str(), nullptr, nullptr, nullptr);
        if (value == nullptr)
            return 0;
        value = g_variant_ref_sink(value);
        (void)VariantToText(value);
        (void)VariantToInt32(value);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&builder, "{sv}", "nFilePair", value);
        GVariant* options = g_variant_ref_sink(g_variant_builder_end(&builder));
        (void)OptionalPair(options, "nFilePair");
        std::u16string text = OptionalText(options, "nFilePair");
        std::string sent = ToDbusText(text);
        if (!g_utf8_validate(sent.data(), static_cast<gssize>(sent.size()), nullptr))
            __builtin_trap();
        // Whatever is refused is refused for a length the system does not take.
        if (!PathBeyondLimits(sent).empty() && sent.size() <= 255)
            __builtin_trap();
        g_variant_unref(options);
        g_variant_unref(value);
        return 0;
    }
    std::u16string text =
        ondrix::platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    if (part == 1) {
        for (auto form : {OldStylePatternForm::Include, OldStylePatternForm::Exclude}) {
            PatternsScheme scheme;
            InitializeFromOldStylePatterns(scheme, text, form, OldStylePatternRules::kAutomation);
            // Every form begins with the pattern that includes everything.
            if (scheme.patterns.empty() || scheme.patterns[0].pattern != u"*")
                __builtin_trap();
        }
    } else if (part == 2) {
        std::vector<PatternsScheme> list;
        try {
            engine::ParseFilterSchemes(text, list);
        } catch (...) {
            return 0;
        }
        // What parses is written and read back unchanged.
        std::vector<PatternsScheme> again;
        engine::ParseFilterSchemes(engine::SerializeFilterSchemes(list), again);
        if (engine::SerializeFilterSchemes(again) != engine::SerializeFilterSchemes(list))
            __builtin_trap();
    } else {
        std::vector<engine::RegularExpressionOption> list =
            engine::RegularExpressionOption::ParseList(text, {});
        if (engine::RegularExpressionOption::ParseList(engine::RegularExpressionOption::FormatList(list),
                                                       {}) != list)
            __builtin_trap();
    }
    return 0;
}
