// The archive of structured data, over a file or over bytes in memory.
#include "foundation/ByteStream.h"

#include "foundation/BufferedFileReader.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStreams.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrix::base {

namespace {

// Takes the place of a file name in errors about archives in memory and about hexadecimal text.
const char16_t MemoryArchiveName[] = u"byte stream";
// ERROR_INVALID_DATA as a plain Win32 code (data that ends early) and as an HRESULT (data that is wrong).
constexpr uint32_t DataEndsCode = 13;
constexpr uint32_t InvalidDataCode = 0x8007000Du;
// Strings are read in chunks of this many units, so a count is never trusted with an allocation.
constexpr size_t StringChunkUnits = 4096;

uint32_t CodeFromErrno(int error) {
    return static_cast<uint32_t>(platform::HResultFromErrno(error));
}

// Two 32-bit random values give eight digits each, 16 in all, lowest four bits first: a value of
// 0x12 becomes "21000000".
std::string RandomSuffix() {
    static constexpr char Digits[] = "0123456789abcdef";
    std::random_device random;
    std::string suffix;
    for (int i = 0; i < 2; ++i) {
        uint32_t value = random();
        for (int j = 0; j < 8; ++j) {
            suffix.push_back(Digits[value & 15]);
            value >>= 4;
        }
    }
    return suffix;
}

} // namespace

ByteStream::ByteStream(const std::u16string& path, bool storing, uint32_t flags)
    : m_name(path), m_storing(storing), m_flags(flags), m_uncaughtExceptions(std::uncaught_exceptions()) {
    const std::string utf8Path = platform::Utf16ToUtf8(path);
    try {
        if (storing) {
            OpenForStoring(utf8Path);
        } else {
            OpenForLoading(utf8Path);
        }
        // The header is written or checked before the caller can use the archive, so a constructed
        // loading archive has already passed the magic and version checks.
        SerializeHeader(path);
        if (m_unsized) {
            // The header is that of an archive: the rest is taken in, within the bound.
            TakeInUnsized(MaxUnsizedBytes + 1);
            if (m_ownedMemory.size() > MaxUnsizedBytes) {
                throw FileException(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)), m_name,
                                    MessageFormatter(stringid::kArchiveStreamTooLarge)
                                        .Arg(m_name)
                                        .Arg(MaxUnsizedBytes)
                                        .Str());
            }
            ::close(m_descriptor);
            // From here on the bytes come from m_ownedMemory. Clearing the descriptor keeps
            // Discard from closing the same number again.
            m_descriptor = -1;
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the descriptor
        // and the temporary file have to be released here.
        Discard();
        throw;
    }
}

// The vector stays the caller's and must outlive the archive. Storing appends to whatever it
// already holds, starting with the header.
ByteStream::ByteStream(std::vector<uint8_t>& memory, bool storing)
    : m_name(MemoryArchiveName), m_memory(&memory), m_storing(storing), m_flags(0),
      m_uncaughtExceptions(std::uncaught_exceptions()) {
    SerializeHeader(m_name);
}

ByteStream::~ByteStream() {
    // Finishing a file while an exception leaves the scope would put a half-written file in place.
    if (m_storing && m_descriptor >= 0 && std::uncaught_exceptions() <= m_uncaughtExceptions) {
        try {
            Close();
        } catch (...) {
            // A caller that wants to know calls Close itself; the old file is still in place.
        }
    }
    // After a successful Close nothing is left for this to do. Otherwise it removes the temporary
    // file, so an abandoned archive leaves the old file as it was.
    Discard();
}

void ByteStream::OpenForLoading(const std::string& path) {
    // Without O_NONBLOCK, opening a pipe waits for a writer, for ever if none comes.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        throw FileException(CodeFromErrno(errno), m_name, std::u16string());
    }
    // Stored at once, so the throws below reach the constructor's handler with the descriptor
    // known and it gets closed.
    m_descriptor = descriptor;
    struct stat st {};
    if (::fstat(descriptor, &st) != 0) {
        throw FileException(CodeFromErrno(errno), m_name, std::u16string());
    }
    if (S_ISDIR(st.st_mode)) {
        throw FileException(static_cast<uint32_t>(E_ACCESSDENIED), m_name,
                            MessageFormatter(stringid::kArchiveIsFolder).Arg(m_name).Str());
    }
    if (!S_ISREG(st.st_mode)) {
        // A pipe or device has no size to check counts against: its bytes are taken in and read as
        // memory, so every count is checked against bytes that are really there. The header comes
        // first, so something that is no archive (/dev/zero) is refused after 24 bytes.
        m_unsized = true;
        // With m_memory set, Read and GetRemainingSize take their memory branches, and no
        // CBufferedFileReader is made.
        m_memory = &m_ownedMemory;
        TakeInUnsized(24);
        return;
    }
    // The size as it was at opening. GetRemainingSize measures counts against it.
    m_fileSize = static_cast<uint64_t>(st.st_size);
    // O_NONBLOCK was wanted only for the open; the reader gets an ordinary blocking descriptor.
    const int status = ::fcntl(descriptor, F_GETFL);
    if (status >= 0) {
        ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK);
    }
    platform::ComPtr<ISequentialStream> stream;
    HRESULT hr = konfa::CreateFDStream(descriptor, &stream);
    if (FAILED(hr)) {
        throw FileException(static_cast<uint32_t>(hr), m_name, std::u16string());
    }
    m_reader = std::make_shared<konfa::CBufferedFileReader>(stream.Get(), m_name);
}

