// The syntax-highlighting definitions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

// The syntax-highlighting definitions: the style file's properties, the user's generic languages laid
// over them, the lexer chosen for a file, its word lists and the colour of each style number.

namespace ondrix::konfa {

// A colour value in the order 0x00BBGGRR, as the style file spells it.
using SyntaxColour = uint32_t;
using SyntaxColourTable = std::array<SyntaxColour, 256>;

// Keys ordered by UTF-16 code unit, case-sensitive.
using PropertyMap = std::map<std::u16string, std::u16string>;
using KeyGroups = std::map<std::u16string, std::vector<std::u16string>>;

class Styles {
public:
    // Where problems found while reading go (one finished text each); the application shows them.
    // Without a sink they are kept only in GetProblems.
    using MessageSink = std::function<void(const std::u16string&)>;
    // Where the user's definitions come from; the default reads the application's settings.
    using UserDefinitionsSource = std::function<PropertyMap()>;

    Styles();
    Styles(const Styles&) = delete;
    Styles& operator=(const Styles&) = delete;

    void SetMessageSink(MessageSink sink) { m_sink = std::move(sink); }
    void SetUserDefinitionsSource(UserDefinitionsSource source) { m_userSource = std::move(source); }

    // Reads the text as a style file into the base map, expands its variables, then Rebuild.
    void Parse(const std::u16string& text);
    // Lays the user's definitions over the base map, then the key groups and the colour tables again.
    // User definitions that cannot be read give way to the built-in languages, with a message.
    void Rebuild();
    void MergeUserDefinitions();

    std::u16string GetBaseProperty(const std::u16string& key) const;
    std::u16string GetProperty(const std::u16string& key) const;
    // The first key of the group whose patterns match the name; empty when none does.
    std::u16string FindPatternKey(const std::u16string& group, const std::u16string& fileName) const;
    // The interned name of the lexer for the file; null when no "lexer." key matches.
    const std::u16string* FindLexerForFile(const std::u16string& fileName);
    SyntaxColourTable ReadStyleColours(const std::u16string& lexerName) const;
    static KeyGroups CollectKeyGroups(const PropertyMap& first, const PropertyMap& second);
    std::u16string GetLexerEntry(const KeyGroups& groups, const std::u16string& lexerName,
                                 const PropertyMap& overrides) const;
    // The colours of the side's language, else of the next side's, else of the one after; null when
    // none of the three names selects a listed lexer. Valid until the next Rebuild.
    const SyntaxColourTable* GetSyntaxStyleColours(const std::array<std::u16string, 3>& fileNames, int side);

    const PropertyMap& GetBaseMap() const { return m_base; }
    const PropertyMap& GetEffectiveMap() const { return m_effective; }
    const KeyGroups& GetKeyGroups() const { return m_groups; }
    // The texts of every problem reported since the object was made.
    std::vector<std::u16string> GetProblems() const;

    // Readers on other threads (colouring tasks) hold this shared while they read the maps; Rebuild
    // holds it exclusively.
    std::shared_mutex& Lock() const { return m_lock; }

private:
    void ParseLines(const std::u16string& text);
    // Problems found are added to `messages`.
    void ExpandVariables(std::vector<std::u16string>& messages);
    // One expansion of the text against the base map; false when a reference led back to a name that
    // was being expanded (the reference is then left as it is).
    bool ExpandOnce(std::u16string& text) const;
    void Report(const std::u16string& message);
    const std::u16string* Intern(const std::u16string& name);
    std::u16string FindPatternKeyLocked(const std::u16string& group, const std::u16string& fileName) const;
    std::u16string GetPropertyLocked(const std::u16string& key) const;

    KeyGroups m_groups;
    PropertyMap m_base;
    PropertyMap m_effective;
    std::map<const std::u16string*, SyntaxColourTable> m_colours;
    std::set<std::u16string> m_interned;
    MessageSink m_sink;
    UserDefinitionsSource m_userSource;
    std::vector<std::u16string> m_problems;
    mutable std::shared_mutex m_lock;
    mutable std::mutex m_internLock;
};

// The user's generic languages in the string setting: serialised and read back. Reading throws the
// byte stream's FileException when the text does not decode.
PropertyMap LoadUserLanguageDefinitions(const std::u16string& settingText);
// The same from the application's settings table (the default value when none is installed).
PropertyMap LoadUserLanguageDefinitions();
std::u16string SerializeLanguageDefinitions(const PropertyMap& map);
// The built-in generic languages, and their serialised text: the setting's default value.
PropertyMap BuiltInGenericLanguages();
std::u16string SerializedBuiltInGenericLanguages();
// Installs that text as the settings table's default; call before the table is made.
void InstallBuiltInGenericLanguagesDefault();

SyntaxColour ParseHexColour(const std::u16string& text);
std::u16string FormatHexColour(SyntaxColour colour);
// The file as UTF-8 text without its byte-order mark; empty when it cannot be read whole.
std::u16string ReadWholeFileAsText(const std::u16string& path);
// A new definitions object from "highlight.styles" in the folder (the resource folder when empty).
std::unique_ptr<Styles> LoadStyles(const std::u16string& folder = {});

} // namespace ondrix::konfa
