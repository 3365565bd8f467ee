// File and memory streams: reads, writes, seeks and sizes behave the same for every kind.
#include "platform/Utf.h"
#include "platform/com/Stream.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using konfa::testing::TempDir;
using ondrix::platform::ComPtr;
using ondrix::platform::CreateFileStream;
using ondrix::platform::CreateMemoryStream;
using ondrix::platform::FileStreamMode;

namespace {

// Checks file and memory streams through the COM stream interface. The AnyStream cases run once
// per entry in the instantiation list, each on a fresh, empty read-write stream built in SetUp, so
// one body pins the same results for both kinds. ReadAll and Write are the shared helpers: ReadAll
// rewinds first and leaves the position at the end, so callers seek again before relying on it.
// The plain TEST cases below cover what belongs to one kind, such as open modes, error codes, size
// limits and descriptors.
std::string ReadAll(IStream* stream) {
    std::string out;
    EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    char buffer[7]; // small on purpose: several reads
    for (;;) {
        // Reset on every pass, so a failing read that leaves it untouched ends the loop instead of
        // appending old bytes again.
        uint32_t got = 0;
        HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        EXPECT_TRUE(SUCCEEDED(hr));
        out.append(buffer, got);
        // S_FALSE is a success code that marks a short read, so its bytes are appended before the
        // loop ends. Ten bytes arrive as 7 with S_OK, then 3 with S_FALSE; fourteen arrive as 7, 7
        // and an empty read.
        if (hr == S_FALSE || got == 0) {
            return out;
        }
    }
}

// Passes the length explicitly, so embedded zero bytes are written too. Leaving out the third
// argument hands the stream a null count, which it has to accept.
HRESULT Write(IStream* stream, std::string_view bytes, uint32_t* written = nullptr) {
    return stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), written);
}

// Every stream kind must behave the same for the same calls.
struct StreamKind {
    // Becomes the suffix of the generated test name, so it must be unique in the list and hold
    // just letters, digits or underscores.
    const char* name;
    std::function<ComPtr<IStream>(const TempDir&)> make; // empty, read-write
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StreamKind. Failures then show the name instead of raw bytes.
void PrintTo(const StreamKind& kind, std::ostream* out) {
    *out << kind.name;
}

class AnyStream : public ::testing::TestWithParam<StreamKind> {
protected:
    void SetUp() override { m_stream = GetParam().make(m_dir); }
    // Declared before m_stream, because members are destroyed in reverse order: the stream is
    // released before its directory goes.
    TempDir m_dir;
    ComPtr<IStream> m_stream;
};

} // namespace

