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

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ondrix::konfa {

namespace {

// Keeps server credentials in memory and stores them as one encrypted registry value, sealed with
// libsodium under a key held in the Secret Service. LoadSavedCredentials fills the list and
// remembers the key; finding and storing credentials then work on memory alone, and changes reach
// the registry when SaveSavedCredentials runs. Saving uses the remembered key, or else fetches or
// creates one without asking the user. The list and the key share one lock, while the notice about
// unsaved passwords has its own.
constexpr const char* kDescription = "com.ondrix.konfa.passwords";

// A function-local static is built on first use, so the lock is ready even for code that runs
// during static initialization.
std::recursive_mutex& ListLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Hand-out of a bare reference: the caller must hold ListLock for as long as it uses the list.
std::vector<SavedCredentials>& List() {
    static std::vector<SavedCredentials> list;
    return list;
}

std::mutex g_noticeLock;
std::function<void(const std::u16string&)> g_notice;
// Set when the notice is given, and reset when a new notice function is installed.
bool g_noticeShown = false;

bool SameText(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && base::EqualsNoCase(a, b);
}

// Wipes a buffer that held the list in the clear.
template <class Bytes> void Wipe(Bytes& bytes) {
    if (!bytes.empty()) {
        // sodium_memzero is not optimized away as a plain memset before a release may be. The size
        // is in bytes, so 8 UTF-16 characters clear 16 bytes.
        sodium_memzero(bytes.data(), bytes.size() * sizeof(bytes[0]));
    }
}

// The entry with the null name ends the attribute list.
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

// Lookup, search and creation all use this value; with a different one, an existing key would no
// longer be found and the stored list could not be opened.
constexpr const char* kPurpose = "saved-passwords-key";

// The key kept in the Secret Service, looked up as the program starts: the service may ask the user to
// open the keyring that holds it. Empty when there is none (or no Secret Service, or it refused).
std::vector<uint8_t> SecretKey() {
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync(KeySchema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        g_error_free(error);
        return {};
    }
    // A lookup that matches nothing returns null without setting an error, so this case is
    // separate from the one above.
    if (!stored) {
        return {};
    }
    std::vector<uint8_t> key(crypto_secretbox_KEYBYTES);
    size_t length = 0;
    // The key is stored as hex, 64 digits for 32 bytes. The length check is needed as well,
    // because sodium_hex2bin also accepts shorter text: 62 digits decode to 31 bytes without an
    // error.
    bool good =
        sodium_hex2bin(key.data(), key.size(), stored, strlen(stored), nullptr, &length, nullptr) == 0 &&
        length == key.size();
    secret_password_free(stored);
    if (!good) {
        Wipe(key);
        return {};
    }
    return key;
}

// The key the list was opened with at start-up, or the one the last save used; kept so that the save at
// the end needs the Secret Service only when no key was known yet. Guarded by the list's lock.
std::vector<uint8_t>& KnownKey() {
    static std::vector<uint8_t> key;
    return key;
}

void RememberKey(const std::vector<uint8_t>& key) {
    std::lock_guard lock(ListLock());
    // The old key is wiped first, since the assignment may release or overwrite its buffer without
    // clearing all of it.
    Wipe(KnownKey());
    KnownKey() = key;
}

// Cancels the Secret Service calls of one save once the limit has passed: a service that never answers,
// or one that waits for the user to answer a question, must not hold up the end of the program.
class CallDeadline {
public:
    explicit CallDeadline(std::chrono::milliseconds limit)
        : m_cancellable(g_cancellable_new()), m_watch([this, limit] {
              std::unique_lock lock(m_lock);
              // wait_for returns the value of m_done, so false means the limit passed while the
              // calls were still running. A normal end wakes the thread early and nothing is
              // cancelled.
              if (!m_ended.wait_for(lock, limit, [this] { return m_done; })) {
                  g_cancellable_cancel(m_cancellable);
              }
          }) {}
    ~CallDeadline() {
        {
            // Setting the flag under the lock keeps the wake-up from falling between the thread's
            // test of m_done and its wait.
            std::lock_guard lock(m_lock);
            m_done = true;
        }
        m_ended.notify_all();
        // The thread may still use the cancellable, so it has to finish before the reference is
        // dropped.
        m_watch.join();
        g_object_unref(m_cancellable);
    }
    // The watching thread holds a pointer to this object, so a copy could not take it over.
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    // The pointer is borrowed and valid as long as this object lives.
    GCancellable* Cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_done = false;
    // Must stay the last member: members are built in the order of declaration, and the thread
    // uses the lock, the condition and the flag as soon as it starts.
    std::thread m_watch;
};

// The key from the Secret Service without any question to the user: an item in a locked keyring is not
// opened, and a new key is stored only in a default keyring that exists and is open (a new keyring, or
// opening a locked one, would ask for its password). Empty when that is not possible within the limit.
std::vector<uint8_t> SecretKeyWithoutQuestions(std::chrono::milliseconds limit) {
    // One deadline covers all the calls below together: with a limit of 2000 ms, a search that
    // took 1500 ms leaves 500 ms for the rest.
    CallDeadline deadline(limit);
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.Cancellable(), &error);
    if (error) {
        g_error_free(error);
        return {};
    }
    std::vector<uint8_t> key(crypto_secretbox_KEYBYTES);
    bool found = false;
    GHashTable* attributes = secret_attributes_build(KeySchema(), "purpose", kPurpose, nullptr);
    // Without the unlock flag, a locked item is returned but its secret is not loaded, and no
    // prompt appears.
    GList* items = secret_service_search_sync(service, KeySchema(), attributes, SECRET_SEARCH_LOAD_SECRETS,
                                              deadline.Cancellable(), &error);
    if (error) {
        // Clearing also sets the pointer back to null, as GLib requires before it is passed to
        // another call.
        g_clear_error(&error);
    }
    for (GList* each = items; each != nullptr && !found; each = each->next) {
        SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(each->data));
        if (value == nullptr) {
            continue;
        }
        gsize size = 0;
        const gchar* text = secret_value_get(value, &size);
        size_t length = 0;
        // The text belongs to the value, so it is decoded before the value is released.
        found = sodium_hex2bin(key.data(), key.size(), text, size, nullptr, &length, nullptr) == 0 &&
                length == key.size();
        secret_value_unref(value);
    }
    // An item that exists but could not be read still counts as stored. Creating a second key
    // beside it would seal the new list with a key other than the one already in the keyring.
    bool stored = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (!found && !stored && !g_cancellable_is_cancelled(deadline.Cancellable())) {
        SecretCollection* collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.Cancellable(), &error);
        if (error) {
            g_clear_error(&error);
        }
        if (collection != nullptr && !secret_collection_get_locked(collection)) {
            randombytes_buf(key.data(), key.size());
            // Two digits per byte and the closing zero: 65 characters for a 32-byte key.
            std::vector<char> hex(key.size() * 2 + 1);
            sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
            SecretValue* value = secret_value_new(hex.data(), -1, "text/plain");
            // secret_value_new has made its own copy, so the hex text can go at once.
            Wipe(hex);
            SecretItem* item =
                secret_item_create_sync(collection, KeySchema(), attributes, "konfa saved passwords key",
                                        value, SECRET_ITEM_CREATE_NONE, deadline.Cancellable(), &error);
            secret_value_unref(value);
            if (error) {
                g_clear_error(&error);
            }
            if (item != nullptr) {
                // The new key counts only after the service has accepted it; a list sealed with a
                // key that was not kept could not be opened at the next start.
                found = true;
                g_object_unref(item);
            }
        }
        if (collection != nullptr) {
            g_object_unref(collection);
        }
    }
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (!found) {
        // The buffer may hold a partly decoded key or random bytes that were not stored.
        Wipe(key);
        return {};
    }
    return key;
}

