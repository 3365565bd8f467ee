// BSTR strings: their layout, null against empty, (re)allocation and ownership handed out and taken back.
#include "platform/com/Bstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>

using ondrix::platform::Bstr;

namespace {

uint32_t StoredPrefix(BSTR b) {
    uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const char*>(b) - 4, 4);
    return prefix;
}

} // namespace

TEST(Bstr, LayoutIsByteLengthThenUnitsThenNul) {
    const std::u16string cases[] = {u"", u"a", u"compare", std::u16string(u"a\0b", 3), u"\U0001F600 x"};
    for (const auto& text : cases) {
        BSTR b = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(StoredPrefix(b), text.size() * 2);
        EXPECT_EQ(SysStringLen(b), text.size());
        EXPECT_EQ(SysStringByteLen(b), text.size() * 2);
        EXPECT_EQ(std::u16string(b, SysStringLen(b)), text);
        EXPECT_EQ(b[text.size()], u'\0');
        SysFreeString(b);
    }
}

TEST(Bstr, NullIsDistinctFromEmpty) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);

    Bstr none;
    Bstr blank(u"");
    EXPECT_TRUE(none.IsNull());
    EXPECT_FALSE(blank.IsNull());
    EXPECT_EQ(none.ToString(), blank.ToString());
    Bstr copyOfBlank = blank;
    EXPECT_FALSE(copyOfBlank.IsNull());
    Bstr copyOfNone = none;
    EXPECT_TRUE(copyOfNone.IsNull());
}

TEST(Bstr, AllocationWithoutTextIsZeroed) {
    BSTR b = SysAllocStringLen(nullptr, 5);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i <= 5; ++i) {
        EXPECT_EQ(b[i], 0);
    }
    SysFreeString(b);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

// Large strings are freed and allocated again at nearly the same sizes (the URLs of a deep folder): each
// one still has its own length and NUL, an allocation without text is zero whatever the block held
// before, and the units the caller writes are the string's.
TEST(Bstr, LargeStringsAllocatedAgainKeepTheirLengthTextAndZeroes) {
    const uint32_t sizes[] = {200000, 200400, 199000, 3000000, 40000, 200800};
    for (uint32_t length : sizes) {
        SCOPED_TRACE(length);
        BSTR written = AllocateBstrUnits(length);
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(SysStringLen(written), length);
        EXPECT_EQ(written[length], 0);
        for (uint32_t i = 0; i < length; ++i) {
            written[i] = static_cast<char16_t>(u'a' + i % 26);
        }
        BSTR copy = SysAllocStringLen(written, length);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::u16string_view(copy, SysStringLen(copy)), std::u16string_view(written, length));
        SysFreeString(written);
        SysFreeString(copy);
        BSTR zero = SysAllocStringLen(nullptr, length + 7);
        ASSERT_NE(zero, nullptr);
        EXPECT_EQ(SysStringLen(zero), length + 7);
        EXPECT_EQ(std::u16string_view(zero, length + 8).find_first_not_of(u'\0'), std::u16string_view::npos);
        SysFreeString(zero);
    }
}

TEST(Bstr, ReallocationMayCopyFromItself) {
    BSTR b = SysAllocString(u"hello world");
    ASSERT_TRUE(SysReAllocStringLen(&b, b + 6, 5));
    EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"world");
    ASSERT_TRUE(SysReAllocStringLen(&b, b, 3));
    EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"wor");
    EXPECT_FALSE(SysReAllocStringLen(&b, nullptr, 0xFFFFFFFFu));
    EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"wor"); // untouched on failure
    EXPECT_FALSE(SysReAllocStringLen(nullptr, u"x", 1));
    SysFreeString(b);
}

TEST(Bstr, OwnerHandsOutAndTakesBack) {
    Bstr text(u"konfa");
    EXPECT_EQ(text.Length(), 5u);
    EXPECT_EQ(text.View(), u"konfa");
    BSTR raw = text.Detach();
    EXPECT_TRUE(text.IsNull());
    text.Attach(raw);
    EXPECT_EQ(text.ToString(), u"konfa");

    // An out parameter filled by a callee, freeing what was there.
    auto produce = [](BSTR* out) { *out = SysAllocString(u"from callee"); };
    produce(&text);
    EXPECT_EQ(text.ToString(), u"from callee");
    produce(text.Out());
    EXPECT_EQ(text.ToString(), u"from callee");

    Bstr moved = std::move(text);
    EXPECT_TRUE(text.IsNull());
    EXPECT_EQ(moved.ToString(), u"from callee");
}

TEST(Bstr, AllocatorLivesInTheSharedRuntime) {
    // One allocator for every module: the functions come from libkonfa_comrt.so, not from this binary.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&SysAllocString), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    EXPECT_NE(std::string(info.dli_fname).find("libkonfa_comrt.so"), std::string::npos) << info.dli_fname;
}
