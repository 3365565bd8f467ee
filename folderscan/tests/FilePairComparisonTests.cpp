// Pairs of real files judged by size and time, by content through the text engine.
#include "folderscan/FilePairComparison.h"
#include "folderscan/ResultTree.h"
#include "folderscan/tests/ScanTestSupport.h"

#include "settings/KonfaConfig.h"
#include "tests/support/RandomBytes.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// Pairs of real files judged by size and time, by content through the text engine (lines or bytes),
// with and without the byte-equal fast path, files changed after the listing, and files present on one
// side only.

using namespace ondrix::konfa;
using ondrix::base::FileSystemItemInfo;

namespace {

using ::konfa::testing::RandomBytes;

constexpr uint64_t kMs = 10000;
constexpr uint64_t kHour = 3600000 * kMs;

FileSystemItemInfo Stamp(uint64_t time, uint64_t size) {
    FileSystemItemInfo item;
    item.attributes = 0x80;
    item.modificationTime = time;
    item.size = size;
    return item;
}

class FilePairTest : public konfa::testing::LocalFilesTest {
protected:
    PairResult Compare(const std::string& first, const std::string& second, const FolderScanSettings& s,
                       int64_t secondTime = 1600000000) {
        auto a = Write("a/" + std::to_string(counter), first);
        auto b = Write("b/" + std::to_string(counter), second, secondTime);
        ++counter;
        return CompareFilePair(Info(a), Info(b), s);
    }
    int counter = 0;
};

} // namespace

TEST(PairTimes, ToleranceAndWholeHourEdges) {
    struct Case {
        uint64_t a, b;
        int32_t tolerance;
        bool wholeHours;
        bool differ;
    } cases[] = {
        {9 * kHour, 9 * kHour + 2000 * kMs, 2000, false, false},
        {9 * kHour, 9 * kHour + 2001 * kMs, 2000, false, true},
        {9 * kHour, 9 * kHour + 2001 * kMs, 2000, true, true},
        {9 * kHour, 10 * kHour + 1500 * kMs, 2000, true, false},
        {9 * kHour, 23 * kHour, 2000, true, true},
        {10 * kHour - 100 * kMs, 11 * kHour + 100 * kMs, 2000, true, true},
        {9 * kHour + 5, 9 * kHour, 0, false, false}, // below one millisecond
    };
    for (const Case& c : cases) {
        FolderScanSettings s;
        s.timestampTolerance = c.tolerance;
        s.timestampDaylightSavings = c.wholeHours;
        EXPECT_EQ(SizesOrTimesDiffer(Stamp(c.a, 5), Stamp(c.b, 5), s), c.differ) << c.a << " " << c.b;
    }
    FolderScanSettings s;
    EXPECT_TRUE(SizesOrTimesDiffer(Stamp(0, 5), Stamp(0, 6), s));
}

TEST_F(FilePairTest, ThoroughnessDecidesWhetherContentIsRead) {
    FolderScanSettings s;
    s.thoroughComparison = fctThoroughOnlyIfTimestampsAndSizesDifferent;
    // Equal size and time: nothing is read, even though the bytes differ.
    PairResult same = Compare("abc\n", "xyz\n", s);
    EXPECT_EQ(same.changeCount, 0);
    EXPECT_EQ(same.summary.blocks[0][0], 1u);
    // Different time: read, and the text is equal.
    PairResult read = Compare("abc\n", "abc\n", s, 1700000000);
    EXPECT_EQ(read.changeCount, 0);
    EXPECT_EQ(read.lineCounts[0], 1u);

    s.thoroughComparison = fctCheckTimestampsAndSizes;
    PairResult sizes = Compare("abc\n", "abcd\n", s);
    EXPECT_EQ(sizes.changeCount, 1);
    EXPECT_EQ(sizes.summary.blocks[1][1], 1u);
    EXPECT_EQ(sizes.lineCounts[0], 0u);

    s.thoroughComparison = fctAlwaysThorough;
    PairResult content = Compare("a\nb\nc\nd\n", "a\nB\nc\nD\n", s);
    EXPECT_EQ(content.changeCount, 2);
    EXPECT_EQ(content.lineCounts[1], 4u);
    s.showLineCountChanges = 1;
    PairResult lines = Compare("a\nb\nc\nd\n", "a\nB\nX\nd\ne\n", s);
    EXPECT_EQ(lines.changeCount, 5); // b, c against B, X, and the inserted e
}

// The line, ended by LF, `count` times.
std::string Lines(size_t count, const std::string& line) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += line + "\n";
    }
    return text;
}

