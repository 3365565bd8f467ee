// Packing update hints and their records for the views, and reading them back.
#include "documents/UpdateHints.h"

#include "documents/KonfaCommandManager.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <tuple>

namespace ondrix::konfa {
namespace {

// One sample of every record kind, with values at the edges of what each carries.
const auto kSamples = std::make_tuple(
    NewResultRecord{0xFFFFFFFFu}, RecompareMergedRecord{0x80000001u}, SettingsChangedRecord{0xFFFFFFFFu},
    FoldersChangedRecord{true}, SideReadOnlyRecord{2}, ChangedOnDiskRecord{7}, ChangeBracketRecord{true},
    VersionsAnswer{std::numeric_limits<int32_t>::min(), true}, CommandEffect{});

template <class F> void ForEachSample(F&& f) {
    std::apply([&](const auto&... sample) { (f(sample), ...); }, kSamples);
}

template <class Record> bool ReadsBack(const Record& record, const ViewUpdate& update) {
    auto unpacked = UnpackUpdate<Record>(update.hint, update.object);
    if constexpr (UpdateRecordTraits<Record>::kByAddress)
        return unpacked == &record; // the view sees the sender's record itself, no copy
    else
        return unpacked.has_value() && *unpacked == record;
}

TEST(UpdateHints, EveryRecordReadsBackAsItWasPackedUnderItsOwnHint) {
    ForEachSample([](const auto& record) {
        using Record = std::decay_t<decltype(record)>;
        const ViewUpdate update = PackUpdate(record);
        EXPECT_EQ(UnpackUpdate(update.hint), UpdateRecordTraits<Record>::kHint);
        EXPECT_TRUE(ReadsBack(record, update)) << static_cast<int>(UnpackUpdate(update.hint));
    });
    // Values that travel by value survive at both ends of their range.
    for (uint32_t flags : {0u, 1u, 0x1000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        const ViewUpdate update = PackUpdate(SettingsChangedRecord{flags});
        EXPECT_EQ(UnpackUpdate<SettingsChangedRecord>(update.hint, update.object)->changeFlags, flags);
    }
    for (bool ends : {false, true}) {
        const ViewUpdate update = PackUpdate(ChangeBracketRecord{ends});
        EXPECT_EQ(UnpackUpdate<ChangeBracketRecord>(update.hint, update.object)->ends, ends);
    }
}

TEST(UpdateHints, NoRecordIsReadFromAnotherHintsUpdate) {
    std::set<UpdateHint> hints;
    ForEachSample([&](const auto& packed) {
        const ViewUpdate update = PackUpdate(packed);
        hints.insert(UnpackUpdate(update.hint));
        ForEachSample([&](const auto& asked) {
            using Packed = std::decay_t<decltype(packed)>;
            using Asked = std::decay_t<decltype(asked)>;
            const bool read = static_cast<bool>(UnpackUpdate<Asked>(update.hint, update.object));
            EXPECT_EQ(read, (std::is_same_v<Packed, Asked>))
                << static_cast<int>(UpdateRecordTraits<Asked>::kHint) << " read from "
                << static_cast<int>(UpdateRecordTraits<Packed>::kHint);
        });
    });
    EXPECT_EQ(hints.size(), std::tuple_size_v<decltype(kSamples)>) << "two record kinds share a hint";
    // A hint without a record reads as no record of any kind.
    ForEachSample([](const auto& asked) {
        using Asked = std::decay_t<decltype(asked)>;
        for (UpdateHint hint :
             {UpdateHint::Refresh, UpdateHint::SideModifiedChanged, UpdateHint::ThreeSides}) {
            const ViewUpdate update = PackUpdate(hint);
            EXPECT_EQ(UnpackUpdate(update.hint), hint);
            EXPECT_FALSE(static_cast<bool>(UnpackUpdate<Asked>(update.hint, update.object)));
        }
    });
}

TEST(UpdateHints, ARecordHintSentWithoutItsObjectReadsAsTheEmptyRecord) {
    // Records that travel by address are missing; the others read as their zero value.
    const ViewUpdate effect = PackUpdate(UpdateHint::CommandEffect);
    EXPECT_EQ(UnpackUpdate<CommandEffect>(effect.hint, effect.object), nullptr);
    const ViewUpdate answer = PackUpdate(UpdateHint::VersionsAnswer);
    EXPECT_EQ(UnpackUpdate<VersionsAnswer>(answer.hint, answer.object), nullptr);
    const ViewUpdate settings = PackUpdate(UpdateHint::SettingsChanged);
    EXPECT_EQ(UnpackUpdate<SettingsChangedRecord>(settings.hint, settings.object), SettingsChangedRecord{0});
    const ViewUpdate bracket = PackUpdate(UpdateHint::ChangeBracket);
    EXPECT_EQ(UnpackUpdate<ChangeBracketRecord>(bracket.hint, bracket.object), ChangeBracketRecord{false});
}

} // namespace
} // namespace ondrix::konfa
