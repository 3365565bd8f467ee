// What the comparison windows ask of the application around them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the comparison windows ask of the application around them: idle processing and the 50 ms poll,
// message boxes and help, the main frame's record of comparisons opened from a folder comparison, document
// templates, opening documents, printer setup, the versions queue, the comparison history, starting
// programs and the small dialogs the panel views open. The application implements it; until then a
// stand-in that answers "nothing happened" serves, and tests install a recording double.

namespace ondrix::konfa {

class CView;
class CDocTemplate;

// Takes part in idle processing and in the application's 50 ms poll.
class IdleHandler {
public:
    virtual ~IdleHandler() = default;
    // Called on each idle pass while registered; true asks for more idle time.
    virtual bool OnIdle() { return false; }
    // Called every 50 ms while registered; true unregisters the handler.
    virtual bool OnTimer() { return false; }
};

// Answers of a message box.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
// Buttons and icon of a message box.
inline constexpr int kButtonsOk = 0x0;
inline constexpr int kButtonsYesNo = 0x4;
inline constexpr int kIconWarning = 0x30;

// One location of a side with its character encoding (0: the default).
struct SideLocation {
    std::u16string location;
    uint32_t encoding = 0;
    bool operator==(const SideLocation&) const = default;
};

// What the open-location dialog gives back: 1 OK (the side's location may have changed), 4 the user asked
// for the location dialog instead, anything else cancelled.
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogUseLocationDialog = 4;

// One entry of a comparison history: the location of each side it names.
struct HistoryEntry {
    std::array<std::optional<SideLocation>, 3> sides;
};

struct RunProgramRequest {
    std::u16string oneFileArguments;
    std::u16string allFilesArguments;
    bool oneFileDisabled = false; // and the all-files choice selected
};
struct RunProgramChoice {
    std::u16string program;
    std::u16string arguments;     // an editable line of quoted arguments
    bool oncePerArgument = false; // one process for each argument, else one for all of them
};

// A folder comparison that opens file comparisons from its rows: it moves on to its next (direction 0) or
// previous (1) changed item and opens it, the side that asked given.
class IFolderItemNavigator {
public:
    virtual ~IFolderItemNavigator() = default;
    virtual void GoToAdjacentItem(int direction, int side) = 0;
};

class IApplicationServices {
public:
    virtual ~IApplicationServices() = default;

    // Idle processing and the 50 ms poll; removing a handler that is not registered does nothing.
    virtual void AddTimerClient(IdleHandler* handler) = 0;
    virtual void RemoveTimerClient(IdleHandler* handler) = 0;

    // A message box with the given text, buttons and icon flags and help id; answers kAnswer*.
    virtual int ShowMessageBox(const std::u16string& text, int flags, int helpId) = 0;
    virtual void ShowHelpTopicById(int helpContext) = 0;

    // The main frame's record: true when the view was opened from a folder comparison.
    virtual bool IsOpenedFromFolderComparison(const CView* view) = 0;
    // Moves that folder comparison to its next (direction 0) or previous (1) changed item; the origin word
    // tells it which side asked. Does nothing when the view was not opened from a folder comparison.
    virtual void GoToAdjacentFolderItem(const CView* view, int direction, int side) = 0;
    // Records the folder comparison that opened the view; a null folder removes the view's record.
    virtual void RecordOpenedFromFolderComparison(const CView* view, IFolderItemNavigator* folder) = 0;
    // The folder comparison goes: the records of the views it opened go with it.
    virtual void ForgetFolderComparison(const IFolderItemNavigator* folder) = 0;

    // The document template whose comparison kind fits the locations (folders, binary, image, else text).
    virtual CDocTemplate* FindDocTemplateForPaths(const SideLocation locations[3]) = 0;
    // Hands the locations to a comparison of the template's kind.
    virtual void LoadUrlsIntoComparison(CDocTemplate* docTemplate, const SideLocation locations[3],
                                        int flags) = 0;
    // Opens a saved comparison, options file or comparison list.
    virtual void OpenDocumentFile(const std::u16string& path) = 0;
    // The same for a file dropped on a window, which asks before an options file replaces the settings.
    virtual void OpenDroppedFile(const std::u16string& path) { OpenDocumentFile(path); }
    // Hint 3 with the flags to every document's views.
    virtual void UpdateAllDocuments(uint32_t changeFlags) = 0;
    virtual void SetPrinterOrientationFromSettings() = 0;

    // The comparison history of file comparisons: the entry goes first, an equal one is dropped, at most
    // the limit stay.
    virtual void AddToFileComparisonHistory(const std::vector<SideLocation>& sides, int limit) = 0;
    // The same for folder comparisons (nothing where no history is kept).
    virtual void AddToFolderComparisonHistory(const std::vector<SideLocation>& sides) { (void)sides; }
    // The entries of the file (or folder) comparison history, newest first.
    virtual std::vector<HistoryEntry> GetComparisonHistory(bool folders) = 0;

    // The versions queue: a request for the text, answered later by update hint 17 with the id.
    virtual int32_t RequestVersions(const std::u16string& location) = 0;
    virtual void RemoveVersionsRequest(int32_t id) = 0;
    // The versions dialog for the location; the address of the version chosen, empty when cancelled.
    virtual std::u16string ShowVersionsDialog(CView* view, const std::u16string& location) = 0;

