// The stored form of the text engine's complete result, and the checks a loaded result passes before
// an engine takes it over.
#include "engine/SavedResults.h"

#include "engine/rules/RegularExpr.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/TextOptionFlags.h"
#include "foundation/ByteStream.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <utility>

namespace ondrix::konfa::engine {

namespace {

constexpr size_t kLineEndingKinds = 3;

// A double as its 64 bits, stored like any 64-bit value.
void SerializeDouble(base::ByteStream& archive, double& value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    archive.Serialize(bits);
    if (!archive.IsStoring()) {
        value = std::bit_cast<double>(bits);
    }
}

void SerializeLineEndingCounts(base::ByteStream& archive, std::array<uint64_t, kLineEndingKinds>& counts) {
    archive.SerializeVersion(1);
    uint64_t count = counts.size();
    archive.SerializeCount(count, 8);
    if (count != counts.size()) {
        ThrowDamagedResult(archive, base::MessageFormatter(stringid::kSavedValueInvalid).Arg(count).Str());
    }
    for (uint64_t& value : counts) {
        archive.Serialize(value);
    }
}

// The two records a quick byte comparison leaves for files that differ; it reads no lines.
bool IsQuickComparisonResult(const DiffTextLines& engine, size_t pair) {
    return pair == 0 && (engine.optionFlags & TextOptionQuickComparison) != 0 && engine.lines[0].Empty() &&
           engine.lines[1].Empty() &&
           engine.changes[0] == ChangeList{ChangeRecord(0, 0, 1, 0, DiffConstants::Removed),
                                           ChangeRecord(1, 0, 0, 1, DiffConstants::Inserted)};
}

// A pair's records must follow each other from line 0 without gaps or overlaps and cover every line of
// both files: everything that reads them (views, editing, summaries, change regions) indexes the lines
// through them. A comparison that failed leaves its lists empty, which is kept.
void CheckRecordsTileFiles(const base::ByteStream& archive, const DiffTextLines& engine) {
    for (size_t pair = 0; pair < 2; ++pair) {
        const ChangeList& list = engine.changes[pair];
        if (list.empty() || IsQuickComparisonResult(engine, pair)) {
            continue;
        }
        const uint64_t total[2] = {engine.lines[pair].Size(), engine.lines[pair + 1].Size()};
        uint64_t next[2] = {0, 0};
        bool tiles = true;
        for (const ChangeRecord& record : list) {
            for (int side = 0; side < 2 && tiles; ++side) {
                const uint64_t start = record.start[side];
                const uint64_t count = record.count[side];
                tiles = start == next[side] && count <= total[side] - next[side];
                next[side] += tiles ? count : 0;
            }
            if (!tiles) {
                break;
            }
        }
        if (!tiles || next[0] != total[0] || next[1] != total[1]) {
            ThrowDamagedResult(archive, base::MessageFormatter(stringid::kSavedRecordsNotTiling)
                                            .Arg(static_cast<uint64_t>(pair + 1))
                                            .Arg(static_cast<uint64_t>(pair + 2))
                                            .Str());
        }
    }
}

// The record itself, in both directions, on an engine of its own when loading.
void SerializeTextEngineRecord(base::ByteStream& archive, DiffTextLines& engine) {
    const int version = archive.SerializeVersion(2);
    engine.DiffEngine::Serialize(archive);
    uint8_t reserved = 0;
    if (archive.IsStoring()) {
        archive.Write(&reserved, 1);
    } else {
        archive.Read(&reserved, 1);
        engine.blockLimitExceeded = false;
        engine.largestBlockProduct = 0;
    }
    engine.options->Serialize(archive);
    for (size_t side = 0; side < 3; ++side) {
        SerializeLineList(archive, engine.lines[side]);
        SerializeLineEndingCounts(archive, engine.lineEndingCounts[side]);
    }
    if (version >= 2) {
        archive.Serialize(engine.blockLimitExceeded).Serialize(engine.largestBlockProduct);
    }
    if (archive.IsStoring()) {
        return;
    }
    for (size_t side = 0; side < 3; ++side) {
        uint64_t longest = 0;
        for (const auto& entry : engine.lines[side].entries) {
            for (uint64_t k = 0; k < entry.chunk->Size(); ++k) {
                longest = std::max(longest, (*entry.chunk)[k].GetContentLength());
            }
        }
        engine.longestLine[side] = longest;
    }
}

} // namespace

void SerializeSyncPoint(base::ByteStream& archive, SyncPoint& point) {
    archive.SerializeVersion(1);
    archive.Serialize(point.first).Serialize(point.second);
}

// Points beyond a file's lines are not refused: editing may leave a point at the end of a side, and
// the comparison limits every point to the lines it has.
void SerializeSyncPoints(base::ByteStream& archive, SyncPointList& list) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(list.size());
        for (SyncPoint& point : list) {
            SerializeSyncPoint(archive, point);
        }
        return;
    }
    uint64_t count = 0;
    archive.ReadCount(count, kStoredSyncPointBytes);
    SyncPointList loaded;
    loaded.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        SerializeSyncPoint(archive, loaded.emplace_back());
    }
    list = std::move(loaded);
}

