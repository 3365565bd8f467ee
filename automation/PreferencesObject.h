// The automation preferences: the settings table by type, by name or index, and the operations on it.
#pragma once

#include "automation/AutomationServer.h"

// Every getter makes a new object; all of them see the one settings table of the program. A value put
// changes only the table; Save writes it, applies every change and tells the other running instances.

namespace ondrix::konfa::automation {

class PreferencesObject : public LockingObject {
public:
    using LockingObject::LockingObject;
    std::vector<std::string> GetInterfaces() const override { return {"com.ondrix.Konfa70.IPreferences2"}; }
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;
};

enum class SettingType { Long, String, Double };

class SettingValuesObject : public LockingObject {
public:
    SettingValuesObject(AutomationServer& server, SettingType type) : LockingObject(server), m_type(type) {}
    std::vector<std::string> GetInterfaces() const override;
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;

private:
    SettingType m_type;
};

// Whether the number names a setting of the type that clients may read and write.
bool IsAcceptedSettingIndex(SettingType type, int64_t index);

} // namespace ondrix::konfa::automation
