// konfa-vfs: reads through the file-system registry exactly as comparisons do, with the installed
// plug-in list, so archives, remote file systems and revisions can be driven from a shell.
//   konfa-vfs ls URL          one line per item: kind, size, name
//   konfa-vfs cat URL         the file's bytes on standard output
//   konfa-vfs cp SRC DST      one file copied through the registry
//   konfa-vfs revisions URL   the revisions the URL's own file system gives, one a line: number (or
//                             time), date, author and URL, separated by tabs
// A failure prints its text on standard error and exits with 1.

#include "foundation/Exceptions.h"
#include "foundation/StringTable.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/LocalTimeZone.h"
#include "platform/Utf.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>

using namespace ondrix;
using konfa::VirtualFileSystemRegistryWin32;
using platform::Bstr;
using platform::ComPtr;

namespace {

// main prepares the string table and a registry with the installed plug-in list, then passes both
// the registry and the first URL to one handler per command. The handler's return value becomes
// the exit status, with 2 kept for a wrong command line. A COM call that a handler cannot go on
// without ends in FailWith, which throws; main prints the text of a base::Win32Exception and
// returns 1. List holds its output back until it is complete, while Cat writes as it reads, so a
// failing cat may leave part of the file on standard output.
constexpr const char16_t* kRegistryRoot = u"Software\\Ondrix\\Konfa\\7.0";

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// The error description that the object left for this interface takes the place of `what`, which
// is only the fallback. Pass the object whose call failed and the interface it was called through.
// It does not return, so callers use their pointers after the check without another test.
[[noreturn]] void FailWith(HRESULT hr, IUnknown* object, const IID& iid, const std::u16string& what) {
    std::u16string text = what;
    if (std::optional<std::u16string> description = base::TakeComErrorDescription(object, iid)) {
        text = *description;
    }
    throw base::FileException(static_cast<uint32_t>(hr), std::u16string(), text);
}

int List(VirtualFileSystemRegistryWin32& registry, const std::u16string& url) {
    ComPtr<IFolder> folder = registry.BindFolder(url, true, nullptr, konfa::kFileSystemFlagArchiveRoot);
    ComPtr<IFolderContents> contents;
    HRESULT hr = folder->get_Contents(&contents);
    // A call can succeed and still give no object; hr is then a success code, so E_POINTER stands
    // in as the error.
    if (FAILED(hr) || !contents) {
        FailWith(FAILED(hr) ? hr : E_POINTER, folder.Get(), IID_IFolder, u"The folder could not be listed.");
    }
    int32_t count = 0;
    if (FAILED(hr = contents->get_Count(&count))) {
        FailWith(hr, contents.Get(), IID_IFolderContents, u"The folder could not be listed.");
    }
    // Gathered first and written after the loop: an item that fails half-way leaves no partial
    // listing.
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IFileSystemItem> item;
        if (FAILED(hr = contents->get_Item(i, &item)) || !item) {
            FailWith(FAILED(hr) ? hr : E_POINTER, contents.Get(), IID_IFolderContents,
                     u"An item could not be read.");
        }
        Bstr name;
        item->get_Basename(&name);
        uint64_t size = 0;
        const char* kind = "folder";
        // An item that answers to IFile is a file; anything else is listed as a folder with size
        // 0.
        if (ComPtr<IFile> file = item.As<IFile>()) {
            kind = "file";
            uint32_t low = 0;
            uint32_t high = 0;
            file->get_Size(&low);
            file->get_SizeHigh(&high);
            // The high half is widened before the shift, as shifting a 32-bit value by 32 is
            // undefined. High 1 and low 5 give 4294967301.
            size = (static_cast<uint64_t>(high) << 32) | low;
        }
        out += kind;
        out += ' ';
        out += std::to_string(size);
        out += ' ';
        out += Utf8(name.ToString());
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int Cat(VirtualFileSystemRegistryWin32& registry, const std::u16string& url) {
    ComPtr<ISequentialStream> stream = registry.OpenFileStream(url, kGenericRead, kOpenExisting);
    std::vector<char> buffer(1 << 16);
    while (true) {
        uint32_t read = 0;
        HRESULT hr = stream->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &read);
        if (FAILED(hr)) {
            FailWith(hr, stream.Get(), IID_ISequentialStream, u"The file could not be read.");
        }
        // Only a successful read of zero bytes ends the file; a read shorter than the buffer just
        // goes round again.
        if (read == 0) {
            break;
        }
        if (std::fwrite(buffer.data(), 1, read, stdout) != read) {
            throw base::FileException(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE)),
                                      u"standard output", u"The output could not be written.");
        }
    }
    if (ComPtr<IFileStream> closing = stream.As<IFileStream>()) {
        closing->Close();
    }
    // fwrite may leave the last bytes in the stdio buffer, so an output error can first show at
    // this flush.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// A FILETIME counts units of 100 ns from 1601, and 116444736000000000 of them reach 1970. So
