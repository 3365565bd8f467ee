// The entries of the file-type table.
#include "foundation/FileType.h"

#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ondrix::konfa;
using ondrix::base::ByteStream;

namespace {

// Checks how the file-type table is stored as text, read back and searched. FormatFileTypes writes
// entries as the hex digits of a binary archive and LoadFileTypes reverses it, so several tests
// build a text, overwrite digits at fixed offsets and load the result. Tables then go to
// ChooseFileTypeKind, which picks one comparison kind for a set of paths, or to
// FindConversionFilter, which picks a command for one base name. The preferences test changes
// shared state, the installed text source, and has to put it back before it ends.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

TEST(FileType, DefaultTableLoadsBackFromItsStoredText) {
    std::vector<FileType> table = LoadFileTypes(GetDefaultFileTypesText());
    // Stops the test on a mismatch, because the loop below indexes expected by the loaded table's
    // size and a longer table would read past its end.
    ASSERT_EQ(table.size(), 15u);
    // Each row holds enabled, kind, patterns and command, and is compared by position, so
    // reordering the defaults fails here too. The *.html and *.htm patterns stand in two rows,
    // both with enabled 0, which is why the later tests expect plain text and no filter for
    // index.html.
    const FileType expected[] = {
        {1, 1, u"*.exe;*.dll;*.raw;*.bin;*.pdb;*.obj;*.tlb;*.suo;*.ipch;*.so;*.so.*;*.o;*.a;*.ko", u""},
        {1, 1, u"*.wav;*.mp3;*.flac;*.mp4;*.wmv;*.avi", u""},
        {1, 2,
         u"*.gif;*.jif;*.jpeg;*.jpg;*.j2c;*.j2k;*.jp2;*.jpc;*.jpx;*.pbm;*.pgm;*.png;*.ppm;*.ras;*.tif;*.tiff;"
         u"*.tga;"
         u"*.emf;*.wmf;*.bmp;*.dib;*.pcx;*.ico",
         u""},
        {1, 3, u"*.xml;*.xslt;*.xsl;*.wixobj;*.wix", u""},
        {0, 3, u"*.xhtml;*.html;*.htm", u""},
        {1, 4, u"*.ptp", u""},
        {1, 5, u"*.hex", u""},
        {1, 0, u"*.doc;*.dot", u"doc2TextFilter.cmd"},
        {1, 0, u"*.xls;*.xlt", u"xls2TextFilter.cmd"},
        {1, 0, u"*.ppt", u"ppt2TextFilter.cmd"},
        {1, 0, u"*.odt;*.ott;*.odp;*.otp;*.ods;*.ots;*.odc;*.otc;*.odf;*.otf;*.odm;*.oth",
         u"odf2TextFilter.cmd"},
        {1, 0, u"*.docx;*.dotx;*.xlsx;*.xltx", u"ooxml2TextFilter.cmd"},
        {1, 0, u"*.pdf", u"pdf2TextFilter.cmd"},
        {0, 0, u"*.html;*.htm", u"html2TextFilter.cmd"},
        {0, 0, u"*.rtf", u"rtf2TextFilter.cmd"},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i], expected[i]) << "entry " << i + 1;
    }
    // The stored text and the table built in code are separate routes to the defaults, so a change
    // to one has to be made in the other.
    EXPECT_EQ(table, GetDefaultFileTypes());
}

TEST(FileType, InProcessLibraryTableHasTheRot13Entry) {
    std::vector<FileType> table =
        LoadFileTypes(GetDefaultFileTypesText(FileTypeTableOwner::InProcessLibrary));
    ASSERT_EQ(table.size(), 16u);
    EXPECT_EQ(table.back(), FileType(1, 0, u"*.rot13", u"ROT13Filter.dll"));
    // With the extra last entry removed, the remaining 15 must equal the default table, so this
    // owner's table differs by that one entry at the end.
    table.pop_back();
    EXPECT_EQ(table, GetDefaultFileTypes());
}

TEST(FileType, EmptyTableStoredForm) {
    // Two digits make a byte and the low byte comes first, so each group of 16 digits is one
    // 64-bit number: 0100000000000000 reads as 1. The first three groups are the archive header,
    // which puts the outer version at offset 48, the list version at 64 and the count at 80.
    EXPECT_EQ(FormatFileTypes({}), u"3030374B00000000"
                                   u"0100000000000000"
                                   u"0400000000000000"
                                   u"0100000000000000"   // outer version
                                   u"0100000000000000"   // list version
                                   u"0000000000000000"); // count
    EXPECT_TRUE(LoadFileTypes(FormatFileTypes({})).empty());
}

