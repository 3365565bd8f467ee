// The folder window's batch dialogs: the copy dialog and the progress window that runs a batch.
#include "ui/folderview/CopyFilesDialogs.h"

#include "folderscan/ResultTree.h"
#include "folderscan/operations/FileOperationItems.h"
#include "foundation/DisplayText.h"
#include "foundation/ItemDescription.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/ShellPaths.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/MessageBox.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <system_error>

namespace ondrix::konfa {

namespace {

// These numbers go both to the layout base class and to DialogText, so a window and its label
// texts are looked up under the same template.
constexpr int kProgressTemplate = 49;
constexpr int kCopyTemplate = 48;
constexpr int kMergeTemplate = 43;
constexpr int kTimerId = 1;
constexpr size_t kShortPath = 60;

std::u16string Shorten(const std::u16string& path) {
    return base::AbbreviateMiddle(path, kShortPath, Text(stringid::kEllipsis, u"..."));
}

// The row's path below its source side's folder, names joined by "/".
std::u16string RowPath(const CopyFilesPlanEntry& entry) {
    // Climbs from the entry's node to the topmost one and puts each name in front: "c.txt", then
    // "b/c.txt", then "a/b/c.txt". Names are taken from the source side, since the item may be
    // named differently on another side. An entry without a node gives an empty path.
    std::u16string path;
    for (const ResultNode* up = entry.node; up; up = up->parent) {
        const std::u16string name = up->items[static_cast<size_t>(entry.sourceSide)].GetRawBasename();
        path = path.empty() ? name : name + u"/" + path;
    }
    return path;
}

// An empty folder yields the path alone, with no leading slash. A folder that already ends in a
// slash gets no second one: "/out" and "a/b" give "/out/a/b", and "/" gives "/a/b".
std::u16string JoinPath(const std::u16string& folder, const std::u16string& path) {
    if (folder.empty()) {
        return path;
    }
    return folder.back() == u'/' ? folder + path : folder + u'/' + path;
}

// Read-only and borderless on the parent's background, so it reads like a label while its text can
// still be selected and copied.
wxTextCtrl* MakePathField(wxWindow* parent, int id) {
    auto* field = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(ScaleSize(420), -1),
                                 wxTE_READONLY | wxBORDER_NONE);
    field->SetBackgroundColour(parent->GetBackgroundColour());
    return field;
}

} // namespace

