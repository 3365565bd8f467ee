// Located files and folders.
#include "foundation/FileSystemItemInfo.h"

#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"
#include "platform/com/Stream.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <map>
#include <optional>

using namespace ondrix::base;
using konfa::testing::ScopedLocalFileSystem;
using ondrix::platform::ComObject;
using ondrix::platform::ComPtr;
using ondrix::platform::Utf16ToUtf8;
using ondrix::platform::Utf8ToUtf16;

namespace {

// Returned by a scripted property, this result makes the fill throw, whereas E_FAIL and
// E_ACCESSDENIED merely leave the starting value in place.
constexpr HRESULT kCancelled = MakeHResult(0x800703E3u);

// A plug-in item whose every answer is set by the test: a property without an answer fails with E_FAIL,
// and a property given an HRESULT fails with it.
struct ItemScript {
    // An unset optional differs from zero or an empty string: unset makes the getter fail, while a
    // set value is handed out with S_OK even if it is 0.
    std::optional<uint32_t> attributes;
    std::optional<std::u16string> basename, location, fullPath, version, comparableBasename;
    std::optional<uint64_t> modificationTime;
    // The two 32-bit halves are separate answers, so either one can be made to fail while the
    // other succeeds.
    std::optional<uint32_t> size, sizeHigh;
    // These gate QueryInterface alone. An interface that is not offered cannot be reached,
    // whatever values or failures are scripted for its properties.
    bool offersVersion = false, offersComparable = false, offersFile = false;
    bool nullTexts = false;                  // successful calls hand out null BSTRs
    // The key must equal the name the getter passes to Answer or Text, such as "SizeHigh". A
    // misspelt key matches nothing and the getter then answers normally, without any warning.
    std::map<std::string, HRESULT> failures; // property name -> result
};

// One object stands behind all four interfaces and answers from its own copy of the script, so
// changing the caller's ItemScript after construction has no effect. Operations that the script
// does not cover return E_NOTIMPL.
class ScriptedItem final : public ComObject<IFileSystemItem, IFileSystemItemVersionInformation,
                                            IFileSystemItemComparableUrl, IFile> {
public:
    explicit ScriptedItem(ItemScript script) : m_script(std::move(script)) {}

    // Hides an interface although the class implements it. The out pointer is cleared before
    // E_NOINTERFACE is returned, as COM requires; every other request goes to the base class.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if ((iid == IID_IFileSystemItemVersionInformation && !m_script.offersVersion) ||
            (iid == IID_IFileSystemItemComparableUrl && !m_script.offersComparable) ||
            (iid == IID_IFile && !m_script.offersFile)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, object);
    }

    HRESULT get_ModificationTime(FILETIME* time) override {
        // FILETIME carries the 64-bit time as two halves: 0x01D7000012345678 becomes low
        // 0x12345678 and high 0x01D70000.
        return Answer("ModificationTime", m_script.modificationTime, [&](uint64_t t) {
            time->dwLowDateTime = static_cast<uint32_t>(t);
            time->dwHighDateTime = static_cast<uint32_t>(t >> 32);
        });
    }
    HRESULT get_Attributes(uint32_t* attributes) override {
        return Answer("Attributes", m_script.attributes, [&](uint32_t a) { *attributes = a; });
    }
    HRESULT put_Attributes(uint32_t) override { return E_NOTIMPL; }
    HRESULT get_Basename(BSTR* text) override { return Text("Basename", m_script.basename, text); }
    HRESULT get_Location(BSTR* text) override { return Text("Location", m_script.location, text); }
    HRESULT get_FullPath(BSTR* text) override { return Text("FullPath", m_script.fullPath, text); }
    HRESULT Delete(VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_Version(BSTR* text) override { return Text("Version", m_script.version, text); }
    HRESULT get_ComparableBasename(BSTR* text) override {
        return Text("ComparableBasename", m_script.comparableBasename, text);
    }
    HRESULT get_ComparableFullPath(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Size(uint32_t* size) override {
        return Answer("Size", m_script.size, [&](uint32_t s) { *size = s; });
    }
    HRESULT get_SizeHigh(uint32_t* size) override {
        return Answer("SizeHigh", m_script.sizeHigh, [&](uint32_t s) { *size = s; });
    }
    HRESULT Open(uint32_t, uint32_t, IFileStream**) override { return E_NOTIMPL; }

private:
    // Shared by the scripted getters. A listed failure wins over a value, then a missing value
    // gives E_FAIL, and only after both checks does store run. On failure the caller's out
    // parameter is therefore left untouched, which lets a caller's starting value survive.
    template <class T, class Store>
    HRESULT Answer(const std::string& name, const std::optional<T>& value, Store store) {
        if (auto f = m_script.failures.find(name); f != m_script.failures.end()) {
            return f->second;
        }
        if (!value) {
            return E_FAIL;
        }
        store(*value);
        return S_OK;
    }
    // Wraps Answer for strings. Each success allocates a new BSTR, which the caller has to free.
    // With nullTexts the call still returns S_OK but hands out null, so that case differs from a
    // scripted failure.
    HRESULT Text(const std::string& name, const std::optional<std::u16string>& value, BSTR* out) {
        return Answer(name, value, [&](const std::u16string& text) {
            *out = m_script.nullTexts ? nullptr
                                      : SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
        });
    }

    ItemScript m_script;
};

// A pointer taken with MakeItem(...).Get() is valid just to the end of the full expression,
// because the temporary ComPtr releases its reference there. That is long enough for the
// FileSystemItemInfo constructor that receives it.
ComPtr<IFileSystemItem> MakeItem(ItemScript script) {
    return ComPtr<IFileSystemItem>(new ScriptedItem(script));
}

// The starting point for most plug-in cases: every property answers and every optional interface
// is offered, so a case changes only what it is about. The comparable name differs from Basename
// in letter case, which shows which of the two an accessor used.
ItemScript FullScript() {
    ItemScript s;
    s.attributes = FILE_ATTRIBUTE_ARCHIVE;
    s.basename = u"Report.TXT";
    s.location = u"ftp://host/dir";
    s.fullPath = u"ftp://host/dir/Report.TXT";
    s.version = u"1.2";
    s.comparableBasename = u"report.txt";
    s.modificationTime = 0x01D7000012345678ull;
    s.size = 0x89ABCDEFu;
    s.sizeHigh = 0x2u;
    s.offersVersion = s.offersComparable = s.offersFile = true;
    return s;
}

// GetVersion is not asked directly. GetVersionAndFullPath joins the two texts, so its being empty
// covers the version as well.
void ExpectAllEmpty(const FileSystemItemInfo& info) {
    EXPECT_EQ(info.GetRawBasename(), u"");
    EXPECT_EQ(info.GetBasename(), u"");
    EXPECT_EQ(info.GetLocation(), u"");
    EXPECT_EQ(info.DecodeLocation(), u"");
    EXPECT_EQ(info.GetFullPath(), u"");
    EXPECT_EQ(info.GetVersionAndFullPath(), u"");
    EXPECT_EQ(info.GetComparableBasenameRaw(), u"");
    EXPECT_EQ(info.GetComparableBasename(), u"");
    EXPECT_EQ(info.GetComparableFullPath(), u"");
    EXPECT_EQ(info.GetExtension(), u"");
    EXPECT_EQ(info.GetExtensionOrName(), u"");
}

class ItemInfo : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so the fake file system exists when the
    // scheme is registered. Since gtest builds a new fixture for each test, the ftp URLs below are
    // known in every one of them.
    ItemInfo() { m_fs->RegisterPluginScheme(u"ftp", u"/"); }
    ScopedLocalFileSystem m_fs;
};

} // namespace

