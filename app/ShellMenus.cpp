// The desktop's part of a view's context menu.
#include "app/ShellMenus.h"

#include "app/CommandLine.h"
#include "foundation/Environment.h"
#include "foundation/Exceptions.h"
#include "foundation/ProgramArguments.h"
#include "foundation/StringIds.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/Errors.h"
#include "platform/ToolkitDrawing.h"
#include "platform/Utf.h"
#include "settings/ApplicationSettings.h"
#include "settings/SettingIds.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/UiText.h"

#include <gio/gio.h>
#include <wx/event.h>
#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace ondrix::konfa {

namespace {

// Finds the desktop applications that open the selected items, offers them in a context menu, and
// asks the file manager to show an item or its properties. ShowShellContextMenu decides whether
// desktop items apply; if so, the verbs found by QueryShellVerbs fill the submenu, and the chosen
// id is turned back into an index into that same list. The menu must therefore be shown and
// carried out with the verbs it was filled from. File manager calls are answered later on the main
// loop, each with its own heap copy of the path. Launches through GIO share one kind of launch
// context, while ShellOpenWithParameters goes through SpawnProgram.
constexpr int kIconError = 0x10;

// Names have to be relative: joining an absolute one would drop the folder.
std::string ItemPath(const std::u16string& folder, const std::u16string& name) {
    return (std::filesystem::path(platform::Utf16ToUtf8(folder)) / platform::Utf16ToUtf8(name)).string();
}

// An empty result means the query failed, as for a file that does not exist, or gave no type. The
// query is synchronous, so a large selection on a slow file system holds up the caller.
std::string ContentType(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                        nullptr, nullptr);
    std::string type;
    if (info != nullptr) {
        // The text belongs to info, so it is copied before info is released.
        if (const char* text = g_file_info_get_content_type(info))
            type = text;
        g_object_unref(info);
    }
    g_object_unref(file);
    return type;
}

// Takes over the caller's reference. A shared_ptr with its own deleter runs it even for a null
// pointer, hence the check inside; the result then tests false, which QueryShellVerbs relies on
// when there is no default application.
std::shared_ptr<GAppInfo> Own(GAppInfo* application) {
    return std::shared_ptr<GAppInfo>(application, [](GAppInfo* info) {
        if (info != nullptr)
            g_object_unref(info);
    });
}

// The applications of a list, owned; the list goes.
std::vector<std::shared_ptr<GAppInfo>> TakeList(GList* list) {
    std::vector<std::shared_ptr<GAppInfo>> applications;
    for (GList* item = list; item != nullptr; item = item->next)
        applications.push_back(Own(G_APP_INFO(item->data)));
    // Frees the list's links alone; the references to the applications now belong to the vector.
    g_list_free(list);
    return applications;
}

// Separate GIO queries can return different objects for the same application, so pointers are not
// compared.
bool Contains(const std::vector<std::shared_ptr<GAppInfo>>& list, GAppInfo* application) {
    return std::any_of(list.begin(), list.end(), [application](const std::shared_ptr<GAppInfo>& other) {
        return g_app_info_equal(other.get(), application);
    });
}

std::u16string FromUtf8(const char* text) {
    return text != nullptr ? platform::Utf8ToUtf16(text) : std::u16string();
}

void ShowFailure(const std::u16string& text) {
    GetApplicationServices().ShowMessageBox(text, kIconError, 0);
}

} // namespace

