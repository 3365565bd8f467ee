// The messages of exceptions, from language templates, never showing a password of a location.
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/com/ErrorInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ondrix::base;

namespace {

// Installs a language table of test templates as the current resource module.
class Templates : public ::testing::Test {
protected:
    enum : uint32_t { kShort = 9001, kFull = 9002, kColon = 9003, kTooMany = 9004 };

    void SetUp() override {
        m_previous = GetCurrentResourceModule();
        auto table = std::make_shared<StringTable>();
        table->Set(ondrix::stringid::kFileWriteFailed, u"cannot write <%1>");
        table->Set(kShort, u"%1|%2|%3");
        table->Set(kFull, u"%1|%2|%3|%4");
        table->Set(kColon, u"%1: %2");
        table->Set(kTooMany, u"%5");
        SetCurrentResourceModule(table);
    }
    void TearDown() override { SetCurrentResourceModule(m_previous); }

private:
    std::shared_ptr<const StringTable> m_previous;
};

const std::u16string kAccessDenied = GetSystemErrorMessage(0x80070005u);

} // namespace

TEST_F(Templates, Win32ExceptionMessages) {
    ASSERT_FALSE(kAccessDenied.empty());
    ASSERT_NE(kAccessDenied.rfind(u"Error: ", 0), 0u) << "the platform has a text for access denied";

    Win32Exception plain(0x80070005u);
    EXPECT_EQ(plain.GetShortMessage(kColon), u"0x80070005: " + kAccessDenied);
    EXPECT_EQ(plain.GetShortMessage(kShort), u"0x80070005|" + kAccessDenied + u"|?");
    EXPECT_EQ(plain.GetFullMessage(kFull), u"0x80070005|" + kAccessDenied + u"||?");
    EXPECT_EQ(plain.GetSystemMessage(), kAccessDenied);

    Win32Exception detailed(0x80070005u, u"the detail");
    EXPECT_EQ(detailed.GetShortMessage(kColon), u"0x80070005: the detail");
    EXPECT_EQ(detailed.GetFullMessage(kFull), u"0x80070005|" + kAccessDenied + u"|the detail|?");
    EXPECT_EQ(detailed.GetDetail(), u"the detail");

    Win32Exception small(5, u"d");
    EXPECT_EQ(small.GetShortMessage(kColon), u"0x00000005: d");
    EXPECT_EQ(small.GetErrorCode(), 5u);
}

TEST_F(Templates, FileExceptionMessages) {
    FileException noDetail(0x80070005u, u"/home/u/a.txt", u"");
    EXPECT_EQ(noDetail.GetShortMessage(kShort), u"0x80070005|" + kAccessDenied + u"|/home/u/a.txt");
    EXPECT_EQ(noDetail.GetFullMessage(kFull), u"0x80070005|" + kAccessDenied + u"||/home/u/a.txt");
    EXPECT_EQ(noDetail.GetSubject(), u"/home/u/a.txt");

    FileException detailed(0x80070002u, u"b.txt", u"gone");
    EXPECT_EQ(detailed.GetShortMessage(kShort), u"0x80070002|gone|b.txt");
    EXPECT_EQ(detailed.GetFullMessage(kFull),
              u"0x80070002|" + GetSystemErrorMessage(0x80070002u) + u"|gone|b.txt");

    // Through a Win32Exception reference the file forms are used.
    const Win32Exception& base = detailed;
    EXPECT_EQ(base.GetShortMessage(kShort), u"0x80070002|gone|b.txt");
}

TEST_F(Templates, MessagesNeverShowAPasswordOfAUrl) {
    // The subject and the detail keep the URL for whoever retries; the finished texts drop the password.
    FileException file(0x80070002u, u"arc://ftp://joe:pw@host/x.zip/inner.txt",
                       u"Can't open \"ftp://joe:pw@host/x.zip\"");
    EXPECT_EQ(file.GetShortMessage(kShort),
              u"0x80070002|Can't open \"ftp://joe@host/x.zip\"|arc://ftp://joe@host/x.zip/inner.txt");
    EXPECT_EQ(file.GetFullMessage(kFull),
              u"0x80070002|" + GetSystemErrorMessage(0x80070002u) +
                  u"|Can't open \"ftp://joe@host/x.zip\"|arc://ftp://joe@host/x.zip/inner.txt");
    EXPECT_EQ(file.GetSubject(), u"arc://ftp://joe:pw@host/x.zip/inner.txt");

    Win32Exception plain(0x80070005u, u"login to ftp://alice:secret@server:21 refused");
    EXPECT_EQ(plain.GetShortMessage(kColon), u"0x80070005: login to ftp://alice@server:21 refused");
    EXPECT_EQ(plain.GetFullMessage(kFull).find(u"secret"), std::u16string::npos);
}

