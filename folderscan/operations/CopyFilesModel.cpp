// The shared state of one batch of file operations on folder rows: plan, log, state, answers, cancel.
#include "folderscan/operations/CopyFilesModel.h"

#include "foundation/Conversions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"

namespace ondrix::konfa {

namespace {

// A text of the language table, or the fallback when the table has none.
std::u16string Wrap(uint32_t id, const std::u16string& value, const char16_t* fallback) {
    std::u16string text = base::LoadResourceString(id);
    return base::MessageFormatter(text.empty() ? std::u16string(fallback) : text).Arg(value).Str();
}

} // namespace

// Nests the message in its kind's line and then in the general line text, and adds the subject and
// detail when they are not empty. Without a language table, an error with message "Could not
// copy", subject "a/b" and detail "denied" becomes "Error: Could not copy: a/b (denied)" and a
// line feed.
void CopyFilesLogItem::Format(std::u16string& text) const {
    uint32_t line = stringid::kCopyLogProgressLine;
    const char16_t* fallback = u"%1";
    if (kind == kPlain) {
        line = stringid::kCopyLogPlainLine;
    } else if (kind == kWarning) {
        line = stringid::kCopyLogWarningLine;
        fallback = u"Warning: %1";
    } else if (kind == kError) {
        line = stringid::kCopyLogErrorLine;
        fallback = u"Error: %1";
    }
    text += Wrap(stringid::kCopyLogLineText, Wrap(line, message, fallback), u"%1");
    if (!subject.empty()) {
        text += Wrap(stringid::kCopyLogSubject, subject, u": %1");
    }
    if (!detail.empty()) {
        text += Wrap(stringid::kCopyLogLineText, Wrap(stringid::kCopyLogDetail, detail, u" (%1)"), u"%1");
    }
    text += u'\n';
}

void CopyFilesLog::Append(CopyFilesLogItem item) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_items.push_back(std::move(item));
}

// The line is copied under the lock, because the worker's next Append can move the vector's items
// and would leave a reference dangling.
CopyFilesLogItem CopyFilesLog::GetItem(size_t index) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return index < m_items.size() ? m_items[index] : CopyFilesLogItem();
}

size_t CopyFilesLog::Count() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_items.size();
}

void CopyFilesLog::Clear() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_items.clear();
}

// The lock is held over the whole loop, so the text shows one moment of the log; a worker that
// appends meanwhile waits until it is built.
std::u16string CopyFilesLog::Text() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::u16string text;
    for (const CopyFilesLogItem& item : m_items) {
        item.Format(text);
    }
    return text;
}

uint32_t CopyFilesLog::CountConflicts() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    uint32_t conflicts = 0;
    for (const CopyFilesLogItem& item : m_items) {
        conflicts += item.conflicts;
    }
    return conflicts;
}

bool CopyFilesLog::HasWarningsOrErrors() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const CopyFilesLogItem& item : m_items) {
        // Relies on the order of the kinds: kProgress (0) and kPlain (1) do not count, kWarning
        // (2) and kError (3) do.
        if (item.kind > CopyFilesLogItem::kPlain) {
            return true;
        }
    }
    return false;
}

std::string EncodeLogFile(const std::u16string& text) {
    std::u16string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        // A line feed that already follows a carriage return gets no second one: "a\nb\r\n"
        // becomes "a\r\nb\r\n".
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) {
            lines += u'\r';
        }
        lines += text[i];
    }
    // UTF-16 little-endian after its byte-order mark, as the other texts this system writes for Windows
    // peers: each code unit low byte first.
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + 2 * lines.size());
    for (char16_t unit : lines) {
        // Taking the bytes by mask and shift gives the same file on any processor: 0x20AC is
        // written as AC 20.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

void CopyFilesModel::SetSideRoots(const std::u16string& root0, const std::u16string& root1,
                                  const std::u16string& root2) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sideRoots = {root0, root1, root2};
}

std::u16string CopyFilesModel::GetSideRoot(int side) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return side >= 0 && side <= 2 ? m_sideRoots[static_cast<size_t>(side)] : std::u16string();
}

void CopyFilesModel::SetSideRoot(int side, const std::u16string& root) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (side >= 0 && side <= 2) {
        m_sideRoots[static_cast<size_t>(side)] = root;
    }
}

int32_t CopyFilesModel::GetThreadState() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_threadState;
}

void CopyFilesModel::SetThreadState(int32_t state) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_threadState = state;
}

CopyFilesStatus CopyFilesModel::GetStatus() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_status;
}

void CopyFilesModel::SetStatus(CopyFilesStatus status) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_status = std::move(status);
}

bool CopyFilesModel::IsCancelled() {
    return cancelEvent.TestSignalled();
}

void CopyFilesModel::PrepareRun() {
    // The answer sets and the keep-open flag have no lock, so the reset must be over before the
    // worker starts. The plan, side roots, prompter and settings are left as the caller set them.
    alwaysYes = 0;
    alwaysNo = 0;
    keepOpen = false;
    cancelEvent.Reset();
    log.Clear();
    std::lock_guard<std::mutex> guard(m_lock);
    m_threadState = kNotStarted;
    m_status = CopyFilesStatus();
    m_marks.clear();
}

int CopyFilesModel::AskReplace(ReplaceQuestion question) {
    const size_t index = static_cast<size_t>(question);
    if (index >= kReplaceQuestionBits.size()) {
        return 2;
    }
    const uint32_t bit = kReplaceQuestionBits[index];
    if (alwaysYes & bit) {
        return 1;
    }
    if (alwaysNo & bit) {
        return 0;
    }
    ReplaceAnswer answer = ReplaceAnswer::kNo;
    // Answering yes to all, not just yes, stores the question's bit below, so the next question of
    // the same kind returns at the alwaysYes test.
    if (!askAlways && (question == ReplaceQuestion::kFile || question == ReplaceQuestion::kProtectedFile)) {
        answer = ReplaceAnswer::kYesToAll;
    } else if (prompter) {
        // GetStatus hands over a copy, so m_lock is free while the user thinks and the progress
        // dialog can go on reading the state.
        answer = prompter->AskReplace(question, GetStatus());
    }
    switch (answer) {
    case ReplaceAnswer::kYes:
        return 1;
    case ReplaceAnswer::kNo:
        return 0;
    case ReplaceAnswer::kYesToAll:
        // Setting the bit in one set clears it in the other, so a question has at most one
        // standing answer. Yes to all for kFile turns alwaysYes from 0 into 8 and leaves the other
        // questions open.
        alwaysYes |= bit;
        alwaysNo &= ~bit;
        return 1;
    case ReplaceAnswer::kNoToAll:
        alwaysYes &= ~bit;
        alwaysNo |= bit;
        return 0;
    // Cancel ends here, and so does a value outside the enum, which stops the run instead of
    // replacing something.
    default:
        return 2;
    }
}

void CopyFilesModel::AddMark(ResultNode* node, uint32_t flags, std::u16string comment) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_marks.push_back(CopyFilesRowMark{node, flags, std::move(comment)});
}

std::vector<CopyFilesRowMark> CopyFilesModel::TakeMarks() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Moving out of the member leaves it empty, so a second call returns just the marks added
    // since the first.
    return std::move(m_marks);
}

} // namespace ondrix::konfa
