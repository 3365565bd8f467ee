// The window of an image comparison.
#include "ui/imageview/PictureComparisonView.h"

#include "documents/ComparisonViewCore.h"
#include "documents/PictureComparisonDoc.h"
#include "engine/picture/PictureEngine.h"
#include "foundation/EncodingLists.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"
#include "ui/imageview/PicturePanel.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// The texts of dialog 706: 1000000 + 10000 x dialog + the control they label.
constexpr uint32_t kLabel = 1000000 + 10000 * 706;

// Printing has no meaning for pictures here.
constexpr uint32_t kDisabledCommands[] = {ID_FILE_PRINT_PREVIEW, ID_FILE_PRINT, ID_FILE_PRINT_SETUP};

} // namespace

// Builds the row of controls and connects them to the view. The controls are children of this
// panel, so the toolkit deletes them with it.
PictureControlPanel::PictureControlPanel(CPictureComparisonView* view, wxWindow* parent)
    : wxPanel(parent, 706), m_view(view) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto label = [](int control, const char16_t* fallback) {
        return ToWx(Text(kLabel + static_cast<uint32_t>(control), fallback));
    };
    m_showSame = new wxCheckBox(this, kShowSame, label(kShowSame, u"Show &same pixels"));
    m_showDiffering = new wxCheckBox(this, kShowDiffering, label(kShowDiffering, u"Show &differing pixels"));
    // The second style flag lets the user reach the third state by clicking; without it only code
    // could set that state.
    m_tint = new wxCheckBox(this, kTint, label(kTint, u"&Tint differing pixels"), wxDefaultPosition,
                            wxDefaultSize, wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
    auto* blendLabel = new wxStaticText(this, wxID_ANY, label(kBlend, u"&Blend:"));
    // The range 0 to 100 makes the slider value usable as a percentage without conversion, and
    // SetBlendPosition clamps to the same range.
    m_blend = new wxSlider(this, kBlend, 0, 0, 100, wxDefaultPosition, wxSize(ScaleSize(160), -1),
                           wxSL_HORIZONTAL | wxSL_AUTOTICKS);
    m_blend->SetTickFreq(50);
    const int gap = ScaleSize(12);
    row->Add(m_showSame, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    row->Add(m_showDiffering, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    row->Add(m_tint, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    row->Add(blendLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, ScaleSize(4));
    row->Add(m_blend, 0, wxALIGN_CENTER_VERTICAL);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(row, 0, wxTOP | wxBOTTOM, 2);
    SetSizerAndFit(outer);
    // The start values are set before the handlers are bound, and setting them sends no event.
    // This matters because ApplyPictureOptions reads the view's m_bar, which is assigned only once
    // this constructor has returned.
    m_showSame->SetValue(true);
    m_showDiffering->SetValue(true);
    ShowTintState();
    m_showSame->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_view->ApplyPictureOptions(); });
    m_showDiffering->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_view->ApplyPictureOptions(); });
    // The toolkit's own order of the three states differs between versions: the bar keeps its own.
    m_tint->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { CycleTint(); });
    // Every move while dragging repaints; the end of the drag changes nothing more.
    m_blend->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { m_view->ApplyPictureOptions(); });
}

bool PictureControlPanel::IsShowSameChecked() const {
    return m_showSame->GetValue();
}

bool PictureControlPanel::IsShowDifferingChecked() const {
    return m_showDiffering->GetValue();
}

int PictureControlPanel::GetBlendPosition() const {
    return m_blend->GetValue();
}

// Setting the value from code sends no checkbox event, so the view has to be told explicitly.
// SetShowDiffering and SetBlendPosition do the same for their controls.
void PictureControlPanel::SetShowSame(bool checked) {
    m_showSame->SetValue(checked);
    m_view->ApplyPictureOptions();
}

void PictureControlPanel::SetShowDiffering(bool checked) {
    m_showDiffering->SetValue(checked);
    m_view->ApplyPictureOptions();
}

// Steps through 0, 1, 2 and back to 0. After a click the toolkit has already moved the box to its
// own next state; ShowTintState overwrites that with the state counted here, which is the one the
// view reads.
void PictureControlPanel::CycleTint() {
    m_tintState = (m_tintState + 1) % 3;
    ShowTintState();
    m_view->ApplyPictureOptions();
}

void PictureControlPanel::SetBlendPosition(int percent) {
    // Values out of range go to the nearest end: 130 becomes 100 and -5 becomes 0.
    m_blend->SetValue(std::clamp(percent, 0, 100));
    m_view->ApplyPictureOptions();
}

wxCheckBox* PictureControlPanel::GetControl(int id) const {
    switch (id) {
    case kShowSame:
        return m_showSame;
    case kShowDiffering:
        return m_showDiffering;
    case kTint:
        return m_tint;
    // The blend slider ends up here too, since it is not a checkbox; GetFocusChain fetches it
    // through GetSlider.
    default:
        return nullptr;
    }
}

