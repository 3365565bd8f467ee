// The status bar's panes that the text view fills for its active side.
#include "documents/FileComparisonDoc.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/UiText.h"
#include "ui/textview/ExpandedLineCache.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"

#include <algorithm>

// The status bar's panes that the text view fills for its active side (the caret's line and column and the
// side's encoding) and its indicator of in-line comparisons left out.

namespace ondrix::konfa {

namespace {

// Answers the status bar's requests for the line, column and encoding panes from the active panel,
// and sets or clears the main window's notice about changes too large for in-line comparison.
// UpdateStatusPane is asked about one pane at a time and enables it only once it has text to show.
// The encoding needs just the document, while line and column also need a comparison result.
constexpr uint32_t kColumnPane = 108;
constexpr uint32_t kEncodingPane = 109;
constexpr uint32_t kLinePane = 111;

} // namespace

// The return value says whether the pane belongs to this view, not whether it has something to
// show: a pane left disabled still returns true.
bool CFileComparisonView::UpdateStatusPane(CommandState& state) {
    if (state.id != kColumnPane && state.id != kEncodingPane && state.id != kLinePane)
        return false;
    // Disabled is the starting state, so each early return below leaves the pane off.
    state.enabled = false;
    CFilePanel* panel = GetActivePanel();
    if (panel == nullptr)
        return true;
    const int side = panel->GetSide();
    if (state.id == kEncodingPane) {
        CFileComparisonDoc* document = GetFileDocument();
        std::shared_ptr<CharacterEncoding> encoding =
            document != nullptr ? document->GetSideEncoding(side) : nullptr;
        if (encoding && !encoding->name.empty()) {
            state.enabled = true;
            state.text = encoding->name;
        }
        return true;
    }
    if (!HasComparisonResult())
        return true;
    const auto caret = panel->GetCaretPosition();
    const int64_t count = panel->GetLineCount(side);
    if (state.id == kLinePane) {
        // An empty side reads line 1 of 0.
        state.enabled = true;
        state.text = base::MessageFormatter(Text(stringid::kLineIndicator, u"Ln %1 of %2"))
                         .Arg(static_cast<uint64_t>(caret.line + 1))
                         .Arg(static_cast<uint64_t>(count))
                         .Str();
        return true;
    }
    // Unlike the line pane, the column needs a real line to measure, so an empty side or a caret
    // outside the lines leaves it disabled.
    if (count == 0 || caret.line < 0 || caret.line >= count)
        return true;
    const engine::Line* line = panel->GetLine(caret.line);
    if (line == nullptr)
        return true;
    const CKonfaConfig& config = GetConfig();
    ExpandedLineCache expanded;
    // Expanded with the tab and whitespace settings from the configuration, as the column depends
    // on how wide the tabs are drawn.
    expanded.Expand(caret.line, *line, config.longs[longsetting::kExpandTabs] != 0,
                    static_cast<int>(config.longs[longsetting::kTabExpandVal]),
                    config.longs[longsetting::kShowWhitespace] != 0);
    // A caret beyond the line's text counts as column 0.
    const uint64_t character = static_cast<uint64_t>(std::max<int64_t>(0, caret.column));
    // The test is strict, so a caret right behind the last character still gets its own column.
    // With an expanded length of 10, character 10 is looked up, while 11 gives 0 and reads as "Col
    // 1".
    const uint64_t column = character > expanded.GetTextLength() ? 0 : expanded.ColumnOfCharacter(character);
    state.enabled = true;
    state.text = base::MessageFormatter(Text(stringid::kColumnIndicator, u"Col %1")).Arg(column + 1).Str();
    return true;
}

// Has to be called again whenever the result changes: having no result, or one within the limit,
// takes the notice down.
void CFileComparisonView::UpdateInlineLimitIndicator() {
    engine::DiffTextLines* result = GetResult();
    if (result != nullptr && result->blockLimitExceeded)
        GetApplicationServices().SetMainIndicator(
            true, result->largestBlockProduct,
            base::MessageFormatter(
                Text(stringid::kInlineLimitIndicator,
                     u"Some changes were too large to compare within their lines (size %1)."))
                .Arg(result->largestBlockProduct)
                .Str());
    else
        GetApplicationServices().SetMainIndicator(false, 0, u"");
}

} // namespace ondrix::konfa
