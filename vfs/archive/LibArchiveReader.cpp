// The libarchive reader: one walk over the archive lists it, one more walk extracts every member into
// the data file. libarchive pulls the archive's bytes through the input stream's ILib7zInStream, so a
// local archive and an archive inside an archive are both read in place.

#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"
#include "vfs/VirtualFileSystemRegistry.h"
#include "vfs/archive/ArchiveMessages.h"
#include "vfs/archive/ArchiveReaders.h"
#include "vfs/archive/ArchiveStreams.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <optional>

namespace ondrix::konfa {

using platform::ComPtr;

namespace {

// What libarchive is handed per read.
constexpr size_t kReadBlock = 65536;
// Members that take together at most this many bytes are extracted while their archive is listed, as
// long as the readers of the process hold at most kInMemoryBudget bytes in memory together: a compressed
// tar's listing decodes every byte anyway, while a zip's listing decodes none, so a zip's members are
// extracted while listing only up to a quarter of the limit, and other kinds (7z, cab, iso) not at all.
std::atomic<uint64_t> extractWhileListingLimit{uint64_t{64} << 20};
constexpr uint64_t kZipListingShare = 4;
constexpr uint64_t kInMemoryBudget = uint64_t{512} << 20;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600;

// One walk's client data.
struct ReaderContext {
    ComPtr<ILib7zInStream> stream;
    std::vector<char> buffer = std::vector<char>(kReadBlock);
    // The stream's size, once a skip needed it (-1 before).
    int64_t size = -1;
};

la_ssize_t ReadCallback(struct archive*, void* data, const void** block) {
    auto* context = static_cast<ReaderContext*>(data);
    uint32_t got = 0;
    if (FAILED(context->stream->Read(context->buffer.data(), static_cast<uint32_t>(context->buffer.size()),
                                     &got))) {
        return ARCHIVE_FAILED;
    }
    *block = context->buffer.data();
    return static_cast<la_ssize_t>(got);
}

la_int64_t SkipCallback(struct archive*, void* data, la_int64_t request) {
    auto* context = static_cast<ReaderContext*>(data);
    ComPtr<ILib7zInStream> stream = context->stream;
    uint64_t start = 0;
    uint64_t end = 0;
    if (FAILED(stream->Seek(0, 1, &start))) {
        return ARCHIVE_FAILED;
    }
    // A skip is never taken past the end: libarchive then knows the archive is cut short and says so,
    // where a seek past the end would leave it with nothing to read and nothing to tell.
    if (context->size < 0) {
        uint64_t size = 0;
        if (FAILED(stream->Seek(0, 2, &size)) ||
            FAILED(stream->Seek(static_cast<int64_t>(start), 0, nullptr))) {
            return ARCHIVE_FAILED;
        }
        context->size = static_cast<int64_t>(size);
    }
    const la_int64_t room = start < static_cast<uint64_t>(context->size)
                                ? static_cast<la_int64_t>(static_cast<uint64_t>(context->size) - start)
                                : 0;
    if (FAILED(stream->Seek(std::min(request, room), 1, &end))) {
        return ARCHIVE_FAILED;
    }
    return static_cast<la_int64_t>(end - start);
}

la_int64_t SeekCallback(struct archive*, void* data, la_int64_t offset, int whence) {
    auto* context = static_cast<ReaderContext*>(data);
    uint64_t position = 0;
    if (whence < 0 || whence > 2 ||
        FAILED(context->stream->Seek(offset, static_cast<uint32_t>(whence), &position))) {
        return ARCHIVE_FAILED;
    }
    return static_cast<la_int64_t>(position);
}

int OpenCallback(struct archive*, void*) {
    return ARCHIVE_OK;
}

int CloseCallback(struct archive*, void*) {
    return ARCHIVE_OK;
}

// Owns one libarchive read handle.
struct ArchiveHandle {
    struct archive* handle = archive_read_new();
    ~ArchiveHandle() {
        if (handle) {
            archive_read_free(handle);
        }
    }
};

// Prepares the handle over the context and opens it; false when libarchive recognises nothing.
bool OpenHandle(ArchiveHandle& archive, ReaderContext& context);

// Prepares the handle to read one zip member from its local header on (the stream starts there).
bool OpenZipMemberHandle(ArchiveHandle& archive, ReaderContext& context) {
    struct archive* a = archive.handle;
    if (!a) {
        return false;
    }
    archive_read_support_format_zip_streamable(a);
    archive_read_set_callback_data(a, &context);
    archive_read_set_open_callback(a, OpenCallback);
    archive_read_set_read_callback(a, ReadCallback);
    archive_read_set_skip_callback(a, SkipCallback);
    archive_read_set_close_callback(a, CloseCallback);
    return archive_read_open1(a) == ARCHIVE_OK;
}

bool OpenHandle(ArchiveHandle& archive, ReaderContext& context) {
    struct archive* a = archive.handle;
    if (!a) {
        return false;
    }
    // The decompression filters built into libarchive, named one by one: the catch-all would also hand
    // some archives to outside programs that the archive's own bytes choose.
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_compress(a);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_lzip(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_lz4(a);
    archive_read_support_filter_uu(a);
    archive_read_support_filter_rpm(a);
    archive_read_support_format_all(a);
    archive_read_set_callback_data(a, &context);
    archive_read_set_open_callback(a, OpenCallback);
    archive_read_set_read_callback(a, ReadCallback);
    archive_read_set_skip_callback(a, SkipCallback);
    archive_read_set_seek_callback(a, SeekCallback);
    archive_read_set_close_callback(a, CloseCallback);
    return archive_read_open1(a) == ARCHIVE_OK;
}

std::u16string ErrorText(struct archive* a) {
    const char* text = archive_error_string(a);
    return text ? platform::Utf8ToUtf16(text) : std::u16string();
}

std::u16string EntryName(struct archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    return name ? platform::Utf8ToUtf16(name) : std::u16string();
}

std::optional<uint64_t> EntryTime(struct archive_entry* entry) {
    if (!archive_entry_mtime_is_set(entry)) {
        return std::nullopt;
    }
    int64_t seconds = archive_entry_mtime(entry);
    int64_t nanoseconds = archive_entry_mtime_nsec(entry);
    constexpr int64_t kLatest = std::numeric_limits<int64_t>::max() / 10000000 - kEpochDifference - 1;
    if (seconds < -kEpochDifference || seconds > kLatest) {
        return std::nullopt;
    }
    if (nanoseconds < 0 || nanoseconds >= 1000000000) {
        nanoseconds = 0;
    }
    return static_cast<uint64_t>(seconds + kEpochDifference) * 10000000u +
           static_cast<uint64_t>(nanoseconds / 100);
}

// The bytes of the data file, written in large pieces.
class DataFileWriter {
public:
    explicit DataFileWriter(FileStream& file) : m_file(file) { m_buffer.reserve(kCapacity); }
    HRESULT Write(const void* data, size_t size) {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            size_t room = kCapacity - m_buffer.size();
            size_t take = std::min(room, size);
            m_buffer.insert(m_buffer.end(), bytes, bytes + take);
            bytes += take;
            size -= take;
            if (m_buffer.size() == kCapacity) {
                HRESULT hr = Flush();
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
        return S_OK;
    }
    HRESULT WriteZeros(uint64_t count) {
        static const char kZeros[4096] = {};
        while (count > 0) {
            size_t take = static_cast<size_t>(std::min<uint64_t>(count, sizeof kZeros));
            HRESULT hr = Write(kZeros, take);
            if (FAILED(hr)) {
                return hr;
            }
            count -= take;
        }
        return S_OK;
    }
    HRESULT Flush() {
        if (m_buffer.empty()) {
            return S_OK;
        }
        uint32_t written = 0;
        HRESULT hr = m_file.Write(m_buffer.data(), static_cast<uint32_t>(m_buffer.size()), &written);
        if (SUCCEEDED(hr) && written != m_buffer.size()) {
            hr = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        }
        m_buffer.clear();
        return hr;
    }

private:
    static constexpr size_t kCapacity = 65536;
    FileStream& m_file;
    std::vector<char> m_buffer;
};

// Member bytes kept in memory while an archive is listed, up to a limit.
class MemorySink {
public:
    explicit MemorySink(uint64_t limit) : m_limit(limit) {}
    HRESULT Write(const void* data, size_t size) {
        if (size > m_limit - m_bytes.size()) {
            return E_OUTOFMEMORY;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
        return S_OK;
    }
    HRESULT WriteZeros(uint64_t count) {
        if (count > m_limit - m_bytes.size()) {
            return E_OUTOFMEMORY;
        }
        m_bytes.resize(m_bytes.size() + static_cast<size_t>(count), 0);
        return S_OK;
    }
    uint64_t Size() const { return m_bytes.size(); }
    uint64_t Room() const { return m_limit - m_bytes.size(); }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    uint64_t m_limit;
    std::vector<uint8_t> m_bytes;
};

// What became of one member's data.
struct MemberOutcome {
    uint64_t written = 0;
    bool readable = true;
    bool fatal = false;
};

// Copies the current member's data into the sink: a sparse member's holes and a member cut short of its
// stated size read as zeros; a data block libarchive does not answer with ARCHIVE_OK makes the member
// unreadable. Returns the sink's failure.
template <class Sink>
HRESULT CopyMemberData(struct archive* a, struct archive_entry* entry, Sink& sink, MemberOutcome& outcome) {
    HRESULT hr = S_OK;
    if (archive_entry_filetype(entry) != AE_IFREG) {
        return hr;
    }
    while (SUCCEEDED(hr)) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int got = archive_read_data_block(a, &block, &size, &offset);
        if (got == ARCHIVE_EOF) {
            break;
        }
        // A warning while reading data (a checksum that does not match) makes the member's bytes
        // untrustworthy: the member is an error, never served as whole.
        if (got != ARCHIVE_OK) {
            outcome.readable = false;
            outcome.fatal = got == ARCHIVE_FATAL;
            break;
        }
        // A sparse member's holes are the gaps between its blocks: they read as zeros.
        if (offset >= 0 && static_cast<uint64_t>(offset) > outcome.written) {
            hr = sink.WriteZeros(static_cast<uint64_t>(offset) - outcome.written);
            outcome.written = static_cast<uint64_t>(offset);
        }
        if (SUCCEEDED(hr)) {
            hr = sink.Write(block, size);
            outcome.written += size;
        }
    }
    if (outcome.readable && SUCCEEDED(hr) && archive_entry_size_is_set(entry)) {
        uint64_t full = static_cast<uint64_t>(archive_entry_size(entry));
        if (full > outcome.written && archive_entry_sparse_count(entry) == 0) {
            // Data that ends before its declared size is damaged: the size is never made up in zeros.
            outcome.readable = false;
        } else if (full > outcome.written) {
            hr = sink.WriteZeros(full - outcome.written);
            outcome.written = full;
        }
    }
    return hr;
}

// Opens the archive again for a further walk.
HRESULT OpenAgain(IHost* host, VirtualFileSystemRegistryWin32& registry, const ArchivePathInfo& path,
                  ReaderContext& context) {
    ComPtr<IFileStream> stream;
    HRESULT hr = OpenArchiveInput(*path.archive, host, registry, stream);
    if (FAILED(hr)) {
        return hr;
    }
    context.stream = stream.As<ILib7zInStream>();
    return context.stream ? S_OK : E_NOINTERFACE;
}

} // namespace

HRESULT LibArchive::Open(IHost*, VirtualFileSystemRegistryWin32&, IUnknown* stream,
                         const std::u16string& localPath) {
    return ReadListing(stream, localPath);
}

HRESULT LibArchive::ReadListing(IUnknown* stream, const std::u16string& localPath) {
    ComPtr<ILib7zInStream> input = ComPtr<IUnknown>(stream).As<ILib7zInStream>();
    if (!input) {
        return E_NOINTERFACE;
    }
    // Members are extracted while they are listed, when the stream can be read again from here. A damaged
    // archive is listed again without its data: a member whose data is damaged beyond reading stops
    // libarchive's walk, which the listing alone would not, and the damage is described as the listing
    // alone finds it.
    uint64_t start = 0;
    const bool canListAgain = SUCCEEDED(input->Seek(0, 1, &start));
    bool listAgain = false;
    HRESULT hr = Walk(input.Get(), localPath, canListAgain, listAgain);
    if (listAgain) {
        if (FAILED(input->Seek(static_cast<int64_t>(start), 0, nullptr))) {
            return E_FAIL;
        }
        hr = Walk(input.Get(), localPath, false, listAgain);
    }
    return hr;
}

HRESULT LibArchive::Walk(ILib7zInStream* input, const std::u16string& localPath, bool extract,
                         bool& listAgain) {
    listAgain = false;
    ReaderContext context;
    context.stream = input;
    ArchiveHandle archive;
    if (!OpenHandle(archive, context)) {
        return E_FAIL;
    }
    std::lock_guard lock(m_lock);
    ResetListing();
    m_extractionState = 1;
    m_memberData.reset();
    // The members' bytes, while they stay under the limit; past it they are extracted into the data file
    // when a member is first opened.
    std::optional<MemorySink> sink;
    const uint64_t held = MemberData::BytesInMemory();
    bool first = true;
    m_randomAccess = false;
    m_singleOpens = 0;
    std::vector<int64_t> offsets;
    std::vector<uint64_t> lengths;
    std::vector<HardLink> links;
    bool readData = false;
    uint32_t count = 0;
    struct archive_entry* entry = nullptr;
    while (true) {
        int result = archive_read_next_header(archive.handle, &entry);
        if (result == ARCHIVE_EOF) {
            break;
        }
        // A warning (a name that could not be converted, an unknown extension) is not the end.
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
            if (readData) {
                // What libarchive says of the damage depends on how much of the data it read: the damage
                // is described as the listing alone finds it.
                listAgain = true;
                return S_OK;
            }
            SetDamage(E_FAIL, base::MessageFormatter(stringid::kArchiveDamaged)
                                  .Arg(localPath)
                                  .Arg(static_cast<int32_t>(archive_errno(archive.handle)))
                                  .Arg(ErrorText(archive.handle))
                                  .Str());
            break;
        }
        uint32_t index = count++;
        if (first) {
            // What the walk may extract depends on the kind of archive, known from its first header.
            first = false;
            const int format = archive_format(archive.handle) & ARCHIVE_FORMAT_BASE_MASK;
            m_randomAccess = format == ARCHIVE_FORMAT_ZIP;
            m_dataStarts.clear();
            uint64_t limit =
                std::min(extractWhileListingLimit.load(), kInMemoryBudget - std::min(held, kInMemoryBudget));
            if (format == ARCHIVE_FORMAT_ZIP) {
                limit /= kZipListingShare;
            } else if (format != ARCHIVE_FORMAT_TAR && format != ARCHIVE_FORMAT_CPIO &&
                       format != ARCHIVE_FORMAT_AR) {
                limit = 0;
            }
            if (extract && limit > 0) {
                sink.emplace(limit);
            }
        }
        if (m_randomAccess) {
            // Where the member's data begins: its local header lies just before, so the member can later
            // be read from there without walking the members before it.
            m_dataStarts.resize(index + 1, 0);
            m_dataStarts[index] = static_cast<uint64_t>(archive_filter_bytes(archive.handle, 0));
        }
        // A member that would not fit is not decoded at all: the members are extracted later, or one at
        // a time.
        if (sink && archive_entry_size_is_set(entry) &&
            static_cast<uint64_t>(archive_entry_size(entry)) > sink->Room()) {
            sink.reset();
            offsets.clear();
            lengths.clear();
        }
        if (sink) {
            readData = true;
            MemberOutcome outcome;
            const uint64_t offset = sink->Size();
            const HRESULT copied = CopyMemberData(archive.handle, entry, *sink, outcome);
            if (outcome.fatal) {
                listAgain = true;
                return S_OK;
            }
            if (FAILED(copied)) {
                sink.reset();
                offsets.clear();
                lengths.clear();
            } else {
                offsets.push_back(outcome.readable ? static_cast<int64_t>(offset) : kMemberUnreadable);
                lengths.push_back(outcome.written);
            }
        }
        // Only regular files and folders are members: symbolic links, devices and pipes take an index
        // and nothing else. A hard link to another member is that member's bytes under a second name.
        unsigned type = archive_entry_filetype(entry);
        uint64_t size =
            archive_entry_size_is_set(entry) ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
        if (const char* target = archive_entry_hardlink(entry);
            target && type != AE_IFDIR && (type != AE_IFREG || size == 0)) {
            links.push_back(HardLink{EntryName(entry), platform::Utf8ToUtf16(target), EntryTime(entry)});
            continue;
        }
        if (type != AE_IFREG && type != AE_IFDIR) {
            continue;
        }
        InsertListingPath(EntryName(entry), index, EntryTime(entry), size, type == AE_IFREG);
    }
    // Hard links in the order they came, so that a link to a link finds its member.
    for (const HardLink& link : links) {
        const ArchiveEntry* target = FindMember(link.target);
        if (target && target->isFile) {
            const uint32_t index = target->itemIndex;
            const uint64_t size = target->size;
            InsertListingPath(link.name, index, link.time, size, true);
        }
    }
    m_itemCount = count;
    if (sink) {
        m_offsets = std::move(offsets);
        m_lengths = std::move(lengths);
        m_memberData = std::make_shared<const MemberData>(sink->Take());
        m_extractionState = 0;
    }
    return S_OK;
}

HRESULT LibArchive::ExtractAll(IHost* host, VirtualFileSystemRegistryWin32& registry,
                               const ArchivePathInfo& path) {
    ArchiveBase::ExtractAll(host, registry, path);
    m_lengths.assign(m_itemCount, 0);
    ComPtr<FileStream> data;
    HRESULT hr = NewDataFile(data);
    if (FAILED(hr)) {
        return hr;
    }
    ReaderContext context;
    hr = OpenAgain(host, registry, path, context);
    if (FAILED(hr)) {
        return hr;
    }
    DataFileWriter writer(*data);
    ArchiveHandle archive;
    if (!OpenHandle(archive, context)) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    const uint64_t budget = ExtractionBudgetPerArchive();
    uint64_t position = 0;
    struct archive_entry* entry = nullptr;
    for (uint32_t index = 0; SUCCEEDED(hr) && index < m_itemCount; ++index) {
        int result = archive_read_next_header(archive.handle, &entry);
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
            break;
        }
        SetHostStatusText(
            host, base::MessageFormatter(stringid::kArchiveExtractingIndex).Arg(int32_t(index)).Str());
        m_offsets[index] = static_cast<int64_t>(position);
        MemberOutcome outcome;
        hr = CopyMemberData(archive.handle, entry, writer, outcome);
        const uint64_t written = outcome.written;
        const bool readable = outcome.readable;
        const bool fatal = outcome.fatal;
        if (!readable) {
            m_offsets[index] = kMemberUnreadable;
        }
        m_lengths[index] = written;
        position += written;
        if (fatal) {
            break;
        }
        if (SUCCEEDED(hr) && position > budget) {
            // The members are larger than their headers said: no more is written.
            hr = kBeyondBudget;
        }
        if (IsHostAbandoned(host)) {
            hr = E_ABORT;
        }
    }
    HRESULT flushed = writer.Flush();
    if (SUCCEEDED(hr)) {
        hr = flushed;
    }
    if (SUCCEEDED(hr)) {
        m_memberData = data->ShareForReading(position, hr);
    }
    data->Close();
    return hr;
}

namespace {

// The part of a stream from `base` on, as a stream of its own.
class OffsetInStream final : public platform::ComObject<ILib7zInStream> {
public:
    OffsetInStream(ComPtr<ILib7zInStream> stream, uint64_t base)
        : m_stream(std::move(stream)), m_base(base) {}
    HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) override {
        return m_stream->Read(data, size, processedSize);
    }
    HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) override {
        uint64_t position = 0;
        HRESULT hr = seekOrigin == 0 ? m_stream->Seek(static_cast<int64_t>(m_base) + offset, 0, &position)
                                     : m_stream->Seek(offset, seekOrigin, &position);
        if (SUCCEEDED(hr) && position < m_base) {
            return E_INVALIDARG;
        }
        if (SUCCEEDED(hr) && newPosition) {
            *newPosition = position - m_base;
        }
        return hr;
    }

private:
    ComPtr<ILib7zInStream> m_stream;
    uint64_t m_base;
};