    // Starts a program with an argument vector (never through a shell); false when it could not start
    // (the failure has been shown to the user).
    virtual bool StartProgram(const std::u16string& program,
                              const std::vector<std::u16string>& arguments) = 0;
    // Opens the folder of the path in the desktop's file browser with the item selected.
    virtual void ShowInFileBrowser(const std::u16string& path) = 0;
    virtual void SetMainStatusText(const std::u16string& text) = 0;
    virtual void SetMainProgress(int percent) = 0;
    // The main status bar's in-line comparison indicator: on with the size that was too large and its tip.
    virtual void SetMainIndicator(bool on, uint64_t value, const std::u16string& text) = 0;

    // Dialogs the panel views open.
    virtual int ShowOpenFileDialog(CView* view, const std::u16string& title, SideLocation locations[3],
                                   int side, int panelCount, int helpContext) = 0;
    virtual int ShowOpenFileUrlDialog(CView* view, const std::u16string& title, SideLocation locations[3],
                                      int side) = 0;
    // False when cancelled.
    virtual bool ShowRunProgramDialog(CView* view, const RunProgramRequest& request,
                                      RunProgramChoice& choice) = 0;
    // The file a comparison is saved to (default extension ".cmp7"); empty when cancelled.
    virtual std::u16string ShowSaveComparisonDialog(CView* view, const std::u16string& title,
                                                    const std::u16string& defaultName) = 0;
    // Which pair a linking hint goes to in a three-way view (0: sides 0 and 1, 1: sides 1 and 2); false when
    // cancelled.
    virtual bool ShowAddHintPairDialog(CView* view, int& pair) = 0;
    // Two numbers with upper limits; false when cancelled.
    virtual bool ShowAddHintDialog(CView* view, bool binary, bool edit, int64_t& first, int64_t firstLimit,
                                   int64_t& second, int64_t secondLimit) = 0;
};

// The stand-in until the application installs its own: nothing is shown, every dialog is cancelled, message
// boxes answer No (Cancel for OK boxes); programs start without a word on failure.
class NullApplicationServices : public IApplicationServices {
public:
    void AddTimerClient(IdleHandler*) override {}
    void RemoveTimerClient(IdleHandler*) override {}
    int ShowMessageBox(const std::u16string&, int flags, int) override {
        return (flags & 0xF) == kButtonsYesNo ? kAnswerNo : kAnswerCancel;
    }
    void ShowHelpTopicById(int) override {}
    bool IsOpenedFromFolderComparison(const CView*) override { return false; }
    void GoToAdjacentFolderItem(const CView*, int, int) override {}
    void RecordOpenedFromFolderComparison(const CView*, IFolderItemNavigator*) override {}
    void ForgetFolderComparison(const IFolderItemNavigator*) override {}
    CDocTemplate* FindDocTemplateForPaths(const SideLocation[3]) override { return nullptr; }
    void LoadUrlsIntoComparison(CDocTemplate*, const SideLocation[3], int) override {}
    void OpenDocumentFile(const std::u16string&) override {}
    void UpdateAllDocuments(uint32_t) override {}
    void SetPrinterOrientationFromSettings() override {}
    void AddToFileComparisonHistory(const std::vector<SideLocation>&, int) override {}
    std::vector<HistoryEntry> GetComparisonHistory(bool) override { return {}; }
    int32_t RequestVersions(const std::u16string&) override { return 0; }
    void RemoveVersionsRequest(int32_t) override {}
    std::u16string ShowVersionsDialog(CView*, const std::u16string&) override { return {}; }
    bool StartProgram(const std::u16string& program, const std::vector<std::u16string>& arguments) override;
    void ShowInFileBrowser(const std::u16string&) override {}
    void SetMainStatusText(const std::u16string&) override {}
    void SetMainProgress(int) override {}
    void SetMainIndicator(bool, uint64_t, const std::u16string&) override {}
    int ShowOpenFileDialog(CView*, const std::u16string&, SideLocation[3], int, int, int) override {
        return 0;
    }
    int ShowOpenFileUrlDialog(CView*, const std::u16string&, SideLocation[3], int) override { return 0; }
    bool ShowRunProgramDialog(CView*, const RunProgramRequest&, RunProgramChoice&) override { return false; }
    std::u16string ShowSaveComparisonDialog(CView*, const std::u16string&, const std::u16string&) override {
        return {};
    }
    bool ShowAddHintPairDialog(CView*, int&) override { return false; }
    bool ShowAddHintDialog(CView*, bool, bool, int64_t&, int64_t, int64_t&, int64_t) override {
        return false;
    }
};

// The application's services; the stand-in above until one is set. Setting null restores the stand-in.
IApplicationServices& GetApplicationServices();
// Starts the program the user chose in the run-program dialog: with all arguments, or once for each.
bool StartChosenProgram(IApplicationServices& services, const RunProgramChoice& choice);
void SetApplicationServices(std::shared_ptr<IApplicationServices> services);

// While one lives on the user-interface thread, the application shows message boxes that only tell (an
// OK button alone) once the running call has returned, and takes them as answered with OK: an automation
// call's reply is not held back by a box only the user can close. Questions are still asked at once.
class MessageBoxesAfterward {
public:
    MessageBoxesAfterward();
    ~MessageBoxesAfterward();
    MessageBoxesAfterward(const MessageBoxesAfterward&) = delete;
    MessageBoxesAfterward& operator=(const MessageBoxesAfterward&) = delete;

    // Whether a box with these flags waits for the running call to return.
    static bool Applies(int flags);
};

// Starts a program from an argument vector with posix_spawnp, searching PATH for a bare name, in the
// user's environment (platform::ChildEnvironment); no shell reads the arguments. Returns 0 on success, else
// the error number.
int SpawnProgram(const std::u16string& program, const std::vector<std::u16string>& arguments);

} // namespace ondrix::konfa
