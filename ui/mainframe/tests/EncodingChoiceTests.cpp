// Choosing an encoding: the two lists, the combo's default and the dialog driven as a user would.
#include "ui/framework/UiText.h"
#include "ui/mainframe/DialogServices.h"
#include "ui/mainframe/Encodings.h"
#include "ui/mainframe/LanguageDialog.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include "foundation/StringTable.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>

#include <memory>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Checks how encodings are offered and chosen, from the sorted lists through the combo box to the
// modal dialog that hands an entry back. Each test gets its own pair of lists, a recording
// services object and a shown frame that is the parent of the controls. The dialog tests give
// DriveModal a callable that runs the modal loop and a list of steps carried out while it runs.
// Steps store what they see in locals of the test, and the expectations follow once the loop has
// ended. SetUp and TearDown install and remove the process-wide services and default encoding.
class EncodingChoice : public ::testing::Test {
protected:
    // The lists are a member, so they are already built when this runs; they are sorted here,
    // after the string module has been chosen.
    void SetUp() override {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        // The fixture keeps its own reference beside the registered one, so a test can read what
        // was recorded.
        services = std::make_shared<CRecordingDialogServices>();
        SetDialogServices(services);
        encodings.SortByName();
        frame = new wxFrame(nullptr, wxID_ANY, "comparison", wxPoint(0, 0), wxSize(400, 300));
        frame->Show();
        Settle();
    }
    // The default encoding and the services are set for the whole process, so both are cleared
    // here or the next test would inherit them.
    void TearDown() override {
        SetDefaultEncoding(nullptr);
        SetDialogServices(nullptr);
        // wxWidgets deletes a top-level window later, from its event loop, so the loop has to run
        // once more after Destroy.
        frame->Destroy();
        Settle(3);
    }

    // The entry of a list with the code page and mark.
    std::shared_ptr<CharacterEncoding> Find(const EncodingList& list, uint32_t codePage, bool bom) {
        // Both fields are needed, as one code page can stand in a list twice: 65001 is entry 1
        // without the mark and entry 2 with it.
        for (const auto& entry : list)
            if (entry->codePage == codePage && entry->bom == bom)
                return entry;
        return nullptr;
    }
    // An entry of the code-page list that the list by language does not hold.
    std::shared_ptr<CharacterEncoding> CodePageOnly() {
        // The first 14 entries are the same in both lists, so none of them can be missing from the
        // list by language and the search begins after them.
        for (size_t i = 14; i < encodings.codePageList.size(); ++i) {
            const auto& entry = encodings.codePageList[i];
            bool inLocales = false;
            for (const auto& locale : encodings.localeList)
                inLocales = inLocales || IsSameEncodingEntry(locale.get(), entry.get());
            if (!inLocales)
                return entry;
        }
        // Null means that the list by language covers every code page; the test that needs such an
        // entry asserts on it before use.
        return nullptr;
    }

    std::shared_ptr<CRecordingDialogServices> services;
    CEncodings encodings;
    // Owned by wxWidgets and ended with Destroy, not delete.
    wxFrame* frame = nullptr;
};

TEST_F(EncodingChoice, BothListsBeginWithTheSameFixedEntriesAndSortTheRest) {
    // More than 14 entries in both lists make the indexes 0 to 13 below valid and leave at least
    // one sorted entry behind the fixed ones.
    ASSERT_GT(encodings.localeList.size(), 14u);
    ASSERT_GT(encodings.codePageList.size(), 14u);
    for (size_t i = 0; i < 14; ++i)
        EXPECT_TRUE(IsSameEncodingEntry(encodings.localeList[i].get(), encodings.codePageList[i].get())) << i;
    EXPECT_EQ(encodings.localeList[1]->codePage, 65001u);
    EXPECT_FALSE(encodings.localeList[1]->bom);
    EXPECT_TRUE(encodings.localeList[2]->bom);
    // Neighbours are compared from index 15, so the first pair is 14 and 15. The step from the
    // last fixed entry, 13, to the first sorted one is left out because no order holds across it.
    for (const EncodingList* list : {&encodings.localeList, &encodings.codePageList})
        for (size_t i = 15; i < list->size(); ++i)
            EXPECT_FALSE(CompareEncodingNames((*list)[i], (*list)[i - 1])) << ToWx((*list)[i]->name);
}

