// The printing pages: header and footer templates of printed file and folder comparisons.
#include "ui/preferences/PrintingPages.h"

#include "foundation/StringIds.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"

#include <wx/artprov.h>
#include <wx/checkbox.h>
#include <wx/fontdlg.h>
#include <wx/menu.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

namespace ondrix::konfa {

namespace {

namespace L = longsetting;
namespace S = stringsetting;

constexpr int kShowHeaderCheck = 2162;
constexpr int kShowFooterCheck = 2152;
constexpr int kFormatToolBar = 164;
// OnCommand receives these ids and the tag ids through the same events and tries the tags first,
// so the two sets must not overlap: the tags use 33000 to 33009 and 33292 to 33294.
constexpr int kAlignCentre = 33038;
constexpr int kAlignLeft = 33039;
constexpr int kAlignRight = 33040;
constexpr int kBold = 33041;
constexpr int kFont = 33042;
constexpr int kInsertTag = 33043;
constexpr int kItalic = 33044;
constexpr int kUnderline = 33045;

struct TagCommand {
    // Serves both as the menu item's id and as the key by which PrintTagText finds the text again.
    int command;
    uint32_t label;
    const char16_t* text;
};

// The menu lists the tags in this order. The text goes into the field literally, and the third
// side's tags bring their <IF3> pair along as one string.
const TagCommand kTags[] = {
    {33000, stringid::kPrintTagSummary, u"<S/>"},
    {33001, stringid::kPrintTagTime, u"<TIME/>"},
    {33002, stringid::kPrintTagFirstName, u"<F1/>"},
    {33003, stringid::kPrintTagFirstPath, u"<PF1/>"},
    {33004, stringid::kPrintTagPageCount, u"<NUMPAGES/>"},
    {33005, stringid::kPrintTagPage, u"<PAGE/>"},
    {33006, stringid::kPrintTagSecondName, u"<F2/>"},
    {33007, stringid::kPrintTagSecondPath, u"<PF2/>"},
    {33008, stringid::kPrintTagThirdName, u"<IF3><F3/></IF3>"},
    {33009, stringid::kPrintTagThirdPath, u"<IF3><PF3/></IF3>"},
    {33292, stringid::kPrintTagFirstTitle, u"<B1/>"},
    {33293, stringid::kPrintTagSecondTitle, u"<B2/>"},
    {33294, stringid::kPrintTagThirdTitle, u"<IF3><B3/></IF3>"},
};

// Left, and any value outside the enumeration, ends at the return after the switch.
wxTextAttrAlignment ToWxAlignment(RichTextAlignment alignment) {
    switch (alignment) {
    case RichTextAlignment::Centre:
        return wxTEXT_ALIGNMENT_CENTRE;
    case RichTextAlignment::Right:
        return wxTEXT_ALIGNMENT_RIGHT;
    case RichTextAlignment::Left:
        break;
    }
    return wxTEXT_ALIGNMENT_LEFT;
}

// The names are desktop icon names that the current theme may lack. The fallback image keeps such
// a button visible and gives AddTool a valid bitmap.
wxBitmap ToolImage(const char* name) {
    wxBitmap bitmap = wxArtProvider::GetBitmap(name, wxART_TOOLBAR, wxSize(16, 16));
    if (!bitmap.IsOk())
        bitmap = wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_TOOLBAR, wxSize(16, 16));
    return bitmap;
}

} // namespace

// An empty result means that the command is not a tag, which OnCommand relies on to tell the two
// kinds apart: 33005 gives "<PAGE/>", 33041 gives nothing.
std::u16string PrintTagText(int command) {
    for (const TagCommand& tag : kTags)
        if (tag.command == command)
            return tag.text;
    return {};
}

