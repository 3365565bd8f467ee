// Buffered reading of files and memory, and the texts that name files that cannot be read.
#include "foundation/BufferedFileReader.h"

#include "foundation/Exceptions.h"
#include "foundation/FileStreams.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"
#include "foundation/tests/TestStreams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <random>
#include <thread>
#include <unistd.h>

using namespace ondrix::konfa;
using konfa::testing::Pattern;
using konfa::testing::ScriptedStream;
using ondrix::base::FileException;
using ondrix::platform::ComPtr;

namespace {

class BufferedFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        ASSERT_TRUE(ondrix::base::GetCurrentResourceModule());
    }
    void TearDown() override { ondrix::base::SetCurrentResourceModule(nullptr); }

    static ComPtr<ScriptedStream> Stream(ScriptedStream::Script script) {
        return new ScriptedStream(std::move(script));
    }
    static ComPtr<ScriptedStream> Stream(std::vector<uint8_t> content) {
        ScriptedStream::Script script;
        script.content = std::move(content);
        return Stream(std::move(script));
    }
};

std::vector<uint8_t> ReadAll(IBufferedFileReader& reader, size_t chunk) {
    std::vector<uint8_t> all;
    std::vector<uint8_t> buffer(chunk);
    for (;;) {
        size_t count = 0;
        reader.Read(buffer.data(), chunk, count);
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(count));
        if (count < chunk) {
            return all;
        }
    }
}

TEST_F(BufferedFileReaderTest, ReadsEverythingWhateverTheChunkSize) {
    const auto content = Pattern(3 * CBufferedFileReader::Capacity + 12345);
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, CBufferedFileReader::Capacity - 1,
                         CBufferedFileReader::Capacity, CBufferedFileReader::Capacity + 3}) {
        auto stream = Stream(content);
        CBufferedFileReader reader(stream.Get(), u"chunks");
        EXPECT_EQ(ReadAll(reader, chunk), content) << "chunk " << chunk;
    }
}

// Random reads, push-backs and 16-bit reads against a plain model of the byte sequence, over a stream
// several buffers long, so push-backs land on both sides of every refill.
TEST_F(BufferedFileReaderTest, PushBackAcrossBufferEndsMatchesModel) {
    const auto content = Pattern(2 * CBufferedFileReader::Capacity + 999, 17);
    for (unsigned seed = 1; seed <= 5; ++seed) {
        auto stream = Stream(content);
        CBufferedFileReader reader(stream.Get(), u"model");
        std::deque<uint8_t> model(content.begin(), content.end());
        std::vector<uint8_t> taken; // bytes read so far, most recent last
        std::mt19937 random(seed);
        while (!model.empty()) {
            int what = static_cast<int>(random() % 10);
            if (what < 5) {
                size_t length = random() % 3 == 0 ? random() % 70000 : random() % 300;
                std::vector<uint8_t> got(length);
                size_t count = 0;
                reader.Read(got.data(), length, count);
                ASSERT_EQ(count, std::min(length, model.size()));
                for (size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(got[i], model.front()) << "seed " << seed;
                    model.pop_front();
                    taken.push_back(got[i]);
                }
            } else if (what < 7 && !taken.empty()) {
                size_t n = std::min<size_t>(taken.size(), 1 + random() % 40);
                std::vector<uint8_t> back(taken.end() - static_cast<long>(n), taken.end());
                taken.resize(taken.size() - n);
                reader.PushBack(back.data(), back.size());
                model.insert(model.begin(), back.begin(), back.end());
            } else if (what < 8 && !taken.empty()) {
                reader.UnreadByte(taken.back());
                model.push_front(taken.back());
                taken.pop_back();
            } else {
                char16_t unit = 0xFFFF;
                bool ok = reader.ReadWChar(unit);
                ASSERT_EQ(ok, model.size() >= 2);
                if (!ok) {
                    EXPECT_EQ(unit, 0);
                    continue;
                }
                ASSERT_EQ(unit, model[0] | (model[1] << 8));
                if (random() % 2) {
                    reader.UnreadWChar(unit);
                } else {
                    taken.push_back(model[0]);
                    taken.push_back(model[1]);
                    model.pop_front();
                    model.pop_front();
                }
            }
        }
        size_t count = 1;
        uint8_t byte = 0;
        reader.Read(&byte, 1, count);
        EXPECT_EQ(count, 0u);
    }
}

