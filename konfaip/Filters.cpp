// The folder filter objects of the in-process library: the list in the settings, one filter, one pattern.
#include "konfaip/Filters.h"

#include "konfaip/ComObjects.h"
#include "settings/KonfaConfig.h"

namespace ondrix::konfa::inprocess {

using automation::OldStylePatternForm;
using automation::OldStylePatternRules;

namespace {

// The three values of any implementation of IFilterPattern; the first failing read's code.
KONFA_CALLS_FOREIGN_OBJECTS HRESULT ReadPattern(IFilterPattern* source, engine::Pattern& pattern) {
    // Each getter runs only if the one before it succeeded, and the caller's pattern is assigned
    // only after all three have. A failing source therefore leaves the pattern as it was.
    PatternFilter filterValue = pfInclude;
    PatternMatch matchValue = pmFilesAndFolders;
    BSTR text = nullptr;
    HRESULT hr = source->get_Filter(&filterValue);
    if (SUCCEEDED(hr)) {
        hr = source->get_Match(&matchValue);
    }
    if (SUCCEEDED(hr)) {
        hr = source->get_Pattern(&text);
    }
    if (SUCCEEDED(hr)) {
        pattern = engine::Pattern(filterValue, matchValue, FromBstr(text));
    }
    // FromBstr has made its own copy by now, so the source's string can go. SysFreeString accepts
    // null, which covers a getter that failed before any text was returned.
    SysFreeString(text);
    return hr;
}

// This library's filter behind the interface; null for any other implementation.
KONFA_CALLS_FOREIGN_OBJECTS CFilter* AsLibraryFilter(IFilter* filter) {
    void* own = nullptr;
    // Only CFilter answers this id, and it answers with its CFilter pointer, which makes the cast
    // below valid. A null filter, a refusal or a success without a pointer all count as a foreign
    // implementation.
    if (!filter || FAILED(filter->QueryInterface(kLibraryFilterId, &own)) || !own) {
        return nullptr;
    }
    auto* object = static_cast<CFilter*>(own);
    // The question's reference goes back at once: the caller holds the interface.
    object->Release();
    return object;
}

} // namespace

HRESULT CFilterPattern::get_Filter(PatternFilter* value) {
    if (!value) {
        return RecordNullPointer(IID_IFilterPattern);
    }
    *value = static_cast<PatternFilter>(filter);
    return S_OK;
}

HRESULT CFilterPattern::put_Filter(PatternFilter value) {
    filter = value;
    return S_OK;
}

HRESULT CFilterPattern::get_Match(PatternMatch* value) {
    if (!value) {
        return RecordNullPointer(IID_IFilterPattern);
    }
    *value = static_cast<PatternMatch>(match);
    return S_OK;
}

HRESULT CFilterPattern::put_Match(PatternMatch value) {
    match = value;
    return S_OK;
}

HRESULT CFilterPattern::get_Pattern(BSTR* text) {
    if (!text) {
        return RecordNullPointer(IID_IFilterPattern);
    }
    return FAILED(CopyToBstr(pattern, text)) ? RecordError(IID_IFilterPattern, E_OUTOFMEMORY) : S_OK;
}

HRESULT CFilterPattern::put_Pattern(BSTR text) {
    // Copying the text can throw, so it happens inside RunMethod, which turns the exception into
    // an error code. A null text stores the empty pattern.
    return RunMethod(IID_IFilterPattern, [&] {
        pattern = FromBstr(text);
        return S_OK;
    });
}

HRESULT CFilter::QueryInterface(const IID& iid, void** object) {
    // Hands out the object itself rather than an interface, for AsLibraryFilter alone to cast
    // back. All other ids, and a null out pointer, go to the base class.
    if (iid == kLibraryFilterId && object) {
        AddRef();
        *object = this;
        return S_OK;
    }
    return ComObject::QueryInterface(iid, object);
}

HRESULT CFilter::get_Name(BSTR* filterName) {
    if (!filterName) {
        return RecordNullPointer(IID_IFilter);
    }
    return FAILED(CopyToBstr(name, filterName)) ? RecordError(IID_IFilter, E_OUTOFMEMORY) : S_OK;
}

HRESULT CFilter::put_Name(BSTR filterName) {
    return RunMethod(IID_IFilter, [&] {
        name = FromBstr(filterName);
        return S_OK;
    });
}

HRESULT CFilter::get_Count(int32_t* patternCount) {
    if (!patternCount) {
        return RecordNullPointer(IID_IFilter);
    }
    *patternCount = static_cast<int32_t>(patterns.size());
    return S_OK;
}

HRESULT CFilter::get_Item(int32_t index, IFilterPattern** filterPatternItem) {
    return RunMethod(IID_IFilter, [&]() -> HRESULT {
        if (!filterPatternItem) {
            return RecordNullPointer(IID_IFilter);
        }
        *filterPatternItem = nullptr;
        // With three patterns the indexes 0 to 2 are good; -1 and 3 give E_INVALIDARG and a null
        // item.
        if (index < 0 || static_cast<size_t>(index) >= patterns.size()) {
            return RecordError(IID_IFilter, E_INVALIDARG);
        }
        const engine::Pattern& source = patterns[static_cast<size_t>(index)];
        // The client gets a copy: only the engine::Pattern part is assigned, and later changes to
        // the returned object do not reach this filter. To change a pattern in place, a client has
        // to remove the old one and add the new one.
        HRESULT hr = MakeObject<CFilterPattern>(
            filterPatternItem, [&](CFilterPattern& copy) { static_cast<engine::Pattern&>(copy) = source; });
        return FAILED(hr) ? RecordError(IID_IFilter, hr) : hr;
    });
}

HRESULT CFilter::Add(IFilterPattern* filterPatternItem, int32_t* index) {
    return RunMethod(IID_IFilter, [&]() -> HRESULT {
        if (!index) {
            return RecordNullPointer(IID_IFilter);
        }
        *index = 0;
        if (!filterPatternItem) {
            return E_POINTER;
        }
        // The pattern is read through its interface, so a client's own implementation works as
        // well as the library's. Reading into a local first means a failing getter leaves the list
        // unchanged.
        engine::Pattern read;
        HRESULT hr = ReadPattern(filterPatternItem, read);
        if (FAILED(hr)) {
            return RecordError(IID_IFilter, hr);
        }
        patterns.push_back(std::move(read));
        return S_OK;
    });
}

HRESULT CFilter::Remove(int32_t index) {
    return RunMethod(IID_IFilter, [&]() -> HRESULT {
        // The range check lies in the helper, whose false answer becomes E_INVALIDARG.
        return automation::RemovePatternAt(*this, index) ? S_OK : RecordError(IID_IFilter, E_INVALIDARG);
    });
}

HRESULT CFilter::RepositionPattern(int32_t oldIndex, int32_t newIndex) {
    return RunMethod(IID_IFilter, [&]() -> HRESULT {
        return automation::RepositionPattern(*this, oldIndex, newIndex)
                   ? S_OK
                   : RecordError(IID_IFilter, E_INVALIDARG);
    });
}

HRESULT CFilter::InitializeFromExcludePattern(BSTR patternString) {
    return RunMethod(IID_IFilter, [&] {
        // This method and InitializeFromIncludePattern differ only in the form they pass; both
        // parse under the rules for the in-process library. A null string is parsed as empty text.
        automation::InitializeFromOldStylePatterns(
            *this, FromBstr(patternString), OldStylePatternForm::Exclude, OldStylePatternRules::kInProcess);
        return S_OK;
    });
}

HRESULT CFilter::InitializeFromIncludePattern(BSTR patternString) {
    return RunMethod(IID_IFilter, [&] {
        automation::InitializeFromOldStylePatterns(
            *this, FromBstr(patternString), OldStylePatternForm::Include, OldStylePatternRules::kInProcess);
        return S_OK;
    });
}

HRESULT CFilters::get_Count(int32_t* filterCount) {
    return RunMethod(IID_IFilters, [&]() -> HRESULT {
        if (!filterCount) {
            return RecordNullPointer(IID_IFilters);
        }
        *filterCount = static_cast<int32_t>(automation::ReadFilterSchemes(Settings()).size());
        return S_OK;
    });
}

HRESULT CFilters::get_Item(int32_t index, IFilter** filterItem) {
    return RunMethod(IID_IFilters, [&]() -> HRESULT {
        if (!filterItem) {
            return RecordNullPointer(IID_IFilters);
        }
        *filterItem = nullptr;
        const auto list = automation::ReadFilterSchemes(Settings());
        if (index < 0 || static_cast<size_t>(index) >= list.size()) {
            return RecordError(IID_IFilters, E_INVALIDARG);
        }
        // Only the scheme's data is copied into the new object. Editing the returned filter leaves
        // the settings alone until the client passes it to Store.
        HRESULT hr = MakeObject<CFilter>(filterItem, [&](CFilter& copy) {
            static_cast<engine::PatternsScheme&>(copy) = list[static_cast<size_t>(index)];
        });
        return FAILED(hr) ? RecordError(IID_IFilters, hr) : hr;
    });
}

HRESULT CFilters::Store(IFilter* filterItem, int32_t* index) {
    return RunMethod(IID_IFilters, [&]() -> HRESULT {
        if (!index) {
            return RecordNullPointer(IID_IFilters);
        }
        *index = 0;
        auto list = automation::ReadFilterSchemes(Settings());
        CFilter* filter = AsLibraryFilter(filterItem);
        // Unlike CFilter::Add, which reads a pattern through its interface, this takes only the
        // library's own filter objects. Null or a client's implementation ends here with
        // E_UNEXPECTED, before anything is written.
        if (!filter) {
            return RecordError(IID_IFilters, E_UNEXPECTED);
        }
        // The copy keeps just the scheme part of the filter, without its COM object, so the stored
        // entry shares nothing with the reference count or lifetime of the client's object.
        const engine::PatternsScheme scheme = *filter;
        *index = static_cast<int32_t>(automation::StoreFilterScheme(list, scheme));
        // Until this call the change exists only in the local list; the whole list is then written
        // back.
        automation::WriteFilterSchemes(Settings(), list);
        return S_OK;
    });
}

HRESULT CFilters::Remove(int32_t index) {
    return RunMethod(IID_IFilters, [&]() -> HRESULT {
        auto list = automation::ReadFilterSchemes(Settings());
        // The list is changed in memory first and written only if the index was accepted, so a bad
        // index leaves the settings untouched.
        if (!automation::RemoveFilterScheme(list, index)) {
            return RecordError(IID_IFilters, E_INVALIDARG);
        }
        automation::WriteFilterSchemes(Settings(), list);
        return S_OK;
    });
}

HRESULT CFilters::MakeActive(int32_t index) {
    return RunMethod(IID_IFilters, [&]() -> HRESULT {
        auto list = automation::ReadFilterSchemes(Settings());
        // Works like Remove: read the list, let the helper check the index and change the list,
        // then write it all back. A refused index returns before the write.
        if (!automation::MakeFilterSchemeActive(list, index)) {
            return RecordError(IID_IFilters, E_INVALIDARG);
        }
        automation::WriteFilterSchemes(Settings(), list);
        return S_OK;
    });
}

} // namespace ondrix::konfa::inprocess
