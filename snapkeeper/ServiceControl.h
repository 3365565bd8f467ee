// snapkeeper's command line: the service itself, its installation as a systemd unit and a foreground run.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ondrix::snapkeeper {

// snapkeeper's command line (the first argument decides, case ignored, the rest is ignored):
//   (none)         run as the systemd service (Type=notify), until SIGTERM; started any other way,
//                  it says so and ends with 1
//   -install       write the unit, enable and start it
//   -uninstall     stop and disable the unit and remove it
//   -interactive   run the service's work in the foreground, until SIGTERM or SIGINT
// Anything else: exit status 1.

struct ServiceContext {
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    // The running program's real path.
    std::string programPath;
};

int RunSnapkeeper(const std::vector<std::string>& arguments, const ServiceContext& context);

// The folder of the unit: $KONFA_SYSTEMD_UNIT_DIR when set (the tests use it), else /etc/systemd/system.
std::string UnitFolder();
std::string UnitFileName();
// The unit file that runs the program at `programPath`.
std::string UnitText(const std::string& programPath);

} // namespace ondrix::snapkeeper
