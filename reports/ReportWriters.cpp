// The writers of a report's output: plain files and single-file web archives (MHT).
#include "reports/ReportWriters.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/DateTime.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/SymbolicLinks.h"
#include "platform/Errors.h"
#include "platform/Utf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

namespace ondrix::konfa {

namespace {

// Puts a report's bytes on disk, either as a plain file or as one archive that holds the report
// and its linked parts. The plain writer collects small writes in a buffer of this size, sends
// them to a temporary file and renames that over the target in Close, so an unfinished report
// leaves an existing target as it was. The archive writer keeps everything in memory: parts hand
// their bytes to the root writer when they close, and the root's Close builds the whole message
// and passes it to a plain writer. Parts must therefore be closed before their root.
constexpr size_t kWriteBufferSize = 1 << 16;

[[noreturn]] void ThrowOpenFailure(int error, const std::u16string& path) {
    throw base::FileException(static_cast<uint32_t>(platform::HResultFromErrno(error)), path,
                              base::MessageFormatter(stringid::kFileCouldNotBeOpened).Str());
}

// Writes all bytes, resuming after interruptions and short writes.
void WriteAll(int fd, const char* bytes, size_t count, const std::u16string& path) {
    // A short write moves the pointer on and tries the rest: if 60 of 100 bytes are taken, the
    // next call offers the last 40.
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw base::FileWriteException(static_cast<uint32_t>(platform::HResultFromErrno(errno)), path);
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

// A hidden file beside the target, so that the final rename stays within one file system.
int CreateTemporaryBeside(const std::filesystem::path& target, std::string& temporaryPath) {
    // A bare file name has no parent path, so the current folder stands in.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // For "out/report.html" the pattern is "out/.report.html.XXXXXX"; mkostemp replaces the six X
    // in place, so pattern then holds the real name.
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
        // mkostemp makes the file private; a report gets the usual permissions of a new file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        // Set only once the file exists. A non-empty path tells Close to rename and Discard to
        // unlink.
        temporaryPath = pattern;
    }
    return fd;
}

} // namespace

// Two 64-bit draws fill the 16 bytes, then a few fixed bits are set. The text has 36 characters in
// groups of 8-4-4-4-12, without braces. The generator is per thread, so concurrent callers share
// no state.
std::u16string MakeGuidText() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    uint8_t bytes[16];
    for (int i = 0; i < 16; i += 8) {
        const uint64_t value = generator();
        for (int j = 0; j < 8; ++j) {
            bytes[i + j] = static_cast<uint8_t>(value >> (8 * j));
        }
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4: random
    // The top two bits become 10, so the first digit of the fourth group is 8, 9, A or B; 0xFF
    // turns into 0xBF.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    static const char16_t* digits = u"0123456789ABCDEF";
    std::u16string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += u'-';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Each three bytes become four characters, and missing bytes at the end are padded: "Ma" gives
// "TWE=". Empty data gives an empty string.
std::string EncodeBase64Lines(const std::string& data) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // 57 input bytes fill one line of 76 characters, 78 with its CR LF; the extra 80 leaves room
    // for a last partial line.
    out.reserve(data.size() / 57 * 78 + 80);
    size_t column = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t left = data.size() - i;
        const uint32_t group = (static_cast<uint8_t>(data[i]) << 16) |
                               (left > 1 ? static_cast<uint8_t>(data[i + 1]) << 8 : 0) |
                               (left > 2 ? static_cast<uint8_t>(data[i + 2]) : 0);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += left > 1 ? alphabet[(group >> 6) & 63] : '=';
        out += left > 2 ? alphabet[group & 63] : '=';
        column += 4;
        if (column >= 76) {
            out += "\r\n";
            column = 0;
        }
    }
    // A last line of exactly 76 characters was already ended in the loop; only a shorter one still
    // needs its CR LF.
    if (column != 0) {
        out += "\r\n";
    }
    return out;
}

// Plain files.

ReportFileWriter_RAW::ReportFileWriter_RAW(std::u16string path, std::u16string contentType,
                                           std::u16string charset)
    : m_path(std::move(path)), m_contentType(std::move(contentType)), m_charset(std::move(charset)) {}

// A writer destroyed without a successful Close drops its temporary file. After Close there is
// nothing left to drop.
ReportFileWriter_RAW::~ReportFileWriter_RAW() {
    Discard();
}

