// The earlier versions of one location, fetched by a job while the dialog shows that it is busy.
#pragma once

#include "app/VersionsList.h"
#include "documents/JobController.h"
#include "ui/mainframe/ModalDialog.h"

#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

class wxGauge;
class wxListCtrl;
class wxListEvent;

// The earlier versions of one location, fetched by a job while the dialog shows that it is busy, then
// listed by file system; OK gives the address of the version chosen.

namespace ondrix::konfa {

class CVersionsDialog : public CLayoutManagerT<CKonfaModalDialogWithIcon>, public ComparisonOwner {
public:
    enum : int {
        kTemplateId = 766,
        kHelpTopic = 0x202FE,
        IDC_LIST = 2473,
        IDC_PROGRESS = 2478,
    };

    // The job fetches the versions of the location; tests give their own.
    CVersionsDialog(wxWindow* parent, JobControllerBase& jobs, std::u16string location,
                    JobProcedure procedure = RunVersionsJob);
    ~CVersionsDialog() override;

    // After IDOK: the address of the version chosen.
    const std::u16string& GetChosenUrl() const { return m_chosenUrl; }
    int GetJobId() const { return m_jobId; }
    wxListCtrl* GetList() const { return m_list; }

    void OnComparisonComplete(const std::shared_ptr<ComparisonInfo>& info) override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    virtual void OnListItemChanged();
    virtual void OnListDoubleClick();
    virtual void OnListKeyDown(wxKeyEvent& event);

private:
    void FillList();
    // The version row selected, -1 when none (a group heading is no version).
    int GetSelectedVersion() const;
    void UpdateOkButton();

    JobControllerBase& m_jobs;
    JobProcedure m_procedure;
    std::u16string m_location;
    int m_jobId = 0;
    std::vector<VersionsListGroup> m_versions;
    std::vector<std::u16string> m_versionUrls;
    std::u16string m_chosenUrl;
    wxListCtrl* m_list;
    wxGauge* m_progress;
    wxTimer m_pulse;
};

} // namespace ondrix::konfa
