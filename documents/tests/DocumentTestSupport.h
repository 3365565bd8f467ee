// Stand-ins for what surrounds a document in the application.
#pragma once

#include "documents/Document.h"
#include "documents/DocumentBase.h"
#include "documents/DocumentServices.h"
#include "documents/FileComparisonDocBase.h"
#include "documents/UiMailbox.h"
#include "documents/UserQuestions.h"
#include "engine/text/TextEngineSettings.h"
#include "settings/KonfaConfig.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// Stand-ins for what surrounds a document in the application: views that record their updates, a frame,
// a shell holding its own settings, a user who answers from a script and an event sink that counts what
// it hears.

namespace ondrix::konfa::testing {

// Debian's task library is not built for ThreadSanitizer: under it the engines and the XML tasks run
// their sequential forms, so the threads left are our own.
inline const bool kEnginesSequentialUnderThreadSanitizer = [] {
#if defined(__SANITIZE_THREAD__)
    engine::SetEngineParallelTasks(false);
#endif
    return true;
}();

struct RecordingView : CView {
    struct Update {
        CView* sender;
        UpdateHint hint;
        void* object;
        // The update's record (empty or null when the hint is another).
        template <class Record> auto Get() const {
            return UnpackUpdate<Record>(PackUpdate(hint).hint, object);
        }
    };
    std::vector<Update> updates;
    bool destroyed = false;
    void OnUpdate(CView* sender, intptr_t hint, void* object) override {
        updates.push_back({sender, UnpackUpdate(hint), object});
    }
    std::vector<UpdateHint> Hints() const {
        std::vector<UpdateHint> hints;
        for (auto& update : updates) {
            hints.push_back(update.hint);
        }
        return hints;
    }
    // Whether an update carried this record.
    template <class Record> bool Saw(const Record& record) const {
        for (auto& update : updates) {
            if (update.Get<Record>() == record) {
                return true;
            }
        }
        return false;
    }
    void DestroyView() override {
        destroyed = true;
        CView::DestroyView();
    }
};

struct ScriptedUser : IUserQuestions {
    struct Question {
        std::u16string text;
        MessageButtons buttons;
        MessageIcon icon;
        uint32_t helpId;
    };
    std::vector<Question> asked;
    std::deque<MessageAnswer> answers;
    MessageAnswer Ask(const std::u16string& text, MessageButtons buttons, MessageIcon icon,
                      uint32_t helpId) override {
        asked.push_back({text, buttons, icon, helpId});
        if (answers.empty()) {
            return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The save-changes dialog: its rows as offered, answered by saveAnswer.
    std::vector<std::vector<SaveRow>> saveRowsAsked;
    MessageAnswer saveAnswer = MessageAnswer::Cancel;
    MessageAnswer AskSaveChanges(const std::u16string&, std::vector<SaveRow>& rows) override {
        saveRowsAsked.push_back(rows);
        return saveAnswer;
    }
};

struct StubShell : IApplicationShell {
    CKonfaConfig settings;
    std::vector<uint32_t> applied;
    CKonfaConfig& GetSettings() override { return settings; }
    void ApplyOptionChanges(uint32_t flags, int) override { applied.push_back(flags); }
    std::u16string GetDisplayName(const std::u16string& url) override { return url; }
};

// Makes one recording view per document window it is asked for, and keeps them.
struct StubFrame : IComparisonFrame {
    std::vector<std::unique_ptr<RecordingView>> views;
    std::vector<std::pair<CView*, std::u16string>> tabTitles;
    std::vector<std::pair<CView*, int>> busySteps;
    std::vector<std::u16string> statusTexts;
    bool failWindows = false;
    bool CreateComparisonWindow(CKonfaDocTemplate&, CDocument& document) override {
        if (failWindows) {
            return false;
        }
        views.push_back(std::make_unique<RecordingView>());
        document.AddView(views.back().get());
        views.back()->OnInitialUpdate();
        return true;
    }
    bool CreateEmbeddedView(CKonfaDocTemplate&, CDocument& document, void*) override {
        if (failWindows) {
            return false;
        }
        views.push_back(std::make_unique<RecordingView>());
        document.AddView(views.back().get());
        return true;
    }
    void SetTabTitle(CView* view, const std::u16string& title) override {
        tabTitles.emplace_back(view, title);
    }
    void AddTabBusyCount(CView* view, int step) override { busySteps.emplace_back(view, step); }
    void SetStatusText(const std::u16string& text) override { statusTexts.push_back(text); }
    std::vector<std::pair<CView*, std::u16string>> summaryTexts;
    void SetSummaryPaneText(CView* view, const std::u16string& text) override {
        summaryTexts.emplace_back(view, text);
    }
};

// An owner of a file comparison that records the completions and counts closes, abandoned comparisons
// and revoked control.
struct RecordingEventSink : CFileComparisonEventSink {
    int closes = 0;
    std::vector<std::pair<int, bool>> completions;
    int abandoned = 0;
    int revoked = 0;
    bool OnClose() override {
        ++closes;
        return true;
    }
    void OnComparisonComplete(int error, bool changed) override { completions.emplace_back(error, changed); }
    void OnComparisonAbandoned() override { ++abandoned; }
    void RevokeUserControl() override { ++revoked; }
};

// Hands the mailbox's posts over until the document has no running job, for thirty seconds at the most.
inline void DrainUntilNoRunningJobs(TestUiMailbox& box, const CFileComparisonDocBase& document) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (document.HasRunningJobs() && std::chrono::steady_clock::now() < deadline) {
        box.WaitForPost(std::chrono::milliseconds(10));
        box.Drain();
    }
}

} // namespace ondrix::konfa::testing
