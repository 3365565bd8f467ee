// The 7-Zip reader over /usr/lib/p7zip/7z.so: the same listing and bytes as the libarchive reader for
// every kind both read, solid and non-solid archives, damage, encrypted members (no password is ever
// given), RAR refused by the library itself (no free tool writes RAR), and the layout check that falls
// back to libarchive.

#include "settings/SettingIds.h"
#include "tests/support/RandomBytes.h"
#include "vfs/archive/ArchiveStreams.h"
#include "vfs/archive/Lib7zipReader.h"
#include "vfs/tests/ArchiveTestSupport.h"

#include <fcntl.h>

#include <fstream>
#include <map>
#include <random>

using namespace konfa::testing;
using namespace ondrix::konfa;
using ondrix::base::FileException;
using ondrix::platform::ComPtr;
namespace fs = std::filesystem;

namespace {

using ::konfa::testing::RandomBytes;

class Lib7zipReaderTest : public ArchiveRegistryTest {
protected:
    void SetUp() override {
        ArchiveRegistryTest::SetUp();
        std::u16string refusal;
        library = Lib7zLibrary::Load(Lib7zLibrary::kDefaultPath, refusal);
        ASSERT_TRUE(library) << ondrix::platform::Utf16ToUtf8(refusal);
        dir.Write("src/first.txt", "the first member\n");
        dir.Write("src/dir/b c.txt", "a name with a space");
        dir.Write("src/dir/deeper/z.txt", "deep");
        dir.Write("src/big.bin", RandomBytes(200000, 3));
        dir.Write("src/text.txt", std::string(100000, 'k'));
    }

    void Make(const std::vector<std::string>& command) { ASSERT_EQ(RunTool(dir / "src", command), 0); }

    // Every member of the archive read through the reader: "path size" -> bytes (folders map to "/").
    std::map<std::string, std::string> ReadAll(const std::shared_ptr<ArchiveBase>& reader,
                                               const std::string& file) {
        std::map<std::string, std::string> members;
        std::u16string local = U16(dir / file);
        ComPtr<FileStream> stream(new FileStream());
        EXPECT_EQ(stream->Open((dir / file).string(), O_RDONLY), S_OK);
        HRESULT hr = reader->Open(nullptr, *registry, static_cast<ILib7zInStream*>(stream.Get()), local);
        EXPECT_TRUE(SUCCEEDED(hr)) << file;
        auto archive = std::make_shared<ArchiveCacheInfo>();
        archive->location = archive->localPath = local;
        Walk(reader, archive, *reader->FindEntry(u"").second, u"", members);
        return members;
    }

    void Walk(const std::shared_ptr<ArchiveBase>& reader, const std::shared_ptr<ArchiveCacheInfo>& archive,
              const ArchiveEntry& folder, const std::u16string& prefix,
              std::map<std::string, std::string>& out) {
        for (const auto& [name, entry] : folder.children) {
            std::u16string path = prefix.empty() ? name : prefix + u"/" + name;
            std::string key = ondrix::platform::Utf16ToUtf8(path) + " " + std::to_string(entry.size);
            if (!entry.isFile) {
                out[key] = "/";
                Walk(reader, archive, entry, path, out);
                continue;
            }
            ComPtr<IFileStream> stream;
            HRESULT hr =
                reader->OpenItemStream(nullptr, *registry, ArchivePathInfo{archive, path, path}, &stream);
            if (FAILED(hr)) {
                out[key] = "error";
                continue;
            }
            auto sequential = stream.As<ISequentialStream>();
            std::string bytes;
            char buffer[65536];
            uint32_t got = 0;
            while (SUCCEEDED(sequential->Read(buffer, sizeof buffer, &got)) && got > 0) {
                bytes.append(buffer, got);
            }
            out[key] = bytes;
        }
    }

