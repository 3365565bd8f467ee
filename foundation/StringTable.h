// The message texts of one user-interface language, keyed by their numeric string ids.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace ondrix::base {

// The message texts of one user-interface language, keyed by their numeric string ids. Loaded from
// resources/lang/<language id>/strings.txt: one "id<TAB>text" per line, '#' starts a comment line, and
// the escapes \n \r \t \0 and \\ stand for their characters. Text is UTF-8 in the file.
class StringTable {
public:
    StringTable() = default;

    // Reads a table file; throws std::runtime_error naming the file and line for a malformed file.
    static std::shared_ptr<const StringTable> LoadFile(const std::filesystem::path& file);
    static std::shared_ptr<const StringTable> Parse(const std::string& utf8Text, const std::string& origin);

    // The text of the id: empty when the id is missing, cut at its first NUL unit.
    std::u16string Get(uint32_t id) const;
    bool Has(uint32_t id) const { return m_strings.count(id) != 0; }
    size_t Size() const { return m_strings.size(); }
    void Set(uint32_t id, std::u16string text) { m_strings[id] = std::move(text); }

private:
    std::unordered_map<uint32_t, std::u16string> m_strings;
};

// The folder of installation data: $KONFA_RESOURCE_DIR when set, else "resources" beside the program,
// else the build's own resource folder.
std::filesystem::path GetResourceDirectory();

// Loads the language table of the language id from the resource folder; null when it is not installed.
std::shared_ptr<const StringTable> LoadLanguageStrings(uint32_t languageId);

// The application's current resource module: where templates built from string ids are loaded from.
// Null (every template empty) until the application sets one.
std::shared_ptr<const StringTable> GetCurrentResourceModule();
void SetCurrentResourceModule(std::shared_ptr<const StringTable> table);
// The current module is made by `load` when it is first asked for (a program that may never need a text
// does not read its table at start-up); setting a module or another loader replaces it.
void SetCurrentResourceModuleLoader(std::function<std::shared_ptr<const StringTable>()> load);

// The string of an id in the current resource module; empty when there is none.
std::u16string LoadResourceString(uint32_t id);

} // namespace ondrix::base
