// The automation object of a binary comparison window: comparing files byte by byte and reading the changes.
#pragma once

#include "automation/FileComparisonObject.h"

#include <array>
#include <string>

namespace ondrix::konfa::automation {

class BinaryComparisonObject : public FileComparisonObject {
public:
    explicit BinaryComparisonObject(AutomationServer& server);

    std::vector<std::string> GetInterfaces() const override;
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;

    // The two or three items as texts (the third empty for two).
    void DoCompare(const std::array<std::u16string, 3>& items, bool synchronous);
};

} // namespace ondrix::konfa::automation
