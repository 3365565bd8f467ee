// Files written before UTF-8, read while UTF-8 is the default: text without a mark or declaration whose
// bytes are not UTF-8 is read in the legacy code page of the user's language, the side says so, and the
// side written back unchanged has the bytes it was read from. The files are made by iconv from UTF-8 text.

#include "engine/text/ChangeRegions.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/LineReading.h"

#include "foundation/BufferedFileReader.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/EncodingLists.h"
#include "foundation/EncodingLocales.h"
#include "foundation/StringTable.h"
#include "foundation/tests/TestStreams.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;

namespace {

class LegacyCodePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        SetDefaultEncoding(GetEncoding(65001, false));
    }
    void TearDown() override {
        SetDefaultEncoding(nullptr);
        ondrix::base::SetUserDefaultLcid(0);
    }

    // The UTF-8 text converted by iconv to the character set.
    std::string Iconv(const std::string& utf8, const std::string& charset) {
        const auto in = dir.Write("in.txt", utf8);
        const auto out = dir / "out.txt";
        const std::string command =
            "iconv -f UTF-8 -t " + charset + " '" + in.string() + "' > '" + out.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return konfa::testing::TempDir::Read(out);
    }

    std::unique_ptr<DiffTextLines> Read(const std::string& first, const std::string& second) {
        auto engine = std::make_unique<DiffTextLines>(0);
        const auto utf8 = GetEncoding(65001, false);
        engine->CompareFiles({Path("first", first), Path("second", second), u""}, {utf8, utf8, nullptr});
        return engine;
    }
    std::u16string Path(const std::string& name, const std::string& bytes) {
        return ondrix::platform::Utf8ToUtf16(dir.Write(name, bytes).string());
    }
    static std::u16string SideText(DiffTextLines& engine, int file) {
        std::u16string text;
        for (Line& line : engine.lines[file]) {
            text += line.text.str();
        }
        return text;
    }
    static std::string WriteSide(DiffTextLines& engine, int file) {
        const CharacterEncoding& encoding = *engine.encodings[file];
        auto stream =
            ondrix::platform::ComPtr<konfa::testing::ScriptedStream>(new konfa::testing::ScriptedStream({}));
        {
            CBufferedFileWriter writer(stream.Get(), u"out");
            for (Line& line : engine.lines[file]) {
                WriteTextWithLineEnding(writer, line.text.data(), line.text.size(), line.GetContentLength(),
                                        LineEndingAsIs, encoding, &encoding);
            }
            writer.Flush();
        }
        return std::string(stream->writtenBytes.begin(), stream->writtenBytes.end());
    }

    konfa::testing::TempDir dir;
    konfa::testing::ScopedLocalFileSystem fileSystem;
};

