// The local file system on real trees: listings, attributes, times, sizes, binding and symbolic links.
#include "plugins/fsprovider/tests/LocalTestSupport.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <sys/xattr.h>
#include <thread>

using namespace ondrix::fsprovider;
using namespace ondrix::fsprovider::testing;
namespace fs = std::filesystem;

namespace {

// Checks the local file system provider against files, folders, links and pipes that really exist
// on the disk. A test builds its tree below the fixture's dir, binds items by URL through fs, and
// compares what the interfaces answer with the disk or with numbers worked out by hand. Where a
// failure is expected, the HRESULT is checked first and the error description is taken straight
// afterwards, before another failing call can put its own text there. One test runs its checks
// without privileges and another makes its own provider instead of using the fixture's.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

class LocalFileSystem : public LocalTreeTest {};

// Each name goes through U16 to be looked up and is then opened by the full path the listing gave,
// so a conversion that loses a byte fails in one place or the other. The accented literal is split
// because a hex escape takes every hex digit after it: "\xaf" directly followed by "c" would be
// read as the single escape \xafc.
TEST_F(LocalFileSystem, ListingShowsEveryKindOfNameExactly) {
    // Names a shell or a careless parser would trip over, and bytes that are not UTF-8.
    const std::vector<std::string> names = {
        "plain.txt",
        "with space",
        "quote\"d",
        "it's",
        "new\nline",
        "back\\slash",
        "colon:name",
        "\xff\xfe bad",
        "\xc3\xbc"
        "n"
        "\xc3\xaf"
        "c"
        "\xc3\xb6"
        "de",
        "tab\there",
    };
    // The content includes the name, so opening a neighbouring file by mistake shows up when the
    // text is compared.
    for (const auto& name : names) {
        dir.Write(name, "content of " + name);
    }
    fs::create_directory(dir / "sub");
    std::map<std::u16string, ItemFacts> listed;
    for (auto& item : List(fs.Get(), root)) {
        ItemFacts facts = Facts(item.Get());
        listed[facts.basename] = facts;
    }
    // Ten names and the folder sub make eleven entries. The map is keyed by basename, so two names
    // converted to the same text would merge and lower the count, and an unexpected entry would
    // raise it.
    ASSERT_EQ(listed.size(), names.size() + 1);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        auto it = listed.find(U16(name));
        ASSERT_NE(it, listed.end());
        EXPECT_EQ(it->second.fullPath, root + u"/" + U16(name));
        EXPECT_EQ(it->second.location, root);
        EXPECT_TRUE(it->second.isFile);
        // Sizes count bytes, not characters. "plain.txt" gives 11 + 9 = 20, while the accented
        // name has seven characters but ten bytes and gives 21.
        EXPECT_EQ(it->second.size, ("content of " + name).size());
        // The name turns back into the very bytes on the disk: the item opens.
        ComPtr<IFile> file;
        ASSERT_EQ(BindFile(fs.Get(), it->second.fullPath, true, file), S_OK);
        ComPtr<IFileStream> stream;
        ASSERT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK);
        EXPECT_EQ(ReadAll(stream.Get()), "content of " + name);
    }
    EXPECT_EQ(listed[u"sub"].attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(listed[u"sub"].isFile);
}

