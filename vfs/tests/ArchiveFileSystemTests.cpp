// Archives read as folders through the program's registry: every kind a free tool writes, every URL
// form, nested archives, damaged archives, awkward member names, refusals of every write, and the
// temporary copies of archives on other file systems. The archives are made here by the real tools.

#include "foundation/FileSystemItemInfo.h"
#include "foundation/StringIds.h"
#include "foundation/TemporaryFiles.h"
#include "settings/SettingIds.h"
#include "tests/support/RandomBytes.h"
#include "vfs/FileSystemHost.h"
#include "vfs/archive/ArchiveMessages.h"
#include "vfs/archive/ArchiveReaders.h"
#include "vfs/archive/ArchiveStreams.h"
#include "vfs/tests/ArchiveTestSupport.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>

using namespace konfa::testing;
using ondrix::base::FileException;
using ondrix::konfa::kFileSystemFlagArchiveRoot;
using ondrix::platform::Bstr;
using ondrix::platform::ComPtr;
namespace fs = std::filesystem;

namespace {

using ::konfa::testing::RandomBytes;

// How one kind of archive is made from the folder "src" (members first.txt, dir/b c.txt,
// dir/deeper/z.txt, big.bin): the archive's name and the commands, run in the test folder.
struct ArchiveKind {
    const char* name;
    std::vector<std::vector<std::string>> commands;
    // "compress" writes through a pipe: the tar made first is compressed into the archive.
    bool compressed = false;
    // Data is checked by checksums, so a corrupt member is always noticed.
    bool checksummed = true;
    // Members before a cut can be read (the listing is not kept at the end of the archive).
    bool readableBeforeCut = true;
};

const std::vector<ArchiveKind>& Kinds() {
    static const std::vector<ArchiveKind> kinds = {
        {"t.zip", {{"sh", "-c", "cd src && zip -q -X -r ../t.zip first.txt dir big.bin"}}},
        {"t.7z", {{"sh", "-c", "cd src && 7z a -bd -y ../t.7z first.txt dir big.bin"}}, false, true, false},
        {"t.tar", {{"tar", "-C", "src", "-cf", "t.tar", "first.txt", "dir", "big.bin"}}, false, false},
        // gzip checks its data only by the checksum after the last block, which the reader never needs.
        {"t.tar.gz", {{"tar", "-C", "src", "-czf", "t.tar.gz", "first.txt", "dir", "big.bin"}}, false, false},
        // bzip2 and xz decode whole blocks: a cut inside the only block leaves nothing readable.
        {"t.tar.bz2",
         {{"tar", "-C", "src", "-cjf", "t.tar.bz2", "first.txt", "dir", "big.bin"}},
         false,
         true,
         false},
        {"t.tar.xz",
         {{"tar", "-C", "src", "-cJf", "t.tar.xz", "first.txt", "dir", "big.bin"}},
         false,
         true,
         false},
        {"t.tar.Z", {{"tar", "-C", "src", "-cf", "plain.tar", "first.txt", "dir", "big.bin"}}, true, false},
        {"t.cab",
         {{"sh", "-c", "cd src && gcab -c ../t.cab first.txt 'dir/b c.txt' dir/deeper/z.txt big.bin"}},
         false,
         false},
        {"t.iso",
         {{"xorriso", "-as", "mkisofs", "-R", "-no-pad", "-o", "t.iso", "src"}},
         false,
         false,
         false},
    };
    return kinds;
}

class ArchiveFileSystemTest : public ArchiveRegistryTest {
protected:
    void SetUp() override {
        ArchiveRegistryTest::SetUp();
        dir.Write("src/first.txt", "the first member\n");
        dir.Write("src/dir/b c.txt", "a name with a space");
        dir.Write("src/dir/deeper/z.txt", "deep");
        dir.Write("src/big.bin", RandomBytes(300000, 7));
    }

    std::u16string Path(const std::string& relative) const { return U16(dir / relative); }

    void Make(const ArchiveKind& kind) {
        for (const auto& command : kind.commands) {
            ASSERT_EQ(RunTool(dir.Path(), command), 0) << kind.name;
        }
        if (kind.compressed) {
            ASSERT_EQ(RunTool(dir.Path(), {"compress", "-c", "plain.tar"}, (dir / kind.name).string()), 0);
        }
        ASSERT_TRUE(fs::exists(dir / kind.name)) << kind.name;
    }

    std::string Original(const std::string& member) { return TempDir::Read(dir / "src" / member); }

