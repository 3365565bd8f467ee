// The menus behind the toolbar buttons with drop-down arrows.
#include "ui/mainframe/ToolBarMenus.h"

#include "folderscan/FilterSchemes.h"
#include "folderscan/FolderFilter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/ExpressionPresets.h"
#include "settings/SettingIds.h"
#include "ui/framework/ResourceSymbolTable.h"

#include <wx/menu.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace ondrix::konfa {

namespace {

constexpr size_t kMaxListEntries = 20;

// Menu items carry ids below 0x8000 (see the main frame).
int MenuId(int commandId) {
    return commandId >= 0x8000 ? commandId - 0x8000 : commandId;
}

struct Entry {
    int id; // 0: a separator
    const char* label;
    // A setting the entry turns on and off: it shows a check mark while on, as in the View menu.
    bool check = false;
};

std::unique_ptr<wxMenu> MakeMenu(std::initializer_list<Entry> entries) {
    auto menu = std::make_unique<wxMenu>();
    for (const Entry& entry : entries) {
        if (entry.id == 0)
            menu->AppendSeparator();
        else
            menu->Append(MenuId(entry.id), wxString::FromUTF8(entry.label), wxEmptyString,
                         entry.check ? wxITEM_CHECK : wxITEM_NORMAL);
    }
    return menu;
}

std::u16string Replace(std::u16string text, const std::u16string& mark, const std::u16string& value) {
    size_t at = text.find(mark);
    if (at != std::u16string::npos)
        text.replace(at, mark.size(), value);
    return text;
}

} // namespace

int DropDownMenuIndex(int buttonId, ActiveComparisonKind kind) {
    switch (buttonId) {
    case ID_CopyFromLeftDrop:
        return 0;
    case ID_CopyFromRightDrop:
        return 1;
    case ID_Preferences:
        switch (kind) {
        case ActiveComparisonKind::Text:
            return 2;
        case ActiveComparisonKind::Folder:
            return 3;
        case ActiveComparisonKind::Binary:
        case ActiveComparisonKind::Image:
            return -1;
        case ActiveComparisonKind::None:
            return 4;
        }
        return 4;
    case ID_FILE_DIFFFILE:
        return 5;
    case ID_SelectRowsDrop:
        return 8;
    case ID_HideRevealDrop:
        return 9;
    case ID_VIEW_REFRESH:
        return kind == ActiveComparisonKind::Binary ? 11 : kind == ActiveComparisonKind::Image ? 12 : 10;
    case ID_CopyToOtherDrop:
        return 13;
    case ID_REPLACE_FILE_LEFT:
        return 14;
    case ID_REPLACE_FILE_RIGHT:
        return 15;
    default:
        return -1;
    }
}

