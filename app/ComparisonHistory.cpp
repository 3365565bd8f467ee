#include "app/ComparisonHistory.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/EncodingLists.h"
#include "foundation/Url.h"
#include "platform/Utf.h"

#include <filesystem>
#include <system_error>

namespace ondrix::konfa {

namespace {

std::u16string DefaultEncodingId() {
    auto encoding = GetDefaultEncoding();
    return encoding ? encoding->GetId() : std::u16string();
}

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
    auto tempText = temp.string() + "/";
    return canonical.string().rfind(tempText, 0) == 0;
}

void ComparisonHistory::LoadText(const std::u16string& text) {
    m_entries.clear();
    size_t pos = 0;
    std::u16string line;
    if (!NextLine(text, pos, line) || !NextLine(text, pos, line))
        return;
    long long count = 0;
    bool negative = false;
    size_t i = 0;
    while (i < line.size() && line[i] == u'-') {
        negative = !negative;
        ++i;
    }
    for (; i < line.size() && line[i] >= u'0' && line[i] <= u'9'; ++i)
        count = count * 10 + (line[i] - u'0');
    if (negative)
        count = -count;
    while (pos < text.size() && count != 0) {
        HistoryEntry entry;
        for (size_t side = 0; side < 3; ++side) {
            std::u16string sideLine, encodingLine;
            if (!NextLine(text, pos, sideLine) || pos >= text.size())
                break;
            NextLine(text, pos, encodingLine);
            if (!sideLine.empty() && sideLine[0] == u'T')
                entry.sides[side] = SideLocation{sideLine.substr(1), 0};
        }
        m_entries.push_back(entry);
        if (count > 0)
            --count;
    }
}

std::u16string ComparisonHistory::SaveText() const {
    std::u16string text = u"1\n" + platform::Utf8ToUtf16(std::to_string(m_entries.size())) + u"\n";
    std::u16string encoding = DefaultEncodingId();
    for (const auto& entry : m_entries) {
        for (const auto& side : entry.sides) {
            text += side ? u"T" + base::StripUrlPassword(side->location) : u"F";
            text += u"\n" + encoding + u"\n";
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
    for (size_t i = 0; i < sides.size() && i < 3; ++i)
        entry.sides[i] = SideLocation{base::StripUrlPassword(sides[i].location), sides[i].encoding};
    auto same = [&](const HistoryEntry& other) {
        for (size_t i = 0; i < 3; ++i) {
            if (entry.sides[i].has_value() != other.sides[i].has_value())
                return false;
            if (entry.sides[i] && entry.sides[i]->location != other.sides[i]->location)
                return false;
        }
        return true;
    };
    std::erase_if(m_entries, same);
    while (!m_entries.empty() && m_entries.size() >= m_limit)
        m_entries.pop_back();
    m_entries.insert(m_entries.begin(), entry);
}

} // namespace ondrix::konfa
