// The expression and line pairing pages driven as a user would: Cancel after Add leaves no row; a rule
// typed into the editor with its live test, ticked to ignore one group, applied, and a text comparison of
// real files then ignoring exactly that group (its changes equal GNU diff's on the files with the group
// cut out by sed -E); an untouched page keeps a list changed underneath; the advanced dialog the status bar
// asks for.
#include "ui/preferences/ExpressionPages.h"

#include "engine/text/DiffTextLines.h"
#include "platform/Utf.h"
#include "settings/EngineConfiguration.h"
#include "settings/SettingIds.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"
#include "ui/preferences/tests/support/RichPagesFixture.h"

#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Drives the preferences dialog through lists of steps and then checks the settings it leaves
// behind. A test builds its whole list first; the steps run in order once DriveModal has the
// dialog open, wait for windows to appear or close, and copy what they see into locals that are
// checked after the dialog has ended. The first test goes on to compare two real files under the
// stored rule, counting changed lines once with the engine and once with GNU diff.
std::vector<DialogStep> TypeInto(int id, const wxString& text) {
    return {[id] {
                wxWindow* edit = nullptr;
                // Several modal dialogs can be open at once, the preferences dialog and an editor
                // above it. The loop does not stop at the first hit, so the last top-level window
                // that has the control wins.
                for (wxWindow* window : wxTopLevelWindows)
                    if (auto* dialog = dynamic_cast<wxDialog*>(window);
                        dialog != nullptr && dialog->IsModal())
                        if (wxWindow* found = dialog->FindWindow(id))
                            edit = found;
                ASSERT_NE(edit, nullptr);
                // Typed keys go to whichever window has the focus, so the next step waits for the
                // focus before any text is sent. Selecting everything makes the typing replace the
                // old content instead of adding to it.
                edit->SetFocus();
                static_cast<wxTextCtrl*>(edit)->SelectAll();
            },
            WaitFor([id] { return wxWindow::FindFocus() != nullptr && wxWindow::FindFocus()->GetId() == id; },
                    "the edit focused"),
            [text] { TypeText(text); }};
}

void Append(std::vector<DialogStep>& steps, const std::vector<DialogStep>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
}

// The output of a command run by the shell.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    // Reads blocks of up to 4096 bytes until fread returns 0, at the end of the output. A command
    // that sends its output to a file gives an empty string here.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // Waits for the command to end, so a file it writes by redirection is complete when Shell
    // returns. The sed calls below depend on this, since their files are read right afterwards.
    pclose(pipe);
    return out;
}

// Lines GNU diff --minimal marks removed or inserted.
size_t GnuDiffCount(const std::string& first, const std::string& second) {
    std::string out = Shell("/usr/bin/diff --minimal '" + first + "' '" + second + "'");
    // In diff's normal format a removed line starts with "< " and an inserted one with "> ".
    // Headers such as "3,5c3,5" and the "---" separator start otherwise and are not counted.
    size_t count = 0;
    for (size_t pos = 0; pos < out.size();) {
        size_t end = out.find('\n', pos);
        // A last line without a newline ends at the end of the text; pos then moves past the size
        // and the loop stops.
        end = end == std::string::npos ? out.size() : end;
        if (out.compare(pos, 2, "< ") == 0 || out.compare(pos, 2, "> ") == 0)
            ++count;
        pos = end + 1;
    }
    return count;
}

// Removed plus inserted lines of a comparison set up from the settings.
size_t EngineCount(const CKonfaConfig& settings, const std::string& first, const std::string& second) {
    // The settings are used twice, for the flags given to the constructor and again in
    // ConfigureTextEngine, which must come before CompareFiles for the comparison to run under
    // them.
    auto engine = std::make_shared<engine::DiffTextLines>(engine::GetTextComparisonFlags(settings));
    engine::ConfigureTextEngine(engine, settings);
    engine->CompareFiles({ondrix::platform::Utf8ToUtf16(first), ondrix::platform::Utf8ToUtf16(second), u""},
                         {});
    EXPECT_FALSE(engine->HasFatalErrors());
    size_t count = 0;
    // Adding both sides makes a changed line count twice, once as removed and once as inserted,
    // just as diff prints one "<" and one ">" line for it. The two counts can therefore be
    // compared directly.
    for (const engine::ChangeRecord& record : engine->changes[0])
        if (record.GetBlockState() != engine::DiffConstants::Unchanged)
            count += record.count[0] + record.count[1];
    return count;
}

// Rules() looks the list up on each call and keeps no pointer, so a step gets the list as it is
// when the step runs.
class ExpressionPagesTest : public RichPagesTest {
protected:
    wxListCtrl* Rules() { return FindPage<CTextComparisons_Expressions>()->GetRulesList(); }
};

