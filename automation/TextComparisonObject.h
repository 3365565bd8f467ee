// The automation object of a text comparison window: comparing, reading, editing and saving its sides.
#pragma once

#include "automation/FileComparisonObject.h"

#include <array>
#include <memory>
#include <string>

namespace ondrix::konfa {
class CFileComparisonDoc;
class CFileComparisonView;
class CharacterEncoding;
} // namespace ondrix::konfa

namespace ondrix::konfa::automation {

class TextComparisonObject : public FileComparisonObject {
public:
    explicit TextComparisonObject(AutomationServer& server);

    std::vector<std::string> GetInterfaces() const override;
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;

    // The three items as texts (the third empty for two), each with its encoding or none for the default.
    void DoCompare(const std::array<std::u16string, 3>& items,
                   const std::array<std::shared_ptr<CharacterEncoding>, 3>& encodings, bool synchronous);

    CFileComparisonDoc* GetDocument() const;
    CFileComparisonView* GetView() const;

private:
    GVariant* CallComparison(const std::string& method, GVariant* parameters);
    GVariant* CallFileComparison(const std::string& method, GVariant* parameters);
    GVariant* CallTextComparison(const std::string& method, GVariant* parameters);
    CFileComparisonDoc& RequireDocument() const;
    CFileComparisonView& RequireView() const;
};

} // namespace ondrix::konfa::automation
