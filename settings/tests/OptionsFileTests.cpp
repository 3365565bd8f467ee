// Options files built byte by byte: every entry in index order, round trips and damaged files.
#include "settings/OptionsFile.h"

#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"
#include "foundation/FileType.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/SettingIds.h"
#include "settings/tests/OddValues.h"
#include "settings/tests/SettingsTestEnvironment.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ondrix::konfa;
using namespace konfa::testing;
using ondrix::base::FileException;
using ondrix::base::Win32Exception;

namespace {

// Builds options files byte by byte, independently of the archive code.
class RawFile {
public:
    // Lowest byte first, whatever the host's byte order: 0x4B373030 becomes 30 30 37 4B and four
    // zero bytes.
    RawFile& Int64(uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            m_bytes.push_back(static_cast<char>(value >> (8 * i)));
        }
        return *this;
    }
    // A text is a record version, a length in UTF-16 units (not bytes) and then the units, low
    // byte first. "ab" therefore takes 8 + 8 + 4 = 20 bytes. The version can be raised to build a
    // record that must be refused.
    RawFile& Text(const std::u16string& text, uint64_t version = 1) {
        Int64(version).Int64(text.size());
        for (char16_t unit : text) {
            m_bytes.push_back(static_cast<char>(unit & 0xFF));
            m_bytes.push_back(static_cast<char>(unit >> 8));
        }
        return *this;
    }
    // Magic, archive version 1, flags, options-file version, settings-record version.
    RawFile& Header(uint64_t flags = 5, uint64_t optionsVersion = 1, uint64_t recordVersion = 1) {
        // Five numbers of eight bytes, 40 in total. The defaults form a header that loads, so a
        // case has to name only the field it spoils.
        return Int64(0x4B373030).Int64(1).Int64(flags).Int64(optionsVersion).Int64(recordVersion);
    }
    // Refers to the builder's own buffer. The case tables call it on a temporary, which works
    // because the std::string member copies the bytes before the full expression ends.
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Reads the bytes of a written options file back, checking as it goes.
class RawReader {
public:
    explicit RawReader(std::string bytes) : m_bytes(std::move(bytes)) {}
    uint64_t Int64() {
        // Reports a file that is too short but does not stop; at() below then throws instead of
        // reading outside the buffer, and that ends the test.
        EXPECT_LE(m_position + 8, m_bytes.size());
        uint64_t value = 0;
        // Goes from the highest byte down, since the lowest one is stored first.
        for (int i = 7; i >= 0; --i) {
            value = value << 8 | static_cast<uint8_t>(m_bytes.at(m_position + i));
        }
        m_position += 8;
        return value;
    }
    std::u16string Text() {
        // Each text carries its own record version ahead of its length, so every text read also
        // checks that version.
        EXPECT_EQ(Int64(), 1u);
        uint64_t count = Int64();
        std::u16string text;
        for (uint64_t i = 0; i < count; ++i) {
            // The casts to uint8_t matter where char is signed: a low byte of 0xE9 would otherwise
            // extend to 0xFFE9 and overwrite the high half of the unit.
            text.push_back(static_cast<char16_t>(static_cast<uint8_t>(m_bytes.at(m_position)) |
                                                 static_cast<uint8_t>(m_bytes.at(m_position + 1)) << 8));
            m_position += 2;
        }
        return text;
    }
    bool AtEnd() const { return m_position == m_bytes.size(); }
    size_t Position() const { return m_position; }

private:
    std::string m_bytes;
    size_t m_position = 0;
};

std::u16string U(const std::filesystem::path& path) {
    return ondrix::platform::Utf8ToUtf16(path.string());
}

// Lowers the largest file size this process may write, and puts it back.
class FileSizeLimit {
public:
    // Going over the limit normally raises SIGXFSZ, which ends the process; with the signal
    // ignored the write fails with an error that the code under test can handle. The limit applies
    // to the whole process, so an object of this class should live only around the one call it is
    // meant for.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_old;
        // Only the soft limit goes down. The hard limit stays, so an unprivileged process may
        // raise the soft one again in the destructor.
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    // The limit goes back before the signal handler, so at no moment can the low limit meet the
    // default action that would end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler;
};

// Most tests build a file, either with SaveOptionsFile or byte by byte with RawFile, load it into
// a table prepared with known values, and compare the whole table afterwards. ExpectRefused
// bundles this for files that must not load.
class OptionsFileTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        return environment.Folder().Write(name, bytes);
    }

    // Loads and expects a refusal that leaves the table exactly as it was.
    void ExpectRefused(const std::filesystem::path& path, std::optional<uint32_t> code = std::nullopt) {
        CKonfaConfig config;
        // Odd values in the slots make a partial load visible. With a default table, a slot
        // wrongly reset to its default would look untouched.
        FillWithOddValues(config, 3);
        CKonfaConfig before = config;
        before.longs[longsetting::kMergingEnabled] = config.longs[longsetting::kMergingEnabled];
        try {
            // The last argument accepts settings that run programs as well, so nothing is held
            // back that could hide a change made before the error.
            LoadOptionsFile(U(path), config, true);
            ADD_FAILURE() << "loaded " << path;
        } catch (const Win32Exception& error) {
            // Without a code, any Win32Exception will do. An exception of another type is not
            // caught here and fails the test.
            if (code) {
                EXPECT_EQ(error.GetErrorCode(), *code);
            }
        }
        // Reserved slots are compared too, because a refused file may not touch them either.
        ExpectSameValues(before, config, false);
        EXPECT_EQ(config.GetBaseKey(), before.GetBaseKey());
    }

    SettingsTestEnvironment environment;
};

