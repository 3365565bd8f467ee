// The window of a text comparison.
#include "ui/textview/FileComparisonView.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"

#include "documents/FileComparisonDoc.h"
#include "documents/KonfaCommandManager.h"
#include "documents/MergeCommands.h"
#include "documents/TextCommands.h"
#include "documents/UserQuestions.h"
#include "engine/text/ChangeRegions.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/TextOptionFlags.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/NewScrollBar.h"
#include "ui/framework/WxCanvas.h"
#include "ui/textview/FilePanel.h"
#include "ui/textview/IdleSliceRunner.h"
#include "ui/textview/TextViewSyntax.h"
#include "ui/textview/syntax/ColouringScheduler.h"
#include "ui/textview/syntax/SyntaxColouring.h"

#include <wx/dcmemory.h>
#include <wx/utils.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Runs the window of a text comparison with two or three sides: it builds the panels, routes
// commands to the active panel or the document, and keeps layout, syntax colours and change maps
// in step with the text. Edits run as document commands and come back through OnUpdate as command
// effects, which TakeCommandEffect applies at once or gathers while a hold is open.
// AttachToDocument hooks colouring to the results the document installs. The comparison result
// belongs to the document and can be null, so code that reads it has to test first.
bool SameEncoding(const std::shared_ptr<CharacterEncoding>& a, const std::shared_ptr<CharacterEncoding>& b) {
    // With one pointer missing, the pointers are equal just when both are missing, so two absent
    // encodings count as the same and an absent one differs from a real one.
    if (!a || !b)
        return a == b;
    return a->codePage == b->codePage && a->bom == b->bom && a->lcid == b->lcid;
}
} // namespace

CFilePanelBorder::CFilePanelBorder(CPanelComparisonView* view, int side)
    : CPanelBorder(view, side), m_view(view) {
    // The previous-change and next-change buttons at the end of the vertical bar.
    if (auto resources = GetGlobalResources()) {
        const ImageList& list = resources->GetImpl().marginImages;
        CNewScrollBar* bar = GetVerticalScrollBar();
        // Set together with the buttons: without global resources there are no images and no
        // buttons, and UpdateNavigationButtons leaves the bar alone.
        m_hasButtons = true;
        bar->AddButton({&list, 0, list.GetImageSize(), kPreviousChangeButton, 572, false, false, 1,
                        ScrollBarButton::Command});
        bar->AddButton({&list, 1, list.GetImageSize(), kNextChangeButton, 521, false, false, 1,
                        ScrollBarButton::Command});
        bar->RecalcLayout();
    }
    // The panel is looked up at each click, because it is created after this border and handed
    // over later through SetPanel. Direction 1 is the next change and 0 the previous one; the Ctrl
    // key is read at the moment of the click and passed on.
    auto go = [this](int direction) {
        if (auto* panel = dynamic_cast<CTextPanel*>(GetPanel()))
            panel->FocusAndGoToChange(direction, wxGetKeyState(WXK_CONTROL));
    };
    Bind(
        wxEVT_MENU, [go](wxCommandEvent&) { go(1); }, kNextChangeButton);
    Bind(
        wxEVT_MENU, [go](wxCommandEvent&) { go(0); }, kPreviousChangeButton);
    // Idle time keeps the two buttons current without the caret, the text or the comparison having
    // to report their changes here. Skip lets other idle handlers run as well.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        event.Skip();
        UpdateNavigationButtons();
    });
}

void CFilePanelBorder::SetPanel(int index, CPanel* panel) {
    CPanelBorder::SetPanel(index, panel);
    UpdateNavigationButtons();
}

// Runs on idle events, so it has to be cheap when nothing changed: it leaves early for a hidden
// border, and it touches a button only where the wanted state differs from the present one.
void CFilePanelBorder::UpdateNavigationButtons() {
    auto* panel = dynamic_cast<CTextPanel*>(GetPanel());
    CNewScrollBar* bar = GetVerticalScrollBar();
    if (panel == nullptr || bar == nullptr || !m_hasButtons || !IsShown())
        return;
    // Called with false, GoToChange serves as a question: its result says whether there is a
    // change in that direction and becomes the button's enabled state.
    bool previous = panel->GoToChange(0, false);
    bool next = panel->GoToChange(1, false);
    const auto& buttons = bar->GetButtons();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i].commandId == kPreviousChangeButton && buttons[i].enabled != previous)
            bar->SetButtonEnabled(static_cast<int>(i), previous);
        else if (buttons[i].commandId == kNextChangeButton && buttons[i].enabled != next)
            bar->SetButtonEnabled(static_cast<int>(i), next);
    }
}

// Wrapped lines fit the panel's width, so the horizontal bar exists only while wrapping is off.
// The setting is read on each call and not cached.
bool CFilePanelBorder::HasHorizontalScrollBar() const {
    return m_view->GetConfig().longs[longsetting::kWrapText] == 0;
}

CFileComparisonView::CFileComparisonView(wxWindow* parent, CKonfaConfig& config)
    : CPanelComparisonView(parent, config), m_layout(MakeTextLayout()) {
    // Remembers what the panels were built with; OnUpdate compares the option with this value and
    // repaints the panels when merging was switched on or off.
    m_mergingShown = config.longs[longsetting::kMergingEnabled] != 0;
    // Three borders and panels are created even though the view starts with two.
    // RecalculateLayout, RefreshDisplay and UpdatePanelExtents go through sides 0 to 2 without a
    // null test and rely on the third panel being there.
    for (int side = 0; side < 3; ++side) {
        auto* border = new CFilePanelBorder(this, side);
        auto* panel = new CFilePanel(border, this, side);
        border->SetPanel(side, panel);
        SetPanel(side, border, panel);
    }
    for (int i = 0; i < 2; ++i)
        m_lines[static_cast<size_t>(i)] = new CLinesWin(this, this, i, this);
    SetPanelCount(2);
    // The status-bar panes: message, progress, in-line comparison indicator, encoding, summary, line, column.
    static const uint32_t indicators[] = {0, kPaneProgress, 112, 109, 110, 111, 108};
    SetIndicators(indicators, 7);
    // The runner has to exist before the scheduler, which is constructed on a reference to it.
    // Lines that were coloured come back through the callback set below, which repaints the part
    // of them that is on screen.
    m_idleRunner = std::make_unique<WxIdleSliceRunner>();
    m_colouring =
        std::make_unique<SyntaxColouringScheduler>(*m_idleRunner, SyntaxColouringScheduler::Options{});
    m_colouring->SetLinesColoured(
        [this](int side, uint64_t first, uint64_t last) { OnLinesColoured(side, first, last); });
    RegisterCommands();
    // Pays the layout that ShowWithNewSettings put off while comparisons were running.
    // RefreshDisplay goes through RecalculateLayout, which clears the flag, so this happens once
    // per debt.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        event.Skip();
        if (m_layoutOwed && !HasRunningComparisons())
            RefreshDisplay(0);
    });
}

// Takes back what points at this view before its members go. The timer client is a member, and
// both the colouring callback and the document's hook capture this. m_attached is followed only
// when it is still the view's current document, as a document left earlier may no longer exist.
CFileComparisonView::~CFileComparisonView() {
    if (m_modifierPollRegistered)
        GetApplicationServices().RemoveTimerClient(&m_modifierPoll);
    m_colouring->Cancel();
    if (m_attached != nullptr && m_attached == GetFileDocument())
        m_attached->prepareSyntaxColouring = nullptr;
    if (CDocument* document = GetDocument())
        document->RemoveView(this);
}

// OnUpdate calls this first each time, so it returns at once for a document it already knows. For
// a new one it installs a hook that captures this view, which the destructor clears again.
void CFileComparisonView::AttachToDocument() {
    CFileComparisonDoc* document = GetFileDocument();
    if (document == m_attached)
        return;
    m_attached = document;
    if (document == nullptr)
        return;
    document->prepareSyntaxColouring = [this](const std::shared_ptr<engine::DiffTextLines>& result) {
        ColourInstalledResult(result);
    };
    // A result installed before this view came colours now.
    if (document->GetComparisonResult())
        StartSyntaxColouring(document->GetComparisonResult());
}

// Kept styles may go back only if the definitions, the highlighting switch and the side names are
// those of the last start. The call that continues the work comes last in the condition, so it is
// not made when one of the checks before it fails. Otherwise a full start follows.
void CFileComparisonView::ColourInstalledResult(const std::shared_ptr<engine::DiffTextLines>& result) {
    // The same comparison run again keeps its texts, mostly: the styles the lexers kept go back where
    // the text is unchanged instead of colouring every side again.
    if (result && m_styles && m_styles == GetTextViewStyles() &&
        m_colouringEnabled == IsSyntaxHighlightingEnabled() && SideNamesOf(*result) == m_colouredNames &&
        m_colouring->ContinueAfterReload(result)) {
        ShowColouringTheShownLines();
        return;
    }
    StartSyntaxColouring(result);
}

// Besides starting the scheduler this records the switch, the style definitions, the side names
// and the chosen lexers. ColourInstalledResult, ApplyCommandEffect and OnGlobalResourcesChanged
// compare against that record to decide whether work can go on or must begin again.
void CFileComparisonView::StartSyntaxColouring(const std::shared_ptr<engine::DiffTextLines>& result) {
    // Cleared before the early return, so that a view without a result or without definitions
    // offers no side colours left over from the text before.
    m_sideColoured = {false, false, false};
    m_colouringEnabled = IsSyntaxHighlightingEnabled();
    m_styles = GetTextViewStyles();
    if (!result || !m_styles) {
        m_colouring->Cancel();
        return;
    }
    const bool enabled = m_colouringEnabled;
    const std::array<std::u16string, 3> names = SideNamesOf(*result);
    // The names have to be stored before TakeSideColours runs, which looks the colour tables up by
    // m_colouredNames, m_styles and m_colouringEnabled.
    m_colouredNames = names;
    m_colouredLexers = ChosenLexers(names);
    TakeSideColours();
    m_colouring->Start(result, names, *m_styles, GetTextViewLexers(), enabled);
    ShowColouringTheShownLines();
}

