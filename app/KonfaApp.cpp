// The application.
#include "app/KonfaApp.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"

#include "app/ComparisonHistory.h"
#include "app/FileIconProvider.h"
#include "app/HelpTopics.h"
#include "app/InterfaceLanguage.h"
#include "app/KonfaFiles.h"
#include "app/LogConsole.h"
#include "app/OptionToggles.h"
#include "app/PluginHostServices.h"
#include "app/SettingsChangeLog.h"
#include "app/ShellMenus.h"
#include "app/StandInCommands.h"
#include "app/UpdateCheck.h"
#include "app/VersionsAvailability.h"
#include "app/VersionsDialog.h"
#include "documents/BinaryComparisonDoc.h"
#include "documents/FileComparisonDoc.h"
#include "documents/FolderComparisonDoc.h"
#include "documents/PictureComparisonDoc.h"
#include "documents/SavedComparisonFile.h"
#include "documents/UpdateHints.h"
#include "folderscan/FolderScanSettings.h"
#include "foundation/EncodingLists.h"
#include "foundation/RegistryHelpers.h"
#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "platform/Utf.h"
#include "reports/HtmlReport.h"
#include "reports/SlideShowReport.h"
#include "settings/ApplicationSettings.h"
#include "settings/KonfaConfig.h"
#include "settings/Migration.h"
#include "settings/SettingDefaults.h"
#include "ui/framework/ComparisonView.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/mainframe/CommandImageTable.h"
#include "ui/mainframe/DialogServices.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/MainStatusBar.h"
#include "ui/mainframe/MessageBox.h"
#include "ui/mainframe/PrintDlg.h"
#include "ui/mainframe/SaveChanges.h"
#include "ui/mainframe/SmallDialogs.h"
#include "ui/mainframe/WhimperWindow.h"
#include "ui/preferences/ExpressionPages.h"
#include "ui/reports/ReportIcons.h"
#include "ui/reports/SlidePainter.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <wx/bmpbndl.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace ondrix::konfa {

namespace {

constexpr int kTimer50Id = 1001;
constexpr int kJobTimerId = 1002;
constexpr int kHousekeepingTimerId = 1003;
constexpr int kHistoryLimit = 20;
// How long shut-down waits for comparison workers before it leaves them.
constexpr auto kShutdownLimit = std::chrono::seconds(3);

ComparisonViewMaker& ViewMaker() {
    static ComparisonViewMaker maker;
    return maker;
}

std::u16string CurrentDirectory() {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr)
        return u"/";
    return platform::Utf8ToUtf16(buffer);
}

const char16_t* KindName(int kind) {
    switch (kind) {
    case kComparisonFolder:
        return u"Folder";
    case kComparisonBinary:
        return u"Binary";
    case kComparisonImage:
        return u"Image";
    default:
        return u"Text";
    }
}

// Returns once the window manager has mapped the window, or after the limit when it never does. The toolkit
// maps a main window only once the manager has told it the frame's size, a loop pass or more after Show; a
// dialog that names the window as its owner before the manager has taken the window on is kept by the manager
// as a window of its own, which a click on the owner then covers.
void WaitUntilMapped(wxWindow* window, std::chrono::milliseconds limit) {
    GtkWidget* widget = window->GetHandle();
    if (widget == nullptr)
        return;
    auto mapped = [widget] {
        GdkWindow* gdkWindow = gtk_widget_get_window(widget);
        return gdkWindow != nullptr && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_WITHDRAWN) == 0;
    };
    if (mapped())
        return;
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!mapped() && std::chrono::steady_clock::now() < deadline)
        loop.DispatchTimeout(50);
}

} // namespace

void SetComparisonViewMaker(ComparisonViewMaker maker) {
    ViewMaker() = std::move(maker);
}

namespace {

AutomationServerMaker& AutomationMaker() {
    static AutomationServerMaker maker;
    return maker;
}

} // namespace

void SetAutomationServerMaker(AutomationServerMaker maker) {
    AutomationMaker() = std::move(maker);
}

void WxUiMailbox::Post(std::function<void()> call) {
    if (wxTheApp == nullptr)
        return;
    wxTheApp->CallAfter(std::move(call));
    wxWakeUpIdle();
}

bool WxUiMailbox::IsUiThread() const {
    return wxThread::IsMain();
}

std::u16string FormatHistoryEntry(const std::vector<SideLocation>& sides) {
    std::u16string text;
    for (const auto& side : sides) {
        if (!text.empty())
            text += u" | ";
        text += base::StripUrlPassword(side.location);
    }
    return text;
}

namespace {

// The dialogs' help: the topic of the context, and the overviews on the maker's web site.
class HelpDialogServices : public CRecordingDialogServices {
public:
    explicit HelpDialogServices(CKonfaApp& app) : m_app(app) {}
    void ShowHelpTopicById(uint32_t topicId) override {
        CRecordingDialogServices::ShowHelpTopicById(topicId);
        m_app.ShowHelpTopicById(static_cast<int>(topicId));
    }
    void ShowOverview() override {
        CRecordingDialogServices::ShowOverview();
        m_app.OpenWebPage(WebPageAddress(WebPage::ProductOverview));
    }

private:
    CKonfaApp& m_app;
};

} // namespace

CKonfaApp::CKonfaApp()
    : m_timer50(this, kTimer50Id), m_jobTimer(this, kJobTimerId),
      m_housekeepingTimer(this, kHousekeepingTimerId) {
    Bind(wxEVT_TIMER, &CKonfaApp::OnTimer50, this, kTimer50Id);
    Bind(wxEVT_TIMER, &CKonfaApp::OnJobTimer, this, kJobTimerId);
    Bind(wxEVT_TIMER, &CKonfaApp::OnHousekeepingTimer, this, kHousekeepingTimerId);
    Bind(wxEVT_IDLE, &CKonfaApp::OnIdleEvent, this);
}

CKonfaApp::~CKonfaApp() = default;

std::string CKonfaApp::StandInForArgument(int index) {
    // U+FFFF is no character any name or switch holds.
    return "\xEF\xBF\xBFkonfa-argument-" + std::to_string(index);
}

void CKonfaApp::KeepArgumentBytes(std::string standIn, std::string bytes) {
    m_argumentBytes.emplace_back(std::move(standIn), std::move(bytes));
}

