// A compiled rule.
#include "engine/rules/Expression.h"

#include "foundation/ByteStream.h"

#include <algorithm>

namespace ondrix::konfa::engine {

namespace {

// Sub-match numbers beyond this cannot occur in a usable pattern; the bound keeps a hostile field list
// from asking for a huge list.
constexpr int64_t kLargestFieldNumber = 65535;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The cap is applied at each digit, so the product stays small however long the number is: "70000"
// gives 65535, and further digits leave it there.
int64_t ReadDigits(const std::u16string& text, size_t& position) {
    int64_t value = 0;
    while (position < text.size() && IsDigit(text[position])) {
        value = std::min<int64_t>(value * 10 + (text[position] - u'0'), kLargestFieldNumber);
        ++position;
    }
    return value;
}

} // namespace

Expression::Expression(std::shared_ptr<RegularExpr> regex, std::vector<bool> fields)
    : regex(std::move(regex)), fields(std::move(fields)) {}

// Storing and loading must go through the same items in the same order: version, pattern, flags, a
// second version, field count, fields.
base::ByteStream& Expression::Serialize(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteString(regex ? regex->GetPattern() : std::u16string());
        // The flags are widened through a signed 32-bit value, so bit 31 fills the upper half.
        // Loading keeps the low 32 bits and gets the same flags back.
        archive.WriteInt64(static_cast<uint64_t>(
            static_cast<int64_t>(regex ? static_cast<int32_t>(regex->GetSyntaxFlags()) : 0)));
        archive.SerializeVersion(1);
        archive.WriteInt64(fields.size());
        for (bool field : fields) {
            archive.WriteBool(field);
        }
        return archive;
    }
    std::u16string pattern;
    int64_t flags = 0;
    archive.ReadString(pattern).ReadInt64(flags);
    // An empty pattern is what an expression without a compiled form stores; it stays without one.
    std::shared_ptr<RegularExpr> loaded;
    if (!pattern.empty()) {
        loaded = std::make_shared<RegularExpr>(pattern.c_str(), static_cast<uint32_t>(flags));
    }
    archive.SerializeVersion(1);
    uint64_t count = 0;
    archive.ReadCount(count, 1);
    std::vector<bool> loadedFields;
    for (uint64_t i = 0; i < count; ++i) {
        bool field = false;
        archive.ReadBool(field);
        loadedFields.push_back(field);
    }
    // The members change only after the whole record has been read and the pattern compiled, so an
    // exception on the way leaves the expression as it was.
    regex = std::move(loaded);
    fields = std::move(loadedFields);
    return archive;
}

bool Expression::Search(const char16_t* first, const char16_t* last, MatchProcessor& processor) const {
    if (!regex) {
        return true;
    }
    try {
        return regex->Search(first, last, processor);
    } catch (const BadExpression& e) {
        // The reason is kept in the compiled expression, which copies share, so GetMatchFailure of
        // a copy reports it too.
        regex->RecordMatchFailure(e.GetReason());
        return false;
    }
}

std::u16string Expression::GetMatchFailure() const {
    return regex ? regex->GetMatchFailure() : std::u16string();
}

// Each item pads the list with false up to its first field, then with true through its last.
// "1,3-4" grows from {0, 1} to {0, 1, 0} and ends as {0, 1, 0, 1, 1}.
std::vector<bool> ParseFieldList(const std::u16string& text) {
    if (text == u"*") {
        return {true};
    }
    std::vector<bool> fields;
    size_t position = 0;
    while (position < text.size() && IsDigit(text[position])) {
        int64_t first = ReadDigits(text, position);
        int64_t last = first;
        if (position < text.size() && text[position] == u'-') {
            ++position;
            bool negative = false;
            if (position < text.size() && text[position] == u'-') {
                negative = true;
                ++position;
            }
            // Without a number after the dash, last stays equal to first, so "3-" selects field 3
            // alone.
            if (position < text.size() && IsDigit(text[position])) {
                last = ReadDigits(text, position);
                if (negative) {
                    last = -last;
                }
            }
        }
        fields.resize(static_cast<size_t>(first), false);
        // A range ending before field 0 leaves nothing selected.
        fields.resize(static_cast<size_t>(std::max<int64_t>(last + 1, 0)), true);
        // Anything between an item and the next comma is passed over: "1abc,2" reads as "1,2". An
        // item that does not start with a digit ends the loop.
        size_t comma = text.find(u',', position);
        if (comma == std::u16string::npos) {
            break;
        }
        position = comma + 1;
    }
    if (fields.empty()) {
        fields.push_back(true);
    }
    return fields;
}

bool rangeExcludeMatchFn::OnMatch(const std::vector<SubMatch>& match) {
    // The field list may name more groups than the pattern has; the surplus is ignored.
    size_t count = std::min(fields.size(), match.size());
    for (size_t i = 0; i < count; ++i) {
        // A group that took no part in the match has no text to mark.
        if (fields[i] && match[i].matched && match[i].first >= start && match[i].second >= match[i].first) {
            mask.SetRange(static_cast<uint64_t>(match[i].first - start),
                          static_cast<uint64_t>(match[i].second - start));
        }
    }
    return true;
}

bool rangeIncludeMatchFn::OnMatch(const std::vector<SubMatch>& match) {
    // Set even when the selected sub-matches mark nothing, so a match with an empty selection
    // still counts as one.
    matched = true;
    return rangeExcludeMatchFn::OnMatch(match);
}

} // namespace ondrix::konfa::engine
