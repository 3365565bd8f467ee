// The automation objects on the session bus: their paths, their creators and the calls that reach them.
#include "automation/ObjectRegistry.h"

#include "automation/AutomationErrors.h"
#include "automation/PathArguments.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>

namespace ondrix::konfa::automation {

namespace {

// GDBus calls back through this table for the objects Export registers, and self is the registry
// pointer given there. The unary plus turns the captureless lambda into a plain function pointer,
// which the cast needs.
const GDBusInterfaceVTable kVtable = {
    reinterpret_cast<GDBusInterfaceMethodCallFunc>(
        +[](GDBusConnection* connection, const char* sender, const char* path, const char* interfaceName,
            const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, void* self) {
            ObjectRegistry::OnMethodCallEntry(connection, sender, path, interfaceName, method, parameters,
                                              invocation, self);
        }),
    nullptr,
    nullptr,
    {}};

// Returning an error completes the invocation and uses up the reference that came with the call,
// so an invocation must be answered exactly once.
void ReturnError(GDBusMethodInvocation* invocation, HRESULT code, const std::string& text) {
    g_dbus_method_invocation_return_dbus_error(invocation, ErrorNameFor(code).c_str(),
                                               ErrorMessageFor(code, text).c_str());
}

} // namespace

ObjectRegistry::ObjectRegistry(GDBusConnection* connection, const std::vector<const char*>& introspection)
    : m_connection(connection), m_allowedUser(static_cast<unsigned>(getuid())) {
    g_object_ref(m_connection);
    // A description that cannot be parsed is reported and skipped, and the rest still load.
    // FindInterface then does not know its interfaces, and Export leaves them out.
    for (const char* xml : introspection) {
        GError* error = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
        if (node == nullptr) {
            fprintf(stderr, "konfa: an automation interface description is broken (%s)\n",
                    error ? error->message : "");
            g_clear_error(&error);
            continue;
        }
        m_nodes.push_back(node);
    }
    // Watches the owner changes of all names; OnNameOwnerChanged picks out the ones that matter.
    // The callback gets a bare this pointer, so the destructor has to unsubscribe.
    m_nameWatch = g_dbus_connection_signal_subscribe(
        m_connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        reinterpret_cast<GDBusSignalCallback>(&ObjectRegistry::OnNameOwnerChanged), this, nullptr);
}

void ObjectRegistry::SetReady() {
    // The flag is set before the replay, or Dispatch would queue the calls again. Swapping into a
    // local list leaves m_waiting empty while the calls run. The two unrefs below give back the
    // references Dispatch took when it queued the call; the reply uses up the invocation's other
    // one.
    m_ready = true;
    std::vector<WaitingCall> waiting;
    waiting.swap(m_waiting);
    for (auto& call : waiting) {
        Dispatch(call.sender.c_str(), call.path.c_str(), call.interfaceName.c_str(), call.method.c_str(),
                 call.parameters, call.invocation);
        g_variant_unref(call.parameters);
        g_object_unref(call.invocation);
    }
}

ObjectRegistry::~ObjectRegistry() {
    // Calls still queued get an error, so their senders do not wait for a timeout.
    for (auto& call : m_waiting) {
        ReturnError(call.invocation, E_UNEXPECTED, "the program is ending");
        g_variant_unref(call.parameters);
        g_object_unref(call.invocation);
    }
    m_waiting.clear();
    if (m_nameWatch != 0)
        g_dbus_connection_signal_unsubscribe(m_connection, m_nameWatch);
    // The registrations carry a bare pointer to this registry, so they are withdrawn before it
    // goes.
    for (auto& [path, object] : m_objects)
        for (unsigned id : object->m_registrations)
            g_dbus_connection_unregister_object(m_connection, id);
    m_objects.clear();
    for (GDBusNodeInfo* node : m_nodes)
        g_dbus_node_info_unref(node);
    g_object_unref(m_connection);
}

GDBusInterfaceInfo* ObjectRegistry::FindInterface(const std::string& name) const {
    for (GDBusNodeInfo* node : m_nodes)
        if (GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node, name.c_str()))
            return info;
    return nullptr;
}

// An empty owner means an object that belongs to no single client: kObjectInterface is not added
// for it, and Emit sends nothing. Without a given path a running number makes one, so a counter at
// 7 gives a path ending in /7 and the next object gets /8. An interface that cannot be registered
// is reported and left out while the others are still served.
std::string ObjectRegistry::Export(const std::shared_ptr<AutomationObject>& object, const std::string& owner,
                                   const std::string& path) {
    object->m_owner = owner;
    object->m_path = path.empty() ? std::string(kObjectsPath) + "/" + std::to_string(m_nextObject++) : path;
    object->m_registry = this;
    std::vector<std::string> interfaces = object->GetInterfaces();
    if (!owner.empty())
        interfaces.insert(interfaces.begin(), kObjectInterface);
    for (const auto& name : interfaces) {
        GDBusInterfaceInfo* info = FindInterface(name);
        if (info == nullptr) {
            fprintf(stderr, "konfa: no description of the automation interface %s\n", name.c_str());
            continue;
        }
        GError* error = nullptr;
        unsigned id = g_dbus_connection_register_object(m_connection, object->m_path.c_str(), info, &kVtable,
                                                        this, nullptr, &error);
        if (id == 0) {
            fprintf(stderr, "konfa: %s could not be served (%s)\n", name.c_str(),
                    error ? error->message : "");
            g_clear_error(&error);
            continue;
        }
        object->m_registrations.push_back(id);
    }
    m_objects[object->m_path] = object;
    return object->m_path;
}