bool CKonfaApp::OnInit() {
    // The command line: switches first, paths after; argv is taken as it is, never through a shell.
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string bytes = argv[i].utf8_string();
        for (const auto& [standIn, kept] : m_argumentBytes)
            if (bytes == standIn)
                bytes = kept;
        arguments.push_back(platform::Utf8ToUtf16(bytes));
    }
    CommandLine line = ParseCommandLine(arguments);
    if (!line.unknownSwitches.empty()) {
        fprintf(stderr,
                "konfa: unknown switch %s (a path that begins with \"-\" follows \"--\"; konfa --help shows "
                "the usage)\n",
                platform::Utf16ToUtf8(line.unknownSwitches.front()).c_str());
        m_exitCode = 2;
        return false;
    }
    if (std::u16string tooMany = TooManyPathsMessage(line); !tooMany.empty()) {
        fprintf(stderr, "konfa: %s\n", platform::Utf16ToUtf8(tooMany).c_str());
        m_exitCode = 2;
        return false;
    }
    // Started by an automation client: out of the user's control until a client gives it back.
    m_automationStart = line.embedding && !line.optionsOnly;
    m_userControl = !m_automationStart;
    // The preferences alone neither take the running instance's name nor hand anything to it.
    m_optionsOnly = line.optionsOnly;

    // The running instance, when there is one, carries out the command line.
    if (!m_optionsOnly) {
        m_service = std::make_unique<InstanceService>();
        if (!line.skipClassObjectInit && AutomationMaker())
            m_service->exportBeside = [this](GDBusConnection* connection) {
                m_automation = AutomationMaker()(*this, connection);
            };
    }
    auto role = m_optionsOnly
                    ? InstanceService::Role::NoBus
                    : m_service->Start(
                          [this](const std::vector<std::u16string>& forwarded, std::u16string& message) {
                              if (!m_started)
                                  return false;
                              int shownBefore = m_messageBoxesShown;
                              bool done = OpenFromArguments(forwarded, message);
                              // The refusal shows in this window as at a first start (unless it was shown
                              // already), once the answer has gone back to the sender.
                              if (!done && !message.empty() && m_messageBoxesShown == shownBefore)
                                  m_mailbox.Post([this, text = message] {
                                      ShowMessageBox(text, kButtonsOk | kIconWarning, 0);
                                  });
                              return done;
                          },
                          [this](uint32_t flags) { ReloadSettings(flags); });
    if (role == InstanceService::Role::Other) {
        m_automation.reset();
        // The bus started a second one for a client: the running instance serves it already.
        if (m_automationStart) {
            m_exitCode = 0;
            return false;
        }
        std::u16string message;
        bool done = m_service->ForwardToFirstInstance(ForwardedArguments(line, CurrentDirectory()), message);
        if (!message.empty())
            fprintf(stderr, "konfa: %s\n", platform::Utf16ToUtf8(message).c_str());
        m_exitCode = done ? 0 : 1;
        return false;
    }

    // The language tables: the user's stored choice, else the user's own language, among those installed.
    std::shared_ptr<const base::StringTable> strings;
    try {
        const uint32_t language = ChooseInterfaceLanguage(
            base::GetResourceDirectory() / "lang", ReadStoredInterfaceLanguage(base::GetRegistryRoot()),
            GetUserUILanguage());
        strings = LoadInterfaceLanguage(language);
        // The ribbon's markup lies beside the texts (the fallback language's when the language has none);
        // without it the main windows have toolbars.
        const std::filesystem::path languages = base::GetResourceDirectory() / "lang";
        std::shared_ptr<const RibbonMarkup> ribbon = LoadRibbonMarkupFile(
            languages / platform::Utf16ToUtf8(FormatLanguageId(language)) / "ribbon.txt");
        if (ribbon == nullptr)
            ribbon = LoadRibbonMarkupFile(
                languages / platform::Utf16ToUtf8(FormatLanguageId(kFallbackInterfaceLanguage)) /
                "ribbon.txt");
        SetRibbonResource(std::move(ribbon));
    } catch (const std::exception& error) {
        fprintf(stderr, "konfa: %s\n", error.what());
    }
    if (!strings) {
        std::u16string text = u"Can't find the language files (e.g. " +
                              platform::Utf8ToUtf16((base::GetResourceDirectory() / "lang").string()) + u")";
        wxMessageBox(ToWx(text), "Ondrix Konfa", wxICON_ERROR | wxOK);
        m_exitCode = 1;
        return false;
    }
    base::SetCurrentResourceModule(strings);

    // A display of few colours gets the plainer defaults.
    SetDisplayColourDepthSource([depth = wxDisplayDepth()] { return depth; });
    m_config = std::make_shared<CKonfaConfig>();
    m_config->Load(kLongSettingCount);
    m_config->RepairFontSettings();
    SetApplicationSettings(m_config);

    wxInitAllImageHandlers();
    SetGlobalResources(std::make_shared<CGlobalResources>(m_config));
    // Folder reports show the folder list's icons.
    SetReportIcons(CaptureFolderListIcons(*GetGlobalResources()));
    SetCommandImages(std::make_shared<CCommandImageTable>());
    MigrateOldSettings(*m_config);
    // The log console: its window is made with the first line.
    m_log = std::make_shared<LogThread>(&m_mailbox, [] { return CreateLogConsoleWindow(); });
    SetApplicationLog(m_log);
    // The encodings, and the default one the user chose.
    if (!GetEncodingCache())
        SetEncodingCache(CreateEncodingCache());
    if (auto encoding = GetEncodingById(m_config->GetString(stringsetting::kDefaultEncoding), true))
        SetDefaultEncoding(encoding);
    // Reports follow the user-interface language of the settings.
    SetReportLanguage(static_cast<uint32_t>(m_config->longs[longsetting::kUILanguage]));
    // Slide shows made without a painter of their own (linked reports of folder reports) draw with the
    // program's.
    SetDefaultSlidePainterFactory(MakeSlidePainterFactory());
    SetApplicationServices(std::shared_ptr<IApplicationServices>(this, [](IApplicationServices*) {}));
    // A dialog's Help button and F1 open the dialog's (or the message box's) topic.
    SetDialogServices(std::make_shared<HelpDialogServices>(*this));
    if (m_optionsOnly) {
        RunOptionsOnly();
        return false;
    }
    m_jobs = std::make_unique<JobController>(&m_mailbox);
    m_jobs->SetDelegate(this);
    m_jobs->SetUserQuestions(this);
    m_jobs->SetShutdownLimit(std::chrono::duration_cast<std::chrono::milliseconds>(kShutdownLimit));
    // Notices of any part of the program show one at a time near the main window's bottom-right corner.
    m_whimper = new CWhimperWindow([this]() -> wxWindow* { return GetMainFrame(); });
    // The plug-ins reach the jobs and the windows through the host services.
    m_hostServices = std::make_shared<ApplicationHostServices>(
        m_jobs.get(), &m_mailbox,
        ApplicationHostServices::Windows{
            [this](const std::u16string& text) { ShowHostText(text); },
            [this](const std::u16string& text) { ShowMessageBox(text, kButtonsOk, 0); },
            [](const std::u16string& text) { PostApplicationLogLine(text); },
            [this](const WhimperNotification& notice) {
                if (m_whimper)
                    m_whimper->Notify(notice);
            },
            [this](const std::u16string& page) { OnShowPreferencesPage(page); }});
    StartFileSystems(m_config->GetBaseKey(), m_hostServices);
    StartVersionsThread();
    StartUpdateCheck();
    StartFileIcons();
    // The print dialog's printer setup works on the application's printer settings.
    CPrintDlg::SetPrinterSetup([this](wxWindow*) { OnFilePrintSetup(); });

    // The comparison kinds that have a window so far.
    m_templates = std::make_unique<CDocTemplateList>();
    m_templates->Add(std::make_unique<CKonfaDocTemplate>(160, u"Konfa.FileComparison", [this] {
        auto document = std::make_unique<CFileComparisonDoc>(MakeServices(GetMainFrame()));
        document->notificationBar = m_whimper;
        return std::unique_ptr<CDocument>(std::move(document));
    }));
    m_templates->Add(std::make_unique<CKonfaDocTemplate>(162, u"Konfa.FolderComparison", [this] {
        auto registry =
            std::dynamic_pointer_cast<VirtualFileSystemRegistry>(base::GetVirtualFileSystemRegistry());
        if (!registry)
            return std::unique_ptr<CDocument>();
        return std::unique_ptr<CDocument>(new CFolderComparisonDoc(MakeServices(GetMainFrame()), *registry,
                                                                   FolderScanSettings::FromConfig(m_config)));
    }));
    m_templates->Add(std::make_unique<CKonfaDocTemplate>(169, u"Konfa.ImageComparison", [this] {
        return std::unique_ptr<CDocument>(new CPictureComparisonDoc(MakeServices(GetMainFrame())));
    }));
    m_templates->Add(
        std::make_unique<CKonfaDocTemplate>(kBinaryComparisonTemplateId, kBinaryComparisonTypeName, [this] {
            return std::unique_ptr<CDocument>(new CBinaryComparisonDoc(MakeServices(GetMainFrame())));
        }));

    CMainFrame* frame = CreateMainFrame();
    if (frame == nullptr) {
        m_exitCode = 1;
        return false;
    }
    frame->RestoreWindowPlacement();
    wxBitmapBundle icon = wxBitmapBundle::FromSVGFile(
        (base::GetResourceDirectory() / "desktop" / "konfa.svg").string(), wxSize(48, 48));
    if (icon.IsOk())
        frame->SetIcon(icon.GetIcon(wxSize(48, 48)));
    // Started for a client, the window keeps its saved place hidden until the client or the user shows it.
    if (!m_automationStart)
        frame->Show();
    m_started = true;
    m_housekeepingTimer.Start(50);
    // A request to end (SIGTERM, SIGINT) ends the main loop, so shut-down still saves and cleans up.
    for (int signal : {SIGTERM, SIGINT})
        g_unix_signal_add(signal, &CKonfaApp::OnEndSignal, this);

    std::u16string message;
    if (!line.paths.empty()) {
        std::vector<std::u16string> paths;
        for (const auto& path : line.paths)
            paths.push_back(MakeAbsolutePath(path, CurrentDirectory()));
        if (!OpenPaths(paths, line.setEditFieldsOnly, message))
            ShowMessageBox(message, kButtonsOk | kIconWarning, 0);
    }
    if (m_automation)
        m_automation->OnProgramStarted();
    if (m_automationStart)
        return true;
    // The tutorials show at the first start only: the setting is stored cleared before they show, so a
    // crash while they are open does not bring them back.
    if (m_config->longs[longsetting::kShowTutorialsAndOverviews] != 0) {
        WaitUntilMapped(frame, std::chrono::seconds(5));
        m_config->SetLong(longsetting::kShowTutorialsAndOverviews, 0);
        m_config->WriteLong(u"ShowTutorialsAndOverviews", 0);
        CTutorialsAndOverviewsDlg dialog(nullptr);
        dialog.DoModal();
    }
    // Without paths the empty windows the user asked for on the Application page, text first.
    if (line.paths.empty() && !line.dde) {
        if (m_config->longs[longsetting::kOpenInitialComparisonWindow] != 0)
            OpenEmptyComparison();
        if (m_config->longs[longsetting::kOpenInitialFolderWindow] != 0 &&
            !OpenFolderComparison({}, false, message))
            ShowMessageBox(message, kButtonsOk | kIconWarning, 0);
    }
    return true;
}