    TempDir dir;
};

const std::vector<std::string> kRootListing = {"file 300000 big.bin", "folder 0 dir", "file 17 first.txt"};

TEST_F(ArchiveFileSystemTest, EveryKindListsAndReadsByEveryUrlForm) {
    for (const ArchiveKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        Make(kind);
        std::string archive = (dir / kind.name).string();
        std::u16string local = U16(archive);
        EXPECT_EQ(Listing(local), kRootListing);
        EXPECT_EQ(Listing(u"archive:(" + local + u")"), kRootListing);
        EXPECT_EQ(Listing(local + u"/dir"), (std::vector<std::string>{"file 19 b c.txt", "folder 0 deeper"}));

        for (const char* member : {"first.txt", "dir/b c.txt", "dir/deeper/z.txt", "big.bin"}) {
            std::u16string inner = ondrix::platform::Utf8ToUtf16(member);
            std::u16string backslashed = inner;
            std::replace(backslashed.begin(), backslashed.end(), u'/', u'\\');
            for (const std::u16string& url : {local + u"/" + inner, u"archive:(" + local + u")/" + inner,
                                              u"ARCHIVE:(" + local + u")\\" + backslashed}) {
                EXPECT_TRUE(Read(url) == Original(member)) << ondrix::platform::Utf16ToUtf8(url);
            }
        }

        // The same archive on a plug-in file system: copied to a temporary file and read there.
        std::u16string remote = u"test://files/" + ondrix::platform::Utf8ToUtf16(kind.name);
        registry->CopyFile(local, remote, 0, nullptr, nullptr);
        EXPECT_EQ(Listing(remote), kRootListing);
        EXPECT_EQ(Read(u"archive:(" + remote + u")/dir/deeper/z.txt"), "deep");
    }
}

TEST_F(ArchiveFileSystemTest, NestedArchivesTwoDeep) {
    dir.Write("n/m.txt", "inner");
    ASSERT_EQ(RunTool(dir / "n", {"zip", "-q", "inner.zip", "m.txt"}), 0);
    ASSERT_EQ(RunTool(dir / "n", {"tar", "-czf", "mid.tgz", "inner.zip"}), 0);
    fs::create_directories(dir / "o/sub");
    fs::rename(dir / "n/mid.tgz", dir / "o/sub/mid.tgz");
    ASSERT_EQ(RunTool(dir / "o", {"zip", "-q", "-r", "outer.zip", "sub"}), 0);

    std::u16string outer = Path("o/outer.zip");
    EXPECT_EQ(Read(outer + u"/sub/mid.tgz/inner.zip/m.txt"), "inner");
    EXPECT_EQ(Read(u"archive:(" + outer + u")/sub/mid.tgz/inner.zip/m.txt"), "inner");
    EXPECT_EQ(Listing(outer + u"/sub/mid.tgz/inner.zip"), std::vector<std::string>{"file 5 m.txt"});
    EXPECT_EQ(Listing(outer + u"/sub/mid.tgz"),
              std::vector<std::string>{"file " + std::to_string(fs::file_size(dir / "n/inner.zip")) +
                                       " inner.zip"});
    // A nested archive bound as a file is the member itself.
    EXPECT_EQ(Read(outer + u"/sub/mid.tgz/inner.zip"), TempDir::Read(dir / "n/inner.zip"));
    // The same nesting inside an archive on a plug-in file system.
    registry->CopyFile(outer, u"test://files/outer.zip", 0, nullptr, nullptr);
    EXPECT_EQ(Read(u"archive:(test://files/outer.zip)/sub/mid.tgz/inner.zip/m.txt"), "inner");
}

// Cuts the archive at `fraction` of its length, or overwrites bytes there with noise.
void Damage(const fs::path& path, double fraction, bool cut) {
    std::string bytes = TempDir::Read(path);
    size_t at = static_cast<size_t>(static_cast<double>(bytes.size()) * fraction);
    if (cut) {
        bytes.resize(at);
    } else {
        std::string noise = RandomBytes(512, 99);
        bytes.replace(at, std::min(noise.size(), bytes.size() - at), noise.substr(0, bytes.size() - at));
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(ArchiveFileSystemTest, DamagedArchivesKeepWhatCameBeforeAndReportTheDamage) {
    for (const ArchiveKind& kind : Kinds()) {
        for (bool cut : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (cut ? " cut" : " corrupt"));
            fs::remove_all(dir / kind.name);
            Make(kind);
            Damage(dir / kind.name, 0.6, cut);
            registry->ReleaseArchives();
            std::u16string local = Path(kind.name);
            std::vector<std::string> listing = Listing(local);
            bool listingDamaged = !listing.empty() && listing[0].rfind("error: ", 0) == 0;
            if (listingDamaged && listing[0].find("damaged") != std::string::npos) {
                // The damage is shown to the user, not only written to a log.
                auto notices = services->Notices();
                EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [&](const std::u16string& n) {
                    return listing[0].find(ondrix::platform::Utf16ToUtf8(n)) != std::string::npos;
                }));
            }
            bool memberFailed = false;
            for (const char* member : {"first.txt", "dir/b c.txt", "big.bin"}) {
                try {
                    std::string read = Read(local + u"/" + ondrix::platform::Utf8ToUtf16(member));
                    // A member that reads must read right, unless nothing in the format could tell.
                    if (kind.checksummed || std::string(member) != "big.bin") {
                        EXPECT_TRUE(read == Original(member)) << member << " read back wrong";
                    }
                } catch (const ondrix::base::Win32Exception&) {
                    memberFailed = true;
                }
            }
            if (cut && kind.readableBeforeCut) {
                EXPECT_NO_THROW(EXPECT_EQ(Read(local + u"/first.txt"), Original("first.txt")));
            }
            if (cut || kind.checksummed) {
                EXPECT_TRUE(listingDamaged || memberFailed) << "the damage went unnoticed";
            }
        }
    }
}

TEST_F(ArchiveFileSystemTest, MemberNamesWithSpacesOtherBytesDotsAndCase) {
    const std::string other = "caf\xE9 \xFF.txt";
    dir.Write("names/a b.txt", "spaced");
    dir.Write("names/" + other, "latin-1 name");
    dir.Write("names/Read.txt", "upper");
    dir.Write("names/read.txt", "lower");
    dir.Write("up.txt", "from above");
    ASSERT_EQ(RunTool(dir / "names", {"tar", "-P", "-cf", "../t.tar", "a b.txt", other, "Read.txt",
                                      "read.txt", "../up.txt", "./a b.txt"}),
              0);
    ASSERT_EQ(RunTool(dir.Path(), {"/usr/bin/python3", "-c",
                                   "import zipfile\n"
                                   "z = zipfile.ZipFile('t.zip', 'w')\n"
                                   "z.writestr('../../up.txt', b'from above')\n"
                                   "z.writestr('./dir/./x.txt', b'x')\n"
                                   "z.writestr('dir//y.txt', b'y')\n"
                                   "z.writestr('Read.txt', b'upper')\n"
                                   "z.writestr('read.txt', b'lower')\n"
                                   "z.close()\n"}),
              0);

    std::u16string tar = Path("t.tar");
    EXPECT_EQ(Listing(tar), (std::vector<std::string>{"file 6 a b.txt", "file 12 " + other, "file 5 Read.txt",
                                                      "file 5 read.txt", "file 10 up.txt"}));
    EXPECT_EQ(Read(tar + u"/" + ondrix::platform::Utf8ToUtf16(other)), "latin-1 name");
    EXPECT_EQ(Read(tar + u"/read.txt"), "lower");
    EXPECT_EQ(Read(tar + u"/Read.txt"), "upper");
    EXPECT_THROW(Read(tar + u"/READ.TXT"), FileException);

    std::u16string zip = Path("t.zip");
    EXPECT_EQ(Listing(zip), (std::vector<std::string>{"folder 0 dir", "file 5 Read.txt", "file 5 read.txt",
                                                      "file 10 up.txt"}));
    EXPECT_EQ(Listing(zip + u"/dir"), (std::vector<std::string>{"file 1 x.txt", "file 1 y.txt"}));
    // "../../up.txt" stays inside its archive: its own place is directly below the archive's root.
    auto file = registry->BindFile(u"archive:(" + zip + u")/up.txt", true, nullptr, 0);
    Bstr fullPath;
    ASSERT_EQ(file.As<IFileSystemItem>()->get_FullPath(&fullPath), S_OK);
    EXPECT_EQ(fullPath.ToString(), u"archive:(" + zip + u")/up.txt");
    EXPECT_EQ(Read(zip + u"/up.txt"), "from above");
}

