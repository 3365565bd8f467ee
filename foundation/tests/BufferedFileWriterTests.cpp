// Buffered writing to a sequential stream.
#include "foundation/BufferedFileWriter.h"

#include "foundation/Exceptions.h"
#include "foundation/FileStreams.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/tests/TestStreams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace ondrix::konfa;
using konfa::testing::Pattern;
using konfa::testing::ScriptedStream;
using ondrix::base::FileException;
using ondrix::base::FileWriteException;
using ondrix::base::Win32Exception;
using ondrix::platform::ComPtr;

namespace {

// The fixture installs the language strings before a test and removes them afterwards, because the
// expected error texts are built from the same string table. Most checks then look at what a
// ScriptedStream recorded: the size of each write request, the bytes that arrived and the number
// of close calls.
class BufferedFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        // A fatal failure in SetUp makes gtest skip the test body, so no test compares texts
        // without a string table.
        ASSERT_TRUE(ondrix::base::GetCurrentResourceModule());
    }
    void TearDown() override { ondrix::base::SetCurrentResourceModule(nullptr); }

    static ComPtr<ScriptedStream> Stream(ScriptedStream::Script script = {}) {
        return new ScriptedStream(std::move(script));
    }
};

// The limit is inclusive. A block of exactly Capacity bytes fits the empty buffer and causes no
// request, while one byte more is handed straight to the stream.
TEST_F(BufferedFileWriterTest, BlockOfCapacityIsBufferedOneMoreGoesThrough) {
    auto stream = Stream();
    CBufferedFileWriter writer(stream.Get(), u"out");
    const auto block = Pattern(CBufferedFileWriter::Capacity + 1);
    writer.Write(block.data(), CBufferedFileWriter::Capacity);
    EXPECT_TRUE(stream->writeRequests.empty());
    EXPECT_FALSE(writer.IsEmpty());

    auto other = Stream();
    CBufferedFileWriter straight(other.Get(), u"out2");
    straight.Write(block.data(), block.size());
    // A single request of the full size shows that the oversized block is not split into a buffer
    // load and a remainder.
    EXPECT_EQ(other->writeRequests, (std::vector<uint32_t>{CBufferedFileWriter::Capacity + 1}));
    EXPECT_TRUE(straight.IsEmpty());
}

// Mixed small and large writes come out whole and in order, with the buffered bytes always written
// before a block that bypasses the buffer.
TEST_F(BufferedFileWriterTest, MixedWritesKeepOrder) {
    auto stream = Stream();
    std::vector<uint8_t> expected;
    {
        CBufferedFileWriter writer(stream.Get(), u"mixed");
        size_t seed = 0;
        // The lengths mix blocks that gather in the buffer with large ones. The first three add up
        // to 65610 bytes, just over 64 KiB, and 65535 and 65536 lie on either side of that
        // boundary.
        for (size_t length : {size_t{10}, size_t{65000}, size_t{600}, size_t{200000}, size_t{1},
                              size_t{65535}, size_t{65536}, size_t{3}}) {
            auto bytes = Pattern(length, seed++);
            writer.Write(bytes.data(), bytes.size());
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
        // Flush writes the remaining bytes and also closes the stream. The writer is destroyed
        // right after it, so the close count of 1 shows that the destructor does not close again.
        writer.Flush();
    }
    EXPECT_EQ(stream->writtenBytes, expected);
    EXPECT_EQ(stream->closeCalls, 1);
    for (uint32_t request : stream->writeRequests) {
        EXPECT_GT(request, 0u);
    }
}

TEST_F(BufferedFileWriterTest, ShortWriteIsDiskFull) {
    ScriptedStream::Script script;
    script.shortWrite = true;
    auto stream = Stream(script);
    CBufferedFileWriter writer(stream.Get(), u"/home/u/report.html");
    // Three bytes stay in the buffer, so Write succeeds and the short write shows up in Flush.
    writer.Write("abc", 3);
    try {
        writer.Flush();
        // FAIL records the failure and returns from the test. By default it does not throw, so the
        // catch below cannot swallow it.
        FAIL() << "no exception";
    } catch (const FileWriteException& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x80070027u);
        // For a short write the subject is the whole formatted sentence, whereas the other write
        // failures carry the bare name given to the constructor.
        EXPECT_EQ(e.GetSubject(), ondrix::base::MessageFormatter(ondrix::stringid::kFileWriteFailed)
                                      .Arg(u"/home/u/report.html")
                                      .Str());
    }
    // The stream was not closed: the data did not all arrive.
    EXPECT_EQ(stream->closeCalls, 0);
}

