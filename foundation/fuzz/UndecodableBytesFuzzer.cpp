// Arbitrary bytes read in a code page (the first byte picks it) and written back in the same one: the
// bytes come back where the code page maps bytes one to one; elsewhere what is written reads back as
// the same text, or the loss is reported. UTF-8 follows the rule of file names.

#include "foundation/CodePageConversion.h"
#include "foundation/CodePageTable.h"
#include "platform/Utf.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace ondrix::base;

namespace {

struct Page {
    uint32_t codePage;
    bool oneToOne;
};

constexpr Page kPages[] = {{65001, true},  {1252, true},  {1253, true},   {1255, true},   {437, true},
                           {37, true},     {936, true},   {949, true},    {950, false},   {54936, true},
                           {51949, true},  {932, false},  {51932, false}, {20932, false}, {65000, false},
                           {50220, false}, {52936, false}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const Page& page = kPages[data[0] % std::size(kPages)];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::u16string text;
    bool invalid = false;
    if (!DecodeFromCodePage(page.codePage, bytes, text, InvalidBytes::Escape, &invalid)) {
        abort();
    }
    const bool stateful = page.codePage == 65000 || page.codePage == 50220 || page.codePage == 52936;
    if (invalid != (FindEscapedByte(text) != std::u16string::npos) && !stateful) {
        abort(); // outside the stateful code pages, a byte that did not decode is in the text
    }
    std::string back;
    if (!EncodeToCodePage(page.codePage, text, back, false, {}, nullptr, false, true)) {
        abort();
    }
    if (page.oneToOne && back != bytes) {
        abort();
    }
    if (page.codePage == CP_UTF8 &&
        (text != ondrix::platform::Utf8ToUtf16(bytes) || back != ondrix::platform::Utf16ToUtf8(text))) {
        abort();
    }
    const size_t loss = FindFirstUnencodable(page.codePage, text, back);
    std::u16string again;
    if (!DecodeFromCodePage(page.codePage, back, again)) {
        abort();
    }
    if (loss == std::u16string::npos && again != text) {
        abort();
    }
    return 0;
}