void CKonfaApp::StartFileIcons() {
    // Icons are made at the windows' icon size in the screen's device pixels.
    int deviceScale = 1;
    if (GdkDisplay* display = gdk_display_get_default()) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, 0))
            deviceScale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    }
    CFileIconProvider::PluginIcons plugins;
    plugins.isPluginLocation = [](const std::u16string& location) {
        auto registry = base::GetVirtualFileSystemRegistry();
        return registry != nullptr && registry->IsPluginFileSystemUrl(location);
    };
    // The plug-in's own picture of the item, when its items offer one.
    plugins.pluginIcon = [](const std::u16string& location, bool folder, bool open,
                            int side) -> std::shared_ptr<IconInfo> {
        auto registry =
            std::dynamic_pointer_cast<VirtualFileSystemRegistry>(base::GetVirtualFileSystemRegistry());
        void* list = nullptr;
        int32_t index = 0;
        if (registry == nullptr || !registry->GetItemIcon(location, folder, open, &list, &index, nullptr))
            return nullptr;
        return IconFromPluginImageList(list, index, side);
    };
    m_fileIcons = std::make_shared<CFileIconProvider>(*m_config, ScaleSize(16) * deviceScale, plugins);
    if (!m_fileIcons->StartThread())
        ShowMessageBox(u"Unable to start icon cache thread.", kButtonsOk, 0);
    SetFileIconSource(m_fileIcons);
    if (GtkSettings* settings = gtk_settings_get_default()) {
        for (const char* property : {"notify::gtk-icon-theme-name", "notify::gtk-theme-name",
                                     "notify::gtk-font-name", "notify::gtk-xft-dpi"})
            m_themeHandlers.push_back(g_signal_connect_swapped(
                settings, property,
                G_CALLBACK(+[](void* self, void*, void*) { OnDesktopThemeChanged(nullptr, nullptr, self); }),
                this));
    }
}

void CKonfaApp::StopFileIcons() {
    if (GtkSettings* settings = gtk_settings_get_default())
        for (unsigned long handler : m_themeHandlers)
            g_signal_handler_disconnect(settings, handler);
    m_themeHandlers.clear();
    SetFileIconSource(nullptr);
    if (m_fileIcons)
        m_fileIcons->StopThread();
    m_fileIcons.reset();
}

void CKonfaApp::OnDesktopThemeChanged(void*, void*, void* self) {
    auto* app = static_cast<CKonfaApp*>(self);
    // Several properties change together when the desktop switches themes: handled once, when idle.
    if (app->m_themeChangePending)
        return;
    app->m_themeChangePending = true;
    app->CallAfter([app] {
        app->m_themeChangePending = false;
        if (app->m_fileIcons)
            app->m_fileIcons->OnThemeChanged(CurrentIconThemeName());
        if (auto resources = GetGlobalResources())
            resources->Refresh();
        for (CMainFrame* frame : app->m_frames)
            frame->Refresh();
    });
}

int CKonfaApp::OnEndSignal(void* self) {
    auto* app = static_cast<CKonfaApp*>(self);
    app->m_endRequested = true;
    app->EndLoops();
    return 1; // G_SOURCE_CONTINUE
}

void CKonfaApp::RequestEnd() {
    m_endRequested = true;
    EndLoops();
}

void CKonfaApp::EndLoops() {
    // A dialog's own loop ends first; the main loop ends when it runs again.
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    if (active != nullptr && active != GetMainLoop())
        active->Exit(wxID_CANCEL);
    else
        ExitMainLoop();
}

int CKonfaApp::OnRun() {
    if (m_exitCode != 0)
        return m_exitCode;
    constexpr size_t kMemoryReserve = 0x100000;
    m_memoryReserve.reset(new (std::nothrow) char[kMemoryReserve]);
    int result = wxApp::OnRun();
    m_memoryReserve.reset();
    return result;
}

