// The results of a folder comparison.
#include "folderscan/ResultTree.h"

#include "foundation/ItemDescription.h"

#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"
#include "foundation/Numbers.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/TextHelpers.h"
#include "foundation/Url.h"

#include <algorithm>
#include <atomic>
#include <optional>

// Rows, nodes and the tree. The row index is rebuilt in one pass whenever an unlocked operation changes
// what is visible; it ends exactly where the step-by-step maintenance would, and a scan or a load fills
// the tree under a lock so it is built once.

namespace ondrix::konfa {

using base::ByteStream;

namespace {

// Holds the rows of a comparison and the tree they hang in, with their sorting, display texts and
// storage. Beside the parent, sibling and child links the tree keeps two derived structures: a map
// from id to node and a flat list of the visible rows. Structural changes bring the map up to date
// at once, whereas the row list waits while updates are locked and is rebuilt when the last lock
// is released. Row numbers kept in the nodes are hints, checked against the list before use. A
// node owns its children, and the tree owns the top chain.
constexpr uint32_t kErrorInvalidData = 13;

uint64_t AbsDifference(uint64_t a, uint64_t b) {
    return a > b ? a - b : b - a;
}

// Each table holds four states by two sides in one block of memory, so eight values read from the
// first element cover it.
bool ChangeSummariesEqual(const engine::ChangeSummary& a, const engine::ChangeSummary& b) {
    return std::equal(&a.lines[0][0], &a.lines[0][0] + 8, &b.lines[0][0]) &&
           std::equal(&a.blocks[0][0], &a.blocks[0][0] + 8, &b.blocks[0][0]);
}

std::u16string FirstPresentName(const ResultRow& row) {
    for (int side = 0; side < 3; ++side) {
        if (row.kinds[side] != 0) {
            return row.items[side].GetComparableBasenameRaw();
        }
    }
    return {};
}

} // namespace

bool ModificationTimesEqual(uint64_t a, uint64_t b, int32_t toleranceMs, bool ignoreWholeHours) {
    // A negative tolerance counts as zero; cast to unsigned as it is, it would become huge and
    // make all times equal.
    uint64_t tolerance = static_cast<uint64_t>(std::max(toleranceMs, 0));
    // The times count units of 100 ns, so dividing by 10000 gives milliseconds, rounded down
    // before they are compared.
    uint64_t msA = a / 10000;
    uint64_t msB = b / 10000;
    if (AbsDifference(msA, msB) <= tolerance) {
        return true;
    }
    if (!ignoreWholeHours) {
        return false;
    }
    int64_t hoursA = static_cast<int64_t>(msA / 3600000);
    int64_t hoursB = static_cast<int64_t>(msB / 3600000);
    // Times up to 13 whole hours apart can still match by their position within the hour. With a
    // tolerance of 2000, 3601000 ms and 0 ms are 1 hour apart with remainders 1000 and 0, and so
    // count as equal.
    if (std::llabs(hoursA - hoursB) > 13) {
        return false;
    }
    return AbsDifference(msA % 3600000, msB % 3600000) <= tolerance;
}

// --- ResultRow ---

void ResultRow::SetItem(int side, const base::FileSystemItemInfo& item) {
    SetItem(side, base::FileSystemItemInfo(item));
}

void ResultRow::SetItem(int side, base::FileSystemItemInfo&& item) {
    items[side] = std::move(item);
    const int32_t attributes = items[side].attributes;
    // The absent test has to come first: -1 has every bit set, so the directory test would
    // otherwise take a missing item for a folder.
    kinds[side] = attributes == -1                     ? kKindAbsent
                  : (attributes & kAttributeDirectory) ? kKindFolder
                                                       : kKindFile;
}

bool ResultRow::HasFolderSide() const {
    return kinds[0] == kKindFolder || kinds[1] == kKindFolder || kinds[2] == kKindFolder;
}

bool ResultRow::IsLink(int side) const {
    const base::FileSystemItemInfo& item = items[side];
    // An absent item's -1 would also pass the reparse point test below, so it is ruled out first.
    if (item.attributes == -1) {
        return false;
    }
    if (item.attributes & kAttributeReparsePoint) {
        return true;
    }
    std::u16string name = item.GetRawBasename();
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) {
        return false;
    }
    std::u16string extension = name.substr(dot + 1);
    // Only A to Z are folded, which is enough for the one extension looked for: "LNK" and "Lnk"
    // match as well.
    for (char16_t& c : extension) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return extension == u"lnk";
}

bool ResultRow::MatchesState(int state) const {
    bool present0 = kinds[0] != 0, present1 = kinds[1] != 0, present2 = kinds[2] != 0;
    // States 2 and 3 ask only which sides are present, so folder rows can match them, while 0 and
    // 1 reject a row with a folder on any side. State 1 also excludes whatever 2 or 3 accepts, so
    // a row lacking a side is reported by its absence and not as changed.
    switch (state) {
    case 0:
        return !HasFolderSide() && present0 && present1 && present2 && !PairDiffers(results[0]) &&
               !PairDiffers(results[1]);
    case 1:
        return !HasFolderSide() && !MatchesState(2) && !MatchesState(3) &&
               (PairDiffers(results[0]) || PairDiffers(results[1]) || PairDiffers(results[2]));
    case 2:
        return !present1 && (present0 || present2);
    case 3:
        return present1 && (!present0 || !present2);
    default:
        return false;
    }
}

bool ResultRow::IsPairUnchanged(int selector, bool threeWay) const {
    if (HasFolderSide()) {
        return false;
    }
    // Pair 0 joins sides 0 and 1, pair 1 joins sides 1 and 2. Selector 0 asks for the first pair,
    // 2 for the second and 1 for either, the second then counting only in a three-way comparison.
    bool first = kinds[0] != 0 && kinds[1] != 0 && !PairDiffers(results[0]);
    bool second = kinds[1] != 0 && kinds[2] != 0 && !PairDiffers(results[1]);
    switch (selector) {
    case 0:
        return first;
    case 1:
        return first || (threeWay && second);
    case 2:
        return second;
    default:
        return false;
    }
}

