// The saved passwords of plug-ins that reach servers.
#include "vfs/SavedPasswords.h"

#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"
#include "foundation/RegistryHelpers.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/TextHelpers.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <mutex>

namespace ondrix::konfa {

namespace {

constexpr const char* kDescription = "com.ondrix.konfa.passwords";

std::recursive_mutex& ListLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::vector<SavedCredentials>& List() {
    static std::vector<SavedCredentials> list;
    return list;
}

std::mutex g_noticeLock;
std::function<void(const std::u16string&)> g_notice;
bool g_noticeShown = false;

bool SameText(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && base::EqualsNoCase(a, b);
}

// Wipes a buffer that held the list in the clear.
template <class Bytes> void Wipe(Bytes& bytes) {
    if (!bytes.empty()) {
        sodium_memzero(bytes.data(), bytes.size() * sizeof(bytes[0]));
    }
}

const SecretSchema* KeySchema() {
    static const SecretSchema schema = {
        kDescription,
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

constexpr const char* kPurpose = "saved-passwords-key";

// The key kept in the Secret Service; with `create`, a new random one is stored when there is none.
// Empty when there is no Secret Service (or it refused).
std::vector<uint8_t> SecretKey(bool create) {
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync(KeySchema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        g_error_free(error);
        return {};
    }
    std::vector<uint8_t> key(crypto_secretbox_KEYBYTES);
    if (stored) {
        size_t length = 0;
        bool good =
            sodium_hex2bin(key.data(), key.size(), stored, strlen(stored), nullptr, &length, nullptr) == 0 &&
            length == key.size();
        secret_password_free(stored);
        if (good) {
            return key;
        }
        if (!create) {
            return {};
        }
    } else if (!create) {
        return {};
    }
    randombytes_buf(key.data(), key.size());
    std::vector<char> hex(key.size() * 2 + 1);
    sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
    gboolean saved =
        secret_password_store_sync(KeySchema(), SECRET_COLLECTION_DEFAULT, "konfa saved passwords key",
                                   hex.data(), nullptr, &error, "purpose", kPurpose, nullptr);
    Wipe(hex);
    if (error) {
        g_error_free(error);
        saved = FALSE;
    }
    if (!saved) {
        Wipe(key);
        return {};
    }
    return key;
}

void SerializeList(base::ByteStream& stream, std::vector<SavedCredentials>& list) {
    stream.SerializeVersion(1);
    uint64_t count = list.size();
    // Each entry takes at least its version, type and three empty strings.
    stream.SerializeCount(count, 8 * 8);
    if (!stream.IsStoring()) {
        list.clear();
        list.reserve(static_cast<size_t>(count));
    }
    for (uint64_t i = 0; i < count; ++i) {
        if (!stream.IsStoring()) {
            list.emplace_back();
        }
        SavedCredentials& entry = list[static_cast<size_t>(i)];
        stream.SerializeVersion(1);
        stream.Serialize(entry.serverType);
        stream.Serialize(entry.server);
        stream.Serialize(entry.userName);
        stream.Serialize(entry.password);
    }
}

void TellOnce(const std::u16string& text) {
    std::function<void(const std::u16string&)> notice;
    {
        std::lock_guard lock(g_noticeLock);
        if (g_noticeShown || !g_notice) {
            return;
        }
        g_noticeShown = true;
        notice = g_notice;
    }
    notice(text);
}

std::u16string ValuePath(const std::u16string& registryRoot) {
    return registryRoot + u"\\Passwords";
}

} // namespace

bool FindSavedCredentials(int32_t serverType, const std::u16string& serverHint,
                          const std::u16string& userNameHint, std::u16string& userName,
                          std::u16string& password, std::u16string& server) {
    std::lock_guard lock(ListLock());
    for (const SavedCredentials& entry : List()) {
        bool matches = (serverType == stPerforce && serverHint.empty() && entry.serverType == stPerforce) ||
                       (SameText(entry.server, serverHint) &&
                        (userNameHint.empty() || SameText(entry.userName, userNameHint)));
        if (matches) {
            userName = entry.userName;
            password = entry.password;
            server = entry.server;
            return true;
        }
    }
    return false;
}

void StoreSavedCredentials(const std::u16string& server, const std::u16string& userName,
                           const std::u16string& password) {
    std::lock_guard lock(ListLock());
    for (SavedCredentials& entry : List()) {
        if (SameText(entry.server, server)) {
            entry.userName = userName;
            entry.password = password;
            return;
        }
    }
    List().push_back(SavedCredentials{stDefault, server, userName, password});
}

std::vector<SavedCredentials> GetSavedCredentialsList() {
    std::lock_guard lock(ListLock());
    return List();
}

void SetSavedCredentialsList(std::vector<SavedCredentials> list) {
    std::lock_guard lock(ListLock());
    List() = std::move(list);
}

void SetSavedPasswordsNotice(std::function<void(const std::u16string&)> notice) {
    std::lock_guard lock(g_noticeLock);
    g_notice = std::move(notice);
    g_noticeShown = false;
}

std::vector<uint8_t> SealCredentialsList(const std::vector<SavedCredentials>& list,
                                         const std::vector<uint8_t>& key) {
    if (sodium_init() < 0 || key.size() != crypto_secretbox_KEYBYTES) {
        return {};
    }
    std::vector<uint8_t> plain;
    {
        std::vector<SavedCredentials> copy = list;
        base::ByteStream stream(plain, true);
        stream.SerializeHeader(u"passwords");
        stream.SerializeVersion(1);
        SerializeList(stream, copy);
        for (SavedCredentials& entry : copy) {
            Wipe(entry.password);
        }
    }
    std::vector<uint8_t> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(),
                          sealed.data(), key.data());
    Wipe(plain);
    return sealed;
}

bool OpenCredentialsList(const std::vector<uint8_t>& sealed, const std::vector<uint8_t>& key,
                         std::vector<SavedCredentials>& list) {
    if (sodium_init() < 0 || key.size() != crypto_secretbox_KEYBYTES ||
        sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return false;
    }
    std::vector<uint8_t> plain(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES);
    if (crypto_secretbox_open_easy(plain.data(), sealed.data() + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, sealed.data(),
                                   key.data()) != 0) {
        return false;
    }
    bool good = true;
    try {
        base::ByteStream stream(plain, false);
        stream.SerializeHeader(u"passwords");
        stream.SerializeVersion(1);
        SerializeList(stream, list);
    } catch (const base::Win32Exception&) {
        // A damaged or newer value: the program goes on without saved passwords.
        list.clear();
        good = false;
    }
    Wipe(plain);
    return good;
}

void LoadSavedCredentials(const std::u16string& registryRoot) {
    std::vector<SavedCredentials> loaded;
    uint32_t size = base::RegGetValueSize(ValuePath(registryRoot));
    if (size > 0) {
        std::vector<uint8_t> sealed(size);
        std::vector<uint8_t> key;
        if (base::RegGetBinary(ValuePath(registryRoot), sealed.data(), size) &&
            !(key = SecretKey(false)).empty()) {
            OpenCredentialsList(sealed, key, loaded);
            Wipe(key);
        }
    }
    SetSavedCredentialsList(std::move(loaded));
}

bool SaveSavedCredentials(const std::u16string& registryRoot) {
    std::vector<SavedCredentials> list = GetSavedCredentialsList();
    if (sodium_init() < 0) {
        return false;
    }
    std::vector<uint8_t> key = SecretKey(true);
    if (key.empty()) {
        TellOnce(base::LoadResourceString(stringid::kPasswordsNotSaved));
        for (SavedCredentials& entry : list) {
            Wipe(entry.password);
        }
        return false;
    }
    std::vector<uint8_t> sealed = SealCredentialsList(list, key);
    Wipe(key);
    for (SavedCredentials& entry : list) {
        Wipe(entry.password);
    }
    if (sealed.empty()) {
        return false;
    }
    return base::RegSetBinary(ValuePath(registryRoot), sealed.data(), static_cast<uint32_t>(sealed.size()));
}

} // namespace ondrix::konfa