bool CKonfaApp::OnExceptionInMainLoop() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        OnOutOfMemory();
        return true;
    } catch (const base::OutOfMemoryException&) {
        OnOutOfMemory();
        return true;
    } catch (...) {
        return wxApp::OnExceptionInMainLoop();
    }
}

void CKonfaApp::OnOutOfMemory() {
    // Once is enough: a failure while the windows close goes on closing them.
    if (m_outOfMemory)
        return;
    m_outOfMemory = true;
    m_memoryReserve.reset();
    std::u16string text = base::LoadResourceString(stringid::kOutOfMemoryPrompt);
    if (text.empty())
        text =
            u"Ondrix Konfa is unable to allocate any more memory and cannot continue. Please consult the FAQ "
            u"section in the online help for tips on preventing this from happening.";
    ondrix::konfa::ShowMessageBox(GetMainFrame(), ToWx(text), MB_OK | MB_ICONERROR);
    // Unlike a plain stop, nothing unsaved is lost without asking: each window closes as Exit closes it.
    std::vector<CMainFrame*> frames = m_frames;
    for (CMainFrame* frame : frames)
        if (std::find(m_frames.begin(), m_frames.end(), frame) != m_frames.end())
            frame->Close();
    m_outOfMemory = false;
    if (!m_memoryReserve)
        m_memoryReserve.reset(new (std::nothrow) char[0x100000]);
}

void CKonfaApp::CloseQueuedDocuments() {
    if (m_documentsToClose.empty() || !m_templates)
        return;
    std::set<CDocument*> queued;
    queued.swap(m_documentsToClose);
    auto isOpen = [this](CDocument* document) {
        for (const auto& docTemplate : m_templates->GetTemplates())
            for (CDocument* open : docTemplate->GetDocuments())
                if (open == document)
                    return true;
        return false;
    };
    for (CDocument* document : queued) {
        if (!isOpen(document))
            continue;
        // A document shown in a window goes with its window (listed or hidden).
        CComparisonWindow* window = nullptr;
        CMainFrame* holder = nullptr;
        for (CMainFrame* frame : m_frames)
            if ((window = frame->FindWindowOfDocument(document)) != nullptr) {
                holder = frame;
                break;
            }
        if (holder != nullptr)
            holder->DiscardComparisonWindow(window);
        else
            document->OnCloseDocument();
    }
}

int CKonfaApp::OnExit() {
    // Clients find no objects from here on; their windows close with the program.
    m_automation.reset();
    m_timerClients.Stop();
    m_housekeepingTimer.Stop();
    m_jobTimer.Stop();
    // Workers get a bounded time to end; one that never ends is left behind, not waited for.
    if (m_jobs) {
        m_jobs->CancelAllJobs();
        m_jobs->WaitForJobs();
    }
    if (m_versions &&
        !m_versions->Stop(std::chrono::duration_cast<std::chrono::milliseconds>(kShutdownLimit)))
        fprintf(stderr, "konfa: the versions thread did not end in time and is left behind\n");
    // A check still talking to the network is aborted, not waited for.
    if (m_updateCheck &&
        !m_updateCheck->Stop(std::chrono::duration_cast<std::chrono::milliseconds>(kShutdownLimit)))
        fprintf(stderr, "konfa: the update check did not end in time and is left behind\n");
    m_updateCheck.reset();
    StopFileIcons();
    for (CMainFrame* frame : m_frames)
        frame->SaveState();
    StorePrinterOrientation();
    // The settings go first: the passwords need the Secret Service, which may be slow or missing.
    if (m_config) {
        if (!m_config->Save())
            fprintf(stderr, "konfa: the settings could not be saved\n");
        if (!SaveFileSystemPasswords(m_config->GetBaseKey(),
                                     std::chrono::duration_cast<std::chrono::milliseconds>(kShutdownLimit)))
            fprintf(stderr, "konfa: the saved passwords could not be stored\n");
    }
    {
        std::lock_guard lock(m_mutex);
        for (const auto& path : m_temporaryFiles) {
            std::error_code error;
            std::filesystem::remove(path, error);
        }
        m_temporaryFiles.clear();
    }
    m_service.reset();
    // Plug-in work still running finds no job and no window from here on.
    if (m_hostServices)
        m_hostServices->Detach();
    if (m_whimper) {
        m_whimper->Destroy();
        m_whimper = nullptr;
    }
    SetApplicationServices(nullptr);
    SetDialogServices(nullptr);
    SetReportIcons(nullptr);
    SetGlobalResources(nullptr);
    SetCommandImages(nullptr);
    m_templates.reset();
    m_jobs.reset();
    StopFileSystems();
    // Lines posted from here on stay pending and are never shown.
    if (m_log) {
        m_log->Quit();
        SetApplicationLog(nullptr);
    }
    return m_exitCode != 0 ? m_exitCode : wxApp::OnExit();
}

DocumentServices CKonfaApp::MakeServices(CMainFrame* frame) {
    DocumentServices services;
    services.jobs = m_jobs.get();
    services.questions = this;
    services.shell = this;
    services.frame = frame;
    services.mailbox = &m_mailbox;
    services.templates = m_templates.get();
    return services;
}

CMainFrame* CKonfaApp::CreateMainFrame() {
    auto* frame = new CMainFrame(
        *m_config,
        [this](wxWindow* parent, CKonfaDocTemplate& docTemplate, CDocument& document) -> CComparisonView* {
            if (!ViewMaker())
                return nullptr;
            return ViewMaker()(parent, *m_config, docTemplate, document);
        });
    frame->SetApplicationCommands([this](uint32_t id) { return OnAppCommand(id); },
                                  [this](CommandState& state) { return OnUpdateAppCommand(state); });
    frame->onDropPaths = [this](const std::vector<std::u16string>& paths) {
        std::u16string message;
        if (paths.size() == 1 && KindOfKonfaFile(paths[0]) != KonfaFileKind::None) {
            CloseQueuedDocuments();
            OpenDroppedFile(paths[0]);
            return;
        }
        if (!OpenPaths(paths, false, message))
            ShowMessageBox(message, kButtonsOk | kIconWarning, 0);
    };
    frame->confirmClose = [this](CComparisonWindow* window) { return ConfirmClose(window); };
    frame->makeFrame = [this] { return NewMainFrame(); };
    // The status bar's in-line comparison indicator opens the line-pairing page, whose advanced options
    // open by themselves with the block size the indicator reports.
    if (CMainStatusBar* bar = frame->GetMainStatusBar())
        bar->onOpenPreferences = [this](const std::u16string& page, uint64_t blockSize) {
            ShowPreferencesDialog(*this, page, nullptr, [blockSize] {
                if (CPreferencesDialog* dialog = GetRunningPreferencesDialog())
                    RequestLinePairingAdvanced(*dialog, static_cast<int64_t>(blockSize));
            });
        };
    frame->onClosed = [this](CMainFrame* closed) {
        OnMainFrameClosed(closed);
        if (m_hostServices)
            m_hostServices->SetMainWindow(GetMainFrame());
    };
    // The frame the user works in is the current one; the settings menus fill as they open.
    frame->Bind(wxEVT_ACTIVATE, [this, frame](wxActivateEvent& event) {
        event.Skip();
        if (event.GetActive()) {
            MakeMainFrameCurrent(frame);
            // Back from another program: the view looks at its files again.
            if (CComparisonView* view = frame->GetActiveView())
                view->OnFrameActivated();
        }
    });
    frame->Bind(wxEVT_MENU_OPEN, &CKonfaApp::OnMainFrameMenuOpen, this);
    m_frames.insert(m_frames.begin(), frame);
    SetTopWindow(frame);
    if (m_hostServices)
        m_hostServices->SetMainWindow(frame);
    return frame;
}