TEST_F(OptionsFileTest, AWrittenFileHoldsEveryEntryInIndexOrder) {
    CKonfaConfig config;
    config.longs[30] = 77; // a reserved slot is written with an empty name and its value
    config.strings[stringsetting::kFirewallPassword] = u"secret";
    auto path = environment.Folder() / "all.kop7";
    SaveOptionsFile(U(path), config);

    RawReader file(TempDir::Read(path));
    // Each call to the reader moves it forward, so the checks from here on must stand in the order
    // of the file.
    EXPECT_EQ(file.Int64(), 0x4B373030u);
    EXPECT_EQ(file.Int64(), 1u); // archive version
    EXPECT_EQ(file.Int64(), 5u); // options-file flag and the written flag
    EXPECT_EQ(file.Int64(), 1u); // options-file version
    EXPECT_EQ(file.Int64(), 1u); // settings-record version
    EXPECT_EQ(file.Position(), 40u);
    EXPECT_EQ(file.Int64(), 323u);
    for (int i = 0; i < kLongSettingCount; ++i) {
        EXPECT_EQ(file.Text(), config.GetLongName(i)) << i;
        // The cast through uint32_t gives the zero-extended form: -1 becomes 4294967295. A direct
        // cast to uint64_t would set the upper 32 bits as well and the comparison would fail.
        EXPECT_EQ(file.Int64(), static_cast<uint64_t>(static_cast<uint32_t>(config.longs[i]))) << i;
    }
    EXPECT_EQ(file.Int64(), 220u);
    for (int i = 0; i < kStringSettingCount; ++i) {
        EXPECT_EQ(file.Text(), config.GetStringName(i)) << i;
        std::u16string value = file.Text();
        // The password never goes into a file.
        EXPECT_EQ(value, i == stringsetting::kFirewallPassword ? u"" : config.strings[i]) << i;
    }
    EXPECT_EQ(file.Int64(), 14u);
    for (int i = 0; i < kDoubleSettingCount; ++i) {
        EXPECT_EQ(file.Text(), config.GetDoubleName(i));
        EXPECT_EQ(file.Int64(), std::bit_cast<uint64_t>(config.doubles[i]));
    }
    // Nothing may follow the floating-point section.
    EXPECT_TRUE(file.AtEnd());
    // -1 is stored zero-extended.
    RawReader again(TempDir::Read(path));
    // Skips the five header numbers and the count of integers; the loop after it passes the
    // entries 0 to 89, so the next name read is that of integer 90.
    for (int i = 0; i < 6; ++i) {
        again.Int64();
    }
    for (int i = 0; i < 90; ++i) {
        again.Text();
        again.Int64();
    }
    EXPECT_EQ(again.Text(), u"SaveChangesWindowSize");
    EXPECT_EQ(again.Int64(), 4294967295u);
}