TEST_F(LocalFileSystem, AttributesTimesAndSizes) {
    dir.Write("normal.txt", "1234567");
    dir.Write("readonly.txt", "r");
    dir.Write(".hidden", "h");
    fs::create_directory(dir / "folder");
    // The mode becomes 0440. With no write bit left, the file has to be reported as read-only.
    fs::permissions(dir / "readonly.txt", fs::perms::owner_read | fs::perms::group_read);
    // A known time with a fraction of a second: 2020-09-13 12:26:40.5 UTC.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 500000000}};
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time. This has to follow the Write above, which would otherwise stamp the file
    // with the current time.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "normal.txt").c_str(), times, 0), 0);

    // Attributes are compared as whole values, not as masks. FILE_ATTRIBUTE_NORMAL therefore
    // stands only for a file with no other flag, and the read-only or hidden flag replaces it
    // instead of joining it. A folder's size is 0, whatever the disk reports for the directory
    // itself.
    struct Case {
        std::string name;
        uint32_t attributes;
        uint64_t size;
    } cases[] = {
        {"normal.txt", FILE_ATTRIBUTE_NORMAL, 7},
        {"readonly.txt", FILE_ATTRIBUTE_READONLY, 1},
        {".hidden", FILE_ATTRIBUTE_HIDDEN, 1},
        {"folder", FILE_ATTRIBUTE_DIRECTORY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IUnknown> item;
        // Files and folders are bound through different calls, and binding with the wrong one
        // fails. Both results are kept as IUnknown so that Facts can read either.
        if (c.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            ComPtr<IFolder> folder;
            ASSERT_EQ(BindFolder(fs.Get(), Url(c.name), true, folder), S_OK);
            item = folder;
        } else {
            ComPtr<IFile> file;
            ASSERT_EQ(BindFile(fs.Get(), Url(c.name), true, file), S_OK);
            item = file;
        }
        ItemFacts facts = Facts(item.Get());
        EXPECT_EQ(facts.attributes, c.attributes);
        EXPECT_EQ(facts.size, c.size);
        EXPECT_EQ(facts.modified, FileTimeOf(dir / c.name));
    }
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fs.Get(), Url("normal.txt"), true, file), S_OK);
    // The same time worked out by hand, independently of FileTimeOf. A file time counts units of
    // 100 ns since 1601, and 1970 lies 11644473600 seconds later. The half second is 500000000 ns,
    // or 5000000 units, which makes 132444736005000000 in all.
    EXPECT_EQ(Facts(file.Get()).modified, (11644473600ull + 1600000000ull) * 10000000ull + 5000000ull);
}

TEST_F(LocalFileSystem, BindingNamesAndLocations) {
    dir.Write("a/b/c.txt", "x");
    // Only the last component is cut off to get the location. For "a/b//" the trailing separators
    // go first, leaving "a/b", so the name is "b" and the location "a". The doubled separator
    // inside "a//b/c.txt" is kept as written. The root has an empty name and is its own location,
    // and "/tmp" lies in "/", not in an empty path.
    struct Case {
        std::u16string url;
        bool folder;
        std::u16string basename, location, fullPath;
    } cases[] = {
        {Url("a/b/c.txt"), false, u"c.txt", Url("a/b"), Url("a/b/c.txt")},
        {Url("a/b"), true, u"b", Url("a"), Url("a/b")},
        {Url("a/b//"), true, u"b", Url("a"), Url("a/b")}, // trailing separators go for folders
        {Url("a//b/c.txt"), false, u"c.txt", Url("a/") + u"/b", Url("a//b/c.txt")},
        {u"/", true, u"", u"/", u"/"},
        {u"/tmp", true, u"tmp", u"/", u"/tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.url));
        ComPtr<IUnknown> item;
        if (c.folder) {
            ComPtr<IFolder> folder;
            // Must-exist is set, so the cases for "/" and "/tmp" rely on those folders being
            // present on the machine.
            ASSERT_EQ(BindFolder(fs.Get(), c.url, true, folder), S_OK);
            item = folder;
        } else {
            ComPtr<IFile> file;
            ASSERT_EQ(BindFile(fs.Get(), c.url, true, file), S_OK);
            item = file;
        }
        ItemFacts facts = Facts(item.Get());
        EXPECT_EQ(facts.basename, c.basename);
        EXPECT_EQ(facts.location, c.location);
        EXPECT_EQ(facts.fullPath, c.fullPath);
    }
}

TEST_F(LocalFileSystem, MissingItemsAndItemsOfTheWrongKind) {
    dir.Write("file.txt", "x");
    fs::create_directory(dir / "folder");
    ComPtr<IFile> file;
    ComPtr<IFolder> folder;

    // Not there yet: binds without must-exist, as a new item named by the URL.
    uint64_t before = TicksFromFileTime(CurrentFileTime());
    ASSERT_EQ(BindFile(fs.Get(), Url("new.txt"), false, file), S_OK);
    ItemFacts facts = Facts(file.Get());
    // No attributes at all marks an item that is not on the disk; an existing plain file would
    // answer FILE_ATTRIBUTE_NORMAL.
    EXPECT_EQ(facts.attributes, 0u);
    EXPECT_EQ(facts.size, 0u);
    EXPECT_EQ(facts.basename, u"new.txt");
    EXPECT_EQ(facts.fullPath, Url("new.txt"));
    EXPECT_EQ(facts.location, root);
    // An absent file has no time of its own and answers with the current one. The lower bound was
    // therefore read before the bind.
    EXPECT_GE(facts.modified, before);
    ComPtr<IFileStream> stream;
    // Binding does not create anything, so opening with kOpenExisting still finds no file.
    EXPECT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), kNotFound);

    ::SetErrorInfo(0, nullptr);
    EXPECT_EQ(BindFile(fs.Get(), Url("new.txt"), true, file), kNotFound);
    // Calling rfind with position 0 returns 0 only if the text begins with the given prefix. The
    // reason that follows the prefix is left unchecked. The error record was cleared before the
    // bind, so this text cannot be left over from the failed open above.
    EXPECT_EQ(TakeErrorDescription().rfind(u"Failed to open \"" + Url("new.txt") + u"\". ", 0), 0u);

    // An item of the other kind is an error even without must-exist. It is not treated as a new
    // item still to be created, because its name is already in use.
    for (bool mustExist : {false, true}) {
        EXPECT_EQ(BindFile(fs.Get(), Url("folder"), mustExist, file), kNotFound);
        EXPECT_EQ(BindFolder(fs.Get(), Url("file.txt"), mustExist, folder), kNotFound);
    }
    EXPECT_EQ(BindFolder(fs.Get(), Url("no/such/folder"), true, folder), kNotFound);
    EXPECT_EQ(fs->BindFile(nullptr, VARIANT_TRUE, nullptr), E_POINTER);
}