bool CKonfaApp::ConfirmClose(CComparisonWindow* window) {
    return ConfirmComparisonClose(window, *this);
}

void CKonfaApp::MakeMainFrameCurrent(CMainFrame* frame) {
    auto it = std::find(m_frames.begin(), m_frames.end(), frame);
    if (it == m_frames.end())
        return;
    m_frames.erase(it);
    m_frames.insert(m_frames.begin(), frame);
    SetTopWindow(frame);
    if (m_hostServices)
        m_hostServices->SetMainWindow(frame);
}

CKonfaDocTemplate* CKonfaApp::FindDocTemplateByTypeName(const std::u16string& name) const {
    return m_templates ? dynamic_cast<CKonfaDocTemplate*>(m_templates->FindByTypeName(name)) : nullptr;
}

bool CKonfaApp::OpenFromArguments(const std::vector<std::u16string>& arguments, std::u16string& message) {
    CommandLine line = ParseCommandLine(arguments);
    if (!line.unknownSwitches.empty()) {
        message = u"Unknown switch " + line.unknownSwitches.front();
        return false;
    }
    // The running instance serves automation already; the preferences asked for show in it.
    if (line.optionsOnly) {
        m_mailbox.Post([this] { ShowPreferences(std::u16string()); });
        return true;
    }
    if (line.embedding)
        return true;
    if (std::u16string tooMany = TooManyPathsMessage(line); !tooMany.empty()) {
        message = tooMany;
        return false;
    }
    CMainFrame* frame = GetMainFrame();
    if (frame == nullptr) {
        message = u"No main window.";
        return false;
    }
    // The user's own command line reaching a program started for a client: the user takes it over.
    if (!m_userControl) {
        GiveUserControl();
        frame->Show();
    }
    frame->Raise();
    if (line.paths.empty()) {
        OpenEmptyComparison();
        return true;
    }
    // Forwarded paths are absolute already; anything relative is taken from this instance's folder.
    std::vector<std::u16string> paths;
    for (const auto& path : line.paths)
        paths.push_back(MakeAbsolutePath(path, CurrentDirectory()));
    return OpenPaths(paths, line.setEditFieldsOnly, message);
}

bool CKonfaApp::OpenPaths(const std::vector<std::u16string>& paths, bool setEditFieldsOnly,
                          std::u16string& message) {
    CloseQueuedDocuments();
    // One saved comparison opens as it was saved.
    if (paths.size() == 1 && KindOfKonfaFile(paths[0]) != KonfaFileKind::None)
        return OpenKonfaFile(paths[0], message);
    std::array<std::u16string, 3> urls;
    for (size_t i = 0; i < paths.size() && i < 3; ++i)
        urls[i] = paths[i];
    int kind = DetermineComparisonType(urls, true);
    if (kind == kComparisonFolder)
        return OpenFolderComparison(urls, setEditFieldsOnly, message);
    CKonfaDocTemplate* docTemplate = FindDocTemplateForKind(kind);
    if (docTemplate == nullptr) {
        std::vector<SideLocation> named;
        for (const auto& url : urls)
            if (!url.empty())
                named.push_back(SideLocation{url});
        message = std::u16string(KindName(kind)) + u" comparisons cannot be shown yet: " +
                  FormatHistoryEntry(named);
        return false;
    }
    CMainFrame* frame = GetMainFrame();
    if (frame == nullptr) {
        message = u"Text comparisons cannot be shown.";
        return false;
    }
    if (setEditFieldsOnly) {
        CDocument* document = docTemplate->CreateComparison(*frame);
        if (document == nullptr) {
            message = u"The comparison window could not be made.";
            return false;
        }
        if (auto* view = dynamic_cast<CComparisonView*>(document->GetFirstView()))
            view->SetPathEditTexts(urls[0], urls[1], urls[2]);
        return true;
    }
    CDocument* document = CFileComparisonDocBase::LoadUrlsIntoComparison(*docTemplate, *frame, urls, {});
    if (document == nullptr || document->GetFirstView() == nullptr) {
        message = u"The comparison window could not be made.";
        if (document != nullptr)
            document->OnCloseDocument();
        return false;
    }
    std::vector<SideLocation> sides;
    for (const auto& url : urls)
        if (!url.empty())
            sides.push_back(SideLocation{url});
    AddToFileComparisonHistory(sides, kHistoryLimit);
    return true;
}

bool CKonfaApp::OpenFolderComparison(const std::array<std::u16string, 3>& folders, bool setEditFieldsOnly,
                                     std::u16string& message) {
    CKonfaDocTemplate* docTemplate = FindDocTemplateByTypeName(u"Konfa.FolderComparison");
    CMainFrame* frame = GetMainFrame();
    CDocument* document = docTemplate && frame ? docTemplate->CreateComparison(*frame) : nullptr;
    auto* folderDocument = dynamic_cast<CFolderComparisonDoc*>(document);
    if (folderDocument == nullptr || document->GetFirstView() == nullptr) {
        message = u"The folder comparison window could not be made.";
        if (document != nullptr)
            document->OnCloseDocument();
        return false;
    }
    if (folders[0].empty() && folders[1].empty() && folders[2].empty())
        return true;
    folderDocument->SetFolders(folders[0], folders[1], folders[2]);
    // The view puts the folders into its fields, and compares them unless only the fields were asked for.
    folderDocument->UpdateAllViews(nullptr, PackUpdate(FoldersChangedRecord{!setEditFieldsOnly}));
    if (!setEditFieldsOnly) {
        std::vector<SideLocation> sides;
        for (const auto& folder : folders)
            if (!folder.empty())
                sides.push_back(SideLocation{folder});
        AddToFolderComparisonHistory(sides);
    }
    return true;
}

void CKonfaApp::AddToFolderComparisonHistory(const std::vector<SideLocation>& sides) {
    if (!m_config || sides.empty())
        return;
    ComparisonHistory history(kHistoryLimit);
    history.LoadText(m_config->GetString(stringsetting::kFolderComparisonHistory));
    history.Add(sides);
    m_config->SetString(stringsetting::kFolderComparisonHistory, history.SaveText());
}

void CKonfaApp::OpenEmptyComparison() {
    CKonfaDocTemplate* docTemplate = FindDocTemplateByTypeName(u"Konfa.FileComparison");
    if (docTemplate != nullptr && GetMainFrame() != nullptr)
        docTemplate->CreateComparison(*GetMainFrame());
}

void CKonfaApp::AddTemporaryFile(const std::filesystem::path& path) {
    std::lock_guard lock(m_mutex);
    m_temporaryFiles.push_back(path);
}

