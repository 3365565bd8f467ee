// The overview of a whole comparison over the track of a panel's vertical scroll bar.
#pragma once

#include "engine/EngineBase.h"
#include "ui/framework/Canvas.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The overview of a whole comparison over the track of a panel's vertical scroll bar: one band per change
// block of a pair of sides at the height its lines take, and short marks for bookmarked and conflict lines.
// The map is built once into a picture with per-pixel transparency and then only blended.

class wxWindow;

namespace ondrix::konfa {

class CKonfaConfig;

// What the map reads of a view's lines. Vertical values are pixels of a panel's scrolled content. The
// text and binary views implement the whole interface; these are the operations the framework asks for.
class ILinesProvider {
public:
    virtual ~ILinesProvider() = default;
    virtual bool HasComparisonResult() const = 0;
    virtual int64_t GetContentHeight(int panel) const = 0;
    virtual const std::vector<engine::ChangeRecord>& GetChanges(int pair) const = 0;
    virtual int64_t GetChangeTop(int pair, int sideOfPair, size_t change) const = 0;
    virtual int64_t GetChangeBottom(int pair, int sideOfPair, size_t change) const = 0;
    virtual int64_t GetLineY(int panel, int64_t line) const = 0;
    // (first line, end line, bookmark flags) for every bookmarked line range of the panel.
    virtual void ForEachBookmark(
        int panel, const std::function<void(int64_t first, int64_t end, uint32_t flags)>& callback) const = 0;

    // What the linking windows ask besides; the answers here suit a view without lines.
    using Hint = std::pair<int64_t, int64_t>; // (position on the pair's left side, on its right side)
    // Content y at the top of the panel's visible area, and the visible height.
    virtual int64_t GetScrollPosition(int /*panel*/) const { return 0; }
    virtual int64_t GetPageHeight(int /*panel*/) const { return 0; }
    // How far below a linking window's top the panel's content area begins.
    virtual int GetPanelTop(int /*panel*/) const { return 0; }
    virtual int64_t GetLineAtY(int /*panel*/, int64_t /*y*/) const { return 0; }
    virtual Colour GetBackgroundColour() const { return MakeRgb(243, 247, 252); }
    virtual Colour GetConnectorColour() const { return MakeRgb(0x90, 0x90, 0x90); }
    // One line up or down, as the scroll bar's arrows do.
    virtual void ScrollPanelLine(int /*panel*/, bool /*down*/) {}
    virtual bool IsBinary() const { return false; }
    virtual std::vector<Hint> GetHints(int /*pair*/) const { return {}; }
    virtual void SetHints(int /*pair*/, const std::vector<Hint>& /*hints*/) {}
    // Compare again after a short delay (the hints changed).
    virtual void ScheduleRefresh(int /*side*/) {}
    // The number of lines of the side; GetLineCount is the largest hint position, which is the same in a
    // text comparison.
    virtual int64_t GetSideLineCount(int /*side*/) const { return 0; }
    // The line of the pair's other file that corresponds to a line of the side.
    virtual int64_t GetCorrespondingLine(int /*side*/, int64_t line, int /*pair*/) const { return line; }
    virtual int64_t GetLineCount(int /*panel*/) const { return 0; }
    virtual int64_t LineToHintPosition(int /*panel*/, int64_t line) const { return line; }
    // The line a hint position stands at (the identity in a text comparison).
    virtual int64_t HintPositionToLine(int /*panel*/, int64_t position) const { return position; }
    virtual int64_t GetHintPositionAtY(int panel, int64_t y) const {
        return LineToHintPosition(panel, GetLineAtY(panel, y));
    }
    virtual int64_t GetHintPositionY(int panel, int64_t position) const {
        return GetLineY(panel, HintPositionToLine(panel, position));
    }
    // Draws the pair's connectors across the linking window itself; false leaves them to the window.
    virtual bool DrawLinkConnectors(ICanvas& /*canvas*/, wxWindow* /*linkingWindow*/, int /*pair*/) {
        return false;
    }
};

struct OverviewCache {
    Rect rect;
    int width = 0;
    int height = 0;
    bool hasBitmap = false;
    std::vector<uint32_t> bitmap; // 0xAARRGGBB, width × height

    void Clear() {
        hasBitmap = false;
        bitmap.clear();
    }
};

// Row states: bits 0-1 the change state (1 changed, 2 inserted, 3 removed), bit 5 a bookmark, bit 6 a
// conflict.
inline constexpr uint8_t kRowBookmark = 0x20;
inline constexpr uint8_t kRowConflict = 0x40;

// Windows-style multiply-divide: the nearest integer of a·b/c.
int64_t MulDiv(int64_t a, int64_t b, int64_t c);

void CollectChangeMapRows(std::vector<uint8_t>& rows, const ILinesProvider& provider, int pair,
                          int sideOfPair);

// A picture being built: pixels painted by fills become opaque, the rest stay transparent.
struct ChangeMapPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    void Fill(const Rect& rect, Colour colour);
};

// Fill and outline colours by state 1..3 (index 0 unused).
void DrawChangeMapRuns(ChangeMapPicture& picture, const Colour fills[4], const Colour outlines[4],
                       const std::vector<uint8_t>& rows, const Rect& draw);

void BuildChangeMapBitmap(OverviewCache& cache, const ILinesProvider& provider, int pair, int sideOfPair,
                          const Rect& draw, const CKonfaConfig& config);

// What a panel's track painting calls: panel 0 shows pair 0 from its side 0 in cache 0, the last panel its
// pair from side 1 in cache 1, a middle panel nothing.
void DrawChangeMap(ICanvas& canvas, OverviewCache caches[2], const ILinesProvider* provider, int panel,
                   int panelCount, bool vertical, const Rect& track, const CKonfaConfig& config);

} // namespace ondrix::konfa