bool ResultRow::IsPairChanged(int selector, bool threeWay) const {
    if (HasFolderSide()) {
        return false;
    }
    // This is not the negation of IsPairUnchanged: a pair that lacks a side is neither changed nor
    // unchanged, and both methods return false for it.
    bool first = kinds[0] != 0 && kinds[1] != 0 && PairDiffers(results[0]);
    bool second = kinds[1] != 0 && kinds[2] != 0 && PairDiffers(results[1]);
    switch (selector) {
    case 0:
        return first;
    case 1:
        return first || (threeWay && second);
    case 2:
        return second;
    default:
        return false;
    }
}

bool ResultRow::TestSideFlags(int selector, bool threeWay) const {
    switch (selector) {
    case 0:
        return kinds[0] != 0 && kinds[1] == 0;
    case 1:
        // Without the threeWay test, every row with an item on side 1 would match in a two-way
        // comparison, where side 2 has nothing.
        return threeWay && kinds[1] != 0 && kinds[2] == 0;
    default:
        return false;
    }
}

bool ResultRow::HasDifferences(bool threeWay) const {
    // A missing side counts as a difference, so a row is free of them only when the compared sides
    // are all present and their pairs do not differ. Side 2 and pair 1 matter only in a three-way
    // comparison.
    if (kinds[0] != 0 && kinds[1] != 0 && !PairDiffers(results[0]) &&
        (!threeWay || (kinds[2] != 0 && !PairDiffers(results[1])))) {
        return false;
    }
    return true;
}

void ResultRow::RankModificationTimes(int32_t toleranceMs, bool ignoreWholeHours) {
    // The files are grouped with the rule the pair comparison uses, so that files whose pair was found
    // "same time" share one rank.
    uint64_t reference = 0;
    int count = 0;
    int present = 0;
    bool newest[3] = {false, false, false};
    for (int side = 0; side < 3; ++side) {
        if (items[side].attributes == -1) {
            continue;
        }
        uint64_t time = items[side].modificationTime;
        // The first present side opens the group without being compared with the initial zero. A
        // later side joins the group when it equals the reference, which is the earliest time in
        // the group; a newer time outside the tolerance starts the group afresh.
        if (present == 0 || ModificationTimesEqual(time, reference, toleranceMs, ignoreWholeHours)) {
            newest[side] = true;
            ++count;
            reference = present == 0 ? time : std::min(reference, time);
        } else if (time > reference) {
            std::fill(std::begin(newest), std::end(newest), false);
            newest[side] = true;
            count = 1;
            reference = time;
        }
        ++present;
    }
    for (int side = 0; side < 3; ++side) {
        if (items[side].attributes != -1 && kinds[side] != kKindFolder) {
            // Files are marked newest only when some present side is older. With times of 10000,
            // 11000 and 5000 ms and a tolerance of 2000, sides 0 and 1 form the group, count is 2
            // of 3 present, and both are marked. When all sides share a time, or only one is
            // present, count equals present and nobody is marked.
            kinds[side] = newest[side] && count < present ? kKindNewestFile : kKindFile;
        }
    }
}

// --- PairSummaries ---

namespace {

bool IsZero(const engine::ChangeSummary& summary) {
    for (int state = 0; state < 4; ++state) {
        for (int side = 0; side < 2; ++side) {
            if (summary.lines[state][side] != 0 || summary.blocks[state][side] != 0) {
                return false;
            }
        }
    }
    return true;
}

// The summary of one block of the state on both sides, no lines; null for any other.
std::optional<uint8_t> OneBlockState(const engine::ChangeSummary& summary) {
    std::optional<uint8_t> found;
    for (int state = 0; state < 4; ++state) {
        for (int side = 0; side < 2; ++side) {
            if (summary.lines[state][side] != 0) {
                return std::nullopt;
            }
        }
        if (summary.blocks[state][0] == 0 && summary.blocks[state][1] == 0) {
            continue;
        }
        // A second state with blocks, or a count other than one on each side, does not fit into a
        // single state number, so the caller has to keep the full summary.
        if (found || summary.blocks[state][0] != 1 || summary.blocks[state][1] != 1) {
            return std::nullopt;
        }
        found = static_cast<uint8_t>(state);
    }
    return found;
}

const engine::ChangeSummary& OneBlockSummary(uint8_t state) {
    // The four summaries are built once and live until the program ends, so returning a reference
    // is fine. The state has to be 0 to 3, as it indexes the array unchecked.
    static const std::array<engine::ChangeSummary, 4> kSummaries = [] {
        std::array<engine::ChangeSummary, 4> summaries;
        for (size_t s = 0; s < summaries.size(); ++s) {
            summaries[s].blocks[s][0] = 1;
            summaries[s].blocks[s][1] = 1;
        }
        return summaries;
    }();
    return kSummaries[state];
}

} // namespace

// The full array belongs to one object alone, so a copy gets its own and later changes to either
// do not reach the other.
PairSummaries::PairSummaries(const PairSummaries& other)
    : m_summaries(other.m_summaries
                      ? std::make_unique<std::array<engine::ChangeSummary, 3>>(*other.m_summaries)
                      : nullptr),
      m_oneBlock(other.m_oneBlock) {}

PairSummaries& PairSummaries::operator=(const PairSummaries& other) {
    if (this != &other) {
        m_summaries = other.m_summaries
                          ? std::make_unique<std::array<engine::ChangeSummary, 3>>(*other.m_summaries)
                          : nullptr;
        m_oneBlock = other.m_oneBlock;
    }
    return *this;
}

