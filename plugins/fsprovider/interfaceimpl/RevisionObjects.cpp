// The revision list every file system of the module answers GetRevisions with, and its revisions.
#include "plugins/fsprovider/interfaceimpl/RevisionObjects.h"

#include "plugins/fsprovider/interfaceimpl/ClassIds.h"
#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/misc/ComObjects.h"

namespace ondrix::fsprovider {

// Tests the pointer first because CopyOutText writes through it at once. An allocation failure
// comes back as a bare E_OUTOFMEMORY with *out null and no error object set here.
HRESULT COtherRevisionObject::CopyText(const std::u16string& field, BSTR* out) {
    if (!out) {
        return ReportNullPointer(CLSID_OtherRevision, IID_IRevision);
    }
    return CopyOutText(field, out);
}

HRESULT COtherRevisionObject::CopyDate(const FILETIME& field, FILETIME* out) {
    if (!out) {
        return ReportNullPointer(CLSID_OtherRevision, IID_IRevision);
    }
    *out = field;
    return S_OK;
}

HRESULT COtherRevisionObject::get_Number(BSTR* number) {
    return CopyText(m_revision.Number, number);
}

HRESULT COtherRevisionObject::get_Comment(BSTR* comment) {
    return CopyText(m_revision.Comment, comment);
}

HRESULT COtherRevisionObject::get_Name(BSTR* name) {
    return CopyText(m_revision.Name, name);
}

HRESULT COtherRevisionObject::get_ModificationDate(FILETIME* modificationDate) {
    return CopyDate(m_revision.ModificationDate, modificationDate);
}

HRESULT COtherRevisionObject::get_SnapshotDate(FILETIME* snapshotDate) {
    return CopyDate(m_revision.SnapshotDate, snapshotDate);
}

HRESULT COtherRevisionObject::get_URL(BSTR* url) {
    return CopyText(m_revision.URL, url);
}

// S_FALSE is a success code too, so a caller has to compare with S_OK, as ThrowIfFailed does.
HRESULT COtherRevisionObject::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_IRevision ? S_OK : S_FALSE;
}

// The clamp to INT32_MAX keeps the count within the signed 32-bit range that get_Item's index also
// has.
HRESULT COtherRevisionsObject::get_Count(int32_t* count) {
    if (!count) {
        return ReportNullPointer(CLSID_OtherRevisions, IID_IRevisions);
    }
    *count = static_cast<int32_t>(std::min<size_t>(m_revisions.size(), INT32_MAX));
    return S_OK;
}

// Two guards are nested. The inner one turns a throw while the object is built into hr, so that it
// can be reported; the outer one covers the message texts, which are built before ReportError's
// own try block is entered.
HRESULT COtherRevisionsObject::get_Item(int32_t index, IRevision** revision) {
    return platform::GuardedCall([&]() -> HRESULT {
        if (!revision) {
            return ReportError(CLSID_OtherRevisions, IID_IRevisions, E_POINTER,
                               LoadMessage(IDS_NULL_POINTER));
        }
        *revision = nullptr;
        // With three revisions, 0 to 2 pass; -1 and 3 return E_INVALIDARG, leaving *revision null
        // and setting no error information.
        if (index < 0 || static_cast<size_t>(index) >= m_revisions.size()) {
            return E_INVALIDARG;
        }
        HRESULT hr = platform::GuardedCall([&]() -> HRESULT {
            auto object = MakeComObject<COtherRevisionObject>();
            // SetRevision takes its argument by value, so the object holds its own copy and does
            // not depend on the list staying alive.
            object->SetRevision(m_revisions[static_cast<size_t>(index)]);
            return QueryOut(object, revision);
        });
        if (FAILED(hr)) {
            return ReportError(CLSID_OtherRevisions, IID_IRevisions, hr,
                               FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, hr));
        }
        return hr;
    });
}

HRESULT COtherRevisionsObject::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_IRevisions ? S_OK : S_FALSE;
}

// QueryOut takes the caller's reference before `object` gives up its own, so the list outlives
// this function on success.
HRESULT CreateRevisionList(const std::vector<RevisionInfo>& revisions, IRevisions** list) {
    if (!list) {
        return E_POINTER;
    }
    *list = nullptr;
    return platform::GuardedCall([&]() -> HRESULT {
        auto object = MakeComObject<COtherRevisionsObject>();
        object->SetRevisions(revisions);
        return QueryOut(object, list);
    });
}

} // namespace ondrix::fsprovider