void SerializeColumnRanges(base::ByteStream& archive, ColumnRangeList& list) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(list.size());
        for (ColumnRange& range : list) {
            archive.WriteInt64(range.first).WriteInt64(range.second);
        }
        return;
    }
    uint64_t count = 0;
    archive.ReadCount(count, kStoredColumnRangeBytes);
    ColumnRangeList loaded;
    loaded.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        ColumnRange& range = loaded.emplace_back();
        archive.ReadInt64(range.first).ReadInt64(range.second);
        const bool afterPrevious = i == 0 || range.first > loaded[loaded.size() - 2].second;
        if (range.first >= range.second || !afterPrevious) {
            ThrowDamagedResult(archive,
                               base::MessageFormatter(stringid::kSavedValueInvalid).Arg(range.first).Str());
        }
    }
    list = std::move(loaded);
}

void SerializeExpressionList(base::ByteStream& archive, ExpressionList& list) {
    archive.SerializeVersion(1);
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(list.size());
        for (Expression& expression : list) {
            expression.Serialize(archive);
        }
        return;
    }
    uint64_t count = 0;
    archive.ReadCount(count, kStoredExpressionBytes);
    ExpressionList loaded;
    for (uint64_t i = 0; i < count; ++i) {
        try {
            loaded.emplace_back().Serialize(archive);
        } catch (const BadExpression& e) {
            // The file is what is wrong, not the user's rule: report it as a damaged file.
            ThrowDamagedResult(
                archive, base::MessageFormatter(stringid::kSavedExpressionInvalid).Arg(e.GetDetail()).Str());
        }
    }
    list = std::move(loaded);
}

void DiffTextLinesOptions::Serialize(base::ByteStream& archive) {
    const int version = archive.SerializeVersion(2);
    if (archive.IsStoring()) {
        archive.WriteString(ignoreChangesExpression);
        for (size_t pair = 0; pair < 2; ++pair) {
            SerializeSyncPoints(archive, syncPoints[pair]);
            userSyncPoints[pair] = syncPoints[pair];
        }
        ExpressionList none;
        SerializeExpressionList(archive, ignoreExpressions ? *ignoreExpressions : none);
        SerializeColumnRanges(archive, columnRanges);
        SerializeExpressionList(archive, pairingExpressions ? *pairingExpressions : none);
        archive.Serialize(blockSizeThreshold).Serialize(windowSize);
        SerializeDouble(archive, costThreshold);
        return;
    }
    // Copies share the expression lists: the loaded ones go into new lists, so that nothing another
    // holder of the old lists sees changes.
    DiffTextLinesOptions loaded = *this;
    archive.ReadString(loaded.ignoreChangesExpression);
    for (size_t pair = 0; pair < 2; ++pair) {
        SerializeSyncPoints(archive, loaded.syncPoints[pair]);
        loaded.userSyncPoints[pair] = loaded.syncPoints[pair];
    }
    auto ignore = std::make_shared<ExpressionList>();
    SerializeExpressionList(archive, *ignore);
    loaded.ignoreExpressions = std::move(ignore);
    SerializeColumnRanges(archive, loaded.columnRanges);
    if (version >= 2) {
        auto pairing = std::make_shared<ExpressionList>();
        SerializeExpressionList(archive, *pairing);
        loaded.pairingExpressions = std::move(pairing);
        archive.Serialize(loaded.blockSizeThreshold).Serialize(loaded.windowSize);
        SerializeDouble(archive, loaded.costThreshold);
    }
    *this = std::move(loaded);
}

void DiffTextLines::Serialize(base::ByteStream& archive) {
    if (archive.IsStoring()) {
        SerializeTextEngineRecord(archive, *this);
        return;
    }
    DiffTextLines loaded(optionFlags);
    // An older options record leaves some options as they were: as this engine's.
    *loaded.options = *options;
    SerializeTextEngineRecord(archive, loaded);
    CheckRecordsTileFiles(archive, loaded);

    // Take the result over. Only the options copy can fail; everything after it is an exchange.
    *options = *loaded.options;
    ReleasePreparedLines();
    changes.swap(loaded.changes);
    {
        std::scoped_lock lock(mutex, loaded.mutex);
        errors.swap(loaded.errors);
    }
    encodings.swap(loaded.encodings);
    urls.swap(loaded.urls);
    optionFlags = loaded.optionFlags;
    used = loaded.used;
    changedBlocks[0] = loaded.changedBlocks[0];
    changedBlocks[1] = loaded.changedBlocks[1];
    lines.swap(loaded.lines);
    lineEndingCounts = loaded.lineEndingCounts;
    for (int f = 0; f < 3; ++f) {
        ForgetLineTally(f);
    }
    longestLine = loaded.longestLine;
    blockLimitExceeded = loaded.blockLimitExceeded;
    largestBlockProduct = loaded.largestBlockProduct;
}

} // namespace ondrix::konfa::engine
