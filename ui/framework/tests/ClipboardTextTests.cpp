// Text on the clipboard and in drag data.
#include "foundation/Conversions.h"
#include "ui/framework/ClipboardText.h"
#include "ui/framework/LayoutManager.h"
#include "ui/framework/ListSelection.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

namespace ondrix::konfa {
namespace {

// Checks three helpers: text passed through data objects and the clipboard, a set of selected rows
// with changes pending on top, and a layout manager that places a dialog's controls. The text
// tests go from strings to byte blocks or data objects and back, and one goes through the real
// clipboard. Narrow text depends on the code page set beforehand, so tests that set 1252 put 0
// back at the end. The layout tests record an initial size first, since growth is measured from
// it.
TEST(ClipboardText, OwnFormsKeepTheSidesLineEndings) {
    // The two texts differ only in line endings, so the result shows which one was read: both the
    // wide and the narrow request must give the second argument.
    auto data = MakeTextDataObject(u"one\r\ntwo", u"one\ntwo");
    EXPECT_EQ(GetTextFromDataObject(*data, true), u"one\ntwo");
    EXPECT_EQ(GetTextFromDataObject(*data, false), u"one\ntwo");
    EXPECT_TRUE(DataObjectHasText(*data));
    wxTextDataObject plain;
    // Programs that know only Unicode text can still paste.
    ASSERT_TRUE(data->IsSupported(wxDF_UNICODETEXT, wxDataObject::Get));
}

TEST(ClipboardText, NarrowOnlyObjectAnswersOnlyNarrowRequests) {
    base::SetAnsiCodePage(1252);
    wxCustomDataObject narrow(KonfaTextFormat());
    // With false the block is narrow: in code page 1252 the é is the single byte E9, so four
    // characters and the NUL make five bytes.
    std::string block = MakeGlobalText(u"caf\u00e9", false);
    EXPECT_EQ(block, std::string("caf\xe9", 4) + '\0');
    narrow.SetData(block.size(), block.data());
    // A wide request does not fall back to the narrow form but gives an empty string.
    EXPECT_EQ(GetTextFromDataObject(narrow, true), u"");
    EXPECT_EQ(GetTextFromDataObject(narrow, false), u"caf\u00e9");
    EXPECT_TRUE(DataObjectHasText(narrow));
    wxCustomDataObject other(wxDataFormat("application/x-other"));
    EXPECT_FALSE(DataObjectHasText(other));
    EXPECT_EQ(GetTextFromDataObject(other, true), u"");
    base::SetAnsiCodePage(0);
}

TEST(ClipboardText, BlocksStopAtTheirFirstNul) {
    // The explicit length 5 keeps the NUL and what follows it; without it the string would end at
    // "ab".
    std::u16string withNul(u"ab\0cd", 5);
    EXPECT_EQ(GlobalMemoryToString(MakeGlobalText(withNul, true), true), u"ab");
    EXPECT_EQ(MakeGlobalText(u"x", true).size(), 4u); // the terminating NUL included
    // Characters outside the code page become "?" in the narrow form.
    base::SetAnsiCodePage(1252);
    EXPECT_EQ(GlobalMemoryToString(MakeGlobalText(u"\u4e2d", false), false), u"?");
    base::SetAnsiCodePage(0);
}

// Through the X server's clipboard: what one program reads after a copy.
TEST(ClipboardText, RealClipboardRoundTrip) {
    CopyTextToClipboardWithPlain(u"plain \u00e9\u4e2d", u"own\nline");
    EXPECT_EQ(GetTextFromClipboard(true), u"own\nline");
    // The second copy must replace the own text of the first too, or the read below would still
    // give "own\nline".
    CopyTextToClipboard(u"only plain \u4e2d");
    EXPECT_EQ(GetTextFromClipboard(true), u"only plain \u4e2d");
    wxTheClipboard->Clear();
}

TEST(ListSelection, PendingAndCommitted) {
    // Only the addresses matter, as keys of the selection; the values are never read.
    int rows[4];
    CListSelection selection;
    EXPECT_FALSE(selection.HasSelection());
    selection.SetSelected(&rows[0], true);
    // A pending value overrides the committed one in IsEffectivelySelected but leaves IsSelected
    // alone until the commit.
    selection.SetPending(&rows[0], false);
    selection.SetPending(&rows[1], true);
    selection.SetPending(&rows[2], false); // not selected: commit leaves the set unchanged
    EXPECT_TRUE(selection.IsSelected(&rows[0]));
    EXPECT_FALSE(selection.IsEffectivelySelected(&rows[0]));
    EXPECT_TRUE(selection.IsEffectivelySelected(&rows[1]));
    EXPECT_FALSE(selection.GetPending(&rows[3]));
    // Committing applies the pending values and then forgets them, so rows[1] is selected yet its
    // pending value reads false again.
    selection.CommitPending();
    EXPECT_FALSE(selection.IsSelected(&rows[0]));
    EXPECT_TRUE(selection.IsSelected(&rows[1]));
    EXPECT_FALSE(selection.IsSelected(&rows[2]));
    EXPECT_FALSE(selection.GetPending(&rows[1]));
    selection.SetPending(&rows[3], true);
    EXPECT_TRUE(selection.HasSelection());
    // By now rows[1] is committed and rows[3] only pending, so each needs its own removal call
    // before nothing is selected.
    selection.Remove(&rows[1]);
    selection.RemovePending(&rows[3]);
    EXPECT_FALSE(selection.HasSelection());
    selection.SetPending(&rows[3], true);
    // Discarding drops the pending row without applying it.
    selection.DiscardPending();
    EXPECT_FALSE(selection.HasSelection());
    selection.SetSelected(&rows[2], true);
    selection.Clear();
    EXPECT_FALSE(selection.HasSelection());
}

TEST(LayoutManager, GrowthMovesAndStretchesShrinkingChangesNothing) {
    wxDialog dialog(nullptr, wxID_ANY, "layout", wxDefaultPosition, wxSize(300, 200),
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* ok = new wxButton(&dialog, 101, "OK", wxPoint(200, 150), wxSize(80, 30));
    auto* edit = new wxTextCtrl(&dialog, 102, "", wxPoint(10, 10), wxSize(200, 30));
    auto* list = new wxTextCtrl(&dialog, 103, "", wxPoint(10, 50), wxSize(200, 80), wxTE_MULTILINE);
    ox::ui::CLayoutManager layout(&dialog);
    layout.SetInitialSize(300, 200);
    layout.AddControl(101, ox::ui::HorzLimitMove, ox::ui::VertLimitMove);
    layout.AddControl(102, ox::ui::HorzLimitStretch, ox::ui::VertLimitFixed);
    layout.AddControl(103, ox::ui::HorzLimitStretch, ox::ui::VertLimitStretch);
    // The dialog grows by 100 by 60: the button moves from (200, 150) to (300, 210), the edit only
    // widens to 300, and the list grows both ways to 300 by 140.
    layout.Arrange(400, 260);
    EXPECT_EQ(ok->GetRect(), wxRect(300, 210, 80, 30));
    EXPECT_EQ(edit->GetRect(), wxRect(10, 10, 300, 30));
    EXPECT_EQ(list->GetRect(), wxRect(10, 50, 300, 140));
    // Smaller than the initial size counts as no growth, so the controls return to their first
    // rectangles instead of shrinking or overlapping.
    layout.Arrange(250, 100);
    EXPECT_EQ(ok->GetRect(), wxRect(200, 150, 80, 30));
    EXPECT_EQ(edit->GetRect(), wxRect(10, 10, 200, 30));
    // Beyond the work area the growth stops.
    layout.SetMaximumSize(350, 250);
    // Growth is capped at 350 − 300 and 250 − 200, so the button moves by 50 each way.
    layout.Arrange(5000, 5000);
    EXPECT_EQ(ok->GetRect(), wxRect(250, 200, 80, 30));
    EXPECT_EQ(GetWindowTextString(ok), u"OK");
    edit->SetValue(wxString::FromUTF8("n\xc3\xa4me"));
    EXPECT_EQ(GetWindowTextString(edit), u"n\u00e4me");
}

TEST(LayoutManager, AMissingControlDefersTheFirstLayout) {
    wxDialog dialog(nullptr, wxID_ANY, "layout", wxDefaultPosition, wxSize(300, 200));
    auto* ok = new wxButton(&dialog, 101, "OK", wxPoint(200, 150), wxSize(80, 30));
    ox::ui::CLayoutManager layout(&dialog);
    layout.SetInitialSize(300, 200);
    layout.AddControl(101, ox::ui::HorzLimitMove, ox::ui::VertLimitMove);
    // No window has the id 104 yet. Until one does, Arrange leaves even the controls it could find
    // where they are.
    layout.AddControl(104, ox::ui::HorzLimitMove, ox::ui::VertLimitMove);
    layout.Arrange(400, 300);
    EXPECT_EQ(ok->GetRect(), wxRect(200, 150, 80, 30));
    new wxButton(&dialog, 104, "Later", wxPoint(10, 150), wxSize(80, 30));
    // With both controls present, the same call now moves the button by the growth of 100 each
    // way.
    layout.Arrange(400, 300);
    EXPECT_EQ(ok->GetRect(), wxRect(300, 250, 80, 30));
}

} // namespace
} // namespace ondrix::konfa