TEST_F(Templates, FileWriteExceptionNamesTheFileThroughTemplate540) {
    FileWriteException e(0x80070070u, u"/out/merged.txt");
    EXPECT_EQ(e.GetSubject(), u"cannot write </out/merged.txt>");
    EXPECT_EQ(e.GetDetail(), u"");
    EXPECT_EQ(e.GetShortMessage(kShort),
              u"0x80070070|" + GetSystemErrorMessage(0x80070070u) + u"|cannot write </out/merged.txt>");
    // The subject was formatted once, at construction: a later change of language does not alter it.
    SetCurrentResourceModule(nullptr);
    EXPECT_EQ(e.GetSubject(), u"cannot write </out/merged.txt>");
}

TEST_F(Templates, MissingTemplateGivesEmptyMessageAndExtraPlaceholdersGiveQuestionMarks) {
    FileException e(0x80004005u, u"x", u"y");
    EXPECT_EQ(e.GetShortMessage(12345), u"");
    EXPECT_EQ(e.GetFullMessage(12345), u"");
    EXPECT_EQ(e.GetShortMessage(kTooMany), u"?");
    EXPECT_EQ(Win32Exception(1).GetFullMessage(kTooMany), u"?");
}

TEST_F(Templates, MessagesUseTheVirtualParts) {
    struct Custom : FileException {
        Custom() : FileException(1, u"s", u"") {}
        std::u16string GetDetail() const override { return u"custom detail"; }
        uint32_t GetErrorCode() const override { return 0xABCDu; }
        std::u16string GetSystemMessage() const override { return u"custom system"; }
        std::u16string GetSubject() const override { return u"custom subject"; }
    } custom;
    EXPECT_EQ(custom.GetShortMessage(kShort), u"0x0000ABCD|custom detail|custom subject");
    EXPECT_EQ(custom.GetFullMessage(kFull), u"0x0000ABCD|custom system|custom detail|custom subject");
}

TEST(Exceptions, CatchingAndCopying) {
    auto throwAndCatchAsBase = [](auto thrown) -> uint32_t {
        try {
            throw thrown;
        } catch (const Win32Exception& e) {
            return e.GetErrorCode();
        }
        return 0;
    };
    EXPECT_EQ(throwAndCatchAsBase(OutOfMemoryException()), 0x8007000Eu);
    EXPECT_EQ(throwAndCatchAsBase(FileException(7, u"f", u"d")), 7u);
    EXPECT_EQ(throwAndCatchAsBase(FileWriteException(8, u"f")), 8u);

    try {
        throw FileWriteException(9, u"f");
    } catch (const FileException& e) {
        EXPECT_EQ(e.GetErrorCode(), 9u);
    }

    FileException original(3, u"subject", u"detail");
    FileException copy = original;
    EXPECT_EQ(copy.GetErrorCode(), 3u);
    EXPECT_EQ(copy.GetSubject(), u"subject");
    EXPECT_EQ(copy.GetDetail(), u"detail");
}

TEST(Exceptions, OutOfMemoryCode) {
    EXPECT_EQ(OutOfMemoryException().GetErrorCode(), 0x8007000Eu);
    EXPECT_EQ(OutOfMemoryException().GetDetail(), u"");
    OutOfMemoryException withDetail(u"line store");
    EXPECT_EQ(withDetail.GetErrorCode(), 0x8007000Eu);
    EXPECT_EQ(withDetail.GetDetail(), u"line store");
}

TEST(Exceptions, IsCancellation) {
    struct Case {
        uint32_t code;
        bool cancellation;
    } cases[] = {
        {0x800703E3u, true},  {0x80004004u, true}, {0x80004005u, false}, {995u, false},
        {0x800704C7u, false}, {0u, false},         {0x80070005u, false}, {0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Win32Exception(c.code).IsCancellation(), c.cancellation) << std::hex << c.code;
        EXPECT_EQ(FileException(c.code, u"", u"").IsCancellation(), c.cancellation) << std::hex << c.code;
    }
}

