// The settings the text engine reads itself, at the moment it uses them.
#pragma once

#include <cstdint>
#include <functional>

namespace ondrix::konfa::engine {

// The text engine reads a few settings itself, at the moment it uses them, by their index in the
// settings table (settings/SettingIds.h). The settings store lives above the engines: it installs
// readers at start-up, and until then every setting reads as its default.
using IntegerSettingReader = std::function<int32_t(int index)>;
using FloatingPointSettingReader = std::function<double(int index)>;

// Installs the readers of integer and floating-point settings; empty functions restore the defaults.
void SetTextEngineSettingReaders(IntegerSettingReader integers, FloatingPointSettingReader doubles);

int32_t ReadIntegerSetting(int index);
double ReadFloatingPointSetting(int index);

// Whether new engines run their per-file steps (reading, line preparation) as parallel tasks. The
// in-process library turns this off at load: its engines do the same steps one file after another on
// the calling thread. Each engine takes the value when it is made (DiffTextLines::parallelTasks).
void SetEngineParallelTasks(bool enabled);
bool GetEngineParallelTasks();

// Without parallel tasks, whether the per-file steps of one comparison still run side by side, each file
// on a thread of its own that the step waits for (the in-process library: plain threads of the
// client's process rather than the task pool's); one after another on the calling thread when off.
void SetEngineFileThreads(bool enabled);
bool GetEngineFileThreads();

} // namespace ondrix::konfa::engine
