// The base of every comparison document.
#pragma once

#include "documents/Document.h"
#include "documents/DocumentServices.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

// The base of every comparison document: the set of its running jobs, an overridable title, its state
// as a byte-stream record (saved comparisons), and closing suited to the tabbed main window.

namespace ondrix::base {
class ByteStream;
}

namespace ondrix::konfa {

class ComparisonInfo;

// What a comparison view shows of its document's running jobs.
class IJobProgressView {
public:
    virtual ~IJobProgressView() = default;
    // Whether the view is (or is inside) the main frame's active comparison.
    virtual bool IsActiveComparison() = 0;
    virtual void SetStatusText(const std::u16string& text) = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void OnJobProgress(int jobId, const std::shared_ptr<ComparisonInfo>& info) = 0;
};

class RunningJobs {
public:
    explicit RunningJobs(JobControllerBase* controller) : m_controller(controller) {}
    // Destroying a document cancels its jobs.
    virtual ~RunningJobs();
    RunningJobs(const RunningJobs&) = delete;
    RunningJobs& operator=(const RunningJobs&) = delete;

    std::set<int32_t> jobIds;
    std::set<int32_t> retestJobIds;

    bool Contains(int32_t id) const { return jobIds.count(id) != 0 || retestJobIds.count(id) != 0; }
    void CancelAll();
    static void ShowProgress(const RunningJobs& jobs, IJobProgressView& view);

private:
    JobControllerBase* m_controller;
};

// Settings are read from a saved state only when bit 0 of the stream's flags is clear.
inline constexpr uint32_t kStateWithoutSettingsFlag = 1;

class CDocumentBase : public CDocument {
public:
    explicit CDocumentBase(const DocumentServices& services);
    ~CDocumentBase() override;

    virtual void SerializeState(base::ByteStream& archive);
    virtual void UpdateTitle();
    virtual void SetTitleOverride(const std::u16string& title);
    virtual void BuildTitle(std::u16string& title, int mode);
    virtual void GetTitleText(std::u16string& title);
    virtual void CancelComparisons() {}
    virtual bool CanSerializeState() { return true; }
    virtual bool SaveChanges(CView* view);

    void OnCloseDocument() override;
    void UpdateFrameCounts() override;

    // From the application's job delegate: moves the busy count of the tab showing this document.
    void NotifyMainFrameTab(const void* owner, int step);
    std::u16string GetTypeName() const;

    const std::shared_ptr<RunningJobs>& GetRunningJobs() const { return m_runningJobs; }
    const DocumentServices& GetServices() const { return m_services; }
    const std::u16string& GetTitleOverride() const { return m_titleOverride; }

protected:
    DocumentServices m_services;
    std::shared_ptr<RunningJobs> m_runningJobs;
    std::u16string m_titleOverride;
};

// The template of the comparison documents; their windows are made by the main frame's comparison area.
class CKonfaDocTemplate : public CDocTemplate {
public:
    using CDocTemplate::CDocTemplate;

    CDocument* CreateComparison(IComparisonFrame& frame);
    // A document whose view is shown inside another comparison window (the host).
    CDocument* CreateEmbeddedComparison(IComparisonFrame& frame, void* hostWindow);
};

} // namespace ondrix::konfa
