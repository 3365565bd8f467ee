// The syntax highlighting page driven as a user would: a generic language defined in its editor colours a
// real file of that extension; languages with the same patterns are refused; a style recoloured is stored
// only by an Apply that every page passes, and an Apply without a change stores nothing.
#include "ui/preferences/SyntaxPages.h"

#include "platform/Utf.h"
#include "settings/SettingIds.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"
#include "ui/preferences/tests/support/RichPagesFixture.h"
#include "ui/textview/syntax/GenericLexer.h"
#include "ui/textview/syntax/SideDocument.h"
#include "ui/textview/syntax/SyntaxColouring.h"

#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

using Editor = CCustomizeGenericSyntaxHighlighting;

// The helpers return steps instead of acting at once. DriveModal runs the steps while the dialog's
// modal loop is going, so whatever a step needs has to be looked up inside the step. Page()
// searches the dialog the fixture holds now, so a pointer it gave before Rebuild must not be used
// afterwards.
class SyntaxPageTest : public RichPagesTest {
protected:
    CTextComparisons_SyntaxHighlighting* Page() { return FindPage<CTextComparisons_SyntaxHighlighting>(); }
    // The editor is looked up when the step runs, because it is not yet open when the list of
    // steps is built. Selecting the whole text lets the typing that follows replace what the field
    // held.
    static DialogStep SetField(int id, const wxString& text) {
        return [id, text] {
            auto* edit = static_cast<wxTextCtrl*>(FindShowingDialog<Editor>()->FindWindow(id));
            edit->SetFocus();
            edit->SelectAll();
        };
    }
    // Three steps in a fixed order: ask for the focus, wait until the field with this id has it,
    // then type. TypeText names no control, so keys sent before the focus arrived would go to
    // another window.
    static std::vector<DialogStep> Type(int id, const wxString& text) {
        return {
            SetField(id, text),
            WaitFor([id] { return wxWindow::FindFocus() != nullptr && wxWindow::FindFocus()->GetId() == id; },
                    "the field focused"),
            [text] { TypeText(text); }};
    }
};

// Copies the steps behind those already there, so they run in the order of the Append calls. The
// two vectors must be different ones, since insert may not read from the vector it is growing.
void Append(std::vector<DialogStep>& steps, const std::vector<DialogStep>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
}