TEST_P(AnyStream, ReadsWritesAndSeeks) {
    ASSERT_TRUE(m_stream);
    uint32_t written = 0;
    ASSERT_EQ(Write(m_stream.Get(), "compare and merge", &written), S_OK);
    EXPECT_EQ(written, 17u);

    // Starts at a value the seek cannot produce, so the check proves that the call stored the
    // position: 17 - 5 = 12.
    uint64_t at = 99;
    ASSERT_EQ(m_stream->Seek(-5, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at, 12u);
    char buffer[16] = {};
    uint32_t got = 0;
    EXPECT_EQ(m_stream->Read(buffer, 10, &got), S_FALSE); // only 5 left
    EXPECT_EQ(std::string(buffer, got), "merge");
    // At the end, a read is still a success with S_FALSE, and it must overwrite the 5 left in
    // `got` with 0.
    EXPECT_EQ(m_stream->Read(buffer, 4, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
    // Asking for zero bytes is a full read, not a short one, hence S_OK even at the end and with
    // no count pointer.
    EXPECT_EQ(m_stream->Read(buffer, 0, nullptr), S_OK);

    // The empty reads did not move the position from 17, so 17 - 9 = 8, the first letter of "and".
    // The write then replaces three bytes in place without changing the length.
    ASSERT_EQ(m_stream->Seek(-9, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at, 8u);
    ASSERT_EQ(Write(m_stream.Get(), "AND"), S_OK);
    EXPECT_EQ(ReadAll(m_stream.Get()), "compare AND merge");

    // Before the start is refused and the position stays.
    ASSERT_EQ(m_stream->Seek(3, STREAM_SEEK_SET, nullptr), S_OK);
    // 3 - 4 would be -1. The following seek by zero reads the position back without moving it.
    EXPECT_EQ(m_stream->Seek(-4, STREAM_SEEK_CUR, &at), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(m_stream->Seek(0, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at, 3u);
    // The valid origins are 0, 1 and 2, so 3 is the first value past them.
    EXPECT_EQ(m_stream->Seek(0, 3, &at), STG_E_INVALIDFUNCTION);
}

TEST_P(AnyStream, WritingPastTheEndFillsTheGapWithZeros) {
    ASSERT_EQ(Write(m_stream.Get(), "ab"), S_OK);
    // Seeking past the end succeeds and by itself adds nothing; the write at 5 makes the size 6,
    // with bytes 2 to 4 as zeros.
    ASSERT_EQ(m_stream->Seek(5, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(Write(m_stream.Get(), "z"), S_OK);
    // The explicit length is needed because a plain literal would stop at the first zero byte.
    EXPECT_EQ(ReadAll(m_stream.Get()), std::string("ab\0\0\0z", 6));
    STATSTG stat;
    ASSERT_EQ(m_stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize, 6u);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_TRUE(stat.pwcsName.empty());
}

TEST_P(AnyStream, SetSizeShrinksAndGrows) {
    ASSERT_EQ(Write(m_stream.Get(), "0123456789"), S_OK);
    // The position is 10 here, beyond the new size; ReadAll rewinds, so the check does not depend
    // on where it ends up.
    ASSERT_EQ(m_stream->SetSize(4), S_OK);
    EXPECT_EQ(ReadAll(m_stream.Get()), "0123");
    ASSERT_EQ(m_stream->SetSize(6), S_OK);
    // The regrown bytes must be zeros, not the "45" that was there before the shrink.
    EXPECT_EQ(ReadAll(m_stream.Get()), std::string("0123\0\0", 6));
    EXPECT_EQ(m_stream->Commit(STGC_DEFAULT), S_OK);
}

TEST_P(AnyStream, AnswersBothStreamInterfaces) {
    // Goes to the base interface and back, then reads through the result what was written through
    // the base, which shows that both reach the same stream.
    auto sequential = m_stream.As<ISequentialStream>();
    ASSERT_TRUE(sequential);
    ASSERT_EQ(sequential->Write("xy", 2, nullptr), S_OK);
    auto again = sequential.As<IStream>();
    ASSERT_TRUE(again);
    EXPECT_EQ(ReadAll(again.Get()), "xy");
    EXPECT_EQ(m_stream->Stat(nullptr, 0), STG_E_INVALIDPOINTER);
    EXPECT_EQ(m_stream->Read(nullptr, 3, nullptr), STG_E_INVALIDPOINTER);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AnyStream,
    ::testing::Values(StreamKind{"memory",
                                 [](const TempDir&) { return ComPtr<IStream>(CreateMemoryStream()); }},
                      StreamKind{"file",
                                 [](const TempDir& dir) {
                                     // The file has to exist beforehand, since ReadWrite mode does
                                     // not create a missing one.
                                     auto path = dir.Write("stream.bin", "");
                                     ComPtr<IStream> s;
                                     EXPECT_EQ(CreateFileStream(path, FileStreamMode::ReadWrite, &s), S_OK);
                                     return s;
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryStream, StartsFromBytesAndGivesThemBack) {
    auto stream = CreateMemoryStream({'a', 'b', 'c'});
    char first = 0;
    // Moves the position to 1, so "XY" overwrites 'b' and 'c' and "Z" then extends the data to
    // four bytes.
    ASSERT_EQ(stream->Read(&first, 1, nullptr), S_OK);
    EXPECT_EQ(first, 'a');
    ASSERT_EQ(stream->Write("XY", 2, nullptr), S_OK);
    ASSERT_EQ(stream->Write("Z", 1, nullptr), S_OK);
    EXPECT_EQ(stream->Bytes(), (std::vector<uint8_t>{'a', 'X', 'Y', 'Z'}));
    ComPtr<IStream> plain = stream;
    EXPECT_TRUE(plain.As<IMemoryStream>());
}

TEST(MemoryStream, RefusesAbsurdSizes) {
    auto stream = CreateMemoryStream();
    EXPECT_EQ(stream->SetSize(uint64_t{1} << 62), STG_E_MEDIUMFULL);
    // The seek alone needs no memory, so even the largest position is accepted; the refusal comes
    // with the write, whose end would lie past INT64_MAX.
    ASSERT_EQ(stream->Seek(INT64_MAX, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_MEDIUMFULL);
    EXPECT_EQ(stream->Seek(1, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION); // would overflow
    // The refused calls must leave the contents as they were, here empty.
    EXPECT_TRUE(stream->Bytes().empty());
}

TEST(FileStream, WriteModeCreatesAndTruncates) {
    TempDir dir;
    auto path = (dir / "out.txt").string();
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateFileStream(path, FileStreamMode::Write, &stream), S_OK);
    ASSERT_EQ(Write(stream.Get(), "first version, long"), S_OK);
    // Drops the sole reference before the path is opened again.
    stream.Reset();
    ASSERT_EQ(CreateFileStream(path, FileStreamMode::Write, &stream), S_OK);
    // Shorter than the first text on purpose: without truncation the file would read
    // "secondversion, long".
    ASSERT_EQ(Write(stream.Get(), "second"), S_OK);
    char c;
    EXPECT_EQ(stream->Read(&c, 1, nullptr), STG_E_ACCESSDENIED);
    stream.Reset();
    EXPECT_EQ(TempDir::Read(path), "second");
}

TEST(FileStream, ReadModeReadsAndRefusesWrites) {
    TempDir dir;
    auto path = dir.Write("in.txt", "line 1\nline 2\n");
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateFileStream(path, FileStreamMode::Read, &stream), S_OK);
    EXPECT_EQ(ReadAll(stream.Get()), "line 1\nline 2\n");
    EXPECT_EQ(Write(stream.Get(), "x"), STG_E_ACCESSDENIED);
    EXPECT_EQ(stream->SetSize(0), STG_E_ACCESSDENIED);
    EXPECT_EQ(TempDir::Read(path), "line 1\nline 2\n");
}

TEST(FileStream, OpenFailuresAreWin32HResults) {
    TempDir dir;
    auto file = dir.Write("file.txt", "x");
    // Each row pairs a path and mode with the expected code. A missing parent directory gives the
    // same code as a missing file, while a path that goes through a regular file gives
    // ERROR_DIRECTORY.
    struct Case {
        std::string path;
        FileStreamMode mode;
        HRESULT expected;
    } cases[] = {
        {(dir / "missing.txt").string(), FileStreamMode::Read, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {(dir / "missing.txt").string(), FileStreamMode::ReadWrite, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {(dir / "no-dir/new.txt").string(), FileStreamMode::Write, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {file.string() + "/child", FileStreamMode::Read, HRESULT_FROM_WIN32(ERROR_DIRECTORY)},
        {dir.Path().string(), FileStreamMode::Read, E_ACCESSDENIED},
        {dir.Path().string(), FileStreamMode::Write, E_ACCESSDENIED},
        {dir.Path().string() + "/" + std::string(300, 'n'), FileStreamMode::Write,
         HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)},
    };
    for (const auto& c : cases) {
        ComPtr<IStream> stream;
        EXPECT_EQ(CreateFileStream(c.path, c.mode, &stream), c.expected) << c.path;
        // A failed open must leave the caller's pointer empty.
        EXPECT_FALSE(stream);
    }
    EXPECT_EQ(CreateFileStream(file.string(), FileStreamMode::Read, nullptr), E_POINTER);
}

TEST(FileStream, FullDeviceReportsDiskFull) {
    ComPtr<IStream> stream;
    // On Linux this device accepts being opened, but each write to it fails for lack of space, so
    // the error path runs without filling a disk.
    ASSERT_EQ(CreateFileStream("/dev/full", FileStreamMode::Write, &stream), S_OK);
    // Nonzero at first, so the check proves that the failed write stored 0.
    uint32_t written = 99;
    EXPECT_EQ(Write(stream.Get(), "data", &written), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_EQ(written, 0u);
}

TEST(FileStream, StatGivesNameSizeAndModificationTime) {
    TempDir dir;
    auto path = dir.Write("caf\xE9.txt", "12345"); // not UTF-8: the byte travels as U+DCE9
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateFileStream(path.string(), FileStreamMode::Read, &stream), S_OK);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.pwcsName, ondrix::platform::Utf8ToUtf16(path.string()));
    // The last 8 UTF-16 units are the whole file name, because the stray byte takes one unit.
    EXPECT_EQ(stat.pwcsName.substr(stat.pwcsName.size() - 8), u"caf\xDCE9.txt");
    EXPECT_EQ(stat.cbSize, 5u);

    struct stat st {};
    // The `::` is needed because the local variable `stat` hides the function of that name.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Converts Unix time to 100-nanosecond ticks counted from the earlier FILETIME epoch. The
    // division drops the remainder: 1 s and 250 ns give 116444736010000002.
    uint64_t expected = (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
                        static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
    EXPECT_EQ(stat.mtime, expected);
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_TRUE(stat.pwcsName.empty());
}

// A file stream opened for reading offers its descriptor while nothing was read; other modes never.
TEST(FileStreamTest, OffersItsDescriptorOnlyForReadingFromTheStart) {
    TempDir dir;
    const std::string path = dir.Write("data.bin", "0123456789").string();
    // Returns -2 when the stream lacks the interface, so that this differs from the -1 of a stream
    // which has it but offers no descriptor.
    const auto descriptorOf = [](IStream* stream) {
        void* raw = nullptr;
        if (FAILED(stream->QueryInterface(IID_ILocalFileStream, &raw)) || !raw) {
            return -2;
        }
        ComPtr<ILocalFileStream> local;
        // Adopts the reference QueryInterface added, so it is released on return; `stream` keeps
        // the object alive while the number is used.
        local.Attach(static_cast<ILocalFileStream*>(raw));
        return local->GetReadDescriptor();
    };
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateFileStream(path, FileStreamMode::Read, &stream), S_OK);
    EXPECT_GE(descriptorOf(stream.Get()), 0);
    char byte = 0;
    ASSERT_EQ(stream->Read(&byte, 1, nullptr), S_OK);
    EXPECT_EQ(descriptorOf(stream.Get()), -1);
    // Going back to the start makes the descriptor available again, so the position decides, not
    // whether a read ever took place.
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_GE(descriptorOf(stream.Get()), 0);
    ASSERT_EQ(CreateFileStream(path, FileStreamMode::ReadWrite, &stream), S_OK);
    EXPECT_EQ(descriptorOf(stream.Get()), -1);
    EXPECT_EQ(descriptorOf(CreateMemoryStream().Get()), -2);
    // A pipe has no position: its descriptor is offered, so that readers see it is no regular file.
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading alone blocks until a writer exists. On Linux, opening it for both
    // returns at once and provides that writer.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC); // so that opening it to read does not wait
    ASSERT_GE(writer, 0);
    ASSERT_EQ(CreateFileStream(fifo, FileStreamMode::Read, &stream), S_OK);
    const int descriptor = descriptorOf(stream.Get());
    struct stat status {};
    // Also fails if no descriptor was offered, since fstat rejects negative numbers.
    ASSERT_EQ(::fstat(descriptor, &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    ::close(writer);
}