TEST_F(BufferedFileReaderTest, ReadWCharWithOneByteLeftKeepsTheByte) {
    auto stream = Stream(std::vector<uint8_t>{0x41, 0x00, 0x7A});
    CBufferedFileReader reader(stream.Get(), u"odd");
    char16_t unit = 0;
    ASSERT_TRUE(reader.ReadWChar(unit));
    EXPECT_EQ(unit, u'A');
    EXPECT_FALSE(reader.ReadWChar(unit));
    EXPECT_EQ(unit, 0);
    uint8_t byte = 0;
    size_t count = 0;
    reader.Read(&byte, 1, count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(byte, 0x7A);
}

TEST_F(BufferedFileReaderTest, UnreadWCharGivesLowByteThenHighByte) {
    auto stream = Stream(std::vector<uint8_t>{});
    CBufferedFileReader reader(stream.Get(), u"unread");
    reader.UnreadWChar(0x00FE);
    uint8_t bytes[2] = {1, 1};
    size_t count = 0;
    reader.Read(&bytes[0], 1, count);
    reader.Read(&bytes[1], 1, count);
    EXPECT_EQ(bytes[0], 0xFE);
    EXPECT_EQ(bytes[1], 0x00);
}

TEST_F(BufferedFileReaderTest, PushBackIsReadInGivenOrderBeforeTheStream) {
    auto stream = Stream(std::vector<uint8_t>{10, 11, 12});
    CBufferedFileReader reader(stream.Get(), u"pushback");
    const uint8_t back[] = {1, 2, 3};
    reader.PushBack(back, 3);
    uint8_t got[5] = {};
    size_t count = 0;
    reader.Read(got, 5, count);
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 5), (std::vector<uint8_t>{1, 2, 3, 10, 11}));
}

TEST_F(BufferedFileReaderTest, LargeReadGoesStraightIntoTheDestination) {
    const auto content = Pattern(400000);
    auto stream = Stream(content);
    CBufferedFileReader reader(stream.Get(), u"large");
    std::vector<uint8_t> got(300000);
    size_t count = 0;
    reader.Read(got.data(), got.size(), count);
    ASSERT_EQ(count, got.size());
    EXPECT_EQ(stream->readRequests, (std::vector<uint32_t>{300000}));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin()));
}