// The counterpart of FillRichTextControl. It walks the buffer's paragraphs and their text objects
// and resolves inherited styles, so that each run carries its own formatting.
RichTextDocument ReadRichTextControl(wxRichTextCtrl& control) {
    RichTextDocument document;
    wxRichTextBuffer& buffer = control.GetBuffer();
    for (wxRichTextObjectList::compatibility_iterator node = buffer.GetChildren().GetFirst(); node;
         node = node->GetNext()) {
        auto* paragraph = wxDynamicCast(node->GetData(), wxRichTextParagraph);
        // A rich text buffer can also hold objects that are not paragraphs; they have no place in
        // the document and are left out.
        if (paragraph == nullptr)
            continue;
        RichTextParagraph out;
        wxRichTextAttr paragraphStyle = paragraph->GetCombinedAttributes();
        // Only centre and right are carried over; anything else, justified text included, keeps
        // the document's default alignment.
        switch (paragraphStyle.GetAlignment()) {
        case wxTEXT_ALIGNMENT_CENTRE:
            out.alignment = RichTextAlignment::Centre;
            break;
        case wxTEXT_ALIGNMENT_RIGHT:
            out.alignment = RichTextAlignment::Right;
            break;
        default:
            break;
        }
        for (wxRichTextObjectList::compatibility_iterator child = paragraph->GetChildren().GetFirst(); child;
             child = child->GetNext()) {
            auto* text = wxDynamicCast(child->GetData(), wxRichTextPlainText);
            // Images and other objects that are not plain text are skipped, as are the empty text
            // objects the control may keep in a blank paragraph.
            if (text == nullptr || text->GetText().empty())
                continue;
            // A text object stores only what differs from its surroundings, so its attributes are
            // combined with those of the paragraph before they are read.
            wxRichTextAttr style = paragraph->GetCombinedAttributes(text->GetAttributes());
            RichTextRun run;
            run.text = FromWx(text->GetText());
            // A line break within a paragraph is a special character in the control. As a newline
            // in the run it stays distinct from a new paragraph, and FillRichTextControl turns it
            // back into a break.
            for (char16_t& c : run.text)
                if (c == wxRichTextLineBreakChar)
                    c = u'\n';
            // Weights heavier than bold count as bold, since a run knows only bold or not.
            run.bold = style.HasFontWeight() && style.GetFontWeight() >= wxFONTWEIGHT_BOLD;
            run.italic = style.HasFontItalic() && style.GetFontStyle() == wxFONTSTYLE_ITALIC;
            run.underline = style.HasFontUnderlined() && style.GetFontUnderlined();
            if (style.HasFontFaceName())
                run.face = FromWx(style.GetFontFaceName());
            // Runs measure in half-points, so 10 points become 20. Without a size in the style the
            // run keeps its default.
            if (style.HasFontPointSize())
                run.halfPoints = style.GetFontSize() * 2;
            if (style.HasTextColour()) {
                wxColour colour = style.GetTextColour();
                // Red goes into the lowest byte: red 255, green 128 and blue 0 give 0x0080FF.
                // FillRichTextControl unpacks in the same order.
                run.colour =
                    static_cast<Colour>(colour.Red() | (colour.Green() << 8) | (colour.Blue() << 16));
            }
            // The control may split evenly styled text into several objects. Joining them keeps
            // that split out of the written RTF, which SaveControls compares as a string.
            if (!out.runs.empty() && out.runs.back().SameStyle(run))
                out.runs.back().text += run.text;
            else
                out.runs.push_back(std::move(run));
        }
        // A paragraph without runs is kept too, so blank lines survive.
        document.paragraphs.push_back(std::move(out));
    }
    return document;
}

