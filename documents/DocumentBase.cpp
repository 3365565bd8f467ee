// The base of every comparison document.
#include "documents/DocumentBase.h"

#include "documents/JobController.h"
#include "documents/UserQuestions.h"
#include "foundation/ByteStream.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "settings/OptionsFile.h"
#include "settings/SettingIds.h"

#include <cmath>

namespace ondrix::konfa {

namespace {

// A NaN on either side counts as a difference, even against another NaN, so two records that both
// hold NaN at one index are still reported as different.
bool SettingsDiffer(const CKonfaConfig& a, const CKonfaConfig& b) {
    if (a.longs != b.longs || a.strings != b.strings) {
        return true;
    }
    for (int i = 0; i < kDoubleSettingCount; ++i) {
        double x = a.doubles[i];
        double y = b.doubles[i];
        if (std::isnan(x) || std::isnan(y) || x != y) {
            return true;
        }
    }
    return false;
}

} // namespace

// The set is held through a shared pointer, so this runs when the last holder lets go, which can
// be later than the document's own end.
RunningJobs::~RunningJobs() {
    CancelAll();
}

// Without a controller this just forgets the ids. The sets are walked by iterator, so CancelJob
// must not erase from them while a loop runs; they are emptied afterwards, and a second call finds
// nothing to cancel.
void RunningJobs::CancelAll() {
    if (m_controller) {
        for (int32_t id : jobIds) {
            m_controller->CancelJob(id);
        }
        for (int32_t id : retestJobIds) {
            m_controller->CancelJob(id);
        }
    }
    jobIds.clear();
    retestJobIds.clear();
}

// Comparison jobs are reported before retests, in rising id order. The view has a single progress
// value, so with live jobs at 30 and then 70 percent it ends at 70.
void RunningJobs::ShowProgress(const RunningJobs& jobs, IJobProgressView& view) {
    if (!jobs.m_controller) {
        return;
    }
    bool active = view.IsActiveComparison();
    for (const auto* ids : {&jobs.jobIds, &jobs.retestJobIds}) {
        for (int32_t id : *ids) {
            auto info = jobs.m_controller->GetJobInfo(id);
            // An id can stay in the sets after the controller has dropped or cancelled its job;
            // such an id is passed over.
            if (!info || info->IsCancelled()) {
                continue;
            }
            if (active) {
                view.SetStatusText(info->GetStatusText());
            }
            view.SetProgress(info->GetProgress());
            view.OnJobProgress(id, info);
        }
    }
}

// The service pointers are copied, not owned, so what they point to must outlive the document.
CDocumentBase::CDocumentBase(const DocumentServices& services)
    : m_services(services), m_runningJobs(std::make_shared<RunningJobs>(services.jobs)) {}

CDocumentBase::~CDocumentBase() = default;

void CDocumentBase::SerializeState(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    // The flag is tested for storing and reading alike. A stream written with it holds no settings
    // record and has to be read with it too.
    if (archive.GetFlags() & kStateWithoutSettingsFlag) {
        return;
    }
    if (!m_services.shell) {
        // Without an application there are no settings to store or replace; a stored record is still
        // read through so what follows it stays in step.
        if (!archive.IsStoring()) {
            CKonfaConfig discarded;
            discarded.Serialize(archive);
        }
        return;
    }
    CKonfaConfig& current = m_services.shell->GetSettings();
    if (archive.IsStoring()) {
        current.Serialize(archive);
        return;
    }
    CKonfaConfig stored(current);
    // The record is read in full before anything is decided, so the stream stands behind it
    // whatever the user answers.
    stored.Serialize(archive);
    // A saved comparison passes between people: settings that run or name programs, and the password,
    // always stay the user's own.
    stored.strings[stringsetting::kFirewallPassword] = current.strings[stringsetting::kFirewallPassword];
    for (int i = 0; i < kStringSettingCount; ++i) {
        if (NamesProgramsToRun(i)) {
            stored.strings[i] = current.strings[i];
        }
    }
    // The merging switch also keeps its current value. This happens before the comparison below,
    // so a difference in a kept setting alone does not bring up the question.
    stored.longs[longsetting::kMergingEnabled] = current.longs[longsetting::kMergingEnabled];
    if (!SettingsDiffer(stored, current) || !m_services.questions) {
        return;
    }
    auto answer = m_services.questions->Ask(base::LoadResourceString(stringid::kReplaceSettingsQuestion),
                                            MessageButtons::YesNo, MessageIcon::Question,
                                            stringid::kReplaceSettingsQuestion);
    if (answer == MessageAnswer::Yes) {
        // This is a reference to the shell's own settings: the assignment changes them in place,
        // and the windows are told afterwards.
        current = stored;
        m_services.shell->ApplyOptionChanges(kEverythingChanged, -1);
    }
}

void CDocumentBase::UpdateTitle() {
    std::u16string title;
    GetTitleText(title);
    SetTitle(title);
}

// An empty title removes the override, and the built title shows again.
void CDocumentBase::SetTitleOverride(const std::u16string& title) {
    m_titleOverride = title;
    UpdateTitle();
}

void CDocumentBase::BuildTitle(std::u16string& title, int) {
    title.clear();
}

void CDocumentBase::GetTitleText(std::u16string& title) {
    if (!m_titleOverride.empty()) {
        title = m_titleOverride;
        return;
    }
    BuildTitle(title, 1);
}

bool CDocumentBase::SaveChanges(CView*) {
    return true;
}

void CDocumentBase::OnCloseDocument() {
    CancelComparisons();
    CDocument::OnCloseDocument();
}

void CDocumentBase::UpdateFrameCounts() {
    if (auto* view = GetFirstView(); view && m_services.frame) {
        m_services.frame->SetTabTitle(view, GetTitle());
    }
}

void CDocumentBase::NotifyMainFrameTab(const void* owner, int step) {
    CView* view = GetFirstView();
    if (!view || !m_services.frame) {
        return;
    }
    // The owner arrives as an untyped pointer, so it must have been made from a ComparisonOwner
    // pointer: with several base classes, another base of the same object can have a different
    // address and would not match.
    auto* asOwner = dynamic_cast<const ComparisonOwner*>(this);
    auto* viewAsOwner = dynamic_cast<const ComparisonOwner*>(view);
    if ((asOwner && owner == asOwner) || (viewAsOwner && owner == viewAsOwner)) {
        m_services.frame->AddTabBusyCount(view, step);
    }
}

std::u16string CDocumentBase::GetTypeName() const {
    auto* docTemplate = GetDocTemplate();
    return docTemplate ? docTemplate->GetTypeName() : std::u16string();
}

CDocument* CKonfaDocTemplate::CreateComparison(IComparisonFrame& frame) {
    CDocument* document = CreateNewDocument();
    if (!document) {
        return nullptr;
    }
    document->OnNewDocument();
    SetDefaultTitle(document);
    frame.CreateComparisonWindow(*this, *document);
    // The count moves on only once a document exists; a failed creation returns earlier and uses
    // up no number. Embedded comparisons leave the count alone.
    AdvanceUntitledCount();
    return document;
}

CDocument* CKonfaDocTemplate::CreateEmbeddedComparison(IComparisonFrame& frame, void* hostWindow) {
    CDocument* document = CreateNewDocument();
    if (!document) {
        return nullptr;
    }
    document->OnNewDocument();
    SetDefaultTitle(document);
    // Without a view the document is returned as it is (the caller sees GetFirstView() empty).
    if (frame.CreateEmbeddedView(*this, *document, hostWindow)) {
        if (auto* view = document->GetFirstView()) {
            view->OnInitialUpdate();
        }
    }
    return document;
}

} // namespace ondrix::konfa
