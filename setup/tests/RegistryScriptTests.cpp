// The registry script engine over test hives: each failure's error line and the run's result, the
// roots of both modes, token replacement, and setup's own scripts found again by the class look-ups.
#include "setup/RegistryScript.h"

#include "platform/Utf.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Guid.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "setup/EmbeddedFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using ondrix::platform::RegistryStore;
using ondrix::platform::Utf16ToUtf8;
using ondrix::setup::RegistryScriptEngine;
using ondrix::setup::RegistryScriptRun;

namespace {

// The span points into the string's own memory and copies nothing, so the text has to outlive it.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Script(const std::string& body) {
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Include>\n" + body + "\n</Include>\n";
}

// What one run leaves behind: the engine's result and the full text of both streams, so that tests
// can compare whole outputs and notice an extra line as well as a missing one.
struct RunOutput {
    HRESULT result;
    std::string out;
    std::string err;
};

// Runs the engine once over the scripts in the order given, with string streams in place of the
// console. It writes to whichever store is current, so the caller chooses that with RegistryStore
// beforehand and reads the written values back with Value afterwards.
RunOutput RunScripts(const std::vector<std::string>& scripts, bool perUser = false,
                     const std::u16string& folder = u"/opt/konfa/") {
    std::ostringstream out;
    std::ostringstream err;
    RegistryScriptRun run{perUser, folder, &out, &err};
    std::vector<std::span<const uint8_t>> spans;
    // The loop variable has to be a reference: each span points into the string it was made from,
    // and a copy would be gone before the engine reads it.
    for (const auto& script : scripts) {
        spans.push_back(Bytes(script));
    }
    HRESULT result = RegistryScriptEngine(run).ProcessRegistryScript(spans);
    return {result, out.str(), err.str()};
}

// The value as text ("sz:..." or "dword:N"), or "missing".
std::string Value(HKEY root, const std::u16string& key, const std::u16string& name) {
    // A key that cannot be opened and a value that is not there both end as "missing", so the
    // answer alone does not tell which of the two it was.
    HKEY handle = nullptr;
    if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return "missing";
    }
    DWORD type = 0;
    DWORD size = 0;
    std::string text = "missing";
    // The first query passes no buffer and only learns the size; the second fetches the data into
    // a buffer of exactly that size.
    if (RegQueryValueEx(handle, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<uint8_t> data(size);
        RegQueryValueEx(handle, name.c_str(), nullptr, &type, data.data(), &size);
        if (type == REG_SZ) {
            std::u16string value(reinterpret_cast<const char16_t*>(data.data()), size / 2);
            // The stored size may count a terminating null, which is no part of the text: "ab"
            // kept as 6 bytes gives 3 units, and the last one is dropped.
            if (!value.empty() && value.back() == u'\0') {
                value.pop_back();
            }
            text = "sz:" + Utf16ToUtf8(value);
        } else if (type == REG_DWORD && size == 4) {
            // The bytes are stored lowest first. The top byte is widened to unsigned before its
            // shift, since a value of 0x80 or more would otherwise be shifted into the sign bit of
            // an int. For example FB FF FF FF becomes 4294967291.
            uint32_t number = data[0] | data[1] << 8 | data[2] << 16 | uint32_t{data[3]} << 24;
            text = "dword:" + std::to_string(number);
        } else {
            // A type no test expects, or a number that is not 4 bytes long, still gives a readable
            // text that makes the comparison fail with the type in its message.
            text = "type:" + std::to_string(type);
        }
    }
    RegCloseKey(handle);
    return text;
}

// Keeps the tests off real hives: each one starts on an in-memory store, and the file store is
// selected again afterwards for whatever runs later in the process.
class RegistryScript : public ::testing::Test {
protected:
    void SetUp() override { RegistryStore::UseInMemory(); }
    void TearDown() override { RegistryStore::UseFiles(); }
};

