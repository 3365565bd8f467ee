// The dialogs a text comparison view asks for.
#pragma once

#include "app/TextViewPrinting.h"
#include "ui/mainframe/FindDialogs.h"
#include "ui/textview/FileComparisonView.h"

#include <wx/clntdata.h>

// The dialogs a text comparison view asks for: the save dialogs of a side, find and replace, the bookmark
// comment, the line to go to and printing. While the find and replace dialogs are open they search and
// replace in the view's active panel themselves, so the view is left nothing to do when they close.

namespace ondrix::konfa {

class CKonfaConfig;

class CTextViewDialogs : public ITextViewDialogs, public CReplaceTextSink, public wxClientData {
public:
    CTextViewDialogs(CFileComparisonView& view, CKonfaConfig& config);

    int ShowSaveFileDialog(const std::u16string& title, std::u16string& path, int& lineEnding,
                           std::shared_ptr<CharacterEncoding>& encoding, int folderSetting) override;
    int ShowSaveFileUrlDialog(const std::u16string& title, std::u16string& path, int& lineEnding,
                              std::shared_ptr<CharacterEncoding>& encoding, int folderSetting) override;
    // Runs the dialog over the active panel; always false, as the dialog has done the searching.
    bool ShowFindDialog(bool replace, FindRequest& request) override;
    bool ShowBookmarkCommentDialog(std::u16string& comment) override;
    bool ShowGoToLineDialog(int64_t& line) override;
    bool ShowEncodingDialog(std::shared_ptr<CharacterEncoding>& encoding, bool& allSides) override;
    bool Print(PrintKind kind) override;
    TextViewPrinting& GetPrinting() { return m_printing; }

    bool FindNext(CFindTextDialog& dialog) override;
    bool FindPrevious(CFindTextDialog& dialog) override;
    bool Replace(CReplaceTextDialog& dialog) override;
    bool ReplaceAll(CReplaceTextDialog& dialog) override;

private:
    CFileComparisonView& m_view;
    CKonfaConfig& m_config;
    TextViewPrinting m_printing;
};

// Gives the view its dialogs, which live as long as the view.
void InstallTextViewDialogs(CFileComparisonView& view, CKonfaConfig& config);

} // namespace ondrix::konfa
