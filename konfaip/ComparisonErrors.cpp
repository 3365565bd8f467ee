// The errors object a comparison of the in-process library answers with.
#include "konfaip/ComparisonErrors.h"

#include "foundation/MessageFormatter.h"
#include "konfaip/ComObjects.h"

namespace ondrix::konfa::inprocess {

// Gathers the errors of a comparison into one object and answers a client's questions about them.
// Create moves a list of entries into a new object; GetError and GetAllErrors both go through
// Describe, which picks the matching entries, joins their texts line by line and folds their codes
// into one. ComparisonErrorEntries filters a recorded list by whether the comparison has a third
// file.
HRESULT CComparisonErrors::Create(engine::ErrorList entries, IComparisonErrors** out) noexcept {
    if (!out) {
        return E_POINTER;
    }
    return MakeObject<CComparisonErrors>(
        out, [&](CComparisonErrors& object) { object.entries = std::move(entries); });
}

HRESULT CComparisonErrors::GetError(int16_t fileNumber, BSTR* errorDescription, HRESULT* error) {
    return Describe(false, fileNumber, errorDescription, error);
}

HRESULT CComparisonErrors::GetAllErrors(BSTR* errorDescription, HRESULT* error) {
    return Describe(true, 0, errorDescription, error);
}

HRESULT CComparisonErrors::Describe(bool all, int32_t fileNumber, BSTR* errorDescription, HRESULT* error) {
    return RunMethod(IID_IComparisonErrors, [&]() -> HRESULT {
        if (!errorDescription) {
            return RecordNullPointer(IID_IComparisonErrors);
        }
        *errorDescription = nullptr;
        if (!error) {
            return RecordNullPointer(IID_IComparisonErrors);
        }
        *error = S_OK;
        std::u16string text;
        HRESULT combined = S_OK;
        bool first = true;
        for (const engine::ErrorEntry& entry : entries) {
            // A negative side marks an entry of no single file, which passes for whatever file
            // number is asked. With sides 0, 1 and -1, asking for file 1 gives the second and
            // third entries.
            if (!all && entry.side != fileNumber && entry.side >= 0) {
                continue;
            }
            if (!first) {
                text += u"\n";
            }
            first = false;
            const auto code = static_cast<uint32_t>(entry.code);
            text += base::MessageFormatter(std::u16string(u"(%1) : %2"))
                        .ArgCode(code)
                        .Arg(entry.text.empty() ? base::GetSystemErrorMessage(code) : entry.text)
                        .Str();
            if (entry.code != S_OK) {
                // A single code other than S_OK is kept as it is; from the second on the result is
                // E_FAIL, even when the codes are equal. S_OK, E_ACCESSDENIED, S_OK give
                // E_ACCESSDENIED.
                combined = combined == S_OK ? entry.code : E_FAIL;
            }
        }
        if (FAILED(CopyToBstr(text, errorDescription))) {
            return RecordError(IID_IComparisonErrors, E_OUTOFMEMORY);
        }
        *error = combined;
        return S_OK;
    });
}

engine::ErrorList ComparisonErrorEntries(const engine::ErrorList& recorded, bool threeWay) {
    engine::ErrorList entries;
    for (const engine::ErrorEntry& entry : recorded) {
        // Sides count from 0, so 2 is the third file. Sides 0, 2 and -1 in a two-way comparison
        // leave 0 and -1, in their order.
        if (!threeWay && entry.side == 2) {
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

} // namespace ondrix::konfa::inprocess
