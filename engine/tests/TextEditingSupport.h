// Helpers for the editing tests: an engine set up over given texts and the merge commands' state.
#pragma once

// Shared by the editing tests: engines compared from texts held in memory, records and states written as
// short strings, and the checks every edit must pass.

#include "engine/text/DiffTextLines.h"
#include "engine/text/LineReduction.h"
#include "engine/text/TextOptionFlags.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace editing_test {

using namespace ondrix::konfa::engine;

inline std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

inline std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// Splits a text into lines, each keeping its CR LF, CR or LF ending.
inline void LoadText(DiffTextLines& engine, int file, const std::string& text) {
    LineChunkList& list = engine.lines[static_cast<size_t>(file)];
    list.Clear();
    const std::u16string wide = Wide(text);
    size_t start = 0;
    while (start < wide.size()) {
        size_t cut = wide.find_first_of(u"\r\n", start);
        if (cut == std::u16string::npos) {
            list.EmplaceBack(wide.substr(start), 0u);
            break;
        }
        const unsigned ending = wide[cut] == u'\r' && cut + 1 < wide.size() && wide[cut + 1] == u'\n' ? 2 : 1;
        list.EmplaceBack(wide.substr(start, cut - start + ending), ending);
        start = cut + ending;
    }
}

// One letter per line, each line ending in LF: "abc" is the three lines a, b and c.
inline std::string LinesOf(const std::string& letters) {
    std::string text;
    for (char c : letters) {
        text += c;
        text += '\n';
    }
    return text;
}

struct EngineSetup {
    std::string texts[3];
    bool threeFiles = false;
    uint32_t flags = 0;
    SyncPointList userPoints[2];
    std::u16string ignoreChangesExpression;
};

inline std::unique_ptr<DiffTextLines> Compare(const EngineSetup& setup) {
    auto engine = std::make_unique<DiffTextLines>(setup.flags);
    engine->parallelTasks = false;
    for (int f = 0; f < 3; ++f) {
        if (f < 2 || setup.threeFiles) {
            LoadText(*engine, f, setup.texts[f]);
        }
    }
    for (int p = 0; p < 2; ++p) {
        engine->SetUserSyncPoints(p, setup.userPoints[p]);
    }
    engine->options->ignoreChangesExpression = setup.ignoreChangesExpression;
    engine->UpdateLineStatistics();
    engine->RunComparison();
    engine->CountChangedBlocks();
    return engine;
}

inline std::string FileText(const DiffTextLines& engine, int file) {
    std::string text;
    for (uint64_t i = 0; i < engine.lines[static_cast<size_t>(file)].Size(); ++i) {
        text += Narrow(engine.lines[static_cast<size_t>(file)].At(i).text.view());
    }
    return text;
}

inline char StateLetter(LineState state) {
    return "UCIR"[state & 3u];
}

// "U0+2/0+2 R2+1/2+0": state, then start+count on side 0 / side 1, per record. A record whose shown
// state differs from its found state is written found:shown, as "C:U".
inline std::string Records(const DiffTextLines& engine, int pair) {
    std::ostringstream out;
    bool first = true;
    for (const ChangeRecord& record : engine.changes[static_cast<size_t>(pair)]) {
        out << (first ? "" : " ") << StateLetter(record.GetBlockState());
        if (record.GetReportState() != record.GetBlockState()) {
            out << ':' << StateLetter(record.GetReportState());
        }
        out << record.start[0] << '+' << record.count[0] << '/' << record.start[1] << '+' << record.count[1];
        first = false;
    }
    return out.str();
}

// The 2-bit states of a file's lines in one slot, as letters.
inline std::string States(const DiffTextLines& engine, int file, int slot) {
    std::string out;
    for (uint64_t i = 0; i < engine.lines[static_cast<size_t>(file)].Size(); ++i) {
        out += StateLetter(engine.lines[static_cast<size_t>(file)].At(i).GetState(slot));
    }
    return out;
}

// The slot in which file `file` keeps its state against the other file of pair `pair`.
inline int FacingSlot(int pair, int file) {
    return file == pair ? 1 : 0;
}

// Whether the line shows a change in that slot through its span list.
inline bool ShowsChangeBySpans(const Line& line, int slot) {
    if (!line.GetSpans(slot)) {
        return false;
    }
    for (const InlineSpan& span : line.GetSpans(slot)->spans) {
        if (span.state != DiffConstants::Unchanged) {
            return true;
        }
    }
    return false;
}

