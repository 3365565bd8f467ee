// How one file is cut into line records.
#include "engine/text/LineReading.h"

#include "engine/text/CommonEnds.h"
#include "foundation/BufferedFileReader.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/CodePageConversion.h"
#include "foundation/CodePageTable.h"
#include "foundation/Conversions.h"
#include "foundation/EncodingDetection.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrix::konfa::engine {

namespace {

// Text blocks hold the decoded lines of one file. The first is small, for the many small files; each
// next one is twice as large up to 4 MiB (large pages). A line longer than a block gets one of its size.
constexpr size_t kFirstTextBlockUnits = size_t{1} << 14;
constexpr size_t kLargestTextBlockUnits = ((size_t{4} << 20) - 64) / sizeof(char16_t);
// Bytes read from the reader at a time. A longer line is decoded piece by piece as the window fills;
// the window grows to hold a whole line only when its bytes need the converter.
constexpr size_t kWindowBytes = size_t{1} << 20;
// The block a line decoded piece by piece starts in: the line's length is not known yet, and pages of
// the block that are never written cost nothing, while moving a long line to a larger block does.
constexpr size_t kLongLineBlockUnits = size_t{16} << 20;
// Reading polls cancellation whenever the record count reaches a multiple of this.
constexpr uint64_t kPollInterval = 1024;
// The declaration search covers this many records unless a declaration was found.
constexpr uint64_t kDeclarationSearchLines = 1000;
// Slices of one file waiting for or being decoded on tasks at most.
constexpr size_t kSlicesWaiting = 4;
// The bits of Line::flags that hold the line's two states.
constexpr uint16_t kStateBits = 0x3C;
// Text blocks take references for this many lines at a time.
constexpr uint32_t kPrepaidReferences = 1u << 16;
// Bytes in memory are cut into at least this many slices, while a slice keeps at least kLeastSliceBytes:
// a file of a megabyte or two then runs on as many tasks as a larger one.
constexpr size_t kSlicesOfBytesInMemory = 8;
constexpr size_t kLeastSliceBytes = size_t{128} << 10;

// Code pages whose converters keep a state from byte to byte: no byte stands for itself alone.
bool IsStatefulCodePage(uint32_t codePage) {
    switch (codePage) {
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
    case 50229:
    case 52936:
    case base::CP_UTF7:
        return true;
    default:
        return false;
    }
}

using UnitShape = base::CodeUnitShape;

// The position of the first CR or LF byte, or n.
size_t FindLineEndByte(const uint8_t* p, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(10);
    const __m128i cr = _mm_set1_epi8(13);
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (hits != 0) {
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == 10 || p[i] == 13) {
            return i;
        }
    }
    return n;
}

// The position of the last CR or LF byte of the n bytes, or n when there is none.
size_t LastLineEndByte(const uint8_t* p, size_t n) {
    size_t i = n;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(10);
    const __m128i cr = _mm_set1_epi8(13);
    for (; i >= 16; i -= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 16));
        int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (hits != 0) {
            return i - 16 + 31 - static_cast<size_t>(__builtin_clz(static_cast<unsigned>(hits)));
        }
    }
#endif
    while (i > 0) {
        --i;
        if (p[i] == 10 || p[i] == 13) {
            return i;
        }
    }
    return n;
}

// The position of the first unit equal to c, or n.
size_t FindUnit(const char16_t* p, size_t n, char16_t c) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(v, wanted));
        if (hits != 0) {
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits))) / 2;
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == c) {
            return i;
        }
    }
    return n;
}

// Whether the code-page pragma could match in the text: it starts at the text's start or after a line
// separator, with only white space before its '#'. Errs towards yes: every unit below 0x20 or above
// 0x7E before a '#' counts as a possible separator, so only the pattern itself decides then.
bool MayHoldPragma(const char16_t* text, size_t length) {
    size_t at = 0;
    while ((at += FindUnit(text + at, length - at, u'#')) < length) {
        size_t back = at;
        while (back > 0 && text[back - 1] == u' ') {
            --back;
        }
        if (back == 0 || text[back - 1] < 0x20 || text[back - 1] > 0x7E) {
            return true;
        }
        ++at;
    }
    return false;
}

// Widens n bytes to units; true when all of them were below 0x80 (otherwise what was written is to be
// replaced). Sets numberSign when a byte is '#': in the encodings whose bytes below 0x80 stand for
// themselves, a line without that byte holds no code-page pragma.
bool WidenAscii(const uint8_t* p, size_t n, char16_t* out, bool& numberSign) {
    size_t i = 0;
    unsigned high = 0;
    unsigned sign = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i hash = _mm_set1_epi8('#');
    __m128i signs = zero;
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        high |= static_cast<unsigned>(_mm_movemask_epi8(v));
        signs = _mm_or_si128(signs, _mm_cmpeq_epi8(v, hash));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    sign = static_cast<unsigned>(_mm_movemask_epi8(signs));
#endif
    for (; i < n; ++i) {
        high |= p[i] & 0x80u;
        sign |= p[i] == '#' ? 1u : 0u;
        out[i] = p[i];
    }
    if (sign != 0) {
        numberSign = true;
    }
    return high == 0;
}

// Finds the first CR or LF byte of the n bytes while widening them, 16 at a time, to units at out (room
// for `room` units): one pass over the bytes of a line of 7-bit bytes. Returns the position of the line
// end; every unit before it and the 16-byte group that holds it are written. Returns n when the bytes
// or the room ended first or a byte before the line end is not below 0x80: the line is then read the
// usual way. Sets numberSign when a byte before the line end is '#'.
size_t WidenToLineEnd(const uint8_t* p, size_t n, char16_t* out, size_t room, bool& numberSign) {
#if defined(__SSE2__)
    const size_t limit = std::min(n, room);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8(10);
    const __m128i cr = _mm_set1_epi8(13);
    const __m128i hash = _mm_set1_epi8('#');
    for (size_t i = 0; i + 16 <= limit; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
        const auto ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        // The bytes of the line in this group: all of them, or those before its end.
        const unsigned before = ends == 0 ? 0xFFFFu : (1u << __builtin_ctz(ends)) - 1;
        if ((static_cast<unsigned>(_mm_movemask_epi8(v)) & before) != 0) {
            return n;
        }
        if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, hash))) & before) != 0) {
            numberSign = true;
        }
        if (ends != 0) {
            return i + static_cast<size_t>(__builtin_ctz(ends));
        }
    }