TEST(FileType, EntryStoredForm) {
    std::u16string text = FormatFileTypes({FileType(-1, 7, u"*.a", u"f")});
    // Skips the 48 header digits. Both integers take 8 bytes, so -1 becomes sixteen F digits. A
    // string is a version, a length in UTF-16 units and then the units, low byte first: "*.a" has
    // length 3 and '*' is 2A00.
    EXPECT_EQ(text.substr(48), u"0100000000000000"
                               u"0100000000000000"
                               u"0100000000000000" // count
                               u"0100000000000000" // entry version
                               u"FFFFFFFFFFFFFFFF" // enabled, sign-extended
                               u"0700000000000000" // kind
                               u"01000000000000000300000000000000"
                               u"2A002E006100" // "*.a"
                               u"01000000000000000100000000000000"
                               u"6600"); // "f"
}

TEST(FileType, TablesRoundTripWithEveryValue) {
    // Covers the empty table, empty strings, the int32 limits, a surrogate pair, and separators
    // and quotes inside a pattern. The explicit length 3 keeps the NUL inside "a\0b"; without it
    // the string would end after the a.
    const std::vector<FileType> tables[] = {
        {},
        {FileType(0, 0, u"", u"")},
        {FileType(1, 9, u"*.x", u""), FileType(-5, -1, u"Größe;\"a;b\"", u"filter \U0001F600.cmd"),
         FileType(2147483647, -2147483647 - 1, std::u16string(u"a\0b", 3), u"")},
        GetDefaultFileTypes(FileTypeTableOwner::InProcessLibrary),
    };
    for (const std::vector<FileType>& table : tables) {
        EXPECT_EQ(LoadFileTypes(FormatFileTypes(table)), table);
    }
}

TEST(FileType, IntegersLoadAsTheirLow32Bits) {
    std::vector<uint8_t> bytes;
    {
        // Writes by hand what FormatFileTypes would not produce, integers wider than 32 bits. The
        // order must follow the stored form: outer version, list version, count, entry version,
        // enabled, kind, patterns, command. The enclosing block ends the writer's life before the
        // bytes are used.
        ByteStream archive(bytes, true);
        archive.SerializeVersion(1);
        archive.SerializeVersion(1);
        archive.WriteInt64(1);
        archive.SerializeVersion(1);
        // The high halves are dropped on loading: 0x1234567800000001 leaves 1, and
        // 0x00000001FFFFFFFE leaves 0xFFFFFFFE, which is -2 as a signed 32-bit value.
        archive.WriteInt64(0x1234567800000001ull).WriteInt64(0x00000001FFFFFFFEull);
        archive.WriteString(u"*.q").WriteString(u"");
    }
    std::vector<FileType> table = LoadFileTypes(ondrix::base::BytesToHex(bytes));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].enabled, 1);
    EXPECT_EQ(table[0].kind, -2);
}

TEST(FileType, DamagedStoredTextsRaiseClearErrors) {
    std::u16string good = GetDefaultFileTypesText();
    std::u16string newerOuter = good;
    // Overwriting two digits changes the lowest byte of a number, so version 1 becomes 2. Offsets
    // 48, 64 and 96 are the outer, list and first entry versions; a new field ahead of them would
    // shift all three.
    newerOuter.replace(48, 2, u"02");
    std::u16string newerList = good;
    newerList.replace(64, 2, u"02");
    std::u16string newerEntry = good;
    newerEntry.replace(96, 2, u"02");
    std::u16string hugeCount = good;
    hugeCount.replace(80, 16, u"FFFFFFFFFFFFFFFF");
    std::u16string wrongMagic = good;
    wrongMagic.replace(0, 2, u"41");
    std::u16string hugeString = FormatFileTypes({FileType(1, 1, u"*.a", u"")});
    // Counted from the end: the empty command takes 32 digits (version and length), "*.a" takes 12
    // and its length field 16, 60 in all. The length becomes 4294967295 units, far more than the
    // text holds.
    hugeString.replace(hugeString.size() - 60, 16, u"FFFFFFFF00000000");
    // These also include an odd number of digits (47, one short of the header), text that is not
    // hex, and a table missing its last byte.
    const std::u16string texts[] = {
        u"",        u"00",     u"not a table", good.substr(0, 47), good.substr(0, good.size() - 2),
        newerOuter, newerList, newerEntry,     hugeCount,          wrongMagic,
        hugeString,
    };
    for (const std::u16string& text : texts) {
        try {
            LoadFileTypes(text);
            ADD_FAILURE() << "loaded: " << Narrow(text.substr(0, 60));
        } catch (const ondrix::base::Win32Exception& e) {
            // 13 is the Win32 code for invalid data and 0x8007000D is the same error as an
            // HRESULT; either form is accepted.
            EXPECT_TRUE(e.GetErrorCode() == 13u || e.GetErrorCode() == 0x8007000Du)
                << std::hex << e.GetErrorCode();
        }
    }
}

