// The text and number automation members read from arguments of any type.
#include "automation/VariantValues.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace ondrix::konfa::automation;

namespace {

struct Owned {
    GVariant* value;
    explicit Owned(GVariant* v) : value(g_variant_ref_sink(v)) {}
    ~Owned() { g_variant_unref(value); }
};

} // namespace

TEST(VariantValues, TextOfEveryConvertibleType) {
    struct Case {
        GVariant* value;
        std::optional<std::u16string> text;
    };
    const guchar nameBytes[] = {'a', 0xFF, 'b', 0};
    Case cases[] = {
        {g_variant_new_string("/tmp/ä.txt"), u"/tmp/ä.txt"},
        {g_variant_new_object_path("/a/b"), u"/a/b"},
        {g_variant_new_int32(-42), u"-42"},
        {g_variant_new_uint64(5368709120ull), u"5368709120"},
        {g_variant_new_int16(7), u"7"},
        {g_variant_new_byte(200), u"200"},
        {g_variant_new_boolean(TRUE), u"-1"},
        {g_variant_new_boolean(FALSE), u"0"},
        {g_variant_new_double(2.5), u"2.5"},
        {g_variant_new_double(0.1), u"0.1"},
        // A file name's bytes: the byte that is no UTF-8 survives as its lone surrogate.
        {g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nameBytes, sizeof nameBytes, 1),
         std::u16string(u"a") + char16_t(0xDCFF) + u"b"},
        {g_variant_new_variant(g_variant_new_string("inner")), u"inner"},
        {g_variant_new("(ii)", 1, 2), std::nullopt},
        {g_variant_new_strv(nullptr, 0), std::nullopt},
    };
    for (auto& c : cases) {
        Owned owned(c.value);
        EXPECT_EQ(VariantToText(owned.value), c.text) << g_variant_print(owned.value, TRUE);
    }
    EXPECT_EQ(VariantToText(nullptr), std::nullopt);
}

TEST(VariantValues, NumbersRoundAndRefuseWhatDoesNotFit) {
    struct Case {
        GVariant* value;
        std::optional<int32_t> number;
    };
    Case cases[] = {
        {g_variant_new_int32(1), 1},
        {g_variant_new_int64(-3), -3},
        {g_variant_new_int64(5368709120ll), std::nullopt},
        {g_variant_new_uint32(4000000000u), std::nullopt},
        {g_variant_new_boolean(TRUE), -1},
        {g_variant_new_double(1.5), 2},
        {g_variant_new_double(2.5), 2},
        {g_variant_new_double(-0.5), 0},
        {g_variant_new_double(1e20), std::nullopt},
        {g_variant_new_string(" 12 "), 12},
        {g_variant_new_string("-1"), -1},
        {g_variant_new_string("3.5"), 4},
        {g_variant_new_string("abc"), std::nullopt},
        {g_variant_new_string("1x"), std::nullopt},
        {g_variant_new_string(""), std::nullopt},
        {g_variant_new_string("99999999999"), std::nullopt},
        {g_variant_new_variant(g_variant_new_int16(1)), 1},
        {g_variant_new("(i)", 1), std::nullopt},
    };
    for (auto& c : cases) {
        Owned owned(c.value);
        EXPECT_EQ(VariantToInt32(owned.value), c.number) << g_variant_print(owned.value, TRUE);
    }
}

TEST(VariantValues, OptionalArgumentsOfATrailingDictionary) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "thirdItem", g_variant_new_string("/c"));
    g_variant_builder_add(&builder, "{sv}", "nFilePair", g_variant_new_string("one"));
    Owned options(g_variant_builder_end(&builder));
    EXPECT_EQ(OptionalText(options.value, "thirdItem"), u"/c");
    EXPECT_EQ(OptionalText(options.value, "missing"), u"");
    // An omitted pair is pair 0; one that is no number is none at all.
    EXPECT_EQ(OptionalPair(options.value, "missing"), 0);
    EXPECT_EQ(OptionalPair(options.value, "nFilePair"), std::nullopt);
}

TEST(VariantValues, TextForTheBusIsAlwaysValidUtf8) {
    std::u16string text = std::u16string(u"x") + char16_t(0xDC80) + u"y";
    std::string sent = ToDbusText(text);
    EXPECT_TRUE(g_utf8_validate(sent.data(), static_cast<gssize>(sent.size()), nullptr));
    EXPECT_EQ(ToDbusText(u"ä"), "ä");
}
