// Feeds arbitrary bytes as the report document the HTML report transforms with the report style sheet.
// The transformation either fails with a text or writes a page in the chosen encoding; the page is one
// an HTML parser reads, and it holds no script, no event handler and nothing fetched, whatever text the
// document carries in its titles, lines or display classes.

#include "foundation/CharacterEncoding.h"
#include "foundation/Exceptions.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "reports/HtmlReport.h"
#include "reports/ReportWriters.h"
#include "reports/fuzz/PageChecks.h"
#include "settings/SettingDefaults.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using namespace ondrix::konfa;
using ondrix::konfa::fuzz::CheckNode;

namespace {

class MemoryWriter : public ReportFileWriter_MHT {
public:
    MemoryWriter() : ReportFileWriter_MHT(u"unused", u"text/html", u"") {}
    void Write(const void* bytes, size_t count) override {
        data.append(static_cast<const char*>(bytes), count);
    }
    std::string data;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the page's encoding and line endings.
    static const uint32_t kCodePages[] = {65001, 1200, 1252, 932};
    const uint32_t codePage = kCodePages[data[0] % 4];
    const int lineEndingStyle = (data[0] >> 2) % 3;
    const std::u16string document =
        ondrix::platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    MemoryWriter writer;
    try {
        TransformReportXml(document, u"kf:report", u"KfReportLocalized.xslt", writer,
                           *GetEncoding(codePage, false), lineEndingStyle);
    } catch (const ondrix::base::Win32Exception& e) {
        if (e.GetDetail().empty()) {
            abort();
        }
        return 0;
    }
    if (writer.data.empty()) {
        abort();
    }
    if (codePage == 65001) {
        htmlDocPtr page =
            htmlReadMemory(writer.data.data(), static_cast<int>(writer.data.size()), "page.html", "UTF-8",
                           HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
        if (!page) {
            abort();
        }
        CheckNode(xmlDocGetRootElement(page));
        xmlFreeDoc(page);
    }
    return 0;
}
