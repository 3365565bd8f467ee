// The report options dialog: a page per report type, the output file, and the report written under progress.
#include "ui/reports/ReportOptionsDialog.h"

#include "engine/text/ChangeRegions.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/TextHelpers.h"
#include "foundation/Url.h"
#include "reports/DiffReport.h"
#include "reports/SlideShowReport.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/FileDialogs.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Help topics of the pages and of the dialog.
constexpr uint32_t kDiffPageHelp = 0x20054;
constexpr uint32_t kHtmlPageHelp = 0x20057;
constexpr uint32_t kSlideShowPageHelp = 0x20058;
constexpr uint32_t kXmlPageHelp = 0x20059;
constexpr uint32_t kReportDialogHelp = 0x2004D;
// The category of file comparison pages.
constexpr int kFileComparisons = 2;
// The text of a page without options of its own.
constexpr int kPageNote = 1;
// Label numbers belong to a page, so the same number can mean different texts: on the diff page 1
// is the heading and 2 the note, while the slide show page has its note at 1 and its heading at 2.
constexpr int kDiffFormatHeading = 1;
constexpr int kDiffNote = 2;
// The context lines a diff takes.
constexpr int kLeastContextLines = 1;
// The spin's range and the check in SaveControls both take these bounds, so a stepped number and a
// typed one meet the same limits.
constexpr int kMostContextLines = 255;
// The slide show's bounds, its group heading and the units after its numbers.
constexpr int kLeastSlideSide = 256;
constexpr int kMostSlideSide = 10000;
constexpr int kLeastTextScale = 10;
constexpr int kMostTextScale = 300;
constexpr int kSlidesHeading = 2;
constexpr int kPixelsUnit = 2103;
constexpr int kPercentUnit = 2105;

// A spin button beside a number edit: a step writes the spin's value into the edit, and a number typed
// into the edit within the range moves the spin with it.
wxSpinButton* AddSpinFor(wxWindow* page, wxSizer* row, wxTextCtrl* edit, int spinId, int least, int most) {
    auto* spin =
        new wxSpinButton(page, spinId, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
    // The range has to be set before a number is shown: ShowNumber reads it back from the spin to
    // clamp the value it puts there.
    spin->SetRange(least, most);
    // The spin belongs to its edit: Tab goes on to the next field, and Up and Down in the edit step it, so
    // that a number typed and Return write the report as in any other field.
    spin->DisableFocusFromKeyboard();
    row->Add(spin, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, ScaleSize(2));
    // Up and Down without modifiers are taken here and not skipped, so the edit does not also act
    // on them; other keys are skipped and reach the edit as usual.
    edit->Bind(wxEVT_KEY_DOWN, [spin, edit, least, most](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        if ((key != WXK_UP && key != WXK_DOWN) || event.HasAnyModifiers()) {
            event.Skip();
            return;
        }
        // The step starts from the spin's value, not from the edit's text, so it works even when
        // the text is no number. At the end of the range the value stays: Up at 255 context lines
        // gives 255 again.
        const int value = std::clamp(spin->GetValue() + (key == WXK_UP ? 1 : -1), least, most);
        spin->SetValue(value);
        edit->SetValue(wxString::Format("%d", value));
        edit->SelectAll();
    });
    // Focus goes back to the edit with the number selected, so that the next digit typed replaces
    // it.
    spin->Bind(wxEVT_SPIN, [spin, edit](wxSpinEvent&) {
        edit->SetValue(wxString::Format("%d", spin->GetValue()));
        edit->SetFocus();
        edit->SelectAll();
    });
    // The event is skipped first, so that other handlers of the text change still run.
    edit->Bind(wxEVT_TEXT, [spin, edit, least, most](wxCommandEvent& event) {
        event.Skip();
        long value = 0;
        // Text that is no number or lies out of range leaves the spin at its last good value. With
        // 1 to 255, typing 300 moves the spin to 3 and then 30, and the last digit leaves it at
        // 30, so Up then shows 31. With 256 to 10000, typing 1920 moves it at the fourth digit.
        if (edit->GetValue().Strip(wxString::both).ToLong(&value) && value >= least && value <= most)
            spin->SetValue(static_cast<int>(value));
    });
    return spin;
}

// Shows the number in the edit and, within its range, on the spin beside it.
void ShowNumber(wxWindow* page, int editId, int spinId, long value) {
    // ChangeValue sends no text event, unlike SetValue, so the handler that moves the spin does
    // not run and the spin is set separately below.
    if (auto* edit = dynamic_cast<wxTextCtrl*>(page->FindWindow(editId)))
        edit->ChangeValue(wxString::Format("%ld", value));
    // A number outside the range is shown as it is in the edit, but the spin takes the nearest
    // bound: 0 with a range of 1 to 255 shows 0 in the edit and puts the spin at 1.
    if (auto* spin = dynamic_cast<wxSpinButton*>(page->FindWindow(spinId)))
        spin->SetValue(static_cast<int>(std::clamp<long>(value, spin->GetMin(), spin->GetMax())));
}

wxBoxSizer* PageSizer(wxWindow* page) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(sizer);
    return sizer;
}

