// The technical view's lines: offsets, printable bytes, the 2,000-line cut and unreadable files.
#include "crashpost/TechnicalView.h"

#include "foundation/StringTable.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>

namespace ondrix::konfa::crash {
namespace {

using ::konfa::testing::TempDir;

// Checks the technical view by writing small files into a temporary folder and comparing their
// formatted text with what is expected. The fixture loads a language table before each test,
// because the headings and notices come from it, and takes it away afterwards. Lines can count
// line breaks because each line of a view, the last included, ends in one.
size_t Lines(const std::u16string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), u'\n'));
}

class TechnicalView : public ::testing::Test {
protected:
    void SetUp() override { base::SetCurrentResourceModule(base::LoadLanguageStrings(2057)); }
    void TearDown() override { base::SetCurrentResourceModule(nullptr); }
    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed on.
        std::ofstream(dir.Path() / name, std::ios::binary) << bytes;
        return dir.Path() / name;
    }
    TempDir dir;
};

TEST_F(TechnicalView, LinesOf64BytesWithOffsetsAndPrintableCharacters) {
    // The length 8 keeps the two NULs, at which a plain literal would end. 8 + 5 + 51 fills the 64
    // bytes of the first line, so "second" starts at offset 0x40.
    std::string bytes = std::string("QK_DMP\0\0", 8) + " ~\x7F\x80\xFF" + std::string(51, 'a') + "second";
    EXPECT_EQ(FormatFileView(Write("a", bytes)),
              u"00000000  QK_DMP.. ~\x7F.." + std::u16string(51, u'a') + u"\n00000040  second\n");
    EXPECT_EQ(FormatFileView(Write("empty", "")), u"00000000  \n");
    // 64 x k bytes: k lines and no empty last line.
    EXPECT_EQ(Lines(FormatFileView(Write("k", std::string(64 * 7, 'x')))), 7u);
    EXPECT_EQ(FormatFileView(Write("k1", std::string(64, 'x'))),
              u"00000000  " + std::u16string(64, u'x') + u"\n");
}

TEST_F(TechnicalView, AfterTwoThousandLinesTheRestIsLeftOut) {
    const std::u16string cut = base::LoadResourceString(608);
    ASSERT_FALSE(cut.empty());
    for (size_t size : {size_t(127936 + 1), size_t(128000), size_t(300000)}) {
        std::u16string view = FormatFileView(Write("big", std::string(size, 'b')));
        EXPECT_EQ(Lines(view), 2001u) << size;
        EXPECT_EQ(view.substr(view.size() - cut.size() - 1), cut + u"\n") << size;
    }
    // 1,999 whole blocks: every byte is shown.
    EXPECT_EQ(Lines(FormatFileView(Write("just", std::string(127936, 'b')))), 1999u);
}

TEST_F(TechnicalView, EveryFileIsNamedAndCountedAndAnUnreadableOneSaysSo) {
    auto first = Write("datX.tmp", "QK_DMP");
    // The second file is never written, so opening it fails.
    std::u16string text = FormatTechnicalView({first, dir.Path() / "missing.tmp"});
    EXPECT_NE(text.find(u"datX.tmp\nFile 1 of 2\n\n00000000  QK_DMP\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"missing.tmp\nFile 2 of 2\n\n" + base::LoadResourceString(226)),
              std::u16string::npos);
}

} // namespace
} // namespace ondrix::konfa::crash
