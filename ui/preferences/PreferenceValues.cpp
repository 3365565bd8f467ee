// The values the preferences pages edit, and how each goes to and from the settings table.
#include "ui/preferences/PreferenceValues.h"

#include "engine/rules/ColumnRanges.h"
#include "foundation/RegistryHelpers.h"
#include "settings/SettingIds.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ondrix::konfa {

namespace {

using T = PageTransform;
namespace L = longsetting;
namespace S = stringsetting;

// One row of the table behind Load. Fields left out of the braces keep their defaults, so a bare
// `{setting}` means an unchanged value with no partner and no further settings to write. Load
// copies the fields into a LongPreference, and Store later works from that copy.
struct LongRow {
    int setting;
    T transform = T::Same;
    int partner = -1;
    std::vector<int> alsoWritten = {};
};

// Every integer value of the pages, in page order.
std::vector<LongRow> LongRows() {
    // A setting is found by the first column alone. The partner in the InlineDirection row has no
    // row of its own, so asking Long() for it throws; it is read and written through the first
    // setting.
    std::vector<LongRow> rows = {
        // Text comparisons: lines, display, line pairing, syntax highlighting, encoding, editing.
        {L::kIgnWhitespace},
        {L::kIgnoreCase},
        {L::kIgnoreLineEndings},
        {L::kApplyColumnFilter},
        {L::kShowLineNums},
        {L::kShowWhitespace},
        {L::kIndicateConcealedChanges},
        {L::kWrapText},
        {L::kWordWrapText},
        {L::kCompactUnchangedBlocksContext},
        {L::kCompactUnchangedBlocks},
        {L::kShowOmittedLinesRow},
        {L::kInsertVerticalPadding},
        {L::kHideCRLF, T::Negation},
        {L::kSimpleInlineChanges, T::TwoIsTrue},
        {L::kBreakChangeBlocks},
        {L::kExhaustiveInlineComparisonsInlineResultsGenerationCostThreshold},
        {L::kTopDownInlineComparisons, T::InlineDirection,
         L::kTopDownInlineComparisonsForSymmetricalChangeBlocks},
        {L::kExhaustiveInlineComparisonsChangeBlockSizeThreshold, T::SquareRoot},
        {L::kSyntaxHighlighting},
        {L::kUseLanguagesOrCodePagesForEncodings},
        {L::kAutodetectResourceEncodings},
        {L::kSkipContentEncodingCheck, T::Negation},
        {L::kExpandTabs},
        {L::kTabExpandVal},
        {L::kTabKeyEditing},
        {L::kAllowReadOnlyEdit},
        {L::kBlockIndent},
        {L::kCursorKeysForMerging},
        {L::kAllowMergingLeftToRight},
        {L::kAllowMergingRightToLeft},
        // File comparisons: display, fonts and colours, printing.
        {L::kHorzLink},
        {L::kVertLink},
        {L::kExtendLines},
        {L::kCentralLinesWidth},
        {L::kAutomaticallyReloadExternallyModifiedFiles},
    };
    // The first side's colours; the second and third sides' follow at fixed distances.
    for (int i = 0; i < 4; ++i) {
        // The literals are positions in the settings table and have to move with it if settings
        // are renumbered. With i = 0 an edit also goes to 111 and 115, with i = 3 to 114 and 118.
        rows.push_back({L::kUnchangedFgnd + i, T::Same, -1, {111 + i, 115 + i}});
        // The backgrounds work alike at 119 to 122 and 123 to 126.
        rows.push_back({L::kUnchangedBgnd + i, T::Same, -1, {119 + i, 123 + i}});
    }
    std::vector<LongRow> more = {
        {L::kLinesFgnd},
        {L::kBinaryLinesFgnd},
        {L::kMergedBlendFactor, T::BlendPercent},
        {L::kDisableTextAntialiasing, T::Boolean},
        {L::kShowFilePrintHeader},
        {L::kShowFilePrintFooter},
        // Folder comparisons: scan, method, display, fonts and colours, launch, printing.
        {L::kScanConcealedFolders},
        {L::kScanConcealedFiles},
        {L::kGatherStatisticsForInsertedAndRemovedFiles},
        {L::kUseFilterProgramsInFolderComparisons},
        {L::kArchiveComparisonLibrary},
        {L::kTopLevelFilesOnly, T::Negation},
        {L::kThoroughComparison, T::ExchangeOneAndTwo},
        {L::kQuickDiffForLargeFiles},
        {L::kQuickDiffLimit},
        {L::kTimestampTolerance},
        {L::kTimestampDaylightSavings},
        {L::kShowChangesColumn},
        {L::kShowLineCountChanges},
        {L::kDisplayCopyFilesDialog},
        {L::kPromptToReplaceFiles},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    // Each folder colour is followed by its second and third sides'.
    for (int first :
         {L::kFolderUnchangedFgnd, L::kFolderChangedFgnd, L::kFolderInsertedFgnd, L::kFolderRemovedFgnd,
          L::kFolderUnchangedBgnd, L::kFolderChangedBgnd, L::kFolderInsertedBgnd, L::kFolderRemovedBgnd})
        rows.push_back({first, T::Same, -1, {first + 1, first + 2}});
    // Reusing the vector loses nothing, since its earlier rows were copied into `rows` above.
    more = {
        {L::kFolderBgnd},
        {L::kUseFontFgndPrefsInFolderComparisons},
        {L::kViewLimit},
        {L::kLimitViews},
        {L::kCloseOnNoDifferences},
        {L::kDoubleClickToDrillDown},
        {L::kShowFolderPrintHeader},
        {L::kShowFolderPrintFooter},
        // Application: general, display.
        {L::kAppMax},
        {L::kOpenInitialComparisonWindow},
        {L::kConfirmClose},
        {L::kOpenInitialFolderWindow},
        {L::kshellcompare},
        {L::kIncludeOtherFilesystemVersions},
        {L::kShowVersionsInPlugin},
        {L::kExcludeExplorerFromContextMenus, T::Negation},
        {L::kDisableMergingTips},
        {L::kDisableFileAndFolderPathTips},
        {L::kHighContrastOverviews},
        {L::kScrollBarClickPositioning},
        {L::kUILanguage},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// Pairs of a text setting and the settings that receive the same text when it is stored.
std::vector<std::pair<int, std::vector<int>>> StringRows() {
    std::vector<std::pair<int, std::vector<int>>> rows = {{S::kColumnsFilteredOut, {}},
                                                          {S::kDefaultEncoding, {}}};
    // Here too the other sides are fixed table positions: font 0 also writes 138 and 142, font 3
    // writes 141 and 145.
    for (int i = 0; i < 4; ++i)
        rows.push_back({S::kUnchangedFont + i, {138 + i, 142 + i}});
    std::vector<std::pair<int, std::vector<int>>> more = {
        {S::kWin32ComparisonFileTypes, {}},  {S::kFileComparisonHeaderRTF, {}},
        {S::kFileComparisonFooterRTF, {}},   {S::kPatternFilterSchemes, {}},
        {S::kFolderComparisonHeaderRTF, {}}, {S::kFolderComparisonFooterRTF, {}},
    };
    // The folder fonts are laid out side by side in blocks of four, so the other sides lie 4 and 8
    // further on. The folder colours differ: there the three sides of one colour are neighbours,
    // at +1 and +2.
    for (int i = 0; i < 4; ++i)
        rows.push_back({S::kFolderUnchangedFont + i,
                        {S::kFolderUnchangedFont + 4 + i, S::kFolderUnchangedFont + 8 + i}});
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// The plug-in options of the pages: the local file system's data streams (folder scan), the FTP plug-in's
// connection (plug-ins page).
std::vector<PluginPreference> PluginRows() {
    // The third field marks a text option. `readable` stays false in these fresh rows, so
    // StorePluginOptions skips them until LoadPluginOptions has read a value.
    return {
        {kLocalFileSystemConfig, u"IterateStreams"},
        {kFtpConfig, u"UseActive", false, T::Negation},
        {kFtpConfig, u"UseProxy"},
        {kFtpConfig, u"Proxy", true},
        {kFtpConfig, u"ProxyBypassList", true},
    };
}

// NaN is unequal to itself, so a plain comparison would take an untouched NaN for a user's change
// on each store.
bool SameDouble(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

// `partner` matters to InlineDirection alone; the other transforms ignore it.
int32_t ToPageValue(PageTransform transform, int32_t setting, int32_t partner) {
    switch (transform) {
    case T::Same:
        return setting;
    case T::Negation:
        return setting == 0 ? 1 : 0;
    case T::TwoIsTrue:
        return setting == 2 ? 1 : 0;
    case T::InlineDirection:
        // The first setting wins: when both are set the page shows 1, and 2 appears only when the
        // first is 0 and the partner is not.
        return setting != 0 ? 1 : (partner != 0 ? 2 : 0);
    case T::SquareRoot:
        // A setting of 10 shows as 4, which would go back as 16; this is why Store must leave
        // untouched values alone. Zero and negative settings show as 0, so no root of a negative
        // number is taken.
        return setting <= 0 ? 0 : static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(setting))));
    case T::BlendPercent:
        // Settings 0 to 256 run from 100 down to 0 percent. Both 127 and 128 show as 50, as the
        // shift drops the remainder.
        return static_cast<int32_t>((25600u - 100u * static_cast<uint32_t>(setting)) >> 8);
    case T::ExchangeOneAndTwo:
        return setting == 1 ? 2 : (setting == 2 ? 1 : 0);
    case T::Boolean:
        return setting != 0 ? 1 : 0;
    }
    // Reached only by a value outside the enumeration, because every enumerator returns above. A
    // new transform needs a case both here and in ToSettingValue.
    return setting;
}

// Returns the pair (setting, partner). Store uses the second number only for rows that have a
// partner, so the 0 given by the other transforms goes nowhere.
std::pair<int32_t, int32_t> ToSettingValue(PageTransform transform, int32_t page) {
    switch (transform) {
    case T::Same:
        return {page, 0};
    case T::Negation:
        return {page == 0 ? 1 : 0, 0};
    case T::TwoIsTrue:
        // Switching off writes 1, not 0, although a stored 0 also shows as off.
        return {page != 0 ? 2 : 1, 0};
    case T::InlineDirection:
        return {page == 1 ? 1 : 0, page == 2 ? 1 : 0};
    case T::SquareRoot:
        // The product is formed in 64 bits and then limited: a page value of 50000 gives
        // 2,500,000,000, which is stored as 2147483647.
        return {ClampToInt32(static_cast<int64_t>(page) * page), 0};
    case T::BlendPercent:
        // For pages 0 to 100 the division truncates, yet the page value survives the round trip:
        // 33 gives 17152 / 100 = 171, and 171 shows as 33 again.
        return {static_cast<int32_t>((static_cast<uint32_t>(100 - page) << 8) / 100u), 0};
    case T::ExchangeOneAndTwo:
        return {page == 1 ? 2 : (page == 2 ? 1 : 0), 0};
    case T::Boolean:
        return {page != 0 ? 1 : 0, 0};
    }
    return {page, 0};
}

// Fills `loaded` and `value` alike, so a Store straight afterwards writes nothing. Plug-in options
// and credentials are not touched here; they have their own load calls.
PreferenceValues PreferenceValues::Load(const CKonfaConfig& settings,
                                        const std::u16string& defaultEncodingId) {
    PreferenceValues values;
    for (const LongRow& row : LongRows()) {
        // The test keeps the -1 of a row without a partner from being converted to a huge index,
        // on which at() would throw.
        int32_t partner = row.partner >= 0 ? settings.longs.at(static_cast<size_t>(row.partner)) : 0;
        int32_t page =
            ToPageValue(row.transform, settings.longs.at(static_cast<size_t>(row.setting)), partner);
        values.m_longs.push_back({row.setting, row.transform, row.partner, row.alsoWritten, page, page});
    }
    for (const auto& [setting, alsoWritten] : StringRows()) {
        std::u16string text =
            setting == S::kDefaultEncoding ? defaultEncodingId : settings.GetString(setting);
        values.m_strings.push_back({setting, alsoWritten, text, text});
    }
    double tolerance = settings.doubles.at(doublesetting::kNumericTolerance);
    values.m_doubles.push_back({doublesetting::kNumericTolerance, tolerance, tolerance});
    return values;
}

// Replaces the whole list, so unsaved edits are dropped and references obtained earlier from
// Plugin() become invalid.
void PreferenceValues::LoadPluginOptions(IPluginOptions& plugins) {
    m_plugins = PluginRows();
    for (auto& option : m_plugins) {
        if (option.text) {
            std::optional<std::u16string> text = plugins.ReadPluginString(option.config, option.name);
            option.readable = text.has_value();
            option.loadedText = option.valueText = text.value_or(u"");
        } else {
            std::optional<int32_t> value = plugins.ReadPluginLong(option.config, option.name);
            option.readable = value.has_value();
            // An unreadable option counts as 0 before the transform, so a negated one such as
            // UseActive shows as 1.
            option.loaded = option.value = ToPageValue(option.transform, value.value_or(0));
        }
    }
}

void PreferenceValues::LoadCredentials(std::vector<SavedCredentials> list) {
    // The copy has to come before the move, which empties `list`.
    m_loadedCredentials = list;
    m_credentials = std::move(list);
}

PluginPreference& PreferenceValues::Plugin(const std::u16string& name) {
    // Lets a page ask for an option before anything was read. The rows made here are unreadable,
    // so edits to them are not written.
    if (m_plugins.empty())
        m_plugins = PluginRows();
    for (auto& option : m_plugins)
        if (option.name == name)
            return option;
    throw std::out_of_range("no page holds this plug-in option");
}

void PreferenceValues::StorePluginOptions(IPluginOptions& plugins) {
    for (auto& option : m_plugins) {
        if (!option.readable)
            continue;
        if (option.text) {
            if (option.valueText != option.loadedText)
                plugins.WritePluginString(option.config, option.name, option.valueText);
            // Moves the baseline, so the next store writes the option only after a further edit.
            option.loadedText = option.valueText;
        } else {
            if (option.value != option.loaded)
                plugins.WritePluginLong(option.config, option.name,
                                        ToSettingValue(option.transform, option.value).first);
            option.loaded = option.value;
        }
    }
}

// Hands a changed list out once: the baseline moves along with it, and a second call returns
// nothing until the next edit. The caller must therefore save what it receives. The lists are
// compared in order, so a mere reordering counts as a change.
std::optional<std::vector<SavedCredentials>> PreferenceValues::TakeChangedCredentials() {
    if (m_credentials == m_loadedCredentials)
        return std::nullopt;
    m_loadedCredentials = m_credentials;
    return m_credentials;
}

// Returns a reference into the table, so assigning to it is the edit that Store later detects.
// Partners and also-written settings are not searched.
int32_t& PreferenceValues::Long(int setting) {
    for (auto& entry : m_longs)
        if (entry.setting == setting)
            return entry.value;
    throw std::out_of_range("no page holds this integer setting");
}

std::u16string& PreferenceValues::String(int setting) {
    for (auto& entry : m_strings)
        if (entry.setting == setting)
            return entry.value;
    throw std::out_of_range("no page holds this text setting");
}

double& PreferenceValues::Double(int setting) {
    for (auto& entry : m_doubles)
        if (entry.setting == setting)
            return entry.value;
    throw std::out_of_range("no page holds this number setting");
}

SettingChangeFlags PreferenceValues::Store(CKonfaConfig& settings) {
    SettingChangeFlags flags = 0;
    for (auto& entry : m_longs) {
        // Page values are compared, not settings, so a value edited and then put back counts as
        // untouched.
        if (entry.value == entry.loaded)
            continue;
        auto [value, partner] = ToSettingValue(entry.transform, entry.value);
        flags |= settings.SetLong(entry.setting, value);
        if (entry.partner >= 0)
            flags |= settings.SetLong(entry.partner, partner);
        // The other sides get the converted setting value, not the page value.
        for (int other : entry.alsoWritten)
            flags |= settings.SetLong(other, value);
        // Makes a repeated Store, such as Apply followed by OK, write nothing new.
        entry.loaded = entry.value;
    }
    for (auto& entry : m_strings) {
        if (entry.value == entry.loaded)
            continue;
        flags |= settings.SetString(entry.setting, entry.value);
        for (int other : entry.alsoWritten)
            flags |= settings.SetString(other, entry.value);
        entry.loaded = entry.value;
    }
    for (auto& entry : m_doubles) {
        if (SameDouble(entry.value, entry.loaded))
            continue;
        double& live = settings.doubles.at(static_cast<size_t>(entry.setting));
        // Doubles are written straight into the table, so the change flags are added by hand. A
        // live NaN is rewritten and flagged even if the new value is NaN too.
        if (!SameDouble(live, entry.value) || std::isnan(live)) {
            live = entry.value;
            flags |= CKonfaConfig::GetDoubleChangeFlags(entry.setting);
        }
        entry.loaded = entry.value;
    }
    return flags;
}

// Works on the settings table and the registry only. A PreferenceValues loaded earlier still holds
// the old values and has to be loaded again to show the defaults.
SettingChangeFlags ResetSettingsToDefaults(CKonfaConfig& settings, const CKonfaConfig& defaults) {
    SettingChangeFlags flags = 0;
    // Covers the upgrade setting as well, so its special value has to be set after this loop.
    for (int i = 0; i < kLongSettingCount; ++i)
        flags |= settings.SetLong(i, defaults.longs[static_cast<size_t>(i)]);
    for (int i = 0; i < kStringSettingCount; ++i)
        flags |= settings.SetString(i, defaults.strings[static_cast<size_t>(i)]);
    for (int i = 0; i < kDoubleSettingCount; ++i) {
        double& live = settings.doubles[static_cast<size_t>(i)];
        double value = defaults.doubles[static_cast<size_t>(i)];
        // Also true when either side is NaN, so such a value is always replaced and flagged.
        if (!(live == value)) {
            live = value;
            flags |= CKonfaConfig::GetDoubleChangeFlags(i);
        }
    }
    // Every upgrade step has run on a table that starts afresh.
    flags |= settings.SetLong(L::kUpgrade40, 700);
    for (const auto& [name, type] : base::RegEnumValues(settings.GetBaseKey())) {
        if (type != REG_SZ || name.size() < 6)
            continue;
        std::u16string prefix = name.substr(0, 6);
        // Lowercases the ASCII letters of the prefix copy, so "Style.x" and "STYLE.x" match too,
        // while `name` keeps its spelling for the deletion.
        for (char16_t& c : prefix)
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c - u'A' + u'a');
        if (prefix == u"style." && base::RegDeleteValue(settings.GetBaseKey() + u"\\" + name))
            flags |= 1;
    }
    return flags;
}

// Writes to every option without reading it first. The 0 is the raw option value, not a page
// value, so the negated UseActive shows as 1 when next loaded.
void ResetPluginOptions(IPluginOptions& plugins) {
    for (const auto& option : PluginRows()) {
        if (option.text)
            plugins.WritePluginString(option.config, option.name, std::u16string());
        else
            plugins.WritePluginLong(option.config, option.name, 0);
    }
}

std::u16string NormalizeColumnRanges(const std::u16string& text) {
    std::u16string canonical;
    // The parser counts columns from 0 and excludes `end`; the text counts from 1 and includes the
    // last column. Thus (2, 5) becomes "3-5" and (4, 5) becomes "5". The loop only prints; the
    // order and merging of the ranges come from the parser.
    for (const auto& [first, end] : engine::ParseColumnRanges(text)) {
        if (!canonical.empty())
            canonical += u',';
        std::string number = std::to_string(first + 1);
        canonical.append(number.begin(), number.end());
        // Tested first because the open end is a marker, not a column to print: a first of 9 gives
        // "10-".
        if (end == engine::kColumnRangeOpenEnd) {
            canonical += u'-';
        } else if (end > first + 1) {
            // No adjustment is needed: the excluded end counted from 0 equals the last column
            // counted from 1.
            std::string last = std::to_string(end);
            canonical += u'-';
            canonical.append(last.begin(), last.end());
        }
    }
    return canonical;
}

// For "1, x" and position 2, the "1" and the comma are counted, the blank is skipped, and the
// result is 3, where the x stands. A position at or past the end of the counted characters gives
// the text's length, which places the caret after the last character.
size_t TypedPosition(const std::u16string& text, size_t parsedPosition) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (u_isspace(text[i]))
            continue;
        // Compared before counting, so position 0 lands on the first character that is not white
        // space, even after leading blanks.
        if (seen == parsedPosition)
            return i;
        ++seen;
    }
    return text.size();
}

} // namespace ondrix::konfa
