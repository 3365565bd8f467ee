// Feeds arbitrary bytes as the statistics document of the statistics window. The page is empty, the
// transformed document or the error page; it is one an HTML parser reads and it holds no script, no event
// handler and nothing fetched, whatever the document carries, its error texts included.

#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "reports/HtmlReport.h"
#include "reports/fuzz/PageChecks.h"
#include "settings/SettingDefaults.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace ondrix::konfa;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string document =
        ondrix::platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string page = ondrix::platform::Utf16ToUtf8(RenderStatisticsHtml(document));
    if (page.empty())
        return 0;
    htmlDocPtr parsed = htmlReadMemory(page.data(), static_cast<int>(page.size()), "statistics.html", "UTF-8",
                                       HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (!parsed)
        abort();
    fuzz::CheckNode(xmlDocGetRootElement(parsed));
    xmlFreeDoc(parsed);
    return 0;
}
