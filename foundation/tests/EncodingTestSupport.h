// Streams and report writers for encoding tests that keep what is written to them.
#pragma once

// Test doubles for the places encodings write to.

#include "foundation/ReportFileWriter.h"
#include "platform/com/Stream.h"

#include <atomic>
#include <string>

namespace konfa::testing {

// A sequential stream that keeps what is written to it.
class CollectingStream : public ISequentialStream {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_ISequentialStream) {
            *object = static_cast<ISequentialStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_references; }
    uint32_t Release() override { return --m_references; } // lives on the test's stack
    HRESULT Read(void*, uint32_t, uint32_t* read) override {
        if (read != nullptr) {
            *read = 0;
        }
        return S_FALSE;
    }
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        bytes.append(static_cast<const char*>(buffer), count);
        if (written != nullptr) {
            *written = count;
        }
        return S_OK;
    }

    std::string bytes;

private:
    std::atomic<uint32_t> m_references{1};
};

class CollectingReportWriter : public ondrix::konfa::ReportFileWriter {
public:
    void WriteBytes(const void* data, size_t count) override {
        bytes.append(static_cast<const char*>(data), count);
    }
    std::string bytes;
};

} // namespace konfa::testing
