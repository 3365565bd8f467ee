// The printing pages: header and footer templates of printed file and folder comparisons.
#pragma once

#include "ui/framework/RichText.h"
#include "ui/preferences/PreferencePages.h"

#include <string>

class wxRichTextCtrl;
class wxToolBar;

// The printing pages: the header and footer of printed comparisons as rich text with tags the printing
// replaces (page numbers, file names, the time), each switched on or off. The fields convert to and from
// the templates' RTF through the program's own reader and writer; a small format toolbar sets alignment,
// bold, italic, underline and the font, and inserts tags, in the field that last had the focus while the
// focus is in a field or on the toolbar.

namespace ondrix::konfa {

// A field's content as the templates' document, and back.
RichTextDocument ReadRichTextControl(wxRichTextCtrl& control);
void FillRichTextControl(wxRichTextCtrl& control, const RichTextDocument& document);

// The text a tag command inserts; empty for any other command.
std::u16string PrintTagText(int command);

class CComparisons_Printing : public CPreferencePage {
public:
    static constexpr int kHeaderField = 2163;
    static constexpr int kFooterField = 2153;

    // Replaces the selection of the field in use by the text, as one undoable edit.
    void InsertTag(const std::u16string& text);
    void OnCommand(int command);
    void EnableFormatButtons(bool enable);
    void UpdateFormatButtons();
    void OnShowHeaderFooter();

    wxRichTextCtrl* GetHeaderField() const { return m_header; }
    wxRichTextCtrl* GetFooterField() const { return m_footer; }
    wxToolBar* GetFormatToolBar() const { return m_toolbar; }
    wxRichTextCtrl* GetFieldInUse() const { return m_inUse; }

protected:
    CComparisons_Printing(PreferencesContext& context, uint32_t titleId, uint32_t helpId, int showHeader,
                          int showFooter, int headerText, int footerText);

    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;

private:
    void OnFocusChanged(wxWindow* focus);
    void OnInsertTagMenu();
    void OnFont();
    void ToggleCharacterEffect(int command);

    int m_showHeaderSetting, m_showFooterSetting, m_headerSetting, m_footerSetting;
    wxRichTextCtrl* m_header = nullptr;
    wxRichTextCtrl* m_footer = nullptr;
    wxRichTextCtrl* m_inUse = nullptr;
    wxToolBar* m_toolbar = nullptr;
    // The texts as loaded, written back only when a field changed.
    std::u16string m_loadedHeader, m_loadedFooter;
    bool m_fieldsChanged = false;
    bool m_filling = false;
};

class CFileComparisons_Printing : public CComparisons_Printing {
public:
    explicit CFileComparisons_Printing(PreferencesContext& context);
};

class CFolderComparisons_Printing : public CComparisons_Printing {
public:
    explicit CFolderComparisons_Printing(PreferencesContext& context);
};

} // namespace ondrix::konfa
