// The syntax highlighting page and the generic language editor.
#pragma once

#include "ui/framework/ColorButton.h"
#include "ui/mainframe/ModalDialog.h"
#include "ui/preferences/PreferencePages.h"
#include "ui/preferences/SyntaxPageValues.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class wxCheckBox;
class wxChoice;
class wxListCtrl;
class wxListEvent;
class wxTextCtrl;

// The syntax highlighting page: the languages the definitions know, the styles of the chosen one drawn in
// their colours, a colour button that recolours the selected styles, and the editor of the user's generic
// languages. The page works on a copy of the user's definitions (the overrides laid over the style file)
// and stores it in the copy-back, after every page has validated, so an Apply that a later page stops
// writes nothing.

namespace ondrix::konfa {

class Styles;

// The definitions the program colours with: the global resources' when installed, else the style file of
// the resource folder read once.
std::shared_ptr<Styles> GetPreferencesStyles();

// The languages of the generic lexer, one record each; edits a copy of the page's definitions.
class CCustomizeGenericSyntaxHighlighting : public CKonfaModalDialog {
public:
    explicit CCustomizeGenericSyntaxHighlighting(wxWindow* parent);

    // Put in before DoModal, taken out after IDOK.
    PropertyMap map;

    const std::vector<GenericLanguageRecord>& GetRecords() const { return m_records; }
    wxListCtrl* GetLanguageList() const { return m_list; }
    int GetCurrentIndex() const { return m_current; }
    void OnAdd();
    void OnRemove();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void LoadRecords();
    void StoreCurrent();
    void ShowSelected();
    void EnableFields(bool enable);
    long FirstSelected() const;

    std::vector<GenericLanguageRecord> m_records;
    int m_current = -1;
    wxListCtrl* m_list = nullptr;
    std::array<wxTextCtrl*, 9> m_edits{};
    wxCheckBox* m_ignoreCase = nullptr;
    bool m_showing = false;
};

class CTextComparisons_SyntaxHighlighting : public CPreferencePage, public CColorBtnEvents {
public:
    explicit CTextComparisons_SyntaxHighlighting(PreferencesContext& context);

    // The map back to setting 213 when it differs from what is stored, the definitions rebuilt; the
    // styles-changed flags (0x3 and the setting's own) or 0.
    SettingChangeFlags StorePageSettings(CKonfaConfig& settings) override;

    void OnColorChanged(CColorBtn* button, Colour colour) override;
    void OnGenericLanguages();
    void FillLexerCombo();
    void FillStyleList();
    void UpdateColourButton();

    const PropertyMap& GetModificationMap() const { return m_map; }
    const std::vector<std::u16string>& GetLexerNames() const { return m_lexers; }
    const std::vector<std::u16string>& GetStyleKeys() const { return m_styleKeys; }
    wxChoice* GetLexerCombo() const { return m_combo; }
    wxListCtrl* GetStyleList() const { return m_list; }
    CColorBtn* GetColourButton() const { return m_button; }
    // The colour a style row is drawn in.
    SyntaxColour StyleColour(const std::u16string& key) const;

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;

private:
    std::vector<long> SelectedRows() const;

    std::shared_ptr<Styles> m_styles;
    wxChoice* m_combo = nullptr;
    wxListCtrl* m_list = nullptr;
    CColorBtn* m_button = nullptr;
    std::vector<std::u16string> m_lexers;
    std::vector<std::u16string> m_styleKeys;
    PropertyMap m_map;
};

} // namespace ondrix::konfa
