// The program's own message box.
#pragma once

#include "ui/mainframe/ModalDialog.h"

#include <cstdint>
#include <vector>

class wxButton;
class wxStaticBitmap;
class wxStaticText;

// The program's own message box: built from a style word of button set, icon, default button and flags,
// application-modal like every dialog, its button texts from the language table, with button sets that add
// yes-to-all and no-to-all.

namespace ondrix::konfa {

// The style word. Button sets in the low four bits.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_YESALLNOALL = 0xD;
inline constexpr uint32_t MB_YESALLNOALLCANCEL = 0xE;
inline constexpr uint32_t MB_YESALLNO = 0xF;
// Icons in bits 4 to 7.
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
// The default button in bits 8 to 11.
inline constexpr uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_DEFBUTTON4 = 0x300;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_HELP = 0x4000;

class CMessageBox : public CKonfaModalDialog {
public:
    struct CButtonInfo {
        int id;       // also the result
        bool enabled; // a cleared flag creates the button disabled
        wxString label;
        wxButton* button = nullptr;
    };

    // Nothing is shown yet; the buttons of the style's set are listed.
    CMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, uint32_t style);

    // Appends an enabled button. Cancel becomes the Escape button; so does OK while there is none yet.
    void AddButton(const wxString& label, int id);

    // The id of the button that ended the box.
    int DoModal() override;

    const std::vector<CButtonInfo>& GetButtons() const { return m_buttons; }
    int GetEscapeButtonIndex() const { return m_escapeIndex; }
    int GetDefaultButtonIndex() const { return m_defaultIndex; }
    bool IsTopmost() const { return m_topmost; }
    // The close box is offered only where Escape stands for Cancel.
    bool HasCloseBox() const;
    wxStaticText* GetTextControl() const { return m_textControl; }
    wxStaticBitmap* GetIconControl() const { return m_iconControl; }

    // Makes the controls; DoModal does it before the box shows.
    void CreateControls();
    // The text with its lines broken at spaces where they would be wider than the width (in this
    // window's font); a word wider than it stays whole.
    wxString WrapToWidth(const wxString& text, int width) const;

protected:
    bool OnInitDialog() override;
    bool PreTranslateMessage(wxKeyEvent& event) override;
    void OnClose(wxCloseEvent& event) override;
    void OnCancel() override;
    virtual void OnButton(int id);

private:
    wxString m_text;
    std::vector<CButtonInfo> m_buttons;
    int m_escapeIndex = -1;
    int m_defaultIndex = 0;
    bool m_topmost = false;
    int m_iconKind = 0;
    wxStaticText* m_textControl = nullptr;
    wxStaticBitmap* m_iconControl = nullptr;
    bool m_created = false;
};

// The caption of the program's message boxes.
wxString GetMessageBoxCaption();

// Shows a message box for a prompt: while it is up, F1 anywhere opens the prompt's help topic.
int ShowMessageBox(wxWindow* parent, const wxString& text, uint32_t style, uint32_t promptId = 0);
int ShowMessageBox(wxWindow* parent, uint32_t messageId, uint32_t style);

} // namespace ondrix::konfa
