// What every comparison of two or three files has in common.
#include "documents/FileComparisonDocBase.h"
#include "documents/CommandIds.h"

#include "documents/JobController.h"
#include "documents/UserQuestions.h"
#include "engine/ChangeSummary.h"
#include "engine/EngineBase.h"
#include "foundation/ByteStream.h"
#include "foundation/DisplayText.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/TextHelpers.h"
#include "foundation/VirtualFileSystem.h"
#include "settings/ApplicationSettings.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

namespace ondrix::konfa {

namespace {

// Keeps what a comparison of two or three sides needs whatever its kind: per-side modified flags,
// panel titles, read-only overrides and disk stamps, plus saving on close and the running jobs.
// Compare hands the URLs to StartComparison, FillRequest equips a job, and RunStartedComparison
// runs it at once or in the background. A finished job comes back through OnComparisonComplete,
// which unregisters it before a derived document takes the result in; AnnounceComparisonResult
// then resets the edit state and tells sink and views. URLs, encodings, attributes and times live
// in the engine result from GetResultBase, so without a result the accessors fall back to
// defaults.
constexpr size_t kSideMessageUrlLength = 90;
// The read-only bit of the Windows file attributes, tested and changed in a side's `attributes`.
constexpr int32_t kReadOnlyAttribute = 0x1;

} // namespace

namespace {
// Save commands that only a view enables.
constexpr uint32_t kViewOnlyCommands[] = {ID_FILE_SAVE,        ID_FILE_SAVE_AS,    ID_FILE_SAVE_AAA,
                                          ID_FILE_SAVE_BBB,    ID_FILE_SAVE_CCC,   ID_FILE_SAVE_TO_AAA,
                                          ID_FILE_SAVE_TO_BBB, ID_FILE_SAVE_TO_CCC};
} // namespace

// Joins three counts in a fixed order: removed, inserted, changed. Swapping exchanges only the
// wording, not the numbers or their places: with 1 removed and 3 inserted block, the swapped text
// reads one insertion first, then 3 removals.
std::u16string FormatChangeSummary(const engine::ChangeSummary& summary, bool swapInsertedAndRemoved) {
    using engine::DiffConstants;
    // Removals and insertions add both entries of their row, while changes take the first alone:
    // {2, 1} removed counts as 3, {2, 2} changed as 2.
    uint64_t removed = summary.blocks[DiffConstants::Removed][0] + summary.blocks[DiffConstants::Removed][1];
    uint64_t inserted =
        summary.blocks[DiffConstants::Inserted][0] + summary.blocks[DiffConstants::Inserted][1];
    uint64_t changed = summary.blocks[DiffConstants::Changed][0];
    uint32_t removedTexts[2] = {stringid::kOneRemoval, stringid::kRemovals};
    uint32_t insertedTexts[2] = {stringid::kOneInsertion, stringid::kInsertions};
    if (swapInsertedAndRemoved) {
        std::swap(removedTexts[0], insertedTexts[0]);
        std::swap(removedTexts[1], insertedTexts[1]);
    }
    // Only exactly 1 takes the singular text; 0 uses the plural one like every other number.
    auto count = [](uint64_t value, const uint32_t(&texts)[2]) {
        return base::MessageFormatter(value == 1 ? texts[0] : texts[1]).Arg(value).Str();
    };
    const uint32_t changedTexts[2] = {stringid::kOneChange, stringid::kChanges};
    std::u16string separator = base::LoadResourceString(stringid::kSummarySeparator);
    return count(removed, removedTexts) + separator + count(inserted, insertedTexts) + separator +
           count(changed, changedTexts);
}

// Registers the document's own commands: one switch per comparison type, the save commands in a
// disabled state, and the summary pane, which has no action and exists for its state callback. The
// command manager gets this document as its listener until the destructor takes it away.
CFileComparisonDocBase::CFileComparisonDocBase(const DocumentServices& services)
    : CDocumentBase(services), m_commandManager(this) {
    const std::pair<uint32_t, const char16_t*> switches[] = {
        {ID_FILE_VIEW_AS_TEXT, u"Konfa.FileComparison"},
        {ID_FILE_VIEW_AS_BINARY, u"Konfa.BinaryComparison"},
        {ID_FILE_VIEW_AS_IMAGE, u"Konfa.ImageComparison"}};
    for (auto [id, typeName] : switches) {
        // Both handlers run long after the constructor's locals are gone, so each captures its own
        // copy of the name.
        std::u16string name = typeName;
        AddCommand(
            id, [this, name] { SwitchComparisonType(name); },
            [this, name](CommandState& state) {
                // The entry of the current type stays enabled but checked; choosing it does
                // nothing, because SwitchComparisonType returns when the target is this document's
                // own template.
                state.enabled = true;
                state.checked = base::EqualsNoCase(GetTypeName(), name);
            });
    }
    for (uint32_t id : kViewOnlyCommands) {
        AddCommand(
            id, [] {}, [](CommandState& state) { state.enabled = false; });
    }
    AddCommand(
        kSummaryPane, [] {}, [this](CommandState& state) { OnUpdateSummaryPane(state); });
}

// False when there is no view or the first view cannot print, otherwise what its Print reports.
bool CFileComparisonDocBase::QueryFirstView(bool showPrinterDialog) {
    auto* view = dynamic_cast<IPrintableView*>(GetFirstView());
    return view && view->Print(showPrinterDialog);
}

// Takes the file's present time and disk stamp as the state this side was read in, so later checks
// measure changes from here. If GetFileInfo throws, neither the stored time nor the stamps change.
void CFileComparisonDocBase::ReadSideModificationTime(int side, const std::u16string& url,
                                                      void* ownerWindow) {
    (void)ownerWindow; // the registry binds local and plug-in files without asking
    auto registry = base::GetVirtualFileSystemRegistry();
    if (!registry || !InRange(side)) {
        return;
    }
    try {
        base::FileSystemItemInfo info;
        registry->GetFileInfo(url, true, info);
        // A time of 0 counts as not given and must not overwrite a stored one.
        if (info.modificationTime != 0) {
            SetSideModificationTime(side, info.modificationTime);
        }
        NoteSideRead(side, ReadDiskStamp(url));
    } catch (const base::Win32Exception&) {
        // The stored time stays.
    }
}

// After a read both stamps agree. RefreshSideAttributes later moves only m_seenStamps on, so
// m_readStamps goes on describing the file as it was read, even once a change has been reported.
void CFileComparisonDocBase::NoteSideRead(int side, const DiskStamp& stamp) {
    if (InRange(side)) {
        m_readStamps[side] = stamp;
        m_seenStamps[side] = stamp;
    }
}

bool CFileComparisonDocBase::ChecksForChangesOnDisk() const {
    // Declared outside the conditional because `settings` may refer to it for the rest of the
    // function: without a shell, default settings decide.
    CKonfaConfig fallback;
    const CKonfaConfig& settings = m_services.shell ? m_services.shell->GetSettings() : fallback;
    return settings.longs[longsetting::kCheckForExternallyModifiedFiles] != 0;
}

bool CFileComparisonDocBase::ReloadsChangesOnDiskAutomatically() const {
    CKonfaConfig fallback;
    const CKonfaConfig& settings = m_services.shell ? m_services.shell->GetSettings() : fallback;
    return settings.longs[longsetting::kAutomaticallyReloadExternallyModifiedFiles] != 0;
}

// Besides filling the command state, each update pushes the text to the frame for the first view.
// An empty text disables the pane.
void CFileComparisonDocBase::OnUpdateSummaryPane(CommandState& state) {
    const std::u16string text = GetSummaryText();
    if (auto* view = GetFirstView(); view && m_services.frame) {
        m_services.frame->SetSummaryPaneText(view, text);
    }
    state.text = text;
    state.enabled = !text.empty();
}

// Returns false and leaves `text` alone for a side without a URL. Long URLs are shortened in the
// middle, so both the start and the file name can stay readable.
bool CFileComparisonDocBase::FormatSideMessage(int side, uint32_t messageId, std::u16string& text) {
    const std::u16string url = GetSideUrl(side);
    if (url.empty()) {
        return false;
    }
    text = base::MessageFormatter(messageId)
               .Arg(base::AbbreviateMiddle(url, kSideMessageUrlLength,
                                           base::LoadResourceString(stringid::kEllipsis)))
               .Str();
    return true;
}

// Gives the message for commands that name a side. ID_FILE_SAVE and ID_FILE_SAVE_AS name none, so
// they end in the default case, with `text` untouched.
bool CFileComparisonDocBase::GetSideMessageText(uint32_t commandId, std::u16string& text) {
    switch (commandId) {
    case ID_FILE_SAVE_AAA:
        return FormatSideMessage(0, stringid::kSavesChangesTo, text);
    case ID_FILE_SAVE_BBB:
        return FormatSideMessage(1, stringid::kSavesChangesTo, text);
    case ID_FILE_SAVE_CCC:
        return FormatSideMessage(2, stringid::kSavesChangesTo, text);
    case ID_FILE_SAVE_TO_AAA:
        return FormatSideMessage(0, stringid::kSavesUnderAnotherName, text);
    case ID_FILE_SAVE_TO_BBB:
        return FormatSideMessage(1, stringid::kSavesUnderAnotherName, text);
    case ID_FILE_SAVE_TO_CCC:
        return FormatSideMessage(2, stringid::kSavesUnderAnotherName, text);
    default:
        return false;
    }
}

// The listener goes first: by now the derived part of the document is destroyed, and the command
// manager must not call back into what is left. Cancelling the jobs still needs this class's
// members, so it has to happen here.
CFileComparisonDocBase::~CFileComparisonDocBase() {
    m_commandManager.SetListener(nullptr);
    CancelComparisons();
}

// Does nothing by default. The overload taking a ComparisonInfo calls this one, and a document
// that keeps results overrides it to install them.
void CFileComparisonDocBase::OnComparisonComplete(const std::shared_ptr<FileDiffInfo>&) {}

// Starts with the default encoding on all three sides; callers that know the encodings call
// StartComparison directly.
void CFileComparisonDocBase::Compare(const std::u16string& url0, const std::u16string& url1,
                                     const std::u16string& url2, uint32_t flags) {
    StartComparison(url0, GetDefaultEncoding(), url1, GetDefaultEncoding(), url2, GetDefaultEncoding(),
                    flags);
}

int CFileComparisonDocBase::GetMissingFileStatus() {
    auto* result = GetResultBase();
    return result ? result->GetMissingFileStatus() : 0;
}

std::u16string CFileComparisonDocBase::GetPanelTitle(int side) const {
    return InRange(side) ? m_panelTitles[side] : std::u16string();
}

std::u16string CFileComparisonDocBase::GetSideUrl(int side) {
    return GetSideItem(side).GetFullPath();
}

std::u16string CFileComparisonDocBase::GetSideBasename(int side) {
    return GetSideItem(side).GetBasename();
}

// A record that does not exist keeps its time in reservedTime instead; SetSideModificationTime
// makes the same choice, and the two must stay in step.
uint64_t CFileComparisonDocBase::GetSideModificationTime(int side) {
    auto& item = GetSideItem(side);
    return item.Exists() ? item.modificationTime : item.reservedTime;
}

// Counts comparisons and retests alike; CancelComparisons relies on this to decide whether the
// sink hears of an abandoned comparison.
bool CFileComparisonDocBase::HasRunningJobs() const {
    return !m_runningJobs->jobIds.empty() || !m_runningJobs->retestJobIds.empty();
}

// Waits for the running comparisons and lets their results be taken in. The limit covers all of
// them together: with 500 ms, a first job that takes 300 ms leaves 200 ms for the second. Returns
// true once nothing runs any more or the document is gone.
bool CFileComparisonDocBase::TakeResultsWithin(std::chrono::milliseconds limit) {
    // Without a job controller there is nothing to wait on, so the answer is just the present
    // state.
    if (m_services.jobs == nullptr) {
        return !HasRunningJobs();
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Taking a result in may close this document: nothing of it is touched after that.
    std::weak_ptr<int> alive = m_lifetime;
    // A copy, because OnComparisonComplete erases ids from the set while results come in, which
    // would invalidate an iterator over it.
    std::vector<int32_t> ids(m_runningJobs->jobIds.begin(), m_runningJobs->jobIds.end());
    for (int32_t id : ids) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0 || !m_services.jobs->WaitForJob(id, left)) {
            return false;
        }
        // The document no longer exists, so not even HasRunningJobs may be called; from here on
        // only locals are valid.
        if (alive.expired()) {
            return true;
        }
    }
    // Retests are not waited for above but do count here, as does a job started while a result was
    // taken in: either one makes this false.
    return !HasRunningJobs();
}

