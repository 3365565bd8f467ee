// Reading the plug-in list: sections and keys, byte-order marks, long lines and lists others could change.
#include "vfs/tests/VfsTestSupport.h"

#include <sys/stat.h>

using namespace konfa::testing;
using ondrix::konfa::VirtualFileSystemInfo;
using ondrix::konfa::VirtualFileSystemRegistry;

namespace {

class PluginListTest : public RegistryTest {};

std::u16string NameFor(VirtualFileSystemRegistry& registry, const std::u16string& url) {
    VirtualFileSystemInfo info;
    return registry.FindFileSystemInfo(url, info) ? info.name : u"<none>";
}

} // namespace

TEST_F(PluginListTest, SectionsAndKeys) {
    auto registry = Load("; comment\n"
                         "progid=Ignored.BeforeAnySection\n"
                         "[ FTP ]\r\n"
                         "  ProgID = Konfa7.FTPFS.1  \r\n"
                         "DESCRIPTION=File transfer\n"
                         "VersionsDescription = FTP history\n"
                         "autoregister=fsprovider.so\n"
                         "UrlSeparators=/\n"
                         "unknown=whatever\n"
                         "a line without equals\n"
                         "\n"
                         "[svn]\n"
                         "progid=First\n"
                         "progid=Konfa7.SVNFS.1\n"
                         "[nopid]\n"
                         "description=never registered\n"
                         "[broken\n"
                         "progid=Also.Never\n"
                         "[.]\n"
                         "progid=Konfa7.Win32VFS.1\n");
    auto all = registry->GetRegistrations();
    ASSERT_EQ(all.size(), 3u);
    VirtualFileSystemInfo ftp;
    ASSERT_TRUE(registry->FindFileSystemInfoByName(u"Ftp", ftp));
    EXPECT_EQ(ftp.name, u"ftp");
    EXPECT_EQ(ftp.progId, u"Konfa7.FTPFS.1");
    EXPECT_EQ(ftp.description, u"File transfer");
    EXPECT_EQ(ftp.versionsDescription, u"FTP history");
    EXPECT_EQ(ftp.pluginDll, u"fsprovider.so");
    EXPECT_EQ(ftp.urlSeparators, u"/");
    VirtualFileSystemInfo svn;
    ASSERT_TRUE(registry->FindFileSystemInfoByName(u"svn", svn));
    EXPECT_EQ(svn.progId, u"Konfa7.SVNFS.1");
    EXPECT_EQ(svn.urlSeparators, u"\\/");
    EXPECT_EQ(svn.description, u"");
    EXPECT_FALSE(registry->FindFileSystemInfoByName(u"nopid", svn));
    EXPECT_EQ(registry->GetRegistryRoot(), kTestRoot);
}

// A list saved by an editor that starts UTF-8 text with a byte-order mark reads like one without.
TEST_F(PluginListTest, AByteOrderMarkBeforeTheFirstSectionIsSkipped) {
    auto registry = Load("\xEF\xBB\xBF[.]\r\nprogid=Konfa7.Win32VFS.1\r\ndescription=Local\r\n"
                         "[ftp]\r\nprogid=Konfa7.FTPFS.1\r\n");
    EXPECT_EQ(registry->GetRegistrations().size(), 2u);
    VirtualFileSystemInfo local;
    ASSERT_TRUE(registry->FindFileSystemInfoByName(u".", local));
    EXPECT_EQ(local.progId, u"Konfa7.Win32VFS.1");
    EXPECT_EQ(local.description, u"Local");
    EXPECT_EQ(NameFor(*registry, u"/tmp/x"), u".");
    EXPECT_EQ(NameFor(*registry, u"ftp://host/x"), u"ftp");

    // The mark takes no room of the first line: a line of exactly 1023 characters still fits after it.
    std::string fits = "[" + std::string(1021, 'n') + "]\nprogid=Long\n[b]\nprogid=B\n";
    registry = Load("\xEF\xBB\xBF" + fits);
    EXPECT_TRUE(registry->FindFileSystemInfoByName(u"" + std::u16string(1021, u'n'), local));
    EXPECT_TRUE(registry->FindFileSystemInfoByName(u"b", local));

    // A mark alone, or a file shorter than one, leaves the built-in entry.
    for (const char* text : {"\xEF\xBB\xBF", "[a", "\xEF\xBB"}) {
        registry = Load(text);
        auto all = registry->GetRegistrations();
        ASSERT_EQ(all.size(), 1u) << text;
        EXPECT_EQ(all[0].name, u".");
    }
}