TEST_F(BufferedFileReaderTest, NoStreamReadAfterAShortOne) {
    ScriptedStream::Script script;
    script.content = Pattern(3 * CBufferedFileReader::Capacity);
    script.shortReadAtCall = 2;
    auto stream = Stream(script);
    CBufferedFileReader reader(stream.Get(), u"short");
    auto all = ReadAll(reader, 1000);
    // The first buffer whole, then half of the second: the short read is the end.
    EXPECT_EQ(all.size(), CBufferedFileReader::Capacity + CBufferedFileReader::Capacity / 2);
    EXPECT_EQ(stream->readRequests.size(), 2u);
    uint8_t byte = 0;
    size_t count = 1;
    reader.Read(&byte, 1, count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(stream->readRequests.size(), 2u);
    // Bytes given back are still read after the end.
    reader.UnreadByte(0x55);
    reader.Read(&byte, 1, count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(byte, 0x55);
}

TEST_F(BufferedFileReaderTest, FailingReadThrowsWithTheStreamsErrorInfo) {
    ScriptedStream::Script script;
    script.content = Pattern(2 * CBufferedFileReader::Capacity);
    script.failReadAfterCalls = 1;
    script.readFailure = static_cast<HRESULT>(0x8007001Fu);
    script.raisesErrorInfo = true;
    auto stream = Stream(script);
    CBufferedFileReader reader(stream.Get(), u"sftp://host/file.txt");
    std::vector<uint8_t> got(CBufferedFileReader::Capacity);
    size_t count = 0;
    reader.Read(got.data(), 100, count);
    try {
        reader.Read(got.data(), got.size(), count);
        FAIL() << "no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x8007001Fu);
        EXPECT_EQ(e.GetSubject(), u"sftp://host/file.txt");
        EXPECT_EQ(e.GetDetail(), u"the device went away");
    }
}

TEST_F(BufferedFileReaderTest, FailingReadWithoutErrorInfoNamesTheFile) {
    ScriptedStream::Script script;
    script.failReadAfterCalls = 0;
    script.readFailure = static_cast<HRESULT>(0x80070005u);
    auto stream = Stream(script);
    CBufferedFileReader reader(stream.Get(), u"/data/locked.txt");
    uint8_t byte = 0;
    size_t count = 0;
    try {
        reader.Read(&byte, 1, count);
        FAIL() << "no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x80070005u);
        EXPECT_EQ(e.GetSubject(), u"/data/locked.txt");
        EXPECT_EQ(e.GetDetail(), ondrix::base::MessageFormatter(ondrix::stringid::kFileReadError)
                                     .Arg(u"/data/locked.txt")
                                     .Arg(ondrix::base::GetSystemErrorMessage(0x80070005u))
                                     .Str());
        EXPECT_NE(e.GetDetail().find(u"/data/locked.txt"), std::u16string::npos);
    }
}

// Error information with an empty description tells the user nothing: the composed text is used.
TEST_F(BufferedFileReaderTest, EmptyErrorDescriptionFallsBackToMessage575) {
    ScriptedStream::Script script;
    script.failReadAfterCalls = 0;
    script.raisesErrorInfo = true;
    script.errorDescription = u"";
    auto stream = Stream(script);
    CBufferedFileReader reader(stream.Get(), u"quiet.txt");
    uint8_t byte = 0;
    size_t count = 0;
    try {
        reader.Read(&byte, 1, count);
        FAIL() << "no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.GetErrorCode(), static_cast<uint32_t>(E_FAIL));
        EXPECT_NE(e.GetDetail().find(u"quiet.txt"), std::u16string::npos);
    }
}

TEST_F(BufferedFileReaderTest, FailureWaitsTheConfiguredDelayFirst) {
    ondrix::base::SetFileErrorDelayProvider([]() -> uint32_t { return 120; });
    ScriptedStream::Script script;
    script.failReadAfterCalls = 0;
    auto stream = Stream(script);
    CBufferedFileReader reader(stream.Get(), u"slow");
    uint8_t byte = 0;
    size_t count = 0;
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(reader.Read(&byte, 1, count), FileException);
    auto waited = std::chrono::steady_clock::now() - started;
    ondrix::base::SetFileErrorDelayProvider(nullptr);
    EXPECT_GE(waited, std::chrono::milliseconds(120));
}

TEST_F(BufferedFileReaderTest, DestroyingClosesAFileStreamOnly) {
    auto offering = Stream(Pattern(10));
    { CBufferedFileReader reader(offering.Get(), u"a"); }
    EXPECT_EQ(offering->closeCalls, 1);

    ScriptedStream::Script script;
    script.offersFileStream = false;
    auto plain = Stream(script);
    { CBufferedFileReader reader(plain.Get(), u"b"); }
    EXPECT_EQ(plain->closeCalls, 0);
}

TEST_F(BufferedFileReaderTest, NullStreamIsRefused) {
    EXPECT_THROW(CBufferedFileReader(nullptr, u"none"), ondrix::base::Win32Exception);
}

// A pipe delivers what its writer wrote so far; the descriptor stream keeps reading, so a pause in the
// data is not taken for its end.
TEST_F(BufferedFileReaderTest, DescriptorStreamOverAPipeReadsEverything) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const auto content = Pattern(CBufferedFileReader::Capacity + 5000);
    std::thread writer([&] {
        for (size_t done = 0; done < content.size();) {
            size_t n = std::min<size_t>(3001, content.size() - done);
            ASSERT_EQ(::write(fds[1], content.data() + done, n), static_cast<ssize_t>(n));
            done += n;
        }
        ::close(fds[1]);
    });
    ComPtr<ISequentialStream> stream;
    ASSERT_EQ(CreateFDStream(fds[0], &stream), S_OK);
    {
        CBufferedFileReader reader(stream.Get(), u"pipe");
        EXPECT_EQ(ReadAll(reader, 4096), content);
    }
    writer.join();
    ::close(fds[0]);
}

TEST_F(BufferedFileReaderTest, DescriptorStreamErrors) {
    ComPtr<ISequentialStream> none;
    ASSERT_EQ(CreateFDStream(-1, &none), S_OK);
    uint8_t byte = 0;
    uint32_t count = 7;
    EXPECT_EQ(none->Read(&byte, 1, &count), E_UNEXPECTED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(CreateFDStream(0, nullptr), E_POINTER);

    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ComPtr<ISequentialStream> writeOnly;
    ASSERT_EQ(CreateFDStream(fd, &writeOnly), S_OK);
    // Reading a descriptor opened for writing: EBADF, ERROR_INVALID_HANDLE.
    EXPECT_EQ(static_cast<uint32_t>(writeOnly->Read(&byte, 1, &count)), 0x80070006u);
    CBufferedFileReader reader(writeOnly.Get(), u"/dev/null");
    size_t got = 0;
    EXPECT_THROW(reader.Read(&byte, 1, got), FileException);
    ::close(fd);
}

// Bytes given back, the ones just read or others, then read again: both readers against a model.
TEST_F(BufferedFileReaderTest, UnreadBytesOfBothReadersMatchesModel) {
    const auto content = Pattern(20000, 5);
    for (bool inMemory : {false, true}) {
        for (unsigned seed = 1; seed <= 5; ++seed) {
            auto stream = Stream(content);
            std::unique_ptr<CBufferedFileReaderOnMemory> owned;
            std::unique_ptr<CBufferedFileReader> buffered;
            IBufferedFileReader* reader = nullptr;
            if (inMemory) {
                owned = std::make_unique<CBufferedFileReaderOnMemory>(content.data(), content.size());
                reader = owned.get();
            } else {
                buffered = std::make_unique<CBufferedFileReader>(stream.Get(), u"model");
                reader = buffered.get();
            }
            std::deque<uint8_t> model(content.begin(), content.end());
            std::vector<uint8_t> taken;
            std::mt19937 random(seed);
            while (!model.empty()) {
                const int what = static_cast<int>(random() % 8);
                if (what < 4) {
                    const size_t length = random() % 5000;
                    std::vector<uint8_t> got(length);
                    size_t count = 0;
                    reader->Read(got.data(), length, count);
                    ASSERT_EQ(count, std::min(length, model.size()));
                    for (size_t i = 0; i < count; ++i) {
                        ASSERT_EQ(got[i], model.front()) << "memory " << inMemory << " seed " << seed;
                        model.pop_front();
                        taken.push_back(got[i]);
                    }
                } else if (what < 6) {
                    // The bytes read last, given back whole.
                    const size_t n = std::min<size_t>(taken.size(), random() % 4097);
                    std::vector<uint8_t> back(taken.end() - static_cast<long>(n), taken.end());
                    taken.resize(taken.size() - n);
                    reader->UnreadBytes(back.data(), back.size());
                    model.insert(model.begin(), back.begin(), back.end());
                } else if (what < 7) {
                    // Bytes that were never there, once with a byte that was.
                    std::vector<uint8_t> other(1 + random() % 8, static_cast<uint8_t>(random()));
                    if (!taken.empty()) {
                        other.push_back(taken.back());
                    }
                    reader->UnreadBytes(other.data(), other.size());
                    model.insert(model.begin(), other.begin(), other.end());
                } else if (!taken.empty()) {
                    reader->UnreadByte(taken.back());
                    model.push_front(taken.back());
                    taken.pop_back();
                }
            }
            size_t count = 1;
            uint8_t byte = 0;
            reader->Read(&byte, 1, count);
            EXPECT_EQ(count, 0u);
        }
    }
}

TEST(BufferedFileReaderOnMemoryTest, ReadsPushBackThenMemory) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    CBufferedFileReaderOnMemory reader(bytes, sizeof bytes);
    uint8_t got[8] = {};
    size_t count = 0;
    reader.Read(got, 2, count);
    ASSERT_EQ(count, 2u);
    reader.UnreadByte(got[1]);
    reader.UnreadByte(got[0]);
    reader.UnreadWChar(0xBBAA);
    reader.Read(got, 8, count);
    ASSERT_EQ(count, 7u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 7), (std::vector<uint8_t>{0xAA, 0xBB, 1, 2, 3, 4, 5}));
    reader.Read(got, 8, count);
    EXPECT_EQ(count, 0u);
}

