// What the crash helper writes: the module list, the crash data file, the dump and its registry value.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the crash helper writes about a crashed process. The crash data file is "QK_DMP", two zero bytes,
// the crash time as a file time (100 ns units since 1601, UTC, little-endian), the module count and one
// 628-byte record per module: base address at 8, image size at 16, time stamp (the file's modification
// time) at 24, the full path as 261 UTF-16 units at 104; the fields of the record that describe another
// system's images stay zero. The dump is text: the signal, then each thread with its registers, its
// frames named by the modules' symbols and the bytes at its stack pointer, then the modules. It holds no
// heap and no data segments.

namespace ondrix::platform {

inline constexpr size_t kCrashDataHeaderSize = 20;
inline constexpr size_t kCrashModuleRecordSize = 628;
inline constexpr size_t kCrashModulePathUnits = 261;
// Bytes of stack kept per thread, from 128 below its stack pointer.
inline constexpr size_t kCrashStackBytes = 8192;

// What the handler tells the helper (through the pipe, as plain bytes).
struct CrashRequest {
    int32_t thread = 0; // the crashing thread's id
    int32_t signal = 0;
    int32_t code = 0; // siginfo's si_code
    int32_t uncaughtException = 0;
    uint64_t address = 0; // the faulting address
    uint64_t fileTime = 0;
    int32_t kind = 0;        // kCrashRequestCrash or kCrashRequestState
    uint32_t pathLength = 0; // a state request: the bytes of the target file's path that follow
};

inline constexpr int32_t kCrashRequestCrash = 0;
// The running program asks for a dump of its own state into a file it names; it goes on afterwards.
inline constexpr int32_t kCrashRequestState = 1;

struct CrashModule {
    uint64_t base = 0;
    uint64_t end = 0;
    std::string path;
    uint32_t timeStamp = 0;
};

// The file-backed mappings of a /proc/PID/maps text, one module per file in order of first mapping,
// spanning from its lowest start to its highest end.
std::vector<CrashModule> ReadModuleList(const std::string& mapsText);
// The records in the data file's order: the first module, then the others from the last to the second.
std::vector<uint8_t> BuildCrashDataFile(uint64_t fileTime, const std::vector<CrashModule>& modules);
// The registry value's name for a crash time: its 8 bytes, low first, as uppercase hex digits.
std::u16string CrashTimeValueName(uint64_t fileTime);
uint64_t FileTimeNow();

struct CrashReportFiles {
    std::filesystem::path dump;
    std::filesystem::path data;
};

// In the helper: stops the process's threads, writes the dump and the data file into the folder (names by
// mkstemp, "dmp" and "dat") and lets the threads go. Empty paths when the files could not be made.
CrashReportFiles WriteCrashReport(pid_t process, const CrashRequest& request,
                                  const std::filesystem::path& folder);
// In the helper: stops the process's threads, writes the same dump as after a crash (the requesting thread
// first) into the open file and lets the threads go. 0, or the errno of the failed write.
int WriteStateDump(pid_t process, const CrashRequest& request, int file);
// Records the two paths under HKCU "Software\Ondrix\Konfa\CrashDump"; false when the store refused.
bool RecordCrashReport(uint64_t fileTime, const CrashReportFiles& files);

} // namespace ondrix::platform