void FillRichTextControl(wxRichTextCtrl& control, const RichTextDocument& document) {
    control.Clear();
    control.SetInsertionPoint(0);
    for (size_t p = 0; p < document.paragraphs.size(); ++p) {
        const RichTextParagraph& paragraph = document.paragraphs[p];
        // A cleared control already has one paragraph, so three paragraphs need two new lines. The
        // new line comes before BeginAlignment, so that the alignment applies to the paragraph
        // about to be filled.
        if (p > 0)
            control.Newline();
        control.BeginAlignment(ToWxAlignment(paragraph.alignment));
        for (const RichTextRun& run : paragraph.runs) {
            wxRichTextAttr style;
            style.SetFontWeight(run.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
            style.SetFontStyle(run.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
            style.SetFontUnderlined(run.underline);
            // The division drops an odd half-point: 20 and 21 both give 10 points. A size of 0 or
            // 1 is raised to 1.
            style.SetFontSize(std::max(1, run.halfPoints / 2));
            if (!run.face.empty())
                style.SetFontFaceName(ToWx(run.face));
            style.SetTextColour(
                wxColour(run.colour & 0xFF, (run.colour >> 8) & 0xFF, (run.colour >> 16) & 0xFF));
            control.BeginStyle(style);
            size_t start = 0;
            // For "a\nb" this writes "a", a line break and "b". For "a\n" the start reaches 2,
            // equal to the length, where substr still gives an empty piece and the loop ends;
            // hence <= and not <.
            while (start <= run.text.size()) {
                size_t end = run.text.find(u'\n', start);
                std::u16string piece =
                    run.text.substr(start, end == std::u16string::npos ? end : end - start);
                if (!piece.empty())
                    control.WriteText(ToWx(piece));
                if (end == std::u16string::npos)
                    break;
                control.LineBreak();
                start = end + 1;
            }
            control.EndStyle();
        }
        control.EndAlignment();
    }
    // Filling is not an edit by the user: the modified mark goes, and the undo list with it, so
    // that Undo cannot take the field back to its empty state.
    control.DiscardEdits();
    control.GetCommandProcessor()->ClearCommands();
}

// Template 67 and category 10 are common to both printing pages; the title, the help id and the
// four setting ids tell them apart. The ids are kept because loading and saving look the values up
// by them.
CComparisons_Printing::CComparisons_Printing(PreferencesContext& context, uint32_t titleId, uint32_t helpId,
                                             int showHeader, int showFooter, int headerText, int footerText)
    : CPreferencePage(context, 67, titleId, helpId, 10), m_showHeaderSetting(showHeader),
      m_showFooterSetting(showFooter), m_headerSetting(headerText), m_footerSetting(footerText) {}

void CComparisons_Printing::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    m_toolbar = new wxToolBar(this, kFormatToolBar, wxDefaultPosition, wxDefaultSize,
                              wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER);
    m_toolbar->SetToolBitmapSize(wxSize(16, 16));
    // The buttons left to right: alignment, then the font and the character effects, then the tags.
    const struct {
        int command;
        uint32_t tip;
        const char* image;
        // The alignment buttons are check items and not a radio group, so that all three can be up
        // when the selection matches none of them.
        wxItemKind kind;
    } tools[] = {
        {kAlignLeft, stringid::kPrintFormatAlignLeft, "format-justify-left", wxITEM_CHECK},
        {kAlignCentre, stringid::kPrintFormatCentre, "format-justify-center", wxITEM_CHECK},
        {kAlignRight, stringid::kPrintFormatAlignRight, "format-justify-right", wxITEM_CHECK},
        {0, 0, nullptr, wxITEM_SEPARATOR},
        {kFont, stringid::kPrintFormatFont, "preferences-desktop-font", wxITEM_NORMAL},
        {kUnderline, stringid::kPrintFormatUnderline, "format-text-underline", wxITEM_CHECK},
        {kItalic, stringid::kPrintFormatItalic, "format-text-italic", wxITEM_CHECK},
        {kBold, stringid::kPrintFormatBold, "format-text-bold", wxITEM_CHECK},
        {0, 0, nullptr, wxITEM_SEPARATOR},
        {kInsertTag, stringid::kPrintFormatInsertTag, "insert-text", wxITEM_DROPDOWN},
    };
    for (const auto& tool : tools) {
        // Separator rows have a null image name, so they must be sorted out before ToolImage is
        // called.
        if (tool.kind == wxITEM_SEPARATOR)
            m_toolbar->AddSeparator();
        else
            m_toolbar->AddTool(tool.command, wxString(), ToolImage(tool.image), MessageText(tool.tip),
                               tool.kind);
    }
    // The toolbar lays out its tools only here, so this must follow the last AddTool.
    m_toolbar->Realize();
    sizer->Add(m_toolbar, 0, wxBOTTOM, ScaleSize(6));

    // Builds a check box with its rich text field and connects the field's events. Both fields
    // share m_inUse, m_filling and m_fieldsChanged, so an edit in either one marks the page.
    auto addField = [this, sizer](int checkId, int fieldId) {
        AddCheck(sizer, checkId);
        auto* field = new wxRichTextCtrl(this, fieldId, wxString(), wxDefaultPosition,
                                         wxSize(ScaleSize(420), ScaleSize(110)),
                                         wxRE_MULTILINE | wxBORDER_THEME | wxWANTS_CHARS);
        sizer->Add(field, 1, wxEXPAND | wxBOTTOM, ScaleSize(8));
        // Skipping the event lets the control do its own focus work, such as showing the caret.
        field->Bind(wxEVT_SET_FOCUS, [this, field](wxFocusEvent& event) {
            event.Skip();
            m_inUse = field;
            EnableFormatButtons(true);
            UpdateFormatButtons();
        });
        // Filling a field is no change (the control reports it a moment later).
        field->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
            if (m_filling)
                return;
            event.Skip();
            m_fieldsChanged = true;
            SetModified(true);
        });
        field->Bind(wxEVT_RICHTEXT_CONTENT_INSERTED, [this](wxRichTextEvent& event) {
            if (m_filling)
                return;
            event.Skip();
            m_fieldsChanged = true;
            SetModified(true);
        });
        field->Bind(wxEVT_RICHTEXT_SELECTION_CHANGED, [this](wxRichTextEvent& event) {
            event.Skip();
            UpdateFormatButtons();
        });
        return field;
    };
    m_header = addField(kShowHeaderCheck, kHeaderField);
    m_footer = addField(kShowFooterCheck, kFooterField);
    auto* note = new wxStaticText(this, wxID_ANY, Label(1));
    note->Wrap(ScaleSize(440));
    sizer->Add(note, 0);

    // The toolbar serves the field in use while the focus is in a field or on the toolbar.
    Bind(wxEVT_CHILD_FOCUS, [this](wxChildFocusEvent& event) {
        event.Skip();
        OnFocusChanged(wxWindow::FindFocus());
    });
    m_toolbar->Bind(wxEVT_TOOL, [this](wxCommandEvent& event) { OnCommand(event.GetId()); });
    // This is the arrow part of the button. A click on the button itself arrives as an ordinary
    // tool event, and OnCommand opens the same menu for it.
    m_toolbar->Bind(
        wxEVT_TOOL_DROPDOWN, [this](wxCommandEvent&) { OnInsertTagMenu(); }, kInsertTag);
    // wxEVT_TOOL is the same event type as wxEVT_MENU. The toolbar's handler does not skip the
    // event, so a click handled there does not reach this one and run the command twice.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { OnCommand(event.GetId()); });
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        event.Skip();
        OnShowHeaderFooter();
    });
}