const engine::ChangeSummary& PairSummaries::operator[](size_t pair) const {
    static const engine::ChangeSummary kNone;
    if (m_summaries) {
        return (*m_summaries)[pair];
    }
    // A compact code of 0 means no changes, and any other is the state plus one: state 2 is kept
    // as 3 and turned back into 2 here. The codes count only while there is no full array.
    return m_oneBlock[pair] != 0 ? OneBlockSummary(static_cast<uint8_t>(m_oneBlock[pair] - 1)) : kNone;
}

// Switches from compact codes to the full array before handing out a writable reference. All three
// pairs are expanded, not just the requested one, because reading ignores the codes as soon as the
// array exists.
engine::ChangeSummary& PairSummaries::Mutable(size_t pair) {
    if (!m_summaries) {
        m_summaries = std::make_unique<std::array<engine::ChangeSummary, 3>>();
        for (size_t p = 0; p < m_oneBlock.size(); ++p) {
            if (m_oneBlock[p] != 0) {
                (*m_summaries)[p] = OneBlockSummary(static_cast<uint8_t>(m_oneBlock[p] - 1));
            }
        }
        m_oneBlock = {};
    }
    return (*m_summaries)[pair];
}

void PairSummaries::Set(size_t pair, const engine::ChangeSummary& summary) {
    if (!m_summaries) {
        // An all-zero summary is tested separately because OneBlockState returns null for it too;
        // without this test, setting an empty summary would allocate the full array.
        if (IsZero(summary)) {
            m_oneBlock[pair] = 0;
            return;
        }
        if (std::optional<uint8_t> state = OneBlockState(summary)) {
            m_oneBlock[pair] = static_cast<uint8_t>(*state + 1);
            return;
        }
    }
    Mutable(pair) = summary;
}

// --- PairErrorTexts ---

PairErrorTexts::PairErrorTexts(const PairErrorTexts& other)
    : m_texts(other.m_texts ? std::make_unique<std::array<std::u16string, 3>>(*other.m_texts) : nullptr) {}

PairErrorTexts& PairErrorTexts::operator=(const PairErrorTexts& other) {
    if (this != &other) {
        m_texts = other.m_texts ? std::make_unique<std::array<std::u16string, 3>>(*other.m_texts) : nullptr;
    }
    return *this;
}

const std::u16string& PairErrorTexts::operator[](size_t pair) const {
    static const std::u16string kNone;
    // Rows without error texts carry no array, and every pair then reads as the same static empty
    // string.
    return m_texts ? (*m_texts)[pair] : kNone;
}

std::u16string& PairErrorTexts::Mutable(size_t pair) {
    if (!m_texts) {
        m_texts = std::make_unique<std::array<std::u16string, 3>>();
    }
    return (*m_texts)[pair];
}

void PairErrorTexts::Set(size_t pair, std::u16string text) {
    // With no array there is nothing to clear, so an empty text must not cause an allocation. Once
    // the array exists, an empty text does have to be written, to replace the earlier one.
    if (!m_texts && text.empty()) {
        return;
    }
    Mutable(pair) = std::move(text);
}

bool ResultRow::Equals(const ResultRow& a, const ResultRow& b) {
    // The index stands for a side when it reads items and kinds, and for a pair of sides when it
    // reads results, summaries and error texts.
    for (int side = 0; side < 3; ++side) {
        const base::FileSystemItemInfo& x = a.items[side];
        const base::FileSystemItemInfo& y = b.items[side];
        if (!x.HasSameText(y) || x.GetRawBasename() != y.GetRawBasename() ||
            x.GetComparableBasenameRaw() != y.GetComparableBasenameRaw() ||
            x.GetFullPath() != y.GetFullPath() || x.attributes != y.attributes ||
            x.modificationTime != y.modificationTime || x.reservedTime != y.reservedTime ||
            x.size != y.size || x.reservedFlag != y.reservedFlag || a.kinds[side] != b.kinds[side] ||
            a.results[side] != b.results[side] ||
            !ChangeSummariesEqual(a.summaries[side], b.summaries[side]) ||
            a.errorTexts[side] != b.errorTexts[side] || a.lineCounts[side] != b.lineCounts[side]) {
            return false;
        }
    }
    return true;
}

void ResultRow::Serialize(ByteStream& archive) {
    // The same sequence of calls writes and reads a row, so any change to the order or the number
    // of fields alters the stored format in both directions.
    archive.SerializeVersion(1);
    for (int i = 0; i < 3; ++i) {
        if (archive.IsStoring()) {
            // Stored results never carry a password of a location.
            base::FileSystemItemInfo stored = items[i];
            // Only the local copy is altered, so the row in memory keeps its full location. An
            // absent item has no location to strip.
            if (stored.attributes != -1) {
                stored.ReplaceSegment(base::FileSystemItemInfo::Segment::Location,
                                      base::StripUrlPassword(stored.GetLocation()));
                stored.SetFullPath(base::StripUrlPassword(stored.GetFullPath()));
            }
            stored.Serialize(archive);
        } else {
            items[i].Serialize(archive);
        }
        engine::ChangeSummary summary = summaries[i];
        summary.Serialize(archive);
        if (!archive.IsStoring()) {
            // Loading through Set rather than Mutable keeps rows with simple summaries in the
            // compact form, without an array of their own.
            summaries.Set(i, summary);
        }
        archive.Serialize(kinds[i]);
        archive.Serialize(results[i]);
        archive.Serialize(lineCounts[i]);
        archive.SerializeVersion(1);
        if (archive.IsStoring()) {
            // An error text may quote the URL it failed on.
            std::u16string error = base::StripUrlPassword(errorTexts[i]);
            archive.Serialize(error);
        } else {
            std::u16string error;
            archive.Serialize(error);
            errorTexts.Set(i, std::move(error));
        }
    }
    if (!archive.IsStoring()) {
        for (int i = 0; i < 3; ++i) {
            // A stored kind must agree with the stored item; anything else is damage.
            bool present = items[i].attributes != -1;
            // Three things are checked: the kind lies in 0 to 3, it is nonzero exactly when the
            // item is present, and it is the folder kind exactly when the item has the directory
            // attribute. A stored file kind on an item with that attribute throws, for instance.
            if (kinds[i] < 0 || kinds[i] > 3 || present != (kinds[i] != 0) ||
                (kinds[i] == kKindFolder) != (present && (items[i].attributes & kAttributeDirectory) != 0)) {
                throw base::FileException(kErrorInvalidData, archive.GetName(), std::u16string());
            }
        }
    }
}