// Each row of the failure table: the error lines, the run's result, whether "Success!" is written, and
// that the elements around the failing one are still written.
struct FailureCase {
    const char* name;
    // Handed to one run in this order. An empty string stands for a script that is missing.
    std::vector<std::string> scripts;
    // Compared with the whole error stream, so the number and the order of the lines count too.
    std::string errorLines;
    HRESULT result;
    // A key of the machine hive that must exist afterwards ("" for none) and one that must not.
    std::u16string written;
    std::u16string notWritten;
};

TEST_F(RegistryScript, EveryFailureIsReportedAndDecidesTheResult) {
    // A sound element placed after the failing one, or in a second script. Whether its key exists
    // afterwards shows if the engine went on or stopped.
    const std::string good = R"(<RegistryKey Root="HKMU" Key="Software\Good"/>)";
    // A script that cannot be loaded stops the run, so the second script is not reached; a bad
    // element costs only itself. The first row cuts its script after 60 bytes: the body starts at
    // byte 52, so just "<Registr" is left of the element. In the last row two elements fail, and
    // the earlier E_UNEXPECTED stays the result although S_FALSE follows.
    const std::vector<FailureCase> cases = {
        {"unparsable script skips the rest",
         {Script("<RegistryKey Root=\"HKMU\" Key=\"Software\\First\"/>").substr(0, 60), Script(good)},
         "error: 0x80004005 Unable to load Registry script\n",
         E_FAIL,
         u"",
         u"Software\\Good"},
        {"missing script",
         {std::string(), Script(good)},
         "error: 0x800710dc Unable to load Registry script\n",
         ondrix::setup::kScriptMissing,
         u"",
         u"Software\\Good"},
        {"top-level key without Key",
         {Script("<RegistryKey Root=\"HKMU\"/>" + good)},
         "error: 0x00000001 Can't select node\n",
         S_FALSE,
         u"Software\\Good",
         u""},
        {"nested key without Key",
         {Script(
             R"(<RegistryKey Root="HKMU" Key="Software\Outer"><RegistryKey/><RegistryKey Key="Inner"/></RegistryKey>)")},
         "error: 0x00000001 Can't select node\n",
         S_FALSE,
         u"Software\\Outer\\Inner",
         u""},
        {"no root at top level",
         {Script(R"(<RegistryKey Key="Software\NoRoot"/>)" + good)},
         "error: 0x8000ffff Unexpected Registry root key: \n",
         E_UNEXPECTED,
         u"Software\\Good",
         u"Software\\NoRoot"},
        {"unexpected root",
         {Script(R"(<RegistryKey Root="HKLM" Key="Software\Wrong"/>)" + good)},
         "error: 0x8000ffff Unexpected Registry root key: HKLM\n",
         E_UNEXPECTED,
         u"Software\\Good",
         u"Software\\Wrong"},
        {"root compared with case",
         {Script(R"(<RegistryKey Root="hkmu" Key="Software\Lower"/>)" + good)},
         "error: 0x8000ffff Unexpected Registry root key: hkmu\n",
         E_UNEXPECTED,
         u"Software\\Good",
         u"Software\\Lower"},
        {"unexpected type",
         {Script(
             R"(<RegistryKey Root="HKMU" Key="Software\Typed"><RegistryValue Name="A" Value="1" Type="dword"/><RegistryValue Name="B" Value="2" Type="integer"/></RegistryKey>)")},
         "error: 0x8000ffff Unexpected value type: dword\n",
         E_UNEXPECTED,
         u"Software\\Typed",
         u""},
        {"first failure wins",
         {Script(R"(<RegistryKey Root="X" Key="A"/><RegistryKey Root="HKMU"/>)" + good)},
         "error: 0x8000ffff Unexpected Registry root key: X\nerror: 0x00000001 Can't select node\n",
         E_UNEXPECTED,
         u"Software\\Good",
         u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row on an empty store. The rows share key names, and a Software\Good left by
        // one row would let a later row pass without writing it.
        RegistryStore::UseInMemory();
        RunOutput output = RunScripts(c.scripts);
        EXPECT_EQ(output.err, c.errorLines);
        EXPECT_EQ(output.result, c.result);
        // The heading comes before any script is loaded, so it is there even when the first one
        // fails. The exact comparison also proves that "Success!" is missing, including for
        // S_FALSE, which is not an error code by its sign.
        EXPECT_EQ(output.out, "Registering COM Objects and Interfaces...\n");
        if (!c.written.empty()) {
            // A key element without an unnamed value leaves an empty one behind, so "sz:" shows
            // that the key was made, while an absent key would read as "missing".
            EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, c.written, u""), "sz:");
        }
        if (!c.notWritten.empty()) {
            EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, c.notWritten, u""), "missing");
        }
        if (std::string(c.name) == "unexpected type") {
            // The value after the one of the unexpected type is written all the same.
            EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, u"Software\\Typed", u"B"), "dword:2");
            EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, u"Software\\Typed", u"A"), "missing");
        }
    }
}