void CFileComparisonView::ShowColouringTheShownLines() {
    // The shown lines go first.
    for (int side = 0; side < GetPanelCount(); ++side) {
        CFilePanel* panel = GetFilePanel(side);
        // The row at the lower edge may be partly visible, so 1 is added to its number: the range
        // handed on ends one past the last shown line.
        int64_t first = panel->LineFromY(panel->GetScrollY());
        int64_t last = panel->LineFromY(panel->GetScrollY() + panel->GetClientSize().GetHeight()) + 1;
        SetVisibleLines(side, first, last);
    }
}

// Drops requests that cannot help or would do harm: nothing is left to order once colouring is
// complete, and a negative line would turn into a huge number in the unsigned conversion below.
void CFileComparisonView::SetVisibleLines(int side, int64_t first, int64_t last) {
    if (m_colouring->IsComplete() || first < 0 || last < first)
        return;
    m_colouring->SetVisibleLines(side, static_cast<uint64_t>(first), static_cast<uint64_t>(last));
}

bool CFileComparisonView::IsSyntaxColouringComplete() const {
    return m_colouring->IsComplete();
}

// A table set for the whole view wins over the tables of the sides. Null means that the side has
// no syntax colours, which is also the answer for a side outside 0 to 2.
const std::array<Colour, 256>* CFileComparisonView::GetSyntaxColours(int side) const {
    if (m_syntaxColours != nullptr)
        return m_syntaxColours;
    if (side < 0 || side > 2 || !m_sideColoured[static_cast<size_t>(side)])
        return nullptr;
    return &m_sideColours[static_cast<size_t>(side)];
}

void CFileComparisonView::OnLinesColoured(int side, uint64_t first, uint64_t last) {
    if (side < 0 || side >= GetPanelCount() || last <= first)
        return;
    CFilePanel* panel = GetFilePanel(side);
    const wxSize client = panel->GetClientSize();
    const int64_t shownFirst = panel->LineFromY(panel->GetScrollY());
    const int64_t shownLast = panel->LineFromY(panel->GetScrollY() + client.GetHeight()) + 1;
    const int64_t from = std::max(shownFirst, static_cast<int64_t>(first));
    // The end is capped before the conversion, since an unsigned value above INT64_MAX would
    // become negative and the overlap would look empty.
    const int64_t to = std::min(shownLast, static_cast<int64_t>(std::min<uint64_t>(last, INT64_MAX)));
    if (from >= to)
        return;
    int top = std::max(0, panel->GetLineTop(from) - panel->GetScrollY());
    int bottom = std::min(client.GetHeight(), panel->GetLineTop(to) - panel->GetScrollY());
    // At the end of the text the repaint reaches down to the panel's lower edge, so the area below
    // the last line is covered too.
    if (to >= panel->GetLineCount(side))
        bottom = client.GetHeight();
    if (bottom > top)
        panel->RefreshRect(wxRect(0, top, client.GetWidth(), bottom - top), false);
}

CFileComparisonDoc* CFileComparisonView::GetFileDocument() const {
    return dynamic_cast<CFileComparisonDoc*>(GetDocument());
}

// The pointer does not share ownership. It is good as long as the document keeps this result, so
// fetch it again after anything that may install a new one.
engine::DiffTextLines* CFileComparisonView::GetResult() const {
    CFileComparisonDoc* document = GetFileDocument();
    return document == nullptr ? nullptr : document->GetComparisonResult().get();
}

CFilePanel* CFileComparisonView::GetFilePanel(int side) const {
    return GetPanelAs<CFilePanel>(side);
}

// The side that holds the keyboard focus wins and is remembered, which is why a const method
// writes through a const_cast. Otherwise the focused side the view reports is held below the panel
// count: side 2, left from a three-way layout, gives panel 1 when two panels are shown.
CFilePanel* CFileComparisonView::GetActivePanel() const {
    auto* self = const_cast<CFileComparisonView*>(this);
    if (const int side = GetKeyboardFocusSide(); side >= 0) {
        self->m_lastActiveSide = side;
        return GetFilePanel(side);
    }
    return GetFilePanel(std::min(self->GetFocusedSide(), GetPanelCount() - 1));
}

bool CFileComparisonView::HasComparisonResult() const {
    return GetResult() != nullptr;
}

bool CFileComparisonView::IsSideModified(int side) const {
    CFileComparisonDoc* document = GetFileDocument();
    return document != nullptr && document->IsSideModified(side);
}

bool CFileComparisonView::IsSideReadOnly(int side) const {
    CFileComparisonDoc* document = GetFileDocument();
    return document != nullptr && document->IsSideReadOnly(side, true);
}

// Works without a paint event: a memory DC on a one-pixel bitmap is enough to measure fonts. The
// flag is cleared first, as this call settles a layout put off earlier. A null result is passed on
// to the layout as it is, and the panel extents are brought in line at the end.
void CFileComparisonView::RecalculateLayout() {
    m_layoutOwed = false;
    wxBitmap bitmap(1, 1);
    wxMemoryDC dc(bitmap);
    WxCanvas canvas(dc);
    std::array<std::optional<LogFont>, 4> fonts;
    if (auto resources = GetGlobalResources())
        for (int i = 0; i < 4; ++i)
            fonts[static_cast<size_t>(i)] = resources->GetStateFont(i);
    if (fonts[0])
        canvas.SelectFont(*fonts[0]);
    // The average width over the 36 digits and letters of the string: 252 pixels give 7. The lower
    // bound of 1 keeps the width usable as a divisor.
    m_charWidth = std::max(1, canvas.MeasureText(u"0123456789abcdefghijklmnopqrstuvwxyz").width / 36);
    std::array<ITextLayoutSide*, 3> sides{GetFilePanel(0), GetFilePanel(1), GetFilePanel(2)};
    m_layout->Recalculate(canvas, fonts, GetResult(), IsThreeWayComparison(), m_config, sides);
    UpdatePanelExtents();
}

// After a layout change a selection or scroll position may refer to rows that are gone. The
// selection is checked again, and each panel is scrolled to the position it already has so that it
// is measured against the new extents.
void CFileComparisonView::UpdatePanelExtents() {
    for (int side = 0; side < 3; ++side) {
        CFilePanel* panel = GetFilePanel(side);
        panel->ValidateSelection();
        panel->ScrollTo(panel->GetScrollX(), panel->GetScrollY(), 0);
    }
}

// The layout comes first, because the repaints that follow take their row positions from it.
void CFileComparisonView::RefreshDisplay(int what) {
    RecalculateLayout();
    CPanelComparisonView::RefreshDisplay(what);
    InvalidateOverviews();
    for (int side = 0; side < 3; ++side)
        GetFilePanel(side)->Refresh();
    InvalidateLinkingWindows(false);
}

// While comparisons run, the new settings are noted as owed and the idle handler set up in the
// constructor catches up when none is running any more.
void CFileComparisonView::ShowWithNewSettings() {
    if (!HasRunningComparisons()) {
        CPanelComparisonView::ShowWithNewSettings();
        return;
    }
    m_layoutOwed = true;
}

void CFileComparisonView::Recompare(int side, bool flag) {
    CPanelComparisonView::Recompare(side, flag);
    // The document takes a bit mask of sides: side 2 becomes 4. The clamp keeps the shift within
    // the three sides.
    if (CFileComparisonDoc* document = GetFileDocument())
        document->RecompareLoadedText(1u << std::clamp(side, 0, 2), true);
}

bool CFileComparisonView::OpenComparison(const SideLocation locations[3], int flags) {
    if (!CPanelComparisonView::OpenComparison(locations, flags))
        return false;
    CFileComparisonDoc* document = GetFileDocument();
    if (document == nullptr)
        return true;
    // Code page 0 and a code page for which no encoding is found both end at the default encoding,
    // so the document gets one for each side.
    auto encodingOf = [](const SideLocation& side) {
        std::shared_ptr<CharacterEncoding> encoding;
        if (side.encoding != 0)
            encoding = GetEncoding(side.encoding, false);
        return encoding ? encoding : GetDefaultEncoding();
    };
    // With two panels the third side is passed as an empty location with the default encoding.
    const bool three = GetPanelCount() == 3;
    document->StartComparison(locations[0].location, encodingOf(locations[0]), locations[1].location,
                              encodingOf(locations[1]), three ? locations[2].location : std::u16string(),
                              three ? encodingOf(locations[2]) : GetDefaultEncoding(),
                              static_cast<uint32_t>(flags));
    return true;
}

bool CFileComparisonView::IsOwnTemplate(CDocTemplate* docTemplate) const {
    // Without a template the locations are no text files: another kind of comparison has to show them.
    if (docTemplate == nullptr)
        return false;
    // The document's own template counts, and so does the type name, which answers even when the
    // view has no document to compare with.
    const CDocument* document = GetDocument();
    return (document != nullptr && docTemplate == document->GetDocTemplate()) ||
           docTemplate->GetTypeName() == u"Konfa.FileComparison";
}