wxStaticText* AddNote(wxWindow* page, wxSizer* sizer, const wxString& text) {
    auto* note = new wxStaticText(page, wxID_ANY, text);
    // The text is wrapped at a fixed width so that a long note grows downwards and does not widen
    // the page.
    note->Wrap(ScaleSize(420));
    sizer->Add(note, 0, wxEXPAND | wxBOTTOM, ScaleSize(8));
    return note;
}

} // namespace

// The page refers to the generator without owning it. The dialog's generator list keeps it alive,
// which is why AddGenerators stores a generator before asking it for its page.
CReportOptionsPage::CReportOptionsPage(CReportGenerator& generator, int templateId, uint32_t helpId,
                                       int category)
    : COptionsPage(templateId), m_generator(generator), m_helpId(helpId), m_category(category) {}

void CReportOptionsPage::CreateControls() {
    AddNote(this, PageSizer(this), Label(kPageNote));
}

// The generator's present path, encoding and line endings are offered as the starting choice. They
// are written back after IDOK and not before, so cancelling leaves the generator as it was and
// returns false.
bool CReportOptionsPage::ChooseOutputFile(wxWindow* parent) {
    std::shared_ptr<ReportOutputWriter> writer = m_generator.GetWriter();
    std::shared_ptr<CharacterEncoding> encoding = m_generator.GetOutputEncoding();
    int style = m_generator.GetLineEndingStyle();
    std::u16string path;
    auto* dialog = dynamic_cast<CReportOptionsDialog*>(GetOptionsDialog());
    // A page inside a report dialog uses that dialog's save function, another page
    // ShowReportSaveDialog. The conditional makes a temporary, which the const reference keeps
    // alive until the method ends.
    const ReportSaveDialog& show =
        dialog != nullptr ? dialog->GetSaveDialog() : ReportSaveDialog(ShowReportSaveDialog);
    if (show(parent, base::LoadResourceString(stringid::kSaveReport),
             writer ? writer->GetPath() : std::u16string(),
             base::LoadResourceString(m_generator.GetFileFilterId()), path, style, encoding) != IDOK)
        return false;
    // The writer's charset is changed together with the generator's encoding below, so that the
    // two agree. When no encoding comes back, both keep what they had.
    if (writer) {
        writer->SetPath(path);
        if (encoding)
            writer->SetCharset(encoding->GetCharsetName());
    }
    if (encoding)
        m_generator.SetOutputEncoding(encoding);
    m_generator.SetLineEndingStyle(style);
    return true;
}

