// What the marker menu and the marker tip of a file panel share with its other popups.
#include "ui/textview/LineMarkerMenu.h"
#include "documents/CommandIds.h"
#include "documents/FileComparisonDoc.h"
#include "documents/TextCommands.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/UiText.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"
#include "ui/textview/PanelMarkers.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/tooltip.h>

// The markers of a panel's lines as the marker strip offers them: the marker menu on a right click on a
// line's marker, and the tip with the line's comment over the strip.

namespace ondrix::konfa {

namespace {

constexpr uint32_t kMarkersWithMenu = 0x3F;
constexpr uint32_t kAllMarkers = 0x7F;
constexpr int kMarkerStripWidth = 14;
constexpr int kMaxTipWidth = 512;

} // namespace

// Breaks the text into lines no wider than maxWidth: at blanks where it can, inside a word that is wider on
// its own. Line breaks of the text stay.
std::u16string WrapTipText(const std::u16string& text, int maxWidth,
                           const std::function<int(const std::u16string&)>& measure) {
    std::u16string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        std::u16string paragraph =
            text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        std::u16string line;
        size_t i = 0;
        while (i < paragraph.size()) {
            size_t wordEnd = paragraph.find(u' ', i);
            if (wordEnd == std::u16string::npos)
                wordEnd = paragraph.size();
            std::u16string word = paragraph.substr(i, wordEnd - i);
            std::u16string candidate = line.empty() ? word : line + u' ' + word;
            if (measure(candidate) <= maxWidth) {
                line = std::move(candidate);
            } else {
                if (!line.empty()) {
                    out += line + u'\n';
                    line.clear();
                }
                // A word too wide on its own is cut where the line is full.
                for (char16_t c : word) {
                    if (!line.empty() && measure(line + c) > maxWidth) {
                        out += line + u'\n';
                        line.clear();
                    }
                    line += c;
                }
            }
            i = wordEnd + 1;
        }
        out += line;
        if (end == std::u16string::npos)
            break;
        out += u'\n';
        start = end + 1;
    }
    return out;
}

uint32_t CPanelMarkers::LineHasMarkers(int64_t line, uint32_t mask) const {
    const engine::Line* l = m_panel.GetLine(line);
    return l == nullptr ? 0 : l->GetBookmark().GetType() & mask;
}

std::u16string CPanelMarkers::GetMarkerComment(int64_t line) const {
    const engine::Line* l = m_panel.GetLine(line);
    return l == nullptr ? std::u16string() : l->GetBookmark().GetComment();
}

void CPanelMarkers::SetBookmarkWithComment(int64_t line, const std::u16string& comment) {
    CFileComparisonDoc* document = m_panel.GetFileView()->GetFileDocument();
    if (document == nullptr || line < 0 || line >= m_panel.GetLineCount(m_panel.GetSide()))
        return;
    // Bits 0 under mask 0: the comment changes, the markers stay.
    document->GetCommandManager().Execute(
        std::make_unique<CCmdSetBookmark>(document, m_panel.GetSide(), line, line + 1, 0, 0, true, comment));
}

bool CPanelMarkers::HitTestLineMarker(int x, int y, int64_t& line) const {
    if (!m_panel.HasSideLines())
        return false;
    // The strip does not scroll sideways with the text.
    auto resources = GetGlobalResources();
    int iconColumn =
        resources ? resources->GetImpl().marginImages.GetImageSize() : ScaleSize(kMarkerStripWidth);
    if (x < 0 || x >= iconColumn)
        return false;
    int64_t hit = m_panel.LineFromY(y + m_panel.m_y);
    if (hit >= m_panel.GetLineCount(m_panel.GetSide()) || LineHasMarkers(hit, kMarkersWithMenu) == 0)
        return false;
    line = hit;
    return true;
}

std::vector<PanelMenuItem> CPanelMarkers::BuildMarkerMenu() const {
    return {
        {ID_BOOKMARKPOPUP_COMMENT, Text(stringid::kBookmarkComment, u"Bookmark Co&mment..."), true, false}};
}

bool CPanelMarkers::RunMarkerMenuCommand(uint32_t id, int64_t line) {
    ITextViewDialogs* dialogs = m_panel.GetFileView()->GetDialogs();
    if (id != ID_BOOKMARKPOPUP_COMMENT || dialogs == nullptr || line < 0 ||
        line >= m_panel.GetLineCount(m_panel.GetSide()))
        return false;
    std::u16string comment = GetMarkerComment(line);
    if (!dialogs->ShowBookmarkCommentDialog(comment))
        return false;
    SetBookmarkWithComment(line, comment);
    m_panel.Refresh();
    return true;
}

bool CPanelMarkers::ShowMarkerMenu(int x, int y) {
    int64_t line = 0;
    if (!HitTestLineMarker(x, y, line))
        return false;
    wxMenu menu;
    for (const PanelMenuItem& item : BuildMarkerMenu())
        menu.Append(MenuItemId(item.id), wxString::FromUTF8(platform::Utf16ToUtf8(item.label)))
            ->Enable(item.enabled);
    int chosen = m_panel.GetPopupMenuSelectionFromUser(menu, wxPoint(x, y));
    if (chosen != wxID_NONE)
        RunMarkerMenuCommand(CommandIdOfMenuItem(chosen), line);
    return true;
}

int64_t CPanelMarkers::MarkerToolTipAt(int x, int y, std::u16string& text) const {
    if (!m_panel.HasSideLines())
        return 0;
    int contentY = y + m_panel.m_y;
    if (x < 0 || x >= CTextPanel::GetMarkerColumnWidth() || contentY < 0 ||
        contentY >= m_panel.GetFileView()->GetLayout().GetTotalHeight(m_panel.GetSide()))
        return 0;
    int64_t line = m_panel.LineFromY(contentY);
    if (line >= m_panel.GetLineCount(m_panel.GetSide()) || LineHasMarkers(line, kAllMarkers) == 0)
        return 0;
    text = GetMarkerComment(line);
    if (text.empty())
        text = Text(stringid::kNoComment, u"No comment");
    return line + 1;
}

void CPanelMarkers::UpdateMarkerToolTip(int x, int y) {
    std::u16string text;
    int64_t tool = MarkerToolTipAt(x, y, text);
    if (tool == m_markerTipTool)
        return;
    m_markerTipTool = tool;
    if (tool == 0) {
        m_panel.UnsetToolTip();
        return;
    }
    // The tip is at most 512 pixels wide, measured in the tip's font.
    wxClientDC dc(&m_panel);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    auto measure = [&dc](const std::u16string& s) {
        return dc.GetTextExtent(wxString::FromUTF8(platform::Utf16ToUtf8(s))).GetWidth();
    };
    m_panel.SetToolTip(wxString::FromUTF8(platform::Utf16ToUtf8(WrapTipText(text, kMaxTipWidth, measure))));
}

} // namespace ondrix::konfa
