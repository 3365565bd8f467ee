// The values the preferences pages edit, and how each goes to and from the settings table.
#pragma once

#include "settings/KonfaConfig.h"
#include "vfs/SavedPasswords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The values the preferences pages edit, each held as the page shows it, with the transform between that
// page value and its settings. Nothing here knows a window: the pages bind their controls to these values,
// and the copy-back writes a value only where the user changed it on the page, so a setting changed
// meanwhile elsewhere (automation, another instance) is never overwritten by a stale page value, and an
// untouched value whose transform does not round-trip (a square root, a percentage) keeps what was stored.

namespace ondrix::konfa {

// How a page shows an integer setting.
enum class PageTransform {
    Same,
    // 1 when the setting is 0, else 0; back the same way.
    Negation,
    // 1 when the setting is 2; back: 1 gives 2, 0 gives 1.
    TwoIsTrue,
    // With a partner setting, one three-state value: 1 when the setting is set, else 2 when the partner is,
    // else 0; back: 0 clears both, 1 sets the setting alone, 2 the partner alone.
    InlineDirection,
    // The square root rounded up; back the square.
    SquareRoot,
    // The merged-block blend as a percentage: (25600 - 100 * setting) shifted right by 8 (unsigned); back
    // ((100 - page) shifted left by 8) / 100.
    BlendPercent,
    // 1 and 2 exchanged, anything else 0; back the same way.
    ExchangeOneAndTwo,
    // 0 or 1 both ways.
    Boolean,
};

int32_t ToPageValue(PageTransform transform, int32_t setting, int32_t partner = 0);
// The setting's value, and the partner's for InlineDirection (0 otherwise).
std::pair<int32_t, int32_t> ToSettingValue(PageTransform transform, int32_t page);

struct LongPreference {
    int setting;
    PageTransform transform = PageTransform::Same;
    // InlineDirection's second setting, else -1.
    int partner = -1;
    // Settings the copy-back sets to the same value (the fonts' and colours' other sides).
    std::vector<int> alsoWritten;
    // The page value as loaded (or last stored), and as the page holds it now.
    int32_t loaded = 0;
    int32_t value = 0;
};

struct StringPreference {
    int setting;
    std::vector<int> alsoWritten;
    std::u16string loaded;
    std::u16string value;
};

struct DoublePreference {
    int setting;
    double loaded = 0;
    double value = 0;
};

// The options the file-system plug-ins keep in their own configuration, by configuration and option name.
class IPluginOptions {
public:
    virtual ~IPluginOptions() = default;
    // Nothing when the option cannot be read.
    virtual std::optional<int32_t> ReadPluginLong(const std::u16string& config,
                                                  const std::u16string& name) = 0;
    virtual std::optional<std::u16string> ReadPluginString(const std::u16string& config,
                                                           const std::u16string& name) = 0;
    virtual void WritePluginLong(const std::u16string& config, const std::u16string& name, int32_t value) = 0;
    virtual void WritePluginString(const std::u16string& config, const std::u16string& name,
                                   const std::u16string& value) = 0;
};

// The plug-ins and the options of theirs the pages edit.
inline constexpr char16_t kLocalFileSystemConfig[] = u"Konfa7.Win32VFS";
inline constexpr char16_t kFtpConfig[] = u"Konfa7.FTPFS";

// A plug-in option as the page shows it. One that could not be read is shown disabled and never written.
struct PluginPreference {
    std::u16string config;
    std::u16string name;
    bool text = false;
    PageTransform transform = PageTransform::Same;
    bool readable = false;
    int32_t loaded = 0;
    int32_t value = 0;
    std::u16string loadedText;
    std::u16string valueText;
};

class PreferenceValues {
public:
    // Every value of the preferences, taken from the settings through its transform. The default-encoding
    // value is the identifier of the application's default encoding, which the encoding page starts from.
    static PreferenceValues Load(const CKonfaConfig& settings, const std::u16string& defaultEncodingId);
    // The plug-in options, read through the plug-ins' configuration; and the saved credentials.
    void LoadPluginOptions(IPluginOptions& plugins);
    void LoadCredentials(std::vector<SavedCredentials> list);

    // The page value of a setting by the index of its (first) setting. A setting the preferences do not
    // hold throws std::out_of_range.
    int32_t& Long(int setting);
    std::u16string& String(int setting);
    double& Double(int setting);
    // A plug-in option by its name (the names of the pages' plug-ins do not repeat); std::out_of_range for
    // one the pages do not hold.
    PluginPreference& Plugin(const std::u16string& name);
    std::vector<SavedCredentials>& Credentials() { return m_credentials; }

    // Writes every page value the user changed since it was loaded or last stored: its settings get the
    // value through the transform back (and its also-written settings the same), each only where it
    // differs from the live value, and the change flags of those that did are returned. The values then
    // count as loaded.
    SettingChangeFlags Store(CKonfaConfig& settings);
    // Writes the readable plug-in options the user changed.
    void StorePluginOptions(IPluginOptions& plugins);
    // The credentials list when the user changed it since it was loaded or last stored, else nothing.
    std::optional<std::vector<SavedCredentials>> TakeChangedCredentials();

    const std::vector<LongPreference>& Longs() const { return m_longs; }
    const std::vector<StringPreference>& Strings() const { return m_strings; }
    const std::vector<DoublePreference>& Doubles() const { return m_doubles; }

private:
    std::vector<LongPreference> m_longs;
    std::vector<StringPreference> m_strings;
    std::vector<DoublePreference> m_doubles;
    std::vector<PluginPreference> m_plugins;
    std::vector<SavedCredentials> m_credentials;
    std::vector<SavedCredentials> m_loadedCredentials;
};

// Puts every setting of the table back to its default as `defaults` holds them, except L60 "Upgrade40",
// which becomes 700 so that no upgrade step runs again; returns the change flags of the settings that
// changed. The user's syntax-style overrides ("style." string values of the per-user settings key) are
// deleted too, each adding 1 to the flags.
SettingChangeFlags ResetSettingsToDefaults(CKonfaConfig& settings, const CKonfaConfig& defaults);
// The plug-in options the pages edit back to their defaults (0 and empty).
void ResetPluginOptions(IPluginOptions& plugins);

// The canonical text of a column-range list: the ranges sorted and merged, joined by ",", each as its first
// column, then "-" alone when it is open at the end, or "-" and its last column when it covers more than
// one. The parser's ExBadRanges and ExUnexpectedChar pass to the caller.
std::u16string NormalizeColumnRanges(const std::u16string& text);

// Where in the typed text the parser's position (counted with the white space dropped) lies.
size_t TypedPosition(const std::u16string& text, size_t parsedPosition);

} // namespace ondrix::konfa
