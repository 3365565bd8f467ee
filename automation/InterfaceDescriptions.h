// The introspection texts of the automation interfaces, built in from interfaces/*.xml.
#pragma once

#include <vector>

namespace ondrix::konfa::automation {

// One <node> text per file under interfaces/ whose name begins "com.ondrix.Konfa70.".
const std::vector<const char*>& InterfaceDescriptions();

} // namespace ondrix::konfa::automation
