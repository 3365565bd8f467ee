// A document of lines searched and edited through the dialogs' sinks, as the text view will do it.
#include "settings/SettingIds.h"
#include "ui/mainframe/FindDialogs.h"
#include "ui/mainframe/HistoryCombo.h"
#include "ui/mainframe/tests/support/DialogTestFixture.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <cwctype>
#include <memory>
#include <string>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// A document of lines searched and edited through the dialogs' sinks, as the text view will do it: matches
// are selected one at a time, searching on from the selection.
class TestDocument : public CReplaceTextSink {
public:
    // The text is taken by value and moved in, so a test that passes kText edits a copy and the
    // shared constant stays as it is.
    explicit TestDocument(std::vector<std::u16string> text) : lines(std::move(text)) {}

    // Searches from the end of the selection to the end of the text without wrapping round. A hit
    // becomes the new selection, so the next call goes on behind it; a miss leaves the selection
    // alone.
    bool FindNext(CFindTextDialog& dialog) override {
        // Counted before the outcome is known, so misses count too. The tests wait on this number
        // to learn that a click has been handled.
        ++searches;
        TextPosition from = selection.end;
        for (int64_t line = from.line; line < static_cast<int64_t>(lines.size()); ++line) {
            // The starting position applies to the first line alone; later lines are read from
            // their beginning.
            int64_t start = line == from.line ? from.position : 0;
            for (int64_t at = start; at < static_cast<int64_t>(lines[line].size()); ++at)
                if (MatchesAt(dialog, line, at))
                    return Select(line, at, dialog);
        }
        return false;
    }

    // Mirrors FindNext, going back from the start of the selection to the start of the text, again
    // without wrapping round.
    bool FindPrevious(CFindTextDialog& dialog) override {
        ++searches;
        TextPosition from = selection.start;
        for (int64_t line = from.line; line >= 0; --line) {
            // Starts one character before the selection, so the current match is not found again.
            // At position 0, or on an empty line, this gives -1 and the inner loop is skipped.
            int64_t start =
                line == from.line ? from.position - 1 : static_cast<int64_t>(lines[line].size()) - 1;
            for (int64_t at = start; at >= 0; --at)
                if (MatchesAt(dialog, line, at))
                    return Select(line, at, dialog);
        }
        return false;
    }

    bool Replace(CReplaceTextDialog& dialog) override {
        // Replaces nothing unless the selection is non-empty, lies on one line and starts where
        // the text to find matches with the dialog's present options.
        if (selection.start.line != selection.end.line || selection.start == selection.end ||
            !MatchesAt(dialog, selection.start.line, selection.start.position))
            return false;
        std::u16string replacement = dialog.GetReplaceText();
        std::u16string& line = lines[selection.start.line];
        line.replace(static_cast<size_t>(selection.start.position), dialog.GetFindText().size(), replacement);
        // The selection shrinks to the point behind the new text, so the next search does not look
        // inside it. Replacing cat at position 4 of "one cat" with bird leaves the selection at 4
        // + 4 = 8.
        selection.start.position += static_cast<int64_t>(replacement.size());
        selection.end = selection.start;
        return true;
    }

    bool ReplaceAll(CReplaceTextDialog& dialog) override {
        TextRange scope = dialog.GetScopeRange();
        int64_t first = 0, last = static_cast<int64_t>(lines.size()) - 1;
        // An empty scope stands for the whole text. Otherwise the scope counts by whole lines: its
        // positions within the first and last line are not looked at.
        if (!(scope == TextRange{})) {
            first = scope.start.line;
            last = scope.end.line;
        }
        int replaced = 0;
        std::u16string find = dialog.GetFindText(), replacement = dialog.GetReplaceText();
        for (int64_t line = first; line <= last; ++line)
            for (int64_t at = 0; at < static_cast<int64_t>(lines[line].size());)
                if (MatchesAt(dialog, line, at)) {
                    lines[line].replace(static_cast<size_t>(at), find.size(), replacement);
                    // Jumps over the inserted text, so a replacement that contains the text to
                    // find is not replaced again; turning a into aa would otherwise not end. The
                    // loop reads the length of the line anew each time, as replacing changes it.
                    at += static_cast<int64_t>(replacement.size());
                    ++replaced;
                } else {
                    ++at;
                }
        // Reports failure when nothing matched, like the other three calls.
        return replaced > 0;
    }

