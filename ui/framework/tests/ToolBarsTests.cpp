// The classic toolbars of the main window.
#include "foundation/RegistryHelpers.h"
#include "platform/registry/RegistryStore.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/framework/ToolBars.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>

#include <string>
#include <vector>

namespace ondrix::konfa {
namespace {

// Short name for the separator entry, so that the command lists below stay readable.
constexpr int S = ToolBarLayout::kSeparator;

// Counts rows up to the one whose id is 0. That row ends the table and is not counted itself, so a
// real symbol can never use id 0.
size_t TableSize() {
    size_t rows = 0;
    while (ResourceSymbolTable[rows].id != 0)
        ++rows;
    return rows;
}

// Looks each symbol up by id, then by help context, and expects the very same row from both. A
// help context is the id plus a base that differs by kind of symbol: ID_GOTO_LINE gives 0x10000 +
// 33115 = 98651, while the dialog IDD_Options adds 77 to 0x20000.
TEST(ResourceSymbols, LookupsTakeTheFirstMatchingRow) {
    struct Case {
        int id;
        int helpContext;
        const char* name;
    } cases[] = {
        {33115, 0x10000 + 33115, "ID_GOTO_LINE"},
        {33198, 0x10000 + 33198, "ID_TOOLBAR_SEPARATOR"},
        {33077, 0x10000 + 33077, "ID_FHISTORY0"},
        {33366, 0x10000 + 33366, "ID_PREFERENCE_FILTER19"},
        {919, 0x30000 + 919, "IDP_CantLoadImageResources"},
        {121, 0x30000 + 121, "dialog-automatic-merge-conflicts-detected"},
        {158, 0x20000 + 158, "index"},
        {170, 0x20000 + 170, "IDR_TOOLBAR0"},
        {77, 0x20000 + 77, "IDD_Options"},
        {57616, 0x10000 + 57616, "ID_FILE_MRU_FIRST"},
        {57631, 0x10000 + 57631, "ID_FILE_MRU_FILE16"},
        {57607, 0x10000 + 57607, "ID_FILE_PRINT"},
        {57634, 0x10000 + 57634, "ID_EDIT_COPY"},
        {57643, 0x10000 + 57643, "ID_EDIT_UNDO"},
    };
    for (const Case& c : cases) {
        const ResourceSymbol* row = FindResourceSymbol(c.id);
        // A fatal check, because the next lines read through the pointer.
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_STREQ(row->name, c.name) << c.id;
        EXPECT_EQ(row->helpContext, c.helpContext) << c.id;
        EXPECT_EQ(FindResourceSymbolByHelpContext(c.helpContext), row) << c.id;
    }
    // Repeated names give the first row; names compare exactly.
    EXPECT_EQ(FindResourceSymbolByName(u"index")->id, 158);
    EXPECT_EQ(FindResourceSymbolByName(u"dialog-automatic-merge-conflicts-detected")->id, 121);
    EXPECT_EQ(FindResourceSymbolByName(u"ID_FILE_MRU_FILE1")->id, 57616);
    // Differs from ID_GOTO_LINE only in case, which is enough to find nothing.
    EXPECT_EQ(FindResourceSymbolByName(u"id_goto_line"), nullptr);
    EXPECT_EQ(FindResourceSymbolByName(u""), nullptr);
    EXPECT_EQ(FindResourceSymbol(33064), nullptr); // a gap in the command numbers
    // The row that ends the table has id 0, and a lookup must not hand it out as a symbol.
    EXPECT_EQ(FindResourceSymbol(0), nullptr);
}

// Pins the size at 600 rows and checks both ends, so adding or dropping a row means changing the
// sum here as well.
TEST(ResourceSymbols, TableHoldsEveryRowInOrder) {
    // 356 commands, 149 topics, 95 standard commands and indicators.
    EXPECT_EQ(TableSize(), 356u + 149u + 95u);
    EXPECT_STREQ(ResourceSymbolTable[0].name, "ID_0_CHANGESUMMARY");
    EXPECT_EQ(ResourceSymbolTable[TableSize() - 1].id, 0x3025);
    EXPECT_STREQ(ResourceSymbolTable[TableSize() - 1].name, "ID_WIZFINISH");
    EXPECT_EQ(ID_EDIT_NEXT_CHANGE, 33052);
    EXPECT_EQ(ID_VIEW_REBAR, 0xE804);
}

// Reads one stored text: a four-byte length, lowest byte first, then that many UTF-16 units of two
// bytes each. The length counts units, not bytes, and the position must stand on a length when
// called. It is moved past the text, so successive calls walk through a record.
std::u16string ReadText(const std::vector<uint8_t>& bytes, size_t& at) {
    uint32_t length = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24;
    at += 4;
    std::u16string text;
    for (uint32_t i = 0; i < length; ++i, at += 2)
        text.push_back(static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8));
    return text;
}

TEST(ToolBarLayouts, PrimaryToolbarRecord) {
    ToolBarLayout primary = GetDefaultToolBarLayouts().at(0);
    std::vector<uint8_t> bytes;
    primary.Serialize(bytes);
    size_t at = 0;
    EXPECT_EQ(ReadText(bytes, at), u"Primary Toolbar");
    // The name has 15 units, so reading it moves the position by 4 + 30 = 34 bytes.
    EXPECT_EQ(at, 4u + 2 * 15);
    // Lowest byte of the four-byte command count that follows the name. The separators are among
    // the 29 entries, each stored by its name.
    EXPECT_EQ(bytes[at], 29);
    at += 4;
    EXPECT_EQ(ReadText(bytes, at), u"ID_FILE_DIFFFILE");
    EXPECT_EQ(ReadText(bytes, at), u"ID_FILE_DIFFDIR");
    EXPECT_EQ(ReadText(bytes, at), u"ID_TOOLBAR_SEPARATOR");
    EXPECT_EQ(ReadText(bytes, at), u"ID_VIEW_REFRESH");

    std::vector<uint8_t> all = SerializeToolBarLayouts(GetDefaultToolBarLayouts());
    // The whole value starts with a two-byte version, here 2, followed by a four-byte count of
    // layouts. The first layout's name length therefore begins at byte 6.
    EXPECT_EQ(all[0], 2);
    EXPECT_EQ(all[1], 0);
    EXPECT_EQ(all[2], 2); // two layouts
    EXPECT_EQ(DeserializeToolBarLayouts(all), GetDefaultToolBarLayouts());
    ToolBarLayout secondary = GetDefaultToolBarLayouts().at(1);
    EXPECT_EQ(secondary.commandIds.front(), ID_SelectRowsDrop);
    EXPECT_EQ(secondary.commandIds.back(), ID_FILE_PRINT);
    EXPECT_EQ(secondary.commandIds.size(), 31u);
}

TEST(ToolBarLayouts, UnknownCommandsAreLostSeparatorsKept) {
    // 12345 stands for a command without a symbol. It is the only one of the six entries missing
    // after the round trip, and the order of the others is kept.
    std::vector<ToolBarLayout> layouts = {{u"Mine \u00e9", {S, ID_GOTO_LINE, 12345, S, ID_EDIT_COPY, S}}};
    std::vector<ToolBarLayout> read = DeserializeToolBarLayouts(SerializeToolBarLayouts(layouts));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, u"Mine \u00e9");
    EXPECT_EQ(read[0].commandIds, (std::vector<int>{S, ID_GOTO_LINE, S, ID_EDIT_COPY, S}));

