// The ribbon's markup, the commands it asks about and the state it keeps between runs.
#include "foundation/RegistryHelpers.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "platform/registry/RegistryStore.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/framework/RibbonMarkup.h"
#include "ui/framework/RibbonState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace ondrix::konfa {
namespace {

// Reads the whole markup file into one string. The checks here are EXPECT, since a gtest ASSERT
// can't be used in a function that returns a value, so a failure doesn't stop the run: a missing
// variable or file gives an empty string, which ParseRibbonMarkup then refuses with
// ExRibbonMarkup.
std::string InstalledMarkup() {
    const char* resources = std::getenv("KONFA_RESOURCE_DIR");
    EXPECT_NE(resources, nullptr) << "the tests run with the resource folder named";
    // The check above lets a null pointer through, and building a std::string from null is
    // undefined, hence the fallback to an empty folder name.
    std::ifstream file(std::string(resources == nullptr ? "" : resources) + "/lang/2057/ribbon.txt");
    EXPECT_TRUE(file.good()) << "the English ribbon markup is installed";
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(RibbonMarkup, ReadsPagesPanelsButtonsAndGalleries) {
    // Runs of tabs line columns up, comments and blank lines are skipped, Windows line ends are taken.
    const char* text = "# a comment\n"
                       "page\tHome\n"
                       "\n"
                       "panel\t\tNew\r\n"
                       "button\tID_FILE_DIFFFILE\tlarge\tText\n"
                       "button\tID_FILE_SAVE\n"
                       "button\tID_VIEW_SPLIT_VERT\tsmall,toggle\tSide by Side \xc3\xa9\n"
                       "page\tOptions\n"
                       "panel\tLists\n"
                       "gallery\t761\tID_EXPRESSIONS_MANAGE\tExpressions\n"
                       "panel\tEmpty";
    // The last line has no line end, yet its panel must still be read.
    RibbonMarkup markup = ParseRibbonMarkup(text);
    RibbonMarkup expected;
    // After the kind and command come large, toggle, the gallery's picture command and the label.
    // A plain button leaves the picture at 0.
    RibbonItem text_{RibbonItem::Kind::Button, ID_FILE_DIFFFILE, true, false, 0, u"Text"};
    // With no look and no label given, a button is small, doesn't toggle and keeps an empty label.
    RibbonItem save{RibbonItem::Kind::Button, ID_FILE_SAVE, false, false, 0, u""};
    RibbonItem split{RibbonItem::Kind::Button, ID_VIEW_SPLIT_VERT, false, true, 0, u"Side by Side \u00e9"};
    // In a gallery line the number goes to the command field and the symbol to the picture field.
    // A gallery counts as large although its line has no look column.
    RibbonItem gallery{RibbonItem::Kind::Gallery, kExpressionGallery, true, false,
                       ID_EXPRESSIONS_MANAGE,     u"Expressions"};
    // A panel without items is kept with an empty list, not dropped or refused, and pages keep the
    // order of the text.
    expected.pages = {{u"Home", {{u"New", {text_, save, split}}}},
                      {u"Options", {{u"Lists", {gallery}}, {u"Empty", {}}}}};
    EXPECT_EQ(markup, expected);
}

TEST(RibbonMarkup, APageShowsInTheModesItNames) {
    RibbonMarkup markup = ParseRibbonMarkup("page\tAlways\n"
                                            "page\tFolders\tfolder\n"
                                            "page\tFiles\ttext,binary,image\n");
    // ASSERT, because the lines below index the three pages.
    ASSERT_EQ(markup.pages.size(), 3u);
    // A page that names no mode gets mask 0, which stands for no restriction.
    EXPECT_EQ(markup.pages[0].modes, 0u);
    EXPECT_EQ(markup.pages[1].modes, kRibbonModeFolder);
    EXPECT_EQ(markup.pages[2].modes, kRibbonModeText | kRibbonModeBinary | kRibbonModeImage);
    struct Case {
        uint32_t pageModes;
        uint32_t modes;
        bool shown;
    };
    // A page shows when its mask shares a bit with the current modes: text and binary against
    // binary share one, folder against text share none. A page mask of 0 has no bit to share, so
    // it has to be let through separately.
    const Case cases[] = {
        {0, 0, true},                                                   // always, even with no comparison
        {0, kRibbonModeImage, true},                                    // always
        {kRibbonModeFolder, 0, false},                                  // no comparison window
        {kRibbonModeFolder, kRibbonModeFolder, true},                   // its own mode
        {kRibbonModeFolder, kRibbonModeText, false},                    // another mode
        {kRibbonModeText | kRibbonModeBinary, kRibbonModeBinary, true}, // one of its modes
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRibbonPageShown(c.pageModes, c.modes), c.shown) << c.pageModes << " in " << c.modes;
}

TEST(RibbonMarkup, FaultsNameTheirLine) {
    struct Case {
        const char* text;
        int line;
    };
    const Case cases[] = {
        {"", 1},                                                       // no page at all
        {"# only a comment\n", 2},                                     // no page at all
        {"panel\tA\n", 1},                                             // a panel outside a page
        {"page\tA\nbutton\tID_FILE_SAVE\n", 2},                        // a button outside a panel
        {"page\tA\npanel\tB\nbutton\tID_NO_SUCH_COMMAND\n", 3},        // an unknown command
        {"page\tA\npanel\tB\nbutton\tID_FILE_SAVE\thuge\n", 3},        // an unknown look
        {"page\tA\npanel\tB\nbutton\tID_FILE_SAVE\tlarge,\n", 3},      // an empty look
        {"page\tA\npanel\tB\nbutton\n", 3},                            // no command
        {"page\tA\npanel\tB\nbutton\tID_FILE_SAVE\tsmall\tS\tX\n", 3}, // a field too many
        {"page\tA\npanel\tB\ngallery\t763\tID_FILE_SAVE\tG\n", 3},     // no such gallery
        {"page\tA\npanel\tB\ngallery\t760\tID_FILE_SAVE\n", 3},        // a gallery without a label
        {"page\tA\npanel\tB\ngallery\t760\tID_NOPE\tG\n", 3},          // a gallery's unknown picture
        {"page\n", 1},                                                 // a page without a label
        {"page\tA\tB\n", 1},                                           // a label for modes
        {"page\tA\ttext,\n", 1},                                       // an empty mode
        {"page\tA\tfolder,Text\n", 1},                                 // modes are lower case
        {"page\tA\ttext\tfolder\n", 1},                                // a field too many
        {"page\tA\n\n\nshelf\tB\n", 4},                                // an unknown entry
        {"page\tA\npanel\tB\nbutton\tIDR_TOOLBAR0\n", 3},              // not a command symbol
    };
    for (const Case& c : cases) {
        // Only ExRibbonMarkup is accepted as a refusal. Any other exception leaves the loop and
        // fails the test, and the remaining cases are not run.
        try {
            ParseRibbonMarkup(c.text);
            ADD_FAILURE() << "read: " << c.text;
        } catch (const ExRibbonMarkup& error) {
            EXPECT_EQ(error.GetLine(), c.line) << c.text << ": " << error.what();
        }
    }
}

TEST(RibbonMarkup, TheInstalledMarkupHoldsEachGalleryOnceAndNamesEveryButton) {
    RibbonMarkup markup = ParseRibbonMarkup(InstalledMarkup());
    ASSERT_GE(markup.pages.size(), 2u);
    // A multiset, so that a gallery placed twice shows up as an extra element in the comparison
    // below; a set would hide it.
    std::multiset<int> galleries;
    std::set<int> commands;
    for (const RibbonPage& page : markup.pages) {
        EXPECT_FALSE(page.label.empty());
        EXPECT_FALSE(page.panels.empty()) << platform::Utf16ToUtf8(page.label);
        for (const RibbonPanel& panel : page.panels) {
            EXPECT_FALSE(panel.items.empty()) << platform::Utf16ToUtf8(panel.label);
            for (const RibbonItem& item : panel.items) {
                // Gallery ids are collected apart and skip the button checks.
                if (item.kind == RibbonItem::Kind::Gallery) {
                    galleries.insert(item.commandId);
                    continue;
                }
                // A button shows a text: its own or its command's name.
                EXPECT_FALSE(item.label.empty() && base::LoadResourceString(item.commandId).empty())
                    << FindResourceSymbol(item.commandId)->name;
                // The set spans all pages, so a button repeated on another page fails as well as
                // one repeated in its own panel.
                EXPECT_TRUE(commands.insert(item.commandId).second)
                    << FindResourceSymbol(item.commandId)->name << " shows once";
            }
        }
    }
    EXPECT_EQ(galleries, (std::multiset<int>{kFilterGallery, kExpressionGallery, kPairingExpressionGallery}));
    // Everything the classic toolbars offered at a first start is on the ribbon.
    for (int command :
         {ID_FILE_DIFFFILE, ID_FILE_DIFFDIR, ID_VIEW_REFRESH, ID_Preferences, ID_EDIT_NEXT_CHANGE,
          ID_EDIT_PREV_CHANGE, ID_FILE_SAVE, ID_CopyFromLeftDrop, ID_EDIT_MERGE_INTO_BASE})
        EXPECT_TRUE(commands.contains(command)) << FindResourceSymbol(command)->name;
}

TEST(RibbonMarkup, TheInstalledMarkupOffersTheXmlCommandsInTextWindows) {
    RibbonMarkup markup = ParseRibbonMarkup(InstalledMarkup());
    // Collects from pages without a mode as well as from those naming text, since both show in a
    // text window.
    std::set<int> shown;
    for (const RibbonPage& page : markup.pages)
        if (IsRibbonPageShown(page.modes, kRibbonModeText))
            for (const RibbonPanel& panel : page.panels)
                for (const RibbonItem& item : panel.items)
                    shown.insert(item.commandId);
    EXPECT_TRUE(shown.contains(ID_EDIT_REFORMAT_XML));
    EXPECT_TRUE(shown.contains(ID_EDIT_UNFORMAT_XML));
}

TEST(RibbonCommands, OnlyCommandsWhoseSymbolBeginsWithIdAreAsked) {
    EXPECT_TRUE(IsRibbonCommand(ID_FILE_DIFFFILE));
    // An id reached by an offset counts like one written by its own name.
    EXPECT_TRUE(IsRibbonCommand(ID_PREFERENCE_FILTER0 + 2));
    EXPECT_FALSE(IsRibbonCommand(0));
    EXPECT_FALSE(IsRibbonCommand(kFilterGallery));
    // Every row decides by its own name: an id is in the set exactly when one of its rows says "ID_".
    std::set<int32_t> named, others;
    // The table ends at a row with id 0. One id may stand in several rows and so land in both
    // sets. The prefix test includes the underscore, so IDR_TOOLBAR0 goes to the others.
    for (const ResourceSymbol* row = ResourceSymbolTable; row->id != 0; ++row)
        (std::string(row->name).rfind("ID_", 0) == 0 ? named : others).insert(row->id);
    size_t otherOnly = 0;
    // An id that also has an "ID_" name is left to the loop over the named ones; only ids without
    // such a name must be refused.
    for (int32_t id : others)
        if (!named.contains(id)) {
            ++otherOnly;
            EXPECT_FALSE(IsRibbonCommand(static_cast<uint32_t>(id))) << FindResourceSymbol(id)->name;
        }
    // Without this, a table holding nothing but "ID_" rows would pass with the refusal never
    // tried.
    EXPECT_GT(otherOnly, 0u) << "the table holds symbols of other kinds";
    for (int32_t id : named)
        EXPECT_TRUE(IsRibbonCommand(static_cast<uint32_t>(id))) << FindResourceSymbol(id)->name;
}

TEST(RibbonCommands, EachGalleryOwnsTwentyItemCommands) {
    struct Case {
        int gallery;
        int first;
    };
    // The ranges must not run into each other: the pairing gallery's twenty are 33327 to 33346,
    // and 33347 is already the filter gallery's first. 759 is no gallery and gets 0.
    for (const Case& c : {Case{kFilterGallery, 33347}, Case{kExpressionGallery, 33254},
                          Case{kPairingExpressionGallery, 33327}, Case{759, 0}}) {
        EXPECT_EQ(FirstGalleryItemCommand(c.gallery), c.first);
        // For an unknown gallery the first command is 0, so a bare range check would take 0 to 19
        // as its items. Command 0 must be refused there.
        if (c.first == 0) {
            EXPECT_FALSE(IsGalleryItemCommand(c.gallery, 0));
            continue;
        }
        EXPECT_FALSE(IsGalleryItemCommand(c.gallery, c.first - 1));
        EXPECT_TRUE(IsGalleryItemCommand(c.gallery, c.first));
        EXPECT_TRUE(IsGalleryItemCommand(c.gallery, c.first + 19));
        EXPECT_FALSE(IsGalleryItemCommand(c.gallery, c.first + 20));
    }
}

TEST(RibbonStateValue, RoundTripsAndRefusesWhatItDidNotWrite) {
    // The largest 32-bit number shows that all four of its bytes survive the trip.
    for (RibbonState state : {RibbonState{}, RibbonState{3, false}, RibbonState{0xFFFFFFFFu, true}})
        EXPECT_EQ(DeserializeRibbonState(SerializeRibbonState(state)), state);
    // Seven bytes: the version 1 in two, the number 2 in four, both low byte first, then the flag
    // in one.
    EXPECT_EQ(SerializeRibbonState({2, false}), (std::vector<uint8_t>{1, 0, 2, 0, 0, 0, 0}));
    // Each row breaks one rule of that layout: the exact length of seven, version 1, or a flag of
    // 0 or 1. Bytes 0, 1 read low byte first give version 256, so they are refused too.
    const std::vector<std::vector<uint8_t>> refused = {
        {},
        {1, 0, 2, 0, 0, 0},       // short
        {1, 0, 2, 0, 0, 0, 1, 0}, // long
        {2, 0, 2, 0, 0, 0, 1},    // another version
        {0, 1, 2, 0, 0, 0, 1},    // the version read big-endian
        {1, 0, 2, 0, 0, 0, 2},    // a flag that is no flag
    };
    for (const auto& value : refused)
        EXPECT_FALSE(DeserializeRibbonState(value).has_value()) << value.size();
}

TEST(RibbonStateValue, KeptBesideTheToolbarLayouts) {
    // Comes before any load or save, because the first load below must find nothing, which a value
    // kept from a real run would upset.
    platform::RegistryStore::UseInMemory();
    EXPECT_EQ(GetRibbonStateValuePath(), u"Software\\Ondrix\\Konfa\\7.0\\Bars5\\Ribbon");
    // A missing value gives no state at all, so a caller can tell it from a saved default.
    EXPECT_FALSE(LoadRibbonState().has_value());
    ASSERT_TRUE(SaveRibbonState({1, false}));
    EXPECT_EQ(LoadRibbonState(), (RibbonState{1, false}));
    // A value written by something else is skipped, not half read.
    const uint8_t damaged[] = {1, 0, 1};
    // The three bytes begin with the right version but fall short of seven. They replace the state
    // saved above, so the load must come back empty and not with the earlier value.
    ASSERT_TRUE(base::RegSetBinary(GetRibbonStateValuePath(), damaged, sizeof damaged));
    EXPECT_FALSE(LoadRibbonState().has_value());
}

} // namespace
} // namespace ondrix::konfa