std::u16string FormatChangeCount(const ResultRow& row, int pair) {
    int64_t value = row.results[pair];
    // The codes -4 to -1 have texts of their own. For -4 the pair is known to differ but has no
    // exact count, hence "at least 1".
    switch (value) {
    case -4:
        return u"\u22651";
    case -3:
        return base::LoadResourceString(stringid::kPairNotComparedText);
    case -2:
        return base::LoadResourceString(stringid::kPairFilteredText);
    case -1:
        return base::LoadResourceString(stringid::kPairFailedText);
    default:
        return value < 0 ? u"-" + base::UInt64ToString(static_cast<uint64_t>(-value))
                         : base::UInt64ToString(static_cast<uint64_t>(value));
    }
}

std::u16string FormatSizeKB(const ResultRow& row, int side) {
    uint64_t size = row.items[side].size;
    // Rounds up, so 1 byte shows as 1 KB and 1025 bytes as 2 KB, while 0 stays 0. Testing the
    // remainder avoids the overflow that adding 1023 first could cause near the largest size.
    uint64_t kilobytes = size / 1024 + (size % 1024 != 0 ? 1 : 0);
    std::u16string digits = base::UInt64ToString(kilobytes);
    std::u16string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is still to come, except at the very
        // start: 1234567 gets one before the 2 and one before the 5, giving 1,234,567.
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            grouped += u',';
        }
        grouped += digits[i];
    }
    return grouped + u" KB";
}

std::u16string FormatLocalFileTime(const ResultRow& row, int side, const char* localeName,
                                   const char16_t* timeZoneId) {
    const base::FileSystemItemInfo& item = row.items[side];
    // An item that does not exist can still show a time, taken from reservedTime. A zero in the
    // chosen field means no time is known and yields empty text, which FormatSizeAndTime then
    // leaves out together with its comma.
    const uint64_t time = item.Exists() ? item.modificationTime : item.reservedTime;
    if (time == 0) {
        return std::u16string();
    }
    return base::FormatItemTime(time, localeName, timeZoneId);
}

std::u16string FormatSizeAndTime(const ResultRow& row, int side, const char* localeName,
                                 const char16_t* timeZoneId) {
    std::u16string text = FormatSizeKB(row, side);
    std::u16string time = FormatLocalFileTime(row, side, localeName, timeZoneId);
    if (!time.empty()) {
        text += u", ";
        text += time;
    }
    return text;
}

// --- ResultNode ---

uint32_t NextResultNodeId() {
    // Nodes are made on many threads at once while folders are listed side by side.
    static std::atomic<uint32_t> counter{0};
    // Relaxed order is enough because only the uniqueness of the number matters, not the order of
    // other memory accesses. Ids start at 1, which leaves 0, the default of
    // FinishedResult::nodeId, free until the 32-bit counter wraps.
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

ResultNode::ResultNode() : id(NextResultNodeId()) {}

ResultNode::~ResultNode() {
    // Deleting the children runs their destructors in turn, so a whole subtree goes with its node.
    // The recursion is as deep as the tree, not as long as a chain, and the node's own siblings
    // are left alone.
    IndexedTree::DeleteChain(firstChild);
}

bool ResultNode::IsShown() const {
    // A node counts as shown only if all its ancestors are. Whether they are expanded plays no
    // part here, unlike in IndexedTree::IsVisible.
    for (const ResultNode* node = this; node; node = node->parent) {
        if (!(node->flags & kShown)) {
            return false;
        }
    }
    return true;
}

namespace {

ResultNode* NextSibling(const ResultNode* node, bool shownOnly) {
    ResultNode* sibling = node->next;
    // Testing the sibling's own flag is sufficient, since siblings share all their ancestors.
    while (sibling && shownOnly && !(sibling->flags & ResultNode::kShown)) {
        sibling = sibling->next;
    }
    return sibling;
}

ResultNode* PreviousSibling(const ResultNode* node, bool shownOnly) {
    ResultNode* sibling = node->previous;
    while (sibling && shownOnly && !(sibling->flags & ResultNode::kShown)) {
        sibling = sibling->previous;
    }
    return sibling;
}

ResultNode* FirstChild(const ResultNode* node, bool shownOnly) {
    // A hidden node, or one below a hidden ancestor, offers no shown children even if their own
    // flags are set.
    if (shownOnly && !node->IsShown()) {
        return nullptr;
    }
    ResultNode* child = node->firstChild;
    while (child && shownOnly && !(child->flags & ResultNode::kShown)) {
        child = child->next;
    }
    return child;
}

ResultNode* LastChild(const ResultNode* node, bool shownOnly) {
    ResultNode* last = nullptr;
    if (shownOnly && !node->IsShown()) {
        return nullptr;
    }
    for (ResultNode* child = node->firstChild; child; child = child->next) {
        if (!shownOnly || (child->flags & ResultNode::kShown)) {
            last = child;
        }
    }
    return last;
}

} // namespace

ResultNode* ResultNode::Next(bool shownOnly, int mode) const {
    if (mode == 3) {
        return NextSibling(this, shownOnly);
    }
    // Mode 1 enters every node with children, mode 0 only expanded ones, and mode 3 stays among
    // the siblings. Any other mode skips the children but still climbs below.
    if (mode == 1 || (mode == 0 && IsExpanded())) {
        if (ResultNode* child = FirstChild(this, shownOnly)) {
            return child;
        }
    }
    // With no children to enter, the next node is the nearest following sibling of this node or of
    // an ancestor. The climb ends only at the top of the tree, so a walk that starts inside a
    // subtree runs on past its end.
    for (const ResultNode* node = this; node; node = node->parent) {
        if (ResultNode* sibling = NextSibling(node, shownOnly)) {
            return sibling;
        }
    }
    return nullptr;
}

ResultNode* ResultNode::Previous(bool shownOnly, int mode) const {
    ResultNode* sibling = PreviousSibling(this, shownOnly);
    if (mode == 3) {
        return sibling;
    }
    // In the order parents first, a first child comes directly after its parent.
    if (!sibling) {
        return parent;
    }
    // Otherwise the predecessor is the last node reached inside the previous sibling, so the loop
    // follows last children downwards, through closed folders only in mode 1.
    while (sibling->IsExpanded() || mode == 1) {
        ResultNode* last = LastChild(sibling, shownOnly);
        if (!last) {
            break;
        }
        sibling = last;
    }
    return sibling;
}

size_t ResultNode::CountDescendants(bool shownOnly, int mode) const {
    if (mode != 0 && mode != 1) {
        return 0;
    }
    if (mode == 0 && !IsExpanded()) {
        return 0;
    }
    size_t count = 0;
    for (ResultNode* child = firstChild; child; child = child->next) {
        // Skipping a hidden child drops its whole subtree from the count, whatever the flags below
        // it say.
        if (shownOnly && !(child->flags & kShown)) {
            continue;
        }
        count += 1 + child->CountDescendants(shownOnly, mode);
    }
    return count;
}

std::u16string ResultNode::GetRelativePath() const {
    std::vector<const ResultNode*> levels;
    for (const ResultNode* node = this; node; node = node->parent) {
        levels.push_back(node);
    }
    std::u16string path;
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        // Every level, the first included, is preceded by the character U+0001: a file b in folder
        // a gives U+0001, a, U+0001, b. Each level's name comes from the first side present in
        // that row.
        path += u'\x01';
        path += FirstPresentName(**level);
    }
    return path;
}

