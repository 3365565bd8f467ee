// A hive in memory: keys with their values and subkeys, and the edits applied to it.
#include "platform/registry/HiveData.h"

#include <algorithm>

namespace ondrix::platform {

namespace {

// Holds a tree of keys and values and replays edits on it. Names match after folding ASCII letters
// to upper case: subkeys sit in a map under their folded name, values in a list searched with the
// same folding, and both keep the spelling they were created with. Lookups and deletions leave
// missing names alone, while SubKey and SetValue create them. ApplyEdit is built from these
// operations and walks its path from the root; SplitKeyPath turns text into such a path.
char16_t FoldUnit(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    // The four-iterator form compares lengths too, so a name does not match a longer one that
    // starts with it.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char16_t x, char16_t y) { return FoldUnit(x) == FoldUnit(y); });
}

// The value of that name in a key's list (const or not).
template <class Values> auto FindByName(Values& values, std::u16string_view name) {
    return std::find_if(values.begin(), values.end(),
                        [&](const HiveValue& v) { return SameName(v.name, name); });
}

} // namespace

std::u16string FoldName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded) {
        c = FoldUnit(c);
    }
    return folded;
}

HiveKey::HiveKey(const HiveKey& other) : m_name(other.m_name), m_values(other.m_values) {
    for (const auto& [folded, sub] : other.m_subKeys) {
        // Copying the subkey runs this constructor again, so the whole branch is duplicated and
        // the two trees share no key.
        m_subKeys.emplace(folded, std::make_unique<HiveKey>(*sub));
    }
}

HiveKey& HiveKey::operator=(const HiveKey& other) {
    if (this != &other) {
        // The copy is finished before this key changes, which matters when `other` lies below it:
        // replacing the subkeys destroys `other`. The rvalue then picks the defaulted move
        // assignment, so this does not call itself.
        HiveKey copy(other);
        *this = std::move(copy);
    }
    return *this;
}

const HiveValue* HiveKey::FindValue(std::u16string_view name) const {
    auto it = FindByName(m_values, name);
    // The pointer leads into the value list, so a later append or deletion in this key can leave
    // it dangling.
    return it == m_values.end() ? nullptr : &*it;
}

void HiveKey::SetValue(std::u16string_view name, uint32_t type, std::vector<uint8_t> data) {
    auto it = FindByName(m_values, name);
    if (it != m_values.end()) {
        it->type = type;
        it->data = std::move(data);
        return;
    }
    m_values.push_back(HiveValue{std::u16string(name), type, std::move(data)});
}

bool HiveKey::DeleteValue(std::u16string_view name) {
    auto it = FindByName(m_values, name);
    if (it == m_values.end()) {
        return false;
    }
    m_values.erase(it);
    return true;
}

const HiveKey* HiveKey::FindSubKey(std::u16string_view name) const {
    auto it = m_subKeys.find(FoldName(name));
    return it == m_subKeys.end() ? nullptr : it->second.get();
}

HiveKey* HiveKey::FindSubKey(std::u16string_view name) {
    auto it = m_subKeys.find(FoldName(name));
    return it == m_subKeys.end() ? nullptr : it->second.get();
}

HiveKey& HiveKey::SubKey(std::u16string_view name, bool* created) {
    // Only a new folded name inserts an entry, so asking for `FOO` after `foo` returns the first
    // key, still named `foo`.
    auto [it, inserted] = m_subKeys.try_emplace(FoldName(name));
    if (inserted) {
        it->second = std::make_unique<HiveKey>(std::u16string(name));
    }
    if (created) {
        *created = inserted;
    }
    return *it->second;
}

bool HiveKey::DeleteSubKey(std::u16string_view name) {
    return m_subKeys.erase(FoldName(name)) > 0;
}

void HiveKey::Clear() {
    m_values.clear();
    m_subKeys.clear();
}

const HiveKey* HiveKey::Find(const std::vector<std::u16string>& path) const {
    const HiveKey* key = this;
    for (const auto& part : path) {
        key = key->FindSubKey(part);
        if (!key) {
            return nullptr;
        }
    }
    return key;
}

HiveKey* HiveKey::Find(const std::vector<std::u16string>& path) {
    // The cast to const selects the other overload; without it this one would call itself forever.
    return const_cast<HiveKey*>(static_cast<const HiveKey*>(this)->Find(path));
}

void ApplyEdit(HiveKey& root, const HiveEdit& edit) {
    using Kind = HiveEdit::Kind;
    if (edit.kind == Kind::CreateKey || edit.kind == Kind::SetValue) {
        HiveKey* key = &root;
        for (const auto& part : edit.path) {
            key = &key->SubKey(part);
        }
        if (edit.kind == Kind::SetValue) {
            // The data is copied, not moved, so the same edit can be applied again.
            key->SetValue(edit.valueName, edit.type, edit.data);
        }
        return;
    }
    if (edit.kind == Kind::DeleteValue || edit.kind == Kind::ClearKey) {
        if (HiveKey* key = root.Find(edit.path)) {
            if (edit.kind == Kind::DeleteValue) {
                key->DeleteValue(edit.valueName);
            } else {
                key->Clear();
            }
        }
        return;
    }
    // DeleteKey, DeleteLeafKey: the root itself is never removed.
    if (edit.path.empty()) {
        return;
    }
    // Leaving out the last part needs a path that is not empty, which the check above ensures.
    std::vector<std::u16string> parentPath(edit.path.begin(), edit.path.end() - 1);
    HiveKey* parent = root.Find(parentPath);
    HiveKey* key = parent ? parent->FindSubKey(edit.path.back()) : nullptr;
    // DeleteLeafKey looks at subkeys only: a key without any is removed even when it still holds
    // values.
    if (key && (edit.kind == Kind::DeleteKey || key->SubKeys().empty())) {
        parent->DeleteSubKey(edit.path.back());
    }
}

std::vector<std::u16string> SplitKeyPath(std::u16string_view path) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) {
            end = path.size();
        }
        // Two backslashes in a row make `end` equal `start`, so nothing is added. Text without any
        // name gives an empty list, which Find takes as the key itself.
        if (end > start) {
            parts.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

} // namespace ondrix::platform
