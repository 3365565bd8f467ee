// The syntax-highlighting definitions.
#include "ui/textview/syntax/Styles.h"

#include "foundation/ByteStream.h"
#include "foundation/CharacterTables.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/TextHelpers.h"
#include "foundation/Wildcard.h"
#include "platform/Utf.h"
#include "settings/ApplicationSettings.h"
#include "settings/SettingDefaults.h"
#include "settings/SettingIds.h"

#include <fstream>
#include <iterator>
#include <sstream>

// The style file is read once at start-up; the user's languages are laid over it at every settings
// change. Colouring reads the maps from other threads while a rebuild may run on the UI thread, so the
// maps are swapped in under an exclusive lock.

namespace ondrix::konfa {

namespace {

// Expansion passes stop here even when key renames keep defining new names.
constexpr int kMaxExpansionPasses = 64;

bool IsSpace(char16_t unit) {
    return base::IsWhiteSpaceCharacter(unit);
}

bool IsLineBreak(char16_t unit) {
    return unit == u'\r' || unit == u'\n';
}

// The fallback text is used when the string table's message comes out empty.
std::u16string FormatMessage(uint32_t id, const char16_t* fallback, const std::u16string& argument) {
    std::u16string text = base::MessageFormatter(id).Arg(argument).Str();
    if (text.empty()) {
        text = base::MessageFormatter(std::u16string(fallback)).Arg(argument).Str();
    }
    return text;
}

bool StartsWithNoCase(const std::u16string& text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (base::CaseFoldTable[text[i]] != base::CaseFoldTable[prefix[i]]) {
            return false;
        }
    }
    return true;
}

std::u16string Decimal(int value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

// The source is a function, not a stored map, so every Rebuild reads the settings afresh.
Styles::Styles() : m_userSource([] { return LoadUserLanguageDefinitions(); }) {}

// Replaces the base definitions, then rebuilds everything derived from them. The lock must be
// released before Rebuild, which takes it again itself.
void Styles::Parse(const std::u16string& text) {
    std::vector<std::u16string> messages;
    {
        std::unique_lock guard(m_lock);
        m_base.clear();
        ParseLines(text);
        ExpandVariables(messages);
    }
    // Told once the lock is let go, so that the sink may read the definitions.
    for (const std::u16string& message : messages) {
        Report(message);
    }
    Rebuild();
}

// Reads "key = value" lines into m_base; the caller holds the lock exclusively. A key ends at the
// first space or "=", so "my key = 1" is dropped, as is a line without "=". Lines starting with
// "#" are comments. A value may be empty and may contain spaces inside, but not at its ends.
void Styles::ParseLines(const std::u16string& text) {
    // Lines end at CR LF, a lone LF or a lone CR; runs of them are one separator, so empty lines vanish.
    size_t position = 0;
    while (position < text.size()) {
        size_t end = position;
        while (end < text.size() && !IsLineBreak(text[end])) {
            ++end;
        }
        size_t p = position;
        // The position moves to the next line before this one is examined, so each `continue`
        // below skips just this line.
        position = end;
        while (position < text.size() && IsLineBreak(text[position])) {
            ++position;
        }
        while (p < end && IsSpace(text[p])) {
            ++p;
        }
        if (p == end || text[p] == u'#') {
            continue;
        }
        size_t keyEnd = p;
        while (keyEnd < end && !IsSpace(text[keyEnd]) && text[keyEnd] != u'=') {
            ++keyEnd;
        }
        size_t q = keyEnd;
        while (q < end && IsSpace(text[q])) {
            ++q;
        }
        if (q == end || text[q] != u'=') {
            continue;
        }
        ++q;
        while (q < end && IsSpace(text[q])) {
            ++q;
        }
        size_t valueEnd = end;
        while (valueEnd > q && IsSpace(text[valueEnd - 1])) {
            --valueEnd;
        }
        // A key given twice keeps its last value.
        m_base[text.substr(p, keyEnd - p)] = text.substr(q, valueEnd - q);
    }
}

// Replaces $(name) in the text by the name's value in m_base until nothing more can be replaced;
// false when a reference leads back to itself. With a = $(b) and b = x, the text 1$(a)2 becomes
// 1$(b)2 and then 1x2.
bool Styles::ExpandOnce(std::u16string& text) const {
    // The scan continues at the start of each replacement, so references a replacement brings in are
    // expanded too. Each replacement is remembered with where it ends: a reference found inside the
    // replacement of the same name leads back to itself and stays as it is.
    struct Active {
        std::u16string name;
        size_t end;
    };
    std::vector<Active> active;
    bool sound = true;
    size_t scan = 0;
    while (true) {
        size_t open = text.find(u"$(", scan);
        if (open == std::u16string::npos) {
            break;
        }
        size_t close = text.find(u')', open + 2);
        if (close == std::u16string::npos) {
            // No closing parenthesis: the rest of the text is left alone.
            break;
        }
        // A replacement that ends at or before this reference no longer encloses it. Dropping it
        // lets $(a)$(a) expand twice without looking like a cycle.
        while (!active.empty() && active.back().end <= open) {
            active.pop_back();
        }
        std::u16string name = text.substr(open + 2, close - open - 2);
        auto found = m_base.find(name);
        bool cycle = false;
        for (const Active& entry : active) {
            if (entry.name == name) {
                cycle = true;
            }
        }
        // An unknown name is left as written and does not count as an error, since a later pass
        // may define it. Scanning goes on behind the reference, or the same one would be found
        // forever.
        if (found == m_base.end() || cycle) {
            sound = sound && !cycle;
            scan = close + 1;
            continue;
        }
        const std::u16string value = found->second;
        size_t referenceLength = close + 1 - open;
        text.replace(open, referenceLength, value);
        // The replacements still open end behind this reference's start, so their ends move with
        // the change in length. Adding before subtracting keeps the unsigned sum right when the
        // text shrinks: 10 + 2 - 4 gives 8.
        for (Active& entry : active) {
            entry.end = entry.end + value.size() - referenceLength;
        }
        active.push_back(Active{name, open + value.size()});
        scan = open;
    }
    return sound;
}

// Runs in passes because a key may contain references too: once it is renamed, references to its
// new name can be resolved in the next pass. It stops when a pass changes nothing or the pass
// limit is reached.
void Styles::ExpandVariables(std::vector<std::u16string>& messages) {
    // A definition whose expansion leads back to itself is reported once and stays as it was written:
    // expanding it would never end.
    std::set<std::u16string> broken;
    for (int pass = 0; pass < kMaxExpansionPasses; ++pass) {
        // The keys are copied first, because renaming erases and inserts entries of the map while
        // they are worked through.
        std::vector<std::u16string> keys;
        for (const auto& [key, value] : m_base) {
            if (broken.count(key) != 0) {
                continue;
            }
            if (key.find(u"$(") != std::u16string::npos || value.find(u"$(") != std::u16string::npos) {
                keys.push_back(key);
            }
        }
        bool changed = false;
        for (const std::u16string& key : keys) {
            auto entry = m_base.find(key);
            if (entry == m_base.end()) {
                continue;
            }
            std::u16string newKey = key;
            std::u16string value = entry->second;
            bool sound = ExpandOnce(newKey);
            if (value.find(u"$(") != std::u16string::npos) {
                // The call stands before && so that the value is expanded even when the key was
                // not sound.
                sound = ExpandOnce(value) && sound;
            }
            if (!sound) {
                // With a = $(a), the first replacement brings in $(a) again and the expansion
                // fails. A definition that merely uses such a variable fails too and gets its own
                // message. Remembering the key keeps later passes from reporting it again.
                broken.insert(key);
                messages.push_back(FormatMessage(
                    stringid::kSyntaxVariableRefersToItself,
                    u"The style variable \"%1\" refers to itself and is left unexpanded.", key));
                continue;
            }
            // A key such as lexer.$(p) with p = *.c;*.h is stored anew as lexer.*.c;*.h, replacing
            // a definition already under that name. The old entry is gone after the erase, so only
            // the copied value may be used.
            if (newKey != key) {
                m_base.erase(entry);
                m_base[newKey] = value;
                changed = true;
            } else if (value != entry->second) {
                entry->second = value;
                changed = true;
            }
        }
        if (!changed) {
            break;
        }
    }
}

// Call this without holding m_lock: the sink may read definitions, which takes the lock.
void Styles::Report(const std::u16string& message) {
    m_problems.push_back(message);
    if (m_sink) {
        m_sink(message);
    }
}

std::vector<std::u16string> Styles::GetProblems() const {
    return m_problems;
}

// The user's source runs before the lock is taken, so readers are not held up while settings are
// read and decoded. Only a Win32Exception leads to the built-in languages; other exceptions pass
// to the caller.
void Styles::MergeUserDefinitions() {
    PropertyMap user;
    try {
        if (m_userSource) {
            user = m_userSource();
        }
    } catch (const base::Win32Exception& error) {
        // The setting's default takes the place of what cannot be read; the setting itself is left as it
        // is, for the user to put right.
        Report(FormatMessage(stringid::kSyntaxUserLanguagesUnreadable,
                             u"The syntax-highlighting languages in the settings could not be read (%1); the "
                             u"built-in languages are used instead.",
                             error.GetShortMessage(stringid::kErrorShortNotice)));
        user = BuiltInGenericLanguages();
    }
    std::unique_lock guard(m_lock);
    // Starting from a fresh copy of the base makes languages the user has removed disappear. A
    // user's definition replaces a base one with the same key, while m_base itself stays as
    // parsed.
    m_effective = m_base;
    for (auto& [key, value] : user) {
        m_effective[key] = std::move(value);
    }
}

// Derives the effective map, the key groups and the colour tables, in that order, since each is
// built from the one before. The merge locks for itself and so must finish before the guard below
// is taken.
void Styles::Rebuild() {
    MergeUserDefinitions();
    std::unique_lock guard(m_lock);
    // The second map is empty because m_effective already holds both layers.
    m_groups = CollectKeyGroups(m_effective, PropertyMap());
    m_colours.clear();
    const std::u16string lexers = GetPropertyLocked(u"lexers");
    size_t position = 0;
    // Splits at semicolons, dropping empty names and the white space after a semicolon: "cpp;
    // html;;xml" gives cpp, html and xml. White space before a semicolon stays part of the name.
    while (position <= lexers.size() && !lexers.empty()) {
        size_t end = lexers.find(u';', position);
        if (end == std::u16string::npos) {
            end = lexers.size();
        }
        std::u16string name = lexers.substr(position, end - position);
        if (!name.empty()) {
            // The tables are keyed by the interned name's address, so a lookup must go through
            // Intern as well. Intern takes its own lock and not m_lock, so calling it here cannot
            // block on the guard.
            const std::u16string* interned = Intern(name);
            m_colours[interned] = ReadStyleColours(name);
        }
        if (end == lexers.size()) {
            break;
        }
        position = end + 1;
        while (position < lexers.size() && IsSpace(lexers[position])) {
            ++position;
        }
    }
}

// Reads the style file's layer alone, without the user's languages.
std::u16string Styles::GetBaseProperty(const std::u16string& key) const {
    std::shared_lock guard(m_lock);
    auto found = m_base.find(key);
    return found == m_base.end() ? std::u16string() : found->second;
}

// The caller must hold m_lock, shared or exclusive. A missing key and an empty value both give an
// empty text.
std::u16string Styles::GetPropertyLocked(const std::u16string& key) const {
    auto found = m_effective.find(key);
    return found == m_effective.end() ? std::u16string() : found->second;
}

std::u16string Styles::GetProperty(const std::u16string& key) const {
    std::shared_lock guard(m_lock);
    return GetPropertyLocked(key);
}

// The part of a key after the group and its dot is a list of file patterns: in lexer.*.exp the
// pattern *.exp matches main.exp. The first matching key in the group's order wins, and an empty
// result means none matched. The caller must hold m_lock.
std::u16string Styles::FindPatternKeyLocked(const std::u16string& group,
                                            const std::u16string& fileName) const {
    auto found = m_groups.find(group);
    if (found == m_groups.end()) {
        return {};
    }
    for (const std::u16string& key : found->second) {
        // A key with nothing after the dot has no pattern and is passed over.
        if (key.size() > group.size() + 1 &&
            base::MatchesAnyWildcard(std::u16string_view(key).substr(group.size() + 1), fileName)) {
            return key;
        }
    }
    return {};
}

std::u16string Styles::FindPatternKey(const std::u16string& group, const std::u16string& fileName) const {
    std::shared_lock guard(m_lock);
    return FindPatternKeyLocked(group, fileName);
}

// Equal names give the same address, so lexers can be compared and looked up by pointer.
const std::u16string* Styles::Intern(const std::u16string& name) {
    std::lock_guard guard(m_internLock);
    return &*m_interned.insert(name).first;
}

// Null means that no pattern matches the file. The name found need not have a colour table,
// because only those in "lexers" get one.
const std::u16string* Styles::FindLexerForFile(const std::u16string& fileName) {
    std::u16string lexer;
    {
        std::shared_lock guard(m_lock);
        std::u16string key = FindPatternKeyLocked(u"lexer", fileName);
        if (key.empty()) {
            return nullptr;
        }
        lexer = GetPropertyLocked(key);
    }
    return Intern(lexer);
}

// Entry n comes from style.<lexer>.<n>. Only a value that starts with "fore:#", in any case, sets
// a colour; the other entries stay 0. Needs m_lock held, as Rebuild does.
SyntaxColourTable Styles::ReadStyleColours(const std::u16string& lexerName) const {
    SyntaxColourTable colours{};
    for (int n = 0; n < 256; ++n) {
        std::u16string value = GetPropertyLocked(u"style." + lexerName + u"." + Decimal(n));
        if (StartsWithNoCase(value, u"fore:#")) {
            // Six characters are the prefix "fore:#", so fore:#FF8000 gives 0xFF8000; whatever
            // follows the six digits is ignored.
            colours[static_cast<size_t>(n)] = ParseHexColour(value.substr(6));
        }
    }
    return colours;
}

// Groups full keys by the text before their first dot, so keywords2.*.exp falls under keywords2
// although its pattern has a dot too. Keys without a dot are left out, and a key present in both
// maps is listed twice.
KeyGroups Styles::CollectKeyGroups(const PropertyMap& first, const PropertyMap& second) {
    KeyGroups groups;
    for (const PropertyMap* map : {&first, &second}) {
        for (const auto& entry : *map) {
            size_t dot = entry.first.find(u'.');
            if (dot != std::u16string::npos) {
                groups[entry.first.substr(0, dot)].push_back(entry.first);
            }
        }
    }
    return groups;
}

// Collects the patterns assigned to a lexer, each with a semicolon in front, such as ";*.c;*.h".
// An override wins over the style file's value. The effective map is not consulted, so the user's
// stored languages count only when passed in. It takes the lock itself, so the caller must not
// hold it.
std::u16string Styles::GetLexerEntry(const KeyGroups& groups, const std::u16string& lexerName,
                                     const PropertyMap& overrides) const {
    std::u16string entry;
    auto group = groups.find(u"lexer");
    if (group == groups.end()) {
        return entry;
    }
    std::shared_lock guard(m_lock);
    for (const std::u16string& key : group->second) {
        auto overridden = overrides.find(key);
        std::u16string value;
        if (overridden != overrides.end()) {
            value = overridden->second;
        } else if (auto found = m_base.find(key); found != m_base.end()) {
            value = found->second;
        }
        if (value.size() == lexerName.size() && base::EqualsNoCase(value, lexerName)) {
            // Drops the six characters of "lexer." and leaves the patterns.
            entry += u";" + key.substr(std::min<size_t>(6, key.size()));
        }
    }
    return entry;
}

// Tries the given side's name first and then the others in turn: side 1 tries 1, 2, 0. A name is
// passed over when it has no lexer or its lexer has no colours. The pointer leads into m_colours,
// which Rebuild clears, so fetch it again after a rebuild.
const SyntaxColourTable* Styles::GetSyntaxStyleColours(const std::array<std::u16string, 3>& fileNames,
                                                       int side) {
    for (int i = 0; i < 3; ++i) {
        const std::u16string* lexer = FindLexerForFile(fileNames[static_cast<size_t>((side + i) % 3)]);
        if (!lexer) {
            continue;
        }
        // Locked only now, because FindLexerForFile takes and releases the same lock itself.
        std::shared_lock guard(m_lock);
        auto found = m_colours.find(lexer);
        if (found != m_colours.end()) {
            return &found->second;
        }
    }
    return nullptr;
}

// Decodes the hexadecimal text of an archive: a header, a count, then that many pairs of key and
// value. SerializeLanguageDefinitions writes the same sequence, so the two must change together. A
// text that yields no bytes means no user languages, not the built-in ones.
PropertyMap LoadUserLanguageDefinitions(const std::u16string& settingText) {
    PropertyMap map;
    std::vector<uint8_t> bytes = base::HexToBytes(settingText);
    if (bytes.empty()) {
        return map;
    }
    base::ByteStream archive(bytes, false);
    archive.SerializeHeader(u"");
    uint64_t count = 0;
    archive.ReadInt64(count);
    for (uint64_t i = 0; i < count; ++i) {
        std::u16string key;
        std::u16string value;
        archive.ReadString(key);
        archive.ReadString(value);
        map[std::move(key)] = std::move(value);
    }
    return map;
}

// Without application settings the built-in languages stand in.
PropertyMap LoadUserLanguageDefinitions() {
    auto settings = GetApplicationSettings();
    if (!settings) {
        return BuiltInGenericLanguages();
    }
    return LoadUserLanguageDefinitions(settings->strings[stringsetting::kSyntaxHighlightingStyles]);
}

std::u16string SerializeLanguageDefinitions(const PropertyMap& map) {
    std::vector<uint8_t> bytes;
    {
        // The inner block destroys the archive before its bytes are turned into text.
        base::ByteStream archive(bytes, true);
        archive.SerializeHeader(u"");
        archive.WriteInt64(map.size());
        for (const auto& [key, value] : map) {
            archive.WriteString(key);
            archive.WriteString(value);
        }
    }
    return base::BytesToHex(bytes);
}

PropertyMap BuiltInGenericLanguages() {
    // The text after the first dot in the lexer and keywords keys must repeat the language's
    // patterns exactly, as it is what file names are matched against. The keywords keys follow the
    // generic lexer's list order: keywords3 holds operators, keywords5 and keywords6 the block
    // comment delimiters, and keywords7 the case switch, where "false" leaves case significant.
    PropertyMap map{
        {u"file.patterns.twincat", u"*.exp"},
        {u"genericlanguage.description.twincat", u"TwinCAT or IEC"},
        {u"lexer.*.exp", u"generic"},
        {u"keywords.*.exp", u"BOOL BYTE INT WORD DINT DWORD REAL STRING ARRAY POINTER_TO ADR MIN MAX "
                            u"DINT_TO_DWORD REAL_TO_DWORD AND OR NOT SEL"},
        {u"keywords2.*.exp",
         u"FOR END_FOR TO DO FROM VAR END_VAR FUNCTION_BLOCK VAR_INPUT ACTION END_ACTION"},
        {u"keywords3.*.exp", u":= + - * / ^ < > <= >= == = [ ] ( )"},
        {u"keywords4.*.exp", u""},
        {u"keywords5.*.exp", u"(*"},
        {u"keywords6.*.exp", u"*)"},
        {u"keywords7.*.exp", u"false"},
        {u"keywords8.*.exp", u""},
        {u"file.patterns.visualdataflex", u"*.src;*.pkg"},
        {u"genericlanguage.description.visualdataflex", u"VisualDataFlex"},
        {u"lexer.*.src;*.pkg", u"generic"},
        {u"keywords.*.src;*.pkg",
         u"Class End_Class Use Set Get Object End_Object Forward is a of to If Begin End True False "
         u"Procedure "
         u"End_Procedure Function End_Function Function_Return On_Key Send Variant OverrideProperty "
         u"InitialValue"},
        {u"keywords2.*.src;*.pkg", u"OverrideProperty InitialValue ClassType"},
        {u"keywords3.*.src;*.pkg", u""},
        {u"keywords4.*.src;*.pkg", u""},
        {u"keywords5.*.src;*.pkg", u""},
        {u"keywords6.*.src;*.pkg", u""},
        {u"keywords7.*.src;*.pkg", u"false"},
        {u"keywords8.*.src;*.pkg", u""},
    };
    return map;
}

std::u16string SerializedBuiltInGenericLanguages() {
    return SerializeLanguageDefinitions(BuiltInGenericLanguages());
}

void InstallBuiltInGenericLanguagesDefault() {
    // Hands over a function, so the text is built when it is asked for, not here.
    SetBuiltInGenericLanguagesTextSource([] { return SerializedBuiltInGenericLanguages(); });
}

// Reads at most six digits and stops at the first character that is no hexadecimal digit, so "1F"
// gives 1 * 16 + 15 = 31 and an empty text gives 0.
SyntaxColour ParseHexColour(const std::u16string& text) {
    SyntaxColour colour = 0;
    for (size_t i = 0; i < text.size() && i < 6; ++i) {
        char16_t c = text[i];
        unsigned digit;
        if (c >= u'0' && c <= u'9') {
            digit = static_cast<unsigned>(c - u'0');
        } else if (c >= u'a' && c <= u'f') {
            digit = static_cast<unsigned>(c - u'a' + 10);
        } else if (c >= u'A' && c <= u'F') {
            digit = static_cast<unsigned>(c - u'A' + 10);
        } else {
            break;
        }
        colour = colour * 16 + digit;
    }
    return colour;
}

std::u16string FormatHexColour(SyntaxColour colour) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text(6, u'0');
    // Fills from the right, lowest four bits first, so 0x1F becomes 00001F. Bits above the lowest
    // 24 are dropped.
    for (int i = 5; i >= 0; --i) {
        text[static_cast<size_t>(i)] = kDigits[colour & 0xF];
        colour >>= 4;
    }
    return text;
}

// A file that cannot be opened or read gives an empty text, just like an empty file. Binary mode
// leaves the line endings as they are; ParseLines handles each kind.
std::u16string ReadWholeFileAsText(const std::u16string& path) {
    std::ifstream file(platform::Utf16ToUtf8(path), std::ios::binary);
    if (!file) {
        return {};
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return {};
    }
    // The UTF-8 byte order mark is removed so that it does not become part of the first line.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bytes.erase(0, 3);
    }
    return platform::Utf8ToUtf16(bytes);
}

// An empty folder means the program's resource directory. When the style file is missing, the base
// stays empty, but Parse still lays the user's languages over it.
std::unique_ptr<Styles> LoadStyles(const std::u16string& folder) {
    std::u16string base =
        folder.empty() ? platform::Utf8ToUtf16(base::GetResourceDirectory().string()) : folder;
    auto styles = std::make_unique<Styles>();
    styles->Parse(ReadWholeFileAsText(base + u"/highlight.styles"));
    return styles;
}

} // namespace ondrix::konfa