// An id of 0 is not recorded; it would otherwise keep HasRunningJobs true until something erased
// it.
void CFileComparisonDocBase::AddRunningJob(int jobId) {
    if (jobId != 0) {
        m_runningJobs->jobIds.insert(jobId);
    }
}

// All three sides must match in order, ignoring case. The same files with the sides exchanged do
// not match, and a comparison without a third file matches only if `url2` is empty too.
bool CFileComparisonDocBase::IsComparingUrls(const std::u16string& url0, const std::u16string& url1,
                                             const std::u16string& url2) {
    const std::u16string* urls[] = {&url0, &url1, &url2};
    for (int side = 0; side < 3; ++side) {
        auto current = GetSideUrl(side);
        if (current.size() != urls[side]->size() || !base::EqualsNoCase(current, *urls[side])) {
            return false;
        }
    }
    return true;
}

// The order of the tests matters. An override wins over everything; then the middle side counts as
// writable when a save file name is set, since its text goes there and not to its own file; only
// then does the file's own attribute decide. Pass false for `honourSaveFileName` to skip the
// second test.
bool CFileComparisonDocBase::IsSideReadOnly(int side, bool honourSaveFileName) {
    if (!InRange(side)) {
        return false;
    }
    if (m_readOnlyOverride[side]) {
        return true;
    }
    if (side == 1 && honourSaveFileName && !m_saveFileName.empty()) {
        return false;
    }
    auto& item = GetSideItem(side);
    return item.Exists() ? (item.attributes & kReadOnlyAttribute) != 0 : item.reservedFlag;
}