TEST_F(PluginListTest, LaterSectionOfTheSameNameReplacesTheEarlier) {
    auto registry = Load("[ftp]\nprogid=One\ndescription=first\n[FTP]\nprogid=Two\n");
    VirtualFileSystemInfo info;
    ASSERT_TRUE(registry->FindFileSystemInfoByName(u"ftp", info));
    EXPECT_EQ(info.progId, u"Two");
    EXPECT_EQ(info.description, u"");
    EXPECT_EQ(registry->GetRegistrations().size(), 1u);
}

TEST_F(PluginListTest, WithoutAValidSectionTheBuiltInEntryIsRegistered) {
    for (const char* text : {"", "; nothing\n", "[ftp]\ndescription=no progid\n", "progid=x\n"}) {
        auto registry = Load(text);
        auto all = registry->GetRegistrations();
        ASSERT_EQ(all.size(), 1u) << text;
        EXPECT_EQ(all[0].name, u".");
        EXPECT_EQ(all[0].progId, u"Konfa7.Win32VFS.1");
        EXPECT_EQ(all[0].description, u"Win32");
        EXPECT_EQ(all[0].urlSeparators, u"/");
    }
    VirtualFileSystemRegistry missing;
    missing.LoadPluginList((m_dir / "missing.ini").string(), kTestRoot);
    EXPECT_EQ(missing.GetRegistrations().size(), 1u);
}

TEST_F(PluginListTest, ALineTooLongEndsTheReadingKeepingWhatCameBefore) {
    std::string longLine = "description=" + std::string(1100, 'x') + "\n";
    auto registry = Load("[a]\nprogid=A\n[b]\nprogid=B\n" + longLine + "[c]\nprogid=C\n");
    // b is registered when the reading ends on its long line; c is never read.
    EXPECT_EQ(NameFor(*registry, u"a:x"), u"a");
    EXPECT_EQ(NameFor(*registry, u"b:x"), u"b");
    VirtualFileSystemInfo info;
    EXPECT_FALSE(registry->FindFileSystemInfoByName(u"c", info));
    // Exactly 1023 characters still fit the reader's buffer.
    std::string fits = "description=" + std::string(1023 - 12, 'y') + "\n";
    registry = Load("[a]\nprogid=A\n" + fits + "[c]\nprogid=C\n");
    ASSERT_TRUE(registry->FindFileSystemInfoByName(u"a", info));
    EXPECT_EQ(info.description.size(), 1023u - 12);
    EXPECT_TRUE(registry->FindFileSystemInfoByName(u"c", info));
}

TEST_F(PluginListTest, ListsOthersCouldHaveChangedAreNotRead) {
    std::string path = WriteList("[evil]\nprogid=Evil.Plugin.1\n");
    ::chmod(path.c_str(), 0666);
    VirtualFileSystemRegistry registry;
    registry.LoadPluginList(path, kTestRoot);
    VirtualFileSystemInfo info;
    EXPECT_FALSE(registry.FindFileSystemInfoByName(u"evil", info));
    EXPECT_TRUE(registry.FindFileSystemInfoByName(u".", info));

    // Nor is a relative path, which would name the current folder.
    VirtualFileSystemRegistry relative;
    std::filesystem::path old = std::filesystem::current_path();
    ::chmod(path.c_str(), 0644);
    std::filesystem::current_path(m_dir.Path());
    relative.LoadPluginList("vfsproviders.ini", kTestRoot);
    EXPECT_FALSE(relative.FindFileSystemInfoByName(u"evil", info));
    // The installed list is looked for in the installation's folders only.
    VirtualFileSystemRegistry installed;
    installed.LoadInstalledPluginList(kTestRoot);
    EXPECT_FALSE(installed.FindFileSystemInfoByName(u"evil", info));
    std::filesystem::current_path(old);
}