std::vector<ShellVerb> QueryShellVerbs(const std::u16string& folder, const std::vector<std::u16string>& names,
                                       bool extended) {
    // Distinct types in order of first appearance: two text files and one PNG image give two
    // types, and the first one supplies the candidates.
    std::vector<std::string> types;
    for (const auto& name : names) {
        std::string type = ContentType(ItemPath(folder, name));
        if (type.empty())
            return {}; // an item the desktop cannot see has no applications
        if (std::find(types.begin(), types.end(), type) == types.end())
            types.push_back(type);
    }
    if (types.empty())
        return {};
    std::vector<std::shared_ptr<GAppInfo>> candidates;
    // Put in first so that it heads the menu; the check in the loop below keeps it from being
    // listed twice.
    if (auto preferred = Own(g_app_info_get_default_for_type(types[0].c_str(), FALSE)))
        candidates.push_back(preferred);
    for (auto& application : TakeList(extended ? g_app_info_get_all_for_type(types[0].c_str())
                                               : g_app_info_get_recommended_for_type(types[0].c_str())))
        if (!Contains(candidates, application.get()))
            candidates.push_back(application);
    // Only what opens every item's kind.
    for (size_t i = 1; i < types.size(); ++i) {
        // Compared with every application registered for the type, even when extended is false:
        // one recommended for the first type needs only to be registered for the others. Erasing
        // keeps the order of those that remain.
        auto all = TakeList(g_app_info_get_all_for_type(types[i].c_str()));
        std::erase_if(candidates, [&all](const std::shared_ptr<GAppInfo>& application) {
            return !Contains(all, application.get());
        });
    }
    std::vector<ShellVerb> verbs;
    for (auto& application : candidates) {
        // Applications that ask not to be shown are dropped here, so the result can be empty
        // although candidates were found.
        if (!g_app_info_should_show(application.get()))
            continue;
        ShellVerb verb;
        verb.label = FromUtf8(g_app_info_get_name(application.get()));
        verb.help = FromUtf8(g_app_info_get_description(application.get()));
        verb.application = application;
        verbs.push_back(std::move(verb));
    }
    return verbs;
}

namespace {

// The launch of a desktop application: the user's environment, without what this program set for itself.
std::unique_ptr<GAppLaunchContext, void (*)(gpointer)> ChildLaunchContext() {
    std::unique_ptr<GAppLaunchContext, void (*)(gpointer)> context(g_app_launch_context_new(),
                                                                   g_object_unref);
    // The names are removed from the context alone; this process keeps its own environment.
    for (const char* name : platform::NamesLeftOutOfChildren())
        g_app_launch_context_unsetenv(context.get(), name);
    return context;
}

} // namespace

// A verb without an application returns false and leaves error as it was; a failed launch fills it
// with GLib's message.
bool InvokeShellVerb(const ShellVerb& verb, const std::u16string& folder,
                     const std::vector<std::u16string>& names, std::u16string& error) {
    if (!verb.application)
        return false;
    GList* files = nullptr;
    for (const auto& name : names)
        files = g_list_append(files, g_file_new_for_path(ItemPath(folder, name).c_str()));
    GError* failure = nullptr;
    // The application's own command with the files as arguments; no shell reads them.
    bool started = g_app_info_launch(verb.application.get(), files, ChildLaunchContext().get(), &failure);
    // The launch does not take over the list, so the links and the file objects are released here
    // whether or not it succeeded.
    g_list_free_full(files, g_object_unref);
    if (!started) {
        error = FromUtf8(failure != nullptr ? failure->message : "");
        if (failure != nullptr)
            g_error_free(failure);
    }
    return started;
}

// Positions 0 and 3 are taken on trust to be the placeholder and the separator, so a menu can be
// filled once; a second call would remove a verb and an ordinary item. The desktop is asked before
// anything is changed, which leaves the menu whole when there is nothing to offer.
std::vector<ShellVerb> FillShellSubmenu(wxMenu& menu, wxMenu& submenu, const std::u16string& folder,
                                        const std::vector<std::u16string>& names, bool extended) {
    if (names.empty() || menu.GetMenuItemCount() < 4)
        return {};
    std::vector<ShellVerb> verbs = QueryShellVerbs(folder, names, extended);
    // Ids 40000 to 50000 inclusive leave room for 10001 verbs; more would run past the range
    // CarryOutShellMenuChoice recognises.
    if (verbs.size() > static_cast<size_t>(kLastShellCommand - kFirstShellCommand + 1))
        verbs.resize(static_cast<size_t>(kLastShellCommand - kFirstShellCommand + 1));
    if (verbs.empty())
        return {};
    if (submenu.GetMenuItemCount() > 0)
        submenu.Destroy(submenu.FindItemByPosition(0));
    for (size_t i = 0; i < verbs.size(); ++i) {
        wxString label = wxString::FromUTF8(platform::Utf16ToUtf8(verbs[i].label));
        // wx reads a single ampersand as the mark of a shortcut letter, so "R&D" has to be passed
        // as "R&&D" to appear unchanged.
        label.Replace("&", "&&");
        // The first verb gets id 40000 - 32768 = 7232, the next one 7233.
        submenu.Insert(i, kFirstShellCommand - kShellMenuIdOffset + static_cast<int>(i), label,
                       wxString::FromUTF8(platform::Utf16ToUtf8(verbs[i].help)));
    }
    menu.Destroy(menu.FindItemByPosition(3));
    return verbs;
}