std::unique_ptr<wxMenu> CreateDropDownMenu(int index) {
    switch (index) {
    case 0:
        return MakeMenu({{ID_CopyFirstSecond, "Copy &First to Second"},
                         {ID_CopySecondThird, "Copy &Second to Third"},
                         {ID_CopyFirstThird, "Copy First to &Third"}});
    case 1:
        return MakeMenu({{ID_CopySecondFirst, "Copy &Second to First"},
                         {ID_CopyThirdSecond, "Copy &Third to Second"},
                         {ID_CopyThirdFirst, "Copy Third to &First"}});
    case 2: {
        // The lists of expressions fill themselves when they open.
        auto menu = MakeMenu({{ID_Preferences, "&Preferences..."}, {0, ""}});
        auto* expressions = new wxMenu();
        expressions->Append(MenuId(ID_EXPRESSIONS_MANAGE), "&Edit Regular Expressions...");
        menu->AppendSubMenu(expressions, "&Regular Expressions");
        auto* pairing = new wxMenu();
        pairing->Append(MenuId(ID_PAIRINGEXPRESSIONS_MANAGE), "&Edit Pairing Expressions...");
        menu->AppendSubMenu(pairing, "P&airing Expressions");
        return menu;
    }
    case 3: {
        auto menu = MakeMenu({{ID_Preferences, "&Preferences..."}, {0, ""}});
        auto* filters = new wxMenu();
        filters->Append(MenuId(ID_FILTERS_MANAGE), "&Edit Filter Schemes...");
        menu->AppendSubMenu(filters, "&Filter Schemes");
        return menu;
    }
    case 4:
        return MakeMenu({{ID_Preferences, "&Preferences..."}});
    case 5:
        return MakeMenu({{ID_FILE_DIFFFILE, "New &Text Comparison"},
                         {ID_FILE_DIFFDIR, "New &Folder Comparison"},
                         {ID_FILE_BINARY, "New &Binary Comparison"},
                         {ID_FILE_IMAGE, "New &Image Comparison"},
                         {0, ""},
                         {ID_WINDOW_NEWTOPLEVELWINDOW, "New &Window"}});
    case 8:
        return MakeMenu({{ID_EDIT_SELECT_ALL_FILES, "Select &All Files"},
                         {ID_EDIT_SELECT_CHANGED, "Select &Changed Files"},
                         {ID_EDIT_SELECT_INSERTED_FILES, "Select &Inserted Files"},
                         {ID_EDIT_SELECT_REMOVED_FILES, "Select &Removed Files"},
                         {0, ""},
                         {ID_EDIT_SELECT, "&Select..."},
                         {ID_EDIT_SELECT_INVERT, "In&vert Selection"},
                         {ID_EDIT_DESELECT_ALL, "&Deselect All"}});
    case 9:
        return MakeMenu({{ID_HideSelected, "&Hide Selected"},
                         {ID_ShowHidden, "&Show Hidden", true},
                         {0, ""},
                         {ID_VIEW_SHOW_UNCHANGED, "Show &Unchanged", true},
                         {ID_VIEW_SHOW_INSERTED_REMOVED, "Show &Inserted and Removed", true},
                         {ID_EDIT_HIDE_EMPTY_FOLDERS, "Hide &Empty Folders"},
                         {0, ""},
                         {ID_EDIT_TIMESTAMPS, "Show File S&tamps", true},
                         {0, ""},
                         {ID_EDIT_VISIBILITY_FILTERS, "&Visibility Filters..."}});
    case 10:
        return MakeMenu({{ID_VIEW_REFRESH, "&Refresh"},
                         {0, ""},
                         {ID_FILE_VIEW_AS_BINARY, "View as &Binary"},
                         {ID_FILE_VIEW_AS_IMAGE, "View as &Image"}});
    case 11:
        return MakeMenu({{ID_VIEW_REFRESH, "&Refresh"},
                         {0, ""},
                         {ID_FILE_VIEW_AS_TEXT, "View as &Text"},
                         {ID_FILE_VIEW_AS_IMAGE, "View as &Image"}});
    case 12:
        return MakeMenu({{ID_VIEW_REFRESH, "&Refresh"},
                         {0, ""},
                         {ID_FILE_VIEW_AS_TEXT, "View as &Text"},
                         {ID_FILE_VIEW_AS_BINARY, "View as &Binary"}});
    case 13:
        return MakeMenu({{ID_CopyFromFirstToOther, "Copy from &First to Other"},
                         {ID_CopyFromSecondToOther, "Copy from &Second to Other"},
                         {ID_CopyFromThirdToOther, "Copy from &Third to Other"}});
    case 14:
        return MakeMenu({{ID_EDIT_REPLACE_FIRST_WITH_SECOND, "Replace First with &Second"},
                         {ID_EDIT_REPLACE_FIRST_WITH_THIRD, "Replace First with &Third"},
                         {ID_EDIT_REPLACE_SECOND_WITH_THIRD, "Replace Second with T&hird"}});
    case 15:
        return MakeMenu({{ID_EDIT_REPLACE_SECOND_WITH_FIRST, "Replace Second with &First"},
                         {ID_EDIT_REPLACE_THIRD_WITH_FIRST, "Replace Third with F&irst"},
                         {ID_EDIT_REPLACE_THIRD_WITH_SECOND, "Replace Third with &Second"}});
    default:
        return std::make_unique<wxMenu>();
    }
}

