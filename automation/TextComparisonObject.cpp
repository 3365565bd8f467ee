// The automation object of a text comparison window: comparing, reading, editing and saving its sides.
#include "automation/TextComparisonObject.h"

#include "automation/AutomationErrors.h"
#include "automation/AutomationServer.h"
#include "automation/ComparisonArguments.h"
#include "automation/EncodingsObject.h"
#include "automation/MergeActionsObject.h"
#include "automation/VariantValues.h"
#include "automation/WindowControl.h"
#include "documents/CommandIds.h"
#include "documents/FileComparisonDoc.h"
#include "documents/SavedComparisonFile.h"
#include "documents/UpdateHints.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/EncodingLists.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"

#include <gio/gio.h>

namespace ondrix::konfa::automation {

namespace {

// Turns the calls on a text comparison's automation object into work on its document, view and
// comparison result. Call tries the members shared with other comparison objects and then routes
// by interface to CallComparison, CallFileComparison or CallTextComparison; the comparing members
// meet in DoCompare. The window, the view and the result can each be absent, so a member either
// answers with a neutral value or goes through RequireDocument and RequireView, which throw. Side
// numbers run from 0 to 2 and have to be checked before they index the result's lines.
bool ValidFile(int side) {
    return side >= 0 && side <= 2;
}

void RequireFile(int side) {
    if (!ValidFile(side))
        throw AutomationError(E_INVALIDARG, "the file number is outside 0-2");
}

} // namespace

// Call compares against these same strings; the last one has no test of its own there and takes
// what the others leave.
std::vector<std::string> TextComparisonObject::GetInterfaces() const {
    return {"com.ondrix.Konfa70.ICommonUI", "com.ondrix.Konfa70.IComparison",
            "com.ondrix.Konfa70.IFileComparison", "com.ondrix.Konfa70.ITextComparison2"};
}

TextComparisonObject::TextComparisonObject(AutomationServer& server)
    : FileComparisonObject(server, u"Konfa.FileComparison") {}

// Null when the base has no document or has one of another type. The document is looked up anew on
// each use and not stored here.
CFileComparisonDoc* TextComparisonObject::GetDocument() const {
    return dynamic_cast<CFileComparisonDoc*>(GetDocumentBase());
}

// Only the document's first view counts; one of another type is treated as no view.
CFileComparisonView* TextComparisonObject::GetView() const {
    CFileComparisonDoc* document = GetDocument();
    return document == nullptr ? nullptr : dynamic_cast<CFileComparisonView*>(document->GetFirstView());
}

// For members that have no sensible answer without a window; those that have one use GetDocument
// and test for null.
CFileComparisonDoc& TextComparisonObject::RequireDocument() const {
    CFileComparisonDoc* document = GetDocument();
    if (document == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no window");
    return *document;
}

CFileComparisonView& TextComparisonObject::RequireView() const {
    CFileComparisonView* view = GetView();
    if (view == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no view");
    return *view;
}

// The common end of the four comparing members. It needs the document, but only refreshes the
// view's path fields when there is a view.
void TextComparisonObject::DoCompare(const std::array<std::u16string, 3>& items,
                                     const std::array<std::shared_ptr<CharacterEncoding>, 3>& encodings,
                                     bool synchronous) {
    CFileComparisonDoc& document = RequireDocument();
    std::array<std::shared_ptr<CharacterEncoding>, 3> chosen = encodings;
    // A side with an item but no encoding gets the default one. With two files given, side 2 has
    // an empty item and its encoding stays null.
    for (size_t side = 0; side < 3; ++side)
        if (!chosen[side] && !items[side].empty())
            chosen[side] = GetDefaultEncoding();
    if (CFileComparisonView* view = GetView())
        view->SetPathEditTexts(items[0], items[1], items[2]);
    // The third item alone decides between two and three sides.
    bool threeSides = !items[2].empty();
    // Only an asynchronous comparison announces the number of sides to the views here, and it does
    // so before the comparison starts.
    if (!synchronous)
        document.UpdateAllViews(nullptr,
                                PackUpdate(threeSides ? UpdateHint::ThreeSides : UpdateHint::TwoSides));
    document.StartComparison(items[0], chosen[0], items[1], chosen[1], items[2], chosen[2],
                             request::LoadedSavedComparison | (synchronous ? request::Synchronous : 0));
}

// The Common UI interface is routed before the shared members are tried. For the other interfaces
// a shared member wins, whichever of them the caller named.
GVariant* TextComparisonObject::Call(const std::string& interfaceName, const std::string& method,
                                     GVariant* parameters, CallContext&) {
    if (interfaceName == "com.ondrix.Konfa70.ICommonUI")
        return CallCommonUi(method, parameters);
    GVariant* reply = nullptr;
    // The returned flag says whether the member was handled. A null reply cannot say it, since
    // null is also the valid answer of a member without out arguments.
    if (CallSharedMember(method, parameters, reply))
        return reply;
    if (interfaceName == "com.ondrix.Konfa70.IComparison")
        return CallComparison(method, parameters);
    if (interfaceName == "com.ondrix.Konfa70.IFileComparison")
        return CallFileComparison(method, parameters);
    return CallTextComparison(method, parameters);
}

GVariant* TextComparisonObject::CallComparison(const std::string& method, GVariant* parameters) {
    if (method == "Compare" || method == "CompareAsync") {
        // Checked before the arguments are read, so a missing window is the first error the caller
        // hears.
        RequireDocument();
        // The empty braces are three null encodings, which DoCompare replaces by the default for
        // each side that has an item.
        DoCompare({ItemText(parameters, 0), ItemText(parameters, 1),
                   OptionalArgumentText(parameters, 2, "strThirdFile")},
                  {}, method == "Compare");
        return nullptr;
    }
    if (method == "Refresh") {
        // Without a document or a view this does nothing and still answers normally.
        if (CFileComparisonDoc* document = GetDocument(); document != nullptr && GetView() != nullptr)
            document->Recompare(7);
        return nullptr;
    }
    if (method == "Report" || method == "Report2") {
        // The arguments are read before the view is looked for, so malformed ones are reported
        // even when there is no view.
        ReportArguments arguments = ReadReportArguments(method, parameters);
        CFileComparisonView* view = GetView();
        if (view == nullptr)
            throw AutomationError(E_FAIL, "the comparison has no view");
        // The outcome of WriteReport travels in the reply: a false here is no D-Bus error.
        return g_variant_new("(b)", view->WriteReport(arguments.reporter, arguments.lineEnding,
                                                      arguments.encoding, arguments.output));
    }
    throw AutomationError(E_NOTIMPL, "no such member");
}

GVariant* TextComparisonObject::CallFileComparison(const std::string& method, GVariant* parameters) {
    CFileComparisonDoc* document = GetDocument();
    // Null without a document and also before the document has a result. The pointer is borrowed,
    // so it must not be kept beyond this call.
    engine::DiffTextLines* result = document != nullptr ? document->GetComparisonResult().get() : nullptr;
    // The save name is lenient in both directions: without a document the getter gives empty text
    // and the setter ignores the value.
    if (method == "GetSaveFileName")
        return TextReply(document != nullptr ? document->GetSaveFileName() : std::u16string());
    if (method == "SetSaveFileName") {
        const char* name = nullptr;
        g_variant_get(parameters, "(&s)", &name);
        if (document != nullptr)
            document->SetSaveFileName(FromDbusText(name));
        return nullptr;
    }
    if (method == "GetModified" || method == "SetModified" || method == "GetReadOnly" ||
        method == "SetReadOnly") {
        // The four members differ on a bad number. For file 3, GetReadOnly answers false and
        // SetReadOnly does nothing, while GetModified and SetModified throw E_INVALIDARG. A
        // missing document is an error for all of them.
        int file = ShortArgument(parameters);
        CFileComparisonDoc& doc = RequireDocument();
        if (method == "GetReadOnly")
            return g_variant_new("(b)", ValidFile(file) && doc.GetReadOnlyOverride(file));
        if (method == "SetReadOnly") {
            if (ValidFile(file))
                doc.SetReadOnlyOverride(file, BoolArgument(parameters, 1));
            return nullptr;
        }
        RequireFile(file);
        if (method == "GetModified")
            return g_variant_new("(b)", doc.IsSideModified(file));
        doc.SetSideModified(file, BoolArgument(parameters, 1));
        return nullptr;
    }
    if (method == "GetPromptForUnsavedFiles")
        return g_variant_new("(b)", RequireDocument().GetPromptForUnsavedFiles());
    if (method == "SetPromptForUnsavedFiles") {
        RequireDocument().SetPromptForUnsavedFiles(BoolArgument(parameters, 0));
        return nullptr;
    }
    if (method == "GetAutoSaveOnClose")
        return g_variant_new("(b)", RequireDocument().GetAutoSaveOnClose());
    if (method == "SetAutoSaveOnClose") {
        RequireDocument().SetAutoSaveOnClose(BoolArgument(parameters, 0));
        return nullptr;
    }
    if (method == "GetThreeWayMergeActions") {
        // Called for its exception only: no window is an error, whereas no result is an empty
        // collection.
        RequireDocument();
        // Before the first result there is no plan: an empty collection.
        std::vector<ChangeRegion> actions;
        // A result whose third path is empty has only two sides and gives an empty collection as
        // well.
        if (result != nullptr && !result->urls[2].GetFullPath().empty()) {
            size_t conflicts = 0;
            MergeChangeRegions(*result, conflicts, actions, false);
        }
        auto collection = std::make_shared<MergeActionsObject>(m_server, std::move(actions));
        // The collection belongs to the creator of this object, so it also goes when that client
        // leaves the bus.
        return g_variant_new("(o)", m_server.GetRegistry().Export(collection, GetOwner()).c_str());
    }
    if (method == "GetUnresolvedConflicts") {
        int file = ShortArgument(parameters);
        CFileComparisonDoc& doc = RequireDocument();
        RequireFile(file);
        // g_variant_new takes variable arguments and converts nothing, so the value must be
        // exactly the gint64 that "x" reads.
        return g_variant_new("(x)", static_cast<gint64>(doc.CountUnresolvedConflicts(file)));
    }
    if (method == "GetAllUnresolvedConflicts") {
        CFileComparisonDoc& doc = RequireDocument();
        // Every conflict is marked on each side: the comparison's count is the merge's, not their sum.
        return g_variant_new("(x)", static_cast<gint64>(doc.CountUnresolvedConflicts()));
    }
    // The method name is passed on unchanged, and CallComparison starts synchronously only for
    // "Compare".
    if (method == "CompareAsync")
        return CallComparison(method, parameters);
    if (method == "SaveFile" || method == "SaveFileAs") {
        int file = ShortArgument(parameters);
        // SaveFileAs takes no path from the caller, and SaveFile's strSaveTo is optional; an
        // absent one is handed on as empty text.
        std::u16string path = method == "SaveFile" ? OptionalArgumentText(parameters, 1, "strSaveTo") : u"";
        CFileComparisonView& view = RequireView();
        RequireFile(file);
        // A failure is shown to the user once the caller has its answer; the bus is served meanwhile.
        MessageBoxesAfterward boxesAfterward;
        // boxesAfterward must be declared before this call to cover it, and it lives until the
        // block is left, by the throw too. A false answer becomes an error for the caller.
        if (!view.SaveSideTo(file, method == "SaveFileAs", path))
            throw AutomationError(MakeHResult(0x800704C7u), "the file was not saved");
        return nullptr;
    }
    if (method == "ThreeWayMerge") {
        int conflicts = RequireView().MergeIntoBase(false);
        // A negative answer from the merge is reported as 0 conflicts.
        return g_variant_new("(i)", std::max(0, conflicts));
    }
    throw AutomationError(E_NOTIMPL, "no such member");
}

GVariant* TextComparisonObject::CallTextComparison(const std::string& method, GVariant* parameters) {
    CFileComparisonDoc* document = GetDocument();
    engine::DiffTextLines* result = document != nullptr ? document->GetComparisonResult().get() : nullptr;
    if (method == "CompareWithEncoding" || method == "CompareAsyncWithEncoding") {
        GVariant* first = nullptr;
        GVariant* second = nullptr;
        GVariant* options = nullptr;
        const char* firstEncoding = nullptr;
        const char* secondEncoding = nullptr;
        // "v" and "@a{sv}" hand out new references that are released below; the two "&s" texts are
        // borrowed from parameters and need no release.
        g_variant_get(parameters, "(v&sv&s@a{sv})", &first, &firstEncoding, &second, &secondEncoding,
                      &options);
        std::array<std::u16string, 3> items{VariantToText(first).value_or(u""),
                                            VariantToText(second).value_or(u""),
                                            OptionalText(options, "strThirdFile")};
        std::u16string thirdEncoding = OptionalText(options, "thirdEncoding");
        // Released before RequireDocument and the encoding lookups, so that an exception from them
        // leaks nothing. The texts have already been copied into items and thirdEncoding.
        g_variant_unref(first);
        g_variant_unref(second);
        g_variant_unref(options);
        RequireDocument();
        // The third name comes from the options as UTF-16 and is converted so that all three go
        // through the same lookup.
        std::array<std::shared_ptr<CharacterEncoding>, 3> encodings{
            EncodingFromAutomation(m_server, firstEncoding), EncodingFromAutomation(m_server, secondEncoding),
            EncodingFromAutomation(m_server, platform::Utf16ToUtf8(thirdEncoding))};
        DoCompare(items, encodings, method == "CompareWithEncoding");
        return nullptr;
    }
    if (method == "GetNumberOfLines") {
        int file = ShortArgument(parameters);
        // No result and a bad file number both answer -1 instead of an error. The cast matters
        // here as well: a plain -1 would be passed as an int where "x" reads 64 bits.
        if (result == nullptr || !ValidFile(file))
            return g_variant_new("(x)", static_cast<gint64>(-1));
        return g_variant_new("(x)", static_cast<gint64>(result->lines[static_cast<size_t>(file)].Size()));
    }
    if (method == "GetLineLength" || method == "GetFullLineLength" || method == "GetLineData" ||
        method == "GetFullLineData") {
        gint64 line = 0;
        gint16 file = 0;
        g_variant_get(parameters, "(xn)", &line, &file);
        // Two flags cover the four members: data chooses between text and length, full between the
        // whole stored line and its content part.
        bool data = method == "GetLineData" || method == "GetFullLineData";
        bool full = method == "GetFullLineLength" || method == "GetFullLineData";
        // Lines count from 0: with 10 lines, 9 is the last valid one, and 10 gives empty text or
        // -1. The sign is tested before the cast to unsigned.
        if (result == nullptr || !ValidFile(file) || line < 0 ||
            static_cast<uint64_t>(line) >= result->lines[static_cast<size_t>(file)].Size())
            return data ? TextReply(std::u16string()) : g_variant_new("(x)", static_cast<gint64>(-1));
        const engine::Line& entry = result->lines[static_cast<size_t>(file)][static_cast<uint64_t>(line)];
        // The same length serves both answers, so the length members match the text that the data
        // members return.
        uint64_t length = full ? entry.text.size() : entry.GetContentLength();
        if (!data)
            return g_variant_new("(x)", static_cast<gint64>(length));
        return TextReply(std::u16string(entry.text.view().substr(0, length)));
    }
    if (method == "GetFileContent" || method == "SetFileContent") {
        int file = ShortArgument(parameters);
        RequireFile(file);
        CFileComparisonView& view = RequireView();
        if (method == "GetFileContent")
            return TextReply(view.GetSideText(file));
        const char* text = nullptr;
        // The null pointer skips the file number, which ShortArgument has already read; text is
        // borrowed from parameters.
        g_variant_get(parameters, "(n&s)", nullptr, &text);
        if (!view.SetSideText(file, FromDbusText(text))) {
            // SetSideText only says that it failed, so the read-only state is asked afterwards to
            // choose the error; a failure on a writable side is reported as a missing result.
            if (view.IsSideReadOnly(file))
                throw AutomationError(E_ACCESSDENIED, "the file is read-only");
            throw AutomationError(E_UNEXPECTED, "the comparison has no result yet");
        }
        return nullptr;
    }
    if (method == "GetLineNumber" || method == "SetLineNumber") {
        int file = ShortArgument(parameters);
        RequireFile(file);
        CFileComparisonView& view = RequireView();
        CFilePanel* panel = view.GetFilePanel(file);
        // Without a panel or a result the answer is 0, the same number as for a caret on the first
        // line.
        if (method == "GetLineNumber")
            return g_variant_new("(x)", static_cast<gint64>(panel == nullptr || result == nullptr
                                                                ? 0
                                                                : panel->GetCaretPosition().line));
        gint64 line = 0;
        g_variant_get(parameters, "(nx)", nullptr, &line);
        // Without a panel or a result the request is dropped and the caller still gets a normal
        // reply.
        if (panel != nullptr && result != nullptr) {
            int64_t count = static_cast<int64_t>(result->lines[static_cast<size_t>(file)].Size());
            // A line out of range moves to the nearest one: with 10 lines, 25 becomes 9 and -3
            // becomes 0. For an empty side count - 1 is -1, and the max keeps the upper bound at
            // 0, since std::clamp needs bounds in order.
            int64_t target = std::clamp<int64_t>(line, 0, std::max<int64_t>(0, count - 1));
            PanelPosition position;
            position.line = target;
            // The same position is given as both ends, so the caret moves and no text is selected.
            panel->SetSelection(position, position, true, true);
        }
        return nullptr;
    }
    throw AutomationError(E_NOTIMPL, "no such member");
}

} // namespace ondrix::konfa::automation
