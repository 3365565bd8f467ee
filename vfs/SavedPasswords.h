// The saved passwords of plug-ins that reach servers.
#pragma once

// The saved passwords of plug-ins that reach servers: one process-wide list, loaded at start-up and
// saved at shut-down. The stored list is sealed (libsodium's crypto_secretbox) with a random key that
// lives in the user's Secret Service; without a Secret Service nothing is stored and the user is told
// once. The list is never written, shown or logged in the clear.

#include "interfaces/Konfa70VFS.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ondrix::konfa {

struct SavedCredentials {
    int32_t serverType = stDefault;
    std::u16string server;
    std::u16string userName;
    std::u16string password;

    bool operator==(const SavedCredentials&) const = default;
};

// The first entry that matches: a Perforce request with an empty server takes the first Perforce entry;
// otherwise the server must be equal (ignoring case) and the user name too when one is given.
bool FindSavedCredentials(int32_t serverType, const std::u16string& serverHint,
                          const std::u16string& userNameHint, std::u16string& userName,
                          std::u16string& password, std::u16string& server);
// Updates the first entry of the server (ignoring case), else appends one of type stDefault.
void StoreSavedCredentials(const std::u16string& server, const std::u16string& userName,
                           const std::u16string& password);
std::vector<SavedCredentials> GetSavedCredentialsList();
void SetSavedCredentialsList(std::vector<SavedCredentials> list);

// How the outcome of a save is told: called once per process when passwords cannot be stored because
// there is no Secret Service (the application shows it on its notification bar).
void SetSavedPasswordsNotice(std::function<void(const std::u16string&)> notice);

// Reads the sealed list of HKEY_CURRENT_USER\<registryRoot>\Passwords. Anything that cannot be opened or
// read (no Secret Service, another key, a damaged value) leaves the list empty, silently. The Secret
// Service may ask the user to open the keyring that holds the key; the key found is kept for the save.
void LoadSavedCredentials(const std::u16string& registryRoot);
// Seals the list and writes it, as the program ends: it never asks the user anything, so a key that is not
// known yet is read or made only where no question is needed (an open default keyring), and the Secret
// Service gets at most `limit`. False when nothing was written (no key to be had, or a failure).
bool SaveSavedCredentials(const std::u16string& registryRoot, std::chrono::milliseconds limit);

// The value's bytes as they would be stored for `list` under `key` (32 bytes), and their opening; for
// the tests of the sealed form.
std::vector<uint8_t> SealCredentialsList(const std::vector<SavedCredentials>& list,
                                         const std::vector<uint8_t>& key);
bool OpenCredentialsList(const std::vector<uint8_t>& sealed, const std::vector<uint8_t>& key,
                         std::vector<SavedCredentials>& list);

} // namespace ondrix::konfa
