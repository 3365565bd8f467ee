// The conversation every launcher holds with konfa: the application object, the comparison, its window
// and the wait for its events.
#include "launchers/compareutil/Conversation.h"

#include "engine/SettingIds.h"
#include "launchers/compareutil/CommandLine.h"
#include "platform/ChildProcess.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <gio/gio.h>
#include <memory>
#include <vector>

namespace compareutil {

namespace {

constexpr int kThreeWayView = 2;
constexpr int kSameResult = 0;

GVariant* EmptyOptions() {
    return g_variant_new("a{sv}", nullptr);
}

GVariant* OneOption(const char* name, GVariant* value) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", name, value);
    return g_variant_builder_end(&builder);
}

// A text for a string argument: the bytes themselves when they are UTF-8.
std::string ValidText(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string result = valid;
    g_free(valid);
    return result;
}

bool BooleanReply(GVariant* reply) {
    gboolean value = FALSE;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)")))
        g_variant_get(reply, "(b)", &value);
    g_variant_unref(reply);
    return value != FALSE;
}

int IntReply(GVariant* reply) {
    gint32 value = 0;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(i)")))
        g_variant_get(reply, "(i)", &value);
    g_variant_unref(reply);
    return value;
}

} // namespace

// The bus's callbacks, which reach the conversation's private members.
struct ConversationSignals {
    static void OnSignal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* member,
                         GVariant*, gpointer data) {
        auto* conversation = static_cast<Conversation*>(data);
        if (conversation->m_finished || conversation->m_comparison != path)
            return;
        std::string name = member;
        if (name == "ComparisonComplete")
            conversation->OnComparisonComplete();
        else if (name == "ComparisonAbandoned") {
            // An abandoned comparison has no result to merge, count or judge unchanged.
            const ComparisonOptions& options = *conversation->m_options;
            if (!conversation->m_folderComparison && (options.merge || options.testConflicts)) {
                conversation->m_reporter.Report(
                    "An error occurred while \ncomparing the requested items: the comparison was abandoned.",
                    ReportKind::Error);
                conversation->m_exitCode = 1;
                conversation->m_finished = true;
            } else if (!options.wait) {
                conversation->m_finished = true;
            }
        } else if (name == "Close") {
            conversation->OnClosed();
        }
        if (conversation->m_finished)
            g_main_loop_quit(conversation->m_loop);
    }

    static void OnVanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* conversation = static_cast<Conversation*>(data);
        if (conversation->m_finished)
            return;
        conversation->m_reporter.Report(kKonfaEndedReport, ReportKind::Error);
        conversation->m_exitCode = 1;
        conversation->m_finished = true;
        g_main_loop_quit(conversation->m_loop);
    }
};

Conversation::~Conversation() {
    // The last calls need no answer: konfa lets the objects go in this order whether the launcher is
    // still there or not (it would on the launcher leaving the bus too), so the launcher ends at once.
    if (!m_comparison.empty())
        ReleaseObject(m_comparison);
    if (!m_application.empty())
        ReleaseObject(m_application);
    m_client.Flush();
}

void Conversation::ReportFailure(HRESULT code, const std::string& activity) {
    m_reporter.Report(FailureReport(code, activity), ReportKind::Error);
}

void Conversation::ReleaseObject(const std::string& path) {
    // Nothing waits for a Release: konfa takes it in order with the calls that follow.
    m_client.Send(path, "Object", "Release");
}

bool Conversation::EnsureAutomationObjects() {
    auto create = [this]() -> HRESULT {
        HRESULT started = m_client.Start();
        if (FAILED(started))
            return started;
        try {
            m_application = m_client.CallPath(kKonfaRootPath, "ClassObjects", "CreateApplication");
            return S_OK;
        } catch (const LauncherError& error) {
            return error.code();
        }
    };
    HRESULT result = create();
    if (result == E_NOINTERFACE || result == REGDB_E_CLASSNOTREG) {
        if (m_reporter.Ask(kNotRegisteredQuestion)) {
            // Registering for this user is all the bus needs to start konfa; never elevated, and only the
            // setup of the installation this launcher was built for.
            ondrix::platform::ChildResult child =
                ondrix::platform::RunAndWait({InstallationFolder() + "/setup", "-setup-for-me"});
            if (!child.started)
                ReportFailure(ondrix::platform::HResultFromErrno(child.error),
                              "running the setup helper application");
            else
                result = create();
        }
    }
    if (FAILED(result)) {
        ReportFailure(result, "creating a Konfa application object");
        return false;
    }
    return true;
}

