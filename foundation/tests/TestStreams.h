// A scripted stream for tests, which fails the calls it is told to as a failing COM method does.
#pragma once

// Scripted sequential streams for the tests of the buffered reader, writer and archive.

#include "foundation/IFileStream.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace konfa::testing {

using ondrix::platform::ComObject;
using ondrix::platform::ComPtr;

// Raises error information for the calling thread, as a failing COM method does.
inline void RaiseErrorInfo(const std::u16string& description, const IID& iid) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetGUID(iid);
    create->SetDescription(description.c_str());
    auto info = create.As<IErrorInfo>();
    ASSERT_TRUE(info);
    ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
}

// A stream over bytes in memory whose behaviour each test scripts: reads can be cut short on chosen
// calls, reads, writes and Close can fail with an HRESULT (and error information when the stream says
// it raises it), and every call is recorded.
class ScriptedStream final : public ComObject<ISequentialStream, IFileStream, ISupportErrorInfo> {
public:
    struct Script {
        std::vector<uint8_t> content;
        // Reads after this many calls fail with readFailure.
        std::optional<size_t> failReadAfterCalls;
        HRESULT readFailure = E_FAIL;
        // The 1-based read call that brings fewer bytes than asked although more are there.
        std::optional<size_t> shortReadAtCall;
        std::optional<HRESULT> writeFailure;
        bool shortWrite = false;
        HRESULT closeResult = S_OK;
        bool offersFileStream = true;
        bool raisesErrorInfo = false;
        std::u16string errorDescription = u"the device went away";
    };

    explicit ScriptedStream(Script script) : m_script(std::move(script)) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if ((iid == IID_IFileStream && !m_script.offersFileStream) ||
            (iid == IID_ISupportErrorInfo && !m_script.raisesErrorInfo)) {
            if (object) {
                *object = nullptr;
            }
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, object);
    }

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        readRequests.push_back(count);
        *read = 0;
        if (m_script.failReadAfterCalls && readRequests.size() > *m_script.failReadAfterCalls) {
            Raise(IID_ISequentialStream);
            return m_script.readFailure;
        }
        size_t n = std::min<size_t>(count, m_script.content.size() - m_position);
        if (m_script.shortReadAtCall == readRequests.size() && n > 1) {
            n /= 2;
        }
        std::memcpy(buffer, m_script.content.data() + m_position, n);
        m_position += n;
        *read = static_cast<uint32_t>(n);
        return n == count ? S_OK : S_FALSE;
    }

    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        writeRequests.push_back(count);
        *written = 0;
        if (m_script.writeFailure) {
            Raise(IID_ISequentialStream);
            return *m_script.writeFailure;
        }
        uint32_t n = m_script.shortWrite && count > 0 ? count - 1 : count;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        writtenBytes.insert(writtenBytes.end(), bytes, bytes + n);
        *written = n;
        return S_OK;
    }

    HRESULT Close() override {
        ++closeCalls;
        if (FAILED(m_script.closeResult)) {
            Raise(IID_IFileStream);
        }
        return m_script.closeResult;
    }

    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        return iid == IID_ISequentialStream || iid == IID_IFileStream ? S_OK : S_FALSE;
    }

    std::vector<uint32_t> readRequests;
    std::vector<uint32_t> writeRequests;
    std::vector<uint8_t> writtenBytes;
    int closeCalls = 0;

private:
    void Raise(const IID& iid) {
        if (m_script.raisesErrorInfo) {
            RaiseErrorInfo(m_script.errorDescription, iid);
        }
    }

    Script m_script;
    size_t m_position = 0;
};

// Bytes 0, 1, 2, ... wrapping at 251 (a prime, so no power-of-two buffer lines up with the pattern).
inline std::vector<uint8_t> Pattern(size_t size, size_t seed = 0) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>((i + seed) % 251);
    }
    return bytes;
}

} // namespace konfa::testing