void ResultNode::GetItemUrl(std::u16string& out, const std::u16string& rootUrl, int side) const {
    (void)rootUrl;
    out.clear();
    int chosen = -1;
    for (int step = 0; step < 3; ++step) {
        // Tries the wanted side first and then the following ones in a circle: side 2 is followed
        // by 0 and 1. The double modulo also brings a negative side into range, -1 becoming 2.
        int s = ((side % 3) + 3 + step) % 3;
        if (kinds[s] != 0) {
            chosen = s;
            break;
        }
    }
    // A node on no side names nothing (a damaged saved tree must not make this loop).
    if (chosen < 0) {
        return;
    }
    std::vector<std::u16string> names;
    for (const ResultNode* node = this; node; node = node->parent) {
        // All names come from the one chosen side, so the path does not mix the spellings of
        // different sides.
        names.push_back(node->items[chosen].GetRawBasename());
    }
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!out.empty()) {
            out += u'/';
        }
        out += *name;
    }
}

void ResultNode::SerializeState(ByteStream& archive) {
    archive.SerializeVersion(1);
    ResultRow::Serialize(archive);
    Bookmark::Serialize(archive);
    for (int bit = 0; bit < 4; ++bit) {
        uint8_t value = (flags >> bit) & 1;
        if (archive.IsStoring()) {
            archive.Write(&value, 1);
        } else {
            archive.Read(&value, 1);
            // Each of the four low flag bits is stored as a byte of its own. Loading replaces just
            // that bit and keeps the others, and any nonzero byte counts as set.
            flags = static_cast<uint8_t>((flags & ~(1u << bit)) | ((value ? 1u : 0u) << bit));
        }
    }
    int64_t index = rowIndexHint;
    archive.Serialize(index);
    rowIndexHint = static_cast<int32_t>(index);
}

// --- CompareResultRows ---

bool CompareResultRows(int32_t sortKey, const ResultRow& a, const ResultRow& b) {
    bool folderA = a.HasFolderSide();
    bool folderB = b.HasFolderSide();
    // Folders come before files whatever the key, even in descending order.
    if (folderA != folderB) {
        return folderA;
    }
    if (sortKey == 0) {
        // The scan's own order (ScanEntryLess): names in any letter case, ties by the exact names.
        const std::u16string nameA = FirstPresentName(a);
        const std::u16string nameB = FirstPresentName(b);
        if (int order = base::CompareNoCase(nameA, nameB); order != 0) {
            return order < 0;
        }
        return nameA < nameB;
    }
    // The key packs three things: bits 4 and 5 hold the side plus one, the two lowest bits are 1
    // for ascending, and the mask 0xCC picks the column. For 0x29 that gives side 1, ascending,
    // and column 8, the modification time.
    int side = std::clamp(((sortKey >> 4) & 3) - 1, 0, 2);
    bool ascending = (sortKey & 3) == 1;
    int kind = sortKey & 0xCC;
    if (kind == 8 || kind == 0x40) {
        auto value = [&](const ResultRow& row) -> uint64_t {
            if (kind == 8) {
                return row.items[side].attributes == -1 ? 0 : row.items[side].modificationTime;
            }
            int64_t result = row.results[side];
            // The code -4 sorts as one difference and the other negative codes as none. Without
            // this they would turn into huge unsigned values and sort above all real counts.
            return result == -4 ? 1 : (result < 0 ? 0 : static_cast<uint64_t>(result));
        };
        uint64_t x = value(a), y = value(b);
        if (x != y) {
            return ascending ? x < y : x > y;
        }
    }
    auto name = [&](const ResultRow& row) {
        return row.items[side].attributes == -1 ? std::u16string()
                                                : row.items[side].GetComparableBasenameRaw();
    };
    int order = base::CompareNoCase(name(a), name(b));
    // Both directions use a strict comparison, so equal names give false either way. std::sort
    // needs that; negating the ascending result for descending order would break it.
    return ascending ? order < 0 : order > 0;
}