bool Conversation::MakeAbsolutePaths(std::vector<std::string>& items) {
    try {
        // Asked for every item at once, answered in order.
        std::vector<std::shared_ptr<PendingCall>> asked;
        for (const std::string& item : items)
            asked.push_back(m_client.Begin(m_application, "IUriInformation", "IsWin32FileSystemUri",
                                           g_variant_new("(s)", ValidText(item).c_str())));
        size_t next = 0;
        compareutil::MakeAbsolutePaths(items, [this, &asked, &next](const std::string&) {
            GVariant* reply = m_client.Finish(*asked.at(next++));
            gboolean local = FALSE;
            g_variant_get(reply, "(b)", &local);
            g_variant_unref(reply);
            return local != FALSE;
        });
        return true;
    } catch (const LauncherError& error) {
        ReportFailure(error.code(), "creating absolute paths");
        return false;
    }
}

int Conversation::ReadAppMax() {
    std::string preferences = m_client.CallPath(m_application, "IApplication5", "GetPreferences");
    int appMax = 0;
    try {
        std::string longs = m_client.CallPath(preferences, "IPreferences2", "GetLongs");
        try {
            appMax = IntReply(m_client.Call(
                longs, "ILongPreferences", "GetItem",
                g_variant_new("(v)", g_variant_new_int32(ondrix::konfa::longsetting::kAppMax))));
        } catch (...) {
            ReleaseObject(longs);
            throw;
        }
        ReleaseObject(longs);
    } catch (...) {
        ReleaseObject(preferences);
        throw;
    }
    ReleaseObject(preferences);
    return appMax;
}

void Conversation::ShowApplication(bool max) {
    if (m_client.CallBoolean(m_application, "ICommonUI", "GetMinimized"))
        m_client.CallIgnoringReply(m_application, "ICommonUI", "Restore");
    m_client.CallIgnoringReply(m_application, "ICommonUI", "SetVisible", g_variant_new("(b)", TRUE));
    if (max || ReadAppMax() != 0)
        m_client.CallIgnoringReply(m_application, "ICommonUI", "SetMaximized", g_variant_new("(b)", TRUE));
}

// The calls that prepare the windows are sent together and their answers taken afterwards, in order:
// konfa answers them as one batch between the steps of opening the new window, instead of one call per
// step. A step whose call failed is reported as if it had been made alone.
struct Conversation::SentStep {
    const char* activity;
    // A failure met before the step's calls were sent (its answer read earlier).
    std::exception_ptr failure;
    std::vector<std::shared_ptr<PendingCall>> calls;
    // Calls whose failure is of no interest.
    std::vector<std::shared_ptr<PendingCall>> optional;
};

int Conversation::FinishSteps(std::vector<SentStep>& steps, bool configured) {
    for (SentStep& step : steps) {
        for (auto& call : step.optional) {
            try {
                m_client.FinishIgnoringReply(*call);
            } catch (const LauncherError&) {
            }
        }
        HRESULT code = S_OK;
        try {
            if (step.failure)
                std::rethrow_exception(step.failure);
            for (auto& call : step.calls)
                m_client.FinishIgnoringReply(*call);
            continue;
        } catch (const LauncherError& error) {
            code = FAILED(error.code()) ? error.code() : E_FAIL;
            ReportFailure(error.code(), step.activity);
        } catch (const std::exception&) {
            code = E_FAIL;
            m_reporter.Report(std::string("An error occurred while \n") + step.activity, ReportKind::Error);
        }
        if (configured && &step == &steps.back())
            return 1; // the configuration's own report says it all
        char text[80];
        std::snprintf(text, sizeof text, "Unable to communicate with Ondrix Konfa.\n\n%08x",
                      static_cast<unsigned>(code));
        m_reporter.Report(text, ReportKind::Error);
        return 1;
    }
    return 0;
}

