// Files whose bytes do not all decode in their encoding: lines compare by their bytes, the side
// carries a warning, and a side read and written back unchanged keeps its bytes.

#include "engine/text/ChangeRegions.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/LineReading.h"
#include "engine/text/TextOptionFlags.h"

#include "foundation/BufferedFileReader.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/CodePageConversion.h"
#include "foundation/CodePageTable.h"
#include "foundation/EncodingLists.h"
#include "foundation/StringTable.h"
#include "foundation/tests/TestStreams.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;
using ondrix::base::FindEscapedByte;

namespace {

constexpr size_t kWindow = size_t{1} << 20;

class NoAdvisor : public Abandonable {};

struct Read {
    std::vector<std::u16string> lines;
    LineReadingCounts counts;
};

Read ReadBytes(const std::string& bytes, const std::shared_ptr<CharacterEncoding>& encoding,
               size_t sliceBytes = 0) {
    CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
    LineChunkList list;
    Read read;
    NoAdvisor engine;
    LineReadingRules rules;
    rules.sliceBytes = sliceBytes;
    ReadLineRecords(reader, encoding, rules, engine, list, read.counts);
    for (Line& line : list) {
        read.lines.emplace_back(line.text.str());
    }
    return read;
}

// What the encoding's own line reading gives.
std::vector<std::u16string> ReadLineByLine(const std::string& bytes, const CharacterEncoding& encoding) {
    CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
    std::vector<std::u16string> lines;
    for (;;) {
        std::u16string text;
        size_t ending = 0;
        encoding.ReadLine(reader, text, ending);
        if (text.empty()) {
            return lines;
        }
        lines.push_back(text);
    }
}

// Lines of text with, now and then, a byte that is never part of well-formed UTF-8 or of the Greek
// code page (0xFF), and a sequence cut short.
std::string LinesWithStrayBytes(std::mt19937& random, size_t size, bool greek) {
    std::string bytes;
    while (bytes.size() < size) {
        bytes += "line " + std::to_string(random() % 1000) + (greek ? " \xE1\xE2 " : " \xC3\xA9 ");
        if (random() % 5 == 0) {
            bytes += greek ? "\xD2" : "\xE2\x82";
        }
        if (random() % 7 == 0) {
            bytes += "\xFF";
        }
        bytes += random() % 4 == 0 ? "\r\n" : random() % 9 == 0 ? "\r" : "\n";
    }
    return bytes;
}

TEST(UndecodableBytesReadingTest, LinesKeepTheBytesAndTheReadingTellsOfThem) {
    struct Case {
        std::shared_ptr<CharacterEncoding> encoding;
        std::string bytes;
        std::vector<std::u16string> lines;
    };
    const std::vector<Case> cases = {
        {GetEncoding(65001, false),
         "ok\nfoo\xFF"
         "bar\n",
         {u"ok\n", std::u16string(u"foo") + char16_t(0xDCFF) + u"bar\n"}},
        {GetEncoding(1253, false), "\xE1\xD2\r\n", {std::u16string(u"\u03B1") + char16_t(0xDCD2) + u"\r\n"}},
        // EUC-JP reads through the encoding's own line reading.
        {std::make_shared<EucJpCharacterEncoding>(),
         "\xA4\xA2\n\xFF",
         {u"\u3042\n", std::u16string(1, char16_t(0xDCFF))}},
        // UTF-16 and UTF-32 ending inside a unit: the bytes stay out of the text.
        {GetEncoding(1200, false), std::string("a\0\n\0b", 5), {u"a\n"}},
        {GetEncoding(1201, false), std::string("\0a\0\n\0b\0", 7), {u"a\n", u"b"}},
        {GetEncoding(12000, false), std::string("a\0\0\0\n\0\0\0b\0", 10), {u"a\n"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.encoding->codePage);
        const Read read = ReadBytes(item.bytes, item.encoding);
        EXPECT_EQ(read.lines, item.lines);
        EXPECT_EQ(read.lines, ReadLineByLine(item.bytes, *item.encoding));
        EXPECT_EQ(read.counts.undecodableBytes, item.encoding);
        // Without them, nothing is told.
        const std::string valid = ondrix::base::IsUnicodeForm(item.encoding->codePage)
                                      ? item.bytes.substr(0, item.bytes.size() - item.bytes.size() % 2 -
                                                                 (item.encoding->codePage == 12000 ? 2 : 0))
                                      : "ok\n";
        EXPECT_FALSE(ReadBytes(valid, item.encoding).counts.undecodableBytes);
    }
}

// Lines longer than the read window are decoded piece by piece while their bytes are well-formed: a
// stray byte far into such a line still reads as the whole line's decoding gives it.
TEST(UndecodableBytesReadingTest, StrayBytesFarIntoLongLines) {
    auto utf8 = GetEncoding(65001, false);
    const std::string longLine = std::string(kWindow + 100, 'a') + "\xC3\xA9" + std::string(kWindow, 'b') +
                                 "\xFF" + "c\n" + std::string(2 * kWindow, 'd') + "\xE2\x82";
    const Read read = ReadBytes(longLine, utf8);
    EXPECT_EQ(read.lines, ReadLineByLine(longLine, *utf8));
    ASSERT_EQ(read.lines.size(), 2u);
    EXPECT_EQ(FindEscapedByte(read.lines[0]), 2 * kWindow + 100 + 1);
    EXPECT_EQ(read.lines[1].substr(2 * kWindow), (std::u16string{char16_t(0xDCE2), char16_t(0xDC82)}));
    EXPECT_EQ(read.counts.undecodableBytes, utf8);
    // A UTF-16 line longer than the window that ends inside a unit.
    auto utf16 = GetEncoding(1200, false);
    const std::string odd = std::string(2 * kWindow + 10, 'x') + "y";
    const Read oddRead = ReadBytes(odd, utf16);
    EXPECT_EQ(oddRead.lines, ReadLineByLine(odd, *utf16));
    EXPECT_EQ(oddRead.counts.undecodableBytes, utf16);
}

// Sliced reading decodes the same lines and tells the same, wherever the stray bytes fall.
TEST(UndecodableBytesReadingTest, SlicesAgreeWithReadingInOrder) {
    std::mt19937 random(1109);
    for (const bool greek : {false, true}) {
        auto encoding = GetEncoding(greek ? 1253 : 65001, false);
        const std::string bytes = LinesWithStrayBytes(random, 3 * kWindow, greek);
        // Only the last line holds a stray byte: the slices after the first tell of it.
        std::string late;
        while (late.size() < 3 * kWindow) {
            late += "clean line " + std::to_string(late.size()) + "\n";
        }
        late += "last \xFF\n";
        for (const std::string* input : {&bytes, static_cast<const std::string*>(&late)}) {
            const Read inOrder = ReadBytes(*input, encoding);
            ASSERT_EQ(inOrder.counts.undecodableBytes, encoding);
            for (const size_t sliceBytes : {size_t{4096}, size_t{65536}}) {
                const Read sliced = ReadBytes(*input, encoding, sliceBytes);
                ASSERT_EQ(sliced.lines, inOrder.lines) << greek << " " << sliceBytes;
                EXPECT_EQ(sliced.counts.undecodableBytes, encoding) << greek << " " << sliceBytes;
                EXPECT_EQ(sliced.counts.lineEndings, inOrder.counts.lineEndings);
            }
        }
    }
}

// A pair's records in short form: =n unchanged, !a:b changed, -a removed, +b inserted.
std::string Shape(const ChangeList& records) {
    std::string shape;
    for (const ChangeRecord& r : records) {
        shape += shape.empty() ? "" : " ";
        const std::string a = std::to_string(r.count[0]);
        const std::string b = std::to_string(r.count[1]);
        switch (r.GetBlockState()) {
        case DiffConstants::Unchanged:
            shape += "=" + a;
            break;
        case DiffConstants::Changed:
            shape += "!" + a + ":" + b;
            break;
        case DiffConstants::Removed:
            shape += "-" + a;
            break;
        case DiffConstants::Inserted:
            shape += "+" + b;
            break;
        }
    }
    return shape;
}

// Files in a private folder, compared through the local file system.
class UndecodableBytesEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        // An encoding given here is the one chosen for the files, whatever the default is.
        SetDefaultEncoding(GetEncoding(1252, false));
    }
    void TearDown() override { SetDefaultEncoding(nullptr); }