TEST(BufferedFileReaderOnMemoryTest, ReadWCharUsesUpALoneLastByte) {
    const uint8_t bytes[] = {0x3A, 0x26, 0x7F};
    CBufferedFileReaderOnMemory reader(bytes, sizeof bytes);
    char16_t unit = 0;
    ASSERT_TRUE(reader.ReadWChar(unit));
    EXPECT_EQ(unit, 0x263A);
    EXPECT_FALSE(reader.ReadWChar(unit));
    EXPECT_EQ(unit, 0);
    uint8_t byte = 0;
    size_t count = 1;
    reader.Read(&byte, 1, count);
    EXPECT_EQ(count, 0u);
}

TEST(BufferedFileReaderOnMemoryTest, EmptyBlock) {
    CBufferedFileReaderOnMemory reader(nullptr, 0);
    char16_t unit = 1;
    EXPECT_FALSE(reader.ReadWChar(unit));
    reader.UnreadWChar(u'x');
    ASSERT_TRUE(reader.ReadWChar(unit));
    EXPECT_EQ(unit, u'x');
}

} // namespace

TEST_F(BufferedFileReaderTest, DevicesAndPipesAreReadUpToTheirLimitAndRegularFilesWhole) {
    SetNonRegularFileReadLimitSource([] { return uint64_t{1000}; });
    struct Case {
        const char* source;
        size_t bytes;
        bool fails;
    } cases[] = {{"pipe", 1000, false}, {"pipe", 1001, true}, {"device", 0, true}, {"file", 5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.bytes));
        int descriptor = -1;
        std::thread writer;
        char file[] = "/tmp/konfa-reader-XXXXXX";
        if (std::string(c.source) == "pipe") {
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            descriptor = ends[0];
            writer = std::thread([fd = ends[1], bytes = c.bytes] {
                const std::string text(bytes, 'p');
                EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(bytes));
                ::close(fd);
            });
        } else if (std::string(c.source) == "device") {
            descriptor = ::open("/dev/zero", O_RDONLY);
        } else {
            const int fd = ::mkstemp(file);
            const std::string text(c.bytes, 'f');
            ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(c.bytes));
            ::close(fd);
            descriptor = ::open(file, O_RDONLY);
            ::unlink(file);
        }
        ASSERT_GE(descriptor, 0);
        ISequentialStream* raw = nullptr;
        ASSERT_EQ(CreateFileStream(SmartHandle(descriptor), &raw), S_OK);
        ComPtr<ISequentialStream> stream;
        stream.Attach(raw);
        CBufferedFileReader reader(stream.Get(), u"/the/file");
        std::vector<uint8_t> into(8192);
        size_t count = 0;
        if (c.fails) {
            try {
                reader.Read(into.data(), into.size(), count);
                ADD_FAILURE() << "read past the limit";
            } catch (const FileException& e) {
                EXPECT_EQ(e.GetErrorCode(), 0x800700DFu);
                EXPECT_EQ(e.GetSubject(), u"/the/file");
                EXPECT_EQ(e.GetDetail(),
                          u"/the/file is not a regular file and goes on past 0 MiB, the most read "
                          u"from such a file (setting NonRegularFileReadLimit).");
            }
        } else {
            reader.Read(into.data(), into.size(), count);
            EXPECT_EQ(count, c.bytes);
        }
        if (writer.joinable()) {
            writer.join();
        }
    }
    SetNonRegularFileReadLimitSource({});
    EXPECT_EQ(GetNonRegularFileReadLimit(), kDefaultNonRegularFileReadLimit);
}

