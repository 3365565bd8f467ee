// Feeds arbitrary bytes as a style file to the syntax-highlighting definitions' reader.
#include "ui/textview/syntax/Styles.h"

#include "foundation/Exceptions.h"
#include "ui/preferences/SyntaxPageValues.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Style files and the user's language setting are read at start-up: any text must parse, expand and
// rebuild without failing or looping, and any setting text must either decode or throw the byte
// stream's exception. The preferences read the same setting: every style value gives a colour that
// writes and reads back the same, and the generic languages read from any map write back to keys that
// read as the same records (unless two share their patterns, when the later one's keys win).

namespace {

void CheckPreferencesReaders(const std::u16string& text) {
    using namespace ondrix::konfa;
    SyntaxColour colour = ReadStyleForeColour(text);
    if (colour > 0xFFFFFF || ReadStyleForeColour(FormatStyleForeColour(colour)) != colour)
        std::abort();
    PropertyMap map;
    try {
        map = LoadUserLanguageDefinitions(text);
    } catch (const ondrix::base::Win32Exception&) {
        return;
    }
    for (const auto& [key, value] : map) {
        SyntaxColour style = ReadStyleForeColour(value);
        if (style > 0xFFFFFF)
            std::abort();
    }
    std::vector<GenericLanguageRecord> records = ReadGenericLanguages(map);
    PropertyMap written = map;
    WriteGenericLanguages(written, records);
    if (FindRepeatedPatterns(records) < 0 && ReadGenericLanguages(written) != records)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    ondrix::konfa::Styles styles;
    styles.SetUserDefinitionsSource([&text] { return ondrix::konfa::LoadUserLanguageDefinitions(text); });
    styles.Parse(text);
    styles.GetSyntaxStyleColours({u".cpp", u"x", u""}, 1);
    CheckPreferencesReaders(text);
    return 0;
}
