// Finding and replacing text in one file panel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Finding and replacing text in one file panel: the text the find dialogs open with, the next or previous
// match selected and centred, replacing the match the search selected and replacing every match (of the
// side or the selection) as one undo step, with the status and message texts of each outcome. The search
// itself reads the side's lines in the documents (TextSearch).

namespace ondrix::konfa {

class CFilePanel;
struct TextFindResult;

class CPanelFind {
public:
    explicit CPanelFind(CFilePanel& panel) : m_panel(panel) {}

    // The selection within a line, else the word at the caret.
    std::u16string GetFindText() const;
    bool FindForward(const std::u16string& text, bool matchCase, bool wholeWord);
    bool FindBackward(const std::u16string& text, bool matchCase, bool wholeWord);
    // Replaces the found text (the selection) and looks for the next match.
    bool ReplaceAndFindNext(const std::u16string& text, const std::u16string& replacement, bool matchCase,
                            bool wholeWord);
    // Replaces every match in the side, or in the selection, as one undo step; the number replaced.
    int64_t ReplaceAll(const std::u16string& text, const std::u16string& replacement, bool matchCase,
                       bool wholeWord, bool inSelection);

private:
    void NotFound(const std::u16string& text);
    // Shows and selects the match found.
    void SelectFound(const TextFindResult& result, const std::u16string& text);

    CFilePanel& m_panel;
};

} // namespace ondrix::konfa