TEST(FileType, EveryTruncationOfTheStoredTableIsRefused) {
    std::u16string good = GetDefaultFileTypesText();
    // Steps by two digits to cut at whole bytes, from the empty text up to one byte short of the
    // full table. An entry lost at the end must raise an error, not give a shorter table.
    for (size_t length = 0; length < good.size(); length += 2) {
        EXPECT_THROW(LoadFileTypes(good.substr(0, length)), ondrix::base::Win32Exception) << length;
    }
}

TEST(FileType, PreferencesReadTheInstalledSource) {
    EXPECT_EQ(LoadFileTypesFromPreferences(), GetDefaultFileTypes());
    std::vector<FileType> mine = {FileType(1, 2, u"*.mine", u"")};
    std::u16string stored = FormatFileTypes(mine);
    // The lambda holds a reference to the local string, so the assignments below change what the
    // next load sees without installing a new source.
    SetFileTypesTextSource([&stored] { return stored; });
    EXPECT_EQ(LoadFileTypesFromPreferences(), mine);
    // Read afresh every time: nothing is cached.
    stored = FormatFileTypes({});
    EXPECT_TRUE(LoadFileTypesFromPreferences().empty());
    stored = u"damaged";
    EXPECT_THROW(LoadFileTypesFromPreferences(), ondrix::base::Win32Exception);
    // Passing nullptr brings the default table back. Without it the source would keep a reference
    // to a string that dies with this test, and later loads would use it.
    SetFileTypesTextSource(nullptr);
    EXPECT_EQ(LoadFileTypesFromPreferences(), GetDefaultFileTypes());
}

// One set of compared paths and the kind expected for it. The name becomes part of the test's
// name, so it has to be unique and use only letters, digits and underscores. An empty base name
// stands for a side that has no path.
struct KindCase {
    const char* name;
    std::vector<std::u16string> baseNames;
    int32_t expected;
};

class ComparisonKind : public testing::TestWithParam<KindCase> {};

TEST_P(ComparisonKind, ChosenByTheEntryMatchingMostPaths) {
    const KindCase& c = GetParam();
    std::vector<FileTypeMatchNames> paths;
    for (const std::u16string& name : c.baseNames) {
        // An empty name keeps an empty full path as well; with the folder added, the missing side
        // would look like a real path.
        paths.push_back({name.empty() ? u"" : u"/home/user/" + name, name});
    }
    EXPECT_EQ(ChooseFileTypeKind(GetDefaultFileTypes(), paths), c.expected);
}