// --- IndexedTree ---

IndexedTree::IndexedTree(IndexedTreeEvents* events) : events(events) {}

IndexedTree::~IndexedTree() {
    DeleteChain(firstRoot);
}

bool IndexedTree::LockUpdates(bool lock) {
    if (lock) {
        // Locks nest. The result is true only for the outermost lock and for the release that
        // rebuilds the rows; a release without a lock changes nothing and returns false.
        return ++lockCount == 1;
    }
    if (lockCount == 0) {
        return false;
    }
    if (--lockCount == 0) {
        RebuildRowIndex();
        return true;
    }
    return false;
}

void IndexedTree::DeleteChain(ResultNode*& first) {
    ResultNode* node = first;
    // The owner's pointer is cleared before anything is deleted, so it never refers to a freed
    // node. The link to the next node likewise has to be read before its node goes.
    first = nullptr;
    while (node) {
        ResultNode* following = node->next;
        delete node;
        node = following;
    }
}

void IndexedTree::RegisterNodeIds(ResultNode* first) {
    // If the chain already has a parent, Next climbs out of it and goes on through the tree that
    // follows. Those nodes are merely entered again with the same id and pointer.
    for (ResultNode* node = first; node; node = node->Next(false, 1)) {
        nodesById[node->id] = node;
    }
}

void IndexedTree::UnregisterDescendantIds(ResultNode* node) {
    // The node's own id stays in the map; RemoveNode erases it separately, while ReplaceChildren
    // keeps the node. This walk has to run before the children are deleted.
    for (ResultNode* child = node->firstChild; child; child = child->next) {
        nodesById.erase(child->id);
        UnregisterDescendantIds(child);
    }
}

bool IndexedTree::IsVisible(const ResultNode* node) const {
    if (!(node->flags & ResultNode::kShown)) {
        return false;
    }
    // Every ancestor must be both shown and expanded, whereas the node itself only has to be
    // shown: a closed folder is still a row.
    for (const ResultNode* up = node->parent; up; up = up->parent) {
        if (!(up->flags & ResultNode::kShown) || !up->IsExpanded()) {
            return false;
        }
    }
    return true;
}

namespace {

// The first shown node of a chain, or null.
ResultNode* FirstShownOf(ResultNode* node) {
    while (node && !(node->flags & ResultNode::kShown)) {
        node = node->next;
    }
    return node;
}

// The row after `node` in pre-order over shown nodes, entering only expanded ones, without leaving the
// children of `stop` (null: the whole tree).
ResultNode* NextRow(ResultNode* node, const ResultNode* stop) {
    if (node->IsExpanded()) {
        if (ResultNode* child = FirstShownOf(node->firstChild)) {
            return child;
        }
    }
    for (; node && node != stop; node = node->parent) {
        if (ResultNode* sibling = FirstShownOf(node->next)) {
            return sibling;
        }
        // Stops before climbing onto stop itself, whose siblings lie outside the range. With a
        // null stop this ends the walk at the top level, where parent is null.
        if (node->parent == stop) {
            break;
        }
    }
    return nullptr;
}

} // namespace

void IndexedTree::RebuildRowIndex() {
    rows.clear();
    for (ResultNode* node = FirstShownOf(firstRoot); node; node = NextRow(node, nullptr)) {
        node->rowIndexHint = static_cast<int32_t>(rows.size());
        rows.push_back(node);
    }
    numberedRows = rows.size();
}

void IndexedTree::NumberRowsUpTo(const ResultNode* node) {
    // Rows before numberedRows carry their correct numbers; this loop extends that range just far
    // enough to include the node. Null matches no row and therefore numbers all of them.
    for (; numberedRows < rows.size(); ++numberedRows) {
        rows[numberedRows]->rowIndexHint = static_cast<int32_t>(numberedRows);
        if (rows[numberedRows] == node) {
            ++numberedRows;
            return;
        }
    }
}

int32_t IndexedTree::RowIndexOf(const ResultNode* node) {
    const auto hint = static_cast<size_t>(std::max(node->rowIndexHint, 0));
    // A hint is trusted only if the list holds this very node at that place, which exposes numbers
    // left stale by rows inserted or removed above. The node has to be a visible row, because for
    // any other the old hint comes back.
    if (hint < rows.size() && rows[hint] == node) {
        return node->rowIndexHint;
    }
    NumberRowsUpTo(node);
    return node->rowIndexHint;
}

// The rows of a shown folder's children put in or taken out after the folder's row, the rows below
// renumbered only when asked for.
void IndexedTree::SpliceChildRows(ResultNode* node, bool expanded) {
    const auto at = static_cast<size_t>(RowIndexOf(node)) + 1;
    ResultNode* first = FirstShownOf(node->firstChild);
    if (expanded) {
        std::vector<ResultNode*> added;
        for (ResultNode* row = first; row; row = NextRow(row, node)) {
            added.push_back(row);
        }
        // For a folder in row 4 with three rows to add, at is 5, the new rows become 5 to 7 and
        // numberedRows ends at 8. The row that was 5 is now 8 and keeps its old hint until someone
        // asks for it.
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
        for (size_t i = at; i < at + added.size(); ++i) {
            rows[i]->rowIndexHint = static_cast<int32_t>(i);
        }
        // The rows down to the folder's were numbered above; its children have their numbers now.
        numberedRows = at + added.size();
        return;
    }
    // The children's rows as they stood while the node was open (only their own flags count).
    size_t count = 0;
    for (ResultNode* row = first; row; row = NextRow(row, node)) {
        ++count;
    }
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at),
               rows.begin() + static_cast<std::ptrdiff_t>(at + count));
    numberedRows = at;
}

