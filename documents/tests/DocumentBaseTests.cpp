// The base of every comparison document.
#include "documents/DocumentBase.h"
#include "documents/JobController.h"
#include "documents/UiMailbox.h"
#include "documents/tests/DocumentTestSupport.h"
#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "settings/OptionsFile.h"
#include "settings/SettingIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>

namespace ondrix::konfa {
namespace {

using namespace testing;
using ::konfa::testing::TempDir;
using namespace std::chrono_literals;

// Runs the document base against a stub frame, shell and user, and a real job controller.
// Templates create documents and the frame gives them views; updates and commands then pass
// between view and document, and closing cancels the jobs and destroys the views. The state tests
// store the shell's settings into bytes, change the live settings and load the bytes back, to see
// when the user is asked and what is taken over. The document counts its own destruction through
// an outside pointer.
struct CountingDocument : CDocumentBase {
    using CDocumentBase::CDocumentBase;
    int deleted = 0;
    // The counter lives outside the document, so it can still be read once the document is gone.
    // Null means that nobody is counting.
    int* destroyedCount = nullptr;
    int cancels = 0;
    ~CountingDocument() override {
        if (destroyedCount) {
            ++*destroyedCount;
        }
    }
    void CancelComparisons() override {
        ++cancels;
        m_runningJobs->CancelAll();
    }
    void DeleteContents() override { ++deleted; }
    void Route(uint32_t id, std::function<void()> handler, std::function<void(CommandState&)> update = {}) {
        AddCommand(id, std::move(handler), std::move(update));
    }
};

// The services are raw pointers to these members, so an environment must outlive its documents;
// the tests declare it first for that reason. The mailbox stands before the job controller because
// the controller is given its address, and members are destroyed in reverse order, so the
// controller goes first.
struct Environment {
    TestUiMailbox box;
    JobController jobs{&box};
    ScriptedUser user;
    StubShell shell;
    StubFrame frame;
    DocumentServices Services() { return DocumentServices{&jobs, &user, &shell, &frame, &box}; }
};

TEST(Document, ViewsAreToldOfChangesExceptTheSender) {
    Environment env;
    CountingDocument document(env.Services());
    // This document is on the stack, so it must not delete itself when its last view leaves.
    document.SetAutoDelete(false);
    RecordingView first, second;
    document.AddView(&first);
    document.AddView(&second);
    VersionsAnswer payload{7, true};
    document.UpdateAllViews(&first, PackUpdate(payload));
    EXPECT_TRUE(first.updates.empty());
    ASSERT_EQ(second.updates.size(), 1u);
    EXPECT_EQ(second.updates[0].hint, UpdateHint::VersionsAnswer);
    // The update carries the address of the payload, not a copy, so the payload has to live until
    // the views have been told.
    EXPECT_EQ(second.updates[0].object, &payload);
    // Without a sender nobody is left out: the first view goes from 0 to 1 update, the second from
    // 1 to 2.
    document.UpdateAllViews(nullptr);
    EXPECT_EQ(first.updates.size(), 1u);
    EXPECT_EQ(second.updates.size(), 2u);
    document.RemoveView(&first);
    EXPECT_EQ(document.GetFirstView(), &second);
    EXPECT_EQ(first.GetDocument(), nullptr);
    EXPECT_EQ(second.GetDocument(), &document);
}

TEST(Document, AnAutoDeleteDocumentClosesWithItsLastViewAndLeavesItsTemplate) {
    Environment env;
    int destroyed = 0;
    CKonfaDocTemplate docTemplate(160, u"Konfa.FileComparison", [&] {
        auto document = std::make_unique<CountingDocument>(env.Services());
        document->destroyedCount = &destroyed;
        return document;
    });
    // The cast holds because this template's factory makes nothing but CountingDocument.
    auto* document = static_cast<CountingDocument*>(docTemplate.CreateComparison(env.frame));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetTypeName(), u"Konfa.FileComparison");
    EXPECT_EQ(docTemplate.GetUntitledCount(), 1);
    EXPECT_EQ(document->GetTitle(), u"File Comparison 1");
    ASSERT_EQ(env.frame.views.size(), 1u);
    EXPECT_EQ(env.frame.views[0]->updates.size(), 1u); // the initial update
    EXPECT_EQ(docTemplate.GetDocuments().size(), 1u);
    // This was the only view, so the document is deleted inside this call and the pointer dangles
    // afterwards. Only the outside counter and the template are read from here on.
    env.frame.views[0]->DestroyView();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(docTemplate.GetDocuments().empty());
}

TEST(Document, ClosingCancelsJobsDestroysViewsAndDeletes) {
    Environment env;
    int destroyed = 0;
    CKonfaDocTemplate docTemplate(160, u"Konfa.FileComparison", [&] {
        auto document = std::make_unique<CountingDocument>(env.Services());
        document->destroyedCount = &destroyed;
        return document;
    });
    auto* document = static_cast<CountingDocument*>(docTemplate.CreateComparison(env.frame));
    // The document does not own its views: this one is on the stack and the other belongs to the
    // stub frame, so both can be inspected after the close.
    RecordingView second;
    document->AddView(&second);
    struct Owner : ComparisonOwner {
        int completions = 0;
        void OnComparisonComplete(const std::shared_ptr<ComparisonInfo>&) override { ++completions; }
    } owner;
    // The gate keeps the job busy until the test lets it go. The body polls every millisecond and
    // ends when it is abandoned or the gate opens, whichever comes first.
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    int id = env.jobs.StartJob(
        &owner,
        [opened](const std::shared_ptr<ComparisonInfo>& info) {
            while (!info->IsAbandoned() && opened.wait_for(1ms) != std::future_status::ready) {
            }
        },
        std::make_shared<DiffInfo>());
    // The job was started directly on the controller, so it is entered by hand into the set that
    // closing the document cancels.
    document->GetRunningJobs()->jobIds.insert(id);
    document->OnCloseDocument();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(env.frame.views[0]->destroyed);
    EXPECT_TRUE(second.destroyed);
    EXPECT_EQ(second.GetDocument(), nullptr);
    EXPECT_TRUE(env.jobs.IsJobCancelled(id));
    // Opened only after the cancellation has been checked, so the job cannot have ended by way of
    // the gate before the close.
    gate.set_value();
    ASSERT_TRUE(env.jobs.WaitForJobs());
    EXPECT_EQ(owner.completions, 0);
}

TEST(Document, CommandsRouteThroughViewToDocument) {
    Environment env;
    CountingDocument document(env.Services());
    document.SetAutoDelete(false);
    RecordingView view;
    document.AddView(&view);
    int saves = 0;
    bool canSave = false;
    // Both lambdas refer to the locals, so changing canSave later changes the command's state
    // without registering it again.
    document.Route(
        57603, [&] { ++saves; }, [&](CommandState& state) { state.enabled = canSave; });
    CommandState state;
    state.id = 57603;
    // True means that a handler was found for the id, not that the command is enabled; that is
    // told by the state alone.
    EXPECT_TRUE(view.OnUpdateCommand(state));
    EXPECT_FALSE(state.enabled);
    EXPECT_FALSE(view.OnCommand(57603)); // disabled commands do not run
    canSave = true;
    EXPECT_TRUE(view.OnCommand(57603));
    EXPECT_EQ(saves, 1);
    // Nothing is registered under id 1, so neither the view nor the document takes it.
    CommandState unknown;
    unknown.id = 1;
    EXPECT_FALSE(view.OnUpdateCommand(unknown));
    EXPECT_FALSE(view.OnCommand(1));
}

TEST(DocumentBase, TitleOverrideAndTabTitles) {
    Environment env;
    CountingDocument document(env.Services());
    document.SetAutoDelete(false);
    // Starts non-empty to show that GetTitleText clears the string when there is no title, instead
    // of leaving the old text.
    std::u16string title = u"x";
    document.GetTitleText(title);
    EXPECT_TRUE(title.empty());
    RecordingView view;
    document.AddView(&view);
    document.SetTitleOverride(u"Mine");
    EXPECT_EQ(document.GetTitle(), u"Mine");
    ASSERT_FALSE(env.frame.tabTitles.empty());
    // The override also reaches the frame as a tab title. The cast makes the pair's type match the
    // recorded one, which holds a CView pointer.
    EXPECT_EQ(env.frame.tabTitles.back(),
              std::make_pair(static_cast<CView*>(&view), std::u16string(u"Mine")));
}

TEST(DocumentBase, EmbeddedComparisonWithoutAWindowHasNoView) {
    Environment env;
    CKonfaDocTemplate docTemplate(160, u"Konfa.FileComparison",
                                  [&] { return std::make_unique<CountingDocument>(env.Services()); });
    // Even when the frame cannot make a view, the document is created and returned, so callers
    // must expect a null first view.
    env.frame.failWindows = true;
    auto* document = docTemplate.CreateEmbeddedComparison(env.frame, nullptr);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetFirstView(), nullptr);
    env.frame.failWindows = false;
    document = docTemplate.CreateEmbeddedComparison(env.frame, nullptr);
    ASSERT_NE(document->GetFirstView(), nullptr);
    // The stub's CreateEmbeddedView does not send the initial update, unlike its
    // CreateComparisonWindow, so the one update seen here comes from the creation of the embedded
    // comparison itself.
    EXPECT_EQ(env.frame.views.back()->updates.size(), 1u);
}

