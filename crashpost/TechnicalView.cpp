// The crash reporter's technical view of the crash files.
#include "crashpost/TechnicalView.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "platform/Utf.h"

#include <cstdio>
#include <fstream>

namespace ondrix::konfa::crash {

// Turns crash files into plain text that can be read in a window. FormatTechnicalView writes each
// file's path and number and appends what FormatFileView makes of its bytes, read in blocks of 64.
// A file's view ends at a short block, at an empty read after a full one or at the line limit, so
// a huge file cannot flood the window.
std::u16string FormatFileView(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return base::MessageFormatter(stringid::kCrashFileUnreadable).Str();
    std::u16string view;
    char block[kViewBytesPerLine];
    for (size_t line = 0;; ++line) {
        // A short last block sets the stream's fail state, but gcount still tells how many bytes
        // arrived.
        in.read(block, sizeof block);
        size_t got = static_cast<size_t>(in.gcount());
        // An empty file still shows its one line.
        if (got == 0 && line > 0)
            break;
        char offset[16];
        // The last line possible, number 1999, starts at byte 127936 and shows 0001f3c0.
        snprintf(offset, sizeof offset, "%08zx  ", line * kViewBytesPerLine);
        for (const char* c = offset; *c != 0; ++c)
            view += static_cast<char16_t>(*c);
        for (size_t i = 0; i < got; ++i) {
            // Made unsigned first, as a plain char may be negative from 0x80 up.
            auto byte = static_cast<unsigned char>(block[i]);
            view += byte >= 0x20 && byte <= 0x7F ? static_cast<char16_t>(byte) : u'.';
        }
        view += u"\n";
        // After the last line shown the rest is left out, even when that line was the file's last.
        if (line + 1 == kViewMostLines) {
            view += base::MessageFormatter(stringid::kCrashFileRestNotShown).Str() + u"\n";
            break;
        }
        if (got < sizeof block)
            break;
    }
    return view;
}

std::u16string FormatTechnicalView(const std::vector<std::filesystem::path>& files) {
    std::u16string text;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0)
            text += u"\n";
        text += platform::Utf8ToUtf16(files[i].string()) + u"\n";
        text += base::MessageFormatter(stringid::kCrashFileNumber)
                    .Arg(static_cast<int32_t>(i + 1))
                    .Arg(static_cast<int32_t>(files.size()))
                    .Str() +
                u"\n\n";
        text += FormatFileView(files[i]);
    }
    return text;
}

} // namespace ondrix::konfa::crash
