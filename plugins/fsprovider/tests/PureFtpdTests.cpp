// The FTP file system against pure-ftpd on loopback, started by the test with its own configuration
// and a virtual user of its own.

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "plugins/fsprovider/tests/FtpTestSupport.h"

#include <set>

using namespace ondrix::fsprovider;
using namespace ondrix::fsprovider::testing;
namespace fs = std::filesystem;

namespace {

// Exercises the FTP file system end to end against a server that the fixture starts over its own
// temporary folder. The tests write and read through URLs of that server and also look at the same
// files directly in its home folder, so a mistake shared by upload and download still shows. The
// registry store and the connection pool are process-wide, so the fixture sets them up anew around
// each test. Settings go through that registry and take part in later transfers once the pool has
// been emptied.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 7;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on each
        // run. The top byte is used because the low bits of such a generator repeat after short
        // periods; the lowest merely alternates.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

class PureFtpd : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::platform::RegistryStore::UseInMemory();
        ConnectionPool::Instance().Clear();
    }
    // TearDown runs before the members are destroyed, so the pool is emptied while the server
    // object still exists.
    void TearDown() override { ConnectionPool::Instance().Clear(); }

    HRESULT Write(const std::u16string& url, const std::string& bytes) {
        ComPtr<IFile> file;
        HRESULT hr = BindFile(fs.Get(), url, false, file);
        ComPtr<IFileStream> stream;
        if (SUCCEEDED(hr)) {
            hr = Open(file.Get(), kGenericWrite, kCreateAlways, stream);
        }
        // The first failing piece ends the loop and its code is returned. substr clips the last
        // piece, so 100000 bytes go out as 65536 and 34464.
        for (size_t at = 0; SUCCEEDED(hr) && at < bytes.size(); at += 65536) {
            hr = WriteAll(stream.Get(), bytes.substr(at, 65536));
        }
        // The result of Close belongs to the write, so an error that only shows at the end of the
        // upload reaches the caller.
        return SUCCEEDED(hr) ? stream->Close() : hr;
    }
    std::string Read(const std::u16string& url) {
        ComPtr<IFile> file;
        EXPECT_EQ(BindFile(fs.Get(), url, true, file), S_OK) << U8(TakeErrorDescription());
        ComPtr<IFileStream> stream;
        // The marker is content no test here expects, so a failed open shows up as a failed
        // comparison rather than a null stream being used.
        if (!file || FAILED(Open(file.Get(), kGenericRead, kOpenExisting, stream))) {
            return "<failed>";
        }
        auto sequential = stream.As<ISequentialStream>();
        std::string content;
        std::vector<char> buffer(65536);
        uint32_t read = 0;
        // Only a read of zero bytes ends the loop; a short read is just appended.
        do {
            EXPECT_EQ(sequential->Read(buffer.data(), 65536, &read), S_OK);
            content.append(buffer.data(), read);
        } while (read > 0);
        stream->Close();
        return content;
    }

    ::konfa::testing::TempDir dir;
    // Declared after dir, so the folder exists before the server starts and is destroyed after it.
    PureFtpdServer server{dir.Path()};
    ComPtr<FakeHost> host{new FakeHost};
    // The member shares its name with the namespace alias; fs:: still finds the namespace, because
    // look-up before :: ignores variables.
    ComPtr<IFileSystem> fs = MakeFtpFileSystem(host.Get());
};