// Called by each write, so the file is created on first use and later calls return at once. Close
// on a writer that never opened creates no file.
void ReportFileWriter_RAW::Open() {
    if (m_fd >= 0) {
        return;
    }
    // Written where a symbolic link leads, a link to nothing included, as a save writes: the link stays.
    const std::string given = platform::Utf16ToUtf8(m_path);
    m_writtenPath = FollowSymbolicLinks(given, m_path);
    const std::filesystem::path target(m_writtenPath);
    // The folders of the name given are made; none is made where a link leads.
    if (target.has_parent_path() && m_writtenPath == given) {
        // A failure here is not reported at this point: if the folder is still missing, creating
        // the temporary file fails and that error is thrown.
        std::error_code ignored;
        std::filesystem::create_directories(target.parent_path(), ignored);
    }
    // A device or a pipe (/dev/null, /dev/stdout, a FIFO a reader waits on) is written into: renaming a
    // file over it would put a plain file in its place.
    struct stat existing {};
    // A missing target fails stat and takes the temporary file too. So does a directory, where the
    // rename in Close then fails and reports the error.
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        // m_temporaryPath stays empty here, which is how Close knows there is nothing to rename.
        // O_NOCTTY keeps a terminal given as output from becoming the controlling one.
        m_fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } else {
        m_fd = CreateTemporaryBeside(target, m_temporaryPath);
    }
    if (m_fd < 0) {
        ThrowOpenFailure(errno, m_path);
    }
}

void ReportFileWriter_RAW::Flush() {
    if (!m_buffer.empty()) {
        WriteAll(m_fd, m_buffer.data(), m_buffer.size(), m_path);
        m_buffer.clear();
    }
}

void ReportFileWriter_RAW::Write(const void* bytes, size_t count) {
    Open();
    const char* data = static_cast<const char*>(bytes);
    // With 60,000 bytes held and 10,000 arriving, the sum passes 65,536: the held bytes go out
    // first, which keeps the order, and the new ones are buffered. A block of 65,536 or more skips
    // the buffer.
    if (m_buffer.size() + count > kWriteBufferSize) {
        Flush();
        if (count >= kWriteBufferSize) {
            WriteAll(m_fd, data, count, m_path);
            return;
        }
    }
    m_buffer.append(data, count);
}

void ReportFileWriter_RAW::WriteByteOrderMark(const CharacterEncoding& encoding) {
    // Opens even when the encoding has no mark, so a report with no content still yields an empty
    // file. The call must come before any Write, or the mark lands inside the text.
    Open();
    if (encoding.bom) {
        const std::string mark = CharacterEncoding::GetBomBytes(encoding.codePage);
        Write(mark.data(), mark.size());
    }
}

void ReportFileWriter_RAW::Close() {
    if (m_fd < 0) {
        return;
    }
    try {
        Flush();
    } catch (...) {
        Discard();
        throw;
    }
    const int fd = m_fd;
    // Cleared before the descriptor is closed, so a later Discard cannot close the same number
    // again.
    m_fd = -1;
    const bool closed = ::close(fd) == 0;
    // Saved at once, because later calls may change errno. It is used only when close failed,
    // which can be where a delayed write error first shows.
    const int error = errno;
    const std::string& target = m_writtenPath;
    if (closed && m_temporaryPath.empty()) {
        return; // written into the device or pipe itself
    }
    // A failed close skips the rename, so the target is replaced only by a file whose bytes were
    // all accepted. For a device or pipe only the close can fail here.
    if (!closed || ::rename(m_temporaryPath.c_str(), target.c_str()) != 0) {
        const int failure = closed ? errno : error;
        if (!m_temporaryPath.empty()) {
            ::unlink(m_temporaryPath.c_str());
        }
        m_temporaryPath.clear();
        throw base::FileWriteException(static_cast<uint32_t>(platform::HResultFromErrno(failure)), m_path);
    }
    // The temporary name is gone after the rename; forgetting it keeps the destructor from
    // unlinking that path.
    m_temporaryPath.clear();
}

// Bytes already sent to a device or pipe cannot be taken back. The writer is left as if never
// opened, so a later Write starts a new file.
void ReportFileWriter_RAW::Discard() {
    m_buffer.clear();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporaryPath.empty()) {
        ::unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
    }
}

// The part is a separate file with its own temporary file and Close; its fate is not tied to this
// writer.
std::shared_ptr<ReportOutputWriter> ReportFileWriter_RAW::CreatePartWriter(const std::u16string& path,
                                                                           const std::u16string& contentType,
                                                                           const std::u16string& charset) {
    return std::make_shared<ReportFileWriter_RAW>(path, contentType, charset);
}

// Single-file web archives.

ReportFileWriter_MHT::ReportFileWriter_MHT(std::u16string path, std::u16string contentType,
                                           std::u16string charset)
    : m_path(std::move(path)), m_contentType(std::move(contentType)), m_charset(std::move(charset)) {}

void ReportFileWriter_MHT::Write(const void* bytes, size_t count) {
    m_data.append(static_cast<const char*>(bytes), count);
}

// The mark is ordinary part data here and is encoded in base64 with the rest.
void ReportFileWriter_MHT::WriteByteOrderMark(const CharacterEncoding& encoding) {
    if (encoding.bom) {
        const std::string mark = CharacterEncoding::GetBomBytes(encoding.codePage);
        Write(mark.data(), mark.size());
    }
}