    std::unique_ptr<DiffTextLines> Compare(const std::string& first, const std::string& second,
                                           const std::shared_ptr<CharacterEncoding>& encoding,
                                           uint32_t flags = 0, bool parallel = true) {
        auto engine = std::make_unique<DiffTextLines>(flags);
        engine->parallelTasks = parallel;
        engine->CompareFiles({Path("first", first), Path("second", second), u""},
                             {encoding, encoding, nullptr});
        return engine;
    }
    std::u16string Path(const std::string& name, const std::string& bytes) {
        return ondrix::platform::Utf8ToUtf16(dir.Write(name, bytes).string());
    }
    // The path of a file Compare wrote, as a warning names it.
    std::u16string Named(const std::string& name) const {
        return ondrix::platform::Utf8ToUtf16((dir / name).string());
    }

    // The side's lines written back with their own line endings.
    static std::string WriteSide(DiffTextLines& engine, int file, const CharacterEncoding& encoding,
                                 const CharacterEncoding* readWith) {
        auto stream =
            ondrix::platform::ComPtr<konfa::testing::ScriptedStream>(new konfa::testing::ScriptedStream({}));
        {
            CBufferedFileWriter writer(stream.Get(), u"out");
            encoding.WriteBom(writer);
            for (Line& line : engine.lines[file]) {
                WriteTextWithLineEnding(writer, line.text.data(), line.text.size(), line.GetContentLength(),
                                        LineEndingAsIs, encoding, readWith);
            }
            writer.Flush();
        }
        return std::string(stream->writtenBytes.begin(), stream->writtenBytes.end());
    }

