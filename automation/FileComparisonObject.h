// What the automation objects of file comparison windows share: their document's events and members.
#pragma once

#include "automation/ComparisonObject.h"
#include "documents/FileComparisonDocBase.h"

#include <array>
#include <string>

// The document reports back through the event sink, and the object sends the events as signals to its
// creator. The text, binary and image objects answer the members they have alike here.

namespace ondrix::konfa::automation {

class FileComparisonObject : public ComparisonObject, public CFileComparisonEventSink {
public:
    FileComparisonObject(AutomationServer& server, const std::u16string& typeName);
    ~FileComparisonObject() override;

    // CFileComparisonEventSink
    bool OnClose() override;
    void OnComparisonComplete(int error, bool changed) override;
    void OnComparisonAbandoned() override;
    void RevokeUserControl() override { RevokeControl(); }

    // The two or three items (the third empty for two) into the panels, compared in the default encoding
    // at once or in the background, with the request flags given.
    void CompareItems(const std::array<std::u16string, 3>& items, bool synchronous, uint32_t flags);

    CFileComparisonDocBase* GetFileDocumentBase() const;

protected:
    void AttachEventSink(CDocumentBase& document, bool attach) override;
    void CloseWindow(CDocumentBase& document) override { document.OnCloseDocument(); }

    GVariant* SetPanelTitles(GVariant* parameters);
    // The members the text, binary and image objects answer alike (ViewType, SaveComparison,
    // SetPanelTitles, Print, ComparisonResult, ComparisonError, ErrorInfo, NumberOfChanges, and the
    // change records' start, length and type); false when the member is none of them.
    bool CallSharedMember(const std::string& method, GVariant* parameters, GVariant*& reply);
    // The items the last comparison compared (the third empty when it compared two), for Refresh.
    std::array<std::u16string, 3> GetComparedItems() const;
};

} // namespace ondrix::konfa::automation
