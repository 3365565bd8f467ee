// The actions an automatic three-way merge takes, as the text comparison object hands them out.
#pragma once

#include "engine/text/ChangeRegions.h"
#include "konfaip/ErrorSupport.h"

#include <vector>

namespace ondrix::konfa::inprocess {

// One action of a three-way merge into file 1: copy lines of file 0 or 2 over lines of file 1, or mark the
// lines of a conflict. Positions in file 1 count the lines earlier actions of the list added or removed;
// the fields that do not belong to the type hold -1 (file 1's shifted like the rest).
struct ThreeWayMergeActionRecord {
    int32_t type = twmaMergeChange;
    int32_t sourceFile = -1;
    int64_t mergeFromLine = -1;
    int64_t mergeFromCount = -1;
    int64_t mergeToLine = -1;
    int64_t mergeToCount = -1;
    int64_t conflictStart[3] = {-1, -1, -1};
    int64_t conflictEnd[3] = {-1, -1, -1};
};

// The records of the regions MergeChangeRegions built with file 1's positions shifted.
std::vector<ThreeWayMergeActionRecord> MakeMergeActionRecords(const std::vector<ChangeRegion>& regions);

class CThreeWayMergeAction
    : public platform::ComObject<IThreeWayMergeAction, SupportsErrorInfoFor<IThreeWayMergeAction>> {
public:
    HRESULT get_type(ThreeWayMergeActionType* pVal) override;
    HRESULT get_ConflictLine(int16_t nFile, int32_t* pVal) override;
    HRESULT get_ConflictCount(int16_t nFile, int32_t* pVal) override;
    HRESULT get_MergeSourceFile(int16_t* pVal) override;
    HRESULT get_MergeFromLine(int32_t* pVal) override;
    HRESULT get_MergeFromCount(int32_t* pVal) override;
    HRESULT get_MergeToLine(int32_t* pVal) override;
    HRESULT get_MergeToCount(int32_t* pVal) override;

    ThreeWayMergeActionRecord record;

private:
    template <class T> HRESULT Answer(T* out, int64_t value);
};

class CThreeWayMergeActions
    : public platform::ComObject<IThreeWayMergeActions, SupportsErrorInfoFor<IThreeWayMergeActions>> {
public:
    HRESULT get_Count(int32_t* pVal) override;
    HRESULT get_Item(int32_t index, IThreeWayMergeAction** pVal) override;

    std::vector<ThreeWayMergeActionRecord> records;
};

} // namespace ondrix::konfa::inprocess
