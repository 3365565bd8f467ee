// The pages of the preferences dialog built so far, and the page that stands for one still to come.
#pragma once

#include <filesystem>

#include "foundation/CharacterEncoding.h"
#include "ui/mainframe/Encodings.h"
#include "ui/preferences/OptionsDialog.h"
#include "ui/preferences/PreferenceValues.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class wxChoice;

// The pages of the preferences dialog built so far. Each binds its controls to the values of the dialog's
// value table; only the maintenance page acts on the settings itself.

namespace ondrix::konfa {

class CEncodingChoice;

class IPreferencesHost;

// What the pages work on: the page values, and the host for the maintenance commands.
struct PreferencesContext {
    PreferenceValues& values;
    IPreferencesHost& host;
};

// A page with the page table's title, help topic and category.
class CPreferencePage : public COptionsPage {
public:
    CPreferencePage(PreferencesContext& context, int templateId, uint32_t titleId, uint32_t helpId,
                    int category)
        : COptionsPage(templateId), m_context(context), m_titleId(titleId), m_helpId(helpId),
          m_category(category) {}
    uint32_t GetTitleId() const override { return m_titleId; }
    uint32_t GetHelpContextId() const override { return m_helpId; }
    int GetCategory() const override { return m_category; }
    // What the page stores itself in the copy-back, after the values; the change flags.
    virtual SettingChangeFlags StorePageSettings(CKonfaConfig&) { return 0; }

protected:
    PreferenceValues& Values() { return m_context.values; }
    PreferencesContext& m_context;

private:
    uint32_t m_titleId;
    uint32_t m_helpId;
    int m_category;
};

// A page of a later version: it says so and stores nothing.
class CPageComingLater : public CPreferencePage {
public:
    using CPreferencePage::CPreferencePage;

protected:
    void CreateControls() override;
};

class CTextComparisons_Lines : public CPreferencePage {
public:
    explicit CTextComparisons_Lines(PreferencesContext& context);
    // Rewrites the column-range edit in canonical form; false with a beep and the caret on the fault when it
    // does not parse.
    virtual bool ValidateColumnFilter();

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;

private:
    void OnIgnoreAllWhitespace();
    void OnApplyColumnFilter();
};

class CTextComparisons_Display : public CPreferencePage {
public:
    explicit CTextComparisons_Display(PreferencesContext& context);
    virtual void UpdateWrapControls();
    virtual void UpdateCompactControls();

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;
};

class CTextComparisons_Encoding : public CPreferencePage {
public:
    explicit CTextComparisons_Encoding(PreferencesContext& context);
    const std::shared_ptr<CharacterEncoding>& GetChosenEncoding() const { return m_chosen; }

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;

private:
    void OnSelChangeEncoding();
    void OnEncodingListChoice();
    void FillCombo(const std::shared_ptr<CharacterEncoding>& selected);

    std::shared_ptr<const CEncodings> m_encodings;
    std::shared_ptr<CharacterEncoding> m_chosen;
    CEncodingChoice* m_combo = nullptr;
};

class CTextComparisons_Editing : public CPreferencePage {
public:
    explicit CTextComparisons_Editing(PreferencesContext& context);

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;
};

class CApplication_General : public CPreferencePage {
public:
    explicit CApplication_General(PreferencesContext& context);
    // Whether the snapshot service is installed beside the program; without it the switch is off.
    static bool IsSnapshotServiceInstalled();
    // The folder of konfa's other programs (setup, snapkeeper): the program's own, or $KONFA_PROGRAM_DIR
    // when that is an absolute path (for tests).
    static std::filesystem::path ProgramFolder();
    // Apply and OK: after the values, the snapshot switch, when it changed, runs setup; the box then shows
    // the machine's state as setup left it.
    bool SaveAndValidate() override;

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;

private:
    // Runs setup with the arguments and waits for it, the windows painting meanwhile (setup asks for the
    // rights itself); a failure or a declined request is shown. True when setup started.
    bool RunSetupElevated(const std::vector<std::string>& arguments);
    // Whether the machine has snapshots switched on (what setup writes, the service reads).
    int32_t ReadSnapshotsEnabled();

    int32_t m_snapshotsEnabled = 0;
};

class CApplication_Display : public CPreferencePage {
public:
    explicit CApplication_Display(PreferencesContext& context);
    // The installed interface languages, (id, name), in the combo box's order.
    const std::vector<std::pair<uint32_t, std::u16string>>& GetLanguages() const { return m_languages; }

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;

private:
    std::vector<std::pair<uint32_t, std::u16string>> m_languages;
    wxChoice* m_combo = nullptr;
};

class CApplication_Maintenance : public CPreferencePage {
public:
    explicit CApplication_Maintenance(PreferencesContext& context);

protected:
    void CreateControls() override;

private:
    void OnResetSettings();
    void OnClearHistories();
};

} // namespace ondrix::konfa
