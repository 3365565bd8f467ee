// konfa's service on the session bus.
#include "app/InstanceService.h"

#include "automation/AutomationErrors.h"
#include "automation/PathArguments.h"
#include "platform/Utf.h"

#include <gio/gio.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

namespace ondrix::konfa {

namespace {

const char* kIntrospection = "<node>"
                             "  <interface name='com.ondrix.konfa.Instance'>"
                             "    <method name='Open'>"
                             "      <arg type='aay' name='arguments' direction='in'/>"
                             "      <arg type='b' name='done' direction='out'/>"
                             "      <arg type='s' name='message' direction='out'/>"
                             "    </method>"
                             "    <signal name='SettingsChanged'>"
                             "      <arg type='u' name='flags'/>"
                             "    </signal>"
                             "  </interface>"
                             "</node>";

// The broadcasts the bus hands this instance.
const char* kBroadcastMatch =
    "type='signal',interface='com.ondrix.konfa.Instance',member='SettingsChanged',path='/com/ondrix/konfa'";

// How long a later instance waits for the first one to carry out its command line.
constexpr int kForwardTimeoutMs = 60000;

// Whether the sender of a call or a signal runs as this process's user: a bus whose policy admits other
// users must not let them open files in this instance or make it read its settings again.
bool IsSenderOurUser(GDBusConnection* connection, const char* sender) {
    if (sender == nullptr)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixUser",
                                                  g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (reply == nullptr)
        return false;
    guint32 uid = 0;
    g_variant_get(reply, "(u)", &uid);
    g_variant_unref(reply);
    return uid == static_cast<guint32>(getuid());
}

constexpr HRESULT kNameTooLong = static_cast<HRESULT>(0x800700CEu);      // ERROR_FILENAME_EXCED_RANGE
constexpr HRESULT kTooManyArguments = static_cast<HRESULT>(0x800700A0u); // ERROR_BAD_ARGUMENTS

// Why the forwarded command line (the call's aay) cannot be one, told before anything is converted or
// opened: more arguments than any command line of the program has, or an argument no file system takes as
// a path (longer than PATH_MAX allows, or a name in it longer than NAME_MAX). Empty when it keeps within.
std::pair<HRESULT, std::string> ForwardedArgumentsBeyondLimits(GVariant* arguments) {
    const gsize count = g_variant_n_children(arguments);
    if (count > kMaxForwardedArguments)
        return {kTooManyArguments, "a command line of " + std::to_string(count) +
                                       " arguments is more than the program takes (" +
                                       std::to_string(kMaxForwardedArguments) + ")"};
    for (gsize i = 0; i < count; ++i) {
        GVariant* argument = g_variant_get_child_value(arguments, i);
        // The bytes without the terminating NUL of a byte string; the length is looked at first, so a
        // huge argument is refused without reading it.
        gsize length = g_variant_get_size(argument);
        const char* data = length != 0 ? static_cast<const char*>(g_variant_get_data(argument)) : nullptr;
        if (data != nullptr && data[length - 1] == '\0')
            --length;
        std::string reason =
            automation::PathBeyondLimits(std::string_view(data != nullptr ? data : "", length));
        g_variant_unref(argument);
        if (!reason.empty())
            return {kNameTooLong, "argument " + std::to_string(i + 1) + ": " + reason};
    }
    return {S_OK, std::string()};
}

} // namespace

struct InstanceService::Listener {
    GMainContext* context = nullptr; // the thread's that started the service
    SettingsHandler settings;        // called on that thread only
    ~Listener() {
        if (context != nullptr)
            g_main_context_unref(context);
    }
};

// A broadcast whose sender the bus is asked about.
struct InstanceService::PendingBroadcast {
    std::weak_ptr<Listener> listener;
    uint32_t flags = 0;
};

InstanceService::~InstanceService() {
    if (m_connection == nullptr)
        return;
    if (m_filterId != 0) {
        g_dbus_connection_remove_filter(m_connection, m_filterId);
        g_dbus_connection_call(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "RemoveMatch", g_variant_new("(s)", kBroadcastMatch),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    m_listener.reset();
    if (m_objectId != 0)
        g_dbus_connection_unregister_object(m_connection, m_objectId);
    g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    g_object_unref(m_connection);
}

InstanceService::Role InstanceService::Start(OpenHandler open, SettingsHandler settings) {
    m_open = std::move(open);
    m_listener = std::make_shared<Listener>();
    m_listener->context = g_main_context_ref_thread_default();
    m_listener->settings = std::move(settings);
    GError* error = nullptr;
    m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (m_connection == nullptr) {
        fprintf(stderr, "konfa: no session bus (%s); running on its own\n", error ? error->message : "");
        g_clear_error(&error);
        return Role::NoBus;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        reinterpret_cast<GDBusInterfaceMethodCallFunc>(&InstanceService::OnMethodCall), nullptr, nullptr, {}};
    m_objectId = g_dbus_connection_register_object(m_connection, kServicePath, node->interfaces[0], &vtable,
                                                   this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The broadcasts reach the instance through the bus: without a match rule the bus sends none.
    g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "AddMatch", g_variant_new("(s)", kBroadcastMatch),
                                nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    m_filterId = g_dbus_connection_add_filter(
        m_connection, reinterpret_cast<GDBusMessageFilterFunction>(&InstanceService::OnIncoming),
        new std::weak_ptr<Listener>(m_listener),
        [](void* listener) { delete static_cast<std::weak_ptr<Listener>*>(listener); });

    if (exportBeside)
        exportBeside(m_connection);

    // Ask for the name without queueing: 1 means this instance owns it now.
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kServiceName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr, &error);
    if (reply == nullptr) {
        fprintf(stderr, "konfa: the session bus refused the name (%s)\n", error ? error->message : "");
        g_clear_error(&error);
        return Role::NoBus;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result == 1 || result == 4)
        return Role::First;
    // Another instance serves: this one does not.
    g_dbus_connection_unregister_object(m_connection, m_objectId);
    m_objectId = 0;
    return Role::Other;
}

bool InstanceService::ForwardToFirstInstance(const std::vector<std::u16string>& arguments,
                                             std::u16string& message) {
    if (m_connection == nullptr) {
        message = u"No session bus.";
        return false;
    }
    // Byte strings: a file name need not be UTF-8, and the bus takes no other text in a string.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("aay"));
    for (const auto& argument : arguments)
        g_variant_builder_add_value(&builder,
                                    g_variant_new_bytestring(platform::Utf16ToUtf8(argument).c_str()));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, kServiceName, kServicePath, kServiceInterface, "Open", g_variant_new("(aay)", &builder),
        G_VARIANT_TYPE("(bs)"), G_DBUS_CALL_FLAGS_NONE, kForwardTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        // The first instance's refusal in its own words, without the bus's name for the error.
        if (error != nullptr)
            g_dbus_error_strip_remote_error(error);
        message = platform::Utf8ToUtf16(error ? error->message : "no answer");
        g_clear_error(&error);
        return false;
    }
    gboolean done = FALSE;
    const char* text = nullptr;
    g_variant_get(reply, "(b&s)", &done, &text);
    message = platform::Utf8ToUtf16(text ? text : "");
    g_variant_unref(reply);
    return done != FALSE;
}

bool InstanceService::ConnectOnly() {
    GError* error = nullptr;
    m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (m_connection == nullptr) {
        fprintf(stderr, "konfa: no session bus (%s)\n", error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    return true;
}

void InstanceService::BroadcastSettingsChanged(uint32_t changeFlags) {
    if (m_connection == nullptr)
        return;
    g_dbus_connection_emit_signal(m_connection, nullptr, kServicePath, kServiceInterface, "SettingsChanged",
                                  g_variant_new("(u)", changeFlags), nullptr);
    g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    if (m_objectId != 0)
        return;
    // A later instance ends soon after: it waits for the first one's answer to a ping, which leaves the
    // first instance after its question to the bus about the broadcast's sender, so the bus is asked
    // while this instance is still there to be named.
    GVariant* answer = g_dbus_connection_call_sync(m_connection, kServiceName, kServicePath,
                                                   "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, nullptr);
    if (answer != nullptr)
        g_variant_unref(answer);
}

void InstanceService::OnMethodCall(GDBusConnection* connection, const char* sender, const char*, const char*,
                                   const char* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, void* self) {
    auto* service = static_cast<InstanceService*>(self);
    if (!IsSenderOurUser(connection, sender)) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.ondrix.konfa.Error.E_ACCESSDENIED",
                                                   "0x80070005: the caller is another user");
        return;
    }
    if (g_strcmp0(method, "Open") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   method);
        return;
    }
    GVariant* given = g_variant_get_child_value(parameters, 0);
    auto [code, reason] = ForwardedArgumentsBeyondLimits(given);
    g_variant_unref(given);
    if (!reason.empty()) {
        g_dbus_method_invocation_return_dbus_error(invocation, automation::ErrorNameFor(code).c_str(),
                                                   automation::ErrorMessageFor(code, reason).c_str());
        return;
    }
    std::vector<std::u16string> arguments;
    GVariantIter* iter = nullptr;
    const char* argument = nullptr;
    g_variant_get(parameters, "(aay)", &iter);
    while (g_variant_iter_next(iter, "^&ay", &argument))
        arguments.push_back(platform::Utf8ToUtf16(argument));
    g_variant_iter_free(iter);
    std::u16string message;
    bool done = service->m_open && service->m_open(arguments, message);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(bs)", done ? TRUE : FALSE, platform::Utf16ToUtf8(message).c_str()));
}

GDBusMessage* InstanceService::OnIncoming(GDBusConnection* connection, GDBusMessage* message, int incoming,
                                          void* listener) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL ||
        g_strcmp0(g_dbus_message_get_member(message), "SettingsChanged") != 0 ||
        g_strcmp0(g_dbus_message_get_interface(message), kServiceInterface) != 0 ||
        g_strcmp0(g_dbus_message_get_path(message), kServicePath) != 0)
        return message;
    GVariant* body = g_dbus_message_get_body(message);
    const char* sender = g_dbus_message_get_sender(message);
    // An instance's own broadcast is not news to it.
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")) || sender == nullptr ||
        g_strcmp0(sender, g_dbus_connection_get_unique_name(connection)) == 0)
        return message;
    // Anyone on a bus that admits other users may send the signal: only this user's broadcasts are obeyed,
    // as only this user's calls are served. The bus can name the sender's user only while the sender is
    // connected, so it is asked here, on the bus's thread, as the broadcast arrives.
    auto* pending = new PendingBroadcast{*static_cast<std::weak_ptr<Listener>*>(listener), 0};
    g_variant_get(body, "(u)", &pending->flags);
    g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixUser", g_variant_new("(s)", sender),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                           &InstanceService::OnSenderUser, pending);
    return message;
}

void InstanceService::OnSenderUser(GObject* source, GAsyncResult* result, void* data) {
    std::unique_ptr<PendingBroadcast> pending(static_cast<PendingBroadcast*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply == nullptr)
        return; // the sender is gone, or the bus would not say: nobody can tell whose it was
    guint32 uid = 0;
    g_variant_get(reply, "(u)", &uid);
    g_variant_unref(reply);
    std::shared_ptr<Listener> listener = pending->listener.lock();
    if (!listener || uid != static_cast<guint32>(getuid()))
        return;
    g_main_context_invoke_full(
        listener->context, G_PRIORITY_DEFAULT,
        [](void* data) -> gboolean {
            auto* broadcast = static_cast<PendingBroadcast*>(data);
            if (std::shared_ptr<Listener> listener = broadcast->listener.lock())
                if (listener->settings)
                    listener->settings(broadcast->flags);
            return G_SOURCE_REMOVE;
        },
        pending.release(), [](void* data) { delete static_cast<PendingBroadcast*>(data); });
}

} // namespace ondrix::konfa