// The path, line ending style and encoding are outputs that change on IDOK alone; the last two
// also carry the starting choice in.
int ShowReportSaveDialog(wxWindow* parent, const std::u16string& title, const std::u16string& initialPath,
                         const std::u16string& filter, std::u16string& path, int& lineEndingStyle,
                         std::shared_ptr<CharacterEncoding>& encoding) {
    std::u16string folder, name;
    base::GetExistingFolder(initialPath, folder, name);
    if (name.empty()) {
        // A bare file name (the type's default) is offered in the folder the program started in.
        size_t slash = initialPath.rfind(u'/');
        // The part after the last slash is the name: "out/report.html" gives "report.html", and a
        // path without a slash is taken whole.
        name = slash == std::u16string::npos ? initialPath : initialPath.substr(slash + 1);
    }
    CFileDialogCRLF dialog(name, OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter, parent,
                           false);
    dialog.lineEndingStyle = static_cast<LineEndingStyle>(lineEndingStyle);
    dialog.chosenEncoding = encoding;
    dialog.SetInitialFolder(base::NormalizeLocalPath(folder));
    dialog.Build();
    dialog.SetDialogTitle(ToWx(title));
    if (dialog.DoModal() != IDOK)
        return IDCANCEL;
    path = dialog.GetChosenPaths().at(0);
    encoding = dialog.chosenEncoding;
    // A report has no lines of its own to keep the endings of: "keep" writes what files here have.
    lineEndingStyle = dialog.lineEndingStyle == LineEndingAsIs ? LineEndingLf : dialog.lineEndingStyle;
    return IDOK;
}

CReportOptions_FileComparison_Diff::CReportOptions_FileComparison_Diff(CReportGenerator& generator)
    : CReportOptionsPage(generator, static_cast<int>(reportpage::kDiff), kDiffPageHelp, kFileComparisons) {}

void CReportOptions_FileComparison_Diff::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    AddNote(this, sizer, Label(kDiffNote));
    AddHeading(sizer, Label(kDiffFormatHeading));
    // wxRB_GROUP starts the group and the next two buttons join it, so choosing one of the three
    // clears the others. A button added between them without the flag would join too.
    sizer->Add(
        new wxRadioButton(this, IDC_NORMAL, Label(IDC_NORMAL), wxDefaultPosition, wxDefaultSize, wxRB_GROUP),
        0, wxBOTTOM, ScaleSize(4));
    sizer->Add(new wxRadioButton(this, IDC_CONTEXT, Label(IDC_CONTEXT)), 0, wxBOTTOM, ScaleSize(4));
    sizer->Add(new wxRadioButton(this, IDC_UNIFIED, Label(IDC_UNIFIED)), 0, wxBOTTOM, ScaleSize(10));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, Label(IDC_LINES)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
             ScaleSize(8));
    auto* edit = new wxTextCtrl(this, IDC_LINES, wxString(), wxDefaultPosition, wxSize(ScaleSize(60), -1));
    row->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
    AddSpinFor(this, row, edit, IDC_LINES_SPIN, kLeastContextLines, kMostContextLines);
    sizer->Add(row, 0, wxLEFT, ScaleSize(24));
    // Command events rise from the buttons to the page, so one handler here serves the three
    // styles.
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
        UpdateContextControls();
        event.Skip();
    });
}

void CReportOptions_FileComparison_Diff::LoadControls() {
    auto* diff = dynamic_cast<CReportGenerator_FileComparison_Diff*>(&m_generator);
    if (diff == nullptr)
        return;
    // The two flags become one choice, with unified taking precedence: a generator with both flags
    // set shows as unified, one with context alone as context, and one with neither as normal.
    const int style = diff->GetUnifiedFormat() ? 2 : diff->GetIncludeContext() ? 1 : 0;
    SetCheck(IDC_NORMAL, style == 0);
    SetCheck(IDC_CONTEXT, style == 1);
    SetCheck(IDC_UNIFIED, style == 2);
    ShowNumber(this, IDC_LINES, IDC_LINES_SPIN, diff->GetContextLines());
    // The handler bound in CreateControls answers the user's clicks; the style loaded here has to
    // enable or disable the line controls itself.
    UpdateContextControls();
}

