// The preferences dialog: its 23 pages over the live settings, and the request that shows it.
#pragma once

#include "foundation/StringIds.h"
#include "ui/preferences/OptionsDialog.h"
#include "ui/preferences/PreferenceValues.h"

#include <functional>
#include <memory>
#include <string>

// The preferences dialog: the options dialog with the program's 23 pages, loaded from the live settings
// when it is built and copied back on every Apply and on OK, after which the program's windows take the
// change. The program runs one at a time; a second request only switches the running one's page.

namespace ondrix::konfa {

// What the dialog asks of the program.
class IPreferencesHost {
public:
    virtual ~IPreferencesHost() = default;
    virtual CKonfaConfig& GetSettings() = 0;
    // The windows take the changed settings; called after every copy-back, also with no change (0).
    virtual void ApplyPreferenceChanges(SettingChangeFlags flags) = 0;
};

class CPreferencesDialog : public COptionsDialog {
public:
    CPreferencesDialog(wxWindow* parent, IPreferencesHost& host, PreferenceValues& values);

    // Checks and saves the pages, then copies the values back and lets the windows take them.
    bool ApplyPages() override;
    // The copy-back: each value the user changed goes to the settings; `shellcompare` is written to the
    // store at once for the file manager's extension.
    void StorePreferencePages();

private:
    IPreferencesHost& m_host;
    PreferenceValues& m_values;
};

struct PreferencesContext;

// Adds the program's 23 pages in table order, each over the context's values; a page of a later version
// says so and stores nothing.
void AddPreferencePages(CPreferencesDialog& dialog, PreferencesContext& context);

// Builds the dialog with its pages, opens it on the page of that title (or the one shown last) and runs it;
// IDOK or IDCANCEL. While one runs, a request switches its page (when a title is given) and returns IDOK.
int ShowPreferencesDialog(IPreferencesHost& host, const std::u16string& pageTitle, wxWindow* parent,
                          const std::function<void()>& initCallback = {});

// Whether the program has the page of that title (a page of a later version counts as missing).
bool HasPreferencesPage(const std::u16string& pageTitle);

// The running dialog, or null.
CPreferencesDialog* GetRunningPreferencesDialog();

// Everything back to its defaults and the windows told; the maintenance page's reset.
void ResetSettingsToDefaults(IPreferencesHost& host);

} // namespace ondrix::konfa
