// The object templates of the URL-based file systems, over a small file system held in memory.

#include "plugins/fsprovider/interfaceimpl/ObjectTemplates.h"
#include "plugins/fsprovider/tests/FakeHost.h"

#include <gtest/gtest.h>

#include <map>

using namespace ondrix::fsprovider;
using ondrix::fsprovider::testing::TakeErrorDescription;
using ondrix::platform::Bstr;
using ondrix::platform::ComPtr;

namespace {

inline constexpr CLSID CLSID_MemFileSystem =
    ondrix::platform::GuidLiteral("0E5A1B7C-0000-4000-8000-000000000001");
inline constexpr CLSID CLSID_MemFile = ondrix::platform::GuidLiteral("0E5A1B7C-0000-4000-8000-000000000002");
inline constexpr CLSID CLSID_MemFolder =
    ondrix::platform::GuidLiteral("0E5A1B7C-0000-4000-8000-000000000003");
inline constexpr CLSID CLSID_MemContents =
    ondrix::platform::GuidLiteral("0E5A1B7C-0000-4000-8000-000000000004");

// The file system's content by path (the Uri's path), and how often it was asked.
struct MemoryStore {
    struct Entry {
        bool folder = false;
        uint64_t size = 0;
        int64_t time = 0;
    };
    std::map<std::u16string, Entry> entries;
    int queries = 0;
};
MemoryStore g_store;

std::shared_ptr<FSItem> Query(const std::shared_ptr<Uri>& uri) {
    ++g_store.queries;
    std::u16string path = RemoveRevisionSuffix(uri->Path());
    auto it = g_store.entries.find(path);
    if (it == g_store.entries.end()) {
        throw ComException(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                           LoadMessage(IDS_COULD_NOT_FIND_URI, {uri->DisplayUri()->ToString()}));
    }
    FILETIME time = UnixTimeToFileTime(static_cast<int32_t>(it->second.time));
    if (it->second.folder) {
        return std::make_shared<FSItem>(uri->ToString(), FILE_ATTRIBUTE_DIRECTORY, time);
    }
    return std::make_shared<FSItem>(uri->ToString(), it->second.size, FILE_ATTRIBUTE_NORMAL, time);
}

class MemFile : public FileObject<MemFile, CLSID_MemFile> {
public:
    HRESULT Open(uint32_t, uint32_t, IFileStream** stream) override {
        if (stream) {
            *stream = nullptr;
        }
        return E_NOTIMPL;
    }
    std::shared_ptr<FSItem> QueryItem(const std::shared_ptr<Uri>& uri) override { return Query(uri); }
    // Revisions follow a '#'.
    int FindRevisionSpec(const std::u16string& text) const override {
        size_t hash = text.rfind(u'#');
        return hash == std::u16string::npos ? -1 : static_cast<int>(hash);
    }
};

class MemFolder;

class MemContents : public FolderContentsObject<MemContents, CLSID_MemContents> {
public:
    HRESULT get_Item(int32_t index, IFileSystemItem** item) override;
};

class MemFolder : public FolderObject<MemFolder, CLSID_MemFolder> {
public:
    HRESULT Create(VARIANT_BOOL) override { return E_NOTIMPL; }
    std::shared_ptr<FSItem> QueryItem(const std::shared_ptr<Uri>& uri) override { return Query(uri); }
    ComPtr<IFolderContents> ReadContents() override {
        std::vector<std::shared_ptr<FSItem>> entries;
        std::u16string prefix = WithTrailingSlash(m_uri->Path());
        for (const auto& [path, entry] : g_store.entries) {
            if (path.rfind(prefix, 0) == 0 && path.find(u'/', prefix.size()) == std::u16string::npos) {
                entries.push_back(Query(m_uri->Create(u"mem://" + m_uri->HostAndPort() + u"/" + path)));
            }
        }
        auto contents = MakeComObject<MemContents>();
        contents->Initialize(m_host.Get(), std::move(entries));
        return ComPtr<IFolderContents>(contents.Get());
    }
};

HRESULT MemContents::get_Item(int32_t index, IFileSystemItem** item) {
    if (!item) {
        return E_POINTER;
    }
    *item = nullptr;
    return GuardComMethod(CLSID_MemContents, IID_IFolderContents, [&] {
        const auto& entry = Entry(index);
        void* raw = nullptr;
        if (entry->isFolder) {
            auto folder = MakeComObject<MemFolder>();
            folder->InitializeFromItem(m_host.Get(), entry);
            folder->QueryInterface(IID_IFileSystemItem, &raw);
        } else {
            auto file = MakeComObject<MemFile>();
            file->InitializeFromItem(m_host.Get(), entry);
            file->QueryInterface(IID_IFileSystemItem, &raw);
        }
        *item = static_cast<IFileSystemItem*>(raw);
        return S_OK;
    });
}

class MemFileSystem : public FileSystemObject<MemFileSystem, CLSID_MemFileSystem> {
public:
    bool hasFolders = true;
    ComPtr<IFile> CreateFileObject(const std::u16string& url, bool mustExist) override {
        return ComPtr<IFile>(MakeItemObject<MemFile>(Uri::FromText(url), mustExist).Get());
    }
    ComPtr<IFolder> CreateFolderObject(const std::u16string& url, bool mustExist) override {
        if (!hasFolders) {
            return FileSystemObject::CreateFolderObject(url, mustExist);
        }
        return ComPtr<IFolder>(MakeItemObject<MemFolder>(Uri::FromText(url), mustExist).Get());
    }
};

class ObjectTemplates : public ::testing::Test {
protected:
    void SetUp() override {
        g_store = {};
        g_store.entries[u"dir"] = {true, 0, 1000};
        g_store.entries[u"dir/a.txt"] = {false, 0x100000005ull, 2000};
        g_store.entries[u"dir/sub"] = {true, 0, 3000};
        fs = MakeComObject<MemFileSystem>();
        ASSERT_EQ(fs->Connect(host.Get()), S_OK);
    }
    ComPtr<IFile> File(const std::u16string& url, bool mustExist, HRESULT expected = S_OK) {
        Bstr text(url);
        ComPtr<IFile> file;
        EXPECT_EQ(fs->BindFile(text.Get(), mustExist ? VARIANT_TRUE : VARIANT_FALSE, &file), expected);
        return file;
    }
    ComPtr<IFolder> Folder(const std::u16string& url, bool mustExist, HRESULT expected = S_OK) {
        Bstr text(url);
        ComPtr<IFolder> folder;
        EXPECT_EQ(fs->BindFolder(text.Get(), mustExist ? VARIANT_TRUE : VARIANT_FALSE, &folder), expected);
        return folder;
    }
    static std::u16string Text(IFileSystemItem* item, HRESULT (IFileSystemItem::*getter)(BSTR*)) {
        Bstr text;
        EXPECT_EQ((item->*getter)(&text), S_OK);
        return text.ToString();
    }