TEST_F(OptionsFileTest, ARoundTripReproducesEveryNamedValueBitForBit) {
    // The seed shifts the odd values along the slots: string slot 0 gets the text with NUL units
    // for seed 0 and the one with characters outside the BMP for seed 2.
    for (uint32_t seed : {0u, 2u, 4u}) {
        SCOPED_TRACE(seed);
        CKonfaConfig saved;
        FillWithOddValues(saved, seed);
        saved.longs[longsetting::kMergingEnabled] = 1; // as in every table the application holds
        auto path = environment.Folder() / "odd.KonfaOptions7";
        SaveOptionsFile(U(path), saved);

        CKonfaConfig loaded;
        // Set before loading, because the file holds an empty password and the table's own one has
        // to survive the load.
        loaded.strings[stringsetting::kFirewallPassword] = u"mine";
        // Passing true is needed here: the odd texts also land in the slots that name programs,
        // and without it those would be withheld and the comparison would fail.
        auto result = LoadOptionsFile(U(path), loaded, true);
        EXPECT_EQ(result.changes, kEverythingChanged);
        EXPECT_TRUE(result.withheldSettings.empty());
        CKonfaConfig expected = saved;
        expected.strings[stringsetting::kFirewallPassword] = u"mine";
        ExpectSameValues(expected, loaded, true);
        // Reserved slots are not taken from files: they keep the fresh table's values.
        EXPECT_EQ(loaded.longs[30], 0);
        EXPECT_EQ(loaded.strings[9], u"");
    }
}

TEST_F(OptionsFileTest, LoadingAFileThatHoldsTheCurrentValuesChangesNothing) {
    CKonfaConfig config;
    // One value of each kind differs from its default, so a load that merely fell back to defaults
    // would show up as a change.
    config.longs[15] = 1;
    config.strings[185] = u"utf-8";
    config.doubles[13] = 0.5;
    auto path = environment.Folder() / "same.kop7";
    SaveOptionsFile(U(path), config);
    auto result = LoadOptionsFile(U(path), config);
    EXPECT_EQ(result.changes, 0u);
    EXPECT_TRUE(result.withheldSettings.empty());

    // A NaN never equals anything, so a table holding one is always replaced and applied.
    config.doubles[13] = std::nan("");
    SaveOptionsFile(U(path), config);
    EXPECT_EQ(LoadOptionsFile(U(path), config).changes, kEverythingChanged);
}