void RemoveShellItems(wxMenu& menu) {
    if (menu.GetMenuItemCount() < 4)
        return;
    // The separator goes first: removing position 0 before it would move it to position 2.
    menu.Destroy(menu.FindItemByPosition(3));
    // Destroying the item deletes its submenu too, so a reference to that submenu must not be used
    // afterwards.
    menu.Destroy(menu.FindItemByPosition(0));
}

// Adding the offset back turns id 7232 into 40000, which is verb 0. Any id from 7232 to 17232 is
// taken for a desktop item, so the menu's own commands must have ids outside that span.
void CarryOutShellMenuChoice(wxWindow* owner, int id, const std::vector<ShellVerb>& verbs,
                             const std::u16string& folder, const std::vector<std::u16string>& names) {
    int command = id + kShellMenuIdOffset;
    if (command >= kFirstShellCommand && command <= kLastShellCommand) {
        auto index = static_cast<size_t>(command - kFirstShellCommand);
        if (index >= verbs.size())
            return;
        std::u16string error;
        if (!InvokeShellVerb(verbs[index], folder, names, error))
            ShowFailure(verbs[index].label + u": " + error);
        return;
    }
    if (id > 0 && owner != nullptr) {
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(owner);
        // The queue takes ownership of the event, so it gets a heap copy. The owner handles the
        // command later, from its event loop, not inside this call.
        wxQueueEvent(owner, command.Clone());
    }
}

bool InsertShellContextMenu(wxWindow* owner, const wxPoint& point, wxMenu& menu, wxMenu& submenu,
                            const std::u16string& folder, const std::vector<std::u16string>& names) {
    if (owner == nullptr)
        return false;
    std::vector<ShellVerb> verbs = FillShellSubmenu(menu, submenu, folder, names, wxGetKeyState(WXK_SHIFT));
    if (verbs.empty())
        return false;
    // This call returns the chosen id instead of sending the command to the owner, so
    // CarryOutShellMenuChoice has to forward ordinary commands itself. A dismissed menu gives
    // wxID_NONE, which becomes 0.
    int chosen = owner->GetPopupMenuSelectionFromUser(menu, point);
    CarryOutShellMenuChoice(owner, chosen == wxID_NONE ? 0 : chosen, verbs, folder, names);
    return true;
}

void ShowShellContextMenu(wxWindow* owner, const wxPoint& point, wxMenu& menu, wxMenu& submenu,
                          const std::u16string& folder, const std::vector<std::u16string>& names) {
    if (owner == nullptr)
        return;
    auto settings = GetApplicationSettings();
    // Without settings the desktop's items are not excluded.
    bool excludeDesktopItems =
        settings != nullptr && settings->longs[longsetting::kExcludeExplorerFromContextMenus] != 0;
    auto registry = base::GetVirtualFileSystemRegistry();
    // Items in a plugin file system have no local path an application could be given; without a
    // registry the folder counts as local.
    bool plugin = registry != nullptr && registry->IsPluginFileSystemUrl(folder);
    if (!plugin && !excludeDesktopItems && InsertShellContextMenu(owner, point, menu, submenu, folder, names))
        return;
    // Reached with the menu still unfilled, since InsertShellContextMenu returns false before
    // changing it, so the separator is still at position 3.
    RemoveShellItems(menu);
    // PopupMenu delivers the chosen command to the owner by itself, so nothing is carried out
    // here.
    owner->PopupMenu(&menu, point);
}