// The default also stands in for a side whose result records no encoding, not just for a missing
// result or a side out of range.
std::shared_ptr<CharacterEncoding> CFileComparisonDocBase::GetSideEncoding(int side) {
    auto* result = GetResultBase();
    if (result && InRange(side) && result->encodings[side]) {
        return result->encodings[side];
    }
    return GetDefaultEncoding();
}

// Without a result there is nowhere to keep the encoding, and the call has no effect.
void CFileComparisonDocBase::SetSideEncoding(int side, std::shared_ptr<CharacterEncoding> encoding) {
    if (auto* result = GetResultBase(); result && InRange(side)) {
        result->encodings[side] = std::move(encoding);
    }
}

void CFileComparisonDocBase::SetSideModified(int side, bool modified) {
    if (!InRange(side)) {
        return;
    }
    m_sideModified[side] = modified;
    // The document is modified while at least one side is: clearing side 0 leaves it modified if
    // side 2 still has edits. The base version is called on purpose, as this class's
    // SetModifiedFlag would overwrite all three side flags.
    CDocumentBase::SetModifiedFlag(m_sideModified[0] || m_sideModified[1] || m_sideModified[2]);
    if (!modified) {
        m_commandManager.MarkSaved(side);
        SideUnmodified(side);
    }
}