// `size` is the total that m_ownedMemory should reach, not an amount to add: the first call asks
// for 24, the second continues from there. An input that ends early is no error here; the Read
// that then lacks bytes reports it.
void ByteStream::TakeInUnsized(uint64_t size) {
    constexpr size_t Chunk = 0x10000;
    while (m_ownedMemory.size() < size) {
        // A pipe without writer delivers nothing until one comes; waiting for data first also tells
        // such a pipe from one whose writer has finished.
        pollfd ready{m_descriptor, POLLIN, 0};
        // The time limit holds for one wait, not for the whole input, so a slow source that keeps
        // delivering is not cut off.
        int polled = ::poll(&ready, 1, UnsizedWaitMilliseconds);
        if (polled < 0) {
            if (errno == EINTR) {
                // A signal broke off the wait; it starts again with the full time.
                continue;
            }
            throw FileException(CodeFromErrno(errno), m_name, std::u16string());
        }
        if (polled == 0) {
            throw FileException(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_TIMEOUT)), m_name,
                                MessageFormatter(stringid::kArchiveNoData)
                                    .Arg(m_name)
                                    .Arg(UnsizedWaitMilliseconds / 1000)
                                    .Str());
        }
        const size_t used = m_ownedMemory.size();
        // Reading stops exactly at `size`. If 10 of the first 24 bytes came, the next request is
        // for 14.
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(Chunk, size - used));
        m_ownedMemory.resize(used + wanted);
        ssize_t came = ::read(m_descriptor, m_ownedMemory.data() + used, wanted);
        // Saved at once, because later library calls may change errno.
        const int error = errno;
        // The vector was enlarged to receive the data and is now cut back to what came. A result
        // of -1 counts as 0, so its size again equals the number of bytes received.
        m_ownedMemory.resize(used + static_cast<size_t>(std::max<ssize_t>(came, 0)));
        if (came == 0) {
            return; // the input ends
        }
        // These three errors only mean that nothing could be read just now, so the loop goes back
        // to waiting. Others end the load.
        if (came < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
            throw FileException(CodeFromErrno(error), m_name, std::u16string());
        }
    }
}

void ByteStream::OpenForStoring(const std::string& path) {
    // A symbolic link stays a link: the file it points to is the one replaced.
    m_targetPath = path;
    // realpath gives null for a file that does not exist yet; the path then stays as the caller
    // gave it. Its result is allocated with malloc, hence the free.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        m_targetPath = resolved;
        std::free(resolved);
    }
    struct stat existing {};
    const bool exists = ::stat(m_targetPath.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        throw FileException(static_cast<uint32_t>(E_ACCESSDENIED), m_name,
                            MessageFormatter(stringid::kArchiveIsFolder).Arg(m_name).Str());
    }

    size_t slash = m_targetPath.rfind('/');
    // The temporary file is made in the target's own folder, because rename cannot move a file to
    // another file system. "/a/b.dat" splits into "/a/" and "b.dat"; a bare name gets "./".
    std::string folder = slash == std::string::npos ? std::string(".") : m_targetPath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? m_targetPath : m_targetPath.substr(slash + 1);
    // Leave room for the prefix and suffix inside the longest file name.
    base = base.substr(0, 200);
    if (slash == std::string::npos) {
        folder += "/";
    }

    int descriptor = -1;
    // Only a name that is already taken leads to another try with a new suffix; other errors end
    // the loop at once.
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        // The longest name is 1 + 200 + 1 + 16 + 4 = 222 bytes. The leading dot keeps it out of
        // ordinary folder listings.
        std::string candidate = folder + "." + base + "." + RandomSuffix() + ".tmp";
        // O_EXCL makes the open fail if the name exists in any form, so another file is not
        // overwritten.
        descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            // Set only once the file has been created here, since Discard deletes whatever this
            // names.
            m_temporaryPath = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (descriptor < 0) {
        throw FileException(CodeFromErrno(errno), m_name, std::u16string());
    }
    m_descriptor = descriptor;
    if (exists) {
        // The new file takes the place of the old one with the same permissions.
        (void)::fchmod(descriptor, existing.st_mode & 07777);
    }
    platform::ComPtr<ISequentialStream> stream;
    HRESULT hr = konfa::CreateFDStream(descriptor, &stream);
    if (FAILED(hr)) {
        throw FileException(static_cast<uint32_t>(hr), m_name, std::u16string());
    }
    m_writer = std::make_shared<konfa::CBufferedFileWriter>(stream.Get(), m_name);
}