TEST_F(ArchiveFileSystemTest, SparseMembersReadWholeWhileLinksAndPipesAreLeftOut) {
    { std::ofstream sparse(dir / "s/holes.bin", std::ios::binary); }
    fs::create_directories(dir / "s");
    {
        std::ofstream sparse(dir / "s/holes.bin", std::ios::binary);
        sparse.seekp(1 << 20);
        sparse << "middle";
        sparse.seekp(3 << 20);
        sparse << "end";
    }
    fs::create_symlink("holes.bin", dir / "s/link");
    ASSERT_EQ(::mkfifo((dir / "s/pipe").c_str(), 0600), 0);
    dir.Write("s/after.txt", "after the others");
    ASSERT_EQ(
        RunTool(dir / "s", {"tar", "--sparse", "-cf", "../s.tar", "holes.bin", "link", "pipe", "after.txt"}),
        0);

    std::u16string tar = Path("s.tar");
    EXPECT_EQ(Listing(tar), (std::vector<std::string>{"file 16 after.txt", "file 3145731 holes.bin"}));
    EXPECT_EQ(Read(tar + u"/holes.bin"), TempDir::Read(dir / "s/holes.bin"));
    EXPECT_EQ(Read(tar + u"/after.txt"), "after the others");
}

TEST_F(ArchiveFileSystemTest, EveryWriteIntoAnArchiveIsRefused) {
    Make(Kinds()[0]);
    std::u16string zip = Path("t.zip");
    std::string before = TempDir::Read(dir / "t.zip");
    auto code = [](auto&& call) { return Thrown(call).GetErrorCode(); };
    EXPECT_EQ(code([&] { registry->OpenFileStream(zip + u"/first.txt", 0x40000000u, 2); }),
              static_cast<uint32_t>(STG_E_ACCESSDENIED));
    EXPECT_EQ(code([&] { registry->OpenFileStream(zip + u"/first.txt", 0x80000000u, 4); }),
              static_cast<uint32_t>(STG_E_ACCESSDENIED));
    EXPECT_NE(
        code([&] { registry->CopyFile(Path("src/first.txt"), zip + u"/new.txt", 0, nullptr, nullptr); }), 0u);
    EXPECT_EQ(code([&] { registry->DeleteItem(zip + u"/first.txt", true, false, nullptr); }),
              static_cast<uint32_t>(E_ACCESSDENIED));
    EXPECT_NE(code([&] { registry->CreateFolder(zip + u"/made", nullptr); }), 0u);
    EXPECT_EQ(code([&] { registry->SetAttributes(zip + u"/first.txt", 0); }),
              static_cast<uint32_t>(E_ACCESSDENIED));
    EXPECT_EQ(TempDir::Read(dir / "t.zip"), before);
}

TEST_F(ArchiveFileSystemTest, ACancelledExtractionIsTriedAgainAtTheNextOpen) {
    // An archive too large to be extracted while it is listed: extracted at the first member open.
    const uint64_t limit = ondrix::konfa::LibArchive::SetExtractWhileListingLimit(1000);
    Make(Kinds()[3]);
    std::u16string tgz = Path("t.tar.gz");
    EXPECT_EQ(Listing(tgz), kRootListing);
    services->cancelled = true;
    EXPECT_EQ(Thrown([&] { Read(tgz + u"/first.txt"); }).GetErrorCode(), static_cast<uint32_t>(E_ABORT));
    services->cancelled = false;
    EXPECT_EQ(Read(tgz + u"/first.txt"), Original("first.txt"));
    ondrix::konfa::LibArchive::SetExtractWhileListingLimit(limit);
}

// Members extracted while their archive is listed, or at the first member open, or (past the limit)
// partly both ways: the same listing, the same bytes and the same failures, for every kind, whole or
// damaged.
TEST_F(ArchiveFileSystemTest, ExtractingWhileListingChangesNothing) {
    const auto outcome = [&](const std::u16string& local) {
        std::vector<std::string> seen = Listing(local);
        for (const char* member : {"first.txt", "dir/b c.txt", "dir/deeper/z.txt", "big.bin"}) {
            try {
                const std::string bytes = Read(local + u"/" + ondrix::platform::Utf8ToUtf16(member));
                seen.push_back(std::string(member) + " " + std::to_string(bytes.size()) + " " +
                               std::to_string(std::hash<std::string>()(bytes)));
            } catch (const ondrix::base::Win32Exception& e) {
                seen.push_back(std::string(member) + " error " + std::to_string(e.GetErrorCode()));
            }
        }
        return seen;
    };
    const uint64_t limit = ondrix::konfa::LibArchive::SetExtractWhileListingLimit(uint64_t{64} << 20);
    for (const ArchiveKind& kind : Kinds()) {
        for (int damage = 0; damage < 5; ++damage) {
            SCOPED_TRACE(std::string(kind.name) + " damage " + std::to_string(damage));
            fs::remove_all(dir / kind.name);
            Make(kind);
            if (damage > 0) {
                Damage(dir / kind.name, damage <= 2 ? 0.3 * damage : 0.45 * (damage - 2), damage % 2 == 1);
            }
            const std::u16string local = Path(kind.name);
            std::vector<std::vector<std::string>> outcomes;
            for (uint64_t bytes : {uint64_t{64} << 20, uint64_t{0}, uint64_t{100000}}) {
                ondrix::konfa::LibArchive::SetExtractWhileListingLimit(bytes);
                registry->ReleaseArchives();
                outcomes.push_back(outcome(local));
            }
            EXPECT_EQ(outcomes[0], outcomes[1]);
            EXPECT_EQ(outcomes[0], outcomes[2]);
        }
    }
    ondrix::konfa::LibArchive::SetExtractWhileListingLimit(limit);
    // The bytes kept in memory go with their readers.
    registry->ReleaseArchives();
    EXPECT_EQ(ondrix::konfa::MemberData::BytesInMemory(), 0u);
}

TEST_F(ArchiveFileSystemTest, AnArchivesOwnRevisionsOpenAsArchives) {
    m_settings->SetLong(ondrix::konfa::longsetting::kIncludeOtherFilesystemVersions, 1);
    EXPECT_TRUE(registry->HasVersions(u"archive:(test://rev/a.zip)", false));
    EXPECT_FALSE(registry->HasVersions(u"archive:(test://rev/a.zip)/member.txt", false));
    auto groups = registry->GetVersions(u"ARCHIVE:(test://rev/a.zip)/", false);
    ASSERT_FALSE(groups.empty());
    ASSERT_FALSE(groups[0].revisions.empty());
    for (const auto& revision : groups[0].revisions) {
        if (SUCCEEDED(revision.urlResult)) {
            EXPECT_EQ(revision.url.ToString().rfind(u"archive:(test://", 0), 0u);
            EXPECT_EQ(revision.url.ToString().back(), u')');
        }
    }
    EXPECT_TRUE(registry->GetVersions(u"archive:(test://rev/a.zip)/member.txt", false).empty());
}