// Serves both directions: when storing, the count comes from the list; when loading, it comes from
// the stream and the previous entries are replaced.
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
        // The order of these fields is the stored format, so changing it makes existing values
        // unreadable unless the version tells the two apart.
        stream.Serialize(entry.serverType);
        stream.Serialize(entry.server);
        stream.Serialize(entry.userName);
        stream.Serialize(entry.password);
    }
}

// The flag is set under the lock but the function is called after its release, so a notice that
// installs another one does not deadlock. With no function installed the flag stays false, and a
// later one can still be told.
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

// The first matching entry wins. Without a match the three output strings keep what the caller put
// in them.
bool FindSavedCredentials(int32_t serverType, const std::u16string& serverHint,
                          const std::u16string& userNameHint, std::u16string& userName,
                          std::u16string& password, std::u16string& server) {
    std::lock_guard lock(ListLock());
    for (const SavedCredentials& entry : List()) {
        // A Perforce request without a server takes the first Perforce entry, whatever the user
        // name hint. Otherwise the server must match and the type is ignored; an empty user name
        // hint accepts any user.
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

// Entries are matched by server alone, so a second user name for the same server replaces the
// first. An existing entry keeps its server type.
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

// Returns a copy with the passwords in it; edits take effect once they are passed to
// SetSavedCredentialsList, which replaces the whole list.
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

// The result is the nonce, then the authentication tag and the encrypted list: 24 + 16 + 100 = 140
// bytes for a plain list of 100 bytes. An empty result means failure, since even an empty list
// gives a header.
std::vector<uint8_t> SealCredentialsList(const std::vector<SavedCredentials>& list,
                                         const std::vector<uint8_t>& key) {
    if (sodium_init() < 0 || key.size() != crypto_secretbox_KEYBYTES) {
        return {};
    }
    std::vector<uint8_t> plain;
    {
        // SerializeList takes a list it may change, as loading needs, so it works on a copy whose
        // passwords are wiped afterwards.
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
    // A new random nonce for each save: secretbox must not use the same nonce twice with one key.
    randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(),
                          sealed.data(), key.data());
    Wipe(plain);
    return sealed;
}

bool OpenCredentialsList(const std::vector<uint8_t>& sealed, const std::vector<uint8_t>& key,
                         std::vector<SavedCredentials>& list) {
    // The size test also protects the subtraction below: 30 bytes minus the 40 of nonce and tag
    // would wrap to a huge buffer size.
    if (sodium_init() < 0 || key.size() != crypto_secretbox_KEYBYTES ||
        sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return false;
    }
    std::vector<uint8_t> plain(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES);
    // The tag is checked before anything is decrypted, so a wrong key or a changed byte ends here
    // and the caller's list stays untouched.
    if (crypto_secretbox_open_easy(plain.data(), sealed.data() + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, sealed.data(),
                                   key.data()) != 0) {
        return false;
    }
    bool good = true;
    try {
        base::ByteStream stream(plain, false);
        // Header and version are read in the order in which SealCredentialsList wrote them.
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
        // The key is looked up after the value has been read, so a user without saved passwords is
        // not asked to open a keyring.
        if (base::RegGetBinary(ValuePath(registryRoot), sealed.data(), size) &&
            !(key = SecretKey()).empty()) {
            // The result can be ignored because a failure leaves the list empty. The key is
            // remembered either way, and the next save uses it.
            OpenCredentialsList(sealed, key, loaded);
            RememberKey(key);
            Wipe(key);
        }
    }
    // Runs in every case, so a missing value or key leaves an empty list rather than the previous
    // one.
    SetSavedCredentialsList(std::move(loaded));
}

bool SaveSavedCredentials(const std::u16string& registryRoot, std::chrono::milliseconds limit) {
    std::vector<SavedCredentials> list = GetSavedCredentialsList();
    if (sodium_init() < 0) {
        return false;
    }
    std::vector<uint8_t> key;
    {
        // The key is copied under the lock, so that the list is not blocked while the Secret
        // Service is asked.
        std::lock_guard lock(ListLock());
        key = KnownKey();
    }
    // The limit matters only when no key is known yet; otherwise the service is not called.
    if (key.empty() && !(key = SecretKeyWithoutQuestions(limit)).empty()) {
        RememberKey(key);
    }
    // Without a key nothing is written and the value already in the registry stays as it was.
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
    // Stops before the write, so a failed seal does not replace the stored value with an empty
    // one.
    if (sealed.empty()) {
        return false;
    }
    return base::RegSetBinary(ValuePath(registryRoot), sealed.data(), static_cast<uint32_t>(sealed.size()));
}

} // namespace ondrix::konfa
