// Feeds arbitrary bytes as a style file to the syntax-highlighting definitions' reader.
#include "ui/textview/syntax/Styles.h"

#include "foundation/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Style files and the user's language setting are read at start-up: any text must parse, expand and
// rebuild without failing or looping, and any setting text must either decode or throw the byte
// stream's exception.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    ondrix::konfa::Styles styles;
    styles.SetUserDefinitionsSource([&text] { return ondrix::konfa::LoadUserLanguageDefinitions(text); });
    styles.Parse(text);
    styles.GetSyntaxStyleColours({u".cpp", u"x", u""}, 1);
    return 0;
}
