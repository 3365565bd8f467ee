// A file manager on the session bus that only records what it is asked to show.
//
// fake-file-manager RECORD: owns org.freedesktop.FileManager1 on the session bus and appends, for each
// ShowItems, ShowFolders and ShowItemProperties call, one line to RECORD: the method and the URIs asked for,
// separated by spaces. It prints "ready" once the name is its own and runs until killed, so a window test can
// check the call konfa makes.

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kInterface[] = "<node><interface name='org.freedesktop.FileManager1'>"
                          "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
                          "<arg type='s' name='startupId' direction='in'/></method>"
                          "<method name='ShowFolders'><arg type='as' name='uris' direction='in'/>"
                          "<arg type='s' name='startupId' direction='in'/></method>"
                          "<method name='ShowItemProperties'><arg type='as' name='uris' direction='in'/>"
                          "<arg type='s' name='startupId' direction='in'/></method>"
                          "</interface></node>";

std::string g_record;

void OnCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
    GVariantIter* uris = nullptr;
    const char* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    std::string line = method;
    const char* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri))
        line += std::string(" ") + uri;
    g_variant_iter_free(uris);
    if (FILE* file = std::fopen(g_record.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake-file-manager RECORD\n");
        return 2;
    }
    g_record = argv[1];
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name(
        G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection* connection, const char*, gpointer data) {
            g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                              static_cast<GDBusNodeInfo*>(data)->interfaces[0], &vtable,
                                              nullptr, nullptr, nullptr);
        },
        +[](GDBusConnection*, const char*, gpointer) {
            std::printf("ready\n");
            std::fflush(stdout);
        },
        +[](GDBusConnection*, const char*, gpointer) { std::exit(1); }, node, nullptr);
    g_main_loop_run(loop);
    return 0;
}
