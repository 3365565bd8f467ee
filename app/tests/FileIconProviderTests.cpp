// The application's file icons from the desktop's icon theme, fetched by the icon thread, for real files.
#include "app/FileIconProvider.h"

#include "engine/SettingIds.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "tests/support/TempDir.h"
#include "ui/framework/GlobalResources.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace ondrix::konfa {
namespace {

namespace fs = std::filesystem;

// The icon names `gio info` reports for the path, in its order.
std::vector<std::string> GioIconNames(const fs::path& path) {
    std::string command = "gio info -a standard::icon '" + path.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string output;
    char buffer[512];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    pclose(pipe);
    const std::string label = "standard::icon: ";
    size_t at = output.find(label);
    if (at == std::string::npos)
        return {};
    std::string list = output.substr(at + label.size());
    list = list.substr(0, list.find('\n'));
    std::vector<std::string> names;
    std::stringstream stream(list);
    for (std::string name; std::getline(stream, name, ',');) {
        while (!name.empty() && name.front() == ' ')
            name.erase(name.begin());
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

struct IconFiles {
    ::konfa::testing::TempDir dir;
    fs::path png, pdf, c, otherC, folder, link, script;
    IconFiles() {
        png = dir.Path() / "picture.png";
        wxImage image(8, 8);
        image.SetRGB(wxRect(0, 0, 8, 8), 200, 40, 40);
        EXPECT_TRUE(image.SaveFile(png.string(), wxBITMAP_TYPE_PNG));
        pdf = dir.Path() / "paper.pdf";
        std::ofstream(pdf)
            << "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
        c = dir.Path() / "main.c";
        std::ofstream(c) << "int main(void) { return 0; }\n";
        otherC = dir.Path() / "other.c";
        std::ofstream(otherC) << "int other(void) { return 1; }\n";
        folder = dir.Path() / "sub";
        fs::create_directory(folder);
        link = dir.Path() / "link-to-main";
        fs::create_symlink(c, link);
        script = dir.Path() / "build-it";
        std::ofstream(script) << "#!/bin/sh\necho built\n";
    }
};

std::u16string U16(const fs::path& path) {
    return platform::Utf8ToUtf16(path.string());
}

// Pumps events until the condition holds; the thread's work is what is waited for, the limit is only a
// guard against a hang.
bool WaitFor(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        wxTheApp->Yield(true);
        std::this_thread::yield();
    }
    return true;
}

struct ProviderFixture : ::testing::Test {
    CKonfaConfig config;
    IconFiles files;
    void SetUp() override {
        if (!GetGlobalResources())
            SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
    }
    CFileIconProvider::PluginIcons Plugins(std::shared_ptr<IconInfo> given = nullptr) {
        CFileIconProvider::PluginIcons plugins;
        plugins.isPluginLocation = [](const std::u16string& location) {
            return location.rfind(u"fake:", 0) == 0;
        };
        plugins.pluginIcon = [given](const std::u16string&, bool, bool, int) { return given; };
        return plugins;
    }
};

TEST_F(ProviderFixture, LocalItemsAreNamedAsTheDesktopNamesThem) {
    struct Case {
        fs::path path;
        bool folder;
    } cases[] = {{files.png, false},   {files.pdf, false},  {files.c, false},
                 {files.folder, true}, {files.link, false}, {files.script, false}};
    for (const Case& c : cases) {
        std::vector<std::string> gio = GioIconNames(c.path);
        ASSERT_FALSE(gio.empty()) << c.path;
        EXPECT_EQ(DesktopIconNames(U16(c.path), c.folder, false), gio) << c.path;
    }
    std::vector<std::string> open = DesktopIconNames(U16(files.folder), true, true);
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(open.front(), "folder-open") << "the open form is asked for first";
}

TEST_F(ProviderFixture, TheFirstPaintIsGenericAndTheThreadStoresTheThemesIcon) {
    const int side = 16;
    CFileIconProvider provider(config, side, Plugins());
    ASSERT_TRUE(provider.StartThread());
    const std::string theme = CurrentIconThemeName();
    struct Case {
        fs::path path;
        uint32_t attributes;
    } cases[] = {{files.png, 0x20},
                 {files.pdf, 0x20},
                 {files.c, 0x20},
                 {files.folder, kAttributeFolder},
                 {files.link, 0x20}};
    for (const Case& c : cases) {
        FileIcon first = provider.GetCachedFileIcon(U16(c.path), c.attributes, false);
        EXPECT_TRUE(first.IsGeneric()) << c.path;
        EXPECT_EQ(first.genericIndex, c.attributes == kAttributeFolder ? 0 : 2);
    }
    ASSERT_TRUE(WaitFor([&] {
        for (const Case& c : cases)
            if (!provider.IsFileIconStored(U16(c.path), false))
                return false;
        return true;
    })) << "the icon thread stored every icon";
    for (const Case& c : cases) {
        FileIcon later = provider.GetCachedFileIcon(U16(c.path), c.attributes, false);
        ASSERT_FALSE(later.IsGeneric()) << c.path;
        std::shared_ptr<IconInfo> expected = ThemeIcon(GioIconNames(c.path), side, theme);
        ASSERT_NE(expected, nullptr) << c.path << ": the theme has none of gio's names";
        EXPECT_EQ(later.info->GetCompressed(), expected->GetCompressed()) << c.path;
        EXPECT_NE(later.info->GetCompressed(),
                  provider.GetDefaultIconInfo(c.attributes, false)->GetCompressed())
            << c.path << " has its own icon, not the generic one";
    }
    // A link to the C file shows the C file's icon, and another C file shares the image.
    EXPECT_EQ(provider.GetFileIcon(U16(files.link), 0x20, false),
              provider.GetFileIcon(U16(files.c), 0x20, false));
    EXPECT_EQ(provider.GetFileIcon(U16(files.otherC), 0x20, false),
              provider.GetFileIcon(U16(files.c), 0x20, false));
    EXPECT_LT(provider.GetStore().GetImageCount(), provider.GetStore().GetKeyCount());
}

TEST_F(ProviderFixture, FilesWhoseNameTellsTheirTypeAreNotOpened) {
    // A name with a known type gives the type's icon without a look at the file: the same names gio
    // reports for a real file of the type, even for a file that is not there, or is empty (gio says
    // "empty file" for those).
    const fs::path missing = files.dir.Path() / "gone" / "inside.png";
    const fs::path empty = files.dir.Path() / "empty.c";
    std::ofstream(empty).close();
    struct Case {
        fs::path path;
        fs::path sameTypeAs;
    } cases[] = {{missing, files.png}, {empty, files.c}, {files.pdf, files.pdf}};
    for (const Case& c : cases) {
        std::vector<std::string> gio = GioIconNames(c.sameTypeAs);
        ASSERT_FALSE(gio.empty()) << c.sameTypeAs;
        EXPECT_EQ(TypeIconNamesFromName(U16(c.path)), gio) << c.path;
    }
    // Names that match no type are left to the file itself.
    for (const fs::path& path : {files.script, files.link, files.dir.Path() / "trailing."})
        EXPECT_TRUE(TypeIconNamesFromName(U16(path)).empty()) << path;
    EXPECT_TRUE(TypeIconNamesFromName(U16(files.dir.Path()) + u"/").empty());

    CFileIconProvider provider(config, 16, Plugins());
    EXPECT_EQ(provider.GetFileIcon(U16(empty), 0x20, false), provider.GetFileIcon(U16(files.c), 0x20, false))
        << "an empty C file shows the C icon";
    EXPECT_EQ(provider.GetFileIcon(U16(files.script), 0x20, false)->GetCompressed(),
              ThemeIcon(GioIconNames(files.script), 16, CurrentIconThemeName())->GetCompressed())
        << "a script without a telling name is typed by its content, as the desktop types it";
}

TEST_F(ProviderFixture, PluginItemsAskThePluginAndOtherwiseGetTheGenericIcon) {
    CFileIconProvider silent(config, 16, Plugins());
    std::shared_ptr<IconInfo> file = silent.GetFileIcon(u"fake:/archive/item.c", 0x20, false);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetCompressed(), silent.GetDefaultIconInfo(0x20, false)->GetCompressed());
    std::shared_ptr<IconInfo> folder = silent.GetFileIcon(u"fake:/archive/dir", kAttributeFolder, true);
    EXPECT_EQ(folder->GetCompressed(), silent.GetDefaultIconInfo(kAttributeFolder, true)->GetCompressed());

    std::vector<uint8_t> pixels(16 * 16 * 4, 77);
    auto own = IconInfo::Create(16, 16, pixels.data(), true);
    CFileIconProvider answering(config, 16, Plugins(own));
    EXPECT_EQ(answering.GetFileIcon(u"fake:/archive/item.c", 0x20, false)->GetCompressed(),
              own->GetCompressed());
}

// A plug-in's image list of pictures of one colour each, side pixels square.
struct PluginList {
    std::vector<uint8_t> pixels;
    IconImageList list{};
    PluginList(int side, std::vector<std::array<uint8_t, 4>> colours) {
        for (const auto& colour : colours)
            for (int i = 0; i < side * side; ++i)
                pixels.insert(pixels.end(), colour.begin(), colour.end());
        list = {sizeof(IconImageList), static_cast<int32_t>(colours.size()), side, side, pixels.data()};
    }
};

// The first pixel of an icon as red, green, blue, alpha.
std::array<int, 4> FirstPixel(const std::shared_ptr<IconInfo>& icon) {
    wxImage image = icon->MakeImage();
    return {image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0),
            image.HasAlpha() ? image.GetAlpha(0, 0) : 255};
}