    // A stored name that no longer names a command is dropped on reading.
    std::vector<uint8_t> bytes = SerializeToolBarLayouts({{u"T", {ID_EDIT_CUT, ID_EDIT_PASTE}}});
    std::vector<uint8_t> renamed = bytes;
    std::u16string from = u"ID_EDIT_CUT";
    // Searches the raw bytes for the name as stored, each letter followed by a zero byte. The
    // bound keeps all 22 bytes of the 11 letters inside the buffer.
    for (size_t i = 0; i + 2 * from.size() <= renamed.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < from.size() && match; ++k)
            match = renamed[i + 2 * k] == from[k] && renamed[i + 2 * k + 1] == 0;
        if (match) {
            // Overwrites the low byte of the last letter, turning the name into ID_EDIT_CUX. The
            // length stays the same, so the record remains well formed and only the lookup of the
            // name fails.
            renamed[i + 2 * (from.size() - 1)] = 'X';
            break;
        }
    }
    read = DeserializeToolBarLayouts(renamed);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].commandIds, std::vector<int>{ID_EDIT_PASTE});
}

// Damage is answered with the complete built-in set, never with the part that could still be read.
// A value holding zero layouts counts as unusable too.
TEST(ToolBarLayouts, OtherVersionsAndDamagedValuesGiveTheBuiltInBars) {
    std::vector<uint8_t> good = SerializeToolBarLayouts({{u"Only", {ID_EDIT_CUT}}});
    std::vector<uint8_t> versionOne = good;
    versionOne[0] = 1;
    std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
    std::vector<uint8_t> hugeCount = good;
    // The length of "Only" goes from 4 to 0x00FFFFFF, about 16 million units.
    hugeCount[6] = 0xFF; // the name's length runs far past the end
    hugeCount[7] = 0xFF;
    hugeCount[8] = 0xFF;
    std::vector<uint8_t> noLayouts = SerializeToolBarLayouts({});
    for (const auto& value : {std::vector<uint8_t>{}, versionOne, truncated, hugeCount, noLayouts})
        EXPECT_EQ(DeserializeToolBarLayouts(value), GetDefaultToolBarLayouts());
    // The untouched value still reads back, so the fallbacks above come from the changes made to
    // it.
    EXPECT_EQ(DeserializeToolBarLayouts(good).at(0).name, u"Only");
}

