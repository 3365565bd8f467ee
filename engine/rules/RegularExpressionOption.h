// One expression rule as the user edits it (the field names are those of the automation properties).
#pragma once

#include "engine/rules/Expression.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ondrix::base {
class ByteStream;
}

namespace ondrix::konfa::engine {

// One expression rule as the user edits it (the field names are those of the automation properties).
struct RegularExpressionOption {
    RegularExpressionOption() = default;
    RegularExpressionOption(std::u16string expression, std::u16string description, std::u16string sample,
                            std::u16string fields, bool enabled, bool isInline);

    // Record version 1: Expression, Description, Sample, Fields, Enabled, Inline.
    base::ByteStream& Serialize(base::ByteStream& archive);
    // Record version 1: the count and the records; loading replaces the list.
    static base::ByteStream& SerializeList(base::ByteStream& archive,
                                           std::vector<RegularExpressionOption>& list);

    // The stored text form of a rule list: the hexadecimal text of a memory archive.
    static std::u16string FormatList(const std::vector<RegularExpressionOption>& list);
    // Reads the stored text form; a text that is not a readable list gives a copy of the default list.
    static std::vector<RegularExpressionOption>
    ParseList(const std::u16string& text, const std::vector<RegularExpressionOption>& defaults);

    // The rule compiled with the given syntax flags and its field list. Raises BadExpression, naming
    // the pattern, when the pattern does not compile.
    engine::Expression Compile(uint32_t syntaxFlags) const;

    bool operator==(const RegularExpressionOption& other) const = default;

    std::u16string Expression;
    std::u16string Description;
    std::u16string Sample;
    std::u16string Fields = u"*";
    bool Enabled = false;
    bool Inline = false;
};

} // namespace ondrix::konfa::engine