TEST_F(ArchiveFileSystemTest, CopiesOutOfAnArchiveAreStreamed) {
    Make(Kinds()[0]);
    std::u16string zip = Path("t.zip");
    registry->CopyFile(zip + u"/dir/b c.txt", Path("out.txt"), 0, nullptr, nullptr);
    EXPECT_EQ(TempDir::Read(dir / "out.txt"), "a name with a space");
    registry->CopyFile(u"archive:(" + zip + u")", Path("whole.zip"), 0, nullptr, nullptr);
    EXPECT_EQ(TempDir::Read(dir / "whole.zip"), TempDir::Read(dir / "t.zip"));
    registry->CopyFile(u"archive:(" + zip + u")/big.bin", u"test://files/big.bin", 0, nullptr, nullptr);
    EXPECT_TRUE(Read(u"test://files/big.bin") == Original("big.bin"));
}

TEST_F(ArchiveFileSystemTest, ItemsKnowTheirPlaceInsideTheArchive) {
    Make(Kinds()[0]);
    std::u16string zip = Path("t.zip");
    std::u16string root = u"archive:(" + zip + u")";

    // The explicit form of the archive itself: bound as a file it is the archive file.
    auto whole = registry->BindFile(root, true, nullptr, 0);
    uint32_t size = 0;
    ASSERT_EQ(whole->get_Size(&size), S_OK);
    EXPECT_EQ(size, fs::file_size(dir / "t.zip"));

    struct Case {
        std::u16string url;
        std::u16string basename, location;
    } cases[] = {
        {root + u"/first.txt", u"first.txt", root + u"/"},
        {root + u"/dir/deeper/z.txt", u"z.txt", root + u"/dir/deeper"},
        {zip + u"/dir/b c.txt", u"b c.txt", zip + u"/dir"},
    };
    for (const Case& c : cases) {
        auto item = registry->BindFile(c.url, true, nullptr, 0).As<IFileSystemItem>();
        ASSERT_TRUE(item);
        Bstr text;
        ASSERT_EQ(item->get_Basename(&text), S_OK);
        EXPECT_EQ(text.ToString(), c.basename);
        ASSERT_EQ(item->get_Location(&text), S_OK);
        EXPECT_EQ(text.ToString(), c.location);
        ASSERT_EQ(item->get_FullPath(&text), S_OK);
        EXPECT_EQ(text.ToString(), c.url);
        uint32_t attributes = 0;
        ASSERT_EQ(item->get_Attributes(&attributes), S_OK);
        EXPECT_EQ(attributes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
    }

    auto folder = registry->BindFolder(root, true, nullptr, kFileSystemFlagArchiveRoot);
    Bstr name;
    ASSERT_EQ(folder.As<IFileSystemItem>()->get_Basename(&name), S_OK);
    EXPECT_EQ(name.ToString(), u"");
    ComPtr<IFolderContents> contents;
    ASSERT_EQ(folder->get_Contents(&contents), S_OK);
    int32_t count = 0;
    ASSERT_EQ(contents->get_Count(&count), S_OK);
    ComPtr<IFileSystemItem> item;
    EXPECT_EQ(contents->get_Item(-1, &item), E_UNEXPECTED);
    EXPECT_EQ(contents->get_Item(count, &item), E_UNEXPECTED);
    EXPECT_EQ(folder->Create(VARIANT_TRUE), E_ACCESSDENIED);

    // Bound without the root flag the archive is the local file; a real folder named like an archive
    // is a folder.
    EXPECT_THROW(registry->BindFolder(zip, true, nullptr, 0), FileException);
    dir.Write("real.zip/inside.txt", "plain folder");
    EXPECT_EQ(Read(Path("real.zip/inside.txt")), "plain folder");
}

// An item listed in a folder is the folder's URL and its name, one separator between them, however the
// folder was bound (with or without a separator at its end, in either form), and so on down the folders
// that listing gave.
TEST_F(ArchiveFileSystemTest, ListedItemsAreTheirFoldersUrlAndTheirName) {
    Make(Kinds()[0]);
    std::u16string zip = Path("t.zip");
    std::u16string root = u"archive:(" + zip + u")";
    struct Case {
        std::u16string bound, dir;
    } cases[] = {
        {root, root + u"/dir"},           {root + u"/", root + u"/dir"},
        {root + u"/dir", root + u"/dir"}, {root + u"/dir/", root + u"/dir/"},
        {zip + u"/dir", zip + u"/dir"},   {zip + u"/dir/", zip + u"/dir/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ondrix::platform::Utf16ToUtf8(c.bound));
        ComPtr<IFolder> folder = registry->BindFolder(
            c.bound, true, nullptr,
            c.bound.rfind(u"archive:(", 0) == 0 ? uint32_t{kFileSystemFlagArchiveRoot} : 0u);
        ASSERT_TRUE(folder);
        Bstr text;
        // Down to z.txt, each level listed through the folder the level above gave.
        ASSERT_EQ(folder.As<IFileSystemItem>()->get_FullPath(&text), S_OK);
        std::u16string folderUrl = text.ToString();
        for (std::u16string want : {u"dir", u"deeper", u"z.txt"}) {
            if (want == u"dir" && c.bound.find(u"/dir") != std::u16string::npos) {
                continue;
            }
            ComPtr<IFolderContents> contents;
            ASSERT_EQ(folder->get_Contents(&contents), S_OK);
            int32_t count = 0;
            ASSERT_EQ(contents->get_Count(&count), S_OK);
            ComPtr<IFileSystemItem> found;
            for (int32_t i = 0; i < count && !found; ++i) {
                ComPtr<IFileSystemItem> item;
                ASSERT_EQ(contents->get_Item(i, &item), S_OK);
                ASSERT_EQ(item->get_Basename(&text), S_OK);
                const std::u16string name = text.ToString();
                ASSERT_EQ(item->get_Location(&text), S_OK);
                EXPECT_EQ(text.ToString(), folderUrl);
                ASSERT_EQ(item->get_FullPath(&text), S_OK);
                const bool joined = !folderUrl.empty() && folderUrl.back() == u'/';
                EXPECT_EQ(text.ToString(), folderUrl + (joined ? u"" : u"/") + name);
                if (name == want) {
                    found = item;
                }
            }
            ASSERT_TRUE(found) << ondrix::platform::Utf16ToUtf8(want);
            ASSERT_EQ(found->get_FullPath(&text), S_OK);
            folderUrl = text.ToString();
            if (want != u"z.txt") {
                folder = found.As<IFolder>();
                ASSERT_TRUE(folder);
            }
        }
        EXPECT_EQ(folderUrl, c.dir + (c.dir.back() == u'/' ? u"" : u"/") + u"deeper/z.txt");
        EXPECT_EQ(Read(folderUrl), "deep");
    }
}

TEST_F(ArchiveFileSystemTest, SettingZeroSwitchesArchivesOffAndAChangedArchiveIsReadAgain) {
    Make(Kinds()[0]);
    std::u16string zip = Path("t.zip");
    EXPECT_EQ(Read(zip + u"/first.txt"), "the first member\n");

    m_settings->SetLong(ondrix::konfa::longsetting::kArchiveComparisonLibrary, 0);
    EXPECT_THROW(Read(zip + u"/first.txt"), FileException);
    EXPECT_THROW(Read(u"archive:(" + zip + u")/first.txt"), FileException);
    m_settings->SetLong(ondrix::konfa::longsetting::kArchiveComparisonLibrary, 1);

    dir.Write("src/first.txt", "changed");
    fs::remove(dir / "t.zip");
    Make(Kinds()[0]);
    struct utimbuf later {
        2000000000, 2000000000
    };
    ASSERT_EQ(::utime((dir / "t.zip").c_str(), &later), 0);
    EXPECT_EQ(Read(zip + u"/first.txt"), "changed");
}

// The bytes of a file item, read to its end.
std::string ReadItem(IFile* file) {
    ComPtr<IFileStream> stream;
    HRESULT hr = file->Open(0x80000000u, 3, &stream);
    if (FAILED(hr)) {
        return "error " + std::to_string(hr);
    }
    auto bytes = stream.As<ISequentialStream>();
    std::string content;
    char buffer[4096];
    uint32_t got = 0;
    do {
        if (FAILED(bytes->Read(buffer, sizeof buffer, &got))) {
            return "read error";
        }
        content.append(buffer, got);
    } while (got > 0);
    return content;
}

TEST_F(ArchiveFileSystemTest, ItemsListedBeforeTheArchiveChangedReadWhatItHoldsNow) {
    Make(Kinds()[0]);
    auto folder = registry->BindFolder(Path("t.zip"), true, nullptr, kFileSystemFlagArchiveRoot);
    ComPtr<IFolderContents> contents;
    ASSERT_EQ(folder->get_Contents(&contents), S_OK);
    int32_t count = 0;
    ASSERT_EQ(contents->get_Count(&count), S_OK);
    std::map<std::u16string, ComPtr<IFile>> files;
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IFileSystemItem> item;
        ASSERT_EQ(contents->get_Item(i, &item), S_OK);
        Bstr name;
        ASSERT_EQ(item->get_Basename(&name), S_OK);
        if (auto file = item.As<IFile>()) {
            files[name.ToString()] = file;
        }
    }
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(ReadItem(files[u"first.txt"].Get()), "the first member\n");
    EXPECT_EQ(ReadItem(files[u"big.bin"].Get()), Original("big.bin"));

    // The members come in another order now, the first one has changed and the big one is gone: the
    // items listed before read the archive as it is, never a member by its former place.
    dir.Write("src/first.txt", "changed, and longer than before");
    fs::remove(dir / "t.zip");
    ASSERT_EQ(RunTool(dir.Path(), {"sh", "-c", "cd src && zip -q -X -r ../t.zip dir first.txt"}), 0);
    struct utimbuf later {
        2000000000, 2000000000
    };
    ASSERT_EQ(::utime((dir / "t.zip").c_str(), &later), 0);
    EXPECT_EQ(ReadItem(files[u"first.txt"].Get()), "changed, and longer than before");
    EXPECT_EQ(ReadItem(files[u"big.bin"].Get()).rfind("error ", 0), 0u);
}

size_t TemporaryFileCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(ondrix::konfa::GetTemporaryFolder())) {
        ++count;
    }
    return count;
}