    // Public so that tests can place the selection before a search and compare the text after it.
    std::vector<std::u16string> lines;
    TextRange selection;
    int searches = 0;

private:
    static bool WordChar(char16_t c) { return std::iswalnum(c) || c == u'_'; }

    bool MatchesAt(CFindTextDialog& dialog, int64_t lineIndex, int64_t at) const {
        std::u16string find = dialog.GetFindText();
        const std::u16string& line = lines[lineIndex];
        // An empty text matches nowhere, and a match must fit into the rest of the line. That
        // check keeps the index in the loop below within the line, so matches do not run across
        // lines.
        if (find.empty() || at + static_cast<int64_t>(find.size()) > static_cast<int64_t>(line.size()))
            return false;
        for (size_t i = 0; i < find.size(); ++i) {
            char16_t a = line[static_cast<size_t>(at) + i], b = find[i];
            // With matchCase the characters must be equal; without it they are compared in lower
            // case, one UTF-16 unit at a time.
            if (dialog.matchCase ? a != b : std::towlower(a) != std::towlower(b))
                return false;
        }
        size_t end = static_cast<size_t>(at) + find.size();
        // The start and end of the line count as word borders, so a neighbour is looked at only
        // where there is one. Searching whole words for beta rejects betamax because m follows.
        if (dialog.wholeWord && ((at > 0 && WordChar(line[static_cast<size_t>(at) - 1])) ||
                                 (end < line.size() && WordChar(line[end]))))
            return false;
        return true;
    }

    bool Select(int64_t line, int64_t at, CFindTextDialog& dialog) {
        // The end lies one past the last character: a match of seven characters at position 10
        // gives 10 to 17. The result is true in every case, so the searches can return it
        // directly.
        selection = {{line, at}, {line, at + static_cast<int64_t>(dialog.GetFindText().size())}};
        return true;
    }
};

// Beta appears in both cases and as the start of betamax, so the options for case, range and
// direction lead to different matches.
const std::vector<std::u16string> kText = {u"Alpha beta gamma", u"beta Beta betamax", u"gamma delta",
                                           u"Beta end"};

// The cast is unchecked; the ids passed here are 2285 for the text to find and 2267 for its
// replacement.
wxComboBox* Combo(wxDialog& dialog, int id) {
    return static_cast<wxComboBox*>(dialog.FindWindow(id));
}

TEST_F(DialogTest, FindNextTypedAndEnteredSelectsTheMatchAndClosesTheDialog) {
    TestDocument document(kText);
    // An empty selection at the start of the second line makes the search begin there.
    document.selection = {{1, 0}, {1, 0}};
    CFindTextDialog dialog(frame);
    dialog.sink = &document;
    // Text already in the field has to be selected before typing, or the new text would be joined
    // to it.
    dialog.initialText = u"old";
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] { FocusDialog(dialog); }, [&] { Combo(dialog, 2285)->SetFocus(); },
                             [&] { Combo(dialog, 2285)->SelectAll(); }, [] { TypeText("betamax"); },
                             [] { PressKey(WXK_RETURN); }});
    EXPECT_EQ(result, IDOK);
    // In "beta Beta betamax" the last word begins at 5 + 5 = 10 and is seven characters long, so
    // it ends at 17.
    EXPECT_EQ(document.selection, (TextRange{{1, 10}, {1, 17}}));
    EXPECT_EQ(settings->strings[stringsetting::kSearchHistory], u"betamax");
}

