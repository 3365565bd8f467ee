// The fonts-and-colours pages of the preferences (file and folder comparisons) and their text sample.
#include "ui/preferences/FontsAndColoursPages.h"

#include "foundation/StringIds.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/FontSettings.h"
#include "ui/framework/UiText.h"
#include "ui/framework/WxCanvas.h"
#include "ui/preferences/PageRows.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/fontdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace ondrix::konfa {

namespace {

namespace L = longsetting;
namespace S = stringsetting;

// The colour buttons' size and the samples' width, in pixels at scale 1.
constexpr int kColourButtonWidth = 56;
// ScaleSize is applied where the width is used. It is only the width asked for, since the sample's
// column in the grid grows with the page.
constexpr int kSampleWidth = 220;

} // namespace

// The window's label holds the text that OnPaint draws. The paint background style is what
// wxAutoBufferedPaintDC requires, and a full repaint on resize is needed because the text is
// centred by the window's height.
CTextSample::CTextSample(wxWindow* parent, int id, const wxString& text)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_THEME | wxFULL_REPAINT_ON_RESIZE) {
    SetLabel(text);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CTextSample::OnPaint, this);
}

// Repaints by itself, so OnColorChanged needs no further call after it.
void CTextSample::SetSampleBackground(Colour colour) {
    m_background = colour;
    Refresh();
}

// Does not repaint: UpdateSamples and ChooseStateFont call Refresh once they have set the font as
// well.
void CTextSample::SetSampleText(Colour colour) {
    m_text = colour;
}

// The height follows the font: a character height of 16 at scale 1 asks for 26 pixels. wxWidgets
// caches the best size, so whoever changes the font must call InvalidateBestSize before the next
// layout.
wxSize CTextSample::DoGetBestSize() const {
    wxClientDC dc(const_cast<CTextSample*>(this));
    dc.SetFont(GetFont());
    int height = dc.GetCharHeight();
    return wxSize(ScaleSize(kSampleWidth), height + ScaleSize(10));
}

void CTextSample::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    wxSize size = GetClientSize();
    dc.SetBrush(wxBrush(WxColour(m_background)));
    // Without the transparent pen the rectangle would get an outline in the pen's colour.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetFont(GetFont());
    dc.SetTextForeground(WxColour(m_text));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    wxSize extent = dc.GetTextExtent(GetLabel());
    dc.SetClippingRegion(0, 0, size.x, size.y);
    // Centres the text: a height of 26 and a text of 16 start it at 5. A text taller than the
    // window gets a negative start and is cut at top and bottom by the clipping region.
    dc.DrawText(GetLabel(), ScaleSize(6), (size.y - extent.y) / 2);
}

// The order of the four bindings sets the state index that m_states, m_samples and m_buttons
// share, so one index finds a state's settings, colours and controls.
CComparisons_FontsAndColours::CComparisons_FontsAndColours(PreferencesContext& context, int templateId,
                                                           uint32_t titleId, uint32_t helpId, int category,
                                                           const std::array<StateLookBinding, 4>& states,
                                                           int linesButton, int linesSetting)
    : CPreferencePage(context, templateId, titleId, helpId, category), m_bindings(states),
      m_linesButtonId(linesButton), m_linesSetting(linesSetting) {}

