// The program's table of command pictures and of the commands a toolbar may hold.
#include "ui/mainframe/CommandImageTable.h"

#include "documents/CommandIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/ResourceSymbolTable.h"

#include <algorithm>

namespace ondrix::konfa {

// Maps command ids to picture indexes and display names, with one static table as the source for
// both. The constructor resolves each row's picture name to an index once; m_imageIndexes and,
// later, m_names hold one entry per row in row order, so a position must mean the same command in
// all three. A lookup by id walks the rows, while the list for toolbars joins the three by
// position and only then sorts. Rows may share a picture, as the two with "HideReveal" do.
const std::vector<CCommandImageTable::Record>& CCommandImageTable::Records() {
    // clang-format off
    static const std::vector<Record> records = {
        {ID_FILE_DIFFFILE, "TextComparison", true},
        {ID_FILE_DIFFDIR, "FolderComparison", true},
        {ID_FILE_BINARY, "BinaryComparison", true},
        {ID_FILE_IMAGE, "ImageComparison", true},
        {ID_FILE_OPEN, "OpenFile", true},
        {ID_FILE_CLOSE, "CloseComparison", true},
        {ID_FILE_SAVE, "Save", true},
        {ID_FILE_SAVE_AS, "SaveAs", true},
        {ID_FILE_SAVE_ALL, "SaveAll", true},
        {ID_FILE_SAVE_AAA, "SaveFirstFile", true},
        {ID_FILE_SAVE_BBB, "SaveSecondFile", true},
        {ID_FILE_SAVE_CCC, "SaveThirdFile", true},
        {ID_FILE_SAVE_TO_AAA, "SaveFirstFileAs", true},
        {ID_FILE_SAVE_TO_BBB, "SaveSecondFileAs", true},
        {ID_FILE_SAVE_TO_CCC, "SaveThirdFileAs", true},
        {ID_PopupOpenFirst, "OpenFirstFile", true},
        {ID_PopupOpenSecond, "OpenSecondFile", true},
        {ID_PopupOpenThird, "OpenThirdFile", true},
        {ID_FILE_PRINT, "Print", true},
        {ID_VIEW_REFRESH, "Recompare", true},
        {ID_StopComparison, "StopComparison", true},
        {ID_VIEW_COMPARISONSTATISTICS, "ComparisonStatistics", true},
        {ID_REPORT, "Report", true},
        {ID_Preferences, "Options", true},
        {ID_EDIT_UNDO, "Undo", true},
        {ID_EDIT_REDO, "Redo", true},
        {ID_EDIT_CUT, "Cut", true},
        {ID_EDIT_COPY, "Copy", true},
        {ID_EDIT_PASTE, "Paste", true},
        {ID_EDIT_SELECT_ALL, "SelectAllText", true},
        {ID_EDIT_FIND, "Find", true},
        {ID_EDIT_INDENT, "Indent", true},
        {ID_EDIT_UNINDENT, "Unindent", true},
        {ID_EDIT_LANGUAGE, "Languages", true},
        {ID_EDIT_PREV_CHANGE, "PreviousChange", true},
        {ID_EDIT_NEXT_CHANGE, "NextChange", true},
        {ID_EDIT_PREVIOUS_CONFLICT, "PreviousConflict", true},
        {ID_EDIT_NEXT_CONFLICT, "NextConflict", true},
        {ID_EDIT_PREVIOUS_EDIT, "PreviousEdit", true},
        {ID_EDIT_NEXT_EDIT, "NextEdit", true},
        {ID_EDIT_TOGGLE_BOOKMARK, "ToggleBookmark", true},
        {ID_EDIT_BOOKMARK_COMMENT, "BookmarkComment", true},
        {ID_EDIT_PREVIOUS_BOOKMARK, "PreviousBookmark", true},
        {ID_EDIT_NEXT_BOOKMARK, "NextBookmark", true},
        {ID_EDIT_DELETE_BOOKMARKS, "DeleteBookmarks", true},
        {ID_REPLACE_LEFT, "CopyLeftwards", true},
        {ID_REPLACE_RIGHT, "CopyRightwards", true},
        {ID_EDIT_MERGE_INTO_BASE, "MergeIntoBase", true},
        {ID_EDIT_MARK_RESOLVED, "MarkResolved", true},
        {ID_PopupSwap, "Swap12", true},
        {ID_PopupSwap13, "Swap13", true},
        {ID_PopupSwap23, "Swap23", true},
        {ID_CopyFirstPathToClipboard, "CopyPaths1", true},
        {ID_CopySecondPathToClipboard, "CopyPaths2", true},
        {ID_CopyThirdPathToClipboard, "CopyPaths3", true},
        {ID_POPUP_RUN1, "RunExternalOnFirst", true},
        {ID_POPUP_RUN2, "RunExternalOnSecond", true},
        {ID_POPUP_RUN3, "RunExternalOnThird", true},
        {ID_POPUP_RUNALL, "RunExternalOnAll", true},
        {ID_VIEW_SPLIT_VERT, "SplitVertical", true},
        {ID_VIEW_SPLIT_HORZ, "SplitHorizontal", true},
        {ID_VIEW_THREE_WAY, "SplitThreeWayVertical", true},
        {ID_VIEW_THREE_WAY_HORZ, "SplitThreeWayHorizontal", true},
        {ID_VIEW_TWO_WAY_FOLDER_WITH_FILE, "FolderTwoWayWithFile", true},
        {ID_VIEW_THREE_WAY_FOLDER_WITH_FILE, "FolderThreeWayWithFile", true},
        {ID_FILE_VIEW_AS_TEXT, "ViewAsText", true},
        {ID_FILE_VIEW_AS_BINARY, "ViewAsBinary", true},
        {ID_FILE_VIEW_AS_IMAGE, "ViewAsImage", true},
        {ID_SelectRowsDrop, "SelectRows", true},
        {ID_EDIT_SELECT_ALL_FILES, "SelectAll", true},
        {ID_EDIT_SELECT_CHANGED, "SelectChanged", true},
        {ID_EDIT_SELECT_INSERTED_FILES, "SelectInserted", true},
        {ID_EDIT_SELECT_REMOVED_FILES, "SelectRemoved", true},
        {ID_EDIT_SELECT_INVERT, "InvertSelection", true},
        {ID_EDIT_COMPARE_SELECTED, "CompareSelected", true},
        {ID_EDIT_RETEST_SELECTED, "RetestSelected", true},
        {ID_HideRevealDrop, "HideReveal", true},
        {ID_EDIT_TIMESTAMPS, "HideReveal", true},
        {ID_EDIT_DELETE_SELECTED_ITEMS, "DeleteSelectedItems", true},
        {ID_CopyFromLeftDrop, "CopyRightwards", true},
        {ID_CopyFromRightDrop, "CopyLeftwards", true},
        {ID_CopyToOtherDrop, "CopyToOther", true},
        {ID_REPLACE_FILE_LEFT, "ReplaceToLeft", true},
        {ID_REPLACE_FILE_RIGHT, "ReplaceToRight", true},
        {ID_HELP_ONDRIX_ON_THE_WEB_KONFA_HOME_PAGE, "WebPage", true},
    };
    // clang-format on
    return records;
}

CCommandImageTable::CCommandImageTable() {
    const std::vector<std::string>& names = CommandImageNames();
    for (const Record& record : Records()) {
        // The index is the name's position in CommandImageNames, so a name found fourth gives 3. A
        // name that is not there gives 1, the same index GetCommandImageIndex returns for an id
        // without a row. An entry is pushed either way, which keeps the vector in step with
        // Records.
        auto found = std::find(names.begin(), names.end(), record.picture);
        m_imageIndexes.push_back(found == names.end() ? 1 : static_cast<int>(found - names.begin()));
    }
}

// The first row with the id wins, and its position picks the index resolved in the constructor. An
// unknown id is no error: it gets 1, so callers need no check of their own.
int CCommandImageTable::GetCommandImageIndex(int commandId) const {
    const std::vector<Record>& records = Records();
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].id == commandId)
            return m_imageIndexes[i];
    return 1;
}