TEST_F(SyntaxPageTest, AGenericLanguageDefinedInTheEditorColoursARealFileOfItsExtension) {
    wxString refusal;
    // Starts as true so that the expectation fails if the step that reads the field is not
    // reached.
    bool fieldsDisabledAfterRemove = true;
    std::vector<DialogStep> steps = {[&] { ChoosePage<CTextComparisons_SyntaxHighlighting>(); },
                                     [&] { ClickControl(*dialog, 2440); },
                                     WaitForDialog<Editor>("the generic languages"),
                                     [&] { ClickControl(*FindShowingDialog<Editor>(), 2443); }};
    // These values come back in the checks below: "*.myl" ends the stored keys, "alpha beta" is
    // stored as the keywords, and "#" opens the line comment in program.myl.
    Append(steps, Type(2446, "Mine"));
    Append(steps, Type(2447, "*.myl"));
    Append(steps, Type(2448, "alpha beta"));
    Append(steps, Type(2451, "#"));
    // A second language with the same patterns is refused.
    Append(steps, {[&] { ClickControl(*FindShowingDialog<Editor>(), 2443); }});
    // The same pattern as the first language is the clash that the next OK has to refuse.
    Append(steps, Type(2447, "*.myl"));
    // The refusal is read before the box is answered, since its text is gone once it closes. The
    // editor stays open after the refusal, which lets the next step click 2444 in it.
    Append(steps, {[&] { ClickControl(*FindShowingDialog<Editor>(), IDOK); }, WaitForMessageBox(),
                   [&] { refusal = ShowingMessageBoxText(); }, [] { AnswerMessageBox(); },
                   WaitForNoMessageBox(), [&] { ClickControl(*FindShowingDialog<Editor>(), 2444); },
                   [&] {
                       // The language before it is shown again.
                       Editor* editor = FindShowingDialog<Editor>();
                       // Read before the OK below, while the editor is still open.
                       fieldsDisabledAfterRemove = !editor->FindWindow(2446)->IsEnabled();
                       ClickControl(*editor, IDOK);
                   },
                   WaitForNoDialog<Editor>("the languages taken"),
                   [&] { ClickControl(*dialog, COptionsDialog::kApplyId); },
                   WaitFor([&] { return !host.applied.empty(); }, "the languages applied"),
                   [&] { ClickControl(*dialog, IDOK); }});
    // The steps hold references to locals of this test, which is sound because DriveModal returns
    // before those locals go out of scope.
    int result = DriveModal(
        *dialog, [&] { return dialog->DoModal(); }, steps);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(refusal, "Two languages have the same file patterns. Give each language patterns of its own.");
    EXPECT_FALSE(fieldsDisabledAfterRemove);
    ASSERT_FALSE(host.applied.empty());
    // The mask looks at the two lowest bits and leaves other flags open. Both bits have to be set:
    // a value ending in binary 01 or 10 would fail.
    EXPECT_EQ(host.applied[0] & 0x3u, 0x3u);

    // The languages are read back from the settings table, not from the page, so this checks what
    // was stored. A missing key makes at() throw, which fails the test.
    PropertyMap stored =
        LoadUserLanguageDefinitions(host.settings.GetString(stringsetting::kSyntaxHighlightingStyles));
    EXPECT_EQ(stored.at(u"lexer.*.myl"), u"generic");
    EXPECT_EQ(stored.at(u"keywords.*.myl"), u"alpha beta");

    // A real file of that extension, coloured as the text view colours its sides.
    konfa::testing::TempDir work;
    konfa::testing::ScopedLocalFileSystem fileSystem;
    std::string file = work.Write("program.myl", "alpha x\n# note\n").string();
    std::string other = work.Write("other.myl", "beta\n").string();
    auto engine = std::make_shared<engine::DiffTextLines>(0);
    // program.myl is side 0, the side examined below. The empty third path leaves this a
    // comparison of two files.
    engine->CompareFiles({ondrix::platform::Utf8ToUtf16(file), ondrix::platform::Utf8ToUtf16(other), u""},
                         {});
    // Fetched after the dialog has closed, so that the set includes the language just applied.
    std::shared_ptr<Styles> styles = GetPreferencesStyles();
    ASSERT_NE(styles, nullptr);
    std::array<std::u16string, 3> names = SideNamesOf(*engine);
    SideLexerChoice choice = ChooseSideLexer(*styles, LexerCatalogue::Instance(), names, 0);
    // The record is dereferenced on the next line, so the test has to stop here if no lexer was
    // chosen.
    ASSERT_NE(choice.record, nullptr);
    EXPECT_EQ(choice.record->name, "generic");
    SideDocument document(*engine, 0);
    ColouriseSide(*styles, LexerCatalogue::Instance(), document, names, 0);
    // Positions count through "alpha x\n# note\n": "alpha" takes 0 to 4, the space 5, "x" 6, the
    // line break 7, and "#" stands at 8.
    EXPECT_EQ(document.StyleAt(0), generic_style::Keyword);     // "alpha"
    EXPECT_NE(document.StyleAt(6), generic_style::Keyword);     // "x"
    EXPECT_EQ(document.StyleAt(8), generic_style::LineComment); // "# note"
}

