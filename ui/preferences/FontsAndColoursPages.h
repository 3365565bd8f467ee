// The fonts-and-colours pages of the preferences (file and folder comparisons) and their text sample.
#pragma once

#include "ui/framework/ColorButton.h"
#include "ui/preferences/PreferencePages.h"

#include <wx/font.h>
#include <wx/window.h>

#include <array>
#include <string>

// The fonts-and-colours pages: for each state of a compared line (unchanged, removed, inserted, changed) a
// text colour, a background colour and a font, shown in a sample and chosen with the font dialog and the
// colour buttons, plus the colour of the lines between the panels. The file comparison page adds the
// binary comparison's linking lines, the blend of merged text and the switch for antialiasing; the folder
// comparison page the switch that makes the folder window use these fonts and text colours.

namespace ondrix::konfa {

// A line of text in a text colour over a background colour: the preview of a state.
class CTextSample : public wxWindow {
public:
    CTextSample(wxWindow* parent, int id, const wxString& text);

    Colour GetSampleBackground() const { return m_background; }
    Colour GetSampleText() const { return m_text; }
    void SetSampleBackground(Colour colour);
    void SetSampleText(Colour colour);

private:
    void OnPaint(wxPaintEvent& event);
    wxSize DoGetBestSize() const override;

    Colour m_text = 0;
    Colour m_background = 0xFFFFFF;
};

// Where a page keeps the look of one state: its controls, the font dialog's caption and its settings.
struct StateLookBinding {
    int sample;
    int fontButton;
    int colourButton;
    uint32_t fontCaption;
    int textSetting;
    int backgroundSetting;
    int fontSetting;
};

class CComparisons_FontsAndColours : public CPreferencePage, public CColorBtnEvents {
public:
    static constexpr int kUnchanged = 0;
    static constexpr int kRemoved = 1;
    static constexpr int kInserted = 2;
    static constexpr int kChanged = 3;

    struct StateLook {
        Colour text = 0;
        Colour background = 0xFFFFFF;
        std::u16string font;
    };

    // The states in the order unchanged, removed, inserted, changed; the lines colour's button and setting.
    CComparisons_FontsAndColours(PreferencesContext& context, int templateId, uint32_t titleId,
                                 uint32_t helpId, int category, const std::array<StateLookBinding, 4>& states,
                                 int linesButton, int linesSetting);

    // The font chosen for a state becomes its font.
    virtual void SetStateFont(int state, const wxFont& font);
    // Shows every state in its sample and its background button.
    virtual void UpdateSamples();
    virtual bool IsAntialiasingDisabled() const { return false; }
    // The font dialog for a state; true when a font was chosen.
    virtual bool ChooseStateFont(int state);

    const StateLook& GetStateLook(int state) const { return m_states.at(static_cast<size_t>(state)); }
    Colour GetLinesColour() const { return m_linesColour; }
    CTextSample* GetSample(int state) const { return m_samples.at(static_cast<size_t>(state)); }
    CColorBtn* GetColourButton(int state) const { return m_buttons.at(static_cast<size_t>(state)); }

    void OnColorChanged(CColorBtn* button, Colour colour) override;

protected:
    // The table of states (a header, then a row per state: sample, font button, background button), then
    // the row of the lines colour labelled with the text.
    void AddStateRows(wxSizer* sizer, const wxString& linesLabel);
    // A row of a label and a colour button.
    CColorBtn* AddColourRow(wxSizer* sizer, const wxString& label, int id);
    void LoadControls() override;
    bool SaveControls() override;

private:
    wxFont StateFont(int state) const;

    std::array<StateLookBinding, 4> m_bindings;
    int m_linesButtonId;
    int m_linesSetting;
    std::array<StateLook, 4> m_states;
    Colour m_linesColour = 0;
    std::array<CTextSample*, 4> m_samples{};
    std::array<CColorBtn*, 4> m_buttons{};
    CColorBtn* m_linesButton = nullptr;
};

class CFileComparisons_FontsColours : public CComparisons_FontsAndColours {
public:
    explicit CFileComparisons_FontsColours(PreferencesContext& context);
    bool IsAntialiasingDisabled() const override;
    void OnColorChanged(CColorBtn* button, Colour colour) override;

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;

private:
    CColorBtn* m_binaryLines = nullptr;
};

class CFolderComparisons_FontsAndColours : public CComparisons_FontsAndColours {
public:
    explicit CFolderComparisons_FontsAndColours(PreferencesContext& context);
    // The fonts and colours take part only while the folder window is to use them.
    virtual void UpdateLookControls();

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;
};

} // namespace ondrix::konfa