#else
    (void)p;
    (void)out;
    (void)room;
    (void)numberSign;
#endif
    return n;
}

bool HasUtf8Bom(const uint8_t* p, size_t n) {
    return n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

// How many of the last bytes of n (at most 3) start a UTF-8 sequence that the bytes end inside of;
// cutting them off leaves bytes that end on a character boundary when they are well-formed.
size_t IncompleteUtf8Tail(const uint8_t* p, size_t n) {
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const uint8_t b = p[n - back];
        if (b < 0x80) {
            return 0;
        }
        if (b >= 0xC0) {
            const size_t sequence = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            return sequence > back ? back : 0;
        }
    }
    return 0;
}

// The UTF-8 length of units that hold no lone surrogate.
size_t Utf8Length(const char16_t* units, size_t n) {
    size_t length = 0;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            length += 1;
        } else if (c < 0x800) {
            length += 2;
        } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            length += 4;
            ++i;
        } else {
            length += 3;
        }
    }
    return length;
}

// Writes the UTF-8 bytes of units that hold no lone surrogate (Utf8Length of them).
void EncodeUtf8(const char16_t* units, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = units[i];
        if (c < 0x80) {
            *out++ = static_cast<uint8_t>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<uint8_t>(0xC0 | c >> 6);
            *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
            *out++ = static_cast<uint8_t>(0xF0 | c >> 18);
            *out++ = static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F));
            *out++ = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
            *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<uint8_t>(0xE0 | c >> 12);
            *out++ = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
            *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
        }
    }
}

// Has the kernel map the pages that the next `count` units at `at` will take in one call: a long
// line's megabytes of text are otherwise mapped one page fault at a time, which costs more than the
// decoding itself. Kernels without MADV_POPULATE_WRITE (before 5.14) refuse it, and the pages fault
// as before.
void PrepareForWriting(char16_t* at, size_t count) {
#if defined(MADV_POPULATE_WRITE)
    constexpr uintptr_t kPage = 4096;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(at) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(at + count) & ~(kPage - 1);
    if (end > first) {
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    }
#else
    (void)at;
    (void)count;
#endif
}

// The decoded lines of one file, packed into shared blocks.
class TextBlockWriter {
public:
    // The first block has room for firstUnits units (when more than the usual first block).
    explicit TextBlockWriter(size_t firstUnits = 0)
        : m_nextUnits(std::max(firstUnits, kFirstTextBlockUnits)) {}
    TextBlockWriter(const TextBlockWriter&) = delete;
    TextBlockWriter& operator=(const TextBlockWriter&) = delete;
    ~TextBlockWriter() { ReleaseBlock(); }

    // Room for n units at the end of the current block (or of a new one).
    char16_t* Reserve(size_t n) {
        if (!m_block || m_block->Capacity() - m_used < n) {
            SharedTextBlock* fresh = SharedTextBlock::Create(std::max(n, m_nextUnits));
            m_nextUnits = std::max(std::min(m_nextUnits * 2, kLargestTextBlockUnits), m_nextUnits);
            ReleaseBlock();
            m_block = fresh;
            m_used = 0;
        }
        return m_block->Data() + m_used;
    }
    // Room for `more` units behind `kept` units written at Reserve's position and not yet committed:
    // where the next units go. When the block lacks room the kept units move to a new, larger block.
    char16_t* Extend(size_t kept, size_t more) {
        if (!m_block || m_block->Capacity() - m_used < kept + more) {
            SharedTextBlock* fresh =
                SharedTextBlock::Create(std::max({kept + more, 2 * kept, kLongLineBlockUnits}));
            if (m_block) {
                std::copy(m_block->Data() + m_used, m_block->Data() + m_used + kept, fresh->Data());
            }
            ReleaseBlock();
            m_block = fresh;
            m_used = 0;
        }
        char16_t* next = m_block->Data() + m_used + kept;
        PrepareForWriting(next, more);
        return next;
    }
    // The units written at Reserve's position.
    const char16_t* Pending() const { return m_block->Data() + m_used; }
    // The room left in the current block, where Reserve's position lies.
    size_t Room() const { return m_block ? m_block->Capacity() - m_used : 0; }
    // Keeps n units written at Reserve's position; their text starts at the returned position.
    const char16_t* Commit(size_t n) {
        const char16_t* start = m_block->Data() + m_used;
        m_used += n;
        return start;
    }
    // A text in the current block. The block's references are taken many at a time: one atomic
    // operation per line would cost more than the line's decoding.
    LineText Text(const char16_t* data, size_t n) {
        if (m_prepaid == 0) {
            m_block->AddRefs(kPrepaidReferences);
            m_prepaid = kPrepaidReferences;
        }
        --m_prepaid;
        return LineText(m_block, data, n, LineText::AdoptReference{});
    }

private:
    void ReleaseBlock() {
        if (m_block) {
            m_block->ReleaseRefs(m_prepaid + 1);
            m_block = nullptr;
            m_prepaid = 0;
        }
    }

    SharedTextBlock* m_block = nullptr;
    size_t m_used = 0;
    size_t m_nextUnits;
    // References held for lines still to come, besides the writer's own.
    uint32_t m_prepaid = 0;
};

// The read window: allocated and grown with malloc, or (for a slice) bytes owned elsewhere.
struct FreeBytes {
    bool owned = true;
    void operator()(uint8_t* p) const {
        if (owned) {
            std::free(p);
        }
    }
};
using ByteBuffer = std::unique_ptr<uint8_t[], FreeBytes>;

// Buffers for the bytes of slices being decoded. They are mapped apart from the allocator and reused:
// buffers freed one after another would stay with the allocator (and change how it serves the large
// allocations of the line records), and mapping a fresh one for each slice costs more than copying.
class SliceBuffers {
public:
    struct Buffer {
        uint8_t* data = nullptr;
        size_t capacity = 0;
    };

    explicit SliceBuffers(size_t most) : m_most(most) {}
    SliceBuffers(const SliceBuffers&) = delete;
    SliceBuffers& operator=(const SliceBuffers&) = delete;
    ~SliceBuffers() {
        for (Buffer* buffer : m_free) {
            Unmap(*buffer);
            delete buffer;
        }
    }

