// Files compiled into setup: the registry scripts and the desktop's registration files.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ondrix::setup {

// Files compiled into setup: the registry scripts and the desktop's registration files.
struct EmbeddedFile {
    // For the registry scripts their name; for the desktop's files the path below the data folder.
    std::string_view path;
    std::span<const uint8_t> bytes;
};

// The registry scripts in the order they run: konfa's registration, then the file-manager extension's.
const std::vector<EmbeddedFile>& RegistryScriptFiles();
// Every file of the desktop's registration (launcher entry, MIME package, D-Bus activation, icons and
// the file managers' action files), by the path it takes below the data folder.
const std::vector<EmbeddedFile>& DesktopFiles();

} // namespace ondrix::setup
