// The syntax-highlighting definitions.
#include "ui/textview/syntax/Styles.h"

#include "foundation/ByteStream.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/ApplicationSettings.h"
#include "settings/KonfaConfig.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace ondrix::konfa;

// Checks how style definitions are read, expanded, matched to file names and turned into colours,
// and how the user's languages lie over them. Read parses a text given in the test and takes the
// user's languages from a fixed map, so tests built on it need neither files nor settings. The
// StylesWithSettings tests leave the default source in place, which reads the application's
// settings, and so install a settings table first. Definitions come in through Parse, and a later
// change to the user's languages takes effect on Rebuild.
std::u16string U(const std::string& text) {
    return ondrix::platform::Utf8ToUtf16(text);
}

// Definitions read from a style-file text, without user languages unless given.
std::unique_ptr<Styles> Read(const std::string& text, PropertyMap user = {}) {
    auto styles = std::make_unique<Styles>();
    // Captures the map by value, since the source stays with the Styles object after Read has
    // returned and may be called again by a rebuild.
    styles->SetUserDefinitionsSource([user] { return user; });
    styles->Parse(U(text));
    return styles;
}

TEST(Styles, ReadsLinesOfKeysAndValues) {
    struct Case {
        const char* text;
        PropertyMap expected;
    };
    // Blanks around keys and values go, and the first = splits the line. A line that begins with #
    // or has no = gives nothing, nor does a key with a blank inside, as in a b=c. An empty key is
    // kept, and of two lines with the same key the later wins.
    const Case cases[] = {
        {"  # x=1\r\na  =  b c  \r\na b=c\r\n=x\r\n", {{u"a", u"b c"}, {u"", u"x"}}},
        // Lone LF and lone CR end lines as CR LF does; empty lines vanish.
        {"a=1\nb=2\n\n\nc=3", {{u"a", u"1"}, {u"b", u"2"}, {u"c", u"3"}}},
        {"a=1\rb=2\r\n\r\nc=3\n", {{u"a", u"1"}, {u"b", u"2"}, {u"c", u"3"}}},
        {"k=1\r\nk=2\r\nnovalue\r\n", {{u"k", u"2"}}},
        {"\t key\t=\tvalue with = sign\r\n", {{u"key", u"value with = sign"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.text)->GetBaseMap(), c.expected) << c.text;
    }
}

TEST(Styles, ExpandsVariables) {
    struct Case {
        const char* text;
        const char16_t* key;
        const char16_t* value;
    };
    // In the second case b becomes 12, so c becomes 12 followed by 1, or 121. Keys are expanded as
    // values are, and the order of lines does not matter: x reaches z through y though z comes
    // last. An undefined name or an unclosed $( stays as written and counts as no problem.
    const Case cases[] = {
        {"a=1\nb=$(a)2\nc=$(b)$(a)\n", u"b", u"12"},
        {"a=1\nb=$(a)2\nc=$(b)$(a)\n", u"c", u"121"},
        {"d=4\nv=$(undefined)$(d)\n", u"v", u"$(undefined)4"},
        {"lexer.$(p)=cpp\np=*.cpp\n", u"lexer.*.cpp", u"cpp"},
        {"x=$(y)\ny=$(z)z\nz=1\n", u"x", u"1z"},
        {"open=a$(b\nb=1\n", u"open", u"a$(b"},
    };
    for (const Case& c : cases) {
        auto styles = Read(c.text);
        EXPECT_EQ(styles->GetBaseProperty(c.key), c.value) << c.text;
        EXPECT_TRUE(styles->GetProblems().empty()) << c.text;
    }
}

TEST(Styles, SelfReferenceIsReportedNotLoopedOn) {
    struct Case {
        const char* text;
        const char16_t* key;
        const char16_t* value;
    };
    // In the last case ok is not part of the loop of x, y and z but leads into it, so it keeps
    // $(z) too.
    const Case cases[] = {
        {"x=$(x)\n", u"x", u"$(x)"},
        {"x=a$(x)b\n", u"x", u"a$(x)b"},
        {"x=$(y)\ny=$(x)\n", u"y", u"$(x)"},
        {"x=1$(y)\ny=2$(z)\nz=3$(x)\nok=$(z)\n", u"ok", u"$(z)"},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> messages;
        auto styles = std::make_unique<Styles>();
        styles->SetUserDefinitionsSource([] { return PropertyMap(); });
        // The sink may read the definitions while it is told.
        styles->SetMessageSink([&](const std::u16string& message) {
            messages.push_back(message);
            styles->GetBaseProperty(u"x");
        });
        styles->Parse(U(c.text));
        EXPECT_FALSE(messages.empty()) << c.text;
        EXPECT_EQ(styles->GetProblems(), messages);
        // A definition that leads back to itself stays as it was written.
        EXPECT_EQ(styles->GetBaseProperty(c.key), c.value) << c.text;
    }
}

TEST(Styles, LexersAndColours) {
    auto styles = Read("lexers=cpp; html\n"
                       "style.cpp.5=fore:#0000FF,bold\n"
                       "style.cpp.6=bold,fore:#0000FF\n"
                       "style.cpp.7=FORE:#1a2B3c\n"
                       "style.cpp.8=fore:#12\n"
                       "style.cpp.9=fore:#zz\n"
                       "style.html.1=$(c)\nc=fore:#00FF00\n"
                       "lexer.*.cpp;*.h=cpp\nlexer.*.htm*=html\n");
    const SyntaxColourTable* cpp = styles->GetSyntaxStyleColours({u".cpp", u"", u""}, 0);
    ASSERT_NE(cpp, nullptr);
    EXPECT_EQ((*cpp)[5], 0x0000FFu);
    // The colour counts only when fore comes first: style 6 begins with bold and gets 0. Digits
    // that are not hexadecimal give 0 as well, while #12 is read as the plain number 0x12.
    EXPECT_EQ((*cpp)[6], 0u);
    EXPECT_EQ((*cpp)[7], 0x1A2B3Cu);
    EXPECT_EQ((*cpp)[8], 0x12u);
    EXPECT_EQ((*cpp)[9], 0u);
    const SyntaxColourTable* html = styles->GetSyntaxStyleColours({u".html", u"", u""}, 0);
    ASSERT_NE(html, nullptr);
    EXPECT_EQ((*html)[1], 0x00FF00u);
    // A side without a language borrows the next side's colours.
    EXPECT_EQ(styles->GetSyntaxStyleColours({u".h", u".txt", u""}, 1), cpp);
    EXPECT_EQ(styles->GetSyntaxStyleColours({u".txt", u".txt", u""}, 1), nullptr);
    EXPECT_EQ(*styles->FindLexerForFile(u".H"), u"cpp");
    EXPECT_EQ(styles->FindLexerForFile(u".txt"), nullptr);
    EXPECT_EQ(styles->FindLexerForFile(u".cpp"), styles->FindLexerForFile(u".h"));
}

TEST(Styles, FirstMatchingKeyInKeyOrderWins) {
    auto styles = Read("lexer.*.cpp=cpp\nlexer.*=plain\nlexer.a*=other\n");
    // Keys are tried in sorted order, not in file order: lexer.* sorts before lexer.*.cpp, so
    // plain wins although the other pattern is more exact.
    EXPECT_EQ(*styles->FindLexerForFile(u".cpp"), u"plain");
    EXPECT_EQ(styles->FindPatternKey(u"lexer", u"abc"), u"lexer.*");
    EXPECT_EQ(styles->FindPatternKey(u"nothing", u"abc"), u"");
}

TEST(Styles, UserDefinitionsLieOverTheStyleFile) {
    auto styles = Read("lexer.*.exp=cpp\nstyle.cpp.1=fore:#000001\nlexers=cpp\n", BuiltInGenericLanguages());
    EXPECT_EQ(styles->GetProperty(u"lexer.*.exp"), u"generic");
    EXPECT_EQ(styles->GetBaseProperty(u"lexer.*.exp"), u"cpp");
    EXPECT_EQ(styles->GetProperty(u"keywords5.*.exp"), u"(*");
    KeyGroups groups = Styles::CollectKeyGroups(styles->GetBaseMap(), PropertyMap{{u"lexer.*.x", u"CPP"}});
    // Each pattern is written with a semicolon before it, and CPP counts as cpp. In the next check
    // the user's map gives *.exp to generic, which takes it away from cpp and leaves an empty
    // entry.
    EXPECT_EQ(styles->GetLexerEntry(groups, u"cpp", PropertyMap{{u"lexer.*.x", u"CPP"}}), u";*.exp;*.x");
    EXPECT_EQ(styles->GetLexerEntry(groups, u"cpp", PropertyMap{{u"lexer.*.exp", u"generic"}}), u"");
}

TEST(Styles, UndecodableUserSettingFallsBackWithAMessage) {
    // One text is not hexadecimal, one decodes to just two bytes, and two are the valid setting
    // cut after 20 and 100 bytes, so reading breaks off at different depths.
    const std::u16string texts[] = {u"XYZ", u"0102", SerializedBuiltInGenericLanguages().substr(0, 40),
                                    SerializedBuiltInGenericLanguages().substr(0, 200)};
    for (const std::u16string& text : texts) {
        std::vector<std::u16string> messages;
        auto styles = std::make_unique<Styles>();
        styles->SetUserDefinitionsSource([text] { return LoadUserLanguageDefinitions(text); });
        styles->SetMessageSink([&](const std::u16string& message) { messages.push_back(message); });
        EXPECT_NO_THROW(styles->Parse(u"lexers=cpp\r\nlexer.*.cpp=cpp\r\n"));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(u"could not be read"), std::u16string::npos);
        // The style file's definitions stay in force, with the built-in languages over them.
        EXPECT_EQ(*styles->FindLexerForFile(u".cpp"), u"cpp");
        EXPECT_EQ(styles->GetProperty(u"lexer.*.exp"), u"generic");
    }
}

