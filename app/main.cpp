// konfa: compares and merges two or three files.

#include "app/BinaryViewDialogs.h"
#include "app/CommandLine.h"
#include "app/FolderViewServices.h"
#include "app/KonfaApp.h"
#include "app/Printing.h"
#include "app/TextViewDialogs.h"
#include "automation/AutomationHost.h"
#include "automation/AutomationServer.h"
#include "automation/PrintOrientation.h"
#include "documents/BinaryComparisonDoc.h"
#include "folderscan/FilterSchemes.h"
#include "foundation/EncodingLists.h"
#include "platform/LocalTimeZone.h"
#include "platform/ToolkitDrawing.h"
#include "platform/Utf.h"
#include "platform/crash/CrashHandler.h"
#include "platform/crash/WorkerSignalStacks.h"
#include "settings/SettingDefaults.h"
#include "ui/binaryview/BinaryComparisonView.h"
#include "ui/folderview/FolderComparisonView.h"
#include "ui/imageview/PictureComparisonView.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/syntax/Styles.h"

#include <tbb/global_control.h>
#include <wx/app.h>
#include <wx/init.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ondrix::konfa;

namespace {

CComparisonView* MakeComparisonView(wxWindow* parent, CKonfaConfig& config, CKonfaDocTemplate& docTemplate,
                                    CDocument&) {
    if (docTemplate.GetTypeName() == u"Konfa.FolderComparison") {
        auto* folder = new CFolderComparisonView(parent, config);
        InstallFolderViewServices(*folder, config);
        return folder;
    }
    if (docTemplate.GetTypeName() == u"Konfa.ImageComparison") {
        auto* picture = new CPictureComparisonView(parent, config);
        InstallPictureViewMenus(*picture);
        return picture;
    }
    if (docTemplate.GetTypeName() == kBinaryComparisonTypeName) {
        auto* binary = new CBinaryComparisonView(parent, config);
        InstallBinaryViewDialogs(*binary);
        return binary;
    }
    auto* view = new CFileComparisonView(parent, config);
    InstallTextViewDialogs(*view, config);
    return view;
}

static_assert(automation::kPortrait == kPortrait && automation::kLandscape == kLandscape);

// The automation server over the application: what the server asks of its host, answered by the
// application; the application starts the server through its own seam.
class ApplicationAutomation final : public IAutomationServer, public automation::IAutomationHost {
public:
    ApplicationAutomation(CKonfaApp& app, GDBusConnection* connection)
        : m_app(app), m_server(*this, connection) {}

    // IAutomationServer
    void OnProgramStarted() override { m_server.OnProgramStarted(); }