bool CReportOptions_FileComparison_Diff::SaveControls() {
    auto* diff = dynamic_cast<CReportGenerator_FileComparison_Diff*>(&m_generator);
    // A generator of another kind has nothing to save here, which counts as success so that the
    // page does not hold up the dialog.
    if (diff == nullptr)
        return true;
    // In the normal style the disabled edit is not read, so whatever text it holds cannot block
    // saving and the generator's present count is stored again. In the other styles a count
    // outside 1 to 255 fails before a setter has run, leaving the generator unchanged.
    int32_t lines = diff->GetContextLines();
    if (GetCheck(IDC_NORMAL) == 0 &&
        !ReadWholeNumber(IDC_LINES, kLeastContextLines, kMostContextLines, lines))
        return false;
    diff->SetIncludeContext(GetCheck(IDC_CONTEXT) != 0);
    diff->SetUnifiedFormat(GetCheck(IDC_UNIFIED) != 0);
    diff->SetContextLines(lines);
    return true;
}

void CReportOptions_FileComparison_Diff::UpdateContextControls() {
    // The normal style has no context lines to choose.
    const bool context = GetCheck(IDC_NORMAL) == 0;
    EnableControl(IDC_LINES, context);
    EnableControl(IDC_LINES_SPIN, context);
}

CReportOptions_FileComparison_HtmlSlideShow::CReportOptions_FileComparison_HtmlSlideShow(
    CReportGenerator& generator)
    : CReportOptionsPage(generator, static_cast<int>(reportpage::kSlideShow), kSlideShowPageHelp,
                         kFileComparisons) {}

void CReportOptions_FileComparison_HtmlSlideShow::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    AddNote(this, sizer, Label(kPageNote));
    AddHeading(sizer, Label(kSlidesHeading));
    // The grid fills row by row in three columns: the label, the edit with its spin, and the unit.
    // Each pass of the loop must therefore add exactly three items, or the later rows shift.
    auto* grid = new wxFlexGridSizer(3, ScaleSize(4), ScaleSize(8));
    const struct {
        int edit, spin, unit, least, most;
    } numbers[] = {{IDC_WIDTH, IDC_WIDTH_SPIN, kPixelsUnit, kLeastSlideSide, kMostSlideSide},
                   {IDC_HEIGHT, IDC_HEIGHT_SPIN, kPixelsUnit, kLeastSlideSide, kMostSlideSide},
                   {IDC_TEXT_SCALE, IDC_TEXT_SCALE_SPIN, kPercentUnit, kLeastTextScale, kMostTextScale}};
    for (const auto& number : numbers) {
        grid->Add(new wxStaticText(this, wxID_ANY, Label(number.edit)), 0, wxALIGN_CENTER_VERTICAL);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* edit =
            new wxTextCtrl(this, number.edit, wxString(), wxDefaultPosition, wxSize(ScaleSize(70), -1));
        row->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
        AddSpinFor(this, row, edit, number.spin, number.least, number.most);
        grid->Add(row, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(new wxStaticText(this, wxID_ANY, Label(number.unit)), 0, wxALIGN_CENTER_VERTICAL);
    }
    sizer->Add(grid, 0, wxBOTTOM, ScaleSize(10));
    AddCheck(sizer, IDC_ONLY_CHANGES);
    AddCheck(sizer, IDC_LINE_NUMBERS);
}

void CReportOptions_FileComparison_HtmlSlideShow::LoadControls() {
    auto* slides = dynamic_cast<CReportGenerator_FileComparison_HtmlSlideShow*>(&m_generator);
    if (slides == nullptr)
        return;
    uint32_t width = 0, height = 0;
    slides->GetSlideSize(width, height);
    ShowNumber(this, IDC_WIDTH, IDC_WIDTH_SPIN, static_cast<long>(width));
    ShowNumber(this, IDC_HEIGHT, IDC_HEIGHT_SPIN, static_cast<long>(height));
    ShowNumber(this, IDC_TEXT_SCALE, IDC_TEXT_SCALE_SPIN, static_cast<long>(slides->GetTextScale()));
    SetCheck(IDC_ONLY_CHANGES, slides->GetOnlyPagesWithChanges() ? 1 : 0);
    SetCheck(IDC_LINE_NUMBERS, slides->GetShowLineNumbers() ? 1 : 0);
}