void CFileComparisonDocBase::SetPanelTitles(const std::u16string& title0, const std::u16string& title1,
                                            const std::u16string& title2) {
    // Setting the same titles again must not rebuild the window title or disturb the views.
    if (m_panelTitles[0] == title0 && m_panelTitles[1] == title1 && m_panelTitles[2] == title2) {
        return;
    }
    m_panelTitles = {title0, title1, title2};
    UpdateTitle();
    UpdateAllViews(nullptr, PackUpdate(UpdateHint::PanelTitles));
}

// An empty name counts as confirmed because there is nothing to ask about. An unconfirmed one
// makes SaveChanges ask before it writes there, unless its save dialog shows the name.
void CFileComparisonDocBase::SetSaveFileName(const std::u16string& name, bool confirmed) {
    m_saveFileName = name;
    m_saveFileNameConfirmed = confirmed || name.empty();
}

void CFileComparisonDocBase::SetReadOnlyOverride(int side, bool value) {
    if (InRange(side) && m_readOnlyOverride[side] != value) {
        m_readOnlyOverride[side] = value;
        UpdateAllViews(nullptr, PackUpdate(SettingsChangedRecord{kReadOnlyOverrideChangeFlags}));
    }
}

// Returns a reference into the result, so it must not be kept once another result is installed.
// Without a result, or for a side out of range, it is the shared m_emptyItem, which no one may
// write to.
base::FileSystemItemInfo& CFileComparisonDocBase::GetSideItem(int side) {
    auto* result = GetResultBase();
    if (result && InRange(side)) {
        return result->urls[side];
    }
    return m_emptyItem;
}

void CFileComparisonDocBase::SetSideReadOnlyAttribute(int side, bool readOnly) {
    // Without this test the write would land in the shared m_emptyItem and show up on every side
    // that has no record.
    if (!GetResultBase() || !InRange(side)) {
        return;
    }
    auto& item = GetSideItem(side);
    if (!item.Exists()) {
        item.reservedFlag = readOnly;
    } else if (readOnly) {
        item.attributes |= kReadOnlyAttribute;
    } else {
        item.attributes &= ~kReadOnlyAttribute;
    }
}

void CFileComparisonDocBase::SetSideModificationTime(int side, uint64_t time) {
    // Guards the shared m_emptyItem, as in SetSideReadOnlyAttribute.
    if (!GetResultBase() || !InRange(side)) {
        return;
    }
    auto& item = GetSideItem(side);
    if (!item.Exists()) {
        item.reservedTime = time;
    } else {
        item.modificationTime = time;
    }
}

// Compares each loaded side with its file on disk. A changed read-only attribute is stored and
// announced side by side, while changed contents are collected in a mask and announced once, after
// the loop, when every side's state is up to date.
void CFileComparisonDocBase::RefreshSideAttributes() {
    auto registry = base::GetVirtualFileSystemRegistry();
    if (!registry) {
        return;
    }
    uint32_t changedMask = 0;
    for (int side = 0; side < 3; ++side) {
        auto url = GetSideUrl(side);
        // Leaves out sides whose own file does not matter now: a middle side that is saved under
        // another name, one without a URL or not loaded, and one whose override hides the
        // attribute anyway.
        if ((side == 1 && !m_saveFileName.empty()) || url.empty() || !IsSideLoaded(side) ||
            m_readOnlyOverride[side]) {
            continue;
        }
        bool oldReadOnly = IsSideReadOnly(side, false);
        uint64_t storedTime = GetSideModificationTime(side);
        bool newReadOnly = oldReadOnly;
        uint64_t newTime = storedTime;
        try {
            base::FileSystemItemInfo info;
            registry->GetFileInfo(url, true, info);
            newReadOnly = (info.attributes & kReadOnlyAttribute) != 0;
            // With a time of 0, `newTime` stays equal to the stored time and so cannot count as
            // later.
            if (info.modificationTime != 0) {
                newTime = info.modificationTime;
            }
        } catch (const base::Win32Exception&) {
            // A file that cannot be queried keeps its stored state and is not reported as changed.
            continue;
        }
        if (newReadOnly != oldReadOnly) {
            SetSideReadOnlyAttribute(side, newReadOnly);
            UpdateAllViews(nullptr, PackUpdate(SideReadOnlyRecord{side}));
        }
        // A file known as it was read is changed by any difference of size, time or identity, whether
        // or not the side has edits; else only a later time of a side without edits tells.
        const DiskStamp now = ReadDiskStamp(url);
        const bool stamped = m_seenStamps[side].known && now.known;
        // Without two known stamps the test is weaker: a stored time of 200 and a file time of 150
        // report nothing, nor does a later time on a side with edits.
        if (stamped ? ChangedOnDisk(m_seenStamps[side], now)
                    : newTime > storedTime && !m_sideModified[side]) {
            // Moves the reference on, so that one change on disk is reported once and not at every
            // refresh. m_readStamps is left as it was.
            m_seenStamps[side] = now;
            // For a side compared by time alone, storing the new time is what stops a second
            // report. A side with edits keeps the time it had.
            if (!m_sideModified[side]) {
                SetSideModificationTime(side, newTime);
            }
            // One bit for each side: changes on sides 0 and 2 give 1 | 4 = 5.
            changedMask |= 1u << side;
        }
    }
    if (changedMask != 0) {
        UpdateAllViews(nullptr, PackUpdate(ChangedOnDiskRecord{changedMask}));
    }
}

