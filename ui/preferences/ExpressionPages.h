// The expression rules and line pairing pages, their rule editors with the live test, and the advanced
// in-line comparison options.
#pragma once

#include "settings/ExpressionPresets.h"
#include "ui/mainframe/ModalDialog.h"
#include "ui/preferences/ExpressionLiveTest.h"
#include "ui/preferences/PreferencePages.h"

#include <cstdint>
#include <string>
#include <vector>

class wxBoxSizer;
class wxListCtrl;
class wxListEvent;
class wxRadioButton;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

// The expression rules and line pairing pages keep lists of regular-expression rules and edit one rule at a
// time in an editor whose live test shows, on every keystroke, what the rule does to a sample line: the
// whole match and every group with what it matched (ticked for the rule's fields), and the sample as the
// comparison sees it, built with the engine's own expression and line mask. A page stores its list only
// when the user changed it there, so rules changed meanwhile by automation or another instance are never
// overwritten by a stale copy; while untouched, it shows the stored list afresh.

namespace ondrix::konfa {

// The twin editors' shared part: expression, description, sample, the fields list and the result.
class CExpressionEditor : public CKonfaModalDialog {
public:
    // The rule texts are set before DoModal and read after IDOK. The compile options and the comparison's
    // option flags come from the live settings.
    std::u16string expression, description, sample, fields = u"*";

    // Runs the live test again from the controls (every keystroke in the expression or the sample).
    void UpdateTest();
    void OnChangeExpression();
    wxListCtrl* GetFieldsList() const { return m_fieldsList; }
    wxTextCtrl* GetResultField() const { return m_result; }
    bool IsExpressionValid() const { return m_valid; }

protected:
    CExpressionEditor(wxWindow* parent, int templateId, LiveTestKind kind, const CKonfaConfig& settings);

    bool OnInitDialog() override;
    void OnOK() override;
    // The controls above the fields (the in-line choice of the expressions editor).
    virtual void AddRuleControls(wxBoxSizer*) {}
    void BuildControls();

    wxBoxSizer* m_lower = nullptr; // the fields, the sample and the result

private:
    void OnFieldsItemChanged(wxListEvent& event);
    std::vector<bool> ListChecks() const;

    LiveTestKind m_kind;
    const CKonfaConfig& m_settings;
    wxTextCtrl* m_expression = nullptr;
    wxTextCtrl* m_description = nullptr;
    wxTextCtrl* m_sample = nullptr;
    wxTextCtrl* m_result = nullptr;
    wxStaticText* m_validMarker = nullptr;
    wxStaticText* m_invalidMarker = nullptr;
    wxListCtrl* m_fieldsList = nullptr;
    bool m_updating = false;
    bool m_valid = false;
};

// A rule of the expressions list: whole lines ignored, or the fields removed within lines.
class CEditExpression : public CExpressionEditor {
public:
    CEditExpression(wxWindow* parent, const CKonfaConfig& settings);

    // 0: the rule applies to whole lines (the dialog shows no fields); 1: within lines.
    int32_t inlineChoice = -1;

    bool IsCollapsed() const { return m_collapsed; }
    void OnWholeLines();
    void OnWithinLines();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void AddRuleControls(wxBoxSizer* sizer) override;

private:
    void Collapse(bool collapse);

    wxRadioButton* m_wholeLines = nullptr;
    wxRadioButton* m_withinLines = nullptr;
    bool m_collapsed = false;
};

// A rule of the line pairing list: the fields decide which lines of two sides are paired.
class CEditPairingExpression : public CExpressionEditor {
public:
    CEditPairingExpression(wxWindow* parent, const CKonfaConfig& settings);
};

// The sliders of the exhaustive in-line comparison: the largest change block (as the square root of its
// size) and the effort, with the block size the view suggested when there is one.
class CAdvancedInlineOptions : public CKonfaModalDialog {
public:
    CAdvancedInlineOptions(wxWindow* parent, const CKonfaConfig& settings);

    int32_t blockSizePosition = 317;
    int32_t costPosition = 50;
    int64_t suggestedBlockSize = 0;

    wxSlider* GetBlockSlider() const { return m_block; }
    wxSlider* GetCostSlider() const { return m_cost; }
    void OnDefaults();
    void OnSuggested();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    const CKonfaConfig& m_settings;
    wxSlider* m_block = nullptr;
    wxSlider* m_cost = nullptr;
};

// The rules list both pages share.
class CRuleListPage : public CPreferencePage {
public:
    // The rules, index-aligned with the list's rows.
    const RegularExpressionOptions& GetRules() const { return m_rules; }
    wxListCtrl* GetRulesList() const { return m_list; }
    bool IsTouched() const { return m_touched; }

    // The list back to the settings when the user changed it on the page; the change flags.
    SettingChangeFlags StorePageSettings(CKonfaConfig& settings) override;
    SettingChangeFlags SaveToSettings(CKonfaConfig& settings);

    virtual bool EditRule(long row);
    void OnAdd();
    void OnRemoveRules();
    void OnDuplicate();
    virtual void UpdateButtons();

protected:
    CRuleListPage(PreferencesContext& context, int templateId, uint32_t titleId, uint32_t helpId,
                  bool pairing);

    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override { return true; }
    // The controls above the list (the line pairing page's in-line options).
    virtual void AddOptionControls(wxBoxSizer*) {}
    virtual void AddButtons(wxBoxSizer* sizer);
    void LoadRules();
    void AppendRow(const RegularExpressionOption& rule);
    void Touch();

    RegularExpressionOptions m_rules;
    wxListCtrl* m_list = nullptr;

private:
    RegularExpressionOptions StoredRules() const;
    std::u16string StoredText() const;
    void OnShowPage();
    void FitLastColumn();

    bool m_pairing;
    bool m_touched = false;
    bool m_loadingRows = false;
    std::u16string m_loadedText;
};

class CTextComparisons_Expressions : public CRuleListPage {
public:
    explicit CTextComparisons_Expressions(PreferencesContext& context);
};

class CTextComparisons_LinePairing : public CRuleListPage {
public:
    explicit CTextComparisons_LinePairing(PreferencesContext& context);

    // The status bar's request: the advanced dialog opens once the page shows, offering the block size.
    void RequestAdvancedDialog(int64_t suggestedBlockSize);
    void OnAdvanced();
    int64_t GetSuggestedBlockSize() const { return m_suggestedBlockSize; }
    void UpdateButtons() override;

protected:
    void LoadControls() override;
    bool SaveControls() override;
    void AddOptionControls(wxBoxSizer* sizer) override;
    void AddButtons(wxBoxSizer* sizer) override;

private:
    int32_t Direction() const;
    void OpenRequestedAdvanced();

    bool m_openAdvanced = false;
    int64_t m_suggestedBlockSize = 0;
};

// The running preferences dialog's line pairing page asked to open the advanced dialog (the status bar's
// in-line indicator hands its block size); nothing when no dialog or page is there.
void RequestLinePairingAdvanced(COptionsDialog& dialog, int64_t suggestedBlockSize);

} // namespace ondrix::konfa
