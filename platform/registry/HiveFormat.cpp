// The text form of a hive, one record a line (UTF-8, LF).
#include "platform/registry/HiveFormat.h"

#include "platform/Utf.h"

#include <optional>

namespace ondrix::platform {

namespace {

// Turns a hive into text lines and back. Saving walks the tree depth first, writing a key line
// with the full path and then that key's value lines; loading takes the lines in order and puts
// each value into the key named last. Data is written as text or a number only where that form
// gives back the same bytes, and as hex otherwise. Lines that cannot be read are kept beside the
// tree and written after it under a prefix, so a load and save does not lose them.
constexpr std::string_view kHeader = "#konfa-hive 1";
constexpr std::string_view kUnreadablePrefix = "#unreadable ";

struct TypeWord {
    uint32_t type;
    std::string_view word;
};
// A type without a word here is written as its number. ParseType accepts both forms, so `dword`
// and `4` read the same.
constexpr TypeWord kTypeWords[] = {
    {0, "none"}, {1, "sz"}, {2, "expand_sz"}, {3, "binary"}, {4, "dword"}, {7, "multi_sz"}, {11, "qword"},
};
constexpr uint32_t kDword = 4;
constexpr uint32_t kQword = 11;

bool IsTextType(uint32_t type) {
    return type == 1 || type == 2 || type == 7;
}

const char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, unsigned value) {
    out.push_back(kHex[(value >> 4) & 0xF]);
    out.push_back(kHex[value & 0xF]);
}

// Quoted text: escapes make the line unambiguous and keep every unit, lone surrogates included.
void AppendQuoted(std::string& out, std::u16string_view text) {
    out.push_back('"');
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // A surrogate pair becomes one code point: 0xD83D 0xDE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600. The extra step of `i` skips the second half, which would otherwise
            // be written again as a lone surrogate.
            AppendUtf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form, so the unit itself is
            // written: 0xD800 becomes `%ud800`.
            out += "%u";
            AppendHexByte(out, c >> 8);
            AppendHexByte(out, c & 0xFF);
        } else if (c < 0x20 || c == 0x7F || c == u'%' || c == u'"') {
            // Escaping control characters keeps a line feed from splitting the record, and
            // escaping `%` and the quote leaves both free for the syntax: `50%` is written as
            // `50%25`.
            out.push_back('%');
            AppendHexByte(out, c);
        } else {
            AppendUtf8(out, c);
        }
    }
    out.push_back('"');
}