TEST(PluginImageList, ThePictureOfTheIndexIsTakenAndSizedToTheIcons) {
    PluginList three(16, {{200, 0, 0, 255}, {0, 150, 0, 128}, {0, 0, 100, 255}});
    std::shared_ptr<IconInfo> second = IconFromPluginImageList(&three.list, 1, 16);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FirstPixel(second), (std::array<int, 4>{0, 150, 0, 128})) << "alpha is kept";
    ASSERT_NE(IconFromPluginImageList(&three.list, 2, 16), nullptr);
    EXPECT_EQ(FirstPixel(IconFromPluginImageList(&three.list, 2, 16)), (std::array<int, 4>{0, 0, 100, 255}));
    // Pictures of another size are scaled to the windows' icon size.
    PluginList large(48, {{10, 20, 30, 255}});
    std::shared_ptr<IconInfo> scaled = IconFromPluginImageList(&large.list, 0, 32);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->MakeImage().GetWidth(), 32);
    EXPECT_EQ(scaled->MakeImage().GetHeight(), 32);
    EXPECT_EQ(FirstPixel(scaled), (std::array<int, 4>{10, 20, 30, 255}));
}

TEST(PluginImageList, AMissingOrMalformedListOrIndexGivesNoIcon) {
    PluginList two(16, {{1, 2, 3, 255}, {4, 5, 6, 255}});
    auto with = [&](auto change) {
        IconImageList list = two.list;
        change(list);
        return list;
    };
    const IconImageList cases[] = {
        with([](IconImageList& l) { l.size = sizeof(IconImageList) - 1; }),
        with([](IconImageList& l) { l.pixels = nullptr; }),
        with([](IconImageList& l) { l.width = 0; }),
        with([](IconImageList& l) { l.height = 257; }),
        with([](IconImageList& l) { l.count = 0; }),
    };
    for (const IconImageList& list : cases)
        EXPECT_EQ(IconFromPluginImageList(&list, 0, 16), nullptr);
    EXPECT_EQ(IconFromPluginImageList(nullptr, 0, 16), nullptr);
    EXPECT_EQ(IconFromPluginImageList(&two.list, 2, 16), nullptr) << "past the last picture";
    EXPECT_EQ(IconFromPluginImageList(&two.list, -1, 16), nullptr);
    EXPECT_NE(IconFromPluginImageList(&two.list, 1, 16), nullptr);
}

