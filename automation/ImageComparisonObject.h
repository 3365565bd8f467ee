// The automation object of an image comparison window: comparing pictures and reading whether they differ.
#pragma once

#include "automation/FileComparisonObject.h"

#include <array>
#include <string>

namespace ondrix::konfa::automation {

class ImageComparisonObject : public FileComparisonObject {
public:
    explicit ImageComparisonObject(AutomationServer& server);

    std::vector<std::string> GetInterfaces() const override;
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;

    void DoCompare(const std::array<std::u16string, 3>& items, bool synchronous) {
        CompareItems(items, synchronous, 0);
    }
};

} // namespace ondrix::konfa::automation
