// The road of an FTP URL: the program's registry reads the installed plug-in list, finds the FTP file
// system in the built module and copies, reads and deletes through it against a real server on
// loopback.

#include "platform/registry/RegistryStore.h"
#include "plugins/fsprovider/tests/FtpTestSupport.h"
#include "vfs/VirtualFileSystemRegistry.h"

using namespace ondrix::fsprovider::testing;
using ondrix::base::FileException;
using ondrix::konfa::VirtualFileSystemInfo;
using ondrix::konfa::VirtualFileSystemRegistryWin32;
namespace fs = std::filesystem;

namespace {

class FtpRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KONFA_FSPROVIDER_MODULE", FSPROVIDER_MODULE_PATH, 1);
        ondrix::platform::RegistryStore::UseInMemory();
        registry.LoadPluginList(KONFA_PLUGIN_LIST, u"Software\\Ondrix\\Konfa\\7.0");
    }

    std::string Read(const std::u16string& url) {
        auto stream =
            registry.OpenFileStream(url, ondrix::fsprovider::kGenericRead, ondrix::fsprovider::kOpenExisting);
        std::string content;
        char buffer[65536];
        uint32_t read = 0;
        do {
            EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
            content.append(buffer, read);
        } while (read > 0);
        if (auto file = stream.As<IFileStream>()) {
            file->Close();
        }
        return content;
    }

    konfa::testing::TempDir local;
    konfa::testing::TempDir remote;
    FtpServer server{remote.Path()};
    VirtualFileSystemRegistryWin32 registry;
};

TEST_F(FtpRoad, TheInstalledListReachesFtpUrls) {
    VirtualFileSystemInfo info;
    ASSERT_TRUE(registry.FindFileSystemInfo(server.Url("x"), info));
    EXPECT_EQ(info.name, u"ftp");
    EXPECT_EQ(info.progId, u"Konfa7.FTPFS.1");
    ASSERT_TRUE(registry.FindFileSystemInfo(U16(local.Path()), info));
    EXPECT_EQ(info.name, u".");
}

TEST_F(FtpRoad, CopiesBothWaysReadsAndDeletes) {
    std::string bytes(1 << 20, 'q');
    local.Write("up load.bin", bytes);
    registry.CreateFolder(server.Url("sub dir"), nullptr);
    registry.CopyFile(U16(local / "up load.bin"), server.Url("sub dir/up load.bin"), 0, nullptr, nullptr);
    EXPECT_EQ(ReadFile(remote / "sub dir/up load.bin"), bytes);
    EXPECT_EQ(Read(server.Url("sub dir/up load.bin")), bytes);

    registry.CopyFile(server.Url("sub dir/up load.bin"), U16(local / "down.bin"), 0, nullptr, nullptr);
    EXPECT_EQ(ReadFile(local / "down.bin"), bytes);

    registry.DeleteItem(server.Url("sub dir"), true, true, nullptr);
    EXPECT_FALSE(fs::exists(remote / "sub dir"));
}

TEST_F(FtpRoad, FailuresNeverShowThePassword) {
    try {
        registry.BindFile(server.Url("missing.txt"), true, nullptr, 0);
        ADD_FAILURE() << "no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x80070002u);
        std::u16string text = e.GetFullMessage(0) + e.GetDetail();
        EXPECT_NE(text.find(u"missing.txt"), std::u16string::npos) << U8(text);
        EXPECT_EQ(text.find(u"s3cret"), std::u16string::npos) << U8(text);
    }
    try {
        registry.BindFile(server.Url("missing.txt", "wrong secret"), true, nullptr, 0);
        ADD_FAILURE() << "no exception";
    } catch (const FileException& e) {
        std::u16string text = e.GetFullMessage(0) + e.GetDetail();
        EXPECT_EQ(text.find(u"secret"), std::u16string::npos) << U8(text);
    }
}

} // namespace
