// The program's texts on their way to the toolkit, file names with bytes that are no UTF-8 among them.
#include "ui/framework/UiText.h"

#include <gtest/gtest.h>

namespace ondrix::konfa {
namespace {

TEST(UiText, EveryTextReachesTheToolkit) {
    struct Case {
        std::u16string text;
        const char* shown; // UTF-8
    };
    const Case cases[] = {
        {u"", ""},
        {u"plain.txt", "plain.txt"},
        {u"caf\u00e9 \U0001F600", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        // A byte that is no UTF-8 travels as a lone surrogate: it shows as the replacement character
        // instead of emptying the whole title.
        {std::u16string(u"caf") + char16_t(0xDCFF) + u".txt - konfa", "caf\xef\xbf\xbd.txt - konfa"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xef\xbf\xbdx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(ToWx(c.text).utf8_str()), c.shown);
    // A text that is already valid comes back unchanged.
    EXPECT_EQ(FromWx(ToWx(u"caf\u00e9")), u"caf\u00e9");
}

} // namespace
} // namespace ondrix::konfa
