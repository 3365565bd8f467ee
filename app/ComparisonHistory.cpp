// The recently compared locations as one text setting.
#include "app/ComparisonHistory.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/EncodingLists.h"
#include "foundation/Url.h"
#include "platform/Utf.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ondrix::konfa {

namespace {

// Keeps the list of recent comparisons, newest first, and converts it to and from one text. Code
// pages are stored as encoding identifiers and turned back into numbers when read, with 0 standing
// for the default encoding in both directions. Adding an entry sends its code pages through the
// same two conversions, so that new entries compare equal to loaded ones.
std::u16string DefaultEncodingId() {
    auto encoding = GetDefaultEncoding();
    return encoding ? encoding->GetId() : std::u16string();
}

// The identifier stored for a side: its code page's encoding, the default one for code page 0.
std::u16string EncodingIdOf(uint32_t codePage) {
    if (codePage == 0)
        return DefaultEncodingId();
    // A code page without a known encoding is stored as the default, so it comes back as 0.
    auto encoding = GetEncoding(codePage, false);
    return encoding ? encoding->GetId() : DefaultEncodingId();
}

// The code page of a stored identifier ("2::lcid::codePage::bom"); 0 (the default) for the default
// encoding's identifier and for text that names no code page.
uint32_t CodePageOfId(const std::u16string& id) {
    if (id.empty() || id == DefaultEncodingId())
        return 0;
    if (auto known = GetEncodingById(id, true))
        return known->codePage;
    // Reads the third field of an identifier that is not known here. In "2::1033::1252::0" the
    // separators are found at 1 and 7, and the digits from 9 on give 1252.
    size_t first = id.find(u"::");
    size_t second = first == std::u16string::npos ? first : id.find(u"::", first + 2);
    if (second == std::u16string::npos)
        return 0;
    uint64_t codePage = 0;
    size_t i = second + 2;
    // The loop stops as soon as the number exceeds 32 bits, so the 64-bit sum cannot overflow.
    for (; i < id.size() && id[i] >= u'0' && id[i] <= u'9' && codePage <= 0xFFFFFFFFu; ++i)
        codePage = codePage * 10 + static_cast<uint64_t>(id[i] - u'0');
    if (i == second + 2 || codePage > 0xFFFFFFFFu || (i < id.size() && id[i] != u':'))
        return 0;
    return static_cast<uint32_t>(codePage);
}

// After a last line without a newline, pos is one past the text's size, which the first test
// covers. Nothing after a final newline counts as no line, not as an empty one.
bool NextLine(const std::u16string& text, size_t& pos, std::u16string& line) {
    if (pos >= text.size())
        return false;
    size_t end = text.find(u'\n', pos);
    if (end == std::u16string::npos)
        end = text.size();
    line = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
}

} // namespace

bool ComparisonHistory::IsTemporary(const std::u16string& location) {
    if (location.empty())
        return true;
    std::error_code error;
    std::filesystem::path path(platform::Utf16ToUtf8(location));
    auto canonical = std::filesystem::canonical(path, error);
    if (error)
        return true;
    auto temp = std::filesystem::canonical(std::filesystem::temp_directory_path(error), error);
    if (error)
        return false;
    // The added slash keeps a neighbour such as "/tmpfiles" from counting as inside "/tmp".
    auto tempText = temp.string() + "/";
    return canonical.string().rfind(tempText, 0) == 0;
}

std::array<std::shared_ptr<CharacterEncoding>, 3>
ComparisonHistory::SideEncodings(const SideLocation locations[3]) {
    std::array<std::shared_ptr<CharacterEncoding>, 3> encodings;
    for (size_t i = 0; i < 3; ++i)
        if (locations[i].encoding != 0)
            encodings[i] = GetEncoding(locations[i].encoding, false);
    return encodings;
}

void ComparisonHistory::LoadText(const std::u16string& text) {
    m_entries.clear();
    size_t pos = 0;
    std::u16string line;
    // The second call overwrites the first line, so the version is skipped unchecked and line
    // holds the count.
    if (!NextLine(text, pos, line) || !NextLine(text, pos, line))
        return;
    long long count = 0;
    bool negative = false;
    size_t i = 0;
    while (i < line.size() && line[i] == u'-') {
        negative = !negative;
        ++i;
    }
    // A count beyond any text's entries reads every entry the text holds, as a negative one does.
    for (; i < line.size() && line[i] >= u'0' && line[i] <= u'9'; ++i)
        count = std::min<long long>(count * 10 + (line[i] - u'0'), 1LL << 40);
    if (negative)
        count = -count;
    // A count of zero reads nothing; a negative one does not change and lets the end of the text
    // stop the loop.
    while (pos < text.size() && count != 0) {
        HistoryEntry entry;
        for (size_t side = 0; side < 3; ++side) {
            std::u16string sideLine, encodingLine;
            // A side without its encoding line is dropped, but the entry is still added with the
            // sides read so far.
            if (!NextLine(text, pos, sideLine) || pos >= text.size())
                break;
            NextLine(text, pos, encodingLine);
            if (!sideLine.empty() && sideLine[0] == u'T')
                entry.sides[side] = SideLocation{sideLine.substr(1), CodePageOfId(encodingLine)};
        }
        m_entries.push_back(entry);
        if (count > 0)
            --count;
    }
}

// Each entry takes six lines, two for each side, and an absent side still writes an identifier
// line. An empty history is "1", "0" and nothing more.
std::u16string ComparisonHistory::SaveText() const {
    std::u16string text = u"1\n" + platform::Utf8ToUtf16(std::to_string(m_entries.size())) + u"\n";
    std::u16string defaultId = DefaultEncodingId();
    for (const auto& entry : m_entries) {
        for (const auto& side : entry.sides) {
            text += side ? u"T" + base::StripUrlPassword(side->location) : u"F";
            text += u"\n" + (side ? EncodingIdOf(side->encoding) : defaultId) + u"\n";
        }
    }
    return text;
}

void ComparisonHistory::Add(const std::vector<SideLocation>& sides) {
    bool allTemporary = true;
    for (const auto& side : sides)
        if (!IsTemporary(side.location))
            allTemporary = false;
    if (allTemporary)
        return;
    HistoryEntry entry;
    // The round trip turns the default encoding's own code page into 0, so naming it outright and
    // leaving it at 0 make the same entry.
    for (size_t i = 0; i < sides.size() && i < 3; ++i)
        entry.sides[i] = SideLocation{base::StripUrlPassword(sides[i].location),
                                      CodePageOfId(EncodingIdOf(sides[i].encoding))};
    auto same = [&](const HistoryEntry& other) {
        for (size_t i = 0; i < 3; ++i) {
            if (entry.sides[i].has_value() != other.sides[i].has_value())
                return false;
            if (entry.sides[i] && *entry.sides[i] != *other.sides[i])
                return false;
        }
        return true;
    };
    // The duplicate goes before the limit is applied. With 20 entries and a limit of 20, repeating
    // one leaves 19 and costs no other entry, while a new one pushes out the last.
    std::erase_if(m_entries, same);
    while (!m_entries.empty() && m_entries.size() >= m_limit)
        m_entries.pop_back();
    m_entries.insert(m_entries.begin(), entry);
}

} // namespace ondrix::konfa