// Builds the window and the prompter only; the worker thread starts in OnInitDialog. From then on
// the timer polls the model on the main thread and carries its state, status and log into these
// controls.
CopyFilesProgress::CopyFilesProgress(wxWindow* parent, CopyFilesModel& model,
                                     VirtualFileSystemRegistry& registry)
    : CLayoutManagerT(parent, kProgressTemplate), m_model(model), m_registry(registry),
      m_timer(this, kTimerId) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* paths = new wxFlexGridSizer(2, Gap(), Gap());
    paths->AddGrowableCol(1, 1);
    // The three labels share the first grid cell. The copy label shows at the start, and
    // UpdateStatus switches to the one that fits the current operation.
    auto* labels = new wxBoxSizer(wxVERTICAL);
    m_copying = new wxStaticText(this, 2072, DialogText(kProgressTemplate, 2072));
    m_deleting = new wxStaticText(this, 2083, DialogText(kProgressTemplate, 2083));
    m_merging = new wxStaticText(this, 2202, DialogText(kProgressTemplate, 2202));
    labels->Add(m_copying);
    labels->Add(m_deleting);
    labels->Add(m_merging);
    m_deleting->Hide();
    m_merging->Hide();
    m_first = MakePathField(this, 2071);
    m_to = new wxStaticText(this, 2074, DialogText(kProgressTemplate, 2074));
    m_second = MakePathField(this, 2073);
    paths->Add(labels, 0, wxALIGN_CENTER_VERTICAL);
    paths->Add(m_first, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    paths->Add(m_to, 0, wxALIGN_CENTER_VERTICAL);
    paths->Add(m_second, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    top->Add(paths, 1, wxEXPAND | wxRIGHT, Margin());
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    m_cancel = MakeButton(IDCANCEL, MessageText(stringid::kCancel));
    buttons->Add(m_cancel, 0, wxEXPAND | wxBOTTOM, Gap());
    buttons->Add(MakeButton(kHelpButtonId, MessageText(stringid::kHelp)), 0, wxEXPAND);
    top->Add(buttons, 0);
    content->Add(top, 0, wxEXPAND | wxBOTTOM, Margin());
    m_log = new wxListCtrl(this, 2070, wxDefaultPosition, wxSize(ScaleSize(640), ScaleSize(220)),
                           wxLC_REPORT | wxLC_SINGLE_SEL);
    m_log->AppendColumn(MessageText(stringid::kLogColumnAction), wxLIST_FORMAT_LEFT, ScaleSize(220));
    m_log->AppendColumn(MessageText(stringid::kLogColumnItem), wxLIST_FORMAT_LEFT, ScaleSize(220));
    m_log->AppendColumn(MessageText(stringid::kLogColumnDetail), wxLIST_FORMAT_LEFT, ScaleSize(200));
    content->Add(m_log, 1, wxEXPAND);
    SetDialogSizer(content);
    Bind(wxEVT_TIMER, &CopyFilesProgress::OnTimer, this, kTimerId);
    // The batch runs on a worker thread, but windows may be used only on the main thread. The
    // prompter therefore gets one callback that queues a call on the application's event loop and
    // another that shows the question.
    m_prompter = std::make_unique<PostedReplacePrompter>(
        [](std::function<void()> call) { wxTheApp->CallAfter(std::move(call)); },
        [this](ReplaceQuestion question, const CopyFilesStatus& status) { return Ask(question, status); });
}

// The window can go away while the worker still runs, and destroying a joinable std::thread would
// end the program. The join blocks the main thread, which could then no longer answer a question,
// so the prompter is cancelled along with the model first. The model's prompter pointer is cleared
// only after the join, when the worker can no longer read it; the model outlives this window's
// prompter.
CopyFilesProgress::~CopyFilesProgress() {
    m_timer.Stop();
    if (m_worker.joinable()) {
        m_model.Cancel();
        m_prompter->Cancel();
    }
    JoinWorker();
    m_model.prompter = nullptr;
}

// Can be called repeatedly: after the first join, or if no thread was ever started, the thread is
// not joinable and nothing happens. OnTimer, OnCancel and the destructor rely on this.
void CopyFilesProgress::JoinWorker() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

bool CopyFilesProgress::OnInitDialog() {
    CLayoutManagerT::OnInitDialog();
    CentreOnParent();
    // Must be set before the thread starts, so that the run finds the prompter from its first
    // question on.
    m_model.prompter = m_prompter.get();
    try {
        // The thread works with this object's members, so the object must stay alive until
        // JoinWorker has returned.
        m_worker = std::thread([this] { RunCopyPlan(m_model, m_registry); });
    } catch (const std::system_error&) {
        ShowMessageBox(this, MessageText(stringid::kCopyThreadFailed), MB_OK | MB_ICONERROR);
        // The end is queued because the dialog is still being initialised here. The result -1 is
        // not IDOK, so CBatchFilesDialog::OnOK keeps its own dialog open.
        CallAfter([this] { EndModal(-1); });
        return true;
    }
    m_timer.Start(kTimerInterval);
    return true;
}

// Moves the window through its states. While the run goes on, each tick refreshes the paths and
// the log; once it has finished or stopped, the worker is joined and the timer ends.
void CopyFilesProgress::OnTimer(wxTimerEvent&) {
    if (m_finished) {
        return;
    }
    const int32_t state = m_model.GetThreadState();
    if (state == CopyFilesModel::kRunning) {
        UpdateStatus();
    } else if (state == CopyFilesModel::kFinished) {
        // Joining before the log is read means that the worker can add nothing more, so the last
        // lines are not missed.
        JoinWorker();
        ShowFinished();
        AppendNewLogItems();
        // The window closes by itself only after a run without warnings or errors, and only if the
        // user did not ask to keep it open. Otherwise it waits for the Close button, which arrives
        // in OnCancel.
        if (!m_model.keepOpen && !m_model.log.HasWarningsOrErrors()) {
            EndModal(IDOK);
        }
        return;
    } else if (state == CopyFilesModel::kStopped) {
        JoinWorker();
        m_finished = true;
        m_timer.Stop();
        AppendNewLogItems();
        // IDCANCEL leaves the batch dialog behind this window open, so the user can start again or
        // give up there.
        EndModal(IDCANCEL);
        return;
    }
    AppendNewLogItems();
}

// Turns the progress window into a result window: the first path field carries the closing text
// and the Cancel button becomes Close.
void CopyFilesProgress::ShowFinished() {
    m_finished = true;
    m_timer.Stop();
    m_copying->Hide();
    m_deleting->Hide();
    m_merging->Hide();
    m_to->Hide();
    m_second->Hide();
    m_first->Show();
    m_first->ChangeValue(MessageText(stringid::kCopyFinishedText));
    m_cancel->SetLabel(MessageText(stringid::kCopyCloseButton));
    // OnCancel may have disabled the button shortly before the run reached its end; without this
    // the window could not be closed with it.
    m_cancel->Enable();
    m_cancel->SetFocus();
    Layout();
}

// Only a copy has a second path to show; a deletion or merge hides it together with the "to"
// label. When the status names no operation, the labels stay as they were, but the path texts are
// still updated.
void CopyFilesProgress::UpdateStatus() {
    const CopyFilesStatus status = m_model.GetStatus();
    const bool copy = status.kind == CopyFilesStatus::kCopy;
    if (status.kind != CopyFilesStatus::kNone) {
        m_copying->Show(copy);
        m_deleting->Show(status.kind == CopyFilesStatus::kDelete);
        m_merging->Show(status.kind == CopyFilesStatus::kMerge);
        m_to->Show(copy);
        m_second->Show(copy);
        m_first->Show();
    }
    const wxString first = ToWx(Shorten(status.first));
    const wxString second = ToWx(Shorten(status.second));
    // Unchanged text is not written again, so a tick does not disturb a selection the user has
    // made in the field.
    if (m_first->GetValue() != first) {
        m_first->ChangeValue(first);
    }
    if (m_second->GetValue() != second) {
        m_second->ChangeValue(second);
    }
    Layout();
}

// m_examined is an index into the log, not a list row, because progress items are counted but not
// listed. With a progress item, a copy and another progress item, it ends at 3 while the list has
// one row. Items that arrive after the count was taken wait for the next call.
void CopyFilesProgress::AppendNewLogItems() {
    const size_t count = m_model.log.Count();
    if (m_examined >= count) {
        return;
    }
    const long selected = m_log->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    m_log->Freeze();
    for (; m_examined < count; ++m_examined) {
        const CopyFilesLogItem item = m_model.log.GetItem(m_examined);
        if (item.kind == CopyFilesLogItem::kProgress) {
            continue;
        }
        const long row = m_log->InsertItem(m_log->GetItemCount(), ToWx(item.message));
        m_log->SetItem(row, 1, ToWx(item.subject));
        if (!item.detail.empty()) {
            m_log->SetItem(row, 2, ToWx(item.detail));
        }
        if (item.kind == CopyFilesLogItem::kError) {
            m_log->SetItemTextColour(row, wxColour(0xC0, 0x1C, 0x28));
        }
        // The list follows the log while the user has not picked an earlier line.
        if (row == selected + 1) {
            if (selected >= 0) {
                m_log->SetItemState(selected, 0, wxLIST_STATE_SELECTED);
            }
            m_log->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            m_log->EnsureVisible(row);
        }
    }
    m_log->Thaw();
}

// The button has two meanings. During a run it only requests the stop and returns; the window
// stays until OnTimer sees the stopped state and ends it with IDCANCEL. After the run it closes
// the window with IDOK, which also closes the batch dialog.
void CopyFilesProgress::OnCancel() {
    const int32_t state = m_model.GetThreadState();
    if (!m_finished && (state == CopyFilesModel::kNotStarted || state == CopyFilesModel::kRunning)) {
        m_model.Cancel();
        // A worker waiting for an answer has to be released too, or it would not get to notice the
        // model's cancellation.
        m_prompter->Cancel();
        m_cancel->Disable();
        return;
    }
    JoinWorker();
    EndModal(IDOK);
}

// Runs on the main thread through the prompter. The table is indexed by the question's value, so
// its order must match ReplaceQuestion; a value past its end is answered with kCancel.
ReplaceAnswer CopyFilesProgress::Ask(ReplaceQuestion question, const CopyFilesStatus& status) {
    static constexpr uint32_t kQuestions[] = {
        stringid::kReplaceFileQuestion, stringid::kReplaceProtectedFileQuestion,
        stringid::kReplaceFolderQuestion, stringid::kCopyWithoutEncryptionQuestion};
    const size_t index = static_cast<size_t>(question);
    if (index >= std::size(kQuestions)) {
        return ReplaceAnswer::kCancel;
    }
    std::u16string sourceSize, sourceTime, destinationSize, destinationTime;
    base::DescribeItemSizeAndTime(status.first, sourceSize, sourceTime);
    base::DescribeItemSizeAndTime(status.second, destinationSize, destinationTime);
    base::MessageFormatter text(kQuestions[index]);
    // The message texts depend on this order: first the item to be replaced with its size and
    // time, then the item that replaces it.
    text.Arg(Shorten(status.second))
        .Arg(destinationSize)
        .Arg(destinationTime)
        .Arg(Shorten(status.first))
        .Arg(sourceSize)
        .Arg(sourceTime);
    CMessageBox box(this, ToWx(text.Str()), MessageText(stringid::kReplaceQuestionCaption),
                    MB_YESALLNOALLCANCEL | MB_ICONWARNING);
    switch (box.DoModal()) {
    case IDYES:
        return ReplaceAnswer::kYes;
    case IDYESTOALL:
        return ReplaceAnswer::kYesToAll;
    case IDNO:
        return ReplaceAnswer::kNo;
    case IDNOTOALL:
        return ReplaceAnswer::kNoToAll;
    // Closing the box without choosing counts as cancelling, so nothing is replaced by default.
    default:
        return ReplaceAnswer::kCancel;
    }
}

CBatchFilesDialog::CBatchFilesDialog(wxWindow* parent, int templateId, VirtualFileSystemRegistry& registry)
    : CLayoutManagerT(parent, templateId), m_registry(registry) {}

// Shared by the copy and merge dialogs. An empty plan closes the dialog without a run, and a false
// result from SaveControls keeps it open. Otherwise the batch runs in a modal progress window, and
// only its IDOK closes this dialog as well.
void CBatchFilesDialog::OnOK() {
    if (model->plan.empty()) {
        EndModal(IDOK);
        return;
    }
    if (!SaveControls()) {
        return;
    }
    // What the plan decided for the run stays; the rest starts anew.
    const bool askAlways = model->askAlways;
    const bool keepOpen = model->keepOpen;
    const uint32_t alwaysYes = model->alwaysYes;
    model->PrepareRun();
    model->askAlways = askAlways;
    model->keepOpen = keepOpen;
    model->alwaysYes = alwaysYes;
    int result = IDCANCEL;
    {
        // The inner block destroys the progress window before the dialog goes on, and its
        // destructor joins the worker and detaches the prompter from the model.
        CopyFilesProgress progress(this, *model, m_registry);
        result = progress.DoModal();
    }
    // Set after a cancelled run too, since some items may already have been handled by then.
    operationRan = true;
    if (result == IDOK) {
        EndModal(IDOK);
    }
}

CCopyFilesDialog::CCopyFilesDialog(wxWindow* parent, VirtualFileSystemRegistry& registry)
    : CBatchFilesDialog(parent, kCopyTemplate, registry) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* fields = new wxFlexGridSizer(3, Gap(), Gap());
    fields->AddGrowableCol(1, 1);
    fields->Add(new wxStaticText(this, wxID_ANY, DialogText(kCopyTemplate, 2308)), 0,
                wxALIGN_CENTER_VERTICAL);
    m_source = new wxTextCtrl(this, 2308, wxEmptyString, wxDefaultPosition, wxSize(ScaleSize(360), -1),
                              wxTE_READONLY);
    fields->Add(m_source, 1, wxEXPAND);
    // Fills the third cell of the source row, which has no button; without it the destination
    // label would move up into this row.
    fields->AddSpacer(0);
    fields->Add(new wxStaticText(this, wxID_ANY, DialogText(kCopyTemplate, 2016)), 0,
                wxALIGN_CENTER_VERTICAL);
    m_destination = new wxTextCtrl(this, 2016, wxEmptyString, wxDefaultPosition, wxSize(ScaleSize(360), -1));
    fields->Add(m_destination, 1, wxEXPAND);
    auto* browse = new wxButton(this, 2038, wxString::FromUTF8("\xE2\x80\xA6"), wxDefaultPosition,
                                wxDefaultSize, wxBU_EXACTFIT);
    browse->SetToolTip(DialogText(kCopyTemplate, 2038));
    fields->Add(browse, 0, wxEXPAND);
    content->Add(fields, 0, wxEXPAND | wxBOTTOM, Margin());
    m_list = new wxListCtrl(this, 2068, wxDefaultPosition, wxSize(ScaleSize(560), ScaleSize(200)),
                            wxLC_REPORT | wxLC_SINGLE_SEL);
    content->Add(m_list, 1, wxEXPAND | wxBOTTOM, Margin());
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);
    // Typing and Browse both reach the list through this event.
    m_destination->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateDestinations(); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(); }, 2038);
}

