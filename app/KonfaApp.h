// The application.
#pragma once

#include "app/CommandLine.h"
#include "app/InstanceService.h"
#include "documents/DocumentBase.h"
#include "documents/JobController.h"
#include "documents/UiMailbox.h"
#include "documents/UserQuestions.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/TimerClients.h"
#include "ui/preferences/PreferencesDialog.h"
#include "vfs/HostServices.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The application: start-up, the main loop's idle work and its 50 ms and 250 ms timers, shut-down, the
// UI-thread mailbox, the command line, the running-instance service, the comparison history and the
// services the windows and documents ask of the program.

namespace ondrix::base {
class ByteStream;
}

namespace ondrix::konfa {

class ApplicationHostServices;
class CKonfaConfig;
class CMainFrame;
class IpcOpQueue;
class LogThread;
class CUpdateCheckThread;
class CWhimperWindow;
class CComparisonView;

// The UI thread's mailbox over wx's event queue.
class WxUiMailbox : public IUiMailbox {
public:
    void Post(std::function<void()> call) override;
    bool IsUiThread() const override;
};

// The view a document of the template is shown in; set by the program that links the views.
using ComparisonViewMaker = std::function<CComparisonView*(
    wxWindow* parent, CKonfaConfig& config, CKonfaDocTemplate& docTemplate, CDocument& document)>;
void SetComparisonViewMaker(ComparisonViewMaker maker);

// The title of the preferences page that manages the list of a settings menu's Manage... command.
std::u16string ManagedListPageTitle(uint32_t command);

// The automation objects served beside the running-instance service; the program that links them sets
// the maker. Without one (or with -skipclassobjectinit) nothing is exported.
class IAutomationServer {
public:
    virtual ~IAutomationServer() = default;
    // Start-up has finished: the main window exists and calls may be served.
    virtual void OnProgramStarted() = 0;
};
using AutomationServerMaker =
    std::function<std::unique_ptr<IAutomationServer>(class CKonfaApp& app, GDBusConnection* connection)>;
void SetAutomationServerMaker(AutomationServerMaker maker);

class CKonfaApp : public wxApp,
                  public NullApplicationServices,
                  public IApplicationShell,
                  public IUserQuestions,
                  public JobControllerBaseDelegate,
                  public IPreferencesHost {
public:
    CKonfaApp();
    ~CKonfaApp() override;

    // wxApp
    bool OnInit() override;
    int OnExit() override;
    int OnRun() override;
    // Memory that ran out inside the main loop: the reserve is freed, the user told, and the windows close as
    // Exit closes them (asking about unsaved sides); anything else goes on as wx handles it.
    bool OnExceptionInMainLoop() override;

    // The toolkit drops a command-line argument that is not UTF-8 (a file name in another encoding): main
    // hands it this stand-in for it instead, and the command line is read with the argument's own bytes.
    static std::string StandInForArgument(int index);
    void KeepArgumentBytes(std::string standIn, std::string bytes);

    // The preferences alone, as "-Options" asks: OK saves the settings and tells the running instances.
    void RunOptionsOnly();

    // Started by an automation client (-Embedding, -Automation): the main window stays hidden and the
    // program ends with its clients, until user control is given.
    bool IsAutomationStart() const { return m_automationStart; }
    bool IsInUserControl() const { return m_userControl; }
    // For good: the program stays open after its clients have gone.
    void GiveUserControl() { m_userControl = true; }
    bool IsStarted() const { return m_started; }
    // The running-instance service (null for the preferences started on their own).
    InstanceService* GetInstanceService() const { return m_service.get(); }
    // Ends the main loop (and a dialog's first); shut-down then runs the ordinary way.
    void RequestEnd();

    // The exit status after a start-up that ended the process early.
    int GetExitCode() const { return m_exitCode; }

    // Carries out a command line (switches and paths) in the current main frame; false with a message when
    // it could not.
    bool OpenFromArguments(const std::vector<std::u16string>& arguments, std::u16string& message);
    // Opens the paths as a comparison of their kind.
    bool OpenPaths(const std::vector<std::u16string>& paths, bool setEditFieldsOnly, std::u16string& message);
    // Opens a saved comparison file; false with a message when it could not.
    bool OpenSavedFile(const std::u16string& path, std::u16string& message);
    CMainFrame* GetMainFrame() const { return m_frames.empty() ? nullptr : m_frames.front(); }
    const std::vector<CMainFrame*>& GetMainFrames() const { return m_frames; }
    void MakeMainFrameCurrent(CMainFrame* frame);
    CKonfaDocTemplate* FindDocTemplateByTypeName(const std::u16string& name) const;
    // The template of the comparison kind (DetermineComparisonType, TemplateTypeNameForKind); null only
    // before the templates are registered.
    CKonfaDocTemplate* FindDocTemplateForKind(int kind) const;
    JobController& GetJobs() { return *m_jobs; }
    // Files deleted at exit.
    void AddTemporaryFile(const std::filesystem::path& path);
    // Re-reads the stored settings and applies them, as when another instance broadcast a change.
    void ReloadSettings(uint32_t changeFlags);
    // The application's commands (those no view took).
    bool OnAppCommand(uint32_t id);
    bool OnUpdateAppCommand(CommandState& state);

    // Main frames (MainFrames.cpp): a new one, shown; a frame without a comparison for a new one when the
    // settings ask for several main windows. (A modal window disables every other main frame through wx's
    // own modal loop.)
    CMainFrame* NewMainFrame();
    CMainFrame* FrameForNewComparison(CMainFrame* frame);
    // The commands of the main windows, the settings menus, options files, window sets and printing.
    bool OnShellCommand(uint32_t id);
    bool OnUpdateShellCommand(CommandState& state);

    // The program's own files (OpenFiles.cpp): saved comparisons, window sets, options files and
    // comparison lists by name; false with a message when nothing could be opened. A file that was
    // dropped asks before an options file replaces the settings, as a saved comparison does.
    bool OpenKonfaFile(const std::u16string& path, std::u16string& message, bool dropped = false);
    void OpenComparisonListFile(const std::u16string& path);
    // Options files: failures are shown; the prompts return false when the dialog was cancelled.
    bool LoadOptionsFile(const std::u16string& path);
    // The same without the message: a file that cannot be read throws the foundation's exception. With
    // askFirst, settings that would change are taken only after the user agrees.
    void LoadOptionsFileOrThrow(const std::u16string& path, bool askFirst = false);
    bool PromptLoadOptionsFile();
    bool SaveOptionsFile(const std::u16string& path);
    void PromptSaveOptionsFile();
    // Help > Dump Application State: asks, saves the running program's dump where the user says and then
    // closes the main windows as Exit does.
    void OnDumpApplicationState();
    // A frame's comparison windows with the settings as one file; failures are shown.
    bool SaveComparisonWindows(CMainFrame& frame, const std::u16string& path);
    void PromptSaveComparisonWindows(CMainFrame& frame);

    // Printing (Printing.cpp): the orientation of the application's printer settings, 1 portrait, 2
    // landscape, first taken from the settings; the print setup dialog over those printer settings.
    void SetPrinterOrientationFromSettings() override;
    void SetDevModeOrientation(int orientation);
    int GetDevModeOrientation();
    void OnFilePrintSetup();

    // IApplicationServices
    void AddTimerClient(IdleHandler* handler) override;
    void RemoveTimerClient(IdleHandler* handler) override;
    // Polled on every idle pass, apart from the timer's clients.
    void AddIdleHandler(IdleHandler* handler) { m_idleHandlers.Add(handler); }
    void RemoveIdleHandler(IdleHandler* handler) { m_idleHandlers.Remove(handler); }
    // Documents that asked to be closed later (an automation client let go of them): they close on the next
    // idle pass, or before a new comparison opens. A document no longer open is passed over.
    void QueueDocumentClose(CDocument* document) { m_documentsToClose.insert(document); }
    void CloseQueuedDocuments();
    // Whether the 50 ms poll runs (it does while it has clients).
    bool IsTimerPollRunning() const { return m_timer50.IsRunning(); }
    int ShowMessageBox(const std::u16string& text, int flags, int helpId) override;
    void ShowHelpTopicById(int helpContext) override;
    // The record of the file comparisons opened from folder comparisons, each with the folder comparison
    // that opened it: change navigation past a comparison's first or last change moves that folder
    // comparison on.
    bool IsOpenedFromFolderComparison(const CView* view) override;
    void GoToAdjacentFolderItem(const CView* view, int direction, int side) override;
    void RecordOpenedFromFolderComparison(const CView* view, IFolderItemNavigator* folder) override;
    void ForgetFolderComparison(const IFolderItemNavigator* folder) override;
    // Help (Help menu, F1, the dialogs' Help buttons): the installed page of the topic, else the online
    // one; web pages of the maker. Each opens with xdg-open, its one argument an https address or a file.
    void OpenDocumentationTopic(const std::string& topic);
    void OpenWebPage(const std::u16string& address);
    CDocTemplate* FindDocTemplateForPaths(const SideLocation locations[3]) override;
    std::u16string ShowSaveComparisonDialog(CView* view, const std::u16string& title,
                                            const std::u16string& defaultName) override;
    void LoadUrlsIntoComparison(CDocTemplate* docTemplate, const SideLocation locations[3],
                                int flags) override;
    void OpenDocumentFile(const std::u16string& path) override;
    void OpenDroppedFile(const std::u16string& path) override;
    void UpdateAllDocuments(uint32_t changeFlags) override;
    void AddToFileComparisonHistory(const std::vector<SideLocation>& sides, int limit) override;
    void AddToFolderComparisonHistory(const std::vector<SideLocation>& sides) override;
    std::vector<HistoryEntry> GetComparisonHistory(bool folders) override;
    bool StartProgram(const std::u16string& program, const std::vector<std::u16string>& arguments) override;
    void ShowInFileBrowser(const std::u16string& path) override;
    void SetMainStatusText(const std::u16string& text) override;
    int32_t RequestVersions(const std::u16string& location) override;
    void RemoveVersionsRequest(int32_t id) override;
    std::u16string ShowVersionsDialog(CView* view, const std::u16string& location) override;
    void SetMainProgress(int percent) override;
    void SetMainIndicator(bool on, uint64_t value, const std::u16string& text) override;
    // The open-file dialog of a side and the location dialog (OpenDialogs.cpp).
    int ShowOpenFileDialog(CView* view, const std::u16string& title, SideLocation locations[3], int side,
                           int panelCount, int helpContext) override;
    int ShowOpenFileUrlDialog(CView* view, const std::u16string& title, SideLocation locations[3],
                              int side) override;
    // The pair of a linking hint, the hint's positions and the program to run (PanelViewDialogs.cpp).
    bool ShowAddHintPairDialog(CView* view, int& pair) override;
    bool ShowAddHintDialog(CView* view, bool binary, bool edit, int64_t& first, int64_t firstLimit,
                           int64_t& second, int64_t secondLimit) override;
    bool ShowRunProgramDialog(CView* view, const RunProgramRequest& request,
                              RunProgramChoice& choice) override;

    // IApplicationShell
    CKonfaConfig& GetSettings() override { return *m_config; }
    void ApplyOptionChanges(uint32_t changeFlags, int reserved) override;

    // IPreferencesHost: the windows take what the preferences changed (the preferences started on their
    // own only collect the flags for the broadcast).
    void ApplyPreferenceChanges(SettingChangeFlags flags) override;
    // The plug-ins' options through their configuration (PreferencesHost.cpp); nothing without file
    // systems.
    std::optional<int32_t> ReadPluginLong(const std::u16string& config, const std::u16string& name) override;
    std::optional<std::u16string> ReadPluginString(const std::u16string& config,
                                                   const std::u16string& name) override;
    void WritePluginLong(const std::u16string& config, const std::u16string& name, int32_t value) override;
    void WritePluginString(const std::u16string& config, const std::u16string& name,
                           const std::u16string& value) override;
    bool CanLoad7zLibrary() override;
    std::vector<SavedCredentials> GetSavedCredentials() override;
    void SetSavedCredentials(std::vector<SavedCredentials> list) override;
    bool CanKeepCredentials() override;
    bool PromptLoadOptions(wxWindow* parent) override;
    void PromptSaveOptions(wxWindow* parent) override;
    // The preferences on the page of that title (the one shown last when empty).
    int ShowPreferences(const std::u16string& pageTitle);
    // The command that opens the preferences on the page of that title, when the page exists.
    void OnShowPreferencesPage(const std::u16string& pageTitle);
    std::u16string GetDisplayName(const std::u16string& url) override;

    // IUserQuestions
    MessageAnswer Ask(const std::u16string& text, MessageButtons buttons, MessageIcon icon,
                      uint32_t helpId) override;
    MessageAnswer AskSaveChanges(const std::u16string& mergedFileTarget, std::vector<SaveRow>& rows) override;

    // JobControllerBaseDelegate
    void OnJobStarted(const void* owner) override;
    void OnJobFinished(const void* owner) override;

private:
    std::vector<std::pair<std::string, std::string>> m_argumentBytes;
    std::map<const CView*, IFolderItemNavigator*> m_openedFromFolders;
    CMainFrame* CreateMainFrame();
    void LoadComparisonWindows(base::ByteStream& archive, CMainFrame& frame);
    void OnMainFrameClosed(CMainFrame* frame);
    void OnMainFrameMenuOpen(wxMenuEvent& event);
    // Stores the printer orientation back into the settings at exit, when it was taken from them.
    void StorePrinterOrientation();
    static int OnEndSignal(void* self);
    void EndLoops();
    bool ConfirmClose(class CComparisonWindow* window);
    void OnTimer50(wxTimerEvent& event);
    void OnHousekeepingTimer(wxTimerEvent& event);
    void OnJobTimer(wxTimerEvent& event);
    void OnIdleEvent(wxIdleEvent& event);
    void OnOutOfMemory();
    void OpenEmptyComparison();
    // Opens a folder comparison tab of the folders (none: an empty one), comparing unless told not to.
    bool OpenFolderComparison(const std::array<std::u16string, 3>& folders, bool setEditFieldsOnly,
                              std::u16string& message);
    void StartVersionsThread();
    void StartUpdateCheck();
    void StartFileIcons();
    void StopFileIcons();
    // The desktop's theme or font changed: icons and artwork are made again.
    static void OnDesktopThemeChanged(void* settings, void* property, void* self);
    // A plug-in's status text or notice: in the main status bar, else on standard error.
    void ShowHostText(const std::u16string& text);
    DocumentServices MakeServices(CMainFrame* frame);
    wxWindow* DialogParent(CView* view) const;

    std::shared_ptr<CKonfaConfig> m_config;
    WxUiMailbox m_mailbox;
    std::unique_ptr<JobController> m_jobs;
    std::unique_ptr<CDocTemplateList> m_templates;
    std::unique_ptr<InstanceService> m_service;
    std::unique_ptr<IAutomationServer> m_automation;
    bool m_automationStart = false;
    bool m_userControl = true;
    std::shared_ptr<ApplicationHostServices> m_hostServices;
    std::unique_ptr<IpcOpQueue> m_versions;
    std::shared_ptr<LogThread> m_log;
    std::unique_ptr<CUpdateCheckThread> m_updateCheck;
    // The notification bar; a window of its own for the life of the program.
    CWhimperWindow* m_whimper = nullptr;
    std::shared_ptr<class CFileIconProvider> m_fileIcons;
    std::vector<unsigned long> m_themeHandlers;
    bool m_themeChangePending = false;
    std::vector<CMainFrame*> m_frames; // the current one first
    TimerClients m_timerClients{[this](bool run) {
        if (run)
            m_timer50.Start(50);
        else
            m_timer50.Stop();
    }};
    IdleHandlers m_idleHandlers;
    std::set<CDocument*> m_documentsToClose;
    // Held for the life of the main loop so that running out of memory leaves room to say so and to close.
    std::unique_ptr<char[]> m_memoryReserve;
    bool m_outOfMemory = false;
    std::recursive_mutex m_mutex;
    std::vector<std::filesystem::path> m_temporaryFiles;
    wxTimer m_timer50;
    wxTimer m_jobTimer;
    // Runs for the life of the main loop: ends the loops when asked to and runs posted calls.
    wxTimer m_housekeepingTimer;
    int m_busyJobs = 0;
    // Message boxes shown so far, so that a refusal already shown is not shown twice.
    int m_messageBoxesShown = 0;
    int m_exitCode = 0;
    bool m_started = false;
    // Started for the preferences alone: no main window, and the changes collected for the broadcast.
    bool m_optionsOnly = false;
    SettingChangeFlags m_optionsOnlyFlags = 0;
    bool m_endRequested = false;
};

// The file-system registry from the installed plug-in list (else the local file system), whose plug-ins
// reach the program through the services, and the saved passwords (whose notices go to the services); at
// exit the passwords are stored again (asking the user nothing, the Secret Service given at most `limit`)
// and the registry goes.
void StartFileSystems(const std::u16string& registryRoot, std::shared_ptr<IPluginHostServices> services);
bool SaveFileSystemPasswords(const std::u16string& registryRoot, std::chrono::milliseconds limit);
void StopFileSystems();
// After a settings change: change flag 0x1000 empties the file systems' caches, 0x2000 lets go of the
// open archives.
void ResetFileSystemCaches(uint32_t changeFlags);
// Whether the file systems know earlier versions of the location (asked without prompting the user).
bool LocationHasVersions(const std::u16string& location);

// Before a comparison window closes: asks about unsaved sides and writes those the user ticks; false keeps
// the window open.
bool ConfirmComparisonClose(class CComparisonWindow* window, IUserQuestions& questions);

// Writes every changed side of the windows to its file; false when one stayed unsaved.
bool SaveAllModifiedSides(const std::vector<class CComparisonWindow*>& windows);

// Lays out and paints every comparison of the windows again (after the settings changed).
void RedisplayComparisonWindows(const std::vector<class CComparisonWindow*>& windows);

// The history entry's text as it is stored and shown: each side's location without its password.
std::u16string FormatHistoryEntry(const std::vector<SideLocation>& sides);

} // namespace ondrix::konfa
