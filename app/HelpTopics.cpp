// Help: the topics of the help contexts, where the documentation of a topic is, and the maker's web pages.
#include "app/HelpTopics.h"

#include "documents/CommandIds.h"
#include "platform/Utf.h"
#include "ui/framework/ResourceSymbolTable.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace ondrix::konfa {

namespace {

constexpr uint32_t kJapanese = 17;
constexpr std::u16string_view kMakerSite = u"https://www.ondrix.com/";

std::string ReleaseFolder() {
    return "Konfa" + std::to_string(kDocumentationYear) + "." + std::to_string(kDocumentationBuild) +
           "-Linux-Documentation";
}

} // namespace

const char* FindHelpTopic(uint32_t contextId) {
    // A command's context has bit 15 set: commands have no topics of their own.
    if ((contextId & 0x8000u) != 0)
        return nullptr;
    // The program's symbol table holds the topics under the contexts of dialogs, frames and prompts.
    if (contextId < 0x20000u || contextId >= 0x40000u)
        return nullptr;
    const ResourceSymbol* row = FindResourceSymbolByHelpContext(static_cast<int32_t>(contextId));
    return row != nullptr ? row->name : nullptr;
}

std::vector<std::filesystem::path>
DocumentationCandidates(const std::vector<std::filesystem::path>& dataFolders, const std::string& topic,
                        uint32_t uiLanguage) {
    std::vector<std::string> languages;
    // The primary language of the language id (its low ten bits): 1041 is Japanese.
    if ((uiLanguage & 0x3FFu) == kJapanese)
        languages.push_back("jp.");
    languages.push_back("en.");
    languages.push_back("");
    // "index" becomes index.en.html; "command-line.html" becomes command-line.html.en.html, as the
    // installed pages are named.
    std::vector<std::filesystem::path> candidates;
    for (const auto& folder : dataFolders)
        for (const auto& language : languages)
            candidates.push_back(folder / "ondrix" / ReleaseFolder() / (topic + "." + language + "html"));
    return candidates;
}

std::vector<std::filesystem::path> DesktopDataFolders() {
    std::vector<std::filesystem::path> folders;
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list = dirs != nullptr && *dirs != 0 ? dirs : "/usr/local/share:/usr/share";
    while (!list.empty()) {
        size_t colon = list.find(':');
        std::string_view folder = list.substr(0, colon);
        if (!folder.empty() && folder.front() == '/')
            folders.emplace_back(folder);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    return folders;
}

std::u16string OnlineDocumentationAddress(const std::string& topic, const char* documentationPath) {
    if (documentationPath != nullptr && *documentationPath != 0) {
        // The variable names a host and path; whatever scheme it carries, the page is asked for over TLS.
        std::string_view path = documentationPath;
        for (std::string_view scheme : {"https://", "http://"})
            if (path.substr(0, scheme.size()) == scheme)
                path.remove_prefix(scheme.size());
        while (!path.empty() && path.back() == '/')
            path.remove_suffix(1);
        return u"https://" + platform::Utf8ToUtf16(std::string(path) + "/" + topic);
    }
    return std::u16string(kMakerSite) + u"url/konfa/windows/" +
           platform::Utf8ToUtf16(std::to_string(kDocumentationYear) + "." +
                                 std::to_string(kDocumentationBuild) + "/" + topic);
}

std::u16string WebPageAddress(WebPage page) {
    switch (page) {
    case WebPage::MakerHome:
        return std::u16string(kMakerSite);
    case WebPage::ProductOverview:
        return std::u16string(kMakerSite) + u"url/konfa/overview.uri";
    case WebPage::Download:
        return std::u16string(kMakerSite) + u"url/konfa/download.uri";
    }
    return std::u16string(kMakerSite);
}

const char* HelpCommandTopic(uint32_t commandId) {
    switch (static_cast<int>(commandId)) {
    case ID_HELP_TOPICS:
    case ID_HELP_USING:
        return "index";
    case ID_HELP_COMMANDLINEREFERENCE:
        return "command-line.html";
    case ID_HELP_FREQUENTLYASKEDQUESTIONS:
        return "frequently-asked-questions.html";
    case ID_HELP_VCSCMINTEGRATION:
        return "integrating-with-other-applications.html";
    case ID_HELP_AUTOMATIONAPIREFERENCE:
        return "automation_api_introduction.html";
    default:
        return nullptr;
    }
}

std::u16string DocumentationTarget(const std::string& topic, uint32_t uiLanguage) {
    std::error_code error;
    for (const auto& candidate : DocumentationCandidates(DesktopDataFolders(), topic, uiLanguage))
        if (std::filesystem::is_regular_file(candidate, error))
            return platform::Utf8ToUtf16(candidate.string());
    return OnlineDocumentationAddress(topic, std::getenv("OXN_DOCUMENTATION_PATH"));
}

} // namespace ondrix::konfa