TEST(Styles, LanguageDefinitionsRoundTrip) {
    // An empty setting means no user languages at all; it is neither an error nor a request for
    // the built-in ones.
    EXPECT_TRUE(LoadUserLanguageDefinitions(u"").empty());
    PropertyMap map{{u"a", u"1"}, {u"keywords.*.x", u"\u00E9t\u00E9 \u4E2D"}, {u"empty", u""}};
    EXPECT_EQ(LoadUserLanguageDefinitions(SerializeLanguageDefinitions(map)), map);
    PropertyMap builtIn = BuiltInGenericLanguages();
    EXPECT_EQ(builtIn.size(), 22u);
    EXPECT_EQ(LoadUserLanguageDefinitions(SerializedBuiltInGenericLanguages()), builtIn);
    // The layout: the archive header, the pair count as 8 raw bytes, then each string as a record.
    std::vector<uint8_t> bytes = ondrix::base::HexToBytes(SerializeLanguageDefinitions({{u"k", u"v"}}));
    std::vector<uint8_t> header;
    {
        ondrix::base::ByteStream archive(header, true);
        archive.SerializeHeader(u"");
    }
    // After the header come 8 bytes for the count and two records of 18 bytes, each an 8-byte
    // version, an 8-byte length and one UTF-16 unit, 44 bytes together. The offsets below follow
    // from this: 0 for the count, 8 for the key's version, 16 for its length and 24 for its text.
    // Numbers are stored low byte first, so a 1 shows in their first byte.
    ASSERT_EQ(bytes.size(), header.size() + 8 + 2 * (8 + 8 + 2));
    EXPECT_EQ(bytes[header.size()], 1);
    EXPECT_EQ(bytes[header.size() + 8], 1);  // the string's record version
    EXPECT_EQ(bytes[header.size() + 16], 1); // its length in units
    EXPECT_EQ(bytes[header.size() + 24], u'k');
}