TEST(ToolBarLayouts, StoredInTheSettings) {
    // Has to come first, since the next check expects a store without saved layouts.
    platform::RegistryStore::UseInMemory();
    EXPECT_EQ(LoadToolBarLayouts(), GetDefaultToolBarLayouts());
    std::vector<ToolBarLayout> layouts = {{u"A", {ID_EDIT_CUT, S}}, {u"B", {ID_HELP_ABOUT}}};
    ASSERT_TRUE(SaveToolBarLayouts(layouts));
    EXPECT_EQ(GetToolBarLayoutsValuePath(), u"Software\\Ondrix\\Konfa\\7.0\\Bars5\\Content");
    EXPECT_EQ(LoadToolBarLayouts(), layouts);
}

// Puts real toolbars into a real frame managed by wxAuiManager, with a plain window as the centre
// pane that the bars dock around.
struct FrameFixture : ::testing::Test {
    wxFrame* frame = nullptr;
    wxAuiManager bars;
    CToolBarManager manager;
    void SetUp() override {
        platform::RegistryStore::UseInMemory();
        frame = new wxFrame(nullptr, wxID_ANY, "bars", wxPoint(0, 0), wxSize(700, 300));
        bars.SetManagedWindow(frame);
        bars.AddPane(new wxWindow(frame, wxID_ANY), wxAuiPaneInfo().CenterPane());
    }
    void TearDown() override {
        // The manager must let go of the frame before the frame is destroyed. As a member of the
        // fixture it outlives the frame.
        bars.UnInit();
        delete frame;
    }
    // Toolbars get consecutive window ids from IDR_TOOLBAR0, so the first is 170 and the second
    // 171. A failed ASSERT here leaves only this helper, not the test that called it.
    void Create(const std::vector<ToolBarLayout>& layouts) {
        int id = IDR_TOOLBAR0;
        for (const ToolBarLayout& layout : layouts)
            ASSERT_NE(manager.CreateToolBar(bars, frame, id++, wxSize(16, 16), layout), nullptr);
        // Panes added or changed take effect in the frame only with Update.
        bars.Update();
        frame->Show();
        wxYield();
    }
};