// Focus on the toolbar or one of its children changes nothing, so a click on a button still acts
// on the field that was in use. Focus anywhere else disables the buttons but leaves m_inUse set,
// which is why commands also check the enabled state.
void CComparisons_Printing::OnFocusChanged(wxWindow* focus) {
    if (focus == nullptr)
        return;
    if (focus == m_header || focus == m_footer) {
        m_inUse = static_cast<wxRichTextCtrl*>(focus);
        EnableFormatButtons(true);
    } else if (focus != m_toolbar && focus->GetParent() != m_toolbar) {
        EnableFormatButtons(false);
    }
}

void CComparisons_Printing::LoadControls() {
    SetCheck(kShowHeaderCheck, Values().Long(m_showHeaderSetting));
    SetCheck(kShowFooterCheck, Values().Long(m_showFooterSetting));
    // Kept as loaded, so that SaveControls can tell a real change from a mere difference in RTF
    // spelling.
    m_loadedHeader = Values().String(m_headerSetting);
    m_loadedFooter = Values().String(m_footerSetting);
    // Set before the filling, because the fields' handlers ignore text events while it holds;
    // otherwise opening the page would mark it as changed.
    m_filling = true;
    FillRichTextControl(*m_header, ReadRtf(m_loadedHeader));
    FillRichTextControl(*m_footer, ReadRtf(m_loadedFooter));
    // After the control's own reports of the filling, which are queued before this.
    CallAfter([this] { m_filling = false; });
    m_fieldsChanged = false;
    // No field has been chosen yet; the buttons come alive when one takes the focus.
    EnableFormatButtons(false);
    OnShowHeaderFooter();
}