TEST(Styles, HexColours) {
    EXPECT_EQ(ParseHexColour(u"0000FF"), 0x0000FFu);
    EXPECT_EQ(ParseHexColour(u"abc"), 0xABCu);
    // Reading stops after six digits, so the 7 is dropped. Shorter text is not stretched: abc is
    // 0x000ABC, which FormatHexColour writes with leading zeros.
    EXPECT_EQ(ParseHexColour(u"1234567"), 0x123456u);
    EXPECT_EQ(ParseHexColour(u""), 0u);
    EXPECT_EQ(FormatHexColour(0xABCu), u"000ABC");
    EXPECT_EQ(FormatHexColour(0x1A2B3Cu), u"1A2B3C");
}

TEST(Styles, ReadsFilesWithOrWithoutByteOrderMark) {
    const konfa::testing::TempDir dir;
    const std::string folder = dir.Path().string();
    const std::string path = folder + "/styles-bom.txt";
    // The mark is a literal of its own, since a hex escape takes in every hex digit that follows
    // and would swallow the a. The temporary stream closes at the end of the statement, so the
    // file is complete before it is read.
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF"
                                          << "a=\xC3\xA9\r\n";
    EXPECT_EQ(ReadWholeFileAsText(U(path)), u"a=\u00E9\r\n");
    // A missing file reads as empty text and raises nothing, so a caller cannot tell it from an
    // empty file.
    EXPECT_EQ(ReadWholeFileAsText(U(folder + "/does-not-exist")), u"");
}

