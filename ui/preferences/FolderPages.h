// The folder comparison pages of the preferences: scan, method, display and launch.
#pragma once

#include "ui/preferences/PreferencePages.h"

// The folder comparison pages of the preferences: what a scan visits, how files are told apart, what the
// folder window shows and asks, and what opening file comparisons from it does. The fonts and colours of
// the folder window are with the other fonts-and-colours page (FontsAndColoursPages.h).

namespace ondrix::konfa {

class CFolderComparisons_Scan : public CPreferencePage {
public:
    explicit CFolderComparisons_Scan(PreferencesContext& context);
    // The archive boxes for the archive mode (0 none, 1 the built-in reader, 2 7-Zip's library).
    virtual void UpdateArchiveControls();

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;

private:
    bool m_canLoad7z = false;
};

class CFolderComparisons_Method : public CPreferencePage {
public:
    explicit CFolderComparisons_Method(PreferencesContext& context);
    // The quick-check controls are off while the first method (sizes and time stamps) is chosen.
    virtual void UpdateQuickCheckControls();

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;
};

class CFolderComparisons_Display : public CPreferencePage {
public:
    explicit CFolderComparisons_Display(PreferencesContext& context);

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;
};

class CFolderComparisons_Launch : public CPreferencePage {
public:
    explicit CFolderComparisons_Launch(PreferencesContext& context);

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;
};

} // namespace ondrix::konfa