// Acts on all three sides at once, where SetSideModified acts on one. Called with false, after a
// new result or when the user discards changes, it clears every side flag and moves the command
// manager's saved marks to the present state.
void CFileComparisonDocBase::SetModifiedFlag(bool modified) {
    CDocumentBase::SetModifiedFlag(modified);
    m_sideModified = {modified, modified, modified};
    for (int side = 0; side < 3; ++side) {
        m_commandManager.MarkSaved(side);
        SideUnmodified(side);
    }
}

// Saving goes through a view, so without one there is nothing to ask or write, and closing may go
// on.
bool CFileComparisonDocBase::SaveModified() {
    return GetFirstView() ? SaveChanges(GetFirstView()) : true;
}

// Returns true when the caller may go on to close or replace the comparison, false when it must
// stay open. Modified sides are written without asking when m_saveAutomaticallyOnClose is set;
// otherwise the user is asked, unless prompting is off.
bool CFileComparisonDocBase::SaveChanges(CView* view) {
    if (!IsModified()) {
        return true;
    }
    if (!view) {
        view = GetFirstView();
    }
    auto* panels = dynamic_cast<IPanelComparisonView*>(view);
    if (!panels) {
        return true;
    }
    // A third side that the view no longer shows still takes part if it has edits; otherwise they
    // would be lost without a question.
    int count = panels->GetPanelCount() == 3 || m_sideModified[2] ? 3 : 2;
    std::array<std::u16string, 3> urls{GetSideUrl(0), GetSideUrl(1), GetSideUrl(2)};
    auto* questions = m_services.questions;

    // A save file name that came with a saved comparison is written only once the user has seen it.
    auto confirmSaveFileName = [&] {
        if (m_saveFileName.empty() || m_saveFileNameConfirmed) {
            return true;
        }
        // With nobody to ask, the name stays unconfirmed and nothing is written to it.
        if (!questions) {
            return false;
        }
        auto text = base::MessageFormatter(stringid::kConfirmSaveFileName).Arg(m_saveFileName).Str();
        if (questions->Ask(text, MessageButtons::YesNo, MessageIcon::Question,
                           stringid::kConfirmSaveFileName) != MessageAnswer::Yes) {
            return false;
        }
        // Remembered, so a later save to the same name does not ask again until SetSaveFileName
        // sets it anew.
        m_saveFileNameConfirmed = true;
        return true;
    };

    if (m_saveAutomaticallyOnClose) {
        // Unlike the plain form, the results count: a side that fails keeps the window open.
        bool allSaved = true;
        for (int side = 0; side < count; ++side) {
            if (!m_sideModified[side]) {
                continue;
            }
            std::u16string target = urls[side];
            // Here only the middle side of three goes to the save file name; the other sides, and
            // both sides of a two-way comparison, are written to their own files.
            if (side == 1 && count == 3 && !m_saveFileName.empty()) {
                if (!confirmSaveFileName()) {
                    // Declining skips this side alone: the remaining ones are still saved, but the
                    // result is false and the comparison stays open.
                    allSaved = false;
                    continue;
                }
                target = m_saveFileName;
            }
            // SaveSide stands before `&&` so that it runs even after an earlier side has failed;
            // the other way round, the first failure would skip all the rest.
            allSaved = panels->SaveSide(side, false, target) && allSaved;
        }
        return allSaved;
    }
    if (!m_promptForUnsavedFiles) {
        // Automation relies on closing without a question here.
        return true;
    }
    // Unsaved changes and no way to ask: refuse, so that they are not dropped.
    if (!questions) {
        return false;
    }
    std::vector<IUserQuestions::SaveRow> rows;
    for (int side = 0; side < count; ++side) {
        rows.push_back({urls[side], m_sideModified[side]});
    }
    if (!m_saveFileName.empty()) {
        // Only one side goes into the merged file: the middle one when ticked, else the third, else the
        // first.
        int chosen = -1;
        // With edits on sides 0 and 2, for example, side 1 is not ticked, so 2 is chosen and row 0
        // loses its tick. If no side has edits, `chosen` stays -1 and no row is ticked.
        for (int side : {1, 2, 0}) {
            if (side < count && rows[side].ticked) {
                chosen = side;
                break;
            }
        }
        for (int side = 0; side < count; ++side) {
            rows[side].ticked = side == chosen;
        }
    }
    switch (questions->AskSaveChanges(m_saveFileName, rows)) {
    case MessageAnswer::Yes: {
        bool allSaved = true;
        bool mergedWritten = false;
        for (int side = 0; side < static_cast<int>(rows.size()); ++side) {
            if (!rows[side].ticked) {
                continue;
            }
            std::u16string target = urls[side];
            if (!m_saveFileName.empty()) {
                // The dialog shows the target, which confirms it.
                if (mergedWritten) {
                    continue;
                }
                mergedWritten = true;
                m_saveFileNameConfirmed = true;
                target = m_saveFileName;
            }
            allSaved = panels->SaveSide(side, false, target) && allSaved;
        }
        return allSaved;
    }
    case MessageAnswer::No:
        // Clearing the flags makes the discard final: a further call finds nothing modified and
        // does not ask again.
        SetModifiedFlag(false);
        return true;
    default:
        // Any other answer, such as cancelling, keeps the comparison open and the edits marked as
        // unsaved.
        return false;
    }
}