// The pair's records partition both files in order, each with the shape its state asks for.
inline ::testing::AssertionResult Tiles(const DiffTextLines& engine, int pair) {
    const uint64_t sizes[2] = {engine.lines[static_cast<size_t>(pair)].Size(),
                               engine.lines[static_cast<size_t>(pair) + 1].Size()};
    uint64_t next[2] = {0, 0};
    for (const ChangeRecord& record : engine.changes[static_cast<size_t>(pair)]) {
        for (int side = 0; side < 2; ++side) {
            if (record.start[side] != next[side]) {
                return ::testing::AssertionFailure()
                       << "pair " << pair << " side " << side << ": gap or overlap at " << next[side]
                       << " in " << Records(engine, pair);
            }
            next[side] = record.start[side] + record.count[side];
        }
        const LineState state = record.GetBlockState();
        const bool shaped = state == DiffConstants::Unchanged
                                ? record.count[0] == record.count[1] && record.count[0]
                            : state == DiffConstants::Changed  ? record.count[0] > 0 && record.count[1] > 0
                            : state == DiffConstants::Inserted ? record.count[0] == 0 && record.count[1] > 0
                                                               : record.count[1] == 0 && record.count[0] > 0;
        if (!shaped) {
            return ::testing::AssertionFailure()
                   << "pair " << pair << ": record shape does not match its state in "
                   << Records(engine, pair);
        }
        if (engine.options->ignoreChangesExpression.empty() && record.GetReportState() != state) {
            return ::testing::AssertionFailure()
                   << "pair " << pair << ": shown state differs in " << Records(engine, pair);
        }
    }
    if (next[0] != sizes[0] || next[1] != sizes[1]) {
        return ::testing::AssertionFailure()
               << "pair " << pair << ": records end at " << next[0] << "/" << next[1] << ", files hold "
               << sizes[0] << "/" << sizes[1] << " lines: " << Records(engine, pair);
    }
    return ::testing::AssertionSuccess();
}

