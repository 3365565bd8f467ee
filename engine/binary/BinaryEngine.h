// The binary comparison.
#pragma once

#include "engine/EngineBase.h"
#include "engine/binary/BinaryData.h"
#include "engine/binary/StateRoom.h"
#include "engine/text/LineStore.h"
#include "platform/com/Stream.h"
#include "platform/com/Unknown.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// The binary comparison: two or three files held whole in memory, compared as sequences of bytes or
// wider elements, with one state per element and pair, a change list per pair and the user's bookmarks.

namespace ondrix::base {
class ByteStream;
}

namespace ondrix::konfa::engine {

enum BinaryElementFormat : int32_t {
    Byte = 0,
    Word = 1,
    DoubleWord = 2,
    QuadWord = 3,
    Float = 4,
    Double = 5,
};

// Size in bytes of one element of the format; 1 for a value that is no format.
size_t GetBinaryElementSize(int32_t elementFormat);

// The options of a binary comparison; the options bar edits them, documents and jobs keep copies.
class BinaryOptions {
public:
    // Byte offsets (in the pair's first file, in its second file) at which a pair must align.
    using AnchorList = std::vector<std::pair<uint64_t, uint64_t>>;

    BinaryOptions() = default;
    BinaryOptions(const BinaryOptions&) = default;
    BinaryOptions& operator=(const BinaryOptions&) = default;
    virtual ~BinaryOptions() = default;

    bool operator==(const BinaryOptions& other) const = default;

    // Version 1; the five numbers widened to 64 bits; the anchor lists of pair 0 and pair 1.
    virtual void Serialize(base::ByteStream& archive);

    int32_t columns = 0; // bytes per row of the view; 0: as many as fit
    int32_t elementFormat = Byte;
    int32_t diagLimit = 150; // ranges not searched exactly give up after diagLimit x 10 steps
    int32_t extraValue = 100;
    int32_t extraFlag = 1;
    std::array<AnchorList, 2> anchors; // per pair of neighbouring files
};

// Room that comes zeroed (engine/binary/StateRoom.h), whose elements are not written when made: a vector
// made at its size reads as zeros, and the pages nobody writes are never made resident (most of a state
// vector, when files differ in few places). Only a vector made at its size, or grown into new room, is
// zeroed so.
template <class T> class ZeroedAllocator {
public:
    using value_type = T;
    template <class U> struct rebind { using other = ZeroedAllocator<U>; };
    ZeroedAllocator() = default;
    template <class U> ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) {
            throw std::bad_alloc();
        }
        if (void* p = AllocateStateRoom(n * sizeof(T))) {
            return static_cast<T*>(p);
        }
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t n) noexcept { FreeStateRoom(p, n * sizeof(T)); }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
};

// One LineState per element.
using StateVector = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;
// A file's bookmarks by byte position, at most one per position.
using BinaryBookmarkSet = std::map<uint64_t, Bookmark>;

class WrittenBlocks;

class BinaryEngine : public DiffEngineBase {
public:
    // Files larger than this are refused when read: a device that never ends must not fill the memory.
    static constexpr uint64_t kDefaultReadLimit = uint64_t{1} << 34;
    static constexpr uint64_t kDefaultMapFrom = uint64_t{1} << 20;

    BinaryEngine();
    // The copy has bookmark sets of its own and no progress callback.
    BinaryEngine(const BinaryEngine& other);
    BinaryEngine& operator=(const BinaryEngine&) = delete;
    ~BinaryEngine() override = default;

    // Version 2: the base record, the options, the three files' data, the four state vectors, the
    // counters and the three bookmark sets. Loading checks that the states, records and counters fit
    // the data and throws FileException for a damaged record, leaving the engine as it was.
    void Serialize(base::ByteStream& archive) override;
    size_t GetElementSize() const override { return GetBinaryElementSize(options.elementFormat); }

