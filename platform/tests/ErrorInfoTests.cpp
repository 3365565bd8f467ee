// Error information objects: fields read back as set, and the thread's slot holds and drops its reference.
#include "platform/com/ErrorInfo.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <thread>

using ondrix::platform::Bstr;
using ondrix::platform::ComObject;
using ondrix::platform::ComPtr;
using ondrix::platform::GuidLiteral;

namespace {

// Checks error information objects and the per-thread slot that SetErrorInfo fills and
// GetErrorInfo empties. Objects are written through ICreateErrorInfo and read through IErrorInfo,
// two interfaces of the same object. Where references matter, a counting object stands in for the
// real one, and its live count shows whether the slot still holds it. The slot outlives a single
// test on the same thread, so tests that read it set it first.
constexpr GUID kSomeInterface = GuidLiteral("9D1C2B3A-4E5F-4A6B-8C7D-0E1F2A3B4C5D");

// The returned pointer holds its own reference, so the object survives when the creating interface
// is released at the end of this function.
ComPtr<IErrorInfo> MakeError(const char16_t* description) {
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetDescription(description);
    create->SetSource(u"konfa.Test");
    create->SetGUID(kSomeInterface);
    return create.As<IErrorInfo>();
}

std::u16string Description(IErrorInfo* info) {
    Bstr text;
    EXPECT_EQ(info->GetDescription(&text), S_OK);
    return text.ToString();
}

// A plain int is enough: the other thread's changes are read only after join, which orders them
// before the read.
int g_alive = 0;

// Stands in for a real error object where only its lifetime matters. Its getters succeed with null
// or zero values, and the constructor and destructor keep g_alive equal to the number of living
// instances.
class CountedError final : public ComObject<IErrorInfo> {
public:
    CountedError() { ++g_alive; }
    ~CountedError() override { --g_alive; }
    HRESULT GetGUID(GUID* guid) override {
        *guid = GUID_NULL;
        return S_OK;
    }
    HRESULT GetSource(BSTR* s) override { return Null(s); }
    HRESULT GetDescription(BSTR* s) override { return Null(s); }
    HRESULT GetHelpFile(BSTR* s) override { return Null(s); }
    HRESULT GetHelpContext(uint32_t* c) override {
        *c = 0;
        return S_OK;
    }

private:
    static HRESULT Null(BSTR* s) {
        *s = nullptr;
        return S_OK;
    }
};

} // namespace

TEST(ErrorInfo, FieldsReadBackAsSet) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    auto info = create.As<IErrorInfo>();
    ASSERT_TRUE(info);

    Bstr text;
    ASSERT_EQ(info->GetDescription(&text), S_OK);
    EXPECT_TRUE(text.IsNull()); // never set

    ASSERT_EQ(create->SetDescription(u"The file could not be read."), S_OK);
    ASSERT_EQ(create->SetSource(u"konfa.Document"), S_OK);
    // An empty string is stored as such. The help file then reads back as non-null, unlike the
    // description above, which was null before it was set.
    ASSERT_EQ(create->SetHelpFile(u""), S_OK);
    ASSERT_EQ(create->SetHelpContext(42), S_OK);
    ASSERT_EQ(create->SetGUID(kSomeInterface), S_OK);

    EXPECT_EQ(Description(info.Get()), u"The file could not be read.");
    ASSERT_EQ(info->GetSource(&text), S_OK);
    EXPECT_EQ(text.ToString(), u"konfa.Document");
    ASSERT_EQ(info->GetHelpFile(&text), S_OK);
    EXPECT_FALSE(text.IsNull()); // set to empty, which is not null
    uint32_t context = 0;
    ASSERT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 42u);
    GUID guid{};
    ASSERT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, kSomeInterface);

    EXPECT_EQ(CreateErrorInfo(nullptr), E_POINTER);
}

TEST(ErrorInfo, GetTakesTheObjectOutOfTheSlot) {
    auto info = MakeError(u"first");
    ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
    ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(got.Get(), info.Get());
    // The first read emptied the slot. S_FALSE is a success code, so callers must compare with
    // S_OK to know they got an object. The output is also cleared, although it still held the
    // first one.
    ASSERT_EQ(GetErrorInfo(0, &got), S_FALSE);
    EXPECT_FALSE(got);

    // The first argument is reserved and must be 0, for setting as well as for getting.
    EXPECT_EQ(SetErrorInfo(1, info.Get()), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(7, &got), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
}

TEST(ErrorInfo, SlotHoldsAReferenceAndDropsItWhenReplaced) {
    g_alive = 0;
    {
        // The inner scope releases this pointer's reference, which leaves the slot's reference as
        // the only one.
        ComPtr<IErrorInfo> counted = new CountedError;
        ASSERT_EQ(SetErrorInfo(0, counted.Get()), S_OK);
    }
    EXPECT_EQ(g_alive, 1); // only the slot holds it now
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(g_alive, 0);

    // This thread ends with its slot still filled. The local pointer goes with the lambda, so a
    // count of zero after join means that the end of the thread released the slot.
    std::thread other([] {
        ComPtr<IErrorInfo> counted = new CountedError;
        SetErrorInfo(0, counted.Get());
    });
    other.join();
    EXPECT_EQ(g_alive, 0) << "a thread's slot is released when the thread ends";
}

TEST(ErrorInfo, SlotIsPerThread) {
    ASSERT_EQ(SetErrorInfo(0, MakeError(u"main thread").Get()), S_OK);
    // The initial "?" matches neither outcome, so a thread body that never ran would show up.
    std::u16string otherSawBefore = u"?";
    std::u16string otherGotOwn;
    std::thread other([&] {
        ComPtr<IErrorInfo> got;
        otherSawBefore = GetErrorInfo(0, &got) == S_FALSE && !got ? u"nothing" : u"something";
        SetErrorInfo(0, MakeError(u"other thread").Get());
        if (GetErrorInfo(0, &got) == S_OK) {
            otherGotOwn = Description(got.Get());
        }
        // Left in the other thread's slot on purpose: the main thread must still read its own
        // object afterwards.
        SetErrorInfo(0, MakeError(u"left behind").Get());
    });
    other.join();
    EXPECT_EQ(otherSawBefore, u"nothing");
    EXPECT_EQ(otherGotOwn, u"other thread");
    ComPtr<IErrorInfo> mine;
    ASSERT_EQ(GetErrorInfo(0, &mine), S_OK);
    EXPECT_EQ(Description(mine.Get()), u"main thread");
}

// The slot can only be shared by all modules of a process if the functions come from one shared
// library. dladdr reports which loaded file contains each function's address.
TEST(ErrorInfo, SlotLivesInTheSharedRuntime) {
    for (void* function : {reinterpret_cast<void*>(&GetErrorInfo), reinterpret_cast<void*>(&SetErrorInfo),
                           reinterpret_cast<void*>(&CreateErrorInfo)}) {
        Dl_info info{};
        ASSERT_NE(dladdr(function, &info), 0);
        // Searched for as a part of the string, because dli_fname may carry a folder in front of
        // the file name.
        EXPECT_NE(std::string(info.dli_fname).find("libkonfa_comrt.so"), std::string::npos) << info.dli_fname;
    }
}
