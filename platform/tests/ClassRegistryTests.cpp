// Class registration: ProgIds and module paths, user over machine, and modules from untrusted paths refused.
#include "platform/TrustedPaths.h"
#include "platform/com/ClassRegistry.h"
#include "platform/registry/RegistryStore.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace ondrix::platform;
using konfa::testing::TempDir;

namespace {

// Covers two things: class registrations looked up by ProgID and CLSID, and the path checks that
// decide which files may be used. The registration tests share one CLSID and one helper, so two
// registrations differ only in scope and module path, and the path read back tells which one
// answered. The fixture selects the in-memory registry around each of them. The TrustedPaths tests
// do without the fixture and work on real files, modes and links in a temporary folder. Both
// halves meet where a registration succeeds but creating the object is refused because of where
// the module lies.
constexpr CLSID kClass = GuidLiteral("4F70AE84-B265-4099-D1A5-536270809A1B");

class ClassRegistryTest : public ::testing::Test {
protected:
    // Selected before each test body, because the bodies write registrations in both User and
    // Machine scope.
    void SetUp() override { RegistryStore::UseInMemory(); }
    void TearDown() override { RegistryStore::UseInMemory(); }
};

// Only the path varies between callers. The unregister call passes an empty one, since removal
// succeeds without naming the registered module.
ClassRegistration Registration(const std::string& path) {
    ClassRegistration r{kClass, u"A class", path};
    r.progId = u"Konfa7.Thing.1";
    r.versionIndependentProgId = u"Konfa7.Thing";
    return r;
}

} // namespace

TEST_F(ClassRegistryTest, ProgIdsAndModulePathReadBack) {
    ASSERT_EQ(RegisterInprocServer(RegistrationScope::User, Registration("/opt/konfa/thing.so")), S_OK);
    // The lower-case spelling shows that the lookup ignores case, and the last name is the
    // version-independent one. All three must lead to the same CLSID.
    for (const char16_t* progId : {u"Konfa7.Thing.1", u"konfa7.thing.1", u"Konfa7.Thing"}) {
        // Cleared on each pass, so a lookup that writes nothing cannot pass on the previous
        // result.
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, kClass);
    }
    std::string path;
    EXPECT_EQ(GetInprocServerPath(kClass, path), S_OK);
    EXPECT_EQ(path, "/opt/konfa/thing.so");
}

TEST_F(ClassRegistryTest, UserRegistrationWinsOverMachine) {
    ASSERT_EQ(RegisterInprocServer(RegistrationScope::Machine, Registration("/usr/lib/konfa/machine.so")),
              S_OK);
    ASSERT_EQ(RegisterInprocServer(RegistrationScope::User, Registration("/home/u/user.so")), S_OK);
    std::string path;
    EXPECT_EQ(GetInprocServerPath(kClass, path), S_OK);
    EXPECT_EQ(path, "/home/u/user.so");
    // Removal works per scope: the user entry goes, and the machine entry beneath it, untouched so
    // far, answers the next lookup.
    ASSERT_EQ(UnregisterInprocServer(RegistrationScope::User, Registration("")), S_OK);
    EXPECT_EQ(GetInprocServerPath(kClass, path), S_OK);
    EXPECT_EQ(path, "/usr/lib/konfa/machine.so");
}

TEST_F(ClassRegistryTest, BadNamesAndMissingClassesFail) {
    EXPECT_EQ(RegisterInprocServer(RegistrationScope::User, Registration("relative/thing.so")), E_INVALIDARG);
    // Starts as a real class, so finding GUID_NULL after the failed lookup proves that the call
    // clears its output.
    CLSID clsid = kClass;
    EXPECT_EQ(CLSIDFromProgID(u"Konfa7.Missing.1", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, GUID_NULL);
    EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), CO_E_CLASSSTRING);
    // A ProgID cannot reach into another key.
    ASSERT_EQ(RegisterInprocServer(RegistrationScope::User, Registration("/opt/konfa/thing.so")), S_OK);
    // The ProgID named after the dots is registered by now, so the failure comes from the
    // separators and not from a missing key.
    EXPECT_EQ(CLSIDFromProgID(u"CLSID\\..\\Konfa7.Thing.1", &clsid), CO_E_CLASSSTRING);
    std::string path;
    EXPECT_EQ(GetInprocServerPath(GuidLiteral("00000000-0000-0000-0000-000000000001"), path),
              REGDB_E_CLASSNOTREG);
    // A non-null marker that is never dereferenced. Reading back nullptr shows that the failing
    // call wrote to the output.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(GuidLiteral("00000000-0000-0000-0000-000000000001"), nullptr, CLSCTX_SERVER,
                               IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ClassRegistryTest, ModulesOutsideTheInstallationAreNotLoaded) {
    // A module planted in a temporary folder is never loaded, whatever the registration says.
    TempDir dir;
    auto planted = dir.Write("thing.so", "not a library");
    // Registration accepts this absolute path. Whether the module may be loaded is decided when an
    // object is created.
    ASSERT_EQ(RegisterInprocServer(RegistrationScope::User, Registration(planted.string())), S_OK);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_SERVER, IID_IUnknown, &object), E_ACCESSDENIED);
    EXPECT_EQ(object, nullptr);
    // Named by its folder it is trusted as a file, but it is no module.
    EXPECT_EQ(
        GetClassObjectFromModule(planted.string(), {dir.Path().string()}, kClass, IID_IClassFactory, &object),
        CO_E_DLLNOTFOUND);
}