bool CReportOptions_FileComparison_HtmlSlideShow::SaveControls() {
    auto* slides = dynamic_cast<CReportGenerator_FileComparison_HtmlSlideShow*>(&m_generator);
    if (slides == nullptr)
        return true;
    uint32_t oldWidth = 0, oldHeight = 0;
    slides->GetSlideSize(oldWidth, oldHeight);
    int32_t width = static_cast<int32_t>(oldWidth);
    int32_t height = static_cast<int32_t>(oldHeight);
    int32_t scale = slides->GetTextScale();
    // The three numbers are checked before the first is stored. A width of 1920 with a height of
    // 100 fails on the height, which is below 256, and the generator keeps both old sides.
    if (!ReadWholeNumber(IDC_WIDTH, kLeastSlideSide, kMostSlideSide, width) ||
        !ReadWholeNumber(IDC_HEIGHT, kLeastSlideSide, kMostSlideSide, height) ||
        !ReadWholeNumber(IDC_TEXT_SCALE, kLeastTextScale, kMostTextScale, scale))
        return false;
    slides->SetSlideSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    slides->SetTextScale(scale);
    slides->SetOnlyPagesWithChanges(GetCheck(IDC_ONLY_CHANGES) != 0);
    slides->SetShowLineNumbers(GetCheck(IDC_LINE_NUMBERS) != 0);
    return true;
}

CReportOptionsDialog::CReportOptionsDialog(wxWindow* parent, CKonfaConfig& settings, JobControllerBase* jobs)
    : COptionsDialog(parent), m_settings(settings), m_jobs(jobs) {
    SetHelpTopicId(kReportDialogHelp);
}

void CReportOptionsDialog::AddGenerators(const ReportGeneratorList& generators) {
    for (const auto& generator : generators) {
        if (!generator)
            continue;
        // The generator is stored before its page is added, because the page holds a plain
        // reference and SharedGenerator later finds the owner in this list by address.
        m_generators.push_back(generator);
        // The types start as the program's other files do: UTF-8 without a byte-order mark and LF, so GNU
        // patch applies a diff of files here as it is and a browser reads the pages.
        std::shared_ptr<CharacterEncoding> encoding = GetEncoding(65001, false);
        // This runs for every dialog the generators are given to. A runner hands the same
        // generators to each dialog it makes, so an encoding or line ending chosen in an earlier
        // one goes back to these defaults, while the writer's path is not touched here.
        generator->SetOutputEncoding(encoding);
        generator->SetLineEndingStyle(LineEndingLf);
        if (auto writer = generator->GetWriter())
            writer->SetCharset(encoding->GetCharsetName());
        generator->AddOptionsPage(*this);
    }
}

// HTML and XML need just the note, so the base page serves them with the page number as its
// template. An unknown number gives null, for which AddReportPage adds nothing; the folder report
// dialog overrides this method to supply its own pages.
COptionsPage* CReportOptionsDialog::MakePage(CReportGenerator& generator, uint32_t pageId) {
    switch (pageId) {
    case reportpage::kDiff:
        return new CReportOptions_FileComparison_Diff(generator);
    case reportpage::kHtml:
        return new CReportOptionsPage(generator, static_cast<int>(pageId), kHtmlPageHelp, kFileComparisons);
    case reportpage::kSlideShow:
        return new CReportOptions_FileComparison_HtmlSlideShow(generator);
    case reportpage::kXml:
        return new CReportOptionsPage(generator, static_cast<int>(pageId), kXmlPageHelp, kFileComparisons);
    default:
        return nullptr;
    }
}

void CReportOptionsDialog::AddReportPage(CReportGenerator& generator, uint32_t pageId) {
    if (COptionsPage* page = MakePage(generator, pageId))
        AddPage(OptionsPageEntry{page, static_cast<int>(pageId), page->GetPageTitle()});
}

