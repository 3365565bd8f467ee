// The preference objects of the in-process library: the library's settings by name, and their saving.
#include "konfaip/Preferences.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "konfaip/ComObjects.h"
#include "konfaip/Filters.h"
#include "settings/KonfaConfig.h"

#include <optional>

namespace ondrix::konfa::inprocess {

namespace {

// ERROR_WRITE_FAULT as an HRESULT: the registry store could not take the values.
constexpr HRESULT kSettingsWriteFault = MakeHResult(0x8007001Du);

// The index of a name in the type's map (a type prefix "cs", "cl" or "cd" dropped); empty when none.
template <class Lookup> std::optional<int> FindIndex(BSTR name, Lookup lookup) {
    // Only the unknown-name exception becomes an empty result; any other one passes on to the
    // caller.
    try {
        return lookup(FromBstr(name));
    } catch (const CKonfaConfig::ExNameNotFound&) {
        return std::nullopt;
    }
}

// Hands out an Object through its interface I. Errors are recorded under iid, the interface whose
// property was asked for, not under I.
template <class I, class T, class Object> HRESULT Hand(const IID& iid, I** out) {
    if (!out) {
        return RecordNullPointer(iid);
    }
    HRESULT hr = MakeObject<Object>(out);
    return FAILED(hr) ? RecordError(iid, hr) : hr;
}

} // namespace

// Reads straight from the library's one settings table, so a value put through another preferences
// object is seen here at once. An unknown name gives E_INVALIDARG and leaves 0 in the caller's
// variable, because that is cleared before the look-up.
HRESULT CLongPreferences::get_Item(BSTR propertyName, int32_t* value) {
    return RunMethod(IID_ILongPreferences, [&]() -> HRESULT {
        if (!value) {
            return RecordNullPointer(IID_ILongPreferences);
        }
        *value = 0;
        auto index =
            FindIndex(propertyName, [](const std::u16string& n) { return Settings().GetLongIndex(n); });
        if (!index) {
            return RecordError(IID_ILongPreferences, E_INVALIDARG);
        }
        *value = Settings().longs[static_cast<size_t>(*index)];
        return S_OK;
    });
}

// Changes the table in memory only. The value reaches the user's stored settings through
// CPreferences::Save; without it the change is lost when the library stops, since StopLibrary
// drops the table unsaved.
HRESULT CLongPreferences::put_Item(BSTR propertyName, int32_t value) {
    return RunMethod(IID_ILongPreferences, [&]() -> HRESULT {
        auto index =
            FindIndex(propertyName, [](const std::u16string& n) { return Settings().GetLongIndex(n); });
        if (!index) {
            return RecordError(IID_ILongPreferences, E_INVALIDARG);
        }
        // The value is stored as given, with no range test; a name that was not found has already
        // returned, so the index comes from the map.
        Settings().longs[static_cast<size_t>(*index)] = value;
        return S_OK;
    });
}

// The text is handed out as a BSTR of its own, which the caller frees by the usual COM rule. The
// result is null on an unknown name.
HRESULT CStringPreferences::get_Item(BSTR propertyName, BSTR* value) {
    return RunMethod(IID_IStringPreferences, [&]() -> HRESULT {
        if (!value) {
            return RecordNullPointer(IID_IStringPreferences);
        }
        *value = nullptr;
        auto index =
            FindIndex(propertyName, [](const std::u16string& n) { return Settings().GetStringIndex(n); });
        if (!index) {
            return RecordError(IID_IStringPreferences, E_INVALIDARG);
        }
        // Whatever code the copy fails with, the client is told E_OUTOFMEMORY.
        if (FAILED(CopyToBstr(Settings().GetString(*index), value))) {
            return RecordError(IID_IStringPreferences, E_OUTOFMEMORY);
        }
        return S_OK;
    });
}

// As with the numbers, the new text stays in memory until Save. The name is resolved first, so an
// unknown one changes nothing.
HRESULT CStringPreferences::put_Item(BSTR propertyName, BSTR value) {
    return RunMethod(IID_IStringPreferences, [&]() -> HRESULT {
        auto index =
            FindIndex(propertyName, [](const std::u16string& n) { return Settings().GetStringIndex(n); });
        if (!index) {
            return RecordError(IID_IStringPreferences, E_INVALIDARG);
        }
        Settings().SetString(*index, FromBstr(value));
        return S_OK;
    });
}

// Follows the same steps as the whole-number getter, but looks the name up among the doubles: a
// name known only to another type's map is E_INVALIDARG here.
HRESULT CDoublePreferences::get_Item(BSTR propertyName, double* value) {
    return RunMethod(IID_IDoublePreferences, [&]() -> HRESULT {
        if (!value) {
            return RecordNullPointer(IID_IDoublePreferences);
        }
        *value = 0;
        auto index =
            FindIndex(propertyName, [](const std::u16string& n) { return Settings().GetDoubleIndex(n); });
        if (!index) {
            return RecordError(IID_IDoublePreferences, E_INVALIDARG);
        }
        *value = Settings().doubles[static_cast<size_t>(*index)];
        return S_OK;
    });
}

HRESULT CDoublePreferences::put_Item(BSTR propertyName, double value) {
    return RunMethod(IID_IDoublePreferences, [&]() -> HRESULT {
        auto index =
            FindIndex(propertyName, [](const std::u16string& n) { return Settings().GetDoubleIndex(n); });
        if (!index) {
            return RecordError(IID_IDoublePreferences, E_INVALIDARG);
        }
        // Stored unchecked, so a NaN or an infinity from the client goes into the table too.
        Settings().doubles[static_cast<size_t>(*index)] = value;
        return S_OK;
    });
}

// The object handed out works on the shared table and not on a snapshot, so a client may keep it
// and still read current values.
HRESULT CPreferences::get_Longs(ILongPreferences** longs) {
    return RunMethod(IID_IPreferences,
                     [&] { return Hand<ILongPreferences, int, CLongPreferences>(IID_IPreferences, longs); });
}

HRESULT CPreferences::get_Strings(IStringPreferences** strings) {
    return RunMethod(IID_IPreferences, [&] {
        return Hand<IStringPreferences, int, CStringPreferences>(IID_IPreferences, strings);
    });
}

HRESULT CPreferences::get_Doubles(IDoublePreferences** doubles) {
    return RunMethod(IID_IPreferences, [&] {
        return Hand<IDoublePreferences, int, CDoublePreferences>(IID_IPreferences, doubles);
    });
}

// The filter list is itself a string setting, so edits made through this object land in the same
// table and are stored by the same Save.
HRESULT CPreferences::get_Filters(IFilters** filters) {
    return RunMethod(IID_IPreferences,
                     [&] { return Hand<IFilters, int, CFilters>(IID_IPreferences, filters); });
}

// Writes the whole table, not just what this client changed, so values put through other objects
// go with it.
HRESULT CPreferences::Save() {
    return RunMethod(IID_IPreferences, [&]() -> HRESULT {
        // The table reports failure as false with no code, so a fixed write-fault code goes to the
        // client with a message from the string table. That message is empty when no language
        // table was loaded.
        if (!Settings().Save()) {
            return RecordError(IID_IPreferences, kSettingsWriteFault,
                               base::MessageFormatter(stringid::kSettingsNotSaved).Str());
        }
        return S_OK;
    });
}

// Answers E_NOTIMPL at once whatever the path, null included, and leaves the settings as they are.
HRESULT CPreferences::LoadFromFile(BSTR) {
    return RecordError(IID_IPreferences, E_NOTIMPL);
}

// Creates no file: the same E_NOTIMPL answer, recorded for the client as error information. Save
// is the way to store settings.
HRESULT CPreferences::SaveToFile(BSTR) {
    return RecordError(IID_IPreferences, E_NOTIMPL);
}

} // namespace ondrix::konfa::inprocess
