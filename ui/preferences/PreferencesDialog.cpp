// The preferences dialog: its 23 pages over the live settings, and the request that shows it.
#include "ui/preferences/PreferencesDialog.h"

#include "foundation/EncodingLists.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/MessageBox.h"
#include "ui/preferences/ApplicationPages.h"
#include "ui/preferences/ExpressionPages.h"
#include "ui/preferences/FilePages.h"
#include "ui/preferences/FilterPages.h"
#include "ui/preferences/FolderPages.h"
#include "ui/preferences/FontsAndColoursPages.h"
#include "ui/preferences/PreferencePages.h"
#include "ui/preferences/SyntaxPages.h"

#include <wx/stattext.h>
#include <wx/utils.h>

namespace ondrix::konfa {

namespace {

// The dialog while it runs, and the page shown when the last one closed.
CPreferencesDialog* g_running = nullptr;
// An index in table order, kept for the life of the process and not stored in the settings. It
// starts at 0, so the first request without a title opens the first row's page.
int g_rememberedPage = 0;

// A row of the page table: what each page is, and whether this version has it.
struct PageRow {
    // Does not identify a page by itself: two rows share 67 and differ in title and help id.
    int templateId;
    uint32_t titleId;
    uint32_t helpId;
    int category;
    // Null where this version lacks the page: AddPreferencePages then adds a CPageComingLater, and
    // HasPreferencesPage answers false for the title.
    COptionsPage* (*make)(PreferencesContext&);
};

// Gives all page classes one function signature, since the address of a constructor cannot be put
// in a table.
template <class Page> COptionsPage* Make(PreferencesContext& context) {
    return new Page(context);
}

// Built on the first call and then shared. The row order is the order in which the pages are
// added.
const std::vector<PageRow>& PageRows() {
    static const std::vector<PageRow> rows = {
        {41, 188, 0x20029, 0, &Make<CTextComparisons_Lines>},
        {58, 370, 0x2003A, 0, &Make<CTextComparisons_Display>},
        {960, stringid::kIndicatorPage, 0x203C0, 0, &Make<CTextComparisons_LinePairing>},
        {905, 461, 0x20389, 0, &Make<CTextComparisons_SyntaxHighlighting>},
        {953, 951, 0x203B9, 0, &Make<CTextComparisons_Encoding>},
        {54, 318, 0x20036, 0, &Make<CTextComparisons_Editing>},
        {57, stringid::kExpressionsPageTitle, 0x20039, 0, &Make<CTextComparisons_Expressions>},
        {72, 517, 0x20048, 2, &Make<CFileComparisons_Display>},
        {64, 440, 0x20040, 2, &Make<CFileComparisons_FontsColours>},
        {59, 400, 0x2003B, 2, &Make<CFileComparisons_FileTypes>},
        {67, 446, 0x20044, 10, nullptr},
        {61, 426, 0x2003D, 5, &Make<CFolderComparisons_Scan>},
        {913, 952, 0x20391, 5, &Make<CFolderComparisons_Method>},
        {62, 427, 0x2003E, 5, &Make<CFolderComparisons_Display>},
        {63, 433, 0x2003F, 5, &Make<CFolderComparisons_FontsAndColours>},
        {78, stringid::kFolderFiltersPageTitle, 0x2004E, 5, &Make<CFolderComparisons_Filters>},
        {71, 465, 0x20047, 5, &Make<CFolderComparisons_Launch>},
        {67, 447, 0x20045, 10, nullptr},
        {42, 193, 0x2002A, 8, &Make<CApplication_General>},
        {51, 304, 0x20033, 8, &Make<CApplication_Display>},
        {752, stringid::kCredentialsPageTitle, 0x202F0, 8, &Make<CApplication_Credentials>},
        {705, 704, 0x202C1, 8, &Make<CApplication_Plugins>},
        {904, 159, 0x20388, 8, &Make<CApplication_Maintenance>},
    };
    return rows;
}

} // namespace

// Keeps references to both arguments, so the host and the values must outlive the dialog.
CPreferencesDialog::CPreferencesDialog(wxWindow* parent, IPreferencesHost& host, PreferenceValues& values)
    : COptionsDialog(parent, 77), m_host(host), m_values(values) {}

// The copy-back is reached only when the base reports success, so a page that refuses its input
// stops the pages' values from being stored.
bool CPreferencesDialog::ApplyPages() {
    bool ok = COptionsDialog::ApplyPages();
    if (ok)
        StorePreferencePages();
    return ok;
}

void CPreferencesDialog::StorePreferencePages() {
    CKonfaConfig& settings = m_host.GetSettings();
    // A new interface language shows only from the next start.
    int32_t language = m_values.Long(longsetting::kUILanguage);
    // Must run before Store, which would make both sides equal. Only the low 16 bits count, so
    // 0x10407 and 0x0407 are the same language here.
    if ((language & 0xFFFF) != (settings.longs[longsetting::kUILanguage] & 0xFFFF)) {
        // The live setting may have moved since the dialog loaded it, so the notice also needs the
        // value to differ from the one loaded.
        for (const auto& entry : m_values.Longs())
            if (entry.setting == longsetting::kUILanguage && entry.value != entry.loaded)
                ShowMessageBox(this, stringid::kInterfaceLanguageNextStart, MB_ICONWARNING);
    }
    // The flags gather here and from the pages below, so that the windows are told once about all
    // changes together.
    SettingChangeFlags flags = m_values.Store(settings);
    // The pages that keep settings of their own (rule lists, syntax styles) store them now, after every
    // page validated.
    for (const OptionsPageEntry& entry : GetPages())
        if (auto* page = dynamic_cast<CPreferencePage*>(entry.page))
            flags |= page->StorePageSettings(settings);
    // The file manager's extension reads this one from the store itself.
    settings.SaveLong();
    // The host's list is replaced only when there is a result to hand over; the list is then
    // moved, not copied.
    if (auto credentials = m_values.TakeChangedCredentials())
        m_host.SetSavedCredentials(std::move(*credentials));
    m_values.StorePluginOptions(m_host);
    // Last, so that windows that read the settings, credentials or plug-in options from here on
    // find them already stored.
    m_host.ApplyPreferenceChanges(flags);
}

void CPreferencesDialog::ShowPageTitle(COptionsPage* page) {
    COptionsDialog::ShowPageTitle(page);
    // Read back after the base call, which sets the title line. A caption "Options" and a page
    // "Display" give "Options - Display"; with an empty title line the caption stands alone.
    wxString name = GetTitleLine()->GetLabel();
    wxString caption = DialogText(GetTemplateId(), 0);
    SetTitle(name.empty() ? caption : caption + " - " + name);
}

// Once a file is loaded, the values in this dialog come from settings that no longer hold. Ending
// with IDCANCEL drops them instead of copying them over the loaded ones.
void CPreferencesDialog::OnLoadOptions() {
    if (m_host.PromptLoadOptions(this))
        EndModal(IDCANCEL);
}

void CPreferencesDialog::OnSaveOptions() {
    m_host.PromptSaveOptions(this);
}

void AddPreferencePages(CPreferencesDialog& dialog, PreferencesContext& context) {
    for (const PageRow& row : PageRows()) {
        COptionsPage* page = row.make != nullptr ? row.make(context)
                                                 : new CPageComingLater(context, row.templateId, row.titleId,
                                                                        row.helpId, row.category);
        // RequestOpenAdvanced compares its argument with this title, so callers must pass the same
        // localised text.
        dialog.AddPage({page, row.templateId, page->GetPageTitle()});
    }
}

int ShowPreferencesDialog(IPreferencesHost& host, const std::u16string& pageTitle, wxWindow* parent,
                          const std::function<void()>& initCallback) {
    if (g_running != nullptr) {
        if (!pageTitle.empty())
            g_running->SelectPageByTitle(pageTitle);
        g_running->Raise();
        // Returned at once, without waiting for the running dialog to close; this request's parent
        // and callback are not used.
        return IDOK;
    }
    wxBusyCursor wait;
    std::shared_ptr<CharacterEncoding> defaultEncoding = GetDefaultEncoding();
    // Without a default encoding the values are loaded with an empty encoding id.
    PreferenceValues values = PreferenceValues::Load(
        host.GetSettings(), defaultEncoding ? defaultEncoding->GetId() : std::u16string());
    values.LoadPluginOptions(host);
    values.LoadCredentials(host.GetSavedCredentials());
    // The values and the context are declared before the dialog so that they are destroyed after
    // it: the dialog refers to the values, and the pages are built on the context.
    PreferencesContext context{values, host};
    CPreferencesDialog dialog(parent, host, values);
    AddPreferencePages(dialog, context);
    if (!pageTitle.empty())
        dialog.SelectPageByTitle(pageTitle);
    else
        dialog.SelectPage(g_rememberedPage);
    if (initCallback)
        dialog.SetInitCallback(initCallback);
    g_running = &dialog;
    int result = IDCANCEL;
    // The dialog lives on this stack frame, so the pointer must be cleared on an exception too;
    // otherwise the next request would use a destroyed dialog.
    try {
        result = dialog.DoModal();
    } catch (...) {
        g_running = nullptr;
        throw;
    }
    g_running = nullptr;
    // Remembered after Cancel as well as OK. A negative index means no current page and leaves the
    // earlier choice in place.
    if (dialog.GetCurrentPageIndex() >= 0)
        g_rememberedPage = dialog.GetCurrentPageIndex();
    return result;
}

// Compares localised titles, so the answer depends on the interface language the title was taken
// from.
bool HasPreferencesPage(const std::u16string& pageTitle) {
    for (const PageRow& row : PageRows())
        if (row.make != nullptr && FromWx(MessageText(row.titleId)) == pageTitle)
            return true;
    return false;
}

// The pointer is good only while ShowPreferencesDialog is inside DoModal, so callers should not
// keep it.
CPreferencesDialog* GetRunningPreferencesDialog() {
    return g_running;
}

void RequestOpenAdvanced(const std::u16string& pageTitle, uint64_t suggestedBlockSize) {
    if (g_running == nullptr)
        return;
    // Does not switch to the page; it only passes the request to pages of that title that
    // implement IOpenAdvancedRequest.
    for (const OptionsPageEntry& entry : g_running->GetPages())
        if (entry.title == pageTitle)
            if (auto* page = dynamic_cast<IOpenAdvancedRequest*>(entry.page))
                page->RequestOpenAdvanced(suggestedBlockSize);
}

void ResetSettingsToDefaults(IPreferencesHost& host) {
    CKonfaConfig defaults;
    // Calls the two-argument overload, which takes a default-constructed configuration as the
    // source of the defaults and returns the flags for the windows.
    SettingChangeFlags flags = ResetSettingsToDefaults(host.GetSettings(), defaults);
    ResetPluginOptions(host);
    host.ApplyPreferenceChanges(flags);
}

} // namespace ondrix::konfa
