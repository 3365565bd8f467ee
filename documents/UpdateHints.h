// The updates a document sends its views: one enum of hints, a typed record per hint that carries data.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

// A document tells its views what changed through CDocument::UpdateAllViews (sender, hint, object), and
// each view hears it in CView::OnUpdate with the same three values. The hint says what changed; a hint
// that carries data has a record below. PackUpdate turns a hint or a record into the two values that
// travel, UnpackUpdate turns them back: nobody else writes a hint's number or casts its object.
//
//   document.UpdateAllViews(nullptr, PackUpdate(SideReadOnlyRecord{side}));
//
//   void CMyView::OnUpdate(CView* sender, intptr_t hint, void* object) {
//       if (auto changed = UnpackUpdate<ChangedOnDiskRecord>(hint, object))
//           Reload(changed->sideMask);
//       switch (UnpackUpdate(hint)) { case UpdateHint::ThreeSides: ... }
//   }

namespace ondrix::konfa {

struct CommandEffect;

enum class UpdateHint : intptr_t {
    // Everything may have changed: show the document afresh (also the initial update).
    Refresh = 0,
    // A new result was installed, the sides were swapped or a saved state loaded (NewResultRecord).
    NewResult = 1,
    // A re-comparison of part of the result was merged in (RecompareMergedRecord).
    RecompareMerged = 2,
    // Settings changed (SettingsChangedRecord).
    SettingsChanged = 3,
    // Folder views: the document's folders changed (FoldersChangedRecord).
    FoldersChanged = 4,
    // The panel titles changed.
    PanelTitles = 5,
    // Folder views: stop the scan; stop it after asking.
    StopScan = 6,
    StopScanAfterAsking = 7,
    // A side's read-only state changed (SideReadOnlyRecord).
    SideReadOnlyChanged = 8,
    // Sides changed on disk (ChangedOnDiskRecord).
    ChangedOnDisk = 9,
    // Show three sides; show two sides.
    ThreeSides = 10,
    TwoSides = 11,
    // Write every side the document holds modified.
    SaveModifiedSides = 12,
    // The window was closed while an automation object owns the document: the views hide.
    ClosedWhileAutomated = 13,
    // A side's modified state changed.
    SideModifiedChanged = 14,
    // Folder views: the document took a copy of another comparison's subtree as its results.
    SubtreeResults = 15,
    // A new document is about to receive its locations.
    NewDocument = 16,
    // The answer to a versions request (VersionsAnswer).
    VersionsAnswer = 17,
    // An editing command was applied (CommandEffect).
    CommandEffect = 18,
    // A change begins or ends; the views hold back their redrawing in between (ChangeBracketRecord).
    ChangeBracket = 19,
};

// Records that travel in the object's value.

struct NewResultRecord {
    static constexpr UpdateHint kHint = UpdateHint::NewResult;
    // The flags of the request that produced the result.
    uint32_t requestFlags = 0;

    constexpr intptr_t ToValue() const { return static_cast<intptr_t>(requestFlags); }
    static constexpr NewResultRecord FromValue(intptr_t value) { return {static_cast<uint32_t>(value)}; }
    bool operator==(const NewResultRecord&) const = default;
};

struct RecompareMergedRecord {
    static constexpr UpdateHint kHint = UpdateHint::RecompareMerged;
    // The value the re-comparison was asked with (text views refresh that side).
    uint32_t value = 0;

    constexpr intptr_t ToValue() const { return static_cast<intptr_t>(value); }
    static constexpr RecompareMergedRecord FromValue(intptr_t value) {
        return {static_cast<uint32_t>(value)};
    }
    bool operator==(const RecompareMergedRecord&) const = default;
};

struct SettingsChangedRecord {
    static constexpr UpdateHint kHint = UpdateHint::SettingsChanged;
    // The change flags of the changed settings.
    uint32_t changeFlags = 0;

