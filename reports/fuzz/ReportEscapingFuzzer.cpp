// Hostile line texts through the report escaping: whatever the UTF-16 units, the escaped text inside an
// element and inside an attribute value must make a document that an XML parser reads, and the block
// copy into UTF-8 must keep every character whole.

#include "foundation/CharacterEncoding.h"
#include "platform/Utf.h"
#include "reports/ReportWriters.h"
#include "reports/ReportWriting.h"

#include <libxml/parser.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace ondrix::konfa;

class MemoryWriter : public ReportFileWriter_MHT {
public:
    MemoryWriter() : ReportFileWriter_MHT(u"unused", u"text/plain", u"") {}
    void Write(const void* bytes, size_t count) override {
        data.append(static_cast<const char*>(bytes), count);
    }
    std::string data;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    std::u16string document = u"<kf:r xmlns:kf=\"";
    document += ReportNamespaceUri;
    document += u"\" a=\"" + EscapeXmlText(text, XmlEscapes::Attribute) + u"\"><kf:t>";
    document += EscapeXmlText(text, XmlEscapes::Text) + u"</kf:t><kf:l>";
    document += EscapeXmlText(text, XmlEscapes::LineText) + u"</kf:l></kf:r>";

    // Through the report's own copy into UTF-8: no unit may be lost or substituted.
    MemoryWriter writer;
    CopyWithLineEndings(document, 2, writer, *GetEncoding(65001, false), false);
    if (writer.data != ondrix::platform::Utf16ToUtf8(document)) {
        std::abort();
    }
    xmlDocPtr parsed = xmlReadMemory(writer.data.data(), static_cast<int>(writer.data.size()), "fuzz.xml",
                                     "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!parsed) {
        std::abort();
    }
    xmlFreeDoc(parsed);
    return 0;
}