// The refused Apply and the accepted one happen in the same dialog, so the new colour has to
// survive the refusal as a pending change.
TEST_F(SyntaxPageTest, ARecolouredStyleIsStoredOnlyByAnApplyEveryPagePasses) {
    std::u16string before = host.settings.GetString(stringsetting::kSyntaxHighlightingStyles);
    size_t styleRows = 0;
    std::u16string key;
    wxString refusal;
    std::vector<DialogStep> steps = {
        [&] { ChoosePage<CTextComparisons_SyntaxHighlighting>(); },
        [&] {
            CTextComparisons_SyntaxHighlighting* page = Page();
            styleRows = static_cast<size_t>(page->GetStyleList()->GetItemCount());
            // Selecting the row from code is followed by a direct call to UpdateColourButton, so
            // the button matches the row before the colour arrives.
            page->GetStyleList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            page->UpdateColourButton();
            // The item data of a row is the index of its key, so the key is found through it and
            // not through the row number.
            key = page->GetStyleKeys().at(static_cast<size_t>(page->GetStyleList()->GetItemData(0)));
            // The colour the popup hands back.
            page->OnColorChanged(page->GetColourButton(), 0x00AA33);
            // A later page refuses its value: the Apply stores nothing.
            dialog->SelectPageByTitle(FromWx(MessageText(318)));
        },
        [&] { static_cast<wxTextCtrl*>(dialog->FindWindow(2107))->ChangeValue("0"); },
        [&] { ClickControl(*dialog, COptionsDialog::kApplyId); },
        WaitForMessageBox(),
        [&] { refusal = ShowingMessageBoxText(); },
        [] { AnswerMessageBox(); },
        WaitForNoMessageBox(),
        [&] {
            // The refused Apply must leave the setting exactly as it was, although the syntax page
            // had a valid change. The 4 set next lies within the 1 to 255 that the message names,
            // where 0 lay below it.
            EXPECT_EQ(host.settings.GetString(stringsetting::kSyntaxHighlightingStyles), before);
            static_cast<wxTextCtrl*>(dialog->FindWindow(2107))->ChangeValue("4");
            ClickControl(*dialog, COptionsDialog::kApplyId);
        },
        WaitFor([&] { return !host.applied.empty(); }, "the colour applied"),
        [&] {
            // Applying again with nothing changed adds no style flags.
            Page()->SetModified(true);
            // The page was marked as modified by hand, so this Apply has a page to handle although
            // its styles equal the stored ones.
            ClickControl(*dialog, COptionsDialog::kApplyId);
        },
        WaitFor([&] { return host.applied.size() == 2; }, "the second Apply"),
        [&] { ClickControl(*dialog, IDCANCEL); }};
    int result = DriveModal(
        *dialog, [&] { return dialog->DoModal(); }, steps);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_GT(styleRows, 0u);
    EXPECT_EQ(refusal, "Enter a whole number from 1 to 255.");
    PropertyMap stored =
        LoadUserLanguageDefinitions(host.settings.GetString(stringsetting::kSyntaxHighlightingStyles));
    // The colour keeps its byte order: 0x00AA33 becomes #00AA33. Reading the number with red in
    // the lowest byte would give #33AA00.
    EXPECT_EQ(stored.at(key), u"fore:#00AA33");
    // Exactly two entries also shows that the refused Apply did not reach the host.
    ASSERT_EQ(host.applied.size(), 2u);
    EXPECT_EQ(host.applied[0] & 0x3u, 0x3u);
    EXPECT_EQ(host.applied[1] & 0x3u, 0u);
    // The definitions were rebuilt: the effective set has the new colour.
    EXPECT_EQ(GetPreferencesStyles()->GetProperty(key), u"fore:#00AA33");
}

// SetUp has already built a dialog from the default table, so the bad value takes effect only
// through the Rebuild that follows it.
TEST_F(SyntaxPageTest, AnUnreadableLanguagesSettingOpensThePageOnTheBuiltInLanguages) {
    // Not hexadecimal: the byte stream refuses it, and the page must not take the program down with it.
    host.settings.SetString(stringsetting::kSyntaxHighlightingStyles, u"\n\u00f1");
    Rebuild();
    PropertyMap shown;
    int result = DriveModal(
        *dialog, [&] { return dialog->DoModal(); },
        {[&] { ChoosePage<CTextComparisons_SyntaxHighlighting>(); },
         [&] {
             shown = Page()->GetModificationMap();
             ClickControl(*dialog, IDCANCEL);
         }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(shown, BuiltInGenericLanguages());
    // Falling back to the built-in languages is for display: a cancelled dialog leaves the stored
    // text as it was.
    EXPECT_EQ(host.settings.GetString(stringsetting::kSyntaxHighlightingStyles), u"\n\u00f1");
}

} // namespace
