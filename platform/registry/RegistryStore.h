// Where registry data lives.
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
// When the hive path is a symbolic link, all of that happens where the link leads: the link stays.
// A read sees the file's current content.
//
// Write batches: between BeginBatch and EndBatch on one thread, writes to a hive file are kept in a
// copy of the hive held for that thread, and EndBatch stores them in one write per hive file: under
// the lock it re-reads the file and applies the batch's edits, in order, to its current content, so
// values other writers stored meanwhile stay. Reads on the batch's thread see the file's current
// content with the batch's edits applied; other threads see only what is stored. Nested batches count
// as one: only the outermost EndBatch stores anything. In memory the batch changes nothing (writes
// take effect at once). A thread must end its batches; what a thread leaves pending when it exits is
// dropped.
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
    // Under the hive's lock, runs `check` over the hive's current content and, when it returns
    // ERROR_SUCCESS, applies `edit` and stores the result. Returns the error of `check`, or the error
    // storing the result. Inside a batch `check` sees what this thread's reads see and the edit is
    // stored when the batch ends. Calls may nest Read inside Read (user hive outside), never Apply
    // inside either.
    static uint32_t Apply(Hive hive, const HiveEdit& edit,
                          const std::function<uint32_t(const HiveKey& root)>& check = nullptr);

    // Starts a write batch on the calling thread, or joins the one it has.
    static void BeginBatch();
    // Ends the calling thread's batch; the outermost end stores the batch and returns ERROR_SUCCESS or
    // the first error storing it (the hive files it could store keep their edits; the others are left
    // as they were). An inner end returns ERROR_SUCCESS; without a batch, ERROR_INVALID_FUNCTION.
    static uint32_t EndBatch();
    static bool InBatch();
};

// A write batch for a scope. Commit ends it and reports the result; a batch not committed is ended
// by the destructor, whose result nobody sees, so callers that care call Commit.
class RegistryWriteBatch {
public:
    RegistryWriteBatch();
    ~RegistryWriteBatch();
    RegistryWriteBatch(const RegistryWriteBatch&) = delete;
    RegistryWriteBatch& operator=(const RegistryWriteBatch&) = delete;

    // The result of EndBatch; later calls return the same result without ending anything again.
    uint32_t Commit();

private:
    bool m_committed = false;
    uint32_t m_result = 0;
};

} // namespace ondrix::platform