TEST(DocumentBase, TemplatesAreFoundByTypeName) {
    Environment env;
    CDocTemplateList templates;
    for (auto [id, name] : {std::pair{160u, u"Konfa.FileComparison"},
                            {162u, u"Konfa.FolderComparison"},
                            {169u, u"Konfa.ImageComparison"},
                            {158u, u"Konfa.BinaryComparison"}}) {
        templates.Add(std::make_unique<CKonfaDocTemplate>(
            id, name, [&] { return std::make_unique<CountingDocument>(env.Services()); }));
    }
    ASSERT_NE(templates.FindByTypeName(u"Konfa.ImageComparison"), nullptr);
    EXPECT_EQ(templates.FindByTypeName(u"Konfa.ImageComparison")->GetResourceId(), 169u);
    // The lookup ignores letter case and yields the same template, while an unknown name yields
    // null.
    EXPECT_EQ(templates.FindByTypeName(u"konfa.imagecomparison"),
              templates.FindByTypeName(u"Konfa.ImageComparison"));
    EXPECT_EQ(templates.FindByTypeName(u"Konfa.Nothing"), nullptr);
}

// Keeps the calls in the order they arrive, so a test can check the order in which jobs are shown.
// The active flag is what the view answers when asked whether it is the active comparison.
struct ProgressRecorder : IJobProgressView {
    bool active = true;
    std::vector<std::u16string> texts;
    std::vector<int> percents;
    std::vector<int> jobs;
    bool IsActiveComparison() override { return active; }
    void SetStatusText(const std::u16string& text) override { texts.push_back(text); }
    void SetProgress(int percent) override { percents.push_back(percent); }
    void OnJobProgress(int id, const std::shared_ptr<ComparisonInfo>&) override { jobs.push_back(id); }
};

