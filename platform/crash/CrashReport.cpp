// The crash helper's work: the crashed process's threads, stacks and modules, written as a dump and a
// crash data file, and the registry value that names them.
#include "platform/crash/CrashReport.h"

#include "platform/Utf.h"
#include "platform/registry/Registry.h"

#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <libunwind-ptrace.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

namespace ondrix::platform {

namespace {

// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;
// Bounds the unwind, so a damaged stack whose steps never reach an end cannot hold the process
// stopped for good. A deeper stack keeps its 256 innermost frames.
constexpr int kMostFrames = 256;

// Stores the value low byte first whatever the host's order: 628 (0x274) becomes 74 02 00 00.
// Nothing is bounds-checked, so the caller must have sized the vector to hold at + 4 bytes.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The named cases are the five signals InstallCrashHandler hooks; another number still gives
// readable text, such as "signal 15".
std::string SignalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal " + std::to_string(signal);
    }
}

// Fixed width keeps the dump's columns aligned: 0x1000 prints as 0x0000000000001000. That is 18
// characters and a terminator, within the 24 of the buffer.
std::string Hex(uint64_t value) {
    char text[24];
    snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

// __cxa_demangle returns memory from malloc, hence free as the deleter. A name that is not
// mangled, such as a C function's, fails there and is returned unchanged.
std::string Demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

// The end is exclusive, so adjoining modules do not both claim an address. Null means the address
// lies in no listed file, such as generated code. The result points into the vector and holds only
// while that is unchanged.
const CrashModule* ModuleAt(const std::vector<CrashModule>& modules, uint64_t address) {
    for (const auto& module : modules)
        if (address >= module.base && address < module.end)
            return &module;
    return nullptr;
}

std::vector<pid_t> Threads(pid_t process) {
    std::vector<pid_t> threads;
    std::string folder = "/proc/" + std::to_string(process) + "/task";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            char* end = nullptr;
            long id = strtol(entry->d_name, &end, 10);
            // The whole name must be a positive number, which drops "." and "..".
            if (end != entry->d_name && *end == '\0' && id > 0)
                threads.push_back(static_cast<pid_t>(id));
        }
        closedir(dir);
    }
    // readdir promises no order. Ascending ids make the dump's order predictable, and
    // DescribeProcess keeps it when it moves one thread to the front.
    std::sort(threads.begin(), threads.end());
    return threads;
}

// Stops a thread without a signal of its own; false when it cannot be traced.
bool StopThread(pid_t thread) {
    // PTRACE_SEIZE attaches without stopping the thread, so the interrupt below has to follow it.
    if (ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0)
        return false;
    if (ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0) {
        ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
        return false;
    }
    int status = 0;
    // The interrupt only asks for a stop. Registers can be read once the thread has reported it,
    // so the wait must finish first. __WALL includes threads made by clone, which a plain wait may
    // pass over.
    while (waitpid(thread, &status, __WALL) < 0)
        if (errno != EINTR)
            return false;
    return true;
}

// The bytes at the address that can be read, up to the size; stops at the first unreadable page.
std::vector<uint8_t> ReadMemory(pid_t process, uint64_t address, size_t size) {
    std::vector<uint8_t> bytes(size);
    size_t got = 0;
    while (got < size) {
        uint64_t at = address + got;
        // Each chunk ends at a page boundary, so an unreadable page costs nothing that comes
        // before it. For 8192 bytes from an address ending in 0xf80, the chunks are 128, 4096 and
        // 3968 bytes.
        size_t chunk = std::min(size - got, static_cast<size_t>(4096 - (at % 4096)));
        iovec local{bytes.data() + got, chunk};
        iovec remote{reinterpret_cast<void*>(at), chunk};
        ssize_t read = process_vm_readv(process, &local, 1, &remote, 1, 0);
        if (read <= 0)
            break;
        got += static_cast<size_t>(read);
    }
    // The size now tells how much was really read, possibly zero; WriteStack prints it and loops
    // by it.
    bytes.resize(got);
    return bytes;
}