int Conversation::PrepareWindows(const ComparisonOptions& options, int appMax,
                                 std::exception_ptr appMaxFailure) {
    const ComparisonOptions& o = options;
    auto title = [&o](size_t index) { return index < o.titles.size() ? o.titles[index] : std::string(); };
    // Which kind the comparison is, asked together with the steps that do not depend on it.
    auto kind = m_client.BeginIntrospection(m_comparison);
    std::vector<SentStep> steps;
    steps.push_back({"showing the Konfa application window.", appMaxFailure, {}, {}});
    if (m_wasMinimized)
        steps.back().calls.push_back(m_client.Begin(m_application, "ICommonUI", "Restore"));
    steps.back().calls.push_back(
        m_client.Begin(m_application, "ICommonUI", "SetVisible", g_variant_new("(b)", TRUE)));
    if (!appMaxFailure && (o.max || appMax != 0))
        steps.back().calls.push_back(
            m_client.Begin(m_application, "ICommonUI", "SetMaximized", g_variant_new("(b)", TRUE)));
    steps.push_back({"activating the Konfa application window.", nullptr, {}, {}});
    steps.back().calls.push_back(
        m_client.Begin(m_application, "ICommonUI", "SetActive", g_variant_new("(b)", TRUE)));

    steps.push_back(
        {o.twoWay ? "comparing two files/folders." : "comparing three files/folders.", nullptr, {}, {}});
    if (o.hasTitles)
        steps.back().calls.push_back(m_client.Begin(
            m_comparison, "IComparison", "SetPanelTitles",
            g_variant_new("(vv@a{sv})", PathVariant(title(0)), PathVariant(title(1)),
                          o.twoWay ? EmptyOptions() : OneOption("strThird", PathVariant(title(2))))));
    auto endConversation = [&] {
        steps.push_back({"ending the conversation with Konfa.", nullptr, {}, {}});
        steps.back().calls.push_back(m_client.Begin(m_application, "ICommonUI", "GiveUserControl"));
        steps.back().calls.push_back(m_client.Begin(m_comparison, "ICommonUI", "GiveUserControl"));
    };
    // Nothing before the hand-over depends on the kind of a two-way comparison: it leaves with the calls
    // above, and konfa answers them all in one pause of its work on the new window, before that window is
    // first painted. The three-way view type is set on file comparisons only, so there it waits for the kind.
    if (o.twoWay)
        endConversation();
    m_folderComparison = m_client.FinishServes(*kind, "IFolderComparison");
    m_textComparison = !m_folderComparison && m_client.FinishServes(*kind, "ITextComparison2");
    if (!o.twoWay) {
        if (!m_folderComparison)
            steps.back().optional.push_back(m_client.Begin(m_comparison, "IComparison", "SetViewType",
                                                           g_variant_new("(i)", kThreeWayView)));
        endConversation();
    }
    if (m_folderComparison)
        return FinishSteps(steps, false);

    steps.push_back({"setting save filename, line numbers, and read-only states", nullptr, {}, {}});
    const size_t saveIndex = o.twoWay ? 2 : 3;
    if (o.items.size() > saveIndex)
        steps.back().calls.push_back(
            m_client.Begin(m_comparison, "IFileComparison", "SetSaveFileName",
                           g_variant_new("(s)", ValidText(o.items[saveIndex]).c_str())));
    for (int file = 0; file < (o.twoWay ? 2 : 3); ++file) {
        const int line = o.lines[static_cast<size_t>(file)];
        if (line != -1 && m_textComparison)
            steps.back().optional.push_back(
                m_client.Begin(m_comparison, "ITextComparison2", "SetLineNumber",
                               g_variant_new("(nx)", static_cast<gint16>(file), static_cast<gint64>(line))));
    }
    if (int finished = FinishSteps(steps, true); finished != 0 || !o.readOnly)
        return finished;
    // One side after the other, up to the first that konfa refuses: a comparison that keeps its panels
    // editable is still shown.
    try {
        for (gint16 file = 0; file < 3; ++file)
            m_client.CallIgnoringReply(m_comparison, "IFileComparison", "SetReadOnly",
                                       g_variant_new("(nb)", file, TRUE));
    } catch (const LauncherError&) {
    }
    return 0;
}

