// The shared state of one batch of file operations on folder rows: plan, log, state, answers, cancel.
#pragma once

#include "foundation/Exceptions.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The shared state of one batch of file operations on folder rows. The batch dialogs and the folder view
// fill the plan and the side roots; the worker thread runs the plan and writes the log, the status and
// the rows' marks; the progress dialog reads them under short locks and answers the replace questions.
// Headless: the questions reach the user through an IReplacePrompter the window supplies.

namespace ondrix::konfa {

class CKonfaConfig;
class IMergeTargetWriter;
class ResultNode;

// One line of a run's log.
struct CopyFilesLogItem {
    enum Kind : int32_t { kProgress = 0, kPlain = 1, kWarning = 2, kError = 3 };

    CopyFilesLogItem() = default;
    explicit CopyFilesLogItem(std::u16string message) : kind(kProgress), message(std::move(message)) {}
    CopyFilesLogItem(int32_t kind, std::u16string message, std::u16string subject, std::u16string detail = {})
        : kind(kind), message(std::move(message)), subject(std::move(subject)), detail(std::move(detail)) {}

    // Appends the line's text, ended by a line feed.
    void Format(std::u16string& text) const;

    int32_t kind = kPlain;
    std::u16string message;
    std::u16string subject;
    std::u16string detail;
    // The merge conflicts the line reports.
    uint32_t conflicts = 0;
};

// The lines of a run, appended by the worker and copied out by the dialog, each under the log's lock.
class CopyFilesLog {
public:
    void Append(CopyFilesLogItem item);
    // A copy of the line; past the end an empty plain line.
    CopyFilesLogItem GetItem(size_t index) const;
    size_t Count() const;
    void Clear();
    // Every line's text in order.
    std::u16string Text() const;
    // The sum of the lines' conflict counts.
    uint32_t CountConflicts() const;
    // Whether a line is a warning or an error.
    bool HasWarningsOrErrors() const;

private:
    mutable std::mutex m_mutex;
    std::vector<CopyFilesLogItem> m_items;
};

// The log text saved as a file: UTF-16 little-endian with its byte-order mark, the lines with CR LF
// endings.
std::string EncodeLogFile(const std::u16string& text);

// What a plan entry does with its row.
enum class CopyFilesOperation : int32_t { kDelete = 1, kMerge = 2, kCopy = 3, kSkip = 4, kMark = 5 };

struct CopyFilesPlanEntry {
    CopyFilesOperation kind = CopyFilesOperation::kSkip;
    ResultNode* node = nullptr;
    int32_t sourceSide = 0;
    int32_t targetSide = 0;
};

// The operation in progress: for a copy the source and the destination, otherwise the item twice.
struct CopyFilesStatus {
    enum Kind : int32_t { kNone = 0, kDelete = 1, kMerge = 2, kCopy = 3 };
    int32_t kind = kNone;
    std::u16string first;
    std::u16string second;
};

// What a run did to a row, applied to the shown tree on the UI thread after the run (the worker never
// writes the rows the list paints).
struct CopyFilesRowMark {
    ResultNode* node = nullptr;
    uint32_t flags = 0;
    std::u16string comment;
};

// The questions about replacing an existing item, with the bit of each in the answer sets.
enum class ReplaceQuestion : int32_t { kFile = 0, kProtectedFile = 1, kFolder = 2, kEncryption = 3 };
inline constexpr std::array<uint32_t, 4> kReplaceQuestionBits = {8, 1, 2, 16};

// The buttons a replace question can end with.
enum class ReplaceAnswer : int32_t { kYes, kYesToAll, kNo, kNoToAll, kCancel };

// Asks the user a replace question for the worker: called on the worker thread, returns once answered.
class IReplacePrompter {
public:
    virtual ~IReplacePrompter() = default;
    virtual ReplaceAnswer AskReplace(ReplaceQuestion question, const CopyFilesStatus& status) = 0;
};

class CopyFilesModel {
public:
    enum ThreadState : int32_t { kNotStarted = 0, kRunning = 1, kFinished = 2, kStopped = 3 };

    CopyFilesModel() = default;
    virtual ~CopyFilesModel() = default;
    CopyFilesModel(const CopyFilesModel&) = delete;
    CopyFilesModel& operator=(const CopyFilesModel&) = delete;

    void SetSideRoots(const std::u16string& root0, const std::u16string& root1, const std::u16string& root2);
    // Empty for a side above 2.
    std::u16string GetSideRoot(int side) const;
    void SetSideRoot(int side, const std::u16string& root);

    int32_t GetThreadState() const;
    void SetThreadState(int32_t state);
    CopyFilesStatus GetStatus() const;
    void SetStatus(CopyFilesStatus status);
    bool IsCancelled();
    void Cancel() { cancelEvent.Set(); }

    // Before a run: answers, state, status, keep-open, cancel event, log and marks as new.
    void PrepareRun();

    // The worker's side of a replace question: a standing answer decides without asking; else the
    // prompter asks (none answers no). Returns 1 yes, 0 no, 2 cancel the run. With `askAlways` false
    // (the setting that stops the questions) the file questions are answered yes to all; replacing a
    // folder and dropping encryption are still asked.
    int AskReplace(ReplaceQuestion question);

    void AddMark(ResultNode* node, uint32_t flags, std::u16string comment);
    std::vector<CopyFilesRowMark> TakeMarks();

    // Written before a run, read by the worker.
    std::vector<CopyFilesPlanEntry> plan;
    IReplacePrompter* prompter = nullptr;
    // What merges compare by and how they write their targets (no writer: merges fail, nothing written).
    const CKonfaConfig* settings = nullptr;
    IMergeTargetWriter* mergeWriter = nullptr;
    bool askAlways = true;
    bool keepOpen = false;
    CopyFilesLog log;
    base::CEventSemaphore cancelEvent{true};
    // Written and read by the worker only while a run goes (the prompter's answers come back to it).
    uint32_t alwaysYes = 0;
    uint32_t alwaysNo = 0;
    // A local folder of each file system the run wrote new files to without flushing each (by device);
    // the run makes them durable at its end. Worker only.
    std::map<uint64_t, std::string> unsyncedFileSystems;

private:
    mutable std::mutex m_lock;
    std::array<std::u16string, 3> m_sideRoots;
    int32_t m_threadState = kNotStarted;
    CopyFilesStatus m_status;
    std::vector<CopyFilesRowMark> m_marks;
};

} // namespace ondrix::konfa
