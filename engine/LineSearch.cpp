#include "engine/LineSearch.h"

namespace ondrix::konfa::engine {

void ScanProgressInfo::Reserve(int64_t xStart, int64_t xEnd, int64_t yStart, int64_t yEnd) {
    if (xEnd < xStart || yEnd < yStart || xStart < 0 || yStart < 0 || xEnd > kMaxSearchLength ||
        yEnd > kMaxSearchLength) {
        throw std::length_error("search range too large");
    }
    uint64_t needed = static_cast<uint64_t>((xEnd - xStart) + (yEnd - yStart) + 3);
    if (m_capacity < needed) {
        m_forward.reset();
        m_backward.reset();
        m_capacity = 0;
        m_forward = std::make_unique<int32_t[]>(needed);
        m_backward = std::make_unique<int32_t[]>(needed);
        m_capacity = needed;
    }
    m_origin = xStart - yEnd - 1;
}

void ClassSequences::Append(int side, uint32_t lineClass, uint64_t lineNumber) {
    if (lineNumber > std::numeric_limits<uint32_t>::max() ||
        classes[side].size() >= static_cast<uint64_t>(kMaxSearchLength)) {
        throw std::length_error("too many lines to compare");
    }
    classes[side].push_back(lineClass);
    lineNumbers[side].push_back(static_cast<uint32_t>(lineNumber));
}

namespace {

// Writes Changed into the state of unmatched lines and reports resolved elements to the progress.
class LineMarker {
public:
    LineMarker(const ClassSequences& sequences, LineChunkList& firstLines, LineChunkList& secondLines,
               BuildProgress& progress)
        : m_first(firstLines, 1), m_second(secondLines, 0), m_firstMap(sequences.lineNumbers[0].data()),
          m_secondMap(sequences.lineNumbers[1].data()), m_progress(progress) {}

    void MarkFirst(int32_t from, int32_t to) {
        for (int32_t x = from; x < to; ++x) {
            m_first.Set(m_firstMap[x], DiffConstants::Changed);
        }
    }
    void MarkSecond(int32_t from, int32_t to) {
        for (int32_t y = from; y < to; ++y) {
            m_second.Set(m_secondMap[y], DiffConstants::Changed);
        }
    }
    void Resolved(uint64_t count) {
        m_progress.Advance(count);
        m_progress.PollAbandoned();
    }

private:
    LineStateAccess m_first;
    LineStateAccess m_second;
    const uint32_t* m_firstMap;
    const uint32_t* m_secondMap;
    BuildProgress& m_progress;
};

void CheckRange(int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd, const ClassSequences& sequences) {
    if (xStart < 0 || yStart < 0 || xEnd < xStart || yEnd < yStart ||
        static_cast<uint64_t>(xEnd) > sequences.classes[0].size() ||
        static_cast<uint64_t>(yEnd) > sequences.classes[1].size() ||
        sequences.lineNumbers[0].size() != sequences.classes[0].size() ||
        sequences.lineNumbers[1].size() != sequences.classes[1].size()) {
        throw std::out_of_range("search range outside the sequences");
    }
}

} // namespace

void MarkUnmatchedLines(int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd,
                        const ClassSequences& sequences, LineChunkList& firstLines,
                        LineChunkList& secondLines, ScanProgressInfo& scan, BuildProgress& progress,
                        int32_t diagLimit) {
    CheckRange(xStart, xEnd, yStart, yEnd, sequences);
    LineMarker marker(sequences, firstLines, secondLines, progress);
    ClassEqual equal{sequences.classes[0].data(), sequences.classes[1].data()};
    MarkUnmatchedOf(xStart, xEnd, yStart, yEnd, equal, scan, diagLimit, diagLimit == -1, marker);
}

SplitResult FindMiddleSnake(int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd,
                            const ClassSequences& sequences, ScanProgressInfo& scan, int64_t costLimit) {
    CheckRange(xStart, xEnd, yStart, yEnd, sequences);
    if (xStart == xEnd || yStart == yEnd) {
        throw std::invalid_argument("the middle-snake search needs two non-empty sides");
    }
    ClassEqual equal{sequences.classes[0].data(), sequences.classes[1].data()};
    return FindMiddleSnakeOf(xStart, xEnd, yStart, yEnd, equal, scan, costLimit);
}

} // namespace ondrix::konfa::engine
