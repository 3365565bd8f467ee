// shellcompare: the file managers' compare, queue and clear commands, and the menu they show for a
// selection; the file-manager extensions only run it.
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "launchers/compareutil/KonfaClient.h"
#include "launchers/compareutil/Reports.h"
#include "platform/Utf.h"
#include "platform/registry/Registry.h"
#include "settings/SettingDefaults.h"
#include "shellcompare/ComparisonQueue.h"
#include "shellcompare/ShellTexts.h"

#include <cstdio>
#include <cstring>
#include <gio/gio.h>

namespace {

std::string Text(uint32_t id) {
    return ondrix::platform::Utf16ToUtf8(ondrix::base::LoadResourceString(id));
}

// The items' texts in the user's language where they have a table of it, else in English.
void LoadLanguage() {
    ondrix::base::SetCurrentResourceModule(shellcompare::LoadItemsTexts(
        ondrix::base::GetResourceDirectory() / "lang", ondrix::konfa::GetUserUILanguage()));
}

// A DWORD of konfa's settings of this user; `absent` when missing or of another type.
unsigned ReadSetting(const char16_t* name, unsigned absent) {
    // A missing key gives `absent` too, so each caller chooses the default for a user who has
    // stored nothing.
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Ondrix\\Konfa\\7.0", 0, KEY_QUERY_VALUE, &key) != 0)
        return absent;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    LSTATUS status = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(&value), &size);
    RegCloseKey(key);
    // All three tests are needed: a value of another type or length could otherwise pass for a
    // number. A stored 0 is returned as 0, not as `absent`.
    return status == 0 && type == REG_DWORD && size == sizeof value ? value : absent;
}

// Puts the error's text in place of the first "%1". A message without the marker gets one after a
// blank line, so the second find always succeeds and replace never receives npos.
std::string WithError(uint32_t id, HRESULT code) {
    std::string message = Text(id);
    if (message.find("%1") == std::string::npos)
        message += "\n\n%1";
    message.replace(message.find("%1"), 2, compareutil::ErrorText(code));
    return message;
}

// Starts konfa, brings its window up, then asks it for the comparison. Returns the process exit
// code: 1 after a reported failure, 0 otherwise, including when there is nothing to compare.
int Compare(shellcompare::ComparisonQueue& queue, const std::vector<std::string>& selection) {
    compareutil::DialogReporter reporter(Text(ondrix::stringid::kShellCompareCaption));
    compareutil::KonfaClient client;
    std::string application;
    HRESULT started = client.Start();
    if (SUCCEEDED(started)) {
        try {
            application = client.CallPath(compareutil::kKonfaRootPath, "ClassObjects", "CreateApplication");
        } catch (const compareutil::LauncherError& error) {
            // A failure to create the application object is folded into the start result, so both
            // cases share the one report below.
            started = error.code();
        }
    }
    if (FAILED(started)) {
        reporter.Report(WithError(ondrix::stringid::kShellCannotStartKonfa, started),
                        compareutil::ReportKind::Warning);
        return 1;
    }
    // The queue is taken only once konfa answers, so a failed start leaves it intact for another
    // try. Take reads and empties it under one lock, so two compare commands cannot both get the
    // same queued paths.
    std::vector<std::string> items = shellcompare::ComparisonItems(queue.Take(), selection);
    if (items.empty())
        return 0;
    int result = 0;
    try {
        // The maximize setting wins; only without it is the window's state asked for, and Restore
        // is sent just when it is minimized.
        if (ReadSetting(u"AppMax", 0) != 0)
            client.CallIgnoringReply(application, "ICommonUI", "SetMaximized", g_variant_new("(b)", TRUE));
        else if (client.CallBoolean(application, "ICommonUI", "GetMinimized"))
            client.CallIgnoringReply(application, "ICommonUI", "Restore");
        client.CallIgnoringReply(application, "ICommonUI", "SetVisible", g_variant_new("(b)", TRUE));
        client.CallIgnoringReply(application, "ICommonUI", "SetActive", g_variant_new("(b)", TRUE));
        client.CallIgnoringReply(application, "ICommonUI", "GiveUserControl");
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        // Two items travel as fixed arguments and a third as an option. With two items the
        // dictionary is sent empty. Indexes 0 and 1 are valid because a single item was doubled by
        // ComparisonItems.
        if (items.size() > 2)
            g_variant_builder_add(&options, "{sv}", "thirdItem", compareutil::PathVariant(items[2]));
        // g_variant_new consumes the builder through the "a{sv}" part of the format, so it needs
        // no clearing afterwards. The reply is the path of the comparison object, which the next
        // two calls address.
        std::string comparison =
            client.CallPath(application, "IApplication5", "CompareItemsAsync",
                            g_variant_new("(vva{sv})", compareutil::PathVariant(items[0]),
                                          compareutil::PathVariant(items[1]), &options));
        client.CallIgnoringReply(comparison, "ICommonUI", "GiveUserControl");
        client.CallIgnoringReply(comparison, "Object", "Release");
    } catch (const compareutil::LauncherError& error) {
        reporter.Report(WithError(ondrix::stringid::kShellCannotCompare, error.code()),
                        compareutil::ReportKind::Warning);
        result = 1;
    }
    // In a try of its own so that the application is released after a failed comparison as well,
    // and so that an error here neither shows a dialog nor changes the result.
    try {
        client.CallIgnoringReply(application, "Object", "Release");
    } catch (const compareutil::LauncherError&) {
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: shellcompare menu|compare|queue|clear [<path>...]\n");
        return 1;
    }
    // Comes before the commands because labels and error messages are looked up at the moment they
    // are built.
    LoadLanguage();
    std::string command = argv[1];
    // With only a command given, both iterators are equal and the list is empty, which is enough
    // for clear.
    std::vector<std::string> paths(argv + 2, argv + argc);
    shellcompare::ComparisonQueue queue(shellcompare::ComparisonQueue::DefaultFolder());
    std::vector<std::string> selection = shellcompare::ResolveSelection(paths);
    if (command == "menu") {
        // The default of 1 keeps the menu on for a user who never stored the setting.
        bool enabled = ReadSetting(u"shellcompare", 1) != 0;
        // Prints one line per item, with tabs between the verb, 1 or 0 for sensitive, the label
        // and the tip. No output means no menu. The queue is read under a shared lock, so several
        // menus can be built at the same time.
        for (const shellcompare::MenuItem& item :
             shellcompare::BuildMenu(selection.size(), queue.Read().size(), enabled))
            std::printf("%s\t%d\t%s\t%s\n", item.verb.c_str(), item.sensitive ? 1 : 0, item.label.c_str(),
                        item.tip.c_str());
        return 0;
    }
    if (command == "queue") {
        // Exits with 0 even when the queue was full and nothing was added.
        queue.Append(selection);
        return 0;
    }
    if (command == "clear") {
        queue.Clear();
        return 0;
    }
    // Here the exit code tells whether the comparison was handed to konfa.
    if (command == "compare")
        return Compare(queue, selection);
    std::fprintf(stderr, "Usage: shellcompare menu|compare|queue|clear [<path>...]\n");
    return 1;
}