    constexpr intptr_t ToValue() const { return static_cast<intptr_t>(changeFlags); }
    static constexpr SettingsChangedRecord FromValue(intptr_t value) {
        return {static_cast<uint32_t>(value)};
    }
    bool operator==(const SettingsChangedRecord&) const = default;
};

// The change flags sent when an automation client changed the read-only override: the text, binary
// and image windows redisplay.
inline constexpr uint32_t kReadOnlyOverrideChangeFlags = 0x141;

struct FoldersChangedRecord {
    static constexpr UpdateHint kHint = UpdateHint::FoldersChanged;
    // Compare at once, not only fill the location fields.
    bool compareNow = false;

    constexpr intptr_t ToValue() const { return compareNow ? 1 : 0; }
    static constexpr FoldersChangedRecord FromValue(intptr_t value) { return {(value & 0xFF) != 0}; }
    bool operator==(const FoldersChangedRecord&) const = default;
};

struct SideReadOnlyRecord {
    static constexpr UpdateHint kHint = UpdateHint::SideReadOnlyChanged;
    int32_t side = 0;

    constexpr intptr_t ToValue() const { return side; }
    static constexpr SideReadOnlyRecord FromValue(intptr_t value) { return {static_cast<int32_t>(value)}; }
    bool operator==(const SideReadOnlyRecord&) const = default;
};

struct ChangedOnDiskRecord {
    static constexpr UpdateHint kHint = UpdateHint::ChangedOnDisk;
    // Bit 1 << side for each side that changed.
    uint32_t sideMask = 0;

    constexpr intptr_t ToValue() const { return static_cast<intptr_t>(sideMask); }
    static constexpr ChangedOnDiskRecord FromValue(intptr_t value) { return {static_cast<uint32_t>(value)}; }
    bool operator==(const ChangedOnDiskRecord&) const = default;
};

struct ChangeBracketRecord {
    static constexpr UpdateHint kHint = UpdateHint::ChangeBracket;
    // False when the change begins, true when it ends.
    bool ends = false;

    constexpr intptr_t ToValue() const { return ends ? 1 : 0; }
    static constexpr ChangeBracketRecord FromValue(intptr_t value) { return {(value & 0xFF) != 0}; }
    bool operator==(const ChangeBracketRecord&) const = default;
};

// Records that travel by address; the record lives until UpdateAllViews returns.

struct VersionsAnswer {
    static constexpr UpdateHint kHint = UpdateHint::VersionsAnswer;
    int32_t requestId = 0;
    bool available = false;
};

template <class Record> struct UpdateRecordTraits {
    static constexpr UpdateHint kHint = Record::kHint;
    static constexpr bool kByAddress = !requires { Record::FromValue(intptr_t{0}); };
};
template <> struct UpdateRecordTraits<CommandEffect> {
    static constexpr UpdateHint kHint = UpdateHint::CommandEffect;
    static constexpr bool kByAddress = true;
};

// The two values UpdateAllViews passes and OnUpdate receives.
struct ViewUpdate {
    intptr_t hint = 0;
    void* object = nullptr;
};

constexpr ViewUpdate PackUpdate(UpdateHint hint) {
    return {static_cast<intptr_t>(hint), nullptr};
}

template <class Record> ViewUpdate PackUpdate(const Record& record) {
    constexpr intptr_t hint = static_cast<intptr_t>(UpdateRecordTraits<Record>::kHint);
    if constexpr (UpdateRecordTraits<Record>::kByAddress)
        return {hint, const_cast<Record*>(&record)};
    else
        return {hint, reinterpret_cast<void*>(record.ToValue())};
}

constexpr UpdateHint UnpackUpdate(intptr_t hint) {
    return static_cast<UpdateHint>(hint);
}

// The record of an update when the hint is the record's: a copy for records that travel by value, the
// address for the others (null or empty otherwise, also for a by-address hint that came without one).
template <class Record> auto UnpackUpdate(intptr_t hint, void* object) {
    const bool ours = hint == static_cast<intptr_t>(UpdateRecordTraits<Record>::kHint);
    if constexpr (UpdateRecordTraits<Record>::kByAddress) {
        return ours ? static_cast<const Record*>(object) : nullptr;
    } else {
        return ours ? std::optional<Record>(Record::FromValue(reinterpret_cast<intptr_t>(object)))
                    : std::optional<Record>();
    }
}

} // namespace ondrix::konfa
