// The crash report's upload: the files it accepts, the multipart body of compressed files and the POST.
#include "platform/crash/CrashUpload.h"

#include "platform/Utf.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>

namespace ondrix::platform {

namespace {

// Checks, packs and posts a crash report. AcceptCrashFiles turns given paths into paths inside the
// crash folder; UploadCrashReport takes a file list, has WriteCrashReportBody build the whole body
// on disk, then runs two libcurl transfers: a GET that finds the final address and a POST that
// streams the body there. Both transfers start from NewTransfer and share one Progress and one
// cancel flag, so a cancel can end either. UploadCrashReport does not check the files itself, so
// AcceptCrashFiles has to come first.
constexpr int kMostRedirects = 5;
// The locator answers with a short text at most; anything longer is not read.
constexpr size_t kLocatorAnswerLimit = 64 * 1024;

// The result of fclose is dropped here, so a writer must flush and check before the handle goes,
// as WriteCrashReportBody does.
struct FileCloser {
    void operator()(FILE* file) const {
        if (file != nullptr)
            fclose(file);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool Put(FILE* out, const std::string& text) {
    return fwrite(text.data(), 1, text.size(), out) == text.size();
}

// Works through two fixed 16 KB buffers, so a large dump needs no more memory than a small one. On
// false, part of the stream may already be in `out`, and the caller gives up the whole body.
bool AppendCompressedFile(FILE* out, const std::filesystem::path& path) {
    File in(fopen(path.c_str(), "rb"));
    if (!in)
        return false;
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK)
        return false;
    unsigned char input[16384];
    unsigned char output[16384];
    bool ok = true;
    int flush = Z_NO_FLUSH;
    do {
        size_t got = fread(input, 1, sizeof input, in.get());
        // Leaves by break, not return, so that deflateEnd still frees the stream.
        if (ferror(in.get())) {
            ok = false;
            break;
        }
        // The end may show only on a read that yields nothing: a file of exactly 16384 bytes gives
        // one full read, then a read of 0 bytes that selects Z_FINISH. An empty file selects it at
        // once and still gives a complete zlib stream.
        flush = feof(in.get()) ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = input;
        stream.avail_in = static_cast<uInt>(got);
        // A full output buffer can mean that zlib holds more, so deflate runs again until it
        // leaves room. Only then may `input` be refilled.
        do {
            stream.next_out = output;
            stream.avail_out = sizeof output;
            deflate(&stream, flush);
            size_t have = sizeof output - stream.avail_out;
            if (fwrite(output, 1, have, out) != have)
                ok = false;
        } while (ok && stream.avail_out == 0);
    } while (ok && flush != Z_FINISH);
    deflateEnd(&stream);
    return ok;
}

std::once_flag g_curlReady;

CURL* NewTransfer(const CrashUploadOptions& options, const std::string& address) {
    std::call_once(g_curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // Redirects have a protocol list of their own, so https is set twice; with the first alone, a
    // redirect could still lead to plain http.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.certificateAuthorities.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.certificateAuthorities.c_str());
    // Keeps libcurl from using signals for its time-outs, which a process with several threads
    // must avoid.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeout.count()));
    // Less than 1 byte a second for lowSpeedTime ends the transfer. No limit is set on the total
    // time, so a slow upload that keeps moving goes on.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
    return curl;
}

struct Progress {
    const std::atomic<bool>* cancel;
    const CrashUploadOptions* options;
    // No real figure is -1, so the first one is reported even when it is 0.
    int lastPerMille = -1;
};

// A non-zero return makes libcurl abort the transfer. The locator's GET uploads nothing, so there
// only the cancel check matters.
int OnTransferProgress(void* context, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* progress = static_cast<Progress*>(context);
    if (progress->cancel->load())
        return 1;
    if (uploadTotal > 0 && progress->options->onProgress) {
        // Multiplies before dividing, in 64 bits: 1234 of 10000 bytes give 1234000 / 10000 = 123.
        // Repeated figures are not reported again.
        int perMille =
            static_cast<int>(static_cast<uint64_t>(uploaded) * 1000 / static_cast<uint64_t>(uploadTotal));
        if (perMille != progress->lastPerMille) {
            progress->lastPerMille = perMille;
            progress->options->onProgress(perMille);
        }
    }
    return 0;
}

// Taking fewer bytes than offered makes libcurl fail the transfer. With 65000 bytes held, 1000
// more would make 66000, over the limit of 65536, so the piece is refused whole.
size_t KeepAnswer(char* data, size_t size, size_t count, void* context) {
    auto* answer = static_cast<std::string*>(context);
    size_t length = size * count;
    if (answer->size() + length > kLocatorAnswerLimit)
        return 0;
    answer->append(data, length);
    return length;
}

size_t ReadBody(char* buffer, size_t size, size_t count, void* context) {
    return fread(buffer, size, count, static_cast<FILE*>(context));
}

void Log(const CrashUploadOptions& options, const std::string& line) {
    if (options.onLog)
        options.onLog(line);
}

} // namespace

// One refused path refuses the whole list. An empty list is accepted and gives an empty vector,
// not nullopt.
std::optional<std::vector<std::filesystem::path>> AcceptCrashFiles(const std::vector<std::string>& paths,
                                                                   const std::filesystem::path& folder,
                                                                   std::string& refusal) {
    std::error_code error;
    std::filesystem::path home =
        folder.empty() ? std::filesystem::path() : std::filesystem::canonical(folder, error);
    if (home.empty() || error) {
        refusal = "The crash folder cannot be found.";
        return std::nullopt;
    }
    std::vector<std::filesystem::path> accepted;
    for (const auto& text : paths) {
        std::filesystem::path path(text);
        struct stat info {};
        // Only the parent is resolved; resolving the whole path would follow a link in the last
        // place and hide it from lstat.
        std::filesystem::path parent = path.is_absolute()
                                           ? std::filesystem::canonical(path.parent_path(), error)
                                           : std::filesystem::path();
        if (!path.is_absolute() || error || parent != home || lstat(path.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode)) {
            refusal = "Only crash files of the crash folder " + home.string() + " are sent; " + text +
                      " is not one.";
            return std::nullopt;
        }
        // Rebuilt on the canonical folder: with home /a/crash, "/a/x/../crash/dmp1.tmp" becomes
        // "/a/crash/dmp1.tmp".
        accepted.push_back(home / path.filename());
    }
    return accepted;
}

std::string MakeCrashReportBoundary() {
    std::random_device random;
    unsigned char bytes[16];
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(random());
    char text[40];
    // The first three groups print their bytes in reverse, the last two in order: bytes 0 to 3
    // holding 01 02 03 04 print as 04030201. The text is 38 characters, 39 with its NUL, so it
    // fits.
    snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             bytes[3], bytes[2], bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6], bytes[8],
             bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

bool WriteCrashReportBody(const std::string& boundary, const std::u16string& emailAddress,
                          const std::vector<std::filesystem::path>& files,
                          const std::filesystem::path& body) {
    File out(fopen(body.c_str(), "wb"));
    if (!out)
        return false;
    bool ok = Put(out.get(), "--" + boundary + "\r\n") &&
              Put(out.get(), "Content-disposition: form-data; name=\"EmailAddress\"\r\n") &&
              Put(out.get(), "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n") &&
              Put(out.get(), Utf16ToUtf8(emailAddress) + "\r\n");
    // Numbering starts at 1, so files[0] becomes "Attachment1". The first failed write ends the
    // loop, and the closing boundary is then left out.
    for (size_t i = 0; ok && i < files.size(); ++i) {
        ok = Put(out.get(), "--" + boundary + "\r\n") &&
             Put(out.get(), "Content-disposition: form-data; name=\"Attachment" + std::to_string(i + 1) +
                                "\"; filename=\"" + files[i].filename().string() + "\"\r\n") &&
             Put(out.get(),
                 "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n") &&
             AppendCompressedFile(out.get(), files[i]) && Put(out.get(), "\r\n");
    }
    ok = ok && Put(out.get(), "--" + boundary + "--\r\n\r\n");
    // Buffered bytes may meet a full disk only at this flush, so its result counts as much as
    // those of the writes.
    return fflush(out.get()) == 0 && ok;
}

CrashUploadResult UploadCrashReport(const CrashUploadOptions& options, const std::u16string& emailAddress,
                                    const std::vector<std::filesystem::path>& files,
                                    const std::filesystem::path& folder, const std::atomic<bool>& cancel) {
    if (options.locator.rfind("https://", 0) != 0)
        return CrashUploadResult::Failed;
    // The body file, made by mkstemps beside the crash files; gone whatever the outcome.
    std::string pattern = (folder / "bodyXXXXXX.tmp").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps rewrites the X's in place, hence the writable, NUL-terminated copy; 4 is the length
    // of ".tmp".
    int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        return CrashUploadResult::Failed;
    close(fd);
    std::filesystem::path bodyPath = name.data();
    // Set up as soon as the file exists, so each later return removes it. The error_code form
    // keeps the destructor from throwing.
    struct BodyRemover {
        std::filesystem::path path;
        ~BodyRemover() {
            std::error_code error;
            std::filesystem::remove(path, error);
        }
    } remover{bodyPath};

    Log(options, "Preparing the report");
    const std::string boundary = MakeCrashReportBoundary();
    if (!WriteCrashReportBody(boundary, emailAddress, files, bodyPath)) {
        Log(options, "The report could not be prepared");
        return CrashUploadResult::Failed;
    }
    std::error_code error;
    // Measured after the writer has closed the file. It becomes the POST's declared length, so the
    // body must not change from here on.
    const auto size = std::filesystem::file_size(bodyPath, error);
    if (error)
        return CrashUploadResult::Failed;
    Log(options, "The report is ready: " + std::to_string(size) + " bytes");

    Progress progress{&cancel, &options};
    // The locator: where its redirects end is where the report goes.
    std::string target;
    {
        CURL* curl = NewTransfer(options, options.locator);
        if (curl == nullptr)
            return CrashUploadResult::Failed;
        std::string answer;
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMostRedirects));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KeepAnswer);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnTransferProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
        Log(options, "Finding the report server");
        CURLcode result = curl_easy_perform(curl);
        char* effective = nullptr;
        // The address belongs to the handle, so it is copied before curl_easy_cleanup.
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        if (result == CURLE_OK && effective != nullptr)
            target = effective;
        curl_easy_cleanup(curl);
        // An abort by cancel also shows as a curl error, so the flag is read before the result.
        if (cancel.load())
            return CrashUploadResult::Cancelled;
        if (result != CURLE_OK || target.rfind("https://", 0) != 0) {
            Log(options, std::string("The report server could not be found: ") + curl_easy_strerror(result));
            return CrashUploadResult::Failed;
        }
    }

