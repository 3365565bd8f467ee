// The actions an automatic three-way merge takes, as the text comparison object hands them out.
#include "konfaip/ThreeWayMergeActions.h"

#include "konfaip/ComObjects.h"

namespace ondrix::konfa::inprocess {

namespace {

// A region's position; the unused value (all ones) reads as -1.
int64_t Position(uint64_t value) {
    return value == ChangeRegion::Unused ? -1 : static_cast<int64_t>(value);
}

} // namespace

// Makes one record per region, in the same order. shift is the net number of lines the earlier
// merges of the list added to file 1. It is applied only to the unused file 1 fields, since the
// regions' own positions arrive already shifted.
std::vector<ThreeWayMergeActionRecord> MakeMergeActionRecords(const std::vector<ChangeRegion>& regions) {
    std::vector<ThreeWayMergeActionRecord> records;
    int64_t shift = 0;
    for (const ChangeRegion& region : regions) {
        ThreeWayMergeActionRecord record;
        if (region.regionKind == ChangeRegion::TwoWay) {
            record.type = twmaMergeChange;
            record.sourceFile = region.side;
            record.mergeFromLine = Position(region.sideStart);
            record.mergeFromCount = Position(region.sideCount);
            record.mergeToLine = Position(region.middleStart);
            record.mergeToCount = Position(region.middleCount);
            // Uses the shift before this region's own change is added. If the first merge puts 5
            // lines over 2, its own fields read -1 and shift becomes 3, so the next merge record
            // holds 2 here. Both ends are equal, so the conflict count still reads 0.
            record.conflictStart[1] = record.conflictEnd[1] = -1 + shift;
            shift += record.mergeFromCount - record.mergeToCount;
        } else {
            record.type = twmaMarkConflict;
            // Not used by a conflict, but a file 1 position, so it is shifted too; the other merge
            // fields keep their default -1. A conflict leaves shift as it is.
            record.mergeToLine = -1 + shift;
            for (int file = 0; file < 3; ++file) {
                record.conflictStart[file] = Position(region.regionStart[file]);
                record.conflictEnd[file] = Position(region.regionEnd[file]);
            }
        }
        records.push_back(record);
    }
    return records;
}

// Defined here although it is a template, because its callers are the private class's own getters
// below.
template <class T> HRESULT CThreeWayMergeAction::Answer(T* out, int64_t value) {
    if (!out) {
        return RecordNullPointer(IID_IThreeWayMergeAction);
    }
    // Values travel as their low 32 bits, so -1 reads as -1.
    *out = static_cast<T>(value);
    return S_OK;
}

HRESULT CThreeWayMergeAction::get_type(ThreeWayMergeActionType* pVal) {
    if (!pVal) {
        return RecordNullPointer(IID_IThreeWayMergeAction);
    }
    *pVal = static_cast<ThreeWayMergeActionType>(record.type);
    return S_OK;
}

HRESULT CThreeWayMergeAction::get_ConflictLine(int16_t nFile, int32_t* pVal) {
    if (!pVal) {
        return RecordNullPointer(IID_IThreeWayMergeAction);
    }
    *pVal = 0;
    // As unsigned, a negative file number becomes large, so the one test also rejects -1.
    const auto file = static_cast<uint16_t>(nFile);
    if (file > 2) {
        return RecordError(IID_IThreeWayMergeAction, E_INVALIDARG);
    }
    return Answer(pVal, record.conflictStart[file]);
}

HRESULT CThreeWayMergeAction::get_ConflictCount(int16_t nFile, int32_t* pVal) {
    if (!pVal) {
        return RecordNullPointer(IID_IThreeWayMergeAction);
    }
    *pVal = 0;
    const auto file = static_cast<uint16_t>(nFile);
    if (file > 2) {
        return RecordError(IID_IThreeWayMergeAction, E_INVALIDARG);
    }
    // The end lies one past the last line: start 10 and end 14 give 4. For a merge record both are
    // equal and the answer is 0.
    return Answer(pVal, record.conflictEnd[file] - record.conflictStart[file]);
}

HRESULT CThreeWayMergeAction::get_MergeSourceFile(int16_t* pVal) {
    return Answer(pVal, record.sourceFile);
}

HRESULT CThreeWayMergeAction::get_MergeFromLine(int32_t* pVal) {
    return Answer(pVal, record.mergeFromLine);
}

HRESULT CThreeWayMergeAction::get_MergeFromCount(int32_t* pVal) {
    return Answer(pVal, record.mergeFromCount);
}

// For a conflict this is -1 plus the shift, which can be 0 or more, so a client must go by
// get_type and not test for -1.
HRESULT CThreeWayMergeAction::get_MergeToLine(int32_t* pVal) {
    return Answer(pVal, record.mergeToLine);
}

HRESULT CThreeWayMergeAction::get_MergeToCount(int32_t* pVal) {
    return Answer(pVal, record.mergeToCount);
}

HRESULT CThreeWayMergeActions::get_Count(int32_t* pVal) {
    if (!pVal) {
        return RecordNullPointer(IID_IThreeWayMergeActions);
    }
    *pVal = static_cast<int32_t>(records.size());
    return S_OK;
}

HRESULT CThreeWayMergeActions::get_Item(int32_t index, IThreeWayMergeAction** pVal) {
    if (!pVal) {
        return RecordNullPointer(IID_IThreeWayMergeActions);
    }
    *pVal = nullptr;
    // Indexes count from 0, and an empty list refuses all of them.
    if (index < 0 || static_cast<size_t>(index) >= records.size()) {
        return RecordError(IID_IThreeWayMergeActions, E_INVALIDARG);
    }
    // The action gets its own copy of the record, so it does not depend on this list staying
    // alive.
    HRESULT hr = MakeObject<CThreeWayMergeAction>(
        pVal, [&](CThreeWayMergeAction& action) { action.record = records[static_cast<size_t>(index)]; });
    return FAILED(hr) ? RecordError(IID_IThreeWayMergeActions, hr) : hr;
}

} // namespace ondrix::konfa::inprocess
