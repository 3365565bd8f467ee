// Configuring the text engine from the settings: option flags, expression rules and thresholds.
#include "settings/EngineConfiguration.h"

#include "engine/rules/ColumnRanges.h"
#include "engine/rules/RegularExpressionOption.h"
#include "engine/text/TextOptionFlags.h"
#include "settings/ApplicationSettings.h"
#include "settings/ExpressionPresets.h"
#include "settings/SettingIds.h"

#include <algorithm>
#include <stdexcept>

namespace ondrix::konfa::engine {

namespace {

int32_t Long(const CKonfaConfig& settings, int index) {
    return settings.longs[static_cast<size_t>(index)];
}

uint32_t RuleSyntaxFlags(const CKonfaConfig& settings) {
    return Long(settings, longsetting::kIgnoreCase) != 0 ? RegexCaseInsensitive : RegexSyntaxPerl;
}

// Compiles the rules that pass the filter, in order, into a new list.
template <typename Filter>
std::shared_ptr<ExpressionList> CompileRules(const std::vector<RegularExpressionOption>& rules,
                                             uint32_t syntaxFlags, Filter takes,
                                             RejectedExpressionList& rejected) {
    auto list = std::make_shared<ExpressionList>();
    for (const RegularExpressionOption& rule : rules) {
        if (!rule.Enabled || !takes(rule) || rule.Expression.empty() || rule.Fields.empty()) {
            continue;
        }
        try {
            list->push_back(rule.Compile(syntaxFlags));
        } catch (const BadExpression& bad) {
            rejected.push_back(bad);
        }
    }
    return list;
}

// One line per rejected pattern; a pattern rejected by two lists is named once.
std::u16string FormatRejected(const RejectedExpressionList& rejected) {
    std::vector<std::u16string> lines;
    for (const BadExpression& bad : rejected) {
        std::u16string line = bad.GetDetail();
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
            lines.push_back(std::move(line));
        }
    }
    std::u16string text;
    for (const std::u16string& line : lines) {
        if (!text.empty()) {
            text += u'\n';
        }
        text += line;
    }
    return text;
}

} // namespace

uint32_t GetTextComparisonFlags(const CKonfaConfig& settings) {
    uint32_t flags = 0;
    const int32_t whitespace = Long(settings, longsetting::kIgnWhitespace);
    if ((whitespace & 1) != 0) {
        flags |= TextOptionIgnoreAllWhitespace;
    }
    if ((whitespace & 2) != 0) {
        flags |= TextOptionIgnoreLeadingWhitespace;
    }
    if ((whitespace & 4) != 0) {
        flags |= TextOptionIgnoreTrailingWhitespace;
    }
    if ((whitespace & 8) != 0) {
        flags |= TextOptionCollapseWhitespace;
    }
    if (Long(settings, longsetting::kIgnoreCase) != 0) {
        flags |= TextOptionIgnoreCase;
    }
    if (Long(settings, longsetting::kIgnoreLineEndings) != 0) {
        flags |= TextOptionIgnoreLineEndings;
    }
    if (Long(settings, longsetting::kExactMatchWhenUsingPairingExpression) != 0) {
        flags |= TextOptionExactMatchWhenPairing;
    }
    const int32_t inlineChanges = Long(settings, longsetting::kSimpleInlineChanges);
    if (inlineChanges == 1) {
        flags |= TextOptionSimpleInlineChanges;
    } else if (inlineChanges == 2) {
        flags |= TextOptionDetailedInlineChanges;
    }
    if (Long(settings, longsetting::kTopDownInlineComparisons) != 0) {
        flags |= TextOptionTopDownInlineComparisons;
    }
    if (Long(settings, longsetting::kTopDownInlineComparisonsForSymmetricalChangeBlocks) != 0) {
        flags |= TextOptionTopDownForSymmetricalBlocks;
    }
    if (Long(settings, longsetting::kCoalesceCloseChanges) != 0) {
        flags |= TextOptionCoalesceCloseChanges;
    }
    return flags;
}

