// The automation snapshot of a three-way merge plan: the collection and its actions.
#pragma once

#include "automation/AutomationServer.h"
#include "engine/text/ChangeRegions.h"

#include <vector>

// A text comparison hands the collection a copy of the plan; each item read from it is a new object with
// a copy of one action. Later edits of the comparison change neither.

namespace ondrix::konfa::automation {

class MergeActionsObject : public LockingObject {
public:
    MergeActionsObject(AutomationServer& server, std::vector<ChangeRegion> actions);
    std::vector<std::string> GetInterfaces() const override {
        return {"com.ondrix.Konfa70.IThreeWayMergeActions"};
    }
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;

private:
    std::vector<ChangeRegion> m_actions;
};

class MergeActionObject : public LockingObject {
public:
    MergeActionObject(AutomationServer& server, const ChangeRegion& action);
    std::vector<std::string> GetInterfaces() const override {
        return {"com.ondrix.Konfa70.IThreeWayMergeAction"};
    }
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;

private:
    ChangeRegion m_action;
};

} // namespace ondrix::konfa::automation