void IndexedTree::InsertNodes(ResultNode* parent, ResultNode* node) {
    ++generation;
    RegisterNodeIds(node);
    // The parent must have no children yet, since its pointer is overwritten. Only the first
    // node's parent is set here, so further nodes of a chain have to bring theirs along.
    parent->firstChild = node;
    node->parent = parent;
    if (lockCount == 0 && IsVisible(node)) {
        RebuildRowIndex();
    }
}

void IndexedTree::InsertNodesAfter(ResultNode* sibling, ResultNode* node) {
    ++generation;
    // Takes a single node with its subtree. Registering it before it is linked keeps the walk from
    // running on into the siblings that follow.
    RegisterNodeIds(node);
    if (sibling->next) {
        sibling->next->previous = node;
    }
    node->next = sibling->next;
    sibling->next = node;
    node->previous = sibling;
    node->parent = sibling->parent;
    if (lockCount == 0 && IsVisible(node)) {
        RebuildRowIndex();
    }
}

void IndexedTree::RemoveNode(ResultNode*& node) {
    ++generation;
    if (events) {
        // Listeners are told while the node is still linked and alive, so they can let go of it or
        // of anything below it.
        events->OnRemovingNode(node);
    }
    // Has to be asked now, as the node is gone by the time the row list is dealt with.
    bool visible = IsVisible(node);
    if (firstRoot == node) {
        firstRoot = node->next;
    }
    if (node->parent && node->parent->firstChild == node) {
        node->parent->firstChild = node->next;
    }
    if (node->previous) {
        node->previous->next = node->next;
    }
    if (node->next) {
        node->next->previous = node->previous;
    }
    node->next = node->previous = nullptr;
    nodesById.erase(node->id);
    // The ids have to leave the map first, because the delete that follows also frees all
    // descendants.
    UnregisterDescendantIds(node);
    delete node;
    node = nullptr;
    // Under a lock, rows may still hold pointers to deleted nodes; the list must not be used until
    // the last release rebuilds it.
    if (lockCount == 0 && visible) {
        RebuildRowIndex();
    }
    if (events) {
        events->OnTreeChanged();
    }
}

void IndexedTree::ReplaceChildren(ResultNode* node, ResultNode*& newFirstChild) {
    ++generation;
    UnregisterDescendantIds(node);
    if (events) {
        events->OnRemovingChildren(node);
    }
    DeleteChain(node->firstChild);
    // Only the top nodes of the new chain need a new parent, as deeper ones keep theirs. A null
    // chain is allowed and leaves the folder empty.
    for (ResultNode* child = newFirstChild; child; child = child->next) {
        child->parent = node;
    }
    node->firstChild = newFirstChild;
    // The tree now owns the chain; clearing the caller's pointer prevents a second deletion.
    newFirstChild = nullptr;
    RegisterNodeIds(node->firstChild);
    if (lockCount == 0 && IsVisible(node)) {
        RebuildRowIndex();
    }
    if (events) {
        events->OnChildrenChanged();
    }
}

void IndexedTree::SetExpanded(ResultNode* node, bool expand) {
    if (node->IsExpanded() == expand) {
        return;
    }
    if (!expand && events) {
        events->OnRemovingChildren(node);
    }
    node->flags = static_cast<uint8_t>(expand ? node->flags | ResultNode::kExpanded
                                              : node->flags & ~ResultNode::kExpanded);
    // Visible rows are spliced instead of rebuilt, so opening a folder does not walk the whole
    // tree. For a node that is not visible, or under a lock, only the flag changes.
    if (lockCount == 0 && IsVisible(node)) {
        SpliceChildRows(node, expand);
    }
    if (!expand && events) {
        events->OnChildrenChanged();
    }
}

void IndexedTree::SetShown(ResultNode* node, bool shown) {
    ++generation;
    if (((node->flags & ResultNode::kShown) != 0) == shown) {
        return;
    }
    if (shown) {
        node->flags |= ResultNode::kShown;
        if (lockCount == 0 && IsVisible(node)) {
            RebuildRowIndex();
        }
        return;
    }
    if (events) {
        events->OnRemovingNode(node);
    }
    // IsVisible tests the very flag cleared on the next line, so when hiding it has to be asked
    // beforehand, and when showing, only after the flag is set.
    bool wasVisible = IsVisible(node);
    node->flags = static_cast<uint8_t>(node->flags & ~ResultNode::kShown);
    if (wasVisible && lockCount == 0) {
        RebuildRowIndex();
    }
    if (events) {
        events->OnTreeChanged();
    }
}

void IndexedTree::Clear() {
    ++generation;
    if (events) {
        // A null node tells the listeners that the whole tree is going.
        events->OnRemovingNode(nullptr);
    }
    DeleteChain(firstRoot);
    rows.clear();
    numberedRows = 0;
    nodesById.clear();
    if (events) {
        events->OnTreeChanged();
    }
}

void IndexedTree::TakeOver(ResultNode*& first) {
    ++generation;
    nodesById.clear();
    // The old top chain is not deleted, so the tree has to be empty beforehand. The row list is
    // not rebuilt either; releasing an update lock around the call does that.
    firstRoot = first;
    first = nullptr;
    RegisterNodeIds(firstRoot);
}

void IndexedTree::CloneChildren(ResultNode*& firstCopy, ResultNode* parent, const ResultNode* source) {
    firstCopy = nullptr;
    ResultNode* last = nullptr;
    for (const ResultNode* child = source->firstChild; child; child = child->next) {
        // A copy gets a fresh id from its constructor and only the flags in kStoredFlags. It is
        // not entered in any tree's map, which is left to the operation that later takes the
        // chain.
        auto* copy = new ResultNode;
        copy->Row() = child->Row();
        copy->flags = static_cast<uint8_t>(child->flags & ResultNode::kStoredFlags);
        copy->parent = parent;
        if (last) {
            last->next = copy;
            copy->previous = last;
        } else {
            firstCopy = copy;
        }
        last = copy;
        if (child->firstChild) {
            CloneChildren(copy->firstChild, copy, child);
        }
    }
}

