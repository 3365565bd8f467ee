// Drives a modal dialog as a user would while its loop runs.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

// Drives a modal dialog as a user would while its loop runs: each step is played from a timer inside the
// loop once the input of the step before was handled. Input goes through the toolkit's input simulator, so
// keys reach the focused control and clicks the control under the pointer.

namespace ondrix::konfa::testing {

using DialogStep = std::function<void()>;

// Opens the dialog with run (its DoModal) and plays the steps once it is on the screen. If the dialog is
// still open some time after the last step, the test fails and the dialog ends with -1.
int DriveModal(wxDialog& dialog, const std::function<int()>& run, std::vector<DialogStep> steps);

// A step that holds the steps after it until the condition holds, as input from the steps before it is
// handled a while after it was sent (seconds on a loaded machine). The test fails if the condition still
// does not hold after a generous limit; `what` names the awaited state in that failure.
DialogStep WaitFor(std::function<bool()> condition, std::string what);
// The same for a message box to show over the dialog (on the screen), and for none to show any more.
DialogStep WaitForMessageBox();
DialogStep WaitForNoMessageBox();

// Whether the input the steps sent has been handled and what a step waits for holds; the test fails when
// that takes longer than a generous limit (and the steps go on).
bool InputHandled();
// Forgets what the steps waited for, when the steps of a dialog are over.
void StopWaiting();

// Lets the toolkit handle what is pending.
void Settle(int rounds = 10);

// The input functions hold the steps after them until the toolkit has handled their input and no button
// shows pressed (a button pressed from the keyboard acts a moment after the key).
// Puts the pointer over the dialog and clicks an empty spot of it, so that it has the keyboard.
void FocusDialog(wxDialog& dialog);
void TypeText(const wxString& text);
void PressKey(int keyCode, int modifiers = 0);
// Moves the pointer to the middle of the window and clicks it.
void ClickWindow(wxWindow* window);
void ClickControl(wxDialog& dialog, int id);
// The request of the window manager's close button, which Xvfb does not have.
void RequestClose(wxDialog& dialog);

// The message box showing now (over a dialog), or null.
wxDialog* FindShowingMessageBox();
// Its text, and the answer by Enter on its default button; both fail the test when no box is up.
wxString ShowingMessageBoxText();
void AnswerMessageBox();
// Clicks the check box of a row of a list with check boxes; the steps after it wait for the box to change.
void ClickListCheckBox(wxWindow* list, long row);

} // namespace ondrix::konfa::testing
