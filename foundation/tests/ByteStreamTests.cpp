// The archive of structured data, over a file or over bytes in memory.
#include "foundation/ByteStream.h"

#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ondrix::base;
using konfa::testing::TempDir;
using ondrix::platform::Utf16ToUtf8;
using ondrix::platform::Utf8ToUtf16;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The string table has to be in place before an archive fails, because the tests compare exception
// details with texts loaded from it. TearDown removes it so that nothing carries over to the next
// test.
class ByteStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCurrentResourceModule(LoadLanguageStrings(2057));
        ASSERT_TRUE(GetCurrentResourceModule());
    }
    void TearDown() override { SetCurrentResourceModule(nullptr); }
};

// Little-endian chunks for building archives by hand.
void Put64(Bytes& bytes, uint64_t value) {
    // Shifting makes the result independent of the host's byte order: 0x0102 gives 02 01 and then
    // six zero bytes.
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}
// A header is three 8-byte words, 24 bytes in all. The defaults give one that loads; a test
// changes one argument to spoil a single word.
Bytes Header(uint64_t magic = ByteStream::Magic, uint64_t version = 1, uint64_t flags = 4) {
    Bytes bytes;
    Put64(bytes, magic);
    Put64(bytes, version);
    Put64(bytes, flags);
    return bytes;
}
// The count is in UTF-16 units, not bytes: "abc" takes 8 + 8 + 6 = 22 bytes. The version can be
// set so that a test can make a string record that is too new.
void PutString(Bytes& bytes, const std::u16string& text, uint64_t version = 1) {
    Put64(bytes, version);
    Put64(bytes, text.size());
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
}

// A record whose version 2 added a flag: stored always as version 2, loaded from 1 or 2.
struct Entry {
    std::u16string name;
    int32_t kind = 0;
    bool hidden = false;

    // One function both stores and loads, so the two directions cannot drift apart. The order of
    // the calls is the file layout; changing it makes existing data unreadable.
    void Serialize(ByteStream& s) {
        // When loading, this returns the version found in the data and throws if it is above 2,
        // before any field is touched.
        int version = s.SerializeVersion(2);
        s.Serialize(name).Serialize(kind);
        if (version >= 2) {
            s.Serialize(hidden);
        } else {
            // Version 1 data has no flag, so the field must be reset. Otherwise a record that is
            // loaded over keeps its previous value.
            hidden = false;
        }
    }
    bool operator==(const Entry&) const = default;
};

// A document: scalars, a string, an array of records and a nested record.
struct Document {
    uint64_t size = 0;
    int64_t offset = 0;
    uint32_t mask = 0;
    bool enabled = false;
    std::u16string title;
    std::vector<Entry> entries;
    Entry main;

    void Serialize(ByteStream& s) {
        s.SerializeVersion(1);
        s.Serialize(size).Serialize(offset).Serialize(mask).Serialize(enabled).Serialize(title);
        // When storing, the count goes out; when loading, it is replaced by the number in the
        // data. The second argument below is the least size of an item, 33 bytes, which lets a
        // count that cannot fit in the remaining data be refused before the loop starts.
        uint64_t count = entries.size();
        // An entry takes at least its version, a string record, a kind and a flag.
        s.SerializeCount(count, 8 + 16 + 8 + 1);
        if (!s.IsStoring()) {
            // Loading replaces the list. Without this, entries already present would stay and the
            // loop would read into the wrong elements.
            entries.clear();
        }
        // Entries are added one at a time as they are read, so memory grows with the data actually
        // present and not with the claimed count.
        for (uint64_t i = 0; i < count; ++i) {
            if (!s.IsStoring()) {
                entries.emplace_back();
            }
            entries[i].Serialize(s);
        }
        main.Serialize(s);
    }
    bool operator==(const Document&) const = default;
};

// The values are picked to expose conversion mistakes: a size above the signed 64-bit range, a
// negative offset, a mask with all bits set, and kinds of -1 and the largest int32.
Document SampleDocument() {
    Document d;
    d.size = 0xFEDCBA9876543210ull;
    d.offset = -42;
    d.mask = 0xFFFFFFFFu;
    d.enabled = true;
    // The length is passed explicitly because the constructor without it would stop at the
    // embedded NUL and keep 15 units of the 23.
    d.title = std::u16string(u"Title with NUL \0 inside", 23);
    d.entries = {
        {u"", -1, true}, {u"\U0001F600 smile", 7, false}, {std::u16string(5000, u'\u00E9'), 0, true}};
    d.main = {u"main", 2147483647, true};
    return d;
}

