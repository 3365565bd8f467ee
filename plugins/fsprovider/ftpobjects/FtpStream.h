// The stream of an open FTP file.
#pragma once

// The stream of an open FTP file: one download or one upload running on a session of the pool, which
// the stream holds until it is closed. The host pulls bytes with Read or pushes them with Write; the
// transfer moves them as the host asks, with a bounded buffer in between, on the caller's thread. A read
// brings what the buffer holds once it has the request or is full; every wait ends when the host
// abandons its operation.

#include "interfaces/Konfa70VFS.h"
#include "platform/com/ErrorInfo.h"
#include "plugins/fsprovider/ftpobjects/FtpSession.h"

#include <memory>
#include <vector>

namespace ondrix::fsprovider {

class FtpStreamObject : public platform::ComObject<IFileStream, ISequentialStream, ISupportErrorInfo> {
public:
    ~FtpStreamObject();

    // Starts the transfer of `uri` on `session` (logged in) and waits until the server has accepted
    // it; throws ComException (message 113) when it refuses. Called once, before the stream is handed out.
    void Start(IHost* host, std::shared_ptr<FTPSession> session, std::shared_ptr<Uri> uri, bool writing);

    // Ends the transfer. For an upload, waits for the server's final reply: an upload the server did
    // not confirm, or that stored another number of bytes than were written, fails (message 110).
    HRESULT Close() override;
    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override;
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

    // Ends an upload that must not count: the transfer is cut off and what the server stored of it is
    // deleted. The stream is closed afterwards.
    void Abandon();

private:
    enum class State { Open, Broken, Closed };

    static size_t OnData(char* data, size_t size, size_t count, void* self);
    static size_t OnUploadData(char* data, size_t size, size_t count, void* self);
    // Steps the transfer until `enough` says so or it ends; then takes its result. A `cancellable` wait
    // ends with kCancelled once the host abandons the operation.
    template <class Enough> void Pump(Enough&& enough, bool cancellable);
    // Cuts the transfer off and closes the session's connections; throws kCancelled.
    [[noreturn]] void Cancel();
    void Resume();
    // The transfer failed: the session is let go, and the failure thrown with `message`.
    [[noreturn]] void Fail(int curlResult, uint32_t message);
    void CompactBuffer();

    platform::ComPtr<IHost> m_host;
    std::shared_ptr<FTPSession> m_session;
    std::shared_ptr<Uri> m_uri;
    State m_state = State::Closed;
    bool m_writing = false;
    bool m_done = false;
    bool m_paused = false;
    bool m_finishing = false;
    bool m_started = false; // the server asked for the first byte of an upload
    int m_result = 0;
    std::vector<char> m_buffer;
    size_t m_offset = 0;
    uint64_t m_written = 0;
};

} // namespace ondrix::fsprovider
