// The state of an element (line, character, byte) or block of a pair of files.
#pragma once

#include "foundation/FileSystemItemInfo.h"
#include "platform/Errors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ondrix::base {
class ByteStream;
}

namespace ondrix::konfa {
class CharacterEncoding;
}

namespace ondrix::konfa::engine {

// The state of an element (line, character, byte) or block of a pair of files.
struct DiffConstants {
    enum LineState : uint8_t {
        Unchanged = 0,
        Changed = 1,
        Inserted = 2, // only in the pair's second file
        Removed = 3,  // only in the pair's first file
    };
};

using LineState = DiffConstants::LineState;

// Inserted and Removed trade places when the two files of a pair are exchanged.
constexpr LineState SwapInsertedRemoved(LineState state) {
    return state == DiffConstants::Inserted  ? DiffConstants::Removed
           : state == DiffConstants::Removed ? DiffConstants::Inserted
                                             : state;
}

// One block of a pair's change list: where it starts and how many elements it has on side 0 and side 1,
// and its state as found (`blockState`, bits 0-1) and as shown (`reportState`, bits 2-3).
#pragma pack(push, 1)
struct ChangeRecord {
    uint64_t start[2] = {0, 0};
    uint64_t count[2] = {0, 0};
    uint16_t flags = 0;

    ChangeRecord() = default;
    // Producers write the same state into both fields.
    ChangeRecord(uint64_t start0, uint64_t start1, uint64_t count0, uint64_t count1, LineState state)
        : start{start0, start1}, count{count0, count1}, flags(static_cast<uint16_t>(state | (state << 2))) {}

    LineState GetBlockState() const { return static_cast<LineState>(flags & 3u); }
    LineState GetReportState() const { return static_cast<LineState>((flags >> 2) & 3u); }
    void SetBlockState(LineState state) { flags = static_cast<uint16_t>((flags & ~3u) | (state & 3u)); }
    void SetReportState(LineState state) {
        flags = static_cast<uint16_t>((flags & ~0xCu) | ((state & 3u) << 2));
    }

    // Bits 4-15 of the flags take no part.
    bool operator==(const ChangeRecord& other) const {
        return start[0] == other.start[0] && start[1] == other.start[1] && count[0] == other.count[0] &&
               count[1] == other.count[1] && (flags & 0xFu) == (other.flags & 0xFu);
    }

    // Saved results: the four positions, then both states as 64-bit integers. Loading refuses a
    // state above 3 and keeps flag bits 4-15.
    void Serialize(base::ByteStream& archive);
};
#pragma pack(pop)

static_assert(sizeof(ChangeRecord) == 34, "change records are packed");

using ChangeList = std::vector<ChangeRecord>;

// Position in the list of the record whose range on the side (0 or 1) contains the element; the number of
// records when none does. Records with count 0 on that side contain nothing.
size_t FindChangeContaining(const ChangeList& changes, int side, uint64_t element);

// One error or warning of an engine. side: 0, 1 or 2 for a file; -1 for the inputs as a group, -2 for the
// engine as a whole. An empty text means the system's text for the code.
struct ErrorEntry {
    int32_t side = 0;
    HRESULT code = S_OK;
    std::u16string text;

    bool operator==(const ErrorEntry& other) const = default;
};

using ErrorList = std::vector<ErrorEntry>;

// Per-file errors and warnings that the entry points record instead of throwing. Every operation on the
// holder's own lists takes its recursive mutex, so parallel per-file tasks may record at the same time.
// Side selectors of the queries: -1 every entry, -2 the entries of no single file (side -1 or -2),
// 0..2 that file's entries.
class ErrorHolder {
public:
    ErrorHolder() = default;
    ErrorHolder(const ErrorHolder& other);
    ErrorHolder& operator=(const ErrorHolder& other);

    void AddError(const std::u16string& text, HRESULT code, int32_t side);
    // side -2 empties both lists; any other value removes the entries of that side and every unsided entry.
    void ClearErrors(int32_t side);
    void ClearWarnings(int32_t side);
    void SetWarning(int32_t side, const std::u16string& text);
    std::u16string GetWarningText(int32_t side) const;
    ErrorList GetErrors(int32_t side) const;
    ErrorList GetWarnings() const;
    static std::u16string FormatErrors(const ErrorList& list, const std::u16string& separator, int32_t side);
    std::u16string GetErrorText(const std::u16string& separator, int32_t side) const;

    // True unless every error is a missing file or path and together they cover all three files.
    bool HasFatalErrors() const;
    // A sharing violation or a lost network name: the folder comparison retries the pair.
    bool HasTransientIoError() const;
    // 2, 3 or 13 for a missing file 0, 1 or 2 (first hit in that order), 1 for out of memory, else 0.
    int GetMissingFileStatus() const;