// Every line of an unchanged block has state Unchanged against the pair's other file, every line of a
// changed or one-sided block another state (unless the ignore-changes filter hid it).
inline ::testing::AssertionResult StatesFollowRecords(const DiffTextLines& engine, int pair) {
    const bool filtered = !engine.options->ignoreChangesExpression.empty();
    for (const ChangeRecord& record : engine.changes[static_cast<size_t>(pair)]) {
        const bool unchanged = record.GetBlockState() == DiffConstants::Unchanged;
        for (int side = 0; side < 2; ++side) {
            const int file = pair + side;
            const int slot = FacingSlot(pair, file);
            for (uint64_t k = 0; k < record.count[side]; ++k) {
                const LineState state =
                    engine.lines[static_cast<size_t>(file)].At(record.start[side] + k).GetState(slot);
                if (unchanged ? state != DiffConstants::Unchanged
                              : state == DiffConstants::Unchanged && !filtered) {
                    return ::testing::AssertionFailure()
                           << "pair " << pair << ": line " << record.start[side] + k << " of file " << file
                           << " has state " << StateLetter(state) << " in " << Records(engine, pair)
                           << "; states " << States(engine, file, slot);
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

enum class Equality { Equal, EqualButEnding, Different };

// Whether two lines compare equal under the option word. Lines that differ only in their endings count as
// equal here: a merge that supplies an ending (to a last line without one that lines now follow) keeps
// the line paired with its source.
inline Equality CompareLines(const Line& a, const Line& b, uint32_t flags) {
    std::u16string x;
    std::u16string y;
    LineReduction(flags).Reduce(a, x);
    LineReduction(flags).Reduce(b, y);
    if (x == y) {
        return Equality::Equal;
    }
    LineReduction(flags | TextOptionIgnoreLineEndings).Reduce(a, x);
    LineReduction(flags | TextOptionIgnoreLineEndings).Reduce(b, y);
    return x == y ? Equality::EqualButEnding : Equality::Different;
}

// The line pairs that unchanged blocks line up and that show no change through their spans: each must
// be equal. Returns the number of those that are equal for the comparison through `pairs`.
inline ::testing::AssertionResult UnchangedPairsEqual(const DiffTextLines& engine, int pair,
                                                      uint64_t* pairs = nullptr) {
    uint64_t shown = 0;
    const LineChunkList& first = engine.lines[static_cast<size_t>(pair)];
    const LineChunkList& second = engine.lines[static_cast<size_t>(pair) + 1];
    for (const ChangeRecord& record : engine.changes[static_cast<size_t>(pair)]) {
        if (record.GetBlockState() != DiffConstants::Unchanged) {
            continue;
        }
        for (uint64_t k = 0; k < record.count[0]; ++k) {
            const Line& a = first.At(record.start[0] + k);
            const Line& b = second.At(record.start[1] + k);
            if (ShowsChangeBySpans(a, 1) || ShowsChangeBySpans(b, 0)) {
                continue;
            }
            const Equality equality = CompareLines(a, b, engine.optionFlags);
            if (equality == Equality::Different) {
                return ::testing::AssertionFailure()
                       << "pair " << pair << ": unchanged block pairs line " << record.start[0] + k << " \""
                       << Narrow(a.text.view()) << "\" with line " << record.start[1] + k << " \""
                       << Narrow(b.text.view()) << "\" in " << Records(engine, pair);
            }
            shown += equality == Equality::Equal ? 1 : 0;
        }
    }
    if (pairs) {
        *pairs = shown;
    }
    return ::testing::AssertionSuccess();
}

// Every working synchronisation point in effect is a place where the records can be cut: the line pairs
// of unchanged blocks lie all before it or all after it on both sides.
inline ::testing::AssertionResult PointsCutRecords(const DiffTextLines& engine, int pair) {
    for (const SyncPoint& point : engine.GetSyncPoints(pair)) {
        for (const ChangeRecord& record : engine.changes[static_cast<size_t>(pair)]) {
            if (record.GetBlockState() != DiffConstants::Unchanged) {
                continue;
            }
            for (uint64_t k = 0; k < record.count[0]; ++k) {
                const bool before0 = record.start[0] + k < point.first;
                const bool before1 = record.start[1] + k < point.second;
                if (before0 != before1) {
                    return ::testing::AssertionFailure()
                           << "pair " << pair << ": point (" << point.first << "," << point.second
                           << ") cuts the unchanged pair (" << record.start[0] + k << ","
                           << record.start[1] + k << ") in " << Records(engine, pair);
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Consistent(const DiffTextLines& engine) {
    for (int p = 0; p < 2; ++p) {
        for (auto check : {Tiles, StatesFollowRecords, PointsCutRecords}) {
            ::testing::AssertionResult result = check(engine, p);
            if (!result) {
                return result;
            }
        }
        if (engine.options->ignoreChangesExpression.empty()) {
            ::testing::AssertionResult result = UnchangedPairsEqual(engine, p);
            if (!result) {
                return result;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// What a merge command keeps besides the merge's own undo record.
struct MergeCommandState {
    std::array<ChangeList, 2> changes;
    std::array<SyncPointList, 2> syncPoints;
    std::array<SyncPointList, 2> userSyncPoints;

    explicit MergeCommandState(const DiffTextLines& engine)
        : changes(engine.changes), syncPoints(engine.options->syncPoints),
          userSyncPoints(engine.options->userSyncPoints) {}
};

// A merge command's undo: lines of the target removed or inserted at the position, saved lines assigned
// back, records and points restored.
inline void UndoMerge(DiffTextLines& engine, int targetFile, const DiffTextLines::MergeUndoData& undo,
                      const MergeCommandState& before) {
    LineChunkList& target = engine.lines[static_cast<size_t>(targetFile)];
    if (undo.lineDelta > 0) {
        target.Remove(undo.position, static_cast<uint64_t>(undo.lineDelta));
    } else if (undo.lineDelta < 0) {
        target.Insert(undo.position, static_cast<uint64_t>(-static_cast<int64_t>(undo.lineDelta)), Line());
    }
    for (size_t f = 0; f < 3; ++f) {
        for (size_t j = 0; j < undo.savedLines[f].size(); ++j) {
            engine.lines[f].At(undo.firstLine[f] + j) = undo.savedLines[f][j];
        }
    }
    engine.changes = before.changes;
    engine.options->syncPoints = before.syncPoints;
    engine.options->userSyncPoints = before.userSyncPoints;
    engine.UpdateLineStatistics();
}

} // namespace editing_test