TEST(TrustedPaths, FilesOthersCouldPlantOrChangeAreRefused) {
    TempDir dir;
    std::filesystem::create_directories(dir / "private");
    // The modes are set explicitly below, as the umask would otherwise decide who can write to the
    // file and its folder.
    auto good = dir.Write("private/list.ini", "x");
    ::chmod((dir / "private").c_str(), 0755);
    ::chmod(good.c_str(), 0644);
    EXPECT_TRUE(IsTrustedFile(good.string()));

    // Differs from the good file in one bit: 0664 lets the group write, 0644 does not.
    auto groupWritable = dir.Write("private/group.ini", "x");
    ::chmod(groupWritable.c_str(), 0664);
    std::filesystem::create_directories(dir / "open");
    // In a folder with mode 0777 others can replace the file, so it is refused whatever its own
    // mode is.
    auto inOpenFolder = dir.Write("open/list.ini", "x");
    ::chmod((dir / "open").c_str(), 0777);
    ::symlink(good.c_str(), (dir / "open/link.ini").c_str());

    struct Case {
        std::string path;
        bool trusted;
    } cases[] = {
        {"", false},
        {"relative/list.ini", false},
        {"./list.ini", false},
        {(dir / "private/missing.ini").string(), false},
        {(dir / "private").string(), false}, // a folder
        {groupWritable.string(), false},
        {inOpenFolder.string(), false},
        // The link's own folder does not matter: the file it leads to is checked.
        {(dir / "open/link.ini").string(), true},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(IsTrustedFile(c.path, &why), c.trusted) << c.path;
        // The reason is filled in exactly when the file is refused.
        EXPECT_EQ(why.empty(), c.trusted) << c.path;
    }
}

TEST(TrustedPaths, SearchSkipsTheCurrentFolderAndRelativeFolders) {
    TempDir dir;
    dir.Write("vfsproviders.ini", "x");
    // The current folder belongs to the whole process, so it is put back at the end. The checks
    // between are EXPECT, which carry on after a mismatch and so reach that line.
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    // The file does lie in the current folder, so "." or an empty folder name would find it if
    // either were accepted.
    EXPECT_EQ(FindTrustedFile("vfsproviders.ini", {".", "", "sub"}), "");
    EXPECT_EQ(FindTrustedFile("vfsproviders.ini", TrustedDataFolders()), "");
    EXPECT_EQ(FindTrustedFile("../vfsproviders.ini", {dir.Path().string()}), "");
    EXPECT_EQ(FindTrustedFile("vfsproviders.ini", {dir.Path().string()}),
              (dir / "vfsproviders.ini").string());
    std::filesystem::current_path(old);
}

TEST(TrustedPaths, InsideFolderResolvesDotsAndLinks) {
    TempDir dir;
    // Folder "a" has to exist for "a/../b/x" to be resolved through it.
    std::filesystem::create_directories(dir / "a");
    auto file = dir.Write("b/x", "x");
    EXPECT_TRUE(IsInsideFolder(file.string(), (dir / "b").string()));
    // As text the path begins with folder "a", but it resolves to "b/x", and the resolved path
    // counts.
    EXPECT_FALSE(IsInsideFolder((dir / "a/../b/x").string(), (dir / "a").string()));
    EXPECT_FALSE(IsInsideFolder((dir / "b").string(), (dir / "b").string()));
    // "b2" is not inside "b".
    auto sibling = dir.Write("b2/x", "x");
    EXPECT_FALSE(IsInsideFolder(sibling.string(), (dir / "b").string()));
    EXPECT_FALSE(GetProgramFolder().empty());
    EXPECT_EQ(TrustedDataFolders().front(), GetProgramFolder());
}