void WriteRegisters(std::ostream& out, const user_regs_struct& r) {
    const std::pair<const char*, unsigned long long> registers[] = {
        {"rax", r.rax}, {"rbx", r.rbx}, {"rcx", r.rcx},       {"rdx", r.rdx},        {"rsi", r.rsi},
        {"rdi", r.rdi}, {"rbp", r.rbp}, {"rsp", r.rsp},       {"r8", r.r8},          {"r9", r.r9},
        {"r10", r.r10}, {"r11", r.r11}, {"r12", r.r12},       {"r13", r.r13},        {"r14", r.r14},
        {"r15", r.r15}, {"rip", r.rip}, {"eflags", r.eflags}, {"fs_base", r.fs_base}};
    // Four registers go on a row. The 19 entries make four full rows and one of three, which is
    // why a last line break is needed after the loop.
    int column = 0;
    for (const auto& [name, value] : registers) {
        out << (column == 0 ? "  " : " ") << name << "=" << Hex(value);
        if (++column == 4) {
            out << "\n";
            column = 0;
        }
    }
    if (column != 0)
        out << "\n";
}

// Frames are collected before any is printed, because how a frame is printed depends on the flag
// of the one after it.
struct Frame {
    unw_word_t ip = 0;
    std::string name;
    unw_word_t offset = 0;
    bool named = false;
    bool restoredFromSignal = false;
};

// Unwinds another process's thread through libunwind's ptrace accessors, so this process must
// already have the thread traced and stopped, as StopThread leaves it. When the unwinder cannot
// start, no frame lines are written and the rest of the dump goes on.
void WriteFrames(std::ostream& out, pid_t thread, const std::vector<CrashModule>& modules) {
    unw_addr_space_t space = unw_create_addr_space(&_UPT_accessors, 0);
    if (space == nullptr)
        return;
    void* context = _UPT_create(thread);
    unw_cursor_t cursor;
    std::vector<Frame> frames;
    if (context != nullptr && unw_init_remote(&cursor, space, context) == 0) {
        for (int step = 0; step < kMostFrames; ++step) {
            Frame frame;
            unw_get_reg(&cursor, UNW_REG_IP, &frame.ip);
            char name[1024];
            if (unw_get_proc_name(&cursor, name, sizeof name, &frame.offset) == 0) {
                frame.name = Demangle(name);
                frame.named = true;
            }
            // The unwinder marks the frame whose registers the signal frame held.
            frame.restoredFromSignal = unw_is_signal_frame(&cursor) > 0;
            frames.push_back(std::move(frame));
            // Zero is the outermost frame and a negative value an unwinding error. Either way the
            // frames found so far are kept, since each is stored before the step.
            if (unw_step(&cursor) <= 0)
                break;
        }
    }
    if (context != nullptr)
        _UPT_destroy(context);
    unw_destroy_addr_space(space);
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& frame = frames[i];
        out << "  #" << i << " " << Hex(frame.ip);
        // The frame before the interrupted one is the signal's return trampoline.
        if (i + 1 < frames.size() && frames[i + 1].restoredFromSignal)
            out << " <signal handler called>";
        else if (frame.named)
            out << " in " << frame.name << " + " << frame.offset;
        else
            out << " in ??";
        // The offset from the module's base stays comparable between runs although load addresses
        // change: an ip of 0x7f0000001234 in a module based at 0x7f0000000000 gives 0x1234.
        if (const CrashModule* module = ModuleAt(modules, frame.ip))
            out << " (" << module->path << " + " << Hex(frame.ip - module->base) << ")";
        out << "\n";
    }
}

