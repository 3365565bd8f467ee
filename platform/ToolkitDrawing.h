// Keeps the window toolkit from loading a GL driver the program never draws with.
#pragma once

// When GDK opens an X display it looks for GL visuals, which loads the display's GL driver and, with the
// software driver, its code generator: some 50 MiB of library pages in every window process, although
// every window of the program draws with cairo. GDK_GL=disable in the environment before the toolkit starts
// keeps it from doing so. The web views then cannot composite with GL in this process either; they are
// told so (WEBKIT_DISABLE_COMPOSITING_MODE=1) rather than finding out and saying so on standard error, and
// draw their pages without it, which for the program's pages looks the same. Call at the start of
// main, before any thread exists (setenv is not thread-safe) and before the display is opened.

#include <vector>

namespace ondrix::platform {

// Sets GDK_GL to "disable" when it is unset, and then WEBKIT_DISABLE_COMPOSITING_MODE to 1 unless that is
// set; a GDK_GL the user set (even empty) is left as it is, and then nothing is set. Returns whether it set
// GDK_GL.
bool KeepToolkitOffGl();

// The environment for a program this one starts: its own without the variables KeepToolkitOffGl set, so
// the user's programs (an editor, a browser, a tool) draw as the user's environment says. The entries are
// the process's own; valid until its environment next changes.
std::vector<char*> ChildEnvironment();
// The names of those variables, for a launcher that takes names to leave out (empty when none were set).
std::vector<const char*> NamesLeftOutOfChildren();

} // namespace ondrix::platform
