// The program's own files opened and saved by name: saved comparisons, a frame's window set, options
// files and comparison lists, and the file dialogs of their commands.

#include "app/KonfaApp.h"
#include "app/KonfaFiles.h"
#include "ui/framework/UiText.h"

#include "documents/FileComparisonDocBase.h"
#include "documents/SavedComparisonFile.h"
#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "settings/OptionsFile.h"
#include "ui/framework/ComparisonView.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/MessageBox.h"

#include <wx/filedlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <functional>

namespace ondrix::konfa {

namespace {

// Opens and saves the program's own files and shows the file dialogs for them. OpenKonfaFile
// chooses first by the path's ending and then, for byte-stream files, by the header flags, which
// lead to the options loader, the window set loader or the reader of a single saved comparison.
// SaveComparisonWindows and LoadComparisonWindows are a pair: version, settings, version, document
// count, then a type name and a state for each document, so a change to one needs the same change
// in the other. The loaders throw Win32Exception, and the methods that call them turn it into a
// message box.
constexpr int kRecordVersion = 1;
constexpr uint32_t kInvalidData = 0x8007000D;

} // namespace

// On false, message holds a text for the user, built from the path without its password. The
// dropped flag only matters for options files, where it makes the loader ask first.
bool CKonfaApp::OpenKonfaFile(const std::u16string& path, std::u16string& message, bool dropped) {
    std::u16string shown = base::StripUrlPassword(path);
    switch (KindOfKonfaFile(path)) {
    case KonfaFileKind::None:
        message = u"Only saved comparisons, options files and comparison lists open this way: " + shown;
        return false;
    case KonfaFileKind::ComparisonList:
        // A list counts as opened even if none of its entries could be shown; entries that fail
        // are passed over one by one.
        OpenComparisonListFile(path);
        return true;
    case KonfaFileKind::ByteStream:
        break;
    }
    CMainFrame* frame = GetMainFrame();
    if (frame == nullptr || !m_templates) {
        message = u"No main window.";
        return false;
    }
    wxBusyCursor wait;
    uint32_t flags = 0;
    try {
        base::ByteStream archive(path, false, 0);
        flags = archive.GetFlags();
        // The options flag is tested first, so flags of 9 (1 + 8) still mean an options file. The
        // archive was opened only for its flags and is closed because the loader opens the path
        // again.
        if ((flags & kOptionsHeaderFlag) != 0) {
            archive.Close();
            LoadOptionsFileOrThrow(path, dropped);
            return true;
        }
        // A window set is taken only without the comparison flag: 8 goes to LoadComparisonWindows,
        // while 10 (2 + 8) falls through to the saved comparison below. The archive stays open
        // here, since the loader reads on from it.
        if ((flags & kComparisonHeaderFlag) == 0 && (flags & kWindowSetHeaderFlag) != 0) {
            LoadComparisonWindows(archive, *frame);
            return true;
        }
    } catch (const base::Win32Exception& failure) {
        ShowMessageBox(failure.GetShortMessage(stringid::kErrorShortNotice),
                       kButtonsOk | static_cast<int>(MB_ICONERROR), 0);
        message = u"The file could not be opened: " + shown;
        return false;
    }
    // Reached once the archive has gone out of scope; OpenSavedComparison gets the path and not
    // the stream.
    if ((flags & kComparisonHeaderFlag) == 0) {
        message = u"The file holds no comparison or settings: " + shown;
        return false;
    }
    // The reader takes the comparison's own settings only, never those that name or run programs.
    if (OpenSavedComparison(path, *m_templates, *frame, this, this) == nullptr) {
        message = u"The saved comparison could not be opened: " + shown;
        return false;
    }
    return true;
}

// Lets Win32Exception pass to the caller: OpenKonfaFile adds its own message to the error, while
// LoadOptionsFile only shows it.
void CKonfaApp::LoadOptionsFileOrThrow(const std::u16string& path, bool askFirst) {
    // A file dropped by mistake would replace every setting: the same question as for a saved comparison
    // whose settings differ.
    std::function<bool()> takeOver;
    // Without askFirst the function stays empty, and the loader gets no question to put to the
    // user.
    if (askFirst)
        takeOver = [this] {
            return Ask(base::LoadResourceString(stringid::kReplaceSettingsQuestion), MessageButtons::YesNo,
                       MessageIcon::Question, stringid::kReplaceSettingsQuestion) == MessageAnswer::Yes;
        };
    // Read completely before anything changes; settings that run or name programs keep the user's values.
    OptionsFileLoadResult result = ondrix::konfa::LoadOptionsFile(path, *m_config, false, takeOver);
    // Any change refreshes everything, whichever settings the file touched.
    if (result.changes != 0)
        ApplyOptionChanges(kEverythingChanged, 0);
    if (!result.withheldSettings.empty()) {
        std::u16string names;
        // The separator goes before every name but the first, so two names A and B give "A, B".
        for (const auto& name : result.withheldSettings)
            names += (names.empty() ? u"" : u", ") + name;
        SetMainStatusText(u"Settings that run programs were kept as they were: " + names);
    }
}

bool CKonfaApp::LoadOptionsFile(const std::u16string& path) {
    try {
        wxBusyCursor wait;
        LoadOptionsFileOrThrow(path);
        return true;
    } catch (const base::Win32Exception& failure) {
        ShowMessageBox(failure.GetShortMessage(stringid::kErrorShortNotice),
                       kButtonsOk | static_cast<int>(MB_ICONERROR), 0);
        return false;
    }
}

// True means that a file was chosen, not that it loaded; LoadOptionsFile has by then reported a
// failure itself.
bool CKonfaApp::PromptLoadOptionsFile() {
    wxFileDialog dialog(
        GetMainFrame(), ToWx(Text(stringid::kLoadOptions, u"Load Options")), wxEmptyString, wxEmptyString,
        ToWx(Text(stringid::kOptionsFilesFilter, u"Options files (*.kop7)|*.kop7;*.KOP7;*.KonfaOptions7")),
        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    LoadOptionsFile(FromWx(dialog.GetPath()));
    return true;
}

bool CKonfaApp::SaveOptionsFile(const std::u16string& path) {
    try {
        wxBusyCursor wait;
        ondrix::konfa::SaveOptionsFile(path, *m_config);
        return true;
    } catch (const base::Win32Exception& failure) {
        ShowMessageBox(failure.GetShortMessage(stringid::kErrorShortNotice),
                       kButtonsOk | static_cast<int>(MB_ICONERROR), 0);
        return false;
    }
}

void CKonfaApp::PromptSaveOptionsFile() {
    wxFileDialog dialog(
        GetMainFrame(), ToWx(Text(stringid::kSaveOptions, u"Save Options")), wxEmptyString,
        ToWx(Text(stringid::kOptionsFileName, u"Options.kop7")),
        ToWx(Text(stringid::kOptionsFilesFilter, u"Options files (*.kop7)|*.kop7;*.KOP7;*.KonfaOptions7")),
        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_OK)
        SaveOptionsFile(FromWx(dialog.GetPath()));
}

// Writes the settings in use and then every document of the frame that can store its state. False
// means that the error has already been shown.
bool CKonfaApp::SaveComparisonWindows(CMainFrame& frame, const std::u16string& path) {
    try {
        // The archive is written beside the target and put in its place only once it is complete.
        base::ByteStream archive(path, true, kWindowSetHeaderFlag);
        archive.SerializeVersion(kRecordVersion);
        m_config->Serialize(archive);
        archive.SerializeVersion(kRecordVersion);
        // The settings are stored once for the whole file; the documents leave their own copy out.
        archive.AddFlags(kStateWithoutSettingsFlag);
        // The documents are collected before any is written, because their number goes ahead of
        // them and must match the records that follow. Windows whose document cannot store its
        // state are left out of both.
        std::vector<CDocumentBase*> documents;
        std::vector<CComparisonWindow*> windows = frame.GetWindowList();
        // From the window made current longest ago to the current one, which is then opened last.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            auto* document = dynamic_cast<CDocumentBase*>((*it)->GetDocument());
            if (document != nullptr && document->CanSerializeState())
                documents.push_back(document);
        }
        archive.WriteInt64(documents.size());
        for (CDocumentBase* document : documents) {
            // The type name goes before the state because the reader needs it to find the template
            // that creates the document.
            archive.WriteString(document->GetTypeName());
            document->SerializeState(archive);
        }
        // Closed inside the try, so that an error while finishing the file is reported and true is
        // returned only after it.
        archive.Close();
        return true;
    } catch (const base::Win32Exception& failure) {
        ShowMessageBox(failure.GetShortMessage(stringid::kErrorShortNotice),
                       kButtonsOk | static_cast<int>(MB_ICONERROR), 0);
        return false;
    }
}

void CKonfaApp::PromptSaveComparisonWindows(CMainFrame& frame) {
    wxFileDialog dialog(
        &frame, ToWx(Text(stringid::kSaveComparison, u"Save Comparison")), wxEmptyString,
        ToWx(Text(stringid::kSavedComparisonFileName, u"Comparison.cmp7")),
        ToWx(Text(stringid::kSavedComparisonsFilter, u"Saved comparisons (*.cmp7)|*.cmp7;*.CMP7")),
        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxBusyCursor wait;
    SaveComparisonWindows(frame, FromWx(dialog.GetPath()));
}

// Only asks for the name and writes nothing; an empty result means that the user cancelled.
std::u16string CKonfaApp::ShowSaveComparisonDialog(CView* view, const std::u16string& title,
                                                   const std::u16string& defaultName) {
    wxWindow* parent = dynamic_cast<wxWindow*>(view);
    wxFileDialog dialog(
        parent != nullptr ? parent : GetMainFrame(), ToWx(title), wxEmptyString, ToWx(defaultName),
        ToWx(Text(stringid::kSavedComparisonsFilter, u"Saved comparisons (*.cmp7)|*.cmp7;*.CMP7")),
        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return {};
    return FromWx(dialog.GetPath());
}

// Reads in exactly the order in which SaveComparisonWindows writes. The settings are dealt with
// before the first window is made, and a No to the question still opens the windows, with the
// settings in use.
void CKonfaApp::LoadComparisonWindows(base::ByteStream& archive, CMainFrame& frame) {
    archive.SerializeVersion(kRecordVersion);
    CKonfaConfig loaded;
    loaded.Serialize(archive);
    // A saved comparison passes between people: what runs or names programs stays the user's own.
    KeepOwnProgramSettings(loaded, *m_config);
    // Compared only after the user's own values are back in place, so a file that differs in
    // nothing else raises no question.
    if (!SettingsTablesEqual(loaded, *m_config) &&
        Ask(base::LoadResourceString(stringid::kReplaceSettingsQuestion), MessageButtons::YesNo,
            MessageIcon::Question, stringid::kReplaceSettingsQuestion) == MessageAnswer::Yes) {
        *m_config = loaded;
        ApplyOptionChanges(kEverythingChanged, 0);
    }
    CMainFrame* target = &frame;
    // The set gets a frame of its own unless the given one is empty, so it does not mix with
    // comparisons already open.
    if (!frame.GetWindowList().empty()) {
        target = NewMainFrame();
        if (target == nullptr)
            return;
    } else {
        MakeMainFrameCurrent(target);
    }
    archive.SerializeVersion(kRecordVersion);
    // The flag has to be set for reading as well, so that each document expects its state without
    // settings, as it was saved.
    archive.AddFlags(kStateWithoutSettingsFlag);
    uint64_t count = 0;
    archive.ReadCount(count, 16);
    for (uint64_t i = 0; i < count; ++i) {
        std::u16string typeName;
        archive.ReadString(typeName);
        CKonfaDocTemplate* docTemplate = FindDocTemplateByTypeName(typeName);
        // A document's state has no stored length: an unknown kind ends the set here.
        if (docTemplate == nullptr)
            throw base::FileException(kInvalidData, archive.GetName(),
                                      u"this version cannot show comparisons of the kind " + typeName);
        wxBusyCursor wait;
        // The document is created empty in the target frame and then fills itself from the
        // archive. Its state must be read to the end, since the next type name follows directly.
        auto* document = dynamic_cast<CDocumentBase*>(docTemplate->CreateComparison(*target));
        if (document == nullptr)
            throw base::FileException(kInvalidData, archive.GetName(),
                                      u"the comparison window could not be made");
        // The same call stores the state in SaveComparisonWindows; the direction comes from how
        // the archive was opened.
        document->SerializeState(archive);
    }
}

void CKonfaApp::OpenComparisonListFile(const std::u16string& path) {
    CMainFrame* frame = GetMainFrame();
    if (frame == nullptr)
        return;
    // An unreadable list gives no entries, so the loop does not run and no message appears here.
    for (const ComparisonListEntry& entry : ReadComparisonList(path)) {
        // One location is enough to go on; the missing side is then passed along as an empty
        // string.
        if (entry.leftLocation.empty() && entry.rightLocation.empty())
            continue;
        // The third place stays empty because a list names two-way comparisons only.
        std::array<std::u16string, 3> urls{entry.leftLocation, entry.rightLocation, u""};
        // A list names file comparisons of every kind; an entry whose locations are folders is passed over
        // as one that fails.
        int kind = DetermineComparisonType(urls, true);
        if (kind == kComparisonFolder)
            continue;
        CKonfaDocTemplate* docTemplate = FindDocTemplateForKind(kind);
        if (docTemplate == nullptr)
            continue;
        CDocument* created = nullptr;
        try {
            // An entry that cannot be loaded is skipped without a message, so one missing file
            // does not keep the rest of the list from opening.
            created = CFileComparisonDocBase::LoadUrlsIntoComparison(*docTemplate, *GetMainFrame(), urls, {});
        } catch (const base::Win32Exception&) {
            continue;
        }
        auto* document = dynamic_cast<CFileComparisonDocBase*>(created);
        // Titles are set only if the entry names at least one; otherwise the panels keep what
        // loading gave them. The cast gives null when nothing was created, which the same test
        // covers.
        if (document != nullptr && (!entry.leftTitle.empty() || !entry.rightTitle.empty()))
            document->SetPanelTitles(entry.leftTitle, entry.rightTitle, u"");
    }
}

} // namespace ondrix::konfa
