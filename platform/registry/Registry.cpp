// The system's settings store, with the calls and codes of the registry it was designed against.
#include "platform/registry/Registry.h"

#include "platform/registry/RegistryStore.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

using ondrix::platform::FoldName;
using ondrix::platform::Hive;
using ondrix::platform::HiveEdit;
using ondrix::platform::HiveKey;
using ondrix::platform::HiveValue;
using ondrix::platform::kMaxKeyDepth;
using ondrix::platform::RegistryStore;
using ondrix::platform::SplitKeyPath;

namespace {

// Implements the registry calls over two hives, the user's and the machine's, which RegistryStore
// reads and edits. A call resolves its handle to a root and path, looks at the key through View,
// and hands changes to RegistryStore::Apply, usually with a check that runs again on the hive
// being changed. HKEY_CLASSES_ROOT is a merged view in which the user's entries come ahead of the
// machine's. Handles hold a path rather than a pointer into a hive, so a key deleted after it was
// opened is noticed on the next call. The table of open handles, under its own mutex, is the state
// kept here.
enum class Root { User, Machine, Classes };

using KeyPath = std::vector<std::u16string>;

} // namespace

// An open key: which root and the path below it. Keys are found again by path on every call, so a
// handle stays meaningful while other processes rewrite the hive.
struct HKEY__ {
    Root root;
    // Relative to the root: under Classes it lacks the Software\Classes prefix, which HivePathOf
    // adds. Empty for a root itself.
    KeyPath path;
    // The rights asked for at opening. Later calls test these bits, so a handle opened with
    // KEY_READ gets ERROR_ACCESS_DENIED from RegSetValueEx even when the hive is writable.
    REGSAM access;
};