TEST(Exceptions, LineBreaksOfSystemTextsFoldIntoOneLine) {
    struct Case {
        std::u16string text, expected;
    } cases[] = {
        {u"First sentence.\r\nSecond sentence.\r\n", u"First sentence. Second sentence."},
        {u"\r\n\r\nStarts late.", u"Starts late."},
        {u"word \r\nword", u"word word"},
        {u"a\n\n\nb", u"a b"},
        {u"a\rb", u"a b"},
        {u"two  spaces stay\r\n", u"two  spaces stay"},
        {u"ends in space ", u"ends in space"},
        {u"ends in spaces  \r\n", u"ends in spaces "}, // only the one last space goes
        {u"\r\n", u""},
        {u"", u""},
        {u"plain", u"plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToOneLine(c.text), c.expected);
    }
}

TEST(Exceptions, SystemErrorMessage) {
    // The platform texts end in CR LF like a message table; the message is one line without it.
    for (uint32_t code : {2u, 5u, 0x80070002u, 0x80004005u, 0x8007000Eu, 0x800703E3u}) {
        std::u16string text = GetSystemErrorMessage(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find_first_of(u"\r\n"), std::u16string::npos) << code;
        EXPECT_NE(text.back(), u' ') << code;
        EXPECT_NE(text.rfind(u"Error: ", 0), 0u) << code;
    }
    EXPECT_EQ(GetSystemErrorMessage(0x2000FEEDu), u"Error: 0x2000FEED");
    EXPECT_EQ(GetSystemErrorMessage(0xA0040999u), u"Error: 0xA0040999");
    EXPECT_EQ(Win32Exception(0x2000FEEDu).GetSystemMessage(), u"Error: 0x2000FEED");
}

TEST(Exceptions, ShippedTemplatesFillEveryPlaceholder) {
    auto english = LoadLanguageStrings(2057);
    ASSERT_NE(english, nullptr);
    auto previous = GetCurrentResourceModule();
    SetCurrentResourceModule(english);
    Win32Exception plain(0x80070005u, u"DETAIL");
    FileException file(0x80070002u, u"/data/SUBJECT.txt", u"");
    FileWriteException write(0x80070070u, u"/data/OUT.txt");
    // Catchers pass 653 and 652 with any exception; 650 with file exceptions, whose short form names
    // the file. 651 serves file exceptions and also the bare "code text" (%1 code, %2 system text),
    // so it may not name a third placeholder.
    for (const Win32Exception* e :
         {static_cast<const Win32Exception*>(&plain), static_cast<const Win32Exception*>(&file),
          static_cast<const Win32Exception*>(&write)}) {
        for (std::u16string text : {e->GetShortMessage(ondrix::stringid::kErrorShortNotice),
                                    e->GetShortMessage(ondrix::stringid::kErrorShortTitled),
                                    e->GetFullMessage(ondrix::stringid::kErrorFull)}) {
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(text.find(u'?'), std::u16string::npos);
            EXPECT_NE(text.find(u"0x800700"), std::u16string::npos);
        }
    }
    std::u16string codeText = ondrix::base::MessageFormatter(ondrix::stringid::kErrorShortTitled)
                                  .ArgCode(0x80070002u)
                                  .Arg(GetSystemErrorMessage(0x80070002u))
                                  .Str();
    EXPECT_EQ(codeText.find(u'?'), std::u16string::npos);
    std::u16string text = file.GetShortMessage(ondrix::stringid::kErrorShort);
    EXPECT_NE(text.find(u"/data/SUBJECT.txt"), std::u16string::npos);
    EXPECT_NE(text.find(GetSystemErrorMessage(0x80070002u)), std::u16string::npos);
    EXPECT_EQ(text.find(u'?'), std::u16string::npos);
    EXPECT_NE(write.GetShortMessage(ondrix::stringid::kErrorShort).find(u"/data/OUT.txt"),
              std::u16string::npos);
    SetCurrentResourceModule(previous);
}

// --- ThrowComError ----------------------------------------------------------------------------------

namespace {

inline constexpr IID IID_ITestTarget = ondrix::platform::GuidLiteral("6B1D1C8E-3E1A-4C47-9A51-0E0D6F7C1A01");
inline constexpr IID IID_IOtherTarget = ondrix::platform::GuidLiteral("6B1D1C8E-3E1A-4C47-9A51-0E0D6F7C1A02");

// An object that counts what it is asked and may or may not offer error information.
class TestObject : public ISupportErrorInfo {
public:
    bool offersSupport = true;
    int queries = 0;
    int supportQuestions = 0;
    std::atomic<int> references{1};

    HRESULT QueryInterface(const IID& iid, void** object) override {
        ++queries;
        if (iid == IID_IUnknown || (offersSupport && iid == IID_ISupportErrorInfo)) {
            *object = static_cast<ISupportErrorInfo*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
    uint32_t Release() override { return static_cast<uint32_t>(--references); }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        ++supportQuestions;
        return iid == IID_ITestTarget ? S_OK : S_FALSE;
    }
};

// Error information whose description cannot be read.
class BrokenErrorInfo : public IErrorInfo {
public:
    std::atomic<int> references{1};
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
            *object = static_cast<IErrorInfo*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
    uint32_t Release() override { return static_cast<uint32_t>(--references); }
    HRESULT GetGUID(GUID* guid) override {
        *guid = GUID_NULL;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override {
        *source = nullptr;
        return S_OK;
    }
    HRESULT GetDescription(BSTR* description) override {
        *description = nullptr;
        return E_FAIL;
    }
    HRESULT GetHelpFile(BSTR* file) override {
        *file = nullptr;
        return S_OK;
    }
    HRESULT GetHelpContext(uint32_t* context) override {
        *context = 0;
        return S_OK;
    }
};

// Puts error information with the description (none when null) into this thread's slot.
void RaiseErrorInfo(const char16_t* description) {
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    if (description != nullptr) {
        create->SetDescription(description);
    }
    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    info->Release();
    create->Release();
}

void ClearErrorInfo() {
    SetErrorInfo(0, nullptr);
}

bool ErrorInfoWaiting() {
    IErrorInfo* info = nullptr;
    HRESULT hr = GetErrorInfo(0, &info);
    if (info != nullptr) {
        info->Release();
    }
    return hr == S_OK;
}

} // namespace

TEST(ThrowComError, ReturnsQuietlyWhenThereIsNothingToReport) {
    TestObject object;
    RaiseErrorInfo(u"not for us");

    // Success codes never ask the object anything.
    EXPECT_NO_THROW(ThrowComError(S_FALSE, &object, IID_ITestTarget));
    EXPECT_NO_THROW(ThrowComError(S_OK, &object, IID_ITestTarget));
    EXPECT_EQ(object.queries, 0);

    EXPECT_NO_THROW(ThrowComError(E_FAIL, nullptr, IID_ITestTarget));

    // The object does not say which interfaces carry error information.
    object.offersSupport = false;
    EXPECT_NO_THROW(ThrowComError(E_FAIL, &object, IID_ITestTarget));
    EXPECT_EQ(object.queries, 1);
    EXPECT_EQ(object.supportQuestions, 0);

    // It does, but not for this interface: the waiting error information is left alone.
    object.offersSupport = true;
    EXPECT_NO_THROW(ThrowComError(E_FAIL, &object, IID_IOtherTarget));
    EXPECT_EQ(object.supportQuestions, 1);
    EXPECT_EQ(object.references.load(), 1);
    EXPECT_TRUE(ErrorInfoWaiting());

    // Nothing waiting in the slot.
    ClearErrorInfo();
    EXPECT_NO_THROW(ThrowComError(E_FAIL, &object, IID_ITestTarget));
    EXPECT_EQ(object.references.load(), 1);
}

TEST(ThrowComError, ThrowsTheObjectsDescription) {
    TestObject object;
    RaiseErrorInfo(u"The plug-in could not reach the server.");
    try {
        ThrowComError(static_cast<HRESULT>(0x80040201u), &object, IID_ITestTarget);
        ADD_FAILURE() << "no exception";
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x80040201u);
        EXPECT_EQ(e.GetDetail(), u"The plug-in could not reach the server.");
    }
    EXPECT_EQ(object.references.load(), 1);
    EXPECT_FALSE(ErrorInfoWaiting()) << "the error information was taken";

    // Error information without a description gives an empty detail.
    RaiseErrorInfo(nullptr);
    try {
        ThrowComError(E_FAIL, &object, IID_ITestTarget);
        ADD_FAILURE() << "no exception";
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x80004005u);
        EXPECT_EQ(e.GetDetail(), u"");
    }
}

TEST(ThrowComError, UnreadableDescriptionReturns) {
    TestObject object;
    BrokenErrorInfo info;
    ASSERT_EQ(SetErrorInfo(0, &info), S_OK);
    EXPECT_NO_THROW(ThrowComError(E_FAIL, &object, IID_ITestTarget));
    EXPECT_EQ(info.references.load(), 1);
    EXPECT_EQ(object.references.load(), 1);
}

// --- CEventSemaphore --------------------------------------------------------------------------------

TEST(CEventSemaphore, ErrorTypesAndCatchingRules) {
    auto caughtAsSemError = [](auto thrown) {
        try {
            throw thrown;
        } catch (const CEventSemaphore::SemError&) {
            return true;
        } catch (...) {
            return false;
        }
    };
    EXPECT_TRUE(caughtAsSemError(CEventSemaphore::SemCreateError()));
    EXPECT_TRUE(caughtAsSemError(CEventSemaphore::SemSetError()));
    EXPECT_TRUE(caughtAsSemError(CEventSemaphore::SemWaitError()));
    EXPECT_FALSE(caughtAsSemError(CEventSemaphore::SemTimeout()));
    static_assert(!std::is_copy_constructible_v<CEventSemaphore>);
    static_assert(!std::is_copy_assignable_v<CEventSemaphore>);
}

TEST(CEventSemaphore, ManualResetStaysSignalledUntilReset) {
    CEventSemaphore event(true);
    EXPECT_THROW(event.IsSignalled(), CEventSemaphore::SemTimeout);
    event.Set();
    EXPECT_TRUE(event.IsSignalled());
    EXPECT_TRUE(event.IsSignalled());
    event.Wait();
    EXPECT_TRUE(event.IsSignalled());
    event.Reset();
    EXPECT_THROW(event.IsSignalled(), CEventSemaphore::SemTimeout);
    event.Reset();
    EXPECT_THROW(event.IsSignalled(), CEventSemaphore::SemTimeout);
}

TEST(CEventSemaphore, AutomaticResetIsConsumedByOneSuccessfulPollOrWait) {
    CEventSemaphore event(false);
    EXPECT_THROW(event.IsSignalled(), CEventSemaphore::SemTimeout);
    event.Set();
    event.Set(); // setting twice still releases only once
    EXPECT_TRUE(event.IsSignalled());
    EXPECT_THROW(event.IsSignalled(), CEventSemaphore::SemTimeout);
    event.Set();
    event.Wait();
    EXPECT_THROW(event.IsSignalled(), CEventSemaphore::SemTimeout);
}

// The answering look reads as the throwing one and consumes an automatic-reset signal the same way.
TEST(CEventSemaphore, TestSignalledAnswersWhatIsSignalledThrows) {
    CEventSemaphore manual(true);
    EXPECT_FALSE(manual.TestSignalled());
    manual.Set();
    EXPECT_TRUE(manual.TestSignalled());
    EXPECT_TRUE(manual.TestSignalled());
    EXPECT_TRUE(manual.IsSignalled());
    manual.Reset();
    EXPECT_FALSE(manual.TestSignalled());

    CEventSemaphore automatic(false);
    EXPECT_FALSE(automatic.TestSignalled());
    automatic.Set();
    EXPECT_TRUE(automatic.TestSignalled());
    EXPECT_FALSE(automatic.TestSignalled());
    EXPECT_THROW(automatic.IsSignalled(), CEventSemaphore::SemTimeout);
    automatic.Set();
    EXPECT_TRUE(automatic.IsSignalled());
    EXPECT_FALSE(automatic.TestSignalled());
}

TEST(CEventSemaphore, WaitReturnsWhenAnotherThreadSets) {
    for (bool manual : {true, false}) {
        CEventSemaphore event(manual);
        std::atomic<bool> released{false};
        std::thread waiter([&] {
            event.Wait();
            released = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(released.load());
        event.Set();
        waiter.join();
        EXPECT_TRUE(released.load());
        if (manual) {
            EXPECT_TRUE(event.IsSignalled());
        } else {
            EXPECT_THROW(event.IsSignalled(), CEventSemaphore::SemTimeout);
        }
    }
}

TEST(CEventSemaphore, AutomaticResetReleasesOneWaiterPerSet) {
    CEventSemaphore event(false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            event.Wait();
            ++released;
        });
    }
    for (int expected = 1; expected <= 3; ++expected) {
        event.Set();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (released.load() < expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(released.load(), expected);
    }
    for (auto& waiter : waiters) {
        waiter.join();
    }
}