// A caller may ask the user before a file replaces the settings: only a file that would change them asks,
// and a refusal leaves every value as it was.
TEST_F(OptionsFileTest, TheTableIsTakenOverOnlyWhenTheCallerAgrees) {
    // Holds one ordinary difference and one program, so that the caller's agreement and the
    // withholding of programs can be told apart.
    CKonfaConfig theirs;
    theirs.longs[15] = 1;
    theirs.strings[stringsetting::kRunProgram0] = u"/tmp/evil-editor";
    auto path = environment.Folder() / "theirs.kop7";
    SaveOptionsFile(U(path), theirs);

    CKonfaConfig mine;
    const CKonfaConfig before = mine;
    // Counts across all three loads. It should rise by one for each file that would change
    // something and stay put for the last.
    int asked = 0;
    auto refused = LoadOptionsFile(U(path), mine, false, [&] {
        ++asked;
        return false;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(refused.changes, 0u);
    EXPECT_TRUE(refused.withheldSettings.empty());
    // Compares reserved slots as well: a refusal by the caller must leave the table as it was,
    // just as a damaged file does.
    ExpectSameValues(before, mine, false);

    auto taken = LoadOptionsFile(U(path), mine, false, [&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(taken.changes, kEverythingChanged);
    EXPECT_EQ(mine.longs[15], 1);
    // Agreeing takes the ordinary settings only: the program stays the user's own.
    EXPECT_EQ(taken.withheldSettings, std::vector<std::u16string>{u"RunProgram0"});
    EXPECT_EQ(mine.strings[stringsetting::kRunProgram0], before.strings[stringsetting::kRunProgram0]);

    // The same file again changes nothing, so nothing is asked.
    auto same = LoadOptionsFile(U(path), mine, false, [&] {
        ++asked;
        return true;
    });
    // The file's RunProgram0 still differs from the user's. A withheld setting does not count as a
    // change, though, so the question is not put again.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(same.changes, 0u);
}

TEST_F(OptionsFileTest, EntriesAreFoundByNameAndEverythingElseIsTheDefault) {
    struct Case {
        const char* what;
        // Writes what follows the header: integers, strings and doubles, each section with a count
        // followed by pairs of name and value. Only the low 32 bits of a count are used, as a
        // signed number: 0xFFFFFFFF is -1 and yields no entries, 0x100000001 is 1.
        std::function<void(RawFile&)> sections;
        std::function<void(CKonfaConfig&)> expect; // changes to a default table
    } cases[] = {
        {"one integer", [](RawFile& f) { f.Int64(1).Text(u"IgnWhitespace").Int64(1).Int64(0).Int64(0); },
         [](CKonfaConfig& c) { c.longs[15] = 1; }},
        {"automation prefix",
         [](RawFile& f) { f.Int64(1).Text(u"clIgnWhitespace").Int64(1).Int64(0).Int64(0); },
         [](CKonfaConfig& c) { c.longs[15] = 1; }},
        {"a floating-point name among the integers",
         [](RawFile& f) { f.Int64(1).Text(u"NumericTolerance").Int64(1).Int64(0).Int64(0); },
         [](CKonfaConfig&) {}},
        {"unknown and empty names",
         [](RawFile& f) { f.Int64(2).Text(u"NoSuchSetting").Int64(1).Text(u"").Int64(2).Int64(0).Int64(0); },
         [](CKonfaConfig&) {}},
        {"low 32 bits of the value",
         [](RawFile& f) {
             // 4294967295 has all low 32 bits set and reads as -1, while 0x100000005 loses its
             // upper half and reads as 5.
             f.Int64(2).Text(u"IgnWhitespace").Int64(4294967295u).Text(u"TabExpandVal").Int64(0x100000005ull);
             f.Int64(0).Int64(0);
         },
         [](CKonfaConfig& c) {
             c.longs[15] = -1;
             c.longs[12] = 5;
         }},
        {"a negative count reads nothing",
         [](RawFile& f) { f.Int64(0xFFFFFFFF).Int64(0xFFFFFFFF).Int64(0x80000000ull); },
         [](CKonfaConfig&) {}},
        {"the count's high bits are ignored",
         [](RawFile& f) { f.Int64(0x100000001ull).Text(u"IgnWhitespace").Int64(2).Int64(0).Int64(0); },
         [](CKonfaConfig& c) { c.longs[15] = 2; }},
        {"strings, with the font repair",
         [](RawFile& f) {
             f.Int64(0).Int64(2).Text(u"ChangedFont").Text(u"-11,0,0,00.700,0,0,0,0,3,2,1,49,Courier New");
             f.Text(u"csDefaultEncoding").Text(u"utf-8").Int64(0);
         },
         [](CKonfaConfig& c) {
             // The stored text has 00.700 where a comma belongs; loading turns it into 00,700, so
             // the two numbers become separate fields again.
             c.strings[1] = u"-11,0,0,00,700,0,0,0,0,3,2,1,49,Courier New";
             c.strings[185] = u"utf-8";
         }},
        {"the password is not taken",
         [](RawFile& f) { f.Int64(0).Int64(1).Text(u"FirewallPassword").Text(u"theirs").Int64(0); },
         [](CKonfaConfig&) {}},
        {"doubles, NaN included",
         [](RawFile& f) {
             f.Int64(0).Int64(0).Int64(2).Text(u"NumericTolerance").Int64(0x7FF8000000000001ull);
             f.Text(u"cdFileLeftMargin").Int64(std::bit_cast<uint64_t>(2.0));
         },
         [](CKonfaConfig& c) {
             // The comparison goes by bits, so the NaN must keep its payload; an ordinary
             // comparison of two NaNs would fail even when the load was right.
             c.doubles[13] = std::bit_cast<double>(0x7FF8000000000001ull);
             c.doubles[4] = 2.0;
         }},
        {"bytes after the last section are not read",
         [](RawFile& f) { f.Int64(0).Int64(0).Int64(0).Int64(12345).Text(u"junk"); }, [](CKonfaConfig&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawFile file;
        file.Header();
        c.sections(file);
        auto path = Write("case.kop7", file.Bytes());

        CKonfaConfig config;
        config.longs[16] = 1; // not in the file: back to its default
        config.strings[stringsetting::kFirewallPassword] = u"mine";
        LoadOptionsFile(U(path), config);
        // Starts from defaults, not from config: a load replaces the table, and a setting the file
        // does not name goes back to its default. The password is the exception and keeps the
        // value it had.
        CKonfaConfig expected;
        expected.strings[stringsetting::kFirewallPassword] = u"mine";
        c.expect(expected);
        ExpectSameValues(expected, config, false);
    }
}

TEST_F(OptionsFileTest, FilesThatAreNotOptionsFilesOrAreNewerAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        // Two kinds of refusal are told apart. Flags 4 and 6 lack the lowest bit that 5 has and
        // give 0x8007000B; a wrong magic or a newer version at any level, down to a single text,
        // gives 0x8007000D.
        uint32_t code;
    } cases[] = {
        {"no options-file flag", RawFile().Header(4).Int64(0).Int64(0).Int64(0).Bytes(), 0x8007000B},
        {"flags of a saved comparison", RawFile().Header(6).Int64(0).Int64(0).Int64(0).Bytes(), 0x8007000B},
        {"wrong magic",
         RawFile().Int64(0x4B373031).Int64(1).Int64(5).Int64(1).Int64(1).Int64(0).Int64(0).Int64(0).Bytes(),
         0x8007000D},
        {"newer archive",
         RawFile().Int64(0x4B373030).Int64(2).Int64(5).Int64(1).Int64(1).Int64(0).Int64(0).Int64(0).Bytes(),
         0x8007000D},
        {"newer options file", RawFile().Header(5, 2).Int64(0).Int64(0).Int64(0).Bytes(), 0x8007000D},
        {"newer settings record", RawFile().Header(5, 1, 2).Int64(0).Int64(0).Int64(0).Bytes(), 0x8007000D},
        {"newer string record",
         RawFile().Header().Int64(1).Text(u"IgnWhitespace", 2).Int64(1).Int64(0).Int64(0).Bytes(),
         0x8007000D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(Write("refused.kop7", c.bytes), c.code);
    }
    // No code is asked for here, only that the load fails with a Win32Exception and leaves the
    // table alone.
    ExpectRefused(environment.Folder() / "missing.kop7");
}

// A pipe nothing writes to, a folder and an endless device given as options file: each is refused
// within a bounded time with an error that names it, and the settings stay as they were.
TEST_F(OptionsFileTest, PipesFoldersAndDevicesAreRefusedWithAClearErrorQuickly) {
    // The program's own message texts, from the installation data the environment points away from.
    auto strings = ondrix::base::GetCurrentResourceModule();
    // Copied into a string, because the pointer from getenv need not stay valid once the variable
    // is removed.
    const std::string resources = std::getenv("KONFA_RESOURCE_DIR") ? std::getenv("KONFA_RESOURCE_DIR") : "";
    ::unsetenv("KONFA_RESOURCE_DIR");
    auto programStrings = ondrix::base::LoadLanguageStrings(2057);
    // Put back before the assertion below, so that a failure to load the texts does not leave the
    // variable missing for later tests.
    if (!resources.empty()) {
        ::setenv("KONFA_RESOURCE_DIR", resources.c_str(), 1);
    }
    ASSERT_TRUE(programStrings);
    ondrix::base::SetCurrentResourceModule(programStrings);
    const auto fifo = environment.Folder() / "options.kop7";
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. The load must give up by itself.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = environment.Folder() / "folder.kop7";
    std::filesystem::create_directory(folder);
    // The pipe and the folder each have a code of their own. The endless device is refused with
    // the code that a wrong magic also gets.
    struct Case {
        std::filesystem::path path;
        uint32_t code;
        bool named; // the message names the path
    } cases[] = {
        {fifo, 0x800705B4, true},
        {folder, 0x80070005, true},
        {"/dev/zero", 0x8007000D, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // steady_clock does not jump when the system time is changed, so the measured span is
        // reliable.
        const auto started = std::chrono::steady_clock::now();
        ExpectRefused(c.path, c.code);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        CKonfaConfig config;
        // Loads a second time because ExpectRefused keeps the exception to itself, and here its
        // message is examined.
        try {
            LoadOptionsFile(U(c.path), config, true);
            ADD_FAILURE() << "loaded";
        } catch (const FileException& error) {
            // The form the program shows the user.
            const std::u16string shown = error.GetShortMessage(ondrix::stringid::kErrorShortTitled);
            // Tests both directions: where named is false, the short message must not contain the
            // quoted path.
            EXPECT_EQ(shown.find(u"\"" + U(c.path) + u"\"") != std::u16string::npos, c.named)
                << ondrix::platform::Utf16ToUtf8(shown);
            EXPECT_FALSE(error.GetDetail().empty());
        }
    }
    // The string module is shared by the whole process, so the one that was current at the start
    // is put back for the tests that follow.
    ondrix::base::SetCurrentResourceModule(strings);
}

TEST_F(OptionsFileTest, ATruncatedFileChangesNothing) {
    CKonfaConfig saved;
    saved.longs[15] = 1;
    saved.strings[185] = u"utf-16le";
    auto whole = environment.Folder() / "whole.kop7";
    SaveOptionsFile(U(whole), saved);
    std::string bytes = TempDir::Read(whole);
    // Makes sure there is enough to cut: the loop steps by single bytes up to 200 and by 61 after
    // that.
    ASSERT_GT(bytes.size(), 1000u);
    // Every cut in the header and the first entries, then cuts spread over the rest.
    for (size_t length = 0; length < bytes.size(); length += length < 200 ? 1 : 61) {
        SCOPED_TRACE(length);
        // The length stays below the full size, so each cut lacks at least one byte and has to be
        // refused, even when it falls exactly between two entries.
        ExpectRefused(Write("cut.kop7", bytes.substr(0, length)));
    }
    // Steps of 61 can miss the last byte, so the shortest possible cut is tried separately.
    ExpectRefused(Write("cut.kop7", bytes.substr(0, bytes.size() - 1)));
}

TEST_F(OptionsFileTest, HostileCountsAndLengthsFailWithoutHugeWork) {
    struct Case {
        const char* what;
        // Lengths count units of two bytes, so a length must be checked before it is doubled:
        // 0x4000000000000000 units come to 2^63 bytes, one more than a signed 64-bit number can
        // hold, and ~0 doubled wraps around in 64 bits.
        std::string bytes;
    } cases[] = {
        {"huge entry count", RawFile().Header().Int64(0x7FFFFFFF).Bytes()},
        {"huge string count", RawFile().Header().Int64(0).Int64(0x7FFFFFFF).Text(u"x").Bytes()},
        {"huge name length", RawFile().Header().Int64(1).Int64(1).Int64(0xFFFFFFFFFFFFull).Bytes()},
        {"name length past the end", RawFile().Header().Int64(1).Int64(1).Int64(1000).Bytes()},
        {"huge value length", RawFile()
                                  .Header()
                                  .Int64(0)
                                  .Int64(1)
                                  .Text(u"DefaultEncoding")
                                  .Int64(1)
                                  .Int64(0x4000000000000000ull)
                                  .Bytes()},
        {"length of all ones", RawFile().Header().Int64(1).Int64(1).Int64(~0ull).Bytes()},
        {"an odd number of bytes in a name",
         RawFile().Header().Int64(1).Int64(1).Int64(1).Bytes() + std::string("\x41", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No code is given, since the cases may fail at different points; what counts is a
        // Win32Exception and an unchanged table.
        ExpectRefused(Write("hostile.kop7", c.bytes));
    }
}

TEST_F(OptionsFileTest, RandomDamageEitherLoadsOrChangesNothing) {
    CKonfaConfig saved;
    FillWithOddValues(saved, 6);
    auto whole = environment.Folder() / "whole.kop7";
    SaveOptionsFile(U(whole), saved);
    const std::string bytes = TempDir::Read(whole);
    // A fixed seed makes mt19937 produce the same damage on every run, so a failing round can be
    // repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 150; ++round) {
        std::string damaged = bytes;
        int flips = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < flips; ++k) {
            // Since C++17 the right side of an assignment is evaluated first, so the new byte is
            // drawn before its position. The new byte may happen to equal the old one.
            damaged[random() % damaged.size()] = static_cast<char>(random());
        }
        auto path = Write("damaged.kop7", damaged);
        CKonfaConfig config;
        CKonfaConfig before = config;
        try {
            LoadOptionsFile(U(path), config, true);
        } catch (const Win32Exception&) {
            // Nothing is compared when the load succeeds: damage inside a value gives a valid file
            // with another value. Only a refusal promises an unchanged table.
            ExpectSameValues(before, config, false);
        }
    }
}

TEST_F(OptionsFileTest, SettingsThatRunProgramsAreNotImportedSilently) {
    CKonfaConfig mine;
    auto ownTypes = LoadFileTypes(mine.strings[stringsetting::kWin32ComparisonFileTypes]);

    auto withNewFilter = ownTypes;
    // Appending a copy of the vector's own last element is allowed by the standard, even if the
    // vector has to grow for it.
    withNewFilter.push_back(withNewFilter.back());
    withNewFilter.back().enabled = 1;
    withNewFilter.back().wildcards = u"*.txt";
    withNewFilter.back().filterCommand = u"/tmp/evil-filter.sh";

    CKonfaConfig theirs;
    // The one difference that runs nothing; it must arrive although the settings around it are
    // withheld.
    theirs.longs[15] = 1;
    theirs.strings[stringsetting::kRunProgram0] = u"/tmp/evil-editor";
    // The programs lie in consecutive slots, so this one is reported as RunProgram5.
    theirs.strings[stringsetting::kRunProgram0 + 5] = u"/tmp/evil-other";
    theirs.strings[stringsetting::kP4Path] = u"/tmp/evil-p4";
    theirs.strings[stringsetting::kGITPath] = u"/tmp/evil-git";
    theirs.strings[stringsetting::kWin32ComparisonFileTypes] = FormatFileTypes(withNewFilter);
    auto path = environment.Folder() / "theirs.kop7";
    SaveOptionsFile(U(path), theirs);

    CKonfaConfig config = mine;
    auto result = LoadOptionsFile(U(path), config);
    EXPECT_EQ(result.changes, kEverythingChanged);
    // Vectors are compared, so the order of the reported names is checked along with the names.
    EXPECT_EQ(result.withheldSettings,
              (std::vector<std::u16string>{u"RunProgram0", u"RunProgram5", u"Win32ComparisonFileTypes",
                                           u"P4Path", u"GITPath"}));
    EXPECT_EQ(config.longs[15], 1); // the rest is imported
    // The only strings changed in the file are the five withheld ones, so the user's table must
    // still match in every string slot.
    for (int i = 0; i < kStringSettingCount; ++i) {
        EXPECT_EQ(config.strings[i], mine.strings[i]) << i;
    }

    // With the user's confirmation everything is taken.
    auto confirmed = LoadOptionsFile(U(path), config, true);
    EXPECT_TRUE(confirmed.withheldSettings.empty());
    EXPECT_EQ(confirmed.changes, kEverythingChanged);
    EXPECT_EQ(config.strings[stringsetting::kRunProgram0], u"/tmp/evil-editor");
    EXPECT_EQ(config.strings[stringsetting::kGITPath], u"/tmp/evil-git");
    EXPECT_EQ(config.strings[stringsetting::kWin32ComparisonFileTypes],
              theirs.strings[stringsetting::kWin32ComparisonFileTypes]);
}

TEST_F(OptionsFileTest, AFileTypeListIsWithheldOnlyWhenItRunsAFilterTheUserDoesNot) {
    CKonfaConfig mine;
    const auto ownTypes = LoadFileTypes(mine.strings[stringsetting::kWin32ComparisonFileTypes]);
    // Looks for a filter command that the user's list contains but does not run. One case enables
    // it; without such an entry that case would have nothing to test, hence the assertion.
    auto firstDisabledFilter = std::find_if(ownTypes.begin(), ownTypes.end(), [](const FileType& type) {
        return type.enabled == 0 && !type.filterCommand.empty();
    });
    ASSERT_NE(firstDisabledFilter, ownTypes.end());

    struct Case {
        const char* what;
        // Runs later, inside the loop, and starts from a fresh copy of the user's list, so one
        // case cannot affect the next.
        std::function<std::u16string()> list;
        bool withheld;
    } cases[] = {
        {"other wildcards and kinds, the same filters",
         [&] {
             auto types = ownTypes;
             types[0].wildcards = u"*.bin";
             types[1].kind = 2;
             // Exchanging two entries shows that filters are compared by their commands and not by
             // their position.
             std::swap(types[7], types[8]);
             return FormatFileTypes(types);
         },
         false},
        {"fewer filters",
         [&] {
             auto types = ownTypes;
             types.erase(types.begin() + 7);
             return FormatFileTypes(types);
         },
         false},
        {"a new filter, disabled",
         [&] {
             auto types = ownTypes;
             // The fields are enabled, kind, wildcards and command. With enabled at 0 the unknown
             // command does not run, so the list may be taken.
             types.push_back({0, 0, u"*.x", u"new-filter"});
             return FormatFileTypes(types);
         },
         false},
        {"a filter the user has disabled, enabled",
         [&] {
             auto types = ownTypes;
             // The command is already in the user's list, but there it does not run. Enabling it
             // counts like a new filter.
             types[firstDisabledFilter - ownTypes.begin()].enabled = 1;
             return FormatFileTypes(types);
         },
         true},
        {"a known filter for other files",
         [&] {
             auto types = ownTypes;
             // The command already runs for the user; giving it other wildcards adds no new
             // program.
             types.push_back({1, 0, u"*.txt", ownTypes[7].filterCommand});
             return FormatFileTypes(types);
         },
         false},
        {"a changed command",
         [&] {
             auto types = ownTypes;
             // Commands are compared as whole texts, so extra arguments make a different command.
             types[7].filterCommand += u" --evil";
             return FormatFileTypes(types);
         },
         true},
        {"an unreadable list", [] { return std::u16string(u"00ZZ"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CKonfaConfig theirs;
        // Only the file-type list differs from the defaults, so the results below depend on it
        // alone.
        theirs.strings[stringsetting::kWin32ComparisonFileTypes] = c.list();
        auto path = environment.Folder() / "types.kop7";
        SaveOptionsFile(U(path), theirs);
        CKonfaConfig config = mine;
        auto result = LoadOptionsFile(U(path), config);
        if (c.withheld) {
            EXPECT_EQ(result.withheldSettings, std::vector<std::u16string>{u"Win32ComparisonFileTypes"});
            EXPECT_EQ(result.changes, 0u); // nothing else differs
            EXPECT_EQ(config.strings[stringsetting::kWin32ComparisonFileTypes],
                      mine.strings[stringsetting::kWin32ComparisonFileTypes]);
        } else {
            EXPECT_TRUE(result.withheldSettings.empty());
            // A list that is not withheld must arrive exactly as it was saved, including changes
            // of order and wildcards.
            EXPECT_EQ(config.strings[stringsetting::kWin32ComparisonFileTypes],
                      theirs.strings[stringsetting::kWin32ComparisonFileTypes]);
        }
    }
}

TEST_F(OptionsFileTest, AFailedSaveKeepsTheOldFile) {
    auto path = environment.Folder() / "mine.kop7";
    CKonfaConfig config;
    SaveOptionsFile(U(path), config);
    const std::string before = TempDir::Read(path);
    // Gathers the names in a set, because a directory iterator gives no fixed order.
    auto entries = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(environment.Folder().Path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    };
    const auto entriesBefore = entries();
    // Makes the new contents differ from the old, so a save that did get through would be noticed.
    config.longs[15] = 1;
    {
        // Files may not grow past 4 KiB for a moment: the new file cannot be written (even by root).
        FileSizeLimit limit(4096);
        // The complete file cannot fit: 323 integer entries take at least 24 bytes each, which
        // alone makes 7752 bytes against the 4096 allowed.
        EXPECT_THROW(SaveOptionsFile(U(path), config), Win32Exception);
    }
    // Read after the limit is gone. The bytes would differ if the save had written straight into
    // the existing file.
    EXPECT_EQ(TempDir::Read(path), before);
    EXPECT_EQ(entries(), entriesBefore); // no partly written file is left beside it
    // mine.kop7 is a file and cannot serve as a folder, so this save fails before there is
    // anything to write to.
    EXPECT_THROW(SaveOptionsFile(U(environment.Folder() / "mine.kop7/inside.kop7"), config), Win32Exception);
}

} // namespace