    konfa::testing::TempDir dir;
    konfa::testing::ScopedLocalFileSystem fileSystem;
};

TEST_F(UndecodableBytesEngineTest, FilesThatDifferOnlyThereDiffer) {
    struct Case {
        std::shared_ptr<CharacterEncoding> encoding;
        std::string first;
        std::string second;
        std::string shape;
        std::u16string warning;
    };
    const Case cases[] = {
        {GetEncoding(65001, false),
         "same\nfoo\xFF"
         "bar\nend\n",
         "same\nfoo\xFE"
         "bar\nend\n",
         "=1 !1:1 =1", u"contains bytes that are not valid utf-8"},
        {GetEncoding(1253, false), "\xE1\n\xE2\xD2\n", "\xE1\n\xE2\xFF\n", "=1 !1:1",
         u"contains bytes that are not valid windows-1253"},
        {std::make_shared<EucJpCharacterEncoding>(), "\xA4\xA2\n\xA4\xA2\xFF\n", "\xA4\xA2\n\xA4\xA2\xFE\n",
         "=1 !1:1", u"contains bytes that are not valid EUC-JP"},
        {GetEncoding(932, false), "\x82\xA0\n\x85\x40\n", "\x82\xA0\n\x85\x41\n", "=1 !1:1",
         u"contains bytes that are not valid shift_jis"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.encoding->codePage);
        for (const uint32_t flags : {0u, static_cast<uint32_t>(TextOptionIgnoreCase)}) {
            auto engine = Compare(item.first, item.second, item.encoding, flags);
            ASSERT_EQ(engine->GetErrorText(u", ", 0) + engine->GetErrorText(u", ", 1), u"");
            EXPECT_EQ(engine->encodings[0]->codePage, item.encoding->codePage);
            EXPECT_EQ(Shape(engine->changes[0]), item.shape);
            // Each side's warning names its own file.
            EXPECT_EQ(engine->GetWarningText(0), Named("first") + u" " + item.warning);
            EXPECT_EQ(engine->GetWarningText(1), Named("second") + u" " + item.warning);
        }
        // The same bytes on both sides are the same lines.
        auto same = Compare(item.first, item.first, item.encoding);
        EXPECT_EQ(Shape(same->changes[0]), "=" + std::to_string(same->lines[0].Size()));
        // A side without such bytes carries no warning.
        auto clean = Compare(item.first, "x\n", item.encoding);
        EXPECT_EQ(clean->GetWarningText(1), u"");
    }
}