// With an event sink attached, a client still holds the document, so the base class's closing is
// not run: user control is withdrawn, the views are told, and the sink hears of it last.
void CFileComparisonDocBase::OnCloseDocument() {
    if (!m_eventSink) {
        CDocumentBase::OnCloseDocument();
        return;
    }
    m_eventSink->RevokeUserControl();
    UpdateAllViews(nullptr, PackUpdate(UpdateHint::ClosedWhileAutomated));
    m_eventSink->OnClose();
}

void CFileComparisonDocBase::CancelComparisons() {
    // Asked before CancelAll, while the job ids are still there; the sink hears only of
    // comparisons that were really under way.
    if (HasRunningJobs() && m_eventSink) {
        m_eventSink->OnComparisonAbandoned();
    }
    m_runningJobs->CancelAll();
}

// Call before starting a new comparison: results of the old jobs must not arrive in it, and a
// title set for the old one must not cover the new file names.
void CFileComparisonDocBase::ResetForNewComparison() {
    CancelComparisons();
    SetTitleOverride(u"");
}

// Exchanges what this class itself keeps for the two sides; the records and encodings inside the
// engine result are not touched and are up to the caller. Both indexes must be 0 to 2, as they are
// not checked.
void CFileComparisonDocBase::SwapSides(int a, int b) {
    std::swap(m_sideModified[a], m_sideModified[b]);
    std::swap(m_panelTitles[a], m_panelTitles[b]);
    std::swap(m_readStamps[a], m_readStamps[b]);
    std::swap(m_seenStamps[a], m_seenStamps[b]);
    // Recorded steps refer to sides by their old positions, so undoing one after the exchange
    // would hit the wrong text.
    m_commandManager.Clear();
    UpdateTitle();
    UpdateAllViews(nullptr, PackUpdate(UpdateHint::NewResult));
}

// Writing and reading must keep the same sequence: version, base state, three filler bytes, save
// file name, modified flag, then title and flag for each side. A field added to one branch alone
// shifts everything that follows it.
void CFileComparisonDocBase::SerializeState(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    CDocumentBase::SerializeState(archive);
    if (archive.IsStoring()) {
        uint8_t zeros[3] = {0, 0, 0};
        archive.Write(zeros, 3);
        archive.WriteString(m_saveFileName);
        archive.WriteBool(IsModified());
        for (int side = 0; side < 3; ++side) {
            archive.WriteString(m_panelTitles[side]);
            archive.WriteBool(m_sideModified[side]);
        }
        return;
    }
    // The undo steps belong to the state being replaced.
    m_commandManager.Clear();
    uint8_t ignored[3];
    archive.Read(ignored, 3);
    std::u16string saveFileName;
    archive.ReadString(saveFileName);
    bool modified = false;
    archive.ReadBool(modified);
    // Read into locals first, so that an archive that fails halfway leaves the document's titles
    // and side flags as they were.
    std::array<std::u16string, 3> titles;
    std::array<bool, 3> sideModified{};
    for (int side = 0; side < 3; ++side) {
        archive.ReadString(titles[side]);
        archive.ReadBool(sideModified[side]);
    }
    // What a saved comparison names as its output is the sender's choice: the user sees it first.
    SetSaveFileName(saveFileName, false);
    // The base version again, because this class's own would reset the side flags and saved marks.
    CDocumentBase::SetModifiedFlag(modified);
    m_panelTitles = titles;
    m_sideModified = sideModified;
}

