// Asked before a modified comparison closes.
#include "ui/mainframe/SaveChanges.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "settings/ApplicationSettings.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/ListRows.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace ondrix::konfa {

namespace {

// The line under the merged-file question that names the merged file.
constexpr int kTargetLabelId = 2205;

// The character after the first '&' of a label, upper-case; 0 without one.
int AccessKey(const wxString& label) {
    // The label "&No" gives 78, the code of 'N'. An '&' that ends the label has no character after
    // it and counts as none.
    size_t amp = label.find('&');
    if (amp == wxString::npos || amp + 1 >= label.length())
        return 0;
    return static_cast<int>(wxToupper(label[amp + 1]));
}
} // namespace

CSaveChanges::CSaveChanges(int templateId, uint32_t helpTopicId) : CLayoutManagerT(nullptr, templateId) {
    SetHelpTopicId(helpTopicId);
    auto* content = new wxBoxSizer(wxVERTICAL);
    // Kept so that a derived dialog can insert its own line between the question and the list.
    m_content = content;
    content->Add(new wxStaticText(this, wxID_ANY, DialogText(templateId, 1)), 0, wxBOTTOM, Gap());
    m_list = new wxListCtrl(this, 2204, wxDefaultPosition, wxSize(ScaleSize(420), ScaleSize(120)),
                            wxLC_REPORT | wxLC_SINGLE_SEL);
    m_list->EnableCheckBoxes();
    content->Add(m_list, 1, wxEXPAND | wxBOTTOM, Margin());
    auto* cancel = MakeButton(IDCANCEL, MessageText(stringid::kCancel));
    auto* no = MakeButton(IDNO, DialogText(templateId, IDNO));
    auto* yes = MakeButton(IDYES, DialogText(templateId, IDYES));
    content->Add(MakeButtonRow({cancel, no, yes}, MakeButton(kHelpButtonId, MessageText(stringid::kHelp))), 0,
                 wxEXPAND);
    yes->SetDefault();
    SetDialogSizer(content);
    // The handlers go through the virtual OnYes and OnNo, so an override in a derived dialog is
    // reached without binding again.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnYes(); }, IDYES);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnNo(); }, IDNO);
    // The one column fills the list as the dialog grows.
    m_list->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // A size event can arrive before OnInitDialog has added the column.
        if (m_list->GetColumnCount() > 0)
            m_list->SetColumnWidth(0, m_list->GetClientSize().x);
        // Skip leaves the event to the list's own size handling as well.
        event.Skip();
    });
}

CSaveChanges::~CSaveChanges() = default;

bool CSaveChanges::OnInitDialog() {
    CLayoutManagerT::OnInitDialog();
    // The size at this point, before a stored one is applied, becomes the smallest the user can
    // drag the dialog to.
    SetMinTrackSize(GetSize());

    std::shared_ptr<CKonfaConfig> settings = GetApplicationSettings();
    // One setting packs both measures, height in the upper 16 bits and width in the lower, without
    // the display scale. For example 0x012C0190 is height 300 and width 400, which at a scale of
    // 1.5 makes a window of 600 by 450. Zero or negative halves leave the dialog at its own size.
    int32_t stored = settings ? settings->longs[longsetting::kSaveChangesWindowSize] : 0;
    auto height = static_cast<int16_t>(static_cast<uint32_t>(stored) >> 16);
    auto width = static_cast<int16_t>(static_cast<uint32_t>(stored) & 0xFFFF);
    if (width > 0 && height > 0) {
        double scale = GetDisplayScale();
        wxSize size(static_cast<int>(width * scale), static_cast<int>(height * scale));
        int display = wxDisplay::GetFromWindow(this);
        wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
        // Centres the window in the display's client area: with an area starting at 0 and 1920
        // wide, a width of 600 gives x = 660.
        SetSize(
            wxRect(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2, size.x, size.y));
    }

    // ClearAll removes the columns along with the rows. Row i must stay entry i from here on,
    // because OnYes reads the check boxes back by position.
    m_list->ClearAll();
    m_list->AppendColumn(MessageText(GetColumnHeadingId()), wxLIST_FORMAT_LEFT, m_list->GetClientSize().x);
    for (size_t i = 0; i < entries.size(); ++i) {
        wxString text = ToWx(entries[i].displayName);
        if (text.empty()) {
            // A file without a location is named by its place, counted from 1: the second entry
            // gets the word for a file followed by 2.
            ondrix::base::MessageFormatter name(u"%1 %2");
            name.Arg(FromWx(MessageText(stringid::kFile))).Arg(static_cast<int32_t>(i + 1));
            text = ToWx(name.Str());
        }
        long row = ListAppendItem(m_list, text);
        ListSetItemCheck(m_list, row, entries[i].save);
    }
    FindWindow(IDYES)->SetFocus();
    return true;
}

