// Help: the topics of the help contexts, where the documentation of a topic is, and the maker's web pages.
#include "app/HelpTopics.h"

#include "documents/CommandIds.h"
#include "platform/Utf.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace ondrix::konfa {

namespace {

struct HelpTopicRow {
    uint32_t resourceId;
    uint32_t contextId;
    const char* topic;
};

// Dialogs and frames (0x20000 + id), then message boxes (0x30000 + message id).
// clang-format off
constexpr HelpTopicRow kHelpTopics[] = {
    {29, 0x2001D, "IDR_HintPopup"},
    {158, 0x2009E, "index"},
    {160, 0x200A0, "index"},
    {161, 0x200A1, "IDR_FilePopup"},
    {162, 0x200A2, "index"},
    {163, 0x200A3, "IDR_HEADERFOOTER_DROPDOWN"},
    {164, 0x200A4, "IDR_HEADERFOOTER_TOOLBAR"},
    {166, 0x200A6, "index"},
    {168, 0x200A8, "IDR_OPTIONS_TOOLBAR"},
    {169, 0x200A9, "index"},
    {170, 0x200AA, "IDR_TOOLBAR0"},
    {171, 0x200AB, "IDR_TOOLBAR1"},
    {172, 0x200AC, "IDR_TOOLBAR2"},
    {173, 0x200AD, "IDR_TOOLBAR3"},
    {174, 0x200AE, "IDR_TOOLBAR4"},
    {175, 0x200AF, "IDR_TOOLBAR5"},
    {176, 0x200B0, "IDR_TOOLBAR6"},
    {177, 0x200B1, "IDR_TOOLBAR7"},
    {178, 0x200B2, "IDR_TOOLBAR8"},
    {179, 0x200B3, "IDR_TOOLBAR9"},
    {180, 0x200B4, "dialog-customize-toolbar"},
    {38, 0x20026, "dialog-add-synchronization-link"},
    {39, 0x20027, "dialog-choose-synchronization-link-files"},
    {40, 0x20028, "dialog-add-synchronization-link-by-offset"},
    {41, 0x20029, "dialog-options-text-comparisons"},
    {42, 0x2002A, "dialog-options-application"},
    {43, 0x2002B, "dialog-merge-to-common-ancestor"},
    {44, 0x2002C, "binary-comparison-controls"},
    {45, 0x2002D, "dialog-edit-bookmark-comment"},
    {47, 0x2002F, "dialog-comparison-statistics"},
    {48, 0x20030, "dialog-copy-files-and-folders"},
    {49, 0x20031, "dialog-copy-files-and-folders-progress"},
    {50, 0x20032, "dialog-crash-report"},
    {51, 0x20033, "dialog-options-application-display"},
    {52, 0x20034, "dialog-options-text-comparisons-expressions-edit"},
    {53, 0x20035, "dialog-options-file-comparisons-file-types-edit"},
    {54, 0x20036, "dialog-options-text-comparisons-editing"},
    {55, 0x20037, "dialog-options-folder-comparisons-filters-edit"},
    {57, 0x20039, "dialog-options-text-comparisons-expressions"},
    {58, 0x2003A, "dialog-options-text-comparisons-display"},
    {59, 0x2003B, "dialog-options-file-comparisons-file-types"},
    {60, 0x2003C, "dialog-find"},
    {61, 0x2003D, "dialog-options-folder-comparisons"},
    {62, 0x2003E, "dialog-options-folder-comparisons-display"},
    {63, 0x2003F, "dialog-options-folder-comparisons-fonts-and-colours"},
    {64, 0x20040, "dialog-options-file-comparisons-fonts-and-colours"},
    {65, 0x20041, "dialog-go-to-line"},
    {66, 0x20042, "dialog-go-to-offset"},
    {67, 0x20043, "IDD_Comparisons_Printing"},
    {68, 0x20044, "dialog-options-file-comparisons-printing"},
    {69, 0x20045, "dialog-options-folder-comparisons-printing"},
    {70, 0x20046, "dialog-choose-character-encoding"},
    {71, 0x20047, "dialog-options-folder-comparisons-launch-behaviour"},
    {72, 0x20048, "dialog-options-file-comparisons"},
    {73, 0x20049, "dialog-options-folder-comparisons-filters-new"},
    {74, 0x2004A, "dialog-open-file-from-url"},
    {75, 0x2004B, "IDD_OpenFileWithEncoding"},
    {76, 0x2004C, "dialog-open-folder-from-url"},
    {77, 0x2004D, "IDD_Options"},
    {78, 0x2004E, "dialog-options-folder-comparisons-filters"},
    {79, 0x2004F, "dialog-print"},
    {82, 0x20052, "dialog-replace"},
    {83, 0x20053, "IDD_ReportingDetails"},
    {84, 0x20054, "creating-a-file-comparison-report"},
    {85, 0x20055, "creating-a-folder-comparison-report"},
    {86, 0x20056, "creating-a-folder-comparison-report"},
    {87, 0x20057, "creating-a-file-comparison-report"},
    {88, 0x20058, "creating-a-file-comparison-report"},
    {89, 0x20059, "creating-a-file-comparison-report"},
    {90, 0x2005A, "dialog-file-comparison-report-progress"},
    {91, 0x2005B, "dialog-folder-comparison-report-progress"},
    {92, 0x2005C, "dialog-run-external-program"},
    {93, 0x2005D, "dialog-save-modified-files"},
    {94, 0x2005E, "dialog-save-as"},
    {95, 0x2005F, "dialog-save-file-to-url"},
    {96, 0x20060, "dialog-save-merged-file"},
    {97, 0x20061, "dialog-folder-comparison-row-selection"},
    {99, 0x20063, "IDD_TechnicalInformation"},
    {100, 0x20064, "dialog-konfa-overview"},
    {101, 0x20065, "IDD_UploadProgress"},
    {102, 0x20066, "dialog-visibility-filters"},
    {103, 0x20067, "dialog-manage-windows"},
    {705, 0x202C1, "dialog-options-ftp"},
    {706, 0x202C2, "dialog-image-comparison-controls"},
    {709, 0x202C5, "dialog-about"},
    {752, 0x202F0, "dialog-options-application-credentials"},
    {754, 0x202F2, "dialog-options-application-credentials-edit"},
    {766, 0x202FE, "dialog-versions"},
    {901, 0x20385, "dialog-file-comparison-limit-reached"},
    {905, 0x20389, "dialog-options-text-comparisons-syntax-highlighting"},
    {911, 0x2038F, "dialog-options-text-comparisons-syntax-highlighting-generic"},
    {913, 0x20391, "dialog-options-folder-comparisons-method"},
    {953, 0x203B9, "dialog-options-text-comparisons-encoding"},
    {957, 0x203BD, "IDD_EditHint"},
    {958, 0x203BE, "IDD_EditOffsetHint"},
    {960, 0x203C0, "dialog-options-text-comparisons-line-pairing"},
    {962, 0x203C2, "dialog-options-text-comparisons-line-pairing-edit"},
    {965, 0x203C5, "dialog-options-text-comparisons-line-pairing-advanced"},
    {113, 0x30071, "dialog-cannot-copy-original-to-backup"},
    {114, 0x30072, "dialog-cannot-initialize-ole2"},
    {115, 0x30073, "dialog-cannot-backup-file"},
    {116, 0x30074, "dialog-cannot-open-clipboard"},
    {117, 0x30075, "dialog-cannot-show-online-help"},
    {118, 0x30076, "dialog-update-check-error"},
    {119, 0x30077, "dialog-common-controls-require-update"},
    {120, 0x30078, "dialog-common-ancestor-read-only"},
    {121, 0x30079, "dialog-automatic-merge-conflicts-detected"},
    {122, 0x3007A, "dialog-automatic-merge-conflicts-detected"},
    {123, 0x3007B, "dialog-cannot-make-file-writable"},
    {124, 0x3007C, "dialog-file-modified-externally"},
    {125, 0x3007D, "dialog-two-files-modified-externally"},
    {126, 0x3007E, "dialog-three-files-modified-externally"},
    {127, 0x3007F, "dialog-file-is-read-only"},
    {128, 0x30080, "dialog-cannot-traverse-folder"},
    {129, 0x30081, "dialog-folder-not-found"},
    {131, 0x30083, "dialog-large-file-comparison-warning"},
    {132, 0x30084, "dialog-low-battery"},
    {134, 0x30086, "dialog-out-of-memory"},
    {136, 0x30088, "dialog-confirm-close-main-window"},
    {139, 0x3008B, "dialog-cannot-update-registry"},
    {140, 0x3008C, "dialog-confirm-replace-existing-file"},
    {141, 0x3008D, "dialog-confirm-replace-existing-read-only-file"},
    {142, 0x3008E, "dialog-confirm-replace-folder-with-file"},
    {143, 0x3008F, "dialog-confirm-replace-target-read-only-file"},
    {144, 0x30090, "dialog-cannot-create-report"},
    {145, 0x30091, "dialog-save-merge-log"},
    {146, 0x30092, "dialog-cannot-query-printer-page-orientation"},
    {147, 0x30093, "dialog-confirm-save-over-read-only"},
    {148, 0x30094, "dialog-cannot-scan-folder"},
    {149, 0x30095, "dialog-filter-name-already-exists"},
    {151, 0x30097, "dialog-cannot-set-printer-page-orientation"},
    {152, 0x30098, "dialog-search-text-not-found"},
    {153, 0x30099, "dialog-ui-language-change-takes-effect-on-restart"},
    {154, 0x3009A, "dialog-confirm-use-of-saved-options"},
    {155, 0x3009B, "dialog-cannot-delete-during-folder-comparison"},
    {156, 0x3009C, "dialog-platform-requirements"},
    {157, 0x3009D, "dialog-platform-requirements"},
    {167, 0x300A7, "dialog-confirm-history-lists-reset"},
    {724, 0x302D4, "dialog-file-contains-unresolved-conflicts"},
    {725, 0x302D5, "dialog-file-contains-unresolved-conflict"},
    {733, 0x302DD, "dialog-confirm-options-reset"},
    {768, 0x30300, "dialog-allow-copy-without-encryption"},
    {771, 0x30303, "dialog-cannot-launch-elevated-setup"},
    {772, 0x30304, "dialog-elevated-setup-failed"},
    {776, 0x30308, "IDP_HexEntry"},
    {785, 0x30311, "IDP_GdiplusRequired"},
    {912, 0x30390, "dialog-duplicate-syntax-highlighting-extension"},
    {919, 0x30397, "IDP_CantLoadImageResources"},
    {920, 0x30398, "IDP_OutOfMemoryPrompt"},
};
// clang-format on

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
    for (const HelpTopicRow& row : kHelpTopics)
        if (row.contextId == contextId)
            return row.topic;
    return nullptr;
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