void CKonfaApp::ReloadSettings(uint32_t changeFlags) {
    if (!m_config)
        return;
    m_config->Load(kLongSettingCount);
    ApplyOptionChanges(changeFlags == 0 ? kEverythingChanged : changeFlags, 0);
}

void CKonfaApp::ApplyPreferenceChanges(SettingChangeFlags flags) {
    if (m_optionsOnly) {
        m_optionsOnlyFlags |= flags;
        return;
    }
    ApplyOptionChanges(flags, 0);
}

int CKonfaApp::ShowPreferences(const std::u16string& pageTitle) {
    return ShowPreferencesDialog(*this, pageTitle, GetMainFrame());
}

void CKonfaApp::OnShowPreferencesPage(const std::u16string& pageTitle) {
    ShowPreferencesDialog(*this, pageTitle, nullptr);
}

void CKonfaApp::RunOptionsOnly() {
    // The plug-ins' options and the saved passwords are edited here too; nothing of theirs reaches a window.
    StartFileSystems(m_config->GetBaseKey(), nullptr);
    int result = ShowPreferencesDialog(*this, std::u16string(), nullptr);
    m_exitCode = 0;
    // The settings go before the passwords, as at the end of a session.
    bool saved = result == IDOK && m_config->Save();
    if (result == IDOK && !saved) {
        fprintf(stderr, "konfa: the settings could not be saved\n");
        m_exitCode = 1;
    }
    if (result == IDOK &&
        !SaveFileSystemPasswords(m_config->GetBaseKey(),
                                 std::chrono::duration_cast<std::chrono::milliseconds>(kShutdownLimit)))
        fprintf(stderr, "konfa: the saved passwords could not be stored\n");
    StopFileSystems();
    if (!saved)
        return;
    InstanceService others;
    if (others.ConnectOnly())
        others.BroadcastSettingsChanged(m_optionsOnlyFlags);
}

void CKonfaApp::ApplyOptionChanges(uint32_t changeFlags, int) {
    const int64_t started = IsSettingsChangeLogOn() ? MonotonicMicroseconds() : 0;
    wxBusyCursor wait;
    if (m_config) {
        SetReportLanguage(static_cast<uint32_t>(m_config->longs[longsetting::kUILanguage]));
        if (auto encoding = GetEncodingById(m_config->GetString(stringsetting::kDefaultEncoding), true))
            SetDefaultEncoding(encoding);
    }
    ResetFileSystemCaches(changeFlags);
    if (auto resources = GetGlobalResources())
        resources->Refresh();
    // Another instance's new settings may change the icons (simple icons, the plug-ins'): fetched anew.
    if (m_fileIcons)
        m_fileIcons->OnThemeChanged(CurrentIconThemeName());
    UpdateAllDocuments(changeFlags);
    for (CMainFrame* frame : m_frames) {
        RedisplayComparisonWindows(frame->GetWindowList());
        frame->Refresh();
    }
    if (IsSettingsChangeLogOn()) {
        char line[96];
        snprintf(line, sizeof line, "applied 0x%08x %lld %lld\n", changeFlags,
                 static_cast<long long>(started), static_cast<long long>(MonotonicMicroseconds()));
        AppendToSettingsChangeLog(line);
    }
}

bool CKonfaApp::OnAppCommand(uint32_t id) {
    if (OnShellCommand(id))
        return true;
    if (IsOptionToggle(id)) {
        ApplyOptionChanges(ApplyOptionToggle(*m_config, id), 0);
        return true;
    }
    switch (GetStandInCommand(id)) {
    case StandInCommand::HelpTopic:
        if (const char* topic = HelpCommandTopic(id))
            OpenDocumentationTopic(topic);
        return true;
    case StandInCommand::None:
        break;
    }
    switch (id) {
    case ID_FILE_DIFFDIR: {
        std::u16string message;
        if (!OpenFolderComparison({}, false, message))
            ShowMessageBox(message, kButtonsOk | kIconWarning, 0);
        return true;
    }
    case ID_FILE_SAVE_ALL:
        for (CMainFrame* frame : m_frames)
            SaveAllModifiedSides(frame->GetWindowList());
        return true;
    case ID_Preferences:
        ShowPreferences(std::u16string());
        return true;
    case ID_APP_ABOUT: {
        CAboutDlg dialog(GetMainFrame());
        dialog.DoModal();
        return true;
    }
    case ID_HELP_DUMP:
        OnDumpApplicationState();
        return true;
    case ID_HELP_ONDRIX_ON_THE_WEB_ONDRIX_HOME_PAGE:
        OpenWebPage(WebPageAddress(WebPage::MakerHome));
        return true;
    case ID_HELP_ONDRIX_ON_THE_WEB_KONFA_HOME_PAGE:
    case ID_HELP_OVERVIEWS:
        OpenWebPage(WebPageAddress(WebPage::ProductOverview));
        return true;
    case ID_HELP_CHECK_FOR_UPDATES:
        if (m_config->longs[longsetting::kJWDisableHelpItems] == 0)
            OpenWebPage(WebPageAddress(WebPage::Download));
        return true;
    default:
        return false;
    }
}

bool CKonfaApp::OnUpdateAppCommand(CommandState& state) {
    if (OnUpdateShellCommand(state))
        return true;
    if (IsOptionToggle(state.id)) {
        state.enabled = true;
        state.checked = IsOptionToggleChecked(*m_config, state.id);
        return true;
    }
    if (StandInCommand standIn = GetStandInCommand(state.id); standIn != StandInCommand::None) {
        state.enabled = standIn == StandInCommand::HelpTopic;
        return true;
    }
    switch (state.id) {
    case ID_APP_ABOUT:
    case ID_FILE_DIFFDIR:
    case ID_HELP_DUMP:
    case ID_HELP_ONDRIX_ON_THE_WEB_ONDRIX_HOME_PAGE:
    case ID_HELP_ONDRIX_ON_THE_WEB_KONFA_HOME_PAGE:
    case ID_HELP_OVERVIEWS:
        state.enabled = true;
        return true;
    case ID_HELP_CHECK_FOR_UPDATES:
        state.enabled = m_config->longs[longsetting::kJWDisableHelpItems] == 0;
        return true;
    case ID_FILE_SAVE_ALL:
        state.enabled = false;
        for (CMainFrame* frame : m_frames)
            for (CComparisonWindow* window : frame->GetWindowList())
                if (window->GetDocument() != nullptr && window->GetDocument()->IsModified())
                    state.enabled = true;
        return true;
    case ID_Preferences:
        state.enabled = true;
        return true;
    default:
        return false;
    }
}

void CKonfaApp::AddTimerClient(IdleHandler* handler) {
    m_timerClients.Add(handler);
}

void CKonfaApp::RemoveTimerClient(IdleHandler* handler) {
    m_timerClients.Remove(handler);
}

void CKonfaApp::OnTimer50(wxTimerEvent&) {
    m_timerClients.Tick();
}

void CKonfaApp::OnHousekeepingTimer(wxTimerEvent&) {
    if (m_endRequested)
        EndLoops();
    // Calls posted to the UI thread (finished comparisons among them) are also run here: the toolkit runs
    // them when it is idle, and a loop kept busy by timers and repaints (busy spinners on a slow display)
    // may not be idle for as long as the work goes on.
    ProcessPendingEvents();
}