// Entries compete by how many paths they match: a.png, b.exe, c.gif gives image 2 against binary
// 1. On a tie the entry matching the earlier path wins, so a.exe, b.png is binary and the reverse
// order is image. Paths that match nothing do not count against a match, so a.txt with b.bin is
// binary; with no match at all the result is text.
INSTANTIATE_TEST_SUITE_P(
    Defaults, ComparisonKind,
    testing::Values(KindCase{"exe", {u"setup.exe"}, FileTypeBinary},
                    KindCase{"upper_case_name", {u"SETUP.EXE"}, FileTypeBinary},
                    KindCase{"mixed_case", {u"Photo.JpG"}, FileTypeImage},
                    KindCase{"audio", {u"song.flac"}, FileTypeBinary},
                    KindCase{"tiff", {u"scan.tiff"}, FileTypeImage},
                    KindCase{"ico", {u"app.ico"}, FileTypeImage},
                    KindCase{"xml", {u"a.xml", u"b.xml"}, FileTypeXml},
                    KindCase{"wix", {u"setup.wixobj"}, FileTypeXml},
                    KindCase{"html_is_text", {u"index.html"}, FileTypeText},
                    KindCase{"htm_is_text", {u"index.htm"}, FileTypeText},
                    KindCase{"xhtml_is_text", {u"page.xhtml"}, FileTypeText},
                    KindCase{"ptp", {u"plot.ptp"}, FileTypeNumericTolerance},
                    KindCase{"hex", {u"firmware.hex"}, FileTypeRecordPrefix},
                    KindCase{"document_with_filter_is_text", {u"report.docx"}, FileTypeText},
                    KindCase{"shared_object", {u"libz.so", u"libz.so"}, FileTypeBinary},
                    KindCase{"versioned_shared_object", {u"libz.so.1.3", u"libz.so.1.2.13"}, FileTypeBinary},
                    KindCase{"object_file", {u"main.o"}, FileTypeBinary},
                    KindCase{"static_library", {u"libkonfa.a"}, FileTypeBinary},
                    KindCase{"kernel_module", {u"ext4.ko"}, FileTypeBinary},
                    KindCase{"so_only_as_a_whole_part", {u"resource.sol", u"also.txt"}, FileTypeText},
                    KindCase{"linux_binary_without_extension", {u"konfa", u"ls"}, FileTypeText},
                    KindCase{"unknown", {u"notes.txt"}, FileTypeText},
                    KindCase{"no_extension", {u"Makefile"}, FileTypeText},
                    KindCase{"extension_is_only_a_prefix", {u"a.exec"}, FileTypeText},
                    KindCase{"extension_is_only_a_suffix", {u"a.xexe"}, FileTypeText},
                    KindCase{"dot_file", {u".png"}, FileTypeImage},
                    KindCase{"two_images_one_binary", {u"a.png", u"b.exe", u"c.gif"}, FileTypeImage},
                    KindCase{"binary_first_wins_a_tie", {u"a.exe", u"b.png"}, FileTypeBinary},
                    KindCase{"image_first_wins_a_tie", {u"b.png", u"a.exe"}, FileTypeImage},
                    KindCase{"binary_reaches_two_later", {u"a.png", u"b.exe", u"c.dll"}, FileTypeBinary},
                    KindCase{"text_and_binary", {u"a.txt", u"b.bin"}, FileTypeBinary},
                    KindCase{"empty_sides_do_not_count", {u"", u"b.png", u""}, FileTypeImage},
                    KindCase{"no_paths", {}, FileTypeText}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(FileType, FullPathMatchesBeforeTheBaseName) {
    // An entry whose pattern names a folder matches through the comparable full path.
    std::vector<FileType> table = {FileType(1, FileTypeBinary, u"/data/*", u"")};
    EXPECT_EQ(ChooseFileTypeKind(table, {{u"/data/a.txt", u"a.txt"}}), FileTypeBinary);
    EXPECT_EQ(ChooseFileTypeKind(table, {{u"/other/a.txt", u"a.txt"}}), FileTypeText);
    // And the base name when the full path does not match.
    std::vector<FileType> byName = {FileType(1, FileTypeImage, u"a.*", u"")};
    // The pattern begins with a, so it fails on /x/a.txt as a whole and succeeds on a.txt.
    EXPECT_EQ(ChooseFileTypeKind(byName, {{u"/x/a.txt", u"a.txt"}}), FileTypeImage);
}

TEST(FileType, DisabledEntriesAndUnknownKindsTakePartAsStored) {
    std::vector<FileType> table = {FileType(0, FileTypeBinary, u"*.x", u""), FileType(1, 42, u"*.x", u"")};
    // Both patterns match, yet the result is 42: the entry with enabled 0 is passed over although
    // it comes first, and a kind outside the named ones is returned unchanged.
    EXPECT_EQ(ChooseFileTypeKind(table, {{u"/a.x", u"a.x"}}), 42);
}

struct FilterCase {
    const char* name;
    std::u16string baseName;
    std::u16string expected;
};

// An empty result means no conversion. It comes about in three ways here: the matching entry is
// disabled (html, rtf), it has no command (a.png), or nothing matches (a.txt). LETTER.DOT shows
// that case is ignored.
TEST(FileType, ConversionFilterOfTheDefaultTable) {
    const FilterCase cases[] = {
        {"doc", u"letter.doc", u"doc2TextFilter.cmd"},
        {"dot", u"LETTER.DOT", u"doc2TextFilter.cmd"},
        {"xlt", u"book.xlt", u"xls2TextFilter.cmd"},
        {"ppt", u"slides.ppt", u"ppt2TextFilter.cmd"},
        {"odf", u"draft.odt", u"odf2TextFilter.cmd"},
        {"ooxml", u"sheet.xlsx", u"ooxml2TextFilter.cmd"},
        {"pdf", u"paper.pdf", u"pdf2TextFilter.cmd"},
        {"html_disabled", u"index.html", u""},
        {"rtf_disabled", u"note.rtf", u""},
        {"no_filter", u"a.png", u""},
        {"text", u"a.txt", u""},
    };
    std::vector<FileType> table = GetDefaultFileTypes();
    for (const FilterCase& c : cases) {
        EXPECT_EQ(FindConversionFilter(table, c.baseName), c.expected) << c.name;
    }
    EXPECT_EQ(FindConversionFilter(GetDefaultFileTypes(FileTypeTableOwner::InProcessLibrary), u"a.rot13"),
              u"ROT13Filter.dll");
}

TEST(FileType, EntryWithoutACommandDoesNotStopTheFilterSearch) {
    std::vector<FileType> table = {
        FileType(1, FileTypeText, u"*.doc", u""),
        FileType(0, FileTypeText, u"*.doc", u"disabled.cmd"),
        FileType(1, FileTypeBinary, u"*.doc", u"second.cmd"),
        FileType(1, FileTypeText, u"*.doc", u"third.cmd"),
    };
    // The first entry matches but has no command and the second is disabled, so the search goes on
    // to the third. Its binary kind does not matter, and the fourth is not chosen because table
    // order decides.
    EXPECT_EQ(FindConversionFilter(table, u"a.doc"), u"second.cmd");
}

} // namespace
