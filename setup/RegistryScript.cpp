// The registry script engine: XML scripts of RegistryKey and RegistryValue elements written to the store.
#include "setup/RegistryScript.h"

#include "platform/Utf.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <memory>

namespace ondrix::setup {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

namespace {

// Turns XML scripts into registry keys and values. ProcessRegistryScript parses each script
// through ProcessScript, which starts at the children of every Include element; ProcessRegistryKey
// and ProcessChildren then call each other down the tree, passing on the root and the path built
// so far. Every key and value ends in WriteRegistryItem, which picks the hive, replaces tokens and
// writes the data. Failures travel as ComException to the nearest level that can go on, where
// Report records them in the engine's shared result. The writes are made under one batch, which is
// committed after the last script.
struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct XPathContextDeleter {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectDeleter {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

// The class declares its element parameters as plain pointers, so its header needs no libxml
// types; they become nodes again here.
const xmlNode* AsNode(const void* node) {
    return static_cast<const xmlNode*>(node);
}

// The type is tested first because the children of an element also include text and comment nodes,
// such as the white space between tags.
bool IsNamed(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The attribute's text, or false when the element has no such attribute.
bool Attribute(const xmlNode* element, const char* name, std::u16string& text) {
    xmlAttr* attribute = xmlHasProp(element, reinterpret_cast<const xmlChar*>(name));
    if (!attribute) {
        return false;
    }
    // libxml returns an allocated copy that has to be released with xmlFree. An attribute that is
    // present but empty still yields true with an empty text, which callers tell apart from a
    // missing one.
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
    text = value ? Utf8ToUtf16(reinterpret_cast<const char*>(value)) : std::u16string();
    xmlFree(value);
    return true;
}

// The fallback serves only a missing attribute: Root="" does not inherit the parent's root but
// replaces it with an empty one, which WriteRegistryItem rejects.
std::u16string AttributeOr(const xmlNode* element, const char* name, std::u16string fallback) {
    std::u16string text;
    return Attribute(element, name, text) ? text : fallback;
}

// The number as the C library's wide-string conversion to a 32-bit long reads it in base 10: leading
// white space, a sign, digits up to the first other character (none: 0), clamped to the 32-bit range.
int32_t ReadDecimal(const std::u16string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || (text[at] >= u'\t' && text[at] <= u'\r'))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    int64_t value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        value = value * 10 + (text[at] - u'0');
        // The value is held at 2147483648, one above the largest positive result, so that any
        // number of further digits can't overflow the 64-bit sum and the lowest negative number
        // still fits.
        if (value > int64_t{INT32_MAX} + 1) {
            value = int64_t{INT32_MAX} + 1;
        }
    }
    // With the value held at 2147483648, "-2147483648" gives INT32_MIN and "2147483648" gives
    // INT32_MAX; "-12abc" stops at the letter and gives -12.
    if (negative) {
        return value > INT32_MAX ? INT32_MIN : static_cast<int32_t>(-value);
    }
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Splits "key\name" at its last '\'; a path without one is the key with its default value.
void SplitItemPath(const std::u16string& itemPath, std::u16string& key, std::u16string& name) {
    size_t slash = itemPath.rfind(u'\\');
    if (slash == std::u16string::npos) {
        key = itemPath;
        name.clear();
        return;
    }
    // "A\B\" splits into the key "A\B" and an empty name, which is how a path ending in a
    // backslash reaches the key's default value.
    key = itemPath.substr(0, slash);
    name = itemPath.substr(slash + 1);
}

bool SetRegistryValue(HKEY root, const std::u16string& itemPath, DWORD type, const uint8_t* data,
                      DWORD size) {
    std::u16string keyPath;
    std::u16string name;
    SplitItemPath(itemPath, keyPath, name);
    HKEY key = nullptr;
    if (RegCreateKeyEx(root, keyPath.c_str(), 0, u"", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The result is kept until the key is closed, so the handle is released whether or not the
    // value was written.
    bool written = RegSetValueEx(key, name.c_str(), 0, type, data, size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

// The size counts bytes and includes the terminating zero: "ab" is stored as 6 bytes.
bool SetRegistryString(HKEY root, const std::u16string& itemPath, const std::u16string& text) {
    return SetRegistryValue(root, itemPath, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

bool SetRegistryDword(HKEY root, const std::u16string& itemPath, uint32_t number) {
    uint8_t bytes[4];
    // The number is laid out with its lowest byte first whatever the machine's own order: 258
    // becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(number >> (8 * i));
    }
    return SetRegistryValue(root, itemPath, REG_DWORD, bytes, sizeof bytes);
}

// "HKCR(0x0000000080000002)": the root text and the handle as a pointer conversion prints it.
std::u16string RootDescription(const std::u16string& rootText, HKEY root) {
    // The text takes 20 characters, 16 of them digits, and its terminator, so 32 bytes are enough.
    char handle[32];
    std::snprintf(handle, sizeof handle, "(0x%016" PRIXPTR ")", reinterpret_cast<uintptr_t>(root));
    return rootText + Utf8ToUtf16(handle);
}

} // namespace

RegistryScriptEngine::RegistryScriptEngine(RegistryScriptRun run) : m_run(std::move(run)) {}

std::u16string RegistryScriptEngine::EnsureTrailingBackslash(std::u16string text) {
    // An empty text stays empty so that a top-level path does not begin with a backslash: nothing
    // plus "Key" becomes "Key\".
    if (!text.empty() && text.back() != u'\\') {
        text.push_back(u'\\');
    }
    return text;
}

std::u16string RegistryScriptEngine::SubstituteTokens(const std::u16string& text,
                                                      const std::u16string& targetFolder) {
    // At each position the tokens are tried in this order; what replaced a token is never scanned again.
    const std::array<std::pair<std::u16string_view, std::u16string_view>, 5> tokens{{
        {u"[TARGETDIR]", targetFolder},
        {u"[APPLICATIONFOLDER]", targetFolder},
        {u"&quot;", u"\""},
        {u"[\\[]", u"["},
        {u"[\\]]", u"]"},
    }};
    std::u16string result;
    result.reserve(text.size());
    std::u16string_view rest(text);
    while (!rest.empty()) {
        bool replaced = false;
        for (const auto& [token, replacement] : tokens) {
            // The first matching token wins and is cut from the front of the rest.
            // "[\[]TARGETDIR]" therefore yields "[" and then copies "TARGETDIR]" as it stands,
            // which is how a script writes a literal "[TARGETDIR]".
            if (rest.starts_with(token)) {
                result.append(replacement);
                rest.remove_prefix(token.size());
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            result.push_back(rest.front());
            rest.remove_prefix(1);
        }
    }
    return result;
}

void RegistryScriptEngine::Report(const ComException& error) {
    // A flag of its own marks the failure because the recorded code may be S_FALSE, which the
    // usual success test would let pass.
    if (!m_failed) {
        m_failed = true;
        m_result = error.code;
    }
    if (m_run.err) {
        char code[16];
        std::snprintf(code, sizeof code, "%08x", static_cast<uint32_t>(error.code));
        *m_run.err << "error: 0x" << code << ' ' << Utf16ToUtf8(error.message) << '\n';
        m_run.err->flush();
    }
}

HRESULT RegistryScriptEngine::ProcessRegistryScript(const std::vector<std::span<const uint8_t>>& scripts) {
    // Both fields start afresh, so a second run on the same engine does not inherit the first
    // run's failure.
    m_result = S_OK;
    m_failed = false;
    if (m_run.out) {
        *m_run.out << "Registering COM Objects and Interfaces..." << '\n';
    }
    // The whole run is stored in one write per hive; a store that fails is a failure of the run.
    platform::RegistryWriteBatch batch;
    for (const auto& script : scripts) {
        try {
            ProcessScript(script);
        } catch (const ComException& error) {
            Report(error);
            // Only failures of a whole script arrive here, as those of single elements are caught
            // further down; the remaining scripts are not run.
            break;
        }
    }
    // The commit also follows a run that failed, so the items written before and around the
    // failure are still stored. Its own error becomes the result only when nothing failed earlier.
    uint32_t stored = batch.Commit();
    if (stored != ERROR_SUCCESS) {
        Report({HRESULT_FROM_WIN32(stored), u"Can't store the registration in the registry"});
    }
    if (!m_failed && m_run.reportSuccess && m_run.out) {
        *m_run.out << "Success!" << '\n';
    }
    if (m_run.out) {
        m_run.out->flush();
    }
    return m_result;
}

void RegistryScriptEngine::ProcessScript(std::span<const uint8_t> bytes) {
    // Empty bytes stand for a script that is not there and get a code of their own, apart from one
    // that can't be parsed.
    if (bytes.empty()) {
        throw ComException{kScriptMissing, u"Unable to load Registry script"};
    }
    // No network, no entities replaced, no external DTD: a script is data, never a reference to more.
    std::unique_ptr<xmlDoc, DocumentDeleter> document(
        xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                      "script.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!document || !xmlDocGetRootElement(document.get())) {
        throw ComException{E_FAIL, u"Unable to load Registry script"};
    }
    std::unique_ptr<xmlXPathContext, XPathContextDeleter> context(xmlXPathNewContext(document.get()));
    if (!context) {
        throw ComException{E_OUTOFMEMORY, u"Can't select Registry nodes in XML Document"};
    }
    // The selected nodes point into the document. The three owners are released in reverse order
    // of declaration, so the document outlives both the context and the selection.
    std::unique_ptr<xmlXPathObject, XPathObjectDeleter> selected(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//Include/*"), context.get()));
    if (!selected) {
        throw ComException{E_FAIL, u"Can't select Registry nodes in XML Document"};
    }
    xmlNodeSet* nodes = selected->nodesetval;
    // A script without matching elements may have no node set at all; it then writes nothing and
    // is no failure.
    int count = nodes ? nodes->nodeNr : 0;
    for (int i = 0; i < count; ++i) {
        const xmlNode* node = nodes->nodeTab[i];
        if (IsNamed(node, "RegistryKey")) {
            // Nothing is inherited at this level, so an element directly below Include has to name
            // its own Root. Keys nested deeper are not in this selection and are reached through
            // ProcessChildren.
            ProcessRegistryKey(node, {}, {});
        } else if (IsNamed(node, "RegistryValue")) {
            ProcessRegistryValue(node, {}, {});
        }
    }
}

void RegistryScriptEngine::ProcessChildren(const void* parent, const std::u16string& root,
                                           const std::u16string& keyPath) {
    for (const xmlNode* child = AsNode(parent)->children; child; child = child->next) {
        if (IsNamed(child, "RegistryKey")) {
            ProcessRegistryKey(child, root, keyPath);
        } else if (IsNamed(child, "RegistryValue")) {
            ProcessRegistryValue(child, root, keyPath);
        }
    }
}

void RegistryScriptEngine::ProcessRegistryKey(const void* element, const std::u16string& inheritedRoot,
                                              const std::u16string& inheritedPath) {
    const xmlNode* node = AsNode(element);
    std::u16string root = AttributeOr(node, "Root", inheritedRoot);
    std::u16string key;
    if (!Attribute(node, "Key", key)) {
        // The element cannot be placed: it and its content are skipped, its siblings still written.
        Report({S_FALSE, u"Can't select node"});
        return;
    }
    // The inherited path "CLSID\" and the key "Sample" give "CLSID\Sample\"; the closing backslash
    // makes the write below address the key's default value.
    std::u16string path = EnsureTrailingBackslash(EnsureTrailingBackslash(inheritedPath) + key);
    try {
        // Every key gets its key and an empty default value, even when a value sets the default later.
        WriteRegistryItem(root, path, {}, u"string");
    } catch (const ComException& error) {
        // The key could not be written, so neither can anything below it.
        Report(error);
        return;
    }
    // Children are handled after their key, so a value without a name can replace the empty
    // default just written.
    ProcessChildren(element, root, path);
}

void RegistryScriptEngine::ProcessRegistryValue(const void* element, const std::u16string& inheritedRoot,
                                                const std::u16string& inheritedPath) {
    const xmlNode* node = AsNode(element);
    std::u16string root = AttributeOr(node, "Root", inheritedRoot);
    std::u16string path = inheritedPath;
    std::u16string text;
    if (Attribute(node, "Key", text)) {
        // The value's own key: its name goes below it.
        path = EnsureTrailingBackslash(EnsureTrailingBackslash(path) + text);
    }
    if (Attribute(node, "Name", text)) {
        // Without a Name the path keeps its closing backslash and the value becomes the key's
        // default. A Name that holds a backslash reaches one key deeper, since the path is split
        // at its last one.
        path += text;
    }
    std::u16string value = AttributeOr(node, "Value", {});
    std::u16string type = AttributeOr(node, "Type", u"string");
    try {
        WriteRegistryItem(root, path, value, type);
    } catch (const ComException& error) {
        // The failure ends here, so the siblings of this value are still written.
        Report(error);
    }
}

void RegistryScriptEngine::WriteRegistryItem(const std::u16string& rootText, std::u16string itemPath,
                                             const std::u16string& value, const std::u16string& type) {
    HKEY root = nullptr;
    if (rootText == u"HKCR") {
        // Classes are Software\Classes of the hive the run writes.
        root = m_run.perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        itemPath = u"Software\\Classes\\" + itemPath;
    } else if (rootText == u"HKMU") {
        root = m_run.perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    } else {
        throw ComException{E_UNEXPECTED, u"Unexpected Registry root key: " + rootText};
    }
    // Tokens are replaced in the value alone; the root, the path and the type are taken literally.
    std::u16string data = SubstituteTokens(value, m_run.targetFolder);
    if (type == u"integer") {
        int32_t number = ReadDecimal(data);
        // A negative number is stored as its 32-bit two's complement, so "-1" becomes 0xFFFFFFFF.
        if (!SetRegistryDword(root, itemPath, static_cast<uint32_t>(number))) {
            std::string digits = std::to_string(number);
            throw ComException{E_FAIL, u"Can't set REG_DWORD " + RootDescription(rootText, root) + u"\\" +
                                           itemPath + u"=" + Utf8ToUtf16(digits)};
        }
    } else if (type == u"string") {
        if (!SetRegistryString(root, itemPath, data)) {
            throw ComException{E_FAIL, u"Can't set REG_SZ " + RootDescription(rootText, root) + u"\\" +
                                           itemPath + u"=" + data};
        }
    } else {
        throw ComException{E_UNEXPECTED, u"Unexpected value type: " + type};
    }
}

} // namespace ondrix::setup