void CKonfaApp::OnJobTimer(wxTimerEvent&) {
    // The running jobs' texts and percentages in the status bar of each frame's current comparison.
    for (CMainFrame* frame : m_frames)
        frame->ShowJobProgress();
    if (!m_jobs || !m_jobs->HasActiveJobs())
        m_jobTimer.Stop();
}

void CKonfaApp::OnIdleEvent(wxIdleEvent& event) {
    event.Skip();
    CloseQueuedDocuments();
    if (m_jobs)
        m_jobs->ReapCompletedJobs();
    for (CMainFrame* frame : m_frames)
        frame->UpdateSummaryPane();
    if (m_idleHandlers.OnIdle())
        event.RequestMore();
}

void CKonfaApp::OnJobStarted(const void* owner) {
    ++m_busyJobs;
    if (!m_jobTimer.IsRunning())
        m_jobTimer.Start(250);
    for (CMainFrame* frame : m_frames)
        for (CComparisonWindow* window : frame->GetWindowList())
            if (auto* document = dynamic_cast<CDocumentBase*>(window->GetDocument()))
                document->NotifyMainFrameTab(owner, 1);
}

void CKonfaApp::OnJobFinished(const void* owner) {
    m_busyJobs = std::max(0, m_busyJobs - 1);
    for (CMainFrame* frame : m_frames)
        for (CComparisonWindow* window : frame->GetWindowList())
            if (auto* document = dynamic_cast<CDocumentBase*>(window->GetDocument()))
                document->NotifyMainFrameTab(owner, -1);
    // A cancelled job stops the timer before its worker ends.
    if (m_jobTimer.IsRunning() && (!m_jobs || !m_jobs->HasActiveJobs())) {
        m_jobTimer.Stop();
        for (CMainFrame* frame : m_frames)
            if (CMainStatusBar* bar = frame->GetMainStatusBar())
                bar->SetProgress(0);
    }
}

int CKonfaApp::ShowMessageBox(const std::u16string& text, int flags, int helpId) {
    if (MessageBoxesAfterward::Applies(flags)) {
        CallAfter([this, text, flags, helpId] { ShowMessageBox(text, flags, helpId); });
        return kAnswerOk;
    }
    ++m_messageBoxesShown;
    return ondrix::konfa::ShowMessageBox(GetMainFrame(), ToWx(base::StripUrlPassword(text)),
                                         static_cast<uint32_t>(flags), static_cast<uint32_t>(helpId));
}

bool CKonfaApp::IsOpenedFromFolderComparison(const CView* view) {
    return m_openedFromFolders.contains(view);
}

void CKonfaApp::GoToAdjacentFolderItem(const CView* view, int direction, int side) {
    auto found = m_openedFromFolders.find(view);
    if (found != m_openedFromFolders.end())
        found->second->GoToAdjacentItem(direction, side);
}

void CKonfaApp::RecordOpenedFromFolderComparison(const CView* view, IFolderItemNavigator* folder) {
    if (folder != nullptr)
        m_openedFromFolders[view] = folder;
    else
        m_openedFromFolders.erase(view);
}

void CKonfaApp::ForgetFolderComparison(const IFolderItemNavigator* folder) {
    std::erase_if(m_openedFromFolders, [folder](const auto& record) { return record.second == folder; });
}

void CKonfaApp::ShowHelpTopicById(int helpContext) {
    if (const char* topic = FindHelpTopic(static_cast<uint32_t>(helpContext)))
        OpenDocumentationTopic(topic);
}

void CKonfaApp::OpenDocumentationTopic(const std::string& topic) {
    uint32_t language = m_config ? static_cast<uint32_t>(m_config->longs[longsetting::kUILanguage]) : 0;
    OpenWebPage(DocumentationTarget(topic, language));
}

void CKonfaApp::OpenWebPage(const std::u16string& address) {
    // Only our own addresses and installed pages get here; a page that cannot be opened says nothing, as
    // the desktop shows its own failure.
    if (address.rfind(u"https://", 0) != 0 && address.rfind(u"/", 0) != 0)
        return;
    SpawnProgram(u"xdg-open", {address});
}

CDocTemplate* CKonfaApp::FindDocTemplateForPaths(const SideLocation locations[3]) {
    std::array<std::u16string, 3> urls{locations[0].location, locations[1].location, locations[2].location};
    return FindDocTemplateForKind(DetermineComparisonType(urls, true));
}

CKonfaDocTemplate* CKonfaApp::FindDocTemplateForKind(int kind) const {
    return FindDocTemplateByTypeName(TemplateTypeNameForKind(kind));
}

void CKonfaApp::LoadUrlsIntoComparison(CDocTemplate* docTemplate, const SideLocation locations[3],
                                       int flags) {
    auto* konfaTemplate = dynamic_cast<CKonfaDocTemplate*>(docTemplate);
    if (konfaTemplate != nullptr && konfaTemplate == FindDocTemplateByTypeName(u"Konfa.FolderComparison")) {
        std::u16string message;
        if (!OpenFolderComparison({locations[0].location, locations[1].location, locations[2].location},
                                  false, message))
            ShowMessageBox(message, kButtonsOk | kIconWarning, 0);
        return;
    }
    // Every template is the program's own and the frames exist while comparisons open.
    if (konfaTemplate == nullptr || GetMainFrame() == nullptr)
        return;
    std::array<std::u16string, 3> urls{locations[0].location, locations[1].location, locations[2].location};
    // The closing choices a folder row's comparison asks for go to the comparison; its panels follow its
    // files.
    CFileComparisonDocBase::LoadUrlsIntoComparison(*konfaTemplate, *GetMainFrame(), urls,
                                                   ComparisonHistory::SideEncodings(locations),
                                                   static_cast<uint32_t>(flags), true);
}

void CKonfaApp::OpenDocumentFile(const std::u16string& path) {
    // A file that cannot be read has been shown to the user; one that is none of the program's opens nothing.
    std::u16string message;
    OpenKonfaFile(path, message);
}

void CKonfaApp::OpenDroppedFile(const std::u16string& path) {
    // Opened once the drop is over: the file may ask a question, and the other program's drag ends only
    // when the answer to its drop has left for the X server, which a modal loop does not see to.
    CallAfter([this, path] {
        gdk_display_flush(gdk_display_get_default());
        std::u16string message;
        if (!OpenKonfaFile(path, message, true) && !message.empty())
            ShowMessageBox(message, kButtonsOk | kIconWarning, 0);
    });
}

bool CKonfaApp::OpenSavedFile(const std::u16string& path, std::u16string& message) {
    return OpenKonfaFile(path, message);
}

void CKonfaApp::UpdateAllDocuments(uint32_t changeFlags) {
    if (!m_templates)
        return;
    std::string received;
    for (const auto& docTemplate : m_templates->GetTemplates())
        for (CDocument* document : docTemplate->GetDocuments()) {
            document->UpdateAllViews(nullptr, PackUpdate(SettingsChangedRecord{changeFlags}));
            if (IsSettingsChangeLogOn()) {
                char flags[32];
                snprintf(flags, sizeof flags, "view 0x%08x ", changeFlags);
                for (size_t view = 0; view < document->GetViews().size(); ++view)
                    received += flags + platform::Utf16ToUtf8(document->GetTitle()) + "\n";
            }
        }
    AppendToSettingsChangeLog(received);
}

