// The arguments of the comparison objects' members: files, pairs, optional values and replies.
#pragma once

#include "engine/EngineBase.h"

#include <memory>
#include <optional>
#include <string>

typedef struct _GVariant GVariant;

namespace ondrix::konfa {
class CharacterEncoding;
}

namespace ondrix::konfa::automation {

// FileComparisonResult values.
inline constexpr int32_t kResultSame = 0, kResultDifferent = 1, kResultError = 2;

int16_t ShortArgument(GVariant* parameters);
bool BoolArgument(GVariant* parameters, int index);
// A VARIANT item's text; empty when it cannot be converted.
std::u16string ItemText(GVariant* parameters, int index);
GVariant* OptionsArgument(GVariant* parameters, int index);
// The pair of an optional nFilePair: nothing for an invalid one.
std::optional<int> PairArgument(GVariant* parameters, int index);
std::u16string OptionalArgumentText(GVariant* parameters, int index, const char* name);
// The result's errors that belong to the comparison: a two-file comparison has no third file to miss.
engine::ErrorList ComparisonErrors(const engine::DiffEngineBase& result, int32_t side);
// FileComparisonError of the result: a missing file by its number, 1 for any other error, else 0.
int32_t ComparisonErrorCode(const engine::DiffEngineBase* result);
GVariant* TextReply(const std::u16string& text);
// Report2's encoding: a code page number, one of five names, or a decimal text; none for 0 and for
// anything else.
std::shared_ptr<CharacterEncoding> MapEncodingName(GVariant* value);

// Report's (reporter, style, file) and Report2's (reporter, style, encoding, file): the style's CR (1) and
// LF (2) as asked, anything else CR LF (0).
struct ReportArguments {
    std::u16string reporter;
    int lineEnding = 0;
    std::shared_ptr<CharacterEncoding> encoding;
    std::u16string output;
};
ReportArguments ReadReportArguments(const std::string& method, GVariant* parameters);

} // namespace ondrix::konfa::automation
