// Tests of a batch's copy run to and from a plug-in file system whose listings give names no local tree has.
#include "folderscan/tests/CopyRunTestSupport.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "vfs/tests/ArchiveTestSupport.h"
#include "vfs/tests/VfsTestSupport.h"

#include <map>
#include <set>

using namespace ondrix::konfa;
namespace fs = std::filesystem;

namespace {

// Names that must not become a part of a destination: they lead out of the target, name no item or hold a
// line break. A plug-in's listing may give the first ones (its store keeps them as they are); the others
// only a row's name can carry (a listing name holds no "/", and a URL's trailing white space is dropped
// when it is opened).
const std::vector<std::u16string> kListedNames = {
    u"..", u".", std::u16string(u"nul\0.txt", 8), u"new\nline.txt", u"cr\rname.txt", u"cr\r\nlf.txt"};
const std::vector<std::u16string> kGivenNames = {u"../x", u"/abs.txt", u"a/b", u"crlf\r\n"};
const std::vector<std::u16string> kHostileNames = [] {
    std::vector<std::u16string> names = kListedNames;
    names.insert(names.end(), kGivenNames.begin(), kGivenNames.end());
    return names;
}();

// The test plug-in's in-memory file system under "test", beside local files; each test keeps to a
// folder of its own there.
class CopyFilesPluginTest : public konfa::testing::CopyRunTest {
protected:
    void SetUp() override {
        CopyRunTest::SetUp();
        // The list keeps only the sections whose classes are registered: it is read again once they are.
        konfa::testing::RegisterTestClasses();
        registry->LoadPluginList((dir / "vfsproviders.ini").string(), konfa::testing::kTestRoot);
        store = u"test://files/" + Url(dir.Path().filename());
    }
    std::string PluginList() const override {
        return "[.]\nprogid=Konfa7.Win32VFS.1\nurlseparators=/\n"
               "[test]\nprogid=KonfaTest.TestFS.1\nurlseparators=/\n";
    }
    void Put(const std::u16string& url, const std::string& bytes) {
        auto stream = registry->OpenFileStream(url, ondrix::base::GENERIC_WRITE, ondrix::base::CREATE_ALWAYS);
        uint32_t written = 0;
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written), S_OK);
        ASSERT_EQ(written, bytes.size());
    }
    std::string Get(const std::u16string& url) {
        auto stream = registry->OpenFileStream(url, ondrix::base::GENERIC_READ, ondrix::base::OPEN_EXISTING);
        std::string bytes;
        char buffer[4096];
        uint32_t got = 0;
        while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) {
            bytes.append(buffer, got);
        }
        return bytes;
    }
    bool Exists(const std::u16string& url) { return registry->GetAttributes(url) != 0xFFFFFFFFu; }
    std::set<std::u16string> NamesIn(const std::u16string& folderUrl) {
        std::set<std::u16string> names;
        for (const ondrix::base::FileSystemItemInfo& info : Listing(folderUrl)) {
            names.insert(info.GetRawBasename());
        }
        return names;
    }
    // Makes the zip archive with Python's zipfile, the members (name, bytes) as given, whatever an
    // archiver would make of their names; the exit status.
    int MakeZip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& members) {
        std::vector<std::string> command = {"/usr/bin/python3", "-c",
                                            "import sys, zipfile\n"
                                            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                            "    for i in range(2, len(sys.argv), 2):\n"
                                            "        z.writestr(sys.argv[i], sys.argv[i + 1])\n",
                                            zip.string()};
        for (const auto& [name, bytes] : members) {
            command.push_back(name);
            command.push_back(bytes);
        }
        return konfa::testing::RunTool(dir.Path(), command);
    }
    // Whether exactly one error line names the row path.
    bool RefusedOnce(const std::u16string& rowPath) const {
        const std::vector<CopyFilesLogItem> errors = Errors();
        return std::count_if(errors.begin(), errors.end(),
                             [&](const CopyFilesLogItem& line) { return line.subject == rowPath; }) == 1;
    }
    // Each row path (the prefix and a name) refused with exactly one line, and no other line written.
    void ExpectRefusedEach(const std::vector<std::u16string>& names, const std::u16string& prefix = {}) {
        for (const std::u16string& name : names) {
            EXPECT_TRUE(RefusedOnce(prefix + name))
                << "no line for " << ::testing::PrintToString(prefix + name);
        }
        EXPECT_EQ(Errors().size(), names.size());
    }
    // Every row marked: copied for the names given, not done for the others.
    void ExpectMarks(const std::set<std::u16string>& copied = {u"ok.txt"}) {
        for (const CopyFilesRowMark& mark : model.TakeMarks()) {
            const std::u16string name = mark.node->items[0].GetRawBasename();
            EXPECT_EQ(mark.flags, copied.count(name) ? kRowMarkCopiedUp : kRowMarkNotDone)
                << ::testing::PrintToString(name);
        }
    }

    std::u16string store;
};