// The inverse of the unpacking in OnInitDialog: the size is divided by the scale, cut to whole
// numbers and packed. A width of 600 at a scale of 1.5 is stored as 400.
void CSaveChanges::SaveWindowSize() {
    std::shared_ptr<CKonfaConfig> settings = GetApplicationSettings();
    if (!settings)
        return;
    double scale = GetDisplayScale();
    wxSize size = GetSize();
    // The mask keeps the width from spilling into the bits of the height.
    auto width = static_cast<uint32_t>(static_cast<int>(size.x / scale)) & 0xFFFF;
    auto height = static_cast<uint32_t>(static_cast<int>(size.y / scale));
    settings->SetLong(longsetting::kSaveChangesWindowSize, static_cast<int32_t>((height << 16) | width));
}

// Only Yes copies the check boxes into the entries; after No or Cancel the flags are still those
// the dialog started with.
void CSaveChanges::OnYes() {
    for (long row = 0; row < m_list->GetItemCount() && static_cast<size_t>(row) < entries.size(); ++row)
        entries[static_cast<size_t>(row)].save = m_list->IsItemChecked(row);
    SaveWindowSize();
    EndModal(IDYES);
}

void CSaveChanges::OnNo() {
    SaveWindowSize();
    EndModal(IDNO);
}

void CSaveChanges::OnCancel() {
    SaveWindowSize();
    CLayoutManagerT::OnCancel();
}

bool CSaveChanges::PreTranslateMessage(wxKeyEvent& event) {
    int modifiers = event.GetModifiers();
    // With Ctrl or Shift held the key is no access key and goes on to the base class.
    if (modifiers == wxMOD_NONE || modifiers == wxMOD_ALT) {
        int key = event.GetKeyCode();
        for (int id : {IDYES, IDNO}) {
            wxWindow* button = FindWindow(id);
            // A label without an access key gives 0, so a key code of 0 must not count as a match.
            if (button != nullptr && key != 0 && key == AccessKey(button->GetLabel())) {
                // The made-up click starts at the button and travels up to the dialog like a real
                // one, so it ends in the handlers bound in the constructor.
                wxCommandEvent click(wxEVT_BUTTON, id);
                click.SetEventObject(button);
                button->GetEventHandler()->ProcessEvent(click);
                return true;
            }
        }
    }
    return CLayoutManagerT::PreTranslateMessage(event);
}

CSaveMergedFile::CSaveMergedFile() : CSaveChanges(96, 0x20060) {
    m_target = new wxStaticText(this, kTargetLabelId, wxString(), wxDefaultPosition, wxDefaultSize,
                                wxST_ELLIPSIZE_MIDDLE);
    // Position 1 lies between the question at 0 and the list.
    GetContentSizer()->Insert(1, m_target, 0, wxBOTTOM, Gap());
    GetList()->Bind(wxEVT_LIST_ITEM_CHECKED,
                    [this](wxListEvent& event) { OnItemChanged(event.GetIndex(), true); });
}

bool CSaveMergedFile::OnInitDialog() {
    // At most one file starts checked: the middle one wins, then the last.
    if (entries.size() == 3) {
        // With all three flags set only the middle one stays; with the first and third set, the
        // third.
        if (entries[1].save)
            entries[0].save = entries[2].save = false;
        else if (entries[2].save)
            entries[0].save = false;
    } else if (entries.size() == 2 && entries[1].save) {
        entries[0].save = false;
    }
    // Where the merge goes is said before the user answers: the rows name the compared files only.
    m_target->SetLabel(
        ToWx(ondrix::base::MessageFormatter(FromWx(DialogText(96, kTargetLabelId))).Arg(target).Str()));
    // Hidden when there is no name, so that Fit below leaves no room for it.
    m_target->Show(!target.empty());
    // The dialog widens to show the whole name, up to most of the screen; a longer one loses its middle.
    Fit();
    int display = wxDisplay::GetFromWindow(this);
    wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    // The limit is nine tenths of the client area: 1728 on one 1920 wide.
    if (GetSize().x > area.width * 9 / 10)
        SetSize(area.width * 9 / 10, GetSize().y);
    CentreOnParent();
    // The base class comes last, since it takes the size reached here as the minimum and fills the
    // list from the flags settled above.
    return CSaveChanges::OnInitDialog();
}

void CSaveMergedFile::OnItemChanged(long row, bool checked) {
    if (!checked)
        return;
    // Unchecking sends a different event, one this class does not bind, so the loop does not call
    // itself again. Unchecking the only checked row is allowed and leaves none.
    for (long other = 0; other < GetList()->GetItemCount(); ++other)
        if (other != row && GetList()->IsItemChecked(other))
            GetList()->CheckItem(other, false);
}

} // namespace ondrix::konfa
