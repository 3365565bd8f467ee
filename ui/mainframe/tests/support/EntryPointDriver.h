// Drives the dialog an entry point builds for itself.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <vector>

// Drives the dialog an entry point builds for itself: the steps are played, one per tick, on the modal
// dialog that is up at the time, so a test calls the entry point as its caller would.

namespace ondrix::konfa::testing {

using OpenDialogStep = std::function<void(wxDialog& dialog)>;

// Calls run and plays the steps on the modal dialog it opens; the test fails and the dialog ends with -1 if
// it is still open some time after the last step. Returns what run returned.
int DriveEntryPoint(const std::function<int()>& run, std::vector<OpenDialogStep> steps);

// A step that holds the later steps back until the condition holds on the dialog (or a few seconds passed),
// for what the toolkit does in the background (a folder listed, typed keys arriving).
OpenDialogStep WaitUntil(std::function<bool(wxDialog& dialog)> condition);

// The modal dialog that is up, or null.
wxDialog* FindModalDialog();

} // namespace ondrix::konfa::testing