// The plug-in lists a folder's files by whatever names they were stored under (a line break, NUL, "..",
// "."), and a row's name may come as any text (as "../x", "/abs.txt" or "a/b"): copied to a local folder,
// each such row is refused with an error line of its own and only the plain file arrives.
TEST_F(CopyFilesPluginTest, APluginsRowsNamedOutOfTheTargetOrWithLineBreaksAreRefusedWithALine) {
    Put(store + u"/S/ok.txt", "fine\n");
    for (const std::u16string& name : kListedNames) {
        Put(store + u"/S/" + name, "hostile\n");
    }
    PlanFilesBelow(store + u"/S");
    for (const std::u16string& name : kListedNames) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end())
            << "not listed: " << ::testing::PrintToString(name);
    }
    // The other names are given to rows of the plain file.
    ondrix::base::FileSystemItemInfo plain;
    for (const std::unique_ptr<ResultNode>& node : nodes) {
        if (node->items[0].GetRawBasename() == u"ok.txt") {
            plain = node->items[0];
        }
    }
    for (const std::u16string& name : kGivenNames) {
        PlanCopy(Renamed(plain, name));
    }
    ASSERT_EQ(model.plan.size(), kHostileNames.size() + 1);
    fs::create_directories(dir / "B");
    RunBetween(store + u"/S", Url(dir / "B"));

    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/ok.txt"), "fine\n");
    EXPECT_EQ(LocalItemsBelow(dir / "B"), (std::set<std::string>{"ok.txt"}));
    EXPECT_EQ(LocalItemsBelow(dir.Path()), (std::set<std::string>{"B", "B/ok.txt", "vfsproviders.ini"}));
    ExpectRefusedEach(kHostileNames);
    ExpectMarks();
}

// A folder row of the plug-in copied to a local folder: its walk refuses each listed name that would lead
// out or holds a line break, with a line, and copies the rest.
TEST_F(CopyFilesPluginTest, APluginFoldersWalkRefusesItsHostileNamesWithALine) {
    Put(store + u"/S/top/ok.txt", "fine\n");
    for (const std::u16string& name : kListedNames) {
        Put(store + u"/S/top/" + name, "hostile\n");
    }
    // The plug-in lists no folders: the row's item is the folder bound by its URL.
    ondrix::platform::ComPtr<IFolder> folder = registry->BindFolder(store + u"/S/top", true, nullptr, 0);
    ASSERT_TRUE(folder);
    const ondrix::base::FileSystemItemInfo top(folder.As<IFileSystemItem>().Get());
    ASSERT_NE(top.attributes & kAttributeDirectory, 0);
    PlanCopy(Node(top, nullptr));
    fs::create_directories(dir / "B");
    RunBetween(store + u"/S", Url(dir / "B"));

    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/top/ok.txt"), "fine\n");
    EXPECT_EQ(LocalItemsBelow(dir.Path()),
              (std::set<std::string>{"B", "B/top", "B/top/ok.txt", "vfsproviders.ini"}));
    ExpectRefusedEach(kListedNames, u"top/");
}

// Local files, some named with line breaks, and rows named out of the target copied to a folder of the
// plug-in: only the plain file arrives, under the target; every other row is refused with a line and
// nothing is written elsewhere in the plug-in's store.
TEST_F(CopyFilesPluginTest, RowsCopiedToAPluginFolderArriveUnderItOrAreRefusedWithALine) {
    const fs::path plain = Write("A/ok.txt", "fine\n");
    std::vector<std::u16string> local;
    for (const std::u16string& name : kHostileNames) {
        const std::string bytes = ondrix::platform::Utf16ToUtf8(name);
        if (name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string::npos && name != u"." &&
            name != u"..") {
            Write("A/" + bytes, "hostile\n");
            local.push_back(name);
        }
    }
    PlanFilesBelow(Url(dir / "A"));
    ASSERT_EQ(model.plan.size(), local.size() + 1);
    for (const std::u16string& name : kHostileNames) {
        if (std::find(local.begin(), local.end(), name) == local.end()) {
            PlanCopy(Renamed(Listed(plain), name));
        }
    }
    Put(store + u"/T/keep.txt", "kept\n");
    RunBetween(Url(dir / "A"), store + u"/T/in");

    EXPECT_EQ(Get(store + u"/T/in/ok.txt"), "fine\n");
    EXPECT_EQ(NamesIn(store + u"/T/in"), (std::set<std::u16string>{u"ok.txt"}));
    EXPECT_EQ(NamesIn(store + u"/T"), (std::set<std::u16string>{u"keep.txt"}));
    EXPECT_EQ(NamesIn(store), (std::set<std::u16string>{}));
    for (const std::u16string& url :
         {store + u"/T/x", store + u"/x", store + u"/abs.txt", std::u16string(u"test://files/x"),
          store + u"/T/in/a/b", store + u"/T/in/a", store + u"/T/in/new"}) {
        EXPECT_FALSE(Exists(url)) << ::testing::PrintToString(url);
    }
    ExpectRefusedEach(kHostileNames);
    ExpectMarks();
}