// For each side a panel title wins over the URL. Mode 1 shortens URLs to 32 characters, other
// modes show them whole. An empty first or second side gets the "no file" text, while an empty
// third one stays empty, and that selects the two-sided title.
void CFileComparisonDocBase::BuildTitle(std::u16string& title, int mode) {
    std::array<std::u16string, 3> parts;
    for (int side = 0; side < 3; ++side) {
        if (!m_panelTitles[side].empty()) {
            parts[side] = m_panelTitles[side];
            continue;
        }
        auto url = GetSideUrl(side);
        if (!url.empty()) {
            parts[side] = mode == 1
                              ? base::AbbreviateMiddle(url, 32, base::LoadResourceString(stringid::kEllipsis))
                              : url;
        } else if (side < 2) {
            parts[side] = base::LoadResourceString(stringid::kNoFile);
        }
    }
    title = base::MessageFormatter(parts[2].empty() ? stringid::kTwoSideTitle : stringid::kThreeSideTitle)
                .Arg(parts[0])
                .Arg(parts[1])
                .Arg(parts[2])
                .Str();
}

// Acts only on the step from unmodified to modified, so calling it for every edit updates the
// views just once.
void CFileComparisonDocBase::SideModified(int side) {
    if (InRange(side) && !m_sideModified[side]) {
        m_sideModified[side] = true;
        CDocumentBase::SetModifiedFlag(true);
        UpdateAllViews(nullptr, PackUpdate(UpdateHint::SideModifiedChanged));
    }
}

// The counterpart of SideModified: the document flag is worked out again from all three sides,
// since another one may still have edits.
void CFileComparisonDocBase::SideUnmodified(int side) {
    if (InRange(side) && m_sideModified[side]) {
        m_sideModified[side] = false;
        CDocumentBase::SetModifiedFlag(m_sideModified[0] || m_sideModified[1] || m_sideModified[2]);
        UpdateAllViews(nullptr, PackUpdate(UpdateHint::SideModifiedChanged));
    }
}

// Views get a pair of records around a change, false here and true from EndChange, so every call
// needs its matching EndChange.
void CFileComparisonDocBase::BeginChange() {
    UpdateAllViews(nullptr, PackUpdate(ChangeBracketRecord{false}));
}

void CFileComparisonDocBase::EndChange() {
    UpdateAllViews(nullptr, PackUpdate(ChangeBracketRecord{true}));
}

void CFileComparisonDocBase::OnComparisonComplete(const std::shared_ptr<ComparisonInfo>& info) {
    // The id may be in either set, so both are tried. This comes before the result is handed on,
    // so that the handler already sees HasRunningJobs without this job. If the job is not a
    // FileDiffInfo, the handler receives null.
    m_runningJobs->jobIds.erase(info->GetJobId());
    m_runningJobs->retestJobIds.erase(info->GetJobId());
    OnComparisonComplete(std::dynamic_pointer_cast<FileDiffInfo>(info->GetJob()));
}

// Opens the same files under another comparison type. Nothing happens if the type is unknown or
// already in use, or if the user does not let go of unsaved edits.
void CFileComparisonDocBase::SwitchComparisonType(const std::u16string& typeName) {
    if (!m_services.templates || !m_services.frame) {
        return;
    }
    auto* target = dynamic_cast<CKonfaDocTemplate*>(m_services.templates->FindByTypeName(typeName));
    if (!target || target == GetDocTemplate()) {
        return;
    }
    if (!SaveChanges(nullptr)) {
        return;
    }
    // Copied out of this document's result, so the new comparison does not depend on this one. A
    // side without an encoding passes on the default.
    std::array<std::u16string, 3> urls;
    std::array<std::shared_ptr<CharacterEncoding>, 3> encodings;
    for (int side = 2; side >= 0; --side) {
        encodings[side] = GetSideEncoding(side);
        urls[side] = GetSideUrl(side);
    }
    LoadUrlsIntoComparison(*target, *m_services.frame, urls, encodings);
}

