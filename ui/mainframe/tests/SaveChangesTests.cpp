// The question asked before a modified comparison closes.
#include "ui/mainframe/SaveChanges.h"
#include "ui/mainframe/tests/support/DialogTestFixture.h"

#include "ui/framework/DisplayMetrics.h"

#include <wx/listctrl.h>
#include <wx/stattext.h>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Tests the two questions asked before modified files are closed, one that allows a tick on each
// file and one that allows a single tick at most. Each test fills the dialog's entries with a name
// and a save flag, works the list and buttons while DoModal runs, and then checks the result and
// the flags. CSaveChanges also keeps its window size in a setting that some tests write before
// opening it and read after it closes. The rows' ticks can be read both while the dialog runs and
// after it has closed.
std::vector<bool> Checks(CSaveChanges& dialog) {
    std::vector<bool> checks;
    for (long row = 0; row < dialog.GetList()->GetItemCount(); ++row)
        checks.push_back(dialog.GetList()->IsItemChecked(row));
    return checks;
}

TEST_F(DialogTest, SaveChangesListsTheFilesAndSavesTheCheckedOnes) {
    CSaveChanges dialog;
    // The second file has no name yet, so its row shows "File 2", numbered from its place in the
    // list starting at one.
    dialog.entries = {{u"/home/user/left.txt", true}, {u"", true}};
    std::vector<wxString> rows;
    wxString heading;
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] {
                                 for (long row = 0; row < dialog.GetList()->GetItemCount(); ++row)
                                     rows.push_back(dialog.GetList()->GetItemText(row));
                                 wxListItem column;
                                 // GetColumn fills in only the fields named by the mask, so
                                 // without this the heading would come back empty.
                                 column.SetMask(wxLIST_MASK_TEXT);
                                 dialog.GetList()->GetColumn(0, column);
                                 heading = column.GetText();
                                 ClickListCheckBox(dialog.GetList(), 0);
                             },
                             [&] { ClickControl(dialog, IDYES); }});
    EXPECT_EQ(result, IDYES);
    EXPECT_EQ(rows, (std::vector<wxString>{"/home/user/left.txt", "File 2"}));
    EXPECT_EQ(heading, "Files to save");
    // Yes copies the ticks back to the entries: the first was clicked off, the second left on.
    EXPECT_FALSE(dialog.entries[0].save);
    EXPECT_TRUE(dialog.entries[1].save);
    // The size is kept at 96 dots per inch, height in the high half.
    double scale = GetDisplayScale();
    wxSize size = dialog.GetSize();
    // At a scale of 1.5, a window of 960 by 630 is kept as 640 by 420, that is (420 << 16) | 640 =
    // 27525760. The shift is done on an unsigned value so that a large height cannot run into the
    // sign bit.
    EXPECT_EQ(settings->longs[90],
              static_cast<int32_t>((static_cast<uint32_t>(static_cast<int>(size.y / scale)) << 16) |
                                   static_cast<uint32_t>(static_cast<int>(size.x / scale))));
}

// X belongs to no button and must leave the dialog open, then S answers yes; in the second case N
// alone answers no. Focus is on the list, which could otherwise take the letters for itself.
TEST_F(DialogTest, SaveChangesAnswersItsAccessKeysWithoutAltEvenInTheList) {
    struct Case {
        std::vector<int> keys;
        int result;
    } cases[] = {{{'X', 'S'}, IDYES}, {{'N'}, IDNO}};
    for (const Case& c : cases) {
        CSaveChanges dialog;
        dialog.entries = {{u"a.txt", true}, {u"b.txt", false}};
        bool openAfterOtherKeys = false;
        std::vector<DialogStep> steps = {[&] { FocusDialog(dialog); }, [&] { dialog.GetList()->SetFocus(); }};
        // Sends every key but the last. With i + 1 on the left, the bound cannot wrap around for
        // an empty list, and the single key of the second case skips the loop.
        for (size_t i = 0; i + 1 < c.keys.size(); ++i)
            steps.push_back([key = c.keys[i]] { PressKey(key); });
        // The flag is read just before the last key in the same step, because that key closes the
        // dialog.
        steps.push_back([&] {
            openAfterOtherKeys = dialog.IsModal();
            PressKey(c.keys.back());
        });
        int result = DriveModal(
            dialog, [&] { return dialog.DoModal(); }, steps);
        EXPECT_TRUE(openAfterOtherKeys);
        EXPECT_EQ(result, c.result);
        // The letters must not change any row, so the ticks are still those the entries started
        // with.
        EXPECT_EQ(Checks(dialog), (std::vector<bool>{true, false}));
    }
}

TEST_F(DialogTest, SaveChangesCancelsByEscapeAndTheCloseRequestAndKeepsItsSize) {
    for (bool viaClose : {false, true}) {
        // Negative on purpose and reset each round: a positive value afterwards proves that
        // cancelling, too, stores the size.
        settings->longs[90] = -1;
        CSaveChanges dialog;
        dialog.entries = {{u"a.txt", true}, {u"b.txt", true}};
        int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                                {[&] { FocusDialog(dialog); },
                                 [&] {
                                     if (viaClose)
                                         RequestClose(dialog);
                                     else
                                         PressKey(WXK_ESCAPE);
                                 }});
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_GT(settings->longs[90], 0) << viaClose;
    }
}

