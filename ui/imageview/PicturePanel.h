// One side of an image comparison window.
#pragma once

#include "ui/framework/PanelBorder.h"
#include "ui/framework/ScrollingPanel.h"
#include "ui/imageview/PictureComposition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class wxDC;

// One side of an image comparison window: the side's image at one image pixel per device pixel over the
// transparency checkerboard, same and differing pixels shown or hidden, differing pixels tinted, the
// neighbouring images blended in; scrolling (linked with the other panels) comes from the framework.

namespace ondrix::konfa {

class CPictureComparisonView;
namespace engine {
class PictureEngine;
}

class CPicturePanel : public CScrollingPanel {
public:
    static constexpr int kRowHeight = 24;

    CPicturePanel(wxWindow* parent, CPictureComparisonView* view, int side);
    ~CPicturePanel() override;

    // The engine of the view's document; null without a result.
    std::shared_ptr<engine::PictureEngine> GetEngine() const;
    // The content extent from the side's image (none for a side with errors), then the position clamped.
    void UpdateScrollExtent();
    // What the panel shows of the pixels.
    int GetDisplayFlags() const { return m_displayFlags; }
    void SetDisplayFlags(int flags) { m_displayFlags = flags; }
    int GetBlendPercent() const { return m_blendPercent; }
    void SetBlendPercent(int percent) { m_blendPercent = percent; }
    PictureDisplay GetDisplay() const { return {m_displayFlags, m_blendPercent}; }
    // The keys of the panel, as the character handler receives them; true when the key was used.
    bool HandleChar(int character, bool shift);
    // The device pixels of the panel's client area as the last paint composed them (0x00RRGGBB), and
    // their width and height; tests and the screenshots read them.
    const std::vector<uint32_t>& GetComposedPixels() const { return m_pixels; }
    int GetComposedWidth() const { return m_composedWidth; }
    int GetComposedHeight() const { return m_composedHeight; }
    // The device pixels per logical pixel the panel paints with.
    double GetPaintScale() const;
    // While files are dragged over the panel near an edge it can scroll towards: from the tenth such call
    // in a row on, each call scrolls one line that way; true when it scrolled.
    bool DragScrollStep(int x, int y);

    // CScrollingPanel
    bool HasEngineResult() const override { return GetEngine() != nullptr; }
    bool HasLines(int side) const override;
    int64_t GetLineCount(int side) const override;
    int GetLineHeight() const override { return kRowHeight; }
    void AlignPanel(CScrollingPanel* other) override;
    void DragScroll(int x, int y) override { DragScrollStep(x, y); }
    void Draw(ICanvas& canvas, const Rect& update) override;

private:
    void OnChar(wxKeyEvent& event);
    // Composes the client area at the given device scale and puts it on the device context.
    void PaintPixels(wxDC& dc, double scale);

    CPictureComparisonView* m_pictureView;
    int m_displayFlags = 0;
    int m_blendPercent = 0;
    std::vector<uint32_t> m_pixels;
    int m_composedWidth = 0;
    int m_composedHeight = 0;
};

// The frame of an image panel: the edge, both scroll bars and the information bar.
class CPicturePanelBorder : public CPanelBorder {
public:
    CPicturePanelBorder(CPictureComparisonView* view, int side);
    bool HasHorizontalScrollBar() const override { return true; }
    bool IsStackedLayout() const override;

private:
    CPictureComparisonView* m_view;
};

// The state a key of a panel leaves the panel in, in words for the status bar.
std::u16string DescribeDisplayChange(int character, int displayFlags);

} // namespace ondrix::konfa
