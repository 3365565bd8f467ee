// What every automation object of a comparison window shares: the window, its control and its lifetime.
#include "automation/ComparisonObject.h"

#include "automation/AutomationErrors.h"
#include "automation/AutomationServer.h"
#include "automation/ComparisonArguments.h"
#include "automation/PrintOrientation.h"
#include "automation/WindowControl.h"
#include "documents/DocumentBase.h"
#include "ui/framework/ComparisonView.h"
#include "ui/mainframe/MainFrame.h"

#include <gio/gio.h>

namespace ondrix::konfa::automation {

// Ties a client's object to one comparison window and holds the program open meanwhile. The
// constructor takes a lock, closes documents waiting in the queue and asks the type's template for
// a new one; without a template or main frame it stops there. Later calls reach the document
// through GetDocumentBase, because the user may close the window at any time. OnReleased decides
// what becomes of the window and gives the lock back, which the destructor here does not do.
ComparisonObject::ComparisonObject(AutomationServer& server, const std::u16string& typeName)
    : m_server(server) {
    m_server.Lock();
    // Windows whose clients let them go close before a new one opens.
    m_server.CloseQueuedDocuments();
    IAutomationHost& host = m_server.GetHost();
    CKonfaDocTemplate* docTemplate = host.FindDocTemplateByTypeName(typeName);
    CMainFrame* frame = host.GetMainFrame();
    if (docTemplate == nullptr || frame == nullptr)
        return;
    m_document = dynamic_cast<CDocumentBase*>(docTemplate->CreateComparison(*frame));
}

ComparisonObject::~ComparisonObject() = default;

void ComparisonObject::OnReleased() {
    // Fetched before m_released is set, since GetDocumentBase returns null from then on.
    CDocumentBase* document = GetDocumentBase();
    m_released = true;
    if (document != nullptr) {
        AttachEventSink(*document, false);
        // A client that gave the user control leaves the window open when it goes.
        if (!m_userControl) {
            CMainFrame* frame = nullptr;
            CComparisonWindow* window = m_server.FindWindow(document, &frame);
            // Edits in a window the user sees are the user's to keep: the window is handed over.
            bool seenEdits = document->IsModified() && frame != nullptr && frame->IsShown() &&
                             window != nullptr && !frame->IsComparisonWindowHidden(window);
            // User control also stops EndWhenUnheld from ending the program under that window. In
            // the other case the document is only queued, and closes at the next idle or timer
            // pass or when another comparison object is created.
            if (seenEdits)
                m_server.GetHost().GiveUserControl();
            else
                m_server.QueueDocumentClose(document);
        }
    }
    // Given back even when the document is already gone. A queued document still counts in
    // CountDocuments, so the program does not end before it is closed.
    m_server.Unlock();
}

CDocumentBase* ComparisonObject::GetDocumentBase() const {
    return !m_released && m_server.IsDocumentAlive(m_document) ? m_document : nullptr;
}

CComparisonView* ComparisonObject::GetComparisonView() const {
    CDocumentBase* document = GetDocumentBase();
    return document == nullptr ? nullptr : dynamic_cast<CComparisonView*>(document->GetFirstView());
}

void ComparisonObject::HideAndTellClosed() {
    // Keeps this object alive until both signals are sent, even if hiding the window or the first
    // signal drops the other references.
    auto keep = shared_from_this();
    CMainFrame* frame = nullptr;
    // The window is hidden, not discarded; discarding is left to the close queue after the
    // release.
    if (CComparisonWindow* window = m_server.FindWindow(GetDocumentBase(), &frame))
        frame->HideComparisonWindow(window);
    m_server.GetRegistry().Emit(*this, kEventsInterface, "Close", nullptr);
    m_server.GetRegistry().Emit(*this, kEventsInterface, "Closed", nullptr);
}

GVariant* ComparisonObject::CallCommonUi(const std::string& method, GVariant* parameters) {
    if (method == "GiveUserControl") {
        // Remembered for OnReleased, which then neither queues the document nor checks it for
        // edits.
        m_userControl = true;
        m_server.GetHost().GiveUserControl();
        return nullptr;
    }
    if (method == "Close") {
        // Handled ahead of the view check, so closing a comparison that is already gone succeeds
        // quietly.
        if (CDocumentBase* document = GetDocumentBase())
            CloseWindow(*document);
        return nullptr;
    }
    // Deactivating is accepted and does nothing, even when there is no view.
    if (method == "SetActive" && !BoolArgument(parameters, 0))
        return nullptr;
    CComparisonView* view = GetComparisonView();
    if (view == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no view");
    CMainFrame* frame = nullptr;
    // m_document can be used directly here: a view was found, so GetDocumentBase has just
    // confirmed the document is alive.
    CComparisonWindow* window = m_server.FindWindow(m_document, &frame);
    if (frame == nullptr || window == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no window");
    bool hidden = frame->IsComparisonWindowHidden(window);
    // All three must hold: the frame is active, the window is not hidden, and the frame's active
    // view is this one.
    if (method == "GetActive")
        return g_variant_new("(b)", frame->IsActive() && !hidden && frame->GetActiveView() == view);
    if (method == "SetActive") {
        frame->Raise();
        // A hidden window stays hidden and only the frame is raised; SetVisible is what reveals
        // it.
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
        RestoreFrame(frame);
        if (!hidden)
            frame->ActivateComparisonWindow(window);
        return nullptr;
    }
    GVariant* reply = nullptr;
    // Tried last, so the names handled above take precedence over the frame's own members.
    if (CallFrameMember(frame, method, parameters, reply))
        return reply;
    throw AutomationError(E_NOTIMPL, "no such member");
}

// Nothing is stored here: reads and writes go straight to the host, so a change applies to the
// whole program and not to one comparison.
int AppPrinterOrientation::GetOrientation() {
    return m_host.GetPrinterOrientation();
}

void AppPrinterOrientation::SetOrientation(int orientation) {
    m_host.SetPrinterOrientation(orientation);
}

} // namespace ondrix::konfa::automation