// Releases whatever is still held and clears it, so it can be called repeatedly and from a partly
// opened archive. Dropping the writer without Flush throws its buffered bytes away.
void ByteStream::Discard() noexcept {
    m_reader.reset();
    m_writer.reset();
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_temporaryPath.empty()) {
        ::unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
    }
}

void ByteStream::Close() {
    // A second call returns here, as does one for a pipe or device, whose descriptor the
    // constructor has closed.
    if (m_descriptor < 0) {
        return;
    }
    if (!m_storing) {
        Discard();
        return;
    }
    try {
        m_writer->Flush();
        // The data must reach the disk before the rename. Otherwise a crash could leave the
        // target's name on a file whose contents were not yet written.
        if (::fsync(m_descriptor) != 0) {
            throw FileException(CodeFromErrno(errno), m_name, std::u16string());
        }
        int descriptor = m_descriptor;
        // Cleared before close is called. If close fails, Discard must not close the number again,
        // as it may already belong to another file.
        m_descriptor = -1;
        if (::close(descriptor) != 0) {
            throw FileException(CodeFromErrno(errno), m_name, std::u16string());
        }
        // The new file takes the target's name in one step; up to here the old file is untouched,
        // and a failure above leaves it in place.
        if (::rename(m_temporaryPath.c_str(), m_targetPath.c_str()) != 0) {
            throw FileException(CodeFromErrno(errno), m_name, std::u16string());
        }
        // The temporary name no longer exists, so Discard must not try to delete it.
        m_temporaryPath.clear();
    } catch (...) {
        Discard();
        throw;
    }
    // Lets go of the writer, so a later Write throws E_UNEXPECTED.
    Discard();
}

void ByteStream::ThrowDataEnds() const {
    throw FileException(DataEndsCode, m_name, LoadResourceString(stringid::kArchiveDataEnds));
}

// The header is three 8-byte values: magic, version, flags. That makes the 24 bytes OpenForLoading
// takes in first from a pipe or device, so the two must change together.
void ByteStream::SerializeHeader(const std::u16string& name) {
    if (m_storing) {
        WriteInt64(Magic);
        SerializeVersion(HeaderVersion);
        // Set in m_flags as well as in the data, so the writing archive holds the same flags a
        // later reader gets.
        m_flags |= WrittenFlag;
        WriteInt64(m_flags);
        return;
    }
    uint64_t magic = 0;
    ReadInt64(magic);
    // Only the low four bytes identify the archive.
    if (static_cast<uint32_t>(magic) != Magic) {
        throw FileException(InvalidDataCode, name, LoadResourceString(stringid::kArchiveNotRecognised));
    }
    SerializeVersion(HeaderVersion);
    uint64_t flags = 0;
    ReadInt64(flags);
    m_flags = static_cast<uint32_t>(flags);
}

// Storing writes `version` and returns it; loading returns the version found, which may be older,
// so the caller can adapt to it. With a version of 2, stored data marked 1 returns 1 and data
// marked 3 throws.
int ByteStream::SerializeVersion(int version) {
    if (m_storing) {
        WriteInt64(static_cast<uint64_t>(static_cast<int64_t>(version)));
        return version;
    }
    uint64_t stored = 0;
    ReadInt64(stored);
    int32_t storedVersion = static_cast<int32_t>(static_cast<uint32_t>(stored));
    if (storedVersion > version) {
        throw FileException(
            InvalidDataCode, m_name,
            MessageFormatter(stringid::kNewerRecordVersion).Arg(storedVersion).Arg(int32_t{version}).Str());
    }
    return storedVersion;
}

