// The crash data file's layout, the module list read from a maps text and the registry value's name.
#include "platform/crash/CrashReport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ondrix::platform {
namespace {

// Checks the crash data file against byte offsets written out in the tests, along with the module
// parsing that feeds it and the name made from a file time. Modules come from ReadModuleList or
// are built by hand, BuildCrashDataFile turns them into bytes, and the small helpers pull numbers
// and paths back out of a record. The number helpers copy bytes in the machine's own order, so the
// expected values hold on a little-endian machine.
uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

uint64_t Read64(const std::vector<uint8_t>& bytes, size_t at) {
    uint64_t value = 0;
    memcpy(&value, bytes.data() + at, 8);
    return value;
}

std::string PathAt(const std::vector<uint8_t>& bytes, size_t record) {
    std::string path;
    // The path starts 104 bytes into a record as two-byte units and ends at a zero unit. Keeping
    // just the low byte of a unit is enough for the ASCII paths used here.
    for (size_t at = kCrashDataHeaderSize + record * kCrashModuleRecordSize + 104; bytes[at] | bytes[at + 1];
         at += 2)
        path += static_cast<char>(bytes[at]);
    return path;
}

TEST(CrashReport, ModulesAreTheFileMappingsSpanningFromFirstToLastInOrderOfFirstMapping) {
    // The third konfa mapping comes after those of libc, yet it must extend the first module to
    // 55d0c000a000 and not open a new one. Bracketed names, the nameless mapping and the malformed
    // last line must add no module.
    const std::string maps =
        "55d0c0000000-55d0c0002000 r--p 00000000 08:01 1234 /opt/konfa/bin/konfa\n"
        "55d0c0002000-55d0c0009000 r-xp 00002000 08:01 1234 /opt/konfa/bin/konfa\n"
        "55d0c1000000-55d0c1021000 rw-p 00000000 00:00 0 [heap]\n"
        "7f0000000000-7f0000028000 r--p 00000000 08:01 99 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
        "7f0000028000-7f00001bd000 r-xp 00028000 08:01 99 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
        "7f00001bd000-7f00001c0000 rw-p 00000000 00:00 0 \n"
        "55d0c0009000-55d0c000a000 rw-p 00009000 08:01 1234 /opt/konfa/bin/konfa\n"
        "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0 [stack]\n"
        "7f0000200000-7f0000201000 r--s 00000000 00:05 77 /dev/shm/a file with blanks\n"
        "not a mapping line\n";
    std::vector<CrashModule> modules = ReadModuleList(maps);
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_EQ(modules[0].path, "/opt/konfa/bin/konfa");
    EXPECT_EQ(modules[0].base, 0x55d0c0000000u);
    EXPECT_EQ(modules[0].end, 0x55d0c000a000u);
    EXPECT_EQ(modules[1].path, "/usr/lib/x86_64-linux-gnu/libc.so.6");
    // The nameless mapping that follows directly is not counted; with it the span would be
    // 0x1c0000.
    EXPECT_EQ(modules[1].end - modules[1].base, 0x1bd000u);
    EXPECT_EQ(modules[2].path, "/dev/shm/a file with blanks");
}

TEST(CrashReport, TheDataFileIsTheHeaderAndOneRecordPerModuleFirstThenTheRestReversed) {
    std::vector<CrashModule> modules = {{0x400000, 0x500000, "/bin/first", 1700000000},
                                        {0x7f0000000000, 0x7f0000100000, "/lib/second.so", 2},
                                        {0x7f0000200000, 0x7f0000208000, "/lib/third.so", 3}};
    const uint64_t time = 0x01DA0B0C0D0E0F10ull;
    std::vector<uint8_t> bytes = BuildCrashDataFile(time, modules);
    ASSERT_EQ(bytes.size(), 20u + 628u * 3);
    // The explicit length keeps the two zero bytes, which a plain C string would drop.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("QK_DMP\0\0", 8));
    EXPECT_EQ(Read64(bytes, 8), time);
    EXPECT_EQ(bytes[8], 0x10); // low part first
    EXPECT_EQ(Read32(bytes, 16), 3u);
    // Record 1 holds module 2 and record 2 holds module 1, because the modules after the first are
    // written backwards.
    const size_t order[] = {0, 2, 1};
    for (size_t record = 0; record < 3; ++record) {
        const CrashModule& module = modules[order[record]];
        size_t at = 20 + record * 628;
        EXPECT_EQ(Read64(bytes, at + 8), module.base);
        EXPECT_EQ(Read32(bytes, at + 16), module.end - module.base);
        EXPECT_EQ(Read32(bytes, at + 24), module.timeStamp);
        EXPECT_EQ(PathAt(bytes, record), module.path);
        // Fields with no meaning here and the padding stay zero.
        for (size_t i : {0u, 20u, 28u, 79u, 80u, 100u, 626u, 627u})
            EXPECT_EQ(bytes[at + i], 0) << "record " << record << " byte " << i;
    }
    EXPECT_EQ(BuildCrashDataFile(time, {}).size(), 20u);
}

TEST(CrashReport, APathThatDoesNotFitLeavesThePathFieldEmpty) {
    std::string fits = "/" + std::string(259, 'a'); // 260 units and the terminator
    std::string tooLong = "/" + std::string(260, 'b');
    std::vector<uint8_t> bytes = BuildCrashDataFile(1, {{1, 2, fits, 0}, {3, 4, tooLong, 0}});
    EXPECT_EQ(PathAt(bytes, 0), fits);
    EXPECT_EQ(PathAt(bytes, 1), "");
}

TEST(CrashReport, TheValueNameIsTheTimesBytesLowFirstInUppercaseHex) {
    // The lowest byte, A0, leads and the highest, 01, comes last.
    EXPECT_EQ(CrashTimeValueName(0x01DA0B0C0D0E0FA0ull), u"A00F0E0D0C0BDA01");
    // Leading zeros are kept, so a zero time still gives 16 digits.
    EXPECT_EQ(CrashTimeValueName(0), u"0000000000000000");
    // A file time of now is after 2020 and before 2200.
    EXPECT_GT(FileTimeNow(), 132223104000000000ull);
    EXPECT_LT(FileTimeNow(), 195000000000000000ull);
}

} // namespace
} // namespace ondrix::platform
