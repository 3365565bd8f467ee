// The report source that reads the compared local files, their times and their lines for a report.
#include "reports/ReportSource.h"

#include "foundation/BufferedFileReader.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStreams.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StreamBuffer.h"
#include "foundation/StringIds.h"
#include "platform/Utf.h"
#include "platform/com/Stream.h"
#include "settings/EngineConfiguration.h"
#include "settings/KonfaConfig.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace ondrix::konfa {

using namespace engine;

namespace {

// Opens two or three local files, compares them with the text engine and keeps the engine as the
// result for reports. All the work happens in the constructor: each file is opened, timed, wrapped
// in a buffered reader and given an encoding, then the engine loads and compares them together.
// Failures to open, wrap or compare leave as exceptions, so a constructed source holds a
// comparison that reported no errors.
struct OpenedFile {
    // Declared before the reader, so it is destroyed after it; the reader works on the pointer
    // held here.
    platform::ComPtr<ISequentialStream> stream;
    std::unique_ptr<CBufferedFileReader> reader;
};

[[noreturn]] void ThrowReadFailure(int error, const std::u16string& path) {
    const auto code = static_cast<uint32_t>(platform::HResultFromErrno(error));
    throw base::FileException(code, path,
                              base::MessageFormatter(stringid::kFileReadError)
                                  .Arg(path)
                                  .Arg(base::GetSystemErrorMessage(code))
                                  .Str());
}

// The result is in UTC. The C fields count years from 1900 and months from 0, so 124 and 0 become
// 2024 and 1.
SYSTEMTIME ToSystemTime(std::time_t seconds) {
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    SYSTEMTIME time{};
    time.wYear = static_cast<uint16_t>(utc.tm_year + 1900);
    time.wMonth = static_cast<uint16_t>(utc.tm_mon + 1);
    time.wDayOfWeek = static_cast<uint16_t>(utc.tm_wday);
    time.wDay = static_cast<uint16_t>(utc.tm_mday);
    time.wHour = static_cast<uint16_t>(utc.tm_hour);
    time.wMinute = static_cast<uint16_t>(utc.tm_min);
    time.wSecond = static_cast<uint16_t>(utc.tm_sec);
    return time;
}

} // namespace

LocalFileReportSource::LocalFileReportSource(const std::u16string paths[3], bool threeWay,
                                             const CKonfaConfig& settings)
    : m_threeWay(threeWay) {
    m_engine = std::make_shared<DiffTextLines>(GetTextComparisonFlags(settings));
    ConfigureTextEngine(m_engine, settings);
    DiffTextLines& engine = *m_engine;
    // Lives outside the loop because the readers must last until LoadAndCompare has run.
    OpenedFile opened[3];
    // The third entry stays null in a two-way comparison.
    std::array<IBufferedFileReader*, 3> readers{};
    for (int f = 0; f < (threeWay ? 3 : 2); ++f) {
        m_paths[f] = paths[f];
        const std::string path = platform::Utf16ToUtf8(paths[f]);
        SmartHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!handle.IsValid()) {
            ThrowReadFailure(errno, paths[f]);
        }
        struct stat status {};
        // A file whose status cannot be read is still compared; its time is simply not set here.
        if (::fstat(handle.Get(), &status) == 0) {
            m_times[f] = ToSystemTime(status.st_mtime);
        }
        ISequentialStream* raw = nullptr;
        if (FAILED(CreateFileStream(std::move(handle), &raw))) {
            ThrowReadFailure(EIO, paths[f]);
        }
        // Attach takes over the reference that creation returned, without adding another.
        opened[f].stream.Attach(raw);
        opened[f].reader = std::make_unique<CBufferedFileReader>(opened[f].stream.Get(), paths[f]);
        engine.encodings[f] = DetectStreamEncoding(GetDefaultEncoding(), *opened[f].reader);
        readers[f] = opened[f].reader.get();
    }
    engine.used = true;
    engine.LoadAndCompare(readers);
    engine.CountChangedBlocks();
    // Errors are collected after the comparison; the exception carries the first one's code but
    // the text of them all.
    const ErrorList errors = engine.GetErrors(-1);
    if (!errors.empty()) {
        throw base::Win32Exception(static_cast<uint32_t>(errors.front().code),
                                   ErrorHolder::FormatErrors(errors, u"; ", -1));
    }
}

// Expects a side the constructor opened: 0 or 1, or 2 in a three-way comparison.
std::shared_ptr<CharacterEncoding> LocalFileReportSource::GetSideEncoding(int side) const {
    return m_engine->encodings[static_cast<size_t>(side)];
}

} // namespace ondrix::konfa