void CKonfaApp::AddToFileComparisonHistory(const std::vector<SideLocation>& sides, int limit) {
    if (!m_config)
        return;
    ComparisonHistory history(static_cast<size_t>(limit > 0 ? limit : kHistoryLimit));
    history.LoadText(m_config->GetString(stringsetting::kFileComparisonHistory));
    history.Add(sides);
    m_config->SetString(stringsetting::kFileComparisonHistory, history.SaveText());
}

std::vector<HistoryEntry> CKonfaApp::GetComparisonHistory(bool folders) {
    if (!m_config)
        return {};
    ComparisonHistory history;
    history.LoadText(m_config->GetString(folders ? stringsetting::kFolderComparisonHistory
                                                 : stringsetting::kFileComparisonHistory));
    return history.GetEntries();
}

bool CKonfaApp::StartProgram(const std::u16string& program, const std::vector<std::u16string>& arguments) {
    int error = SpawnProgram(program, arguments);
    if (error == 0)
        return true;
    ShowMessageBox(u"The program could not be started: " + program + u" (" +
                       platform::Utf8ToUtf16(std::system_category().message(error)) + u")",
                   kButtonsOk | kIconWarning, 0);
    return false;
}

void CKonfaApp::ShowInFileBrowser(const std::u16string& path) {
    ShowItemInFileManager(path);
}

void CKonfaApp::StartVersionsThread() {
    m_versions = std::make_unique<IpcOpQueue>();
    m_versions->Start(
        m_mailbox, [](const std::u16string& location) { return LocationHasVersions(location); },
        [this](const VersionsAnswer& answer) {
            if (!m_templates)
                return;
            for (const auto& docTemplate : m_templates->GetTemplates())
                for (CDocument* document : docTemplate->GetDocuments())
                    document->UpdateAllViews(nullptr, PackUpdate(answer));
        });
}

void CKonfaApp::StartUpdateCheck() {
    if (m_config->longs[longsetting::kUpdateCheckFrequency] == 0)
        return;
    CUpdateCheckThread::Delegate delegate;
    delegate.frequency = [config = m_config] { return config->longs[longsetting::kUpdateCheckFrequency]; };
    delegate.fetchOptions = [options = ReadUpdateFetchOptions(*m_config)] { return options; };
    delegate.onOffer = [this, config = m_config](const UpdateOffer& offer) {
        m_mailbox.Post([this, config, offer] {
            if (m_whimper)
                m_whimper->Notify(MakeUpdateNotification(offer, config));
        });
    };
    m_updateCheck = std::make_unique<CUpdateCheckThread>(std::move(delegate));
    if (m_updateCheck->Start())
        m_updateCheck->RequestCheck();
}

int32_t CKonfaApp::RequestVersions(const std::u16string& location) {
    return m_versions ? m_versions->Queue(location) : 0;
}

void CKonfaApp::RemoveVersionsRequest(int32_t id) {
    if (m_versions)
        m_versions->Remove(id);
}

std::u16string CKonfaApp::ShowVersionsDialog(CView* view, const std::u16string& location) {
    CVersionsDialog dialog(dynamic_cast<wxWindow*>(view) != nullptr ? dynamic_cast<wxWindow*>(view)
                                                                    : GetMainFrame(),
                           *m_jobs, location);
    return dialog.DoModal() == IDOK ? dialog.GetChosenUrl() : std::u16string();
}

void CKonfaApp::SetMainStatusText(const std::u16string& text) {
    if (CMainFrame* frame = GetMainFrame())
        frame->SetStatusText(text);
}

void CKonfaApp::ShowHostText(const std::u16string& text) {
    // With no window left (at exit) the text is not lost: it goes to standard error.
    if (GetMainFrame() != nullptr)
        SetMainStatusText(text);
    else
        fprintf(stderr, "konfa: %s\n", platform::Utf16ToUtf8(text).c_str());
}

void CKonfaApp::SetMainProgress(int percent) {
    if (CMainFrame* frame = GetMainFrame())
        if (CMainStatusBar* bar = frame->GetMainStatusBar())
            bar->SetProgress(percent);
}

void CKonfaApp::SetMainIndicator(bool on, uint64_t value, const std::u16string& text) {
    if (CMainFrame* frame = GetMainFrame())
        if (CMainStatusBar* bar = frame->GetMainStatusBar())
            bar->SetIndicator(on, value, text);
}

std::u16string CKonfaApp::GetDisplayName(const std::u16string& url) {
    return base::StripUrlPassword(url);
}

MessageAnswer CKonfaApp::Ask(const std::u16string& text, MessageButtons buttons, MessageIcon icon,
                             uint32_t helpId) {
    uint32_t style = 0;
    switch (buttons) {
    case MessageButtons::Ok:
        style = MB_OK;
        break;
    case MessageButtons::OkCancel:
        style = MB_OKCANCEL;
        break;
    case MessageButtons::YesNo:
        style = MB_YESNO;
        break;
    case MessageButtons::YesNoCancel:
        style = MB_YESNOCANCEL;
        break;
    case MessageButtons::YesYesToAllNo:
        style = MB_YESALLNO;
        break;
    }
    switch (icon) {
    case MessageIcon::Information:
        style |= MB_ICONINFORMATION;
        break;
    case MessageIcon::Warning:
        style |= MB_ICONWARNING;
        break;
    case MessageIcon::Error:
        style |= MB_ICONERROR;
        break;
    case MessageIcon::Question:
        style |= MB_ICONQUESTION;
        break;
    case MessageIcon::None:
        break;
    }
    int answer = ondrix::konfa::ShowMessageBox(GetMainFrame(), ToWx(text), style, helpId);
    switch (answer) {
    case kAnswerOk:
        return MessageAnswer::Ok;
    case kAnswerYes:
        return MessageAnswer::Yes;
    case kAnswerNo:
        return MessageAnswer::No;
    case IDYESTOALL:
        return MessageAnswer::YesToAll;
    default:
        return MessageAnswer::Cancel;
    }
}

MessageAnswer CKonfaApp::AskSaveChanges(const std::u16string& mergedFileTarget, std::vector<SaveRow>& rows) {
    std::unique_ptr<CSaveChanges> dialog;
    if (mergedFileTarget.empty()) {
        dialog = std::make_unique<CSaveChanges>();
    } else {
        auto merged = std::make_unique<CSaveMergedFile>();
        merged->target = base::StripUrlPassword(mergedFileTarget);
        dialog = std::move(merged);
    }
    for (const auto& row : rows)
        dialog->entries.push_back({base::StripUrlPassword(row.url), row.ticked});
    int answer = dialog->DoModal();
    if (answer == kAnswerYes || answer == kAnswerOk) {
        for (size_t i = 0; i < rows.size() && i < dialog->entries.size(); ++i)
            rows[i].ticked = dialog->entries[i].save;
        return MessageAnswer::Yes;
    }
    if (answer == kAnswerNo)
        return MessageAnswer::No;
    return MessageAnswer::Cancel;
}

} // namespace ondrix::konfa
