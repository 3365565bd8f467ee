// konfa's service on the session bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// konfa's service on the session bus: the first instance owns the name and carries out the command lines
// that later instances hand it; every instance hears the settings broadcast and applies the change.

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GDBusMessage GDBusMessage;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace ondrix::konfa {

inline constexpr const char* kServiceName = "com.ondrix.konfa";
inline constexpr const char* kServicePath = "/com/ondrix/konfa";
inline constexpr const char* kServiceInterface = "com.ondrix.konfa.Instance";
// The most arguments a forwarded command line may have: three paths with every switch of the program
// once each and "--" are eleven; a call with more is refused before any of them is read.
inline constexpr size_t kMaxForwardedArguments = 64;

class InstanceService {
public:
    // Carries out a forwarded command line; false (with a message) when it could not.
    using OpenHandler =
        std::function<bool(const std::vector<std::u16string>& arguments, std::u16string& message)>;
    using SettingsHandler = std::function<void(uint32_t changeFlags)>;

    InstanceService() = default;
    ~InstanceService();
    InstanceService(const InstanceService&) = delete;
    InstanceService& operator=(const InstanceService&) = delete;

    enum class Role { NoBus, First, Other };
    // Connects to the session bus and tries to own the name; the object is served before the name is
    // asked for, so no caller finds the name without it.
    Role Start(OpenHandler open, SettingsHandler settings);
    // Called by Start with the connection once the instance object is served and before the name is
    // asked for: the program's other objects are exported there, so the name never comes without them.
    std::function<void(GDBusConnection*)> exportBeside;
    // The session bus connection; null without a bus.
    GDBusConnection* GetConnection() const { return m_connection; }

    // As a later instance: hands the arguments to the first one and waits (bounded) for its answer.
    // False when it could not carry them out or did not answer; the message says why.
    bool ForwardToFirstInstance(const std::vector<std::u16string>& arguments, std::u16string& message);

    // Connects to the session bus without serving the object or asking for the name: a process that only
    // tells the others (the preferences started on their own). False without a bus.
    bool ConnectOnly();

    // Tells every other instance that the stored settings changed. Only instances of the same user obey;
    // a later instance stays until the first one has asked the bus who sent it.
    void BroadcastSettingsChanged(uint32_t changeFlags);

private:
    static void OnMethodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             void* self);
    // The bus's own thread sees a broadcast first and asks the bus who sent it while the sender is still
    // there; what it finds reaches the settings handler on the thread that started the service.
    struct Listener;
    struct PendingBroadcast;
    static GDBusMessage* OnIncoming(GDBusConnection*, GDBusMessage* message, int incoming, void* listener);
    static void OnSenderUser(GObject* source, GAsyncResult* result, void* pending);

    GDBusConnection* m_connection = nullptr;
    unsigned m_objectId = 0;
    unsigned m_filterId = 0;
    OpenHandler m_open;
    std::shared_ptr<Listener> m_listener;
};

} // namespace ondrix::konfa