TEST_F(ArchiveFileSystemTest, CopiesOfRemoteArchivesGoWithTheirReader) {
    Make(Kinds()[0]);
    registry->CopyFile(Path("t.zip"), u"test://files/r.zip", 0, nullptr, nullptr);
    size_t before = TemporaryFileCount();
    for (int use = 0; use < 3; ++use) {
        EXPECT_TRUE(Read(u"archive:(test://files/r.zip)/big.bin") == Original("big.bin"));
    }
    // At most the current reader's copy and data file are left while it is cached.
    EXPECT_LE(TemporaryFileCount(), before + 2);
    registry->ReleaseArchives();
    EXPECT_EQ(TemporaryFileCount(), before);
}

TEST_F(ArchiveFileSystemTest, CapabilityIsEfficientOnlyForTheRootOfATopLevelArchive) {
    Make(Kinds()[0]);
    std::u16string root = u"archive:(" + Path("t.zip") + u")";
    ComPtr<IFileSystem> fileSystem = registry->GetFileSystemForUrl(root, kFileSystemFlagArchiveRoot, nullptr);
    auto level = [&](std::vector<std::u16string> urls) {
        ComPtr<IUrlCollection> hints(new ondrix::konfa::CUrlCollection(std::move(urls)));
        CapabilityLevel value = ifsUnknown;
        EXPECT_EQ(fileSystem->get_Capability(ifsGetLastModified, hints.Get(), &value), S_OK);
        return static_cast<int>(value);
    };
    EXPECT_EQ(level({root}), ifsSupported | ifsEfficient);
    EXPECT_EQ(level({root + u"/dir"}), ifsSupported);
    EXPECT_EQ(level({root, root}), ifsSupported);
    CapabilityLevel value = ifsSupported;
    EXPECT_EQ(fileSystem->get_Capability(static_cast<Capability>(3), nullptr, &value), E_UNEXPECTED);
    EXPECT_EQ(value, ifsUnknown);
}

// A zip nested fifty deep (each level holding the next as its only member): every level is opened once
// and read from the level around it, so the listing and the read of the innermost member take no longer
// than fifty single opens (before, each level opened the one around it again: 2^50 opens).
TEST_F(ArchiveFileSystemTest, AZipNestedFiftyDeepOpensEveryLevelOnce) {
    constexpr int kDepth = 50;
    dir.Write("n/inner.txt", "the member fifty levels deep\n");
    ASSERT_EQ(RunTool(dir / "n", {"zip", "-q", std::to_string(kDepth) + ".zip", "inner.txt"}), 0);
    for (int level = kDepth - 1; level >= 1; --level) {
        const std::string inner = std::to_string(level + 1) + ".zip";
        ASSERT_EQ(RunTool(dir / "n", {"zip", "-q", std::to_string(level) + ".zip", inner}), 0);
        fs::remove(dir / "n" / inner);
    }
    std::u16string path = Path("n/1.zip");
    for (int level = 2; level <= kDepth; ++level) {
        path += u"/" + ondrix::platform::Utf8ToUtf16(std::to_string(level)) + u".zip";
    }
    EXPECT_EQ(Listing(path), std::vector<std::string>{"file 29 inner.txt"});
    EXPECT_EQ(Read(path + u"/inner.txt"), "the member fifty levels deep\n");
    // The same through the explicit form, and again once the outermost archive changed.
    EXPECT_EQ(
        Read(u"archive:(" + Path("n/1.zip") + u")" + path.substr(Path("n/1.zip").size()) + u"/inner.txt"),
        "the member fifty levels deep\n");
    dir.Write("n/other.txt", "x");
    ASSERT_EQ(RunTool(dir / "n", {"zip", "-q", "1.zip", "other.txt"}), 0);
    EXPECT_EQ(Read(path + u"/inner.txt"), "the member fifty levels deep\n");
    EXPECT_EQ(Listing(Path("n/1.zip")),
              (std::vector<std::string>{"file " + std::to_string(Read(Path("n/1.zip") + u"/2.zip").size()) +
                                            " 2.zip",
                                        "file 1 other.txt"}));
}

