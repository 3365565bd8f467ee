// The automation preferences: the settings table by type, by name or index, and the operations on it.
#include "automation/PreferencesObject.h"

#include "automation/AutomationErrors.h"
#include "automation/FiltersObject.h"
#include "automation/VariantValues.h"
#include "engine/SettingIds.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "settings/OptionsFile.h"

#include <gio/gio.h>

#include <cmath>

namespace ondrix::konfa::automation {

namespace {

// Serves the settings table over D-Bus. PreferencesObject exports value and filter objects for the
// caller and runs the operations on the whole table; SettingValuesObject reads and writes single
// slots of one type. Its index argument goes through ResolveIndex, which turns a number or a name
// into a slot, with IsAcceptedSettingIndex refusing numbers that clients may not use. The objects
// share the host's one settings table, so a value set through one is seen by the others at once,
// while the running program is told of it by Save.
struct Range {
    int64_t first, last;
};

// Slots without a setting that clients could reach by number.
constexpr Range kRefusedLongs[] = {{30, 30},   {33, 33},   {49, 57},   {67, 68},   {70, 70},   {91, 91},
                                   {107, 107}, {136, 136}, {142, 142}, {166, 166}, {168, 169}, {223, 226}};
// Both ends are included: {4, 8} refuses 4, 5, 6, 7 and 8.
constexpr Range kRefusedStrings[] = {{4, 8}, {29, 86}, {128, 137}, {187, 188}};
// One past the highest accepted index, so the last long is 321, the last string 219 and the last
// double 13.
constexpr int64_t kLongLimit = 322, kStringLimit = 220, kDoubleLimit = 14;

const char* TypeInterface(SettingType type) {
    switch (type) {
    case SettingType::Long:
        return "com.ondrix.Konfa70.ILongPreferences";
    case SettingType::String:
        return "com.ondrix.Konfa70.IStringPreferences";
    default:
        return "com.ondrix.Konfa70.IDoublePreferences";
    }
}

// [[noreturn]] lets ResolveIndex end in a call to this without a return value after its catch.
[[noreturn]] void BadIndex() {
    throw AutomationError(E_INVALIDARG, "no such setting");
}

// The index argument: text (strings, and booleans and anything else without a number) is a setting
// name; a number is an index of the type.
int ResolveIndex(const CKonfaConfig& config, SettingType type, GVariant* argument) {
    // Either branch yields a reference of its own, so a single g_variant_unref on each path below
    // balances it, whether or not the argument was wrapped in a variant.
    GVariant* value = g_variant_is_of_type(argument, G_VARIANT_TYPE_VARIANT) ? g_variant_get_variant(argument)
                                                                             : g_variant_ref(argument);
    bool byNumber = false;
    switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BYTE:
    case G_VARIANT_CLASS_INT16:
    case G_VARIANT_CLASS_UINT16:
    case G_VARIANT_CLASS_INT32:
    case G_VARIANT_CLASS_UINT32:
    case G_VARIANT_CLASS_INT64:
    case G_VARIANT_CLASS_UINT64:
    case G_VARIANT_CLASS_DOUBLE:
        byNumber = true;
        break;
    default:
        break;
    }
    if (byNumber) {
        // The reference is dropped before the number is judged, because BadIndex throws. A number
        // that VariantToInt32 cannot give as an int32 is refused like an index out of range.
        auto number = VariantToInt32(value);
        g_variant_unref(value);
        if (!number || !IsAcceptedSettingIndex(type, *number))
            BadIndex();
        return *number;
    }
    // A value without text is looked up as the empty name.
    std::u16string name = VariantToText(value).value_or(std::u16string());
    g_variant_unref(value);
    try {
        int index = type == SettingType::Long     ? config.GetLongIndex(name)
                    : type == SettingType::String ? config.GetStringIndex(name)
                                                  : config.GetDoubleIndex(name);
        // A string setting found by name must also pass the refused ranges; for longs and doubles
        // the index the name gives is taken as it is.
        if (type == SettingType::String && !IsAcceptedSettingIndex(type, index))
            BadIndex();
        return index;
    } catch (const CKonfaConfig::ExNameNotFound&) {
        BadIndex();
    }
}

// The default encoding is stored as an encoding's identifier: the text names one, or is a code page.
std::u16string EncodingSettingValue(const std::u16string& text) {
    // An identifier goes before a number, so digits are read only from text that names no
    // encoding.
    if (auto encoding = GetEncodingById(text, true))
        return encoding->GetId();
    std::string bytes = platform::Utf16ToUtf8(text);
    size_t i = 0;
    bool negative = false;
    // Each minus sign flips the result: "-5" is negative and "--5" is positive again.
    while (i < bytes.size() && bytes[i] == '-') {
        negative = !negative;
        ++i;
    }
    int64_t number = 0;
    // Reading stops at the first non-digit, so "1252x" gives 1252 and "abc" gives 0. The bound is
    // tested before each digit, so the number grows by one digit at most after nearing 0x7FFFFFFF
    // and stays far inside int64_t.
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && number < 0x7FFFFFFF; ++i)
        number = number * 10 + (bytes[i] - '0');
    auto encoding = GetEncoding(static_cast<uint32_t>(negative ? -number : number), false);
    // Text that matches no encoding is stored unchanged instead of being refused.
    return encoding ? encoding->GetId() : text;
}

} // namespace