// Returns true when the caller may go on, be it because nothing was changed, the user let the
// edits go, or the writing worked. False means that changes are still held and the window should
// stay.
bool CFileComparisonView::SaveChanges() {
    CFileComparisonDoc* document = GetFileDocument();
    if (document == nullptr || !document->IsModified())
        return true;
    // A comparison with a merged file asks the document's question, which writes the chosen side there.
    if (!document->GetSaveFileName().empty())
        return document->SaveChanges(this);
    // One row per changed side: Yes writes the ticked sides, No lets the edits go, Cancel keeps them.
    std::vector<IUserQuestions::SaveRow> rows;
    std::vector<int> sides;
    for (int side = 0; side < GetPanelCount(); ++side) {
        if (document->IsSideModified(side)) {
            rows.push_back({document->GetSideUrl(side), true});
            sides.push_back(side);
        }
    }
    IUserQuestions* questions = document->GetServices().questions;
    if (rows.empty())
        return true;
    // With nobody to ask, the answer is false, so changes are not dropped without a question.
    if (questions == nullptr)
        return false;
    switch (questions->AskSaveChanges(u"", rows)) {
    case MessageAnswer::Cancel:
        return false;
    case MessageAnswer::No:
        return true;
    default:
        break;
    }
    // rows[i] belongs to sides[i], which differs from the index itself when, say, only side 2 was
    // changed. The first side that cannot be written ends the loop with false; sides written
    // before it stay written.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].ticked && !SaveSideTo(sides[i], false, rows[i].url))
            return false;
    }
    return true;
}

// Collects the messages of one side for display. The warnings are cleared once read, so a second
// call does not show them again, while the errors can be read repeatedly. Index -2 fetches the
// errors that are common to the sides.
CPanelComparisonView::SideMessages CFileComparisonView::TakeSideMessages(int side) {
    SideMessages messages;
    engine::DiffTextLines* result = GetResult();
    if (result == nullptr)
        return messages;
    for (const engine::ErrorEntry& entry : result->GetErrors(side))
        messages.errors.push_back(entry.text);
    for (const engine::ErrorEntry& entry : result->GetErrors(-2))
        messages.commonErrors.push_back(entry.text);
    messages.warning = result->GetWarningText(side);
    // The errors stay with the result: a side that could not be read is not offered for saving.
    result->ClearWarnings(side);
    return messages;
}

void CFileComparisonView::RefreshSide(int) {
    RecalculateLayout();
    RepaintAll();
}

std::u16string CFileComparisonView::GetSideText(int side) const {
    engine::DiffTextLines* result = GetResult();
    std::u16string text;
    if (result == nullptr)
        return text;
    // The line texts carry their own endings, so joining them chunk by chunk gives the side's text
    // without adding separators. The side has to be 0 to 2, as it is used as an index unchecked.
    const auto& lines = result->lines[static_cast<size_t>(side)];
    for (const auto& entry : lines.entries)
        for (uint64_t k = 0; k < entry.chunk->Size(); ++k)
            text.append((*entry.chunk)[k].text.view());
    return text;
}

// Replaces the whole side by one undoable command and reports false if it could not start. The
// recomparison at the end is immediate, so a caller that reads the differences next sees those of
// the new text.
bool CFileComparisonView::SetSideText(int side, const std::u16string& text) {
    CFileComparisonDoc* document = GetFileDocument();
    CFilePanel* panel = GetFilePanel(side);
    if (document == nullptr || panel == nullptr || !HasComparisonResult())
        return false;
    // Nobody is there to answer a question: a read-only side is refused unless the settings allow editing
    // it or the user already agreed to edit it in this window.
    if (IsSideReadOnly(side) && m_config.longs[longsetting::kAllowReadOnlyEdit] == 0 &&
        !IsEditConfirmed(side))
        return false;
    // The range ends at the last line's full length, its ending included, or at column 0 when the
    // side has no line. That way nothing of the old text is left behind the new one.
    PanelPosition end = panel->GetDocumentEnd();
    const engine::Line* last = panel->GetLine(end.line);
    int64_t column = last != nullptr ? static_cast<int64_t>(last->text.size()) : 0;
    document->GetCommandManager().Execute(std::make_unique<CCmdReplaceText>(
        Text(stringid::kReplaceText, u"Replace Text"), document, side, text, konfa::TextPosition{0, 0},
        konfa::TextPosition{end.line, column}, kEditedLineMark));
    // Compared again at once, so that the caller reads the new differences.
    CancelPostEditRefresh();
    document->RecompareLoadedText(1u << std::clamp(side, 0, 2), false);
    return true;
}

Colour CFileComparisonView::GetConnectorColour() const {
    return static_cast<Colour>(m_config.longs[longsetting::kLinesFgnd]);
}

// Pair 0 stands for sides 0 and 1, pair 1 for sides 1 and 2. The points live in the options of the
// result, so without a result the list is empty.
std::vector<ILinesProvider::Hint> CFileComparisonView::GetHints(int pair) const {
    std::vector<Hint> hints;
    engine::DiffTextLines* result = GetResult();
    if (result == nullptr || !result->options)
        return hints;
    for (const engine::SyncPoint& point : result->options->userSyncPoints[static_cast<size_t>(pair)])
        hints.emplace_back(static_cast<int64_t>(point.first), static_cast<int64_t>(point.second));
    return hints;
}

// Replaces the pair's points in the options of the current result and does not compare again by
// itself; a caller that wants to see the effect schedules a refresh, as RemoveAllHints does.
// Negative lines become 0, since the points are unsigned.
void CFileComparisonView::SetHints(int pair, const std::vector<Hint>& hints) {
    engine::DiffTextLines* result = GetResult();
    if (result == nullptr || !result->options)
        return;
    engine::SyncPointList points;
    for (const Hint& hint : hints)
        points.emplace_back(static_cast<uint64_t>(std::max<int64_t>(0, hint.first)),
                            static_cast<uint64_t>(std::max<int64_t>(0, hint.second)));
    result->options->userSyncPoints[static_cast<size_t>(pair)] = std::move(points);
}

void CFileComparisonView::OnViewSized() {
    CPanelComparisonView::OnViewSized();
    UpdatePanelExtents();
}

void CFileComparisonView::RepaintAll() {
    for (int side = 0; side < GetPanelCount(); ++side)
        GetFilePanel(side)->Refresh();
    InvalidateOverviews();
    InvalidateLinkingWindows(false);
}

namespace {

// Both or neither: the smaller of two first lines.
std::optional<int64_t> EarlierLine(std::optional<int64_t> a, std::optional<int64_t> b) {
    // If one edit did not say where it began, the gathered start must stay unknown too: taking the
    // known line could skip rows that the other edit changed above it.
    if (!a || !b)
        return std::nullopt;
    return std::min(*a, *b);
}

std::optional<bool> EitherOf(std::optional<bool> a, std::optional<bool> b) {
    // Here one known value is enough: unknown with true gives true, unknown with false gives
    // false. The result stays unknown only when neither edit said anything.
    if (!a && !b)
        return std::nullopt;
    return a.value_or(false) || b.value_or(false);
}

// The effect of two edits of one side run one after the other: the lines from the first edited one on,
// rewritten in place only when both rewrote lines in place, the caret and selection where the later left
// them.
void GatherEffect(CommandEffect& gathered, const CommandEffect& later) {
    std::optional<int64_t> rewritten;
    if (gathered.rewrittenLineCount && later.rewrittenLineCount && gathered.firstLine && later.firstLine) {
        int64_t first = std::min(*gathered.firstLine, *later.firstLine);
        int64_t end = std::max(*gathered.firstLine + *gathered.rewrittenLineCount,
                               *later.firstLine + *later.rewrittenLineCount);
        rewritten = end - first;
    }
    // Stored after the span was worked out and before firstLine is overwritten below, because the
    // span needs both original first lines.
    gathered.rewrittenLineCount = rewritten;
    gathered.firstLine = EarlierLine(gathered.firstLine, later.firstLine);
    gathered.firstEditedLine = EarlierLine(gathered.firstEditedLine, later.firstEditedLine);
    // Unknown whether the blocks changed when either edit did not say.
    gathered.changesChanged = gathered.changesChanged && later.changesChanged
                                  ? std::optional<bool>(*gathered.changesChanged || *later.changesChanged)
                                  : std::nullopt;
    gathered.layoutChanged = EitherOf(gathered.layoutChanged, later.layoutChanged);
    gathered.repaintSide = EitherOf(gathered.repaintSide, later.repaintSide);
    gathered.caretLine = later.caretLine;
    gathered.caretColumn = later.caretColumn;
    gathered.selectionEndLine = later.selectionEndLine;
    gathered.selectionEndColumn = later.selectionEndColumn;
}

} // namespace

// Without a hold an effect is applied at once. Under a hold, effects of one side in a row are
// merged into one, and an effect of another side first pushes out what was gathered, so the order
// is kept. For sides 0, 0, 1 the first two are applied together when the third arrives, and the
// third waits for the release.
void CFileComparisonView::TakeCommandEffect(const CommandEffect& effect) {
    if (m_effectHolds == 0) {
        ApplyCommandEffect(effect);
        return;
    }
    if (m_heldEffect && effect.side && m_heldEffect->side == effect.side) {
        GatherEffect(*m_heldEffect, effect);
        return;
    }
    // An effect of another side, or of none, follows what was gathered before it.
    if (m_heldEffect) {
        // Moved out first, so the held effect is empty while it is applied and an effect that
        // arrives during the work is not merged into it.
        std::unique_ptr<CommandEffect> held = std::move(m_heldEffect);
        ApplyCommandEffect(*held);
    }
    if (effect.side)
        m_heldEffect = std::make_unique<CommandEffect>(effect);
    else
        ApplyCommandEffect(effect);
}

// Holds nest: the gathered effect is applied when the count falls to 0, so an inner hold that ends
// does not cut the outer step in two. A release without a hold does nothing.
void CFileComparisonView::ReleaseCommandEffects() {
    if (m_effectHolds > 0 && --m_effectHolds == 0 && m_heldEffect) {
        std::unique_ptr<CommandEffect> held = std::move(m_heldEffect);
        ApplyCommandEffect(*held);
    }
}

