// The update check's transfer over libcurl, its thread and its notice.
#include "app/UpdateCheck.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "platform/Utf.h"
#include "platform/crash/CrashHandler.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/ApplicationServices.h"

#include <curl/curl.h>

#include <condition_variable>
#include <mutex>

namespace ondrix::konfa {

namespace {

// Fetches a document over https on a background thread and reports the build it offers. A request
// only sets a flag and wakes the thread, which asks its delegate for the options, runs the
// transfer and calls the delegate back on that same thread. The flags live in a state block shared
// by the thread and its owner, and one stop flag ends both the wait and a running transfer. A
// separate function turns an offer into a notice whose context opens the page or records that the
// user wants no more notices.
constexpr int kMostRedirects = 5;

// The context of both libcurl callbacks. The stop pointer must be set before the transfer runs, as
// the progress callback reads through it unchecked.
struct Transfer {
    std::string bytes;
    bool tooLong = false;
    const std::atomic<bool>* stop = nullptr;
};

// The limit is tested before appending, so the buffer never grows past it; a document of exactly
// the limit is accepted.
size_t OnBytes(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    size_t length = size * count;
    if (transfer->bytes.size() + length > kUpdateDocumentLimit) {
        transfer->tooLong = true;
        return 0; // ends the transfer with an error
    }
    transfer->bytes.append(data, length);
    return length;
}

// A nonzero result makes libcurl abort. It also calls this while no data arrives, so a stalled
// transfer can be stopped too.
int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(context)->stop->load() ? 1 : 0;
}

} // namespace

// Blocks the calling thread until the transfer ends. Every failure gives the same empty result,
// without a reason.
std::optional<std::string> FetchUpdateDocument(const UpdateFetchOptions& options,
                                               const std::atomic<bool>& stop) {
    if (options.address.rfind("https://", 0) != 0)
        return std::nullopt;
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return std::nullopt;
    Transfer transfer;
    transfer.stop = &stop;
    curl_easy_setopt(curl, CURLOPT_URL, options.address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects have a protocol list of their own; without this line one could lead to plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMostRedirects));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.certificateAuthorities.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.certificateAuthorities.c_str());
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeout.count()));
    // Gives up when less than one byte a second arrives for the set time. There is no limit on the
    // whole transfer, so a slow one may go on.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls the progress function only when this option is switched off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // An answer such as 404 still counts as CURLE_OK, so the status is tested separately. Stop is
    // read again because it may have been set after the last progress call.
    if (result != CURLE_OK || transfer.tooLong || stop.load() || status < 200 || status > 299)
        return std::nullopt;
    return std::move(transfer.bytes);
}

// Held jointly by the owner and the thread, so it stays valid for a thread that was detached.
struct CUpdateCheckThread::State {
    Delegate delegate;
    std::mutex mutex;
    std::condition_variable wake;
    bool contact = false; // guarded by mutex
    // Atomic because a running transfer reads it without the mutex.
    std::atomic<bool> stop{false};
    std::atomic<int> completed{0};
};

CUpdateCheckThread::CUpdateCheckThread(Delegate delegate) : m_state(std::make_shared<State>()) {
    m_state->delegate = std::move(delegate);
}

CUpdateCheckThread::~CUpdateCheckThread() {
    Stop(std::chrono::seconds(3));
}