// Builds a grid of three columns, sample, font button and colour button, in which only the sample
// column grows. The column headings use the labels 2, 3 and 4, so a page that calls this must keep
// those numbers for them.
void CComparisons_FontsAndColours::AddStateRows(wxSizer* sizer, const wxString& linesLabel) {
    auto* grid = new wxFlexGridSizer(3, ScaleSize(6), ScaleSize(8));
    grid->AddGrowableCol(0, 1);
    for (int heading : {2, 3, 4}) {
        auto* text = new wxStaticText(this, wxID_ANY, Label(heading));
        text->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
        grid->Add(text, 0, wxALIGN_BOTTOM);
    }
    for (size_t state = 0; state < m_bindings.size(); ++state) {
        const StateLookBinding& binding = m_bindings[state];
        m_samples[state] = new CTextSample(this, binding.sample, Label(binding.sample));
        grid->Add(m_samples[state], 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
        grid->Add(new wxButton(this, binding.fontButton, Label(binding.fontButton)), 0,
                  wxALIGN_CENTER_VERTICAL);
        m_buttons[state] = new CColorBtn(this, binding.colourButton, this, wxDefaultPosition,
                                         wxSize(ScaleSize(kColourButtonWidth), -1));
        m_buttons[state]->SetToolTip(Label(binding.colourButton));
        grid->Add(m_buttons[state], 0, wxALIGN_CENTER_VERTICAL);
        // The handler captures its own copy of the index, as the loop has long ended when the
        // button is clicked.
        int index = static_cast<int>(state);
        OnClick(this, binding.fontButton, [this, index] { ChooseStateFont(index); });
    }
    sizer->Add(grid, 0, wxEXPAND | wxBOTTOM, ScaleSize(8));
    m_linesButton = AddColourRow(sizer, linesLabel, m_linesButtonId);
}

// The label takes all the spare width, which puts the buttons of successive rows at the right
// edge. Callers keep the returned pointer, since OnColorChanged tells the buttons apart by it.
CColorBtn* CComparisons_FontsAndColours::AddColourRow(wxSizer* sizer, const wxString& label, int id) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, label), 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, ScaleSize(8));
    auto* button =
        new CColorBtn(this, id, this, wxDefaultPosition, wxSize(ScaleSize(kColourButtonWidth), -1));
    row->Add(button, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxEXPAND | wxBOTTOM, ScaleSize(6));
    return button;
}

// Copies the stored looks into m_states, which the page edits from then on. The preference values
// stay untouched until SaveControls writes them back.
void CComparisons_FontsAndColours::LoadControls() {
    PreferenceValues& v = Values();
    for (size_t state = 0; state < m_bindings.size(); ++state) {
        m_states[state].text = static_cast<Colour>(v.Long(m_bindings[state].textSetting));
        m_states[state].background = static_cast<Colour>(v.Long(m_bindings[state].backgroundSetting));
        m_states[state].font = v.String(m_bindings[state].fontSetting);
    }
    m_linesColour = static_cast<Colour>(v.Long(m_linesSetting));
    if (m_linesButton != nullptr)
        m_linesButton->SetColor(m_linesColour);
    UpdateSamples();
}

// Has nothing to refuse. A derived page with a number to check must do so before calling this, so
// that a refusal leaves these values unwritten.
bool CComparisons_FontsAndColours::SaveControls() {
    PreferenceValues& v = Values();
    for (size_t state = 0; state < m_bindings.size(); ++state) {
        v.Long(m_bindings[state].textSetting) = static_cast<int32_t>(m_states[state].text);
        v.Long(m_bindings[state].backgroundSetting) = static_cast<int32_t>(m_states[state].background);
        v.String(m_bindings[state].fontSetting) = m_states[state].font;
    }
    v.Long(m_linesSetting) = static_cast<int32_t>(m_linesColour);
    return true;
}