// Brings the view in line with a finished edit. The order matters: cached line forms go first,
// then the layout is updated, then caret, scrolling and repainting use the new row positions, and
// colouring and change maps follow at the end.
void CFileComparisonView::ApplyCommandEffect(const CommandEffect& effect) {
    // Counts applied effects, not edits: a Replace All gathered into one effect adds 1.
    ++m_effectUpdates;
    engine::DiffTextLines* result = GetResult();
    std::array<ITextLayoutSide*, 3> sides{GetFilePanel(0), GetFilePanel(1), GetFilePanel(2)};
    bool linesMoved = false;
    // An edit may have rewritten the line whose display form a panel keeps.
    for (int side = 0; side < GetPanelCount(); ++side)
        if (CFilePanel* panel = GetFilePanel(side))
            panel->ForgetExpandedLine();
    if (effect.side) {
        int side = *effect.side;
        CFilePanel* panel = GetFilePanel(side);
        int64_t from = effect.firstLine.value_or(0);
        int64_t before = m_layout->GetLineCount(side);
        // A count of -1 stands for an edit that was not a rewrite of lines in place. The line
        // count is compared before and after, as rows that moved rule out repainting just the
        // edited ones.
        m_layout->UpdateAfterEdit(*panel, result, IsThreeWayComparison(), from, m_config, sides,
                                  effect.rewrittenLineCount.value_or(-1));
        linesMoved = before != m_layout->GetLineCount(side);
        // The other sides keep their lines; only a change in their count (a merge of several sides) moves
        // them.
        for (int other = 0; other < 3; ++other)
            if (other != side && m_layout->GetLineCount(other) != GetLineCount(other)) {
                m_layout->UpdateAfterEdit(*GetFilePanel(other), result, IsThreeWayComparison(), 0, m_config,
                                          sides);
                linesMoved = true;
            }
        if (effect.caretLine) {
            // A position is given as column, 0, line. The anchor equals the caret unless the
            // effect carries the end of a selection, so a plain edit leaves an empty selection.
            PanelPosition caret{effect.caretColumn.value_or(0), 0, *effect.caretLine};
            PanelPosition anchor = caret;
            if (effect.selectionEndLine)
                anchor = {effect.selectionEndColumn.value_or(0), 0, *effect.selectionEndLine};
            panel->SetSelection(caret, anchor, true, true);
        }
    }
    // Every change of a side's text is compared again once editing pauses, whichever command made it:
    // typing, a merge, a replacement and the undo and redo of each. Marks alone leave the comparison be.
    if (effect.side && !effect.repaintSide.value_or(false))
        ArmPostEditRefresh(*effect.side);
    // Typing in place repaints the rows it rewrote; anything else repaints the panels whole.
    const bool inPlace = effect.side && !linesMoved && effect.rewrittenLineCount.has_value() &&
                         !effect.layoutChanged.value_or(false);
    for (int side = 0; side < GetPanelCount(); ++side) {
        CFilePanel* panel = GetFilePanel(side);
        panel->ValidateSelection();
        panel->ScrollTo(panel->GetScrollX(), panel->GetScrollY(), 0);
        // The edited panel redraws just the strip of rewritten rows, at least one pixel high. The
        // other panels are left as they are after such an edit, unless the change blocks differ,
        // since their marking may then have changed.
        if (inPlace && side == *effect.side) {
            int64_t first = effect.firstLine.value_or(0);
            int top = panel->GetLineTop(first) - panel->GetScrollY();
            int bottom = panel->GetLineTop(first + *effect.rewrittenLineCount) - panel->GetScrollY();
            wxSize client = panel->GetClientSize();
            panel->RefreshRect(wxRect(0, top, client.GetWidth(), std::max(bottom - top, 1)), false);
        } else if (!inPlace || effect.changesChanged.value_or(false)) {
            panel->Refresh();
        }
    }
    // The edited lines are coloured again, the shown ones first: an edit of one side goes on from its
    // first edited line where the lexer allows it.
    if (m_attached != nullptr) {
        // The scheduler takes the shared pointer, unlike the plain one used above for the layout.
        const std::shared_ptr<engine::DiffTextLines> result = m_attached->GetComparisonResult();
        // The tests run from left to right and guard the last call: the line must be known and not
        // negative before it is made unsigned, and the definitions must be those colouring was
        // started with. If one fails, or the scheduler declines, the sides are coloured from the
        // start.
        const bool continued = effect.side && effect.firstEditedLine && *effect.firstEditedLine >= 0 &&
                               m_styles && m_styles == GetTextViewStyles() &&
                               m_colouring->ContinueAfterEdit(result, *effect.side,
                                                              static_cast<uint64_t>(*effect.firstEditedLine));
        if (continued)
            ShowColouringTheShownLines();
        else
            StartSyntaxColouring(result);
    }
    // The change maps are drawn again when blocks, line counts or marks changed.
    // Typing in place changes no block until the comparison is refreshed, which tells the view again.
    if (linesMoved || !effect.side || effect.changesChanged.value_or(!inPlace) ||
        effect.layoutChanged.value_or(false))
        InvalidateOverviews();
    InvalidateLinkingWindows(false);
}

// New resources need not mean new colouring. Only when the definitions, the switch, the names or
// the lexers chosen for them differ from the recorded ones is the text run through the lexers
// again.
void CFileComparisonView::OnGlobalResourcesChanged() {
    CPanelComparisonView::OnGlobalResourcesChanged();
    if (m_attached == nullptr)
        return;
    const std::shared_ptr<engine::DiffTextLines> result = m_attached->GetComparisonResult();
    // Other settings than the syntax definitions leave every side's lexer and word lists as they were:
    // only the colour tables are read again.
    if (result && m_styles && m_styles == GetTextViewStyles() &&
        m_colouringEnabled == IsSyntaxHighlightingEnabled() && SideNamesOf(*result) == m_colouredNames &&
        ChosenLexers(m_colouredNames) == m_colouredLexers) {
        TakeSideColours();
        return;
    }
    StartSyntaxColouring(result);
}

// Gives, per side, the lexer and word lists that would be used for these names now.
// StartSyntaxColouring stores the answer, and OnGlobalResourcesChanged compares a fresh one with
// it. Without definitions the entries stay empty.
std::array<std::pair<const LexerRecord*, WordListTexts>, 3>
CFileComparisonView::ChosenLexers(const std::array<std::u16string, 3>& names) const {
    std::array<std::pair<const LexerRecord*, WordListTexts>, 3> chosen{};
    if (m_styles == nullptr)
        return chosen;
    for (int side = 0; side < 3; ++side) {
        SideLexerChoice choice = ChooseSideLexer(*m_styles, GetTextViewLexers(), names, side);
        chosen[static_cast<size_t>(side)] = {choice.record, choice.wordLists};
    }
    return chosen;
}

// The tables are copied into the view, so drawing does not depend on how long the definitions keep
// theirs. A side without a table keeps its flag false, and GetSyntaxColours then returns null for
// it unless a table is set for the whole view.
void CFileComparisonView::TakeSideColours() {
    m_sideColoured = {false, false, false};
    if (m_colouringEnabled && m_styles != nullptr)
        for (int side = 0; side < 3; ++side)
            if (const SyntaxColourTable* table = m_styles->GetSyntaxStyleColours(m_colouredNames, side)) {
                m_sideColours[static_cast<size_t>(side)] = *table;
                m_sideColoured[static_cast<size_t>(side)] = true;
            }
}

// The document is attached before the hint is looked at, as this may be the first update after it
// was set. Disk changes and command effects are handled completely here and return; other hints go
// on to the base class after the panels were prepared for them.
void CFileComparisonView::OnUpdate(CView* sender, intptr_t hint, void* hintObject) {
    AttachToDocument();
    const UpdateHint what = UnpackUpdate(hint);
    // Syntax colouring switched on or off.
    if (what == UpdateHint::SettingsChanged && m_attached != nullptr &&
        IsSyntaxHighlightingEnabled() != m_colouringEnabled)
        StartSyntaxColouring(m_attached->GetComparisonResult());
    // The merge buttons come and go with the merging option.
    if (what == UpdateHint::SettingsChanged &&
        (m_config.longs[longsetting::kMergingEnabled] != 0) != m_mergingShown) {
        m_mergingShown = m_config.longs[longsetting::kMergingEnabled] != 0;
        for (int side = 0; side < 3; ++side)
            if (CFilePanel* panel = GetFilePanel(side))
                panel->Refresh();
    }
    if (auto changed = UnpackUpdate<ChangedOnDiskRecord>(hint, hintObject)) {
        OnFilesChangedOnDisk(static_cast<int>(changed->sideMask));
        return;
    }
    if (const CommandEffect* effect = UnpackUpdate<CommandEffect>(hint, hintObject)) {
        TakeCommandEffect(*effect);
        return;
    }
    // The remaining hints may stand for replaced text, and a panel's cached line form is found by
    // line number alone. Kept, it could show old text under the same number.
    for (int side = 0; side < GetPanelCount(); ++side)
        if (CFilePanel* panel = GetFilePanel(side))
            panel->ForgetExpandedLine();
    if (what == UpdateHint::Refresh || what == UpdateHint::NewResult) {
        engine::DiffTextLines* result = GetResult();
        // The third panel needs both lines and a path on side 2. The layout is switched before the
        // base class handles the update, so that it already works with the right number of panels.
        bool threeWay = result != nullptr && result->lines[2].Size() > 0 && !GetSideFullPath(2).empty();
        if (threeWay != IsThreeWayComparison())
            SetLayout(threeWay ? 3 : 2, IsStackedLayout());
    }
    if (what == UpdateHint::NewResult || what == UpdateHint::RecompareMerged)
        UpdateInlineLimitIndicator();
    CPanelComparisonView::OnUpdate(sender, hint, hintObject);
}