// Returns once the thread is running, and true at once if it was started before. The stop flag is
// never cleared, so a thread started after Stop would end immediately.
bool CUpdateCheckThread::Start() {
    if (m_thread.joinable())
        return true;
    auto started = std::make_shared<std::promise<void>>();
    // Lets Stop wait with a time limit, which joining a thread cannot do.
    auto ended = std::make_shared<std::promise<void>>();
    m_ended = ended->get_future();
    std::future<void> running = started->get_future();
    try {
        m_thread = std::thread([state = m_state, started, ended] {
            platform::CrashSignalStack signalStack;
            started->set_value();
            for (;;) {
                {
                    std::unique_lock lock(state->mutex);
                    // The condition catches a request made before the wait began and ignores
                    // spurious wake-ups.
                    state->wake.wait(lock, [&] { return state->contact || state->stop.load(); });
                    if (state->stop.load())
                        break;
                    // Cleared before the fetch, so three requests made during one check lead to
                    // just one more.
                    state->contact = false;
                }
                // Asked anew in each round, so a changed setting counts from the next request; a
                // frequency of 0 skips the fetch.
                if (state->delegate.frequency && state->delegate.frequency() != 0 &&
                    state->delegate.fetchOptions) {
                    std::optional<std::string> document =
                        FetchUpdateDocument(state->delegate.fetchOptions(), state->stop);
                    if (document && !state->stop.load())
                        if (auto offer = ReadUpdateDocument(*document, kOwnBuildNumber))
                            if (state->delegate.onOffer)
                                state->delegate.onOffer(*offer);
                }
                // Counts rounds, including those that fetched nothing or failed.
                ++state->completed;
            }
            ended->set_value();
        });
    } catch (const std::system_error&) {
        return false;
    }
    running.wait();
    return true;
}

void CUpdateCheckThread::RequestCheck() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->contact = true;
    }
    m_state->wake.notify_all();
}

// True when no thread is left running; false when it overran the limit and was detached.
bool CUpdateCheckThread::Stop(std::chrono::milliseconds limit) {
    if (!m_thread.joinable())
        return true;
    {
        // Taken although the flag is atomic: otherwise the thread could test its condition, miss
        // the notification and then sleep on.
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    if (m_ended.wait_for(limit) != std::future_status::ready) {
        m_thread.detach();
        return false;
    }
    m_thread.join();
    return true;
}

int CUpdateCheckThread::CompletedChecks() const {
    return m_state->completed.load();
}

UpdateCheckWhimperContext::UpdateCheckWhimperContext(std::shared_ptr<CKonfaConfig> config,
                                                     std::u16string page)
    : m_config(std::move(config)), m_page(std::move(page)) {}

void UpdateCheckWhimperContext::OnDismissed(bool suppress) {
    if (!m_config)
        return;
    // The setting says whether notices are wanted, so it is the reverse of suppress, and it is
    // written only when it changes.
    int32_t wanted = suppress ? 0 : 1;
    if (m_config->longs[longsetting::kUpdatesAvailableTrayIconEnabled] != wanted)
        m_config->SetLong(longsetting::kUpdatesAvailableTrayIconEnabled, wanted);
}

void UpdateCheckWhimperContext::OnClicked() {
    // Only an https address ever gets here; it is one argument of xdg-open, never a shell's input.
    if (m_page.rfind(u"https://", 0) == 0)
        SpawnProgram(u"xdg-open", {m_page});
}

bool UpdateCheckWhimperContext::IsWanted() {
    return !m_config || m_config->longs[longsetting::kUpdatesAvailableTrayIconEnabled] != 0;
}

WhimperNotification MakeUpdateNotification(const UpdateOffer& offer, std::shared_ptr<CKonfaConfig> config) {
    WhimperNotification notice;
    notice.title = base::MessageFormatter(stringid::kNewerVersionAvailable).Str();
    notice.text =
        base::MessageFormatter(stringid::kNewerBuildNotice).Arg(static_cast<int32_t>(offer.build)).Str();
    notice.key = u"updatecheck";
    notice.imageIndex = 1;
    notice.context = std::make_shared<UpdateCheckWhimperContext>(std::move(config), offer.page);
    notice.offerSuppress = true;
    return notice;
}

// Timeouts keep the defaults of the options type. If no certificate file is named, the fetch
// leaves libcurl's own choice of authorities in place.
UpdateFetchOptions ReadUpdateFetchOptions(const CKonfaConfig& config) {
    std::u16string address = kDefaultUpdateCheckAddress;
    config.ReadString(u"UpdateCheckAddress", address);
    std::u16string certificates;
    config.ReadString(u"UpdateCheckCertificates", certificates);
    UpdateFetchOptions options;
    options.address = platform::Utf16ToUtf8(address);
    options.certificateAuthorities = platform::Utf16ToUtf8(certificates);
    return options;
}

} // namespace ondrix::konfa