bool CCopyFilesDialog::OnInitDialog() {
    CBatchFilesDialog::OnInitDialog();
    m_list->AppendColumn(MessageText(stringid::kCopyColumnItem), wxLIST_FORMAT_LEFT, ScaleSize(200));
    m_list->AppendColumn(MessageText(stringid::kCopyColumnDestination), wxLIST_FORMAT_LEFT, ScaleSize(128));
    // Rows are added in plan order, one for each entry; UpdateDestinations uses the same index for
    // both.
    for (const CopyFilesPlanEntry& entry : model->plan) {
        m_list->InsertItem(m_list->GetItemCount(), ToWx(RowPath(entry)));
    }
    if (!model->plan.empty()) {
        // The first entry decides the source and target sides shown for the whole plan. A given
        // destinationOverride takes the place of the target side's folder.
        const CopyFilesPlanEntry& first = model->plan.front();
        m_source->ChangeValue(ToWx(model->GetSideRoot(first.sourceSide)));
        m_destination->ChangeValue(
            ToWx(destinationOverride.empty() ? model->GetSideRoot(first.targetSide) : destinationOverride));
    }
    // ChangeValue sends no text event, so the destination column has to be filled explicitly.
    UpdateDestinations();
    if (wxWindow* ok = FindWindow(IDOK)) {
        ok->SetFocus();
    }
    return true;
}