    // automation::IAutomationHost
    CKonfaConfig& GetSettings() override { return m_app.GetSettings(); }
    CMainFrame* GetMainFrame() override { return m_app.GetMainFrame(); }
    std::vector<CMainFrame*> GetMainFrames() override { return m_app.GetMainFrames(); }
    CKonfaDocTemplate* FindDocTemplateByTypeName(const std::u16string& name) override {
        return m_app.FindDocTemplateByTypeName(name);
    }
    automation::ComparisonKind ClassifyItems(const std::array<std::u16string, 3>& items) override {
        switch (DetermineComparisonType(items, true)) {
        case kComparisonFolder:
            return automation::ComparisonKind::Folder;
        case kComparisonBinary:
            return automation::ComparisonKind::Binary;
        case kComparisonImage:
            return automation::ComparisonKind::Image;
        default:
            return automation::ComparisonKind::Text;
        }
    }
    bool IsInUserControl() override { return m_app.IsInUserControl(); }
    void GiveUserControl() override { m_app.GiveUserControl(); }
    void RequestEnd() override { m_app.RequestEnd(); }
    void AddTimerClient(IdleHandler* handler) override { m_app.AddTimerClient(handler); }
    void RemoveTimerClient(IdleHandler* handler) override { m_app.RemoveTimerClient(handler); }
    bool OpenSavedFile(const std::u16string& path, std::u16string& message) override {
        return m_app.OpenSavedFile(path, message);
    }
    bool SaveComparisonWindows(CMainFrame& frame, const std::u16string& path) override {
        return m_app.SaveComparisonWindows(frame, path);
    }
    void ShowPreferences() override { m_app.ShowPreferences(std::u16string()); }
    void ApplyChangedSettings(uint32_t changeFlags) override {
        m_app.ApplyOptionChanges(changeFlags, 0);
        if (InstanceService* service = m_app.GetInstanceService())
            service->BroadcastSettingsChanged(changeFlags);
    }
    void LoadOptionsFileOrThrow(const std::u16string& path) override { m_app.LoadOptionsFileOrThrow(path); }
    int GetPrinterOrientation() override { return m_app.GetDevModeOrientation(); }
    void SetPrinterOrientation(int orientation) override { m_app.SetDevModeOrientation(orientation); }

private:
    CKonfaApp& m_app;
    automation::AutomationServer m_server;
};

// Whether the bytes are well-formed UTF-8: the conversion escapes every other byte as a lone low surrogate.
bool IsUtf8(const char* bytes) {
    const std::u16string text = ondrix::platform::Utf8ToUtf16(bytes);
    for (size_t i = 0; i < text.size(); ++i) {
        const bool low = text[i] >= 0xDC00 && text[i] <= 0xDFFF;
        const bool afterHigh = i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
        if (low && !afterHigh)
            return false;
    }
    return true;
}

// A write past the user's file-size limit (ulimit -f) then fails with EFBIG and is told as the save's
// failure, instead of the signal ending konfa with every window's edits. A handler, unlike ignoring the
// signal, is not handed on to the programs konfa starts.
void OnFileSizeLimitReached(int) {}

void TakeFileSizeLimitAsAWriteError() {
    struct sigaction action {};
    action.sa_handler = OnFileSizeLimitReached;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    // The usage needs no display and starts nothing.
    {
        std::vector<std::u16string> arguments;
        for (int i = 1; i < argc; ++i)
            arguments.push_back(ondrix::platform::Utf8ToUtf16(argv[i]));
        if (ParseCommandLine(arguments).help) {
            fputs(UsageText().c_str(), stdout);
            return 0;
        }
    }
    // First of all, while the process has one thread: the crash helper is forked from here.
    ondrix::platform::InstallCrashHandler();
    TakeFileSizeLimitAsAWriteError();
    // Before any thread exists: the local time zone is read once (setenv is not thread-safe).
    ondrix::platform::PinLocalTimeZone();
    // Before the toolkit opens the display: no GL driver is loaded for windows drawn without GL.
    ondrix::platform::KeepToolkitOffGl();
    // Parallel work leaves one processor to the user interface on machines with more than two.
    std::unique_ptr<tbb::global_control> parallelism;
    unsigned processors = std::thread::hardware_concurrency();
    if (processors > 2)
        parallelism = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                            processors - 1);
    // The pool's workers that run this thread's parallel work get alternate signal stacks.
    ondrix::platform::WorkerSignalStacks workerStacks;
    LoadEncodingIgnoreList();
    // Defaults of settings whose texts belong to the folder scan and the text view, before the table
    // is made.
    SetDefaultFilterSchemesTextSource([] { return engine::DefaultFilterSchemesText(); });
    InstallBuiltInGenericLanguagesDefault();
    SetComparisonViewMaker(&MakeComparisonView);
    SetAutomationServerMaker([](CKonfaApp& application, GDBusConnection* connection) {
        return std::make_unique<ApplicationAutomation>(application, connection);
    });

    auto* app = new CKonfaApp();
    wxApp::SetInstance(app);
    // Arguments that are not UTF-8 reach the toolkit as stand-ins, which the application reads back as the
    // bytes they stand for: the toolkit would drop them with a warning.
    std::vector<std::string> handed(argv, argv + argc);
    for (int i = 1; i < argc; ++i) {
        if (!IsUtf8(argv[i])) {
            handed[static_cast<size_t>(i)] = CKonfaApp::StandInForArgument(i);
            app->KeepArgumentBytes(handed[static_cast<size_t>(i)], argv[i]);
        }
    }
    std::vector<char*> handedArgv;
    for (std::string& argument : handed)
        handedArgv.push_back(argument.data());
    handedArgv.push_back(nullptr);
    argv = handedArgv.data();
    if (!wxEntryStart(argc, argv)) {
        // The toolkit says nothing when it finds no display.
        const char* display = std::getenv("DISPLAY");
        fprintf(stderr, "konfa: no display could be opened (%s%s)\n",
                display ? "DISPLAY=" : "DISPLAY is not set", display ? display : "");
        return 1;
    }
    int status;
    if (!app->CallOnInit()) {
        // Ended during start-up: handed to the running instance, or refused.
        status = app->GetExitCode();
    } else {
        status = app->OnRun();
        int exitStatus = app->OnExit();
        if (status == 0)
            status = exitStatus;
    }
    wxEntryCleanup();
    return status;
}
