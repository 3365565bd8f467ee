// The plug-in's helpers: file times, trimming, revision suffixes, path parts and attributes from modes.
#include "platform/Utf.h"
#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/misc/Helpers.h"
#include "plugins/fsprovider/tests/FakeHost.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace ondrix::fsprovider;
using ondrix::fsprovider::testing::FakeHost;
using ondrix::fsprovider::testing::TakeErrorDescription;
using ondrix::platform::ComPtr;

namespace {

uint64_t Ticks(FILETIME t) {
    return TicksFromFileTime(t);
}

TEST(PluginHelpers, UnixTimesBecomeFileTimes) {
    EXPECT_EQ(Ticks(UnixTimeToFileTime(0)), 116444736000000000ull);
    EXPECT_EQ(Ticks(UnixTimeToFileTime(100)), 116444736000000000ull + 1000000000ull);
    EXPECT_EQ(Ticks(UnixTimeToFileTime(-1)), 116444736000000000ull - 10000000ull);
    EXPECT_EQ(Ticks(UnixTimeTextToFileTime(u"100.75")), Ticks(UnixTimeToFileTime(100)));
    EXPECT_EQ(Ticks(UnixTimeTextToFileTime(u"")), Ticks(UnixTimeToFileTime(0)));
    EXPECT_EQ(Ticks(UnixTimeTextToFileTime(u"  -5x")), Ticks(UnixTimeToFileTime(-5)));
    EXPECT_EQ(Ticks(UnixTimeTextToFileTime(u"99999999999")), Ticks(UnixTimeToFileTime(INT32_MAX)));
    // 2001-09-09 01:46:40.5 UTC, checked against the calendar: 12622780800 s after 1601.
    EXPECT_EQ(TicksFromUnixTime(1000000000, 500000000),
              (11644473600ull + 1000000000ull) * 10000000ull + 5000000ull);
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    UnixTimeFromTicks(TicksFromUnixTime(1234567890, 123456700), seconds, nanoseconds);
    EXPECT_EQ(seconds, 1234567890);
    EXPECT_EQ(nanoseconds, 123456700u);
}

TEST(PluginHelpers, Trimming) {
    EXPECT_EQ(TrimSpacesAndLineBreaks(u" \t\r\nabc \n"), u"abc");
    EXPECT_EQ(TrimSpacesAndLineBreaks(u" \r\n\t"), u"");
    // A vertical tab and a no-break space are kept by the first and removed by the second.
    EXPECT_EQ(TrimSpacesAndLineBreaks(u"\vx\u00a0"), u"\vx\u00a0");
    EXPECT_EQ(TrimWhitespace(u"\v x\u00a0\f"), u"x");
    EXPECT_EQ(TrimWhitespace(u""), u"");
    EXPECT_EQ(TrimWhitespace(u"\u3000\u2003a b\u2029"), u"a b");
    EXPECT_EQ(TrimWhitespace(u"\u200bx"), u"\u200bx"); // a zero-width space is not white space
    EXPECT_EQ(ToWString(nullptr), u"");
    EXPECT_EQ(ToWString(u"a"), u"a");
}

TEST(PluginHelpers, RevisionSuffixesAndSlashes) {
    EXPECT_EQ(RemoveRevisionSuffix(u"a#b#c"), u"a#b");
    EXPECT_EQ(RemoveRevisionSuffix(u"abc"), u"abc");
    EXPECT_EQ(WithTrailingSlash(u""), u"/");
    EXPECT_EQ(WithTrailingSlash(u"a"), u"a/");
    EXPECT_EQ(WithTrailingSlash(u"a/"), u"a/");
}

TEST(PluginHelpers, LocalPathParts) {
    struct Case {
        std::u16string path;
        size_t prefix;
        std::u16string parent, leaf;
    } cases[] = {
        {u"/dir/file", 5, u"/dir", u"file"},
        {u"/file", 1, u"/", u"file"},
        {u"/dir//file", 6, u"/dir", u"file"},
        {u"/dir/sub/", 9, u"/dir/sub", u"sub/"},
        {u"file", 0, u"", u"file"},
        {u"/", 1, u"/", u"/"},
        {u"", 0, u"", u""},
        // Backslashes and colons are ordinary characters of a name.
        {u"/dir/a\\b:c", 5, u"/dir", u"a\\b:c"},
        {u"C:\\dir\\file", 0, u"", u"C:\\dir\\file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(PathPrefixLength(c.path), c.prefix);
        EXPECT_EQ(GetParentPath(c.path), c.parent);
        EXPECT_EQ(GetPathLeafName(c.path), c.leaf);
    }
    EXPECT_TRUE(IsRootPath(u"/"));
    EXPECT_FALSE(IsRootPath(u"//"));
    EXPECT_FALSE(IsRootPath(u""));
    std::u16string path = u"/a";
    AppendSeparatorIfNeeded(path);
    EXPECT_EQ(path, u"/a/");
    AppendSeparatorIfNeeded(path);
    EXPECT_EQ(path, u"/a/");
    std::u16string empty;
    AppendSeparatorIfNeeded(empty);
    EXPECT_EQ(empty, u"");
}

TEST(PluginHelpers, StreamPathsSplitAtTheLastColonOfTheLastName) {
    struct Case {
        std::u16string path;
        bool splits;
        std::u16string file, stream;
    } cases[] = {
        {u"/dir/file.txt:notes", true, u"/dir/file.txt", u"notes"},
        {u"/dir/a:b:c", true, u"/dir/a:b", u"c"},
        {u"file:s", true, u"file", u"s"},
        {u"/dir/file.txt", false, u"", u""},
        {u"/dir:x/file", false, u"", u""},  // the colon is in a folder's name
        {u"/dir/:stream", false, u"", u""}, // no file name before the colon
        {u":stream", false, u"", u""},
        {u"/dir/file:", false, u"", u""}, // no stream name
    };
    for (const auto& c : cases) {
        std::u16string file = u"unchanged", stream = u"unchanged";
        EXPECT_EQ(SplitStreamPath(c.path, file, stream), c.splits)
            << std::string(c.path.begin(), c.path.end());
        EXPECT_EQ(file, c.splits ? c.file : u"unchanged");
        EXPECT_EQ(stream, c.splits ? c.stream : u"unchanged");
    }
}

TEST(PluginHelpers, AttributesFromModes) {
    EXPECT_EQ(AttributesFromMode(S_IFREG | 0644, false, u"a"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(AttributesFromMode(S_IFREG | 0444, false, u"a"), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(AttributesFromMode(S_IFDIR | 0555, false, u"d"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(AttributesFromMode(S_IFREG | 0644, false, u".hidden"), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(AttributesFromMode(S_IFDIR | 0755, true, u"link"),
              FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(AttributesFromMode(S_IFIFO | 0644, false, u"fifo"), FILE_ATTRIBUTE_SYSTEM);
}

TEST(PluginHelpers, FillFindDataReadsTheItem) {
    konfa::testing::TempDir dir;
    auto file = dir.Write("f.txt", "12345");
    std::u16string path = ondrix::platform::Utf8ToUtf16(file.string());
    FindData data;
    ASSERT_TRUE(FillFindData(path, data));
    EXPECT_EQ(data.name, u"f.txt");
    EXPECT_EQ(data.size, 5u);
    EXPECT_EQ(data.attributes, FILE_ATTRIBUTE_NORMAL);
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(data.lastWriteTime, TicksFromUnixTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    int error = 0;
    EXPECT_FALSE(FillFindData(path + u"-missing", data, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(data.attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(data.name, u"f.txt-missing");
}

TEST(PluginHelpers, CreateFolderHierarchy) {
    konfa::testing::TempDir dir;
    std::u16string root = ondrix::platform::Utf8ToUtf16(dir.Path().string());
    EXPECT_EQ(CreateFolderHierarchy(root + u"/a/b//c/"), S_OK);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_EQ(CreateFolderHierarchy(root + u"/a/b/c"), S_OK); // all there already
    EXPECT_EQ(CreateFolderHierarchy(u"/"), S_OK);

    dir.Write("a/file", "x");
    ::SetErrorInfo(0, nullptr);
    EXPECT_EQ(CreateFolderHierarchy(root + u"/a/file/d/e"), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    std::u16string text = TakeErrorDescription();
    EXPECT_NE(text.find(u"Unable to replace an existing file with a new folder \"" + root + u"/a/file\"."),
              std::u16string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "a/file/d"));
}

TEST(PluginHelpers, CredentialsComeFromTheUrlOrTheHost) {
    std::u16string user, password, server;
    ComPtr<FakeHost> host(new FakeHost);

    // A user with an empty password never asks the host.
    GetHostCredentials(host.Get(), u"me", u"", u"srv", stDefault, user, password, server);
    EXPECT_EQ(user, u"me");
    EXPECT_EQ(password, u"");
    EXPECT_EQ(host->getCredentialsCalls, 0);

    // "*" asks for the saved password with the URL's user as hint; the host's answer wins.
    host->savedUser = u"saved";
    host->savedPassword = u"pw";
    host->savedServer = u"srv2";
    GetHostCredentials(host.Get(), u"me", u"*", u"srv", stDefault, user, password, server);
    EXPECT_EQ(host->lastUserHint, u"me");
    EXPECT_EQ(host->lastServerHint, u"srv");
    EXPECT_EQ(user, u"saved");
    EXPECT_EQ(password, u"pw");
    EXPECT_EQ(server, u"srv2");

    // Nothing saved: one prompt, then access denied; for Perforce the URL's values instead.
    host->savedUser.clear();
    EXPECT_THROW(GetHostCredentials(host.Get(), u"", u"", u"srv", stDefault, user, password, server),
                 ComException);
    EXPECT_EQ(host->promptCalls, 1);
    try {
        GetHostCredentials(host.Get(), u"", u"", u"srv", stDefault, user, password, server);
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetHResult(), E_ACCESSDENIED);
    }
    EXPECT_EQ(host->promptCalls, 2);
    GetHostCredentials(host.Get(), u"p4user", u"*", u"p4srv", stPerforce, user, password, server);
    EXPECT_EQ(user, u"p4user");
    EXPECT_EQ(password, u"*");
    EXPECT_EQ(server, u"p4srv");
    EXPECT_THROW(GetHostCredentials(nullptr, u"", u"", u"srv", stDefault, user, password, server),
                 ComException);

    ReportCredentialsProblem(host.Get(), u"refused");
    ReportCredentialsProblem(nullptr, u"ignored");
    ASSERT_EQ(host->reportedProblems.size(), 1u);
    EXPECT_EQ(host->reportedProblems[0], u"refused");
}

TEST(Helpers, TrailingWhitespaceRevisionMarksAndClientTimes) {
    EXPECT_EQ(TrimTrailingWhitespace(u"  a b \t\r\n \n"), u"  a b");
    EXPECT_EQ(TrimTrailingWhitespace(u" \t\r\n"), u"");
    struct Mark {
        std::u16string text;
        int position;
    } marks[] = {
        {u"svn://me@h/r/a.c@5", 16}, {u"svn://me@h/r/a.c", -1}, {u"p4://u@h:1/d/a#3@x", 16},
        {u"trunk/a@2", 7},           {u"p4:////depot/a.c", -1}, {u"svn://me@h", -1},
    };
    for (const Mark& m : marks) {
        EXPECT_EQ(RevisionMarkPosition(m.text, u"@#"), m.position) << ondrix::platform::Utf16ToUtf8(m.text);
    }
    EXPECT_EQ(TicksFromFileTime(ClientUnixTimeToFileTime(u"4102444800")),
              (4102444800ull + 11644473600ull) * 10000000ull);
    EXPECT_EQ(TicksFromFileTime(ClientUnixTimeToFileTime(u"1600000000.25-7200")),
              (1600000000ull + 11644473600ull) * 10000000ull);
    EXPECT_EQ(TicksFromFileTime(ClientUnixTimeToFileTime(u"")), kFileTimeOfUnixEpoch);
}

} // namespace