TEST_F(LegacyCodePageTest, TextOfTheUsersLanguageIsReadInItsLegacyCodePage) {
    struct Case {
        uint32_t lcid;
        const char* charset;
        uint32_t codePage;
        std::string text;
    };
    const Case cases[] = {
        {1033, "CP1252", 1252, "\xC2\xA9 2024 Caf\xC3\xA9 cr\xC3\xA8me\r\nna\xC3\xAFve \xE2\x82\xAC 5\n"},
        {1031, "CP1252", 1252,
         "Gr\xC3\xBC\xC3\x9F"
         "e aus M\xC3\xBCnchen\n\xC3\x84rger\n"},
        {1049, "CP1251", 1251,
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80\n"},
        {1032, "CP1253", 1253,
         "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
         "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5\n"},
        {1041, "SHIFT_JIS", 932,
         "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8\x96\xE7\x95\x8C\n"
         "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset + std::string(" for ") + std::to_string(c.lcid));
        ondrix::base::SetUserDefaultLcid(c.lcid);
        const std::string bytes = Iconv(c.text, c.charset);
        ASSERT_NE(bytes, c.text);
        auto engine = Read(bytes, c.text);
        ASSERT_EQ(engine->GetErrorText(u", ", 0) + engine->GetErrorText(u", ", 1), u"");
        EXPECT_EQ(engine->encodings[0]->codePage, c.codePage);
        // Read right, the legacy file and its UTF-8 twin hold the same lines.
        EXPECT_EQ(SideText(*engine, 0), ondrix::platform::Utf8ToUtf16(c.text));
        EXPECT_FALSE(engine->HasChanges());
        EXPECT_EQ(engine->encodings[1]->codePage, 65001u);
        // The warning names the file and what it was read as.
        EXPECT_EQ(engine->GetWarningText(0), ondrix::platform::Utf8ToUtf16((dir / "first").string()) +
                                                 u" is not valid UTF-8 and was read as " +
                                                 engine->encodings[0]->GetCharsetName() +
                                                 u", the legacy encoding of the system's language");
        EXPECT_EQ(engine->GetWarningText(1), u"");
        EXPECT_EQ(WriteSide(*engine, 0), bytes);
    }
}

TEST_F(LegacyCodePageTest, UtfEightAndChosenEncodingsStayAsTheyAre) {
    ondrix::base::SetUserDefaultLcid(1049);
    // A UTF-8 sequence cut by the end of the bytes detection looks at is still UTF-8.
    std::string cut(4095, 'a');
    cut += "\xC3\xA9 and more\n";
    auto engine = Read(cut, "plain\n");
    EXPECT_EQ(engine->encodings[0]->codePage, 65001u);
    EXPECT_EQ(engine->GetWarningText(0), u"");
    // UTF-8 with a few stray bytes is UTF-8: its characters read as themselves, the stray bytes stay bytes.
    const std::string stray = "na\xC3\xAFve \xFF\xFE caf\xC3\xA9 \xF0\x9F\x98\x80\n";
    engine = Read(stray, "x\n");
    EXPECT_EQ(engine->encodings[0]->codePage, 65001u);
    EXPECT_EQ(WriteSide(*engine, 0), stray);
    // With another default, the given encoding is the user's choice: stray bytes stay bytes.
    SetDefaultEncoding(GetEncoding(1252, false));
    const std::string cyrillic = Iconv("\xD0\x9C\xD0\xB8\xD1\x80\n", "CP1251");
    engine = Read(cyrillic, "x\n");
    EXPECT_EQ(engine->encodings[0]->codePage, 65001u);
    EXPECT_EQ(WriteSide(*engine, 0), cyrillic);
}

// Text is legacy when it has more stray bytes than well-formed UTF-8 sequences, however they lie: stray
// bytes first and the sequences last, at and around the balance, up to the 4096 bytes looked at.
TEST_F(LegacyCodePageTest, StrayBytesOutnumberSequencesWhereverTheyLie) {
    ondrix::base::SetUserDefaultLcid(1049);
    auto repeat = [](const std::string& piece, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i) {
            text += piece;
        }
        return text;
    };
    const std::string e = "\xC3\xA9";       // two bytes
    const std::string sun = "\xE6\x97\xA5"; // three bytes
    const struct {
        std::string bytes;
        bool legacy;
    } cases[] = {
        {"\xFF" + e, false},
        {"\xFF\xFF" + e + e, false},
        {"\xFF\xFF\xFF" + e + e, true},
        {"\xFF\xFF" + e + sun, false},
        {"\xFF\xFF\xFF" + e + sun, true},
        {repeat("\xFF", 1000) + repeat(e, 1000), false},
        {repeat("\xFF", 1001) + repeat(e, 1000), true},
        {repeat("\xFF", 1365) + repeat(e, 1365) + "a", false},
        {repeat("\xFF", 1366) + repeat(e, 1365), true},
        {repeat("\xFF", 2048) + repeat(e, 1024), true},
        {repeat("\xFF", 1365) + repeat(e, 1365) + e + "\xFF", false},
        // Past the 4096 bytes looked at, nothing counts.
        {repeat("\xFF", 1365) + repeat(e, 1365) + "a" + repeat("\xFF", 100), false},
        {repeat("\xFF", 2049) + repeat(e, 1023) + repeat(e, 100), true},
    };
    for (const auto& item : cases) {
        CBufferedFileReaderOnMemory reader(item.bytes.data(), item.bytes.size());
        bool legacy = !item.legacy;
        auto encoding = DetectStreamEncoding(GetEncoding(65001, false), reader, &legacy);
        EXPECT_EQ(legacy, item.legacy) << item.bytes.size() << " bytes";
        EXPECT_EQ(encoding->codePage, item.legacy ? 1251u : 65001u) << item.bytes.size() << " bytes";
        // Every byte is read again after detection.
        std::string again(item.bytes.size() + 1, '\0');
        size_t count = 0;
        reader.Read(again.data(), again.size(), count);
        EXPECT_EQ(again.substr(0, count), item.bytes);
    }
}

} // namespace
