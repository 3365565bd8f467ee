// The line markers of one file panel: bookmarks and marks, moving between them, their menu and tip.
#pragma once

#include "ui/textview/PanelMenuItem.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The line markers of one file panel: bookmarks and marks on the selected lines, each change one undo step
// through the document's commands; moving to the next or previous marked line across the view's panels;
// the marker menu of a line's marker and the tip with its comment over the marker strip.

namespace ondrix::konfa {

class CFilePanel;

class CPanelMarkers {
public:
    explicit CPanelMarkers(CFilePanel& panel) : m_panel(panel) {}

    // Bookmarks and marks on the selected lines.
    void ToggleBookmark();
    // Sets the marks on every selected line, or clears them when all have them.
    void ToggleMarks(uint8_t mask);
    // The selected lines' comment through the dialog: each of them becomes a bookmark with it.
    void EditBookmarkComment();
    // The first and last selected line: a selection that ends at the start of a later line leaves it out.
    std::pair<int64_t, int64_t> GetSelectedLineRange() const;
    // Marks the selected lines resolved, which clears their conflict and merged-removal marks, or, when
    // all are resolved already, clears all three.
    void MarkResolved();
    void SetMarkers(int64_t from, int64_t to, uint8_t value, uint8_t mask, bool setComment,
                    const std::u16string& comment);
    void DeleteBookmarks();
    bool AllSelectedLinesHave(uint8_t mask) const;

    // Goes to the next or previous line with any of the mask's markers, searching every panel in turn.
    bool GoToMarkedLine(bool forward, uint8_t mask);
    // The searches: the first line of the next run of lines with any of the mask's markers below the caret
    // (above it: the last line of the previous run), then, wrapped, every other panel from its start and at
    // last this one. The caret moves only on a hit; every panel searched in vain flashes. kind names what
    // is searched in the status messages.
    bool FindNextMarkedLine(uint32_t mask, const std::u16string& kind, CFilePanel* start, bool wrapped);
    bool FindPreviousMarkedLine(uint32_t mask, const std::u16string& kind, CFilePanel* start, bool wrapped);
    static std::u16string MarkerKindText(uint32_t mask);

    // A line's marker bits under a mask and its comment; a new comment for a line that keeps its bits, as
    // one undo step.
    uint32_t LineHasMarkers(int64_t line, uint32_t mask) const;
    std::u16string GetMarkerComment(int64_t line) const;
    void SetBookmarkWithComment(int64_t line, const std::u16string& comment);
    // The line whose marker icon column holds the client point, when that line shows a marker other than
    // resolved alone.
    bool HitTestLineMarker(int x, int y, int64_t& line) const;
    // The marker menu of a line: editing its comment. Running it for a line is true when the comment changed.
    std::vector<PanelMenuItem> BuildMarkerMenu() const;
    bool RunMarkerMenuCommand(uint32_t id, int64_t line);
    // A right click at the client point: the marker menu when a marker is hit; false otherwise.
    bool ShowMarkerMenu(int x, int y);
    // The tip over the marker strip at the client point: its tool (the line + 1, 0 for none) and text.
    int64_t MarkerToolTipAt(int x, int y, std::u16string& text) const;
    // Follows the pointer: the panel's tip is the marker tip of the line under it, or none.
    void UpdateMarkerToolTip(int x, int y);

private:
    // Puts the caret of the panel at the start of the marked line and gives the panel the focus.
    static void MoveCaretToMarkedLine(CFilePanel* panel, int64_t line, uint32_t mask);
    // Scrolls every panel that shows a part of the conflict at the panel's line so that it shows that part
    // whole (its start when it is taller than the panel), the panel itself first and the others with it.
    static void ShowConflictWhole(CFilePanel* panel, int64_t line);
    CFilePanel& m_panel;
    // The tool of the tip the panel shows: the line + 1, 0 for none.
    int64_t m_markerTipTool = 0;
};

} // namespace ondrix::konfa