TEST_F(ExpressionPagesTest, ARuleIgnoringOneGroupMakesTheComparisonIgnoreExactlyThatGroup) {
    long rowsAtStart = -1, rowsAfterCancel = -1;
    // Both flags start as the opposite of what is expected, so a step that never ran shows up as a
    // failure.
    bool collapsedForNewRule = false, collapsedWithinLines = true;
    wxString resultShown, fieldsShown;
    long fieldRows = 0;
    std::vector<DialogStep> steps = {
        [&] { ChoosePage<CTextComparisons_Expressions>(); },
        [&] {
            rowsAtStart = Rules()->GetItemCount();
            ClickControl(*dialog, 2489);
        },
        WaitForDialog<CEditExpression>("the new rule's editor"),
        [&] {
            collapsedForNewRule = FindShowingDialog<CEditExpression>()->IsCollapsed();
            ClickControl(*FindShowingDialog<CEditExpression>(), IDCANCEL);
        },
        WaitForNoDialog<CEditExpression>("the editor cancelled"),
        [&] {
            // Counted only after the editor has closed, when a row left over from the cancelled
            // rule would show. The same button then opens a second editor for the rule that is
            // kept.
            rowsAfterCancel = Rules()->GetItemCount();
            ClickControl(*dialog, 2489);
        },
        WaitForDialog<CEditExpression>("the editor again"),
        [&] { ClickControl(*FindShowingDialog<CEditExpression>(), 2171); },
        WaitFor([] { return !FindShowingDialog<CEditExpression>()->IsCollapsed(); }, "the editor expanded")};
    // These calls only add steps to the list; nothing is typed until DriveModal runs. They have to
    // follow the expanding step, because the sample field is typed into after the editor has been
    // opened out.
    Append(steps, TypeInto(2109, "(id)=([0-9]+)"));
    Append(steps, TypeInto(2112, "x id=42 y"));
    Append(steps, TypeInto(2108, "Ids"));
    Append(steps,
           {WaitFor([] { return FindShowingDialog<CEditExpression>()->GetFieldsList()->GetItemCount() == 3; },
                    "a row per group"),
            [&] {
                CEditExpression* editor = FindShowingDialog<CEditExpression>();
                collapsedWithinLines = editor->IsCollapsed();
                // The three rows are the whole match and the two groups, so row 2 is the number.
                // The wait before this step is needed because the row does not exist until the
                // expression has been taken in.
                ClickListCheckBox(editor->GetFieldsList(), 2);
            },
            WaitFor([] { return FindShowingDialog<CEditExpression>()->fields == u"2"; }, "the fields text 2"),
            [&] {
                CEditExpression* editor = FindShowingDialog<CEditExpression>();
                // The editor's values are copied before OK is clicked, while the dialog still
                // exists.
                resultShown = editor->GetResultField()->GetValue();
                fieldsShown = ToWx(editor->fields);
                fieldRows = editor->GetFieldsList()->GetItemCount();
                ClickControl(*editor, IDOK);
            },
            WaitForNoDialog<CEditExpression>("the rule taken"),
            [&] { ClickControl(*dialog, COptionsDialog::kApplyId); },
            WaitFor([&] { return !host.applied.empty(); }, "the rule applied"),
            [&] { ClickControl(*dialog, IDOK); }});
    int result = DriveModal(
        *dialog, [&] { return dialog->DoModal(); }, steps);
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(collapsedForNewRule);
    EXPECT_FALSE(collapsedWithinLines);
    EXPECT_EQ(rowsAfterCancel, rowsAtStart);
    EXPECT_EQ(fieldRows, 3);
    EXPECT_EQ(fieldsShown, "2");
    // Group 2 matched "42" in "x id=42 y", and leaving it out gives "x id= y".
    EXPECT_EQ(resultShown, "x id= y");

    RegularExpressionOptions stored = GetRegularExpressionOptions(host.settings);
    ASSERT_EQ(static_cast<long>(stored.size()), rowsAtStart + 1);
    // A new rule goes to the end of the list, so the last entry is the one typed in.
    const RegularExpressionOption& rule = stored.back();
    EXPECT_EQ(rule.Expression, u"(id)=([0-9]+)");
    EXPECT_EQ(rule.Description, u"Ids");
    EXPECT_EQ(rule.Fields, u"2");
    EXPECT_TRUE(rule.Enabled);
    EXPECT_TRUE(rule.Inline);
    ASSERT_FALSE(host.applied.empty());
    EXPECT_NE(host.applied[0] & CKonfaConfig::GetStringChangeFlags(stringsetting::kRegularExpressions), 0u);

    // Real files whose lines differ in the numbers after "id=", in the word "id" itself and elsewhere.
    konfa::testing::TempDir work;
    konfa::testing::ScopedLocalFileSystem fileSystem;
    std::string first =
        work.Write("first.txt", "a id=1 b\nsame\nid=22 x\nkeep id=3\nold line\nid=9 z\n").string();
    std::string second =
        work.Write("second.txt", "a id=100 b\nsame\nid=2 y\nkeep ID=3\nnew line\nid=9 z\nextra id=5\n")
            .string();
    std::string cutFirst = (work.Path() / "first.cut").string(),
                cutSecond = (work.Path() / "second.cut").string();
    // sed puts group 1 and the equals sign back and drops the number, the same text the rule
    // leaves with fields "2". The cut files thus give diff the view the engine should have of the
    // uncut ones.
    Shell("sed -E 's/(id)=([0-9]+)/\\1=/g' '" + first + "' > '" + cutFirst + "'");
    Shell("sed -E 's/(id)=([0-9]+)/\\1=/g' '" + second + "' > '" + cutSecond + "'");
    // diff is run without options to ignore case or blanks, so both settings must be off for the
    // counts to agree.
    host.settings.longs[longsetting::kIgnoreCase] = 0;
    host.settings.longs[longsetting::kIgnWhitespace] = 0;
    size_t expected = GnuDiffCount(cutFirst, cutSecond);
    EXPECT_EQ(EngineCount(host.settings, first, second), expected);
    // The smaller count proves that the rule hides something, and the check for more than zero
    // that the files still differ elsewhere. Without these two, equal counts could mean that
    // nothing was tested.
    EXPECT_LT(expected, GnuDiffCount(first, second));
    EXPECT_GT(expected, 0u);
}