// Writes to the dialog's values, not to the live settings. There is nothing to validate here, so
// it does not refuse.
bool CComparisons_Printing::SaveControls() {
    Values().Long(m_showHeaderSetting) = GetCheck(kShowHeaderCheck);
    Values().Long(m_showFooterSetting) = GetCheck(kShowFooterCheck);
    // An untouched field keeps the stored text as it is, not as this reader and writer would spell it.
    if (m_fieldsChanged) {
        // One flag covers both fields, so each is compared on its own. The loaded text passes
        // through the same reader and writer first, so differences in spelling alone do not count
        // as a change.
        auto store = [](std::u16string& value, const std::u16string& loaded, wxRichTextCtrl& field) {
            std::u16string text = WriteRtf(ReadRichTextControl(field));
            if (text != WriteRtf(ReadRtf(loaded)))
                value = text;
        };
        store(Values().String(m_headerSetting), m_loadedHeader, *m_header);
        store(Values().String(m_footerSetting), m_loadedFooter, *m_footer);
    }
    return true;
}

// The enabled state is more than appearance: InsertTag and OnCommand read that of the tag button
// to decide whether a field may be changed. Buttons already in the wanted state are left alone.
void CComparisons_Printing::EnableFormatButtons(bool enable) {
    for (int id : {kAlignLeft, kAlignCentre, kAlignRight, kFont, kUnderline, kItalic, kBold, kInsertTag})
        if (m_toolbar->GetToolEnabled(id) != enable)
            m_toolbar->EnableTool(id, enable);
}

// Follows the selection of the field in use. ToggleTool sends no event, so setting the buttons
// here does not run OnCommand.
void CComparisons_Printing::UpdateFormatButtons() {
    if (m_inUse == nullptr)
        return;
    m_toolbar->ToggleTool(kBold, m_inUse->IsSelectionBold());
    m_toolbar->ToggleTool(kItalic, m_inUse->IsSelectionItalics());
    m_toolbar->ToggleTool(kUnderline, m_inUse->IsSelectionUnderlined());
    m_toolbar->ToggleTool(kAlignLeft, m_inUse->IsSelectionAligned(wxTEXT_ALIGNMENT_LEFT));
    m_toolbar->ToggleTool(kAlignCentre, m_inUse->IsSelectionAligned(wxTEXT_ALIGNMENT_CENTRE));
    m_toolbar->ToggleTool(kAlignRight, m_inUse->IsSelectionAligned(wxTEXT_ALIGNMENT_RIGHT));
}

void CComparisons_Printing::OnShowHeaderFooter() {
    // A field switched off keeps its text, which is still stored.
    m_header->Enable(GetCheck(kShowHeaderCheck) != 0);
    m_footer->Enable(GetCheck(kShowFooterCheck) != 0);
}

void CComparisons_Printing::InsertTag(const std::u16string& text) {
    if (m_inUse == nullptr || !m_toolbar->GetToolEnabled(kInsertTag))
        return;
    // Groups the deletion and the insertion, so that one Undo brings back the replaced selection.
    m_inUse->BeginBatchUndo(MessageText(stringid::kPrintFormatInsertTag));
    if (m_inUse->HasSelection())
        m_inUse->DeleteSelection();
    m_inUse->WriteText(ToWx(text));
    m_inUse->EndBatchUndo();
    m_fieldsChanged = true;
    SetModified(true);
    // The command may have come from the toolbar, so the focus returns to the field and typing
    // continues after the tag.
    m_inUse->SetFocus();
}

// Any command other than bold and italic means underline; OnCommand passes just these three.
// Without a selection the control applies the effect to the text typed next.
void CComparisons_Printing::ToggleCharacterEffect(int command) {
    if (m_inUse == nullptr)
        return;
    switch (command) {
    case kBold:
        m_inUse->ApplyBoldToSelection();
        break;
    case kItalic:
        m_inUse->ApplyItalicToSelection();
        break;
    default:
        m_inUse->ApplyUnderlineToSelection();
        break;
    }
}