TEST_F(EncodingChoice, TheComboMarksTheDefaultAndSelectsTheChosenEntryElseTheFirst) {
    // The frame is the parent, so the combo goes with it in TearDown.
    auto* combo = new wxChoice(frame, wxID_ANY);
    auto utf8 = encodings.localeList[1];
    auto utf16 = Find(encodings.localeList, 1200, true);
    ASSERT_TRUE(utf8 && utf16);
    // The third argument is the default, which gets the star; the fourth is the chosen encoding,
    // which gets the selection. Two different entries are passed so that mixing them up would
    // show.
    FillEncodingComboBox(combo, encodings.localeList, utf16, utf8);
    ASSERT_EQ(combo->GetCount(), encodings.localeList.size());
    EXPECT_EQ(combo->GetString(4), "* " + ToWx(utf16->name)); // UTF-16 little-endian with mark
    EXPECT_EQ(combo->GetString(1), ToWx(utf8->name));
    EXPECT_EQ(combo->GetSelection(), 1);
    // Counting the stars over all rows shows that no row besides the default is marked.
    int marked = 0;
    for (unsigned i = 0; i < combo->GetCount(); ++i)
        marked += combo->GetString(i).StartsWith("* ") ? 1 : 0;
    EXPECT_EQ(marked, 1);

    // A chosen encoding the list does not hold leaves the first entry selected.
    auto elsewhere = std::make_shared<CharacterEncoding>(u"nowhere", 0x7F7F, 37, false);
    FillEncodingComboBox(combo, encodings.localeList, utf8, elsewhere);
    EXPECT_EQ(combo->GetSelection(), 0);
    // The code-page list is used only for what the locale list lacks.
    auto onlyCodePage = CodePageOnly();
    ASSERT_TRUE(onlyCodePage);
    // True reports that the combo now holds the code-page list.
    EXPECT_TRUE(FillEncodingComboFromLists(combo, encodings, onlyCodePage));
    EXPECT_EQ(static_cast<size_t>(combo->GetCount()), encodings.codePageList.size());
    // Rows and list entries share their index, so the selected row can be looked up in the list
    // directly.
    EXPECT_TRUE(IsSameEncodingEntry(encodings.codePageList[static_cast<size_t>(combo->GetSelection())].get(),
                                    onlyCodePage.get()));
    // An encoding in neither list falls back to the list by language. The row count also shows
    // that the earlier rows were replaced, not added to.
    EXPECT_FALSE(FillEncodingComboFromLists(combo, encodings, elsewhere));
    EXPECT_EQ(static_cast<size_t>(combo->GetCount()), encodings.localeList.size());
}