// A tar of one member 500 folders deep, each name 200 characters: walked folder by folder, every item
// knows its own place (its full location is the folder's and its name) and the member reads.
TEST_F(ArchiveFileSystemTest, AMemberFiveHundredFoldersDeepListsFolderByFolder) {
    constexpr int kDepth = 500;
    ASSERT_EQ(RunTool(dir.Path(),
                      {"/usr/bin/python3", "-c",
                       "import io, tarfile\n"
                       "with tarfile.open('deep.tar', 'w', format=tarfile.PAX_FORMAT) as t:\n"
                       "    name = '/'.join(('d%03d' % i) + 'x' * 196 for i in range(500)) + '/leaf.txt'\n"
                       "    info = tarfile.TarInfo(name); info.size = 5\n"
                       "    t.addfile(info, io.BytesIO(b'deep\\n'))\n"}),
              0);
    std::u16string expected = Path("deep.tar");
    ComPtr<IFolder> folder = registry->BindFolder(expected, true, nullptr, kFileSystemFlagArchiveRoot);
    for (int level = 0; level < kDepth; ++level) {
        ComPtr<IFolderContents> contents;
        ASSERT_EQ(folder->get_Contents(&contents), S_OK) << level;
        int32_t count = 0;
        contents->get_Count(&count);
        ASSERT_EQ(count, 1) << level;
        ComPtr<IFileSystemItem> item;
        ASSERT_EQ(contents->get_Item(0, &item), S_OK);
        char name[8];
        std::snprintf(name, sizeof name, "d%03d", level);
        expected += u"/" + ondrix::platform::Utf8ToUtf16(name + std::string(196, 'x'));
        folder = item.As<IFolder>();
        ASSERT_TRUE(folder) << level;
    }
    Bstr full;
    ASSERT_EQ(ComPtr<IFileSystemItem>(folder.As<IFileSystemItem>())->get_FullPath(&full), S_OK);
    EXPECT_TRUE(full.ToString() == expected);
    ComPtr<IFolderContents> contents;
    ASSERT_EQ(folder->get_Contents(&contents), S_OK);
    ComPtr<IFileSystemItem> leaf;
    ASSERT_EQ(contents->get_Item(0, &leaf), S_OK);
    Bstr location;
    ASSERT_EQ(leaf->get_Location(&location), S_OK);
    EXPECT_TRUE(location.ToString() == expected);
    ComPtr<IFile> file = leaf.As<IFile>();
    ASSERT_TRUE(file);
    ComPtr<IFileStream> stream;
    ASSERT_EQ(file->Open(0x80000000u, 3, &stream), S_OK);
    char bytes[16] = {};
    uint32_t got = 0;
    ASSERT_EQ(stream.As<ISequentialStream>()->Read(bytes, sizeof bytes, &got), S_OK);
    EXPECT_EQ(std::string(bytes, got), "deep\n");
    EXPECT_EQ(Read(expected + u"/leaf.txt"), "deep\n");
}

// A hard link in a tar to another member is that member's bytes under its own name, in every kind of
// tar GNU tar writes, and after the member it links to or before it (a link to a link included).
TEST_F(ArchiveFileSystemTest, HardLinksInATarListAsFilesWithTheirTargetsBytes) {
    dir.Write("h/d/a.txt", "shared bytes\n");
    fs::create_hard_link(dir / "h/d/a.txt", dir / "h/d/b.txt");
    fs::create_hard_link(dir / "h/d/a.txt", dir / "h/c.txt");
    for (const char* format : {"gnu", "pax", "ustar"}) {
        SCOPED_TRACE(format);
        const std::string name = std::string("links-") + format + ".tar";
        ASSERT_EQ(RunTool(dir / "h", {"tar", "--format", format, "-cf", "../" + name, "d", "c.txt"}), 0);
        std::u16string tar = Path(name);
        EXPECT_EQ(Listing(tar + u"/d"), (std::vector<std::string>{"file 13 a.txt", "file 13 b.txt"}));
        EXPECT_EQ(Listing(tar), (std::vector<std::string>{"file 13 c.txt", "folder 0 d"}));
        for (const char16_t* member : {u"/d/a.txt", u"/d/b.txt", u"/c.txt"}) {
            EXPECT_EQ(Read(tar + member), "shared bytes\n");
        }
    }
}

// A zip cut after 200 bytes, inside its first member's data: the damage is named in libarchive's
// words, never as an error without a number or a text.
TEST_F(ArchiveFileSystemTest, AZipCutShortSaysWhatIsWrong) {
    dir.Write("c/m.bin", RandomBytes(8000, 3));
    ASSERT_EQ(RunTool(dir / "c", {"zip", "-q", "-0", "whole.zip", "m.bin"}), 0);
    std::string whole = TempDir::Read(dir / "c/whole.zip");
    dir.Write("c/cut.zip", whole.substr(0, 200));
    std::vector<std::string> listing = Listing(Path("c/cut.zip"));
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].rfind("error: ", 0), 0u) << listing[0];
    EXPECT_EQ(listing[0].find("(error 0: )"), std::string::npos) << listing[0];
    EXPECT_NE(listing[0].find("Truncated"), std::string::npos) << listing[0];
}

// Whatever writes into an archive (a new member, a member replaced, a folder made) is told that
// archives are read-only, not that something could not be found.
TEST_F(ArchiveFileSystemTest, WritingIntoAnArchiveSaysArchivesAreReadOnly) {
    Make(Kinds()[0]);
    const std::string readOnly =
        ondrix::platform::Utf16ToUtf8(ondrix::base::LoadResourceString(ondrix::stringid::kArchiveReadOnly));
    ASSERT_FALSE(readOnly.empty());
    std::u16string zip = Path("t.zip");
    const std::vector<std::function<void()>> writes = {
        [&] { registry->CopyFile(Path("src/first.txt"), zip + u"/new.txt", 0, nullptr, nullptr); },
        [&] { registry->CopyFile(Path("src/first.txt"), zip + u"/dir/b c.txt", 0, nullptr, nullptr); },
        [&] { registry->CopyFile(Path("src/first.txt"), zip + u"/nowhere/new.txt", 0, nullptr, nullptr); },
        [&] { registry->CreateFolder(zip + u"/made", nullptr); },
    };
    for (size_t i = 0; i < writes.size(); ++i) {
        std::string text = ondrix::platform::Utf16ToUtf8(Thrown(writes[i]).GetDetail());
        EXPECT_NE(text.find(readOnly), std::string::npos) << i << ": " << text;
        EXPECT_EQ(text.find("could not be found"), std::string::npos) << i << ": " << text;
    }
}

