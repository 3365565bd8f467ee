// Help: the topics of the help contexts, where the documentation of a topic is, and the maker's web pages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A help context is 0x20000 + a dialog or frame id, 0x30000 + a message id, or 0x10000 + a command id
// (which has bit 15 set and has no topic). The documentation is installed under a data folder of the
// desktop (XDG_DATA_DIRS) in a folder named for the release; without it the page comes from the maker's
// web site. Every address handed on is https: a page is opened by xdg-open as one argument, never through
// a shell.

namespace ondrix::konfa {

// The release the documentation belongs to.
inline constexpr int kDocumentationYear = 2018;
inline constexpr int kDocumentationBuild = 4988;

// The topic of a help context; null for a context without one (and for every command's).
const char* FindHelpTopic(uint32_t contextId);

// The files that may hold the topic, in the order they are tried: the page in the user-interface language
// (Japanese only for now), then in English, then without a language, in each data folder in turn.
std::vector<std::filesystem::path>
DocumentationCandidates(const std::vector<std::filesystem::path>& dataFolders, const std::string& topic,
                        uint32_t uiLanguage);

// The data folders of the desktop: XDG_DATA_DIRS, else /usr/local/share and /usr/share.
std::vector<std::filesystem::path> DesktopDataFolders();

// The online page of the topic: under the documentation address the environment names (always https,
// whatever scheme it gave), else on the maker's web site.
std::u16string OnlineDocumentationAddress(const std::string& topic, const char* documentationPath);

// The maker's web pages the Help menu opens.
enum class WebPage { MakerHome, ProductOverview, Download };
std::u16string WebPageAddress(WebPage page);

// The documentation topic a Help menu command opens; null for other commands.
const char* HelpCommandTopic(uint32_t commandId);

// Where a topic opens: the first installed file, else the online page.
std::u16string DocumentationTarget(const std::string& topic, uint32_t uiLanguage);

} // namespace ondrix::konfa