    // A buffer of at least n bytes; null when `most` are in use.
    Buffer* Take(size_t n) {
        std::unique_ptr<Buffer> buffer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_free.empty()) {
                if (m_made == m_most) {
                    return nullptr;
                }
                ++m_made;
                buffer = std::make_unique<Buffer>();
            } else {
                buffer.reset(m_free.back());
                m_free.pop_back();
            }
        }
        if (buffer->capacity < n) {
            Unmap(*buffer);
            void* mapped = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) {
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_made;
                throw std::bad_alloc();
            }
            buffer->data = static_cast<uint8_t*>(mapped);
            buffer->capacity = n;
        }
        return buffer.release();
    }
    void Give(Buffer* buffer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(buffer);
    }

private:
    static void Unmap(Buffer& buffer) {
        if (buffer.data) {
            munmap(buffer.data, buffer.capacity);
            buffer.data = nullptr;
            buffer.capacity = 0;
        }
    }

    const size_t m_most;
    size_t m_made = 0;
    std::mutex m_mutex;
    std::vector<Buffer*> m_free;
};

// Reads one file; see ReadLineRecords.
class FileLineReader {
public:
    FileLineReader(IBufferedFileReader& reader, const LineReadingRules& rules, const Abandonable& engine,
                   LineChunkList& list, LineReadingCounts& counts)
        : m_reader(&reader), m_rules(rules), m_engine(engine), m_list(list), m_counts(counts) {
        m_sliceRules.longestPiece = rules.longestPiece;
        m_sliceRules.stateFlags = rules.stateFlags;
    }
    // Reads whole lines already in memory (the input's last line may lack its ending); the bytes stay
    // the caller's. A slice's text goes to one block of its size; a whole input's to blocks that grow as
    // a reader's do.
    FileLineReader(const uint8_t* bytes, size_t size, const LineReadingRules& rules,
                   const Abandonable& engine, LineChunkList& list, LineReadingCounts& counts, bool slice)
        : m_reader(nullptr), m_rules(rules), m_engine(engine), m_list(list), m_counts(counts),
          m_blocks(slice ? size : 0), m_window(const_cast<uint8_t*>(bytes), FreeBytes{false}),
          m_capacity(size), m_end(size), m_eof(true) {
        m_sliceRules.longestPiece = rules.longestPiece;
        m_sliceRules.stateFlags = rules.stateFlags;
        m_sliceBytes = std::min(m_sliceBytes, std::max(kLeastSliceBytes, size / kSlicesOfBytesInMemory));
    }

    // Whether reading stopped at a line of no units before the input's end.
    bool EndedEarly() const { return m_slicesEndedEarly || m_begin != m_end; }

    void Run(std::shared_ptr<CharacterEncoding> encoding) {
        SetEncoding(std::move(encoding));
        for (;;) {
            if (m_generic) {
                std::u16string text;
                size_t ending = 0;
                m_encoding->ReadLine(*m_reader, text, ending);
                if (text.empty()) {
                    return;
                }
                if (m_shape.size == 1 && base::FindEscapedByte(text) != std::u16string::npos) {
                    NoteUndecodableBytes();
                }
                char16_t* out = m_blocks.Reserve(text.size());
                std::copy(text.begin(), text.end(), out);
                AddLine(m_blocks.Commit(text.size()), text.size(), static_cast<unsigned>(ending), true);
                continue;
            }
            size_t length = 0;
            unsigned ending = 0;
            size_t units = 0;
            if (WidenedLine(length, ending)) {
                units = length;
            } else if (!NextLineBytes(length, ending)) {
                return;
            } else if (m_pendingUnits != 0 && AppendDecoded(m_window.get() + m_begin, length)) {
                units = m_pendingUnits;
            } else {
                if (m_pendingUnits != 0) {
                    length += RestoreLineBytes();
                }
                units = Decode(m_window.get() + m_begin, length);
            }
            m_begin += length;
            m_scanned = 0;
            m_pendingUnits = 0;
            m_wholeLine = false;
            if (units == 0) {
                return; // a line of length 0 ends the file
            }
            AddLine(m_blocks.Commit(units), units, ending, m_mayHoldNumberSign);
            m_mayHoldNumberSign = false;
            if (!m_reader && m_declarationFound) {
                return; // bytes in memory are read up to a declaration: the caller reads them otherwise
            }
            if (m_sliceBytes != 0 && MaySlice() && !ReadSlices()) {
                m_slicesEndedEarly = true;
                return;
            }
        }
    }

private:
    void SetEncoding(std::shared_ptr<CharacterEncoding> encoding) {
        m_encoding = std::move(encoding);
        const uint32_t codePage = base::ResolveCodePage(m_encoding->codePage);
        m_shape = base::GetCodeUnitShape(codePage);
        m_utf8 = codePage == base::CP_UTF8;
        const CharacterEncoding& current = *m_encoding;
        bool generic = typeid(current) != typeid(CharacterEncoding);
        m_asciiAsItself = !generic && m_shape.size == 1 && DecodesAsciiAsItself(*m_encoding);
        if (generic && !m_generic && m_window) {
            // The encoding reads for itself from here on: give back what was read ahead.
            for (size_t i = m_end; i > m_begin; --i) {
                m_reader->UnreadByte(m_window[i - 1]);
            }
            m_begin = m_end = m_scanned = 0;
        }
        m_generic = generic;
    }

    // Whether the rest of the input may be read in slices: lines are cut at single bytes and decoded
    // one by one with an encoding that can no longer change, and no line is half read.
    bool MaySlice() const {
        return m_shape.size == 1 && !m_generic && m_pendingUnits == 0 && !m_wholeLine &&
               (!m_rules.searchDeclarations ||
                (!m_declarationFound && m_list.Size() >= kDeclarationSearchLines)) &&
               (!m_eof || m_end - m_begin >= 2 * m_sliceBytes);
    }

