// The crash report's upload: the files it may send, the request body and the POST to the report server.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The crash reporter sends only regular files of the private crash folder. Its request body is
// multipart/form-data: an "EmailAddress" part in UTF-8, then "Attachment1", "Attachment2", ... each the
// whole file as one zlib stream (level 9). The body is written to a file of its own in the crash folder,
// streamed to the POST and removed whatever the outcome. The report address is a locator: it is read
// first, its redirects followed over https only (at most five), and the POST goes to where it ends. Only a
// 2xx answer counts as sent; certificate and host checks are on, with connect and low-speed time-outs.

namespace ondrix::platform {

// The files as given when each is a regular file (not a link) directly inside the folder; otherwise none,
// with the reason in `refusal`.
std::optional<std::vector<std::filesystem::path>> AcceptCrashFiles(const std::vector<std::string>& paths,
                                                                   const std::filesystem::path& folder,
                                                                   std::string& refusal);

// Writes the body into `body`; false when a file could not be read or the body not written.
bool WriteCrashReportBody(const std::string& boundary, const std::u16string& emailAddress,
                          const std::vector<std::filesystem::path>& files, const std::filesystem::path& body);
// A boundary that no compressed file is likely to hold: a new random GUID in its registry form.
std::string MakeCrashReportBoundary();

enum class CrashUploadResult { Sent, Cancelled, Failed };

struct CrashUploadOptions {
    std::string locator;
    // A file of trusted certificates in place of the system's; empty for the system's.
    std::string certificateAuthorities;
    std::chrono::seconds connectTimeout{20};
    std::chrono::seconds lowSpeedTime{30};
    // Progress in per mille and log lines, on the uploading thread.
    std::function<void(int perMille)> onProgress;
    std::function<void(const std::string& line)> onLog;
};

// Builds the body in the folder, sends it and removes it. `cancel` aborts the transfer.
CrashUploadResult UploadCrashReport(const CrashUploadOptions& options, const std::u16string& emailAddress,
                                    const std::vector<std::filesystem::path>& files,
                                    const std::filesystem::path& folder, const std::atomic<bool>& cancel);

} // namespace ondrix::platform
