// The libarchive reader: one walk over the archive lists it, one more walk extracts every member into
// the data file. libarchive pulls the archive's bytes through the input stream's ILib7zInStream, so a
// local archive and an archive inside an archive are both read in place.

#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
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

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kOpenExisting = 3;
// What libarchive is handed per read.
constexpr size_t kReadBlock = 1024;
// Members that take together at most this many bytes are extracted while their archive is listed, as
// long as the readers of the process hold at most kInMemoryBudget bytes in memory together.
std::atomic<uint64_t> extractWhileListingLimit{uint64_t{64} << 20};
constexpr uint64_t kInMemoryBudget = uint64_t{512} << 20;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600;

// One walk's client data.
struct ReaderContext {
    ComPtr<ILib7zInStream> stream;
    std::vector<char> buffer = std::vector<char>(kReadBlock);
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
    if (FAILED(stream->Seek(0, 1, &start)) || FAILED(stream->Seek(request, 1, &end))) {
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

// Opens the archive again by its local path for a further walk.
HRESULT OpenAgain(VirtualFileSystemRegistryWin32& registry, const ArchivePathInfo& path,
                  ReaderContext& context) {
    try {
        ComPtr<IFile> file = registry.BindFile(path.archive->localPath, true, nullptr, 0);
        ComPtr<IFileStream> stream;
        HRESULT hr = file->Open(kGenericRead, kOpenExisting, &stream);
        if (FAILED(hr)) {
            return hr;
        }
        context.stream = stream.As<ILib7zInStream>();
        return context.stream ? S_OK : E_NOINTERFACE;
    } catch (const base::Win32Exception& e) {
        return static_cast<HRESULT>(e.GetErrorCode());
    }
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
    if (extract && held < kInMemoryBudget) {
        sink.emplace(std::min(extractWhileListingLimit.load(), kInMemoryBudget - held));
    }
    std::vector<int64_t> offsets;
    std::vector<uint64_t> lengths;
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
            SetDamage(E_FAIL, base::MessageFormatter(IDS_ARCHIVE_DAMAGED)
                                  .Arg(localPath)
                                  .Arg(static_cast<int32_t>(archive_errno(archive.handle)))
                                  .Arg(ErrorText(archive.handle))
                                  .Str());
            break;
        }
        uint32_t index = count++;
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
        // Only regular files and folders are members: links, devices and pipes take an index and
        // nothing else.
        unsigned type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR) {
            continue;
        }
        uint64_t size =
            archive_entry_size_is_set(entry) ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
        InsertListingPath(EntryName(entry), index, EntryTime(entry), size, type == AE_IFREG);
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
    m_dataFile = NewDataFile();
    ComPtr<FileStream> data(new FileStream());
    HRESULT hr = data->Open(m_dataFile, O_WRONLY | O_CREAT | O_TRUNC);
    if (FAILED(hr)) {
        return hr;
    }
    ReaderContext context;
    hr = OpenAgain(registry, path, context);
    if (FAILED(hr)) {
        return hr;
    }
    DataFileWriter writer(*data);
    ArchiveHandle archive;
    if (!OpenHandle(archive, context)) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    uint64_t position = 0;
    struct archive_entry* entry = nullptr;
    for (uint32_t index = 0; SUCCEEDED(hr) && index < m_itemCount; ++index) {
        int result = archive_read_next_header(archive.handle, &entry);
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
            break;
        }
        SetHostStatusText(host,
                          base::MessageFormatter(IDS_ARCHIVE_EXTRACTING_INDEX).Arg(int32_t(index)).Str());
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
        if (IsHostAbandoned(host)) {
            hr = E_ABORT;
        }
    }
    HRESULT flushed = writer.Flush();
    if (SUCCEEDED(hr)) {
        hr = flushed;
    }
    data->Close();
    return hr;
}

HRESULT LibArchive::ExtractItem(IHost*, VirtualFileSystemRegistryWin32&, const ArchivePathInfo&,
                                IFileStream**) {
    // Every member of this reader is served from the full extraction.
    return E_NOTIMPL;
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
