// The preference objects of the in-process library: the library's settings by name, and their saving.
#pragma once

#include "konfaip/ErrorSupport.h"

namespace ondrix::konfa::inprocess {

// The library's settings table by name, per type; every object works on the one table of the process.
class CLongPreferences
    : public platform::ComObject<ILongPreferences, SupportsErrorInfoFor<ILongPreferences>> {
public:
    HRESULT get_Item(BSTR propertyName, int32_t* value) override;
    HRESULT put_Item(BSTR propertyName, int32_t value) override;
};

class CStringPreferences
    : public platform::ComObject<IStringPreferences, SupportsErrorInfoFor<IStringPreferences>> {
public:
    HRESULT get_Item(BSTR propertyName, BSTR* value) override;
    HRESULT put_Item(BSTR propertyName, BSTR value) override;
};

class CDoublePreferences
    : public platform::ComObject<IDoublePreferences, SupportsErrorInfoFor<IDoublePreferences>> {
public:
    HRESULT get_Item(BSTR propertyName, double* value) override;
    HRESULT put_Item(BSTR propertyName, double value) override;
};

// Hands out the three typed views and the folder filters, and saves the table to the user's settings.
class CPreferences : public platform::ComObject<IPreferences, SupportsErrorInfoFor<IPreferences>> {
public:
    HRESULT get_Longs(ILongPreferences** longs) override;
    HRESULT get_Strings(IStringPreferences** strings) override;
    HRESULT get_Doubles(IDoublePreferences** doubles) override;
    // A library shows no window: a failed write of the settings is answered with its code and error
    // information (message 139) instead of the settings store's message box.
    HRESULT Save() override;
    HRESULT get_Filters(IFilters** filters) override;
    HRESULT LoadFromFile(BSTR filename) override;
    HRESULT SaveToFile(BSTR filename) override;
};

} // namespace ondrix::konfa::inprocess
