// The built-in expression rules (seven) and line-pairing rules (five).
#include "settings/ExpressionPresets.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "settings/ApplicationSettings.h"
#include "settings/SettingIds.h"

#include <stdexcept>

namespace ondrix::konfa {

namespace {

// Builds one preset rule of the first list. The description is resolved to plain text here, so it
// stays in the language loaded when the list is first made, even if the language changes later.
// The sample is empty and the field list is "*" for each of these rules; only the pattern,
// description and inline flag differ.
RegularExpressionOption ExpressionPreset(const char16_t* expression, uint32_t descriptionId, bool isInline) {
    return RegularExpressionOption(expression, base::MessageFormatter(descriptionId).Str(), u"", u"*", false,
                                   isInline);
}

// Unlike ExpressionPreset, this takes the description as literal text, so it does not depend on
// the loaded language. Each pairing rule is inline and has a sample line to show what it matches.
RegularExpressionOption PairingPreset(const char16_t* expression, const char16_t* description,
                                      const char16_t* sample) {
    return RegularExpressionOption(expression, description, sample, u"1", false, true);
}

std::shared_ptr<const RegularExpressionOptions> MakeExpressionPresets() {
    // Blank lines; a "//" comment with no double quote after it; "//" comment lines carrying a
    // source-control keyword; keywords of one kind; "'" comment lines; revision-control keywords of a
    // second and a third kind.
    return std::make_shared<const RegularExpressionOptions>(RegularExpressionOptions{
        ExpressionPreset(uR"re(^[ \t]*$)re", stringid::kBlankLinesDescription, false),
        ExpressionPreset(uR"re([ \t]*//[^"]*$)re", stringid::kLineCommentDescription, true),
        ExpressionPreset(
            uR"re(^[ \t]*//.*\$(Date|Archive|Author|Header|JustDate|Modtime|Revision|Workfile):.*\$.*$)re",
            stringid::kKeywordCommentsDescription, false),
        ExpressionPreset(
            uR"re(\$(Archive|Author|Date|Header|JustDate|Logfile|Modtime|Revision|Workfile):[^$]*\$)re",
            stringid::kSourceControlKeywordsDescription, false),
        ExpressionPreset(uR"re(^[ \t]*'.*$)re", stringid::kApostropheCommentDescription, false),
        ExpressionPreset(
            uR"re(\$(Author|Date|Header|Id|Locker|Name|RCSfile|Revision|Source|State):[^$]*\$)re",
            stringid::kRcsKeywordsDescription, false),
        ExpressionPreset(
            uR"re(\$(ACident|ACheader|AClog|ACpart|ACversion|Author|Date|Header|Line|Locker|Log|Revision|Smsfile|Smspath|Today|Vcfile|Vcpath|Workfile):?[^$]*\$)re",
            stringid::kOtherRevisionKeywordsDescription, false),
    });
}

// Each pattern has exactly one capturing group, around the part named in angle brackets or, in the
// last rule, the identifier. In the number rule 0* takes the leading zeros, so "05169;" captures
// 5169, while "000;" still captures 0 because the group needs one digit. The delimiter "re" on the
// raw strings is needed: the second pattern contains a parenthesis followed by a quote, which
// would end a plain raw string.
std::shared_ptr<const RegularExpressionOptions> MakePairingPresets() {
    return std::make_shared<const RegularExpressionOptions>(RegularExpressionOptions{
        PairingPreset(uR"re(^([^:]*):.*$)re", u"<key> in: <key>:<value>", u"Rulvan: I only wanted an apple!"),
        PairingPreset(uR"re(^"([^"]*)"\s*=.*$)re", uR"re(<key> in: "<key>" = <value>)re",
                      uR"re("IDS_Description" = "Description";)re"),
        PairingPreset(uR"re(^0*([0-9]+);.*$)re", uR"re(<number> in: <number>; "Some text")re",
                      uR"re(05169; "You can find some apples in the ...")re"),
        PairingPreset(uR"re(^\s*#define\s+([[:alpha:]_][[:digit:][:alpha:]_]*))re",
                      u"<symbol> in: #define <symbol>", u"#define SOME_IDENTIFIER123 200"),
        PairingPreset(uR"re((ID[SDRPC]_[[:digit:][:alpha:]_]+))re", u".RC file identifiers",
                      u"CONTROL IDC_SomeControl, 12, 23, 34"),
    });
}

// Passes the presets to the parser as its fallback. The result is a list of its own, so a caller
// may edit it without touching the shared presets.
RegularExpressionOptions ParseOrPresets(const std::u16string& text,
                                        const std::shared_ptr<const RegularExpressionOptions>& presets) {
    return RegularExpressionOption::ParseList(text, *presets);
}

// Whether the list changed is decided on its formatted text: SetString compares that with the
// stored text, and an equal text writes nothing and returns 0.
SettingChangeFlags StoreList(CKonfaConfig& config, int index, const RegularExpressionOptions& options) {
    std::u16string text = RegularExpressionOption::FormatList(options);
    return config.SetString(index, text);
}

} // namespace

std::shared_ptr<const RegularExpressionOptions> GetDefaultRegularExpressions() {
    // Made while the application's table is constructed at start-up, before other threads run.
    static const std::shared_ptr<const RegularExpressionOptions> presets = MakeExpressionPresets();
    return presets;
}

std::shared_ptr<const RegularExpressionOptions> GetDefaultPairingExpressions() {
    static const std::shared_ptr<const RegularExpressionOptions> presets = MakePairingPresets();
    return presets;
}

// Runs while a settings table is computing its defaults, so it must depend on the presets alone
// and not on the application's table, which may not be installed yet.
std::u16string DefaultRegularExpressionsText() {
    return RegularExpressionOption::FormatList(*GetDefaultRegularExpressions());
}

std::u16string DefaultPairingExpressionsText() {
    return RegularExpressionOption::FormatList(*GetDefaultPairingExpressions());
}

// Parses the stored text again on each call. Changes to the returned list reach the table only
// through SetRegularExpressionOptions.
RegularExpressionOptions GetRegularExpressionOptions(const CKonfaConfig& config) {
    return ParseOrPresets(config.strings[stringsetting::kRegularExpressions], GetDefaultRegularExpressions());
}

RegularExpressionOptions GetPairingExpressionOptions(const CKonfaConfig& config) {
    return ParseOrPresets(config.strings[stringsetting::kPairingRegularExpressions],
                          GetDefaultPairingExpressions());
}

SettingChangeFlags SetRegularExpressionOptions(CKonfaConfig& config,
                                               const RegularExpressionOptions& options) {
    return StoreList(config, stringsetting::kRegularExpressions, options);
}

SettingChangeFlags SetPairingExpressionOptions(CKonfaConfig& config,
                                               const RegularExpressionOptions& options) {
    return StoreList(config, stringsetting::kPairingRegularExpressions, options);
}

namespace {

// The setters go through this because they have nowhere to store without a table. Returning 0
// instead would look to the caller like an unchanged setting.
std::shared_ptr<CKonfaConfig> RequireApplicationSettings() {
    auto config = GetApplicationSettings();
    if (!config) {
        throw std::logic_error("the application's settings table is not installed");
    }
    return config;
}

} // namespace

// Reading works before the application's table is installed: the caller then gets a copy of the
// presets, where the setter below throws.
RegularExpressionOptions GetRegularExpressionOptions() {
    auto config = GetApplicationSettings();
    return config ? GetRegularExpressionOptions(*config) : *GetDefaultRegularExpressions();
}

RegularExpressionOptions GetPairingExpressionOptions() {
    auto config = GetApplicationSettings();
    return config ? GetPairingExpressionOptions(*config) : *GetDefaultPairingExpressions();
}

SettingChangeFlags SetRegularExpressionOptions(const RegularExpressionOptions& options) {
    // The temporary shared pointer lives until the end of the full expression, so the table cannot
    // be destroyed during the store.
    return SetRegularExpressionOptions(*RequireApplicationSettings(), options);
}

SettingChangeFlags SetPairingExpressionOptions(const RegularExpressionOptions& options) {
    return SetPairingExpressionOptions(*RequireApplicationSettings(), options);
}

} // namespace ondrix::konfa