TEST(RunningJobs, ShowProgressAndCancelCoverBothSets) {
    Environment env;
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    // Both jobs run this body. It reports 40 percent before it sets the text, so seeing the
    // progress does not yet mean that the text is there.
    auto body = [opened](const std::shared_ptr<ComparisonInfo>& info) {
        info->ReportProgress(40);
        info->SetStatusText(u"reading");
        while (!info->IsAbandoned() && opened.wait_for(1ms) != std::future_status::ready) {
        }
    };
    int first = env.jobs.StartJob(nullptr, body, std::make_shared<DiffInfo>());
    int retest = env.jobs.StartJob(nullptr, body, std::make_shared<DiffInfo>());
    {
        RunningJobs jobs(&env.jobs);
        ProgressRecorder empty;
        RunningJobs::ShowProgress(jobs, empty);
        EXPECT_TRUE(empty.jobs.empty());
        jobs.jobIds.insert(first);
        jobs.retestJobIds.insert(retest);
        EXPECT_TRUE(jobs.Contains(retest));
        // The jobs run on other threads, so the test polls until both have reported before it
        // takes a snapshot.
        while (env.jobs.GetJobInfo(retest)->GetProgress() != 40 ||
               env.jobs.GetJobInfo(first)->GetProgress() != 40) {
            std::this_thread::sleep_for(1ms);
        }
        // Waiting for the retest job's text is enough: that job is shown last, so the last
        // recorded text is its own.
        while (env.jobs.GetJobInfo(retest)->GetStatusText().empty()) {
            std::this_thread::sleep_for(1ms);
        }
        ProgressRecorder view;
        RunningJobs::ShowProgress(jobs, view);
        EXPECT_EQ(view.jobs, (std::vector<int>{first, retest}));
        EXPECT_EQ(view.percents, (std::vector<int>{40, 40}));
        EXPECT_EQ(view.texts.back(), u"reading");
        ProgressRecorder inactive;
        inactive.active = false;
        // An inactive comparison leaves the status text alone, yet it is still told of the
        // progress of both jobs.
        RunningJobs::ShowProgress(jobs, inactive);
        EXPECT_TRUE(inactive.texts.empty());
        EXPECT_EQ(inactive.jobs.size(), 2u);
    } // destroying the set cancels its jobs
    EXPECT_TRUE(env.jobs.IsJobCancelled(first));
    EXPECT_TRUE(env.jobs.IsJobCancelled(retest));
    gate.set_value();
    EXPECT_TRUE(env.jobs.WaitForJobs());
}

