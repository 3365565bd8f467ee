// The folder view's choice of rows by category.
#include "ui/mainframe/SelectDialogs.h"
#include "ui/mainframe/tests/support/DialogTestFixture.h"

#include <wx/listctrl.h>
#include <wx/radiobut.h>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Runs the category selection dialog and the visibility filter in their modal loops, with scripted
// clicks, and compares what their listener receives with the expected masks. Both dialogs report
// to the same recorder, which copies the three masks, one for each side, at the moment of the
// notification, so later clicks cannot alter an entry already taken. The number of entries
// therefore tells which buttons notified, and their contents tell what had been chosen by then.
// The radio choice is read from a static function, as it belongs to no single dialog.
struct Recorder : CSelectDialogListener, CVisibilityFilter::Listener {
    void OnSelectCategories(CSelectDialog& dialog) override {
        selections.push_back(dialog.masks);
        radio = CSelectDialog::RadioChoice();
    }
    void OnVisibilityChanged(CVisibilityFilter& dialog) override {
        selections.push_back(dialog.masks);
        hideUnchanged = dialog.hideUnchanged;
    }
    std::vector<std::array<uint32_t, 3>> selections;
    int radio = -1;
    bool hideUnchanged = false;
};

std::vector<wxString> Rows(wxListCtrl* list) {
    std::vector<wxString> rows;
    for (long row = 0; row < list->GetItemCount(); ++row)
        rows.push_back(list->GetItemText(row));
    return rows;
}

TEST_F(DialogTest, SelectWithTwoSidesShowsTwoWiderLists) {
    int threeWayWidth = 0, twoWayWidth = 0;
    std::vector<wxString> firstRows, secondRows;
    bool thirdShown = true;
    // The three-sided dialog goes first, but the widths are compared only after both rounds, so
    // each round just stores its own measurement.
    for (bool threeWay : {true, false}) {
        CSelectDialog dialog;
        dialog.threeWay = threeWay;
        // The controls are read from inside the modal loop, while the dialog is up. The same step
        // must end with the click on Cancel, since DoModal does not return until the dialog
        // closes.
        DriveModal(dialog, [&] { return dialog.DoModal(); }, {[&] {
                       (threeWay ? threeWayWidth : twoWayWidth) = dialog.GetList(0)->GetSize().x;
                       if (!threeWay) {
                           thirdShown = dialog.GetList(2)->IsShown();
                           firstRows = Rows(dialog.GetList(0));
                           secondRows = Rows(dialog.GetList(1));
                       }
                       ClickControl(dialog, IDCANCEL);
                   }});
    }
    EXPECT_FALSE(thirdShown);
    // Two lists share the width that three had, so each is half as wide again: lists of 200 pixels
    // become about 300, give or take 20 for borders and rounding.
    EXPECT_NEAR(twoWayWidth, threeWayWidth * 3 / 2, threeWayWidth / 10);
    EXPECT_EQ(firstRows,
              (std::vector<wxString>{"File", "Folder", "Identical", "Different", "Files not on the right",
                                     "Folders not on the right", "Newest files", "Merged"}));
    EXPECT_EQ(secondRows,
              (std::vector<wxString>{"File", "Folder", "Identical", "Different", "Files not on the left",
                                     "Folders not on the left", "Newest files", "Merged"}));
}