// Pages give out a plain pointer, but the progress dialog takes shared ownership. Looking up the
// stored pointer shares the existing count, where making a new shared_ptr from the plain one would
// delete the generator twice. The result is null for a generator that was not added.
std::shared_ptr<CReportGenerator>
CReportOptionsDialog::SharedGenerator(const CReportGenerator* generator) const {
    for (const auto& shared : m_generators)
        if (shared.get() == generator)
            return shared;
    return nullptr;
}

bool CReportOptionsDialog::OnInitDialog() {
    // A dialog made with a caption of its own (the folder report's) keeps it.
    if (m_caption.empty())
        m_caption = MessageText(stringid::kReportOptionsTitle);
    SetTitle(m_caption);
    SetOkButtonText(MessageText(stringid::kReportOptionsOk));
    return COptionsDialog::OnInitDialog();
}

// The caption is put back after the base method, so that changing pages leaves the dialog's title
// alone. Until OnInitDialog has chosen a caption it may be empty, and then the base method's
// result stands.
void CReportOptionsDialog::ShowPageTitle(COptionsPage* page) {
    COptionsDialog::ShowPageTitle(page);
    if (!m_caption.empty()) {
        SetTitle(m_caption);
    }
}

// The configuration dialog overrides this with an empty body, so the text for writing a report
// does not reach its button.
void CReportOptionsDialog::SetOkButtonText(const wxString& text) {
    if (auto* ok = dynamic_cast<wxButton*>(FindWindow(IDOK)))
        ok->SetLabel(text);
}

bool CReportOptionsDialog::ApplyPages() {
    if (!COptionsDialog::ApplyPages())
        return false;
    // Options are stored for the generators of all report pages, not just the selected one, and
    // not at all when the base method fails.
    for (const OptionsPageEntry& entry : GetPages())
        if (auto* page = dynamic_cast<CReportOptionsPage*>(entry.page))
            page->GetGenerator()->SaveSettings(m_settings);
    return true;
}

// OK does not close the dialog here, so another report can be written after this one. The options
// are stored before the file is asked for, so they stay stored even if the save dialog is
// cancelled.
void CReportOptionsDialog::OnOK() {
    if (ApplyPages()) {
        GetApplyButton()->Disable();
        WriteSelectedReport();
    }
}

// Returns true when the progress dialog ends with IDOK. Leaving earlier, as when no file is
// chosen, keeps m_lastProgressResult from the run before.
bool CReportOptionsDialog::WriteSelectedReport() {
    auto* page = dynamic_cast<CReportOptionsPage*>(GetSelectedPage());
    if (page == nullptr || !page->ChooseOutputFile(this))
        return false;
    std::shared_ptr<CReportGenerator> generator = SharedGenerator(page->GetGenerator());
    if (!generator)
        return false;
    // ChooseOutputFile has put the chosen path and charset on the present writer. Each run gets a
    // new writer made from them, and it must be set before the progress dialog is made over the
    // generator.
    std::shared_ptr<ReportOutputWriter> current = generator->GetWriter();
    generator->SetWriter(
        MakeReportWriter(current->GetPath(), current->GetContentType(), current->GetCharset()));
    std::unique_ptr<CReportProgressDialog> progress = CreateProgressDialog(this, generator, false);
    m_lastProgressResult = progress->DoModal();
    return m_lastProgressResult == IDOK;
}

