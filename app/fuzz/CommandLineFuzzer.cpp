// Feeds arbitrary bytes as a command line: as the words of an argument vector (separated by NUL bytes),
// as the serialized message body a second instance sends the first one ("(aay)", byte strings), and as
// one argument text cut into tokens. Parsing ends; the arguments a second instance hands over parse again
// to the same switch and to the same paths, made absolute, and making them absolute again changes
// nothing. In an archive location "archive:(outer)inner" only the outer location is the user's and made
// absolute; the inner path is the archive's own.

#include "app/CommandLine.h"
#include "platform/Utf.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace ondrix::konfa;
using ondrix::platform::Utf8ToUtf16;

namespace {

const std::u16string kDirectory = u"/home/user/work dir";

// The words as the first instance receives them from the bus, read as its method handler reads them.
std::vector<std::u16string> FromMessageBody(const uint8_t* data, size_t size) {
    std::vector<std::u16string> words;
    GBytes* bytes = g_bytes_new(data, size);
    GVariant* body = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("(aay)"), bytes, FALSE));
    g_bytes_unref(bytes);
    GVariantIter* iter = nullptr;
    const char* argument = nullptr;
    g_variant_get(body, "(aay)", &iter);
    while (g_variant_iter_next(iter, "^&ay", &argument)) {
        words.push_back(Utf8ToUtf16(argument));
    }
    g_variant_iter_free(iter);
    g_variant_unref(body);
    return words;
}

std::vector<std::u16string> FromArgumentVector(const uint8_t* data, size_t size) {
    std::vector<std::u16string> words;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        words.push_back(Utf8ToUtf16(rest.substr(0, end)));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return words;
}

bool IsSchemeUrl(const std::u16string& path) {
    const size_t colon = path.find(u"://");
    return colon != std::u16string::npos && colon > 0;
}

// The location of a handed-over path on this machine: the outer location of an archive location (the
// prefix is matched without case), else the path itself.
std::u16string UserLocation(const std::u16string& path) {
    constexpr std::u16string_view kArchivePrefix = u"archive:(";
    if (path.size() <= kArchivePrefix.size()) {
        return path;
    }
    for (size_t i = 0; i < kArchivePrefix.size(); ++i) {
        char16_t c = path[i];
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != kArchivePrefix[i]) {
            return path;
        }
    }
    const size_t close = path.find(u')', kArchivePrefix.size());
    if (close == std::u16string::npos) {
        return path;
    }
    return path.substr(kArchivePrefix.size(), close - kArchivePrefix.size());
}

void Check(const std::vector<std::u16string>& words) {
    const CommandLine line = ParseCommandLine(words);
    if (line.paths.size() > 3) {
        return; // refused as a whole, naming the path after the third
    }
    const std::vector<std::u16string> forwarded = ForwardedArguments(line, kDirectory);
    const CommandLine again = ParseCommandLine(forwarded);
    if (again.setEditFieldsOnly != line.setEditFieldsOnly || again.optionsOnly || again.dde ||
        again.skipClassObjectInit || again.embedding || !again.unknownSwitches.empty() ||
        again.paths.size() != line.paths.size()) {
        abort();
    }
    for (size_t i = 0; i < line.paths.size(); ++i) {
        const std::u16string& path = again.paths[i];
        if (path != MakeAbsolutePath(line.paths[i], kDirectory)) {
            abort();
        }
        // A handed-over location is empty, a URL or absolute, and the path stays itself in any other
        // directory.
        const std::u16string location = UserLocation(path);
        if (!location.empty() && !IsSchemeUrl(location) && location[0] != u'/') {
            abort();
        }
        if (MakeAbsolutePath(path, u"/elsewhere") != path) {
            abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        Check(FromArgumentVector(data, size));
    } else if (mode == 1) {
        Check(FromMessageBody(data, size));
    } else {
        // One argument text (the form a desktop entry or a shell menu passes): every token read moves on.
        const std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
        std::vector<std::u16string> words;
        size_t position = 0;
        while (position < text.size()) {
            std::u16string token;
            const size_t next = NextCommandLineToken(text, position, token);
            if (next <= position || next > text.size()) {
                abort();
            }
            position = next;
            words.push_back(token);
        }
        Check(words);
    }
    return 0;
}