TEST(Styles, InstalledStyleFileCoversTheCommonLanguages) {
    auto styles = std::make_unique<Styles>();
    styles->SetUserDefinitionsSource([] { return BuiltInGenericLanguages(); });
    styles->Parse(
        ReadWholeFileAsText(U((ondrix::base::GetResourceDirectory() / "highlight.styles").string())));
    EXPECT_TRUE(styles->GetProblems().empty());
    const std::pair<const char16_t*, const char16_t*> expected[] = {
        {u".cpp", u"cpp"},          {u".h", u"cpp"},       {u".py", u"python"},
        {u".xml", u"xml"},          {u".sh", u"bash"},     {u".java", u"cpp"},
        {u".html", u"hypertext"},   {u".sql", u"sql"},     {u".json", u"json"},
        {u"Makefile", u"makefile"}, {u".exp", u"generic"}, {u".pkg", u"generic"},
        {u".yml", u"yaml"},
    };
    for (const auto& [name, lexer] : expected) {
        const std::u16string* found = styles->FindLexerForFile(name);
        ASSERT_NE(found, nullptr) << ondrix::platform::Utf16ToUtf8(name);
        EXPECT_EQ(*found, lexer) << ondrix::platform::Utf16ToUtf8(name);
        EXPECT_NE(styles->GetSyntaxStyleColours({name, u"", u""}, 0), nullptr);
    }
    // Every listed lexer has a description and at least one colour.
    for (const char16_t* lexer : {u"cpp", u"python", u"xml", u"bash", u"generic"}) {
        EXPECT_FALSE(styles->GetBaseProperty(u"description.lexer." + std::u16string(lexer)).empty());
    }
    // The patterns are part of the key and have to match the installed file letter for letter, so
    // a pattern added there has to be added here too.
    EXPECT_NE(styles
                  ->GetProperty(u"keywords.*.c;*.cc;*.cpp;*.cxx;*.c++;*.h;*.hh;*.hpp;*.hxx;*.h++;*.inl;*.ipp;"
                                u"*.tcc;*.cs;*.m;*.mm")
                  .find(u"constexpr"),
              std::u16string::npos);
}

} // namespace

namespace {

using namespace ondrix::konfa;

// The application's settings table as start-up installs it, put back afterwards.
class InstalledSettings {
public:
    // The old table is fetched in the initialiser list, before the body installs the new one;
    // fetched any later, it would be the new one, and the destructor would put back the wrong
    // table.
    explicit InstalledSettings(std::shared_ptr<CKonfaConfig> config) : m_previous(GetApplicationSettings()) {
        SetApplicationSettings(std::move(config));
    }
    ~InstalledSettings() { SetApplicationSettings(m_previous); }

private:
    std::shared_ptr<CKonfaConfig> m_previous;
};

TEST(StylesWithSettings, TheSettingsDefaultHoldsTheBuiltInLanguages) {
    // Has to come before the table is made, as the check below expects the default in a freshly
    // built CKonfaConfig.
    InstallBuiltInGenericLanguagesDefault();
    auto config = std::make_shared<CKonfaConfig>();
    EXPECT_EQ(config->strings[213], SerializedBuiltInGenericLanguages());
    InstalledSettings installed(config);
    auto styles = std::make_unique<Styles>();
    // No source is set on this object, so the user's languages come from the installed settings.
    styles->Parse(u"lexers=generic\r\n");
    EXPECT_EQ(styles->GetProperty(u"lexer.*.src;*.pkg"), u"generic");
    EXPECT_TRUE(styles->GetProblems().empty());
}

TEST(StylesWithSettings, AnUndecodableSettingNeverStopsStartUp) {
    auto config = std::make_shared<CKonfaConfig>();
    config->strings[213] = u"not hexadecimal at all";
    InstalledSettings installed(config);
    std::unique_ptr<Styles> styles;
    ASSERT_NO_THROW(styles = LoadStyles());
    ASSERT_EQ(styles->GetProblems().size(), 1u);
    // The installed style file is in force with the built-in languages.
    EXPECT_EQ(*styles->FindLexerForFile(u".cpp"), u"cpp");
    EXPECT_EQ(*styles->FindLexerForFile(u".exp"), u"generic");
    // A later rebuild with a readable setting takes the user's languages.
    config->strings[213] = SerializeLanguageDefinitions({{u"lexer.*.mine", u"generic"}});
    styles->Rebuild();
    EXPECT_EQ(*styles->FindLexerForFile(u".mine"), u"generic");
    // The user's languages take the place of the built-in ones and are not added to them, so .exp
    // has no lexer any more.
    EXPECT_EQ(styles->FindLexerForFile(u".exp"), nullptr);
    EXPECT_EQ(styles->GetProblems().size(), 1u);
}

} // namespace