// Rebuilds the second column from the folder as typed and fits its width to the longest text. The
// width starts from a minimum, so an empty plan still gets a column of 48 plus 32 units before
// scaling.
void CCopyFilesDialog::UpdateDestinations() {
    const std::u16string folder = FromWx(m_destination->GetValue());
    int widest = ScaleSize(48);
    for (size_t i = 0; i < model->plan.size() && static_cast<long>(i) < m_list->GetItemCount(); ++i) {
        const wxString text = ToWx(JoinPath(folder, RowPath(model->plan[i])));
        m_list->SetItem(static_cast<long>(i), 1, text);
        widest = std::max(widest, m_list->GetTextExtent(text).x);
    }
    m_list->SetColumnWidth(1, widest + ScaleSize(32));
}

void CCopyFilesDialog::Browse() {
    const std::u16string chosen =
        BrowseForFolderUrl(this, FromWx(m_destination->GetValue()),
                           Text(stringid::kChooseDestinationFolder, u"Choose a Folder"));
    if (!chosen.empty()) {
        // SetValue, unlike ChangeValue, sends the text event that refreshes the destinations. An
        // empty result from the folder chooser leaves the field as it was.
        m_destination->SetValue(ToWx(chosen));
    }
}

// Stores the typed folder as the root of the first entry's target side, where the run picks it up.
// Trailing slashes are dropped, but a single character is kept: "/out//" becomes "/out" and "/"
// stays "/".
bool CCopyFilesDialog::SaveControls() {
    if (model->plan.empty()) {
        return true;
    }
    const int side = model->plan.front().targetSide;
    std::u16string folder = FromWx(m_destination->GetValue());
    while (folder.size() > 1 && folder.back() == u'/') {
        folder.pop_back();
    }
    model->SetSideRoot(side, folder);
    return true;
}