void Conversation::OnComparisonComplete() {
    const ComparisonOptions& options = *m_options;
    try {
        if (!m_folderComparison) {
            if (options.merge) {
                int conflicts = IntReply(m_client.Call(m_comparison, "IFileComparison", "ThreeWayMerge"));
                if (options.testConflicts) {
                    m_exitCode = conflicts;
                    std::printf("%d conflict(s).\n", conflicts);
                    std::fflush(stdout);
                    m_client.CallIgnoringReply(m_comparison, "ICommonUI", "Close");
                }
            }
            if (options.closeIfNoChanges) {
                auto result = [this](int pair) {
                    return IntReply(m_client.Call(
                        m_comparison, "IFileComparison", "GetComparisonResult",
                        g_variant_new("(@a{sv})", OneOption("nFilePair", g_variant_new_int32(pair)))));
                };
                if (result(0) == kSameResult && (options.twoWay || result(1) == kSameResult)) {
                    m_client.CallIgnoringReply(m_comparison, "ICommonUI", "Close");
                    m_client.CallIgnoringReply(m_application, "ICommonUI", "SetMinimized",
                                               g_variant_new("(b)", m_wasMinimized));
                    m_client.CallIgnoringReply(m_application, "ICommonUI", "SetVisible",
                                               g_variant_new("(b)", m_wasVisible));
                }
            }
        }
        if (!options.wait)
            m_finished = true;
    } catch (const LauncherError& error) {
        ReportFailure(error.code(), "comparing the requested items");
        m_exitCode = 1;
        m_finished = true;
    }
}

void Conversation::OnClosed() {
    m_finished = true;
}

int Conversation::RunComparison(const ComparisonOptions& options) {
    m_options = &options;
    m_exitCode = 0;
    m_finished = false;
    GDBusConnection* connection = m_client.GetConnection();
    m_loop = g_main_loop_new(nullptr, FALSE);
    guint subscription = g_dbus_connection_signal_subscribe(
        connection, m_client.GetOwner().c_str(), "com.ondrix.Konfa70.ComparisonEvents", nullptr, nullptr,
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &ConversationSignals::OnSignal, this, nullptr);
    guint watch =
        g_bus_watch_name_on_connection(connection, m_client.GetOwner().c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       nullptr, &ConversationSignals::OnVanished, this, nullptr);
    int exitCode = 0;
    try {
        // Asked while konfa is idle and answers at once; once it opens the comparison's window, every
        // answer waits for a pause in that work.
        auto visible = m_client.Begin(m_application, "ICommonUI", "GetVisible");
        auto minimized = m_client.Begin(m_application, "ICommonUI", "GetMinimized");
        int appMax = 0;
        std::exception_ptr appMaxFailure;
        try {
            appMax = ReadAppMax();
        } catch (const LauncherError&) {
            appMaxFailure = std::current_exception();
        }
        m_wasVisible = BooleanReply(m_client.Finish(*visible));
        m_wasMinimized = BooleanReply(m_client.Finish(*minimized));
        auto item = [&options](size_t index) {
            return index < options.items.size() ? options.items[index] : std::string();
        };
        GVariant* third = options.twoWay ? EmptyOptions() : OneOption("thirdItem", PathVariant(item(2)));
        m_comparison =
            m_client.CallPath(m_application, "IApplication5", "CompareItemsAsyncCP",
                              g_variant_new("(vv@a{sv})", PathVariant(item(0)), PathVariant(item(1)), third));
        int prepared = PrepareWindows(options, appMax, appMaxFailure);
        if (prepared != 0) {
            exitCode = prepared;
        } else {
            if (!m_finished)
                g_main_loop_run(m_loop);
            exitCode = m_exitCode;
        }
    } catch (const LauncherError& error) {
        ReportFailure(error.code(), "comparing the requested items");
        exitCode = 1;
    }
    m_finished = true;
    g_bus_unwatch_name(watch);
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_main_loop_unref(m_loop);
    m_loop = nullptr;
    m_options = nullptr;
    return exitCode;
}

} // namespace compareutil