// Toolbar clicks and menu choices both end here. A field must have been used and the buttons must
// be enabled, since m_inUse stays set after the focus has moved elsewhere.
void CComparisons_Printing::OnCommand(int command) {
    if (m_inUse == nullptr || !m_toolbar->GetToolEnabled(kInsertTag))
        return;
    std::u16string tag = PrintTagText(command);
    if (!tag.empty()) {
        InsertTag(tag);
        return;
    }
    switch (command) {
    case kAlignLeft:
        m_inUse->ApplyAlignmentToSelection(wxTEXT_ALIGNMENT_LEFT);
        break;
    case kAlignCentre:
        m_inUse->ApplyAlignmentToSelection(wxTEXT_ALIGNMENT_CENTRE);
        break;
    case kAlignRight:
        m_inUse->ApplyAlignmentToSelection(wxTEXT_ALIGNMENT_RIGHT);
        break;
    case kBold:
    case kItalic:
    case kUnderline:
        ToggleCharacterEffect(command);
        break;
    // Returns without marking a change: the user may still cancel the font dialog, and OnFont sets
    // the mark itself on OK.
    case kFont:
        OnFont();
        return;
    // Opening the menu changes nothing yet; the chosen tag comes back as a command of its own.
    case kInsertTag:
        OnInsertTagMenu();
        return;
    default:
        return;
    }
    m_fieldsChanged = true;
    SetModified(true);
    // Brings the other buttons into line too: centring a left-aligned paragraph must release the
    // left button.
    UpdateFormatButtons();
    m_inUse->SetFocus();
}

// Uses m_inUse without a check, so it must be called through OnCommand, which has tested it.
void CComparisons_Printing::OnFont() {
    wxRichTextAttr style;
    m_inUse->GetStyle(m_inUse->GetInsertionPoint(), style);
    wxFontData data;
    // Without font information at the caret, the dialog starts from its own default.
    if (style.HasFont())
        data.SetInitialFont(style.GetFont());
    data.SetColour(style.GetTextColour());
    data.EnableEffects(true);
    wxFontDialog dialog(this, data);
    dialog.SetTitle(MessageText(stringid::kPrintFormatFont));
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxRichTextAttr chosen;
    // Sets the whole font, so a selection of mixed faces and sizes becomes uniform.
    chosen.SetFont(dialog.GetFontData().GetChosenFont());
    chosen.SetTextColour(dialog.GetFontData().GetColour());
    // Without a selection there is nothing to restyle, so the choice becomes the style of the text
    // typed next.
    if (m_inUse->HasSelection())
        m_inUse->SetStyle(m_inUse->GetSelectionRange(), chosen);
    else
        m_inUse->SetDefaultStyle(chosen);
    m_fieldsChanged = true;
    SetModified(true);
}

void CComparisons_Printing::OnInsertTagMenu() {
    if (m_inUse == nullptr)
        return;
    // The menu can live on the stack because PopupMenu returns only after it has closed.
    wxMenu menu;
    for (const TagCommand& tag : kTags)
        menu.Append(tag.command, MessageText(tag.label));
    // Shown from the toolbar, so that the choice reaches the toolbar's handler and goes through
    // OnCommand to InsertTag.
    m_toolbar->PopupMenu(&menu);
}

// The base class does all the work; the separate setting ids let printed file comparisons keep a
// header and footer independent of those for folders.
CFileComparisons_Printing::CFileComparisons_Printing(PreferencesContext& context)
    : CComparisons_Printing(context, 446, 0x20044, L::kShowFilePrintHeader, L::kShowFilePrintFooter,
                            S::kFileComparisonHeaderRTF, S::kFileComparisonFooterRTF) {}

CFolderComparisons_Printing::CFolderComparisons_Printing(PreferencesContext& context)
    : CComparisons_Printing(context, 447, 0x20045, L::kShowFolderPrintHeader, L::kShowFolderPrintFooter,
                            S::kFolderComparisonHeaderRTF, S::kFolderComparisonFooterRTF) {}

} // namespace ondrix::konfa
