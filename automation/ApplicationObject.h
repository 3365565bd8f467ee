// The automation application object: the running program, its main window and the new comparisons.
#pragma once

#include "automation/ObjectRegistry.h"

#include <array>
#include <string>

namespace ondrix::konfa::automation {

class AutomationServer;

class ApplicationObject : public AutomationObject {
public:
    explicit ApplicationObject(AutomationServer& server);
    ~ApplicationObject() override;

    std::vector<std::string> GetInterfaces() const override;
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;
    void OnReleased() override;

private:
    GVariant* CallCommonUi(const std::string& method, GVariant* parameters);
    // A new comparison of the kind chosen from the items, compared as the member asks.
    GVariant* CompareItems(GVariant* parameters, bool asynchronous, bool afterReply, CallContext& context);

    AutomationServer& m_server;
    bool m_locked = true;
};

// The build number in the version text.
inline constexpr const char* kAutomationVersion = "7.0.4988";

} // namespace ondrix::konfa::automation