namespace {

// Opens the folder of the item with the desktop's default handler for folders.
void OpenContainingFolder(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    GFile* file = g_file_new_for_path(folder.empty() ? "/" : folder.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    GError* failure = nullptr;
    bool opened = g_app_info_launch_default_for_uri(uri, ChildLaunchContext().get(), &failure);
    g_free(uri);
    if (!opened) {
        ShowFailure(FromUtf8(folder.c_str()) + u": " + FromUtf8(failure != nullptr ? failure->message : ""));
        if (failure != nullptr)
            g_error_free(failure);
    }
}

// The file manager interface's (uris, startup id) for one item: a path or a URL, either way handed over
// as a URI.
GVariant* FileManagerItems(const std::string& local) {
    GFile* file = g_file_new_for_commandline_arg(local.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri);
    g_free(uri);
    // Reading "as" from the format uses up the builder, so it needs no clearing. The variant
    // returned is floating, and the D-Bus call it is passed to takes it over.
    return g_variant_new("(ass)", &uris, "");
}

} // namespace

void ShowItemInFileManager(const std::u16string& path) {
    std::string local = platform::Utf16ToUtf8(path);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        OpenContainingFolder(local);
        return;
    }
    // The answer comes on the main loop; without a file manager on the bus the folder opens instead.
    auto* pending = new std::string(local);
    // The 5000 is a timeout in milliseconds: a file manager that does not answer in time counts as
    // a failure and leads to the folder being opened.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", FileManagerItems(local), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership at once, so the path is freed on both ways out. The lambda must be a
            // plain function pointer without captures, which is why the path travels as data.
            std::unique_ptr<std::string> item(static_cast<std::string*>(data));
            GError* failure = nullptr;
            GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
            if (answer != nullptr) {
                g_variant_unref(answer);
                return;
            }
            // No answer means GLib has set failure, so it can be freed without a check.
            g_error_free(failure);
            OpenContainingFolder(*item);
        },
        pending);
    // The pending call holds its own reference to the connection, so this one can go before the
    // answer arrives.
    g_object_unref(bus);
}

namespace {

// A translated text without %1 is shown as it is. One replacement is made, so a "%1" within the
// item's name is not expanded again.
void TellNoPropertiesShown(const std::u16string& item) {
    std::u16string text = Text(stringid::kNoFileManagerForProperties,
                               u"No file manager on the desktop shows the properties of %1.");
    if (size_t at = text.find(u"%1"); at != std::u16string::npos)
        text.replace(at, 2, item);
    ShowFailure(text);
}

} // namespace

// Follows the same path as ShowItemInFileManager, but opening the folder would not show
// properties, so both failures end in a message. The heap copy stays in UTF-16 because that
// message needs it in this form.
void ShowItemPropertiesInFileManager(const std::u16string& path) {
    const std::string local = platform::Utf16ToUtf8(path);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        TellNoPropertiesShown(path);
        return;
    }
    auto* pending = new std::u16string(path);
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItemProperties", FileManagerItems(local), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::u16string> item(static_cast<std::u16string*>(data));
            GError* failure = nullptr;
            GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
            if (answer != nullptr) {
                g_variant_unref(answer);
                return;
            }
            g_error_free(failure);
            TellNoPropertiesShown(*item);
        },
        pending);
    g_object_unref(bus);
}

// Environment references are expanded in the program alone; the parameters are split as they are
// given. SpawnProgram reports 0 or an errno value, which is converted to the code FileException
// holds, and the message names the expanded program.
bool ShellOpenWithParameters(const std::u16string& program, const std::u16string& parameters) {
    std::u16string expanded = base::ExpandEnvironment(program);
    int error = SpawnProgram(expanded, base::SplitProgramArguments(parameters));
    if (error == 0)
        return true;
    base::FileException failure(static_cast<uint32_t>(platform::HResultFromErrno(error)), expanded, u"");
    ShowFailure(failure.GetShortMessage(stringid::kErrorShort));
    return false;
}

// Programs started before a failure keep running; the remaining tokens are not tried.
bool RunProgramWithQuotedArguments(const std::u16string& program, const std::u16string& arguments) {
    std::u16string token;
    for (size_t position = 0; position < arguments.size();) {
        position = NextCommandLineToken(arguments, position, token);
        // ShellOpenWithParameters splits its text again, so the token is quoted first; otherwise a
        // file name such as "a b.txt" would arrive as two arguments.
        if (!token.empty() && !ShellOpenWithParameters(program, base::QuoteProgramArgument(token)))
            return false;
    }
    return true;
}

} // namespace ondrix::konfa