TEST_F(PluginListTest, SchemeLookup) {
    auto registry = Load("[ftp]\nprogid=Konfa7.FTPFS.1\n[.]\nprogid=Konfa7.Win32VFS.1\nurlseparators=/\n");
    struct Case {
        std::u16string url;
        std::u16string name;
        bool plugin;
    } cases[] = {
        {u"ftp://host/a", u"ftp", true},
        {u"FTP://host/a", u"ftp", true},
        {u"Ftp://host/a", u"ftp", true},
        {u"/home/user/a:b", u".", false},
        {u"relative/dir:x", u".", false},
        {u"C:\\x", u".", false},
        {u"archive:(/a.zip)x", u".", false},
        {u"sftp://host/a", u".", false},
        {u":x", u".", false},
        {u"", u".", false},
        {u"ftp:", u"ftp", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameFor(*registry, c.url), c.name);
        EXPECT_EQ(registry->IsPluginUrl(c.url), c.plugin);
        EXPECT_EQ(registry->IsPluginFileSystemUrl(c.url), c.plugin);
    }
}

TEST_F(PluginListTest, WithoutTheLocalEntryPlainPathsHaveNoFileSystem) {
    auto registry = Load("[ftp]\nprogid=Konfa7.FTPFS.1\n");
    EXPECT_EQ(NameFor(*registry, u"/home/a"), u"<none>");
    EXPECT_FALSE(registry->IsPluginUrl(u"/home/a"));
    try {
        registry->BindFile(u"/home/a", false, nullptr, 0);
        FAIL();
    } catch (const ondrix::base::FileException& e) {
        EXPECT_EQ(e.GetErrorCode(), static_cast<uint32_t>(REGDB_E_CLASSNOTREG));
        EXPECT_EQ(e.GetSubject(), u"/home/a");
        EXPECT_EQ(e.GetDetail(), u"No installed file system can open this location.");
    }
}

TEST_F(PluginListTest, UrlSeparators) {
    auto registry =
        Load("[ftp]\nprogid=F\nurlseparators=/\n[svn]\nprogid=S\n[odd]\nprogid=O\nurlseparators=|\n");
    struct Case {
        std::u16string url;
        std::u16string separators;
    } cases[] = {
        {u"ftp://h/a", u"/"},   {u"svn://h/a", u"\\/"},
        {u"odd:a|b", u"|"},     {u"unknown:a", u"/"}, // a scheme nobody registered: the default
        {u"/local/path", u"/"},                       // no "." entry: the default
    };
    for (const Case& c : cases) {
        EXPECT_EQ(registry->GetUrlSeparators(c.url), c.separators);
    }
    auto withLocal = Load("[.]\nprogid=L\nurlseparators=/#\n");
    EXPECT_EQ(withLocal->GetUrlSeparators(u"/local/path"), u"/#");
    EXPECT_EQ(withLocal->GetUrlSeparators(u"nobody:x"), u"/");
}

TEST_F(PluginListTest, SameFileSystem) {
    auto registry = Load("[ftp]\nprogid=F\n[ftp2]\nprogid=F\n[.]\nprogid=L\n");
    EXPECT_TRUE(registry->AreOnSameFileSystem({}));
    EXPECT_TRUE(registry->AreOnSameFileSystem({u"ftp://a/x", u"FTP://b/y"}));
    EXPECT_TRUE(registry->AreOnSameFileSystem({u"/a", u"relative", u"nobody:x"}));
    EXPECT_FALSE(registry->AreOnSameFileSystem({u"ftp://a/x", u"ftp2://a/x"}));
    EXPECT_FALSE(registry->AreOnSameFileSystem({u"/a", u"ftp://a/x"}));
}

TEST_F(PluginListTest, EnsureTrailingSeparator) {
    auto registry = Load("[ftp]\nprogid=F\nurlseparators=/"
                         "\n[odd]\nprogid=O\nurlseparators=|:\n[.]\nprogid=L\nurlseparators=/\n");
    struct Case {
        std::u16string url;
        std::u16string expected;
    } cases[] = {
        {u"", u""},
        {u"ftp://host", u"ftp://host/"},
        {u"ftp://host/dir/", u"ftp://host/dir/"},
        {u"/home/user", u"/home/user/"},
        {u"/", u"/"},
        {u"odd:", u"odd:"},
        {u"odd:a", u"odd:a|"},
        {u"/name\\", u"/name\\/"}, // a backslash is part of a local name
    };
    for (const Case& c : cases) {
        std::u16string url = c.url;
        registry->EnsureTrailingSeparator(url);
        EXPECT_EQ(url, c.expected);
    }
}
