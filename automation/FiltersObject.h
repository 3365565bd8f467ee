// The automation folder filters and expression rules: the collections over the settings, and their items.
#pragma once

#include "automation/AutomationServer.h"
#include "automation/values/FilterValues.h"
#include "automation/values/RegularExpressionValues.h"

// The collections read the setting at every call and write it back when they change it; a filter and a
// pattern are detached copies, a rule from the collection a live view of its entry.

namespace ondrix::konfa::automation {

class FilterPatternObject : public LockingObject {
public:
    explicit FilterPatternObject(AutomationServer& server,
                                 Pattern pattern = Pattern(engine::pfInclude, engine::pmFilesAndFolders,
                                                           u"*"))
        : LockingObject(server), m_pattern(std::move(pattern)) {}
    std::vector<std::string> GetInterfaces() const override { return {"com.ondrix.Konfa70.IFilterPattern"}; }
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;
    const Pattern& GetPattern() const { return m_pattern; }

private:
    Pattern m_pattern;
};

class FilterObject : public LockingObject {
public:
    explicit FilterObject(AutomationServer& server);
    FilterObject(AutomationServer& server, PatternsScheme scheme)
        : LockingObject(server), m_scheme(std::move(scheme)) {}
    std::vector<std::string> GetInterfaces() const override { return {"com.ondrix.Konfa70.IFilter"}; }
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;
    const PatternsScheme& GetScheme() const { return m_scheme; }

private:
    PatternsScheme m_scheme;
};

class FiltersObject : public LockingObject {
public:
    using LockingObject::LockingObject;
    std::vector<std::string> GetInterfaces() const override { return {"com.ondrix.Konfa70.IFilters"}; }
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;
};

class RegularExpressionObject : public LockingObject {
public:
    explicit RegularExpressionObject(AutomationServer& server,
                                     RegularExpressionRule rule = RegularExpressionRule())
        : LockingObject(server), m_rule(std::move(rule)) {}
    std::vector<std::string> GetInterfaces() const override {
        return {"com.ondrix.Konfa70.IRegularExpression"};
    }
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;
    // The rule's value; none for a bound rule that is no longer valid.
    std::optional<RegularExpressionOption> Read() const;

private:
    RegularExpressionRule m_rule;
};

class RegularExpressionsObject : public LockingObject {
public:
    using LockingObject::LockingObject;
    std::vector<std::string> GetInterfaces() const override {
        return {"com.ondrix.Konfa70.IRegularExpressions"};
    }
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;
};

} // namespace ondrix::konfa::automation