    // Finds and decodes the next line in one pass when its bytes are all below 0x80 in an encoding that
    // keeps them as they are and the current text block has room for it: its length (its ending
    // included), its ending's length, its units reserved at the text blocks' position. False, with
    // nothing kept, when the line is to be read the usual way.
    bool WidenedLine(size_t& length, unsigned& ending) {
        // A line that starts a text block is read the usual way, which sizes the block for it.
        const size_t room = m_blocks.Room();
        if (!m_asciiAsItself || m_generic || m_pendingUnits != 0 || m_wholeLine || m_scanned != 0 ||
            !m_window || room == 0) {
            return false;
        }
        const uint8_t* bytes = m_window.get() + m_begin;
        const size_t available = m_end - m_begin;
        char16_t* out = m_blocks.Reserve(1);
        bool numberSign = false;
        const size_t at = WidenToLineEnd(bytes, available, out, room, numberSign);
        if (at == available) {
            return false;
        }
        if (bytes[at] == '\n') {
            length = at + 1;
            ending = 1;
        } else if (at + 2 <= available) {
            const bool crlf = bytes[at + 1] == '\n';
            length = at + (crlf ? 2 : 1);
            ending = crlf ? 2 : 1;
        } else if (m_eof) {
            length = available; // a CR at the end
            ending = 1;
        } else {
            return false;
        }
        if (length > room) {
            return false;
        }
        out[length - 1] = bytes[length - 1]; // the LF of a CR LF may lie past the group
        m_mayHoldNumberSign = m_mayHoldNumberSign || numberSign;
        return true;
    }

    // Length of the next slice at m_begin: whole lines, about sliceBytes of them; 0 when the window
    // holds no line end and more input follows (a long line, read in order) or nothing is left. A slice
    // ends after an LF, after a CR LF, or after a CR whose next byte is known not to be an LF: a CR that
    // is the window's last byte may be the first half of a CR LF, so the cut goes before its line.
    size_t NextSliceBytes() {
        while (!m_eof && m_end - m_begin < std::min(m_sliceBytes, m_capacity) && Fill()) {
        }
        const uint8_t* first = m_window.get() + m_begin;
        const size_t available = m_end - m_begin;
        const size_t wanted = std::min(available, m_sliceBytes);
        // The cut after the line end at `at` (a CR or an LF); 0 when it cannot be known yet.
        auto cutAfter = [&](size_t at) -> size_t {
            if (first[at] == '\n') {
                return at + 1;
            }
            if (at + 1 < available) {
                return at + (first[at + 1] == '\n' ? 2 : 1);
            }
            return m_eof ? available : 0;
        };
        for (size_t end = wanted; end != 0;) {
            const size_t at = LastLineEndByte(first, end);
            if (at == end) {
                break;
            }
            if (const size_t cut = cutAfter(at)) {
                return cut;
            }
            end = at;
        }
        for (size_t from = wanted; from < available;) {
            const size_t at = from + FindLineEndByte(first + from, available - from);
            if (at == available) {
                break;
            }
            if (const size_t cut = cutAfter(at)) {
                return cut;
            }
            from = at + 1;
        }
        return m_eof ? available : 0;
    }

