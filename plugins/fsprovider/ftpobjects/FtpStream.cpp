// The stream of an open FTP file, with the transfer running beside the host's reads.
#include "plugins/fsprovider/ftpobjects/FtpStream.h"

#include "plugins/fsprovider/ftpobjects/FtpMessages.h"
#include "plugins/fsprovider/ftpobjects/FtpOperations.h"
#include "plugins/fsprovider/ftpobjects/LocalOperations.h"
#include "plugins/fsprovider/interfaceimpl/ClassIds.h"
#include "plugins/fsprovider/misc/Helpers.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace ondrix::fsprovider {

namespace {

// Bytes held between the transfer and the host before the transfer waits for the host.
constexpr size_t kBufferLimit = 1 << 20;
constexpr long kUploadChunk = 256 * 1024;
// How long one wait for the transfer lasts before the host is asked again whether to go on.
constexpr int kCancelPollMilliseconds = 100;

} // namespace

FtpStreamObject::~FtpStreamObject() {
    if (m_state != State::Closed && m_writing) {
        // Released without Close, or broken: the upload was not finished, so it must not stand as the file.
        Abandon();
    } else if (m_state != State::Closed) {
        Close();
    }
}

void FtpStreamObject::Start(IHost* host, std::shared_ptr<FTPSession> session, std::shared_ptr<Uri> uri,
                            bool writing) {
    m_host = host;
    m_session = std::move(session);
    m_uri = std::move(uri);
    m_writing = writing;
    CURL* easy = m_session->Prepare(m_uri->Path());
    if (writing) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &FtpStreamObject::OnUploadData);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadChunk);
    } else {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &FtpStreamObject::OnData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    }
    m_state = State::Open;
    m_session->StartTransfer();
    // Wait for the server's answer to the transfer: the first bytes, the first request for bytes, or
    // the end.
    Pump([&] { return writing ? m_started : m_buffer.size() > m_offset; }, true);
    if (m_done && m_result != CURLE_OK) {
        std::shared_ptr<FTPSession> failed = std::move(m_session);
        m_state = State::Closed;
        ThrowFtpFailure(*failed, m_result, LoadMessage(IDS_OPEN_FOR_IO_FAILED, {m_uri->Path()}));
    }
}

template <class Enough> void FtpStreamObject::Pump(Enough&& enough, bool cancellable) {
    while (!m_done && !enough()) {
        if (cancellable && IsAbandoned(m_host.Get())) {
            Cancel();
        }
        Resume();
        if (m_session->StepTransfer()) {
            m_result = m_session->FinishTransfer();
            m_done = true;
        } else if (!enough()) {
            m_session->WaitForTransfer(kCancelPollMilliseconds);
        }
    }
}

void FtpStreamObject::Cancel() {
    // The transfer cannot be left half way on its connection: both connections go, and with them
    // whatever the worker waited for.
    std::shared_ptr<FTPSession> cancelled = std::move(m_session);
    cancelled->FinishTransfer();
    cancelled->Close();
    m_state = State::Broken;
    throw ComException(kCancelled, LoadMessage(IDS_OPERATION_CANCELLED));
}

void FtpStreamObject::Resume() {
    if (m_paused) {
        m_paused = false;
        curl_easy_pause(m_session->EasyHandle(), CURLPAUSE_CONT);
    }
}

size_t FtpStreamObject::OnData(char* data, size_t size, size_t count, void* self) {
    auto* stream = static_cast<FtpStreamObject*>(self);
    size_t length = size * count;
    if (stream->m_buffer.size() - stream->m_offset >= kBufferLimit) {
        stream->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    stream->m_buffer.insert(stream->m_buffer.end(), data, data + length);
    return length;
}

size_t FtpStreamObject::OnUploadData(char* data, size_t size, size_t count, void* self) {
    auto* stream = static_cast<FtpStreamObject*>(self);
    stream->m_started = true;
    size_t available = stream->m_buffer.size() - stream->m_offset;
    if (available == 0) {
        if (stream->m_finishing) {
            return 0;
        }
        stream->m_paused = true;
        return CURL_READFUNC_PAUSE;
    }
    size_t length = std::min(available, size * count);
    std::memcpy(data, stream->m_buffer.data() + stream->m_offset, length);
    stream->m_offset += length;
    stream->CompactBuffer();
    return length;
}

void FtpStreamObject::CompactBuffer() {
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset >= kBufferLimit) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_offset));
        m_offset = 0;
    }
}

void FtpStreamObject::Fail(int curlResult, uint32_t message) {
    std::shared_ptr<FTPSession> failed = std::move(m_session);
    m_state = State::Broken;
    if (!failed) {
        throw ComException(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), LoadMessage(message));
    }
    // The connection a transfer failed on is not offered again.
    failed->Close();
    ThrowFtpFailure(*failed, curlResult, LoadMessage(message));
}