namespace {

// Any one of these bits in the requested access makes opening or creating a key ask whether the
// hive is writable. KEY_WRITE contains two of them, KEY_SET_VALUE and KEY_CREATE_SUB_KEY; KEY_READ
// contains none.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | 0x000C0000;

struct OpenHandles {
    std::mutex mutex;
    // Each map key is the address of the object its own entry owns. Lookups compare addresses
    // without reading through them, so a handle that is not in the table can be refused without
    // touching its memory.
    std::unordered_map<HKEY, std::unique_ptr<HKEY__>> handles;
};

OpenHandles& Handles() {
    static OpenHandles handles;
    return handles;
}

// Copies the key out, under the lock for table entries, so that RegCloseKey on another thread
// cannot free it while a call is still using it. The predefined roots are recognised by value
// before the table is searched and carry full access.
uint32_t Resolve(HKEY key, HKEY__& out) {
    if (key == HKEY_CURRENT_USER) {
        out = {Root::User, {}, KEY_ALL_ACCESS};
    } else if (key == HKEY_LOCAL_MACHINE) {
        out = {Root::Machine, {}, KEY_ALL_ACCESS};
    } else if (key == HKEY_CLASSES_ROOT) {
        out = {Root::Classes, {}, KEY_ALL_ACCESS};
    } else {
        auto& open = Handles();
        std::lock_guard lock(open.mutex);
        auto it = open.handles.find(key);
        if (it == open.handles.end()) {
            return ERROR_INVALID_HANDLE;
        }
        out = *it->second;
    }
    return ERROR_SUCCESS;
}

HKEY NewHandle(Root root, KeyPath path, REGSAM access) {
    auto handle = std::make_unique<HKEY__>(HKEY__{root, std::move(path), access});
    // The address has to be taken before the move below empties `handle`. Moving the unique_ptr
    // into the map does not move the object, so the address stays good until the entry is erased.
    HKEY key = handle.get();
    auto& open = Handles();
    std::lock_guard lock(open.mutex);
    open.handles.emplace(key, std::move(handle));
    return key;
}

KeyPath Join(const KeyPath& base, const char16_t* subKey) {
    // Extends a copy, so the path of the base key is untouched. A null `subKey` yields the base
    // path itself, which lets a caller open the same key again with other rights.
    KeyPath path = base;
    if (subKey) {
        for (auto& part : SplitKeyPath(subKey)) {
            path.push_back(std::move(part));
        }
    }
    return path;
}

// The key's path inside its hive: HKEY_CLASSES_ROOT is Software\Classes of both hives.
KeyPath HivePathOf(Root root, const KeyPath& path) {
    if (root != Root::Classes) {
        return path;
    }
    // The path {".txt"} becomes {"Software", "Classes", ".txt"}. The two added levels count
    // towards kMaxKeyDepth, which is why callers measure this path and not the handle's own.
    KeyPath full{u"Software", u"Classes"};
    full.insert(full.end(), path.begin(), path.end());
    return full;
}

Hive HiveOf(Root root) {
    // Classes falls to the user's hive, so keys created through HKEY_CLASSES_ROOT go there and the
    // write check at opening asks about that hive alone.
    return root == Root::Machine ? Hive::Machine : Hive::User;
}

std::u16string_view NameOf(const char16_t* name) {
    // Null and "" both mean the default value. The view borrows the caller's string, so it must
    // not outlive the call.
    return name ? std::u16string_view(name) : std::u16string_view();
}

// Runs `look(primary, secondary)` over the key as each hive has it (null where missing): for the user
// and machine roots the key and null; for HKEY_CLASSES_ROOT the user's key, then the machine's. `look`
// runs only when every hive could be read, so it may copy results straight into the caller's buffers.
template <class Look> uint32_t View(Root root, const KeyPath& path, Look&& look) {
    KeyPath hivePath = HivePathOf(root, path);
    if (root != Root::Classes) {
        return RegistryStore::Read(HiveOf(root),
                                   [&](const HiveKey& hive) { look(hive.Find(hivePath), nullptr); });
    }
    // The outer Read reports only its own failure, so the inner result is carried out separately.
    // Without it an unreadable machine hive would pass for success although `look` never ran.
    uint32_t inner = ERROR_SUCCESS;
    // The reads are nested because `look` needs both keys at once, and their pointers may be used
    // only while the store's lock is held. That mutex is recursive, so the second Read on this
    // thread does not block on the first.
    uint32_t error = RegistryStore::Read(Hive::User, [&](const HiveKey& user) {
        inner = RegistryStore::Read(Hive::Machine, [&](const HiveKey& machine) {
            look(user.Find(hivePath), machine.Find(hivePath));
        });
    });
    return error != ERROR_SUCCESS ? error : inner;
}

// The root of HKEY_CLASSES_ROOT exists even when neither hive has Software\Classes yet.
bool Exists(const HKEY__& key, const HiveKey* primary, const HiveKey* secondary) {
    return primary || secondary || (key.root == Root::Classes && key.path.empty());
}

// Values as the key shows them: the user's first, then the machine's that the user's do not hide.
std::vector<const HiveValue*> MergedValues(const HiveKey* primary, const HiveKey* secondary) {
    // The pointers lead into the hives, so the list must not be used after the View callback
    // returns.
    std::vector<const HiveValue*> values;
    if (primary) {
        for (const auto& v : primary->Values()) {
            values.push_back(&v);
        }
    }
    if (secondary) {
        for (const auto& v : secondary->Values()) {
            // With A and B in the user's key and B and C in the machine's, the result is the
            // user's A and B, then the machine's C. LookUp follows the same precedence, so
            // enumeration and queries agree.
            if (!primary || !primary->FindValue(v.name)) {
                values.push_back(&v);
            }
        }
    }
    return values;
}

// Subkey names in sorted order, each once (the user's spelling first).
std::vector<const std::u16string*> MergedSubKeyNames(const HiveKey* primary, const HiveKey* secondary) {
    // Keyed by the folded name, the map both sorts the names and joins spellings that differ only
    // in case.
    std::map<std::u16string, const std::u16string*> names;
    for (const HiveKey* key : {primary, secondary}) {
        if (key) {
            for (const auto& [folded, sub] : key->SubKeys()) {
                // try_emplace keeps the entry already there, so the primary key has to be visited
                // first: with .TXT in the user's hive and .txt in the machine's, .TXT is reported.
                names.try_emplace(folded, &sub->Name());
            }
        }
    }
    std::vector<const std::u16string*> ordered;
    for (const auto& [folded, name] : names) {
        ordered.push_back(name);
    }
    return ordered;
}

const HiveValue* LookUp(const HiveKey* primary, const HiveKey* secondary, std::u16string_view name) {
    const HiveValue* value = primary ? primary->FindValue(name) : nullptr;
    if (!value && secondary) {
        value = secondary->FindValue(name);
    }
    return value;
}

// Callers must refuse `data` without `size` beforehand, since `*size` is read as the capacity. For
// a value of 6 bytes, a 4-byte buffer gets ERROR_MORE_DATA with 6 in `*size` and no bytes copied,
// while null `data` gets 6 and ERROR_SUCCESS. The type is stored in either case.
LSTATUS CopyData(const HiveValue& value, DWORD* type, uint8_t* data, DWORD* size) {
    if (type) {
        *type = value.type;
    }
    DWORD needed = static_cast<DWORD>(value.data.size());
    if (data) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (needed > 0) {
            std::memcpy(data, value.data.data(), needed);
        }
    }
    if (size) {
        *size = needed;
    }
    return ERROR_SUCCESS;
}