    // Reads the rest of the input in slices cut after line ends, decoded on parallel tasks into lists
    // of their own that are then appended in order: the same records as reading line after line, since
    // every line is decoded alone. Returns when the input ends (false when a line of no units ended it)
    // or when a window holds no line end (true: the long line is read in order).
    bool ReadSlices() {
        struct Slice {
            LineChunkList list;
            LineReadingCounts counts;
            std::exception_ptr error;
            bool endedEarly = false;
        };
        auto decode = [this](Slice& slice, const uint8_t* bytes, size_t length) {
            try {
                FileLineReader reader(bytes, length, m_sliceRules, m_engine, slice.list, slice.counts, true);
                reader.Run(m_encoding);
                slice.endedEarly = reader.EndedEarly();
            } catch (...) {
                slice.error = std::current_exception();
            }
        };
        std::deque<Slice> slices;
        // While this many slices wait for a task, the reading thread decodes the next one itself.
        SliceBuffers buffers(kSlicesWaiting);
        tbb::task_group tasks;
        std::exception_ptr failure;
        try {
            for (;;) {
                m_engine.PollAbandoned();
                const size_t length = NextSliceBytes();
                if (length == 0) {
                    break;
                }
                Slice& slice = slices.emplace_back();
                const uint8_t* bytes = m_window.get() + m_begin;
                if (!m_reader) {
                    // The whole input is in memory and stays there: the tasks decode it in place.
                    tasks.run([&decode, &slice, bytes, length] { decode(slice, bytes, length); });
                } else if (SliceBuffers::Buffer* buffer = buffers.Take(length)) {
                    std::memcpy(buffer->data, bytes, length);
                    try {
                        tasks.run([&decode, &slice, &buffers, buffer, length] {
                            decode(slice, buffer->data, length);
                            buffers.Give(buffer);
                        });
                    } catch (...) {
                        buffers.Give(buffer); // no task took it
                        throw;
                    }
                } else {
                    decode(slice, bytes, length);
                }
                m_begin += length;
                m_scanned = 0;
                if (m_eof && m_begin == m_end) {
                    break;
                }
            }
        } catch (...) {
            failure = std::current_exception(); // what the slices before it hold is kept, as in order
        }
        tasks.wait();
        for (Slice& slice : slices) {
            m_list.Append(std::move(slice.list));
            for (size_t k = 0; k < 3; ++k) {
                m_counts.lineEndings[k] += slice.counts.lineEndings[k];
            }
            m_counts.longestLine = std::max(m_counts.longestLine, slice.counts.longestLine);
            m_counts.AddRecordCounts(slice.counts);
            if (!m_counts.undecodableBytes) {
                m_counts.undecodableBytes = std::move(slice.counts.undecodableBytes);
            }
            if (slice.error) {
                std::rethrow_exception(slice.error);
            }
            if (slice.endedEarly) {
                return false;
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        return true;
    }

    // Doubles the window's capacity until it holds `needed` bytes, keeping its bytes.
    void GrowWindow(size_t needed) {
        // A slice's bytes are read whole from the start: its window never grows.
        if (!m_window.get_deleter().owned) {
            throw std::logic_error("a slice's window cannot grow");
        }
        size_t grown = m_capacity;
        while (grown < needed) {
            grown *= 2;
        }
        // realloc moves the pages of a large block rather than copying and touching new ones.
        auto* larger = static_cast<uint8_t*>(std::realloc(m_window.get(), grown));
        if (!larger) {
            throw std::bad_alloc();
        }
        m_window.release();
        m_window.reset(larger);
        m_capacity = grown;
    }

    // Reads more bytes behind those not yet used; false when none came.
    bool Fill() {
        if (m_eof) {
            return false;
        }
        if (!m_window) {
            m_capacity = kWindowBytes;
            m_window.reset(static_cast<uint8_t*>(std::malloc(m_capacity)));
            if (!m_window) {
                throw std::bad_alloc();
            }
        }
        if (m_begin != 0) {
            std::memmove(m_window.get(), m_window.get() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_end == m_capacity) {
            GrowWindow(m_capacity + 1); // one line fills the window: it grows to hold the line
        }
        size_t asked = m_capacity - m_end;
        size_t came = 0;
        m_reader->Read(m_window.get() + m_end, asked, came);
        came = std::min(came, asked);
        m_end += came;
        if (came < asked) {
            m_eof = true;
        }
        return came != 0;
    }

    // The bytes of the next line at m_begin: its length (its ending and, at the end of the input, a
    // unit cut short included) and its ending length in units. False when no byte is left.
    bool NextLineBytes(size_t& length, unsigned& ending) {
        const size_t unit = m_shape.size;
        for (;;) {
            if (!m_window) {
                Fill();
                continue;
            }
            const uint8_t* window = m_window.get();
            size_t available = m_end - m_begin;
            size_t at = m_scanned;
            bool found = false;
            if (unit == 1) {
                at += FindLineEndByte(window + m_begin + at, available - at);
                found = at < available;
            } else {
                for (; at + unit <= available; at += unit) {
                    uint32_t value = base::CodeUnitValue(window + m_begin + at, m_shape);
                    if (value == 10 || value == 13) {
                        found = true;
                        break;
                    }
                }
            }
            if (found) {
                const uint8_t* p = window + m_begin + at;
                if (base::CodeUnitValue(p, m_shape) == 10) {
                    length = at + unit;
                    ending = 1;
                    return true;
                }
                if (at + 2 * unit <= available) {
                    bool crlf = base::CodeUnitValue(p + unit, m_shape) == 10;
                    length = at + (crlf ? 2 : 1) * unit;
                    ending = crlf ? 2 : 1;
                    return true;
                }
                if (m_eof) {
                    // A CR at the end, perhaps followed by a unit cut short.
                    length = available;
                    ending = 1;
                    return true;
                }
                m_scanned = at;
            } else {
                m_scanned = at;
                if (m_eof) {
                    length = available;
                    ending = 0;
                    return length != 0 || m_pendingUnits != 0;
                }
            }
            if (m_end - m_begin == m_capacity) {
                SpillLine();
            }
            Fill();
        }
    }

    // The line fills the window: decodes the bytes searched so far (up to a character boundary) behind
    // the line's units decoded before and drops them from the window. When they need the converter,
    // the line is held whole in the window instead, its units decoded so far turned back into bytes.
    void SpillLine() {
        if (m_wholeLine) {
            return;
        }
        size_t count = m_scanned;
        if (m_shape.size == 2) {
            count -= count % 2;
        } else if (m_shape.size == 1 && m_asciiAsItself) {
            if (m_utf8) {
                count -= IncompleteUtf8Tail(m_window.get() + m_begin, count);
            }
        } else {
            count = 0; // the converter decodes the line in one go
        }
        if (count != 0 && AppendDecoded(m_window.get() + m_begin, count)) {
            m_begin += count;
            m_scanned -= count;
            return;
        }
        if (m_pendingUnits != 0) {
            RestoreLineBytes();
        }
        m_wholeLine = true;
        m_mayHoldNumberSign = false; // the whole line is decoded at its end
    }

    // Decodes bytes of the current line behind its units decoded so far, as Decode would decode them
    // as part of the whole line: false (nothing kept) when they need the converter. The bytes end at a
    // character boundary or where the line ends.
    bool AppendDecoded(const uint8_t* bytes, size_t length) {
        if (m_shape.size == 2) {
            const size_t units = length / 2;
            if (length % 2 != 0) {
                NoteUndecodableBytes(); // the input ends inside a unit
            }
            char16_t* out = m_blocks.Extend(m_pendingUnits, units);
            DecodeUtf16(bytes, units, out);
            m_pendingUnits += units;
            m_mayHoldNumberSign = true;
            return true;
        }
        if (m_shape.size != 1 || !m_asciiAsItself) {
            return false;
        }
        char16_t* out = m_blocks.Extend(m_pendingUnits, length);
        if (WidenAscii(bytes, length, out, m_mayHoldNumberSign)) {
            m_pendingUnits += length;
            return true;
        }
        if (!m_utf8 || (m_pendingUnits == 0 && HasUtf8Bom(bytes, length))) {
            return false;
        }
        size_t units = 0;
        if (!DecodeWellFormedUtf8(bytes, length, out, units)) {
            return false;
        }
        m_pendingUnits += units;
        return true;
    }

    // Puts the bytes of the line's units decoded so far back in front of its bytes in the window; the
    // number of bytes put back. The units are 7-bit or decoded from well-formed UTF-8, so encoding them
    // as UTF-8 gives back exactly the bytes they came from.
    size_t RestoreLineBytes() {
        const char16_t* units = m_blocks.Pending();
        const size_t restored = Utf8Length(units, m_pendingUnits);
        const size_t rest = m_end - m_begin;
        if (restored + rest > m_capacity) {
            GrowWindow(restored + rest);
        }
        std::memmove(m_window.get() + restored, m_window.get() + m_begin, rest);
        EncodeUtf8(units, m_pendingUnits, m_window.get());
        m_begin = 0;
        m_end = restored + rest;
        m_scanned += restored;
        m_pendingUnits = 0;
        m_mayHoldNumberSign = false; // the whole line is decoded again
        return restored;
    }

    // Decodes the line's bytes into the text blocks (Reserve'd, not yet committed); the unit count.
    size_t Decode(const uint8_t* bytes, size_t length) {
        if (m_shape.size == 2) {
            size_t units = length / 2;
            if (length % 2 != 0) {
                NoteUndecodableBytes(); // the input ends inside a unit
            }
            DecodeUtf16(bytes, units, m_blocks.Reserve(units));
            m_mayHoldNumberSign = true;
            return units;
        }
        if (m_shape.size == 1 && m_asciiAsItself) {
            if (WidenAscii(bytes, length, m_blocks.Reserve(length), m_mayHoldNumberSign)) {
                return length;
            }
            if (m_utf8 && !HasUtf8Bom(bytes, length)) {
                char16_t* out = m_blocks.Reserve(length);
                size_t units = 0;
                if (DecodeWellFormedUtf8(bytes, length, out, units)) {
                    return units;
                }
            }
        }
        std::u16string text;
        bool undecodable = false;
        m_encoding->Decode(reinterpret_cast<const char*>(bytes), length, text, &undecodable);
        if (undecodable) {
            NoteUndecodableBytes();
        }
        m_mayHoldNumberSign = true;
        char16_t* out = m_blocks.Reserve(text.size());
        std::copy(text.begin(), text.end(), out);
        return text.size();
    }

    void NoteUndecodableBytes() {
        if (!m_counts.undecodableBytes) {
            m_counts.undecodableBytes = m_encoding;
        }
    }

    void DecodeUtf16(const uint8_t* bytes, size_t units, char16_t* out) const {
        if (m_shape.bigEndian) {
            for (size_t i = 0; i < units; ++i) {
                out[i] = static_cast<char16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
            }
        } else {
            for (size_t i = 0; i < units; ++i) {
                out[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            }
        }
    }

    // A record whose content (its text less its line ending) is `length` units long.
    void CountContent(uint64_t length) {
        ++m_counts.records;
        if (length < LineReadingCounts::kTabledContentLengths) {
            std::vector<uint64_t>& table = m_counts.contentLengths;
            if (length >= table.size()) {
                table.resize(static_cast<size_t>(length) + 1);
            }
            ++table[static_cast<size_t>(length)];
        } else {
            ++m_counts.longContentLengths[length];
        }
    }

    // The line's text; without mayHoldNumberSign it holds no '#', so no code-page pragma either.
    void AddLine(const char16_t* text, size_t length, unsigned ending, bool mayHoldNumberSign) {
        if (ending == 2 && length >= 2 && text[length - 2] == u'\r' && text[length - 1] == u'\n') {
            ++m_counts.lineEndings[0];
        } else if (ending == 1 && text[length - 1] == u'\r') {
            ++m_counts.lineEndings[1];
        } else if (ending == 1 && text[length - 1] == u'\n') {
            ++m_counts.lineEndings[2];
        }
        std::shared_ptr<CharacterEncoding> declared;
        // Pieces are also cut where a record's length would pass its 32 bits.
        const uint64_t limit = std::min<uint64_t>(m_rules.longestPiece, LineText::kMaxSize);
        size_t position = 0;
        while (position < length) {
            size_t remaining = length - position;
            size_t piece = remaining <= limit ? remaining : static_cast<size_t>(limit);
            if (remaining - piece <= ending) {
                piece = std::min<size_t>(remaining, LineText::kMaxSize);
            }
            if (m_rules.searchDeclarations && mayHoldNumberSign &&
                (m_list.Size() < kDeclarationSearchLines || m_declarationFound)) {
                if (auto found = FindDeclaration(text + position, piece)) {
                    declared = std::move(found);
                }
            }
            const unsigned pieceEnding = position + piece == length ? ending : 0u;
            m_list.EmplaceBack(m_blocks.Text(text + position, piece), pieceEnding).flags |=
                m_rules.stateFlags;
            m_counts.longestLine = std::max<uint64_t>(m_counts.longestLine, piece);
            CountContent(piece > pieceEnding ? piece - pieceEnding : 0);
            if (m_list.Size() % kPollInterval == 0) {
                m_engine.PollAbandoned();
            }
            position += piece;
        }
        if (declared && m_reader) {
            SetEncoding(std::move(declared));
        }
    }

    // The encoding a code-page pragma in the text names; empty when there is none or it names no
    // available code page.
    std::shared_ptr<CharacterEncoding> FindDeclaration(const char16_t* text, size_t length) {
        if (!MayHoldPragma(text, length)) {
            return nullptr; // spares copying and searching a long line that cannot hold one
        }
        const std::optional<std::pair<size_t, size_t>> digits = FindEncodingDeclaration(2, text, length);
        if (!digits) {
            return nullptr;
        }
        uint64_t number = 0;
        for (size_t c = digits->first; c != digits->second; ++c) {
            number = number * 10 + static_cast<uint64_t>(text[c] - u'0');
            if (number > std::numeric_limits<uint32_t>::max()) {
                return nullptr;
            }
        }
        if (number == 0) {
            return nullptr;
        }
        m_declarationFound = true;
        m_counts.declarationFound = true;
        uint32_t codePage = static_cast<uint32_t>(number);
        if (!base::IsCodePageAvailable(codePage)) {
            return nullptr; // decoding with it would fail every following line
        }
        return GetEncoding(codePage, false);
    }

    IBufferedFileReader* m_reader;
    const LineReadingRules& m_rules;
    // The rules of the slices: no declaration search, no further slicing.
    LineReadingRules m_sliceRules;
    // About how many bytes a slice holds (the rules', or fewer for bytes in memory); 0: no slices.
    size_t m_sliceBytes = m_rules.sliceBytes;
    const Abandonable& m_engine;
    LineChunkList& m_list;
    LineReadingCounts& m_counts;
    TextBlockWriter m_blocks;

    std::shared_ptr<CharacterEncoding> m_encoding;
    UnitShape m_shape{1, false};
    bool m_generic = false;
    bool m_utf8 = false;
    bool m_asciiAsItself = false;
    bool m_declarationFound = false;

    ByteBuffer m_window;
    size_t m_capacity = 0;
    size_t m_begin = 0;
    size_t m_end = 0;
    // Bytes after m_begin already searched for a line ending.
    size_t m_scanned = 0;
    bool m_eof = false;
    // Whether a slice ended at a line of no units (the slices after it were not kept).
    bool m_slicesEndedEarly = false;
    // Units of the current line decoded before its bytes now in the window (at the text blocks'
    // Reserve position), and whether the line is held whole in the window instead.
    size_t m_pendingUnits = 0;
    bool m_wholeLine = false;
    // Whether the units of the current line decoded so far may hold a '#'.
    bool m_mayHoldNumberSign = false;
};

} // namespace

void LineReadingCounts::AddRecordCounts(const LineReadingCounts& other) {
    records += other.records;
    if (contentLengths.size() < other.contentLengths.size()) {
        contentLengths.resize(other.contentLengths.size());
    }
    for (size_t length = 0; length < other.contentLengths.size(); ++length) {
        contentLengths[length] += other.contentLengths[length];
    }
    for (const auto& [length, count] : other.longContentLengths) {
        longContentLengths[length] += count;
    }
}

bool DecodesAsciiAsItself(const CharacterEncoding& encoding) {
    const uint32_t codePage = base::ResolveCodePage(encoding.codePage);
    if (IsStatefulCodePage(codePage) || base::IsUnicodeForm(codePage) ||
        !base::IsCodePageAvailable(codePage)) {
        return false;
    }
    char all[128];
    std::u16string text;
    for (int b = 0; b < 128; ++b) {
        all[b] = static_cast<char>(b);
        encoding.Decode(all + b, 1, text);
        if (text.size() != 1 || text[0] != static_cast<char16_t>(b)) {
            return false;
        }
    }
    encoding.Decode(all, sizeof all, text);
    if (text.size() != sizeof all) {
        return false;
    }
    for (int b = 0; b < 128; ++b) {
        if (text[static_cast<size_t>(b)] != static_cast<char16_t>(b)) {
            return false;
        }
    }
    return true;
}

bool DecodeWellFormedUtf8(const uint8_t* bytes, size_t count, char16_t* out, size_t& outCount) {
    size_t o = 0;
    size_t i = 0;
    while (i < count) {
#if defined(__SSE2__)
        // 7-bit runs 16 bytes at a time: all 16 widened (out holds count units and o <= i), the 7-bit ones
        // kept.
        if (i + 16 <= count) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o + 8), _mm_unpackhi_epi8(v, zero));
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
            const size_t ascii = high == 0 ? 16 : static_cast<size_t>(__builtin_ctz(high));
            o += ascii;
            i += ascii;
            if (ascii == 16) {
                continue;
            }
        }
#endif
        uint32_t b = bytes[i];
        if (b < 0x80) {
            out[o++] = static_cast<char16_t>(b);
            ++i;
            continue;
        }
        uint32_t code = 0;
        size_t more = 0;
        uint32_t low = 0x80;
        uint32_t high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            code = b & 0x1F;
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            code = b & 0x0F;
            more = 2;
            if (b == 0xE0) {
                low = 0xA0; // no overlong forms
            } else if (b == 0xED) {
                high = 0x9F; // no surrogates
            }
        } else if (b >= 0xF0 && b <= 0xF4) {
            code = b & 0x07;
            more = 3;
            if (b == 0xF0) {
                low = 0x90;
            } else if (b == 0xF4) {
                high = 0x8F; // nothing past U+10FFFF
            }
        } else {
            return false;
        }
        if (count - i <= more) {
            return false;
        }
        for (size_t k = 1; k <= more; ++k) {
            uint32_t c = bytes[i + k];
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
                return false;
            }
            code = code << 6 | (c & 0x3F);
        }
        i += more + 1;
        if (code < 0x10000) {
            out[o++] = static_cast<char16_t>(code);
        } else {
            code -= 0x10000;
            out[o++] = static_cast<char16_t>(0xD800 + (code >> 10));
            out[o++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        }
    }
    outCount = o;
    return true;
}