TEST_F(DialogTest, FindThatFindsNothingStaysOpenAndFindPreviousHonoursMatchCase) {
    TestDocument document(kText);
    // The end of "Beta end", eight characters long and the last line, so searching forward finds
    // nothing while searching back finds the Beta in the same line.
    document.selection = {{3, 8}, {3, 8}};
    CFindTextDialog dialog(frame);
    dialog.sink = &document;
    dialog.initialText = u"Beta";
    bool openAfterMiss = false;
    // The first search is awaited before the dialog's state is read. Then 2199 turns on the
    // matching of case and 2479 searches backwards, which succeeds and closes the dialog.
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] { ClickControl(dialog, IDOK); }, // nothing after the end
                             WaitFor([&] { return document.searches == 1; }, "the first search"),
                             [&] { openAfterMiss = dialog.IsModal(); }, [&] { ClickControl(dialog, 2199); },
                             [&] { ClickControl(dialog, 2479); }});
    EXPECT_TRUE(openAfterMiss);
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(dialog.matchCase);
    EXPECT_EQ(document.selection, (TextRange{{3, 0}, {3, 4}}));
    // One search for the miss and one for the hit: ticking the option does not search.
    EXPECT_EQ(document.searches, 2);
}

TEST_F(DialogTest, EscapeEndsFindWithoutSearching) {
    TestDocument document(kText);
    CFindTextDialog dialog(frame);
    dialog.sink = &document;
    int result =
        DriveModal(dialog, [&] { return dialog.DoModal(); },
                   {[&] { FocusDialog(dialog); }, [] { TypeText("gamma"); }, [] { PressKey(WXK_ESCAPE); }});
    EXPECT_EQ(result, IDCANCEL);
    // Typing does not start a search of its own, and Escape leaves without one.
    EXPECT_EQ(document.searches, 0);
}

