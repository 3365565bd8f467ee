// What a report page must never hold, checked by the fuzzers of the report pages.
#pragma once

#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// What a report page must never hold, whatever the document it was made from carries: elements that run
// code or fetch something, event handlers and addresses, and style text that fetches. A fuzzer aborts on
// any of them.

namespace ondrix::konfa::fuzz {

inline bool Has(std::string_view text, std::string_view part) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < part.size() && lower(text[i + k]) == part[k]) {
            ++k;
        }
        if (k == part.size()) {
            return true;
        }
    }
    return false;
}

// Elements that run code or fetch something, attributes that do, and style text that fetches.
inline void CheckNode(xmlNode* node) {
    static const char* const kElements[] = {"script", "iframe", "frame", "object", "embed",  "img", "link",
                                            "base",   "form",   "video", "audio",  "source", "svg", "math"};
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            const char* name = reinterpret_cast<const char*>(node->name);
            for (const char* element : kElements) {
                if (std::strcmp(name, element) == 0) {
                    abort();
                }
            }
            for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
                const std::string_view attributeName(reinterpret_cast<const char*>(attribute->name));
                xmlChar* content = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
                const std::string value = content ? reinterpret_cast<const char*>(content) : "";
                xmlFree(content);
                if (Has(attributeName.substr(0, 2), "on") || attributeName == "src" ||
                    attributeName == "href" || attributeName == "srcset" || attributeName == "action") {
                    abort();
                }
                // The serialiser's own content-type element is the only one that may speak to the browser.
                if (attributeName == "http-equiv" && !(value.size() == 12 && Has(value, "content-type"))) {
                    abort();
                }
                if (attributeName == "style" && (Has(value, "url(") || Has(value, "@import"))) {
                    abort();
                }
            }
            if (std::strcmp(name, "style") == 0) {
                xmlChar* text = xmlNodeGetContent(node);
                const std::string_view css = text ? reinterpret_cast<const char*>(text) : "";
                const bool fetches = Has(css, "url(") || Has(css, "@import") || Has(css, "image-set(") ||
                                     Has(css, "<") || Has(css, "\\");
                xmlFree(text);
                if (fetches) {
                    abort();
                }
            }
        }
        CheckNode(node->children);
    }
}

} // namespace ondrix::konfa::fuzz