// Creates a comparison from the template and starts it with the given URLs. The views first learn
// of the new document, then of the number of sides, and only then does the comparison start.
// Returns what the template created, which may be null.
CDocument* CFileComparisonDocBase::LoadUrlsIntoComparison(
    CKonfaDocTemplate& docTemplate, IComparisonFrame& frame, const std::array<std::u16string, 3>& urls,
    const std::array<std::shared_ptr<CharacterEncoding>, 3>& encodings, uint32_t closeFlags,
    bool layoutFromUrls) {
    CDocument* created = docTemplate.CreateComparison(frame);
    if (auto* document = dynamic_cast<CFileComparisonDocBase*>(created)) {
        document->UpdateAllViews(nullptr, PackUpdate(UpdateHint::NewDocument));
        if (layoutFromUrls) {
            document->UpdateAllViews(
                nullptr, PackUpdate(urls[2].empty() ? UpdateHint::TwoSides : UpdateHint::ThreeSides));
        }
        // Of `closeFlags` only the two closing bits are passed on; anything else a caller sets
        // there is masked out.
        const uint32_t flags =
            0x808 | (closeFlags & (request::CloseOnFatalErrors | request::CloseWithoutChanges));
        document->StartComparison(urls[0], encodings[0], urls[1], encodings[1], urls[2], encodings[2], flags);
    } else if (created) {
        // A folder comparison: its view takes the folders and compares them; encodings mean nothing there.
        created->UpdateAllViews(nullptr, PackUpdate(UpdateHint::NewDocument));
        if (auto* folders = dynamic_cast<IFolderComparisonView*>(created->GetFirstView())) {
            folders->SetFolders(urls[0], urls[1], urls[2], true);
        }
    }
    return created;
}

// Gives a job everything it reads from the application. The settings are copied, so a change the
// user makes while the job runs cannot alter it midway; they come from the shell, else the
// application, else the defaults.
void CFileComparisonDocBase::FillRequest(FileDiffInfo& job) {
    if (m_services.shell) {
        job.settings = std::make_shared<const CKonfaConfig>(m_services.shell->GetSettings());
    } else if (auto settings = GetApplicationSettings()) {
        job.settings = std::make_shared<const CKonfaConfig>(*settings);
    } else {
        job.settings = std::make_shared<const CKonfaConfig>();
    }
    job.fileTypes = FileTypesInForce();
    job.mailbox = m_services.mailbox;
    job.notificationBar = notificationBar;
    // Unlike job.settings this points at the live settings, so it follows later changes and is
    // null when neither a shell nor application settings exist.
    job.uiSettings = m_services.shell ? &m_services.shell->GetSettings() : GetApplicationSettings().get();
}

// Runs the comparison in place or starts it as a job, depending on the flags. For a synchronous
// run the views get their layout beforehand, since the result arrives inside `runNow`.
void CFileComparisonDocBase::RunStartedComparison(uint32_t flags, bool threeSides,
                                                  const std::function<void()>& runNow,
                                                  const std::function<void()>& startJob) {
    if (flags & request::Synchronous) {
        UpdateAllViews(nullptr, PackUpdate(threeSides ? UpdateHint::ThreeSides : UpdateHint::TwoSides));
        // Closing on the result may delete this document: nothing may follow then.
        std::weak_ptr<int> alive = m_lifetime;
        runNow();
        if (alive.expired()) {
            return;
        }
    } else {
        startJob();
    }
    if (flags & request::RefreshAfterStart) {
        UpdateAllViews(nullptr, PackUpdate(UpdateHint::Refresh));
    }
    if (threeSides) {
        UpdateAllViews(nullptr, PackUpdate(UpdateHint::ThreeSides));
    }
}

// The sink is told first, because OnCloseDocument may destroy this document; callers must not
// touch it afterwards either.
void CFileComparisonDocBase::CloseOnComparisonResult(int missingStatus, bool different) {
    if (m_eventSink) {
        m_eventSink->OnComparisonComplete(missingStatus, different);
    }
    OnCloseDocument();
}

// Replaces the side's whole record in the result with what the file system reports now. With
// `onlyExisting`, a file that has gone missing leaves the old record, and with it the known path,
// in place.
void CFileComparisonDocBase::ReadSideInfoIntoResult(int side, const std::u16string& url, bool onlyExisting) {
    engine::DiffEngineBase* result = GetResultBase();
    if (result == nullptr || !InRange(side)) {
        return;
    }
    try {
        base::FileSystemItemInfo info;
        base::RequireVirtualFileSystemRegistry()->GetFileInfo(url, false, info);
        if (!onlyExisting || info.Exists()) {
            result->urls[static_cast<size_t>(side)] = info;
        }
    } catch (const base::Win32Exception&) {
        // The old record stays.
    }
}

// Tells everyone about an installed result. A recompare of the text already loaded only passes its
// payload to the views: undo steps and modified flags stay, since the edits are still there. Any
// other result starts afresh, with no undo and no side modified.
void CFileComparisonDocBase::AnnounceComparisonResult(const FileDiffInfo& job, int missingStatus,
                                                      bool different) {
    if (job.flags & request::Recompare) {
        UpdateAllViews(nullptr, PackUpdate(RecompareMergedRecord{job.updatePayload}));
        return;
    }
    m_commandManager.Clear();
    SetModifiedFlag(false);
    UpdateTitle();
    // The document holds the result: a client waiting for it hears so before the views take it in
    // (laying out and painting a large result takes a while). The sink only tells the client, and the
    // client's next calls are answered once the views are done.
    if (m_eventSink) {
        m_eventSink->OnComparisonComplete(missingStatus, different);
    }
    UpdateAllViews(nullptr, PackUpdate(NewResultRecord{job.flags}));
}

} // namespace ondrix::konfa