// An id has one handler; registering it again replaces the earlier one. The handler's result is
// what OnCommand returns, so false means that the command was not answered.
void CFileComparisonView::AddViewCommand(uint32_t id, ViewCommandHandler handler) {
    m_commands[id] = std::move(handler);
}

// Fills the command table from lists of ids. The handlers look the active panel up when they run,
// not here, because the focus may be on another side by then. Enabling and check marks are decided
// apart from this, in OnUpdateCommand.
void CFileComparisonView::RegisterCommands() {
    // Commands the active panel runs by itself (nothing without one).
    const std::pair<uint32_t, void (CFilePanel::*)()> panelCommands[] = {
        {ID_EDIT_COPY, &CFilePanel::Copy},
        {ID_EDIT_CUT, &CFilePanel::Cut},
        {ID_EDIT_PASTE, &CFilePanel::Paste},
        {ID_EDIT_SELECT_ALL, &CFilePanel::SelectAll},
        {ID_REPLACE_LEFT, &CFilePanel::ApplyMergeLeft},
        {ID_REPLACE_RIGHT, &CFilePanel::ApplyMergeRight},
        {ID_APPEND_LEFT, &CFilePanel::ApplyMergeLeftShifted},
        {ID_APPEND_RIGHT, &CFilePanel::ApplyMergeRightShifted},
        {ID_DELETE_CHANGE, &CFilePanel::DeleteChange},
        {ID_EDIT_TOGGLE_BOOKMARK, &CFilePanel::ToggleBookmark},
        {ID_EDIT_BOOKMARK_COMMENT, &CFilePanel::EditBookmarkComment},
        {ID_EDIT_MARK_RESOLVED, &CFilePanel::MarkResolved},
        {ID_CTRL_TAB, &CFilePanel::OnCtrlTab},
        {ID_EDIT_LANGUAGE, &CFilePanel::OnEditLanguage},
    };
    // The handlers outlive these tables, so they copy what they need. The init-capture is there
    // because a C++17 lambda cannot capture a structured binding by its name.
    for (auto [id, member] : panelCommands)
        AddViewCommand(id, [this, member = member] {
            if (CFilePanel* panel = GetActivePanel())
                (panel->*member)();
            return true;
        });
    for (bool indent : {true, false})
        AddViewCommand(indent ? ID_EDIT_INDENT : ID_EDIT_UNINDENT, [this, indent] {
            if (CFilePanel* panel = GetActivePanel())
                panel->IndentSelectedLines(indent);
            return true;
        });
    // The merge buttons' commands: answered by the panel, unanswered without one.
    for (uint32_t id : {ID_MERGING_APPEND, ID_MERGING_DELETE, ID_MERGING_PREPEND, ID_MERGING_REPLACE,
                        ID_MERGING_REPLACEWITHLEFTTHENRIGHT, ID_MERGING_REPLACEWITHRIGHTTHENLEFT})
        AddViewCommand(id, [this, id] {
            CFilePanel* panel = GetActivePanel();
            return panel != nullptr && panel->RunMergeButtonCommand(id);
        });
    // Moving to the next or previous change, with or without the insertions.
    const struct {
        uint32_t id;
        int direction;
        bool skipInsertions;
    } changeMoves[] = {{ID_EDIT_NEXT_CHANGE, 1, false},
                       {ID_EDIT_NEXT_CHANGE_NO_IP, 1, true},
                       {ID_EDIT_PREV_CHANGE, 0, false},
                       {ID_EDIT_PREV_CHANGE_NO_IP, 0, true}};
    for (const auto& move : changeMoves)
        AddViewCommand(move.id, [this, move] {
            GoToChange(move.direction, move.skipInsertions);
            return true;
        });
    // Moving to the next or previous marked line: bookmarks, edits, conflicts.
    const struct {
        uint32_t id;
        bool forward;
        // Bits of the marks a move stops at. 0x1E joins the four bits 0x02, 0x04, 0x08 and 0x10,
        // so the edit commands look for several kinds of mark in one move.
        uint8_t mask;
    } markMoves[] = {{ID_EDIT_NEXT_BOOKMARK, true, 0x01}, {ID_EDIT_PREVIOUS_BOOKMARK, false, 0x01},
                     {ID_EDIT_NEXT_EDIT, true, 0x1E},     {ID_EDIT_PREVIOUS_EDIT, false, 0x1E},
                     {ID_EDIT_NEXT_CONFLICT, true, 0x20}, {ID_EDIT_PREVIOUS_CONFLICT, false, 0x20}};
    for (const auto& move : markMoves)
        AddViewCommand(move.id, [this, move] {
            if (CFilePanel* panel = GetActivePanel())
                panel->GoToMarkedLine(move.forward, move.mask);
            return true;
        });
    // Saving a side to its own file or elsewhere.
    const struct {
        uint32_t id;
        int side;
        bool saveAs;
    } sideSaves[] = {{ID_FILE_SAVE_AAA, 0, false},   {ID_FILE_SAVE_BBB, 1, false},
                     {ID_FILE_SAVE_CCC, 2, false},   {ID_FILE_SAVE_TO_AAA, 0, true},
                     {ID_FILE_SAVE_TO_BBB, 1, true}, {ID_FILE_SAVE_TO_CCC, 2, true}};
    // The empty location leaves the choice of the target to SaveSideTo.
    for (const auto& save : sideSaves)
        AddViewCommand(save.id, [this, save] {
            SaveSideTo(save.side, save.saveAs, {});
            return true;
        });
    const struct {
        uint32_t id;
        int side;
    } reopens[] = {{ID_FIRSTFILEMENU_REOPENFIRSTFILEWITHENCODING, 0},
                   {ID_SECONDFILEMENU_REOPENSECONDFILEWITHENCODING, 1},
                   {ID_THIRDFILEMENU_REOPENTHIRDFILEWITHENCODING, 2}};
    for (const auto& reopen : reopens)
        AddViewCommand(reopen.id, [this, reopen] {
            OnReopenWithEncoding(reopen.side);
            return true;
        });
    const std::pair<uint32_t, ITextViewDialogs::PrintKind> prints[] = {
        {ID_FILE_PRINT, ITextViewDialogs::PrintKind::Dialog},
        {ID_FILE_PRINT_DIRECT, ITextViewDialogs::PrintKind::Direct},
        {ID_FILE_PRINT_PREVIEW, ITextViewDialogs::PrintKind::Preview}};
    for (auto [id, kind] : prints)
        AddViewCommand(id, [this, kind = kind] {
            PrintWith(kind);
            return true;
        });
    // The rest, one named handler each.
    const std::pair<uint32_t, void (CFileComparisonView::*)()> viewCommands[] = {
        {ID_GOTO_LINE, &CFileComparisonView::GoToLine},
        {ID_EDIT_DELETE_BOOKMARKS, &CFileComparisonView::DeleteAllBookmarks},
        {ID_FILE_SAVE, &CFileComparisonView::SaveActiveSide},
        {ID_FILE_SAVE_AS, &CFileComparisonView::SaveActiveSideAs},
        {ID_MARK_CONFLICTS, &CFileComparisonView::OnMarkConflicts},
        {ID_FILE_SAVE_COMPARISON, &CFileComparisonView::SaveComparisonAs},
        {ID_EDIT_FIND, &CFileComparisonView::OnFind},
        {ID_EDIT_REPLACE, &CFileComparisonView::OnReplace},
        {ID_EDIT_FIND_AGAIN, &CFileComparisonView::FindNext},
        {ID_EDIT_FIND_BACK, &CFileComparisonView::FindPrevious},
        {ID_EDIT_MERGE_INTO_BASE, &CFileComparisonView::OnMergeIntoBase},
        {ID_EDIT_UNDO, &CFileComparisonView::Undo},
        {ID_EDIT_REDO, &CFileComparisonView::Redo},
        {ID_REPORT, &CFileComparisonView::OnReport},
        {ID_VIEW_COMPARISONSTATISTICS, &CFileComparisonView::OnStatistics},
        {ID_ADDHINT, &CFileComparisonView::OnAddHint},
        {ID_REMOVEALLHINTS, &CFileComparisonView::RemoveAllHints},
        {ID_PopupMerging, &CFileComparisonView::ToggleMerging},
    };
    for (auto [id, member] : viewCommands)
        AddViewCommand(id, [this, member = member] {
            (this->*member)();
            return true;
        });
}

// With two sides there is just pair 0 and no question. With three the dialog sets the pair, and
// cancelling it leaves the hints alone.
void CFileComparisonView::OnAddHint() {
    int pair = 0;
    if (IsThreeWayComparison() && !DoAddHintPairDialog(this, pair))
        return;
    if (CLinesWin* lines = GetLinesWin(pair))
        lines->OnAddHint();
}

// Both pairs are emptied before one refresh is scheduled, as SetHints alone does not compare
// again.
void CFileComparisonView::RemoveAllHints() {
    SetHints(0, {});
    SetHints(1, {});
    ScheduleRefresh(1);
}

void CFileComparisonView::SwapSides(int a, int b) {
    if (CFileComparisonDoc* document = GetFileDocument())
        document->SwapFiles(a, b);
}

bool CFileComparisonView::PrintWith(ITextViewDialogs::PrintKind kind) {
    return m_dialogs != nullptr && HasComparisonResult() && m_dialogs->Print(kind);
}

// Goes through SetLong and hands its flags to the documents, so that the views hear of the change;
// OnUpdate then repaints the panels with or without the merge buttons.
void CFileComparisonView::ToggleMerging() {
    int32_t on = m_config.longs[longsetting::kMergingEnabled] != 0 ? 0 : 1;
    SettingChangeFlags flags = m_config.SetLong(longsetting::kMergingEnabled, on);
    GetApplicationServices().UpdateAllDocuments(flags);
}