// 116445600000000000 is 86400 seconds after that and gives 1970-01-02T00:00:00Z; fractions of a
// second are dropped.
std::string FileTimeText(const FILETIME& time) {
    uint64_t value = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // Tested before the subtraction, which would wrap round in unsigned arithmetic. A zeroed
    // FILETIME ends here too.
    if (value < 116444736000000000ull) {
        return "-";
    }
    std::time_t seconds = static_cast<std::time_t>((value - 116444736000000000ull) / 10000000ull);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The revision's number, else the time of its snapshot or change.
std::string RevisionLabel(IRevision* revision) {
    Bstr number;
    if (SUCCEEDED(revision->get_Number(&number)) && !number.ToString().empty()) {
        return Utf8(number.ToString());
    }
    FILETIME time{};
    // The modification date is asked for only when the snapshot date fails.
    if (SUCCEEDED(revision->get_SnapshotDate(&time)) || SUCCEEDED(revision->get_ModificationDate(&time))) {
        return FileTimeText(time);
    }
    return "-";
}

int Revisions(VirtualFileSystemRegistryWin32& registry, const std::u16string& url) {
    ComPtr<IFileSystem> fileSystem = registry.GetFileSystemForUrl(url, 0, nullptr);
    ComPtr<IFileSystemRevisions> revisions = fileSystem.As<IFileSystemRevisions>();
    // A file system without revision support prints nothing and counts as success, as does one
    // that returns no list.
    if (!revisions) {
        return 0;
    }
    Bstr bstrUrl(url);
    ComPtr<IRevisions> list;
    HRESULT hr = revisions->GetRevisions(bstrUrl.Get(), VARIANT_FALSE, &list);
    if (FAILED(hr)) {
        FailWith(hr, revisions.Get(), IID_IFileSystemRevisions, u"The revisions could not be read.");
    }
    if (!list) {
        return 0;
    }
    int32_t count = 0;
    list->get_Count(&count);
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IRevision> revision;
        // One unreadable revision is skipped and the rest are still printed, whereas List gives up
        // at the first bad item.
        if (FAILED(list->get_Item(i, &revision)) || !revision) {
            continue;
        }
        std::string label = RevisionLabel(revision.Get());
        // Starts at zero so that a date the call does not fill in prints as "-".
        FILETIME date{};
        revision->get_ModificationDate(&date);
        Bstr author;
        revision->get_Name(&author);
        Bstr revisionUrl;
        revision->get_URL(&revisionUrl);
        std::printf("%s\t%s\t%s\t%s\n", label.c_str(), FileTimeText(date).c_str(),
                    Utf8(author.ToString()).c_str(), Utf8(revisionUrl.ToString()).c_str());
    }
    // GetErrorInfo takes the thread's pending error object away, so one left by a call whose
    // failure was passed over above does not linger.
    ComPtr<IErrorInfo> ignored;
    GetErrorInfo(0, &ignored);
    return 0;
}

int Usage() {
    std::fputs("usage: konfa-vfs ls URL | cat URL | cp SRC DST | revisions URL\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread: zip members' local times are then converted without a file lookup each.
    platform::PinLocalTimeZone();
    if (argc < 3) {
        return Usage();
    }
    base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
    VirtualFileSystemRegistryWin32 registry;
    registry.LoadInstalledPluginList(kRegistryRoot);
    std::string command = argv[1];
    std::u16string first = platform::Utf8ToUtf16(argv[2]);
    try {
        // The argument count is part of each match: "cp" without a destination falls through to
        // the usage text and status 2.
        if (command == "ls" && argc == 3) {
            return List(registry, first);
        }
        if (command == "cat" && argc == 3) {
            return Cat(registry, first);
        }
        if (command == "cp" && argc == 4) {
            registry.CopyFile(first, platform::Utf8ToUtf16(argv[3]), 0, nullptr, nullptr);
            return 0;
        }
        if (command == "revisions" && argc == 3) {
            return Revisions(registry, first);
        }
        return Usage();
    } catch (const base::Win32Exception& e) {
        std::u16string detail = e.GetDetail();
        std::fprintf(stderr, "konfa-vfs: %s\n", Utf8(detail.empty() ? e.GetSystemMessage() : detail).c_str());
        return 1;
    }
}