TEST_F(ExpressionPagesTest, AnUntouchedPageShowsAndKeepsAListChangedUnderneath) {
    RegularExpressionOptions changed = GetRegularExpressionOptions(host.settings);
    // Two rules instead of the seven shown at the start make the reloaded list recognizable by its
    // row count alone.
    changed.resize(2);
    changed[0].Enabled = true;
    long rowsShown = -1, rowsAfterChange = -1;
    std::vector<DialogStep> steps = {
        [&] { ChoosePage<CTextComparisons_Expressions>(); },
        [&] {
            rowsShown = Rules()->GetItemCount();
            // Automation stores a list while the dialog is open.
            SetRegularExpressionOptions(host.settings, changed);
            // Leaving the page and coming back is what makes it read the settings again. Nothing
            // on it was edited, so there is no user change to keep.
            ChoosePage<CTextComparisons_LinePairing>();
        },
        [&] { ChoosePage<CTextComparisons_Expressions>(); },
        WaitFor([&] { return Rules()->GetItemCount() == 2; }, "the list reloaded"),
        [&] {
            rowsAfterChange = Rules()->GetItemCount();
            ClickControl(*dialog, IDOK);
        }};
    int result = DriveModal(
        *dialog, [&] { return dialog->DoModal(); }, steps);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(rowsShown, 7);
    EXPECT_EQ(rowsAfterChange, 2);
    // OK must not write back the seven rows the page showed first; the whole list is compared,
    // including the Enabled flag set above.
    EXPECT_EQ(GetRegularExpressionOptions(host.settings), changed);
}

