// The document/view layer the comparison documents stand on.
#pragma once

#include "documents/UpdateHints.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The document/view layer the comparison documents stand on: a document keeps its views, tells them of
// changes, carries the modified and auto-delete flags and answers the command ids routed to it. Views are
// windows in the application and small recording objects in tests; nothing here needs a display.

namespace ondrix::konfa {

class CDocument;
class CDocTemplate;

// A menu item's, toolbar button's or accelerator's state as its update handler sets it.
struct CommandState {
    uint32_t id = 0;
    bool enabled = true;
    bool checked = false;
    std::optional<std::u16string> text;
};

class CView {
public:
    virtual ~CView();
    CDocument* GetDocument() const { return m_document; }

    // A change of the document; hint and object say what changed (UnpackUpdate reads them).
    virtual void OnUpdate(CView* sender, intptr_t hint, void* hintObject) = 0;
    // Hands the view one update, as its document's UpdateAllViews does.
    void TakeUpdate(const ViewUpdate& update, CView* sender = nullptr) {
        OnUpdate(sender, update.hint, update.object);
    }
    virtual void OnInitialUpdate() { TakeUpdate(PackUpdate(UpdateHint::Refresh)); }
    // Closes the view's window; the view leaves its document.
    virtual void DestroyView();
    // Command routing: the view first, then its document.
    virtual bool OnCommand(uint32_t id);
    virtual bool OnUpdateCommand(CommandState& state);

private:
    friend class CDocument;
    CDocument* m_document = nullptr;
};

class CDocument {
public:
    CDocument();
    virtual ~CDocument();
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    void AddView(CView* view);
    // A document with auto-delete set closes when its last view leaves.
    void RemoveView(CView* view);
    const std::vector<CView*>& GetViews() const { return m_views; }
    CView* GetFirstView() const { return m_views.empty() ? nullptr : m_views.front(); }
    // Tells every view except the sender.
    void UpdateAllViews(CView* sender, intptr_t hint = 0, void* hintObject = nullptr);
    void UpdateAllViews(CView* sender, const ViewUpdate& update) {
        UpdateAllViews(sender, update.hint, update.object);
    }

    virtual bool IsModified() const { return m_modified; }
    virtual void SetModifiedFlag(bool modified = true) { m_modified = modified; }
    bool GetAutoDelete() const { return m_autoDelete; }
    void SetAutoDelete(bool autoDelete) { m_autoDelete = autoDelete; }

    const std::u16string& GetTitle() const { return m_title; }
    virtual void SetTitle(const std::u16string& title);
    const std::u16string& GetPathName() const { return m_pathName; }
    void SetPathName(const std::u16string& path) { m_pathName = path; }
    CDocTemplate* GetDocTemplate() const { return m_template; }

    virtual bool OnNewDocument();
    // Closes every view and, with auto-delete set, deletes the document: nothing may touch it after.
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    // The frame's tab titles follow the document's title.
    virtual void UpdateFrameCounts() {}

    // Routes a command id to the document's handler; false when it has none (or it is disabled).
    bool OnCommand(uint32_t id);
    // Lets the document's update handler set the state; false when the document has no handler.
    bool OnUpdateCommand(CommandState& state);

protected:
    using CommandHandler = std::function<void()>;
    using UpdateHandler = std::function<void(CommandState&)>;
    // One entry per command id the document answers; the update handler may be empty (always enabled).
    void AddCommand(uint32_t id, CommandHandler handler, UpdateHandler update = {});
    virtual void OnChangedViewList();

private:
    friend class CDocTemplate;
    struct Command {
        CommandHandler handler;
        UpdateHandler update;
    };
    std::vector<CView*> m_views;
    bool m_modified = false;
    bool m_autoDelete = true;
    std::u16string m_title;
    std::u16string m_pathName;
    CDocTemplate* m_template = nullptr;
    std::map<uint32_t, Command> m_commands;
};

// Creates the documents of one kind and keeps the list of those open. Documents it creates are its own:
// an auto-delete document deletes itself when it closes and leaves the list.
class CDocTemplate {
public:
    using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
    // `typeName` is the file-type id that saved files carry and by which templates are found.
    CDocTemplate(uint32_t resourceId, std::u16string typeName, DocumentFactory factory);
    virtual ~CDocTemplate();
    CDocTemplate(const CDocTemplate&) = delete;
    CDocTemplate& operator=(const CDocTemplate&) = delete;

    uint32_t GetResourceId() const { return m_resourceId; }
    const std::u16string& GetTypeName() const { return m_typeName; }
    // A new document of this kind, listed, not yet initialised.
    CDocument* CreateNewDocument();
    // Its default title: the type name's words and the untitled counter ("File Comparison 2").
    void SetDefaultTitle(CDocument* document);
    const std::vector<CDocument*>& GetDocuments() const { return m_documents; }
    int GetUntitledCount() const { return m_untitledCount; }
    void AdvanceUntitledCount() { ++m_untitledCount; }

private:
    friend class CDocument;
    void RemoveDocument(CDocument* document);

    uint32_t m_resourceId;
    std::u16string m_typeName;
    DocumentFactory m_factory;
    std::vector<CDocument*> m_documents;
    int m_untitledCount = 0;
};

// The application's templates, in registration order.
class CDocTemplateList {
public:
    void Add(std::unique_ptr<CDocTemplate> docTemplate) { m_templates.push_back(std::move(docTemplate)); }
    CDocTemplate* FindByTypeName(const std::u16string& typeName) const;
    const std::vector<std::unique_ptr<CDocTemplate>>& GetTemplates() const { return m_templates; }

private:
    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
};

} // namespace ondrix::konfa