void ReadLineRecords(IBufferedFileReader& reader, std::shared_ptr<CharacterEncoding> encoding,
                     const LineReadingRules& rules, const Abandonable& engine, LineChunkList& list,
                     LineReadingCounts& counts) {
    FileLineReader lineReader(reader, rules, engine, list, counts);
    lineReader.Run(std::move(encoding));
}

namespace {

// The position after the last LF of the n bytes, 0 when there is none.
size_t AfterLastLineFeed(const uint8_t* p, size_t n) {
    const void* found = memrchr(p, '\n', n);
    return found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - p) + 1 : 0;
}

// Reads bytes in memory as the streaming reader would, up to a code-page declaration; false when the
// bytes were not read to their end (a declaration, or a line of no units).
bool ReadRegion(const uint8_t* bytes, size_t size, const std::shared_ptr<CharacterEncoding>& encoding,
                const LineReadingRules& rules, const Abandonable& engine, LineChunkList& list,
                LineReadingCounts& counts) {
    if (size == 0) {
        return true;
    }
    FileLineReader reader(bytes, size, rules, engine, list, counts, false);
    reader.Run(encoding);
    return !counts.declarationFound && !reader.EndedEarly();
}

// Appends copies of the lines of `from` (their text shared) to `to`, chunk by chunk on parallel tasks
// when allowed. A chunk's copies take their block references one run of lines in the same block at a
// time: one atomic operation per line, on blocks that other tasks copy from too, would cost more than
// the copy. The copies have the state bits stateFlags.
void AppendCopies(LineChunkList& to, const LineChunkList& from, bool parallel, uint16_t stateFlags) {
    using ChunkType = LineChunkList::ChunkType;
    std::vector<std::shared_ptr<ChunkType>> copies(from.entries.size());
    auto copyChunk = [&](size_t e) {
        const ChunkType& source = *from.entries[e].chunk;
        auto copy = std::make_shared<ChunkType>();
        const uint64_t size = source.Size();
        for (uint64_t k = 0; k < size;) {
            SharedTextBlock* block = source[k].text.GetBlock();
            uint64_t run = k + 1;
            while (run < size && source[run].text.GetBlock() == block) {
                ++run;
            }
            if (block) {
                block->AddRefs(static_cast<uint32_t>(run - k));
                for (; k < run; ++k) {
                    const Line& line = source[k];
                    copy->EmplaceBack(
                            LineText(block, line.text.data(), line.text.size(), LineText::AdoptReference{}),
                            line.GetLineEndingLength())
                        .flags |= stateFlags;
                }
            } else {
                for (; k < run; ++k) {
                    Line& line = copy->EmplaceBack(source[k]);
                    line.flags = static_cast<uint16_t>((line.flags & ~kStateBits) | stateFlags);
                }
            }
        }
        copies[e] = std::move(copy);
    };
    if (parallel && copies.size() > 1) {
        tbb::parallel_for(size_t{0}, copies.size(), copyChunk);
    } else {
        for (size_t e = 0; e < copies.size(); ++e) {
            copyChunk(e);
        }
    }
    to.entries.reserve(to.entries.size() + copies.size());
    for (auto& copy : copies) {
        const uint64_t size = copy->Size();
        if (size != 0) {
            to.entries.push_back(LineChunkList::ChunkEntry{std::move(copy), to.count});
            to.count += size;
        }
    }
}

