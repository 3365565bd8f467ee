// What the automation objects of file comparison windows share: the window, its control, lifetime and events.
#include "automation/FileComparisonObject.h"

#include "automation/AutomationErrors.h"
#include "automation/AutomationServer.h"
#include "automation/ComparisonArguments.h"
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

FileComparisonObject::FileComparisonObject(AutomationServer& server, const std::u16string& typeName)
    : m_server(server) {
    m_server.Lock();
    // Windows whose clients let them go close before a new one opens.
    m_server.CloseQueuedDocuments();
    CKonfaApp& app = m_server.GetApp();
    CKonfaDocTemplate* docTemplate = app.FindDocTemplateByTypeName(typeName);
    CMainFrame* frame = app.GetMainFrame();
    if (docTemplate == nullptr || frame == nullptr)
        return;
    m_document = dynamic_cast<CFileComparisonDocBase*>(docTemplate->CreateComparison(*frame));
    if (m_document != nullptr)
        m_document->SetEventSink(this);
}

void FileComparisonObject::OnReleased() {
    CFileComparisonDocBase* document = GetDocumentBase();
    m_released = true;
    if (document != nullptr) {
        document->SetEventSink(nullptr);
        if (!m_userControl) {
            CMainFrame* frame = nullptr;
            CComparisonWindow* window = m_server.FindWindow(document, &frame);
            // Edits in a window the user sees are the user's to keep: the window is handed over.
            bool seenEdits = document->IsModified() && frame != nullptr && frame->IsShown() &&
                             window != nullptr && !frame->IsComparisonWindowHidden(window);
            if (seenEdits)
                m_server.GetApp().GiveUserControl();
            else
                m_server.QueueDocumentClose(document);
        }
    }
    m_server.Unlock();
}

bool FileComparisonObject::OnClose() {
    auto keep = shared_from_this();
    CMainFrame* frame = nullptr;
    if (CComparisonWindow* window = m_server.FindWindow(m_document, &frame))
        frame->HideComparisonWindow(window);
    m_server.GetRegistry().Emit(*this, kEventsInterface, "Close", nullptr);
    m_server.GetRegistry().Emit(*this, kEventsInterface, "Closed", nullptr);
    return true;
}

void FileComparisonObject::OnComparisonComplete(int, bool changed) {
    CFileComparisonDocBase* document = GetDocumentBase();
    int32_t error = ComparisonErrorCode(document != nullptr ? document->GetResultBase() : nullptr);
    m_server.GetRegistry().Emit(*this, kEventsInterface, "ComparisonComplete",
                                g_variant_new("(ii)", error, changed ? kResultDifferent : kResultSame));
}

void FileComparisonObject::OnComparisonAbandoned() {
    m_server.GetRegistry().Emit(*this, kEventsInterface, "ComparisonAbandoned", nullptr);
}