// SerializeState works in both directions; the stream's second argument selects storing (true) or
// loading (false).
std::vector<uint8_t> StoreState(CDocumentBase& document) {
    std::vector<uint8_t> bytes;
    base::ByteStream archive(bytes, true);
    document.SerializeState(archive);
    return bytes;
}

// Takes the bytes by value, so a test can load the same record more than once.
void LoadState(CDocumentBase& document, std::vector<uint8_t> bytes) {
    base::ByteStream archive(bytes, false);
    document.SerializeState(archive);
}

// Installs a string table holding just the question text, and takes it away again afterwards so
// that later tests do not see it.
class StateSettings : public ::testing::Test {
protected:
    void SetUp() override {
        auto table = std::make_shared<base::StringTable>();
        table->Set(stringid::kReplaceSettingsQuestion, u"Use its settings?");
        base::SetCurrentResourceModule(table);
    }
    void TearDown() override { base::SetCurrentResourceModule(nullptr); }
    Environment env;
};

TEST_F(StateSettings, EqualSettingsAskNothing) {
    CountingDocument document(env.Services());
    document.SetAutoDelete(false);
    // The record holds the very settings that are in force, so there is nothing to ask or to
    // apply.
    LoadState(document, StoreState(document));
    EXPECT_TRUE(env.user.asked.empty());
    EXPECT_TRUE(env.shell.applied.empty());
}

