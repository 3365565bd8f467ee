// The folder window's batch dialogs: the copy dialog and the progress window that runs a batch.
#pragma once

#include "folderscan/operations/CopyFilesModel.h"
#include "folderscan/operations/PostedReplacePrompter.h"
#include "ui/mainframe/ModalDialog.h"

#include <wx/timer.h>

#include <memory>
#include <string>
#include <thread>

class wxButton;
class wxListCtrl;
class wxStaticText;
class wxTextCtrl;

// The folder window's batch dialogs. CopyFilesProgress runs a prepared plan on a worker thread: it shows
// the operation in progress and the log as it grows, polls the run on a timer, answers the worker's
// replace questions (posted to this thread; the worker waits on a future) and cancels on request. It
// closes itself when the run stopped, or finished without warnings or errors; otherwise it waits for the
// user to read them. CCopyFilesDialog confirms a copy and lets the user change its destination folder.

namespace ondrix::konfa {

class VirtualFileSystemRegistry;

class CopyFilesProgress : public CLayoutManagerT<CKonfaModalDialogWithIcon> {
public:
    static constexpr int kTimerInterval = 100;

    // The model is prepared by the caller and outlives the dialog.
    CopyFilesProgress(wxWindow* parent, CopyFilesModel& model, VirtualFileSystemRegistry& registry);
    ~CopyFilesProgress() override;

    wxListCtrl* GetLog() const { return m_log; }

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    void OnTimer(wxTimerEvent& event);
    void UpdateStatus();
    void AppendNewLogItems();
    void ShowFinished();
    // UI thread: the question shown to the user.
    ReplaceAnswer Ask(ReplaceQuestion question, const CopyFilesStatus& status);
    void JoinWorker();

    CopyFilesModel& m_model;
    VirtualFileSystemRegistry& m_registry;
    std::unique_ptr<PostedReplacePrompter> m_prompter;
    std::thread m_worker;
    wxTimer m_timer;
    wxStaticText* m_copying = nullptr;
    wxStaticText* m_deleting = nullptr;
    wxStaticText* m_merging = nullptr;
    wxStaticText* m_to = nullptr;
    wxTextCtrl* m_first = nullptr;
    wxTextCtrl* m_second = nullptr;
    wxListCtrl* m_log = nullptr;
    wxButton* m_cancel = nullptr;
    size_t m_examined = 0;
    bool m_finished = false;
};

// The dialogs that confirm a batch: own the batch's model, list its plan, and on OK run it through the
// progress window (a cancelled run leaves the dialog open to adjust and try again).
class CBatchFilesDialog : public CLayoutManagerT<CKonfaModalDialogWithIcon> {
public:
    CBatchFilesDialog(wxWindow* parent, int templateId, VirtualFileSystemRegistry& registry);

    std::shared_ptr<CopyFilesModel> model = std::make_shared<CopyFilesModel>();
    // Whether OK ran the plan.
    bool operationRan = false;

protected:
    void OnOK() override;
    // Saves the controls into the model before a run; false keeps the dialog open.
    virtual bool SaveControls() { return true; }

    VirtualFileSystemRegistry& m_registry;
};

class CCopyFilesDialog : public CBatchFilesDialog {
public:
    CCopyFilesDialog(wxWindow* parent, VirtualFileSystemRegistry& registry);

    // A destination folder in place of the target side's root (copy to a folder of the user's choice).
    std::u16string destinationOverride;

    wxTextCtrl* GetDestination() const { return m_destination; }
    wxListCtrl* GetList() const { return m_list; }

protected:
    bool OnInitDialog() override;
    bool SaveControls() override;

private:
    void UpdateDestinations();
    void Browse();

    wxTextCtrl* m_source = nullptr;
    wxTextCtrl* m_destination = nullptr;
    wxListCtrl* m_list = nullptr;
};

// Lists the operations of a batched three-way merge, one line per row, and runs them on OK.
class CBatchedMergeDialog : public CBatchFilesDialog {
public:
    CBatchedMergeDialog(wxWindow* parent, VirtualFileSystemRegistry& registry);

    wxListCtrl* GetList() const { return m_list; }

protected:
    bool OnInitDialog() override;

private:
    wxListCtrl* m_list = nullptr;
};

} // namespace ondrix::konfa