TEST_F(ExpressionPagesTest, ThePairingEditorShowsThePartThatDecidesAndTopDownDisablesTheRules) {
    wxString result;
    bool listWithTopDown = true, listAgain = false;
    std::vector<DialogStep> steps = {[&] { ChoosePage<CTextComparisons_LinePairing>(); },
                                     [&] { ClickControl(*dialog, 2489); },
                                     WaitForDialog<CEditPairingExpression>("the pairing editor")};
    // On "name: value" the whole match is "name:" and group 1 is "name". Two rows are therefore
    // awaited, and ticking row 1 leaves "name" as the result, without the colon.
    Append(steps, TypeInto(2109, "^(\\w+):"));
    Append(steps, TypeInto(2112, "name: value"));
    Append(
        steps,
        {WaitFor(
             [] { return FindShowingDialog<CEditPairingExpression>()->GetFieldsList()->GetItemCount() == 2; },
             "the group listed"),
         [&] { ClickListCheckBox(FindShowingDialog<CEditPairingExpression>()->GetFieldsList(), 1); },
         WaitFor([] { return FindShowingDialog<CEditPairingExpression>()->fields == u"1"; }, "fields 1"),
         [&] {
             result = FindShowingDialog<CEditPairingExpression>()->GetResultField()->GetValue();
             ClickControl(*FindShowingDialog<CEditPairingExpression>(), IDOK);
         },
         WaitForNoDialog<CEditPairingExpression>("the pairing rule taken"),
         [&] { ClickControl(*dialog, 2515); },
         WaitFor([&] { return !dialog->FindWindow(2110)->IsEnabled(); }, "the rules disabled"),
         [&] {
             // Read only after the wait has seen the rules list disabled, so the button is checked
             // in the settled state. Choosing 2516 afterwards must enable both again.
             listWithTopDown = dialog->FindWindow(2489)->IsEnabled();
             ClickControl(*dialog, 2516);
         },
         WaitFor([&] { return dialog->FindWindow(2110)->IsEnabled(); }, "the rules enabled"),
         [&] {
             listAgain = dialog->FindWindow(2489)->IsEnabled();
             ClickControl(*dialog, IDOK);
         }});
    int ended = DriveModal(
        *dialog, [&] { return dialog->DoModal(); }, steps);
    EXPECT_EQ(ended, IDOK);
    EXPECT_EQ(result, "name");
    EXPECT_FALSE(listWithTopDown);
    EXPECT_TRUE(listAgain);
    RegularExpressionOptions stored = GetPairingExpressionOptions(host.settings);
    EXPECT_EQ(stored.back().Expression, u"^(\\w+):");
    EXPECT_EQ(stored.back().Fields, u"1");
    // A pairing rule is stored with Inline off, while the rule made on the expressions page has it
    // on.
    EXPECT_FALSE(stored.back().Inline);
    // These values belong to the last choice, 2516; the earlier click on 2515 must leave no trace
    // in the settings.
    EXPECT_EQ(host.settings.longs[longsetting::kTopDownInlineComparisonsForSymmetricalChangeBlocks], 1);
    EXPECT_EQ(host.settings.longs[longsetting::kTopDownInlineComparisons], 0);
}

TEST_F(ExpressionPagesTest, TheStatusBarsRequestOpensTheAdvancedDialogWithItsBlockSize) {
    bool suggestedShown = false;
    int afterSuggested = 0, afterDefaults = -1;
    // Another page is selected first, so the advanced dialog cannot come from a page that already
    // happened to be showing.
    dialog->SelectPageByTitle(FromWx(MessageText(ondrix::stringid::kIndicatorPage)));
    // The request is made before the modal loop starts, so the first step waits for the dialog and
    // clicks nothing to open it.
    RequestLinePairingAdvanced(*dialog, 250000);
    std::vector<DialogStep> steps = {
        WaitForDialog<CAdvancedInlineOptions>("the advanced dialog"),
        [&] {
            CAdvancedInlineOptions* advanced = FindShowingDialog<CAdvancedInlineOptions>();
            suggestedShown = advanced->FindWindow(2528)->IsShown();
            ClickControl(*advanced, 2528);
        },
        [&] {
            CAdvancedInlineOptions* advanced = FindShowingDialog<CAdvancedInlineOptions>();
            // Read in a step of its own, after the click on the suggestion has been handled. The
            // slider holds the side of the block and the setting its square: 500 * 500 = 250000.
            afterSuggested = advanced->GetBlockSlider()->GetValue();
            ClickControl(*advanced, IDOK);
        },
        WaitForNoDialog<CAdvancedInlineOptions>("the advanced dialog closed"),
        [&] { ClickControl(*dialog, 2519); },
        WaitForDialog<CAdvancedInlineOptions>("the advanced dialog from the page"),
        [&] {
            CAdvancedInlineOptions* advanced = FindShowingDialog<CAdvancedInlineOptions>();
            // The suggestion was taken: the page offers it no more.
            suggestedShown = suggestedShown && !advanced->FindWindow(2528)->IsShown();
            // Defaults move the slider to 317, but the dialog is then cancelled. The stored
            // threshold must stay at 250000, the value taken with OK the first time.
            ClickControl(*advanced, 2524);
        },
        [&] {
            afterDefaults = FindShowingDialog<CAdvancedInlineOptions>()->GetBlockSlider()->GetValue();
            ClickControl(*FindShowingDialog<CAdvancedInlineOptions>(), IDCANCEL);
        },
        WaitForNoDialog<CAdvancedInlineOptions>("the advanced dialog cancelled"),
        [&] { ClickControl(*dialog, IDOK); }};
    int result = DriveModal(
        *dialog, [&] { return dialog->DoModal(); }, steps);
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(suggestedShown);
    EXPECT_EQ(afterSuggested, 500);
    EXPECT_EQ(afterDefaults, 317);
    EXPECT_EQ(host.settings.longs[longsetting::kExhaustiveInlineComparisonsChangeBlockSizeThreshold], 250000);
}

} // namespace
