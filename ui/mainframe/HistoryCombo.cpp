// Ten-entry histories kept in consecutive string settings of the application's table, most recent first.
#include "ui/mainframe/HistoryCombo.h"
#include "ui/framework/UiText.h"

#include "foundation/TextHelpers.h"
#include "settings/ApplicationSettings.h"
#include "ui/mainframe/DialogTexts.h"

#include <wx/combobox.h>

namespace ondrix::konfa {

namespace {
// Keeps recently used texts in neighbouring slots of the application's string settings and offers
// them in combo boxes. Saving looks for the text's earlier slot, shifts the slots before it down
// by one and writes the text to the first. Each slot index is checked against the table's size
// before use, and without settings nothing is stored.
bool Writable(int index) {
    return index >= 0 && index < kStringSettingCount;
}
} // namespace

void FillHistoryCombo(wxComboBox* combo, int firstSetting) {
    // Comes before the settings check, so without settings the box ends up empty and loses its
    // typed text.
    combo->Clear();
    std::shared_ptr<CKonfaConfig> settings = GetApplicationSettings();
    if (!settings)
        return;
    wxArrayString entries;
    for (int k = 0; k < kHistoryLength; ++k) {
        if (!Writable(firstSetting + k))
            break;
        const std::u16string& entry = settings->strings[static_cast<size_t>(firstSetting + k)];
        if (!entry.empty())
            entries.Add(ToWx(entry));
    }
    combo->Append(entries);
    if (Writable(firstSetting))
        combo->SetValue(ToWx(settings->strings[static_cast<size_t>(firstSetting)]));
}

void ShiftHistory(int firstSetting, int count) {
    std::shared_ptr<CKonfaConfig> settings = GetApplicationSettings();
    if (!settings)
        return;
    // Runs from the bottom up so that each entry is copied before it is overwritten. With A B C D
    // and a count of 2 the result is A A B D, and the caller then replaces the first A.
    for (int k = count; k >= 1; --k)
        if (Writable(firstSetting + k) && Writable(firstSetting + k - 1))
            settings->strings[static_cast<size_t>(firstSetting + k)] =
                settings->strings[static_cast<size_t>(firstSetting + k - 1)];
}

void SaveHistoryText(const std::u16string& text, int firstSetting, bool exactMatch) {
    std::shared_ptr<CKonfaConfig> settings = GetApplicationSettings();
    if (!settings || !Writable(firstSetting))
        return;
    int found = -1;
    for (int k = 0; k < kHistoryLength && Writable(firstSetting + k); ++k) {
        const std::u16string& entry = settings->strings[static_cast<size_t>(firstSetting + k)];
        if (exactMatch ? entry == text : ondrix::base::EqualsNoCase(entry, text)) {
            found = k;
            break;
        }
    }
    // A text found in slot 2 shifts only slots 0 and 1, one found at the top shifts nothing, and a
    // new text shifts nine entries over the tenth.
    ShiftHistory(firstSetting, found >= 0 ? found : kHistoryLength - 1);
    std::u16string& top = settings->strings[static_cast<size_t>(firstSetting)];
    if (top != text)
        top = text;
}

void SaveHistoryCombo(wxComboBox* combo, int firstSetting, bool exactMatch) {
    SaveHistoryText(FromWx(combo->GetValue()), firstSetting, exactMatch);
    FillHistoryCombo(combo, firstSetting);
}

} // namespace ondrix::konfa
