// The automation objects on the session bus: their paths, their creators and the calls that reach them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Every object lives at its own path below kObjectsPath with the interfaces it names; the registry keeps
// it alive until its creator calls Release or leaves the bus (a crashed client pins nothing). Calls from
// a process of another user are refused. A member answers with a reply tuple or throws AutomationError,
// which the registry turns into the D-Bus error of its code. Events go to the object's creator alone.

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusNodeInfo GDBusNodeInfo;
typedef struct _GDBusInterfaceInfo GDBusInterfaceInfo;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace ondrix::konfa::automation {

inline constexpr const char* kRootPath = "/com/ondrix/konfa/Konfa70";
inline constexpr const char* kObjectsPath = "/com/ondrix/konfa/Konfa70/objects";
inline constexpr const char* kObjectInterface = "com.ondrix.Konfa70.Object";

class ObjectRegistry;

// What a member sees of the call besides its arguments.
struct CallContext {
    std::string sender;
    // Run once the reply has been queued on the connection: anything it emits follows the reply.
    std::function<void()> afterReply;
};

class AutomationObject : public std::enable_shared_from_this<AutomationObject> {
public:
    virtual ~AutomationObject() = default;
    // The interfaces served at the object's path (the Object interface with Release is added).
    virtual std::vector<std::string> GetInterfaces() const = 0;
    // A member; the reply tuple (a floating reference is taken) or null for no out arguments.
    virtual GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                           CallContext& context) = 0;
    // The creator let it go (Release, or it left the bus); the registry drops it afterwards.
    virtual void OnReleased() {}

    const std::string& GetPath() const { return m_path; }
    const std::string& GetOwner() const { return m_owner; }
    ObjectRegistry* GetRegistry() const { return m_registry; }

private:
    friend class ObjectRegistry;
    std::string m_path;
    std::string m_owner;
    ObjectRegistry* m_registry = nullptr;
    std::vector<unsigned> m_registrations;
};

class ObjectRegistry {
public:
    // The interface descriptions (introspection XML, one <node> per text).
    ObjectRegistry(GDBusConnection* connection, const std::vector<const char*>& introspection);
    ~ObjectRegistry();
    ObjectRegistry(const ObjectRegistry&) = delete;
    ObjectRegistry& operator=(const ObjectRegistry&) = delete;

    // A creatable object's path: kept until its owner releases it or leaves. An empty owner is the
    // program's own (the class objects), never released by a client.
    std::string Export(const std::shared_ptr<AutomationObject>& object, const std::string& owner,
                       const std::string& path = std::string());
    void Release(const std::string& path);
    void ReleaseAllOf(const std::string& owner);
    std::shared_ptr<AutomationObject> Find(const std::string& path) const;
    size_t GetObjectCount() const { return m_objects.size(); }

    // Sends the signal from the object's path to its owner only.
    void Emit(const AutomationObject& object, const char* interfaceName, const char* signal,
              GVariant* parameters);

    // Calls that arrive before the program is ready wait, and are served in order once it is.
    void SetReady();
    // For tests: the Unix user that callers must be (the process's own by default).
    void SetAllowedUser(unsigned uid) { m_allowedUser = uid; }

    GDBusConnection* GetConnection() const { return m_connection; }

    // The connection's entry for every method call of every object.
    static void OnMethodCallEntry(GDBusConnection*, const char* sender, const char* path,
                                  const char* interfaceName, const char* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation, void* self);

private:
    static void OnNameOwnerChanged(GDBusConnection*, const char* sender, const char* path,
                                   const char* interfaceName, const char* signal, GVariant* parameters,
                                   void* self);
    void Dispatch(const char* sender, const char* path, const char* interfaceName, const char* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation);
    bool IsSenderAllowed(const std::string& sender);
    GDBusInterfaceInfo* FindInterface(const std::string& name) const;

    GDBusConnection* m_connection;
    std::vector<GDBusNodeInfo*> m_nodes;
    std::map<std::string, std::shared_ptr<AutomationObject>> m_objects;
    std::map<std::string, bool> m_senderAllowed;
    unsigned m_nameWatch = 0;
    unsigned m_nextObject = 1;
    unsigned m_allowedUser;
    bool m_ready = false;
    struct WaitingCall {
        std::string sender, path, interfaceName, method;
        GVariant* parameters;
        GDBusMethodInvocation* invocation;
    };
    std::vector<WaitingCall> m_waiting;
};

} // namespace ondrix::konfa::automation