void WriteStack(std::ostream& out, pid_t process, uint64_t stackPointer) {
    // The red zone below the stack pointer holds a leaf function's locals.
    uint64_t start = stackPointer >= 128 ? stackPointer - 128 : 0;
    // Of the 8192 bytes asked for, 128 lie below the stack pointer and 8064 from it upward. Fewer
    // come back when the stack's mapping ends sooner.
    std::vector<uint8_t> bytes = ReadMemory(process, start, kCrashStackBytes);
    out << "  stack " << Hex(start) << " " << bytes.size() << " bytes\n";
    for (size_t line = 0; line < bytes.size(); line += 64) {
        out << "  " << Hex(start + line) << ":";
        // Two hex digits and the terminator snprintf writes.
        char digits[3];
        for (size_t i = line; i < std::min(bytes.size(), line + 64); ++i) {
            snprintf(digits, sizeof digits, "%02x", bytes[i]);
            out << digits;
        }
        out << "\n";
    }
}

// A file made by mkstemps in the folder, named prefix, six characters and ".tmp".
int MakeFile(const std::filesystem::path& folder, const char* prefix, std::filesystem::path& path) {
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX.tmp")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The 4 is the length of ".tmp"; mkstemps needs the six X characters directly before that
    // suffix and replaces them in place, hence the writable copy. The path is set only on success.
    int fd = mkstemps(name.data(), 4);
    if (fd >= 0)
        path = name.data();
    return fd;
}

// Goes on after short writes and interruptions. On failure errno is left as write set it, which
// WriteStateDump relies on.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// The dump's text: the reason, every thread (stopped together) with its registers, frames and stack
// bytes, then the modules; the modules read from the process's maps are left in modules.
std::string DescribeProcess(pid_t process, const CrashRequest& request, std::vector<CrashModule>& modules) {
    std::string mapsText;
    {
        std::ifstream maps("/proc/" + std::to_string(process) + "/maps");
        std::ostringstream text;
        text << maps.rdbuf();
        mapsText = text.str();
    }
    // The list must exist before any frame is written, since WriteFrames looks up each address in
    // it.
    modules = ReadModuleList(mapsText);

    std::ostringstream out;
    out << "konfa crash dump 1\n";
    out << "process " << process << "\n";
    const bool state = request.kind == kCrashRequestState;
    const char* mark = state ? " requested" : " crashed";
    if (state) {
        out << "reason application state\n";
        out << "requested by thread " << request.thread << "\n";
    } else {
        // OnTerminate raises SIGABRT, so an uncaught exception also carries a signal line; this
        // extra line tells it from a plain abort.
        if (request.uncaughtException != 0)
            out << "reason uncaught exception\n";
        out << "signal " << request.signal << " " << SignalName(request.signal) << " code " << request.code
            << " address " << Hex(request.address) << "\n";
        out << "crashed thread " << request.thread << "\n";
    }
    // Every thread is stopped before any is read, so the stacks are of one moment.
    std::vector<pid_t> stopped;
    // A thread that cannot be stopped is left out, and the others are still described.
    for (pid_t thread : Threads(process))
        if (StopThread(thread))
            stopped.push_back(thread);
    // The crashing (or requesting) thread first.
    std::stable_partition(stopped.begin(), stopped.end(),
                          [&](pid_t thread) { return thread == request.thread; });
    for (pid_t thread : stopped) {
        out << "thread " << thread << (thread == request.thread ? mark : "") << "\n";
        // Zeroed first, so when the registers cannot be read rsp stays 0 and the stack is skipped
        // below.
        user_regs_struct registers{};
        if (ptrace(PTRACE_GETREGS, thread, nullptr, &registers) == 0)
            WriteRegisters(out, registers);
        WriteFrames(out, thread, modules);
        if (registers.rsp != 0)
            WriteStack(out, process, registers.rsp);
    }
    // Detaching lets a thread run again, so it waits until the last one has been described. After
    // a state request the program carries on from here.
    for (pid_t thread : stopped)
        ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
    for (const auto& module : modules)
        out << "module " << Hex(module.base) << " " << Hex(module.end - module.base) << " " << module.path
            << "\n";
    return out.str();
}

} // namespace