// A reader over a regular local file read from its start knows where in the file its next byte lies,
// the bytes given back counted, so that the rest may be read from a mapping of the file instead.
TEST_F(BufferedFileReaderTest, KnowsWhereInALocalFileItsNextByteLies) {
    char file[] = "/tmp/konfa-reader-XXXXXX";
    const int fd = ::mkstemp(file);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(700'000);
    std::mt19937 random(5);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    auto open = [&](CBufferedFileReader*& out, ComPtr<ISequentialStream>& stream) {
        ISequentialStream* raw = nullptr;
        ASSERT_EQ(CreateFileStream(SmartHandle(::open(file, O_RDONLY | O_CLOEXEC)), &raw), S_OK);
        stream.Attach(raw);
        out = new CBufferedFileReader(stream.Get(), u"file");
    };
    struct Case {
        const char* what;
        size_t read;      // bytes read first
        size_t givenBack; // of them, given back (the last ones read)
        bool foreign;     // a byte given back that is not the file's own
    };
    const Case cases[] = {{"nothing read", 0, 0, false},
                          {"a mark's bytes read, the rest given back", 4096, 4093, false},
                          {"past the buffer", 300'000, 10, false},
                          {"all of it", 700'000, 0, false},
                          {"a foreign byte given back", 100, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<ISequentialStream> stream;
        CBufferedFileReader* reader = nullptr;
        open(reader, stream);
        std::unique_ptr<CBufferedFileReader> owned(reader);
        ASSERT_GE(reader->GetLocalDescriptor(), 0);
        std::vector<uint8_t> into(c.read);
        size_t count = 0;
        reader->Read(into.data(), into.size(), count);
        ASSERT_EQ(count, c.read);
        for (size_t i = c.read; i > c.read - c.givenBack; --i) {
            reader->UnreadByte(c.foreign ? static_cast<uint8_t>(into[i - 1] ^ 1) : into[i - 1]);
        }
        uint64_t position = 0;
        ASSERT_EQ(reader->GetPositionInFile(bytes.data(), bytes.size(), position), !c.foreign);
        if (!c.foreign) {
            EXPECT_EQ(position, c.read - c.givenBack);
            // The next bytes read are the file's from there.
            uint8_t next[4] = {};
            reader->Read(next, sizeof next, count);
            EXPECT_EQ(count, std::min<size_t>(4, bytes.size() - position));
            EXPECT_TRUE(std::equal(next, next + count, bytes.begin() + static_cast<ptrdiff_t>(position)));
        }
    }
    ::unlink(file);
    // Anything but a local file offers no descriptor.
    auto memory = Stream(std::vector<uint8_t>{1, 2, 3});
    CBufferedFileReader fromMemory(memory.Get(), u"memory");
    EXPECT_EQ(fromMemory.GetLocalDescriptor(), -1);
}