// Where the zip member whose data starts at `dataStart` has its local header: the signature and the
// two lengths of a local header that ends right there (not found: false). `streamable` tells whether
// the member can be read from there alone: not a stored member whose sizes follow its data, nor an
// encrypted one.
bool FindLocalHeader(ILib7zInStream* stream, uint64_t dataStart, uint64_t& header, bool& streamable) {
    constexpr uint64_t kHeader = 30;
    constexpr uint64_t kLook = 4096;
    streamable = false;
    if (dataStart < kHeader) {
        return false;
    }
    const uint64_t from = dataStart > kLook ? dataStart - kLook : 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(dataStart - from));
    if (FAILED(stream->Seek(static_cast<int64_t>(from), 0, nullptr))) {
        return false;
    }
    size_t have = 0;
    while (have < bytes.size()) {
        uint32_t got = 0;
        if (FAILED(stream->Read(bytes.data() + have, static_cast<uint32_t>(bytes.size() - have), &got)) ||
            got == 0) {
            return false;
        }
        have += got;
    }
    const auto le16 = [&](size_t at) { return static_cast<uint64_t>(bytes[at] | (bytes[at + 1] << 8)); };
    for (uint64_t names = 0; kHeader + names <= bytes.size(); ++names) {
        const size_t at = bytes.size() - static_cast<size_t>(kHeader + names);
        if (bytes[at] == 'P' && bytes[at + 1] == 'K' && bytes[at + 2] == 3 && bytes[at + 3] == 4 &&
            le16(at + 26) + le16(at + 28) == names) {
            const uint64_t flags = le16(at + 6);
            const uint64_t method = le16(at + 8);
            streamable = (flags & 1) == 0 && !((flags & 8) != 0 && method == 0);
            header = from + at;
            return true;
        }
    }
    return false;
}