void CFileComparisonView::GoToChange(int direction, bool skipInsertions) {
    CFilePanel* panel = GetActivePanel();
    if (panel == nullptr)
        return;
    // The panel takes the focus before the move, so the next command finds the same active panel
    // and goes on from there.
    panel->SetFocus();
    panel->GoToChangeInDirection(direction, true, true, skipInsertions);
}

void CFileComparisonView::DeleteAllBookmarks() {
    auto* document = GetFileDocument();
    if (document == nullptr)
        return;
    // One operation around the sides, so a single undo brings the bookmarks of the whole
    // comparison back.
    document->GetCommandManager().BeginOperation(u"Delete bookmarks", u"Delete bookmarks");
    for (int side = 0; side < GetPanelCount(); ++side)
        GetFilePanel(side)->DeleteBookmarks();
    document->GetCommandManager().EndOperation();
}

void CFileComparisonView::SaveActiveSide() {
    if (CFilePanel* panel = GetActivePanel())
        SaveSideTo(panel->GetSide(), false, {});
}

void CFileComparisonView::SaveActiveSideAs() {
    if (CFilePanel* panel = GetActivePanel())
        SaveSideTo(panel->GetSide(), true, {});
}

void CFileComparisonView::SaveComparisonAs() {
    if (HasComparisonResult())
        SaveComparison(Text(stringid::kComparisonFileName, u"Comparison.cmp7"),
                       Text(stringid::kSaveComparisonAs, u"Save Comparison As"));
}

void CFileComparisonView::OnFind() {
    if (CFilePanel* panel = GetActivePanel())
        panel->SetFocus();
    Find(false);
}

void CFileComparisonView::OnReplace() {
    if (CFilePanel* panel = GetActivePanel())
        panel->SetFocus();
    Find(true);
}

// Repeats the search that Find stored in the settings, with its case and whole-word options.
// Without an earlier search text nothing happens, and no dialog is opened.
void CFileComparisonView::FindAgain(bool forward) {
    std::u16string text = m_config.strings[stringsetting::kSearchHistory];
    CFilePanel* panel = GetActivePanel();
    if (text.empty() || panel == nullptr)
        return;
    bool matchCase = m_config.longs[longsetting::kSearchMatchCase] != 0,
         wholeWord = m_config.longs[longsetting::kSearchWholeWord] != 0;
    forward ? panel->FindForward(text, matchCase, wholeWord)
            : panel->FindBackward(text, matchCase, wholeWord);
}

void CFileComparisonView::OnMergeIntoBase() {
    MergeIntoBase(true);
}

void CFileComparisonView::Undo() {
    auto* document = GetFileDocument();
    if (document != nullptr && document->GetCommandManager().CanUndo()) {
        // A step of many edits (a Replace All) is followed once.
        EffectHold hold(*this);
        document->GetCommandManager().Undo();
    }
}

void CFileComparisonView::Redo() {
    auto* document = GetFileDocument();
    if (document != nullptr && document->GetCommandManager().CanRedo()) {
        // As in Undo, the hold gathers the effects of the step's edits and lets them go when it
        // leaves the scope, after Redo has returned.
        EffectHold hold(*this);
        document->GetCommandManager().Redo();
    }
}

// A command registered here is not offered to the base class, even if its handler returns false.
bool CFileComparisonView::OnCommand(uint32_t id) {
    if (auto it = m_commands.find(id); it != m_commands.end())
        return it->second();
    return CPanelComparisonView::OnCommand(id);
}

bool CFileComparisonView::OnUpdateCommand(CommandState& state) {
    if (UpdateViewCommand(state))
        return true;
    CFilePanel* panel = GetActivePanel();
    // True implies that a panel exists, so the cases below may use the pointer after testing this
    // flag, as the short-circuit in their conditions does.
    bool lines = panel != nullptr && panel->HasLines(panel->GetSide());
    switch (state.id) {
    case ID_MERGING_APPEND:
    case ID_MERGING_DELETE:
    case ID_MERGING_PREPEND:
    case ID_MERGING_REPLACE:
    case ID_MERGING_REPLACEWITHLEFTTHENRIGHT:
    case ID_MERGING_REPLACEWITHRIGHTTHENLEFT:
        state.enabled = panel != nullptr && panel->IsMergeButtonCommandEnabled(state.id);
        return true;
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
        state.enabled = panel != nullptr && panel->HasSelection();
        return true;
    case ID_EDIT_SELECT_ALL:
    case ID_EDIT_TOGGLE_BOOKMARK:
    case ID_EDIT_NEXT_BOOKMARK:
    case ID_EDIT_PREVIOUS_BOOKMARK:
    case ID_DELETE_CHANGE:
        state.enabled = lines;
        if (state.id == ID_EDIT_TOGGLE_BOOKMARK)
            state.checked = lines && panel->AllSelectedLinesHave(0x01);
        return true;
    case ID_EDIT_NEXT_CHANGE:
        // The third argument is false here and true in GoToChange, which makes the move: the same
        // search is used as a question and leaves the caret where it is.
        state.enabled = lines && panel->GoToChangeInDirection(1, true, false, false);
        return true;
    case ID_EDIT_PREV_CHANGE:
        state.enabled = lines && panel->GoToChangeInDirection(0, true, false, false);
        return true;
    case ID_EDIT_MERGE_INTO_BASE:
        state.enabled = HasComparisonResult() && IsThreeWayComparison() && GetFileDocument() != nullptr &&
                        !GetFileDocument()->HasMergeIntoBaseCommand();
        return true;
    case ID_REPLACE_LEFT:
    case ID_APPEND_LEFT:
        state.enabled = lines && panel->CanMergeAtCaretTowards(false);
        return true;
    case ID_REPLACE_RIGHT:
    case ID_APPEND_RIGHT:
        state.enabled = lines && panel->CanMergeAtCaretTowards(true);
        return true;
    case ID_REPORT:
        state.enabled = HasComparisonResult();
        return true;
    case ID_VIEW_COMPARISONSTATISTICS:
        state.enabled = HasStatistics();
        return true;
    case ID_ADDHINT:
        state.enabled = GetLinesWin(0) != nullptr && GetLinesWin(0)->IsAddHintEnabled();
        return true;
    case ID_REMOVEALLHINTS:
        state.enabled = HasComparisonResult() && (!GetHints(0).empty() || !GetHints(1).empty());
        return true;
    case ID_PopupMerging:
        state.enabled = true;
        state.checked = m_config.longs[longsetting::kMergingEnabled] != 0;
        return true;
    case ID_EDIT_NEXT_CHANGE_NO_IP:
    case ID_EDIT_PREV_CHANGE_NO_IP:
        state.enabled = true;
        return true;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_DIRECT:
    case ID_FILE_PRINT_PREVIEW:
        state.enabled = HasComparisonResult();
        return true;
    default:
        break;
    }
    return CPanelComparisonView::OnUpdateCommand(state);
}

bool CFileComparisonView::SaveSide(int side, bool saveAs, const std::u16string& location) {
    return SaveSideTo(side, saveAs, location);
}

// Finds the target, asks for it where needed, and writes. False covers a missing document or
// result, missing dialogs, a cancelled dialog and a failed write alike.
bool CFileComparisonView::SaveSideTo(int side, bool saveAs, const std::u16string& pathIn) {
    CFileComparisonDoc* document = GetFileDocument();
    if (document == nullptr || !HasComparisonResult())
        return false;
    // A given path wins. Otherwise the middle side of a three-way comparison goes to the merge
    // output if one is set, and the remaining cases go to the side's own file.
    std::u16string path = pathIn;
    if (path.empty()) {
        // The merge output receives the merged side only: the base of a three-way comparison.
        const std::u16string& output = document->GetSaveFileName();
        if (!output.empty() && side == 1 && IsThreeWayComparison())
            path = output;
        else
            path = GetSideFullPath(side);
    }
    // A side without a real file name cannot be written in place, so it gets a suggested name and
    // is sent through the save dialog even when a plain save was asked for.
    if (IsEmptyFileName(path)) {
        path = Text(stringid::kUntitledFileName, u"Untitled.txt");
        saveAs = true;
    }
    int lineEnding = 3;
    std::shared_ptr<CharacterEncoding> encoding = document->GetSideEncoding(side);
    if (saveAs) {
        if (m_dialogs == nullptr)
            return false;
        static const uint32_t kTitles[3] = {615, 619, 620};
        static const int kFolders[3] = {127, 206, 207};
        std::u16string title = Text(kTitles[side], u"Save As");
        // The dialog may change the path, the line ending and the encoding. Answer 4 leads on to
        // the dialog for a URL, starting from the values reached so far; after that an answer
        // other than 1 ends the save.
        int answer = m_dialogs->ShowSaveFileDialog(title, path, lineEnding, encoding, kFolders[side]);
        if (answer == 4)
            answer = m_dialogs->ShowSaveFileUrlDialog(title, path, lineEnding, encoding, kFolders[side]);
        if (answer != 1)
            return false;
    }
    bool ok = WriteSideToUrl(side, path, lineEnding, encoding);
    if (ok && saveAs)
        SetPanelPathBarContext(side, path, encoding ? encoding->codePage : 0);
    return ok;
}

