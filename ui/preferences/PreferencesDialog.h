// The preferences dialog: its 23 pages over the live settings, and the request that shows it.
#pragma once

#include "foundation/StringIds.h"
#include "ui/preferences/OptionsDialog.h"
#include "ui/preferences/PreferenceValues.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The preferences dialog: the options dialog with the program's 23 pages, loaded from the live settings
// when it is built and copied back on every Apply and on OK, after which the program's windows take the
// change. The program runs one at a time; a second request only switches the running one's page.

namespace ondrix::konfa {

// What the dialog asks of the program. The plug-in options, the credentials, the archive library and the
// options files have stand-ins for a program without file systems (nothing read, nothing kept).
class IPreferencesHost : public IPluginOptions {
public:
    virtual CKonfaConfig& GetSettings() = 0;
    // The windows take the changed settings; called after every copy-back, also with no change (0).
    virtual void ApplyPreferenceChanges(SettingChangeFlags flags) = 0;

    std::optional<int32_t> ReadPluginLong(const std::u16string&, const std::u16string&) override {
        return std::nullopt;
    }
    std::optional<std::u16string> ReadPluginString(const std::u16string&, const std::u16string&) override {
        return std::nullopt;
    }
    void WritePluginLong(const std::u16string&, const std::u16string&, int32_t) override {}
    void WritePluginString(const std::u16string&, const std::u16string&, const std::u16string&) override {}
    // Whether 7-Zip's library loads, so that archives can be opened with it.
    virtual bool CanLoad7zLibrary() { return false; }
    // The saved server credentials, and whether they outlive the program (a Secret Service keeps them).
    virtual std::vector<SavedCredentials> GetSavedCredentials() { return {}; }
    virtual void SetSavedCredentials(std::vector<SavedCredentials>) {}
    virtual bool CanKeepCredentials() { return true; }
    // The options files: asks for one and loads it into the live settings (true when it did); asks for a
    // name and saves the live settings to it.
    virtual bool PromptLoadOptions(wxWindow*) { return false; }
    virtual void PromptSaveOptions(wxWindow*) {}
};

class CPreferencesDialog : public COptionsDialog {
public:
    CPreferencesDialog(wxWindow* parent, IPreferencesHost& host, PreferenceValues& values);

    // Checks and saves the pages, then copies the values back and lets the windows take them.
    bool ApplyPages() override;
    // The copy-back: each value the user changed goes to the settings; `shellcompare` is written to the
    // store at once for the file manager's extension.
    void StorePreferencePages();
    // The title line, and the caption naming the page too (for the desktop's window list and its
    // assistive tools).
    void ShowPageTitle(COptionsPage* page) override;
    bool OffersOptionsFiles() const override { return true; }

protected:
    void OnLoadOptions() override;
    void OnSaveOptions() override;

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

// A page that opens a dialog of its own once it first shows, when asked before (the line-pairing page's
// advanced options, which the status bar's in-line comparison indicator asks for with the block size it
// reports).
class IOpenAdvancedRequest {
public:
    virtual ~IOpenAdvancedRequest() = default;
    virtual void RequestOpenAdvanced(uint64_t suggestedBlockSize) = 0;
};

// Asks the running dialog's page of that title to open its advanced dialog when it shows; nothing when no
// dialog runs or the page takes no such request.
void RequestOpenAdvanced(const std::u16string& pageTitle, uint64_t suggestedBlockSize);

// Everything back to its defaults and the windows told; the maintenance page's reset.
void ResetSettingsToDefaults(IPreferencesHost& host);

} // namespace ondrix::konfa
