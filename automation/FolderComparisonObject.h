// The automation object of a folder comparison window: scanning folders, reading and selecting its rows.
#pragma once

#include "automation/ComparisonObject.h"
#include "documents/FolderComparisonDoc.h"

#include <array>
#include <cstdint>
#include <string>

namespace ondrix::konfa {
class CFolderComparisonView;
class ResultNode;
} // namespace ondrix::konfa

namespace ondrix::konfa::automation {

// FolderComparisonResult bits.
inline constexpr uint32_t kFolderResultError = 1;

// The FolderFileType bits of a row from its sides' kinds and its pair results.
int32_t FolderFileType(const ResultRow& row);
// A row's name on a side without any leading path, its stem and extension each cut at 255 characters.
std::u16string RowFileName(const std::u16string& basename);

class FolderComparisonObject : public ComparisonObject, public CFolderComparisonEventSink {
public:
    explicit FolderComparisonObject(AutomationServer& server);
    ~FolderComparisonObject() override;

    std::vector<std::string> GetInterfaces() const override;
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;

    // CFolderComparisonEventSink
    void RevokeUserControl() override { RevokeControl(); }
    void OnClose() override { HideAndTellClosed(); }
    void OnComparisonComplete(uint32_t result) override;
    void OnComparisonAbandoned() override;
    void OnRetestComplete() override;

    // The two or three folders (the third empty for two) into the path fields; the scan starts when the
    // first is given.
    void DoCompare(const std::array<std::u16string, 3>& folders);

    CFolderComparisonDoc* GetDocument() const;
    CFolderComparisonView* GetView() const;

protected:
    void AttachEventSink(CDocumentBase& document, bool attach) override;
    void CloseWindow(CDocumentBase& document) override;

private:
    GVariant* CallComparison(const std::string& method, GVariant* parameters);
    GVariant* CallFolderComparison(const std::string& method, GVariant* parameters);
    // The shown row at the index (past the end: the last one), none without a view, rows or for a
    // negative index.
    ResultNode* FindRow(int64_t index) const;
    void ApplyIgnoreErrorsSetting() const;
};

} // namespace ondrix::konfa::automation
