// The index of every setting by name: the names of engine/SettingIds.h, for the settings subsystem and above.
#pragma once

#include "engine/SettingIds.h"
