// A launcher's link to konfa on the session bus: starting it, calling its objects, hearing it leave.
#include "launchers/compareutil/KonfaClient.h"

#include "automation/AutomationErrors.h"

#include <gio/gio.h>
#include <spawn.h>

#include <memory>
#include <utility>

// Connects a launcher to konfa over D-Bus, starting konfa when nothing owns its name, and turns
// failed calls into LauncherError. Start must succeed first: it opens the connection and records
// konfa's unique name, to which later calls are addressed. Calls then go three ways: blocking
// (Call and its typed wrappers), one-way (Send), or begun now and finished later through a
// PendingCall. Pending answers arrive in a private main context that runs only inside Finish,
// FinishServes and the destructor, so waiting for them does not dispatch sources of the default
// context.
extern char** environ;

namespace compareutil {

namespace {

// Milliseconds: a call to konfa may take two minutes, while a freshly spawned konfa gets ten
// seconds to own its name.
constexpr int kCallTimeout = 120000;
constexpr int kStartTimeout = 10000;

// Takes ownership of the error, so the texts are copied out before it is freed. An error under
// konfa's own prefix keeps the code HresultFromError gives it; of the others only the listed bus
// names are remapped, for example UnknownMethod to E_NOINTERFACE. A local failure such as a
// timeout has no remote name and keeps the first code too.
[[noreturn]] void ThrowFrom(GError* error) {
    std::string message = error->message != nullptr ? error->message : "";
    gchar* remote = g_dbus_error_get_remote_error(error);
    std::string name = remote != nullptr ? remote : "";
    g_free(remote);
    g_error_free(error);
    HRESULT code = ondrix::konfa::automation::HresultFromError(name, message);
    if (name.empty() || name.rfind(ondrix::konfa::automation::kErrorPrefix, 0) != 0) {
        // The bus's own failures: konfa left, or the object or member is not there.
        if (name == "org.freedesktop.DBus.Error.UnknownInterface" ||
            name == "org.freedesktop.DBus.Error.UnknownMethod" ||
            name == "org.freedesktop.DBus.Error.UnknownObject")
            code = E_NOINTERFACE;
        else if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                 name == "org.freedesktop.DBus.Error.NameHasNoOwner")
            code = REGDB_E_CLASSNOTREG;
    }
    throw LauncherError(code, message);
}

} // namespace

// Once done is set, one of reply and error holds the outcome. The destructor frees whatever is
// still here, so code that takes either one out must leave null behind.
struct PendingCall {
    GVariant* reply = nullptr;
    GError* error = nullptr;
    bool done = false;

    PendingCall() = default;
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() {
        if (reply != nullptr)
            g_variant_unref(reply);
        if (error != nullptr)
            g_error_free(error);
    }
};

namespace {

// What a pending call's answer goes to: the call, kept alive until the answer came, and the client's count
// of calls still unanswered.
struct PendingAnswer {
    std::shared_ptr<PendingCall> call;
    // Points into the client, which therefore has to outlive every unanswered call; its destructor
    // waits for that.
    int* unanswered;
};

void OnPendingReply(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the object BeginOn allocated, so it is freed on return, along with this share of
    // the call.
    std::unique_ptr<PendingAnswer> answer(static_cast<PendingAnswer*>(data));
    PendingCall& call = *answer->call;
    call.reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call.error);
    call.done = true;
    --*answer->unanswered;
}

} // namespace

KonfaClient::~KonfaClient() {
    // Calls a failed step left unread are answered all the same (an error once konfa has left the bus):
    // their answers are taken, so nothing of them outlives the client.
    while (m_unanswered > 0)
        g_main_context_iteration(m_replies, TRUE);
    if (m_connection != nullptr) {
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    if (m_replies != nullptr)
        g_main_context_unref(m_replies);
}

// Besides answering, this records the unique name in m_owner. A failed query of any kind counts as
// no owner and leaves m_owner as it was.
bool KonfaClient::NameHasOwner() {
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", kKonfaBusName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        nullptr);
    if (reply == nullptr)
        return false;
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    // The text belongs to the reply, so it is copied before the reply is released.
    m_owner = owner;
    g_variant_unref(reply);
    return true;
}

// Runs a loop on the default context until the first of three events: the name appears, the child
// ends, or the timer fires. Only the first leads to success, and NameHasOwner must then confirm
// it, which also fills m_owner.
bool KonfaClient::WaitForName(int milliseconds, int child) {
    struct Waiting {
        GMainLoop* loop;
        bool appeared = false;
    } waiting{g_main_loop_new(nullptr, FALSE)};
    // A konfa that ends before it owns the name will not own it: no need to wait out the time.
    guint childWatch = g_child_watch_add(
        child, [](GPid, gint, gpointer data) { g_main_loop_quit(static_cast<Waiting*>(data)->loop); },
        &waiting);
    // The watcher also reports a name that is already owned, so a konfa that was quicker than this
    // line is not missed.
    guint watch = g_bus_watch_name_on_connection(
        m_connection, kKonfaBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            auto* state = static_cast<Waiting*>(data);
            state->appeared = true;
            g_main_loop_quit(state->loop);
        },
        nullptr, &waiting, nullptr);
    guint timer = g_timeout_add(
        static_cast<guint>(milliseconds),
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<Waiting*>(data)->loop);
            return G_SOURCE_REMOVE;
        },
        &waiting);
    g_main_loop_run(waiting.loop);
    // The source that fired may already be gone, hence the lookup by id. Those left must be
    // destroyed because their callbacks point at `waiting` on this stack frame.
    for (guint id : {timer, childWatch})
        if (GSource* source = g_main_context_find_source_by_id(nullptr, id))
            g_source_destroy(source);
    g_bus_unwatch_name(watch);
    g_main_loop_unref(waiting.loop);
    return waiting.appeared && NameHasOwner();
}

