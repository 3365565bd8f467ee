// The passes that turn the search's marks (state Changed on unmatched lines) into the blocks the user sees.
#include "engine/ChangeBlockRefinement.h"

#include <stdexcept>

namespace ondrix::konfa::engine {

namespace {

// Slot of the state against the other file: the first file of a pair keeps it in stateAgainstNext.
constexpr int kFirstFileSlot = 1;
constexpr int kSecondFileSlot = 0;

// The end is exclusive, so it may equal the number of lines, and an empty segment passes. With 5
// lines, 5 to 5 is accepted and 3 to 6 throws.
void CheckSegment(uint64_t start, uint64_t end, const LineChunkList& lines) {
    if (start > end || end > lines.Size()) {
        throw std::out_of_range("index out of range");
    }
}

// The passes get the classes as a bare pointer without a length, so the size has to be checked
// here. Testing the end is enough once CheckSegment has shown that the start is not behind it.
void CheckClasses(uint64_t end, const std::vector<uint32_t>& classes) {
    if (end > classes.size()) {
        throw std::out_of_range("index out of range");
    }
}

} // namespace

// Works on the runs of one file at a time. The a range and the classes belong to lines, the b
// range to otherLines. When lines is the second file, both slots swap, so that each file's state
// is still the one against the other.
void SlideChangeBoundaries(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd,
                           const std::vector<uint32_t>& classes, LineChunkList& lines,
                           LineChunkList& otherLines, bool runsOfSecond) {
    CheckSegment(aStart, aEnd, lines);
    CheckSegment(bStart, bEnd, otherLines);
    CheckClasses(aEnd, classes);
    LineStateAccess runs(lines, runsOfSecond ? kSecondFileSlot : kFirstFileSlot);
    LineStateAccess other(otherLines, runsOfSecond ? kFirstFileSlot : kSecondFileSlot);
    refinement::Slide(aStart, aEnd, bStart, bEnd, classes.data(), runs, other);
}

// Needs the classes of both files, each table reaching at least to the end of its own segment. All
// checks come before the pass, so a bad range throws with no state changed.
void CoalesceChangeBlocks(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd,
                          LineChunkList& firstLines, LineChunkList& secondLines, uint64_t limit,
                          const std::vector<uint32_t>& firstClasses,
                          const std::vector<uint32_t>& secondClasses) {
    CheckSegment(aStart, aEnd, firstLines);
    CheckSegment(bStart, bEnd, secondLines);
    CheckClasses(aEnd, firstClasses);
    CheckClasses(bEnd, secondClasses);
    LineStateAccess first(firstLines, kFirstFileSlot);
    LineStateAccess second(secondLines, kSecondFileSlot);
    refinement::Coalesce(aStart, aEnd, bStart, bEnd, first, second, limit, firstClasses.data(),
                         secondClasses.data());
}

// Takes no classes: the pass is given only the line states of the two files.
void ClassifyUnmatchedRuns(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd,
                           LineChunkList& firstLines, LineChunkList& secondLines) {
    CheckSegment(aStart, aEnd, firstLines);
    CheckSegment(bStart, bEnd, secondLines);
    LineStateAccess first(firstLines, kFirstFileSlot);
    LineStateAccess second(secondLines, kSecondFileSlot);
    refinement::Classify(aStart, aEnd, bStart, bEnd, first, second);
}

void EmitChangeRuns(const LineIterator& first, const LineIterator& firstEnd, const LineIterator& second,
                    const LineIterator& secondEnd, const ChangeRunCallback& callback) {
    uint64_t a = first.GetIndex();
    uint64_t aEnd = firstEnd.GetIndex();
    uint64_t b = second.GetIndex();
    uint64_t bEnd = secondEnd.GetIndex();
    if (a > aEnd || b > bEnd) {
        throw std::out_of_range("index out of range");
    }
    // Only when both ranges are empty is there nothing to report. If just one is empty, the other
    // may still hold lines present on one side, so the pass must run.
    if (a == aEnd && b == bEnd) {
        return;
    }
    // The line arrays come from the start iterators; the end iterators supply only an index, so
    // each must belong to the same array as its start.
    LineStateAccess firstStates(*first.GetArray(), kFirstFileSlot);
    LineStateAccess secondStates(*second.GetArray(), kSecondFileSlot);
    refinement::Emit(a, aEnd, b, bEnd, firstStates, secondStates, callback);
}

} // namespace ondrix::konfa::engine