LSTATUS CopyName(const std::u16string& source, char16_t* name, DWORD* length) {
    // Equality is refused too because the terminating NUL needs a unit: "abc" does not fit a
    // buffer of 3, but fits one of 4 and then reports a length of 3.
    if (*length <= source.size()) {
        *length = static_cast<DWORD>(source.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, source.data(), source.size() * sizeof(char16_t));
    name[source.size()] = 0;
    *length = static_cast<DWORD>(source.size());
    return ERROR_SUCCESS;
}

// Keys carry no class: report an empty one.
void EmptyClass(char16_t* className, DWORD* classLength) {
    // Even an empty class needs room for its NUL, so a buffer of length 0 is left alone.
    if (className && classLength && *classLength > 0) {
        className[0] = 0;
    }
    if (classLength) {
        *classLength = 0;
    }
}

// Type and data stay at their defaults; RegSetValueEx, whose edit needs them, fills them in
// itself.
HiveEdit MakeEdit(HiveEdit::Kind kind, KeyPath path, std::u16string_view valueName = {}) {
    HiveEdit edit;
    edit.kind = kind;
    edit.path = std::move(path);
    edit.valueName = valueName;
    return edit;
}

// Removes the key at `path` from one hive; with `onlyIfLeaf` a key with subkeys is refused.
uint32_t RemoveKey(Hive hive, const KeyPath& path, bool onlyIfLeaf) {
    HiveEdit edit = MakeEdit(onlyIfLeaf ? HiveEdit::Kind::DeleteLeafKey : HiveEdit::Kind::DeleteKey, path);
    // The check runs inside Apply just before the edit. Outside a batch it sees the hive file as
    // re-read under its lock, so a subkey that another process added after RegDeleteKey looked
    // still stops the deletion.
    return RegistryStore::Apply(hive, edit, [&](const HiveKey& root) -> uint32_t {
        const HiveKey* key = root.Find(path);
        if (!key) {
            return ERROR_FILE_NOT_FOUND;
        }
        return onlyIfLeaf && !key->SubKeys().empty() ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    });
}

uint32_t ClearKey(Hive hive, const KeyPath& path) {
    return RegistryStore::Apply(hive, MakeEdit(HiveEdit::Kind::ClearKey, path), [&](const HiveKey& root) {
        // A key that vanished since the caller looked is reported as deleted, because the handle's
        // own key or a root is being emptied; RemoveKey answers ERROR_FILE_NOT_FOUND instead.
        return root.Find(path) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    });
}

// Applies `remove` to each hive that has the key (user first). A machine hive this process may not
// write refuses before anything changes.
template <class Remove>
uint32_t RemoveFromHives(const HKEY__& key, bool inUser, bool inMachine, Remove&& remove) {
    // Outside Classes there is one hive to change, and the two flags are not consulted.
    if (key.root != Root::Classes) {
        return remove(HiveOf(key.root));
    }
    // The hives are written separately and a removal from the first is not rolled back, so this
    // has to be asked before the user's copy is touched.
    if (inMachine && !RegistryStore::IsWritable(Hive::Machine)) {
        return ERROR_ACCESS_DENIED;
    }
    if (inUser) {
        uint32_t error = remove(Hive::User);
        if (error != ERROR_SUCCESS) {
            return error;
        }
    }
    // With neither flag set there is nothing to remove and the result is success. RegDeleteTree
    // gets here for HKEY_CLASSES_ROOT when neither hive has Software\Classes.
    return inMachine ? remove(Hive::Machine) : ERROR_SUCCESS;
}

} // namespace