void ByteStream::Write(const void* bytes, size_t count) {
    if (!m_storing) {
        throw Win32Exception(static_cast<uint32_t>(E_UNEXPECTED));
    }
    if (m_memory) {
        const auto* data = static_cast<const uint8_t*>(bytes);
        m_memory->insert(m_memory->end(), data, data + count);
        return;
    }
    // The writer is gone after Close or Discard, so writing to a finished archive fails here.
    if (!m_writer) {
        throw Win32Exception(static_cast<uint32_t>(E_UNEXPECTED));
    }
    m_writer->Write(bytes, count);
}

void ByteStream::Read(void* destination, size_t count) {
    if (m_storing) {
        throw Win32Exception(static_cast<uint32_t>(E_UNEXPECTED));
    }
    if (m_memory) {
        // m_readPosition advances by at most what is left, so this does not wrap as long as the
        // caller does not shrink the vector while loading.
        size_t left = m_memory->size() - static_cast<size_t>(m_readPosition);
        size_t n = std::min(count, left);
        if (n != 0) {
            std::memcpy(destination, m_memory->data() + m_readPosition, n);
        }
        // Moved on before the check: a read that runs short uses up the rest and leaves the
        // destination partly filled.
        m_readPosition += n;
        if (n < count) {
            ThrowDataEnds();
        }
        return;
    }
    if (!m_reader) {
        throw Win32Exception(static_cast<uint32_t>(E_UNEXPECTED));
    }
    size_t came = 0;
    m_reader->Read(destination, count, came);
    // Counts what was handed to callers, not what the reader has buffered, so GetRemainingSize
    // reflects the archive's own position.
    m_fileConsumed += came;
    if (came < count) {
        ThrowDataEnds();
    }
}

ByteStream& ByteStream::WriteInt64(uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        // The lowest byte goes first whatever the machine's own byte order: 0x0102 is written as
        // 02 01 and six zero bytes.
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    Write(bytes, sizeof bytes);
    return *this;
}

ByteStream& ByteStream::ReadInt64(uint64_t& value) {
    uint8_t bytes[8];
    Read(bytes, sizeof bytes);
    uint64_t result = 0;
    for (int i = 7; i >= 0; --i) {
        result = (result << 8) | bytes[i];
    }
    // Assigned only after all eight bytes came, so a failing read leaves the caller's value alone.
    value = result;
    return *this;
}

ByteStream& ByteStream::ReadInt64(int64_t& value) {
    uint64_t raw = 0;
    ReadInt64(raw);
    value = static_cast<int64_t>(raw);
    return *this;
}

ByteStream& ByteStream::WriteBool(bool value) {
    uint8_t byte = value ? 1 : 0;
    Write(&byte, 1);
    return *this;
}

ByteStream& ByteStream::ReadBool(bool& value) {
    uint8_t byte = 0;
    Read(&byte, 1);
    // A nonzero byte other than 1 is accepted as true too.
    value = byte != 0;
    return *this;
}

// The layout is version, number of 16-bit units, then two bytes per unit, low byte first. "ab"
// takes 8 + 8 + 4 = 20 bytes. ReadString must follow the same order.
ByteStream& ByteStream::WriteString(const std::u16string& text) {
    SerializeVersion(StringVersion);
    WriteInt64(text.size());
    uint8_t chunk[2 * StringChunkUnits];
    for (size_t done = 0; done < text.size();) {
        // A text of 5000 units is written as 4096 and then 904.
        size_t n = std::min(text.size() - done, StringChunkUnits);
        for (size_t i = 0; i < n; ++i) {
            chunk[2 * i] = static_cast<uint8_t>(text[done + i] & 0xFF);
            chunk[2 * i + 1] = static_cast<uint8_t>(text[done + i] >> 8);
        }
        Write(chunk, 2 * n);
        done += n;
    }
    return *this;
}

ByteStream& ByteStream::ReadString(std::u16string& text) {
    SerializeVersion(StringVersion);
    uint64_t count = 0;
    // At two bytes per unit, a count that the remaining data cannot hold is refused before the
    // loop starts.
    ReadCount(count, 2);
    std::u16string result;
    // Reserves one chunk at most. Where the remaining size is unknown and the count unchecked,
    // memory then grows only with data that really came.
    result.reserve(static_cast<size_t>(std::min<uint64_t>(count, StringChunkUnits)));
    uint8_t chunk[2 * StringChunkUnits];
    for (uint64_t done = 0; done < count;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(count - done, StringChunkUnits));
        Read(chunk, 2 * n);
        for (size_t i = 0; i < n; ++i) {
            result.push_back(static_cast<char16_t>(chunk[2 * i] | (chunk[2 * i + 1] << 8)));
        }
        done += n;
    }
    // The text is built apart and moved in at the end, so the caller's string is unchanged if a
    // read throws.
    text = std::move(result);
    return *this;
}

