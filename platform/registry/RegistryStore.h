#pragma once

#include "platform/registry/HiveData.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ondrix::platform {

enum class Hive { User, Machine };

// Where registry data lives: one text file per hive (the default) or memory (for tests). The switch is
// process-wide and thread-safe.
//
// Files: the user hive is $KONFA_USER_HIVE, else $XDG_CONFIG_HOME/ondrix/konfa/user.reg (XDG_CONFIG_HOME
// defaulting to ~/.config); the machine hive is $KONFA_MACHINE_HIVE, else /etc/ondrix/konfa/machine.reg.
// A write locks "<hive>.lock" beside the file with flock, re-reads the file, applies the change and
// renames a synced temporary file over it, so concurrent writers in several processes lose nothing.
// A read sees the file's current content.
class RegistryStore {
public:
    // Fresh, empty hives held in memory (any earlier in-memory content is dropped).
    static void UseInMemory();
    static void UseFiles();
    static bool IsInMemory();

    static std::string HivePath(Hive hive);
    // Whether this process may change the hive (its file, or the folder it would be created in).
    static bool IsWritable(Hive hive);

    // Runs `reader` over the hive's current content. Returns ERROR_SUCCESS or the error that kept the
    // hive from being read (a missing file is an empty hive).
    static uint32_t Read(Hive hive, const std::function<void(const HiveKey& root)>& reader);
    // Runs `change` over the hive's current content under the hive's lock and stores the result when
    // `change` returns ERROR_SUCCESS; its error is returned otherwise, or the error storing the result.
    // A `change` that fails must leave the hive untouched. Calls may nest Read inside Read (user hive
    // outside), never Modify inside either.
    static uint32_t Modify(Hive hive, const std::function<uint32_t(HiveKey& root)>& change);
};

} // namespace ondrix::platform