std::u16string UnitsOf(const std::vector<uint8_t>& data) {
    std::u16string units(data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        // Units are stored low byte first, so the bytes 41 00 give `A`. An odd last byte would be
        // left out, which is why AppendData checks the size before calling.
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    return units;
}

void AppendData(std::string& out, uint32_t type, const std::vector<uint8_t>& data) {
    // Text data of odd length falls through to hex, because whole units could not give its last
    // byte back.
    if (IsTextType(type) && data.size() % 2 == 0) {
        AppendQuoted(out, UnitsOf(data));
    } else if ((type == kDword && data.size() == 4) || (type == kQword && data.size() == 8)) {
        uint64_t value = 0;
        // Runs from the last byte to the first because the data is little-endian: 2c 01 00 00
        // gives 300. A dword or qword of another size goes to hex, since a plain number would not
        // tell its length.
        for (size_t i = data.size(); i-- > 0;) {
            value = (value << 8) | data[i];
        }
        out += std::to_string(value);
    } else {
        out += "hex:";
        for (uint8_t b : data) {
            AppendHexByte(out, b);
        }
    }
}

void FormatKey(std::string& out, const HiveKey& key, const std::u16string& path) {
    // The root's line is only needed for values kept directly in it.
    if (!path.empty() || !key.Values().empty()) {
        out += "key ";
        AppendQuoted(out, path);
        out.push_back('\n');
    }
    // Values have to come before the subkeys: a value line belongs to the last key line above it,
    // so after a subkey they would be read into that subkey.
    for (const auto& value : key.Values()) {
        out += "value ";
        AppendQuoted(out, value.name);
        out.push_back(' ');
        std::string_view word;
        for (const auto& w : kTypeWords) {
            if (w.type == value.type) {
                word = w.word;
            }
        }
        out += word.empty() ? std::to_string(value.type) : std::string(word);
        out.push_back(' ');
        AppendData(out, value.type, value.data);
        out.push_back('\n');
    }
    for (const auto& [folded, sub] : key.SubKeys()) {
        // Uses the subkey's own name, since the map key is folded and would lose the spelling.
        // Children of the root get no leading backslash.
        FormatKey(out, *sub, path.empty() ? sub->Name() : path + u"\\" + sub->Name());
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads the fields of one line, left to right; any failure makes the whole line unreadable.
class LineReader {
public:
    explicit LineReader(std::string_view line) : m_line(line) {}

    void SkipBlanks() {
        while (m_at < m_line.size() && (m_line[m_at] == ' ' || m_line[m_at] == '\t')) {
            ++m_at;
        }
    }
    bool AtEnd() {
        SkipBlanks();
        return m_at == m_line.size();
    }
    // Gives an empty word at the end of the line; no record, type or data field accepts one, so a
    // missing field fails there.
    std::string_view Word() {
        SkipBlanks();
        size_t start = m_at;
        while (m_at < m_line.size() && m_line[m_at] != ' ' && m_line[m_at] != '\t') {
            ++m_at;
        }
        return m_line.substr(start, m_at - start);
    }
    std::optional<std::u16string> Quoted() {
        SkipBlanks();
        if (m_at >= m_line.size() || m_line[m_at] != '"') {
            return std::nullopt;
        }
        ++m_at;
        std::u16string text;
        size_t plainStart = m_at;
        // Plain text is converted a run at a time because one character may take several UTF-8
        // bytes. Searching bytewise for `%` and the quote still works, as neither byte occurs
        // inside a multi-byte sequence.
        auto flushPlain = [&] { text += Utf8ToUtf16(m_line.substr(plainStart, m_at - plainStart)); };
        while (m_at < m_line.size() && m_line[m_at] != '"') {
            if (m_line[m_at] != '%') {
                ++m_at;
                continue;
            }
            flushPlain();
            ++m_at;
            size_t digits = 2;
            // `u` is not a hex digit, so it cannot be mistaken for the start of a two-digit
            // escape.
            if (m_at < m_line.size() && m_line[m_at] == 'u') {
                ++m_at;
                digits = 4;
            }
            auto unit = Hex(digits);
            if (!unit) {
                return std::nullopt;
            }
            text.push_back(static_cast<char16_t>(*unit));
            plainStart = m_at;
        }
        // The line ended before the closing quote.
        if (m_at >= m_line.size()) {
            return std::nullopt;
        }
        flushPlain();
        ++m_at; // closing quote
        return text;
    }

private:
    std::optional<unsigned> Hex(size_t digits) {
        // `m_at` never passes the end of the line, so the subtraction cannot wrap.
        if (m_line.size() - m_at < digits) {
            return std::nullopt;
        }
        unsigned value = 0;
        for (size_t i = 0; i < digits; ++i) {
            int v = HexDigit(m_line[m_at + i]);
            if (v < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<unsigned>(v);
        }
        m_at += digits;
        return value;
    }

    std::string_view m_line;
    size_t m_at = 0;
};

std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max) {
    // UINT64_MAX has 20 digits, so longer text is refused, leading zeros included.
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tests for overflow before it happens. With max 4294967295 and 429496729 read so far, a
        // digit 5 passes, but 6 lowers the limit to 429496728 and is refused.
        if (value > (max - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<uint32_t> ParseType(std::string_view word) {
    for (const auto& w : kTypeWords) {
        if (w.word == word) {
            return w.type;
        }
    }
    auto number = ParseDecimal(word, UINT32_MAX);
    if (!number) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*number);
}

std::optional<std::vector<uint8_t>> ParseData(LineReader& reader, uint32_t type) {
    // Tries the quoted form on a copy, so that a failure leaves `reader` at the start of the field
    // for the other forms.
    LineReader probe = reader;
    if (auto text = probe.Quoted()) {
        reader = probe;
        std::vector<uint8_t> data;
        data.reserve(text->size() * 2);
        for (char16_t unit : *text) {
            data.push_back(static_cast<uint8_t>(unit & 0xFF));
            data.push_back(static_cast<uint8_t>(unit >> 8));
        }
        return data;
    }
    std::string_view word = reader.Word();
    // Hex is accepted for every type, because AppendData falls back to it whenever the size does
    // not suit the type. `hex:` alone means empty data.
    if (word.substr(0, 4) == "hex:") {
        std::string_view digits = word.substr(4);
        if (digits.size() % 2 != 0) {
            return std::nullopt;
        }
        std::vector<uint8_t> data(digits.size() / 2);
        for (size_t i = 0; i < data.size(); ++i) {
            int hi = HexDigit(digits[2 * i]);
            int lo = HexDigit(digits[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            data[i] = static_cast<uint8_t>(hi * 16 + lo);
        }
        return data;
    }
    if (type == kDword || type == kQword) {
        size_t size = type == kDword ? 4 : 8;
        auto number = ParseDecimal(word, type == kDword ? UINT32_MAX : UINT64_MAX);
        if (!number) {
            return std::nullopt;
        }
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i) {
            // Writes the low byte first, the reverse of AppendData: 300 as a dword becomes 2c 01
            // 00 00.
            data[i] = static_cast<uint8_t>(*number >> (8 * i));
        }
        return data;
    }
    return std::nullopt;
}

// Applies one record line; false when it cannot be read.
bool ApplyLine(std::string_view line, HiveKey& root, HiveKey*& current) {
    LineReader reader(line);
    std::string_view record = reader.Word();
    if (record != "value") {
        // Values after a key line that cannot be read must not land in the key before it.
        current = nullptr;
    }
    if (record == "key") {
        auto path = reader.Quoted();
        if (!path || !reader.AtEnd()) {
            return false;
        }
        auto parts = SplitKeyPath(*path);
        // Checked before the walk, so a path that is too deep creates none of its keys.
        if (parts.size() > kMaxKeyDepth) {
            return false;
        }
        HiveKey* key = &root;
        for (const auto& part : parts) {
            // Creates missing parents and returns keys that exist, so a path listed twice adds to
            // the same key. An empty path leaves `key` at the root.
            key = &key->SubKey(part);
        }
        current = key;
        return true;
    }
    if (record == "value") {
        // No key line has been read yet, or the last one failed. Values of the root therefore need
        // a key line with an empty path above them.
        if (!current) {
            return false;
        }
        auto name = reader.Quoted();
        if (!name) {
            return false;
        }
        auto type = ParseType(reader.Word());
        if (!type) {
            return false;
        }
        auto data = ParseData(reader, *type);
        // The line is checked to its end before anything is stored, so an unreadable value line
        // leaves the key unchanged, and the value lines after it still belong to that key.
        if (!data || !reader.AtEnd()) {
            return false;
        }
        current->SetValue(*name, *type, std::move(*data));
        return true;
    }
    return false;
}

} // namespace

ParsedHive ParseHive(std::string_view text) {
    ParsedHive hive;
    HiveKey* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // The last line may lack its line feed.
            end = text.size();
        }
        const std::string_view whole = text.substr(start, end - start);
        start = end + 1;
        // Kept lines are kept byte for byte, a trailing CR included: dropping it here would lose one CR
        // of such a line at every save.
        if (whole.substr(0, kUnreadablePrefix.size()) == kUnreadablePrefix) {
            // The prefix is taken off because FormatHive adds it again; otherwise it would grow at
            // each save. This has to come before the test for `#`, which would drop the line.
            hive.unreadableLines.emplace_back(whole.substr(kUnreadablePrefix.size()));
            continue;
        }
        // Records read the same with CR LF endings, as an editor may leave them.
        std::string_view line = whole;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The header counts as a comment here. Skipped lines leave `current` alone, so blank lines
        // and comments may stand between a key and its values.
        if (line.empty() || line.front() == '#' || LineReader(line).AtEnd()) {
            continue;
        }
        if (!ApplyLine(line, hive.root, current)) {
            hive.unreadableLines.emplace_back(whole);
        }
    }
    return hive;
}

std::string FormatHive(const HiveKey& root, const std::vector<std::string>& unreadableLines) {
    std::string out(kHeader);
    out.push_back('\n');
    FormatKey(out, root, {});
    for (const auto& line : unreadableLines) {
        out += kUnreadablePrefix;
        out += line;
        out.push_back('\n');
    }
    return out;
}

} // namespace ondrix::platform
