// Revision lists: copies of their records, empty fields as empty strings, bad indexes and null pointers.
#include "plugins/fsprovider/interfaceimpl/RevisionObjects.h"
#include "plugins/fsprovider/tests/FakeHost.h"

#include <gtest/gtest.h>

using namespace ondrix::fsprovider;
using ondrix::fsprovider::testing::TakeErrorDescription;
using ondrix::platform::Bstr;
using ondrix::platform::ComPtr;

namespace {

// Checks the COM objects that hand out a list of revisions and their fields. CreateRevisionList
// takes plain records, and get_Item makes a separate object for each request, which stays usable
// after the list is released. Of the two records supplied here, the first has a different value in
// each field, so a getter that returns the wrong one is noticed; the second is mostly empty. The
// remaining checks cover indexes outside the list, null output pointers and the interfaces that
// support error information.
std::vector<RevisionInfo> TwoRevisions() {
    // The braces fill a FILETIME low part first: the modification time has low 1 and high 2, the
    // snapshot time low 3 and high 4.
    RevisionInfo first{u"12", u"first change", u"ann", u"/snap/1/a.txt", {1, 2}, {3, 4}};
    RevisionInfo second{u"", u"", u"", u"/snap/2/a.txt", {}, {}};
    return {first, second};
}

TEST(RevisionObjects, TheListHandsOutCopiesOfItsRecords) {
    ComPtr<IRevisions> list;
    ASSERT_EQ(CreateRevisionList(TwoRevisions(), &list), S_OK);
    int32_t count = 0;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);

    ComPtr<IRevision> first;
    ASSERT_EQ(list->get_Item(0, &first), S_OK);
    ComPtr<IRevision> again;
    ASSERT_EQ(list->get_Item(0, &again), S_OK);
    // Asking twice for the same index gives two objects, so callers cannot rely on pointer
    // identity.
    EXPECT_NE(first.Get(), again.Get());
    list.Reset(); // the revisions outlive their list

    Bstr text;
    EXPECT_EQ(first->get_Number(&text), S_OK);
    EXPECT_EQ(text.ToString(), u"12");
    EXPECT_EQ(first->get_Comment(&text), S_OK);
    EXPECT_EQ(text.ToString(), u"first change");
    EXPECT_EQ(first->get_Name(&text), S_OK);
    EXPECT_EQ(text.ToString(), u"ann");
    EXPECT_EQ(first->get_URL(&text), S_OK);
    EXPECT_EQ(text.ToString(), u"/snap/1/a.txt");
    FILETIME time{};
    EXPECT_EQ(first->get_ModificationDate(&time), S_OK);
    EXPECT_EQ(time.dwLowDateTime, 1u);
    EXPECT_EQ(time.dwHighDateTime, 2u);
    EXPECT_EQ(first->get_SnapshotDate(&time), S_OK);
    EXPECT_EQ(time.dwLowDateTime, 3u);
}

TEST(RevisionObjects, EmptyFieldsAreEmptyStringsNotNull) {
    ComPtr<IRevisions> list;
    ASSERT_EQ(CreateRevisionList(TwoRevisions(), &list), S_OK);
    ComPtr<IRevision> second;
    ASSERT_EQ(list->get_Item(1, &second), S_OK);
    Bstr number;
    EXPECT_EQ(second->get_Number(&number), S_OK);
    // A null BSTR also counts as an empty string by convention, so the length alone would not show
    // that a real string was allocated.
    EXPECT_FALSE(number.IsNull());
    EXPECT_EQ(number.Length(), 0u);
}

TEST(RevisionObjects, BadIndexesAndNullPointers) {
    ComPtr<IRevisions> empty;
    ASSERT_EQ(CreateRevisionList({}, &empty), S_OK);
    int32_t count = -1;
    EXPECT_EQ(empty->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    // The pointer starts as a non-null dummy, which is not dereferenced, to show that a failing
    // get_Item resets the output to null.
    IRevision* revision = reinterpret_cast<IRevision*>(0x1);
    EXPECT_EQ(empty->get_Item(0, &revision), E_INVALIDARG);
    EXPECT_EQ(revision, nullptr);

    ComPtr<IRevisions> list;
    ASSERT_EQ(CreateRevisionList(TwoRevisions(), &list), S_OK);
    EXPECT_EQ(list->get_Item(-1, &revision), E_INVALIDARG);
    // With two records the valid indexes are 0 and 1, so this is the first one past the end.
    EXPECT_EQ(list->get_Item(2, &revision), E_INVALIDARG);

    ::SetErrorInfo(0, nullptr);
    // The error information was cleared just before, so the description read next must come from
    // this call.
    EXPECT_EQ(list->get_Count(nullptr), E_POINTER);
    EXPECT_EQ(TakeErrorDescription(), u"Internal error (null pointer argument).");
    EXPECT_EQ(list->get_Item(0, nullptr), E_POINTER);

    ComPtr<IRevision> first;
    ASSERT_EQ(list->get_Item(0, &first), S_OK);
    EXPECT_EQ(first->get_URL(nullptr), E_POINTER);
    EXPECT_EQ(first->get_SnapshotDate(nullptr), E_POINTER);

    EXPECT_EQ(list.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IRevisions), S_OK);
    // List and revision each answer for their own interface only. S_FALSE is a success code, so
    // the exact value is compared instead of using SUCCEEDED.
    EXPECT_EQ(list.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IRevision), S_FALSE);
    EXPECT_EQ(first.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IRevision), S_OK);
    EXPECT_EQ(first.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IRevisions), S_FALSE);
}

} // namespace