TEST_F(ItemInfo, DefaultValueNamesNothing) {
    FileSystemItemInfo info;
    EXPECT_FALSE(info.Exists());
    // -1 is the mark of a missing item. It has the same 32 bits as INVALID_FILE_ATTRIBUTES, which
    // is 0xFFFFFFFF unsigned.
    EXPECT_EQ(info.attributes, -1);
    EXPECT_EQ(info.modificationTime, 0u);
    EXPECT_EQ(info.reservedTime, 0u);
    EXPECT_EQ(info.size, 0u);
    EXPECT_FALSE(info.reservedFlag);
    ExpectAllEmpty(info);
}

TEST_F(ItemInfo, FillsEveryPartFromAPluginItem) {
    FileSystemItemInfo info(MakeItem(FullScript()).Get());
    EXPECT_TRUE(info.Exists());
    EXPECT_EQ(info.attributes, static_cast<int32_t>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(info.GetBasename(), u"Report.TXT");
    EXPECT_EQ(info.GetRawBasename(), u"Report.TXT");
    EXPECT_EQ(info.GetLocation(), u"ftp://host/dir");
    EXPECT_EQ(info.DecodeLocation(), u"ftp://host/dir");
    EXPECT_EQ(info.GetFullPath(), u"ftp://host/dir/Report.TXT");
    EXPECT_EQ(info.GetVersion(), u"1.2");
    // The version follows the full path directly, with no separator: "Report.TXT" and "1.2" meet
    // as "Report.TXT1.2".
    EXPECT_EQ(info.GetVersionAndFullPath(), u"ftp://host/dir/Report.TXT1.2");
    EXPECT_EQ(info.GetComparableBasename(), u"report.txt");
    // Built from the location, a slash and the comparable name, hence the lower-case "report.txt"
    // where GetFullPath has "Report.TXT".
    EXPECT_EQ(info.GetComparableFullPath(), u"ftp://host/dir/report.txt");
    // Lower case shows that the extension is cut from the comparable name and not from
    // "Report.TXT".
    EXPECT_EQ(info.GetExtension(), u"txt");
    EXPECT_EQ(info.GetExtensionOrName(), u".txt");
    EXPECT_EQ(info.modificationTime, 0x01D7000012345678ull);
    // The high half 0x2 is shifted up by 32 bits and joined with the low half 0x89ABCDEF.
    EXPECT_EQ(info.size, 0x289ABCDEFull);
    EXPECT_EQ(info.reservedTime, 0u);
    EXPECT_FALSE(info.reservedFlag);
    // One UTF-8 buffer in segment order.
    EXPECT_EQ(info.Text(), "Report.TXTreport.txt1.2ftp://host/dirftp://host/dir/Report.TXT");
}

TEST_F(ItemInfo, FailedCallsKeepTheStartingValues) {
    ItemScript script = FullScript();
    // Location, FullPath and Size still answer. Their values arriving below shows that the fill
    // carries on after each ordinary failure and does not stop at the first.
    script.failures = {{"Attributes", E_ACCESSDENIED}, {"Basename", E_FAIL}, {"Version", E_FAIL},
                       {"ModificationTime", E_FAIL},   {"SizeHigh", E_FAIL}, {"ComparableBasename", E_FAIL}};
    FileSystemItemInfo info(MakeItem(script).Get());
    EXPECT_EQ(info.attributes, 0x80); // the item still counts as existing
    EXPECT_TRUE(info.Exists());
    EXPECT_EQ(info.GetBasename(), u"");
    EXPECT_EQ(info.GetVersion(), u"");
    EXPECT_EQ(info.GetFullPath(), u"ftp://host/dir/Report.TXT");
    // An empty comparable name falls back to Basename, but that call failed too, so the result is
    // still empty.
    EXPECT_EQ(info.GetComparableBasename(), u"");
    EXPECT_EQ(info.modificationTime, 0u);
    EXPECT_EQ(info.size, 0x89ABCDEFull); // the high half counts as 0
}

TEST_F(ItemInfo, OptionalInterfacesMayBeMissing) {
    ItemScript script = FullScript();
    script.offersVersion = script.offersComparable = script.offersFile = false;
    FileSystemItemInfo info(MakeItem(script).Get());
    EXPECT_EQ(info.GetVersion(), u"");
    EXPECT_EQ(info.GetComparableBasename(), u"Report.TXT"); // falls back to Basename
    // Upper case here, because the extension follows the same fallback and is cut from
    // "Report.TXT".
    EXPECT_EQ(info.GetExtension(), u"TXT");
    // The script still holds both size halves, but without IFile there is no way to ask for them.
    EXPECT_EQ(info.size, 0u);
}

TEST_F(ItemInfo, NullTextsCountAsEmpty) {
    ItemScript script = FullScript();
    script.nullTexts = true;
    FileSystemItemInfo info(MakeItem(script).Get());
    // Text() is the buffer holding all segments, so one comparison covers all five strings. The
    // item still exists because its attributes were answered.
    EXPECT_EQ(info.Text(), "");
    EXPECT_TRUE(info.Exists());
}

TEST_F(ItemInfo, CancellationInsideThePluginStopsTheFill) {
    // Each property the fill asks for is tried in turn, including those behind the optional
    // interfaces, since a cancellation must not be swallowed at any of these calls.
    for (const char* property : {"Attributes", "Basename", "Version", "Location", "FullPath",
                                 "ModificationTime", "ComparableBasename", "Size", "SizeHigh"}) {
        ItemScript script = FullScript();
        script.failures[property] = kCancelled;
        try {
            FileSystemItemInfo info(MakeItem(script).Get());
            // ADD_FAILURE records the failure and goes on, so the remaining properties are still
            // tried. Reaching this line means that the constructor returned normally.
            ADD_FAILURE() << property << ": no exception";
        } catch (const Win32Exception& e) {
            EXPECT_EQ(e.GetErrorCode(), 0x800703E3u) << property;
        }
    }
}

TEST_F(ItemInfo, MissingItemKeepsItsUrl) {
    ItemScript script = FullScript();
    // The call succeeds and reports that there is no such item. This differs from a failing
    // Attributes call, after which the item counts as existing.
    script.attributes = INVALID_FILE_ATTRIBUTES;
    FileSystemItemInfo info(MakeItem(script).Get());
    EXPECT_FALSE(info.Exists());
    EXPECT_EQ(info.GetFullPath(), u"ftp://host/dir/Report.TXT");
    EXPECT_EQ(info.GetLocation(), u"ftp://host/dir");
    // GetFullPath, GetLocation and the raw getters return the stored text whether or not the item
    // exists. GetBasename, DecodeLocation, GetComparableBasename and the extension getters answer
    // with an empty string for a missing item.
    EXPECT_EQ(info.GetRawBasename(), u"Report.TXT");
    EXPECT_EQ(info.GetComparableBasenameRaw(), u"report.txt");
    EXPECT_EQ(info.BuildComparableFullPath(), u"report.txt"); // no location without the item
    EXPECT_EQ(info.GetBasename(), u"");
    EXPECT_EQ(info.DecodeLocation(), u"");
    EXPECT_EQ(info.GetComparableBasename(), u"");
    EXPECT_EQ(info.GetComparableFullPath(), u"");
    EXPECT_EQ(info.GetExtension(), u"");
    EXPECT_EQ(info.GetExtensionOrName(), u"");
}

TEST_F(ItemInfo, ExtensionsComeFromTheComparableName) {
    // The cut is at the last dot: "archive.tar.gz" gives "gz". extensionOrName keeps the dot, so
    // "name." gives "." although its extension is empty, and a name without a dot, such as
    // "README", comes back whole.
    struct Case {
        std::u16string name;
        std::u16string extension;
        std::u16string extensionOrName;
    } cases[] = {
        {u"archive.tar.gz", u"gz", u".gz"},
        {u".profile", u"profile", u".profile"},
        {u"README", u"", u"README"},
        {u"name.", u"", u"."},
        {u"", u"doc", u".doc"}, // no comparable name: Basename's
        {u"\U0001F600.\u00E9", u"\u00E9", u".\u00E9"},
    };
    for (const auto& c : cases) {
        FileSystemItemInfo info;
        // A default value has attributes -1, and for a missing item both extension getters return
        // nothing, so the attributes must be set before the names can matter.
        info.attributes = FILE_ATTRIBUTE_NORMAL;
        // Its ".doc" occurs in no comparable name, so an answer of "doc" can only have come from
        // the fallback to Basename.
        info.ReplaceSegment(FileSystemItemInfo::Segment::Basename, u"Display Name.doc");
        info.ReplaceSegment(FileSystemItemInfo::Segment::ComparableBasename, c.name);
        EXPECT_EQ(info.GetExtension(), c.extension) << Utf16ToUtf8(c.name);
        EXPECT_EQ(info.GetExtensionOrName(), c.extensionOrName) << Utf16ToUtf8(c.name);
    }
}

TEST_F(ItemInfo, SegmentsReplaceInAnyOrder) {
    using Segment = FileSystemItemInfo::Segment;
    // This order differs from the numeric order of the segments, so texts are inserted both before
    // and after ones that are already there.
    const Segment order[] = {Segment::FullPath, Segment::Basename, Segment::Location,
                             Segment::ComparableBasename, Segment::Version};
    // Indexed by the numeric value of Segment: 0 Basename, 1 ComparableBasename, 2 Version, 3
    // Location, 4 FullPath. The texts take more UTF-8 bytes than UTF-16 units (the first has 2
    // units but 3 bytes), so segment bounds counted in units would cut them in the wrong place.
    const std::u16string values[] = {u"b\u00E9", u"\U0001F600", u"1.0", u"/d/\u4E2D", u"/d/\u4E2D/b\u00E9"};
    FileSystemItemInfo info;
    for (Segment s : order) {
        info.ReplaceSegment(s, values[static_cast<int>(s)]);
    }
    auto expectAll = [&](const std::u16string(&v)[5]) {
        EXPECT_EQ(info.GetRawBasename(), v[0]);
        // Mirrors the accessor's own rule that an empty comparable name is answered with Basename.
        EXPECT_EQ(info.GetComparableBasenameRaw(), v[1].empty() ? v[0] : v[1]);
        EXPECT_EQ(info.GetVersion(), v[2]);
        EXPECT_EQ(info.GetLocation(), v[3]);
        EXPECT_EQ(info.GetFullPath(), v[4]);
    };
    expectAll(values);

    // A longer, then a shorter, then an empty Basename leave the other four intact.
    std::u16string changed[] = {u"a much longer basename \U0001F600", values[1], values[2], values[3],
                                values[4]};
    info.ReplaceSegment(Segment::Basename, changed[0]);
    expectAll(changed);
    changed[0] = u"x";
    info.ReplaceSegment(Segment::Basename, changed[0]);
    expectAll(changed);
    changed[3] = u"";
    info.ReplaceSegment(Segment::Location, changed[3]);
    expectAll(changed);
    changed[4] = u"/elsewhere/x";
    // Has the same effect as replacing the FullPath segment, so the other four must stay as they
    // were.
    info.SetFullPath(changed[4]);
    expectAll(changed);
}

TEST_F(ItemInfo, CopiesAndSwapsEveryField) {
    FileSystemItemInfo a(MakeItem(FullScript()).Get());
    a.reservedTime = 77;
    a.reservedFlag = true;
    FileSystemItemInfo b = a;
    EXPECT_EQ(b.Text(), a.Text());
    EXPECT_EQ(b.GetVersion(), u"1.2");
    EXPECT_EQ(b.reservedTime, 77u);
    EXPECT_TRUE(b.reservedFlag);

    FileSystemItemInfo empty;
    // The two values trade places completely: b becomes the default value and empty now holds the
    // plug-in item, which the checks below read under these swapped names.
    swap(b, empty);
    ExpectAllEmpty(b);
    EXPECT_EQ(b.attributes, -1);
    EXPECT_EQ(empty.GetComparableFullPath(), u"ftp://host/dir/report.txt");
    EXPECT_EQ(empty.size, a.size);
    FileSystemItemInfo& alias = empty;
    empty = alias; // assignment to itself changes nothing
    EXPECT_EQ(empty.GetComparableFullPath(), u"ftp://host/dir/report.txt");
    EXPECT_EQ(b.attributes, -1);
}

TEST_F(ItemInfo, FromFileReadsALocalFile) {
    konfa::testing::TempDir dir;
    auto path = dir.Write("sub/\xF0\x9F\x98\x80 data.bin", std::string(1234, 'x'));
    // The first entry is the access time and the second the modification time, both in whole
    // seconds since 1970.
    struct timeval times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
    std::u16string url = Utf8ToUtf16(path.string());

    ComPtr<IFile> file;
    m_fs->BindFile(url, true, &file);
    FileSystemItemInfo info = FileSystemItemInfo::FromFile(file.Get());
    EXPECT_EQ(info.GetFullPath(), url);
    EXPECT_EQ(info.GetBasename(), u"\U0001F600 data.bin");
    EXPECT_EQ(info.GetLocation(), Utf8ToUtf16((dir.Path() / "sub").string()));
    EXPECT_EQ(info.GetComparableFullPath(), url);
    EXPECT_EQ(info.size, 1234u);
    EXPECT_EQ(info.attributes, static_cast<int32_t>(FILE_ATTRIBUTE_NORMAL));
    // FILETIME counts 100-nanosecond steps from 1601. The first term is the distance to 1970 and
    // each second adds 10000000 steps, so 1600000000 seconds give 132444736000000000.
    EXPECT_EQ(info.modificationTime, 116444736000000000ull + 1600000000ull * 10000000ull);

    FileSystemItemInfo fromRegistry;
    m_fs->GetFileInfo(url, true, fromRegistry);
    // Reading through an IFile and asking the registry for the same URL must fill the text
    // segments identically.
    EXPECT_EQ(fromRegistry.Text(), info.Text());
}

TEST_F(ItemInfo, FromFileRefusesFolders) {
    konfa::testing::TempDir dir;
    std::u16string url = Utf8ToUtf16(dir.Path().string());
    ComPtr<IFile> file;
    m_fs->BindFile(url, true, &file);
    try {
        FileSystemItemInfo::FromFile(file.Get());
        ADD_FAILURE() << "no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x80070003u);
        // The URL travels in the exception's subject and the detail stays empty, so a handler can
        // name the folder without parsing a message.
        EXPECT_EQ(e.GetSubject(), url);
        EXPECT_EQ(e.GetDetail(), u"");
    }
    // A missing item is no folder: it is read with attributes -1.
    m_fs->BindFile(url + u"/missing", false, &file);
    FileSystemItemInfo missing = FileSystemItemInfo::FromFile(file.Get());
    EXPECT_FALSE(missing.Exists());
    EXPECT_EQ(missing.GetFullPath(), url + u"/missing");
}

TEST_F(ItemInfo, FromFileNeedsItemInformation) {
    ComPtr<IStream> stream = ondrix::platform::CreateMemoryStream();
    // A plain memory stream does not give the item information that FromFile reads. It ends in the
    // same exception type as a null pointer, not in an empty value.
    EXPECT_THROW(FileSystemItemInfo::FromFile(stream.Get()), Win32Exception);
    EXPECT_THROW(FileSystemItemInfo::FromFile(nullptr), Win32Exception);
}

TEST_F(ItemInfo, OpensTheItemsBytes) {
    konfa::testing::TempDir dir;
    auto path = dir.Write("data.txt", "hello");
    FileSystemItemInfo info;
    m_fs->GetFileInfo(Utf8ToUtf16(path.string()), true, info);

    ComPtr<IStream> stream;
    // Starts non-empty so that the check after the call can show that success does not write to
    // the error text.
    std::u16string error = u"untouched";
    ASSERT_EQ(info.OpenStream(&stream, error), S_OK);
    EXPECT_EQ(error, u"untouched");
    char buffer[16] = {};
    uint32_t read = 0;
    stream->Read(buffer, sizeof buffer, &read);
    EXPECT_EQ(std::string(buffer, read), "hello");

    // A null out pointer is reported through the result and does not throw.
    EXPECT_EQ(info.OpenStream(nullptr, error), E_POINTER);
}

TEST_F(ItemInfo, OpenStreamReportsFailuresAsResults) {
    auto strings = std::make_shared<StringTable>();
    strings->Set(ondrix::stringid::kItemHasNoUrl, u"No file \"%1\".");
    // Fixes the wording so that the message can be checked: %1 is the error code and %3 the URL.
    // The text put in for %2 is left unchecked below.
    strings->Set(ondrix::stringid::kErrorShortTitled, u"%3: %2 (error %1)");
    SetCurrentResourceModule(strings);

    FileSystemItemInfo nothing;
    ComPtr<IStream> stream;
    std::u16string error;
    // With neither an item nor a URL there is no file system to ask, so the result is E_FAIL and
    // the message quotes an empty name.
    EXPECT_EQ(nothing.OpenStream(&stream, error), E_FAIL);
    EXPECT_EQ(error, u"No file \"\".");
    EXPECT_FALSE(stream);

    // A missing item with a URL asks its file system, which gives its own error.
    FileSystemItemInfo missing;
    missing.SetFullPath(u"/no/such/konfa/file");
    EXPECT_EQ(missing.OpenStream(&stream, error), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // 21 is the length of the 19-character URL plus the colon and the space, so exactly the %3
    // part and its separator are compared.
    EXPECT_EQ(error.substr(0, 21), u"/no/such/konfa/file: ");
    EXPECT_NE(error.find(u"(error 0x80070002)"), std::u16string::npos);
    EXPECT_FALSE(stream);

    // Failures that are not the file system's pass to the caller.
    SetVirtualFileSystemRegistry(nullptr);
    // The registry has just been taken away, so the call fails before any file system can answer.
    // This is thrown, unlike the missing file above, which came back as a result.
    EXPECT_THROW(missing.OpenStream(&stream, error), Win32Exception);
    // Takes back the string table set at the start of this test, so that later code does not find
    // these short texts.
    SetCurrentResourceModule(nullptr);
}

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the machine's byte order, so 1 becomes 01 followed by seven
// zero bytes.
void AppendInt64(Bytes& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A string is a 64-bit 1, a 64-bit count of UTF-16 units and then two bytes per unit, low byte
// first. An empty string thus takes 16 bytes and "a" takes 18; a character outside the Basic
// Multilingual Plane counts as two units.
void AppendString(Bytes& out, const std::u16string& text) {
    AppendInt64(out, 1);
    AppendInt64(out, text.size());
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
}

// Measures what ByteStream itself puts into a new buffer by opening and closing an archive with
// nothing in it. The archive must be destroyed before the size is read, which is why it has its
// own block.
size_t HeaderSize() {
    Bytes empty;
    { ByteStream archive(empty, true); }
    return empty.size();
}

// The item's record as it is stored, built by hand.
Bytes Record(const std::u16string (&segments)[5], uint64_t attributes, uint64_t time, uint64_t reservedTime,
             uint64_t size, uint8_t flag, uint64_t version = 1) {
    // Strings come first and the numbers after them. With five empty strings a record is 8 + 5 *
    // 16 + 4 * 8 + 1 = 121 bytes long.
    Bytes out;
    AppendInt64(out, version);
    for (const auto& s : segments) {
        AppendString(out, s);
    }
    AppendInt64(out, attributes);
    AppendInt64(out, time);
    AppendInt64(out, reservedTime);
    AppendInt64(out, size);
    out.push_back(flag);
    return out;
}

// Returns the record alone: the stream's own header is cut off so that the bytes compare directly
// with what Record builds. The archive is closed before the bytes are read. The parameter is not
// const because the same Serialize also loads.
Bytes Store(FileSystemItemInfo& info) {
    Bytes bytes;
    {
        ByteStream archive(bytes, true);
        info.Serialize(archive);
    }
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(HeaderSize()), bytes.end());
}

// Loads the record into the value in place.
void LoadInto(const Bytes& record, FileSystemItemInfo& info) {
    // A writing archive first supplies a genuine header, then the record is appended behind it, so
    // a read reaches the record just as it would in stored data. If Serialize throws, the
    // exception passes through to the caller.
    Bytes bytes;
    { ByteStream archive(bytes, true); }
    bytes.insert(bytes.end(), record.begin(), record.end());
    ByteStream archive(bytes, false);
    info.Serialize(archive);
}

// Takes the starting value by copy, so a caller can check that old contents are overwritten
// without losing its own object.
FileSystemItemInfo Load(const Bytes& record, FileSystemItemInfo info = {}) {
    LoadInto(record, info);
    return info;
}

} // namespace

TEST_F(ItemInfo, StoresTheRecordLayout) {
    FileSystemItemInfo nothing;
    const std::u16string empty[5] = {};
    // The attributes are widened without their sign: -1 is stored as 0x00000000FFFFFFFF and not as
    // eight FF bytes.
    EXPECT_EQ(Store(nothing), Record(empty, 0x00000000FFFFFFFFull, 0, 0, 0, 0));

    FileSystemItemInfo full(MakeItem(FullScript()).Get());
    full.reservedTime = 9;
    full.reservedFlag = true;
    const std::u16string segments[5] = {u"Report.TXT", u"report.txt", u"1.2", u"ftp://host/dir",
                                        u"ftp://host/dir/Report.TXT"};
    EXPECT_EQ(Store(full),
              Record(segments, FILE_ATTRIBUTE_ARCHIVE, 0x01D7000012345678ull, 9, 0x289ABCDEFull, 1));
}

TEST_F(ItemInfo, RecordRoundTripsEveryField) {
    konfa::testing::TempDir dir;
    // A name outside the Basic Multilingual Plane and one that is not UTF-8 at all.
    auto path = dir.Write("\xF0\x9F\x98\x80-caf\xE9.txt", "abc");
    FileSystemItemInfo original;
    m_fs->GetFileInfo(Utf8ToUtf16(path.string()), true, original);
    original.ReplaceSegment(FileSystemItemInfo::Segment::Version, u"v\U0001F600");
    // All 64 bits are set, so a field that was narrowed or treated as signed on the way would come
    // back changed.
    original.reservedTime = 0xFFFFFFFFFFFFFFFFull;
    original.reservedFlag = true;
    // The byte E9 is not valid UTF-8 here and becomes the lone surrogate DCE9, which is DC00 + E9.
    // The path check after loading relies on this to get the original byte back.
    ASSERT_EQ(original.GetBasename(), u"\U0001F600-caf\xDCE9.txt");

    FileSystemItemInfo loaded = Load(Store(original));
    EXPECT_EQ(loaded.Text(), original.Text());
    EXPECT_EQ(Utf16ToUtf8(loaded.GetFullPath()), path.string());
    EXPECT_EQ(loaded.GetVersion(), u"v\U0001F600");
    EXPECT_EQ(loaded.attributes, original.attributes);
    EXPECT_EQ(loaded.modificationTime, original.modificationTime);
    EXPECT_EQ(loaded.reservedTime, original.reservedTime);
    EXPECT_EQ(loaded.size, 3u);
    EXPECT_TRUE(loaded.reservedFlag);

    // A missing item stays missing.
    FileSystemItemInfo missing;
    missing.SetFullPath(u"/gone");
    FileSystemItemInfo loadedMissing = Load(Store(missing));
    EXPECT_FALSE(loadedMissing.Exists());
    EXPECT_EQ(loadedMissing.GetFullPath(), u"/gone");
}

TEST_F(ItemInfo, LoadingReplacesTheWholeValue) {
    const std::u16string segments[5] = {u"", u"", u"", u"", u"/new"};
    // The attribute word keeps its low 32 bits only; any non-zero flag byte is true.
    FileSystemItemInfo loaded = Load(Record(segments, 0x1234567800000010ull, 5, 6, 7, 0x7F),
                                     FileSystemItemInfo(MakeItem(FullScript()).Get()));
    // The old value had all five segments filled. Loading empty strings must clear them and not
    // leave the earlier texts behind.
    EXPECT_EQ(loaded.Text(), "/new");
    EXPECT_EQ(loaded.attributes, 0x10);
    EXPECT_EQ(loaded.modificationTime, 5u);
    EXPECT_EQ(loaded.reservedTime, 6u);
    EXPECT_EQ(loaded.size, 7u);
    EXPECT_TRUE(loaded.reservedFlag);
    EXPECT_EQ(loaded.GetVersion(), u"");
}

// Every accessor's answer, and the stored record: equal values hold equal answers.
std::vector<std::u16string> Answers(FileSystemItemInfo& info) {
    // The stored bytes go in as the last answer, each widened to one UTF-16 unit so that they fit
    // the list of strings. This also covers the numeric fields, which none of the accessors above
    // them return.
    const Bytes record = Store(info);
    return {info.GetRawBasename(),
            info.GetLocation(),
            info.DecodeLocation(),
            info.GetFullPath(),
            info.GetVersion(),
            info.GetVersionAndFullPath(),
            info.GetComparableBasenameRaw(),
            info.BuildComparableFullPath(),
            info.GetComparableFullPath(),
            info.GetExtensionOrName(),
            std::u16string(record.begin(), record.end())};
}

TEST_F(ItemInfo, ItemsOfAFolderShareItsUrlAndAnswerAsIfTheyHeldItWhole) {
    // A chain of folders, each listed in the one above: every row holds its own name and a reference to
    // its folder's URL, never a copy of it.
    std::u16string url = u"archive:(/tmp/deep.tar)";
    // The prefix object and the URL string passed beside it must describe the same folder, so both
    // start from this one text.
    SharedPathPrefix prefix = FileSystemItemInfo::MakePathPrefix(url);
    std::vector<FileSystemItemInfo> chain;
    // Each level adds about 200 characters, so the deepest URL is some 60000 long. A row that
    // copied its folder's URL would show up clearly in the size check below.
    for (int level = 0; level < 300; ++level) {
        const std::u16string name = u"d" + Utf8ToUtf16(std::to_string(level)) + std::u16string(196, u'x');
        ItemScript script = FullScript();
        script.attributes = FILE_ATTRIBUTE_DIRECTORY;
        script.basename = name;
        script.location = url;
        script.fullPath = url + u"/" + name;
        // The same script is read twice, once without a folder and once with one. The first item
        // is the yardstick for the second.
        FileSystemItemInfo whole(MakeItem(script).Get());
        FileSystemItemInfo shared(MakeItem(script).Get(), prefix, url);
        ASSERT_TRUE(shared.HasSharedPrefix());
        ASSERT_EQ(Answers(shared), Answers(whole));
        ASSERT_TRUE(shared.HasSameText(whole));
        ASSERT_TRUE(whole.HasSameText(shared));
        // The lengths cover nothing, a part inside the first URL, a cut further along and more
        // than the longest URL holds. The URLs are plain ASCII, so bytes and UTF-16 units count
        // the same and substr is a fair comparison.
        for (size_t bytes : {size_t{0}, size_t{8}, size_t{64}, size_t{100000}}) {
            ASSERT_EQ(shared.GetFullPathHead(bytes), whole.GetFullPath().substr(0, bytes));
        }
        // Its own text is its name's, however deep it lies.
        EXPECT_LT(shared.Text().size(), 3 * name.size() + 20);
        // Moves both the URL and the prefix down to this row, which is the folder of the next one.
        // The prefix has to be taken before the row is moved into the chain.
        url = script.fullPath.value();
        prefix = shared.FullPathPrefix();
        chain.push_back(std::move(shared));
    }
    // Copies share the prefix; a changed URL is the item's own from then on, the others keep theirs.
    FileSystemItemInfo copy = chain[200];
    const std::u16string before = copy.GetFullPath();
    // The version is not part of the shared text, so changing it keeps the sharing.
    copy.ReplaceSegment(FileSystemItemInfo::Segment::Version, u"7");
    EXPECT_TRUE(copy.HasSharedPrefix());
    EXPECT_EQ(copy.GetFullPath(), before);
    copy.SetFullPath(u"/elsewhere");
    EXPECT_FALSE(copy.HasSharedPrefix());
    EXPECT_EQ(copy.GetFullPath(), u"/elsewhere");
    // Row 200 was listed in row 199, so its location is that row's full path. It must survive even
    // though the copy has just given up the prefix it came from.
    EXPECT_EQ(copy.GetLocation(), chain[199].GetFullPath());
    EXPECT_EQ(chain[200].GetFullPath(), before);
    EXPECT_FALSE(copy.HasSameText(chain[200]));
    EXPECT_TRUE(FileSystemItemInfo(chain[200]).HasSameText(chain[200]));
    FileSystemItemInfo location = chain[10];
    location.ReplaceSegment(FileSystemItemInfo::Segment::Location, u"/here");
    EXPECT_EQ(location.GetLocation(), u"/here");
    // Replacing the location must not alter the full path, although both had leaned on the same
    // shared prefix.
    EXPECT_EQ(location.GetFullPath(), chain[10].GetFullPath());
    // A loaded record holds its texts whole.
    FileSystemItemInfo loaded = Load(Store(chain[299]));
    // The record stores full strings and no reference to a folder, so sharing ends with a store
    // and load while every answer stays the same.
    EXPECT_FALSE(loaded.HasSharedPrefix());
    EXPECT_EQ(Answers(loaded), Answers(chain[299]));
}

TEST_F(ItemInfo, AnItemThatDoesNotStartWithItsFoldersUrlHoldsItsOwnTexts) {
    const std::u16string folder = u"ftp://host/dir";
    struct Case {
        std::u16string folderUrl, location, fullPath;
    };
    const Case cases[] = {
        {folder, u"ftp://host/other", u"ftp://host/dir/Report.TXT"},
        {folder, u"ftp://host/dir", u"ftp://elsewhere/Report.TXT"},
        {u"", u"ftp://host/dir", u"ftp://host/dir/Report.TXT"},
        // A URL that ends inside a character is no prefix of its own.
        {u"ftp://host/😀", u"ftp://host/😀", u"ftp://host/😀/x"},
        {u"ftp://host/Ø3D", u"ftp://host/😀", u"ftp://host/😀/x"},
    };
    // The loop variable has to be a reference: the check below finds the current case by comparing
    // its address with that of an array element.
    for (const Case& each : cases) {
        ItemScript script = FullScript();
        script.location = each.location;
        script.fullPath = each.fullPath;
        FileSystemItemInfo whole(MakeItem(script).Get());
        FileSystemItemInfo listed(MakeItem(script).Get(), FileSystemItemInfo::MakePathPrefix(each.folderUrl),
                                  each.folderUrl);
        // Only the fourth case shares: its folder URL equals the location and also begins the full
        // path. The first three fail on a different location, a full path elsewhere and an empty
        // folder URL.
        EXPECT_EQ(listed.HasSharedPrefix(), &each == &cases[3]) << Utf16ToUtf8(each.folderUrl);
        // Whether the prefix was shared or refused must not be visible in any answer.
        EXPECT_EQ(Answers(listed), Answers(whole));
    }
}

TEST_F(ItemInfo, DamagedRecordsFailWithoutChangingTheValue) {
    const std::u16string segments[5] = {u"a", u"b", u"c", u"d", u"e"};
    // Each one-letter string takes 18 bytes, so the record is 8 + 5 * 18 + 4 * 8 + 1 = 131 bytes
    // long.
    Bytes record = Record(segments, 0x20, 1, 2, 3, 1);
    FileSystemItemInfo before(MakeItem(FullScript()).Get());
    // Tries each length from 0 to 130, so the data end once inside or before every field. The
    // complete record is left out because it would load.
    for (size_t cut = 0; cut < record.size(); ++cut) {
        FileSystemItemInfo value = before;
        try {
            LoadInto(Bytes(record.begin(), record.begin() + static_cast<ptrdiff_t>(cut)), value);
            ADD_FAILURE() << "a record cut at " << cut << " loaded";
        } catch (const FileException&) {
        }
        // Even a cut just before the final flag byte, after all strings and sizes were readable,
        // must leave the old text and size. Loading therefore may not change the value until the
        // whole record has been read.
        EXPECT_EQ(value.Text(), before.Text());
        EXPECT_EQ(value.size, before.size);
    }
    EXPECT_THROW(Load(Record(segments, 0x20, 1, 2, 3, 1, 2)), FileException); // newer record version

    // A string that claims more units than the data hold is refused before anything is allocated.
    Bytes huge;
    // The record version, then the first string's leading 1, then its count: 2 to the power of 62
    // units, which at two bytes each would need 2 to the power of 63 bytes.
    AppendInt64(huge, 1);
    AppendInt64(huge, 1);
    AppendInt64(huge, uint64_t{1} << 62);
    EXPECT_THROW(Load(huge), FileException);
}
