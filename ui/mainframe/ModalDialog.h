// The bases of every modal dialog.
#pragma once

#include "ui/mainframe/DialogTexts.h"

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/filedlg.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class wxButton;
class wxSizer;

// The bases of every modal dialog: modal to the whole application (every other main frame is disabled while
// one runs, since the program can have several), the focus given back afterwards, help by topic id, and the
// resizable variant whose sizer keeps it between its designed size and the work area.

namespace ondrix::konfa {

// Runs a modal loop with every other top-level window disabled, except the owner, which the loop itself
// takes care of. The windows are enabled again however the loop ends, an exception included; a window
// destroyed meanwhile is left alone. The focus goes back to the window that had it, if it still exists.
int RunApplicationModal(wxWindow* dialog, wxWindow* owner, const std::function<int()>& modalLoop);

class CKonfaModalDialog : public wxDialog {
public:
    // The caption is the template's text; the help topic 0x20000 + the template id.
    CKonfaModalDialog(wxWindow* parent, int templateId, long style = wxDEFAULT_DIALOG_STYLE);
    ~CKonfaModalDialog() override;

    // Runs the dialog application-modally and returns the id of the button (or EndModal value) that ended it.
    virtual int DoModal();

    int GetTemplateId() const { return m_templateId; }
    uint32_t GetHelpTopicId() const { return m_helpTopicId; }
    void SetHelpTopicId(uint32_t topicId) { m_helpTopicId = topicId; }

    // F1: the topic of the message box showing, else the dialog's own. A message box's Help button calls it
    // on its parent.
    virtual void OnHelpInfo();

protected:
    // Called as the dialog is about to show, after the caller configured it: load the controls here.
    virtual bool OnInitDialog();
    // The IDOK button: validates and saves the controls, then ends with IDOK.
    virtual void OnOK();
    // The IDCANCEL button, Escape where the dialog has it, and the close request.
    virtual void OnCancel();
    // The Help button: the dialog's own topic.
    virtual void OnHelpButton();
    virtual void OnSize(wxSizeEvent& event);
    // Every key pressed in the dialog comes here first; true when it was handled. F1 asks for help.
    virtual bool PreTranslateMessage(wxKeyEvent& event);
    virtual void OnClose(wxCloseEvent& event);

    // Layout helpers shared by the dialogs: margins and gaps at the text scale, a button with its id and
    // text, and a button row (Help at the left, the others at the right in the order given).
    static int Margin();
    static int Gap();
    wxButton* MakeButton(int id, const wxString& label);
    wxSizer* MakeButtonRow(const std::vector<wxButton*>& buttons, wxButton* help = nullptr);
    // The standard row of OK, Cancel and Help (any of them may be left out); OK becomes the default.
    wxSizer* MakeStandardButtons(bool ok = true, bool cancel = true, bool help = true);
    // Sets the top sizer with the margins around it and fits the dialog to it.
    void SetDialogSizer(wxSizer* content);

private:
    int m_templateId;
    uint32_t m_helpTopicId;
};

// A modal dialog that shows the program's icon in its caption and the task switcher.
class CKonfaModalDialogWithIcon : public CKonfaModalDialog {
public:
    CKonfaModalDialogWithIcon(wxWindow* parent, int templateId, long style = wxDEFAULT_DIALOG_STYLE);

protected:
    bool OnInitDialog() override;
};

// The work area of the primary display.
wxSize GetPrimaryWorkAreaSize();

// A resizable dialog. Its controls are anchored by their sizer flags (a stretching list: proportion and
// wxEXPAND; buttons at the bottom right: a right-aligned row under a stretching row). It can never be made
// smaller than MinTrackSize, which is its designed size until a dialog sets it, nor larger than the work area
// of the primary display as it was at construction.
template <class Base = CKonfaModalDialogWithIcon> class CLayoutManagerT : public Base {
public:
    CLayoutManagerT(wxWindow* parent, int templateId)
        : Base(parent, templateId, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_maxTrackSize(GetPrimaryWorkAreaSize()) {}

    // The least window size; (0, 0) until set, which stands for the size the dialog opened with.
    wxSize MinTrackSize{0, 0};
    const wxSize& GetMaxTrackSize() const { return m_maxTrackSize; }
    bool IsLayoutInitialised() const { return m_initialised; }
    const wxSize& GetInitialSize() const { return m_initialSize; }

    void SetMinTrackSize(const wxSize& size) {
        MinTrackSize = size;
        ApplyTrackSizes();
    }

protected:
    bool OnInitDialog() override {
        m_initialised = true;
        m_initialSize = this->GetSize();
        ApplyTrackSizes();
        return Base::OnInitDialog();
    }

    void ApplyTrackSizes() {
        if (!m_initialised)
            return;
        wxSize least = MinTrackSize == wxSize(0, 0) ? m_initialSize : MinTrackSize;
        this->SetSizeHints(least, m_maxTrackSize);
    }

private:
    wxSize m_maxTrackSize;
    wxSize m_initialSize{0, 0};
    bool m_initialised = false;
};

// The new file name when a save dialog's file type changes to the filter at the index (0-based) of a filter
// in wx's "description|patterns|..." form: the name's title with the extension of the filter's first
// pattern. Nothing when the filter does not exist or its first pattern names no literal extension ("*",
// "*.*", "*.c?p", an empty pattern), so choosing "All files" never strips the name's extension.
std::optional<wxString> FollowFileTypeExtension(const wxString& filter, int index, const wxString& name);

// The program's open and save dialog over the toolkit's file chooser, run application-modally. The toolkit's
// chooser cannot rename while it is open, so a save dialog that follows the file type with the name's
// extension is a dialog of our own that uses FollowFileTypeExtension.
class CKonfaFileDialog : public wxFileDialog {
public:
    CKonfaFileDialog(bool open, const wxString& defaultExtension, const wxString& fileName, long style,
                     const wxString& filter, wxWindow* parent);

    // IDOK or IDCANCEL.
    virtual int DoModal();
    const wxString& GetDefaultExtension() const { return m_defaultExtension; }
    bool IsOpenDialog() const { return m_open; }

private:
    bool m_open;
    wxString m_defaultExtension;
};

} // namespace ondrix::konfa
