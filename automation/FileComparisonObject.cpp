// What the automation objects of file comparison windows share: the window, its control, lifetime and events.
#include "automation/FileComparisonObject.h"

#include "automation/AutomationErrors.h"
#include "automation/AutomationServer.h"
#include "automation/ComparisonArguments.h"
#include "automation/WindowControl.h"
#include "ui/framework/ComparisonView.h"
#include "ui/mainframe/MainFrame.h"

#include <gio/gio.h>

namespace ondrix::konfa::automation {

FileComparisonObject::FileComparisonObject(AutomationServer& server, const std::u16string& typeName)
    : m_server(server) {
    m_server.Lock();
    // Windows whose clients let them go close before a new one opens.
    m_server.CloseQueuedDocuments();
    CKonfaApp& app = m_server.GetApp();
    CKonfaDocTemplate* docTemplate = app.FindDocTemplateByTypeName(typeName);
    CMainFrame* frame = app.GetMainFrame();
    if (docTemplate == nullptr || frame == nullptr)
        return;
    m_document = dynamic_cast<CFileComparisonDocBase*>(docTemplate->CreateComparison(*frame));
    if (m_document != nullptr)
        m_document->SetEventSink(this);
}

void FileComparisonObject::OnReleased() {
    CFileComparisonDocBase* document = GetDocumentBase();
    m_released = true;
    if (document != nullptr) {
        document->SetEventSink(nullptr);
        if (!m_userControl) {
            CMainFrame* frame = nullptr;
            CComparisonWindow* window = m_server.FindWindow(document, &frame);
            // Edits in a window the user sees are the user's to keep: the window is handed over.
            bool seenEdits = document->IsModified() && frame != nullptr && frame->IsShown() &&
                             window != nullptr && !frame->IsComparisonWindowHidden(window);
            if (seenEdits)
                m_server.GetApp().GiveUserControl();
            else
                m_server.QueueDocumentClose(document);
        }
    }
    m_server.Unlock();
}

bool FileComparisonObject::OnClose() {
    auto keep = shared_from_this();
    CMainFrame* frame = nullptr;
    if (CComparisonWindow* window = m_server.FindWindow(m_document, &frame))
        frame->HideComparisonWindow(window);
    m_server.GetRegistry().Emit(*this, kEventsInterface, "Close", nullptr);
    m_server.GetRegistry().Emit(*this, kEventsInterface, "Closed", nullptr);
    return true;
}

void FileComparisonObject::OnComparisonComplete(int, bool changed) {
    CFileComparisonDocBase* document = GetDocumentBase();
    int32_t error = ComparisonErrorCode(document != nullptr ? document->GetResultBase() : nullptr);
    m_server.GetRegistry().Emit(*this, kEventsInterface, "ComparisonComplete",
                                g_variant_new("(ii)", error, changed ? kResultDifferent : kResultSame));
}

void FileComparisonObject::OnComparisonAbandoned() {
    m_server.GetRegistry().Emit(*this, kEventsInterface, "ComparisonAbandoned", nullptr);
}

GVariant* FileComparisonObject::CallCommonUi(const std::string& method, GVariant* parameters) {
    if (method == "GiveUserControl") {
        m_userControl = true;
        m_server.GetApp().GiveUserControl();
        return nullptr;
    }
    if (method == "Close") {
        if (CFileComparisonDocBase* document = GetDocumentBase())
            document->OnCloseDocument();
        return nullptr;
    }
    if (method == "SetActive" && !BoolArgument(parameters, 0))
        return nullptr;
    CComparisonView* view = GetComparisonView();
    if (view == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no view");
    CMainFrame* frame = nullptr;
    CComparisonWindow* window = m_server.FindWindow(m_document, &frame);
    if (frame == nullptr || window == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no window");
    bool hidden = frame->IsComparisonWindowHidden(window);
    if (method == "GetActive")
        return g_variant_new("(b)", frame->IsActive() && !hidden && frame->GetActiveView() == view);
    if (method == "SetActive") {
        frame->Raise();
        if (!hidden)
            frame->ActivateComparisonWindow(window);
        return nullptr;
    }
    if (method == "GetVisible")
        return g_variant_new("(b)", !hidden && window->IsShown());
    if (method == "SetVisible") {
        if (BoolArgument(parameters, 0))
            frame->RevealComparisonWindow(window);
        else
            frame->HideComparisonWindow(window);
        return nullptr;
    }
    if (method == "Restore") {
        frame->Restore();
        if (!hidden)
            frame->ActivateComparisonWindow(window);
        return nullptr;
    }
    GVariant* reply = nullptr;
    if (CallFrameMember(frame, method, parameters, false, reply))
        return reply;
    throw AutomationError(E_NOTIMPL, "no such member");
}

FileComparisonObject::~FileComparisonObject() {
    if (!m_released && m_server.IsDocumentAlive(m_document))
        m_document->SetEventSink(nullptr);
}

CFileComparisonDocBase* FileComparisonObject::GetDocumentBase() const {
    return !m_released && m_server.IsDocumentAlive(m_document) ? m_document : nullptr;
}

CComparisonView* FileComparisonObject::GetComparisonView() const {
    CFileComparisonDocBase* document = GetDocumentBase();
    return document == nullptr ? nullptr : dynamic_cast<CComparisonView*>(document->GetFirstView());
}

GVariant* FileComparisonObject::SetPanelTitles(GVariant* parameters) {
    CFileComparisonDocBase* document = GetDocumentBase();
    if (document == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no window");
    document->SetPanelTitles(ItemText(parameters, 0), ItemText(parameters, 1),
                             OptionalArgumentText(parameters, 2, "strThird"));
    return nullptr;
}

} // namespace ondrix::konfa::automation
