// Feeds damaged saved comparisons to the text engine's loader: free-form records after a valid archive
// header, and a complete saved result with bytes overwritten and cut short. A load either throws
// FileException and leaves the engine it loads into as it was, or gives a result whose records and
// spans index only lines and characters that exist, which stores and loads again to the same bytes.
#include "engine/text/DiffTextLines.h"
#include "engine/rules/RegularExpr.h"
#include "engine/text/TextOptionFlags.h"
#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace ondrix::konfa::engine;
using ondrix::base::ByteStream;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t kHeaderBytes = 24;
// Loaded results this small are compared again, to run the loaded options through the comparison.
constexpr uint64_t kLinesToCompareAgain = 200;

void AddLines(DiffTextLines& engine, int file, const std::vector<std::u16string>& texts) {
    for (const std::u16string& text : texts) {
        const unsigned ending = text.size() >= 2 && text.substr(text.size() - 2) == u"\r\n"       ? 2u
                                : !text.empty() && (text.back() == u'\n' || text.back() == u'\r') ? 1u
                                                                                                  : 0u;
        engine.lines[static_cast<size_t>(file)].EmplaceBack(text, ending);
    }
}

// A three-way result with every kind of record: what the mutations start from.
std::unique_ptr<DiffTextLines> MakeResult() {
    auto engine = std::make_unique<DiffTextLines>(TextOptionIgnoreCase);
    engine->parallelTasks = false;
    AddLines(*engine, 0, {u"one\r\n", u"two 2\r\n", u"three\r\n", u"gone\r\n", u"end"});
    AddLines(*engine, 1, {u"one\r\n", u"two 3\r\n", u"three\r\n", u"new\n", u"end"});
    AddLines(*engine, 2, {u"zero\n", u"one\n", u"two 4\n", u"three\n", u"end"});
    engine->RunComparison();
    engine->CountChangedBlocks();
    for (size_t pair = 0; pair < 2; ++pair) {
        for (const ChangeRecord& record : engine->changes[pair]) {
            for (size_t side = 0; side < 2 && record.GetBlockState() == DiffConstants::Changed; ++side) {
                for (uint64_t i = 0; i < record.count[side]; ++i) {
                    Line& line = engine->lines[pair + side].At(record.start[side] + i);
                    InlineSpanList list;
                    list.spans = {{0, 2, DiffConstants::Unchanged},
                                  {2, line.text.size(), DiffConstants::Changed}};
                    line.SetInlineSpans(side == 0 ? 1 : 0, list);
                }
            }
        }
    }
    engine->lines[0].At(1).SetBookmark(0x11, 0x7F, u"note");
    engine->lines[2].At(0).SetIndentLevel(2);
    engine->AddError(u"could not read", static_cast<HRESULT>(0x80070005u), 2);
    engine->urls[0].SetFullPath(u"/tmp/left.txt");
    engine->options->syncPoints[0] = {{1, 1}};
    engine->options->columnRanges = {{0, 3}, {10, kColumnRangeOpenEnd}};
    engine->options->ignoreExpressions->push_back(
        Expression(std::make_shared<RegularExpr>(u"\\d+", RegexCaseInsensitive), {true}));
    engine->options->pairingExpressions->push_back(
        Expression(std::make_shared<RegularExpr>(u"(t)w", 0), {false, true}));
    return engine;
}

Bytes Store(DiffTextLines& engine) {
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

// Everything that reads a loaded result indexes lines through the records and characters through the
// spans: walk them the way the readers do.
void WalkResult(DiffTextLines& engine) {
    engine.CountChangedBlocks();
    for (int pair = 0; pair < 2; ++pair) {
        for (const ChangeRecord& record : engine.changes[static_cast<size_t>(pair)]) {
            for (int side = 0; side < 2; ++side) {
                for (uint64_t i = 0; i < record.count[side]; ++i) {
                    engine.GetLineState(pair, side, record.start[side] + i);
                    FindChangeContaining(engine.changes[static_cast<size_t>(pair)], side,
                                         record.start[side] + i);
                }
            }
        }
    }
    uint64_t total = 0;
    for (auto& list : engine.lines) {
        total += list.Size();
        for (uint64_t i = 0; i < list.Size(); ++i) {
            const Line& line = list.At(i);
            Require(line.GetLineEndingLength() <= line.text.size());
            for (int slot = 0; slot < 2; ++slot) {
                const InlineSpanList* spans = line.GetSpans(slot);
                for (size_t k = 0; spans && k < spans->spans.size(); ++k) {
                    const InlineSpan& span = spans->spans[k];
                    Require(span.begin <= span.end && span.end <= line.text.size());
                    Require(line.text.view().substr(span.begin, span.end - span.begin).size() ==
                            span.end - span.begin);
                }
            }
        }
    }
    if (total <= kLinesToCompareAgain) {
        engine.RunComparison();
    }
}

void LoadOne(const Bytes& bytes) {
    static const Bytes targetBefore = [] {
        std::unique_ptr<DiffTextLines> target = MakeResult();
        return Store(*target);
    }();
    static std::unique_ptr<DiffTextLines> target = MakeResult();
    try {
        Bytes copy = bytes;
        ByteStream archive(copy, false);
        target->Serialize(archive);
    } catch (const ondrix::base::FileException&) {
        Require(Store(*target) == targetBefore);
        return;
    }
    // Loaded: storing and loading again reaches a result that stores to the same bytes (one round may
    // normalise what the first load read loosely, such as a pattern cut at an embedded NUL), then the
    // result is walked; the next input starts from a fresh target again.
    DiffTextLines again;
    again.parallelTasks = false;
    Bytes stored = Store(*target);
    for (int round = 0; round < 2; ++round) {
        Bytes copy = stored;
        ByteStream archive(copy, false);
        again.Serialize(archive);
        Bytes restored = Store(again);
        if (round == 1) {
            Require(restored == stored);
        }
        stored = std::move(restored);
    }
    WalkResult(again);
    target = MakeResult();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Bytes seed = [] {
        std::unique_ptr<DiffTextLines> engine = MakeResult();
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
