// The automation object of a text comparison window: comparing, reading, editing and saving its sides.
#pragma once

#include "automation/ObjectRegistry.h"
#include "documents/FileComparisonDocBase.h"

#include <memory>
#include <string>

// Each object owns one text comparison window from its creation; the document reports back through the
// event sink, and the object sends the events as signals to its creator. Released without user control,
// the window closes at the next idle pass; with edits in a window the user can see, it is handed to the
// user instead.

namespace ondrix::konfa {
class CFileComparisonDoc;
class CFileComparisonView;
class CharacterEncoding;
} // namespace ondrix::konfa

namespace ondrix::konfa::automation {

class AutomationServer;

inline constexpr const char* kEventsInterface = "com.ondrix.Konfa70.ComparisonEvents";

class TextComparisonObject : public AutomationObject, public CFileComparisonEventSink {
public:
    // Opens the window (none when it could not be opened: members then answer E_UNEXPECTED).
    explicit TextComparisonObject(AutomationServer& server);
    ~TextComparisonObject() override;

    std::vector<std::string> GetInterfaces() const override;
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;
    void OnReleased() override;

    // The three items as texts (the third empty for two), each with its encoding or none for the default.
    void DoCompare(const std::array<std::u16string, 3>& items,
                   const std::array<std::shared_ptr<CharacterEncoding>, 3>& encodings, bool synchronous);

    // CFileComparisonEventSink
    bool OnClose() override;
    void OnComparisonComplete(int error, bool changed) override;
    void OnComparisonAbandoned() override;
    void RevokeUserControl() override { m_userControl = false; }

    CFileComparisonDoc* GetDocument() const;
    CFileComparisonView* GetView() const;

private:
    GVariant* CallCommonUi(const std::string& method, GVariant* parameters);
    GVariant* CallComparison(const std::string& method, GVariant* parameters);
    GVariant* CallFileComparison(const std::string& method, GVariant* parameters);
    GVariant* CallTextComparison(const std::string& method, GVariant* parameters);
    CFileComparisonDoc& RequireDocument() const;
    CFileComparisonView& RequireView() const;

    AutomationServer& m_server;
    CFileComparisonDoc* m_document = nullptr;
    bool m_userControl = false;
    bool m_released = false;
};

} // namespace ondrix::konfa::automation