void ObjectRegistry::Release(const std::string& path) {
    auto it = m_objects.find(path);
    if (it == m_objects.end())
        return;
    // This pointer keeps the object alive after the erase until OnReleased has returned. As the
    // map entry goes first, a nested Release of the same path finds nothing.
    std::shared_ptr<AutomationObject> object = it->second;
    m_objects.erase(it);
    for (unsigned id : object->m_registrations)
        g_dbus_connection_unregister_object(m_connection, id);
    object->m_registrations.clear();
    object->OnReleased();
}

void ObjectRegistry::ReleaseAllOf(const std::string& owner) {
    // The paths are collected first because Release erases from m_objects, which would break a
    // loop running over it.
    std::vector<std::string> paths;
    for (const auto& [path, object] : m_objects)
        if (object->m_owner == owner)
            paths.push_back(path);
    for (const auto& path : paths)
        Release(path);
}

std::shared_ptr<AutomationObject> ObjectRegistry::Find(const std::string& path) const {
    auto it = m_objects.find(path);
    return it == m_objects.end() ? nullptr : it->second;
}

void ObjectRegistry::Emit(const AutomationObject& object, const char* interfaceName, const char* signal,
                          GVariant* parameters) {
    if (object.m_owner.empty() || object.m_registrations.empty()) {
        // No signal call takes over the floating variant on this path, so it is sunk and dropped
        // here. One that is already owned stays with its owner.
        if (parameters != nullptr && g_variant_is_floating(parameters))
            g_variant_unref(g_variant_ref_sink(parameters));
        return;
    }
    g_dbus_connection_emit_signal(m_connection, object.m_owner.c_str(), object.m_path.c_str(), interfaceName,
                                  signal, parameters, nullptr);
}

bool ObjectRegistry::IsSenderAllowed(const std::string& sender) {
    // The answer, yes or no, is remembered per sender, so only the first call pays for the
    // question to the bus, which blocks for up to 10 seconds. A question that fails counts as a
    // refusal. OnNameOwnerChanged drops the entry when the name leaves.
    auto known = m_senderAllowed.find(sender);
    if (known != m_senderAllowed.end())
        return known->second;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixUser", g_variant_new("(s)", sender.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    bool allowed = false;
    if (reply != nullptr) {
        guint32 uid = 0;
        g_variant_get(reply, "(u)", &uid);
        g_variant_unref(reply);
        allowed = uid == m_allowedUser;
    } else {
        g_clear_error(&error);
    }
    m_senderAllowed[sender] = allowed;
    return allowed;
}

void ObjectRegistry::OnMethodCallEntry(GDBusConnection*, const char* sender, const char* path,
                                       const char* interfaceName, const char* method, GVariant* parameters,
                                       GDBusMethodInvocation* invocation, void* self) {
    static_cast<ObjectRegistry*>(self)->Dispatch(sender, path, interfaceName, method, parameters, invocation);
}

// The sender is checked first, so a refused caller is never queued. Readiness comes before the
// path lookup, because objects may still be exported until SetReady; a queued call passes through
// here again from the top.
void ObjectRegistry::Dispatch(const char* sender, const char* path, const char* interfaceName,
                              const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    std::string from = sender != nullptr ? sender : "";
    if (!IsSenderAllowed(from)) {
        ReturnError(invocation, E_ACCESSDENIED, "the caller is another user");
        return;
    }
    if (!m_ready) {
        m_waiting.push_back({from, path, interfaceName, method, g_variant_ref(parameters),
                             G_DBUS_METHOD_INVOCATION(g_object_ref(invocation))});
        return;
    }
    // Holding the object here keeps it alive through the call, even if the call leads to its own
    // release.
    std::shared_ptr<AutomationObject> object = Find(path);
    if (!object) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject",
                                                   path);
        return;
    }
    if (g_strcmp0(interfaceName, kObjectInterface) == 0 && g_strcmp0(method, "Release") == 0) {
        if (object->m_owner != from) {
            ReturnError(invocation, E_ACCESSDENIED, "the object belongs to another client");
            return;
        }
        // The reply is handed over before Release withdraws the path the call came in on.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        Release(path);
        return;
    }
    CallContext context;
    context.sender = from;
    try {
        // Checked here for all objects before they see the arguments, and inside the try so that a
        // refusal becomes an error reply.
        RequirePathArgumentsWithinLimits(g_dbus_method_invocation_get_method_info(invocation), parameters);
        GVariant* reply = object->Call(interfaceName, method, parameters, context);
        g_dbus_method_invocation_return_value(invocation, reply);
    } catch (const AutomationError& error) {
        ReturnError(invocation, error.code(), error.what());
        return;
    } catch (const std::bad_alloc&) {
        // This handler must stand before the general one: bad_alloc is itself a std::exception and
        // would otherwise be reported as E_FAIL.
        ReturnError(invocation, E_OUTOFMEMORY, "");
        return;
    } catch (const std::exception& error) {
        ReturnError(invocation, E_FAIL, error.what());
        return;
    }
    // Work the method put off until its reply was handed over. The error paths return earlier, so
    // a failed call skips it.
    if (context.afterReply)
        context.afterReply();
}

void ObjectRegistry::OnNameOwnerChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                                        GVariant* parameters, void* self) {
    auto* registry = static_cast<ObjectRegistry*>(self);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    // The type is tested first because g_variant_get demands that the format matches the value.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
        return;
    g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
    // A unique name that leaves never comes back: its objects go with it.
    if (name[0] != ':' || newOwner[0] != '\0')
        return;
    registry->m_senderAllowed.erase(name);
    registry->ReleaseAllOf(name);
}

} // namespace ondrix::konfa::automation