TEST_F(UndecodableBytesEngineTest, Utf16EndingInsideAUnitIsWarnedAbout) {
    const std::string first = std::string("\xFF\xFE", 2) + std::string("a\0\n\0b\0c", 7);
    const std::string second = std::string("\xFF\xFE", 2) + std::string("a\0\n\0b\0", 6);
    auto engine = Compare(first, second, nullptr);
    EXPECT_EQ(engine->encodings[0]->codePage, 1200u);
    EXPECT_EQ(Shape(engine->changes[0]), "=2");
    EXPECT_EQ(engine->GetWarningText(0), Named("first") + u" contains bytes that are not valid UTF-16LE");
    EXPECT_EQ(engine->GetWarningText(1), u"");
}

TEST_F(UndecodableBytesEngineTest, XmlFormattingKeepsTheWarningUnlessItHasItsOwn) {
    auto utf8 = GetEncoding(65001, false);
    auto wellFormed = Compare("<a>x\xFF</a>\n", "<a>x</a>\n", utf8, TextOptionReformatXml);
    EXPECT_EQ(wellFormed->GetWarningText(0), Named("first") + u" contains bytes that are not valid utf-8");
    auto malformed = Compare("<a x=1>\xFF</a>\n", "<a>x</a>\n", utf8, TextOptionReformatXml);
    EXPECT_NE(malformed->GetWarningText(0), u"");
    EXPECT_NE(malformed->GetWarningText(0), Named("first") + u" contains bytes that are not valid utf-8");
}

// A side read and saved unchanged is byte-identical, read in slices or in order; saved in another
// encoding it is refused, as any character the target cannot hold.
TEST_F(UndecodableBytesEngineTest, SidesSavedUnchangedKeepTheirBytes) {
    std::mt19937 random(4711);
    struct Case {
        std::shared_ptr<CharacterEncoding> encoding;
        std::string bytes;
        std::shared_ptr<CharacterEncoding> other;
    };
    const Case cases[] = {
        {GetEncoding(65001, false), LinesWithStrayBytes(random, 3 * kWindow, false), GetEncoding(1200, true)},
        {GetEncoding(1253, false), LinesWithStrayBytes(random, 3 * kWindow, true), GetEncoding(65001, false)},
        {GetEncoding(1255, false), "\xF9\xCA\r\n\xD9\xFB\n", GetEncoding(1253, false)},
        {std::make_shared<EucJpCharacterEncoding>(), "\xA4\xA2\xFF\n\xA9\xA1\r\xC6\xFC\x8E",
         GetEncoding(932, false)},
        {GetEncoding(65001, true),
         "\xEF\xBB\xBF"
         "a\xFE\r\nb\xC3\n",
         GetEncoding(28591, false)},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.encoding->codePage);
        auto sliced = Compare(item.bytes, "x\n", item.encoding);
        auto inTurn = Compare(item.bytes, "x\n", item.encoding, 0, false);
        ASSERT_EQ(sliced->lines[0].Size(), inTurn->lines[0].Size());
        for (uint64_t i = 0; i < sliced->lines[0].Size(); ++i) {
            ASSERT_EQ(sliced->lines[0][i].text.view(), inTurn->lines[0][i].text.view()) << i;
        }
        EXPECT_EQ(sliced->GetWarningText(0), inTurn->GetWarningText(0));
        EXPECT_NE(sliced->GetWarningText(0), u"");
        const CharacterEncoding& readWith = *sliced->encodings[0];
        EXPECT_EQ(WriteSide(*sliced, 0, readWith, &readWith), item.bytes);
        EXPECT_THROW(WriteSide(*sliced, 0, *item.other, &readWith), UnencodableCharacterException);
        // Written without saying what it was read with, no unit is taken for a byte.
        EXPECT_THROW(WriteSide(*sliced, 0, readWith, nullptr), UnencodableCharacterException);
    }
}

} // namespace
