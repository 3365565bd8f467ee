// Help: the topics of the help contexts, the installed documentation tried in order, and https only.
#include "app/HelpTopics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace ondrix::konfa;

namespace {

// The upper part of an id counts as much as the number added to it: 103 has a topic on 0x20000 and
// none on 0x30000. With 0x8000 added the id is 0x28067, which finds nothing either, so a lookup
// that masked off the upper bits would fail here.
TEST(HelpTopics, ContextsFindTheirTopicsAndCommandsHaveNone) {
    struct Case {
        uint32_t context;
        const char* topic; // null: none
    };
    const Case cases[] = {
        {0x20000 + 103, "dialog-manage-windows"},
        {0x20000 + 65, "dialog-go-to-line"},
        {0x20000 + 166, "index"},
        {0x20000 + 709, "dialog-about"},
        {0x30000 + 136, "dialog-confirm-close-main-window"},
        {0x30000 + 920, "IDP_OutOfMemoryPrompt"},
        {0x20000 + 100, "dialog-konfa-overview"},
        {0x20000 + 901, "dialog-file-comparison-limit-reached"},
        {0x20000 + 170, "IDR_TOOLBAR0"},
        {0x20000 + 104, nullptr},
        {0x30000 + 103, nullptr},
        {0x10000 + 33124, nullptr},
        {0x20000 + 0x8000 + 103, nullptr},
        {0, nullptr},
    };
    for (const Case& c : cases) {
        const char* found = FindHelpTopic(c.context);
        if (c.topic == nullptr)
            EXPECT_EQ(found, nullptr) << std::hex << c.context;
        else
            EXPECT_STREQ(found, c.topic) << std::hex << c.context;
    }
}

TEST(HelpTopics, TheUserInterfaceLanguageComesFirstThenEnglishThenNone) {
    const std::string release = "Konfa2018.4988-Linux-Documentation";
    // One folder is exhausted before the next is tried. 2057 is already English, so the English
    // fallback is not listed a second time: two folders with two names each make four candidates.
    auto english = DocumentationCandidates({"/a", "/b"}, "index", 2057);
    ASSERT_EQ(english.size(), 4u);
    EXPECT_EQ(english[0], "/a/ondrix/" + release + "/index.en.html");
    EXPECT_EQ(english[1], "/a/ondrix/" + release + "/index.html");
    EXPECT_EQ(english[2], "/b/ondrix/" + release + "/index.en.html");
    // The language ending is appended to the page name as it stands, even when that name already
    // ends in .html. Japanese gives three names for one folder: its own, the English one and the
    // one without a language.
    auto japanese = DocumentationCandidates({"/a"}, "command-line.html", 0x0411);
    ASSERT_EQ(japanese.size(), 3u);
    EXPECT_EQ(japanese[0], "/a/ondrix/" + release + "/command-line.html.jp.html");
    EXPECT_EQ(japanese[1], "/a/ondrix/" + release + "/command-line.html.en.html");
    EXPECT_EQ(japanese[2], "/a/ondrix/" + release + "/command-line.html.html");
}

TEST(HelpTopics, OnlinePagesAreAlwaysHttps) {
    // A null base and an empty one both mean the built-in address. A given base replaces it up to
    // the last slash, gets the https scheme when it has none, and its own trailing slash is not
    // doubled.
    EXPECT_EQ(OnlineDocumentationAddress("index", nullptr),
              u"https://www.ondrix.com/url/konfa/windows/2018.4988/index");
    EXPECT_EQ(OnlineDocumentationAddress("index", ""),
              u"https://www.ondrix.com/url/konfa/windows/2018.4988/index");
    EXPECT_EQ(OnlineDocumentationAddress("dialog-find", "docs.example.org/konfa"),
              u"https://docs.example.org/konfa/dialog-find");
    // A plain-http address in the environment is never asked for unencrypted.
    EXPECT_EQ(OnlineDocumentationAddress("index", "http://docs.example.org/konfa/"),
              u"https://docs.example.org/konfa/index");
    // rfind with start position 0 can match at the very beginning alone, so this is a test for the
    // prefix.
    for (WebPage page : {WebPage::MakerHome, WebPage::ProductOverview, WebPage::Download})
        EXPECT_EQ(WebPageAddress(page).rfind(u"https://", 0), 0u);
    EXPECT_EQ(WebPageAddress(WebPage::ProductOverview), u"https://www.ondrix.com/url/konfa/overview.uri");
    EXPECT_EQ(WebPageAddress(WebPage::Download), u"https://www.ondrix.com/url/konfa/download.uri");
}

TEST(HelpTopics, AnInstalledPageWinsOverTheOnlineOne) {
    // The process id keeps two runs at the same time out of each other's folder.
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("konfa-help-" + std::to_string(getpid()));
    std::filesystem::path folder = root / "ondrix" / "Konfa2018.4988-Linux-Documentation";
    std::filesystem::create_directories(folder);
    // The value is copied into a string because the pointer from getenv may no longer hold after
    // setenv.
    std::string saved = std::getenv("XDG_DATA_DIRS") != nullptr ? std::getenv("XDG_DATA_DIRS") : "";
    // The first entry does not exist, so the search has to pass over it and go on to the second.
    setenv("XDG_DATA_DIRS", ("/nonexistent:" + root.string()).c_str(), 1);
    unsetenv("OXN_DOCUMENTATION_PATH");
    // The folder exists but holds no page yet, so the online address is the answer. The files are
    // then added from the weakest candidate to the strongest, and each one has to change the
    // result.
    EXPECT_EQ(DocumentationTarget("index", 2057),
              u"https://www.ondrix.com/url/konfa/windows/2018.4988/index");
    // The temporary stream is closed at the end of this statement, so the page is on disk before
    // the next lookup.
    std::ofstream(folder / "index.html") << "<html></html>";
    EXPECT_EQ(DocumentationTarget("index", 2057), u"" + std::u16string((folder / "index.html").u16string()));
    std::ofstream(folder / "index.en.html") << "<html></html>";
    EXPECT_EQ(DocumentationTarget("index", 2057), std::u16string((folder / "index.en.html").u16string()))
        << "the English page before the one without a language";
    if (saved.empty())
        unsetenv("XDG_DATA_DIRS");
    else
        setenv("XDG_DATA_DIRS", saved.c_str(), 1);
    std::filesystem::remove_all(root);
}

} // namespace