std::vector<CrashModule> ReadModuleList(const std::string& mapsText) {
    std::vector<CrashModule> modules;
    std::istringstream lines(mapsText);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long start = 0, end = 0, offset = 0, inode = 0;
        char permissions[8] = {};
        char device[16] = {};
        int pathAt = 0;
        // %n is not counted, so six matches mean all fields up to the inode were read. The space
        // before it skips the padding, leaving pathAt at the path's first character.
        if (sscanf(line.c_str(), "%llx-%llx %7s %llx %15s %llu %n", &start, &end, permissions, &offset,
                   device, &inode, &pathAt) < 6)
            continue;
        // Drops anonymous memory and entries such as [stack] and [vdso], which have inode 0 and no
        // path starting with a slash.
        if (inode == 0 || pathAt <= 0 || static_cast<size_t>(pathAt) >= line.size() || line[pathAt] != '/')
            continue;
        // Taken from the line rather than by scanf, so a path with spaces stays whole.
        std::string path = line.substr(static_cast<size_t>(pathAt));
        // A library is usually mapped in several pieces with different permissions; matching by
        // path folds them into one module.
        auto found = std::find_if(modules.begin(), modules.end(),
                                  [&](const CrashModule& module) { return module.path == path; });
        if (found == modules.end()) {
            CrashModule module;
            module.base = start;
            module.end = end;
            module.path = path;
            struct stat info {};
            // When the file cannot be examined, for instance because it was deleted, the time
            // stamp stays 0.
            if (stat(path.c_str(), &info) == 0)
                module.timeStamp = static_cast<uint32_t>(info.st_mtime);
            modules.push_back(std::move(module));
        } else {
            // Mappings 0x1000-0x3000 and 0x5000-0x6000 of one file become 0x1000-0x6000, so a gap
            // between them counts as part of the module.
            found->base = std::min<uint64_t>(found->base, start);
            found->end = std::max<uint64_t>(found->end, end);
        }
    }
    return modules;
}

std::vector<uint8_t> BuildCrashDataFile(uint64_t fileTime, const std::vector<CrashModule>& modules) {
    // Two modules take 20 + 2 * 628 = 1276 bytes. Filling with zeros supplies the fields not set
    // below and the end of each path.
    std::vector<uint8_t> bytes(kCrashDataHeaderSize + kCrashModuleRecordSize * modules.size(), 0);
    memcpy(bytes.data(), "QK_DMP", 6);
    Put64(bytes, 8, fileTime);
    Put32(bytes, 16, static_cast<uint32_t>(modules.size()));
    std::vector<const CrashModule*> order;
    if (!modules.empty()) {
        order.push_back(&modules.front());
        // For modules A, B, C, D the order becomes A, D, C, B. The test compares i before lowering
        // it, so index 0 is not added twice and a single module skips the loop.
        for (size_t i = modules.size(); i-- > 1;)
            order.push_back(&modules[i]);
    }
    size_t at = kCrashDataHeaderSize;
    for (const CrashModule* module : order) {
        Put64(bytes, at + 8, module->base);
        // Capped because the field has 32 bits; a span of 4 GiB or more would otherwise wrap to a
        // small size.
        Put32(bytes, at + 16,
              static_cast<uint32_t>(std::min<uint64_t>(module->end - module->base, UINT32_MAX)));
        Put32(bytes, at + 24, module->timeStamp);
        // A path too long for the field leaves it empty rather than cut.
        std::u16string path = Utf8ToUtf16(module->path);
        // Strictly less, so at most 260 units are stored and the last of the 261 stays zero as
        // terminator.
        if (path.size() < kCrashModulePathUnits)
            for (size_t i = 0; i < path.size(); ++i) {
                bytes[at + 104 + 2 * i] = static_cast<uint8_t>(path[i]);
                bytes[at + 104 + 2 * i + 1] = static_cast<uint8_t>(path[i] >> 8);
            }
        at += kCrashModuleRecordSize;
    }
    return bytes;
}