// A local file whose name holds a line break (or ends in a blank) is an ordinary file, refused only
// because a plug-in's locations cannot hold such a name: its line says so, not that it leads out of the
// target, which stays the text for names that do.
TEST_F(CopyFilesPluginTest, ALocalNameAPluginCannotHoldIsRefusedSayingWhy) {
    const fs::path plain = Write("A/ok.txt", "fine\n");
    for (const char* name : {"new\nline.txt", "cr\rname.txt", "trailing blank "}) {
        Write(std::string("A/") + name, "local\n");
    }
    PlanFilesBelow(Url(dir / "A"));
    PlanCopy(Renamed(Listed(plain), u"../x"));
    RunBetween(Url(dir / "A"), store + u"/T");

    EXPECT_EQ(Get(store + u"/T/ok.txt"), "fine\n");
    const std::u16string notCarried = ondrix::base::LoadResourceString(ondrix::stringid::kNameNotCarried);
    const std::u16string leadsOutside = ondrix::base::LoadResourceString(ondrix::stringid::kNameLeadsOutside);
    ASSERT_FALSE(notCarried.empty());
    std::map<std::u16string, std::u16string> messages;
    for (const CopyFilesLogItem& line : Errors()) {
        messages[line.subject] = line.message;
    }
    EXPECT_EQ(messages, (std::map<std::u16string, std::u16string>{{u"new\nline.txt", notCarried},
                                                                  {u"cr\rname.txt", notCarried},
                                                                  {u"trailing blank ", notCarried},
                                                                  {u"../x", leadsOutside}}));
}

// A zip archive made with members named as no archiver should write them ("../x.txt", "/abs.txt",
// "sub/../../y.txt"): copied from its listing, nothing lands outside the target.
TEST_F(CopyFilesPluginTest, AnArchivesMembersNamedOutOfTheTargetAreRefusedWithALine) {
    fs::create_directories(dir / "B");
    Write("outside/placeholder", "");
    const fs::path zip = dir / "hostile.zip";
    ASSERT_EQ(MakeZip(zip, {{"ok.txt", "fine\n"},
                            {"../x.txt", "up\n"},
                            {"/abs.txt", "absolute\n"},
                            {"sub/../../y.txt", "up again\n"}}),
              0);
    const std::u16string root = u"archive:(" + Url(zip) + u")";
    // Every item of the archive's folders as their listings give them, each planned for copying.
    PlanFilesBelow(root);
    ASSERT_FALSE(listed.empty());
    RunBetween(root, Url(dir / "B"));

    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/ok.txt"), "fine\n");
    // Nothing outside the target: the test's folder holds only what it made.
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        top.push_back(entry.path().filename().string());
    }
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"B", "hostile.zip", "outside", "vfsproviders.ini"}));
    EXPECT_EQ(fs::directory_iterator(dir / "outside")->path().filename(), "placeholder");
    EXPECT_FALSE(fs::exists("/abs.txt") && konfa::testing::TempDir::Read("/abs.txt") == "absolute\n");
    // The archive lists each member below its root (the names' ".." and leading "/" dropped), so every
    // file lands under the target, where the listing put it; a name the listing would give otherwise is
    // refused with a line (the tests of made-up listing names).
    std::vector<std::string> copied;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "B")) {
        if (entry.is_regular_file()) {
            copied.push_back(fs::relative(entry.path(), dir / "B").string());
        }
    }
    std::sort(copied.begin(), copied.end());
    const std::string names = ::testing::PrintToString(listed);
    EXPECT_EQ(copied, (std::vector<std::string>{"abs.txt", "ok.txt", "sub/y.txt", "x.txt"})) << names;
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/x.txt"), "up\n");
    EXPECT_EQ(Lines(CopyFilesLogItem::kError).size(), 0u);
}

// A zip archive made with members named as no archiver should write them, line breaks among them: copied
// from its listing, the members whose names hold a line break are refused with a line each, the others
// land under the target where the listing puts them (no folder is made for a refused one), and nothing
// lands outside it.
TEST_F(CopyFilesPluginTest, AnArchivesMembersWithLineBreaksAreRefusedWithALineAndNoneLandsOutside) {
    fs::create_directories(dir / "B");
    const fs::path zip = dir / "hostile.zip";
    ASSERT_EQ(MakeZip(zip, {{"ok.txt", "fine\n"},
                            {"../x.txt", "up\n"},
                            {"/abs.txt", "absolute\n"},
                            {"new\nline.txt", "lf\n"},
                            {"sub/cr\rname.txt", "cr\n"},
                            {"../cr\r\nlf.txt", "crlf\n"}}),
              0);
    const std::u16string root = u"archive:(" + Url(zip) + u")";
    PlanFilesBelow(root);
    const std::string names = ::testing::PrintToString(listed);
    RunBetween(root, Url(dir / "B"));

    EXPECT_EQ(LocalItemsBelow(dir.Path()), (std::set<std::string>{"B", "B/abs.txt", "B/ok.txt", "B/x.txt",
                                                                  "hostile.zip", "vfsproviders.ini"}))
        << names;
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/x.txt"), "up\n");
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/abs.txt"), "absolute\n");
    ExpectRefusedEach({u"new\nline.txt", u"sub/cr\rname.txt", u"cr\r\nlf.txt"});
    ExpectMarks({u"ok.txt", u"x.txt", u"abs.txt"});
}

} // namespace
