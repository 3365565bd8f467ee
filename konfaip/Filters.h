// The folder filter objects of the in-process library: the list in the settings, one filter, one pattern.
#pragma once

#include "automation/values/FilterValues.h"
#include "konfaip/ErrorSupport.h"

namespace ondrix::konfa::inprocess {

// Asked of an IFilter, only the library's own filters answer it, with their object.
inline constexpr IID kLibraryFilterId = platform::GuidLiteral("B2A7D507-D391-479B-8D7C-2782132388A2");

// One pattern: a detached copy, creatable by clients. A new one includes files and folders, "*".
class CFilterPattern : public platform::ComObject<IFilterPattern, SupportsErrorInfoFor<IFilterPattern>>,
                       public engine::Pattern {
public:
    CFilterPattern() : engine::Pattern(engine::pfInclude, engine::pmFilesAndFolders, u"*") {}

    HRESULT get_Filter(PatternFilter* filter) override;
    HRESULT put_Filter(PatternFilter filter) override;
    HRESULT get_Match(PatternMatch* match) override;
    HRESULT put_Match(PatternMatch match) override;
    HRESULT get_Pattern(BSTR* text) override;
    HRESULT put_Pattern(BSTR text) override;
};

// One filter: a name and its patterns of its own, never bound to the list; creatable by clients.
class CFilter : public platform::ComObject<IFilter, SupportsErrorInfoFor<IFilter>>,
                public engine::PatternsScheme {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override;

    HRESULT get_Name(BSTR* filterName) override;
    HRESULT put_Name(BSTR filterName) override;
    HRESULT get_Count(int32_t* patternCount) override;
    HRESULT get_Item(int32_t index, IFilterPattern** filterPatternItem) override;
    HRESULT Add(IFilterPattern* filterPatternItem, int32_t* index) override;
    HRESULT Remove(int32_t index) override;
    HRESULT RepositionPattern(int32_t oldIndex, int32_t newIndex) override;
    HRESULT InitializeFromExcludePattern(BSTR patternString) override;
    HRESULT InitializeFromIncludePattern(BSTR patternString) override;
};

// The list of filters in setting PatternFilterSchemes: every call reads it, the changing ones write it
// back. A text that does not parse reads as the default list, as the folder scan reads it.
class CFilters : public platform::ComObject<IFilters, SupportsErrorInfoFor<IFilters>> {
public:
    HRESULT get_Count(int32_t* filterCount) override;
    HRESULT get_Item(int32_t index, IFilter** filterItem) override;
    HRESULT Store(IFilter* filterItem, int32_t* index) override;
    HRESULT Remove(int32_t index) override;
    HRESULT MakeActive(int32_t index) override;
};

} // namespace ondrix::konfa::inprocess