    // Saved results: the errors (side, code, text) under the lock; warnings are not stored. Loading
    // replaces the list only once the whole record is read, and refuses a side outside -2..2.
    void SerializeErrors(base::ByteStream& archive);

protected:
    // Exchanges the side numbers a and b of the errors (warnings stay).
    void SwapErrorSides(int32_t a, int32_t b);

    mutable std::recursive_mutex mutex;
    ErrorList errors;
    ErrorList warnings;
};

// The results of an engine: per pair of neighbouring files, a change list.
class DiffLines : public DiffConstants {
public:
    virtual ~DiffLines() = default;

    // Pair 1 is computed with its files exchanged; this turns its records back: starts and counts trade
    // sides, Inserted and Removed trade places in both state fields.
    void SwapSecondPairSides();

    std::array<ChangeList, 2> changes;
};

// Cancellation and progress of a comparison, supplied by the caller (the comparison job record).
class AbandonedAdvisor {
public:
    virtual ~AbandonedAdvisor() = default;
    virtual bool IsAbandoned() = 0;
    virtual void ReportProgress(int percent) = 0;
    virtual void Abandon() = 0;
};

// Thrown by value when a poll finds the comparison abandoned.
struct ExAbandoned {};

class Abandonable {
public:
    // Not owned; null means no cancellation and no progress reports.
    AbandonedAdvisor* advisor = nullptr;

    // Throws ExAbandoned when the advisor says the comparison was abandoned.
    void PollAbandoned() const {
        if (advisor && advisor->IsAbandoned()) {
            throw ExAbandoned{};
        }
    }
    bool IsAbandoned() const { return advisor && advisor->IsAbandoned(); }
    void ReportProgress(int percent) const {
        if (advisor) {
            advisor->ReportProgress(percent);
        }
    }
};

// Progress of building the changes: percentages from 40 to 99 reported only when they change.
class BuildProgress {
public:
    BuildProgress(const Abandonable& engine, uint64_t total) : m_engine(engine), m_total(total) {}

    void Advance(uint64_t count);
    void PollAbandoned() const { m_engine.PollAbandoned(); }

    uint64_t GetDone() const { return m_done; }
    uint64_t GetTotal() const { return m_total; }
    int GetLastReported() const { return m_lastReported; }
    // Counts without reporting (lines that never enter the search).
    void AddSilently(uint64_t count) { m_done += count; }

private:
    const Abandonable& m_engine;
    uint64_t m_done = 0;
    uint64_t m_total = 0;
    int m_lastReported = 0;
};

// What every engine has: results, errors, cancellation, and the URL and encoding of each file.
class DiffEngineBase : public ErrorHolder, public DiffLines, public Abandonable {
public:
    DiffEngineBase() = default;
    DiffEngineBase(const DiffEngineBase& other);
    DiffEngineBase& operator=(const DiffEngineBase& other);
    ~DiffEngineBase() override = default;

    // Saved results: both change lists, the errors, each file's encoding (by its identifier) and URL.
    // Loading replaces them only once the whole record is read.
    virtual void Serialize(base::ByteStream& archive);
    // Size in bytes of one compared element.
    virtual size_t GetElementSize() const { return 1; }

    // Exchanges the encodings and URLs of files a and b and renumbers the errors; warnings and change
    // lists stay.
    void SwapSides(int a, int b);

    // Given by the caller, replaced by what detection finds; empty for an engine that reads no text.
    std::array<std::shared_ptr<CharacterEncoding>, 3> encodings;
    // A file that takes no part in the comparison keeps the default (empty) value.
    std::array<base::FileSystemItemInfo, 3> urls;
};

// Base of the text and character engines: option bits, the one-shot used flag and the changed-block
// counters.
class DiffEngine : public DiffEngineBase {
public:
    explicit DiffEngine(uint32_t optionFlags = 0) : optionFlags(optionFlags) {}

    // State of element `element` of side `index` (0 or 1) of pair `pair`.
    virtual LineState GetLineState(int pair, int index, uint64_t element) const = 0;

    // Saved results: the base record, then optionFlags, used and both changedBlocks counters.
    void Serialize(base::ByteStream& archive) override;

    // Per pair, the number of blocks not Unchanged holding at least one element whose state is not
    // Unchanged.
    void CountChangedBlocks();

    uint32_t optionFlags = 0;
    bool used = false;
    uint64_t changedBlocks[2] = {0, 0};
};

} // namespace ondrix::konfa::engine