TEST_F(LocalFileSystem, ListingsOfEmptyMissingAndBadIndexes) {
    fs::create_directory(dir / "empty");
    EXPECT_TRUE(List(fs.Get(), Url("empty")).empty());

    ComPtr<IFolder> folder;
    // A missing folder can be bound without must-exist; the failure comes only when its contents
    // are read, and then as ERROR_PATH_NOT_FOUND, not the ERROR_FILE_NOT_FOUND that a bind gives.
    ASSERT_EQ(BindFolder(fs.Get(), Url("gone"), false, folder), S_OK);
    ComPtr<IFolderContents> contents;
    EXPECT_EQ(folder->get_Contents(&contents), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(TakeErrorDescription().rfind(
                  u"Failed to read the contents of the folder \"" + Url("gone") + u"\".", 0),
              0u);

    dir.Write("one/a", "");
    ASSERT_EQ(BindFolder(fs.Get(), Url("one"), true, folder), S_OK);
    ASSERT_EQ(folder->get_Contents(&contents), S_OK);
    ComPtr<IFileSystemItem> item;
    // Valid indexes run from 0 to count - 1. With a single entry, -1 and 1 are the nearest values
    // outside on either side.
    EXPECT_EQ(contents->get_Item(-1, &item), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(), u"Internal error (invalid index into folder contents collection).");
    EXPECT_EQ(contents->get_Item(1, &item), E_INVALIDARG);
    // The index is valid here, so the null result pointer is the only thing that can be refused.
    EXPECT_EQ(contents->get_Item(0, nullptr), E_POINTER);
    // The listing is a snapshot: a new entry shows only in a new listing.
    dir.Write("one/b", "");
    int32_t count = 0;
    // contents was taken when only "a" existed, so it still counts one entry, while the new
    // listing below finds two.
    EXPECT_EQ(contents->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(List(fs.Get(), Url("one")).size(), 2u);
}

TEST_F(LocalFileSystem, SymbolicLinks) {
    dir.Write("target.txt", "twelve bytes");
    fs::create_directory(dir / "targetdir");
    fs::create_symlink(dir / "target.txt", dir / "link.txt");
    fs::create_directory_symlink(dir / "targetdir", dir / "linkdir");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fs.Get(), Url("link.txt"), true, file), S_OK);
    ItemFacts facts = Facts(file.Get());
    // The flag describes the link, but the size is the target's: "twelve bytes" is 12 bytes long.
    // The link's own size would be the length of the path stored in it.
    EXPECT_EQ(facts.attributes, FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(facts.size, 12u);

    ComPtr<IFolder> folder;
    ASSERT_EQ(BindFolder(fs.Get(), Url("linkdir"), true, folder), S_OK);
    EXPECT_EQ(Facts(folder.Get()).attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);

    // A link that leads nowhere is still listed, as itself.
    std::map<std::u16string, uint32_t> attributes;
    for (auto& item : List(fs.Get(), root)) {
        ItemFacts f = Facts(item.Get());
        attributes[f.basename] = f.attributes;
    }
    // With no target to look at, nothing says whether the link stands for a folder, so the link
    // flag appears alone.
    EXPECT_EQ(attributes[u"dangling"], FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(attributes[u"linkdir"], FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST_F(LocalFileSystem, PipesAreReadToTheirEndButNeverWritten) {
    // A named pipe blocks a plain open for reading until some process opens it for writing. The
    // steps below depend on whether such a writer exists at that moment.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fs.Get(), Url("fifo"), true, file), S_OK);
    EXPECT_EQ(Facts(file.Get()).attributes, FILE_ATTRIBUTE_SYSTEM);

    // Without a writer, opening waits a bounded time for one, then says so.
    ComPtr<IFileStream> stream;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    // Ten seconds is only a generous ceiling that tells a bounded wait from an endless one. The
    // steady clock is used because changes to the system time do not affect it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(
        TakeErrorDescription().rfind(u"Failed to open \"" + Url("fifo") + u"\" for reading or writing. ", 0),
        0u);

    // With a writer, every byte it sends is read, far more than one pipe buffer holds.
    std::string sent;
    // Every line carries its own number, so a block that is lost, repeated or out of order changes
    // the text.
    for (int i = 0; sent.size() < 1'000'000; ++i) {
        sent += "line " + std::to_string(i) + "\n";
    }
    // The writer needs its own thread. Its open waits for a reader and its writes wait whenever
    // the pipe is full, so doing this before the read below on one thread would block for good.
    // The reader meets the end of the data only once the writer has closed its descriptor.
    std::thread writer([&] {
        int fd = ::open((dir / "fifo").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // A write may accept fewer bytes than it was offered, so the loop carries on from the
        // first byte not yet taken.
        for (size_t at = 0; at < sent.size();) {
            ssize_t n = ::write(fd, sent.data() + at, sent.size() - at);
            ASSERT_GT(n, 0);
            at += static_cast<size_t>(n);
        }
        ::close(fd);
    });
    ASSERT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK);
    EXPECT_EQ(ReadAll(stream.Get()), sent);
    writer.join();
    // Releases the reading stream before the refused opens are tried.
    stream = nullptr;

    // Writing into a pipe is never what a save means: refused at once with a clear message.
    EXPECT_EQ(Open(file.Get(), kGenericRead | kGenericWrite, kOpenExisting, stream),
              HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(
        TakeErrorDescription().rfind(u"Failed to open \"" + Url("fifo") + u"\" for reading or writing. ", 0),
        0u);
    // Asking for kCreateAlways makes no difference: writing to a pipe is refused under either
    // disposition.
    EXPECT_EQ(Open(file.Get(), kGenericWrite, kCreateAlways, stream),
              HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
}

TEST_F(LocalFileSystem, UnreadableItemsGiveAClearErrorEach) {
    dir.Write("locked.txt", "secret");
    dir.Write("readonly.txt", "keep");
    dir.Write("closed/inside.txt", "x");
    // Mode 0755 lets another user enter and list the folder, so the refusals below come from the
    // items themselves and not from the folder around them.
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "locked.txt", fs::perms::none);
    fs::permissions(dir / "readonly.txt",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir / "closed", fs::perms::none);
    std::u16string locked = Url("locked.txt");
    std::u16string readonly = Url("readonly.txt");
    std::u16string closed = Url("closed");

    // The body answers with the number of the first step that failed, or 0 if all held, and that
    // number is all the check after it sees. It makes its own file system instead of using the
    // fixture's.
    int result = RunUnprivileged([&]() -> int {
        ComPtr<IFileSystem> local = MakeLocalFileSystem();
        ComPtr<IFile> file;
        if (BindFile(local.Get(), locked, true, file) != S_OK) {
            return 1; // the item is there, only its content is refused
        }
        ComPtr<IFileStream> stream;
        if (Open(file.Get(), kGenericRead, kOpenExisting, stream) != E_ACCESSDENIED) {
            return 2;
        }
        std::u16string text = TakeErrorDescription();
        if (text.rfind(u"Failed to open \"" + locked + u"\" for reading or writing. ", 0) != 0 ||
            text.size() < 60) {
            return 3;
        }
        ComPtr<IFolder> folder;
        // Binding succeeds even though the folder's mode allows nothing, since looking up an item
        // needs access to its parent only. Reading the contents is what gets refused.
        if (BindFolder(local.Get(), closed, true, folder) != S_OK) {
            return 4;
        }
        ComPtr<IFolderContents> contents;
        if (folder->get_Contents(&contents) != E_ACCESSDENIED ||
            TakeErrorDescription().rfind(u"Failed to read the contents of the folder \"" + closed + u"\".",
                                         0) != 0) {
            return 5;
        }
        // Writing a file the user may not write fails before anything changes.
        if (BindFile(local.Get(), readonly, true, file) != S_OK ||
            Open(file.Get(), kGenericWrite, kCreateAlways, stream) != E_ACCESSDENIED) {
            return 6;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
    // kCreateAlways would normally empty the file, so the old text shows that the refusal came
    // before any truncation. The check after it makes sure no temporary file was left beside it.
    EXPECT_EQ(ReadFile(dir / "readonly.txt"), "keep");
    EXPECT_TRUE(EntriesStartingWith(dir.Path(), ".kfatmp").empty());
}

TEST_F(LocalFileSystem, CreatingFolders) {
    ComPtr<IFolder> folder;
    // None of x, x/y and x/y/z exists yet. VARIANT_TRUE makes the missing parents too and accepts
    // a folder that is already there, while VARIANT_FALSE reports an existing one as an error.
    ASSERT_EQ(BindFolder(fs.Get(), Url("x/y/z"), false, folder), S_OK);
    EXPECT_EQ(folder->Create(VARIANT_TRUE), S_OK);
    EXPECT_TRUE(fs::is_directory(dir / "x/y/z"));
    EXPECT_EQ(folder->Create(VARIANT_TRUE), S_OK);

    ::SetErrorInfo(0, nullptr);
    EXPECT_EQ(folder->Create(VARIANT_FALSE), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(TakeErrorDescription().rfind(u"Failed to create a folder at \"" + Url("x/y/z") + u"\". ", 0),
              0u);

    dir.Write("x/file", "");
    ASSERT_EQ(BindFolder(fs.Get(), Url("x/file/deeper"), false, folder), S_OK);
    // The message names "x/file", the component that stands in the way, and not "x/file/deeper",
    // the folder that was asked for.
    EXPECT_EQ(folder->Create(VARIANT_TRUE), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(TakeErrorDescription(),
              u"Unable to replace an existing file with a new folder \"" + Url("x/file") + u"\".");

    ASSERT_EQ(BindFolder(fs.Get(), Url("single"), false, folder), S_OK);
    // Without the flag a folder can still be created, as long as its parent exists.
    EXPECT_EQ(folder->Create(VARIANT_FALSE), S_OK);
    EXPECT_TRUE(fs::is_directory(dir / "single"));
}

TEST_F(LocalFileSystem, TemporaryFileNames) {
    dir.Write("kfatmp0", "taken");
    Bstr url(Url("a.txt"));
    Bstr temporary;
    // The name is sought in the folder of the given URL, and "a.txt" itself need not exist. Since
    // kfatmp0 is taken, the search moves on to kfatmp1 and creates it empty, which keeps a later
    // search from choosing it again.
    ASSERT_EQ(fs->get_TemporaryFileName(url.Get(), &temporary), S_OK);
    EXPECT_EQ(temporary.ToString(), Url("kfatmp1"));
    EXPECT_TRUE(fs::exists(dir / "kfatmp1"));
    EXPECT_EQ(fs::file_size(dir / "kfatmp1"), 0u);
    EXPECT_EQ(ReadFile(dir / "kfatmp0"), "taken");

    // Only access denied ends the search at once; any other failure tries every name and then fails
    // with E_FAIL, its message carrying what the last attempt met.
    Bstr missing(Url("no/such/a.txt"));
    EXPECT_EQ(fs->get_TemporaryFileName(missing.Get(), &temporary), E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), u"Failed to create a temporary file for \"" + Url("no/such/a.txt") +
                                          u"\". The file could not be found.");
    // Nobody, not even the superuser, creates files in /sys.
    Bstr refused(u"/sys/a.txt");
    EXPECT_EQ(fs->get_TemporaryFileName(refused.Get(), &temporary), E_ACCESSDENIED);
    EXPECT_EQ(
        TakeErrorDescription(),
        u"Failed to create a temporary file for \"/sys/a.txt\". Permission to use this item was refused.");
    EXPECT_EQ(fs->get_TemporaryFileName(url.Get(), nullptr), E_POINTER);
}

TEST_F(LocalFileSystem, JoiningPathsAndCapabilities) {
    ComPtr<IFileSystem> unconnected = MakeLocalFileSystem();
    // One "/" is added between the parts unless the URL is empty or already ends in one. The path
    // is never trimmed, so "/a/" and "/b" give "/a//b". A backslash is an ordinary character here,
    // so "/a\" still gets its separator.
    struct Case {
        std::u16string url, path, joined;
    } cases[] = {
        {u"/a", u"b", u"/a/b"},    {u"/", u"a", u"/a"},        {u"", u"a", u"a"},
        {u"/a/", u"/b", u"/a//b"}, {u"dir:", u"a", u"dir:/a"}, {u"/a\\", u"b", u"/a\\/b"},
    };
    for (const auto& c : cases) {
        Bstr url(c.url), path(c.path), joined;
        ASSERT_EQ(unconnected->AppendPathToURL(url.Get(), path.Get(), &joined), S_OK);
        EXPECT_EQ(joined.ToString(), c.joined);
    }
    CapabilityLevel level{};
    EXPECT_EQ(unconnected->get_Capability(ifsGetAttributes, nullptr, &level), S_OK);
    EXPECT_EQ(level, 7);
    EXPECT_EQ(unconnected->get_Capability(ifsGetLastModified, nullptr, &level), S_OK);
    EXPECT_EQ(level, 7);
    EXPECT_EQ(unconnected->get_Capability(ifsDisplayItemProperties, nullptr, &level), S_OK);
    EXPECT_EQ(level, ifsUnknown);

    auto revisions = fs.As<IFileSystemRevisions>();
    ASSERT_TRUE(revisions);
    // Starts as true, so the false expected below can only have been written by the call.
    VARIANT_BOOL has = VARIANT_TRUE;
    Bstr any(u"ftp://server/file");
    EXPECT_EQ(revisions->HasRevisions(any.Get(), VARIANT_FALSE, &has), S_OK);
    EXPECT_EQ(has, VARIANT_FALSE);

    auto support = fs.As<ISupportErrorInfo>();
    for (const IID& iid :
         {IID_IFileSystem, IID_IFileSystemInit, IID_IFileSystemCopyEx, IID_IFileSystemRevisions}) {
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(iid), S_OK);
    }
    // S_FALSE is itself a success code, so the value has to be compared exactly; a mere test for
    // success would pass for every interface.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFolder), S_FALSE);
    EXPECT_FALSE(fs.As<IFileSystemUrlComparableInfo>());
}

TEST_F(LocalFileSystem, AttributesAndTimesAreSet) {
    dir.Write("f.txt", "x");
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fs.Get(), Url("f.txt"), true, file), S_OK);
    auto item = file.As<IFileSystemItem>();
    ASSERT_EQ(item->put_Attributes(FILE_ATTRIBUTE_READONLY), S_OK);
    uint32_t attributes = 0;
    EXPECT_EQ(item->get_Attributes(&attributes), S_OK);
    EXPECT_EQ(attributes, FILE_ATTRIBUTE_READONLY);
    // Reads the mode from the disk, so an attribute that was merely remembered by the bound item
    // would not pass.
    EXPECT_EQ(fs::status(dir / "f.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    ASSERT_EQ(item->put_Attributes(FILE_ATTRIBUTE_NORMAL), S_OK);
    EXPECT_NE(fs::status(dir / "f.txt").permissions() & fs::perms::owner_write, fs::perms::none);

    auto ext = file.As<IFileSystemItemExt>();
    ASSERT_TRUE(ext);
    // A quarter of a second is 2500000 units of 100 ns, giving 131444736002500000. Setting a time
    // with a fraction shows that it is not cut to whole seconds on its way to the disk.
    FILETIME when = FileTimeFromTicks(TicksFromUnixTime(1500000000, 250000000));
    EXPECT_EQ(ext->put_ModificationTime(when), S_OK);
    EXPECT_EQ(FileTimeOf(dir / "f.txt"), TicksFromFileTime(when));

    ComPtr<IFile> missing;
    ASSERT_EQ(BindFile(fs.Get(), Url("missing"), false, missing), S_OK);
    // An item bound before it exists can be described but not changed: both setters report the
    // missing file.
    EXPECT_EQ(missing.As<IFileSystemItemExt>()->put_ModificationTime(when), kNotFound);
    EXPECT_EQ(missing.As<IFileSystemItem>()->put_Attributes(FILE_ATTRIBUTE_READONLY), kNotFound);
}

} // namespace