// Writes a report without asking for a file, under a silent progress dialog. The pages' controls
// are not read, so the report uses the options the generators already hold. The first page of the
// type decides the result; without one it is false.
bool CReportOptionsDialog::WriteReport(const std::u16string& typeKey, int lineEndingStyle,
                                       std::shared_ptr<CharacterEncoding> encoding,
                                       const std::u16string& path) {
    for (const OptionsPageEntry& entry : GetPages()) {
        auto* page = dynamic_cast<CReportOptionsPage*>(entry.page);
        if (page == nullptr)
            continue;
        std::shared_ptr<CReportGenerator> generator = SharedGenerator(page->GetGenerator());
        if (!generator || generator->GetTypeKey().size() != typeKey.size() ||
            !base::EqualsNoCase(generator->GetTypeKey(), typeKey))
            continue;
        std::shared_ptr<ReportOutputWriter> current = generator->GetWriter();
        // The charset is read before the encoding is moved into the generator below. Without an
        // encoding, the writer's charset and the generator's encoding both stay.
        std::u16string charset = encoding ? encoding->GetCharsetName() : current->GetCharset();
        generator->SetWriter(MakeReportWriter(path, current->GetContentType(), charset));
        generator->SetLineEndingStyle(lineEndingStyle);
        if (encoding)
            generator->SetOutputEncoding(std::move(encoding));
        std::unique_ptr<CReportProgressDialog> progress = CreateProgressDialog(this, generator, true);
        m_lastProgressResult = progress->DoModal();
        return m_lastProgressResult == IDOK;
    }
    return false;
}

// The folder report dialog overrides this to show its two-bar progress window; both ways of
// writing a report come through here.
std::unique_ptr<CReportProgressDialog>
CReportOptionsDialog::CreateProgressDialog(wxWindow* owner, std::shared_ptr<CReportGenerator> generator,
                                           bool silent) {
    return std::make_unique<CReportProgressDialog>(owner, std::move(generator), silent, m_jobs);
}

void CReportOptionsDialog::SelectReportType(const std::u16string& typeKey) {
    const std::vector<OptionsPageEntry> pages = GetPages();
    for (size_t index = 0; index < pages.size(); ++index) {
        auto* page = dynamic_cast<CReportOptionsPage*>(pages[index].page);
        // The key must match in case here, unlike in WriteReport. If no page has it, the selection
        // stays as it is.
        if (page != nullptr && page->GetGenerator()->GetTypeKey() == typeKey) {
            // Before the tree is made, a page's place is its place in the list (report pages have no
            // categories above them).
            const int shown = GetPageIndex(page);
            SelectPage(shown >= 0 ? shown : static_cast<int>(index));
            return;
        }
    }
}

CReportOptionsDialogRunner::CReportOptionsDialogRunner(wxWindow* parent, CKonfaConfig& settings,
                                                       JobControllerBase* jobs, Factory factory)
    : m_parent(parent), m_settings(settings), m_jobs(jobs), m_factory(std::move(factory)) {}

void CReportOptionsDialogRunner::AddGenerators(const ReportGeneratorList& generators) {
    // Generators add up over several calls, and each dialog made later gets the whole list.
    m_generators.insert(m_generators.end(), generators.begin(), generators.end());
}

// The factory, when there is one, supplies a derived dialog; an empty one gives the plain report
// dialog. The caller must end the returned dialog with Destroy.
CReportOptionsDialog* CReportOptionsDialogRunner::Make() {
    CReportOptionsDialog* dialog = m_factory ? m_factory(m_parent, m_settings, m_jobs)
                                             : new CReportOptionsDialog(m_parent, m_settings, m_jobs);
    dialog->AddGenerators(m_generators);
    return dialog;
}

void CReportOptionsDialogRunner::DoModal() {
    CReportOptionsDialog* dialog = Make();
    dialog->DoModal();
    // Destroy, not delete, because wxWidgets puts off deleting a top-level window until its
    // pending events are handled.
    dialog->Destroy();
}

bool CReportOptionsDialogRunner::WriteReport(const std::u16string& typeKey, int lineEndingStyle,
                                             std::shared_ptr<CharacterEncoding> encoding,
                                             const std::u16string& path) {
    // The dialog is made but not shown: it supplies the pages, the matching generator and the
    // owner window for the progress dialog.
    CReportOptionsDialog* dialog = Make();
    bool written = dialog->WriteReport(typeKey, lineEndingStyle, std::move(encoding), path);
    dialog->Destroy();
    return written;
}

} // namespace ondrix::konfa