// One member read straight out of the archive by its own walk: libarchive decodes the member as it is
// read, nothing is written anywhere. A seek forward reads on; a seek back walks to the member again.
class MemberStream final
    : public platform::ComObject<IFileStream, ISequentialStream, ILib7zInStream, ISupportErrorInfo> {
public:
    MemberStream(ComPtr<IHost> host, VirtualFileSystemRegistryWin32& registry, ArchivePathInfo path,
                 uint32_t index, uint64_t length, std::u16string name, uint64_t dataStart)
        : m_host(std::move(host)), m_registry(registry), m_path(std::move(path)), m_index(index),
          m_length(length), m_name(std::move(name)), m_dataStart(dataStart) {}

    // Goes to the member; its data is then read from its start.
    HRESULT Start() {
        m_archive.reset();
        m_context = ReaderContext();
        m_position = 0;
        m_ended = false;
        HRESULT hr = OpenAgain(m_host.Get(), m_registry, m_path, m_context);
        if (FAILED(hr)) {
            return hr;
        }
        if (m_dataStart != 0) {
            if (StartAtLocalHeader()) {
                return S_OK;
            }
            // Not found where the listing saw it: the member is walked to.
            m_dataStart = 0;
            m_archive.reset();
            m_context = ReaderContext();
            hr = OpenAgain(m_host.Get(), m_registry, m_path, m_context);
            if (FAILED(hr)) {
                return hr;
            }
        }
        m_archive = std::make_unique<ArchiveHandle>();
        if (!OpenHandle(*m_archive, m_context)) {
            m_archive.reset();
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        struct archive_entry* entry = nullptr;
        for (uint32_t index = 0; index <= m_index; ++index) {
            int result = archive_read_next_header(m_archive->handle, &entry);
            if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
                return Unreadable();
            }
        }
        // Only a regular file has data; a member listed as a file that has none reads as empty.
        m_ended = archive_entry_filetype(entry) != AE_IFREG;
        // A member without data of its own or with holes reads as zeros where it has no bytes.
        m_zeroFill = m_ended || archive_entry_sparse_count(entry) > 0;
        return S_OK;
    }

    HRESULT Close() override { return S_OK; }

    HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) override {
        if (processedSize) {
            *processedSize = 0;
        }
        if (!m_archive) {
            return ReportArchiveMessage(E_UNEXPECTED, stringid::kArchiveStreamNotOpen, IID_ISequentialStream);
        }
        if (m_wanted < m_position) {
            HRESULT hr = Start();
            if (FAILED(hr)) {
                return hr;
            }
        }
        // A seek forward is read past here.
        while (m_position < m_wanted) {
            char scratch[65536];
            uint32_t got = 0;
            HRESULT hr =
                Next(scratch,
                     static_cast<uint32_t>(std::min<uint64_t>(sizeof scratch, m_wanted - m_position)), got);
            if (FAILED(hr)) {
                return hr;
            }
            if (got == 0) {
                break;
            }
        }
        uint32_t got = 0;
        HRESULT hr = Next(data, size, got);
        m_wanted = m_position;
        if (SUCCEEDED(hr) && processedSize) {
            *processedSize = got;
        }
        return hr;
    }

    HRESULT Write(const void*, uint32_t, uint32_t* processedSize) override {
        if (!processedSize) {
            return E_POINTER;
        }
        *processedSize = 0;
        return ReportArchiveMessage(STG_E_ACCESSDENIED, stringid::kArchiveMemberReadOnly,
                                    IID_ISequentialStream);
    }

    // Positions outside [0, length] and unknown origins are E_INVALIDARG.
    HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) override {
        int64_t base;
        switch (seekOrigin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = static_cast<int64_t>(m_wanted);
            break;
        case 2:
            base = static_cast<int64_t>(m_length);
            break;
        default:
            return ReportArchiveMessage(E_INVALIDARG, stringid::kArchiveStreamSeekFailed, IID_ILib7zInStream);
        }
        int64_t target;
        if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
            static_cast<uint64_t>(target) > m_length) {
            return ReportArchiveMessage(E_INVALIDARG, stringid::kArchiveStreamSeekFailed, IID_ILib7zInStream);
        }
        m_wanted = static_cast<uint64_t>(target);
        if (newPosition) {
            *newPosition = m_wanted;
        }
        return S_OK;
    }

    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        for (const IID* supported :
             {&IID_ILib7zInStream, &IID_ILib7zSequentialInStream, &IID_ISequentialStream, &IID_IFileStream}) {
            if (iid == *supported) {
                return S_OK;
            }
        }
        return S_FALSE;
    }

    // The stream's own ILib7zSequentialInStream is not offered, as for a window of a data file.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid == IID_ILib7zSequentialInStream) {
            if (object) {
                *object = nullptr;
            }
            return object ? E_NOINTERFACE : E_POINTER;
        }
        return ComObject::QueryInterface(iid, object);
    }