TEST_F(BufferedFileWriterTest, FailingWriteCarriesErrorInfoOrMessage700) {
    // With error info, the detail is the stream's own description. Without it, the writer fills
    // the general message with the name and the system's text for the code.
    for (bool raises : {true, false}) {
        ScriptedStream::Script script;
        script.writeFailure = static_cast<HRESULT>(0x80070070u);
        script.raisesErrorInfo = raises;
        auto stream = Stream(script);
        CBufferedFileWriter writer(stream.Get(), u"ftp://h/out.txt");
        // More than Capacity bytes bypass the buffer, so the exception has to come from Write
        // itself and not from a later Flush.
        auto big = Pattern(CBufferedFileWriter::Capacity + 10);
        try {
            writer.Write(big.data(), big.size());
            FAIL() << "no exception";
        } catch (const FileException& e) {
            EXPECT_EQ(e.GetErrorCode(), 0x80070070u);
            EXPECT_EQ(e.GetSubject(), u"ftp://h/out.txt");
            if (raises) {
                EXPECT_EQ(e.GetDetail(), u"the device went away");
            } else {
                EXPECT_EQ(e.GetDetail(), ondrix::base::MessageFormatter(ondrix::stringid::kFileWriteError)
                                             .Arg(u"ftp://h/out.txt")
                                             .Arg(ondrix::base::GetSystemErrorMessage(0x80070070u))
                                             .Str());
            }
        }
    }
}

TEST_F(BufferedFileWriterTest, CloseFailureIsReportedOnceByFlush) {
    ScriptedStream::Script script;
    script.closeResult = static_cast<HRESULT>(0x80004005u);
    script.raisesErrorInfo = true;
    script.errorDescription = u"the filter program failed";
    auto stream = Stream(script);
    CBufferedFileWriter writer(stream.Get(), u"filtered.txt");
    writer.Write("data", 4);
    try {
        writer.Flush();
        FAIL() << "no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x80004005u);
        EXPECT_EQ(e.GetDetail(), u"the filter program failed");
        EXPECT_EQ(e.GetSubject(), u"filtered.txt");
    }
    // The bytes arrived before the close failed: Flush writes first and closes second, so a close
    // error does not mean that the data is missing.
    EXPECT_EQ(stream->writtenBytes, (std::vector<uint8_t>{'d', 'a', 't', 'a'}));
    EXPECT_EQ(stream->closeCalls, 1);
    // The writer is finished: a second Flush neither writes nor closes again, and writing is refused.
    writer.Flush();
    // The failed attempt counts as the one close. A caller must not expect a second Flush to try
    // again or to repeat the error.
    EXPECT_EQ(stream->closeCalls, 1);
    try {
        writer.Write("x", 1);
        FAIL() << "no exception";
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetErrorCode(), static_cast<uint32_t>(E_UNEXPECTED));
    }
}

// The destructor drops buffered bytes, so a caller has to call Flush to keep its output. When an
// exception unwinds past the writer, the stream is left unclosed and the partial data is not sent.
TEST_F(BufferedFileWriterTest, DestroyingUnflushedWriterNeitherWritesNorCloses) {
    auto stream = Stream();
    {
        CBufferedFileWriter writer(stream.Get(), u"dropped");
        writer.Write("abc", 3);
    }
    EXPECT_TRUE(stream->writeRequests.empty());
    EXPECT_EQ(stream->closeCalls, 0);
}

TEST_F(BufferedFileWriterTest, TextAndNumbersAreUtf16LittleEndian) {
    auto stream = Stream();
    CBufferedFileWriter writer(stream.Get(), u"text");
    writer.WriteText(u"a\u00E9\u263A\U0001F600");
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, so
    // -2147483648 would have a wider type.
    writer.WriteInt(-2147483647 - 1);
    writer.WriteText(u",");
    writer.WriteUInt32(4294967295u);
    writer.WriteText(u",");
    writer.WriteUInt64(18446744073709551615ull);
    writer.Flush();
    // Nothing else may be in the output: no byte order mark, no terminating zero and no separators
    // beyond the commas written above.
    std::u16string expected = u"a\u00E9\u263A\U0001F600-2147483648,4294967295,18446744073709551615";
    std::vector<uint8_t> bytes;
    for (char16_t c : expected) {
        // Low byte first: U+263A becomes 3A 26. The emoji is two UTF-16 units here and so gives
        // four bytes.
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    EXPECT_EQ(stream->writtenBytes, bytes);
}

// A real full device: the descriptor stream reports ENOSPC as ERROR_DISK_FULL.
TEST_F(BufferedFileWriterTest, FullDeviceFailsTheFlush) {
    // Linux lets this device be opened for writing but fails writes to it with ENOSPC, so no disk
    // has to be filled.
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "/dev/full is missing";
    ComPtr<ISequentialStream> stream;
    ASSERT_EQ(CreateFDStream(fd, &stream), S_OK);
    CBufferedFileWriter writer(stream.Get(), u"/dev/full");
    writer.Write("abc", 3);
    try {
        writer.Flush();
        FAIL() << "no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x80070070u);
        EXPECT_EQ(e.GetSubject(), u"/dev/full");
    }
    ::close(fd);
}

} // namespace