CBatchedMergeDialog::CBatchedMergeDialog(wxWindow* parent, VirtualFileSystemRegistry& registry)
    : CBatchFilesDialog(parent, kMergeTemplate, registry) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    m_list = new wxListCtrl(this, 2068, wxDefaultPosition, wxSize(ScaleSize(560), ScaleSize(240)),
                            wxLC_REPORT | wxLC_SINGLE_SEL);
    content->Add(m_list, 1, wxEXPAND | wxBOTTOM, Margin());
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);
}

bool CBatchedMergeDialog::OnInitDialog() {
    CBatchFilesDialog::OnInitDialog();
    // The wait cursor lasts until this method returns, as a long plan can take a while to list.
    wxBusyCursor wait;
    m_list->AppendColumn(MessageText(stringid::kMergeColumnOperation), wxLIST_FORMAT_LEFT, ScaleSize(160));
    m_list->AppendColumn(MessageText(stringid::kMergeColumnItem), wxLIST_FORMAT_LEFT, ScaleSize(360));
    for (const CopyFilesPlanEntry& entry : model->plan) {
        // Zero stands for a kind the switch does not know; its row gets an empty operation text.
        uint32_t operation = 0;
        switch (entry.kind) {
        case CopyFilesOperation::kDelete:
            operation = stringid::kMergeOperationDelete;
            break;
        case CopyFilesOperation::kMerge:
            operation = stringid::kMergeOperationMerge;
            break;
        case CopyFilesOperation::kCopy:
            // The wording of a copy depends on its direction: from side 0 or from another side.
            operation = entry.sourceSide == 0 ? stringid::kMergeOperationCopyFirst
                                              : stringid::kMergeOperationCopyOther;
            break;
        case CopyFilesOperation::kSkip:
            operation = stringid::kMergeOperationSkip;
            break;
        case CopyFilesOperation::kMark:
            operation = stringid::kMergeOperationMark;
            break;
        }
        const long row =
            m_list->InsertItem(m_list->GetItemCount(), operation ? MessageText(operation) : wxString());
        std::u16string url;
        // The address shown belongs to the target side, whatever the operation. An entry without a
        // node keeps its row with an empty address.
        if (entry.node) {
            entry.node->GetItemUrl(url, model->GetSideRoot(entry.targetSide), entry.targetSide);
        }
        m_list->SetItem(row, 1, ToWx(url));
    }
    if (wxWindow* ok = FindWindow(IDOK)) {
        ok->SetFocus();
    }
    return true;
}

} // namespace ondrix::konfa