private:
    // A zip member read from its local header, where the listing found its data: true when the header
    // there is the member's (a file whose name ends in the member's name).
    bool StartAtLocalHeader() {
        uint64_t header = 0;
        bool streamable = false;
        if (!FindLocalHeader(m_context.stream.Get(), m_dataStart, header, streamable) || !streamable ||
            FAILED(m_context.stream->Seek(static_cast<int64_t>(header), 0, nullptr))) {
            return false;
        }
        m_context.stream = ComPtr<ILib7zInStream>(new OffsetInStream(m_context.stream, header));
        m_archive = std::make_unique<ArchiveHandle>();
        struct archive_entry* entry = nullptr;
        if (!OpenZipMemberHandle(*m_archive, m_context) ||
            archive_read_next_header(m_archive->handle, &entry) != ARCHIVE_OK ||
            archive_entry_filetype(entry) != AE_IFREG) {
            return false;
        }
        m_zeroFill = archive_entry_sparse_count(entry) > 0;
        const std::u16string name = EntryName(entry);
        return name.size() >= m_name.size() &&
               name.compare(name.size() - m_name.size(), m_name.size(), m_name) == 0;
    }

    // The next bytes of the member: its data, then, for a sparse member, zeros up to its stated size. Other
    // data that ends before its stated size is damaged, as for a member extracted whole: the size is never
    // made up in zeros.
    HRESULT Next(void* data, uint32_t size, uint32_t& got) {
        got = 0;
        if (size == 0) {
            return S_OK;
        }
        if (!m_ended) {
            la_ssize_t read = archive_read_data(m_archive->handle, data, size);
            if (read < 0) {
                return Unreadable();
            }
            if (read > 0) {
                got = static_cast<uint32_t>(read);
                m_position += got;
                return S_OK;
            }
            m_ended = true;
        }
        if (m_position < m_length && !m_zeroFill) {
            return Unreadable();
        }
        if (m_position < m_length) {
            got = static_cast<uint32_t>(std::min<uint64_t>(size, m_length - m_position));
            std::memset(data, 0, got);
            m_position += got;
        }
        return S_OK;
    }

    HRESULT Unreadable() {
        const std::u16string text = m_archive ? ErrorText(m_archive->handle) : std::u16string();
        const int32_t number = m_archive ? static_cast<int32_t>(archive_errno(m_archive->handle)) : 0;
        return ReportArchiveError(STG_E_READFAULT,
                                  base::MessageFormatter(stringid::kArchiveMemberUnreadable)
                                      .Arg(m_path.InnerPath())
                                      .Arg(m_path.archive ? m_path.archive->localPath : std::u16string())
                                      .Arg(number)
                                      .Arg(text)
                                      .Str(),
                                  IID_IFile);
    }

    ComPtr<IHost> m_host;
    VirtualFileSystemRegistryWin32& m_registry;
    ArchivePathInfo m_path;
    uint32_t m_index;
    uint64_t m_length;
    std::u16string m_name;
    // Where the listing found the member's data in a zip (0: unknown, the member is walked to).
    uint64_t m_dataStart;
    ReaderContext m_context;
    std::unique_ptr<ArchiveHandle> m_archive;
    uint64_t m_position = 0;
    // Where the next read starts (a seek only moves this).
    uint64_t m_wanted = 0;
    bool m_ended = false;
    bool m_zeroFill = false;
};

} // namespace