TEST_F(ProviderFixture, SimpleIconsAreGenericAndNothingIsFetched) {
    config.longs[longsetting::kSimpleFilesystemIcons] = 1;
    CFileIconProvider provider(config, 16, Plugins());
    ASSERT_TRUE(provider.StartThread());
    EXPECT_EQ(provider.GetCachedFileIcon(U16(files.c), 0x20, false).genericIndex, 2);
    EXPECT_EQ(provider.GetCachedFileIcon(U16(files.folder), kAttributeFolder, true).genericIndex, 1);
    EXPECT_EQ(provider.GetCachedFileIcon(U16(files.folder), kAttributeFolder, false).genericIndex, 0);
    EXPECT_EQ(provider.GetQueuedRequestCount(), 0u);
    EXPECT_EQ(provider.GetFileIcon(U16(files.c), 0x20, false), provider.GetDefaultIconInfo(0x20, false));
    EXPECT_EQ(provider.GetStore().GetKeyCount(), 0u);
}

TEST_F(ProviderFixture, AThemeSwitchForgetsEveryIconAndFetchesFromTheNewTheme) {
    CFileIconProvider provider(config, 16, Plugins());
    std::shared_ptr<IconInfo> before = provider.GetFileIcon(U16(files.c), 0x20, false);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(provider.GetStore().GetKeyCount(), 1u);
    provider.OnThemeChanged("hicolor");
    EXPECT_EQ(provider.GetStore().GetKeyCount(), 0u);
    EXPECT_EQ(provider.GetStore().GetImageCount(), 0u);
    std::shared_ptr<IconInfo> after = provider.GetFileIcon(U16(files.c), 0x20, false);
    ASSERT_NE(after, nullptr);
    std::shared_ptr<IconInfo> fromTheme = ThemeIcon(GioIconNames(files.c), 16, "hicolor");
    EXPECT_EQ(after->GetCompressed(),
              (fromTheme ? fromTheme : provider.GetDefaultIconInfo(0x20, false))->GetCompressed());
}

} // namespace
} // namespace ondrix::konfa
