// The state of an element (line, character, byte) or block of a pair of files.
#include "engine/EngineBase.h"

#include "foundation/Exceptions.h"

#include <algorithm>

namespace ondrix::konfa::engine {

namespace {

// The entries' codes are compared exactly with these HRESULT values, so an error recorded as a
// bare system code such as 2 would match none of them.
constexpr HRESULT kFileNotFound = MakeHResult(0x80070002u);
constexpr HRESULT kPathNotFound = MakeHResult(0x80070003u);
constexpr HRESULT kSharingViolation = MakeHResult(0x80070020u);
constexpr HRESULT kNetworkNameGone = MakeHResult(0x80070040u);

// Applies the selector of the queries to one entry. A file selector needs an exact match, so
// selector 0 passes over an entry of side -1, while selector -2 takes it.
bool SelectedBy(int32_t entrySide, int32_t selector) {
    if (selector == -1) {
        return true;
    }
    if (selector == -2) {
        return entrySide < 0;
    }
    return entrySide == selector;
}

bool IsMissing(HRESULT code) {
    return code == kFileNotFound || code == kPathNotFound;
}

} // namespace

// Binary search, so the records must ascend without overlap on the given side. With ranges [5,8)
// and [12,14), element 6 is found in record 0. Element 9 moves low to 1, then high to 0, and the
// result is 2, the number of records.
size_t FindChangeContaining(const ChangeList& changes, int side, uint64_t element) {
    // Without this test, size() - 1 would wrap to a huge index on an empty list.
    if (changes.empty()) {
        return 0;
    }
    size_t low = 0;
    size_t high = changes.size() - 1;
    while (low <= high) {
        size_t middle = (low + high) / 2;
        const ChangeRecord& record = changes[middle];
        // Once the element is known not to lie before the start, its offset is compared with the
        // count, which avoids forming start + count and any overflow of that sum.
        if (element < record.start[side]) {
            // The indexes are unsigned: middle - 1 would wrap at 0 and the loop would go on beyond
            // the list.
            if (middle == 0) {
                break;
            }
            high = middle - 1;
        } else if (element - record.start[side] < record.count[side]) {
            return middle;
        } else {
            low = middle + 1;
        }
    }
    return changes.size();
}

// The lists are assigned in the body, not in the initializer list, so that the lock already covers
// the reading. The mutex itself is not copied; the new holder starts with its own.
ErrorHolder::ErrorHolder(const ErrorHolder& other) {
    std::lock_guard lock(other.mutex);
    errors = other.errors;
    warnings = other.warnings;
}

ErrorHolder& ErrorHolder::operator=(const ErrorHolder& other) {
    if (this != &other) {
        // Both mutexes are taken together with deadlock avoidance, so two threads assigning a to b
        // and b to a cannot block each other.
        std::scoped_lock lock(mutex, other.mutex);
        errors = other.errors;
        warnings = other.warnings;
    }
    return *this;
}

void ErrorHolder::AddError(const std::u16string& text, HRESULT code, int32_t side) {
    std::lock_guard lock(mutex);
    errors.push_back(ErrorEntry{side, code, text});
}

void ErrorHolder::ClearErrors(int32_t side) {
    std::lock_guard lock(mutex);
    // Unlike in the queries, -1 does not mean every entry here: it falls through to the filter
    // below and removes just the unsided ones.
    if (side == -2) {
        errors.clear();
        warnings.clear();
        return;
    }
    auto goes = [side](const ErrorEntry& entry) { return entry.side == side || entry.side < 0; };
    std::erase_if(errors, goes);
    std::erase_if(warnings, goes);
}

void ErrorHolder::ClearWarnings(int32_t side) {
    std::lock_guard lock(mutex);
    std::erase_if(warnings, [side](const ErrorEntry& entry) { return entry.side == side || entry.side < 0; });
}

// Replaces the side's warning, so repeated calls leave one entry for it. ClearWarnings also drops
// the unsided warnings, and it locks again on the same thread, which works because the mutex is
// recursive.
void ErrorHolder::SetWarning(int32_t side, const std::u16string& text) {
    std::lock_guard lock(mutex);
    ClearWarnings(side);
    warnings.push_back(ErrorEntry{side, S_OK, text});
}

// Matches the side exactly, without the selector rule: -1 finds just a warning stored with side
// -1. The result is empty when there is none.
std::u16string ErrorHolder::GetWarningText(int32_t side) const {
    std::lock_guard lock(mutex);
    for (const ErrorEntry& entry : warnings) {
        if (entry.side == side) {
            return entry.text;
        }
    }
    return {};
}

ErrorList ErrorHolder::GetErrors(int32_t side) const {
    std::lock_guard lock(mutex);
    ErrorList result;
    for (const ErrorEntry& entry : errors) {
        if (SelectedBy(entry.side, side)) {
            result.push_back(entry);
        }
    }
    return result;
}

ErrorList ErrorHolder::GetWarnings() const {
    std::lock_guard lock(mutex);
    return warnings;
}

std::u16string ErrorHolder::FormatErrors(const ErrorList& list, const std::u16string& separator,
                                         int32_t side) {
    std::u16string result;
    bool first = true;
    for (const ErrorEntry& entry : list) {
        if (!SelectedBy(entry.side, side)) {
            continue;
        }
        // A flag decides this, not an empty result, so an entry that adds no characters still gets
        // its separator from the next one.
        if (!first) {
            result += separator;
        }
        first = false;
        result +=
            entry.text.empty() ? base::GetSystemErrorMessage(static_cast<uint32_t>(entry.code)) : entry.text;
    }
    return result;
}

std::u16string ErrorHolder::GetErrorText(const std::u16string& separator, int32_t side) const {
    // FormatErrors is static and takes no lock, so the lock must be held here while it walks the
    // member list.
    std::lock_guard lock(mutex);
    return FormatErrors(errors, separator, side);
}

bool ErrorHolder::HasFatalErrors() const {
    std::lock_guard lock(mutex);
    bool missing[3] = {false, false, false};
    for (const ErrorEntry& entry : errors) {
        if (!IsMissing(entry.code)) {
            return true;
        }
        if (entry.side < 0) {
            missing[0] = missing[1] = missing[2] = true;
        } else if (entry.side <= 2) {
            missing[entry.side] = true;
        }
    }
    return missing[0] && missing[1] && missing[2];
}

bool ErrorHolder::HasTransientIoError() const {
    std::lock_guard lock(mutex);
    return std::any_of(errors.begin(), errors.end(), [](const ErrorEntry& entry) {
        return entry.code == kSharingViolation || entry.code == kNetworkNameGone;
    });
}

// The sides are tried in order, so files 1 and 2 both missing give 3. Unsided missing entries are
// not considered, and out of memory counts on any side, but only when no single file is missing.
int ErrorHolder::GetMissingFileStatus() const {
    std::lock_guard lock(mutex);
    auto has = [this](int32_t side, HRESULT code) {
        return std::any_of(errors.begin(), errors.end(),
                           [&](const ErrorEntry& entry) { return entry.side == side && entry.code == code; });
    };
    static constexpr int kStatusOfSide[3] = {2, 3, 13};
    for (int32_t side = 0; side < 3; ++side) {
        if (has(side, kFileNotFound) || has(side, kPathNotFound)) {
            return kStatusOfSide[side];
        }
    }
    if (std::any_of(errors.begin(), errors.end(),
                    [](const ErrorEntry& entry) { return entry.code == E_OUTOFMEMORY; })) {
        return 1;
    }
    return 0;
}

void ErrorHolder::SwapErrorSides(int32_t a, int32_t b) {
    std::lock_guard lock(mutex);
    for (ErrorEntry& entry : errors) {
        if (entry.side == a) {
            entry.side = b;
        } else if (entry.side == b) {
            entry.side = a;
        }
    }
}

// A record with counts {0, 4} and state Inserted becomes {4, 0} and Removed. The operation is its
// own inverse, so a second call would undo the first.
void DiffLines::SwapSecondPairSides() {
    for (ChangeRecord& record : changes[1]) {
        // Packed fields: no references to them, so no std::swap.
        uint64_t start0 = record.start[0];
        record.start[0] = record.start[1];
        record.start[1] = start0;
        uint64_t count0 = record.count[0];
        record.count[0] = record.count[1];
        record.count[1] = count0;
        LineState blockState = SwapInsertedRemoved(record.GetBlockState());
        LineState reportState = SwapInsertedRemoved(record.GetReportState());
        record.SetBlockState(blockState);
        record.SetReportState(reportState);
    }
}

// Maps the work done onto 40 to 99: 50 of 200 gives 40 + 2950 / 200 = 54. A total of 0 reports 99
// instead of dividing by it. The range holds as long as the counts added do not exceed the total.
void BuildProgress::Advance(uint64_t count) {
    m_done += count;
    int percent = m_total == 0 ? 99 : static_cast<int>(40 + (m_done * 59) / m_total);
    if (percent != m_lastReported) {
        m_engine.ReportProgress(percent);
        m_lastReported = percent;
    }
}

// Only the error lists are copied under the other engine's lock; its changes, encodings and URLs
// must not be modified meanwhile. The advisor pointer is copied too, so both engines poll the same
// advisor, which must outlive them.
DiffEngineBase::DiffEngineBase(const DiffEngineBase& other)
    : ErrorHolder(other), DiffLines(other), Abandonable(other), encodings(other.encodings), urls(other.urls) {
}

DiffEngineBase& DiffEngineBase::operator=(const DiffEngineBase& other) {
    if (this != &other) {
        ErrorHolder::operator=(other);
        DiffLines::operator=(other);
        Abandonable::operator=(other);
        encodings = other.encodings;
        urls = other.urls;
    }
    return *this;
}

void DiffEngineBase::SwapSides(int a, int b) {
    // at() throws for an index outside 0 to 2, and both lookups come before the exchange, so a bad
    // index changes nothing.
    std::swap(encodings.at(static_cast<size_t>(a)), encodings.at(static_cast<size_t>(b)));
    urls.at(static_cast<size_t>(a)).swap(urls.at(static_cast<size_t>(b)));
    SwapErrorSides(a, b);
}

// Starts from zero on each call, so it can be repeated after line states change. It reads them
// through GetLineState, which must already give final states.
void DiffEngine::CountChangedBlocks() {
    for (int pair = 0; pair < 2; ++pair) {
        changedBlocks[pair] = 0;
        for (const ChangeRecord& record : changes[pair]) {
            if (record.GetBlockState() == Unchanged) {
                continue;
            }
            bool counted = false;
            // The break below leaves only the inner loop; the test of counted ends this one, so a
            // block is counted once even when both sides have changed elements.
            for (int side = 0; side < 2 && !counted; ++side) {
                for (uint64_t i = 0; i < record.count[side]; ++i) {
                    if (GetLineState(pair, side, record.start[side] + i) != Unchanged) {
                        counted = true;
                        break;
                    }
                }
            }
            if (counted) {
                ++changedBlocks[pair];
            }
        }
    }
}

} // namespace ondrix::konfa::engine