TEST_F(DialogTest, SaveChangesOpensWithItsStoredSizeOrItsDesignedOne) {
    CSaveChanges designed;
    designed.entries = {{u"a.txt", true}};
    wxSize designedSize;
    DriveModal(designed, [&] { return designed.DoModal(); }, {[&] {
                   designedSize = designed.GetSize();
                   ClickControl(designed, IDNO);
               }});
    // With no stored size the dialog opens at its designed size, which is also the smallest it
    // allows.
    EXPECT_EQ(designedSize, designed.GetMinSize());

    // Written after the first dialog has closed, so that a size kept on closing cannot replace it.
    // The height of 420 is in the high half, the width of 640 in the low one.
    settings->longs[90] = (420 << 16) | 640;
    CSaveChanges restored;
    restored.entries = {{u"a.txt", true}};
    wxSize restoredSize;
    wxRect listRect, yesRect;
    DriveModal(restored, [&] { return restored.DoModal(); }, {[&] {
                   restoredSize = restored.GetSize();
                   // Both rectangles are taken while the dialog is open and laid out, and are
                   // relative to its client area like the limits they are compared with.
                   listRect = restored.GetList()->GetRect();
                   yesRect = restored.FindWindow(IDYES)->GetRect();
                   ClickControl(restored, IDNO);
               }});
    double scale = GetDisplayScale();
    EXPECT_EQ(restoredSize, wxSize(static_cast<int>(640 * scale), static_cast<int>(420 * scale)));
    // The list took the growth; the buttons stayed at the bottom right.
    wxSize client = restored.GetClientSize();
    // Limits are fractions of the client area, not pixels, so they hold at any display scale.
    EXPECT_GT(listRect.width, client.x / 2);
    EXPECT_GT(yesRect.GetBottom(), client.y * 3 / 4);
    EXPECT_GT(yesRect.GetRight(), client.x * 3 / 4);
    // Kept again as it was.
    EXPECT_EQ(settings->longs[90], (420 << 16) | 640);
}

// Ticking a row clears the one ticked before, and clicking the ticked row leaves none. The ticks
// go from the second file to the first, then to none, then to the third, which is the only one
// flagged at the end.
TEST_F(DialogTest, SaveMergedFileChecksAtMostOneFile) {
    CSaveMergedFile dialog;
    dialog.entries = {{u"base.c", true}, {u"merged.c", true}, {u"theirs.c", true}};
    std::vector<bool> atStart, afterFirst, afterUncheck;
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] {
                                 atStart = Checks(dialog);
                                 ClickListCheckBox(dialog.GetList(), 0);
                             },
                             [&] {
                                 afterFirst = Checks(dialog);
                                 ClickListCheckBox(dialog.GetList(), 0);
                             },
                             [&] {
                                 afterUncheck = Checks(dialog);
                                 ClickListCheckBox(dialog.GetList(), 2);
                             },
                             [&] { ClickControl(dialog, IDYES); }});
    EXPECT_EQ(result, IDYES);
    EXPECT_EQ(atStart, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(afterFirst, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(afterUncheck, (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(dialog.entries[0].save);
    EXPECT_FALSE(dialog.entries[1].save);
    EXPECT_TRUE(dialog.entries[2].save);

    // More than one flag is reduced to one tick as the dialog opens. With the first and third set
    // it starts on the third, with two out of two on the second, and a single flag is left as it
    // is.
    struct Case {
        std::vector<bool> flags;
        std::vector<bool> start;
    } cases[] = {{{true, false, true}, {false, false, true}},
                 {{true, true}, {false, true}},
                 {{true, false}, {true, false}}};
    for (const Case& c : cases) {
        CSaveMergedFile reduced;
        for (bool flag : c.flags)
            reduced.entries.push_back({u"file", flag});
        std::vector<bool> checks;
        DriveModal(reduced, [&] { return reduced.DoModal(); }, {[&] {
                       checks = Checks(reduced);
                       ClickControl(reduced, IDCANCEL);
                   }});
        EXPECT_EQ(checks, c.start);
    }
}

// The merged-file question names the file the ticked one is written to, on screen under the question.
TEST_F(DialogTest, SaveMergedFileNamesTheMergedFileItWritesTo) {
    CSaveMergedFile dialog;
    // Only the base file is ticked, yet the sentence must name the target, since that is the path
    // written to.
    dialog.entries = {{u"/tmp/f_REMOTE.c", false}, {u"/tmp/f_BASE.c", true}, {u"/tmp/f_LOCAL.c", false}};
    dialog.target = u"/work/repo/f.c";
    wxString shown;
    bool onScreen = false;
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); }, {[&] {
                                // The cast gives null if the control is absent or of another kind;
                                // the text then stays empty and the test fails without a crash.
                                auto* label = dynamic_cast<wxStaticText*>(dialog.FindWindow(2205));
                                if (label != nullptr) {
                                    shown = label->GetLabel();
                                    // A label can count as shown and still be squeezed to nothing
                                    // by the layout, so its height is checked as well.
                                    onScreen = label->IsShownOnScreen() && label->GetSize().GetHeight() > 0;
                                }
                                // Outside the condition, so the dialog closes even when no label
                                // was found and DoModal can return.
                                ClickControl(dialog, IDCANCEL);
                            }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(shown, "The ticked file is saved as /work/repo/f.c.");
    EXPECT_TRUE(onScreen);
}

} // namespace