// The text as UTF-16 units of one byte order, each byte one unit.
std::string Utf16(const std::string& text, bool bigEndian) {
    std::string bytes;
    for (char c : text) {
        bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return bytes;
}

TEST_F(FilePairTest, ByteEqualFastPathGivesTheEngineRows) {
    const std::string contents[] = {
        "",
        "a",
        "a\n",
        "a\r\nb",
        "a\rb\r",
        "x\n\n\ny\n",
        "\xEF\xBB\xBFwith mark\n",
        "caf\xC3\xA9\n",
        std::string("\xFF\xFEu\0t\0", 6),
        std::string("nul\0inside\n", 11),
        std::string(70000, 'q') + "\n" + "r",
        "\r\n\r\n",
        // Bytes that are no text: as a folder of generated or binary files holds them.
        RandomBytes(4096, 1),
        RandomBytes(3000, 2) + "\r\n" + RandomBytes(1000, 3),
        RandomBytes(70000, 4),
        RandomBytes(1, 5),
        // UTF-16 and UTF-32, with and without their marks, of both byte orders.
        "\xFF\xFE" + Utf16("one\r\ntwo\rthree\nfour", false),
        "\xFE\xFF" + Utf16("one\r\ntwo\rthree\nfour\n", true),
        Utf16("no mark\nsecond\n", false),
        Utf16("no mark\nsecond\n", true),
        "\xFF\xFE" + Utf16("odd length\n", false) + "x",
        std::string("\xFF\xFE\0\0a\0\0\0\n\0\0\0b\0\0\0", 16),
        std::string("\0\0\xFE\xFF\0\0\0a\0\0\0\n\0\0\0b", 16),
        // Mixed line ends, no last line end, a lone CR at the end.
        "a\r\nb\rc\nd\r\n\r\re",
        "last\r",
        "\n",
        // Declared encodings: in 8-bit text, in UTF-16 text, and one that makes 8-bit bytes UTF-16.
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<a>caf\xE9</a>\n",
        Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a/>\n", false),
        Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a/>\n", true),
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a/>\n<b/>\n",
        "<html><meta charset=iso-8859-2>\n<p>\xB1\xB3</p>\n",
        "// resource\n\n#pragma code_page(1251)\n\xCF\xF0\xE8\n",
        "one\ntwo\n#pragma code_page(1200)\nthree\nfour\n",
        // Not UTF-8: read in the legacy code page of the user's language.
        "caf\xE9\r\nna\xEFve\r\n",
        "caf\xC3\xA9 and caf\xE9\n",
        // Bytes no legacy code page defines, alone on the last line; a pragma in legacy text, and
        // bytes that only look like one.
        "caf\xE9\n\x81",
        "\x81\r\n\x8D\x8F\x90\x9D",
        "caf\xE9\n#pragma code_page(1200)\nab\ncd\n",
        "caf\xE9\n  #PRAGMA CODE_PAGE(1251)\n\xCF\xF0\xE8\n",
        "caf\xE9\n#pr\xC1gma code_page(1252)\nx\n#pragma code_pag",
        // A pragma past the bytes detection looks at, in its first thousand lines.
        "caf\xE9\n" + Lines(100, std::string(50, 'x')) + "#pragma code_page(1200)\nab\ncd\n",
        "caf\xE9\n" + Lines(100, std::string(50, 'x')) + "#pr\xC1gma code_page(1200)\nab\ncd\n",
    };
    std::vector<std::pair<std::string, FolderScanSettings>> variants = {
        {"no settings", FolderScanSettings()},
        {"default settings", FolderScanSettings::FromConfig(std::make_shared<CKonfaConfig>())},
    };
    for (bool bytes : {false, true}) {
        for (const auto& [label, settings] : variants) {
            for (const std::string& text : contents) {
                FolderScanSettings fast = settings;
                fast.bytesOnly = bytes;
                fast.thoroughComparison = fctAlwaysThorough;
                fast.byteEqualFastPath = true;
                FolderScanSettings slow = fast;
                slow.byteEqualFastPath = false;
                PairResult x = Compare(text, text, fast);
                PairResult y = Compare(text, text, slow);
                ResultRow rx, ry;
                rx.SetChangeSummary(0, x.summary);
                ry.SetChangeSummary(0, y.summary);
                rx.results[0] = x.changeCount;
                ry.results[0] = y.changeCount;
                rx.lineCounts = {x.lineCounts[0], x.lineCounts[1], 0};
                ry.lineCounts = {y.lineCounts[0], y.lineCounts[1], 0};
                const std::string shown = text.substr(0, 40);
                EXPECT_TRUE(ResultRow::Equals(rx, ry))
                    << label << ", bytes " << bytes << ", text of " << text.size() << " (" << shown
                    << "): " << x.changeCount << "/" << y.changeCount << " lines " << x.lineCounts[0] << "/"
                    << y.lineCounts[0] << " and " << x.lineCounts[1] << "/" << y.lineCounts[1];
                EXPECT_EQ(x.differs, y.differs) << label << ": " << shown;
                EXPECT_EQ(x.errors.size(), y.errors.size()) << label << ": " << shown;
                EXPECT_EQ(x.changeCount, 0) << label << ": " << shown;
            }
        }
    }
}

TEST_F(FilePairTest, BytesTellAByteOrderMarkApartWhereTextDoesNot) {
    FolderScanSettings text;
    PairResult asText = Compare("\xEF\xBB\xBFsame\n", "same\n", text);
    EXPECT_EQ(asText.changeCount, 0);
    FolderScanSettings bytes;
    bytes.bytesOnly = true;
    EXPECT_EQ(Compare("\xEF\xBB\xBFsame\n", "same\n", bytes).changeCount, kPairDiffersUncounted);
    EXPECT_EQ(Compare("samf\n", "same\n", bytes).changeCount, kPairDiffersUncounted);
}

TEST_F(FilePairTest, QuickDiffLimitSwitchesLargeFilesToBytes) {
    FolderScanSettings s;
    s.quickDiffLimit = 1024;
    std::string big(1047552, 'a');
    big[100] = '\n';
    std::string other = big;
    other[5] = 'b';
    EXPECT_EQ(Compare(big, other, s).changeCount, 1);
    EXPECT_EQ(Compare(big + "x", other + "x", s).changeCount, kPairDiffersUncounted);
}

TEST_F(FilePairTest, OneSidedFilesAreCountedOnlyWhenStatisticsAreGathered) {
    auto only = Write("one/only.txt", "1\n2\n3\n");
    FolderScanSettings s;
    s.gatherStatisticsForInsertedAndRemovedFiles = 1;

    ResultRow twoWay;
    twoWay.SetItem(0, Info(only));
    bool present2[3] = {true, false, false};
    CompareRowFiles(present2, twoWay, false, s, nullptr);
    EXPECT_EQ(twoWay.results[0], 1);
    EXPECT_EQ(twoWay.summaries[0].blocks[engine::DiffConstants::Removed][0], 1u);
    EXPECT_EQ(twoWay.summaries[0].lines[engine::DiffConstants::Removed][0], 3u);
    EXPECT_EQ(twoWay.lineCounts[0], 3u);
    EXPECT_EQ(twoWay.results[1], 0);
    EXPECT_EQ(twoWay.results[2], 0);

    ResultRow middle;
    middle.SetItem(1, Info(only));
    bool present3[3] = {false, true, false};
    CompareRowFiles(present3, middle, true, s, nullptr);
    EXPECT_EQ(middle.results[0], 1);
    EXPECT_EQ(middle.summaries[0].lines[engine::DiffConstants::Inserted][1], 3u);
    EXPECT_EQ(middle.results[1], 1);
    EXPECT_EQ(middle.summaries[1].lines[engine::DiffConstants::Removed][0], 3u);
    EXPECT_EQ(middle.results[2], -1);

    s.gatherStatisticsForInsertedAndRemovedFiles = 0;
    ResultRow quiet;
    quiet.SetItem(0, Info(only));
    CompareRowFiles(present2, quiet, false, s, nullptr);
    EXPECT_EQ(quiet.results[0], 0);

    struct Abandoned : engine::AbandonedAdvisor {
        bool IsAbandoned() override { return true; }
        void ReportProgress(int) override {}
        void Abandon() override {}
    } abandoned;
    PairResult stopped = SummariseOneSidedFile(Info(only), 0, &abandoned);
    EXPECT_EQ(stopped.changeCount, -1);
    ASSERT_EQ(stopped.errors.size(), 1u);
}

TEST_F(FilePairTest, PipesAreNeverOpened) {
    auto pipeA = dir / "pa";
    auto pipeB = dir / "pb";
    ASSERT_EQ(::mkfifo(pipeA.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(pipeB.c_str(), 0600), 0);
    SetTime(pipeA, 1600000000, 0);
    SetTime(pipeB, 1600000000, 0);
    FileSystemItemInfo a = Info(pipeA);
    ASSERT_TRUE(IsSpecialFile(a));
    FolderScanSettings s;
    s.gatherStatisticsForInsertedAndRemovedFiles = 1;
    // Opening a pipe for reading would block here with no writer.
    EXPECT_EQ(CompareFilePair(a, Info(pipeB), s).changeCount, 0);
    EXPECT_EQ(SummariseOneSidedFile(a, 0, nullptr).changeCount, 1);
}

namespace {

// The registry of the tests, but every file of the byte check opened through its file system's stream:
// what the check read before regular local files were opened by the system itself.
class StreamsOnlyRegistry : public VirtualFileSystemRegistryWin32 {
public:
    int OpenPlainLocalFile(const std::u16string&) override { return -1; }
};

// The tests' registry, counting the files it opened itself.
class CountingRegistry : public VirtualFileSystemRegistryWin32 {
public:
    int OpenPlainLocalFile(const std::u16string& url) override {
        const int descriptor = VirtualFileSystemRegistryWin32::OpenPlainLocalFile(url);
        plain += descriptor >= 0 ? 1 : 0;
        return descriptor;
    }
    std::atomic<int> plain{0};
};

} // namespace

TEST_F(FilePairTest, FilesChangedAfterTheListingCompareAsTheirStreamsWould) {
    // The listing saw two equal files; by the byte check either side may be something else. Whatever
    // the path holds then, the pair comes out as it did when every file was read through its stream:
    // the same result, the same errors, and a device is never read (nor a folder).
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const fs::path&, const fs::path&)> change;
        int plainOpens; // of the sides that are regular files then, opened by the system
    };
    auto relink = [](const fs::path& path, const fs::path& target) {
        fs::remove(path);
        fs::create_symlink(target, path);
    };
    const Case cases[] = {
        {"unchanged", [](const fs::path&, const fs::path&) {}, 2},
        {"one side rewritten, same size",
         [](const fs::path&, const fs::path& b) { std::ofstream(b, std::ios::binary) << "BYTES"; }, 2},
        {"one side removed", [](const fs::path&, const fs::path& b) { fs::remove(b); }, 1},
        {"both removed",
         [](const fs::path& a, const fs::path& b) {
             fs::remove(a);
             fs::remove(b);
         },
         0},
        {"both folders now",
         [](const fs::path& a, const fs::path& b) {
             for (const fs::path& path : {a, b}) {
                 fs::remove(path);
                 fs::create_directory(path);
             }
         },
         0},
        {"both links to a device now",
         [&](const fs::path& a, const fs::path& b) {
             relink(a, "/dev/null");
             relink(b, "/dev/null");
         },
         0},
        {"one a link to a device now", [&](const fs::path&, const fs::path& b) { relink(b, "/dev/zero"); },
         1},
        {"both links to one equal file now",
         [&](const fs::path& a, const fs::path& b) {
             std::ofstream(a.parent_path() / "target", std::ios::binary) << "bytes";
             relink(a, "target");
             std::ofstream(b.parent_path() / "target", std::ios::binary) << "bytes";
             relink(b, "target");
         },
         2},
    };
    FolderScanSettings s;
    s.bytesOnly = true;
    s.thoroughComparison = fctAlwaysThorough;
    auto install = [&](const std::shared_ptr<VirtualFileSystemRegistryWin32>& made) {
        made->SetSettings(settings);
        made->LoadPluginList((dir / "vfsproviders.ini").string(), u"Software\\Ondrix\\Konfa\\7.0");
        ondrix::base::SetVirtualFileSystemRegistry(made);
    };
    auto counting = std::make_shared<CountingRegistry>();
    auto streamsOnly = std::make_shared<StreamsOnlyRegistry>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairResult results[2];
        for (int run = 0; run < 2; ++run) {
            const std::string folder = "changed" + std::to_string(run);
            fs::remove_all(dir / folder);
            auto a = Write(folder + "/a/file", "bytes");
            auto b = Write(folder + "/b/file", "bytes");
            // What the listing took, before the change.
            FileSystemItemInfo listedA = Info(a), listedB = Info(b);
            c.change(a, b);
            if (run == 0) {
                install(streamsOnly);
            } else {
                install(counting);
            }
            const int plainBefore = counting->plain;
            results[run] = CompareFilePair(listedA, listedB, s);
            if (run == 1) {
                EXPECT_EQ(counting->plain - plainBefore, c.plainOpens);
            }
            install(registry);
        }
        const PairResult& streams = results[0];
        const PairResult& plain = results[1];
        EXPECT_EQ(plain.differs, streams.differs);
        EXPECT_EQ(plain.changeCount, streams.changeCount);
        EXPECT_EQ(plain.lineCounts[0], streams.lineCounts[0]);
        EXPECT_EQ(plain.lineCounts[1], streams.lineCounts[1]);
        ASSERT_EQ(plain.errors.size(), streams.errors.size());
        for (size_t i = 0; i < plain.errors.size(); ++i) {
            EXPECT_EQ(plain.errors[i].code, streams.errors[i].code);
            EXPECT_EQ(plain.errors[i].side, streams.errors[i].side);
            // The texts name the file, which is in another folder in each run.
            std::u16string text = plain.errors[i].text;
            for (size_t at; (at = text.find(u"changed1")) != std::u16string::npos;) {
                text.replace(at, 8, u"changed0");
            }
            EXPECT_EQ(text, streams.errors[i].text);
        }
        ResultRow rowPlain, rowStreams;
        rowPlain.SetChangeSummary(0, plain.summary);
        rowStreams.SetChangeSummary(0, streams.summary);
        EXPECT_TRUE(ResultRow::Equals(rowPlain, rowStreams));
    }
}