TEST_F(EncodingChoice, TheDialogOpensOnTheFilesEncodingAndReturnsTheRowTheUserPicks) {
    auto utf8Mark = Find(encodings.localeList, 65001, true);
    ASSERT_TRUE(utf8Mark);
    CLanguageDialog dialog(frame);
    // Set before DoModal, because the row selected at the start is taken from it.
    dialog.chosenEncoding = utf8Mark;
    int selectedAtStart = -1;
    bool byLanguage = false;
    int result = DriveModal(
        dialog, [&] { return dialog.DoModal(); },
        {[&] {
             auto* list = static_cast<wxListBox*>(dialog.FindWindow(CLanguageDialog::IDC_LIST));
             // Read in the first step, before the later click and keys move the selection.
             selectedAtStart = list->GetSelection();
             byLanguage =
                 static_cast<wxRadioButton*>(dialog.FindWindow(CLanguageDialog::IDC_BY_LANGUAGE))->GetValue();
         },
         [&] { FocusDialog(dialog); }, [&] { ClickControl(dialog, CLanguageDialog::IDC_LIST); },
         // the click picked a row; the arrow keys move from there to the top, then one down
         [&] { PressKey(WXK_HOME); }, [&] { PressKey(WXK_DOWN); }, [&] { PressKey(WXK_DOWN); },
         [&] { ClickControl(dialog, CLanguageDialog::IDC_APPLY_TO_ALL); },
         [&] { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(selectedAtStart, 2);
    EXPECT_TRUE(byLanguage);
    EXPECT_FALSE(dialog.IsCodePageList());
    // Home goes to row 0 and two presses of Down reach row 2, which is also the row the dialog
    // opened on.
    EXPECT_TRUE(IsSameEncodingEntry(dialog.chosenEncoding.get(), encodings.localeList[2].get()));
    EXPECT_TRUE(dialog.applyToAll);
}

TEST_F(EncodingChoice, SwitchingToCodePagesSelectsTheDefaultAndADoubleClickChoosesAtOnce) {
    auto defaultEncoding = Find(encodings.codePageList, 65001, false);
    // Set before the dialog runs, so that the switch to code pages finds a default to mark and
    // select.
    SetDefaultEncoding(defaultEncoding);
    CLanguageDialog dialog(frame);
    // The chosen encoding differs from the default, so the row selected after the switch shows
    // which of the two was followed.
    dialog.chosenEncoding = Find(encodings.localeList, 1201, false);
    wxString selectedAfterSwitch;
    size_t rows = 0;
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] { ClickControl(dialog, CLanguageDialog::IDC_BY_CODE_PAGE); },
                             // The click is handled a while after it was sent (long on a loaded machine):
                             // the list is read once the dialog has switched to code pages.
                             WaitFor([&] { return dialog.IsCodePageList(); }, "the list by code page"),
                             [&] {
                                 auto* list =
                                     static_cast<wxListBox*>(dialog.FindWindow(CLanguageDialog::IDC_LIST));
                                 rows = list->GetCount();
                                 selectedAfterSwitch = list->GetStringSelection();
                                 // a double click on the first row
                                 list->SetSelection(0);
                                 // SetSelection sends no event in wxWidgets, so the double click
                                 // is built by hand with the row in its integer and passed to the
                                 // list's handler.
                                 wxCommandEvent click(wxEVT_LISTBOX_DCLICK, CLanguageDialog::IDC_LIST);
                                 click.SetEventObject(list);
                                 click.SetInt(0);
                                 list->GetEventHandler()->ProcessEvent(click);
                             }});
    // No step presses OK, so this result comes from the double click itself.
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(rows, encodings.codePageList.size());
    EXPECT_EQ(selectedAfterSwitch, "* " + ToWx(defaultEncoding->name));
    EXPECT_TRUE(dialog.IsCodePageList());
    EXPECT_TRUE(IsSameEncodingEntry(dialog.chosenEncoding.get(), encodings.codePageList[0].get()));
}

TEST_F(EncodingChoice, EscapeAndTheCloseRequestLeaveTheCallersEncoding) {
    auto chosen = Find(encodings.localeList, 12000, true);
    // Way 0 presses Escape, way 1 requests the close and way 2 clicks Cancel. Down is pressed
    // before each, so there is a change of row to be dropped.
    for (int way = 0; way < 3; ++way) {
        CLanguageDialog dialog(frame);
        dialog.chosenEncoding = chosen;
        std::vector<DialogStep> steps{[&] { FocusDialog(dialog); }, [&] { PressKey(WXK_DOWN); }};
        if (way == 0)
            steps.push_back([&] { PressKey(WXK_ESCAPE); });
        else if (way == 1)
            steps.push_back([&] { RequestClose(dialog); });
        else
            steps.push_back([&] { ClickControl(dialog, IDCANCEL); });
        EXPECT_EQ(DriveModal(
                      dialog, [&] { return dialog.DoModal(); }, steps),
                  IDCANCEL)
            << way;
        // The pointers are compared, not the entries: the caller's own object has to be left in
        // place.
        EXPECT_EQ(dialog.chosenEncoding, chosen) << way;
    }
}

TEST_F(EncodingChoice, HelpOpensTheDialogsTopic) {
    CLanguageDialog dialog(frame);
    // Help leaves the dialog open, so a second step has to cancel it or the modal loop would not
    // end.
    DriveModal(dialog, [&] { return dialog.DoModal(); },
               {[&] { ClickControl(dialog, kHelpButtonId); }, [&] { ClickControl(dialog, IDCANCEL); }});
    // Comparing the whole vector also shows that the topic was opened exactly once.
    EXPECT_EQ(services->topics, std::vector<uint32_t>{0x20046});
}

} // namespace
