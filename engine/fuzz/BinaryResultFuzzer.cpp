// Feeds damaged saved binary comparisons to the binary engine's loader: free-form records after a valid
// archive header, and a complete saved result with bytes overwritten and cut short. A load either throws
// FileException and leaves the engine it loads into as it was, or gives a result whose states fit the
// data and whose records tile the files, which stores to the same bytes, reads the way the view reads
// it and compares again.
#include "engine/binary/BinaryEngine.h"
#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace ondrix::konfa::engine;
using ondrix::base::ByteStream;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t kHeaderBytes = 24;

// A three-way result in words with anchors, bookmarks and an error: what the mutations start from.
std::unique_ptr<BinaryEngine> MakeResult() {
    auto engine = std::make_unique<BinaryEngine>();
    const char* texts[3] = {"aabbccddeeffgghh", "aabbXXddeeffgg", "zzaabbccddeeffgghhii"};
    for (size_t f = 0; f < 3; ++f) {
        for (const char* c = texts[f]; *c; ++c) {
            engine->data[f].push_back(static_cast<uint8_t>(*c));
        }
    }
    engine->options.elementFormat = Word;
    engine->options.anchors[0] = {{4, 4}, {1000, 2}};
    engine->options.anchors[1] = {{2, 0}};
    engine->RunComparison();
    engine->SetBookmark(0, 3, 1, 0xFF, true, u"three");
    engine->SetBookmark(2, 9, 2, 0xFF, true, u"");
    engine->AddError(u"could not read", static_cast<HRESULT>(0x80070005u), 2);
    engine->urls[0].SetFullPath(u"/tmp/left.bin");
    return engine;
}

Bytes Store(BinaryEngine& engine) {
    Bytes bytes;
    ByteStream archive(bytes, true);
    engine.Serialize(archive);
    return bytes;
}

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// What the view and the merging of change regions read: every record's elements, their states, and
// the record that contains each.
void WalkResult(BinaryEngine& engine, bool compareAgain) {
    for (int pair = 0; pair < 2; ++pair) {
        const ChangeList& records = engine.changes[static_cast<size_t>(pair)];
        uint64_t next[2] = {0, 0};
        for (const ChangeRecord& record : records) {
            for (int side = 0; side < 2; ++side) {
                Require(record.start[side] == next[side]);
                const StateVector& states = engine.states[static_cast<size_t>(2 * pair + side)];
                for (uint64_t i = 0; i < record.count[side]; ++i) {
                    Require(states.at(record.start[side] + i) <= DiffConstants::Removed);
                    Require(FindChangeContaining(records, side, record.start[side] + i) < records.size());
                }
                next[side] += record.count[side];
            }
        }
        Require(next[0] == engine.GetElementCount(pair) && next[1] == engine.GetElementCount(pair + 1));
    }
    for (int file = 0; file < 3; ++file) {
        engine.GetBookmarks(file, 0, UINT64_MAX);
    }
    // Small enough to compare again: the loaded options, anchors included, run through the search.
    if (compareAgain && engine.data[0].size() + engine.data[1].size() + engine.data[2].size() <= 4096) {
        engine.RunComparison();
        WalkResult(engine, false);
    }
}

void LoadOne(const Bytes& bytes) {
    static const Bytes targetBefore = [] {
        std::unique_ptr<BinaryEngine> target = MakeResult();
        return Store(*target);
    }();
    static std::unique_ptr<BinaryEngine> target = MakeResult();
    try {
        Bytes copy = bytes;
        ByteStream archive(copy, false);
        target->Serialize(archive);
    } catch (const ondrix::base::FileException&) {
        Require(Store(*target) == targetBefore);
        return;
    }
    BinaryEngine again;
    Bytes stored = Store(*target);
    {
        Bytes copy = stored;
        ByteStream archive(copy, false);
        again.Serialize(archive);
    }
    Require(Store(again) == stored);
    WalkResult(again, true);
    target = MakeResult();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Bytes seed = [] {
        std::unique_ptr<BinaryEngine> engine = MakeResult();
        return Store(*engine);
    }();
    if (size == 0) {
        return 0;
    }
    const uint8_t mode = data[0] % 2;
    ++data;
    --size;
    Bytes bytes;
    if (mode == 0) {
        // Free-form records after a valid header.
        bytes.assign(seed.begin(), seed.begin() + kHeaderBytes);
        bytes.insert(bytes.end(), data, data + size);
    } else {
        // The seed with (offset, value) writes, then cut at the length the first two bytes give.
        bytes = seed;
        size_t cut = bytes.size();
        if (size >= 2) {
            const size_t asked = static_cast<size_t>(data[0] | (data[1] << 8));
            if (asked != 0) {
                cut = kHeaderBytes + asked % (bytes.size() - kHeaderBytes + 1);
            }
            data += 2;
            size -= 2;
        }
        for (size_t i = 0; i + 3 <= size; i += 3) {
            const size_t offset = static_cast<size_t>(data[i] | (data[i + 1] << 8)) % bytes.size();
            bytes[offset] = data[i + 2];
        }
        bytes.resize(cut);
    }
    LoadOne(bytes);
    return 0;
}