LSTATUS RegOpenKeyEx(HKEY key, const char16_t* subKey, DWORD, REGSAM access, HKEY* result) {
    if (!result) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    HKEY__ base{};
    uint32_t error = Resolve(key, base);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    HKEY__ target{base.root, Join(base.path, subKey), access};
    // Measured on the path inside the hive. A path over the limit is answered as a missing key
    // without reading the store.
    if (HivePathOf(target.root, target.path).size() > kMaxKeyDepth) {
        return ERROR_FILE_NOT_FOUND;
    }
    bool exists = false;
    error = View(target.root, target.path,
                 [&](const HiveKey* p, const HiveKey* s) { exists = Exists(target, p, s); });
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!exists) {
        // Without a subkey name the target is the handle's own key, so its absence means it was
        // deleted after opening. With a name, the subkey is simply not there.
        return NameOf(subKey).empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    }
    // Comes after the existence test, so a missing key is reported as missing even to a caller who
    // could not have written it.
    if ((access & kWriteRights) && !RegistryStore::IsWritable(HiveOf(target.root))) {
        return ERROR_ACCESS_DENIED;
    }
    *result = NewHandle(target.root, std::move(target.path), access);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyEx(HKEY key, const char16_t* subKey, DWORD, const char16_t*, DWORD, REGSAM access,
                       const void*, HKEY* result, DWORD* disposition) {
    if (!result) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    HKEY__ base{};
    uint32_t error = Resolve(key, base);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    HKEY__ target{base.root, Join(base.path, subKey), access};
    KeyPath hivePath = HivePathOf(target.root, target.path);
    if (hivePath.size() > kMaxKeyDepth) {
        return ERROR_INVALID_PARAMETER;
    }
    // Comes before any lookup, unlike in RegOpenKeyEx: write access to a read-only hive is refused
    // whether or not the key exists.
    if ((access & kWriteRights) && !RegistryStore::IsWritable(HiveOf(target.root))) {
        return ERROR_ACCESS_DENIED;
    }
    // The base is looked up as well as the target because creating a key also creates missing
    // parents. If a handle's key Software\A has been deleted, creating B through it must give
    // ERROR_KEY_DELETED and not bring Software\A back.
    bool baseExists = false;
    bool exists = false;
    error = View(base.root, base.path,
                 [&](const HiveKey* p, const HiveKey* s) { baseExists = Exists(base, p, s); });
    if (error == ERROR_SUCCESS) {
        error = View(target.root, target.path,
                     [&](const HiveKey* p, const HiveKey* s) { exists = Exists(target, p, s); });
    }
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!baseExists) {
        return ERROR_KEY_DELETED;
    }
    DWORD outcome = REG_OPENED_EXISTING_KEY;
    if (!exists) {
        // The right to create is needed only when something has to be created; an existing subkey
        // can be opened through a handle without it.
        if (!(base.access & KEY_CREATE_SUB_KEY)) {
            return ERROR_ACCESS_DENIED;
        }
        bool created = false;
        error = RegistryStore::Apply(HiveOf(target.root), MakeEdit(HiveEdit::Kind::CreateKey, hivePath),
                                     [&](const HiveKey& root) -> uint32_t {
                                         // This check never refuses. It records whether the key
                                         // was still absent when the edit was applied, which
                                         // decides the disposition reported.
                                         created = root.Find(hivePath) == nullptr;
                                         return ERROR_SUCCESS;
                                     });
        if (error != ERROR_SUCCESS) {
            return error;
        }
        // Another process may have created it in the meantime.
        outcome = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    if (disposition) {
        *disposition = outcome;
    }
    *result = NewHandle(target.root, std::move(target.path), access);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    // The predefined roots are recognised without the table, so closing one changes nothing and it
    // stays usable.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) {
        return ERROR_SUCCESS;
    }
    auto& open = Handles();
    std::lock_guard lock(open.mutex);
    // Erasing the entry frees the handle object. Calls already past Resolve work on their own copy
    // and are not affected.
    return open.handles.erase(key) > 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueEx(HKEY key, const char16_t* valueName, DWORD*, DWORD* type, uint8_t* data,
                        DWORD* size) {
    HKEY__ k{};
    uint32_t error = Resolve(key, k);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!(k.access & KEY_QUERY_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    // CopyData reads the buffer's capacity through `size`, so a buffer without one has to be
    // refused here.
    if (data && !size) {
        return ERROR_INVALID_PARAMETER;
    }
    bool exists = false;
    bool found = false;
    LSTATUS copied = ERROR_SUCCESS;
    // The bytes are copied inside the callback because the value pointer may not be used once the
    // store's lock is released. The outcome is kept in three variables so that a deleted key, a
    // missing value and a short buffer can be told apart afterwards.
    error = View(k.root, k.path, [&](const HiveKey* p, const HiveKey* s) {
        exists = Exists(k, p, s);
        if (const HiveValue* value = LookUp(p, s, NameOf(valueName))) {
            found = true;
            copied = CopyData(*value, type, data, size);
        }
    });
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!exists) {
        return ERROR_KEY_DELETED;
    }
    return found ? copied : ERROR_FILE_NOT_FOUND;
}