    ComPtr<ondrix::fsprovider::testing::FakeHost> host{new ondrix::fsprovider::testing::FakeHost};
    ComPtr<MemFileSystem> fs;
};

TEST_F(ObjectTemplates, JoiningPaths) {
    struct Case {
        std::u16string url, path, joined;
    } cases[] = {
        {u"ftp://server/dir", u"sub/file", u"ftp://server/dir/sub/file"},
        {u"ftp://server/dir/", u"/sub", u"ftp://server/dir/sub"},
        {u"", u"x", u"/x"},
        {u"a", u"//b", u"a//b"},
        {u"a", u"b\\c", u"a/b\\c"},
    };
    for (const auto& c : cases) {
        Bstr url(c.url), path(c.path), joined;
        ASSERT_EQ(fs->AppendPathToURL(url.Get(), path.Get(), &joined), S_OK);
        EXPECT_EQ(joined.ToString(), c.joined);
    }
    CapabilityLevel level{};
    EXPECT_EQ(fs->get_Capability(ifsGetAttributes, nullptr, &level), S_OK);
    EXPECT_EQ(level, 5);
    EXPECT_EQ(fs->get_Capability(ifsDisplayItemProperties, nullptr, &level), S_OK);
    EXPECT_EQ(level, ifsUnknown);
    Bstr a(u"x"), b(u"y");
    EXPECT_EQ(fs->CopyFile(a.Get(), b.Get(), nullptr), E_NOTIMPL);
}

TEST_F(ObjectTemplates, ItemsAreQueriedOnFirstNeedOnly) {
    auto file = File(u"mem://host/dir/a.txt", false);
    EXPECT_EQ(g_store.queries, 0);
    uint32_t low = 0, high = 0;
    EXPECT_EQ(file->get_Size(&low), S_OK);
    EXPECT_EQ(file->get_SizeHigh(&high), S_OK);
    EXPECT_EQ(low, 5u);
    EXPECT_EQ(high, 1u);
    auto item = file.As<IFileSystemItem>();
    uint32_t attributes = 0;
    EXPECT_EQ(item->get_Attributes(&attributes), S_OK);
    EXPECT_EQ(attributes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
    FILETIME time{};
    EXPECT_EQ(item->get_ModificationTime(&time), S_OK);
    EXPECT_EQ(TicksFromFileTime(time), TicksFromFileTime(UnixTimeToFileTime(2000)));
    EXPECT_EQ(g_store.queries, 1);

    EXPECT_EQ(Text(item.Get(), &IFileSystemItem::get_Basename), u"a.txt");
    EXPECT_EQ(Text(item.Get(), &IFileSystemItem::get_Location), u"mem://host/dir");
    EXPECT_EQ(Text(item.Get(), &IFileSystemItem::get_FullPath), u"mem://host/dir/a.txt");
    EXPECT_EQ(item->put_Attributes(0), E_NOTIMPL);
    EXPECT_EQ(item->Delete(VARIANT_TRUE, VARIANT_TRUE), E_NOTIMPL);
}

TEST_F(ObjectTemplates, TheRootIsAFolderThatNeedsNoQuery) {
    auto folder = Folder(u"mem://host/", true);
    EXPECT_EQ(g_store.queries, 0);
    auto item = folder.As<IFileSystemItem>();
    uint32_t attributes = 0;
    EXPECT_EQ(item->get_Attributes(&attributes), S_OK);
    EXPECT_EQ(attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(Text(item.Get(), &IFileSystemItem::get_Basename), u"");
}

TEST_F(ObjectTemplates, MustExistFailuresNameTheItemWithoutCredentials) {
    File(u"mem://user:secret@host/dir", true, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    std::u16string text = TakeErrorDescription();
    EXPECT_NE(text.find(u"[uri: \"mem://host/dir\"\nFileObject::Initialize\nexisted: 1\nisDirectory: 1]"),
              std::u16string::npos)
        << std::string(text.begin(), text.end());
    EXPECT_EQ(text.find(u"secret"), std::u16string::npos);

    Folder(u"mem://host/dir/a.txt", true, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(TakeErrorDescription().find(u"FolderObject::Initialize\nexisted: 1\nisDirectory: 0]"),
              std::u16string::npos);

    // A failed query comes through with its own message; a later question asks again.
    File(u"mem://host/none", true, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(TakeErrorDescription().rfind(u"Couldn't find the URI \"mem://host/none\".", 0), 0u);
    auto late = File(u"mem://host/late.txt", false);
    uint32_t size = 0;
    EXPECT_EQ(late->get_Size(&size), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    g_store.entries[u"late.txt"] = {false, 9, 0};
    EXPECT_EQ(late->get_Size(&size), S_OK);
    EXPECT_EQ(size, 9u);
}

TEST_F(ObjectTemplates, ListingsMakeItemsFromTheirEntries) {
    auto folder = Folder(u"mem://host/dir", true);
    ComPtr<IFolderContents> contents;
    ASSERT_EQ(folder->get_Contents(&contents), S_OK);
    int32_t count = 0;
    EXPECT_EQ(contents->get_Count(&count), S_OK);
    ASSERT_EQ(count, 2);
    int queries = g_store.queries;
    std::map<std::u16string, uint32_t> seen;
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IFileSystemItem> item;
        ASSERT_EQ(contents->get_Item(i, &item), S_OK);
        uint32_t attributes = 0;
        EXPECT_EQ(item->get_Attributes(&attributes), S_OK);
        seen[Text(item.Get(), &IFileSystemItem::get_Basename)] = attributes;
        EXPECT_EQ(bool(item.As<IFolder>()), attributes == FILE_ATTRIBUTE_DIRECTORY);
    }
    EXPECT_EQ(g_store.queries, queries); // the entries carry everything
    EXPECT_EQ(seen[u"a.txt"], FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(seen[u"sub"], FILE_ATTRIBUTE_DIRECTORY);
    ComPtr<IFileSystemItem> item;
    EXPECT_EQ(contents->get_Item(2, &item), E_INVALIDARG);
    EXPECT_EQ(
        TakeErrorDescription().rfind(u"Internal error (invalid index into folder contents collection).", 0),
        0u);
}

TEST_F(ObjectTemplates, RevisionSpecificationsStayInNamesButNotInComparableNames) {
    auto file = File(u"mem://host/dir/a.txt#12", true);
    auto item = file.As<IFileSystemItem>();
    auto comparable = file.As<IFileSystemItemComparableUrl>();
    ASSERT_TRUE(comparable);
    EXPECT_EQ(Text(item.Get(), &IFileSystemItem::get_Basename), u"a.txt#12");
    EXPECT_EQ(Text(item.Get(), &IFileSystemItem::get_Location), u"mem://host/dir");
    Bstr text;
    EXPECT_EQ(comparable->get_ComparableBasename(&text), S_OK);
    EXPECT_EQ(text.ToString(), u"a.txt");
    EXPECT_EQ(comparable->get_ComparableFullPath(&text), S_OK);
    EXPECT_EQ(text.ToString(), u"mem://host/dir/a.txt");
}

TEST_F(ObjectTemplates, AKindWithoutFoldersAndErrorSupport) {
    fs->hasFolders = false;
    Folder(u"mem://host/dir", false, E_NOTIMPL);
    EXPECT_EQ(TakeErrorDescription().rfind(u"Failed to create a support object. ", 0), 0u);

    auto file = File(u"mem://host/dir/a.txt", false);
    auto support = file.As<ISupportErrorInfo>();
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFile), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFileSystemItem), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFolder), S_FALSE);
    EXPECT_EQ(file->get_Size(nullptr), E_POINTER);
    EXPECT_EQ(TakeErrorDescription(), u"Internal error (null pointer argument).");
    EXPECT_EQ(fs->BindFile(nullptr, VARIANT_FALSE, nullptr), E_POINTER);
}

} // namespace
