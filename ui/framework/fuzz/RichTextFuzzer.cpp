// Feeds arbitrary text to the rich text reader, as a template expanded with arbitrary values and laid out on
// a recording canvas. Whatever is read must write out as ASCII and read back to the same document.

#include "ui/framework/PrintTemplate.h"
#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/RichText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ondrix::konfa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    RichTextDocument document = ReadRtf(text);
    std::u16string written = WriteRtf(document);
    for (char16_t c : written)
        if (c >= 0x80)
            abort();
    if (!(ReadRtf(written) == document))
        abort();

    PrintTemplateValues values;
    size_t third = text.size() / 3;
    values.paths[0] = text.substr(0, third);
    values.titles[1] = text.substr(third, third);
    values.paths[2] = text.size() % 2 == 0 ? std::u16string() : text.substr(2 * third);
    std::u16string expanded = ExpandPrintTemplate(text, values);
    RecordingCanvas canvas;
    Rect used = RenderRtfToCanvas(canvas, {0, 0, 300, 100}, expanded, true, 96);
    if (used.bottom < used.top)
        abort();
    return 0;
}
