// What every automation object of a comparison window shares: the window, its control and its lifetime.
#pragma once

#include "automation/ObjectRegistry.h"

#include <string>

// Each object owns one comparison window from its creation and works on that window's document and
// first view. Released without user control, the window closes at the next idle pass; with edits in a
// window the user can see, it is handed to the user instead. The file and folder objects add their
// document's event sink and members.

namespace ondrix::konfa {
class CComparisonView;
class CDocumentBase;
} // namespace ondrix::konfa

namespace ondrix::konfa::automation {

class AutomationServer;

inline constexpr const char* kEventsInterface = "com.ondrix.Konfa70.ComparisonEvents";

class ComparisonObject : public AutomationObject {
public:
    // Opens a window of the document template (none when it could not be opened: the members then answer
    // as without a window). The derived object installs its event sink.
    ComparisonObject(AutomationServer& server, const std::u16string& typeName);
    ~ComparisonObject() override;

    void OnReleased() override;

    // The window's document while it exists and the object holds it; null otherwise.
    CDocumentBase* GetDocumentBase() const;
    CComparisonView* GetComparisonView() const;

protected:
    // Installs (true) or removes the object as the document's event sink.
    virtual void AttachEventSink(CDocumentBase& document, bool attach) = 0;
    // The window members, Close and GiveUserControl.
    GVariant* CallCommonUi(const std::string& method, GVariant* parameters);
    // Close: the file comparisons close through their document (which tells the client); the folder
    // comparison detaches first and closes without events.
    virtual void CloseWindow(CDocumentBase& document) = 0;
    // The user closed the window while the object holds it: the window hides, the client hears Close and
    // Closed.
    void HideAndTellClosed();
    void RevokeControl() { m_userControl = false; }
    // The object lets go of its document; later calls answer as without a window.
    void ForgetDocument() { m_document = nullptr; }

    AutomationServer& m_server;

private:
    CDocumentBase* m_document = nullptr;
    bool m_userControl = false;
    bool m_released = false;
};

} // namespace ondrix::konfa::automation