TEST_F(StateSettings, ALetterCaseChangeAsksAndYesReplacesWhatMayBeReplaced) {
    CountingDocument document(env.Services());
    document.SetAutoDelete(false);
    auto& settings = env.shell.settings;
    int textSetting = -1;
    // Looks for the first string setting that neither names a program nor is the firewall
    // password, so that it is one that may be replaced.
    for (int i = 0; i < kStringSettingCount; ++i) {
        if (!NamesProgramsToRun(i) && i != stringsetting::kFirewallPassword) {
            textSetting = i;
            break;
        }
    }
    ASSERT_GE(textSetting, 0);
    const auto mine = settings.strings[textSetting];
    // These values go into the record; after storing, the live settings are set apart from it
    // again. The text then differs only in letter case, the program is empty, and the number is
    // one lower than stored.
    settings.strings[textSetting] = u"Saved Text";
    settings.strings[stringsetting::kRunProgram0] = u"/tmp/evil-tool";
    settings.longs[5] += 1;
    auto bytes = StoreState(document);
    settings.strings[textSetting] = u"saved text";
    settings.strings[stringsetting::kRunProgram0] = u"";
    settings.longs[5] -= 1;

    // One scripted answer per load. With none left, the scripted user would answer a yes/no
    // question with Cancel.
    env.user.answers = {MessageAnswer::No};
    LoadState(document, bytes);
    ASSERT_EQ(env.user.asked.size(), 1u);
    EXPECT_EQ(env.user.asked[0].text, u"Use its settings?");
    EXPECT_EQ(env.user.asked[0].helpId, 154u);
    EXPECT_EQ(env.user.asked[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(settings.strings[textSetting], u"saved text");

    env.user.answers = {MessageAnswer::Yes};
    LoadState(document, bytes);
    EXPECT_EQ(settings.strings[textSetting], u"Saved Text");
    EXPECT_EQ(settings.strings[stringsetting::kRunProgram0], u""); // programs are never taken in
    // One entry after two loads: the answer No applied nothing. The shell is told that everything
    // changed, not which settings did.
    ASSERT_EQ(env.shell.applied.size(), 1u);
    EXPECT_EQ(env.shell.applied[0], kEverythingChanged);
    (void)mine;
}

TEST_F(StateSettings, OnlyAProgramSettingDiffersAsksNothing) {
    CountingDocument document(env.Services());
    document.SetAutoDelete(false);
    env.shell.settings.strings[stringsetting::kRunProgram0] = u"/tmp/evil-tool";
    auto bytes = StoreState(document);
    env.shell.settings.strings[stringsetting::kRunProgram0] = u"";
    // The program path is the sole difference, and since it would not be taken over anyway, it
    // does not count as a reason to ask.
    LoadState(document, bytes);
    EXPECT_TRUE(env.user.asked.empty());
    EXPECT_EQ(env.shell.settings.strings[stringsetting::kRunProgram0], u"");
}

TEST_F(StateSettings, WithoutSettingsFlagOnlyTheVersionTravels) {
    CountingDocument document(env.Services());
    document.SetAutoDelete(false);
    std::vector<uint8_t> bytes;
    {
        TempDir dir;
        auto path = (dir / "state").u16string();
        {
            // The flag is given to the stream when it is opened for storing; the loading stream
            // below gets 0, so the record has to load without that hint.
            base::ByteStream archive(path, true, kStateWithoutSettingsFlag);
            document.SerializeState(archive);
            // Closed first, so the whole record is in the file before it is read back.
            archive.Close();
        }
        auto raw = TempDir::Read(dir / "state");
        base::ByteStream archive(path, false, 0);
        document.SerializeState(archive);
        // Nothing may be left over: loading has to consume exactly what was stored. The size limit
        // below shows that the settings were not written.
        EXPECT_EQ(archive.GetRemainingSize(), 0u);
        EXPECT_LT(raw.size(), 100u);
    }
    EXPECT_TRUE(env.user.asked.empty());
}

TEST_F(StateSettings, ANewerOrShortRecordThrows) {
    CountingDocument document(env.Services());
    document.SetAutoDelete(false);
    std::vector<uint8_t> newer;
    {
        base::ByteStream archive(newer, true);
        // The record consists of a version alone, one higher than SerializeState accepts, so
        // loading must stop there with an exception.
        archive.SerializeVersion(2);
    }
    EXPECT_THROW(LoadState(document, newer), base::FileException);
    auto bytes = StoreState(document);
    // Cutting a valid record in half makes the data run out partway, which has to surface as a
    // FileException and not pass as a complete load.
    bytes.resize(bytes.size() / 2);
    EXPECT_THROW(LoadState(document, bytes), base::FileException);
}

} // namespace
} // namespace ondrix::konfa