void AddCounts(LineReadingCounts& to, const LineReadingCounts& from) {
    for (size_t k = 0; k < 3; ++k) {
        to.lineEndings[k] += from.lineEndings[k];
    }
    to.longestLine = std::max(to.longestLine, from.longestLine);
    to.AddRecordCounts(from);
    if (!to.undecodableBytes) {
        to.undecodableBytes = from.undecodableBytes;
    }
    to.declarationFound = to.declarationFound || from.declarationFound;
}

} // namespace

void ReadLineRecordsOfPair(const std::array<const uint8_t*, 2>& bytes, const std::array<size_t, 2>& sizes,
                           const std::shared_ptr<CharacterEncoding>& encoding, const LineReadingRules& rules,
                           const Abandonable& engine, const std::array<LineChunkList*, 2>& lists,
                           const std::array<LineReadingCounts*, 2>& counts, SharedLines& shared,
                           uint16_t secondStateFlags) {
    shared = {};
    LineReadingRules secondRules = rules;
    secondRules.stateFlags = secondStateFlags;
    auto rulesOf = [&](size_t f) -> const LineReadingRules& { return f == 0 ? rules : secondRules; };
    const bool parallel = rules.sliceBytes != 0;
    // Lines are shared only where they are cut alike: an encoding whose lines end at single bytes, read
    // without a converter's state from line to line. Such bytes are also decoded where they lie.
    const CharacterEncoding& current = *encoding;
    const uint32_t codePage = base::ResolveCodePage(encoding->codePage);
    const bool bytewise = typeid(current) == typeid(CharacterEncoding) &&
                          base::GetCodeUnitShape(codePage).size == 1 && DecodesAsciiAsItself(*encoding);
    auto readEach = [&] {
        auto readOne = [&](size_t f) {
            lists[f]->Clear();
            *counts[f] = {};
            if (bytewise &&
                ReadRegion(bytes[f], sizes[f], encoding, rulesOf(f), engine, *lists[f], *counts[f])) {
                return;
            }
            // A declaration changes how the lines after it read: the file is read in order.
            lists[f]->Clear();
            *counts[f] = {};
            CBufferedFileReaderOnMemory reader(bytes[f], sizes[f]);
            ReadLineRecords(reader, encoding, rulesOf(f), engine, *lists[f], *counts[f]);
        };
        if (parallel) {
            tbb::task_group tasks;
            std::exception_ptr failure;
            tasks.run([&] {
                try {
                    readOne(1);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            try {
                readOne(0);
            } catch (...) {
                tasks.wait();
                throw;
            }
            tasks.wait();
            if (failure) {
                std::rethrow_exception(failure);
            }
        } else {
            readOne(0);
            readOne(1);
        }
    };
    if (!bytewise) {
        readEach();
        return;
    }
    // The shared start ends after its last LF (or is the whole of two equal files); the shared end starts
    // after an LF in both files, or where the shared start ends. An LF ends a line in every file read
    // this way, so the lines of each stretch are those of reading the file whole.
    const size_t shorter = std::min(sizes[0], sizes[1]);
    const size_t prefix = CommonPrefixOf(bytes[0], bytes[1], shorter, parallel);
    const size_t head =
        prefix == sizes[0] && prefix == sizes[1] ? prefix : AfterLastLineFeed(bytes[0], prefix);
    size_t suffix = CommonSuffixOf(bytes[0] + sizes[0], bytes[1] + sizes[1], shorter - head, parallel);
    auto startsLine = [&](size_t f) {
        const size_t at = sizes[f] - suffix;
        return at == head || bytes[f][at - 1] == '\n';
    };
    if (suffix != 0 && (!startsLine(0) || !startsLine(1))) {
        const uint8_t* tail = bytes[0] + sizes[0] - suffix;
        const void* found = std::memchr(tail, '\n', suffix);
        suffix = found ? suffix - (static_cast<size_t>(static_cast<const uint8_t*>(found) - tail) + 1) : 0;
    }
    if (head + suffix < kLeastSharedLineBytes) {
        readEach();
        return;
    }
    // Four stretches: the shared start, what lies between in each file, the shared end. Each is read on
    // its own with the file's rules; the declaration search of each then covers at least the lines the
    // file's own search would reach, so a stretch without a declaration holds none that reading the file
    // whole would find, and its lines are those of reading the whole file.
    struct Stretch {
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        LineChunkList list;
        LineReadingCounts counts;
        bool whole = true;
        std::exception_ptr error;
    };
    std::array<Stretch, 4> stretches;
    stretches[0].bytes = bytes[0];
    stretches[0].size = head;
    for (size_t f = 0; f < 2; ++f) {
        stretches[1 + f].bytes = bytes[f] + head;
        stretches[1 + f].size = sizes[f] - suffix - head;
    }
    stretches[3].bytes = bytes[0] + sizes[0] - suffix;
    stretches[3].size = suffix;
    auto readStretch = [&](Stretch& stretch) {
        try {
            // Stretch 2 is the second file's own.
            stretch.whole = ReadRegion(stretch.bytes, stretch.size, encoding,
                                       &stretch == &stretches[2] ? secondRules : rules, engine, stretch.list,
                                       stretch.counts);
        } catch (...) {
            stretch.error = std::current_exception();
        }
    };
    if (parallel) {
        tbb::task_group tasks;
        for (size_t s = 1; s < stretches.size(); ++s) {
            tasks.run([&readStretch, &stretches, s] { readStretch(stretches[s]); });
        }
        readStretch(stretches[0]);
        tasks.wait();
    } else {
        for (Stretch& stretch : stretches) {
            readStretch(stretch);
        }
    }
    for (Stretch& stretch : stretches) {
        if (stretch.error) {
            std::rethrow_exception(stretch.error);
        }
    }
    if (!std::all_of(stretches.begin(), stretches.end(), [](const Stretch& s) { return s.whole; })) {
        readEach(); // a declaration changes how the lines after it read: each file is read in order
        return;
    }
    for (size_t f = 0; f < 2; ++f) {
        lists[f]->Clear();
        *counts[f] = {};
        AddCounts(*counts[f], stretches[0].counts);
        AddCounts(*counts[f], stretches[1 + f].counts);
        AddCounts(*counts[f], stretches[3].counts);
    }
    shared.head = stretches[0].list.Size();
    shared.tail = stretches[3].list.Size();
    LineChunkList& second = *lists[1];
    AppendCopies(second, stretches[0].list, parallel, secondStateFlags);
    second.Append(std::move(stretches[2].list));
    AppendCopies(second, stretches[3].list, parallel, secondStateFlags);
    LineChunkList& first = *lists[0];
    first.Append(std::move(stretches[0].list));
    first.Append(std::move(stretches[1].list));
    first.Append(std::move(stretches[3].list));
}

} // namespace ondrix::konfa::engine
