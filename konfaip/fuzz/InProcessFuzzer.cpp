// Feeds the in-process library's text comparison and filter objects arbitrary UTF-16 from a client.
// The first byte chooses the target. Supplied content: any text put into a file comes back unchanged, its
// lines hold it whole (each ending where the text has a line ending) and a comparison of it runs to the
// end. Pattern strings: an old-style text gives the leading "*" pattern and at most one pattern per
// separator more, and moving and removing patterns keeps the count right.
#include "konfaip/ComObjects.h"
#include "konfaip/Filters.h"
#include "konfaip/LibraryState.h"
#include "konfaip/TextComparison.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ondrix::konfa::inprocess;
using ondrix::platform::Bstr;
using ondrix::platform::ComPtr;

namespace {

std::u16string Units(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    return text;
}

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void FuzzContent(const std::u16string& text) {
    ComPtr<ITextComparison> comparison;
    Check(MakeObject<CTextComparison>(&comparison) == S_OK);
    Bstr given(text);
    Check(comparison->put_FileContent(0, given.Get()) == S_OK);
    Check(comparison->put_FileContent(1, Bstr(u"a\nb\r\nc").Get()) == S_OK);
    Bstr back;
    Check(comparison->get_FileContent(0, back.Out()) == S_OK);
    Check(back.View() == text);
    ComPtr<IComparisonErrors> errors;
    Check(comparison->CompareFileContent(&errors) == S_OK);
    int32_t lines = 0;
    Check(comparison->get_NumberOfLines(0, &lines) == S_OK);
    std::u16string joined;
    for (int32_t i = 0; i < lines; ++i) {
        Bstr line;
        int32_t full = 0;
        int32_t content = 0;
        Check(comparison->get_FullLineData(0, i, line.Out()) == S_OK);
        Check(comparison->get_FullLineLength(0, i, &full) == S_OK);
        Check(comparison->get_LineLength(0, i, &content) == S_OK);
        Check(static_cast<int32_t>(line.Length()) == full && content <= full && full - content <= 2);
        joined += line.View();
    }
    Check(joined == text);
}

void FuzzPatterns(const std::u16string& text, bool exclude) {
    ComPtr<IFilter> filter;
    Check(MakeObject<CFilter>(&filter) == S_OK);
    Bstr given(text);
    Check((exclude ? filter->InitializeFromExcludePattern(given.Get())
                   : filter->InitializeFromIncludePattern(given.Get())) == S_OK);
    int32_t count = 0;
    Check(filter->get_Count(&count) == S_OK);
    size_t separators = 0;
    for (char16_t c : text) {
        separators += c == u';' || c == u',';
    }
    Check(count >= 1 && static_cast<size_t>(count) <= separators + 2);
    ComPtr<IFilterPattern> first;
    Check(filter->get_Item(0, &first) == S_OK);
    Bstr star;
    Check(first->get_Pattern(star.Out()) == S_OK && star.View() == u"*");
    Check(filter->RepositionPattern(0, count) == S_OK);
    Check(filter->RepositionPattern(0, count + 1) == E_INVALIDARG);
    Check(filter->Remove(count - 1) == S_OK);
    int32_t left = 0;
    Check(filter->get_Count(&left) == S_OK && left == count - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || !EnsureLibraryStarted()) {
        return 0;
    }
    const std::u16string text = Units(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        FuzzContent(text);
        break;
    case 1:
        FuzzPatterns(text, true);
        break;
    default:
        FuzzPatterns(text, false);
        break;
    }
    return 0;
}