TEST_F(ByteStreamTest, EmptyMemoryArchiveIsTheHeaderOnly) {
    Bytes bytes;
    { ByteStream s(bytes, true); }
    // The three words are the magic, version 1 and the flags word 4, each with its low byte first.
    // The archive is destroyed before the comparison, so this is its finished form.
    EXPECT_EQ(bytes,
              (Bytes{0x30, 0x30, 0x37, 0x4B, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
    ByteStream load(bytes, false);
    EXPECT_EQ(load.GetFlags(), 4u);
    EXPECT_FALSE(load.IsStoring());
    EXPECT_EQ(load.GetName(), u"byte stream");
    // The constructor has already consumed the header, so the remaining size counts only the
    // payload.
    EXPECT_EQ(load.GetRemainingSize(), 0u);
}

TEST_F(ByteStreamTest, PrimitiveLayouts) {
    struct Case {
        const char* what;
        std::function<void(ByteStream&)> store;
        Bytes expected;
    };
    const Case cases[] = {
        {"empty string",
         [](ByteStream& s) { s.WriteString(u""); },
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"abc", [](ByteStream& s) { s.WriteString(u"abc"); }, {1, 0, 0, 0, 0, 0,    0, 0,    3, 0,    0,
                                                               0, 0, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0}},
        {"surrogate pair",
         [](ByteStream& s) { s.WriteString(u"\U0001F600"); },
         {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}},
        {"int64", [](ByteStream& s) { s.WriteInt64(0x0102030405060708ull); }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"bools", [](ByteStream& s) { s.WriteBool(true).WriteBool(false); }, {1, 0}},
        {"int32 sign-extended",
         [](ByteStream& s) {
             // Serialize works in both directions and takes its argument by reference, so a
             // literal cannot be passed and a variable is needed.
             int32_t v = -2;
             s.Serialize(v);
         },
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"uint32 zero-extended",
         [](ByteStream& s) {
             // This has the same 32 bits as the -2 above. Only the upper four bytes differ: FF for
             // the signed value, 00 for the unsigned one.
             uint32_t v = 0xFFFFFFFEu;
             s.Serialize(v);
         },
         {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"version",
         [](ByteStream& s) { s.SerializeVersion(-1); },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        Bytes bytes;
        {
            ByteStream s(bytes, true);
            c.store(s);
        }
        // The first 24 bytes are the header, which is the same for each case; what follows is the
        // layout under test.
        EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.end()), c.expected) << c.what;
    }
}

TEST_F(ByteStreamTest, StringsRoundTrip) {
    // A lone surrogate is not valid UTF-16. It must come back unchanged, which rules out any
    // conversion through UTF-8 on the way.
    std::u16string loneSurrogate(1, u'\xD800');
    std::u16string withNul(u"a\0b", 3);
    std::u16string longText(100000, u'x');
    for (size_t i = 0; i < longText.size(); i += 7) {
        // The cast wraps above 65535, so index 65541 stores 5. The text therefore holds zeros,
        // surrogate values and other odd units among the x's.
        longText[i] = static_cast<char16_t>(i);
    }
    const std::u16string texts[] = {u"",           withNul,  u"\U0001F600\U00010348 non-BMP",
                                    loneSurrogate, longText, std::u16string(u"\xFFFF\xFEFF", 2)};
    Bytes bytes;
    {
        ByteStream s(bytes, true);
        for (const auto& t : texts) {
            s.WriteString(t);
        }
    }
    ByteStream s(bytes, false);
    for (const auto& t : texts) {
        // Starting from a non-empty string shows that ReadString replaces the content. The empty
        // text would otherwise pass even if nothing were assigned.
        std::u16string back = u"previous";
        s.ReadString(back);
        EXPECT_EQ(back, t);
    }
    EXPECT_EQ(s.GetRemainingSize(), 0u);
}

TEST_F(ByteStreamTest, ScalarsRoundTripThroughOneCodePath) {
    Bytes bytes;
    Document stored = SampleDocument();
    {
        ByteStream s(bytes, true);
        stored.Serialize(s);
    }
    Document loaded;
    // The stale entry must disappear: loading into a used document has to give the same result as
    // loading into a fresh one.
    loaded.entries = {{u"stale", 1, true}};
    ByteStream s(bytes, false);
    loaded.Serialize(s);
    EXPECT_EQ(loaded, stored);

    // Extremes of every integer form, and any non-zero byte read as true.
    Bytes more;
    {
        ByteStream w(more, true);
        w.WriteInt64(0).WriteInt64(~0ull).WriteInt64(0x8000000000000000ull);
        int32_t i32 = INT32_MIN;
        uint32_t u32 = 0x80000000u;
        w.Serialize(i32).Serialize(u32);
        // WriteBool stores 0 or 1, so a 2 has to be written as a raw byte to test how ReadBool
        // treats other values.
        uint8_t two = 2;
        w.Write(&two, 1);
    }
    ByteStream r(more, false);
    // The starting values differ from the expected ones, so a read that leaves its argument alone
    // is noticed.
    uint64_t a = 1, b = 0;
    int64_t c = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    bool flag = false;
    r.ReadInt64(a).ReadInt64(b).ReadInt64(c);
    r.Serialize(i32).Serialize(u32).ReadBool(flag);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, ~0ull);
    EXPECT_EQ(c, INT64_MIN);
    EXPECT_EQ(i32, INT32_MIN);
    EXPECT_EQ(u32, 0x80000000u);
    EXPECT_TRUE(flag);
}

TEST_F(ByteStreamTest, OlderRecordVersionsAreReadNewerOnesRefused) {
    // The record is built by hand because Entry can store only version 2. It holds a version, a
    // name and a kind, and ends where the flag would be.
    Bytes older = Header();
    Put64(older, 1);
    PutString(older, u"old");
    Put64(older, 5);
    // The flag starts as true so that the check below proves it was reset and not merely left
    // alone.
    Entry entry{u"x", 9, true};
    {
        ByteStream s(older, false);
        entry.Serialize(s);
    }
    EXPECT_EQ(entry, (Entry{u"old", 5, false}));

    Bytes newer = Header();
    // Version 3 is above the 2 that Entry supports. The fields after it are well formed, so the
    // version alone must cause the refusal.
    Put64(newer, 3);
    PutString(newer, u"new");
    Put64(newer, 5);
    ByteStream s(newer, false);
    try {
        entry.Serialize(s);
        FAIL() << "no exception";
    } catch (const FileException& e) {
        // This is Win32 error 13 in HRESULT form. Data that ends too early is reported with the
        // plain number 13 instead, as the table of bad inputs below shows.
        EXPECT_EQ(e.GetErrorCode(), 0x8007000Du);
        EXPECT_EQ(e.GetSubject(), u"byte stream");
        EXPECT_EQ(
            e.GetDetail(),
            MessageFormatter(ondrix::stringid::kNewerRecordVersion).Arg(int32_t{3}).Arg(int32_t{2}).Str());
    }
}

TEST_F(ByteStreamTest, MemoryArchiveAppendsToWhatIsThere) {
    Bytes bytes = {0xAA, 0xBB};
    {
        ByteStream s(bytes, true);
        s.WriteBool(true);
    }
    // Two bytes that were there, a 24-byte header and one bool make 27. The header begins at index
    // 2, so storing does not clear the vector.
    ASSERT_EQ(bytes.size(), 2u + 24u + 1u);
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(bytes[2], 0x30);
    EXPECT_EQ(bytes.back(), 1);
}

TEST_F(ByteStreamTest, DirectionIsEnforced) {
    Bytes bytes;
    ByteStream store(bytes, true);
    uint64_t value = 0;
    // A call in the wrong direction throws and is not quietly ignored, so a mix-up of storing and
    // loading code shows at once.
    EXPECT_THROW(store.ReadInt64(value), Win32Exception);
    Bytes header = Header();
    ByteStream load(header, false);
    EXPECT_THROW(load.WriteInt64(1), Win32Exception);
}

// One malformed input with the error it must cause. The same table is run over memory, files and
// pipes, so the three sources have to report identical codes and messages.
struct Hostile {
    const char* what;
    Bytes bytes;
    std::function<void(ByteStream&)> read;
    uint32_t code;
    uint32_t detailId;
};

std::vector<Hostile> HostileInputs() {
    // Used where the header itself is bad: the constructor must already throw, so there is nothing
    // left to read.
    auto none = [](ByteStream&) {};
    auto readString = [](ByteStream& s) {
        std::u16string text;
        s.ReadString(text);
    };
    auto readDocument = [](ByteStream& s) {
        Document d;
        d.Serialize(s);
    };
    // The claimed count and the data present are set separately. For example, a count of 4 with 3
    // units present asks for 8 bytes where there are 6.
    auto withString = [](uint64_t count, size_t unitsPresent) {
        Bytes b = Header();
        Put64(b, 1);
        Put64(b, count);
        b.insert(b.end(), unitsPresent * 2, 0x41);
        return b;
    };
    // The fields follow Document::Serialize exactly: version, size, offset, mask, the enabled
    // byte, title and then the count. If that layout changes, this has to change with it, or the
    // case fails for another reason.
    Bytes documentWithHugeArray = Header();
    Put64(documentWithHugeArray, 1);
    Put64(documentWithHugeArray, 1);
    Put64(documentWithHugeArray, 2);
    Put64(documentWithHugeArray, 3);
    documentWithHugeArray.push_back(1);
    PutString(documentWithHugeArray, u"title");
    // Multiplied by the 33-byte minimum, this count no longer fits in 64 bits, so the case also
    // exercises the arithmetic of the count check.
    Put64(documentWithHugeArray, 0x0FFFFFFFFFFFFFFFull);
    Bytes documentWithShortArray = documentWithHugeArray;
    documentWithShortArray.resize(documentWithShortArray.size() - 8);
    // Two items need 2 * 33 = 66 bytes, and the 70 zeros below satisfy that. A zero entry reads as
    // version 0 without a flag and takes 32 bytes, so two use 64, and the version of the main
    // record finds 6 bytes where it needs 8.
    Put64(documentWithShortArray, 2);
    // Room for two items by the count check, but each is cut short of a whole entry and the main record.
    documentWithShortArray.insert(documentWithShortArray.end(), 70, 0);

    Bytes truncatedFlags = Header();
    // Twenty bytes hold the magic and the version whole but only half of the flags word.
    truncatedFlags.resize(20);
    Bytes oddUnits = withString(2, 1);
    // The string claims 2 units, or 4 bytes, and now has 3: one whole unit and a single byte of
    // the next.
    oddUnits.push_back(0x41);

    return {
        {"empty", {}, none, 13, ondrix::stringid::kArchiveDataEnds},
        {"seven bytes", Bytes{0x30, 0x30, 0x37, 0x4B, 0, 0, 0}, none, 13, ondrix::stringid::kArchiveDataEnds},
        {"wrong magic", Header(0x4B373031), none, 0x8007000D, ondrix::stringid::kArchiveNotRecognised},
        {"text file", Bytes(100, 'a'), none, 0x8007000D, ondrix::stringid::kArchiveNotRecognised},
        {"header version from the future", Header(ByteStream::Magic, 2), none, 0x8007000D,
         ondrix::stringid::kNewerRecordVersion},
        {"flags cut short", truncatedFlags, none, 13, ondrix::stringid::kArchiveDataEnds},
        {"string version from the future",
         [] {
             Bytes b = Header();
             PutString(b, u"x", 2);
             return b;
         }(),
         readString, 0x8007000D, ondrix::stringid::kNewerRecordVersion},
        {"string count far beyond the data", withString(0x4000000000000000ull, 3), readString, 13,
         ondrix::stringid::kArchiveCountTooLarge},
        {"string count of all ones", withString(~0ull, 0), readString, 13,
         ondrix::stringid::kArchiveCountTooLarge},
        {"string one unit short", withString(4, 3), readString, 13, ondrix::stringid::kArchiveCountTooLarge},
        {"string with half a unit", oddUnits, readString, 13, ondrix::stringid::kArchiveCountTooLarge},
        {"string count missing",
         [] {
             Bytes b = Header();
             Put64(b, 1);
             // The resize adds three zero bytes, so the 8-byte count is cut off after three. This
             // must be reported as data ending, not as a count of zero.
             b.resize(b.size() + 3);
             return b;
         }(),
         readString, 13, ondrix::stringid::kArchiveDataEnds},
        {"array count far beyond the data", documentWithHugeArray, readDocument, 13,
         ondrix::stringid::kArchiveCountTooLarge},
        {"array items cut short", documentWithShortArray, readDocument, 13,
         ondrix::stringid::kArchiveDataEnds},
    };
}

void ExpectHostileFailure(const Hostile& h, const std::function<void()>& run, const std::u16string& subject) {
    // The time limit catches a loader that reaches the right error only after working through an
    // enormous count.
    auto started = std::chrono::steady_clock::now();
    try {
        run();
        ADD_FAILURE() << h.what << ": no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.GetErrorCode(), h.code) << h.what;
        EXPECT_EQ(e.GetSubject(), subject) << h.what;
        // Only the text up to the first placeholder is compared, because the values filled in
        // differ from case to case. A template without a placeholder is compared whole.
        std::u16string templateText = LoadResourceString(h.detailId);
        ASSERT_FALSE(templateText.empty());
        // The detail is the template, filled: compare the text before its first placeholder.
        std::u16string lead = templateText.substr(0, templateText.find(u'%'));
        EXPECT_EQ(e.GetDetail().substr(0, lead.size()), lead) << h.what;
        EXPECT_FALSE(e.GetShortMessage(ondrix::stringid::kErrorShort).empty());
    } catch (const std::exception& e) {
        // Any other exception is a failure too. An allocation error, for instance, would mean that
        // a false count was used before it was checked.
        ADD_FAILURE() << h.what << ": " << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << h.what;
}

TEST_F(ByteStreamTest, HostileMemoryInputsFailCleanly) {
    for (auto& h : HostileInputs()) {
        ExpectHostileFailure(
            h,
            [&] {
                Bytes copy = h.bytes;
                // The archive is built inside the callable because a bad header throws from the
                // constructor, which has to happen within the helper's try block.
                ByteStream s(copy, false);
                h.read(s);
            },
            u"byte stream");
    }
}

TEST_F(ByteStreamTest, HostileFilesFailCleanly) {
    TempDir tmp;
    int n = 0;
    for (auto& h : HostileInputs()) {
        // The running number gives each input its own file, and the full path is then expected as
        // the subject of the error.
        auto path =
            tmp.Write("hostile" + std::to_string(n++) + ".kfa", std::string(h.bytes.begin(), h.bytes.end()));
        std::u16string name = Utf8ToUtf16(path.string());
        ExpectHostileFailure(
            h,
            [&] {
                ByteStream s(name, false, 0);
                h.read(s);
            },
            name);
    }
}

// A pipe has no size to check counts against; its data is checked all the same.
TEST_F(ByteStreamTest, PipesAreReadAndCheckedLikeFiles) {
    TempDir tmp;
    const auto fifo = tmp / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::u16string name = Utf8ToUtf16(fifo.string());
    auto feed = [&](const Bytes& bytes) {
        // The bytes are copied into the thread because the caller's argument may be gone before
        // the thread runs. The path is captured by reference and outlives the threads, which are
        // joined in this test.
        return std::thread([&fifo, bytes] {
            // Opening a FIFO for writing blocks until someone opens it for reading. It therefore
            // has to happen on its own thread, with the load on the main one.
            int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            // A write to a pipe may take only part of the data, so the loop continues from where
            // the last one stopped.
            for (size_t done = 0; done < bytes.size();) {
                ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                ASSERT_GT(n, 0);
                done += static_cast<size_t>(n);
            }
            ::close(fd);
        });
    };

    Bytes good;
    Document stored = SampleDocument();
    // Each added entry takes 8 + 16 + 200 + 8 + 1 = 233 bytes, about 465 KB in all. That is more
    // than a pipe holds by default on Linux, so the writer can finish only while the loader is
    // reading.
    stored.entries.resize(2000, Entry{std::u16string(100, u'p'), 1, true});
    {
        ByteStream s(good, true);
        stored.Serialize(s);
    }
    std::thread writer = feed(good);
    {
        ByteStream s(name, false, 0);
        Document loaded;
        loaded.Serialize(s);
        EXPECT_EQ(loaded, stored);
    }
    writer.join();

    for (auto& h : HostileInputs()) {
        std::thread hostileWriter = feed(h.bytes);
        ExpectHostileFailure(
            h,
            [&] {
                ByteStream s(name, false, 0);
                h.read(s);
            },
            name);
        // Each writer is joined before the next one starts, so two never feed the same FIFO and
        // mix their bytes.
        hostileWriter.join();
    }
}

// What loading `path` throws: its code, and the detail, which must name the path. Fails the test when
// the load succeeds or takes longer than `most` (the waits for a silent pipe are bounded).
struct LoadFailure {
    uint32_t code = 0;
    std::u16string detail;
};
LoadFailure ExpectLoadFails(const std::u16string& path,
                            std::chrono::milliseconds most = std::chrono::milliseconds(60000)) {
    LoadFailure failure;
    const auto started = std::chrono::steady_clock::now();
    try {
        // Only the constructor runs here. A pipe that stalls after a valid header or delivers too
        // much must therefore be detected while opening, before any read call.
        ByteStream s(path, false, 0);
        ADD_FAILURE() << "loaded";
    } catch (const FileException& e) {
        failure.code = e.GetErrorCode();
        failure.detail = e.GetDetail();
        EXPECT_EQ(e.GetSubject(), path);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, most);
    return failure;
}

// The path must appear in quotes, so a longer path that merely begins with it does not match.
bool Names(const std::u16string& detail, const std::u16string& path) {
    return detail.find(u"\"" + path + u"\"") != std::u16string::npos;
}

// Writes bytes into a FIFO from a thread: after `delay`, opens it, writes, and with `keepOpen` holds it
// open without writing more until Release.
class FifoWriter {
public:
    FifoWriter(const fs::path& fifo, Bytes bytes, std::chrono::milliseconds delay = {}, bool keepOpen = false)
        : m_thread([this, fifo, bytes = std::move(bytes), delay, keepOpen] {
              std::this_thread::sleep_for(delay);
              // This blocks until the FIFO is opened for reading. A test that creates a writer
              // must therefore load from the FIFO, or the join in the destructor does not return.
              int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
              if (fd < 0) {
                  return;
              }
              for (size_t done = 0; done < bytes.size();) {
                  ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                  // A write fails like this only if SIGPIPE is ignored; by default the signal ends
                  // the process. A test whose reader leaves early has to arrange that first.
                  if (n <= 0) {
                      break; // the reader has gone
                  }
                  done += static_cast<size_t>(n);
              }
              if (keepOpen) {
                  std::unique_lock lock(m_mutex);
                  // The flag is tested before waiting and after each wake-up, so a Release that
                  // came earlier and a spurious wake-up are both handled.
                  m_released.wait(lock, [this] { return m_release; });
              }
              ::close(fd);
          }) {}
    ~FifoWriter() {
        // Release has to come before the join, since a writer that keeps the pipe open would
        // otherwise wait forever.
        Release();
        m_thread.join();
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_release = true;
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
    // The thread is declared last because members are constructed in order: the mutex, the
    // condition and the flag must exist before the thread starts to use them.
    std::thread m_thread;
};

// Pipes and devices are opened without waiting for a writer, their header is checked before anything
// else is read, and they are read within a bound.
TEST_F(ByteStreamTest, PipesDevicesAndFoldersFailCleanlyAndQuickly) {
    TempDir tmp;
    const auto fifo = tmp / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::u16string fifoName = Utf8ToUtf16(fifo.string());
    constexpr uint32_t kTimeout = 0x800705B4;
    constexpr uint32_t kTooLarge = 0x800700DF;

    // Nothing ever writes: a bounded wait, then an error naming the pipe.
    LoadFailure silent = ExpectLoadFails(fifoName);
    EXPECT_EQ(silent.code, kTimeout);
    EXPECT_TRUE(Names(silent.detail, fifoName)) << Utf16ToUtf8(silent.detail);
    {
        // A writer that sends the header and then falls silent without closing.
        FifoWriter stalled(fifo, Header(), std::chrono::milliseconds(0), true);
        // The writer still holds the pipe open, so the loader sees neither data nor an end. That
        // makes this a timeout and not data that ends early.
        LoadFailure failure = ExpectLoadFails(fifoName);
        EXPECT_EQ(failure.code, kTimeout);
        EXPECT_TRUE(Names(failure.detail, fifoName));
    }
    {
        // An endless device is refused by its header, after a few bytes.
        LoadFailure zero = ExpectLoadFails(u"/dev/zero", std::chrono::milliseconds(30000));
        EXPECT_EQ(zero.code, 0x8007000Du);
        EXPECT_EQ(zero.detail, LoadResourceString(ondrix::stringid::kArchiveNotRecognised));
        // The null device reports its end at once, so this is the same case as an empty file and
        // not an unrecognised one.
        LoadFailure empty = ExpectLoadFails(u"/dev/null", std::chrono::milliseconds(30000));
        EXPECT_EQ(empty.code, 13u);
    }
    {
        // A pipe that delivers more than an archive may hold, behind a valid header.
        auto previous = std::signal(SIGPIPE, SIG_IGN);
        {
            Bytes huge = Header();
            // The archive exceeds the limit by 128 KiB, more than a pipe holds by default on
            // Linux, so the writer is still writing when the loader gives up. The ignored SIGPIPE
            // turns that into a failed write, and the inner block joins the writer before the old
            // handler returns.
            huge.resize(ByteStream::MaxUnsizedBytes + 0x20000);
            FifoWriter endless(fifo, std::move(huge));
            LoadFailure failure = ExpectLoadFails(fifoName);
            EXPECT_EQ(failure.code, kTooLarge);
            EXPECT_TRUE(Names(failure.detail, fifoName));
        }
        std::signal(SIGPIPE, previous);
    }
    // A folder, loaded or stored.
    const std::u16string folder = Utf8ToUtf16(tmp.Path().string());
    LoadFailure loadFolder = ExpectLoadFails(folder);
    EXPECT_EQ(loadFolder.code, 0x80070005u);
    EXPECT_TRUE(Names(loadFolder.detail, folder));
    try {
        // Storing to a folder must fail here too, in the constructor, and not later when the
        // finished data is put in place.
        ByteStream s(folder, true, 0);
        ADD_FAILURE() << "stored";
    } catch (const FileException& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x80070005u);
        EXPECT_TRUE(Names(e.GetDetail(), folder));
    }
}

// A writer that comes while loading waits is read to its end; so is one larger than a pipe's buffer.
TEST_F(ByteStreamTest, APipeWhoseWriterComesLateIsRead) {
    TempDir tmp;
    const auto fifo = tmp / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Bytes good;
    Document stored = SampleDocument();
    stored.entries.resize(3000, Entry{std::u16string(200, u'q'), 7, true});
    {
        ByteStream s(good, true);
        stored.Serialize(s);
    }
    // Guards the premise of the test: the archive has to be far larger than a pipe's buffer.
    // Nearly all entries take 433 bytes, which gives about 1.3 MB.
    ASSERT_GT(good.size(), size_t{1} << 20);
    // For the first 300 ms the pipe has no writer. A read then looks like the end of the data, and
    // the loader must keep waiting instead of reporting an empty archive.
    FifoWriter late(fifo, good, std::chrono::milliseconds(300));
    ByteStream s(Utf8ToUtf16(fifo.string()), false, 0);
    Document loaded;
    loaded.Serialize(s);
    EXPECT_EQ(loaded, stored);
    EXPECT_EQ(s.GetRemainingSize(), std::optional<uint64_t>(0));
}

TEST_F(ByteStreamTest, HeaderMagicHighBytesAreNotExamined) {
    Bytes bytes = Header(0xFFFFFFFF00000000ull | ByteStream::Magic, 1, 0x1234567800000002ull);
    ByteStream s(bytes, false);
    // The flags word is cut to its low 32 bits as well: 0x1234567800000002 is returned as 2.
    EXPECT_EQ(s.GetFlags(), 2u);
}

TEST_F(ByteStreamTest, FileArchiveRoundTripAndFlags) {
    TempDir tmp;
    const std::u16string path = Utf8ToUtf16((tmp / "saved.kfa").string());
    Document stored = SampleDocument();
    {
        ByteStream s(path, true, 2);
        EXPECT_TRUE(s.IsStoring());
        stored.Serialize(s);
        s.Close();
    }
    std::string raw = TempDir::Read(tmp / "saved.kfa");
    ASSERT_GE(raw.size(), 24u);
    // Byte 16 is the low byte of the flags word, after two 8-byte words. The 2 passed in is
    // combined with the 4 that memory archives also carry, which gives 6.
    EXPECT_EQ(static_cast<uint8_t>(raw[16]), 6);
    Bytes memory;
    {
        ByteStream m(memory, true);
        stored.Serialize(m);
    }
    // The same bytes as a memory archive but for the flags word.
    memory[16] = 6;
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), memory);

    ByteStream s(path, false, 0);
    // The flags come from the file. The 0 passed to the constructor for loading has no effect on
    // them.
    EXPECT_EQ(s.GetFlags(), 6u);
    Document loaded;
    loaded.Serialize(s);
    EXPECT_EQ(loaded, stored);
    EXPECT_EQ(s.GetRemainingSize(), 0u);
}

TEST_F(ByteStreamTest, LargeFileArchiveCrossesBuffers) {
    TempDir tmp;
    const std::u16string path = Utf8ToUtf16((tmp / "large.kfa").string());
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    std::vector<std::u16string> texts;
    for (int i = 0; i < 300; ++i) {
        std::u16string t(random() % 5000, u' ');
        for (auto& c : t) {
            c = static_cast<char16_t>(random());
        }
        texts.push_back(t);
    }
    {
        ByteStream s(path, true, 0);
        for (auto& t : texts) {
            // The single byte after each string shifts what follows to an odd offset or back, so
            // records meet buffer ends at many different positions.
            s.WriteString(t).WriteBool(t.size() % 2 != 0);
        }
    }
    ByteStream s(path, false, 0);
    for (auto& t : texts) {
        std::u16string back;
        bool odd = false;
        s.ReadString(back).ReadBool(odd);
        // This stops at the first mismatch, because a wrong length would put the reads that follow
        // out of step and bury the cause.
        ASSERT_EQ(back, t);
        EXPECT_EQ(odd, t.size() % 2 != 0);
    }
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ByteStreamTest, StoringReplacesTheFileOnlyWhenComplete) {
    TempDir tmp;
    auto target = tmp.Write("options.kfo", "the user's old options");
    ::chmod(target.c_str(), 0640);
    const std::u16string path = Utf8ToUtf16(target.string());

    // Failing half-way: the old file stays and nothing else is left behind.
    try {
        ByteStream s(path, true, 1);
        s.WriteString(u"half");
        // The error comes from the caller's code while the archive is healthy. The destructor must
        // therefore tell unwinding from a normal end of scope, as in the block below, and discard
        // the half-written data.
        throw std::runtime_error("serialisation failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(TempDir::Read(target), "the user's old options");
    // The folder listing shows that no temporary file is left next to the target.
    EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{"options.kfo"});

    // Finished without Close: the destructor puts the file in place.
    {
        ByteStream s(path, true, 1);
        s.WriteString(u"new");
    }
    EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{"options.kfo"});
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The replaced file keeps the permissions of the old one, so saving does not open up or lock a
    // file whose mode the user had set.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ByteStream s(path, false, 0);
    std::u16string text;
    s.ReadString(text);
    EXPECT_EQ(text, u"new");
    EXPECT_EQ(s.GetFlags(), 5u);
}

TEST_F(ByteStreamTest, StoringThroughALinkReplacesWhatItPointsTo) {
    TempDir tmp;
    auto real = tmp.Write("real.kfa", "old");
    fs::create_symlink(real, tmp / "link.kfa");
    {
        ByteStream s(Utf8ToUtf16((tmp / "link.kfa").string()), true, 0);
        s.WriteBool(true);
        s.Close();
    }
    // Replacing the link itself would turn it into a regular file and leave the real one out of
    // date. The link must survive and its target must change: 24 header bytes and one bool make
    // 25.
    EXPECT_TRUE(fs::is_symlink(tmp / "link.kfa"));
    EXPECT_EQ(TempDir::Read(real).size(), 25u);
}

// A write failure while closing (here the file-size limit) is reported by Close and leaves the old file.
TEST_F(ByteStreamTest, CloseReportsWriteFailures) {
    TempDir tmp;
    auto target = tmp.Write("big.kfa", "old");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write fails with an error that the archive can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // A flag is used because FAIL would return at once and leave the lowered limit and the ignored
    // signal in force for later tests.
    bool threw = false;
    try {
        ByteStream s(Utf8ToUtf16(target.string()), true, 0);
        // 10000 units are 20000 bytes, well over the limit of 4096.
        s.WriteString(std::u16string(10000, u'z'));
        s.Close();
    } catch (const FileException& e) {
        threw = true;
        EXPECT_EQ(e.GetSubject(), Utf8ToUtf16(target.string()));
        // Only the upper half is compared: the code has to be a Win32 error in HRESULT form,
        // whichever one the system reports.
        EXPECT_EQ(e.GetErrorCode() & 0xFFFF0000u, 0x80070000u);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(threw);
    EXPECT_EQ(TempDir::Read(target), "old");
    EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{"big.kfa"});
}

TEST_F(ByteStreamTest, OpenFailures) {
    TempDir tmp;
    struct Case {
        const char* what;
        std::u16string path;
        bool storing;
        uint32_t code;
    };
    const Case cases[] = {
        {"missing file", Utf8ToUtf16((tmp / "missing.kfa").string()), false, 0x80070002u},
        {"folder", Utf8ToUtf16(tmp.Path().string()), false, 0x80070005u},
        {"folder as target", Utf8ToUtf16(tmp.Path().string()), true, 0x80070005u},
        {"missing folder", Utf8ToUtf16((tmp / "no/such.kfa").string()), true, 0x80070002u},
    };
    for (const auto& c : cases) {
        try {
            ByteStream s(c.path, c.storing, 0);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const FileException& e) {
            EXPECT_EQ(e.GetErrorCode(), c.code) << c.what;
            EXPECT_EQ(e.GetSubject(), c.path) << c.what;
        }
    }
    // The failed attempts to store must not leave a file or a newly made folder behind.
    EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

TEST_F(ByteStreamTest, HexText) {
    EXPECT_EQ(BytesToHex({0x00, 0xAB, 0x7F}), u"00AB7F");
    EXPECT_EQ(BytesToHex({}), u"");
    EXPECT_EQ(HexToBytes(u"00AB7F"), (Bytes{0x00, 0xAB, 0x7F}));
    EXPECT_EQ(HexToBytes(u"00ab7f"), (Bytes{0x00, 0xAB, 0x7F}));
    EXPECT_EQ(HexToBytes(u""), Bytes{});
    // Odd lengths, letters beyond F, spaces, a 0x prefix and a full-width digit are all refused.
    // Nothing is skipped or trimmed, so the text must consist of digit pairs alone.
    for (const char16_t* bad : {u"ABC", u"0", u"0G", u"00 1", u"zz", u"0x12", u"\xFF10"}) {
        try {
            HexToBytes(bad);
            ADD_FAILURE() << "accepted " << ondrix::platform::Utf16ToUtf8(bad);
        } catch (const FileException& e) {
            EXPECT_EQ(e.GetErrorCode(), 0x8007000Du);
            EXPECT_EQ(e.GetDetail(), LoadResourceString(ondrix::stringid::kHexTextInvalid));
        }
    }
    // All 256 values put every hexadecimal digit in both the high and the low position.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) {
        all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(HexToBytes(BytesToHex(all)), all);
}

// The form a text setting holds: a memory archive as hexadecimal text, back to the same record.
TEST_F(ByteStreamTest, MemoryArchiveThroughHexText) {
    Bytes bytes;
    Document stored = SampleDocument();
    {
        ByteStream s(bytes, true);
        stored.Serialize(s);
    }
    // The archive has been destroyed by now, so the bytes are complete before they become text
    // with two digits per byte.
    std::u16string text = BytesToHex(bytes);
    Bytes back = HexToBytes(text);
    ByteStream s(back, false);
    Document loaded;
    loaded.Serialize(s);
    EXPECT_EQ(loaded, stored);
}

} // namespace