    std::shared_ptr<Lib7zLibrary> library;
    TempDir dir;
};

// Every kind both readers present alike. (The format table hands ".iso" to the library's UDF handler and
// the compressed tars to its single-file handlers, so those are compared through libarchive only.)
TEST_F(Lib7zipReaderTest, BothReadersGiveTheSameListingAndBytes) {
    struct Kind {
        const char* file;
        std::vector<std::string> command;
    } kinds[] = {
        {"solid.7z", {"7z", "a", "-bd", "-y", "../solid.7z", "first.txt", "dir", "big.bin", "text.txt"}},
        {"plain.7z",
         {"7z", "a", "-bd", "-y", "-ms=off", "../plain.7z", "first.txt", "dir", "big.bin", "text.txt"}},
        {"t.zip", {"zip", "-q", "-r", "../t.zip", "first.txt", "dir", "big.bin", "text.txt"}},
        {"t.tar", {"tar", "-cf", "../t.tar", "first.txt", "dir", "big.bin", "text.txt"}},
        {"t.cab",
         {"gcab", "-c", "../t.cab", "first.txt", "dir/b c.txt", "dir/deeper/z.txt", "big.bin", "text.txt"}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.file);
        Make(kind.command);
        auto viaLibArchive = ReadAll(std::make_shared<LibArchive>(), kind.file);
        auto via7Zip = ReadAll(std::make_shared<Lib7zipArchive>(library), kind.file);
        EXPECT_GE(viaLibArchive.size(), 6u);
        EXPECT_TRUE(viaLibArchive == via7Zip);
        EXPECT_EQ(via7Zip["big.bin 200000"].size(), 200000u);
        EXPECT_EQ(via7Zip["dir/deeper/z.txt 4"], "deep");
    }
}

TEST_F(Lib7zipReaderTest, SettingTwoReadsSevenZipArchivesThroughTheLibraryAndOthersThroughLibArchive) {
    Make({"7z", "a", "-bd", "-y", "../t.7z", "first.txt", "dir", "big.bin"});
    Make({"7z", "a", "-bd", "-y", "-ms=off", "../n.7z", "first.txt", "dir"});
    Make({"zip", "-q", "-r", "../t.zip", "first.txt"});
    m_settings->SetLong(longsetting::kArchiveComparisonLibrary, 2);
    for (const char* archive : {"t.7z", "n.7z"}) {
        std::u16string local = U16(dir / archive);
        EXPECT_EQ(Read(local + u"/dir/deeper/z.txt"), "deep");
        // The same member twice: a non-solid archive extracts it each time.
        EXPECT_EQ(Read(u"archive:(" + local + u")/first.txt"), "the first member\n");
        EXPECT_EQ(Read(local + u"/first.txt"), "the first member\n");
        auto info = registry->ResolvePath(local, 0);
        ASSERT_TRUE(info);
        EXPECT_TRUE(std::dynamic_pointer_cast<Lib7zipArchive>(info->archive->reader));
    }
    EXPECT_TRUE(Read(U16(dir / "t.7z/big.bin")) == TempDir::Read(dir / "src/big.bin"));
    EXPECT_EQ(Read(U16(dir / "t.zip/first.txt")), "the first member\n");
    auto zip = registry->ResolvePath(U16(dir / "t.zip"), 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<LibArchive>(zip->archive->reader));
    EXPECT_TRUE(services->Notices().empty());
}

TEST_F(Lib7zipReaderTest, EncryptedMembersAreErrorsWithEitherReader) {
    Make({"7z", "a", "-bd", "-y", "-psecret", "-ms=off", "../locked.7z", "first.txt", "text.txt"});
    for (int library : {1, 2}) {
        SCOPED_TRACE(library);
        m_settings->SetLong(longsetting::kArchiveComparisonLibrary, library);
        registry->ReleaseArchives();
        std::u16string local = U16(dir / "locked.7z");
        EXPECT_EQ(Listing(local), (std::vector<std::string>{"file 17 first.txt", "file 100000 text.txt"}));
        EXPECT_THROW(Read(local + u"/first.txt"), FileException);
        EXPECT_THROW(Read(local + u"/text.txt"), FileException);
    }
}

TEST_F(Lib7zipReaderTest, DamagedSevenZipArchivesAreReportedAndNothingWrongIsRead) {
    m_settings->SetLong(longsetting::kArchiveComparisonLibrary, 2);
    Make({"7z", "a", "-bd", "-y", "-ms=off", "../base.7z", "first.txt", "big.bin", "text.txt"});
    std::string whole = TempDir::Read(dir / "base.7z");
    for (bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut" : "corrupt");
        std::string bytes = whole;
        size_t at = bytes.size() * 6 / 10;
        if (cut) {
            bytes.resize(at);
        } else {
            std::string noise = RandomBytes(256, 5);
            bytes.replace(at, noise.size(), noise);
        }
        std::string name = cut ? "cut.7z" : "corrupt.7z";
        std::ofstream(dir / name, std::ios::binary) << bytes;
        std::u16string local = U16(dir / name);
        std::vector<std::string> listing = Listing(local);
        bool damaged = !listing.empty() && listing[0].rfind("error: ", 0) == 0;
        bool memberFailed = false;
        for (const char* member : {"first.txt", "big.bin", "text.txt"}) {
            try {
                EXPECT_TRUE(Read(local + u"/" + ondrix::platform::Utf8ToUtf16(member)) ==
                            TempDir::Read(dir / "src" / member))
                    << member;
            } catch (const ondrix::base::Win32Exception&) {
                memberFailed = true;
            }
        }
        EXPECT_TRUE(damaged || memberFailed);
    }
}

TEST_F(Lib7zipReaderTest, ANonRarFileNamedRarIsRefusedByTheLibraryItself) {
    // No free tool writes RAR: the reader's RAR path is shown by the library refusing what is not RAR.
    Make({"zip", "-q", "../fake.rar", "first.txt"});
    dir.Write("noise.rar", RandomBytes(5000, 11));
    m_settings->SetLong(longsetting::kArchiveComparisonLibrary, 2);
    for (const char* name : {"fake.rar", "noise.rar"}) {
        std::vector<std::string> listing = Listing(U16(dir / name));
        ASSERT_FALSE(listing.empty()) << name;
        EXPECT_EQ(listing[0].rfind("error: ", 0), 0u) << name;
        EXPECT_THROW(Read(U16(dir / name) + u"/first.txt"), FileException);
    }
}

TEST_F(Lib7zipReaderTest, ALayoutTheReaderDoesNotSpeakFallsBackToLibArchive) {
    std::u16string refusal;
    EXPECT_FALSE(Lib7zLibrary::Load(FAKE_SEVEN_ZIP_PATH, refusal));
    EXPECT_EQ(refusal, u"its objects carry virtual destructors");
    EXPECT_FALSE(Lib7zLibrary::Load("/lib/x86_64-linux-gnu/libz.so.1", refusal));
    EXPECT_EQ(refusal, u"it does not report its interface layout");
    EXPECT_FALSE(Lib7zLibrary::Load((dir / "missing.so").string(), refusal));
    EXPECT_TRUE(refusal.empty());
    EXPECT_GE(library->Version() >> 16, 21u);

    Make({"7z", "a", "-bd", "-y", "../t.7z", "first.txt", "dir"});
    registry->Set7zLibraryPath(FAKE_SEVEN_ZIP_PATH);
    m_settings->SetLong(longsetting::kArchiveComparisonLibrary, 2);
    EXPECT_EQ(Read(U16(dir / "t.7z/first.txt")), "the first member\n");
    auto info = registry->ResolvePath(U16(dir / "t.7z"), 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<LibArchive>(info->archive->reader));
    auto notices = services->Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(u"virtual destructors"), std::u16string::npos);
}

} // namespace