bool IsWholeDropDownButton(int buttonId) {
    switch (buttonId) {
    case ID_CopyFromLeftDrop:
    case ID_CopyFromRightDrop:
    case ID_SelectRowsDrop:
    case ID_HideRevealDrop:
    case ID_CopyToOtherDrop:
        return true;
    default:
        return false;
    }
}

bool IsSplitDropDownButton(int buttonId) {
    return buttonId == ID_FILE_DIFFFILE;
}

std::vector<SettingsListEntry> SettingsListEntries(const std::vector<std::u16string>& descriptions,
                                                   int firstCommand) {
    std::vector<SettingsListEntry> entries;
    std::u16string unnamed = base::LoadResourceString(stringid::kNoDescription);
    if (unnamed.empty())
        unnamed = u"(no description)";
    for (size_t i = 0; i < descriptions.size() && i < kMaxListEntries; ++i)
        entries.push_back(
            {firstCommand + static_cast<int>(i), descriptions[i].empty() ? unnamed : descriptions[i]});
    return entries;
}

std::vector<SettingsListEntry> SettingsListEntriesFor(const CKonfaConfig& config, int manageCommand) {
    std::vector<std::u16string> names;
    if (manageCommand == ID_EXPRESSIONS_MANAGE || manageCommand == ID_PAIRINGEXPRESSIONS_MANAGE) {
        bool pairing = manageCommand == ID_PAIRINGEXPRESSIONS_MANAGE;
        for (const auto& option :
             pairing ? GetPairingExpressionOptions(config) : GetRegularExpressionOptions(config))
            names.push_back(option.Description);
        return SettingsListEntries(names,
                                   pairing ? ID_PREFERENCE_PAIRINGEXPRESSION0 : ID_PREFERENCE_EXPRESSION0);
    }
    if (manageCommand == ID_FILTERS_MANAGE) {
        try {
            std::vector<engine::PatternsScheme> schemes;
            LoadFilterSchemes(schemes, config.strings[stringsetting::kPatternFilterSchemes]);
            for (const auto& scheme : schemes)
                names.push_back(scheme.name);
        } catch (const std::exception&) {
            // A stored text that cannot be read shows no schemes; the manage command still shows.
            names.clear();
        }
        return SettingsListEntries(names, ID_PREFERENCE_FILTER0);
    }
    return {};
}

void FillSettingsListMenu(wxMenu& menu, const std::vector<SettingsListEntry>& entries) {
    while (menu.GetMenuItemCount() > 1)
        menu.Destroy(menu.FindItemByPosition(0));
    size_t position = 0;
    for (const auto& entry : entries) {
        // A description's own ampersands show as they are.
        std::u16string escaped;
        for (char16_t c : entry.text) {
            escaped += c;
            if (c == u'&')
                escaped += u'&';
        }
        menu.InsertCheckItem(position++, MenuId(entry.command),
                             wxString::FromUTF8(platform::Utf16ToUtf8(escaped)));
    }
    if (!entries.empty())
        menu.InsertSeparator(position);
}

bool FillSettingsListPopup(wxMenu* menu, const CKonfaConfig& config) {
    size_t count = menu->GetMenuItemCount();
    if (count == 0)
        return false;
    int last = menu->FindItemByPosition(count - 1)->GetId() + 0x8000;
    if (last != ID_EXPRESSIONS_MANAGE && last != ID_PAIRINGEXPRESSIONS_MANAGE && last != ID_FILTERS_MANAGE)
        return false;
    FillSettingsListMenu(*menu, SettingsListEntriesFor(config, last));
    return true;
}

std::u16string WindowEntryText(int index, const std::u16string& title) {
    bool early = index < 9;
    std::u16string text =
        base::LoadResourceString(early ? stringid::kWindowEntry : stringid::kLaterWindowEntry);
    if (text.empty())
        text = early ? u"&%1 %2" : u"%1 %2";
    std::string number = std::to_string(index + 1);
    text = Replace(text, u"%1", std::u16string(number.begin(), number.end()));
    // A title's own ampersands show as they are.
    std::u16string escaped;
    for (char16_t c : title) {
        escaped += c;
        if (c == u'&')
            escaped += u'&';
    }
    return Replace(text, u"%2", escaped);
}

} // namespace ondrix::konfa