LSTATUS RegSetValueEx(HKEY key, const char16_t* valueName, DWORD, DWORD type, const uint8_t* data,
                      DWORD size) {
    HKEY__ k{};
    uint32_t error = Resolve(key, k);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!(k.access & KEY_SET_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    // Null data with size 0 is accepted and stores an empty value.
    if (!data && size > 0) {
        return ERROR_INVALID_PARAMETER;
    }
    HiveEdit edit = MakeEdit(HiveEdit::Kind::SetValue, HivePathOf(k.root, k.path), NameOf(valueName));
    edit.type = type;
    // The edit holds its own copy of the bytes, because a write batch keeps its edits until it
    // ends, when the caller's buffer may be gone.
    edit.data.assign(data, data + size);
    if (k.root == Root::Classes) {
        // Visible through either hive; the value goes to the user's copy of the key.
        bool exists = false;
        error = View(k.root, k.path, [&](const HiveKey* p, const HiveKey* s) { exists = Exists(k, p, s); });
        if (error != ERROR_SUCCESS) {
            return error;
        }
        if (!exists) {
            return ERROR_KEY_DELETED;
        }
        // No check is passed: the key may exist only in the machine's hive, and looking for it in
        // the user's would then refuse the write.
        return RegistryStore::Apply(Hive::User, edit);
    }
    // The existence test is made by Apply on the hive about to change, so a value is not set on a
    // key that was deleted in the meantime.
    return RegistryStore::Apply(HiveOf(k.root), edit, [&](const HiveKey& root) {
        return root.Find(edit.path) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    });
}

LSTATUS RegDeleteValue(HKEY key, const char16_t* valueName) {
    HKEY__ k{};
    uint32_t error = Resolve(key, k);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!(k.access & KEY_SET_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    std::u16string_view name = NameOf(valueName);
    KeyPath hivePath = HivePathOf(k.root, k.path);
    bool exists = false;
    bool inUser = false;
    error = View(k.root, k.path, [&](const HiveKey* p, const HiveKey* s) {
        exists = Exists(k, p, s);
        // Picks the hive below. If both hives have the value, the user's goes first and the
        // machine's then shows through; a second call removes that one.
        inUser = p && p->FindValue(name);
    });
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!exists) {
        return ERROR_KEY_DELETED;
    }
    // Through HKEY_CLASSES_ROOT the value removed is the one seen: the user's when there is one.
    Hive hive = k.root == Root::Classes ? (inUser ? Hive::User : Hive::Machine) : HiveOf(k.root);
    return RegistryStore::Apply(
        hive, MakeEdit(HiveEdit::Kind::DeleteValue, hivePath, name), [&](const HiveKey& root) -> uint32_t {
            const HiveKey* target = root.Find(hivePath);
            if (!target) {
                // Through Classes the key was already seen in at least one hive, so its absence
                // from the chosen hive means only that the value is missing. A key held by the
                // user's hive alone, without this value, sends the edit to the machine's hive and
                // ends here.
                return k.root == Root::Classes ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
            }
            return target->FindValue(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
}

LSTATUS RegDeleteKey(HKEY key, const char16_t* subKey) {
    if (!subKey) {
        return ERROR_INVALID_PARAMETER;
    }
    HKEY__ base{};
    uint32_t error = Resolve(key, base);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    // Access is 0 because this target serves only as a root and path and never becomes a handle.
    HKEY__ target{base.root, Join(base.path, subKey), 0};
    if (target.path.empty()) {
        return ERROR_ACCESS_DENIED; // a root
    }
    bool inUser = false;
    bool inMachine = false;
    bool hasSubKeys = false;
    error = View(target.root, target.path, [&](const HiveKey* p, const HiveKey* s) {
        inUser = p != nullptr;
        inMachine = s != nullptr;
        // Both hives are examined before either is changed. RemoveKey tests one hive at a time, so
        // by itself it could delete the user's copy and only then be refused by subkeys in the
        // machine's.
        hasSubKeys = (p && !p->SubKeys().empty()) || (s && !s->SubKeys().empty());
    });
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!inUser && !inMachine) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (hasSubKeys) {
        return ERROR_ACCESS_DENIED;
    }
    KeyPath hivePath = HivePathOf(target.root, target.path);
    return RemoveFromHives(target, inUser, inMachine,
                           [&](Hive hive) { return RemoveKey(hive, hivePath, true); });
}

LSTATUS RegDeleteTree(HKEY key, const char16_t* subKey) {
    HKEY__ base{};
    uint32_t error = Resolve(key, base);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    bool wholeKey = NameOf(subKey).empty();
    // Emptying the handle's own key needs the right to set values on that handle; naming a subkey
    // does not test it.
    if (wholeKey && !(base.access & KEY_SET_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    HKEY__ target{base.root, Join(base.path, subKey), 0};
    bool inUser = false;
    bool inMachine = false;
    bool exists = false;
    error = View(target.root, target.path, [&](const HiveKey* p, const HiveKey* s) {
        inUser = p != nullptr;
        inMachine = s != nullptr;
        exists = Exists(target, p, s);
    });
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!exists) {
        return wholeKey ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    }
    KeyPath hivePath = HivePathOf(target.root, target.path);
    // A path with no parts is a root, which is emptied like the handle's own key and not removed.
    if (wholeKey || target.path.empty()) {
        return RemoveFromHives(target, inUser, inMachine,
                               [&](Hive hive) { return ClearKey(hive, hivePath); });
    }
    return RemoveFromHives(target, inUser, inMachine,
                           [&](Hive hive) { return RemoveKey(hive, hivePath, false); });
}

LSTATUS RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD*, DWORD* type,
                     uint8_t* data, DWORD* size) {
    HKEY__ k{};
    uint32_t error = Resolve(key, k);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!(k.access & KEY_QUERY_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    if (!name || !nameLength || (data && !size)) {
        return ERROR_INVALID_PARAMETER;
    }
    bool exists = false;
    bool found = false;
    LSTATUS copied = ERROR_SUCCESS;
    error = View(k.root, k.path, [&](const HiveKey* p, const HiveKey* s) {
        exists = Exists(k, p, s);
        // The list is built anew on each call, so an index refers to the key as it is now. After
        // the value at index 0 is deleted, the former index 1 becomes 0, and a caller that deletes
        // while counting upwards skips entries.
        auto values = MergedValues(p, s);
        if (index < values.size()) {
            found = true;
            copied = CopyName(values[index]->name, name, nameLength);
            // The name is copied first. If the data then does not fit, `*nameLength` already holds
            // the name's length and no longer the buffer size, so a caller has to set it again
            // before retrying.
            if (copied == ERROR_SUCCESS) {
                copied = CopyData(*values[index], type, data, size);
            }
        }
    });
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!exists) {
        return ERROR_KEY_DELETED;
    }
    return found ? copied : ERROR_NO_MORE_ITEMS;
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD*, char16_t* className,
                     DWORD* classLength, void*) {
    HKEY__ k{};
    uint32_t error = Resolve(key, k);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!(k.access & KEY_ENUMERATE_SUB_KEYS)) {
        return ERROR_ACCESS_DENIED;
    }
    if (!name || !nameLength) {
        return ERROR_INVALID_PARAMETER;
    }
    bool exists = false;
    bool found = false;
    LSTATUS copied = ERROR_SUCCESS;
    error = View(k.root, k.path, [&](const HiveKey* p, const HiveKey* s) {
        exists = Exists(k, p, s);
        // Indexes the merged, sorted names, rebuilt on each call, so keys created or deleted
        // between calls shift the positions.
        auto names = MergedSubKeyNames(p, s);
        if (index < names.size()) {
            found = true;
            copied = CopyName(*names[index], name, nameLength);
        }
    });
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!exists) {
        return ERROR_KEY_DELETED;
    }
    if (!found) {
        return ERROR_NO_MORE_ITEMS;
    }
    // The class outputs are touched only when a name was delivered, so a retry after
    // ERROR_MORE_DATA finds `*classLength` as it was.
    if (copied == ERROR_SUCCESS) {
        EmptyClass(className, classLength);
    }
    return copied;
}

LSTATUS RegQueryInfoKey(HKEY key, char16_t* className, DWORD* classLength, DWORD*, DWORD* subKeys,
                        DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                        DWORD* maxValueNameLength, DWORD* maxValueLength, DWORD* securityDescriptorSize,
                        void*) {
    HKEY__ k{};
    uint32_t error = Resolve(key, k);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!(k.access & KEY_QUERY_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    bool exists = false;
    DWORD keyCount = 0, longestKey = 0, valueCount = 0, longestName = 0, largestData = 0;
    error = View(k.root, k.path, [&](const HiveKey* p, const HiveKey* s) {
        exists = Exists(k, p, s);
        // Uses the same merged lists as the enumeration calls, so the counts match the indexes
        // those accept. Lengths leave out the NUL: a longest name of 5 needs a buffer of 6 units.
        for (const auto* subName : MergedSubKeyNames(p, s)) {
            ++keyCount;
            longestKey = std::max(longestKey, static_cast<DWORD>(subName->size()));
        }
        for (const auto* value : MergedValues(p, s)) {
            ++valueCount;
            longestName = std::max(longestName, static_cast<DWORD>(value->name.size()));
            largestData = std::max(largestData, static_cast<DWORD>(value->data.size()));
        }
    });
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!exists) {
        return ERROR_KEY_DELETED;
    }
    EmptyClass(className, classLength);
    // Pairs each optional output with its result so that one null test serves them all. The zeros
    // are written as DWORD{0} because the elements of the list must share one type; a plain 0
    // would make a pair with int.
    for (auto [out, value] :
         {std::pair{subKeys, keyCount}, std::pair{maxSubKeyLength, longestKey},
          std::pair{maxClassLength, DWORD{0}}, std::pair{values, valueCount},
          std::pair{maxValueNameLength, longestName}, std::pair{maxValueLength, largestData},
          std::pair{securityDescriptorSize, DWORD{0}}}) {
        if (out) {
            *out = value;
        }
    }
    return ERROR_SUCCESS;
}