bool CFileComparisonView::WriteSideToUrl(int side, const std::u16string& url, int lineEnding,
                                         std::shared_ptr<CharacterEncoding> encoding) {
    CFileComparisonDoc* document = GetFileDocument();
    if (document == nullptr)
        return false;
    wxBusyCursor busy;
    auto& commands = document->GetCommandManager();
    // A new encoding is an edit of its own, taken back when the save does not happen.
    bool encodingChanged = encoding && !SameEncoding(encoding, document->GetSideEncoding(side));
    // The encoding is read back after the change, since it may not have been taken. The flag must
    // be true just when there is a command to undo: otherwise taking back would remove the user's
    // last edit.
    if (encodingChanged) {
        document->ChangeEncoding(encoding, side);
        encodingChanged = SameEncoding(encoding, document->GetSideEncoding(side));
    }
    // Undoes the most recent command, so it has to run before anything else is executed on the
    // document. It does nothing when the encoding was left as it was.
    auto takeBack = [&] {
        if (encodingChanged && commands.CanUndo())
            commands.Undo();
    };
    bool written = false;
    // Writing can fail in two ways: an exception is shown to the user with the reason, while a
    // plain false returns without a message from here. Both take the encoding change back first.
    try {
        written = document->WriteSide(side, url, lineEnding, encoding);
    } catch (const base::FileException& error) {
        takeBack();
        // The message names the file being written and the system's reason.
        GetApplicationServices().ShowMessageBox(
            base::MessageFormatter(stringid::kFileWriteError).Arg(url).Arg(error.GetSystemMessage()).Str(),
            kIconWarning, stringid::kFileWriteError);
        RecalcLayout();
        return false;
    }
    if (!written) {
        takeBack();
        return false;
    }
    RecalcLayout();
    Refresh();
    return true;
}

bool CFileComparisonView::ReopenWithEncoding(int side, std::shared_ptr<CharacterEncoding> encoding) {
    CFileComparisonDoc* document = GetFileDocument();
    if (document == nullptr || !HasComparisonResult())
        return false;
    // Side -1 stands for the three sides together. One question covers the edited sides in
    // question, and an answer other than yes leaves text and encoding untouched.
    bool edited = false;
    for (int s = 0; s < 3; ++s)
        edited |= (side == -1 || side == s) && document->IsSideModified(s);
    if (edited) {
        std::u16string question = Text(stringid::kReloadDiscardsChangesQuestion,
                                       u"The file has changes that are not saved. Reading it again with "
                                       u"another encoding discards them. Continue?");
        if (GetApplicationServices().ShowMessageBox(question, kButtonsYesNo | kIconWarning, 0) != kAnswerYes)
            return false;
    }
    bool reopened = document->RecompareWithEncoding(side, encoding);
    for (int s = 0; s < 3; ++s)
        if (side == -1 || side == s)
            SetPanelPathBarContext(s, GetSideFullPath(s), encoding ? encoding->codePage : 0);
    return reopened;
}

void CFileComparisonView::OnFilesChangedOnDisk(int mask) {
    CFileComparisonDoc* document = GetFileDocument();
    if (document == nullptr || mask == 0)
        return;
    // Sides are bits, as in the mask that comes in: side 0 is 1, side 1 is 2 and side 2 is 4.
    // Edits on sides 0 and 2 give 5.
    int edited = 0;
    for (int side = 0; side < 3; ++side)
        edited |= document->IsSideModified(side) ? 1 << side : 0;
    const DiskChangePlan plan = PlanDiskChanges(mask, edited, document->ChecksForChangesOnDisk(),
                                                document->ReloadsChangesOnDiskAutomatically());
    // Starts with the sides that need no question; each confirmed question adds its bits. The
    // sides are then read again in one call, so agreeing to two questions does not compare twice.
    int reload = plan.reload;
    if (plan.askToDiscardEdits != 0) {
        // Automatic reloading never throws edits away unasked.
        std::u16string question = Text(stringid::kChangedOnDiskWithUnsavedChanges,
                                       u"A file changed on disk while it has changes that are not saved "
                                       u"here. Read it again and discard those changes?");
        if (GetApplicationServices().ShowMessageBox(question, kButtonsYesNo | kIconWarning, 0) == kAnswerYes)
            reload |= plan.askToDiscardEdits;
    }
    if (plan.askToReload != 0) {
        std::u16string locations[3];
        for (int side = 0; side < 3; ++side)
            locations[side] = GetSideFullPath(side);
        if (ConfirmReloadModifiedFiles(plan.askToReload, locations))
            reload |= plan.askToReload;
    }
    if (reload != 0) {
        wxBusyCursor busy;
        document->ReloadSides(static_cast<uint32_t>(reload));
    }
}

namespace {

// "Comparison finished", followed by the options that made lines compare equal or paired them, so that
// a user who sees fewer changes than expected learns why.
std::u16string ComparisonStatusText(const engine::DiffTextLines& result) {
    const uint32_t flags = result.optionFlags;
    const engine::DiffTextLinesOptions& options = *result.options;
    // Three of the notes below concern comparisons inside lines and are left out when these are
    // off, because the options then had no effect to explain.
    const bool inlineComparisons =
        (flags & (engine::TextOptionSimpleInlineChanges | engine::TextOptionDetailedInlineChanges)) != 0;
    std::vector<uint32_t> named;
    if ((flags & (engine::TextOptionIgnoreLeadingWhitespace | engine::TextOptionIgnoreAllWhitespace |
                  engine::TextOptionIgnoreTrailingWhitespace | engine::TextOptionCollapseWhitespace)) != 0)
        named.push_back(stringid::kStatusWhitespaceIgnored);
    if (!options.ignoreExpressions->empty() || !options.ignoreChangesExpression.empty())
        named.push_back(stringid::kStatusExpressionsIgnored);
    if (!options.columnRanges.empty())
        named.push_back(stringid::kStatusColumnsFiltered);
    if ((flags & engine::TextOptionTopDownInlineComparisons) != 0 && inlineComparisons)
        named.push_back(stringid::kStatusTopDownInlineComparisons);
    if ((flags & engine::TextOptionTopDownForSymmetricalBlocks) != 0 && inlineComparisons)
        named.push_back(stringid::kStatusTopDownSymmetricalBlocks);
    if (!options.pairingExpressions->empty() && (flags & engine::TextOptionTopDownInlineComparisons) == 0 &&
        inlineComparisons)
        named.push_back(stringid::kStatusLinesPairedByExpressions);
    if (named.empty())
        return base::MessageFormatter(stringid::kComparisonFinished).Str();
    // The separator goes before each name but the first, so two options give one separator and a
    // single option gives none.
    std::u16string list;
    for (uint32_t id : named) {
        if (!list.empty())
            list += base::MessageFormatter(stringid::kStatusOptionSeparator).Str();
        list += base::MessageFormatter(id).Str();
    }
    return base::MessageFormatter(stringid::kComparisonFinishedWithOptions).Arg(list).Str();
}

} // namespace

void CFileComparisonView::UpdateStatusText() {
    CFileComparisonDoc* document = GetFileDocument();
    // A read error takes precedence over the result's status, so that a comparison of incomplete
    // text is not announced as simply finished. Without either, the base class chooses the text.
    if (document == nullptr || document->GetReadErrorText().empty()) {
        if (engine::DiffTextLines* result = GetResult(); result != nullptr && result->options != nullptr)
            SetStatusText(ComparisonStatusText(*result));
        else
            CPanelComparisonView::UpdateStatusText();
        return;
    }
    // One line: the status bar shows no more.
    std::u16string text = document->GetReadErrorText();
    std::replace(text.begin(), text.end(), u'\n', u' ');
    SetStatusText(text);
}

void CFileComparisonView::OnActivateView(bool activate) {
    CPanelComparisonView::OnActivateView(activate);
    if (activate)
        CheckFilesOnDisk();
}

// Packs the two keys into one number: Shift is 1, Ctrl is 2, both together 3, none 0.
int CFileComparisonView::ReadMergeModifierState() {
    bool shift = wxGetKeyState(WXK_SHIFT), control = wxGetKeyState(WXK_CONTROL);
    return (shift ? 1 : 0) | (control ? 2 : 0);
}

// A panel is repainted only when it reports that the state is new to it, which keeps the repeated
// calls from polling cheap. Update draws at once, so the change of the buttons follows the key
// without delay.
void CFileComparisonView::SetMergeModifierState(int state) {
    for (int side = 0; side < GetPanelCount(); ++side)
        if (CFilePanel* panel = GetFilePanel(side); panel != nullptr && panel->SetMergeModifierState(state)) {
            panel->Refresh();
            panel->Update();
        }
}

// A key released while another window has the focus sends no key event here. So once a modifier is
// down a timer client polls until both are up. The flag keeps it from being registered twice, as a
// held key repeats its event.
void CFileComparisonView::OnModifierKeyDown() {
    int state = ReadMergeModifierState();
    SetMergeModifierState(state);
    if (state != 0 && !m_modifierPollRegistered) {
        m_modifierPoll.view = this;
        m_modifierPollRegistered = true;
        GetApplicationServices().AddTimerClient(&m_modifierPoll);
    }
}

// Returns true when polling is over. The flag is cleared together with that answer, so the next
// key press can register the client again and the destructor does not remove one that is gone.
bool CFileComparisonView::PollModifierKeys() {
    int state = ReadMergeModifierState();
    SetMergeModifierState(state);
    if (state != 0)
        return false;
    m_modifierPollRegistered = false;
    return true;
}

void CFileComparisonView::CheckFilesOnDisk() {
    // Asked after the activation is over: a question box takes the activation while it shows.
    if (m_diskCheckPending)
        return;
    m_diskCheckPending = true;
    CallAfter([this] {
        // Cleared before the check, so an activation during it can queue the next one. The
        // document is fetched here and not captured, as it may have changed since the call was
        // queued.
        m_diskCheckPending = false;
        if (CFileComparisonDoc* document = GetFileDocument(); document != nullptr && HasComparisonResult())
            document->RefreshSideAttributes();
    });
}