// Negative numbers go first, then the refused ranges, then the limit of the type. For longs 50
// fails because it lies in 49-57, 58 passes, and 322 fails at the limit. Doubles have no refused
// ranges, so 0 to 13 pass. The parameter is 64 bits wide and is compared before any narrowing.
bool IsAcceptedSettingIndex(SettingType type, int64_t index) {
    if (index < 0)
        return false;
    switch (type) {
    case SettingType::Long:
        for (const auto& range : kRefusedLongs)
            if (index >= range.first && index <= range.last)
                return false;
        return index < kLongLimit;
    case SettingType::String:
        for (const auto& range : kRefusedStrings)
            if (index >= range.first && index <= range.last)
                return false;
        return index < kStringLimit;
    default:
        return index < kDoubleLimit;
    }
}

// Picks the member by its name alone; the interface name is not looked at. A null return is a
// reply without out arguments, and a name that matches nothing ends in E_NOTIMPL.
GVariant* PreferencesObject::Call(const std::string&, const std::string& method, GVariant* parameters,
                                  CallContext& context) {
    IAutomationHost& host = m_server.GetHost();
    // Each call exports a fresh object owned by the sender, so two GetLongs calls give two paths,
    // each with a lifetime of its own.
    auto values = [&](SettingType type) {
        auto object = std::make_shared<SettingValuesObject>(m_server, type);
        return g_variant_new("(o)", m_server.GetRegistry().Export(object, context.sender).c_str());
    };
    if (method == "GetLongs")
        return values(SettingType::Long);
    if (method == "GetStrings")
        return values(SettingType::String);
    if (method == "GetDoubles")
        return values(SettingType::Double);
    if (method == "GetFilters" || method == "GetRegularExpressions") {
        std::shared_ptr<AutomationObject> object;
        if (method == "GetFilters")
            object = std::make_shared<FiltersObject>(m_server);
        else
            object = std::make_shared<RegularExpressionsObject>(m_server);
        return g_variant_new("(o)", m_server.GetRegistry().Export(object, context.sender).c_str());
    }
    if (method == "ShowOptionsWindow") {
        // The bus goes on serving other calls while the dialog runs; the reply goes when it closes.
        host.ShowPreferences();
        return nullptr;
    }
    if (method == "Save") {
        // The write comes first: when it fails, the throw keeps the changes from being applied.
        // Everything is reported as changed because SettingValuesObject keeps no record of the
        // slots it wrote.
        if (!host.GetSettings().Save())
            throw AutomationError(E_FAIL, "the settings could not be written");
        host.ApplyChangedSettings(kEverythingChanged);
        return nullptr;
    }
    if (method == "LoadFromFile" || method == "SaveToFile") {
        const char* name = nullptr;
        // "&s" borrows the text from parameters, so name must not be freed and is still valid when
        // the error message below uses it.
        g_variant_get(parameters, "(&s)", &name);
        std::u16string path = FromDbusText(name);
        // The caller hears what failed; nobody is asked to read a message.
        try {
            if (method == "LoadFromFile")
                host.LoadOptionsFileOrThrow(path);
            else
                SaveOptionsFile(path, host.GetSettings());
        } catch (const base::Win32Exception& failure) {
            throw AutomationError(E_FAIL, std::string("the options file could not be ") +
                                              (method == "LoadFromFile" ? "read: " : "written: ") + name +
                                              " (" + platform::Utf16ToUtf8(failure.GetSystemMessage()) + ")");
        }
        return nullptr;
    }
    throw AutomationError(E_NOTIMPL, "no such member");
}

// One class serves three interfaces; m_type, fixed at construction, decides which one this object
// shows and which table its Call uses.
std::vector<std::string> SettingValuesObject::GetInterfaces() const {
    return {TypeInterface(m_type)};
}

// The index is resolved before the method name is examined, so a bad index is reported first.
// Argument 0 is the index for reading and writing alike; the setters take the new value from
// argument 1.
GVariant* SettingValuesObject::Call(const std::string&, const std::string& method, GVariant* parameters,
                                    CallContext&) {
    CKonfaConfig& config = m_server.GetHost().GetSettings();
    GVariant* index = g_variant_get_child_value(parameters, 0);
    int slot = 0;
    // g_variant_get_child_value returned a reference of its own, and ResolveIndex throws for an
    // unknown setting, so it is dropped on both ways out.
    try {
        slot = ResolveIndex(config, m_type, index);
    } catch (...) {
        g_variant_unref(index);
        throw;
    }
    g_variant_unref(index);
    auto at = static_cast<size_t>(slot);
    if (method == "GetItem") {
        switch (m_type) {
        case SettingType::Long:
            return g_variant_new("(i)", config.longs.at(at));
        case SettingType::String:
            return g_variant_new("(s)", ToDbusText(config.strings.at(at)).c_str());
        default:
            return g_variant_new("(d)", config.doubles.at(at));
        }
    }
    if (method != "SetItem" && method != "Set")
        throw AutomationError(E_NOTIMPL, "no such member");
    switch (m_type) {
    case SettingType::Long: {
        gint32 value = 0;
        g_variant_get_child(parameters, 1, "i", &value);
        config.longs.at(at) = value;
        break;
    }
    case SettingType::String: {
        const char* text = nullptr;
        g_variant_get_child(parameters, 1, "&s", &text);
        std::u16string value = FromDbusText(text);
        // Only this slot is translated: a client may give a code page such as "1252", and the
        // table receives the identifier of the encoding. Other strings are stored as they come.
        if (slot == stringsetting::kDefaultEncoding)
            value = EncodingSettingValue(value);
        config.strings.at(at) = value;
        break;
    }
    case SettingType::Double: {
        double value = 0;
        g_variant_get_child(parameters, 1, "d", &value);
        double& stored = config.doubles.at(at);
        // An equal value is not written again, so -0.0 leaves a stored 0.0 as it is. NaN equals
        // nothing, itself included, and is therefore written each time.
        if (std::isnan(value) || std::isnan(stored) || value != stored)
            stored = value;
        break;
    }
    }
    return nullptr;
}

} // namespace ondrix::konfa::automation
