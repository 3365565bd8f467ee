// A launcher's link to konfa on the session bus: starting it, calling its objects, hearing it leave.
#pragma once

#include "platform/Errors.h"

#include <memory>
#include <stdexcept>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GVariant GVariant;

namespace compareutil {

inline constexpr const char* kKonfaBusName = "com.ondrix.konfa";
inline constexpr const char* kKonfaRootPath = "/com/ondrix/konfa/Konfa70";
inline constexpr const char* kInterfacePrefix = "com.ondrix.Konfa70.";

// A failed call: the HRESULT konfa answered with (or one standing for the bus's own failure).
class LauncherError : public std::runtime_error {
public:
    LauncherError(HRESULT code, const std::string& text) : std::runtime_error(text), m_code(code) {}
    HRESULT code() const { return m_code; }

private:
    HRESULT m_code;
};

// A call sent without waiting for its answer; KonfaClient::Finish takes the answer.
struct PendingCall;

class KonfaClient {
public:
    KonfaClient() = default;
    ~KonfaClient();
    KonfaClient(const KonfaClient&) = delete;
    KonfaClient& operator=(const KonfaClient&) = delete;

    // Connects to the session bus and makes sure konfa owns its name: bus activation through its service
    // file, else konfa -Embedding started from the installation folder and awaited for at most 10 s.
    // REGDB_E_CLASSNOTREG when neither brings it up.
    HRESULT Start();
    GDBusConnection* GetConnection() const { return m_connection; }
    // konfa's unique name on the bus once started.
    const std::string& GetOwner() const { return m_owner; }

    // A call of konfa's object; `parameters` (floating or not) is consumed. The reply, to be unreffed, or
    // LauncherError.
    GVariant* Call(const std::string& path, const std::string& interfaceName, const std::string& method,
                   GVariant* parameters = nullptr);
    // The same with the reply dropped.
    // Sends a call whose answer nobody waits for (in order with every other call of the connection);
    // Flush makes sure all sent calls have left.
    void Send(const std::string& path, const std::string& interfaceName, const std::string& method);
    void Flush();
    void CallIgnoringReply(const std::string& path, const std::string& interfaceName,
                           const std::string& method, GVariant* parameters = nullptr);
    bool CallBoolean(const std::string& path, const std::string& interfaceName, const std::string& method);
    std::string CallPath(const std::string& path, const std::string& interfaceName, const std::string& method,
                         GVariant* parameters = nullptr);
    // True when the object at `path` serves the interface (asked by introspection).
    bool HasInterface(const std::string& path, const std::string& interfaceName);

    // Sends a call and returns at once, so that the calls that follow travel with it and konfa answers
    // them together; calls leave in the order they are made, pending or not. `parameters` is consumed.
    std::shared_ptr<PendingCall> Begin(const std::string& path, const std::string& interfaceName,
                                       const std::string& method, GVariant* parameters = nullptr);
    // The same as an introspection of the object at `path`.
    std::shared_ptr<PendingCall> BeginIntrospection(const std::string& path);
    // Waits for the call's answer: the reply, to be unreffed, or LauncherError, as Call.
    GVariant* Finish(PendingCall& call);
    void FinishIgnoringReply(PendingCall& call);
    // Whether an introspection's answer names the interface; false when the introspection failed.
    bool FinishServes(PendingCall& introspection, const std::string& interfaceName);

private:
    // Begin with the interface's full name.
    std::shared_ptr<PendingCall> BeginOn(const std::string& path, const std::string& interfaceName,
                                         const std::string& method, GVariant* parameters);
    bool NameHasOwner();
    // Until konfa owns its name, the started `child` ends or the time is out.
    bool WaitForName(int milliseconds, int child);
    GDBusConnection* m_connection = nullptr;
    std::string m_owner;
    // Where the answers of pending calls are dispatched: apart from the default context, whose loop
    // hears konfa's signals only once the conversation waits for them.
    GMainContext* m_replies = nullptr;
    int m_unanswered = 0;
};

// A path as konfa reads it: a string when it is UTF-8, else the bytes as they are.
GVariant* PathVariant(const std::string& path);

// The installation folder fixed when the launchers were built.
std::string InstallationFolder();

} // namespace compareutil
