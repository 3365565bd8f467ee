// Asks for a program and its arguments to open the compared items with.
#pragma once

#include "ui/mainframe/ComboBoxDropTarget.h"
#include "ui/mainframe/ModalDialog.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

class wxCheckBox;
class wxRadioButton;
class wxTextCtrl;

// Asks for a program and its arguments to open the compared items with. The arguments are one line the user
// edits, in the quoting of foundation/ProgramArguments.h; the program runs from an argument vector, never
// through a shell.

namespace ondrix::konfa {

class CRunProgramDialog : public CKonfaModalDialog {
public:
    explicit CRunProgramDialog(wxWindow* parent);

    std::u16string programPath;
    std::u16string arguments;
    // Argument lines the caller offers (quoted paths), chosen by the two radio buttons.
    std::u16string firstPreset;
    std::u16string secondPreset;
    int presetChoice = 0;
    bool quoteArguments = false;
    bool firstPresetDisabled = false;

    // The chooser the browse button opens: every file, no default extension (programs here have none).
    std::unique_ptr<CKonfaFileDialog> CreateBrowseDialog() const;
    virtual void OnBrowse();
    virtual void OnFirstPreset();
    virtual void OnSecondPreset();

    CComboBoxDropTarget* GetProgramCombo() const { return m_program; }

protected:
    bool OnInitDialog() override;
    bool TransferDataFromWindow() override;

private:
    void ShowPreset(const std::u16string& preset);

    CComboBoxDropTarget* m_program;
    wxTextCtrl* m_arguments;
    wxRadioButton* m_first;
    wxRadioButton* m_second;
    wxCheckBox* m_quote;
};

// The argument vector of a program and an argument line: the program, then the line split by the exact
// inverse of the quoting.
std::vector<std::u16string> MakeProgramArgumentVector(const std::u16string& program,
                                                      const std::u16string& argumentLine);

// Starts the program (looked up on PATH when the name has no '/') with the arguments of the line, without a
// shell; the child is reaped when it ends. Returns its process id; throws std::system_error when it cannot
// start.
pid_t RunProgramWithArguments(const std::u16string& program, const std::u16string& argumentLine);

} // namespace ondrix::konfa
