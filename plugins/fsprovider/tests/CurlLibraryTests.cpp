// libcurl is loaded by the first call the FTP file system makes, not with the module, and the module's
// calls reach the library with their arguments intact.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <link.h>

#include <cstring>
#include <string>

namespace {

bool LibcurlLoaded() {
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "libcurl")) {
                *static_cast<bool*>(data) = true;
            }
            return 0;
        },
        &found);
    return found;
}

size_t IgnoreBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

TEST(CurlLibraryTest, LoadedByTheFirstCallAndCalledWithEveryKindOfArgument) {
    // Nothing of the FTP file system ran yet in this process.
    ASSERT_FALSE(LibcurlLoaded());
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    EXPECT_TRUE(LibcurlLoaded());

    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    // One option of each argument type, and what the library then reports back.
    int marker = 0;
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_PRIVATE, &marker), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 65536L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(1) << 40), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &IgnoreBody), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, "ftp://127.0.0.1:1/"), CURLE_OK);
    // An option that takes a long refuses a value out of its range: the value arrived as given.
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, 99L), CURLE_BAD_FUNCTION_ARGUMENT);
    void* back = nullptr;
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_PRIVATE, &back), CURLE_OK);
    EXPECT_EQ(back, &marker);
    long code = -1;
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code), CURLE_OK);
    EXPECT_EQ(code, 0);
    curl_off_t size = 0;
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size), CURLE_OK);
    EXPECT_EQ(size, -1);
    char* url = nullptr;
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url), CURLE_OK);
    EXPECT_EQ(std::string(url ? url : ""), "ftp://127.0.0.1:1/");
    EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");

    curl_slist* commands = curl_slist_append(nullptr, "NOOP");
    ASSERT_NE(commands, nullptr);
    EXPECT_STREQ(commands->data, "NOOP");
    curl_slist_free_all(commands);

    CURLM* multi = curl_multi_init();
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(curl_multi_add_handle(multi, easy), CURLM_OK);
    int queued = -1;
    EXPECT_EQ(curl_multi_info_read(multi, &queued), nullptr);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(curl_multi_remove_handle(multi, easy), CURLM_OK);
    EXPECT_EQ(curl_multi_cleanup(multi), CURLM_OK);
    curl_easy_reset(easy);
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_PRIVATE, &back), CURLE_OK);
    EXPECT_EQ(back, nullptr);
    curl_easy_cleanup(easy);
}

} // namespace
