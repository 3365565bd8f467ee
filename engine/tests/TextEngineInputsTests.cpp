// The text engine's inputs: streams over memory and encoding detection from marks and content.
#include "engine/text/DiffTextLines.h"
#include "engine/SequentialStreamOnMemory.h"

#include "foundation/BufferedFileReader.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/EncodingDetection.h"

#include <gtest/gtest.h>

#include <string>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;
using ondrix::platform::ComPtr;

namespace {

// Checks the two inputs the text engine reads from: a COM stream over a block of memory, and a
// memory reader whose encoding is detected. The stream tests read in order until the data runs
// out, then check refused writes and the interfaces offered. The detection tests hand a given
// encoding and a reader to the detector, then read on from the same reader to see which bytes are
// left. The last one also installs a source for a setting and clears it again.
TEST(SequentialStreamOnMemoryTest, ReadsWhatItHoldsAndNothingElse) {
    uint8_t* bytes = new uint8_t[5]{'h', 'e', 'l', 'l', 'o'};
    ComPtr<ISequentialStream> stream(new SequentialStreamOnMemory(bytes, 5, true));
    char buffer[8] = {};
    uint32_t read = 99;
    EXPECT_EQ(stream->Read(buffer, 3, &read), S_OK);
    EXPECT_EQ(read, 3u);
    // Only 2 of the 5 bytes are left after the first read, so asking for 8 gives a short read that
    // still succeeds.
    EXPECT_EQ(stream->Read(buffer + 3, 8, &read), S_OK);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(stream->Read(buffer, 8, &read), S_OK);
    EXPECT_EQ(read, 0u);
    uint32_t written = 7;
    EXPECT_EQ(stream->Write(buffer, 1, &written), E_NOTIMPL);
    EXPECT_EQ(written, 0u);
}

TEST(SequentialStreamOnMemoryTest, Interfaces) {
    ComPtr<IFileStream> stream;
    stream.Attach(CreateSequentialStreamOnMemory());
    EXPECT_EQ(stream->Close(), S_OK);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(stream.As(identity), S_OK);
    EXPECT_EQ(static_cast<void*>(identity.Get()), static_cast<void*>(stream.Get()));
    ComPtr<ISequentialStream> sequential;
    ASSERT_EQ(stream.As(sequential), S_OK);
    uint32_t read = 1;
    EXPECT_EQ(sequential->Read(nullptr, 0, &read), S_OK);
    EXPECT_EQ(read, 0u);
    ComPtr<IStream> full;
    EXPECT_EQ(stream.As(full), E_NOINTERFACE);
}

TEST(DetectStreamEncodingTest, MarksAndContent) {
    struct Case {
        std::string bytes;
        uint32_t codePage; // 0: the given encoding
        bool bom;
        std::string rest;
    };
    // Bytes holding zeros come with an explicit length, since a plain literal would end at its
    // first zero. The first row's mark, FF FE 00 00, begins with the two-byte mark of the 1200
    // row, so the longer mark has to win for 12000 to be found.
    const Case cases[] = {
        {std::string("\xFF\xFE\0\0a\0\0\0", 8), 12000, true, std::string("a\0\0\0", 4)},
        {std::string("\0\0\xFE\xFF\0\0\0a", 8), 12001, true, std::string("\0\0\0a", 4)},
        {"\xEF\xBB\xBFx", 65001, true, "x"},
        {"\xEF\xBB\xBF", 65001, true, ""},
        {std::string("\xFF\xFEx\0", 4), 1200, true, std::string("x\0", 2)},
        {std::string("\xFE\xFF\0x", 4), 1201, true, std::string("\0x", 2)},
        {"caf\xC3\xA9\n", 65001, false, "caf\xC3\xA9\n"},
        {"plain text\n", 0, false, "plain text\n"},
        {"", 0, false, ""},
    };
    auto given = GetEncoding(1252, false);
    for (const Case& c : cases) {
        CBufferedFileReaderOnMemory reader(c.bytes.data(), c.bytes.size());
        auto found = DetectStreamEncoding(given, reader);
        if (c.codePage == 0) {
            EXPECT_EQ(found, given) << c.bytes;
        } else {
            EXPECT_EQ(found->codePage, c.codePage) << c.bytes;
            EXPECT_EQ(found->bom, c.bom) << c.bytes;
        }
        std::string rest(c.bytes.size() + 4, '\0');
        size_t count = 0;
        reader.Read(rest.data(), rest.size(), count);
        EXPECT_EQ(rest.substr(0, count), c.rest) << c.bytes;
    }
}

TEST(DetectStreamEncodingTest, WithoutTheContentCheckMarksStayText) {
    SetSkipContentEncodingCheckSource([] { return 1; });
    const std::string bytes = "\xEF\xBB\xBFx";
    CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
    auto given = GetEncoding(1252, false);
    EXPECT_EQ(DetectStreamEncoding(given, reader), given);
    // Clearing the source keeps it out of later tests. The check above is an EXPECT, which carries
    // on after a failure; an ASSERT would return and leave the source installed.
    SetSkipContentEncodingCheckSource(nullptr);
    char rest[8];
    size_t count = 0;
    reader.Read(rest, sizeof rest, count);
    EXPECT_EQ(std::string(rest, count), bytes);
}

} // namespace
