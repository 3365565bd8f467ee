// The icons folder reports show: the pictures of the folder list's own file and folder icons.
#pragma once

#include "reports/FolderReport.h"

#include <memory>

// The icons folder reports show: the folder list's file and folder icons at their nominal size, taken from
// the program's artwork on the user-interface thread once, so that reports written on jobs read plain
// pixels.

namespace ondrix::konfa {

class CGlobalResources;

// The pictures of the resources' folder list icons; null when the resources have none.
std::shared_ptr<const IReportIcons> CaptureFolderListIcons(const CGlobalResources& resources);

} // namespace ondrix::konfa
