// The four line-state styles (font, text colour, background) bound to one canvas for one paint or print.
#pragma once

#include "ui/framework/Canvas.h"

#include <array>
#include <memory>
#include <optional>

// The four line-state styles (font, text colour, background) bound to one canvas for one paint or print
// job, with fading toward the unchanged background for lines drawn faded, and the line drawer of the
// anti-aliased boundary lines.

namespace ondrix::konfa {

class CKonfaConfig;

struct StateStyle {
    std::optional<LogFont> font; // none: the state draws in whatever font is selected
    Colour text = 0;
    Colour background = 0;
};

class CTextContext {
public:
    enum State { Unchanged = 0, Changed = 1, Inserted = 2, Removed = 3 };

    CTextContext(ICanvas& canvas, StateStyle unchanged, StateStyle changed, StateStyle inserted,
                 StateStyle removed, bool ownsFonts, const std::array<Colour, 256>* syntaxColours,
                 int mergedBlendFactor = 128);
    virtual ~CTextContext();
    CTextContext(const CTextContext&) = delete;
    CTextContext& operator=(const CTextContext&) = delete;

    void SelectUnchangedStyle() { SelectStyle(Unchanged); }
    void SelectChangedStyle() { SelectStyle(Changed); }
    void SelectInsertedStyle() { SelectStyle(Inserted); }
    void SelectRemovedStyle() { SelectStyle(Removed); }
    void SelectStyle(int state);

    void FillStateBackground(int stateA, int stateB, int left, int right, int top, int bottom);
    Colour GetStateBackgroundColour(int state) const;

    void SetFaded(bool faded) { m_faded = faded; }
    bool IsFaded() const { return m_faded; }
    const std::array<Colour, 256>* GetSyntaxColours() const { return m_syntaxColours; }
    int GetMergedBlendFactor() const { return m_mergedBlendFactor; }
    ICanvas& GetCanvas() { return m_canvas; }
    const StateStyle& GetStyle(int state) const { return m_styles.at(static_cast<size_t>(state)); }

private:
    ICanvas& m_canvas;
    std::array<StateStyle, 4> m_styles; // by state: unchanged, changed, inserted, removed
    std::optional<LogFont> m_currentFont;
    LogFont m_previousFont;
    Colour m_currentTextColour;
    Colour m_previousTextColour;
    bool m_faded = false;
    bool m_ownsFonts;
    const std::array<Colour, 256>* m_syntaxColours;
    int m_mergedBlendFactor;
};

class CGlobalResources;

// The context of text comparisons: the global state fonts and the colour settings.
std::shared_ptr<CTextContext> MakeTextContext(ICanvas& canvas, const CKonfaConfig& config,
                                              const CGlobalResources& resources,
                                              const std::array<Colour, 256>* syntaxColours);

class LineDrawer {
public:
    virtual void DrawHorizontalLine(double x1, double x2, double y) = 0;
    virtual void FillRoundedRect(double left, double top, double right, double bottom, double radius,
                                 Colour colour) = 0;
    virtual ~LineDrawer() = default;
};

// Anti-aliased lines with flat caps on the canvas's graphics layer, on half pixels where a one-pixel line
// would otherwise smear over two.
class GraphicsLineDrawer : public LineDrawer {
public:
    GraphicsLineDrawer(ICanvas& canvas, Colour colour, double width, double halfPixelOffset);
    void DrawHorizontalLine(double x1, double x2, double y) override;
    void FillRoundedRect(double left, double top, double right, double bottom, double radius,
                         Colour colour) override;

private:
    ICanvas& m_canvas;
    Colour m_colour;
    double m_width;
    double m_half;
};

} // namespace ondrix::konfa