// Root and parts share the root's map, so one path gets the same address wherever it is linked
// from. WriteArchive looks parts up by this path, so the part's writer must be created with
// exactly the same string.
std::u16string ReportFileWriter_MHT::GetPartUrl(const std::u16string&, const std::u16string& fullPath) {
    ReportFileWriter_MHT& root = m_root ? *m_root : *this;
    auto found = root.m_partUrls.find(fullPath);
    if (found != root.m_partUrls.end()) {
        return found->second;
    }
    // The extension of the file name only: a dot in a folder name is not one.
    const size_t slash = fullPath.find_last_of(u"/\\");
    const size_t dot = fullPath.rfind(u'.');
    std::u16string extension;
    // "/a.b/readme" has its last dot before its last slash and gets no extension, while "/a/x.css"
    // gets ".css".
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) {
        extension = fullPath.substr(dot);
    }
    std::u16string url = u"http://localhost/" + MakeGuidText() + extension;
    root.m_partUrls.emplace(fullPath, url);
    return url;
}

std::shared_ptr<ReportOutputWriter> ReportFileWriter_MHT::CreatePartWriter(const std::u16string& path,
                                                                           const std::u16string& contentType,
                                                                           const std::u16string& charset) {
    auto part = std::make_shared<ReportFileWriter_MHT>(path, contentType, charset);
    // A part made by another part also attaches to the root, so the archive stays one flat list.
    // The pointer does not own the root, which must outlive its parts.
    part->m_root = m_root ? m_root : this;
    return part;
}

void ReportFileWriter_MHT::Close() {
    if (m_root) {
        // Parts are stored in the order they close. One that closes after the root was written or
        // discarded is dropped.
        if (!m_root->m_written && !m_root->m_discarded) {
            m_root->m_parts.push_back(Part{m_path, m_contentType, m_charset, m_data});
        }
        m_data.clear();
        return;
    }
    if (m_written || m_discarded) {
        return;
    }
    WriteArchive();
    m_written = true;
}

// On a part this drops only the bytes it holds. On the root it is final: a later Close writes no
// archive.
void ReportFileWriter_MHT::Discard() {
    m_data.clear();
    if (!m_root) {
        m_parts.clear();
        m_discarded = true;
    }
}

void ReportFileWriter_MHT::WriteArchive() {
    // The header names the boundary "----=" plus this text, and each delimiter line adds two more
    // dashes in front. Base64 contains no dash, so part data cannot look like a delimiter.
    m_boundary = MakeGuidText();
    const std::string boundary = platform::Utf16ToUtf8(m_boundary);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    SYSTEMTIME time{};
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 become year 2025, month 1.
    time.wYear = static_cast<uint16_t>(utc.tm_year + 1900);
    time.wMonth = static_cast<uint16_t>(utc.tm_mon + 1);
    time.wDayOfWeek = static_cast<uint16_t>(utc.tm_wday);
    time.wDay = static_cast<uint16_t>(utc.tm_mday);
    time.wHour = static_cast<uint16_t>(utc.tm_hour);
    time.wMinute = static_cast<uint16_t>(utc.tm_min);
    time.wSecond = static_cast<uint16_t>(utc.tm_sec);

    std::string out;
    out += "From: <Saved by Ondrix Konfa>\r\nSubject: Ondrix Konfa Comparison Report\r\nDate: ";
    out += platform::Utf16ToUtf8(base::FormatUtcTimestamp(time));
    out += "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n  type=\"text/html\";\r\n"
           "  boundary=\"----=";
    out += boundary;
    out += "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n------=";
    out += boundary;
    out += "\r\n";

    std::deque<Part> parts = std::move(m_parts);
    m_parts.clear();
    // The report itself goes in front of the linked parts, since a multipart/related message takes
    // its first part as the root unless told otherwise.
    parts.push_front(Part{m_path, m_contentType, m_charset, std::move(m_data)});
    m_data.clear();
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        // A path for which GetPartUrl was never asked, such as a main page nothing links to, gets
        // the fixed address.
        auto found = m_partUrls.find(part.path);
        const std::u16string location =
            found != m_partUrls.end() ? found->second : std::u16string(u"http://localhost/file.htm");
        out += "Content-Type: " + platform::Utf16ToUtf8(part.contentType);
        if (!part.charset.empty()) {
            out += "; charset=\"" + platform::Utf16ToUtf8(part.charset) + "\"";
        }
        out +=
            "\r\nContent-Transfer-Encoding: base64\r\nContent-Location: " + platform::Utf16ToUtf8(location) +
            "\r\n\r\n";
        out += EncodeBase64Lines(part.data);
        // Only the delimiter after the last part ends in "--", which closes the message: with two
        // parts, the one written at i = 1.
        out += "\r\n------=" + boundary + (i + 1 == parts.size() ? "--" : "") + "\r\n";
    }

    // Going through the plain writer gives the archive the same link handling and replacement by
    // rename. If a write throws, its destructor removes the temporary file.
    ReportFileWriter_RAW file(m_path, m_contentType, m_charset);
    file.Write(out.data(), out.size());
    file.Close();
}

} // namespace ondrix::konfa
