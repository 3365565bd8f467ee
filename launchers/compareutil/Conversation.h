// The conversation every launcher holds with konfa: the application object, the comparison, its window
// and the wait for its events.
#pragma once

#include "launchers/compareutil/KonfaClient.h"
#include "launchers/compareutil/Reports.h"

#include <array>
#include <exception>
#include <string>
#include <vector>

typedef struct _GMainLoop GMainLoop;

namespace compareutil {

// The reports' own texts.
inline constexpr const char* kNotRegisteredQuestion =
    "The Ondrix Konfa Automation Objects do not appear to be correctly registered. Registration is normally "
    "performed by the Ondrix Konfa Setup Program. Would you like to try registering the objects now?";
inline constexpr const char* kKonfaEndedReport = "konfa ended before the comparison was closed";

struct ComparisonOptions {
    // Items 0 to 2 are compared (item 2 only in three-way); the next one is the merged-output file.
    std::vector<std::string> items;
    bool twoWay = true;
    bool max = false;
    bool wait = false;
    bool hasTitles = false;
    std::vector<std::string> titles;
    std::array<int, 3> lines{-1, -1, -1};
    bool merge = false;
    bool testConflicts = false;
    bool readOnly = false;
    bool closeIfNoChanges = false;
};

class Conversation {
public:
    explicit Conversation(Reporter& reporter) : m_reporter(reporter) {}
    ~Conversation();
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    // Starts konfa and creates its application object, repairing a missing registration when the user
    // agrees; false after a report.
    bool EnsureAutomationObjects();
    // Local items made absolute (konfa says which are local); false after a report.
    bool MakeAbsolutePaths(std::vector<std::string>& items);
    // The comparison from start to the awaited event; 0, the conflict count, or 1 after a report.
    int RunComparison(const ComparisonOptions& options);

    KonfaClient& GetClient() { return m_client; }
    const std::string& GetApplication() const { return m_application; }
    void ReportFailure(HRESULT code, const std::string& activity);
    // Releases an object konfa holds for this launcher (its failure is of no interest).
    void ReleaseObject(const std::string& path);
    // Restores, shows and raises konfa's main window, maximising it when asked or when konfa's own
    // setting says so.
    void ShowApplication(bool max);

private:
    struct SentStep;
    // konfa's own "AppMax" setting.
    int ReadAppMax();
    // Shows, activates and configures the comparison's window; 0, or 1 after a report.
    int PrepareWindows(const ComparisonOptions& options, int appMax, std::exception_ptr appMaxFailure);
    // The answers of the steps' calls in order; 1 after the report of the first failed step.
    int FinishSteps(std::vector<SentStep>& steps, bool configured);
    void OnComparisonComplete();
    void OnClosed();

    Reporter& m_reporter;
    KonfaClient m_client;
    std::string m_application;
    std::string m_comparison;
    bool m_folderComparison = false;
    bool m_textComparison = false;
    const ComparisonOptions* m_options = nullptr;
    bool m_wasVisible = false;
    bool m_wasMinimized = false;
    int m_exitCode = 0;
    bool m_finished = false;
    GMainLoop* m_loop = nullptr;

    friend struct ConversationSignals;
};

} // namespace compareutil