std::u16string CCommandImageTable::DisplayName(int commandId) {
    std::u16string text = base::LoadResourceString(static_cast<uint32_t>(commandId));
    // A text such as "Open a file\nOpen" yields "Open", and one without a line break is kept
    // whole. A break at the very end leaves nothing, which leads to the symbol below.
    if (size_t newline = text.find(u'\n'); newline != std::u16string::npos)
        text = text.substr(newline + 1);
    // The symbol's name stands in for a missing text, so that a list row still has something to
    // show; with neither, the result is empty.
    if (text.empty())
        if (const ResourceSymbol* symbol = FindResourceSymbol(commandId))
            text = platform::Utf8ToUtf16(symbol->name);
    return text;
}

// Const for its callers, though the first call fills the mutable m_names; call_once makes threads
// that arrive together wait until that is done. The names then stay as they were loaded for as
// long as the object lives.
std::vector<ICommandImages::Command> CCommandImageTable::GetCustomisableCommands() const {
    const std::vector<Record>& records = Records();
    // The names are read from the language table the first time a list asks for them.
    std::call_once(m_namesLoaded, [&] {
        for (const Record& record : records)
            m_names.push_back(DisplayName(record.id));
    });
    std::vector<Command> commands;
    // A row left out as not customisable still uses up its position, so i, not the size of
    // commands, must index the pictures and names.
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].customisable)
            commands.push_back({records[i].id, m_imageIndexes[i], m_names[i]});
    // Sorting comes last because it breaks the match between positions and rows. The comparison
    // goes by UTF-16 code units, so "Zoom" comes before "copy", and commands with equal names keep
    // their table order.
    std::stable_sort(commands.begin(), commands.end(),
                     [](const Command& a, const Command& b) { return a.displayName < b.displayName; });
    return commands;
}

} // namespace ondrix::konfa