// Builds the font from its stored text and falls back to the system's GUI font when the text gives
// none, so a sample can still be drawn. The antialiasing answer is asked for on each call, so a
// changed box takes effect at the next UpdateSamples.
wxFont CComparisons_FontsAndColours::StateFont(int state) const {
    std::optional<LogFont> font =
        CreateFontFromSetting(GetDisplayDpi(), GetDisplayScale(),
                              m_states.at(static_cast<size_t>(state)).font, IsAntialiasingDisabled());
    return font ? WxFontFromLogFont(*font) : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

// Brings the colour buttons and samples in line with m_states, skipping controls not yet created.
// The layout is done once at the end, because new fonts may have changed the height of several
// rows.
void CComparisons_FontsAndColours::UpdateSamples() {
    for (size_t state = 0; state < m_bindings.size(); ++state) {
        if (m_buttons[state] != nullptr)
            m_buttons[state]->SetColor(m_states[state].background);
        if (CTextSample* sample = m_samples[state]) {
            sample->SetSampleBackground(m_states[state].background);
            sample->SetSampleText(m_states[state].text);
            sample->SetFont(StateFont(static_cast<int>(state)));
            sample->InvalidateBestSize();
            sample->Refresh();
        }
    }
    Layout();
}

// Stores the font as text and then sets the sample from that text, not from the font passed in, so
// the sample shows what the saved setting will give. The caller must repaint, lay out and mark the
// page as modified.
void CComparisons_FontsAndColours::SetStateFont(int state, const wxFont& font) {
    m_states.at(static_cast<size_t>(state)).font =
        FormatLogFontString(LogFontFromWxFont(font), GetDisplayScale());
    if (CTextSample* sample = m_samples.at(static_cast<size_t>(state)))
        sample->SetFont(StateFont(state));
}

// Returns false on cancel, before anything has changed. This dialog is also where a state's text
// colour is chosen, as the colour button beside the sample sets only the background.
bool CComparisons_FontsAndColours::ChooseStateFont(int state) {
    auto index = static_cast<size_t>(state);
    wxFontData data;
    data.SetInitialFont(StateFont(state));
    data.SetColour(WxColour(m_states[index].text));
    // The effects part of the dialog is where the platform offers the colour, which is read back
    // below.
    data.EnableEffects(true);
    wxFontDialog dialog(wxGetTopLevelParent(this), data);
    dialog.SetTitle(MessageText(m_bindings[index].fontCaption));
    if (dialog.ShowModal() != wxID_OK)
        return false;
    const wxFontData& chosen = dialog.GetFontData();
    SetStateFont(state, chosen.GetChosenFont());
    // If the dialog gives no valid colour, the earlier text colour stays.
    if (chosen.GetColour().IsOk())
        m_states[index].text = ColourOf(chosen.GetColour());
    if (CTextSample* sample = m_samples[index]) {
        sample->SetSampleText(m_states[index].text);
        sample->InvalidateBestSize();
        sample->Refresh();
    }
    Layout();
    SetModified(true);
    return true;
}

// Finds the changed button by its pointer. A button that is neither a state's nor the lines button
// is ignored, which lets a derived page call this first and then handle buttons of its own.
void CComparisons_FontsAndColours::OnColorChanged(CColorBtn* button, Colour colour) {
    for (size_t state = 0; state < m_buttons.size(); ++state) {
        if (button == m_buttons[state]) {
            m_states[state].background = colour;
            if (m_samples[state] != nullptr)
                m_samples[state]->SetSampleBackground(colour);
            SetModified(true);
            return;
        }
    }
    if (button == m_linesButton) {
        m_linesColour = colour;
        SetModified(true);
    }
}

// File comparisons: text, binary and image comparisons share these.
CFileComparisons_FontsColours::CFileComparisons_FontsColours(PreferencesContext& context)
    : CComparisons_FontsAndColours(context, 64, 440, 0x20040, 2,
                                   {{{2336, 2335, 2333, stringid::kUnchangedFontCaption, L::kUnchangedFgnd,
                                      L::kUnchangedBgnd, S::kUnchangedFont},
                                     {2263, 2262, 2260, stringid::kRemovedFontCaption, L::kRemovedFgnd,
                                      L::kRemovedBgnd, S::kRemovedFont},
                                     {2182, 2181, 2179, stringid::kInsertedFontCaption, L::kInsertedFgnd,
                                      L::kInsertedBgnd, S::kInsertedFont},
                                     {2046, 2045, 2043, stringid::kChangedFontCaption, L::kChangedFgnd,
                                      L::kChangedBgnd, S::kChangedFont}}},
                                   2196, L::kLinesFgnd) {}

void CFileComparisons_FontsColours::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    AddHeading(sizer, Label(1));
    // The rows use the labels 2 to 4 for their column headings, which is why the next group's
    // heading is label 5.
    AddStateRows(sizer, Label(2196));
    m_binaryLines = AddColourRow(sizer, Label(2507), 2507);
    AddHeading(sizer, Label(5));
    AddNumberRow(this, sizer, Label(2031), 2031, 2032, 0);
    AddCheck(sizer, 2509);
    BindSpin(this, 2032, 2031, 0, 100);
    // Toggling the box rebuilds the fonts of all the samples, since StateFont asks
    // IsAntialiasingDisabled each time.
    OnClick(this, 2509, [this] { UpdateSamples(); });
}

// Reads the box and not the stored value, so the samples follow a click before the page is saved.
bool CFileComparisons_FontsColours::IsAntialiasingDisabled() const {
    return GetCheck(2509) != 0;
}

