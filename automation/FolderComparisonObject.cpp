// The automation object of a folder comparison window: scanning folders, reading and selecting its rows.
#include "automation/FolderComparisonObject.h"

#include "automation/AutomationErrors.h"
#include "automation/AutomationServer.h"
#include "automation/ComparisonArguments.h"
#include "automation/PrintOrientation.h"
#include "automation/VariantValues.h"
#include "documents/CommandIds.h"
#include "documents/SavedComparisonFile.h"
#include "documents/UpdateHints.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/Exceptions.h"
#include "reports/ReportOptions.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/folderview/FolderComparisonView.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/reports/ReportProgressDialog.h"

#include <gio/gio.h>
#include <wx/utils.h>

namespace ondrix::konfa::automation {

namespace {

// FolderFileType bits.
enum : int32_t {
    // The value for side 0. FolderFileType shifts it left by the side number, so files on sides 0,
    // 1 and 2 give 1, 2 and 4. The folder bits run 16, 32, 64 and the newer bits 4096, 8192, 16384
    // in the same way; the two pair bits are not shifted.
    kFirstFile = 1,
    kFirstFolder = 16,
    kFirstSecondChanged = 256,
    kSecondThirdChanged = 512,
    kFirstFileNewer = 4096,
};

// FileViewType values.
constexpr int32_t kViewNone = 0, kViewTwoWay = 1, kViewThreeWay = 2;

// A side number read as an unsigned 16-bit number: a negative one is refused too.
bool ValidSide(int16_t side) {
    return static_cast<uint16_t>(side) <= 2;
}

} // namespace

// A row for which HasFolderSide holds gets folder bits alone and returns early, so no file, pair
// or newer bit joins them. Other rows combine the three remaining groups: files on sides 0 and 1
// that differ, with side 1 the newest, give 1 + 2 + 256 + 8192 = 8451.
int32_t FolderFileType(const ResultRow& row) {
    int32_t type = 0;
    if (row.HasFolderSide()) {
        for (int side = 0; side < 3; ++side)
            if (row.kinds[side] != kKindAbsent)
                type |= kFirstFolder << side;
        return type;
    }
    for (int side = 0; side < 3; ++side)
        if (row.kinds[side] != kKindAbsent)
            type |= kFirstFile << side;
    if (ResultRow::PairDiffers(row.results[0]))
        type |= kFirstSecondChanged;
    if (ResultRow::PairDiffers(row.results[1]))
        type |= kSecondThirdChanged;
    // Only the first side marked newest gets a bit, even if two sides carry the mark.
    for (int side = 0; side < 3; ++side)
        if (row.kinds[side] == kKindNewestFile) {
            type |= kFirstFileNewer << side;
            break;
        }
    return type;
}

// Cuts after the last slash of either kind, then splits the rest at its last dot:
// docs/archive.tar.gz gives the stem archive.tar and the extension .gz. Without a dot the whole
// name is the stem; in .profile the stem is empty and the whole name counts as the extension.
std::u16string RowFileName(const std::u16string& basename) {
    size_t slash = basename.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? basename : basename.substr(slash + 1);
    size_t dot = name.rfind(u'.');
    std::u16string stem = dot == std::u16string::npos ? name : name.substr(0, dot);
    std::u16string extension = dot == std::u16string::npos ? std::u16string() : name.substr(dot);
    // Stem and extension are cut apart so that a long stem cannot push the extension out: 300
    // letters followed by .txt come back as 255 letters and .txt. The longest result is 255 + 256
    // = 511 characters.
    constexpr size_t kLimit = 255;
    // The extension keeps its dot and up to 255 characters after it.
    return stem.substr(0, kLimit) + extension.substr(0, kLimit + 1);
}

FolderComparisonObject::FolderComparisonObject(AutomationServer& server)
    : ComparisonObject(server, u"Konfa.FolderComparison") {
    // The virtual call made here reaches this class's own AttachEventSink, since the base part is
    // already built.
    if (CDocumentBase* document = GetDocumentBase())
        AttachEventSink(*document, true);
}

// Clears the sink before the object goes, or the document would keep a pointer to a destroyed
// listener. It has to happen in this destructor: once the base destructor runs, a virtual call no
// longer reaches the override below.
FolderComparisonObject::~FolderComparisonObject() {
    if (CDocumentBase* document = GetDocumentBase())
        AttachEventSink(*document, false);
}

std::vector<std::string> FolderComparisonObject::GetInterfaces() const {
    return {"com.ondrix.Konfa70.ICommonUI", "com.ondrix.Konfa70.IComparison",
            "com.ondrix.Konfa70.IFolderComparison"};
}

void FolderComparisonObject::AttachEventSink(CDocumentBase& document, bool attach) {
    if (auto* folder = dynamic_cast<CFolderComparisonDoc*>(&document))
        folder->SetEventSink(attach ? this : nullptr);
}

void FolderComparisonObject::CloseWindow(CDocumentBase& document) {
    // Detached first, the window closes the plain way and the client hears no Close.
    AttachEventSink(document, false);
    // FindWindow fills in the frame along with the window, so the frame is used only when a window
    // was found. A document without one is closed directly. ForgetDocument follows on both paths,
    // after the document's last use here.
    CMainFrame* frame = nullptr;
    if (CComparisonWindow* window = m_server.FindWindow(&document, &frame))
        frame->DiscardComparisonWindow(window);
    else
        document.OnCloseDocument();
    ForgetDocument();
}

CFolderComparisonDoc* FolderComparisonObject::GetDocument() const {
    return dynamic_cast<CFolderComparisonDoc*>(GetDocumentBase());
}

CFolderComparisonView* FolderComparisonObject::GetView() const {
    return dynamic_cast<CFolderComparisonView*>(GetComparisonView());
}

void FolderComparisonObject::OnComparisonComplete(uint32_t result) {
    // The second value says whether the folders differ, as the file comparisons' result does.
    int32_t differs = kResultSame;
    // The error bit wins over the tree, which is not looked at then. Otherwise one differing node
    // is enough and ends the search; with no document or no tree the value stays kResultSame.
    if ((result & kFolderResultError) != 0) {
        differs = kResultError;
    } else if (CFolderComparisonDoc* document = GetDocument(); document != nullptr && document->GetTree()) {
        for (const auto& [id, node] : document->GetTree()->nodesById)
            if (node->HasDifferences(document->IsThreeWay())) {
                differs = kResultDifferent;
                break;
            }
    }
    m_server.GetRegistry().Emit(*this, kEventsInterface, "ComparisonComplete",
                                g_variant_new("(ii)", static_cast<gint32>(result), differs));
}

void FolderComparisonObject::OnComparisonAbandoned() {
    m_server.GetRegistry().Emit(*this, kEventsInterface, "ComparisonAbandoned", nullptr);
}

void FolderComparisonObject::OnRetestComplete() {
    m_server.GetRegistry().Emit(*this, kEventsInterface, "RetestComplete", nullptr);
}

// Reads the setting anew each time. DoCompare and Refresh call this before they start the view, so
// a setting changed between two scans reaches the document before the second.
void FolderComparisonObject::ApplyIgnoreErrorsSetting() const {
    if (CFolderComparisonDoc* document = GetDocument())
        document->SetIgnoreAllErrors(
            m_server.GetHost().GetSettings().longs[longsetting::kAutomationIgnoreAllErrors] != 0);
}

void FolderComparisonObject::DoCompare(const std::array<std::u16string, 3>& folders) {
    CFolderComparisonDoc* document = GetDocument();
    CFolderComparisonView* view = GetView();
    if (document == nullptr || view == nullptr)
        return;
    // The views learn the number of sides first, two for an empty third folder and three
    // otherwise; the error setting follows and the folders come last. With an empty first folder
    // only the first two steps happen.
    document->UpdateAllViews(nullptr,
                             PackUpdate(folders[2].empty() ? UpdateHint::TwoSides : UpdateHint::ThreeSides));
    ApplyIgnoreErrorsSetting();
    if (!folders[0].empty())
        view->SetFolders(folders[0], folders[1], folders[2], true);
}

ResultNode* FolderComparisonObject::FindRow(int64_t index) const {
    CFolderComparisonView* view = GetView();
    if (view == nullptr || index < 0)
        return nullptr;
    const auto& tree = view->GetList().GetResults();
    if (!tree || tree->rows.empty())
        return nullptr;
    // The index is known to be non-negative and the list non-empty here, so neither the cast nor
    // size() - 1 can wrap. With 5 rows, index 9 is brought down to 4.
    return tree->rows[std::min<uint64_t>(static_cast<uint64_t>(index), tree->rows.size() - 1)];
}

// Sorts calls by interface alone; the member name is matched in the method called. Whatever is not
// one of the first two interfaces goes to CallFolderComparison. The Release call of the common
// object interface does not arrive here, as ObjectRegistry::Dispatch answers it itself.
GVariant* FolderComparisonObject::Call(const std::string& interfaceName, const std::string& method,
                                       GVariant* parameters, CallContext&) {
    if (interfaceName == "com.ondrix.Konfa70.ICommonUI")
        return CallCommonUi(method, parameters);
    if (interfaceName == "com.ondrix.Konfa70.IComparison")
        return CallComparison(method, parameters);
    return CallFolderComparison(method, parameters);
}

// Document and view are looked up on every call, and either may be null. Without the one they
// need, SetViewType, Compare, Refresh and SetPanelTitles do nothing, whereas SaveComparison, Print
// and the reports throw. A null return stands for an empty reply.
GVariant* FolderComparisonObject::CallComparison(const std::string& method, GVariant* parameters) {
    CFolderComparisonDoc* document = GetDocument();
    CFolderComparisonView* view = GetView();
    if (method == "GetViewType")
        return g_variant_new("(i)", view == nullptr      ? kViewNone
                                    : view->IsThreeWay() ? kViewThreeWay
                                                         : kViewTwoWay);
    if (method == "SetViewType") {
        gint32 type = 0;
        g_variant_get(parameters, "(i)", &type);
        // Type numbers other than 1 and 2 are ignored without an error, kViewNone among them:
        // GetViewType can return it, but it cannot be set.
        if (document != nullptr && (type == kViewTwoWay || type == kViewThreeWay))
            document->UpdateAllViews(
                nullptr, PackUpdate(type == kViewTwoWay ? UpdateHint::TwoSides : UpdateHint::ThreeSides));
        return nullptr;
    }
    if (method == "Compare") {
        DoCompare({ItemText(parameters, 0), ItemText(parameters, 1),
                   OptionalArgumentText(parameters, 2, "strThirdFile")});
        return nullptr;
    }
    if (method == "Refresh") {
        if (view != nullptr) {
            ApplyIgnoreErrorsSetting();
            view->OnCompare();
        }
        return nullptr;
    }
    if (method == "SaveComparison") {
        // The & in the format borrows the text from the parameters, so it is not freed here and is
        // valid only as long as they are.
        const char* name = nullptr;
        g_variant_get(parameters, "(&s)", &name);
        if (view == nullptr || document == nullptr)
            throw AutomationError(E_UNEXPECTED, "the comparison has no view");
        if (!SaveComparisonFile(*document, FromDbusText(name)))
            throw AutomationError(E_FAIL, std::string("the comparison could not be saved to ") + name);
        return nullptr;
    }
    if (method == "SetPanelTitles") {
        if (document != nullptr) {
            document->SetSideTitle(0, ItemText(parameters, 0));
            document->SetSideTitle(1, ItemText(parameters, 1));
            document->SetSideTitle(2, OptionalArgumentText(parameters, 2, "strThird"));
            document->UpdateAllViews(nullptr, PackUpdate(UpdateHint::PanelTitles));
        }
        return nullptr;
    }
    if (method == "Print") {
        // The references to the three values are released as soon as both flags are read. That has
        // to come before the view check, whose throw would skip the release.
        GVariant* options = OptionsArgument(parameters, 0);
        GVariant* dialog = LookupOptional(options, "bShowPrinterDialog");
        GVariant* orientation = LookupOptional(options, "nOrientation");
        // A missing option and one that cannot be read as a number both count as 0, meaning no
        // dialog and portrait. An nOrientation of 2 prints in landscape, as 1 does.
        const bool showDialog = dialog != nullptr && VariantToInt32(dialog).value_or(0) != 0;
        const bool landscape = orientation != nullptr && VariantToInt32(orientation).value_or(0) != 0;
        for (GVariant* value : {options, dialog, orientation})
            if (value != nullptr)
                g_variant_unref(value);
        if (view == nullptr)
            throw AutomationError(E_FAIL, "the comparison has no view");
        // False when nothing was printed: no rows, a scan running, the dialog cancelled.
        AppPrinterOrientation printer(m_server.GetHost());
        return g_variant_new("(b)", PrintInOrientation(printer, landscape ? kLandscape : kPortrait,
                                                       showDialog, [&] { return view->Print(showDialog); }));
    }
    if (method == "Report" || method == "Report2") {
        ReportArguments arguments = ReadReportArguments(method, parameters);
        if (view == nullptr)
            throw AutomationError(E_FAIL, "the comparison has no view");
        if (!view->CanWriteReport())
            return g_variant_new("(b)", FALSE);
        // The report types' options as the settings hold them.
        CReportWriterWithoutOptions writer;
        writer.AddGenerators(view->MakeReportGenerators());
        // On the report job, as the window's reports are: the reply goes once the report is written.
        CFolderComparisonDoc* document = view->GetFolderDocument();
        // The controller pointer is captured by value in the runner. It is null without a document
        // and reaches WriteReportOnJob that way.
        JobControllerBase* jobs = document != nullptr ? document->GetServices().jobs : nullptr;
        writer.SetRunner(
            [jobs](const std::shared_ptr<CReportGenerator>& generator, std::u16string& errorText) {
                return WriteReportOnJob(jobs, generator, errorText);
            });
        return g_variant_new("(b)", writer.WriteReport(arguments.reporter, arguments.lineEnding,
                                                       std::move(arguments.encoding), arguments.output));
    }
    throw AutomationError(E_NOTIMPL, "no such member");
}

GVariant* FolderComparisonObject::CallFolderComparison(const std::string& method, GVariant* parameters) {
    CFolderComparisonDoc* document = GetDocument();
    CFolderComparisonView* view = GetView();
    if (method == "GetNumberOfEntries") {
        // Tells two empty cases apart: -1 means there is no view, 0 a view without results or
        // without rows.
        if (view == nullptr)
            return g_variant_new("(x)", static_cast<gint64>(-1));
        const auto& tree = view->GetList().GetResults();
        return g_variant_new("(x)", static_cast<gint64>(tree ? tree->rows.size() : 0));
    }
    if (method == "GetNumberOfSelectedItems")
        return g_variant_new("(x)", view == nullptr ? static_cast<gint64>(-1)
                                                    : static_cast<gint64>(view->CountSelectedItems()));
    if (method == "GetBusy")
        return g_variant_new("(b)", view != nullptr && document != nullptr && document->HasRunningJobs());
    // The Shift key held at the moment of the call keeps the selection made so far.
    bool keepSelection = wxGetKeyState(WXK_SHIFT);
    if (method == "SelectAll") {
        if (view != nullptr)
            view->SelectAll(keepSelection);
        return nullptr;
    }
    if (method == "SelectChanged") {
        if (view != nullptr)
            view->SelectRows(BulkSelection::Changed, keepSelection);
        return nullptr;
    }
    if (method == "Stop" || method == "CompareSelected" || method == "DeselectAll" ||
        method == "RetestSelected") {
        if (view == nullptr)
            return nullptr;
        if (method == "Stop")
            view->OnStop();
        else if (method == "CompareSelected")
            view->OpenSelectedComparisons();
        else if (method == "DeselectAll")
            view->OnCommand(ID_EDIT_DESELECT_ALL);
        else
            view->RetestSelectedRows();
        return nullptr;
    }
    if (method == "Getfilename" || method == "GetFilePath" || method == "GetFullFilePath") {
        gint64 index = 0;
        gint16 side = 0;
        g_variant_get(parameters, "(xn)", &index, &side);
        // FindRow returns a row only when there is a view, which is why the code below uses view
        // unchecked. A negative index or a side outside 0 to 2 replies with empty text, not an
        // error.
        ResultNode* row = FindRow(index);
        if (row == nullptr || !ValidSide(side))
            return TextReply(std::u16string());
        if (method == "Getfilename")
            return TextReply(row->kinds[side] == kKindAbsent ? std::u16string()
                                                             : RowFileName(row->items[side].GetBasename()));
        if (method == "GetFullFilePath")
            return TextReply(row->items[side].GetFullPath());
        // Adds a slash only between two non-empty parts whose root does not end in one: the root
        // /data/a and the relative path sub/x.txt give /data/a/sub/x.txt, and so does the root
        // /data/a/. An empty relative path leaves the root as it is.
        std::u16string relative;
        row->GetItemUrl(relative, std::u16string(), side);
        std::u16string root = view->GetSidePathText(side);
        if (!root.empty() && root.back() != u'/' && !relative.empty())
            root += u'/';
        return TextReply(root + relative);
    }
    if (method == "GetFileType") {
        gint64 index = 0;
        g_variant_get(parameters, "(x)", &index);
        ResultNode* row = FindRow(index);
        return g_variant_new("(i)", row == nullptr ? 0 : FolderFileType(*row));
    }
    if (method == "GetFolder") {
        int16_t side = ShortArgument(parameters);
        return TextReply(view == nullptr || !ValidSide(side) ? std::u16string()
                                                             : view->GetPathFieldText(side));
    }
    if (method == "SetFolder") {
        gint16 side = 0;
        const char* text = nullptr;
        g_variant_get(parameters, "(n&s)", &side, &text);
        if (view == nullptr || document == nullptr)
            return nullptr;
        // Starts from a copy of all the document's folders, because SetFolders takes the three
        // together and the sides not named must be passed back unchanged.
        std::array<std::u16string, 3> folders = document->GetFolders();
        if (ValidSide(side)) {
            folders[static_cast<size_t>(side)] = FromDbusText(text);
            view->SetPanelPathBarContext(side, folders[static_cast<size_t>(side)], 0);
        }
        document->SetFolders(folders[0], folders[1], folders[2]);
        return nullptr;
    }
    if (method == "GetSelected" || method == "SetSelected") {
        gint64 index = 0;
        // Only the index is read here, as both members have it; SetSelected takes its flag from
        // the second argument further down, once a row is found.
        g_variant_get_child(parameters, 0, "x", &index);
        ResultNode* row = FindRow(index);
        if (method == "GetSelected")
            return g_variant_new("(b)", row != nullptr && view->GetList().IsRowSelected(row));
        if (row != nullptr)
            view->GetList().SetRowSelected(row, BoolArgument(parameters, 1));
        return nullptr;
    }
    if (method == "HideEmptyFolders") {
        if (view == nullptr)
            throw AutomationError(E_FAIL, "the comparison has no view");
        view->OnHideEmptyFolders();
        return nullptr;
    }
    if (method == "ThreeWayMerge") {
        const char* report = nullptr;
        g_variant_get(parameters, "(&s)", &report);
        if (view == nullptr)
            throw AutomationError(E_UNEXPECTED, "the comparison has no view");
        view->SelectAll(keepSelection);
        try {
            return g_variant_new("(i)", view->RunThreeWayMerge(FromDbusText(report)));
        } catch (const base::Win32Exception& error) {
            // The files were merged; the client still hears that its log is missing.
            HRESULT code = MakeHResult(error.GetErrorCode());
            // The converted code is used only if FAILED accepts it; otherwise E_FAIL takes its
            // place, so an error never carries a success code.
            throw AutomationError(FAILED(code) ? code : E_FAIL,
                                  std::string("the merge log could not be written to ") + report);
        }
    }
    throw AutomationError(E_NOTIMPL, "no such member");
}

} // namespace ondrix::konfa::automation
