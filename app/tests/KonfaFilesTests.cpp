// The program's own files opened by name.
#include "app/KonfaFiles.h"
#include "app/Printing.h"

#include "settings/KonfaConfig.h"
#include "settings/OptionsFile.h"
#include "settings/SettingIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace ondrix::konfa {
namespace {

// The last ending decides, with its dot: "list.lobrekcomparison.txt" is a .txt file, and "cmp7"
// without a dot has no ending at all.
TEST(KonfaFiles, KindIsChosenByTheEndingInAnyLetterCase) {
    struct Case {
        const char16_t* path;
        KonfaFileKind kind;
    } cases[] = {
        {u"/a/report.cmp7", KonfaFileKind::ByteStream},
        {u"/a/report.CMP7", KonfaFileKind::ByteStream},
        {u"/a/x.kop7", KonfaFileKind::ByteStream},
        {u"/a/x.konfaoptions7", KonfaFileKind::ByteStream},
        {u"/a/x.Comparison7", KonfaFileKind::ByteStream},
        {u"/a/list.LOBREKCOMPARISON", KonfaFileKind::ComparisonList},
        {u"/a/list.lobrekcomparison.txt", KonfaFileKind::None},
        {u"/a/cmp7", KonfaFileKind::None},
        {u"", KonfaFileKind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KindOfKonfaFile(c.path), c.kind)
            << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
}

class ComparisonListFile : public ::testing::Test {
protected:
    // Process id and test name keep parallel runs and the tests of this fixture apart. The test
    // name can be asked for here because GoogleTest constructs the fixture while its test is
    // already the current one.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("konfa-list-" + std::to_string(getpid()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Each call overwrites the same file, so a test has to read one list before it writes the
    // next. The stream is closed before the path is returned.
    std::u16string Write(const std::string& text) {
        auto path = folder / "list.lobrekcomparison";
        std::ofstream(path) << text;
        return path.u16string();
    }
};

TEST_F(ComparisonListFile, EntriesAnyWhereInTheDocumentAreReadInOrderWithAnyPrefix) {
    auto entries = ReadComparisonList(Write(
        R"(<?xml version="1.0" encoding="UTF-8"?>
<root xmlns:c="urn:ondrix:konfa:comparison-list">
  <c:comparisons>
    <c:comparison><c:leftLocation>/l/a.txt</c:leftLocation><c:rightLocation>/r/a.txt</c:rightLocation>
      <c:leftTitle>Ours</c:leftTitle><c:rightTitle>Théirs</c:rightTitle></c:comparison>
    <c:comparison><c:rightLocation>/r/only.txt</c:rightLocation><c:note>ignored</c:note></c:comparison>
  </c:comparisons>
  <deeper><c:comparisons><c:comparison/></c:comparisons></deeper>
  <c:comparison><c:leftLocation>/not/in/a/list</c:leftLocation></c:comparison>
</root>)"));
    // Two entries come from the first list and one from the deeper list. The comparison directly
    // under the root lies in no list and is skipped, while the empty one still counts and has
    // empty locations.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].leftLocation, u"/l/a.txt");
    EXPECT_EQ(entries[0].rightLocation, u"/r/a.txt");
    EXPECT_EQ(entries[0].leftTitle, u"Ours");
    // The two UTF-8 bytes of the accented letter become one UTF-16 unit.
    EXPECT_EQ(entries[0].rightTitle, u"Th\u00e9irs");
    EXPECT_EQ(entries[1].leftLocation, u"");
    EXPECT_EQ(entries[1].rightLocation, u"/r/only.txt");
    EXPECT_TRUE(entries[2].leftLocation.empty() && entries[2].rightLocation.empty());
}

TEST_F(ComparisonListFile, OtherNamespacesBrokenFilesAndEntitiesOpenNothing) {
    // The element names are right here, but they count only in the list's own namespace; another
    // namespace and none at all both give an empty result.
    EXPECT_TRUE(ReadComparisonList(Write(R"(<comparisons xmlns="urn:other"><comparison>
        <leftLocation>/a</leftLocation></comparison></comparisons>)"))
                    .empty());
    EXPECT_TRUE(ReadComparisonList(Write("<comparisons><comparison><leftLocation>/a</leftLocation>"
                                         "</comparison></comparisons>"))
                    .empty());
    // A document that breaks off, like a file that does not exist, gives an empty list and no
    // exception.
    EXPECT_TRUE(
        ReadComparisonList(Write("<comparisons xmlns=\"urn:ondrix:konfa:comparison-list\"><compa")).empty());
    EXPECT_TRUE(ReadComparisonList((folder / "missing.lobrekcomparison").u16string()).empty());
    // An entity naming a local file is not expanded into a location.
    std::ofstream(folder / "secret") << "SECRET";
    auto entries = ReadComparisonList(Write(
        "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY s SYSTEM \"file://" + (folder / "secret").string() +
        "\">]><comparisons xmlns=\"urn:ondrix:konfa:comparison-list\"><comparison><leftLocation>&s;"
        "</leftLocation><rightLocation>/b</rightLocation></comparison></comparisons>"));
    // The entry itself survives with its right location, so the check below looks at a real entry
    // and not at an empty list.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].leftLocation.find(u"SECRET"), std::u16string::npos);
}

TEST(KonfaFiles, ProgramSettingsAndThePasswordStayTheUsersOwn) {
    CKonfaConfig current;
    current.strings[stringsetting::kRunProgram0] = u"/usr/bin/mine";
    current.strings[stringsetting::kGITPath] = u"/usr/bin/git";
    current.strings[stringsetting::kFirewallPassword] = u"secret";
    // Starts as a full copy, so that the three strings changed below are the only differences and
    // equality afterwards proves that each was put back.
    CKonfaConfig loaded = current;
    loaded.strings[stringsetting::kRunProgram0] = u"/tmp/evil";
    loaded.strings[stringsetting::kGITPath] = u"/tmp/evil-git";
    loaded.strings[stringsetting::kFirewallPassword] = u"theirs";
    // The direction matters: the first argument is changed and receives its values from the
    // second.
    KeepOwnProgramSettings(loaded, current);
    EXPECT_TRUE(SettingsTablesEqual(loaded, current));
    // Picks a value that surely differs from the current one, so the comparison has to notice a
    // single changed number.
    loaded.longs[longsetting::kIgnoreCase] = current.longs[longsetting::kIgnoreCase] == 0 ? 1 : 0;
    EXPECT_FALSE(SettingsTablesEqual(loaded, current));
    CKonfaConfig nan = current;
    // NaN is unequal to itself, so a table holding one differs even from itself. The doubles are
    // thus compared by value and not by their bytes.
    nan.doubles[0] = std::nan("");
    EXPECT_FALSE(SettingsTablesEqual(nan, nan));
}

TEST(ApplicationPrinterTest, StoredOrientationIsTakenOnceAndAChosenOneGoesBack) {
    CKonfaConfig config;
    // In this slot 1 stands for landscape and 0 for portrait, as the checks below show.
    config.longs[172] = 1;
    ApplicationPrinter printer;
    // Nothing taken in, nothing stored back.
    printer.SetOrientation(kPortrait);
    printer.Store(config);
    EXPECT_EQ(config.longs[172], 1);
    ApplicationPrinter fresh;
    // The first call loads the orientation from the configuration, and from then on the printer
    // answers from its own copy.
    EXPECT_EQ(fresh.GetOrientation(config), kLandscape);
    config.longs[172] = 0;
    // Taken once: a later change of the setting does not reach the printer settings.
    EXPECT_EQ(fresh.GetOrientation(config), kLandscape);
    fresh.SetOrientation(kPortrait);
    // Set to the opposite of the chosen orientation, so that the 0 found afterwards can come from
    // Store alone.
    config.longs[172] = 1;
    fresh.Store(config);
    EXPECT_EQ(config.longs[172], 0);
    // A second round shows that storing does not use up the settings: a later choice is written
    // back as well.
    fresh.SetOrientation(kLandscape);
    fresh.Store(config);
    EXPECT_EQ(config.longs[172], 1);
}

} // namespace
} // namespace ondrix::konfa