// Bytes go low first but each byte's high digit comes first: 0x01DA2B3C4D5E6F70 gives
// "706F5E4D3C2BDA01". The name always has 16 digits.
std::u16string CrashTimeValueName(uint64_t fileTime) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string name;
    for (int i = 0; i < 8; ++i) {
        auto byte = static_cast<uint8_t>(fileTime >> (8 * i));
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return name;
}

// OnCrashSignal calls this inside the signal handler, so it must stay free of allocation and
// locks; clock_gettime is async-signal-safe. One and a half seconds after the Unix epoch gives
// 116444736015000000.
uint64_t FileTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return kUnixEpochFileTime + static_cast<uint64_t>(now.tv_sec) * 10000000ull +
           static_cast<uint64_t>(now.tv_nsec) / 100;
}

// Both files are made before the process is stopped, and the paths are filled in only when both
// exist. The helper can therefore test the dump path alone to know whether there is a report to
// record.
CrashReportFiles WriteCrashReport(pid_t process, const CrashRequest& request,
                                  const std::filesystem::path& folder) {
    CrashReportFiles files;
    if (folder.empty())
        return files;
    std::filesystem::path dumpPath, dataPath;
    int dump = MakeFile(folder, "dmp", dumpPath);
    if (dump < 0)
        return files;
    int data = MakeFile(folder, "dat", dataPath);
    if (data < 0) {
        close(dump);
        // Without its partner the empty dump would stay behind in the folder with nothing naming
        // it.
        unlink(dumpPath.c_str());
        return files;
    }
    files.dump = dumpPath;
    files.data = dataPath;

    std::vector<CrashModule> modules;
    // Must come before the data file is built, because this call also fills modules.
    std::string text = DescribeProcess(process, request, modules);
    WriteAll(dump, text);
    close(dump);

    std::vector<uint8_t> bytes = BuildCrashDataFile(request.fileTime, modules);
    WriteAll(data, std::string(bytes.begin(), bytes.end()));
    close(data);
    return files;
}

// The caller opens the file and closes it afterwards; this only writes. The modules are gathered
// for the dump's text and then dropped, as a state request has no data file.
int WriteStateDump(pid_t process, const CrashRequest& request, int file) {
    std::vector<CrashModule> modules;
    std::string text = DescribeProcess(process, request, modules);
    // Cleared so that a write returning 0, which sets no errno, is reported as EIO and not as an
    // older error.
    errno = 0;
    if (!WriteAll(file, text))
        return errno != 0 ? errno : EIO;
    return 0;
}

bool RecordCrashReport(uint64_t fileTime, const CrashReportFiles& files) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Ondrix\\Konfa\\CrashDump", 0, nullptr,
                       REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) != 0)
        return false;
    // REG_MULTI_SZ ends each string with a zero unit and the list with one more, hence two after
    // the last path. The dump comes first, then the data file.
    std::u16string value = Utf8ToUtf16(files.dump.string());
    value += u'\0';
    value += Utf8ToUtf16(files.data.string());
    value += u'\0';
    value += u'\0';
    // The registry call takes bytes, so each UTF-16 unit is split low byte first and the size
    // passed is in bytes, not units.
    std::vector<uint8_t> bytes;
    for (char16_t unit : value) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    std::u16string name = CrashTimeValueName(fileTime);
    LSTATUS status =
        RegSetValueEx(key, name.c_str(), 0, REG_MULTI_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
    // Closed whether or not the value was stored; the status was kept beforehand and decides the
    // result, and the helper starts the reporter only on true.
    RegCloseKey(key);
    return status == 0;
}

} // namespace ondrix::platform