void PictureControlPanel::ShowTintState() {
    // The position in this array is the tint state, so 0 shows as unchecked, 1 as checked and 2 as
    // undetermined. m_tintState must stay within 0 to 2.
    static const wxCheckBoxState states[3] = {wxCHK_UNCHECKED, wxCHK_CHECKED, wxCHK_UNDETERMINED};
    m_tint->Set3StateValue(states[m_tintState]);
}

void CPictureComparisonView::ShowPanelContextMenu(int side, Point client) {
    // A side without a panel gets no menu.
    if (CPicturePanel* panel = GetPicturePanel(side))
        ShowSidePopupMenu(*this, panel, side, wxPoint(client.x, client.y), {}, m_showShellMenu);
}

// Creates panels for all three sides, though it starts with two in use. The loops over the sides
// in this class call the panels without a null check and depend on that. The control bar comes
// after the panels, because the options it triggers are sent to them.
CPictureComparisonView::CPictureComparisonView(wxWindow* parent, CKonfaConfig& config)
    : CPanelComparisonView(parent, config) {
    for (int side = 0; side < 3; ++side) {
        auto* border = new CPicturePanelBorder(this, side);
        auto* panel = new CPicturePanel(border, this, side);
        border->SetPanel(side, panel);
        SetPanel(side, border, panel);
    }
    SetPanelCount(2);
    static const uint32_t indicators[] = {0};
    SetIndicators(indicators, 1);
    m_bar = new PictureControlPanel(this, this);
    SetFocusPanelWindow(GetPanel(0));
}

CPictureComparisonView::~CPictureComparisonView() {
    // Takes the view off its document, so that the document does not go on updating a destroyed
    // view. A view that has no document skips this.
    if (CDocument* document = GetDocument())
        document->RemoveView(this);
}

CPictureComparisonDoc* CPictureComparisonView::GetPictureDocument() const {
    // Gives null both when there is no document and when it is of another class, so callers test
    // the result once for both cases.
    return dynamic_cast<CPictureComparisonDoc*>(GetDocument());
}

CPicturePanel* CPictureComparisonView::GetPicturePanel(int side) const {
    return GetPanelAs<CPicturePanel>(side);
}

// Collects the state of the bar into one set of flags and a blend percentage and passes both to
// the panels. The third panel receives them even when two are in use, so it already matches the
// bar when a third side appears. The bar must exist when this is called.
void CPictureComparisonView::ApplyPictureOptions() {
    int flags = 0;
    if (m_bar->IsShowSameChecked())
        flags |= kShowSamePixels;
    if (m_bar->IsShowDifferingChecked())
        flags |= kShowDifferingPixels;
    // The tint is a choice among three modes and not a single bit, so it is merged into the flags
    // by its own function.
    flags = WithTintMode(flags, m_bar->GetTintState());
    const int blend = m_bar->GetBlendPosition();
    for (int side = 0; side < 3; ++side) {
        CPicturePanel* panel = GetPicturePanel(side);
        panel->SetDisplayFlags(flags);
        panel->SetBlendPercent(blend);
        panel->Refresh();
    }
}

bool CPictureComparisonView::HasComparisonResult() const {
    CPictureComparisonDoc* document = GetPictureDocument();
    // A document alone is not enough: until it has a result this is false, and swapping or
    // replacing sides does nothing.
    return document != nullptr && document->GetComparisonResult() != nullptr;
}

void CPictureComparisonView::CancelComparisons() {
    if (CPictureComparisonDoc* document = GetPictureDocument())
        document->CancelComparisons();
}

void CPictureComparisonView::SwapSides(int a, int b) {
    if (CPictureComparisonDoc* document = GetPictureDocument(); document != nullptr && HasComparisonResult())
        document->ExchangeSides(a, b);
}

void CPictureComparisonView::ReplaceSideWithSide(int source, int target) {
    if (CPictureComparisonDoc* document = GetPictureDocument(); document != nullptr && HasComparisonResult())
        document->ReplaceImage(source, target);
}

// Copies the messages out of the result and leaves them there, so a repeated call returns the same
// ones. Without a document or a result the set is empty.
CPanelComparisonView::SideMessages CPictureComparisonView::TakeSideMessages(int side) {
    SideMessages messages;
    CPictureComparisonDoc* document = GetPictureDocument();
    if (document == nullptr || !document->GetComparisonResult())
        return messages;
    // The third side of two images is missing by design: nothing to tell.
    if (side == 2 && GetPanelCount() != 3)
        return messages;
    const auto& result = document->GetComparisonResult();
    for (const engine::ErrorEntry& entry : result->GetErrors(side))
        messages.errors.push_back(entry.text);
    // These errors belong to no single side and are returned for whichever side is asked for; a
    // caller that asks for sides 0 and 1 gets them twice.
    for (const engine::ErrorEntry& entry : result->GetErrors(-2))
        messages.commonErrors.push_back(entry.text);
    return messages;
}

