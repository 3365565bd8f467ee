// Feeds any text to the filter-scheme reader: it either throws std::exception or gives a list no longer
// than the text allows, whose written form reads back to the same text; every pattern of it can be
// matched against a few names without running away.
#include "folderscan/FilterSchemes.h"
#include "folderscan/FolderFilter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    std::vector<PatternsScheme> list;
    try {
        ParseFilterSchemes(text, list);
    } catch (const std::exception&) {
        return 0;
    }
    size_t lines = 1;
    for (char16_t c : text) {
        lines += c == u'\n';
    }
    size_t entries = list.size();
    for (const PatternsScheme& scheme : list) {
        entries += scheme.patterns.size();
    }
    if (entries > lines) {
        std::abort();
    }
    std::u16string written = SerializeFilterSchemes(list);
    std::vector<PatternsScheme> again;
    ParseFilterSchemes(written, again);
    if (SerializeFilterSchemes(again) != written) {
        std::abort();
    }
    ondrix::base::FileSystemItemInfo item;
    item.ReplaceSegment(ondrix::base::FileSystemItemInfo::Segment::Basename, u"name.txt");
    item.attributes = 0x80;
    (void)FolderFilterList::Matches(list, item,
                                    u"\x01"
                                    u"dir\x01"
                                    u"name.txt",
                                    u"/");
    return 0;
}