TEST(History, TextsMoveToTheTopAndTheTenthFallsOff) {
    // This test has no fixture, so it registers its own settings and has to take them out again at
    // the end.
    auto settings = std::make_shared<CKonfaConfig>();
    SetApplicationSettings(settings);
    // A history is a run of kHistoryLength neighbouring string settings that begins at its id,
    // with the newest text first.
    auto history = [&] {
        std::vector<std::u16string> entries;
        for (int k = 0; k < kHistoryLength; ++k)
            entries.push_back(settings->strings[static_cast<size_t>(stringsetting::kSearchHistory + k)]);
        return entries;
    };
    auto fill = [&](std::vector<std::u16string> entries) {
        // Padding with empty texts makes the loop overwrite all slots, so nothing of the case
        // before is left in them.
        entries.resize(kHistoryLength);
        for (int k = 0; k < kHistoryLength; ++k)
            settings->strings[static_cast<size_t>(stringsetting::kSearchHistory + k)] =
                entries[static_cast<size_t>(k)];
    };
    using V = std::vector<std::u16string>;
    // With exact set, an older entry counts as the same text only if its case agrees. Saving two
    // over one, Two, three thus drops Two when exact is false and keeps it when true. An entry
    // already at the top takes the new spelling, ONE becoming one, and an empty text is stored
    // like any other.
    struct Case {
        V before;
        std::u16string text;
        bool exact;
        V after;
    } cases[] = {
        {{u"one", u"Two", u"three"}, u"two", false, {u"two", u"one", u"three"}},
        {{u"one", u"Two", u"three"}, u"two", true, {u"two", u"one", u"Two", u"three"}},
        {{u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10"},
         u"new",
         false,
         {u"new", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"}},
        {{u"one", u"two"}, u"", false, {u"", u"one", u"two"}},
        {{u"one", u"two"}, u"one", false, {u"one", u"two"}},
        {{u"ONE", u"two"}, u"one", false, {u"one", u"two"}},
    };
    for (const Case& c : cases) {
        fill(c.before);
        // Ten filled slots and a new text push the oldest, 10, off the end.
        SaveHistoryText(c.text, stringsetting::kSearchHistory, c.exact);
        V expected = c.after;
        expected.resize(kHistoryLength);
        EXPECT_EQ(history(), expected);
    }
    // The last history ends the table: nothing is written past it.
    SaveHistoryText(u"x", kStringSettingCount - 3);
    EXPECT_EQ(settings->strings[kStringSettingCount - 3], u"x");
    SetApplicationSettings(nullptr);
}

TEST_F(DialogTest, ReplaceOverAMultiLineSelectionReplacesOnlyThere) {
    TestDocument document(kText);
    CReplaceTextDialog dialog(frame);
    // One document serves both roles, so replacing works on the same text and selection as
    // searching.
    dialog.sink = dialog.replaceSink = &document;
    dialog.initialText = u"beta";
    // Covers the second and third line. Both Beta lines outside it also match the text, so a
    // replacement that ignored the scope would change them.
    dialog.SetScopeRange({{1, 0}, {2, 5}});
    // Each flag starts as the opposite of what is expected, so the checks fail if the step that
    // reads them does not run.
    bool findNextEnabled = true, replaceAllEnabled = false, inSelection = false,
         selectionScopeEnabled = false;
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] {
                                 findNextEnabled = dialog.FindWindow(IDOK)->IsEnabled();
                                 replaceAllEnabled = dialog.FindWindow(2265)->IsEnabled();
                                 inSelection =
                                     static_cast<wxRadioButton*>(dialog.FindWindow(2294))->GetValue();
                                 selectionScopeEnabled = dialog.FindWindow(2294)->IsEnabled();
                                 // Puts the focus into the replacement field for the typing in the
                                 // next step.
                                 Combo(dialog, 2267)->SetFocus();
                             },
                             [] { TypeText("B"); }, [&] { ClickControl(dialog, 2265); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(findNextEnabled);
    EXPECT_TRUE(replaceAllEnabled);
    EXPECT_TRUE(inSelection);
    EXPECT_TRUE(selectionScopeEnabled);
    // Neither case nor whole words are asked for, so all three matches in the second line change,
    // betamax becoming Bmax. The third line is in scope but has no match.
    EXPECT_EQ(document.lines,
              (std::vector<std::u16string>{u"Alpha beta gamma", u"B B Bmax", u"gamma delta", u"Beta end"}));
    EXPECT_EQ(settings->strings[stringsetting::kReplaceHistory], u"B");
}

TEST_F(DialogTest, ReplaceIsEnabledOnlyWhileAMatchIsSelected) {
    TestDocument document({u"one cat", u"two cats", u"dog"});
    CReplaceTextDialog dialog(frame);
    dialog.sink = dialog.replaceSink = &document;
    // Both ends are equal, so there is no selection to limit the replacing to.
    dialog.SetScopeRange({{0, 0}, {0, 0}});
    std::vector<bool> replaceEnabled;
    auto record = [&] { replaceEnabled.push_back(dialog.FindWindow(2264)->IsEnabled()); };
    // Each click searches once; the buttons are set when the search is done.
    auto searched = [&](int count) {
        return WaitFor([&document, count] { return document.searches == count; },
                       "search " + std::to_string(count));
    };
    bool findNextBeforeTyping = true;
    // The first search selects cat in "one cat". Each click on 2264 then replaces the selected
    // match and searches on: the second search finds cat in "two cats", the third finds nothing in
    // "dog". The state is recorded after each wait, since reading it sooner could catch the button
    // before the click was handled.
    int result = DriveModal(
        dialog, [&] { return dialog.DoModal(); },
        {[&] {
             findNextBeforeTyping = dialog.FindWindow(IDOK)->IsEnabled();
             record();
             FocusDialog(dialog);
         },
         [&] { Combo(dialog, 2285)->SetFocus(); }, [] { TypeText("cat"); }, [] { PressKey(WXK_TAB); },
         [] { TypeText("bird"); }, [&] { ClickControl(dialog, IDOK); }, // finds the first cat
         searched(1), record, [&] { ClickControl(dialog, 2264); },      // replaces it and finds the second
         searched(2), record, [&] { ClickControl(dialog, 2264); }, // replaces the last: nothing more to find
         searched(3), record, [] { PressKey(WXK_ESCAPE); }});
    // The dialog stays open through all the searches, even the last one that fails, and Escape
    // ends it.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(findNextBeforeTyping);
    // In order: before anything is typed, with the first match selected, with the second selected,
    // and after the search that found no more.
    EXPECT_EQ(replaceEnabled, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(document.lines, (std::vector<std::u16string>{u"one bird", u"two birds", u"dog"}));
    EXPECT_EQ(dialog.GetScopeRange(), TextRange{});
}

// The value counts just for accepted input and the message just for refused input, so the unused
// one is 0 or null.
struct GotoCase {
    bool hexadecimal;
    const char* typed;
    bool accepted;
    uint64_t value;
    const char* message;
};

TEST_F(DialogTest, GoToReadsLinesAndSixtyFourBitOffsetsAndRefusesTheRest) {
    // The line dialog tells text that is no number (4x) from a number outside its range (-3). The
    // offset dialog takes either case with or without 0x, so 0x1aB is 427. Sixteen digits F fill
    // 64 bits exactly, and one digit more is refused.
    const GotoCase cases[] = {
        {false, "42", true, 42, nullptr},
        {false, "4x", false, 0, "Enter a whole number."},
        {false, "-3", false, 0, "Enter a whole number from 0 to 2147483647."},
        {true, "ff", true, 255, nullptr},
        {true, "0x1aB", true, 0x1AB, nullptr},
        {true, "100000000", true, 0x1'0000'0000ULL, nullptr},
        {true, "FFFFFFFFFFFFFFFF", true, UINT64_MAX, nullptr},
        {true, "10000000000000000", false, 0, "The text is not a hexadecimal number."},
        {true, "zz", false, 0, "The text is not a hexadecimal number."},
    };
    for (const GotoCase& c : cases) {
        // The create functions return a raw pointer. Taking it over here deletes each dialog at
        // the end of its round, before the frame that is its parent goes.
        std::unique_ptr<CGotoLineDialog> dialog(c.hexadecimal ? CGotoLineDialog::CreateOffset(frame)
                                                              : CGotoLineDialog::CreateLine(frame));
        // Lies above 2147483647, so the starting text also shows that the value is written
        // unsigned and in full, in decimal as well as in hexadecimal.
        dialog->value = 0xDEADBEEF;
        wxString initial, shown;
        std::vector<DialogStep> steps = {
            [&] {
                // Read in the first step, before the typed text replaces it.
                initial = static_cast<wxTextCtrl*>(dialog->FindWindow(dialog->editId))->GetValue();
                FocusDialog(*dialog);
            },
            [&] { dialog->FindWindow(dialog->editId)->SetFocus(); },
            [&] { static_cast<wxTextCtrl*>(dialog->FindWindow(dialog->editId))->SelectAll(); },
            [&] { TypeText(c.typed); }, [] { PressKey(WXK_RETURN); }};
        // Refused input opens a message box on top of the dialog. Its text has to be read while it
        // shows, and it must be gone before Escape is pressed, or the key would not reach the
        // dialog.
        if (!c.accepted) {
            steps.push_back(WaitForMessageBox());
            steps.push_back([&] { shown = ShowingMessageBoxText(); });
            steps.push_back([] { AnswerMessageBox(); });
            steps.push_back(WaitForNoMessageBox());
            steps.push_back([] { PressKey(WXK_ESCAPE); });
        }
        int result = DriveModal(
            *dialog, [&] { return dialog->DoModal(); }, steps);
        // Adds the typed text to any failure below, which would otherwise not tell which case it
        // belongs to.
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(initial, c.hexadecimal ? "DEADBEEF" : "3735928559");
        if (c.accepted) {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(dialog->value, c.value);
        } else {
            // After a refusal the dialog is still open, so the result comes from the Escape in the
            // last step.
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_EQ(shown, c.message);
        }
    }
}

} // namespace