    File body(fopen(bodyPath.c_str(), "rb"));
    if (!body)
        return CrashUploadResult::Failed;
    // A fresh handle carries over none of the GET's options, so the POST itself follows no
    // redirects.
    CURL* curl = NewTransfer(options, target);
    if (curl == nullptr)
        return CrashUploadResult::Failed;
    std::string answer;
    // libcurl keeps a pointer to this list, not a copy, so it is freed only after the transfer.
    curl_slist* headers =
        curl_slist_append(nullptr, ("Content-Type: multipart/form-data; boundary=" + boundary).c_str());
    // A name with nothing after the colon removes that header; otherwise libcurl may hold back a
    // large body while it waits for "100 Continue".
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, body.get());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KeepAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnTransferProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
    Log(options, "Sending the report");
    CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (cancel.load())
        return CrashUploadResult::Cancelled;
    if (result != CURLE_OK) {
        Log(options, std::string("The report could not be sent: ") + curl_easy_strerror(result));
        return CrashUploadResult::Failed;
    }
    Log(options, "The server answered " + std::to_string(status));
    // libcurl reports an HTTP error as CURLE_OK here, so a 500, or a 302 that is not followed, is
    // turned into Failed only by this range.
    return status >= 200 && status <= 299 ? CrashUploadResult::Sent : CrashUploadResult::Failed;
}

} // namespace ondrix::platform
