// Expression rules: field lists, the stored form, and stored patterns that do not compile.
#include "engine/rules/Expression.h"

#include "foundation/ByteStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ondrix::konfa::engine;
using ondrix::base::ByteStream;

namespace {

// The position in expected is the field number, with 0 for the whole match. The vector ends at the
// highest number the list reaches.
struct FieldCase {
    std::u16string text;
    std::vector<bool> expected;
};

TEST(ParseFieldList, ReadsItemsAndRanges) {
    // For "1,3-4", item 1 sets position 1 and the range sets 3 and 4, giving five entries with 0
    // and 2 left false. Text that yields no item falls back to the whole match.
    const FieldCase cases[] = {
        {u"*", {true}},
        {u"", {true}},
        {u"2", {false, false, true}},
        {u"1,3-4", {false, true, false, true, true}},
        {u"3,1", {false, true}},
        {u"0", {true}},
        {u"0-2", {true, true, true}},
        {u"1-", {false, true}},
        {u"4-2", {false, false, false}}, // a range ending before it starts selects nothing
        {u"2--1", {true}},               // a negative end empties the list, which then selects the match
        {u"1 ,2", {false, true, true}},  // anything up to the next comma is passed over
        {u"1,x,3", {false, true}},       // an item that does not start with a digit ends the list
        {u"a1", {true}},
        {u"**", {true}},
        {u" 1", {true}},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(ParseFieldList(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(ParseFieldList, HugeFieldNumbersStayBounded) {
    // The number exceeds 64 bits, so it must be capped while it is read. 65536 entries make 65535
    // the highest field.
    std::vector<bool> fields = ParseFieldList(u"99999999999999999999");
    ASSERT_EQ(fields.size(), 65536u);
    EXPECT_TRUE(fields.back());
    EXPECT_FALSE(fields.front());
    EXPECT_EQ(ParseFieldList(u"1-99999999999999999999").size(), 65536u);
}

// Serialize works in both directions, and the flag given to ByteStream chooses writing here and
// reading in Load.
std::vector<uint8_t> Store(Expression& expression) {
    std::vector<uint8_t> bytes;
    ByteStream archive(bytes, true);
    expression.Serialize(archive);
    return bytes;
}

// Lets exceptions from reading pass through, which the tests of broken data depend on.
Expression Load(std::vector<uint8_t>& bytes) {
    ByteStream archive(bytes, false);
    Expression loaded;
    loaded.Serialize(archive);
    return loaded;
}

TEST(Expression, StoredFormRoundTrips) {
    Expression expression(std::make_shared<RegularExpr>(u"(\\d+)-(\\w)", RegexCaseInsensitive),
                          {false, true, false});
    std::vector<uint8_t> bytes = Store(expression);
    Expression loaded = Load(bytes);
    // ASSERT stops the test here, since the next lines dereference the pointer.
    ASSERT_TRUE(loaded.regex);
    EXPECT_EQ(loaded.regex->GetPattern(), u"(\\d+)-(\\w)");
    EXPECT_EQ(loaded.regex->GetSyntaxFlags(), RegexCaseInsensitive);
    EXPECT_EQ(loaded.fields, expression.fields);
    // The loaded expression works: case-insensitive as stored.
    std::u16string text = u"12-X";
    EXPECT_TRUE(loaded.regex->Matches(text.data(), text.data() + text.size()));
}

TEST(Expression, StoredLayout) {
    Expression expression(std::make_shared<RegularExpr>(u"a", 0), {true, false});
    std::vector<uint8_t> bytes = Store(expression);
    // Pins the exact bytes. A round trip alone would not notice a changed layout, because Store
    // and Load would change together, while data stored earlier would become unreadable.
    const std::vector<uint8_t> expected = {
        0x30, 0x30, 0x37, 0x4B, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4,   0, 0, 0, 0, 0, 0, 0, // header
        1,    0,    0,    0,    0, 0, 0, 0,                                 // record version
        1,    0,    0,    0,    0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'a', 0, // pattern
        0,    0,    0,    0,    0, 0, 0, 0,                                 // syntax flags
        1,    0,    0,    0,    0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1,   0, // fields
    };
    EXPECT_EQ(bytes, expected);
}

TEST(Expression, WithoutCompiledFormStoresAnEmptyPatternAndLoadsBackWithoutOne) {
    Expression expression;
    expression.fields = {true};
    std::vector<uint8_t> bytes = Store(expression);
    Expression loaded = Load(bytes);
    // The missing regex must come back as a null pointer and not as a compiled empty pattern,
    // while the field list survives unchanged.
    EXPECT_FALSE(loaded.regex);
    EXPECT_EQ(loaded.fields, std::vector<bool>{true});
}

TEST(Expression, StoredPatternThatDoesNotCompileIsReported) {
    std::vector<uint8_t> bytes;
    {
        // The record is written by hand, in the order Serialize reads it: version, pattern, syntax
        // flags, then the version, count and values of the field list. The inner scope ends the
        // writer before Load reads the bytes.
        ByteStream archive(bytes, true);
        archive.SerializeVersion(1);
        archive.WriteString(u"(unclosed").WriteInt64(0);
        archive.SerializeVersion(1);
        archive.WriteInt64(1).WriteBool(true);
    }
    try {
        Load(bytes);
        // Reached only if Load returns. An exception of another type is not caught here and fails
        // the test as well.
        FAIL() << "loaded";
    } catch (const BadExpression& e) {
        EXPECT_EQ(e.GetPattern(), u"(unclosed");
        EXPECT_NE(e.GetDetail().find(u"(unclosed"), std::u16string::npos);
    }
}

TEST(Expression, DamagedStoredFormsRaiseInsteadOfCrashing) {
    Expression expression(std::make_shared<RegularExpr>(u"x(y)", 0), {false, true});
    std::vector<uint8_t> good = Store(expression);
    // Tries each proper prefix, from no bytes up to one byte short. Where the cut falls decides
    // which read fails, so no particular exception type is demanded.
    for (size_t length = 0; length < good.size(); ++length) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + length);
        EXPECT_ANY_THROW(Load(cut)) << length;
    }
    // A field count far beyond the data.
    std::vector<uint8_t> huge = good;
    // The last two bytes are the two field values, so the eight-byte count sits from size - 10 to
    // size - 3. Setting its lowest byte to 0xFF and its highest to 0x7F makes it huge but still
    // positive.
    huge[huge.size() - 10] = 0xFF;
    huge[huge.size() - 3] = 0x7F;
    // The type matters: a std::bad_alloc or std::length_error from reserving room for that count
    // would fail the test.
    EXPECT_THROW(Load(huge), ondrix::base::Win32Exception);
}

} // namespace
