// One expression rule as the user edits it (the field names are those of the automation properties).
#include "engine/rules/RegularExpressionOption.h"

#include "foundation/ByteStream.h"

namespace ondrix::konfa::engine {

namespace {

// Record version, four empty strings and two booleans: a stored count that needs more than the data
// left is refused before anything is read.
constexpr uint64_t kSmallestStoredRule = 8 + 4 * 16 + 2;

} // namespace

RegularExpressionOption::RegularExpressionOption(std::u16string expression, std::u16string description,
                                                 std::u16string sample, std::u16string fields, bool enabled,
                                                 bool isInline)
    : Expression(std::move(expression)), Description(std::move(description)), Sample(std::move(sample)),
      Fields(std::move(fields)), Enabled(enabled), Inline(isInline) {}

// The stream's mode picks the branch, so one function defines both directions. Both branches must
// name the same fields in the same order, and a new field needs a place in each and in
// kSmallestStoredRule.
base::ByteStream& RegularExpressionOption::Serialize(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteString(Expression).WriteString(Description).WriteString(Sample).WriteString(Fields);
        archive.WriteBool(Enabled).WriteBool(Inline);
    } else {
        archive.ReadString(Expression).ReadString(Description).ReadString(Sample).ReadString(Fields);
        archive.ReadBool(Enabled).ReadBool(Inline);
    }
    return archive;
}

base::ByteStream& RegularExpressionOption::SerializeList(base::ByteStream& archive,
                                                         std::vector<RegularExpressionOption>& list) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(static_cast<int64_t>(list.size()));
        for (RegularExpressionOption& option : list) {
            option.Serialize(archive);
        }
    } else {
        uint64_t count = 0;
        // Each record takes at least 8 + 64 + 2 = 74 bytes, so with 740 bytes left a count of 11
        // is refused.
        archive.ReadCount(count, kSmallestStoredRule);
        // The list is cleared only after the count is accepted; an exception from ReadCount leaves
        // the caller's list as it was.
        list.clear();
        for (uint64_t i = 0; i < count; ++i) {
            RegularExpressionOption option;
            option.Serialize(archive);
            list.push_back(std::move(option));
        }
    }
    return archive;
}

std::u16string RegularExpressionOption::FormatList(const std::vector<RegularExpressionOption>& list) {
    std::vector<uint8_t> bytes;
    {
        base::ByteStream archive(bytes, true);
        // SerializeList takes a mutable list because it also loads, so the const input is copied
        // first.
        std::vector<RegularExpressionOption> copy = list;
        SerializeList(archive, copy);
    }
    return base::BytesToHex(bytes);
}

std::vector<RegularExpressionOption>
RegularExpressionOption::ParseList(const std::u16string& text,
                                   const std::vector<RegularExpressionOption>& defaults) {
    // The list being read is local, so a failure halfway never returns part of it. Only
    // Win32Exception leads to the defaults; other exceptions pass to the caller.
    try {
        std::vector<uint8_t> bytes = base::HexToBytes(text);
        base::ByteStream archive(bytes, false);
        std::vector<RegularExpressionOption> list;
        SerializeList(archive, list);
        return list;
    } catch (const base::Win32Exception&) {
        return defaults;
    }
}

// Enabled and Inline are not looked at, so a disabled rule compiles too. The return type is
// qualified because the member Expression hides the class of that name.
engine::Expression RegularExpressionOption::Compile(uint32_t syntaxFlags) const {
    auto regex = std::make_shared<RegularExpr>(Expression.c_str(), syntaxFlags);
    return engine::Expression(std::move(regex), ParseFieldList(Fields));
}

} // namespace ondrix::konfa::engine