TEST_F(RegistryScript, AValueTheHiveRefusesIsReportedWithRootHandleAndPath) {
    // A machine hive whose folder is a plain file can be neither read nor written.
    konfa::testing::TempDir folder;
    // A plain file where the hive's path needs a folder makes the write fail for root as well,
    // which mere permissions would not.
    folder.Write("file", "x");
    ::setenv("KONFA_MACHINE_HIVE", (folder / "file" / "machine.reg").c_str(), 1);
    ::setenv("KONFA_USER_HIVE", (folder / "user.reg").c_str(), 1);
    // Replaces the fixture's in-memory store. The variables are set before this, so the file store
    // works with the paths in the temporary folder.
    RegistryStore::UseFiles();
    RunOutput output = RunScripts({Script(
        R"(<RegistryKey Root="HKCR" Key="Refused"><RegistryValue Name="N" Value="[TARGETDIR]v"/></RegistryKey>
<RegistryValue Root="HKMU" Key="Software\K" Name="D" Value="12" Type="integer"/>)")});
    ::unsetenv("KONFA_MACHINE_HIVE");
    ::unsetenv("KONFA_USER_HIVE");
    // HKCR and HKMU appear as the script spells them, followed by the handle they stand for, here
    // the machine root for both. The first line has neither name nor text after the path because
    // the key's own empty value already failed; the value N below it gets no line of its own. The
    // second element is still tried.
    EXPECT_EQ(output.err,
              "error: 0x80004005 Can't set REG_SZ HKCR(0x0000000080000002)\\Software\\Classes\\Refused\\=\n"
              "error: 0x80004005 Can't set REG_DWORD HKMU(0x0000000080000002)\\Software\\K\\D=12\n");
    EXPECT_EQ(output.result, E_FAIL);
    EXPECT_EQ(output.out, "Registering COM Objects and Interfaces...\n");
}

TEST_F(RegistryScript, SuccessOnlyWhenNothingFailed) {
    RunOutput output = RunScripts({Script(R"(<RegistryKey Root="HKMU" Key="Software\A"/>)")});
    EXPECT_EQ(output.result, S_OK);
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(output.out, "Registering COM Objects and Interfaces...\nSuccess!\n");
}

TEST_F(RegistryScript, KeysValuesAndTypesLandWhereTheScriptSays) {
    // One script holds the accepted forms side by side: HKCR and HKMU roots, nested keys that
    // continue the outer path, values with and without a name, numbers, tokens, a foreign element
    // and a comment. The default folder of RunScripts, /opt/konfa/, takes the place of
    // [TARGETDIR].
    RunOutput output = RunScripts({Script(R"(
<RegistryKey Root="HKCR" Key="Konfa.Test" ForceCreateOnInstall="yes"/>
<RegistryKey Root="HKCR" Key="CLSID\{1}">
  <RegistryValue Value="Described"/>
  <RegistryKey Key="Programmable" ForceCreateOnInstall="yes"/>
  <RegistryKey Key="LocalServer32"><RegistryValue Value="[TARGETDIR]konfa"/></RegistryKey>
  <RegistryKey Key="ddeexec"><RegistryValue Value='[\[]open("%1")[\]]'/></RegistryKey>
</RegistryKey>
<RegistryKey Root="HKMU" Key="SOFTWARE\Ondrix\Konfa\7.0">
  <RegistryValue Name="SnapshotIntervalMins" Value="120" Type="integer"/>
  <RegistryValue Name="Letters" Value="abc" Type="integer"/>
  <RegistryValue Name="Negative" Value="  -5x" Type="integer"/>
  <RegistryValue Name="Huge" Value="99999999999" Type="integer"/>
  <RegistryValue Name="Sub\Split" Value="s"/>
  <RegistryValue Name="Quoted" Value="a&amp;quot;b&quot;c"/>
  <Other><RegistryKey Key="Ignored"/></Other>
  <!-- a comment -->
</RegistryKey>)")});
    ASSERT_EQ(output.err, "");
    EXPECT_EQ(output.result, S_OK);
    HKEY m = HKEY_LOCAL_MACHINE;
    EXPECT_EQ(Value(m, u"Software\\Classes\\Konfa.Test", u""), "sz:");
    EXPECT_EQ(Value(m, u"Software\\Classes\\CLSID\\{1}", u""), "sz:Described");
    EXPECT_EQ(Value(m, u"Software\\Classes\\CLSID\\{1}\\Programmable", u""), "sz:");
    EXPECT_EQ(Value(m, u"Software\\Classes\\CLSID\\{1}\\LocalServer32", u""), "sz:/opt/konfa/konfa");
    // [\[] and [\]] are the escapes for plain brackets, so the text that ends up in the hive is an
    // ordinary bracketed command.
    EXPECT_EQ(Value(m, u"Software\\Classes\\CLSID\\{1}\\ddeexec", u""), "sz:[open(\"%1\")]");
    const std::u16string settings = u"SOFTWARE\\Ondrix\\Konfa\\7.0";
    EXPECT_EQ(Value(m, settings, u"SnapshotIntervalMins"), "dword:120");
    // Integers are read from the front as far as digits go, and a text without digits counts as 0.
    EXPECT_EQ(Value(m, settings, u"Letters"), "dword:0");
    // Leading blanks are skipped and reading stops at the "x". The remaining -5 is stored as its
    // 32-bit pattern, 4294967296 - 5 = 4294967291.
    EXPECT_EQ(Value(m, settings, u"Negative"), "dword:4294967291");
    // A number too large for a signed 32-bit integer is held at the largest one, 2147483647, and
    // does not wrap round.
    EXPECT_EQ(Value(m, settings, u"Huge"), "dword:2147483647");
    // A backslash in Name divides it: the part before it continues the key's path and the last
    // part is the value's name.
    EXPECT_EQ(Value(m, settings + u"\\Sub", u"Split"), "sz:s");
    // Two steps undo the quotes. The XML parser turns &quot; into a quote and &amp;quot; into the
    // text &quot;, and the token replacement then turns that text into a quote as well.
    EXPECT_EQ(Value(m, settings, u"Quoted"), "sz:a\"b\"c");
    // Elements of another name are passed over together with what is inside them, and they count
    // as no error.
    EXPECT_EQ(Value(m, settings + u"\\Ignored", u""), "missing");
    // Nothing reached the user's hive.
    EXPECT_EQ(Value(HKEY_CURRENT_USER, u"Software\\Classes\\Konfa.Test", u""), "missing");
}

// The same two root names as in a machine-wide run lead to the current user's hive here. The
// checks on the machine hive make sure that nothing is written to both.
TEST_F(RegistryScript, PerUserRunWritesBelowTheUsersRoot) {
    RunOutput output = RunScripts(
        {Script(
            R"(<RegistryKey Root="HKCR" Key=".cmp7"><RegistryValue Value="Konfa.Comparison.7"/></RegistryKey>
<RegistryKey Root="HKMU" Key="SOFTWARE\Ondrix"><RegistryValue Name="V" Value="1" Type="integer"/></RegistryKey>)")},
        true);
    ASSERT_EQ(output.result, S_OK);
    EXPECT_EQ(Value(HKEY_CURRENT_USER, u"Software\\Classes\\.cmp7", u""), "sz:Konfa.Comparison.7");
    EXPECT_EQ(Value(HKEY_CURRENT_USER, u"SOFTWARE\\Ondrix", u"V"), "dword:1");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.cmp7", u""), "missing");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Ondrix", u"V"), "missing");
}

// The replacement needs neither a store nor a run, so this test does without the fixture.
TEST(RegistryScriptTokens, ReplacedTextIsNeverReplacedAgain) {
    struct Case {
        std::u16string folder;
        std::u16string value;
        std::u16string expected;
    };
    // The folder's own text may look like a token, as in the third and fourth rows. It has to come
    // out unchanged, which holds only if the value is gone through once and not once per token. An
    // unclosed "[TARGETDIR" is ordinary text.
    const std::vector<Case> cases = {
        {u"/opt/k/", u"[TARGETDIR]konfa", u"/opt/k/konfa"},
        {u"/opt/k/", u"[APPLICATIONFOLDER]", u"/opt/k/"},
        {u"/opt/[APPLICATIONFOLDER]/", u"[TARGETDIR]x", u"/opt/[APPLICATIONFOLDER]/x"},
        {u"/opt/&quot;[\\[]/", u"\"[TARGETDIR]\"", u"\"/opt/&quot;[\\[]/\""},
        {u"/d/", u"[\\[]open[\\]]", u"[open]"},
        {u"/d/", u"&quot;&quot;", u"\"\""},
        {u"/d/", u"[TARGETDIR", u"[TARGETDIR"},
        {u"/d/", u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegistryScriptEngine::SubstituteTokens(c.value, c.folder), c.expected)
            << Utf16ToUtf8(c.value);
    }
}

// setup's own scripts, for all users and for one, and the class look-ups of konfa and of the in-process
// library reading them back.
TEST_F(RegistryScript, BuiltInScriptsRegisterWhatTheLookUpsRead) {
    // The space in the folder name shows whether paths are taken over whole.
    const std::string folder = "/opt/ondrix konfa/";
    for (bool perUser : {false, true}) {
        SCOPED_TRACE(perUser ? "per user" : "all users");
        // The second pass needs an empty store, because it checks that the machine hive lacks what
        // the first pass wrote there.
        RegistryStore::UseInMemory();
        std::ostringstream out;
        std::ostringstream err;
        RegistryScriptRun run{perUser, ondrix::platform::Utf8ToUtf16(folder), &out, &err};
        std::vector<std::span<const uint8_t>> scripts;
        for (const auto& file : ondrix::setup::RegistryScriptFiles()) {
            scripts.push_back(file.bytes);
        }
        ASSERT_EQ(scripts.size(), 2u);
        EXPECT_EQ(RegistryScriptEngine(run).ProcessRegistryScript(scripts), S_OK);
        EXPECT_EQ(err.str(), "");
        EXPECT_EQ(out.str(), "Registering COM Objects and Interfaces...\nSuccess!\n");

        // The hive the run must fill and the one it must leave alone; they change places between
        // the passes.
        HKEY root = perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        HKEY other = perUser ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        EXPECT_EQ(Value(root, u"SOFTWARE\\Ondrix\\Konfa\\7.0", u"SnapshotIntervalMins"), "dword:120");
        EXPECT_EQ(Value(other, u"SOFTWARE\\Ondrix\\Konfa\\7.0", u"SnapshotIntervalMins"), "missing");
        EXPECT_EQ(Value(root, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\konfa.exe", u""),
                  "sz:" + folder + "konfa");
        const std::u16string classes = u"Software\\Classes\\";
        struct Extension {
            std::u16string name;
            std::string progId;
            std::string contentType;
        };
        // Several extensions share one ProgID and content type, the short and the long form of a
        // name being registered alike.
        for (const auto& e : std::vector<Extension>{
                 {u".cmp7", "Konfa.Comparison.7", "application/konfa.comparison7"},
                 {u".Comparison7", "Konfa.Comparison.7", "application/konfa.comparison7"},
                 {u".kop7", "Konfa.Options.7", "application/konfa.options7"},
                 {u".KonfaOptions7", "Konfa.Options.7", "application/konfa.options7"},
                 {u".lobrekcomparison", "Konfa.Lobrek.7", "application/x-ondrix-lobrek-comparison"}}) {
            EXPECT_EQ(Value(root, classes + e.name, u""), "sz:" + e.progId);
            EXPECT_EQ(Value(root, classes + e.name, u"Content Type"), "sz:" + e.contentType);
        }
        EXPECT_EQ(Value(root, classes + u"Konfa.Comparison.7\\shell\\open\\ddeexec", u""),
                  "sz:[open(\"%1\")]");
        // The path stands in quotes, which keeps its space apart from the icon number after the
        // comma.
        EXPECT_EQ(Value(root, classes + u"Konfa.Comparison.7\\DefaultIcon", u""),
                  "sz:\"" + folder + "konfa\",-13");
        const std::u16string application = u"CLSID\\{ee3b5378-0a74-4d45-8ccd-dcc85a232dd7}";
        EXPECT_EQ(Value(root, classes + u"Konfa70.Application\\CLSID", u""),
                  "sz:{ee3b5378-0a74-4d45-8ccd-dcc85a232dd7}");
        EXPECT_EQ(Value(root, classes + application + u"\\LocalServer32", u""), "sz:" + folder + "konfa");
        EXPECT_EQ(Value(root, classes + application + u"\\Programmable", u""), "sz:");
        EXPECT_EQ(Value(root,
                        classes + u"Interface\\{56d93470-0b85-43cb-9908-1d24bf791cda}\\ProxyStubClsid32",
                        u""),
                  "sz:{00020420-0000-0000-C000-000000000046}");
        EXPECT_EQ(
            Value(root, classes + u"Interface\\{ba23eed4-a20a-4907-b605-d2d4b580747c}\\TypeLib", u"Version"),
            "sz:1.0");
        EXPECT_EQ(Value(root,
                        classes + u"AllFilesystemObjects\\shellex\\ContextMenuHandlers\\"
                                  u"{802223a0-87c3-415a-8384-801e9d20545f}",
                        u""),
                  "sz:");
        EXPECT_EQ(Value(other, classes + application, u""), "missing");

        // konfa's file-system registry: ProgID to class to module.
        CLSID local{};
        // These look-ups are not told which hive to use. As each pass fills only one hive, they
        // have to find the classes in the machine hive the first time and in the user's hive the
        // second time.
        ASSERT_EQ(CLSIDFromProgID(u"Konfa7.Win32VFS.1", &local), S_OK);
        constexpr CLSID kLocal = ondrix::platform::GuidLiteral("c288c4b2-e4b9-42a7-94b6-8eaf37db96db");
        EXPECT_TRUE(local == kLocal);
        std::string module;
        ASSERT_EQ(ondrix::platform::GetInprocServerPath(local, module), S_OK);
        EXPECT_EQ(module, folder + "fsprovider.so");
        CLSID git{};
        ASSERT_EQ(CLSIDFromProgID(u"Konfa7.GITFS", &git), S_OK);
        // Another class served by the same module, this time found through a ProgID without a
        // version number.
        ASSERT_EQ(ondrix::platform::GetInprocServerPath(git, module), S_OK);
        EXPECT_EQ(module, folder + "fsprovider.so");
        // The in-process library's classes.
        for (const char16_t* text :
             {u"{f701630e-fada-4f88-b6c0-2eeb06172060}", u"{25d05d59-da02-4261-92fa-e6adba33ab75}",
              u"{6182bac9-ddfb-4b22-9d33-e051a08edc9d}", u"{754a5c7f-239d-40ef-9e7a-2133d28981bf}",
              u"{bd17e190-5280-44e1-bfc0-8d5b4c1f41d3}"}) {
            // These classes are looked up by class id alone. A text that does not parse ends the
            // test here, before an empty id could be looked up.
            CLSID clsid{};
            ASSERT_TRUE(ondrix::platform::GuidFromString(text, clsid));
            ASSERT_EQ(ondrix::platform::GetInprocServerPath(clsid, module), S_OK);
            EXPECT_EQ(module, folder + "libkonfaip.so");
        }
    }
}

} // namespace