    // Elements of file 0, 1 or 2; bytes after the last whole element form one short element, compared
    // byte by byte with the other file's.
    uint64_t GetElementCount(int file) const;
    uint64_t GetWholeElementCount(int file) const;

    // Loads the files (an empty path for a two-file comparison) and compares them.
    void CompareFiles(const std::u16string& path0, const std::u16string& path1, const std::u16string& path2,
                      const BinaryOptions& newOptions);
    void CompareItems(const base::FileSystemItemInfo& item0, const base::FileSystemItemInfo& item1,
                      const base::FileSystemItemInfo& item2, const BinaryOptions& newOptions);
    // Reloads the files whose item is given and compares again when at least one is.
    void LoadFiles(const base::FileSystemItemInfo* item0, const base::FileSystemItemInfo* item1,
                   const base::FileSystemItemInfo* item2, const BinaryOptions& newOptions);
    // Compares the loaded contents with the current options.
    void RunComparison();

    // Copies of the entries of the file with from <= position < to.
    std::shared_ptr<BinaryBookmarkSet> GetBookmarks(int file, uint64_t from, uint64_t to) const;
    void SetBookmark(int file, uint64_t position, uint8_t type, uint8_t mask, bool replaceComment,
                     const std::u16string& comment);
    void RemoveBookmarks(int file, uint64_t from, uint64_t to);

    uint64_t changedBlocks[2] = {0, 0};
    int32_t reservedA = 2;
    int32_t reservedB = 2;
    std::array<BinaryData, 3> data;
    // Pair 0 side 0, pair 0 side 1, pair 1 side 0, pair 1 side 1: one LineState per element.
    std::array<StateVector, 4> states;
    BinaryOptions options;
    std::array<std::shared_ptr<BinaryBookmarkSet>, 3> bookmarks;
    std::function<void(int)> progressCallback;
    // The most bytes a file may have; larger files are refused with an error of their own.
    uint64_t readLimit = kDefaultReadLimit;
    // Local files of at least this many bytes are mapped instead of copied when the system lets this
    // process hold them unchanged (platform/FileSnapshot.h); the bytes are the same either way.
    uint64_t mapFrom = kDefaultMapFrom;

    // The search of one range [xStart, xEnd) x [yStart, yEnd) of the pair being compared (positions are
    // elements of the search's first and second sequence): leaves states 1, 2 and 3 on what differs.
    void CompareRange(uint64_t xStart, uint64_t xEnd, uint64_t yStart, uint64_t yEnd);

    // The pair being compared: the search's sequences and state vectors, and its progress.
    struct PairSearch;

private:
    void LoadItems(const std::array<const base::FileSystemItemInfo*, 3>& items, bool all);
    void ReadSides(const std::array<platform::ComPtr<ISequentialStream>, 3>& streams);
    void ReadSide(int file, ISequentialStream* stream, BinaryData& into) const;
    bool MapSide(ISequentialStream* stream, BinaryData& into,
                 const std::function<void()>& throwTooLarge) const;
    void Open(int file, const base::FileSystemItemInfo& item, platform::ComPtr<ISequentialStream>& stream,
              HRESULT& result, std::u16string& text) const;
    void CompareTrailingElements(int pair, WrittenBlocks& firstWritten, WrittenBlocks& secondWritten);
    static void PrepareAnchors(BinaryOptions::AnchorList& anchors);
    static void RemoveCrossingAnchors(BinaryOptions::AnchorList& anchors);
    // Which side of a pair is wholly one-sided, its other file being empty.
    enum class OneSided { Neither, First, Second };
    void BuildChangeRecords(uint64_t a, uint64_t aEnd, uint64_t b, uint64_t bEnd, const uint8_t* firstStates,
                            const uint8_t* secondStates, WrittenBlocks& firstWritten,
                            WrittenBlocks& secondWritten, OneSided oneSided, ChangeList& records) const;

    PairSearch* m_search = nullptr;
};

} // namespace ondrix::konfa::engine