// Returns the number of conflicts still open after the merge, or -1 if nothing was merged: no
// document, no result, just two sides, or a base the user did not agree to edit. A caller can thus
// tell 0, a merge without conflicts left, from a merge that did not run.
int CFileComparisonView::MergeIntoBase(bool showMessage) {
    CFileComparisonDoc* document = GetFileDocument();
    engine::DiffTextLines* result = GetResult();
    if (document == nullptr || result == nullptr || !IsThreeWayComparison())
        return -1;
    wxBusyCursor busy;
    // A read-only base asks as any edit does; the answer holds for this window only.
    if (!GetFilePanel(1)->ConfirmEditable())
        return -1;
    size_t conflicts = 0;
    std::vector<ChangeRegion> regions;
    // Works out the regions from the current result; they are then moved into one command, so a
    // single undo takes the merge back. The count filled in here is not the one returned.
    MergeChangeRegions(*result, conflicts, regions, true);
    // A side's lines go in with their own endings: a line ending a side changed is one of its edits.
    auto command = std::make_unique<CCmdMergeIntoBase>(Text(stringid::kMergeIntoBase, u"Merge into base"),
                                                       false, std::move(regions), document);
    document->GetCommandManager().Execute(std::move(command));
    // The conflicts left are counted as the status bar and automation count them: from the merged lines.
    int left = static_cast<int>(document->CountUnresolvedConflicts());
    if (left > 0 && showMessage) {
        std::u16string text = left == 1 ? Text(stringid::kOneConflictRemains, u"One conflict remains.")
                                        : Text(stringid::kConflictsRemain, u"%1 conflicts remain.");
        size_t at = text.find(u"%1");
        // The number is put in only where the text has the placeholder, so the wording for one
        // conflict passes unchanged. Digits are plain ASCII and can be widened one by one: 12
        // gives "12 conflicts remain.".
        if (at != std::u16string::npos) {
            std::string digits = std::to_string(left);
            text.replace(at, 2, std::u16string(digits.begin(), digits.end()));
        }
        GetApplicationServices().ShowMessageBox(text, 0x40, stringid::kConflictsRemain);
    }
    return left;
}

void CFileComparisonView::ReplaceSideWithSide(int source, int target) {
    CFileComparisonDoc* document = GetFileDocument();
    if (document == nullptr || !HasComparisonResult() || !GetFilePanel(target)->ConfirmEditable())
        return;
    // Line endings are converted when the setting asks for it, unless Ctrl is held. A target
    // without lines has no endings of its own to convert to, so the source's are kept.
    bool convert = m_config.longs[longsetting::kConvertLineEndings] != 0 &&
                   wxGetKeyState(WXK_CONTROL) == false && GetLineCount(target) > 0;
    document->GetCommandManager().Execute(std::make_unique<CCmdReplaceFile>(
        Text(stringid::kReplaceFile, u"Replace file"), convert, source, target, document));
}

void CFileComparisonView::GoToLine() {
    CFilePanel* panel = GetActivePanel();
    if (m_dialogs == nullptr || panel == nullptr || !HasComparisonResult())
        return;
    panel->SetFocus();
    int64_t number = panel->GetCaretPosition().line + 1;
    if (!m_dialogs->ShowGoToLineDialog(number))
        return;
    int64_t count = GetLineCount(panel->GetSide());
    // The dialog counts from 1 and the lines from 0. In a side of 120 lines, 500 is cut to 120 and
    // becomes index 119; an empty side stays at 0 instead of going to -1.
    int64_t target = std::min(number, count);
    if (target > 0)
        --target;
    panel->ScrollLineToCentre(target);
    PanelPosition p{0, 0, target};
    panel->SetSelection(p, p, true, true);
}

void CFileComparisonView::Find(bool replace) {
    CFilePanel* panel = GetActivePanel();
    if (m_dialogs == nullptr || panel == nullptr || !panel->HasLines(panel->GetSide()))
        return;
    ITextViewDialogs::FindRequest request;
    request.text = panel->GetFindText();
    // A selection across several lines presets a search inside it; a selection within one line
    // does not. The user can still change this in the dialog.
    request.inSelection = panel->GetSelectionStart().line != panel->GetSelectionEnd().line;
    request.matchCase = m_config.longs[longsetting::kSearchMatchCase] != 0;
    request.wholeWord = m_config.longs[longsetting::kSearchWholeWord] != 0;
    if (!m_dialogs->ShowFindDialog(replace, request) || request.text.empty())
        return;
    // Stored before the search runs, so FindAgain can repeat it even if nothing was found this
    // time. A cancelled dialog or an empty text leaves the earlier search in place.
    m_config.strings[stringsetting::kSearchHistory] = request.text;
    m_config.longs[longsetting::kSearchMatchCase] = request.matchCase ? 1 : 0;
    m_config.longs[longsetting::kSearchWholeWord] = request.wholeWord ? 1 : 0;
    if (replace && request.replaceAll)
        panel->ReplaceAll(request.text, request.replacement, request.matchCase, request.wholeWord,
                          request.inSelection);
    else if (replace)
        panel->ReplaceAndFindNext(request.text, request.replacement, request.matchCase, request.wholeWord);
    else
        panel->FindForward(request.text, request.matchCase, request.wholeWord);
}

int64_t CFileComparisonView::GetContentHeight(int panel) const {
    return m_layout->GetTotalHeight(panel);
}

const std::vector<engine::ChangeRecord>& CFileComparisonView::GetChanges(int pair) const {
    // The method returns a reference, so the empty answer needs an object that outlives the call.
    static const std::vector<engine::ChangeRecord> kNone;
    engine::DiffTextLines* result = GetResult();
    return result == nullptr ? kNone : result->changes[static_cast<size_t>(pair)];
}

int64_t CFileComparisonView::GetChangeTop(int pair, int sideOfPair, size_t change) const {
    const engine::ChangeRecord& record = GetChanges(pair)[change];
    // Pair 0 covers sides 0 and 1, pair 1 sides 1 and 2, so side 1 of pair 1 is side 2 of the
    // view. The change index is not checked and must be below the size of GetChanges for the pair.
    const int side = pair + sideOfPair;
    const int64_t line = static_cast<int64_t>(record.start[sideOfPair]);
    // A side without lines in the block (inserted on the other side, or removed from this one) has it
    // where its previous line ends, above the padding that keeps the next lines level.
    const engine::LineState state = record.GetReportState();
    bool empty = (state == engine::DiffConstants::Inserted && sideOfPair == 0) ||
                 (state == engine::DiffConstants::Removed && sideOfPair == 1);
    return m_layout->GetTop(side, line) - (empty ? GetPaddingAbove(*m_layout, side, line) : 0);
}

int64_t CFileComparisonView::GetChangeBottom(int pair, int sideOfPair, size_t change) const {
    const engine::ChangeRecord& record = GetChanges(pair)[change];
    const int side = pair + sideOfPair;
    const int64_t end = static_cast<int64_t>(record.start[sideOfPair] + record.count[sideOfPair]);
    // Where the block's last line ends: the padding below a shorter block is not part of it.
    return m_layout->GetTop(side, end) - GetPaddingAbove(*m_layout, side, end);
}

int64_t CFileComparisonView::GetLineY(int panel, int64_t line) const {
    return GetFilePanel(panel)->GetLineTop(line);
}

// Reports each marked line as a range from the line to the one after it, in rising order. The
// callback runs while the chunks are being walked, so it must not add or remove lines.
void CFileComparisonView::ForEachBookmark(
    int panel, const std::function<void(int64_t, int64_t, uint32_t)>& callback) const {
    engine::DiffTextLines* result = GetResult();
    if (result == nullptr)
        return;
    // Chunk by chunk: most lines have no marks, and no line is looked up by index.
    const auto& lines = result->lines[static_cast<size_t>(panel)];
    for (const auto& entry : lines.entries) {
        const auto& chunk = *entry.chunk;
        for (uint64_t k = 0; k < chunk.Size(); ++k) {
            uint32_t type = chunk[k].GetBookmark().GetType();
            if (type != 0) {
                int64_t line = static_cast<int64_t>(entry.firstIndex + k);
                callback(line, line + 1, type);
            }
        }
    }
}

int64_t CFileComparisonView::GetScrollPosition(int panel) const {
    return GetFilePanel(panel)->GetScrollY();
}

int64_t CFileComparisonView::GetPageHeight(int panel) const {
    return GetFilePanel(panel)->GetClientSize().GetHeight();
}

int CFileComparisonView::GetPanelTop(int panel) const {
    return GetFilePanel(panel)->GetPosition().y - GetPanelBorder(panel)->GetFrameWidth();
}

int64_t CFileComparisonView::GetLineAtY(int panel, int64_t y) const {
    return y < 0 ? 0 : m_layout->LineAtY(panel, y);
}

void CFileComparisonView::ScrollPanelLine(int panel, bool down) {
    CFilePanel* p = GetFilePanel(panel);
    int step = p->GetLineHeight();
    p->ScrollTo(p->GetScrollX(), p->GetScrollY() + (down ? step : -step), CScrollingPanel::kRepaintNow);
}

// Zero for a missing result or a side outside 0 to 2, so callers can loop over three sides without
// testing them first.
int64_t CFileComparisonView::GetSideLineCount(int side) const {
    engine::DiffTextLines* result = GetResult();
    return result == nullptr || side < 0 || side > 2
               ? 0
               : static_cast<int64_t>(result->lines[static_cast<size_t>(side)].Size());
}

// A side without a panel returns the line as it came, so the caller gets a usable number instead
// of an error value.
int64_t CFileComparisonView::GetCorrespondingLine(int side, int64_t line, int pair) const {
    CFilePanel* panel = side >= 0 && side < GetPanelCount() ? GetFilePanel(side) : nullptr;
    return panel == nullptr ? line : panel->GetCorrespondingLine(line, pair);
}

int64_t CFileComparisonView::GetLineCount(int panel) const {
    return GetSideLineCount(panel);
}

} // namespace ondrix::konfa
