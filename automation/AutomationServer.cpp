// konfa's automation server: the class objects on the session bus and the program's lifetime under them.
#include "automation/AutomationServer.h"

#include "automation/ApplicationObject.h"
#include "automation/AutomationErrors.h"
#include "automation/FiltersObject.h"
#include "automation/InterfaceDescriptions.h"
#include "documents/DocumentBase.h"
#include "ui/mainframe/MainFrame.h"

#include <gio/gio.h>

#include <algorithm>

namespace ondrix::konfa::automation {

namespace {

// Hands out automation objects through the registry and ends a program started for a client once
// nothing holds it. Two things hold it: the lock count, and the documents found in the templates
// listed here. Released documents wait in a queue that the idle and timer passes drain, and the
// timer pass then checks whether the program may end. OnProgramStarted has to run first, since it
// registers the timer client and makes the registry ready.
const char16_t* const kComparisonTypeNames[] = {u"Konfa.FileComparison", u"Konfa.FolderComparison",
                                                u"Konfa.ImageComparison", u"Konfa.BinaryComparison"};

// The class objects: every client creates its own application object here.
class ClassObjects : public AutomationObject {
public:
    explicit ClassObjects(AutomationServer& server) : m_server(server) {}
    std::vector<std::string> GetInterfaces() const override { return {"com.ondrix.Konfa70.ClassObjects"}; }
    // The method name alone picks the object. Each call makes a new one and exports it under the
    // caller's sender, so clients do not share objects.
    GVariant* Call(const std::string&, const std::string& method, GVariant*, CallContext& context) override {
        if (method == "CreateApplication") {
            auto application = std::make_shared<ApplicationObject>(m_server);
            std::string path = m_server.GetRegistry().Export(application, context.sender);
            return g_variant_new("(o)", path.c_str());
        }
        std::shared_ptr<AutomationObject> object;
        if (method == "CreateFilter")
            object = std::make_shared<FilterObject>(m_server);
        else if (method == "CreateFilterPattern")
            object = std::make_shared<FilterPatternObject>(m_server);
        else if (method == "CreateRegularExpression")
            object = std::make_shared<RegularExpressionObject>(m_server);
        else
            throw AutomationError(E_NOTIMPL, "no such member");
        return g_variant_new("(o)", m_server.GetRegistry().Export(object, context.sender).c_str());
    }

private:
    AutomationServer& m_server;
};

} // namespace

AutomationServer::AutomationServer(IAutomationHost& host, GDBusConnection* connection)
    : m_host(host), m_startTime(std::chrono::steady_clock::now()) {
    m_registry = std::make_unique<ObjectRegistry>(connection, InterfaceDescriptions());
    m_registry->Export(std::make_shared<ClassObjects>(*this), std::string(), kRootPath);
}

AutomationServer::~AutomationServer() {
    m_host.RemoveTimerClient(this);
    // Set before the registry goes, so that an object released during the teardown no longer
    // queues its document. The registry is reset by hand because members are destroyed in reverse
    // order: otherwise m_closeQueue would be gone before the objects that may still use it.
    m_ending = true;
    m_registry.reset();
}

void AutomationServer::OnProgramStarted() {
    m_started = true;
    // The wait for a first client counts from here, not from construction, so a slow start-up does
    // not use it up.
    m_startTime = std::chrono::steady_clock::now();
    m_host.AddTimerClient(this);
    m_registry->SetReady();
}

void AutomationServer::Lock() {
    ++m_locks;
    // Stays true after the locks are gone; from then on EndWhenUnheld skips the kIdleEnd wait.
    m_everLocked = true;
}

void AutomationServer::Unlock() {
    // Held at zero, so a surplus Unlock cannot cancel out a later Lock.
    m_locks = std::max(0, m_locks - 1);
}

// The pointer is only compared, not followed, so it may belong to a document that has already been
// destroyed.
bool AutomationServer::IsDocumentAlive(const CDocument* document) const {
    if (document == nullptr)
        return false;
    for (const char16_t* name : kComparisonTypeNames)
        if (CKonfaDocTemplate* docTemplate = m_host.FindDocTemplateByTypeName(name)) {
            const auto& documents = docTemplate->GetDocuments();
            if (std::find(documents.begin(), documents.end(), document) != documents.end())
                return true;
        }
    return false;
}

size_t AutomationServer::CountDocuments() const {
    size_t count = 0;
    for (const char16_t* name : kComparisonTypeNames)
        if (CKonfaDocTemplate* docTemplate = m_host.FindDocTemplateByTypeName(name))
            count += docTemplate->GetDocuments().size();
    return count;
}

CComparisonWindow* AutomationServer::FindWindow(CDocument* document, CMainFrame** frameOut) const {
    for (CMainFrame* frame : m_host.GetMainFrames())
        if (CComparisonWindow* window = frame->FindWindowOfDocument(document)) {
            if (frameOut != nullptr)
                *frameOut = frame;
            return window;
        }
    if (frameOut != nullptr)
        *frameOut = nullptr;
    return nullptr;
}

void AutomationServer::QueueDocumentClose(CDocument* document) {
    if (document != nullptr && !m_ending)
        m_closeQueue.push_back(document);
}

void AutomationServer::CloseQueuedDocuments() {
    // The queue is emptied before the loop: whatever is queued while these documents close waits
    // for the next pass and does not change the vector being walked.
    std::vector<CDocument*> queue;
    queue.swap(m_closeQueue);
    for (CDocument* document : queue) {
        // Checked right before each close, as the document may have gone since it was queued.
        if (!IsDocumentAlive(document))
            continue;
        CMainFrame* frame = nullptr;
        // A document with a window is closed through its frame; one without is closed directly.
        if (CComparisonWindow* window = FindWindow(document, &frame))
            frame->DiscardComparisonWindow(window);
        else
            document->OnCloseDocument();
    }
}

bool AutomationServer::OnIdle() {
    if (!m_closeQueue.empty())
        CloseQueuedDocuments();
    return false;
}

bool AutomationServer::OnTimer() {
    // Runs before the end check, because a document still waiting here counts in CountDocuments
    // and would hold the program for another tick.
    if (!m_closeQueue.empty())
        CloseQueuedDocuments();
    EndWhenUnheld();
    return false;
}

void AutomationServer::EndWhenUnheld() {
    if (!m_started || m_ending || m_host.IsInUserControl() || m_locks > 0 || CountDocuments() > 0)
        return;
    // With no lock ever taken, 12 seconds after start the program stays and after 30 it ends. Once
    // a client has come and gone, the first tick without locks and documents ends it.
    if (!m_everLocked && std::chrono::steady_clock::now() - m_startTime < kIdleEnd)
        return;
    // Once: the program is the user's again while it shuts down.
    m_ending = true;
    m_host.GiveUserControl();
    m_host.RequestEnd();
}

bool AutomationServer::CloseProgram() {
    // Read once before the loop, so every frame is treated the same way.
    bool asking = m_host.IsInUserControl();
    for (CMainFrame* frame : m_host.GetMainFrames()) {
        if (asking) {
            // Stopping here leaves m_ending false and the program running, but frames already
            // passed have had their windows closed.
            if (!frame->CloseAllComparisonWindows())
                return false;
        } else {
            for (CComparisonWindow* window : frame->GetWindowList())
                frame->DiscardComparisonWindow(window);
        }
    }
    m_ending = true;
    m_host.GiveUserControl();
    m_host.RequestEnd();
    return true;
}

} // namespace ondrix::konfa::automation
