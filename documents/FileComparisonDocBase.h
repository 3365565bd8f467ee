// What every comparison of two or three files has in common.
#pragma once

#include "documents/DiskStamp.h"
#include "documents/DocumentBase.h"
#include "documents/FileComparisonJobs.h"
#include "documents/KonfaCommandManager.h"
#include "foundation/FileSystemItemInfo.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What every comparison of two or three files has in common: the undo history, per-side modified flags,
// panel titles, the save file name, the close-time saving, files changed on disk and the hand-over of a
// finished job to the concrete document.

namespace ondrix::konfa {

namespace engine {
class DiffEngineBase;
class ChangeSummary;
} // namespace engine

// The one-line summary of a pair's changes: removed, inserted and changed blocks (removed and inserted
// trade their texts when the setting that swaps them is on).
std::u16string FormatChangeSummary(const engine::ChangeSummary& summary, bool swapInsertedAndRemoved);

// The automation object that owns a document.
class CFileComparisonEventSink {
public:
    virtual ~CFileComparisonEventSink() = default;
    virtual bool OnClose() = 0;
    virtual void OnComparisonComplete(int error, bool changed) = 0;
    virtual void OnComparisonAbandoned() = 0;
    virtual void RevokeUserControl() = 0;
};

// The comparison view's side of closing: how many panels it shows and writing one side.
class IPanelComparisonView {
public:
    virtual ~IPanelComparisonView() = default;
    virtual int GetPanelCount() const = 0;
    // Writes the side to the target (its own URL or the save file name); false when it failed (the
    // view has told the user why).
    virtual bool SaveSide(int side, bool withFileDialog, const std::u16string& target) = 0;
};

// A view that prints its document (the first view prints for the document).
class IPrintableView {
public:
    virtual ~IPrintableView() = default;
    virtual bool Print(bool showPrinterDialog) = 0;
};

// The folder comparison view's side of opening: it takes the folders and, when asked, compares them.
class IFolderComparisonView {
public:
    virtual ~IFolderComparisonView() = default;
    virtual void SetFolders(const std::u16string& url0, const std::u16string& url1,
                            const std::u16string& url2, bool compareNow) = 0;
};

// Status pane that shows the document's one-line summary.
inline constexpr uint32_t kSummaryPane = 110;

class CFileComparisonDocBase : public CDocumentBase,
                               public CModifiedListener,
                               public CMessageStringProvider,
                               public ComparisonOwner {
public:
    explicit CFileComparisonDocBase(const DocumentServices& services);
    ~CFileComparisonDocBase() override;

    virtual void OnComparisonComplete(const std::shared_ptr<FileDiffInfo>& job);
    virtual void Compare(const std::u16string& url0, const std::u16string& url1, const std::u16string& url2,
                         uint32_t flags);
    virtual void StartComparison(const std::u16string& url0, std::shared_ptr<CharacterEncoding> encoding0,
                                 const std::u16string& url1, std::shared_ptr<CharacterEncoding> encoding1,
                                 const std::u16string& url2, std::shared_ptr<CharacterEncoding> encoding2,
                                 uint32_t flags) = 0;
    virtual int GetMissingFileStatus();
    // Prints through the first view; false without one.
    virtual bool QueryFirstView(bool showPrinterDialog);
    virtual CKonfaCommandManager& GetCommandManager() { return m_commandManager; }
    // The one-line summary of the result for the status bar.
    virtual std::u16string GetSummaryText() = 0;
    virtual std::u16string GetPanelTitle(int side) const;
    virtual const std::u16string& GetSaveFileName() const { return m_saveFileName; }
    virtual std::u16string GetSideUrl(int side);
    virtual std::u16string GetSideBasename(int side);
    virtual uint64_t GetSideModificationTime(int side);
    virtual bool HasRunningJobs() const;
    // UI thread: the comparisons running now that end within the limit are taken in at once, as if their
    // completions had come through the mailbox. True when none is left running.
    bool TakeResultsWithin(std::chrono::milliseconds limit);
    // An id of 0 (no worker could be started) is not a job.
    virtual void AddRunningJob(int jobId);
    virtual bool HasComparisonResult() { return GetResultBase() != nullptr; }
    // The result's shared part (items, encodings, errors), or null.
    virtual engine::DiffEngineBase* GetResultBase() = 0;
    virtual bool IsComparingUrls(const std::u16string& url0, const std::u16string& url1,
                                 const std::u16string& url2);
    virtual bool IsSideModified(int side) const { return InRange(side) && m_sideModified[side]; }
    virtual bool IsSideReadOnly(int side, bool honourSaveFileName);
    virtual std::shared_ptr<CharacterEncoding> GetSideEncoding(int side);
    virtual void SetSideEncoding(int side, std::shared_ptr<CharacterEncoding> encoding);
    virtual void SetSideModified(int side, bool modified);
    virtual void SetPanelTitles(const std::u16string& title0, const std::u16string& title1,
                                const std::u16string& title2);
    // A save file name that came from outside (a saved comparison) is confirmed by the user before
    // anything is written to it.
    virtual void SetSaveFileName(const std::u16string& name, bool confirmed = true);
    virtual void SetEventSink(CFileComparisonEventSink* sink) { m_eventSink = sink; }
    virtual CFileComparisonEventSink* GetEventSink() const { return m_eventSink; }
    // Reads the sides' read-only state and time again; sends hint 8 per side whose state changed and
    // hint 9 with the mask of the sides changed on disk since they were read or last reported (sides
    // with edits included, so that the view can ask before they are lost or written over).
    virtual void RefreshSideAttributes();
    // The side's file as it was when it was read or written here; the changes reported since.
    void NoteSideRead(int side, const DiskStamp& stamp);
    const DiskStamp& GetReadStamp(int side) const { return m_readStamps[InRange(side) ? side : 0]; }
    // CheckForExternallyModifiedFiles and AutomaticallyReloadExternallyModifiedFiles.
    bool ChecksForChangesOnDisk() const;
    bool ReloadsChangesOnDiskAutomatically() const;
    virtual base::FileSystemItemInfo& GetSideItem(int side);
    // Takes the side's time from the file, so that the document's own save is not later taken for a
    // change made outside; a file that cannot be bound changes nothing.
    virtual void ReadSideModificationTime(int side, const std::u16string& url, void* ownerWindow);
    // Gives the summary to the summary pane of the frame that shows the first view; the pane is enabled
    // when the text is not empty.
    virtual void OnUpdateSummaryPane(CommandState& state);
    // The message with the side's URL (shortened to 90 characters) as %1; false when the side has none.
    virtual bool FormatSideMessage(int side, uint32_t messageId, std::u16string& text);
    virtual bool IsSideLoaded(int side) = 0;
    virtual void SetSideReadOnlyAttribute(int side, bool readOnly);
    virtual void SetSideModificationTime(int side, uint64_t time);

    void SetPromptForUnsavedFiles(bool value) { m_promptForUnsavedFiles = value; }
    bool GetPromptForUnsavedFiles() const { return m_promptForUnsavedFiles; }
    void SetAutoSaveOnClose(bool value) { m_saveAutomaticallyOnClose = value; }
    bool GetAutoSaveOnClose() const { return m_saveAutomaticallyOnClose; }
    void SetReadOnlyOverride(int side, bool value);
    bool GetReadOnlyOverride(int side) const { return InRange(side) && m_readOnlyOverride[side]; }

    // CDocument
    void SetModifiedFlag(bool modified = true) override;
    // The framework's question before closing: true when the window may close.
    bool SaveModified();
    void OnCloseDocument() override;
    // CDocumentBase
    void SerializeState(base::ByteStream& archive) override;
    void BuildTitle(std::u16string& title, int mode) override;
    void CancelComparisons() override;
    bool SaveChanges(CView* view) override;

    // CModifiedListener
    void SideModified(int side) override;
    void SideUnmodified(int side) override;
    void BeginChange() override;
    void EndChange() override;

    // CMessageStringProvider: the prompts of the per-side save and save-as commands.
    bool GetSideMessageText(uint32_t commandId, std::u16string& text) override;

    // ComparisonOwner
    void OnComparisonComplete(const std::shared_ptr<ComparisonInfo>& info) override;

    void SwapSides(int a, int b);
    void ResetForNewComparison();
    // Opens the same files in a comparison of the kind the type name names (ID_FILE_VIEW_AS_TEXT, _BINARY and
    // _IMAGE).
    void SwitchComparisonType(const std::u16string& typeName);
    // A new comparison of the template in the frame, given the URLs and encodings. closeFlags adds
    // request::CloseOnFatalErrors and request::CloseWithoutChanges to the comparison; with layoutFromUrls the
    // views first take two or three panels as the third URL is empty or not.
    static CDocument*
    LoadUrlsIntoComparison(CKonfaDocTemplate& docTemplate, IComparisonFrame& frame,
                           const std::array<std::u16string, 3>& urls,
                           const std::array<std::shared_ptr<CharacterEncoding>, 3>& encodings,
                           uint32_t closeFlags = 0, bool layoutFromUrls = false);

protected:
    static bool InRange(int side) { return side >= 0 && side < 3; }
    // What a new request needs of the application: a snapshot of the settings and file types.
    void FillRequest(FileDiffInfo& job);
    // Runs a started comparison: with request::Synchronous at once (the views first told whether it has
    // two or three sides), else as a job; then the views hear what the flags ask for. Nothing follows a
    // run at once that closed the document.
    void RunStartedComparison(uint32_t flags, bool threeSides, const std::function<void()>& runNow,
                              const std::function<void()>& startJob);
    // A finished comparison whose flags ask to close: the event sink hears the result, then the document
    // closes.
    void CloseOnComparisonResult(int missingStatus, bool different);
    // A finished comparison's result is installed: a recompare tells the views the merged record; a new
    // result clears the undo history and the modified flag, updates the title, tells the views and the
    // event sink.
    void AnnounceComparisonResult(const FileDiffInfo& job, int missingStatus, bool different);
    // Reads the side's file information again into the result; a file that cannot be bound, or with
    // onlyExisting one that is not there, keeps the old record. Nothing without a result.
    void ReadSideInfoIntoResult(int side, const std::u16string& url, bool onlyExisting);

    bool m_promptForUnsavedFiles = true;
    bool m_saveAutomaticallyOnClose = false;
    std::array<bool, 3> m_readOnlyOverride{};
    CFileComparisonEventSink* m_eventSink = nullptr;
    std::u16string m_saveFileName;
    bool m_saveFileNameConfirmed = true;
    std::array<std::u16string, 3> m_panelTitles;
    std::array<bool, 3> m_sideModified{};
    CKonfaCommandManager m_commandManager;
    base::FileSystemItemInfo m_emptyItem;
    // Each side's file when it was read or written, and when a change was last reported.
    std::array<DiskStamp, 3> m_readStamps{};
    std::array<DiskStamp, 3> m_seenStamps{};
    // Goes with the document; a weak reference tells a caller whether a call closed it.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);

public:
    // Where the reformat warning of the text job goes (the windows set it).
    INotificationBar* notificationBar = nullptr;
};

} // namespace ondrix::konfa
