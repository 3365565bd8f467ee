// GUIDs: their registry text form, parsing and rejecting texts, new random ones and ordering.
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

using ondrix::platform::GuidFromString;
using ondrix::platform::GuidLiteral;
using ondrix::platform::GuidToString;

namespace {
// Mixed case on purpose: the same value is written in lower, upper and mixed case across these
// tests, so the parsers must ignore case. Being constexpr, it also makes GuidLiteral run at
// compile time.
constexpr GUID kSample = GuidLiteral("0123abcd-4567-89ef-A1b2-C3D4E5F60718");
// The first three groups are read as numbers, while Data4 holds the last two groups as bytes in
// text order: A1 B2, then C3 up to 18.
static_assert(kSample.Data1 == 0x0123ABCD && kSample.Data2 == 0x4567 && kSample.Data3 == 0x89EF);
static_assert(kSample.Data4[0] == 0xA1 && kSample.Data4[1] == 0xB2 && kSample.Data4[7] == 0x18);
} // namespace

TEST(Guid, RegistryFormIsUpperCaseWithBraces) {
    EXPECT_EQ(GuidToString(kSample), u"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}");
    EXPECT_EQ(GuidToString(GUID_NULL), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ParsesWithOrWithoutBraces) {
    for (const char16_t* text :
         {u"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}", u"0123abcd-4567-89ef-a1b2-c3d4e5f60718",
          u"{0123abcd-4567-89EF-a1B2-c3d4E5F60718}"}) {
        GUID g{};
        ASSERT_TRUE(GuidFromString(text, g));
        EXPECT_EQ(g, kSample);
    }
}

TEST(Guid, RejectsMalformedTexts) {
    const char16_t* bad[] = {
        u"",
        u"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718",     // one brace
        u"0123ABCD-4567-89EF-A1B2-C3D4E5F60718}",     // the other brace
        u"(0123ABCD-4567-89EF-A1B2-C3D4E5F60718)",    // wrong brackets
        u"0123ABCD-4567-89EF-A1B2-C3D4E5F6071",       // short
        u"0123ABCD-4567-89EF-A1B2-C3D4E5F607189",     // long
        u"0123ABCD-4567-89EFA-1B2-C3D4E5F60718",      // hyphen moved
        u"0123ABCG-4567-89EF-A1B2-C3D4E5F60718",      // not hex
        u" 0123ABCD-4567-89EF-A1B2-C3D4E5F6071",      // space
        u"+123ABCD-4567-89EF-A1B2-C3D4E5F60718",      // sign
        u"0123ABCD-4567-89EF-A1B2-C3D4E5F6071\uFF18", // full-width digit
        u"0123ABCD:4567-89EF-A1B2-C3D4E5F60718",
    };
    for (const char16_t* text : bad) {
        // Starts from a known value, so that the second check proves a refused text leaves the
        // output as it was.
        GUID g = kSample;
        EXPECT_FALSE(GuidFromString(text, g)) << std::u16string_view(text).size();
        EXPECT_EQ(g, kSample);
    }
}

TEST(Guid, RoundTripsThroughText) {
    for (int i = 0; i < 100; ++i) {
        GUID g{};
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        // Zeroed and separate from g, so a parse that reports success without writing fails the
        // comparison.
        GUID back{};
        ASSERT_TRUE(GuidFromString(GuidToString(g), back));
        EXPECT_EQ(back, g);
    }
}

TEST(Guid, NewGuidsAreRandomVersion4AndDistinct) {
    std::unordered_set<GUID> seen;
    std::set<GUID> ordered;
    for (int i = 0; i < 2000; ++i) {
        GUID g{};
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        // The version is the top four bits of Data3, so 0x4ABC >> 12 gives 4.
        EXPECT_EQ(g.Data3 >> 12, 4);
        // The variant is the top two bits of this byte, which must be 10: values 0x80 to 0xBF
        // pass.
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        EXPECT_TRUE(seen.insert(g).second);
        ordered.insert(g);
    }
    // The set drops what operator< takes for equivalent, so a smaller count here means two
    // different GUIDs compared as neither less nor greater.
    EXPECT_EQ(ordered.size(), seen.size());
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST(Guid, OrderLooksAtEveryField) {
    GUID a = kSample;
    GUID b = kSample;
    // Changes the last byte from 0x18 to 0x19, which counts only if the comparison goes through to
    // the end.
    b.Data4[7]++;
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a == b);
    b = kSample;
    b.Data1--;
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < a);
}
