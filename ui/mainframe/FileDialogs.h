// The file dialogs through which a text comparison opens a side from a file or saves it to one.
#pragma once

#include "engine/text/ChangeRegions.h"
#include "ui/mainframe/Encodings.h"
#include "ui/mainframe/ModalDialog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class wxChoice;
class wxFileCtrl;
class wxFileCtrlEvent;
class wxFlexGridSizer;
class wxRadioButton;
class wxStaticText;

// The file dialogs through which a text comparison opens a side from a file or saves it to one, with the
// encoding (and on saving the line endings) chosen in the same dialog, and the entry points the text
// comparison view calls. The dialogs are our own around the desktop's file chooser widget, so that the
// encoding list can be switched and the name follow the file type while the dialog is open.

namespace ondrix::konfa {

class CKonfaConfig;

// The dialog behaviours callers ask for.
enum : uint32_t {
    OFN_OVERWRITEPROMPT = 0x2,
    OFN_HIDEREADONLY = 0x4,
    OFN_ALLOWMULTISELECT = 0x200,
    OFN_PATHMUSTEXIST = 0x800,
    OFN_FILEMUSTEXIST = 0x1000,
};

// The result of a dialog whose location button was pressed: the caller asks for a typed location.
inline constexpr int kLocationRequested = 4;

class CEncodingFileDialog : public CLayoutManagerT<CKonfaModalDialog> {
public:
    enum : int {
        kOpenTemplateId = 75,
        kSaveTemplateId = 94,
        kHelpTopic = 0x20030,
        IDC_FILES = 1152,
        IDC_ENCODING_LABEL = 2100,
        IDC_ENCODING = 2101,
        IDC_BY_LANGUAGE = 2298,
        IDC_BY_CODE_PAGE = 2296,
        IDC_LOCATION = 2282,
        IDC_LINE_ENDING_LABEL = 2076,
        IDC_LINE_ENDING = 2281,
    };

    // open: an open dialog, else a save dialog. filter: "description|patterns|...", as the language
    // table holds it.
    CEncodingFileDialog(bool open, const std::u16string& fileName, uint32_t flags,
                        const std::u16string& filter, wxWindow* parent);

    // Builds the controls once the caller has set the initial folder; before the dialog runs.
    void Build();

    // IDOK, or IDCANCEL also after the location button (which sets locationRequested).
    int DoModal() override;

    void SetInitialFolder(const std::u16string& folder) { m_initialFolder = folder; }
    void SetDialogTitle(const wxString& title) { SetTitle(title); }

    // The chosen files after IDOK (one unless several were allowed and chosen).
    std::vector<std::u16string> GetChosenPaths() const { return m_paths; }

    bool locationRequested = false;
    // Set before the dialog runs; null offers no encoding choice.
    std::shared_ptr<CharacterEncoding> chosenEncoding;

    bool IsCodePageList() const { return m_codePageList; }
    wxFileCtrl* GetFileControl() const { return m_files; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    virtual void OnSelChangeEncoding();
    virtual void OnEncodingListChoice();
    virtual void OnOpenLocation();
    // The extension follow-up of a save dialog when the user picks another file type.
    virtual void OnTypeChange();
    // The row (label, control) the derived dialog adds under the encoding row.
    virtual void AddRows(wxFlexGridSizer*) {}

    const bool m_open;
    const uint32_t m_flags;
    const std::u16string m_filter;
    const std::u16string m_fileName;
    bool m_showLocationButton = true;

private:
    bool AcceptOpen();
    bool AcceptSave();

    wxFileCtrl* m_files = nullptr;
    wxStaticText* m_encodingLabel = nullptr;
    wxChoice* m_encoding = nullptr;
    wxRadioButton* m_byLanguage = nullptr;
    wxRadioButton* m_byCodePage = nullptr;
    std::shared_ptr<CEncodings> m_encodings;
    bool m_codePageList = false;
    std::u16string m_initialFolder;
    std::vector<std::u16string> m_paths;
};

// The save dialog with the line-ending choice; also used without its location button.
class CFileDialogCRLF : public CEncodingFileDialog {
public:
    CFileDialogCRLF(const std::u16string& fileName, uint32_t flags, const std::u16string& filter,
                    wxWindow* parent, bool showLocationButton = true);

    LineEndingStyle lineEndingStyle = LineEndingCrLf;

    // The four choices in the order keep, CR LF, LF, CR, with the style's selected.
    static void FillLineEndingCombo(wxChoice* combo, LineEndingStyle style);
    static LineEndingStyle ReadLineEndingCombo(wxChoice* combo);

protected:
    bool OnInitDialog() override;
    void AddRows(wxFlexGridSizer* grid) override;
    bool TransferDataFromWindow() override;

private:
    wxChoice* m_lineEnding = nullptr;
};

// A dialog title: a text, or the message with an id when the text is empty.
struct DialogTitle {
    DialogTitle(std::u16string title) : text(std::move(title)) {}
    DialogTitle(const char16_t* title) : text(title) {}
    DialogTitle(uint32_t id) : messageId(id) {}
    std::u16string text;
    uint32_t messageId = 0;
};

// Opens one side (or, with several files chosen, the following sides too). lastFolderSetting is the string
// setting remembering the folder, 0 for none. Returns IDOK, IDCANCEL or kLocationRequested.
int ShowOpenFileDialog(wxWindow* parent, const DialogTitle& title, std::vector<std::u16string>& locations,
                       std::vector<std::shared_ptr<CharacterEncoding>>& encodings, int side, int sides,
                       int lastFolderSetting, CKonfaConfig& config);
int ShowSaveFileDialog(wxWindow* parent, const DialogTitle& title, const std::u16string& currentLocation,
                       std::u16string& outLocation, LineEndingStyle& lineEndingStyle,
                       std::shared_ptr<CharacterEncoding>& encoding, int lastFolderSetting,
                       CKonfaConfig& config);
int ShowOpenFileUrlDialog(wxWindow* parent, std::vector<std::u16string>& locations,
                          std::vector<std::shared_ptr<CharacterEncoding>>& encodings, int side,
                          const CKonfaConfig& config);
int ShowSaveFileUrlDialog(wxWindow* parent, const std::u16string& currentLocation,
                          std::u16string& outLocation, LineEndingStyle& lineEndingStyle,
                          std::shared_ptr<CharacterEncoding>& encoding, const CKonfaConfig& config);

} // namespace ondrix::konfa