GVariant* FileComparisonObject::CallCommonUi(const std::string& method, GVariant* parameters) {
    if (method == "GiveUserControl") {
        m_userControl = true;
        m_server.GetApp().GiveUserControl();
        return nullptr;
    }
    if (method == "Close") {
        if (CFileComparisonDocBase* document = GetDocumentBase())
            document->OnCloseDocument();
        return nullptr;
    }
    if (method == "SetActive" && !BoolArgument(parameters, 0))
        return nullptr;
    CComparisonView* view = GetComparisonView();
    if (view == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no view");
    CMainFrame* frame = nullptr;
    CComparisonWindow* window = m_server.FindWindow(m_document, &frame);
    if (frame == nullptr || window == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no window");
    bool hidden = frame->IsComparisonWindowHidden(window);
    if (method == "GetActive")
        return g_variant_new("(b)", frame->IsActive() && !hidden && frame->GetActiveView() == view);
    if (method == "SetActive") {
        frame->Raise();
        if (!hidden)
            frame->ActivateComparisonWindow(window);
        return nullptr;
    }
    if (method == "GetVisible")
        return g_variant_new("(b)", !hidden && window->IsShown());
    if (method == "SetVisible") {
        if (BoolArgument(parameters, 0))
            frame->RevealComparisonWindow(window);
        else
            frame->HideComparisonWindow(window);
        return nullptr;
    }
    if (method == "Restore") {
        frame->Restore();
        if (!hidden)
            frame->ActivateComparisonWindow(window);
        return nullptr;
    }
    GVariant* reply = nullptr;
    if (CallFrameMember(frame, method, parameters, false, reply))
        return reply;
    throw AutomationError(E_NOTIMPL, "no such member");
}

FileComparisonObject::~FileComparisonObject() {
    if (!m_released && m_server.IsDocumentAlive(m_document))
        m_document->SetEventSink(nullptr);
}

CFileComparisonDocBase* FileComparisonObject::GetDocumentBase() const {
    return !m_released && m_server.IsDocumentAlive(m_document) ? m_document : nullptr;
}

CComparisonView* FileComparisonObject::GetComparisonView() const {
    CFileComparisonDocBase* document = GetDocumentBase();
    return document == nullptr ? nullptr : dynamic_cast<CComparisonView*>(document->GetFirstView());
}

GVariant* FileComparisonObject::SetPanelTitles(GVariant* parameters) {
    CFileComparisonDocBase* document = GetDocumentBase();
    if (document == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no window");
    document->SetPanelTitles(ItemText(parameters, 0), ItemText(parameters, 1),
                             OptionalArgumentText(parameters, 2, "strThird"));
    return nullptr;
}

void FileComparisonObject::CompareItems(const std::array<std::u16string, 3>& items, bool synchronous,
                                        uint32_t flags) {
    CFileComparisonDocBase* document = GetDocumentBase();
    if (document == nullptr)
        throw AutomationError(E_UNEXPECTED, "the comparison has no window");
    if (CComparisonView* view = GetComparisonView())
        view->SetPathEditTexts(items[0], items[1], items[2]);
    bool threeSides = !items[2].empty();
    if (!synchronous)
        document->UpdateAllViews(nullptr,
                                 PackUpdate(threeSides ? UpdateHint::ThreeSides : UpdateHint::TwoSides));
    std::array<std::shared_ptr<CharacterEncoding>, 3> encodings;
    for (size_t side = 0; side < 3; ++side)
        if (!items[side].empty())
            encodings[side] = GetDefaultEncoding();
    document->StartComparison(items[0], encodings[0], items[1], encodings[1], items[2], encodings[2],
                              flags | (synchronous ? request::Synchronous : 0));
}

bool FileComparisonObject::CallSharedMember(const std::string& method, GVariant* parameters,
                                            GVariant*& reply) {
    reply = nullptr;
    CFileComparisonDocBase* document = GetDocumentBase();
    engine::DiffEngineBase* result = document != nullptr ? document->GetResultBase() : nullptr;
    auto* view = dynamic_cast<CPanelComparisonView*>(GetComparisonView());
    if (method == "GetViewType") {
        reply = g_variant_new("(i)", view == nullptr ? 0 : view->GetPanelCount() == 3 ? 2 : 1);
    } else if (method == "SetViewType") {
        gint32 type = 0;
        g_variant_get(parameters, "(i)", &type);
        if (view != nullptr && (type == 1 || type == 2))
            view->OnCommand(type == 1 ? ID_VIEW_SPLIT_VERT : ID_VIEW_THREE_WAY);
    } else if (method == "SaveComparison") {
        const char* name = nullptr;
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
        bool showDialog = dialog != nullptr && VariantToInt32(dialog).value_or(0) != 0;
        bool landscape = orientation != nullptr && VariantToInt32(orientation).value_or(0) != 0;
        for (GVariant* value : {options, dialog, orientation})
            if (value != nullptr)
                g_variant_unref(value);
        if (view == nullptr || document == nullptr)
            throw AutomationError(E_FAIL, "the comparison has no view");
        m_server.GetApp().SetDevModeOrientation(landscape ? 2 : 1);
        reply = g_variant_new("(b)", document->QueryFirstView(showDialog));
    } else if (method == "GetComparisonResult") {
        auto pair = PairArgument(parameters, 0);
        if (!pair || result == nullptr) {
            reply = g_variant_new("(i)", kResultError);
        } else {
            bool different = false;
            for (const auto& record : result->changes[static_cast<size_t>(*pair)])
                different = different || record.GetReportState() != engine::DiffConstants::Unchanged;
            reply = g_variant_new("(i)", different ? kResultDifferent : kResultSame);
        }
    } else if (method == "GetComparisonError") {
        reply = g_variant_new("(i)", ComparisonErrorCode(result));
    } else if (method == "GetErrorInfo") {
        int file = ShortArgument(parameters);
        if (result == nullptr || file < -2 || file > 2)
            reply = TextReply(std::u16string());
        else
            reply =
                TextReply(engine::ErrorHolder::FormatErrors(ComparisonErrors(*result, file), u"\n", file));
    } else if (method == "GetNumberOfChanges") {
        auto pair = PairArgument(parameters, 0);
        gint64 count = !pair || result == nullptr
                           ? -1
                           : static_cast<gint64>(result->changes[static_cast<size_t>(*pair)].size());
        reply = g_variant_new("(x)", count);
    } else {
        return false;
    }
    return true;
}

} // namespace ondrix::konfa::automation
