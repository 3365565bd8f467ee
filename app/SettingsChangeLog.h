// A record of the settings changes the program hands to its views, kept for its own program tests and
// benchmarks when the environment asks for it.
#pragma once

#include <cstdint>
#include <string>

namespace ondrix::konfa {

// KONFA_SETTINGS_CHANGE_LOG names a file: every change handed to the views appends its lines there, so a
// test driving the real program sees which change flags each open view received, and a benchmark sees
// when an apply ended. Without the variable nothing is recorded and nothing is measured.
bool IsSettingsChangeLogOn();
// Appends the lines at the file's end in one write (a reader never sees half of a line).
void AppendToSettingsChangeLog(const std::string& lines);
// The monotonic clock (CLOCK_MONOTONIC, which a test's clock reads too) in microseconds.
int64_t MonotonicMicroseconds();

} // namespace ondrix::konfa