std::optional<uint64_t> ByteStream::GetRemainingSize() const {
    if (m_storing) {
        return std::nullopt;
    }
    if (m_memory) {
        return m_memory->size() - m_readPosition;
    }
    if (m_fileSize) {
        // A file that grew after opening can yield more bytes than its recorded size; the answer
        // is then 0 instead of a wrapped difference.
        return *m_fileSize > m_fileConsumed ? *m_fileSize - m_fileConsumed : 0;
    }
    return std::nullopt;
}

ByteStream& ByteStream::ReadCount(uint64_t& count, uint64_t minimumItemBytes) {
    uint64_t stored = 0;
    ReadInt64(stored);
    // A minimum of 0 is raised to 1, which avoids dividing by zero and still bounds the count by
    // the bytes left.
    const uint64_t itemBytes = std::max<uint64_t>(minimumItemBytes, 1);
    std::optional<uint64_t> remaining = GetRemainingSize();
    // Dividing avoids the overflow that multiplying a huge count could cause. With 100 bytes left
    // after the count itself and 8 per item, 12 is accepted and 13 refused.
    if (remaining && stored > *remaining / itemBytes) {
        throw FileException(
            DataEndsCode, m_name,
            MessageFormatter(stringid::kArchiveCountTooLarge).Arg(stored).Arg(*remaining).Str());
    }
    count = stored;
    return *this;
}

// The Serialize overloads let one sequence of calls describe a record for both directions;
// m_storing decides whether the argument is read from or filled in.
ByteStream& ByteStream::Serialize(uint64_t& value) {
    return m_storing ? WriteInt64(value) : ReadInt64(value);
}

ByteStream& ByteStream::Serialize(int64_t& value) {
    return m_storing ? WriteInt64(static_cast<uint64_t>(value)) : ReadInt64(value);
}

ByteStream& ByteStream::Serialize(uint32_t& value) {
    if (m_storing) {
        // Takes eight bytes in the archive like the 64-bit values; loading keeps the low 32 bits.
        return WriteInt64(value);
    }
    uint64_t stored = 0;
    ReadInt64(stored);
    value = static_cast<uint32_t>(stored);
    return *this;
}

ByteStream& ByteStream::Serialize(int32_t& value) {
    if (m_storing) {
        // Widened with its sign: -2 is stored as 0xFFFFFFFFFFFFFFFE, and the low half 0xFFFFFFFE
        // turns back into -2 on loading.
        return WriteInt64(static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    uint64_t stored = 0;
    ReadInt64(stored);
    value = static_cast<int32_t>(static_cast<uint32_t>(stored));
    return *this;
}

ByteStream& ByteStream::Serialize(bool& value) {
    return m_storing ? WriteBool(value) : ReadBool(value);
}

ByteStream& ByteStream::Serialize(std::u16string& text) {
    return m_storing ? WriteString(text) : ReadString(text);
}

ByteStream& ByteStream::SerializeCount(uint64_t& count, uint64_t minimumItemBytes) {
    // `minimumItemBytes` matters only when loading; a stored count is written unchecked.
    return m_storing ? WriteInt64(count) : ReadCount(count, minimumItemBytes);
}

std::u16string BytesToHex(const std::vector<uint8_t>& bytes) {
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    std::u16string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        // The high four bits come first, so 0xAF gives "AF".
        text.push_back(Digits[byte >> 4]);
        text.push_back(Digits[byte & 15]);
    }
    return text;
}

std::vector<uint8_t> HexToBytes(const std::u16string& text) {
    auto invalid = [] {
        return FileException(InvalidDataCode, MemoryArchiveName,
                             LoadResourceString(stringid::kHexTextInvalid));
    };
    auto digit = [&](char16_t c) -> uint8_t {
        if (c >= u'0' && c <= u'9') {
            return static_cast<uint8_t>(c - u'0');
        }
        if (c >= u'A' && c <= u'F') {
            return static_cast<uint8_t>(c - u'A' + 10);
        }
        if (c >= u'a' && c <= u'f') {
            return static_cast<uint8_t>(c - u'a' + 10);
        }
        throw invalid();
    };
    // Two digits make one byte, so an odd length is refused before the loop, which reads text[i +
    // 1]. Empty text gives no bytes.
    if (text.size() % 2 != 0) {
        throw invalid();
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        // "3F" gives 3 << 4 = 48, joined with 15 to 63. Lower-case digits are accepted too, though
        // BytesToHex writes capitals; another character makes `digit` throw.
        bytes.push_back(static_cast<uint8_t>(digit(text[i]) << 4 | digit(text[i + 1])));
    }
    return bytes;
}

} // namespace ondrix::base
