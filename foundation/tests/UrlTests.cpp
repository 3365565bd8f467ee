// URL texts: their parts, building them and keeping passwords out of what is shown.
#include "foundation/Url.h"

#include "foundation/Exceptions.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace ondrix::base;
using konfa::testing::ScopedLocalFileSystem;
using ondrix::platform::Utf16ToUtf8;
using ondrix::platform::Utf8ToUtf16;

namespace {

std::string Narrow(const std::u16string& text) {
    return Utf16ToUtf8(text);
}

class UrlTest : public ::testing::Test {
protected:
    UrlTest() {
        m_fs->RegisterPluginScheme(u"ftp", u"/");
        m_fs->RegisterPluginScheme(u"vault", u"\\|");
        // The archive file system as it registers itself: both slashes separate inner paths.
        m_fs->RegisterPluginScheme(u"archive", u"\\/");
    }

    ScopedLocalFileSystem m_fs;
};

} // namespace

TEST_F(UrlTest, SplitsAtTheLastSeparatorOfTheUrlsFileSystem) {
    struct Case {
        std::u16string url;
        std::u16string folder;
        std::u16string name;
    } cases[] = {
        {u"/dir/file.txt", u"/dir/", u"file.txt"},
        {u"file.txt", u"", u"file.txt"},
        {u"/dir/", u"/dir/", u""},
        {u"/", u"/", u""},
        {u"", u"", u""},
        {u"/dir/back\\slash.txt", u"/dir/", u"back\\slash.txt"}, // a backslash is part of a Linux name
        {u"c:file", u"", u"c:file"},                             // no drives: ':' is an ordinary character
        {u"ftp://host/dir/file", u"ftp://host/dir/", u"file"},
        {u"ftp://host/dir/", u"ftp://host/dir/", u""},
        {u"ftp:file", u"ftp:", u"file"}, // a plug-in URL also splits at ':'
        {u"FTP:file", u"FTP:", u"file"},
        {u"vault:box|a\\b/c", u"vault:box|a\\", u"b/c"}, // the plug-in's own separators
        {u"vault:b/c", u"vault:", u"b/c"},
        {u"archive:(/x/a.zip)dir/file.txt", u"archive:(/x/a.zip)dir/", u"file.txt"},
        {u"archive:(/x/a.zip)dir\\file.txt", u"archive:(/x/a.zip)dir\\", u"file.txt"},
        {u"ARCHIVE:(/x/a.zip)/file.txt", u"ARCHIVE:(/x/a.zip)/", u"file.txt"},
        // The outer URL's separators never split: the archive's root is the folder.
        {u"archive:(/x/a.zip)file.txt", u"archive:(/x/a.zip)", u"file.txt"},
        {u"archive:(/x/a.zip)", u"archive:(/x/a.zip)", u""},
        {u"archive:(/x/a.zip", u"archive:(/x/", u"a.zip"}, // no root without its ')'
    };
    for (const auto& c : cases) {
        std::u16string folder = u"old";
        std::u16string name = u"old";
        SplitUrl(c.url, folder, name);
        EXPECT_EQ(folder, c.folder) << Narrow(c.url);
        EXPECT_EQ(name, c.name) << Narrow(c.url);
    }
}

TEST_F(UrlTest, SplitMayWriteIntoItsOwnArgument) {
    std::u16string url = u"/dir/file.txt";
    std::u16string name;
    SplitUrl(url, url, name);
    EXPECT_EQ(url, u"/dir/");
    EXPECT_EQ(name, u"file.txt");
    url = u"/dir/file.txt";
    std::u16string folder;
    SplitUrl(url, folder, url);
    EXPECT_EQ(folder, u"/dir/");
    EXPECT_EQ(url, u"file.txt");
}

