// A host object for tests.
#pragma once

// A host object for tests: configuration values in a map, a cancellation switch, credentials answers
// and a record of the calls the plug-in made.

#include "interfaces/Konfa70VFS.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Unknown.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace ondrix::fsprovider::testing {

// Plays the host towards the plug-in, with five interfaces answered by one object. A test fills
// the public fields, passes the object to the code it tests and afterwards reads the counters and
// recorded values. Only the two cancellation fields are atomic, so they alone may be touched while
// another thread is using the object. The smaller classes below stand in for a continue callback
// and a list of URLs, and TakeErrorDescription fetches what a failed call left in the thread's
// error slot.
class FakeHost final
    : public platform::ComObject<IHost, IHostUI, IHostConfig, IHostCredentials, IHostProgress> {
public:
    // Read by get_Long and written by put_Long, so a test can both preset a value and see what the
    // plug-in stored. A key that is not in the map makes get_Long fail with E_FAIL.
    std::map<std::u16string, int32_t> longs;
    // Set to cancel after the given number of get_Abandoned questions (-1: never).
    std::atomic<int> abandonAfter{-1};
    // Counts the questions answered with yes as well as those answered with no.
    std::atomic<int> abandonedQuestions{0};
    // Saved credentials; empty user means none saved.
    std::u16string savedUser, savedPassword, savedServer;
    // Counts failed lookups too, not only those that found a saved user.
    int getCredentialsCalls = 0;
    int promptCalls = 0;
    std::vector<std::u16string> reportedProblems;
    std::u16string lastUserHint, lastServerHint;

    HRESULT get_WindowHandle(HWND* window) override {
        if (!window) {
            return E_POINTER;
        }
        *window = nullptr;
        return S_OK;
    }

    // No string settings are held: reading gives null and E_FAIL.
    HRESULT get_String(BSTR, BSTR* value) override {
        if (!value) {
            return E_POINTER;
        }
        *value = nullptr;
        return E_FAIL;
    }
    HRESULT put_String(BSTR, BSTR) override { return E_FAIL; }
    HRESULT get_Long(BSTR keyName, int32_t* value) override {
        if (!value) {
            return E_POINTER;
        }
        *value = 0;
        // A null key is looked up as the empty string, the same way put_Long stores it.
        auto it = longs.find(keyName ? std::u16string(keyName) : std::u16string());
        if (it == longs.end()) {
            return E_FAIL;
        }
        *value = it->second;
        return S_OK;
    }
    HRESULT put_Long(BSTR keyName, int32_t value) override {
        longs[keyName ? std::u16string(keyName) : std::u16string()] = value;
        return S_OK;
    }
    HRESULT get_Double(BSTR, double* value) override {
        if (!value) {
            return E_POINTER;
        }
        *value = 0;
        return E_FAIL;
    }
    HRESULT put_Double(BSTR, double) override { return E_FAIL; }

    HRESULT GetCredentials(ServerType, BSTR serverHint, BSTR usernameHint, BSTR* username, BSTR* password,
                           BSTR* server) override {
        ++getCredentialsCalls;
        // The hints are recorded before the check for a saved user, so a test can read them after
        // a failed lookup too. A null hint is recorded as empty text.
        lastServerHint = serverHint ? serverHint : u"";
        lastUserHint = usernameHint ? usernameHint : u"";
        // The three output strings are not written in this case. On success they are new strings
        // that the caller has to free.
        if (savedUser.empty()) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        *username = platform::Bstr(savedUser).Detach();
        *password = platform::Bstr(savedPassword).Detach();
        *server = platform::Bstr(savedServer).Detach();
        return S_OK;
    }
    // Accepts the credentials but drops them; GetCredentials goes on answering from the saved
    // fields.
    HRESULT SetCredentials(ServerType, BSTR, BSTR, BSTR) override { return S_OK; }
    HRESULT ReportCredentialsProblem(BSTR message) override {
        reportedProblems.emplace_back(message ? message : u"");
        return S_OK;
    }
    HRESULT PromptForCredentials(ServerType, BSTR, BSTR) override {
        ++promptCalls;
        return S_OK;
    }

    HRESULT put_StatusText(BSTR) override { return S_OK; }
    HRESULT put_Progress(int32_t) override { return E_NOTIMPL; }
    HRESULT get_Abandoned(VARIANT_BOOL* abandoned) override {
        if (!abandoned) {
            return E_POINTER;
        }
        // fetch_add returns the count before this question. With a limit of 2 the values 0 and 1
        // answer no, and everything from 2 on answers yes; a limit of 0 cancels at the first
        // question.
        int asked = abandonedQuestions.fetch_add(1);
        int limit = abandonAfter.load();
        *abandoned = limit >= 0 && asked >= limit ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

// Answers get_Continue with true for the first `allowed` questions, then false.
class FakeContinue final : public platform::ComObject<IContinueOperation> {
public:
    explicit FakeContinue(int allowed) : m_allowed(allowed) {}
    // Goes up with each answered question, including refused ones. With 2 allowed, the third
    // question is the first to get no; a negative number allowed means that the answer stays yes.
    int questions = 0;
    HRESULT get_Continue(VARIANT_BOOL* keepGoing) override {
        if (!keepGoing) {
            return E_POINTER;
        }
        *keepGoing = questions++ < m_allowed || m_allowed < 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    int m_allowed;
};

// Indexes start at 0, and each get_Item hands out a new string that the caller frees.
class FakeUrlCollection final : public platform::ComObject<IUrlCollection> {
public:
    explicit FakeUrlCollection(std::vector<std::u16string> urls) : m_urls(std::move(urls)) {}
    HRESULT get_Count(int32_t* count) override {
        if (!count) {
            return E_POINTER;
        }
        *count = static_cast<int32_t>(m_urls.size());
        return S_OK;
    }
    HRESULT get_Item(int32_t index, BSTR* url) override {
        if (!url) {
            return E_POINTER;
        }
        *url = nullptr;
        // The output is already null here, so a refused index leaves no stray pointer. With two
        // URLs, 0 and 1 are accepted, while -1 and 2 give E_INVALIDARG.
        if (index < 0 || static_cast<size_t>(index) >= m_urls.size()) {
            return E_INVALIDARG;
        }
        *url = platform::Bstr(m_urls[static_cast<size_t>(index)]).Detach();
        return S_OK;
    }

private:
    std::vector<std::u16string> m_urls;
};

// The description of the calling thread's error object, taken out of its slot; empty when none.
inline std::u16string TakeErrorDescription(GUID* iid = nullptr) {
    platform::ComPtr<IErrorInfo> info;
    // GetErrorInfo clears the slot as it hands the object over, so a second call in a row returns
    // an empty text. An empty slot is reported as S_FALSE, which is a success code, hence the
    // comparison with S_OK.
    if (::GetErrorInfo(0, &info) != S_OK || !info) {
        return {};
    }
    // Receives the interface named in the error object; it stays unchanged when there was none.
    if (iid) {
        info->GetGUID(iid);
    }
    platform::Bstr description;
    info->GetDescription(&description);
    return description.ToString();
}

} // namespace ondrix::fsprovider::testing