bool CPictureComparisonView::IsOwnTemplate(CDocTemplate* docTemplate) const {
    if (docTemplate == nullptr)
        return false;
    const CDocument* document = GetDocument();
    // Matching by type name as well accepts a template when the view has no document yet, or when
    // the document came from a different template object of the same type.
    return (document != nullptr && docTemplate == document->GetDocTemplate()) ||
           docTemplate->GetTypeName() == u"Konfa.ImageComparison";
}

bool CPictureComparisonView::OpenComparison(const SideLocation locations[3], int flags) {
    // The base class goes first and can refuse, in which case no comparison is started. The panel
    // count that decides about the third location is read only after this call.
    if (!CPanelComparisonView::OpenComparison(locations, flags))
        return false;
    CPictureComparisonDoc* document = GetPictureDocument();
    if (document == nullptr)
        return true;
    // Opening through the view never closes the window: the given flags are not passed on.
    const bool three = GetPanelCount() == 3;
    // With two panels the third location is passed as empty, whatever the caller put in
    // locations[2].
    document->Compare(locations[0].location, locations[1].location,
                      three ? locations[2].location : std::u16string(), 0);
    return true;
}

void CPictureComparisonView::RefreshDisplay(int what) {
    for (int side = 0; side < 3; ++side) {
        // The scroll extent is brought up to date before the repaint is requested, so the panel is
        // painted with the new one.
        GetPicturePanel(side)->UpdateScrollExtent();
        GetPicturePanel(side)->Refresh();
    }
    CPanelComparisonView::RefreshDisplay(what);
}

int CPictureComparisonView::GetControlBarHeight() const {
    // The bar's best size is used, not its current one, so the height does not depend on an
    // earlier layout. Before the bar exists no room is taken.
    return m_bar != nullptr ? m_bar->GetBestSize().GetHeight() : 0;
}

// Places the bar along the bottom edge. In a client area of 800 by 600, with a bar 30 high and a
// margin of 8, it sits at (8, 570) and is 792 wide.
void CPictureComparisonView::PositionControlBar() {
    if (m_bar == nullptr)
        return;
    const wxSize client = GetClientSize();
    const int height = GetControlBarHeight();
    const int left = ScaleSize(8);
    // In a window narrower than the margin the width is held at 0, because the toolkit reads -1 as
    // a request for a default and not as a size.
    m_bar->SetSize(left, client.GetHeight() - height, std::max(0, client.GetWidth() - left), height);
}

// The base class handles the hint first, then the options of the bar are applied again so that the
// panels show the result as the controls say.
void CPictureComparisonView::OnUpdate(CView* sender, intptr_t hint, void* hintObject) {
    CPanelComparisonView::OnUpdate(sender, hint, hintObject);
    const UpdateHint what = UnpackUpdate(hint);
    if (what == UpdateHint::NewResult) {
        ApplyPictureOptions();
    } else if (what == UpdateHint::RecompareMerged) {
        ApplyPictureOptions();
        // After a merged recompare the scroll extents are renewed as well, since the images may
        // have another size than before.
        for (int side = 0; side < 3; ++side) {
            GetPicturePanel(side)->UpdateScrollExtent();
            GetPicturePanel(side)->Refresh();
        }
    }
}

bool CPictureComparisonView::OnUpdateCommand(CommandState& state) {
    if (std::find(std::begin(kDisabledCommands), std::end(kDisabledCommands), state.id) !=
        std::end(kDisabledCommands)) {
        // Returning true marks the command as dealt with, so the base class is not asked and
        // cannot enable it again.
        state.enabled = false;
        return true;
    }
    return CPanelComparisonView::OnUpdateCommand(state);
}

bool CPictureComparisonView::OnCommand(uint32_t id) {
    // Disabling the menu entry is not relied on: a command that arrives by another way is reported
    // as handled and does nothing. Both methods use the same list, so one entry there covers both.
    if (std::find(std::begin(kDisabledCommands), std::end(kDisabledCommands), id) !=
        std::end(kDisabledCommands))
        return true;
    return CPanelComparisonView::OnCommand(id);
}

std::vector<wxWindow*> CPictureComparisonView::GetFocusChain() {
    // The stops of the base class come first, then the controls of the bar in the order in which
    // they stand in the row.
    std::vector<wxWindow*> chain = CPanelComparisonView::GetFocusChain();
    for (int id :
         {PictureControlPanel::kShowSame, PictureControlPanel::kShowDiffering, PictureControlPanel::kTint})
        chain.push_back(m_bar->GetControl(id));
    chain.push_back(m_bar->GetSlider());
    return chain;
}

} // namespace ondrix::konfa