void IndexedTree::SortChildren(int32_t sortKey, ResultNode* first) {
    // An explicit stack replaces recursion, and a null chain is simply skipped. The given node
    // must be the first of its chain, since only the nodes after it are gathered. The row list is
    // not touched, so the caller has to have it rebuilt.
    std::vector<ResultNode*> pending{first};
    while (!pending.empty()) {
        ResultNode* chainStart = pending.back();
        pending.pop_back();
        if (!chainStart) {
            continue;
        }
        std::vector<ResultNode*> chain;
        for (ResultNode* node = chainStart; node; node = node->next) {
            chain.push_back(node);
        }
        std::sort(chain.begin(), chain.end(),
                  [sortKey](ResultNode* a, ResultNode* b) { return CompareResultRows(sortKey, *a, *b); });
        ResultNode* parent = chainStart->parent;
        // Has to be noted before relinking, as another node may come first afterwards and
        // firstRoot must follow it.
        bool wasRoot = chainStart == firstRoot;
        for (size_t i = 0; i < chain.size(); ++i) {
            chain[i]->previous = i == 0 ? nullptr : chain[i - 1];
            chain[i]->next = i + 1 == chain.size() ? nullptr : chain[i + 1];
            if (chain[i]->firstChild) {
                pending.push_back(chain[i]->firstChild);
            }
        }
        if (parent) {
            parent->firstChild = chain.front();
        }
        if (wasRoot) {
            firstRoot = chain.front();
        }
    }
}

bool IndexedTree::CollectEmptyFolders(ResultNode* first, std::vector<ResultNode*>& list) {
    bool empty = true;
    for (ResultNode* node = first; node; node = node->next) {
        if (node->HasFolderSide()) {
            // The siblings are all visited even after one proved not empty, so every empty folder
            // gets listed. Inner folders are added before the folder around them, so removing
            // nodes in list order never meets one already deleted with its parent.
            if (CollectEmptyFolders(node->firstChild, list)) {
                list.push_back(node);
            } else {
                empty = false;
            }
        } else if (node->IsShown() || node->results[0] == kPairNotCompared) {
            empty = false;
        }
    }
    return empty;
}

ResultNode* IndexedTree::FindNode(uint32_t id) const {
    auto found = nodesById.find(id);
    return found == nodesById.end() ? nullptr : found->second;
}

void IndexedTree::StoreChain(ByteStream& archive, ResultNode* first) {
    // Each node is stored as a 1, its state, a byte telling whether children follow, and then
    // their chain; a 0 ends every chain. A folder F holding one file f becomes 1, F, 1, 1, f, 0,
    // 0, 0.
    for (ResultNode* node = first; node; node = node->next) {
        uint8_t one = 1;
        archive.Write(&one, 1);
        node->SerializeState(archive);
        uint8_t hasChildren = node->firstChild ? 1 : 0;
        archive.Write(&hasChildren, 1);
        if (hasChildren) {
            StoreChain(archive, node->firstChild);
        }
    }
    uint8_t zero = 0;
    archive.Write(&zero, 1);
}

ResultNode* IndexedTree::LoadChain(ByteStream& archive, ResultNode* parent, int depth) {
    // Loading recurses once per level, so the limit keeps damaged data from exhausting the stack.
    if (depth > kMaxStoredDepth) {
        throw base::FileException(kErrorInvalidData, archive.GetName(), std::u16string());
    }
    ResultNode* first = nullptr;
    ResultNode* last = nullptr;
    try {
        while (true) {
            uint8_t marker = 0;
            archive.Read(&marker, 1);
            if (marker == 0) {
                break;
            }
            auto* node = new ResultNode;
            node->flags = ResultNode::kShown;
            node->parent = parent;
            // The node is linked before its state is read, so that if reading throws, the handler
            // below reaches it through the chain.
            if (last) {
                last->next = node;
                node->previous = last;
            } else {
                first = node;
            }
            last = node;
            node->SerializeState(archive);
            // A row with no side names nothing; the tree's operations rely on every node having one.
            if (!node->HasAnySide()) {
                throw base::FileException(kErrorInvalidData, archive.GetName(), std::u16string());
            }
            uint8_t hasChildren = 0;
            archive.Read(&hasChildren, 1);
            if (hasChildren) {
                node->firstChild = LoadChain(archive, node, depth + 1);
            }
        }
    } catch (...) {
        // Frees what this level has built, including finished subtrees. A deeper level that failed
        // has already freed its own nodes, and its parent's firstChild is still null, so nothing
        // is deleted twice.
        DeleteChain(first);
        throw;
    }
    return first;
}

void IndexedTree::Serialize(ByteStream& archive) {
    if (archive.IsStoring()) {
        // Every row's stored number is its current one.
        NumberRowsUpTo(nullptr);
        archive.SerializeVersion(1);
        uint8_t hasNodes = firstRoot ? 1 : 0;
        archive.Write(&hasNodes, 1);
        if (hasNodes) {
            StoreChain(archive, firstRoot);
        }
        return;
    }
    LockUpdates(true);
    // Releases the lock on every way out, so the rows are rebuilt even when loading throws. The
    // tree is then empty, because it was cleared first and firstRoot is set only after the whole
    // chain has loaded.
    struct Unlock {
        IndexedTree* tree;
        ~Unlock() { tree->LockUpdates(false); }
    } unlock{this};
    Clear();
    archive.SerializeVersion(1);
    uint8_t hasNodes = 0;
    archive.Read(&hasNodes, 1);
    if (hasNodes) {
        ResultNode* chain = LoadChain(archive, nullptr, 0);
        firstRoot = chain;
    }
    nodesById.clear();
    RegisterNodeIds(firstRoot);
}

} // namespace ondrix::konfa
