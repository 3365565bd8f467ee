// What the automation objects of file comparison windows share: their document's events and members.
#include "automation/FileComparisonObject.h"

#include "automation/AutomationErrors.h"
#include "automation/AutomationServer.h"
#include "automation/ComparisonArguments.h"
#include "automation/PrintOrientation.h"
#include "automation/VariantValues.h"
#include "automation/WindowControl.h"
#include "documents/CommandIds.h"
#include "documents/SavedComparisonFile.h"
#include "documents/UpdateHints.h"
#include "foundation/EncodingLists.h"
#include "ui/framework/ComparisonView.h"
#include "ui/framework/PanelComparisonView.h"
#include "ui/mainframe/MainFrame.h"

#include <gio/gio.h>

namespace ondrix::konfa::automation {

namespace {

// ChangeStyle by the record's shown state (Unchanged, Changed, Inserted, Removed).
constexpr int32_t kChangeStyles[4] = {0, 3, 1, 2};

} // namespace

// The sink is installed here and not in the base constructor, where AttachEventSink is still pure
// virtual and a call could not reach this class.
FileComparisonObject::FileComparisonObject(AutomationServer& server, const std::u16string& typeName)
    : ComparisonObject(server, typeName) {
    if (CDocumentBase* document = GetDocumentBase())
        AttachEventSink(*document, true);
}

// The document must drop its pointer to this sink while this part of the object still exists; by
// the time the base destructor runs, the override is gone. Without a document there is nothing to
// detach.
FileComparisonObject::~FileComparisonObject() {
    if (CDocumentBase* document = GetDocumentBase())
        AttachEventSink(*document, false);
}

// A document that is not a file comparison has no such sink and is left untouched. Detaching sets
// the sink to null.
void FileComparisonObject::AttachEventSink(CDocumentBase& document, bool attach) {
    if (auto* file = dynamic_cast<CFileComparisonDocBase*>(&document))
        file->SetEventSink(attach ? this : nullptr);
}

bool FileComparisonObject::OnClose() {
    HideAndTellClosed();
    return true;
}

// The error sent to the client is worked out from the document's current result, not taken from
// the first argument. Without a document, ComparisonErrorCode gets a null result.
void FileComparisonObject::OnComparisonComplete(int, bool changed) {
    CFileComparisonDocBase* document = GetFileDocumentBase();
    int32_t error = ComparisonErrorCode(document != nullptr ? document->GetResultBase() : nullptr);
    m_server.GetRegistry().Emit(*this, kEventsInterface, "ComparisonComplete",
                                g_variant_new("(ii)", error, changed ? kResultDifferent : kResultSame));
}

void FileComparisonObject::OnComparisonAbandoned() {
    m_server.GetRegistry().Emit(*this, kEventsInterface, "ComparisonAbandoned", nullptr);
}

CFileComparisonDocBase* FileComparisonObject::GetFileDocumentBase() const {
    return dynamic_cast<CFileComparisonDocBase*>(GetDocumentBase());
}

// The third item counts only when the result holds a path for its third side. Without a result the
// answer is therefore two items and an empty third, and without a document all three are empty.
std::array<std::u16string, 3> FileComparisonObject::GetComparedItems() const {
    CFileComparisonDocBase* document = GetFileDocumentBase();
    if (document == nullptr)
        return {};
    engine::DiffEngineBase* result = document->GetResultBase();
    bool three = result != nullptr && !result->urls[2].GetFullPath().empty();
    return {document->GetSideUrl(0), document->GetSideUrl(1), three ? document->GetSideUrl(2) : u""};
}

GVariant* FileComparisonObject::SetPanelTitles(GVariant* parameters) {
    CFileComparisonDocBase* document = GetFileDocumentBase();
    if (document == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no window");
    document->SetPanelTitles(ItemText(parameters, 0), ItemText(parameters, 1),
                             OptionalArgumentText(parameters, 2, "strThird"));
    return nullptr;
}

// The steps run in a fixed order: the path fields show the new items, the views of a background
// comparison learn how many sides to expect, and only then does the comparison start.
void FileComparisonObject::CompareItems(const std::array<std::u16string, 3>& items, bool synchronous,
                                        uint32_t flags) {
    CFileComparisonDocBase* document = GetFileDocumentBase();
    if (document == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no window");
    if (CComparisonView* view = GetComparisonView())
        view->SetPathEditTexts(items[0], items[1], items[2]);
    bool threeSides = !items[2].empty();
    // Only a background comparison announces its two or three sides to the views beforehand; a
    // synchronous one goes straight to StartComparison.
    if (!synchronous)
        document->UpdateAllViews(nullptr,
                                 PackUpdate(threeSides ? UpdateHint::ThreeSides : UpdateHint::TwoSides));
    std::array<std::shared_ptr<CharacterEncoding>, 3> encodings;
    // An empty side keeps a null encoding: for the items "a", "b" and "" the first two get the
    // default encoding and the third gets none.
    for (size_t side = 0; side < 3; ++side)
        if (!items[side].empty())
            encodings[side] = GetDefaultEncoding();
    // The synchronous bit is added to the caller's flags, so the other request flags pass through
    // unchanged.
    document->StartComparison(items[0], encodings[0], items[1], encodings[1], items[2], encodings[2],
                              flags | (synchronous ? request::Synchronous : 0));
}

// The result tells only whether the name was recognised; failures leave as AutomationError. The
// reply stays null for members that return nothing. Document, result and view can each be null, so
// every branch has to check the ones it uses, and a new branch must do the same.
bool FileComparisonObject::CallSharedMember(const std::string& method, GVariant* parameters,
                                            GVariant*& reply) {
    reply = nullptr;
    CFileComparisonDocBase* document = GetFileDocumentBase();
    engine::DiffEngineBase* result = document != nullptr ? document->GetResultBase() : nullptr;
    auto* view = dynamic_cast<CPanelComparisonView*>(GetComparisonView());
    if (method == "GetViewType") {
        // Answers 0 without a panel view, 2 for three panels and 1 for any other panel count.
        reply = g_variant_new("(i)", view == nullptr ? 0 : view->GetPanelCount() == 3 ? 2 : 1);
    } else if (method == "SetViewType") {
        gint32 type = 0;
        g_variant_get(parameters, "(i)", &type);
        // The change is made by sending the view its menu command. Types other than 1 and 2, or a
        // missing view, are ignored without an error.
        if (view != nullptr && (type == 1 || type == 2))
            view->OnCommand(type == 1 ? ID_VIEW_SPLIT_VERT : ID_VIEW_THREE_WAY);
    } else if (method == "SaveComparison") {
        const char* name = nullptr;
        // The "&s" format lends a pointer into the parameters, so the name is valid only while
        // they are and must not be freed.
        g_variant_get(parameters, "(&s)", &name);
        if (view == nullptr || document == nullptr)
            throw AutomationError(E_UNEXPECTED, "the comparison has no view");
        if (!SaveComparisonFile(*document, FromDbusText(name)))
            throw AutomationError(E_FAIL, std::string("the comparison could not be saved to ") + name);
    } else if (method == "SetPanelTitles") {
        reply = SetPanelTitles(parameters);
    } else if (method == "Print") {
        GVariant* options = OptionsArgument(parameters, 0);
        GVariant* dialog = LookupOptional(options, "bShowPrinterDialog");
        GVariant* orientation = LookupOptional(options, "nOrientation");
        // A missing option, or one that does not convert to a number, counts as 0: no dialog, and
        // portrait.
        bool showDialog = dialog != nullptr && VariantToInt32(dialog).value_or(0) != 0;
        bool landscape = orientation != nullptr && VariantToInt32(orientation).value_or(0) != 0;
        // All three references are given back before the view check below can throw, so a refused
        // call does not leak them. Only the two bools are used from here on.
        for (GVariant* value : {options, dialog, orientation})
            if (value != nullptr)
                g_variant_unref(value);
        if (view == nullptr || document == nullptr)
            throw AutomationError(E_FAIL, "the comparison has no view");
        AppPrinterOrientation printer(m_server.GetHost());
        // The callback captures the document and the dialog flag by reference, so it must not be
        // kept beyond this call.
        reply =
            g_variant_new("(b)", PrintInOrientation(printer, landscape ? kLandscape : kPortrait, showDialog,
                                                    [&] { return document->QueryFirstView(showDialog); }));
    } else if (method == "GetComparisonResult") {
        auto pair = PairArgument(parameters, 0);
        if (!pair || result == nullptr) {
            reply = g_variant_new("(i)", kResultError);
        } else {
            bool different = false;
            // A single record in another state than Unchanged makes the pair different. An empty
            // list, or one holding only Unchanged records, counts as the same, so
            // GetNumberOfChanges can answer 3 while the result here is still kResultSame.
            for (const auto& record : result->changes[static_cast<size_t>(*pair)])
                different = different || record.GetReportState() != engine::DiffConstants::Unchanged;
            reply = g_variant_new("(i)", different ? kResultDifferent : kResultSame);
        }
    } else if (method == "GetComparisonError") {
        reply = g_variant_new("(i)", ComparisonErrorCode(result));
    } else if (method == "GetErrorInfo") {
        int file = ShortArgument(parameters);
        // Selectors from -2 to 2 are passed on; any other, or a missing result, gives an empty
        // text instead of an error.
        if (result == nullptr || file < -2 || file > 2)
            reply = TextReply(std::u16string());
        else
            reply =
                TextReply(engine::ErrorHolder::FormatErrors(ComparisonErrors(*result, file), u"\n", file));
    } else if (method == "GetNumberOfChanges") {
        auto pair = PairArgument(parameters, 0);
        // -1 means there is no valid pair or no result, which keeps it apart from 0, a comparison
        // without change records.
        gint64 count = !pair || result == nullptr
                           ? -1
                           : static_cast<gint64>(result->changes[static_cast<size_t>(*pair)].size());
        reply = g_variant_new("(x)", count);
    } else if (method == "GetChangeStartLine" || method == "GetChangeStartByte" ||
               method == "GetChangeLength") {
        gint64 change = 0;
        gint16 side = 0;
        // The null target skips the options dictionary; PairArgument then reads it from position 2
        // of the same tuple.
        g_variant_get(parameters, "(xn@a{sv})", &change, &side, nullptr);
        auto pair = PairArgument(parameters, 2);
        gint64 value = -1;
        if (pair && result != nullptr && (side == 0 || side == 1)) {
            const auto& changes = result->changes[static_cast<size_t>(*pair)];
            // With 3 records the changes 0 to 2 are accepted; -1 and 3 leave the value at -1, as
            // do a bad side, a bad pair and a missing result.
            if (change >= 0 && static_cast<uint64_t>(change) < changes.size()) {
                const auto& record = changes[static_cast<size_t>(change)];
                value = static_cast<gint64>(method == "GetChangeLength" ? record.count[side]
                                                                        : record.start[side]);
            }
        }
        reply = g_variant_new("(x)", value);
    } else if (method == "GetChangeType") {
        gint64 change = 0;
        g_variant_get(parameters, "(x@a{sv})", &change, nullptr);
        auto pair = PairArgument(parameters, 1);
        int32_t style = 0;
        if (pair && result != nullptr) {
            const auto& changes = result->changes[static_cast<size_t>(*pair)];
            // The mask keeps the state within the table's four entries: state 2 gives style 1. A
            // change outside the list keeps style 0, the same answer as for the first state.
            if (change >= 0 && static_cast<uint64_t>(change) < changes.size())
                style = kChangeStyles[changes[static_cast<size_t>(change)].GetReportState() & 3];
        }
        reply = g_variant_new("(i)", style);
    } else {
        // The reply is still null here, so the caller can go on to match the name against members
        // of its own.
        return false;
    }
    return true;
}

} // namespace ondrix::konfa::automation
