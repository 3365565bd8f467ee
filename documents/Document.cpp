// The document/view layer the comparison documents stand on.
#include "documents/Document.h"

#include "foundation/TextHelpers.h"

#include <algorithm>

namespace ondrix::konfa {

// Links views, documents and templates in both directions and undoes the links whichever end goes
// first. AddView and RemoveView keep the view list and the view's back pointer in step; when the
// last view leaves an auto-delete document, the document closes and deletes itself. A template
// holds raw pointers to the documents it created and deletes those still open when it is
// destroyed. By default a view passes commands on to its document, which looks them up by id.
CView::~CView() {
    if (m_document) {
        m_document->RemoveView(this);
    }
}

void CView::DestroyView() {
    if (m_document) {
        m_document->RemoveView(this);
    }
}

bool CView::OnCommand(uint32_t id) {
    return m_document && m_document->OnCommand(id);
}

bool CView::OnUpdateCommand(CommandState& state) {
    return m_document && m_document->OnUpdateCommand(state);
}

CDocument::CDocument() = default;

CDocument::~CDocument() {
    // The views are not deleted here; clearing their back pointers keeps their destructors from
    // calling into a destroyed document.
    for (CView* view : m_views) {
        view->m_document = nullptr;
    }
    if (m_template) {
        m_template->RemoveDocument(this);
    }
}

void CDocument::AddView(CView* view) {
    if (view->m_document == this) {
        return;
    }
    // Leaving the old document can close and delete it if this was its last view, so it must not
    // be used afterwards.
    if (view->m_document) {
        view->m_document->RemoveView(view);
    }
    m_views.push_back(view);
    view->m_document = this;
    OnChangedViewList();
}

void CDocument::RemoveView(CView* view) {
    auto it = std::find(m_views.begin(), m_views.end(), view);
    if (it == m_views.end()) {
        return;
    }
    m_views.erase(it);
    view->m_document = nullptr;
    // May delete this document, so it has to stay the last statement.
    OnChangedViewList();
}

void CDocument::OnChangedViewList() {
    if (m_views.empty() && m_autoDelete) {
        OnCloseDocument();
    }
}

void CDocument::UpdateAllViews(CView* sender, intptr_t hint, void* hintObject) {
    // A view may close another while it updates: walk a copy and skip views that have left.
    auto views = m_views;
    for (CView* view : views) {
        if (view != sender && std::find(m_views.begin(), m_views.end(), view) != m_views.end()) {
            view->OnUpdate(sender, hint, hintObject);
        }
    }
}

void CDocument::SetTitle(const std::u16string& title) {
    m_title = title;
    UpdateFrameCounts();
}

bool CDocument::OnNewDocument() {
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

void CDocument::OnCloseDocument() {
    // Auto-delete is off while the views close; otherwise removing the last one would enter
    // OnCloseDocument again and delete the document in the middle of this loop.
    bool autoDelete = m_autoDelete;
    m_autoDelete = false;
    while (!m_views.empty()) {
        CView* view = m_views.front();
        view->DestroyView();
        // An overriding DestroyView may leave the view in the list; removing it here keeps the
        // loop from running forever.
        if (!m_views.empty() && m_views.front() == view) {
            RemoveView(view);
        }
    }
    m_autoDelete = autoDelete;
    DeleteContents();
    if (autoDelete) {
        delete this;
    }
}

void CDocument::AddCommand(uint32_t id, CommandHandler handler, UpdateHandler update) {
    m_commands[id] = Command{std::move(handler), std::move(update)};
}

bool CDocument::OnCommand(uint32_t id) {
    auto it = m_commands.find(id);
    if (it == m_commands.end()) {
        return false;
    }
    if (it->second.update) {
        CommandState state;
        state.id = id;
        it->second.update(state);
        if (!state.enabled) {
            return false;
        }
    }
    // The handler may close the document.
    auto handler = it->second.handler;
    handler();
    return true;
}

// A command without an update handler still returns true and leaves the state as the caller set
// it.
bool CDocument::OnUpdateCommand(CommandState& state) {
    auto it = m_commands.find(state.id);
    if (it == m_commands.end()) {
        return false;
    }
    if (it->second.update) {
        it->second.update(state);
    }
    return true;
}

CDocTemplate::CDocTemplate(uint32_t resourceId, std::u16string typeName, DocumentFactory factory)
    : m_resourceId(resourceId), m_typeName(std::move(typeName)), m_factory(std::move(factory)) {}

CDocTemplate::~CDocTemplate() {
    // Documents still open go with their template.
    while (!m_documents.empty()) {
        CDocument* document = m_documents.back();
        // Unlisted and detached before the delete, so the document's destructor does not call
        // RemoveDocument on the template being destroyed.
        m_documents.pop_back();
        document->m_template = nullptr;
        delete document;
    }
}

CDocument* CDocTemplate::CreateNewDocument() {
    auto document = m_factory();
    if (!document) {
        return nullptr;
    }
    document->m_template = this;
    // Listed before release, so the unique_ptr still owns the document if push_back throws.
    m_documents.push_back(document.get());
    return document.release();
}

// "Konfa.BinaryComparison" with a count of 0 gives "Binary Comparison 1". The counter is read but
// not advanced, so a second call gives the same number until AdvanceUntitledCount is called.
void CDocTemplate::SetDefaultTitle(CDocument* document) {
    std::u16string title = m_typeName;
    auto dot = title.rfind(u'.');
    if (dot != std::u16string::npos) {
        title = title.substr(dot + 1);
    }
    // The type's words apart ("FileComparison" shows as "File Comparison"), then the counter.
    std::u16string words;
    for (size_t i = 0; i < title.size(); ++i) {
        // A space goes in only where a lower-case letter meets a capital, so a run of capitals
        // stays together.
        if (i > 0 && title[i] >= u'A' && title[i] <= u'Z' && title[i - 1] >= u'a' && title[i - 1] <= u'z')
            words += u' ';
        words += title[i];
    }
    std::string number = std::to_string(m_untitledCount + 1);
    document->SetTitle(words + u' ' + std::u16string(number.begin(), number.end()));
}

void CDocTemplate::RemoveDocument(CDocument* document) {
    auto it = std::find(m_documents.begin(), m_documents.end(), document);
    if (it != m_documents.end()) {
        m_documents.erase(it);
    }
}

CDocTemplate* CDocTemplateList::FindByTypeName(const std::u16string& typeName) const {
    // Stored type names are matched without regard to letter case.
    for (auto& docTemplate : m_templates) {
        if (base::EqualsNoCase(docTemplate->GetTypeName(), typeName)) {
            return docTemplate.get();
        }
    }
    return nullptr;
}

} // namespace ondrix::konfa
