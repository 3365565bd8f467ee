// The update check: one question to the maker's site, on a thread of its own, whether a newer build exists.
#pragma once

#include "foundation/WhimperNotification.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The update document is a short text at an https address: the newest build number, the address of the
// page about it and its release date, separated by line feeds, blanks or commas. Whatever goes wrong (no
// network, a bad certificate, an answer that is not 2xx, a document too long or malformed, a page that
// is not https) ends the check without a trace. The transfer has connect and low-speed time-outs, and
// stopping the thread aborts a transfer in progress, so shut-down never waits on the network.

namespace ondrix::konfa {

class CKonfaConfig;

// The fourth part of the program's file version.
inline constexpr uint32_t kOwnBuildNumber = 4988;
// The longest document taken; a longer one is not an update document.
inline constexpr size_t kUpdateDocumentLimit = 5119;
inline constexpr char16_t kDefaultUpdateCheckAddress[] =
    u"https://www.ondrix.com/url/konfa/current-version-windows-v3.uri";

struct UpdateOffer {
    uint32_t build = 0;
    std::u16string page;
};

// The tokens between line feeds, blanks and commas, empty ones dropped; a carriage return stays in its
// token.
std::vector<std::string> SplitUpdateCheckTokens(std::string_view text);
// The offer of a document naming a build newer than ownBuild, with an https page; none otherwise.
std::optional<UpdateOffer> ReadUpdateDocument(std::string_view bytes, uint32_t ownBuild);

struct UpdateFetchOptions {
    std::string address;
    // A file of trusted certificates in place of the system's; empty for the system's.
    std::string certificateAuthorities;
    std::chrono::seconds connectTimeout{15};
    // The transfer fails when less than a byte a second arrives for this long.
    std::chrono::seconds lowSpeedTime{15};
};

// The document's bytes over https; none on any failure or when stop is set meanwhile.
std::optional<std::string> FetchUpdateDocument(const UpdateFetchOptions& options,
                                               const std::atomic<bool>& stop);

class CUpdateCheckThread {
public:
    struct Delegate {
        // Read at each check: 0 turns the check off.
        std::function<int()> frequency;
        std::function<UpdateFetchOptions()> fetchOptions;
        // On the update thread, for a newer build.
        std::function<void(const UpdateOffer&)> onOffer;
    };
    explicit CUpdateCheckThread(Delegate delegate);
    // Stops the thread within its bound.
    ~CUpdateCheckThread();
    CUpdateCheckThread(const CUpdateCheckThread&) = delete;
    CUpdateCheckThread& operator=(const CUpdateCheckThread&) = delete;

    // Starts the thread and waits until it runs; false when it could not start.
    bool Start();
    // Asks for one check; a request while a check runs makes one more.
    void RequestCheck();
    // Aborts a check in progress and ends the thread; false when it did not end within the limit, in
    // which case it is left behind (it touches nothing of the program's any more).
    bool Stop(std::chrono::milliseconds limit);
    // For tests: checks finished so far.
    int CompletedChecks() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    std::future<void> m_ended;
};

// The notice's context: clicking opens the page with xdg-open; the do-not-show-again box clears
// UpdatesAvailableTrayIconEnabled, which decides whether later notices are wanted.
class UpdateCheckWhimperContext : public CWhimperContext {
public:
    UpdateCheckWhimperContext(std::shared_ptr<CKonfaConfig> config, std::u16string page);
    void OnDismissed(bool suppress) override;
    void OnClicked() override;
    bool IsWanted() override;
    const std::u16string& GetPage() const { return m_page; }

private:
    std::shared_ptr<CKonfaConfig> m_config;
    std::u16string m_page;
};

// The notice of an offer: title string 746, text string 731 with the build, key "updatecheck".
WhimperNotification MakeUpdateNotification(const UpdateOffer& offer, std::shared_ptr<CKonfaConfig> config);

// The settings the check reads: the document's address (value "UpdateCheckAddress" of the settings key,
// else the maker's) and a file of trusted certificates ("UpdateCheckCertificates", else the system's).
UpdateFetchOptions ReadUpdateFetchOptions(const CKonfaConfig& config);

} // namespace ondrix::konfa
