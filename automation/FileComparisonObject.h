// What the automation objects of file comparison windows share: the window, its control, lifetime and events.
#pragma once

#include "automation/ObjectRegistry.h"
#include "documents/FileComparisonDocBase.h"

#include <array>
#include <string>

// Each object owns one comparison window from its creation; the document reports back through the event
// sink, and the object sends the events as signals to its creator. Released without user control, the
// window closes at the next idle pass; with edits in a window the user can see, it is handed to the user
// instead.

namespace ondrix::konfa {
class CComparisonView;
}

namespace ondrix::konfa::automation {

class AutomationServer;

inline constexpr const char* kEventsInterface = "com.ondrix.Konfa70.ComparisonEvents";

class FileComparisonObject : public AutomationObject, public CFileComparisonEventSink {
public:
    // Opens a window of the document template (none when it could not be opened: members then answer
    // E_UNEXPECTED).
    FileComparisonObject(AutomationServer& server, const std::u16string& typeName);
    ~FileComparisonObject() override;

    void OnReleased() override;

    // CFileComparisonEventSink
    bool OnClose() override;
    void OnComparisonComplete(int error, bool changed) override;
    void OnComparisonAbandoned() override;
    void RevokeUserControl() override { m_userControl = false; }

    // The two or three items (the third empty for two) into the panels, compared in the default encoding
    // at once or in the background, with the request flags given.
    void CompareItems(const std::array<std::u16string, 3>& items, bool synchronous, uint32_t flags);

    CFileComparisonDocBase* GetDocumentBase() const;
    CComparisonView* GetComparisonView() const;

protected:
    // The window members, Close and GiveUserControl.
    GVariant* CallCommonUi(const std::string& method, GVariant* parameters);
    GVariant* SetPanelTitles(GVariant* parameters);
    // The members the text and binary objects answer alike (ViewType, SaveComparison, SetPanelTitles,
    // Print, ComparisonResult, ComparisonError, ErrorInfo, NumberOfChanges); false when the member is
    // none of them.
    bool CallSharedMember(const std::string& method, GVariant* parameters, GVariant*& reply);

    AutomationServer& m_server;

private:
    CFileComparisonDocBase* m_document = nullptr;
    bool m_userControl = false;
    bool m_released = false;
};

} // namespace ondrix::konfa::automation
