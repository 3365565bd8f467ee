// What documents need of the application around them, each behind a small interface.
#pragma once

#include <cstdint>
#include <string>

// What documents need of the application around them, each behind a small interface: the frame that
// hosts their windows, the shell's settings and display names, the user's answers and the UI mailbox.
// The windows implement them; tests give stand-ins.

namespace ondrix::konfa {

class CKonfaConfig;
class CDocument;
class CView;
class CKonfaDocTemplate;
class CDocTemplateList;
class IUiMailbox;
class IUserQuestions;
class JobControllerBase;

// The main frame: its comparison area, tab bar and status bar.
class IComparisonFrame {
public:
    virtual ~IComparisonFrame() = default;
    // Creates the comparison's tab window and its view for the document; false when it could not.
    virtual bool CreateComparisonWindow(CKonfaDocTemplate& docTemplate, CDocument& document) = 0;
    // Creates the document's view inside the host comparison window (replacing one shown there).
    virtual bool CreateEmbeddedView(CKonfaDocTemplate& docTemplate, CDocument& document,
                                    void* hostWindow) = 0;
    // The tab that shows the view.
    virtual void SetTabTitle(CView* view, const std::u16string& title) = 0;
    virtual void AddTabBusyCount(CView* view, int step) = 0;
    virtual void SetStatusText(const std::u16string& text) = 0;
    // The summary pane of the status bar of the frame that shows the view: the text, sized to it (the
    // pane is disabled and narrow while the text is empty).
    virtual void SetSummaryPaneText(CView* view, const std::u16string& text) = 0;
};

// What the main frame asks the active document for a command's status-bar prompt.
class CMessageStringProvider {
public:
    virtual ~CMessageStringProvider() = default;
    virtual bool GetSideMessageText(uint32_t commandId, std::u16string& text) = 0;
};

// The application shell.
class IApplicationShell {
public:
    virtual ~IApplicationShell() = default;
    virtual CKonfaConfig& GetSettings() = 0;
    // Applies changed settings to every window; flags say what changed.
    virtual void ApplyOptionChanges(uint32_t changeFlags, int reserved) = 0;
    // How the shell shows a file's URL to the user.
    virtual std::u16string GetDisplayName(const std::u16string& url) = 0;
};

struct DocumentServices {
    JobControllerBase* jobs = nullptr;
    IUserQuestions* questions = nullptr;
    IApplicationShell* shell = nullptr;
    IComparisonFrame* frame = nullptr;
    IUiMailbox* mailbox = nullptr;
    // The application's templates, to open the same files in a comparison of another kind.
    const CDocTemplateList* templates = nullptr;
};

} // namespace ondrix::konfa
