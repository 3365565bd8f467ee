// konfa's automation server: the class objects on the session bus and the program's lifetime under them.
#pragma once

#include "automation/AutomationHost.h"
#include "automation/ObjectRegistry.h"
#include "ui/framework/ApplicationServices.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The class objects (CreateApplication) at kRootPath; the lock count that objects and comparison
// documents hold; the queue of documents whose objects were let go, closed at the next idle pass; and
// the end of a program started for a client once nothing holds it (at once when the count returns to
// zero, or after kIdleEnd when no client ever came).

namespace ondrix::konfa {
class CDocument;
class CMainFrame;
class CComparisonWindow;
} // namespace ondrix::konfa

namespace ondrix::konfa::automation {

// How long a program started for a client waits for one.
inline constexpr std::chrono::seconds kIdleEnd{30};

class AutomationServer : public IdleHandler {
public:
    AutomationServer(IAutomationHost& host, GDBusConnection* connection);
    ~AutomationServer() override;

    // Start-up has finished: the main window exists and calls may be served.
    void OnProgramStarted();

    // IdleHandler: the close queue at idle, the end of the program on the 50 ms timer.
    bool OnIdle() override;
    bool OnTimer() override;

    IAutomationHost& GetHost() { return m_host; }
    ObjectRegistry& GetRegistry() { return *m_registry; }

    void Lock();
    void Unlock();
    int GetLockCount() const { return m_locks; }

    // Closed at the next idle pass (and before a new comparison window opens), without a question.
    void QueueDocumentClose(CDocument* document);
    void CloseQueuedDocuments();
    // Whether the document still exists (in a template's list).
    bool IsDocumentAlive(const CDocument* document) const;
    size_t CountDocuments() const;
    // The main frame and window that show the document (listed or hidden), or nulls.
    CComparisonWindow* FindWindow(CDocument* document, CMainFrame** frame = nullptr) const;

    // Closes every comparison the ordinary way (asking about edits while in user control, closing
    // without a question otherwise) and then ends the program; false when the user kept a window.
    bool CloseProgram();

private:
    void EndWhenUnheld();

    IAutomationHost& m_host;
    std::unique_ptr<ObjectRegistry> m_registry;
    std::vector<CDocument*> m_closeQueue;
    int m_locks = 0;
    bool m_everLocked = false;
    bool m_started = false;
    bool m_ending = false;
    std::chrono::steady_clock::time_point m_startTime;
};

// An object that holds one lock on the program from its creation until its client lets it go.
class LockingObject : public AutomationObject {
public:
    explicit LockingObject(AutomationServer& server) : m_server(server) { m_server.Lock(); }
    ~LockingObject() override {
        if (m_locked)
            m_server.Unlock();
    }
    void OnReleased() override {
        if (m_locked)
            m_server.Unlock();
        m_locked = false;
    }

protected:
    AutomationServer& m_server;

private:
    bool m_locked = true;
};

} // namespace ondrix::konfa::automation