bool LibArchive::NeedsFullExtraction() {
    if (m_randomAccess && m_singleOpens < kSingleOpensBeforeFull) {
        return false;
    }
    return FullExtractionFits();
}

HRESULT LibArchive::ExtractItem(IHost* host, VirtualFileSystemRegistryWin32& registry,
                                const ArchivePathInfo& path, IFileStream** stream) {
    *stream = nullptr;
    const ArchiveEntry* entry = EntryOf(path, m_openHint);
    if (!entry || !entry->isFile) {
        return STG_E_PATHNOTFOUND;
    }
    ++m_singleOpens;
    SetHostStatusText(host, base::MessageFormatter(stringid::kArchiveExtracting)
                                .Arg(std::u16string(path.folder ? path.name : path.InnerPath()))
                                .Str());
    ArchivePathInfo own{path.archive, path.InnerPath(), path.FullLocation(), nullptr, {}};
    const std::vector<std::u16string> components = SplitMemberPath(own.innerPath);
    const std::u16string name = components.empty() ? std::u16string() : components.back();
    const uint64_t dataStart = entry->itemIndex < m_dataStarts.size() ? m_dataStarts[entry->itemIndex] : 0;
    ComPtr<MemberStream> member(new MemberStream(ComPtr<IHost>(host), registry, std::move(own),
                                                 entry->itemIndex, entry->size, name, dataStart));
    HRESULT hr = member->Start();
    if (FAILED(hr)) {
        return hr;
    }
    *stream = static_cast<IFileStream*>(member.Detach());
    return S_OK;
}

uint64_t LibArchive::SetExtractWhileListingLimit(uint64_t bytes) {
    return extractWhileListingLimit.exchange(bytes);
}

size_t LibArchive::ListForTesting(const uint8_t* data, size_t size) {
    ComPtr<MemoryInStream> stream(new MemoryInStream(data, size));
    LibArchive reader;
    reader.ReadListing(static_cast<ILib7zInStream*>(stream.Get()), u"fuzz");
    return reader.m_itemCount;
}

} // namespace ondrix::konfa