// What is looked for in an archive and not there (a member, a folder, a link left out of the listing)
// is named as not found: being read-only is no answer to a read.
TEST_F(ArchiveFileSystemTest, ReadingWhatAnArchiveDoesNotHoldSaysItWasNotFound) {
    Make(Kinds()[0]);
    const std::string readOnly =
        ondrix::platform::Utf16ToUtf8(ondrix::base::LoadResourceString(ondrix::stringid::kArchiveReadOnly));
    const std::string fileNotFound = ondrix::platform::Utf16ToUtf8(
        ondrix::base::LoadResourceString(ondrix::stringid::kArchiveBindFileFailed));
    const std::string folderNotFound = ondrix::platform::Utf16ToUtf8(
        ondrix::base::LoadResourceString(ondrix::stringid::kArchiveBindFolderFailed));
    // A link to a place outside the archive is never listed.
    fs::create_directories(dir / "links");
    fs::create_symlink("../../etc/passwd", dir / "links/link_out");
    ASSERT_EQ(RunTool(dir / "links", {"zip", "-q", "-y", "symlink.zip", "link_out"}), 0);
    const std::u16string zip = Path("t.zip");
    const struct {
        std::function<void()> read;
        const std::string& expected;
    } cases[] = {
        {[&] { Read(zip + u"/missing.txt"); }, fileNotFound},
        {[&] { Read(zip + u"/nowhere/missing.txt"); }, fileNotFound},
        {[&] { Read(u"archive:(" + zip + u")/dir/missing.txt"); }, fileNotFound},
        {[&] { Read(Path("links/symlink.zip") + u"/link_out"); }, fileNotFound},
        {[&] {
             auto folder = registry->BindFolder(zip + u"/nowhere", false, nullptr, 0);
             ondrix::platform::ComPtr<IFolderContents> contents;
             HRESULT hr = folder->get_Contents(&contents);
             ondrix::base::ThrowFileExceptionFromErrorInfo(FAILED(hr) ? hr : E_FAIL, zip + u"/nowhere", u"",
                                                           folder.Get(), IID_IFolder);
         },
         folderNotFound},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string text = ondrix::platform::Utf16ToUtf8(Thrown(cases[i].read).GetDetail());
        EXPECT_NE(text.find(cases[i].expected), std::string::npos) << i << ": " << text;
        EXPECT_EQ(text.find(readOnly), std::string::npos) << i << ": " << text;
    }
    // Asked about without having to exist, a missing member is reported as not existing.
    ondrix::base::FileSystemItemInfo info;
    registry->GetFileInfo(zip + u"/missing.txt", false, info);
    EXPECT_FALSE(info.Exists());
}

TEST_F(ArchiveFileSystemTest, AMemberShorterThanItsDeclaredSizeIsDamagedNotPaddedWithZeros) {
    // A stored member of no bytes whose headers claim 60 MB: reading it must not make up the size.
    ASSERT_EQ(RunTool(dir.Path(), {"/usr/bin/python3", "-c",
                                   "import struct, zipfile\n"
                                   "z = zipfile.ZipFile('lie.zip', 'w')\n"
                                   "z.writestr('other.txt', b'kept')\n"
                                   "z.writestr('zero.txt', b'')\n"
                                   "z.close()\n"
                                   "data = bytearray(open('lie.zip', 'rb').read())\n"
                                   "for sig, at in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
                                   "    i = data.rfind(sig)\n"
                                   "    data[i + at:i + at + 4] = struct.pack('<I', 60000000)\n"
                                   "open('lie.zip', 'wb').write(data)\n"}),
              0);
    m_settings->SetLong(ondrix::konfa::longsetting::kArchiveComparisonLibrary, 2);
    const std::u16string zip = Path("lie.zip");
    EXPECT_THROW(Read(zip + u"/zero.txt"), FileException);
    EXPECT_EQ(Read(zip + u"/other.txt"), "kept");
}

} // namespace

namespace {

// The bytes of the files left in the process's temporary folder.
uint64_t TemporaryBytes() {
    uint64_t total = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(ondrix::konfa::GetTemporaryFolder(), error);
         !error && it != fs::end(it); it.increment(error)) {
        if (it->is_regular_file(error)) {
            total += it->file_size(error);
        }
    }
    return total;
}

// Restores the extraction budget when it goes.
struct BudgetScope {
    BudgetScope(uint64_t perArchive, uint64_t perProcess)
        : previous(ondrix::konfa::ArchiveBase::SetExtractionBudget(perArchive, perProcess)) {}
    ~BudgetScope() { ondrix::konfa::ArchiveBase::SetExtractionBudget(previous.first, previous.second); }
    std::pair<uint64_t, uint64_t> previous;
};

} // namespace

// Past the extraction budget every member is read straight out of the archive, with what a whole
// extraction gives: the same bytes, the same failures for damaged archives, and seeks that go back and
// forth inside a member; nothing is written to the temporary folder.
TEST_F(ArchiveFileSystemTest, MembersPastTheBudgetReadAsAWholeExtractionReadsThem) {
    const auto outcome = [&](const std::u16string& local) {
        std::vector<std::string> seen = Listing(local);
        for (const char* member : {"first.txt", "dir/b c.txt", "dir/deeper/z.txt", "big.bin"}) {
            try {
                const std::string bytes = Read(local + u"/" + ondrix::platform::Utf8ToUtf16(member));
                seen.push_back(std::string(member) + " " + std::to_string(bytes.size()) + " " +
                               std::to_string(std::hash<std::string>()(bytes)));
            } catch (const ondrix::base::Win32Exception&) {
                seen.push_back(std::string(member) + " error");
                // The failure's description is taken, as a caller that shows it takes it.
                ComPtr<IErrorInfo> taken;
                GetErrorInfo(0, &taken);
            }
        }
        return seen;
    };
    const uint64_t limit = ondrix::konfa::LibArchive::SetExtractWhileListingLimit(0);
    const uint64_t before = TemporaryBytes();
    for (const ArchiveKind& kind : Kinds()) {
        for (int damage = 0; damage < 3; ++damage) {
            SCOPED_TRACE(std::string(kind.name) + " damage " + std::to_string(damage));
            fs::remove_all(dir / kind.name);
            Make(kind);
            if (damage > 0) {
                Damage(dir / kind.name, 0.45, damage == 1);
            }
            const std::u16string local = Path(kind.name);
            std::vector<std::string> whole;
            {
                registry->ReleaseArchives();
                whole = outcome(local);
            }
            BudgetScope budget(0, 0);
            registry->ReleaseArchives();
            EXPECT_EQ(outcome(local), whole);
            EXPECT_EQ(TemporaryBytes(), before);
        }
    }
    ondrix::konfa::LibArchive::SetExtractWhileListingLimit(limit);

    // Seeks inside a member read straight out of a compressed tar.
    BudgetScope budget(0, 0);
    fs::remove_all(dir / "t.tar.xz");
    Make(Kinds()[5]);
    registry->ReleaseArchives();
    const std::string original = Original("big.bin");
    auto stream = registry->OpenFileStream(Path("t.tar.xz") + u"/big.bin", 0x80000000u, 3);
    ComPtr<ILib7zInStream> seekable = stream.As<ILib7zInStream>();
    ASSERT_TRUE(seekable);
    for (uint64_t at : {uint64_t{250000}, uint64_t{10}, uint64_t{299990}, uint64_t{0}, uint64_t{123457}}) {
        ASSERT_EQ(seekable->Seek(static_cast<int64_t>(at), 0, nullptr), S_OK);
        char bytes[100];
        uint32_t got = 0;
        ASSERT_EQ(seekable->Read(bytes, sizeof bytes, &got), S_OK);
        EXPECT_EQ(std::string(bytes, got), original.substr(at, 100)) << at;
    }
    uint64_t end = 0;
    EXPECT_EQ(seekable->Seek(0, 2, &end), S_OK);
    EXPECT_EQ(end, original.size());
    EXPECT_EQ(seekable->Seek(1, 2, nullptr), E_INVALIDARG);
}

