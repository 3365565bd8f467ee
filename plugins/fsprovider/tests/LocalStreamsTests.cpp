// Streams of local files: reading, seeking, and replacing a file only once the new content is complete.
#include "plugins/fsprovider/tests/LocalTestSupport.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <thread>

using namespace ondrix::fsprovider;
using namespace ondrix::fsprovider::testing;
namespace fs = std::filesystem;

namespace {

// Tests run against a real temporary folder. SetStream and GetStream go straight to the extended
// attributes, bypassing the provider, so a test can prepare or check what is on disk independently
// of the code it exercises.
class LocalStreams : public LocalTreeTest {
protected:
    // Reports a failed bind with EXPECT, since gtest's ASSERT macros work only in functions
    // returning void. A test that goes on to create the file passes mustExist as false.
    ComPtr<IFile> Bind(const std::string& relative, bool mustExist = true) {
        ComPtr<IFile> file;
        EXPECT_EQ(BindFile(fs.Get(), Url(relative), mustExist, file), S_OK) << relative;
        return file;
    }
    // Flags of 0 let setxattr create the attribute or replace it. The "user." prefix is the
    // namespace Linux leaves to ordinary programs, and the folder's file system must support it.
    void SetStream(const std::string& file, const std::string& stream, const std::string& value) {
        ASSERT_EQ(::setxattr((dir / file).c_str(), ("user." + stream).c_str(), value.data(), value.size(), 0),
                  0);
    }
    std::string GetStream(const std::string& file, const std::string& stream) {
        char buffer[70000];
        ssize_t n = ::getxattr((dir / file).c_str(), ("user." + stream).c_str(), buffer, sizeof buffer);
        return n < 0 ? "<none>" : std::string(buffer, static_cast<size_t>(n));
    }
    // Some tests call this after the file system has already listed or bound items, so the setting
    // has to take effect on a file system in use.
    void StreamsOn() { host->longs[u"IterateStreams"] = 1; }
};

TEST_F(LocalStreams, ReadsAndSeeksAFile) {
    dir.Write("data.bin", "0123456789");
    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(Bind("data.bin").Get(), kGenericRead, kOpenExisting, stream), S_OK);
    auto archive = stream.As<ILib7zInStream>();
    ASSERT_TRUE(archive);
    EXPECT_TRUE(stream.As<ILib7zSequentialInStream>());
    uint64_t position = 0;
    // The second argument is the origin: 0 is the start, 1 the current position, 2 the end. Here 0
    // from the end of ten bytes gives 10, then -4 from there gives 6.
    EXPECT_EQ(archive->Seek(0, 2, &position), S_OK);
    EXPECT_EQ(position, 10u);
    EXPECT_EQ(archive->Seek(-4, 1, &position), S_OK);
    EXPECT_EQ(position, 6u);
    char buffer[8] = {};
    uint32_t read = 0;
    // Four bytes remain after position 6, so asking for eight succeeds with a count of four. A
    // short read is no error, and the caller must go by the count.
    EXPECT_EQ(archive->Read(buffer, 8, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "6789");
    EXPECT_EQ(archive->Read(buffer, 8, nullptr), S_OK); // at the end: nothing, no count needed
    // An unknown origin and a position before the start are told apart by different error codes.
    EXPECT_EQ(archive->Seek(0, 3, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(archive->Seek(-1, 0, nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(stream->Close(), S_OK);
    // Closing twice must succeed, so a caller may close without tracking whether it already did.
    EXPECT_EQ(stream->Close(), S_OK);
    EXPECT_EQ(stream.As<ISequentialStream>()->Read(buffer, 1, &read),
              HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
    // rfind with position 0 can match only at the very start, so this is a "starts with" check
    // that leaves the rest of the message open.
    EXPECT_EQ(TakeErrorDescription().rfind(u"Failed to read the requested data from the file stream. ", 0),
              0u);
}

// A stream that reads a file in place offers its descriptor to readers that map the file, only while
// nothing was read from it; streams that write, or read a file's data stream, offer none.
TEST_F(LocalStreams, OffersItsDescriptorOnlyToReadAFileInPlaceFromItsStart) {
    dir.Write("data.bin", "0123456789");
    // Gives -2 when the stream lacks the interface altogether, as against -1 when it has the
    // interface but offers no descriptor.
    const auto descriptorOf = [](const ComPtr<IFileStream>& stream) {
        ComPtr<ILocalFileStream> local = stream.As<ILocalFileStream>();
        return local ? local->GetReadDescriptor() : -2;
    };
    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(Bind("data.bin").Get(), kGenericRead, kOpenExisting, stream), S_OK);
    const int descriptor = descriptorOf(stream);
    ASSERT_GE(descriptor, 0);
    struct stat viaStream {};
    struct stat viaPath {};
    ASSERT_EQ(::fstat(descriptor, &viaStream), 0);
    ASSERT_EQ(::stat((dir / "data.bin").c_str(), &viaPath), 0);
    // Equal inode numbers show that the descriptor refers to the file itself and not to a copy.
    EXPECT_EQ(viaStream.st_ino, viaPath.st_ino);
    char byte = 0;
    // One byte is enough to withdraw the descriptor: the stream now stands at 1, while a reader
    // mapping the file would begin at 0 and see that byte again.
    ASSERT_EQ(stream.As<ISequentialStream>()->Read(&byte, 1, nullptr), S_OK);
    EXPECT_EQ(descriptorOf(stream), -1);

    ASSERT_EQ(Open(Bind("data.bin").Get(), kGenericRead | kGenericWrite, kOpenExisting, stream), S_OK);
    EXPECT_EQ(descriptorOf(stream), -1);
    ASSERT_EQ(Open(Bind("new.bin", false).Get(), kGenericWrite, kCreateAlways, stream), S_OK);
    EXPECT_EQ(descriptorOf(stream), -1);
    SetStream("data.bin", "notes", "kept");
    StreamsOn();
    // A data stream's value lives in an attribute, which has no descriptor of its own to offer, so
    // its stream object doesn't expose the interface.
    ASSERT_EQ(Open(Bind("data.bin:notes").Get(), kGenericRead, kOpenExisting, stream), S_OK);
    EXPECT_EQ(descriptorOf(stream), -2);
}

TEST_F(LocalStreams, OpenChecksItsArguments) {
    dir.Write("f", "x");
    auto file = Bind("f");
    ComPtr<IFileStream> stream;
    EXPECT_EQ(Open(file.Get(), 0, kOpenExisting, stream), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(),
              u"Internal error (invalid stream open mode) for \"" + Url("f") + u"\".");
    EXPECT_EQ(Open(file.Get(), kGenericRead, 9, stream), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    // Called on the file directly, because the Open helper takes a ComPtr to fill and so can't
    // pass a null result pointer.
    EXPECT_EQ(file->Open(kGenericRead, kOpenExisting, nullptr), E_POINTER);
    EXPECT_EQ(Open(file.Get(), kGenericWrite, kCreateNew, stream), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    // A stream opened for one direction refuses the other.
    ASSERT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK);
    EXPECT_EQ(WriteAll(stream.Get(), "y"), E_ACCESSDENIED);
}

TEST_F(LocalStreams, ReplacingAFileKeepsTheOldContentUntilTheNewIsComplete) {
    auto path = dir.Write("doc.txt", "original content");
    // Mode 0640, unlike the 0644 or 0600 a new file commonly gets, so the check after the
    // replacement shows whether the mode was carried over.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    SetStream("doc.txt", "notes", "kept");
    struct stat st {};
    ::stat(path.c_str(), &st);
    ino_t before = st.st_ino;
    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(Bind("doc.txt").Get(), kGenericWrite, kCreateAlways, stream), S_OK);
    ASSERT_EQ(WriteAll(stream.Get(), "new"), S_OK);
    // Nothing of the user's file is cut short while the new content is written.
    EXPECT_EQ(ReadFile(path), "original content");
    // Close is the commit point: up to here the path shows the old content, from here on the new.
    ASSERT_EQ(stream->Close(), S_OK);
    EXPECT_EQ(ReadFile(path), "new");
    ::stat(path.c_str(), &st);
    // A changed inode proves that another file took over the name. Mode and data streams belong to
    // the old inode, so they survive only if copied, which the next two checks cover.
    EXPECT_NE(st.st_ino, before);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(GetStream("doc.txt", "notes"), "kept");
    EXPECT_TRUE(EntriesStartingWith(dir.Path(), ".kfatmp").empty());
}

TEST_F(LocalStreams, AStreamReleasedWithoutCloseLeavesTheFileAsItWas) {
    auto path = dir.Write("doc.txt", "original");
    {
        // The inner scope drops the last reference without Close, which has to count as abandoning
        // the write, not as committing it.
        ComPtr<IFileStream> stream;
        ASSERT_EQ(Open(Bind("doc.txt").Get(), kGenericWrite, kCreateAlways, stream), S_OK);
        ASSERT_EQ(WriteAll(stream.Get(), "half"), S_OK);
    }
    EXPECT_EQ(ReadFile(path), "original");
    EXPECT_TRUE(EntriesStartingWith(dir.Path(), ".kfatmp").empty());
    {
        // With no earlier file to keep, an abandoned write must leave no file at all, not even an
        // empty one.
        ComPtr<IFileStream> stream;
        ASSERT_EQ(Open(Bind("fresh.txt", false).Get(), kGenericWrite, kCreateAlways, stream), S_OK);
        ASSERT_EQ(WriteAll(stream.Get(), "partial"), S_OK);
    }
    EXPECT_FALSE(fs::exists(dir / "fresh.txt"));
}

TEST_F(LocalStreams, AFailedWriteLeavesTheOriginalIntact) {
    auto path = dir.Write("doc.txt", "original");
    // A file size limit makes the write fail part-way, as a full disk would.
    struct sigaction ignore {};
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
    // write fail with an error that the stream can report.
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    ::sigaction(SIGXFSZ, &ignore, &old);
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so an unprivileged process can raise it again. At 4096
    // bytes, the 10000-byte write below can't complete.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    ComPtr<IFileStream> stream;
    // Results are only collected here and asserted after the limit and signal handler are
    // restored. An ASSERT failing in between would return early and leave both changed for later
    // tests. E_FAIL stands in for steps skipped when the open fails.
    HRESULT opened = Open(Bind("doc.txt").Get(), kGenericWrite, kCreateAlways, stream);
    HRESULT wrote = opened == S_OK ? WriteAll(stream.Get(), std::string(10000, 'x')) : E_FAIL;
    HRESULT closed = opened == S_OK ? stream->Close() : E_FAIL;
    std::u16string closeText = TakeErrorDescription();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);

    ASSERT_EQ(opened, S_OK);
    EXPECT_TRUE(FAILED(wrote));
    // Close must fail as well after a failed write. A success here would tell the caller that the
    // new content was stored, although the original is still in place.
    EXPECT_TRUE(FAILED(closed));
    EXPECT_EQ(closeText.rfind(u"Failed while closing the stream. ", 0), 0u);
    EXPECT_EQ(ReadFile(path), "original");
    EXPECT_TRUE(EntriesStartingWith(dir.Path(), ".kfatmp").empty());
}

TEST_F(LocalStreams, CreationDispositions) {
    // Each row pairs a disposition with a file that is there or not. Dispositions that keep
    // content write over it from the start: "AB" on "old content" replaces "ol" and gives "ABd
    // content". Those that discard it leave just "AB".
    struct Case {
        const char* name;
        bool exists;
        uint32_t disposition;
        HRESULT opened;
        std::string after; // content after writing "AB" and closing; "<none>" for no file
    } cases[] = {
        {"new-create-new", false, kCreateNew, S_OK, "AB"},
        {"old-create-new", true, kCreateNew, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), "old content"},
        {"new-create-always", false, kCreateAlways, S_OK, "AB"},
        {"old-create-always", true, kCreateAlways, S_OK, "AB"},
        {"new-open-existing", false, kOpenExisting, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "<none>"},
        {"old-open-existing", true, kOpenExisting, S_OK, "ABd content"},
        {"new-open-always", false, kOpenAlways, S_OK, "AB"},
        {"old-open-always", true, kOpenAlways, S_OK, "ABd content"},
        {"new-truncate", false, kTruncateExisting, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "<none>"},
        {"old-truncate", true, kTruncateExisting, S_OK, "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exists) {
            dir.Write(c.name, "old content");
        }
        ComPtr<IFileStream> stream;
        // Binding without must-exist lets the rows with no file get past the bind, so the error
        // under test comes from Open and its disposition.
        ASSERT_EQ(Open(Bind(c.name, false).Get(), kGenericWrite, c.disposition, stream), c.opened);
        if (stream) {
            ASSERT_EQ(WriteAll(stream.Get(), "AB"), S_OK);
            ASSERT_EQ(stream->Close(), S_OK);
        }
        // Checked for refused opens too: they must neither create a file nor alter the existing
        // one.
        EXPECT_EQ(fs::exists(dir / c.name) ? ReadFile(dir / c.name) : "<none>", c.after);
    }
}

TEST_F(LocalStreams, WritingThroughALinkReplacesTheFileItLeadsTo) {
    auto target = dir.Write("real.txt", "old");
    fs::create_symlink(target, dir / "link.txt");
    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(Bind("link.txt").Get(), kGenericWrite, kCreateAlways, stream), S_OK);
    ASSERT_EQ(WriteAll(stream.Get(), "through the link"), S_OK);
    ASSERT_EQ(stream->Close(), S_OK);
    // The replacement has to act on the resolved target. Renaming a new file over the link's own
    // name would turn the link into a regular file and leave real.txt with "old".
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(ReadFile(target), "through the link");
}

TEST_F(LocalStreams, ReadingAndWritingTogether) {
    dir.Write("rw.txt", "abcdef");
    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(Bind("rw.txt").Get(), kGenericRead | kGenericWrite, kOpenExisting, stream), S_OK);
    char buffer[3];
    uint32_t read = 0;
    ASSERT_EQ(stream.As<ISequentialStream>()->Read(buffer, 3, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "abc");
    // Reads and writes share one position. Reading "abc" moves it to 3, so "XYZ" lands on "def"
    // and the result is "abcXYZ".
    ASSERT_EQ(WriteAll(stream.Get(), "XYZ"), S_OK);
    ASSERT_EQ(stream->Close(), S_OK);
    EXPECT_EQ(ReadFile(dir / "rw.txt"), "abcXYZ");
}

TEST_F(LocalStreams, DataStreamsAreListedOnlyWhenSwitchedOn) {
    dir.Write("a.txt", "file");
    SetStream("a.txt", "notes", "hello");
    SetStream("a.txt", "Zone.Identifier", "[ZoneTransfer]");
    fs::create_directory(dir / "folder");
    // Lists the root afresh at each call and keys the facts by base name, so the same lambda
    // serves before and after the switch.
    auto names = [&] {
        std::map<std::u16string, ItemFacts> found;
        for (auto& item : List(fs.Get(), root)) {
            ItemFacts f = Facts(item.Get());
            found[f.basename] = f;
        }
        return found;
    };
    // The file and the folder only, although a.txt already carries two streams.
    EXPECT_EQ(names().size(), 2u);
    ComPtr<IFileSystem> unconnected = MakeLocalFileSystem();
    EXPECT_EQ(List(unconnected.Get(), root).size(), 2u);

    StreamsOn();
    auto listed = names();
    // Two ordinary items plus two streams. This is an ASSERT because the lookups below use
    // operator[], which would silently insert blank facts for a missing name.
    ASSERT_EQ(listed.size(), 4u);
    ItemFacts file = listed[u"a.txt"];
    ItemFacts notes = listed[u"a.txt:notes"];
    EXPECT_EQ(notes.size, 5u);
    // An extended attribute has no attributes or times of its own, so a stream item reports those
    // of its file. Only the size is the stream's: 5 for "hello".
    EXPECT_EQ(notes.attributes, file.attributes);
    EXPECT_EQ(notes.modified, file.modified);
    EXPECT_EQ(notes.fullPath, Url("a.txt:notes"));
    EXPECT_EQ(listed[u"a.txt:Zone.Identifier"].size, 14u);

    // The listed stream item opens its own content.
    for (auto& item : List(fs.Get(), root)) {
        if (Facts(item.Get()).basename == u"a.txt:notes") {
            ComPtr<IFileStream> stream;
            ASSERT_EQ(Open(item.As<IFile>().Get(), kGenericRead, kOpenExisting, stream), S_OK);
            EXPECT_EQ(ReadAll(stream.Get()), "hello");
        }
    }
}

TEST_F(LocalStreams, AColonNamesAStreamOnlyWhenNoSuchNameExists) {
    dir.Write("a.txt", "file");
    SetStream("a.txt", "notes", "hello");
    // A colon is an ordinary character in a Linux file name. There is no file b.txt here, so
    // splitting this name at the colon would find nothing.
    dir.Write("b.txt:real", "a real file with a colon");

    // Switched off: the colon is part of a name that does not exist.
    ComPtr<IFile> file;
    EXPECT_EQ(BindFile(fs.Get(), Url("a.txt:notes"), true, file), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    StreamsOn();
    ASSERT_EQ(BindFile(fs.Get(), Url("a.txt:notes"), true, file), S_OK);
    ItemFacts facts = Facts(file.Get());
    EXPECT_EQ(facts.basename, u"a.txt:notes");
    EXPECT_EQ(facts.size, 5u);
    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK);
    EXPECT_EQ(ReadAll(stream.Get()), "hello");

    // An existing name with a colon is that file, streams or not.
    ASSERT_EQ(BindFile(fs.Get(), Url("b.txt:real"), true, file), S_OK);
    // The size of the 24-character text shows that the whole name was matched before any split
    // into file and stream.
    EXPECT_EQ(Facts(file.Get()).size, 24u);
    ASSERT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK);
    EXPECT_EQ(ReadAll(stream.Get()), "a real file with a colon");

    // A missing stream binds only without must-exist, with the file's attributes and size 0.
    EXPECT_EQ(BindFile(fs.Get(), Url("a.txt:other"), true, file), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(BindFile(fs.Get(), Url("a.txt:other"), false, file), S_OK);
    facts = Facts(file.Get());
    EXPECT_EQ(facts.size, 0u);
    EXPECT_EQ(facts.attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(facts.modified, FileTimeOf(dir / "a.txt"));
}

TEST_F(LocalStreams, WritingADataStream) {
    StreamsOn();
    dir.Write("a.txt", "file");
    SetStream("a.txt", "notes", "old");
    {
        // As with files, releasing the stream without Close must discard what was written.
        ComPtr<IFileStream> stream;
        ASSERT_EQ(Open(Bind("a.txt:notes").Get(), kGenericWrite, kCreateAlways, stream), S_OK);
        ASSERT_EQ(WriteAll(stream.Get(), "abandoned"), S_OK);
    }
    EXPECT_EQ(GetStream("a.txt", "notes"), "old");

    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(Bind("a.txt:notes").Get(), kGenericWrite, kCreateAlways, stream), S_OK);
    ASSERT_EQ(WriteAll(stream.Get(), "replaced"), S_OK);
    ASSERT_EQ(stream->Close(), S_OK);
    EXPECT_EQ(GetStream("a.txt", "notes"), "replaced");
    EXPECT_EQ(ReadFile(dir / "a.txt"), "file");

    // Creating and closing without a write still makes the stream, with empty content. The next
    // open with kCreateNew is refused, so an empty stream counts as existing.
    ASSERT_EQ(Open(Bind("a.txt:created", false).Get(), kGenericWrite, kCreateNew, stream), S_OK);
    ASSERT_EQ(stream->Close(), S_OK);
    EXPECT_EQ(GetStream("a.txt", "created"), "");
    EXPECT_EQ(Open(Bind("a.txt:created").Get(), kGenericWrite, kCreateNew, stream),
              HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));

    // A stream holds at most what an extended attribute may.
    ASSERT_EQ(Open(Bind("a.txt:big", false).Get(), kGenericWrite, kCreateAlways, stream), S_OK);
    // One byte over the limit fails the write and then the Close, and no shortened stream may be
    // stored in its place.
    EXPECT_EQ(WriteAll(stream.Get(), std::string(kMaxStreamSize + 1, 'x')),
              HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    EXPECT_TRUE(FAILED(stream->Close()));
    EXPECT_EQ(GetStream("a.txt", "big"), "<none>");

    // Deleting the stream item removes the stream, not the file.
    ASSERT_EQ(Bind("a.txt:notes").As<IFileSystemItem>()->Delete(VARIANT_TRUE, VARIANT_FALSE), S_OK);
    EXPECT_EQ(GetStream("a.txt", "notes"), "<none>");
    EXPECT_TRUE(fs::exists(dir / "a.txt"));
}

TEST_F(LocalStreams, AFileChangedBetweenItsBindAndItsOpenIsOpenedAsItIsThen) {
    // The host binds and opens at once; what the path holds at the open decides, however the bind saw it,
    // opened at once (the bind's look at the path is recent), a while later, and a second time.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        HRESULT opened;
        const char* bytes;
    };
    const Case cases[] = {
        {"unchanged", [](const fs::path&) {}, S_OK, "bytes"},
        {"rewritten", [](const fs::path& path) { std::ofstream(path, std::ios::binary) << "new bytes"; },
         S_OK, "new bytes"},
        {"removed", [](const fs::path& path) { fs::remove(path); }, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         ""},
        {"a folder now",
         [](const fs::path& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ""},
        {"a link to a device now",
         [](const fs::path& path) {
             fs::remove(path);
             // The link resolves to a character device, not a regular file, so the open must be
             // refused even though the bind saw a plain file.
             fs::create_symlink("/dev/null", path);
         },
         HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), ""},
        {"a link to a file now",
         [](const fs::path& path) {
             fs::remove(path);
             // A relative target is resolved from the link's own folder, so it leads to the
             // other.txt beside it.
             fs::create_symlink("other.txt", path);
         },
         S_OK, "other"},
    };
    dir.Write("other.txt", "other");
    for (const Case& c : cases) {
        for (int when = 0; when < 3; ++when) {
            SCOPED_TRACE(std::string(c.what) + (when == 0   ? ", opened at once"
                                                : when == 1 ? ", later"
                                                            : ", twice"));
            const fs::path path = dir / "bound.txt";
            // The previous round may have left a file, a folder, a link or nothing. For a link,
            // remove_all deletes the link itself, so other.txt survives for later rounds.
            fs::remove_all(path);
            dir.Write("bound.txt", "bytes");
            ComPtr<IFile> file = Bind("bound.txt");
            ASSERT_TRUE(file);
            ComPtr<IFileStream> stream;
            if (when == 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
            // The first open may use up whatever the bind remembered, so the second, on the same
            // bound item, shows that the path is looked at again.
            if (when == 2) {
                ASSERT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK);
                EXPECT_EQ(ReadAll(stream.Get()), "bytes");
                stream = nullptr;
            }
            c.change(path);
            EXPECT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), c.opened);
            // The check for a null stream keeps an unexpected failure, already reported above,
            // from crashing the remaining rounds.
            if (SUCCEEDED(c.opened) && stream) {
                EXPECT_EQ(ReadAll(stream.Get()), c.bytes);
            }
            TakeErrorDescription();
        }
    }
}

} // namespace