// Tries the cheapest way first: a running konfa, then bus activation, then spawning the program.
// It can be called again, since an open connection is reused.
HRESULT KonfaClient::Start() {
    if (m_connection == nullptr) {
        GError* error = nullptr;
        m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (m_connection == nullptr) {
            g_error_free(error);
            return REGDB_E_CLASSNOTREG;
        }
        // A shared bus connection by default ends the process when the bus goes away; here the
        // launcher stays alive to report the failure.
        g_dbus_connection_set_exit_on_close(m_connection, FALSE);
    }
    if (NameHasOwner())
        return S_OK;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "StartServiceByName", g_variant_new("(su)", kKonfaBusName, 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
    // Even a successful activation counts only if the name has an owner now; otherwise the spawn
    // below is tried.
    if (reply != nullptr) {
        g_variant_unref(reply);
        if (NameHasOwner())
            return S_OK;
    } else {
        g_error_free(error);
    }
    // Not activatable: konfa from the installation folder, started without a shell.
    std::string program = InstallationFolder() + "/konfa";
    char* arguments[] = {program.data(), const_cast<char*>("-Embedding"), nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself, so anything but 0 is a failure.
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return REGDB_E_CLASSNOTREG;
    return WaitForName(kStartTimeout, child) ? S_OK : REGDB_E_CLASSNOTREG;
}

// Blocks until the answer or the timeout. No reply type is demanded, so callers check the shape
// before unpacking. Addressing the unique name keeps a conversation with the konfa it began with:
// if that one leaves, calls fail instead of reaching a later owner of the name.
GVariant* KonfaClient::Call(const std::string& path, const std::string& interfaceName,
                            const std::string& method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, m_owner.empty() ? kKonfaBusName : m_owner.c_str(), path.c_str(),
        (kInterfacePrefix + interfaceName).c_str(), method.c_str(), parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeout, nullptr, &error);
    if (reply == nullptr)
        ThrowFrom(error);
    return reply;
}

// Does nothing before a connection exists, and a failure is not reported to the caller. The
// message is only queued here, so a launcher about to exit needs Flush or the destructor's flush.
void KonfaClient::Send(const std::string& path, const std::string& interfaceName, const std::string& method) {
    if (m_connection == nullptr)
        return;
    GDBusMessage* message =
        g_dbus_message_new_method_call(m_owner.empty() ? kKonfaBusName : m_owner.c_str(), path.c_str(),
                                       (kInterfacePrefix + interfaceName).c_str(), method.c_str());
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_connection_send_message(m_connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(message);
}

void KonfaClient::Flush() {
    if (m_connection != nullptr)
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
}

// Only the reply is dropped; a failed call still throws.
void KonfaClient::CallIgnoringReply(const std::string& path, const std::string& interfaceName,
                                    const std::string& method, GVariant* parameters) {
    g_variant_unref(Call(path, interfaceName, method, parameters));
}

// A reply of another shape than a single boolean reads as false, while a failed call throws.
bool KonfaClient::CallBoolean(const std::string& path, const std::string& interfaceName,
                              const std::string& method) {
    GVariant* reply = Call(path, interfaceName, method);
    // g_variant_get writes a gboolean, which is an int, so a bool here would be overrun.
    gboolean value = FALSE;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)")))
        g_variant_get(reply, "(b)", &value);
    g_variant_unref(reply);
    return value != FALSE;
}

std::string KonfaClient::CallPath(const std::string& path, const std::string& interfaceName,
                                  const std::string& method, GVariant* parameters) {
    GVariant* reply = Call(path, interfaceName, method, parameters);
    std::string result;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(o)"))) {
        const char* text = nullptr;
        g_variant_get(reply, "(&o)", &text);
        result = text;
    }
    g_variant_unref(reply);
    // A valid object path is at least "/", so an empty result can only mean that the reply was not
    // a single path.
    if (result.empty())
        throw LauncherError(E_POINTER, "no object was returned");
    return result;
}

