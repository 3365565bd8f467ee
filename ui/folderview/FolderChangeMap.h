// The folder list's change map: runs of rows of one colour, mended where rows come and go, and the marks
// they leave along the scroll bar's track.
#pragma once

#include "ui/framework/Canvas.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ondrix::konfa {

class FolderChangeMap {
public:
    // Rows [first, end) of one colour other than none.
    struct Run {
        size_t first = 0;
        size_t end = 0;
        Colour colour = 0;
        bool operator==(const Run&) const = default;
    };
    // Pixel rows [top, bottom) of the track, relative to its top: the colour of the marks' outline
    // columns and of the columns between them.
    struct Band {
        int top = 0;
        int bottom = 0;
        Colour edge = 0;
        Colour inner = 0;
        bool operator==(const Band&) const = default;
    };
    using RowColour = std::function<Colour(size_t row)>;

    bool IsBuilt() const { return m_built; }
    void Discard();
    void Build(size_t rows, const RowColour& colour, Colour none);
    // Rows [first, oldEnd) of the rows the map was made for are rows [first, newEnd) now: their runs
    // are made again from the rows' colours, the runs below move along. Nothing when not built.
    void Mend(size_t first, size_t oldEnd, size_t newEnd, const RowColour& colour, Colour none);
    const std::vector<Run>& GetRuns() const { return m_runs; }
    size_t GetRowCount() const { return m_rows; }

    // What drawing each run's outline and then its mark in turn leaves on a track `height` pixels
    // high: one band per stretch of pixel rows alike, so a track shows at most one mark per pixel row
    // however many runs fall on it.
    static std::vector<Band> MakeBands(const std::vector<Run>& runs, size_t rows, int height, bool strong);
    // The marks between `inset` pixels of the track's sides (outlines one pixel further out), as one
    // picture of the bands, transparent between the marks; the picture is kept until the runs or the
    // track change.
    void Draw(ICanvas& canvas, const Rect& track, int inset, bool strong) const;

private:
    std::vector<Run> m_runs;
    size_t m_rows = 0;
    bool m_built = false;
    // Counts every change of the runs.
    uint64_t m_version = 0;
    // The picture last drawn and what it was drawn for.
    struct Picture {
        uint64_t version = ~uint64_t{0};
        int width = 0;
        int height = 0;
        bool strong = false;
        std::vector<uint32_t> argb;
    };
    mutable Picture m_picture;
};

} // namespace ondrix::konfa
