// The revision list every file system of the module answers GetRevisions with, and its revisions.
#pragma once

// The revision list every file system of the module answers GetRevisions with, and its revisions.

#include "interfaces/Konfa70VFS.h"
#include "platform/com/ErrorInfo.h"

#include <string>
#include <vector>

namespace ondrix::fsprovider {

struct RevisionInfo {
    std::u16string Number;
    std::u16string Comment;
    std::u16string Name;
    std::u16string URL;
    FILETIME ModificationDate{};
    FILETIME SnapshotDate{};
};

class COtherRevisionObject : public platform::ComObject<IRevision, ISupportErrorInfo> {
public:
    void SetRevision(RevisionInfo revision) { m_revision = std::move(revision); }

    HRESULT get_Number(BSTR* number) override;
    HRESULT get_Comment(BSTR* comment) override;
    HRESULT get_Name(BSTR* name) override;
    HRESULT get_ModificationDate(FILETIME* modificationDate) override;
    HRESULT get_SnapshotDate(FILETIME* snapshotDate) override;
    HRESULT get_URL(BSTR* url) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

private:
    HRESULT CopyText(const std::u16string& field, BSTR* out);
    HRESULT CopyDate(const FILETIME& field, FILETIME* out);

    RevisionInfo m_revision;
};

class COtherRevisionsObject : public platform::ComObject<IRevisions, ISupportErrorInfo> {
public:
    void SetRevisions(std::vector<RevisionInfo> revisions) { m_revisions = std::move(revisions); }

    HRESULT get_Count(int32_t* count) override;
    HRESULT get_Item(int32_t index, IRevision** revision) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

private:
    std::vector<RevisionInfo> m_revisions;
};

// A new revision list holding a copy of `revisions`, as IRevisions.
HRESULT CreateRevisionList(const std::vector<RevisionInfo>& revisions, IRevisions** list);

} // namespace ondrix::fsprovider
