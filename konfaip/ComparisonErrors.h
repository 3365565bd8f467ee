// The errors object a comparison of the in-process library answers with.
#pragma once

#include "engine/EngineBase.h"
#include "konfaip/ErrorSupport.h"

// The errors object a comparison answers with: what went wrong per compared file and in general, as one
// combined code and one text per question. A snapshot, never changed after it is filled.

namespace ondrix::konfa::inprocess {

class CComparisonErrors
    : public platform::ComObject<IComparisonErrors, SupportsErrorInfoFor<IComparisonErrors>> {
public:
    static HRESULT Create(engine::ErrorList entries, IComparisonErrors** out) noexcept;

    HRESULT GetError(int16_t fileNumber, BSTR* errorDescription, HRESULT* error) override;
    HRESULT GetAllErrors(BSTR* errorDescription, HRESULT* error) override;

    engine::ErrorList entries;

private:
    // The entries of the file (and those of no single file), or every entry when all is set.
    HRESULT Describe(bool all, int32_t fileNumber, BSTR* errorDescription, HRESULT* error);
};

// The engine's entries for a comparison's errors object: a two-way comparison leaves out what the engine
// records for the absent third file, which is no error of the comparison.
engine::ErrorList ComparisonErrorEntries(const engine::ErrorList& recorded, bool threeWay);

} // namespace ondrix::konfa::inprocess