bool KonfaClient::HasInterface(const std::string& path, const std::string& interfaceName) {
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, m_owner.empty() ? kKonfaBusName : m_owner.c_str(), path.c_str(),
        "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeout, nullptr, nullptr);
    if (reply == nullptr)
        return false;
    const char* xml = nullptr;
    g_variant_get(reply, "(&s)", &xml);
    // The quotes make the match cover the whole name: a search for interface Foo does not accept
    // Foo2.
    std::string wanted = "\"" + std::string(kInterfacePrefix) + interfaceName + "\"";
    bool found = std::string(xml).find(wanted) != std::string::npos;
    g_variant_unref(reply);
    return found;
}

std::shared_ptr<PendingCall> KonfaClient::Begin(const std::string& path, const std::string& interfaceName,
                                                const std::string& method, GVariant* parameters) {
    return BeginOn(path, kInterfacePrefix + interfaceName, method, parameters);
}

std::shared_ptr<PendingCall> KonfaClient::BeginOn(const std::string& path, const std::string& interfaceName,
                                                  const std::string& method, GVariant* parameters) {
    auto call = std::make_shared<PendingCall>();
    // Without a connection the caller still gets a call, already done and carrying an error, so
    // the failure surfaces in Finish like any other.
    if (m_connection == nullptr) {
        if (parameters != nullptr)
            g_variant_unref(g_variant_ref_sink(parameters));
        call->error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, "not connected to the bus");
        call->done = true;
        return call;
    }
    if (m_replies == nullptr)
        m_replies = g_main_context_new();
    // The answer is dispatched in the context that is the thread's default when the call is made.
    g_main_context_push_thread_default(m_replies);
    g_dbus_connection_call(m_connection, m_owner.empty() ? kKonfaBusName : m_owner.c_str(), path.c_str(),
                           interfaceName.c_str(), method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                           kCallTimeout, nullptr, &OnPendingReply, new PendingAnswer{call, &m_unanswered});
    // Counting after the call is in time, because the answer is dispatched only when m_replies is
    // iterated, not while the call is being made.
    ++m_unanswered;
    g_main_context_pop_thread_default(m_replies);
    return call;
}

// Iterating may also complete other pending calls; each answer lands in its own PendingCall, so
// calls can be finished in any order. Take an answer only once: afterwards done stays true but
// reply and error are both null.
GVariant* KonfaClient::Finish(PendingCall& call) {
    while (!call.done)
        g_main_context_iteration(m_replies, TRUE);
    if (call.reply == nullptr) {
        GError* error = call.error;
        // ThrowFrom frees the error, so the call must let go of it or its destructor would free it
        // again.
        call.error = nullptr;
        ThrowFrom(error);
    }
    return std::exchange(call.reply, nullptr);
}

void KonfaClient::FinishIgnoringReply(PendingCall& call) {
    g_variant_unref(Finish(call));
}

std::shared_ptr<PendingCall> KonfaClient::BeginIntrospection(const std::string& path) {
    return BeginOn(path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr);
}

// Unlike Finish, this leaves the reply in the call, so one introspection can be asked about
// several interfaces.
bool KonfaClient::FinishServes(PendingCall& introspection, const std::string& interfaceName) {
    while (!introspection.done)
        g_main_context_iteration(m_replies, TRUE);
    if (introspection.reply == nullptr || !g_variant_is_of_type(introspection.reply, G_VARIANT_TYPE("(s)")))
        return false;
    const char* xml = nullptr;
    g_variant_get(introspection.reply, "(&s)", &xml);
    std::string wanted = "\"" + std::string(kInterfacePrefix) + interfaceName + "\"";
    return std::string(xml).find(wanted) != std::string::npos;
}

// D-Bus strings must be UTF-8, but Linux file names may hold any bytes. An é stored as C3 A9
// passes and gives a string; stored as the lone byte E9 before an ASCII letter it fails and gives
// a byte array. The result is floating, so the call it is passed to takes it over.
GVariant* PathVariant(const std::string& path) {
    if (g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr))
        return g_variant_new_string(path.c_str());
    return g_variant_new_bytestring(path.c_str());
}

// Start appends "/konfa" to this to find the program it spawns.
std::string InstallationFolder() {
    return KONFA_LAUNCHER_PROGRAM_FOLDER;
}

} // namespace compareutil