// Box 2509 must be set before the base class loads, because that call ends in UpdateSamples, which
// reads the box through IsAntialiasingDisabled. In the other order the samples would be drawn with
// the box's earlier state.
void CFileComparisons_FontsColours::LoadControls() {
    PreferenceValues& v = Values();
    SetCheck(2509, v.Long(L::kDisableTextAntialiasing));
    SetEditNumber(this, 2031, v.Long(L::kMergedBlendFactor));
    if (m_binaryLines != nullptr)
        m_binaryLines->SetColor(static_cast<Colour>(v.Long(L::kBinaryLinesFgnd)));
    CComparisons_FontsAndColours::LoadControls();
}

// The blend number is checked first, so an entry such as 101 returns false before this page or its
// base class has written a value.
bool CFileComparisons_FontsColours::SaveControls() {
    int32_t blend = 0;
    if (!ReadWholeNumber(2031, 0, 100, blend))
        return false;
    PreferenceValues& v = Values();
    v.Long(L::kMergedBlendFactor) = blend;
    v.Long(L::kDisableTextAntialiasing) = GetCheck(2509);
    // No member holds this colour as m_linesColour does for the other row; the button itself keeps
    // it until the page is saved.
    if (m_binaryLines != nullptr)
        v.Long(L::kBinaryLinesFgnd) = static_cast<int32_t>(m_binaryLines->GetColor());
    return CComparisons_FontsAndColours::SaveControls();
}

// The base class does not know this button and passes over it, so the page only has to be marked
// as modified here.
void CFileComparisons_FontsColours::OnColorChanged(CColorBtn* button, Colour colour) {
    CComparisons_FontsAndColours::OnColorChanged(button, colour);
    if (button == m_binaryLines)
        SetModified(true);
}

// Folder comparisons: the rows of the folder window.
CFolderComparisons_FontsAndColours::CFolderComparisons_FontsAndColours(PreferencesContext& context)
    : CComparisons_FontsAndColours(
          context, 63, 433, 0x2003F, 5,
          {{{2150, 2149, 2147, stringid::kUnchangedFontCaption, L::kFolderUnchangedFgnd,
             L::kFolderUnchangedBgnd, S::kFolderUnchangedFont},
            {2146, 2145, 2143, stringid::kRemovedFontCaption, L::kFolderRemovedFgnd, L::kFolderRemovedBgnd,
             S::kFolderRemovedFont},
            {2142, 2141, 2139, stringid::kInsertedFontCaption, L::kFolderInsertedFgnd, L::kFolderInsertedBgnd,
             S::kFolderInsertedFont},
            {2137, 2136, 2134, stringid::kChangedFontCaption, L::kFolderChangedFgnd, L::kFolderChangedBgnd,
             S::kFolderChangedFont}}},
          2132, L::kFolderBgnd) {}

void CFolderComparisons_FontsAndColours::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    AddHeading(sizer, Label(1));
    AddCheck(sizer, 2078);
    // The extra colour row is bound to kFolderBgnd on this page, though the base class handles it
    // as the lines colour.
    AddStateRows(sizer, Label(2132));
    OnClick(this, 2078, [this] { UpdateLookControls(); });
}

// The grey state depends on box 2078 alone, so it is set once the box shows the stored value.
void CFolderComparisons_FontsAndColours::LoadControls() {
    SetCheck(2078, Values().Long(L::kUseFontFgndPrefsInFolderComparisons));
    CComparisons_FontsAndColours::LoadControls();
    UpdateLookControls();
}

// The looks are saved even while box 2078 is off and their buttons are grey, so they are still
// there when it is ticked again.
bool CFolderComparisons_FontsAndColours::SaveControls() {
    Values().Long(L::kUseFontFgndPrefsInFolderComparisons) = GetCheck(2078);
    return CComparisons_FontsAndColours::SaveControls();
}

// The list holds the second and third id of each state's binding, plus the row button 2132. The
// samples are not in it and stay enabled. A state whose ids change in the constructor needs the
// same change here.
void CFolderComparisons_FontsAndColours::UpdateLookControls() {
    bool use = GetCheck(2078) != 0;
    for (int id : {2147, 2134, 2139, 2143, 2149, 2136, 2141, 2145, 2132})
        EnableControl(id, use);
}

} // namespace ondrix::konfa