TEST_F(UrlTest, BaseNameAndLastSeparator) {
    struct Case {
        std::u16string url;
        size_t lastSeparator;
        std::u16string baseName;
    } cases[] = {
        {u"/dir/file.txt", 4, u"file.txt"},
        {u"file.txt", std::u16string::npos, u""},
        {u"", std::u16string::npos, u""},
        {u"/dir/", 4, u""},
        {u"ftp:file", std::u16string::npos, u""}, // only splitting stops at ':'
        {u"ftp://h/f", 7, u"f"},
        {u"archive:(/x/a.zip)in/f", 20, u"f"},
        {u"archive:(/x/a.zip)f", std::u16string::npos, u"f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Url::FindLastSeparator(c.url), c.lastSeparator) << Narrow(c.url);
        EXPECT_EQ(GetUrlBaseName(c.url), c.baseName) << Narrow(c.url);
    }
}

TEST_F(UrlTest, EnsuresATrailingSeparator) {
    struct Case {
        std::u16string url;
        std::u16string expected;
    } cases[] = {
        {u"", u""},
        {u"/dir", u"/dir/"},
        {u"/dir/", u"/dir/"},
        {u"/dir\\", u"/dir\\/"},
        {u"ftp://host/dir", u"ftp://host/dir/"},
        {u"ftp:", u"ftp:"},
        {u"vault:box", u"vault:box\\"}, // the first of the plug-in's separators
        {u"vault:box|", u"vault:box|"},
        {u"archive:(/x/a.zip)", u"archive:(/x/a.zip)\\"},
    };
    for (const auto& c : cases) {
        std::u16string url = c.url;
        Url::EnsureTrailingSeparator(url);
        EXPECT_EQ(url, c.expected) << Narrow(c.url);
    }
}

TEST_F(UrlTest, NormalisesLocalPaths) {
    struct Case {
        std::u16string url;
        std::u16string expected;
    } cases[] = {
        {u"", u""},
        {u"/dir//", u"/dir/"},
        {u"/dir///", u"/dir/"},
        {u"/dir/", u"/dir/"},
        {u"/dir", u"/dir"},
        {u"///", u"/"},
        {u"//server/share//", u"//server/share/"}, // no server paths on Linux: "//" stays as it is
        {u"/dir\\\\", u"/dir\\\\"},
        {u"ftp://host/dir//", u"ftp://host/dir//"}, // plug-in URLs are left alone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeLocalPath(c.url), c.expected) << Narrow(c.url);
    }
}

TEST_F(UrlTest, TellsArchiveAndPluginUrlsFromLocalPaths) {
    struct Case {
        std::u16string url;
        bool archiveOrPlugin;
    } cases[] = {
        {u"/dir/file", false},
        {u"file", false},
        {u"", false},
        {u"ftp://host/x", true},
        {u"Ftp://host/x", true},
        {u"http://host/x", false}, // not registered
        {u"archive:(/a.zip)x", true},
        {u"ARCHIVE:(/a.zip)", true},
        {u"archive", false},
        {u"/archive:(/a.zip)x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsArchiveOrPluginUrl(c.url), c.archiveOrPlugin) << Narrow(c.url);
    }
}

TEST_F(UrlTest, ProbesFolders) {
    konfa::testing::TempDir dir;
    std::u16string root = Utf8ToUtf16(dir.Path().string());
    dir.Write("sub/file.txt", "x");

    EXPECT_TRUE(CanBindFolder(root + u"/sub"));
    EXPECT_FALSE(CanBindFolder(root + u"/sub/file.txt"));
    EXPECT_FALSE(CanBindFolder(root + u"/missing"));
    EXPECT_FALSE(CanBindFolder(u""));
    EXPECT_FALSE(CanBindFolder(u"ftp://host/dir"));
    EXPECT_EQ(ProbeFolderUrl(root + u"/sub"), S_OK);
    EXPECT_EQ(ProbeFolderUrl(root + u"/missing"), S_FALSE);
    EXPECT_EQ(ProbeFolderUrl(root + u"/sub/file.txt"), S_FALSE);

    std::u16string folder;
    std::u16string name = u"old";
    GetExistingFolder(root + u"/sub", folder, name);
    EXPECT_EQ(folder, root + u"/sub");
    EXPECT_EQ(name, u"");
    GetExistingFolder(root + u"/sub/file.txt", folder, name);
    EXPECT_EQ(folder, root + u"/sub/");
    EXPECT_EQ(name, u"file.txt");
    GetExistingFolder(root + u"/sub/new.txt", folder, name);
    EXPECT_EQ(folder, root + u"/sub/");
    EXPECT_EQ(name, u"new.txt");
}

TEST_F(UrlTest, ComparablePathFallsBackToTheUrl) {
    EXPECT_EQ(GetComparablePathForJob(u""), u"");
    EXPECT_EQ(GetComparablePathForJob(u"/dir/file"), u"/dir/file");
}

namespace {

// A registry whose comparable names fail in a chosen way.
class FailingNames : public konfa::testing::LocalFileSystemFake {
public:
    explicit FailingNames(int how) : m_how(how) {}
    void GetComparableNames(const std::u16string& url, std::u16string& fullPath,
                            std::u16string& name) override {
        if (m_how == 0) {
            throw FileException(0x80070005u, url, u"denied");
        }
        if (m_how == 1) {
            throw Win32Exception(0x80004005u);
        }
        if (m_how == 2) {
            throw std::runtime_error("not a file-system failure");
        }
        fullPath = u"/Comparable" + url;
        name = u"x";
    }

private:
    int m_how;
};

} // namespace

TEST(UrlServices, ComparablePathPassesOnlyNonWin32Failures) {
    for (int how : {0, 1, 2, 3}) {
        SetVirtualFileSystemRegistry(std::make_shared<FailingNames>(how));
        if (how == 2) {
            EXPECT_THROW(GetComparablePathForJob(u"/a"), std::runtime_error);
        } else {
            EXPECT_EQ(GetComparablePathForJob(u"/a"), how == 3 ? u"/Comparable/a" : u"/a");
        }
    }
    SetVirtualFileSystemRegistry(nullptr);
}

TEST(UrlServices, NeedAnInstalledRegistry) {
    SetVirtualFileSystemRegistry(nullptr);
    std::u16string folder;
    std::u16string name;
    EXPECT_THROW(SplitUrl(u"/a/b", folder, name), Win32Exception);
    EXPECT_THROW(Url::FindLastSeparator(u"/a"), Win32Exception);
    // Texts that need no file system still work.
    SplitUrl(u"", folder, name);
    EXPECT_EQ(Url::FindLastSeparator(u""), std::u16string::npos);
    std::u16string empty;
    Url::EnsureTrailingSeparator(empty);
    EXPECT_EQ(empty, u"");
    EXPECT_TRUE(IsArchiveOrPluginUrl(u"archive:(/a)b"));
    EXPECT_FALSE(CanBindFolder(u"/"));
}

TEST(StripUrlPassword, RemovesEveryPasswordAndNothingElse) {
    struct Case {
        std::u16string url;
        std::u16string stripped;
    } cases[] = {
        {u"ftp://user:secret@host/dir/file.txt", u"ftp://user@host/dir/file.txt"},
        {u"ftp://user@host/file", u"ftp://user@host/file"},
        {u"sftp://user:p%40ss:w@host:2222/a", u"sftp://user@host:2222/a"},
        {u"ftp://host:21/a@b.txt", u"ftp://host:21/a@b.txt"},
        {u"/home/user/a:b@c.txt", u"/home/user/a:b@c.txt"},
        {u"", u""},
        {u"ftp://u:p@h", u"ftp://u@h"},
        {u"arc://ftp://u:p@h/x.zip/inner.txt", u"arc://ftp://u@h/x.zip/inner.txt"},
        {u"http://h/?q=a:b@c", u"http://h/?q=a:b@c"},
        // A password may hold "@" and ":": the last "@" before the path ends it.
        {u"ftp://joe:p@ss:w@host/f", u"ftp://joe@host/f"},
        // Nested: an archive inside a server file, in both spellings, and two levels deep.
        {u"arc://ftp://joe:pw@host/x.zip/inner.txt", u"arc://ftp://joe@host/x.zip/inner.txt"},
        {u"archive:(ftp://joe:pw@host/x.zip)inner.txt", u"archive:(ftp://joe@host/x.zip)inner.txt"},
        {u"archive:(archive:(sftp://a:b@h:22/o.zip)in.tar)f.txt",
         u"archive:(archive:(sftp://a@h:22/o.zip)in.tar)f.txt"},
        {u"zip://ftp://u:p@h1/a.zip/ftp://v:q@h2/b", u"zip://ftp://u@h1/a.zip/ftp://v@h2/b"},
        // URLs inside a message: white space and quotes end them, the rest of the text stays.
        {u"Cannot open ftp://host. Reason: user@example", u"Cannot open ftp://host. Reason: user@example"},
        {u"Can't find \"ftp://u:pw@h\" (user: a@b)", u"Can't find \"ftp://u@h\" (user: a@b)"},
        {u"Failed: ftp://u:pw@h\nftp://v:pw2@g/x", u"Failed: ftp://u@h\nftp://v@g/x"},
        {u"ftp://user@host:21/dir", u"ftp://user@host:21/dir"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ondrix::base::StripUrlPassword(c.url), c.stripped);
    }
}

TEST(StripUrlCredentials, RemovesUserAndPasswordFromEveryUrlOfAText) {
    struct Case {
        std::u16string text;
        std::u16string expected;
    } cases[] = {
        {u"ftp://user:pass@host/dir", u"ftp://host/dir"},
        {u"ftp://user@host", u"ftp://host"},
        {u"ftp://host/dir@x", u"ftp://host/dir@x"},
        {u"Failed: \"ftp://a:b@h/x\" and sftp://c:d@e:22/y.", u"Failed: \"ftp://h/x\" and sftp://e:22/y."},
        {u"archive:(ftp://u:p@h/a.zip)in/x", u"archive:(ftp://h/a.zip)in/x"},
        {u"/home/user@host/file", u"/home/user@host/file"},
        {u"ftp://p@ss:w@rd@host/", u"ftp://host/"},
        {u"", u""},
        {u"x://", u"x://"},
        {u"arc://ftp://joe:pw@host/x.zip/inner.txt", u"arc://ftp://host/x.zip/inner.txt"},
        {u"Cannot open ftp://host. Reason: user@example", u"Cannot open ftp://host. Reason: user@example"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ondrix::base::StripUrlCredentials(c.text), c.expected);
    }
}