HRESULT FtpStreamObject::Read(void* buffer, uint32_t count, uint32_t* read) {
    if (read) {
        *read = 0;
    }
    return GuardComMethod(GUID_NULL, IID_ISequentialStream, [&]() -> HRESULT {
        if (m_state != State::Open || m_writing || !m_session) {
            Fail(CURLE_SEND_ERROR, IDS_STREAM_READ_FAILED);
        }
        // What has arrived goes back at once once it fills the buffer: the transfer holds off beyond
        // that, so a larger request would wait for bytes that never come.
        const size_t wanted = std::min<size_t>(count, kBufferLimit);
        Pump([&] { return m_buffer.size() - m_offset >= wanted; }, true);
        if (m_done && m_result != CURLE_OK) {
            Fail(m_result, IDS_STREAM_READ_FAILED);
        }
        size_t length = std::min<size_t>(count, m_buffer.size() - m_offset);
        if (length > 0) {
            std::memcpy(buffer, m_buffer.data() + m_offset, length);
        }
        m_offset += length;
        CompactBuffer();
        if (read) {
            *read = static_cast<uint32_t>(length);
        }
        return S_OK;
    });
}

HRESULT FtpStreamObject::Write(const void* buffer, uint32_t count, uint32_t* written) {
    if (written) {
        *written = 0;
    }
    return GuardComMethod(GUID_NULL, IID_ISequentialStream, [&]() -> HRESULT {
        if (m_state != State::Open || !m_writing || !m_session) {
            Fail(CURLE_SEND_ERROR, IDS_STREAM_WRITE_FAILED);
        }
        const char* bytes = static_cast<const char*>(buffer);
        m_buffer.insert(m_buffer.end(), bytes, bytes + count);
        m_written += count;
        // Bytes go out in batches: once the buffer is full, until most of it is sent.
        if (m_buffer.size() - m_offset >= kBufferLimit) {
            Pump([&] { return m_buffer.size() - m_offset < kBufferLimit / 4; }, true);
        }
        if (m_done) {
            // An upload never ends before it is closed: the server cut it off.
            Fail(m_result == CURLE_OK ? CURLE_UPLOAD_FAILED : m_result, IDS_STREAM_WRITE_FAILED);
        }
        if (written) {
            *written = count;
        }
        return S_OK;
    });
}

HRESULT FtpStreamObject::Close() {
    return GuardComMethod(GUID_NULL, IID_IFileStream, [&]() -> HRESULT {
        if (m_state == State::Broken && m_writing) {
            Abandon();
        }
        if (m_state != State::Open) {
            m_state = State::Closed;
            m_session.reset();
            return S_OK;
        }
        std::shared_ptr<FTPSession> session = m_session;
        if (m_writing) {
            m_finishing = true;
            Pump([] { return false; }, false);
            curl_off_t uploaded = 0;
            curl_easy_getinfo(session->EasyHandle(), CURLINFO_SIZE_UPLOAD_T, &uploaded);
            long reply = 0;
            curl_easy_getinfo(session->EasyHandle(), CURLINFO_RESPONSE_CODE, &reply);
            int result = m_result;
            if (result == CURLE_OK && (static_cast<uint64_t>(uploaded) != m_written || reply / 100 != 2)) {
                result = CURLE_UPLOAD_FAILED;
            }
            if (result != CURLE_OK) {
                m_session.reset();
                session->Close();
                // Whatever the server kept of it is no complete file.
                Abandon();
                ThrowFtpFailure(*session, result, LoadMessage(IDS_STREAM_WRITE_FAILED));
            }
        } else if (!m_done) {
            // Closed before the end: the download is cut off, and so is its connection.
            session->FinishTransfer();
            session->Close();
        } else if (m_result != CURLE_OK) {
            session->Close();
        }
        m_state = State::Closed;
        m_session.reset();
        if (session->IsConnected()) {
            ConnectionPool::Instance().Release(std::move(session));
        }
        return S_OK;
    });
}

void FtpStreamObject::Abandon() {
    if (m_state == State::Open && m_session) {
        std::shared_ptr<FTPSession> session = std::move(m_session);
        session->FinishTransfer();
        session->Close();
    }
    m_state = State::Closed;
    if (m_writing && m_uri) {
        // Best effort: the server may have kept what arrived before the cut.
        try {
            PooledFtpDeleteFile(m_host.Get(), m_uri);
        } catch (...) {
        }
    }
}

HRESULT FtpStreamObject::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_IFileStream || iid == IID_ISequentialStream ? S_OK : S_FALSE;
}

} // namespace ondrix::fsprovider
