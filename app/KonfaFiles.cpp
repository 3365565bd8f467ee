// The program's own files opened by name.
#include "app/KonfaFiles.h"

#include "foundation/TextHelpers.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "settings/OptionsFile.h"
#include "settings/SettingIds.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cmath>
#include <memory>

namespace ondrix::konfa {

namespace {

// Sorts paths by their ending into the kinds of file the program opens itself, reads the XML
// comparison lists and settles which loaded settings may replace the user's. For a list, one XPath
// query finds the comparisons and NodeText then reads the parts of each through the same context.
// A loaded table goes through KeepOwnProgramSettings before SettingsTablesEqual, so that values
// which are put back anyway do not count as differences.
bool EndsWithNoCase(const std::u16string& text, std::u16string_view ending) {
    // The length test has to come first: with a path shorter than the ending the subtraction would
    // wrap and substr would throw. For "a.cmp7" and ".cmp7" the text from position 6 - 5 = 1 is
    // compared.
    return text.size() >= ending.size() &&
           base::EqualsNoCase(text.substr(text.size() - ending.size()), std::u16string(ending));
}

struct XmlDocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct XPathContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

// The text of the first node the expression selects below the node; empty when there is none.
std::u16string NodeText(xmlXPathContext* context, xmlNode* node, const char* expression) {
    // The expressions start with "./", so the shared context must point at this node before each
    // evaluation.
    context->node = node;
    std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), context));
    // A failed evaluation gives null and an empty match can leave nodesetval null; both are ruled
    // out before nodeTab is indexed.
    if (!result || result->type != XPATH_NODESET || result->nodesetval == nullptr ||
        result->nodesetval->nodeNr == 0)
        return {};
    xmlChar* content = xmlNodeGetContent(result->nodesetval->nodeTab[0]);
    if (content == nullptr)
        return {};
    std::u16string text = platform::Utf8ToUtf16(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

} // namespace

KonfaFileKind KindOfKonfaFile(const std::u16string& path) {
    for (std::u16string_view ending : {u".Comparison7", u".KonfaOptions7", u".cmp7", u".kop7"})
        if (EndsWithNoCase(path, ending))
            return KonfaFileKind::ByteStream;
    if (EndsWithNoCase(path, u".lobrekcomparison"))
        return KonfaFileKind::ComparisonList;
    return KonfaFileKind::None;
}

std::vector<ComparisonListEntry> ReadComparisonList(const std::u16string& path) {
    std::vector<ComparisonListEntry> entries;
    // The context and the result set refer to the document; declared after it, they are freed
    // before it on every return.
    std::unique_ptr<xmlDoc, XmlDocumentFree> document(
        xmlReadFile(platform::Utf16ToUtf8(path).c_str(), nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!document)
        return entries;
    std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(document.get()));
    // XPath 1.0 has no default namespace, so the elements are found only through a registered
    // prefix, whatever prefix the file itself uses.
    if (!context || xmlXPathRegisterNs(context.get(), reinterpret_cast<const xmlChar*>("qv"),
                                       reinterpret_cast<const xmlChar*>(kComparisonListNamespace)) != 0)
        return entries;
    std::unique_ptr<xmlXPathObject, XPathObjectFree> comparisons(xmlXPathEvalExpression(
        reinterpret_cast<const xmlChar*>("//qv:comparisons/qv:comparison"), context.get()));
    if (!comparisons || comparisons->type != XPATH_NODESET || comparisons->nodesetval == nullptr)
        return entries;
    for (int i = 0; i < comparisons->nodesetval->nodeNr; ++i) {
        xmlNode* node = comparisons->nodesetval->nodeTab[i];
        ComparisonListEntry entry;
        entry.leftTitle = NodeText(context.get(), node, "./qv:leftTitle/text()");
        entry.rightTitle = NodeText(context.get(), node, "./qv:rightTitle/text()");
        entry.leftLocation = NodeText(context.get(), node, "./qv:leftLocation/text()");
        entry.rightLocation = NodeText(context.get(), node, "./qv:rightLocation/text()");
        entries.push_back(std::move(entry));
    }
    return entries;
}

void KeepOwnProgramSettings(CKonfaConfig& loaded, const CKonfaConfig& current) {
    loaded.strings[stringsetting::kFirewallPassword] = current.strings[stringsetting::kFirewallPassword];
    for (int i = 0; i < kStringSettingCount; ++i)
        if (NamesProgramsToRun(i))
            loaded.strings[i] = current.strings[i];
    // The only long value that is kept; the other longs and all doubles stay as loaded.
    loaded.longs[longsetting::kMergingEnabled] = current.longs[longsetting::kMergingEnabled];
}

bool SettingsTablesEqual(const CKonfaConfig& a, const CKonfaConfig& b) {
    if (a.longs != b.longs || a.strings != b.strings)
        return false;
    // The doubles are compared one by one because of NaN: a table that holds one differs even from
    // itself.
    for (int i = 0; i < kDoubleSettingCount; ++i)
        if (std::isnan(a.doubles[i]) || std::isnan(b.doubles[i]) || a.doubles[i] != b.doubles[i])
            return false;
    return true;
}

} // namespace ondrix::konfa
