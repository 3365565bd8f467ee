// Feeds arbitrary stored file-type tables to the loader: whatever loads must store and load again to the
// same table, and must answer the name queries.

#include "foundation/Exceptions.h"
#include "foundation/FileType.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ondrix::konfa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (size_t i = 0; i < size; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    std::vector<FileType> table;
    try {
        table = LoadFileTypes(text);
    } catch (const ondrix::base::Win32Exception&) {
        return 0;
    }
    if (LoadFileTypes(FormatFileTypes(table)) != table) {
        abort();
    }
    ChooseFileTypeKind(table, {{u"/home/user/Some File.TXT", u"Some File.TXT"}, {u"/a/b.exe", u"b.exe"}});
    FindConversionFilter(table, u"document.docx");
    return 0;
}