namespace {

std::shared_ptr<ExpressionList> CompileIgnoreRules(const RegularExpressionOptions& rules,
                                                   const CKonfaConfig& settings,
                                                   RejectedExpressionList& rejected) {
    return CompileRules(
        rules, RuleSyntaxFlags(settings), [](const RegularExpressionOption& rule) { return rule.Inline; },
        rejected);
}

std::u16string JoinIgnoreChangesRules(const RegularExpressionOptions& rules,
                                      RejectedExpressionList& rejected) {
    std::u16string result;
    for (const RegularExpressionOption& rule : rules) {
        if (!rule.Enabled || rule.Inline || rule.Expression.empty()) {
            continue;
        }
        // The filter compiles the joined text as one expression, which fails as a whole: each rule is
        // tried alone and then joined, so that a bad rule is named and the others still apply.
        std::u16string joined = result + (result.empty() ? u"(" : u"|(") + rule.Expression + u")";
        try {
            RegularExpr alone(rule.Expression.c_str(), RegexSyntaxPerl);
        } catch (const BadExpression& bad) {
            rejected.push_back(bad);
            continue;
        }
        try {
            RegularExpr together(joined.c_str(), RegexSyntaxPerl);
        } catch (const BadExpression& bad) {
            rejected.emplace_back(rule.Expression, bad.GetReason());
            continue;
        }
        result = std::move(joined);
    }
    return result;
}

} // namespace

std::shared_ptr<ExpressionList> BuildIgnoreExpressions(const CKonfaConfig& settings,
                                                       RejectedExpressionList& rejected) {
    return CompileIgnoreRules(GetRegularExpressionOptions(), settings, rejected);
}

std::shared_ptr<ExpressionList> BuildPairingExpressions(const CKonfaConfig& settings,
                                                        RejectedExpressionList& rejected) {
    return CompileRules(
        GetPairingExpressionOptions(), RuleSyntaxFlags(settings),
        [](const RegularExpressionOption&) { return true; }, rejected);
}

std::u16string BuildIgnoreChangesExpression(RejectedExpressionList& rejected) {
    return JoinIgnoreChangesRules(GetRegularExpressionOptions(), rejected);
}

void ConfigureTextEngine(const std::shared_ptr<DiffTextLines>& engine, const CKonfaConfig& settings) {
    if (!engine || !engine->options) {
        throw std::invalid_argument("ConfigureTextEngine needs an engine with an options record");
    }
    DiffTextLinesOptions& options = *engine->options;
    options.blockSizeThreshold =
        Long(settings, longsetting::kExhaustiveInlineComparisonsChangeBlockSizeThreshold);
    // Read as unsigned: a negative stored value is a huge percentage, so the cost limit becomes 1.
    const auto costPercent = static_cast<uint32_t>(
        Long(settings, longsetting::kExhaustiveInlineComparisonsInlineResultsGenerationCostThreshold));
    options.costThreshold = std::clamp(costPercent / 100.0, 0.0, 1.0);
    options.windowSize = Long(settings, longsetting::kExhaustiveInlineComparisonsWindowSize);

    // One reading of the rule list serves both of its uses.
    const RegularExpressionOptions rules = GetRegularExpressionOptions();
    RejectedExpressionList rejected;
    options.ignoreExpressions = CompileIgnoreRules(rules, settings, rejected);
    options.pairingExpressions = BuildPairingExpressions(settings, rejected);
    options.ignoreChangesExpression = JoinIgnoreChangesRules(rules, rejected);

    options.columnRanges.clear();
    const std::shared_ptr<CKonfaConfig> application = GetApplicationSettings();
    if (application && Long(*application, longsetting::kApplyColumnFilter) != 0) {
        options.columnRanges = LoadColumnRanges(application->GetColumnsFilteredOut());
    }

    if (rejected.empty()) {
        engine->ClearWarnings(-2);
    } else {
        engine->SetWarning(-2, FormatRejected(rejected));
    }
}

} // namespace ondrix::konfa::engine