TEST_F(PureFtpd, LogsInListsReadsWritesCreatesAndDeletes) {
    ASSERT_EQ(Write(server.Url("a b.txt"), "spaced"), S_OK) << U8(TakeErrorDescription());
    ASSERT_EQ(Write(server.Url("in  two spaces.txt"), "lead"), S_OK) << U8(TakeErrorDescription());
    EXPECT_EQ(ReadFile(server.Home() / "a b.txt"), "spaced");
    EXPECT_EQ(Read(server.Url("a b.txt")), "spaced");

    ComPtr<IFolder> folder;
    ASSERT_EQ(BindFolder(fs.Get(), server.Url("x y/z"), false, folder), S_OK);
    // Neither level exists yet, so this one call has to make both "x y" and the "z" in it.
    ASSERT_EQ(folder->Create(VARIANT_TRUE), S_OK) << U8(TakeErrorDescription());
    EXPECT_TRUE(fs::is_directory(server.Home() / "x y/z"));
    ASSERT_EQ(Write(server.Url("x y/z/deep.txt"), "deep"), S_OK);

    // A set leaves the order of the listing out of the comparison. The name with two blanks checks
    // that a listing line keeps them both.
    std::set<std::u16string> names;
    for (auto& item : List(fs.Get(), server.Url(""))) {
        names.insert(Facts(item.Get()).basename);
    }
    EXPECT_EQ(names, (std::set<std::u16string>{u"a b.txt", u"in  two spaces.txt", u"x y"}));

    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fs.Get(), server.Url("a b.txt"), true, file), S_OK);
    uint32_t size = 0;
    EXPECT_EQ(file->get_Size(&size), S_OK);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(file.As<IFileSystemItem>()->Delete(VARIANT_TRUE, VARIANT_FALSE), S_OK);
    EXPECT_FALSE(fs::exists(server.Home() / "a b.txt"));

    ASSERT_EQ(BindFolder(fs.Get(), server.Url("x y"), true, folder), S_OK);
    // The folder still holds z/deep.txt, so deleting it with the second flag off must fail and
    // leave it there for the next call.
    EXPECT_TRUE(FAILED(folder.As<IFileSystemItem>()->Delete(VARIANT_TRUE, VARIANT_FALSE)));
    EXPECT_EQ(folder.As<IFileSystemItem>()->Delete(VARIANT_TRUE, VARIANT_TRUE), S_OK)
        << U8(TakeErrorDescription());
    EXPECT_FALSE(fs::exists(server.Home() / "x y"));

    // Copy within the server, folder to folder.
    Bstr from(server.Url("in  two spaces.txt"));
    Bstr to(server.Url("copy.txt"));
    ComPtr<FakeContinue> always{new FakeContinue(-1)};
    EXPECT_EQ(fs->CopyFile(from.Get(), to.Get(), always.Get()), S_OK) << U8(TakeErrorDescription());
    EXPECT_EQ(ReadFile(server.Home() / "copy.txt"), "lead");
}

TEST_F(PureFtpd, AWrongPasswordFailsOnce) {
    ComPtr<IFile> file;
    EXPECT_EQ(BindFile(fs.Get(), server.Url("a.txt", "wrong"), true, file),
              HRESULT_FROM_WIN32(kFtpErrorIncorrectPassword));
    // One problem means that the refused login reaches the host once and is not reported again by
    // a retry.
    EXPECT_EQ(host->reportedProblems.size(), 1u);
}

TEST_F(PureFtpd, LargeFilesBothWaysPassiveAndActive) {
    // 64u << 20 is 67108864 bytes, which makes 1024 rounds of the loop in Write.
    std::string bytes = Pattern(64u << 20);
    ASSERT_EQ(Write(server.Url("large.bin"), bytes), S_OK) << U8(TakeErrorDescription());
    EXPECT_EQ(fs::file_size(server.Home() / "large.bin"), bytes.size());
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing both 64 MB strings.
    EXPECT_TRUE(Read(server.Url("large.bin")) == bytes);

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Ondrix\\Konfa\\7.0\\Konfa7.FTPFS", 0, nullptr, 0,
                             KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    uint32_t on = 1;
    ASSERT_EQ(
        RegSetValueEx(key, u"UseActive", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&on), sizeof on),
        ERROR_SUCCESS);
    RegCloseKey(key);
    // A connection pooled during the passive half could otherwise be used again, and the new
    // setting would go untested.
    ConnectionPool::Instance().Clear();
    ASSERT_EQ(Write(server.Url("active.bin"), bytes.substr(0, 5 << 20)), S_OK) << U8(TakeErrorDescription());
    EXPECT_TRUE(Read(server.Url("active.bin")) == bytes.substr(0, 5 << 20));
    EXPECT_EQ(List(fs.Get(), server.Url("")).size(), 2u);
}

} // namespace
