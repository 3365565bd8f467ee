// The four line-state styles (font, text colour, background) bound to one canvas for one paint or print.
#include "ui/framework/TextContext.h"

#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/Colours.h"
#include "ui/framework/GlobalResources.h"

namespace ondrix::konfa {

// Keeps a canvas's font and text colour in step with the line state being drawn, and paints state
// backgrounds and boundary lines. The context saves what the canvas had, selects the unchanged
// style, and puts the saved values back when destroyed, so the canvas must outlive it. SelectStyle
// compares with the context's own record of what it last set, not with the canvas, so font and
// text colour changes made behind its back go unnoticed. SetFaded shows only from the next
// SelectStyle or background fill.
CTextContext::CTextContext(ICanvas& canvas, StateStyle unchanged, StateStyle changed, StateStyle inserted,
                           StateStyle removed, bool ownsFonts, const std::array<Colour, 256>* syntaxColours,
                           int mergedBlendFactor)
    : m_canvas(canvas), m_styles{unchanged, changed, inserted, removed}, m_ownsFonts(ownsFonts),
      m_syntaxColours(syntaxColours), m_mergedBlendFactor(mergedBlendFactor) {
    m_previousFont = canvas.GetFont();
    m_previousTextColour = canvas.GetTextColour();
    // Without a font m_currentFont stays empty, which tells the destructor that there is no font
    // to put back.
    if (unchanged.font) {
        canvas.SelectFont(*unchanged.font);
        m_currentFont = unchanged.font;
    }
    canvas.SetTextColour(unchanged.text);
    m_currentTextColour = unchanged.text;
}

CTextContext::~CTextContext() {
    if (m_currentFont && !(*m_currentFont == m_previousFont))
        m_canvas.SelectFont(m_previousFont);
    if (m_currentTextColour != m_previousTextColour)
        m_canvas.SetTextColour(m_previousTextColour);
}

void CTextContext::SelectStyle(int state) {
    if (state < 0 || state > 3)
        return;
    const StateStyle& style = m_styles[static_cast<size_t>(state)];
    // A state without a font keeps the one selected before it, whichever state that came from.
    if (style.font && !(m_currentFont && *m_currentFont == *style.font)) {
        m_canvas.SelectFont(*style.font);
        m_currentFont = style.font;
    }
    // The fade is worked out before the comparison, so selecting the same state again after
    // SetFaded still changes the colour.
    Colour text = BlendMergedColor(style.text, m_faded, m_styles[Unchanged].background, m_mergedBlendFactor);
    if (text != m_currentTextColour) {
        m_canvas.SetTextColour(text);
        m_currentTextColour = text;
    }
}

Colour CTextContext::GetStateBackgroundColour(int state) const {
    if (state < 0 || state > 3)
        return 0;
    return BlendMergedColor(m_styles[static_cast<size_t>(state)].background, m_faded,
                            m_styles[Unchanged].background, m_mergedBlendFactor);
}

void CTextContext::FillStateBackground(int stateA, int stateB, int left, int right, int top, int bottom) {
    Rect rect{left, top, right, bottom};
    auto raw = [this](int state) {
        // Takes the colours unfaded, because the fade is applied once, to the finished blend
        // below. A state out of range counts as colour 0 in a mixed pair, while a matching pair
        // out of range paints nothing.
        return state >= 0 && state <= 3 ? m_styles[static_cast<size_t>(state)].background : Colour{0};
    };
    if (stateA == stateB) {
        if (stateA < 0 || stateA > 3)
            return;
        m_canvas.FillRect(rect, GetStateBackgroundColour(stateA));
        return;
    }
    Colour blend = BlendColor(raw(stateA), raw(stateB), 50);
    m_canvas.FillRect(rect,
                      BlendMergedColor(blend, m_faded, m_styles[Unchanged].background, m_mergedBlendFactor));
}

std::shared_ptr<CTextContext> MakeTextContext(ICanvas& canvas, const CKonfaConfig& config,
                                              const CGlobalResources& resources,
                                              const std::array<Colour, 256>* syntaxColours) {
    auto style = [&](int state) {
        StateStyle s;
        s.font = resources.GetStateFont(state);
        // Relies on the four settings lying next to each other in state order: state 2 reads
        // kUnchangedFgnd + 2, and the backgrounds work alike.
        s.text = static_cast<Colour>(config.longs[static_cast<size_t>(longsetting::kUnchangedFgnd + state)]);
        s.background =
            static_cast<Colour>(config.longs[static_cast<size_t>(longsetting::kUnchangedBgnd + state)]);
        return s;
    };
    // The context keeps the syntaxColours pointer itself, so the array must outlive it.
    return std::make_shared<CTextContext>(canvas, style(0), style(1), style(2), style(3), false,
                                          syntaxColours, config.longs[longsetting::kMergedBlendFactor]);
}

GraphicsLineDrawer::GraphicsLineDrawer(ICanvas& canvas, Colour colour, double width, double halfPixelOffset)
    : m_canvas(canvas), m_colour(colour), m_width(width), m_half(halfPixelOffset) {}

void GraphicsLineDrawer::DrawHorizontalLine(double x1, double x2, double y) {
    // With an offset of 0.5, a line from 10 to 20 at y 5 runs from 10.5 to 19.5 at 5.5; one pixel
    // wide, it then covers just the row from 5 to 6.
    m_canvas.DrawSmoothLine(x1 + m_half, y + m_half, x2 - m_half, y + m_half, m_colour, m_width);
}

void GraphicsLineDrawer::FillRoundedRect(double left, double top, double right, double bottom, double radius,
                                         Colour colour) {
    m_canvas.FillRoundedRect(left, top, right, bottom, radius, colour);
}

} // namespace ondrix::konfa