// A 0.5 MB zip of a 6-byte member beside 512 MiB of zeros: the small member, and the first bytes of
// the zeros, are read without writing anything to the temporary folder while the reader lives.
TEST_F(ArchiveFileSystemTest, ReadingBesideAZipBombWritesNothing) {
    ASSERT_EQ(RunTool(dir.Path(),
                      {"/usr/bin/python3", "-c",
                       "import zipfile\n"
                       "with zipfile.ZipFile('bomb.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:\n"
                       "    z.writestr('small.txt', 'small\\n')\n"
                       "    with z.open('zeros.bin', 'w', force_zip64=True) as out:\n"
                       "        for _ in range(512):\n"
                       "            out.write(bytes(1 << 20))\n"}),
              0);
    ASSERT_LT(fs::file_size(dir / "bomb.zip"), 1u << 20);
    const uint64_t before = TemporaryBytes();
    EXPECT_EQ(Read(Path("bomb.zip") + u"/small.txt"), "small\n");
    EXPECT_EQ(TemporaryBytes(), before);
    auto stream = registry->OpenFileStream(Path("bomb.zip") + u"/zeros.bin", 0x80000000u, 3);
    char bytes[1000];
    uint32_t got = 0;
    ASSERT_EQ(stream->Read(bytes, sizeof bytes, &got), S_OK);
    EXPECT_EQ(got, sizeof bytes);
    EXPECT_EQ(std::string(bytes, got), std::string(sizeof bytes, '\0'));
    EXPECT_EQ(TemporaryBytes(), before);
    EXPECT_EQ(
        Listing(Path("bomb.zip")),
        (std::vector<std::string>{"file 6 small.txt", "file " + std::to_string(512u << 20) + " zeros.bin"}));
}

// A member of a zip is read from its own local header, found where the listing saw its data, in every
// form zip writes: compressed or stored, written to a pipe (sizes after the data), zip64, behind a
// stub (self-extracting) and with an archive comment; each member read alone reads its own bytes.
TEST_F(ArchiveFileSystemTest, ZipMembersReadAloneInEveryFormZipWrites) {
    dir.Write("z/one.txt", "one\n");
    dir.Write("z/sub/two.bin", RandomBytes(70000, 11));
    dir.Write("z/sub/PK\x03\x04.txt", std::string("PK\x03\x04") + RandomBytes(500, 12));
    dir.Write("stub", RandomBytes(3000, 13));
    const std::vector<std::string> members = {"one.txt", "sub/two.bin", "sub/PK\x03\x04.txt"};
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"plain.zip", "zip -q ../plain.zip one.txt sub/two.bin 'sub/PK\x03\x04.txt'"},
        {"stored.zip", "zip -q -0 ../stored.zip one.txt sub/two.bin 'sub/PK\x03\x04.txt'"},
        {"piped.zip", "zip -q - one.txt sub/two.bin 'sub/PK\x03\x04.txt' > ../piped.zip"},
        {"piped-stored.zip", "zip -q -0 - one.txt sub/two.bin 'sub/PK\x03\x04.txt' > ../piped-stored.zip"},
        {"zip64.zip", "/usr/bin/python3 -c \"import zipfile\nwith zipfile.ZipFile('../zip64.zip', 'w', "
                      "zipfile.ZIP_DEFLATED) as z:\n    for m in ['one.txt', 'sub/two.bin', "
                      "'sub/PK\\x03\\x04.txt']:\n        with open(m, 'rb') as i, z.open(m, 'w', "
                      "force_zip64=True) as o: o.write(i.read())\""},
        {"sfx.zip",
         "zip -q ../inner.zip one.txt sub/two.bin 'sub/PK\x03\x04.txt' && cat ../stub ../inner.zip "
         "> ../sfx.zip && zip -q -A ../sfx.zip"},
        {"comment.zip", "zip -q ../comment.zip one.txt sub/two.bin 'sub/PK\x03\x04.txt' && echo a comment | "
                        "zip -q -z ../comment.zip"},
    };
    for (const auto& [name, command] : forms) {
        SCOPED_TRACE(name);
        ASSERT_EQ(RunTool(dir / "z", {"sh", "-c", command}), 0);
        for (const std::string& member : members) {
            registry->ReleaseArchives();
            EXPECT_TRUE(Read(Path(name) + u"/" + ondrix::platform::Utf8ToUtf16(member)) ==
                        TempDir::Read(dir / "z" / member))
                << member;
        }
    }
}

// An archive named by a relative path is the file of the working folder; it stays open across member
// opens (none binds it again) and is read again once it changed, as one named by its absolute path.
TEST_F(ArchiveFileSystemTest, AnArchiveNamedByARelativePathIsReadAgainOnlyOnceItChanged) {
    Make(Kinds()[0]);
    const fs::path here = fs::current_path();
    fs::current_path(dir.Path());
    EXPECT_EQ(Read(u"t.zip/first.txt"), Original("first.txt"));
    EXPECT_EQ(Read(u"t.zip/dir/b c.txt"), Original("dir/b c.txt"));
    dir.Write("src/first.txt", "changed since\n");
    fs::remove(dir / "t.zip");
    Make(Kinds()[0]);
    EXPECT_EQ(Read(u"t.zip/first.txt"), "changed since\n");
    fs::current_path(here);
}