TEST_F(DialogTest, SelectNotifiesOnApplyAlwaysAndOnOkOnlyAfterAChange) {
    Recorder recorder;
    {
        // OK with nothing changed closes the dialog without a notification, so the recorder is
        // still empty for the counts taken below.
        CSelectDialog untouched;
        untouched.listener = &recorder;
        EXPECT_EQ(DriveModal(untouched, [&] { return untouched.DoModal(); },
                             {[&] { ClickControl(untouched, IDOK); }}),
                  IDOK);
        EXPECT_TRUE(recorder.selections.empty());
    }
    CSelectDialog dialog;
    dialog.listener = &recorder;
    // One mask for each side, all different, so that a mask delivered for the wrong side would
    // show.
    dialog.masks = {0x20, 0, 0x400};
    size_t afterApply = 0, afterSecondApply = 0;
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] { ClickControl(dialog, 2007); },
                             [&] {
                                 // The count is read at the start of the following step, when the
                                 // click of the step before has been handled.
                                 afterApply = recorder.selections.size();
                                 ClickControl(dialog, 2007);
                             },
                             [&] {
                                 afterSecondApply = recorder.selections.size();
                                 ClickListCheckBox(dialog.GetList(1), 1); // folders of the second side
                             },
                             [&] { ClickControl(dialog, 2002); }, [&] { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(afterApply, 1u);
    EXPECT_EQ(afterSecondApply, 2u);
    // This stops the test when an entry is missing, because the lines below index the vector up to
    // 2.
    ASSERT_EQ(recorder.selections.size(), 3u);
    EXPECT_EQ(recorder.selections[0], (std::array<uint32_t, 3>{0x20, 0, 0x400}));
    // Row 1 of the second list adds 0x40 to the second mask, 0 | 0x40, and leaves the masks of the
    // other two sides alone.
    EXPECT_EQ(recorder.selections[2], (std::array<uint32_t, 3>{0x20, 0x40, 0x400}));
    EXPECT_EQ(recorder.radio, 0);

    // The radio choice outlives the dialog.
    CSelectDialog next;
    bool firstChosen = false;
    DriveModal(next, [&] { return next.DoModal(); },
               {[&] {
                    firstChosen = static_cast<wxRadioButton*>(next.FindWindow(2002))->GetValue();
                    // The other radio button is chosen after the first has been read, so this one
                    // dialog shows both that 0 was remembered and that 1 replaces it.
                    ClickControl(next, 2003);
                },
                [&] { ClickControl(next, IDOK); }});
    EXPECT_TRUE(firstChosen);
    EXPECT_EQ(CSelectDialog::RadioChoice(), 1);
}

TEST_F(DialogTest, VisibilityWithTwoSidesKeepsTheSharedRowsInStep) {
    // The first side starts with 0x10 and the second with 0x14, so the row for 0x10 is ticked on
    // both sides at the start.
    settings->SetLong(134, 0x10);
    settings->SetLong(135, 0x10 | 0x4);
    settings->SetLong(34, 0);
    Recorder recorder;
    CVisibilityFilter dialog(frame);
    dialog.listener = &recorder;
    dialog.threeWay = false;
    dialog.LoadFromSettings();
    std::vector<bool> secondAfterClick;
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] { ClickListCheckBox(dialog.GetList(0), 1); }, // identical, on both sides
                             [&] { ClickListCheckBox(dialog.GetList(1), 0); }, // different, on both sides
                             [&] { ClickListCheckBox(dialog.GetList(0), 2); }, // newer, the first side only
                             [&] { ClickControl(dialog, 2167); }, [&] { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(recorder.selections.size(), 1u);
    // The first click clears 0x10 on both sides, leaving 0 and 0x4. The second sets 0x8 on both,
    // giving 0x8 and 0xC. The third sets 0x2 on the first side alone, giving 0xA and 0xC.
    EXPECT_EQ(recorder.selections[0], (std::array<uint32_t, 3>{0x8 | 0x2, 0x8 | 0x4, 0}));
    EXPECT_FALSE(recorder.hideUnchanged);

    // Three sides keep their lists apart.
    Recorder threeWay;
    CVisibilityFilter three(frame);
    three.listener = &threeWay;
    three.threeWay = true;
    DriveModal(three, [&] { return three.DoModal(); },
               {[&] { ClickListCheckBox(three.GetList(0), 1); }, [&] { ClickControl(three, IDOK); }});
    ASSERT_EQ(threeWay.selections.size(), 1u);
    // The same click as before now changes one mask: 0x10 appears on the first side and the second
    // stays 0, where two sides would have changed together.
    EXPECT_EQ(threeWay.selections[0], (std::array<uint32_t, 3>{0x10, 0, 0}));
}

} // namespace