TEST_F(FrameFixture, ToolbarsGiveBackTheirLayouts) {
    Create(GetDefaultToolBarLayouts());
    ASSERT_EQ(manager.GetToolBars().size(), 2u);
    EXPECT_EQ(manager.GetLayouts(), GetDefaultToolBarLayouts());
    CKonfaToolBar* primary = manager.GetToolBars()[0];
    EXPECT_EQ(primary->GetId(), IDR_TOOLBAR0);
    EXPECT_EQ(primary->GetIdealSize(), wxSize(256, 22));
    // The user removes a button; the saved layout has it gone, a reset brings the created buttons back.
    primary->DeleteTool(ID_FILE_DIFFDIR);
    primary->Realize();
    std::vector<ToolBarLayout> saved = manager.GetLayouts();
    EXPECT_EQ(saved[0].commandIds.size(), 28u);
    // The separator moved up from index 2 into the place of the deleted button, and 29 entries
    // became 28.
    EXPECT_EQ(saved[0].commandIds[1], S);
    ASSERT_TRUE(SaveToolBarLayouts(saved));
    EXPECT_EQ(LoadToolBarLayouts(), saved);
    // Reset goes back to the buttons the bar was created with, although the shorter layout has
    // just been saved.
    primary->OnReset();
    EXPECT_EQ(primary->GetCommandIds(), GetDefaultToolBarLayouts()[0].commandIds);
    EXPECT_TRUE(primary->SetDropDown(ID_EDIT_LANGUAGE, true));
    // The result tells whether anything changed, so setting the same state again gives false.
    EXPECT_FALSE(primary->SetDropDown(ID_EDIT_LANGUAGE, true));
    EXPECT_TRUE(primary->SetDropDown(ID_EDIT_LANGUAGE, false));
}

TEST_F(FrameFixture, BandStateRoundTrip) {
    Create({{u"One", {ID_EDIT_CUT, ID_EDIT_COPY}}, {u"Two", {ID_HELP_ABOUT}}});
    const std::u16string key = u"Software\\Ondrix\\Konfa\\7.0\\Bars5\\Main";
    bars::CRebarState state;
    // Stored in the order 171, 170, the second one hidden.
    auto bands = bars::CRebarState::GetBands(bars);
    ASSERT_EQ(bands.size(), 2u);
    // Swaps the rows: 170 goes to row 1, and 171 goes to row 0 and is hidden. Bands are ordered by
    // position, so 171 is saved as band 0.
    bands[0]->Row(1);
    bands[1]->Row(0).Hide();
    bars.Update();
    state.Save(bars, key);
    uint32_t value = 0;
    ASSERT_TRUE(base::RegGetDword(HKEY_CURRENT_USER, key + u"\\0\\ID", value));
    EXPECT_EQ(value, 171u);
    ASSERT_TRUE(base::RegGetDword(HKEY_CURRENT_USER, key + u"\\0\\Width", value));
    EXPECT_EQ(value, 0xFFFFFFFFu); // alone in its row
    ASSERT_TRUE(base::RegGetDword(HKEY_CURRENT_USER, key + u"\\0\\Visible", value));
    EXPECT_EQ(value, 0u);

    // Back to the created arrangement, then restored.
    bands = bars::CRebarState::GetBands(bars);
    // The list was fetched again after the swap, so index 0 is now 171. It goes back to row 1 and
    // is shown, which puts 170 first.
    bands[0]->Row(1).Show();
    bands[1]->Row(0);
    bars.Update();
    EXPECT_EQ(bars::CRebarState::GetBands(bars)[0]->window->GetId(), 170);
    state.Restore(bars, key);
    bands = bars::CRebarState::GetBands(bars);
    EXPECT_EQ(bands[0]->window->GetId(), 171);
    EXPECT_FALSE(bands[0]->IsShown());
    EXPECT_TRUE(bands[1]->IsShown());

    // A state of three bands while two exist changes nothing.
    base::RegSetDword(key + u"\\Bands", 3);
    // The list still has 171 at index 0. Row 5 places it after 170, whereas applying the saved
    // state would bring it to the front again. Finding 170 first afterwards shows that the restore
    // did nothing.
    bands[0]->Show().Row(5);
    bars.Update();
    state.Restore(bars, key);
    EXPECT_EQ(bars::CRebarState::GetBands(bars)[0]->window->GetId(), 170);
}

} // namespace
} // namespace ondrix::konfa
