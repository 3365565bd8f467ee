// The whole road of a local file: the program's file-system registry loads the built module beside it
// (here named by KONFA_FSPROVIDER_MODULE), creates the local file system, connects a host and works on
// real files through it.

#include "platform/registry/RegistryStore.h"
#include "plugins/fsprovider/tests/LocalTestSupport.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <sys/xattr.h>

using namespace ondrix::fsprovider::testing;
using ondrix::base::FileException;
using ondrix::konfa::VirtualFileSystemRegistryWin32;
namespace fs = std::filesystem;

namespace {

// Takes local files through the program's own registry of file systems, so the module is loaded
// and called as the program would do it. SetUp has an order to keep: the module path and the
// in-memory registry store must be in place before the plug-in list is loaded. The tests then
// read, copy and delete real files, follow a plug-in error into an exception, and change a host
// setting while the module is in use.
class Road : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KONFA_FSPROVIDER_MODULE", FSPROVIDER_MODULE_PATH, 1);
        ondrix::platform::RegistryStore::UseInMemory();
        registry.LoadPluginList("", u"Software\\Ondrix\\Konfa\\7.0");
    }

    std::u16string Url(const std::string& relative) const { return U16(dir / relative); }

    std::string Read(const std::u16string& url) {
        // A file that cannot be opened leaves here as a FileException, which the data stream test
        // relies on.
        auto stream =
            registry.OpenFileStream(url, ondrix::fsprovider::kGenericRead, ondrix::fsprovider::kOpenExisting);
        std::string content;
        char buffer[4096];
        uint32_t read = 0;
        do {
            EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
            content.append(buffer, read);
        } while (read > 0);
        return content;
    }

    konfa::testing::TempDir dir;
    VirtualFileSystemRegistryWin32 registry;
};

TEST_F(Road, ReadsCopiesAndDeletesLocalFilesThroughTheModule) {
    dir.Write("a b.txt", "through the road");
    EXPECT_EQ(Read(Url("a b.txt")), "through the road");

    registry.CopyFile(Url("a b.txt"), Url("copy.txt"), 0, nullptr, nullptr);
    EXPECT_EQ(ReadFile(dir / "copy.txt"), "through the road");

    registry.DeleteItem(Url("copy.txt"), true, false, nullptr);
    EXPECT_FALSE(fs::exists(dir / "copy.txt"));

    dir.Write("tree/x/y.txt", "y");
    // The folder still has content, so the second flag is true here, where the single file above
    // did without it.
    registry.DeleteItem(Url("tree"), true, true, nullptr);
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

TEST_F(Road, ThePluginsDescriptionBecomesTheMessage) {
    try {
        registry.BindFile(Url("missing.txt"), true, nullptr, 0);
        // Reached only if BindFile did not throw; without this line a missing exception would let
        // the test pass.
        ADD_FAILURE() << "no exception";
    } catch (const FileException& e) {
        // 0x80070002 is the HRESULT form of ERROR_FILE_NOT_FOUND, which is Win32 error 2.
        EXPECT_EQ(e.GetErrorCode(), 0x80070002u);
        // Message and detail are joined so that the test does not depend on which of them carries
        // the plug-in's text.
        std::u16string text = e.GetFullMessage(0) + e.GetDetail();
        EXPECT_NE(text.find(u"Failed to open \"" + Url("missing.txt") + u"\"."), std::u16string::npos)
            << U8(text);
    }
}

TEST_F(Road, DataStreamsFollowTheHostSetting) {
    dir.Write("a.txt", "file");
    // The extended attribute user.notes stands for the data stream "notes" of the file. Its length
    // of 6 leaves out the NUL that ends the literal.
    ASSERT_EQ(::setxattr((dir / "a.txt").c_str(), "user.notes", "stream", 6, 0), 0);
    EXPECT_THROW(Read(Url("a.txt:notes")), FileException);

    auto config = registry.CreateHostConfig(u"Konfa7.Win32VFS");
    ASSERT_TRUE(config);
    Bstr name(u"IterateStreams");
    // The setting is changed after the module has already refused the stream, so it has to take
    // effect without loading the module again.
    ASSERT_EQ(config->put_Long(name.Get(), 1), S_OK);
    EXPECT_EQ(Read(Url("a.txt:notes")), "stream");
}

} // namespace
