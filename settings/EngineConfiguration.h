// Configuring the text engine from the settings: option flags, expression rules and thresholds.
#pragma once

#include "engine/text/DiffTextLines.h"
#include "engine/rules/Expression.h"
#include "engine/rules/RegularExpr.h"
#include "settings/KonfaConfig.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ondrix::konfa::engine {

// Stored rules that were left out of what was being built because their pattern does not compile, each
// with the pattern and the reason. Collected so that the comparison can say why a rule has no effect.
using RejectedExpressionList = std::vector<BadExpression>;

// The bits of the text engine's option-flags word that the preferences of the given table decide. The
// caller adds those of the files' kind (XML, numeric tolerance, record prefix) and the quick comparison.
uint32_t GetTextComparisonFlags(const CKonfaConfig& settings);

// Fills the engine's options record from the preferences. The thresholds and the case-insensitive flag of
// the compiled rules come from the given table; the rule lists and the column filter always from the
// application's table. Rules that do not compile are left out and named in the engine's warning for the
// comparison as a whole (side -2); when every rule compiles, that warning is cleared. Raises
// std::invalid_argument for a null engine or options record.
void ConfigureTextEngine(const std::shared_ptr<DiffTextLines>& engine, const CKonfaConfig& settings);

// The enabled inline rules of the RegularExpressions setting that have a pattern and a field list,
// compiled in order (case-insensitive when the table's IgnoreCase is on). Rules that do not compile are
// appended to `rejected`.
std::shared_ptr<ExpressionList> BuildIgnoreExpressions(const CKonfaConfig& settings,
                                                       RejectedExpressionList& rejected);

// The same over the PairingRegularExpressions setting, taking every enabled rule.
std::shared_ptr<ExpressionList> BuildPairingExpressions(const CKonfaConfig& settings,
                                                        RejectedExpressionList& rejected);

// The enabled rules of the RegularExpressions setting that are not inline, joined as (first)|(second)...;
// empty when there are none. A rule that does not compile, alone or joined to the rules before it, is
// left out and appended to `rejected`, so that one bad rule does not switch off the others.
std::u16string BuildIgnoreChangesExpression(RejectedExpressionList& rejected);

} // namespace ondrix::konfa::engine
