// Writing one side of a text comparison to its file, without a window.
#include "documents/SideWriter.h"

#include "documents/UserQuestions.h"
#include "engine/text/ChangeRegions.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/CodePageTable.h"
#include "foundation/EncodingDetection.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStreams.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/SymbolicLinks.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/Utf.h"
#include "platform/com/Stream.h"

#include <boost/regex.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace ondrix::konfa {

namespace {

// The line reader looks for declarations only in its first lines, unless it found one there.
constexpr uint64_t kDeclarationSearchLines = 1000;

[[noreturn]] void ThrowErrno(int error, const std::u16string& subject) {
    throw base::FileException(static_cast<uint32_t>(HRESULT_FROM_WIN32(platform::Win32ErrorFromErrno(error))),
                              subject, u"");
}

// The encoding a "#pragma code_page(n)" line names, as the reader decides it: found is set for any
// non-zero number; the encoding is null when its code page is not available.
std::shared_ptr<CharacterEncoding> FindDeclaration(const std::u16string& text, bool& found) {
    if (text.find(u'#') == std::u16string::npos) {
        return nullptr;
    }
    std::wstring wide(text.begin(), text.end());
    boost::wsmatch match;
    if (!boost::regex_search(wide, match, GetEncodingDeclarationRegex(2).units)) {
        return nullptr;
    }
    uint64_t number = 0;
    for (auto c = match[1].first; c != match[1].second; ++c) {
        number = number * 10 + static_cast<uint64_t>(*c - L'0');
        if (number > std::numeric_limits<uint32_t>::max()) {
            return nullptr;
        }
    }
    if (number == 0) {
        return nullptr;
    }
    found = true;
    uint32_t codePage = static_cast<uint32_t>(number);
    if (!base::IsCodePageAvailable(codePage)) {
        return nullptr;
    }
    return GetEncoding(codePage, false);
}

void WriteLines(CBufferedFileWriter& writer, const engine::DiffTextLines& result, int side,
                int32_t lineEnding, std::shared_ptr<CharacterEncoding> encoding,
                const CharacterEncoding* readWith, bool followDeclarations) {
    encoding->WriteBom(writer);
    std::shared_ptr<CharacterEncoding> readEncoding;
    const auto& lines = result.lines[side];
    bool declarationFound = false;
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        const auto& line = lines[i];
        const std::u16string text = line.text.str();
        uint64_t endingLength = line.flags & 3u;
        uint64_t fullLength = text.size();
        uint64_t contentLength = fullLength >= endingLength ? fullLength - endingLength : 0;
        WriteTextWithLineEnding(writer, text.data(), fullLength, contentLength, lineEnding, *encoding,
                                readEncoding ? readEncoding.get() : readWith);
        if (followDeclarations && (i < kDeclarationSearchLines || declarationFound)) {
            if (auto declared = FindDeclaration(text, declarationFound)) {
                // The reader switched here as well: what follows was read with it.
                encoding = declared;
                readEncoding = declared;
            }
        }
    }
    writer.Flush();
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

void WriteThroughDescriptor(int fd, const std::u16string& name, const TextBodyWriter& body) {
    platform::ComPtr<ISequentialStream> stream;
    HRESULT hr = CreateFDStream(fd, &stream);
    if (FAILED(hr)) {
        throw base::FileException(static_cast<uint32_t>(hr), name, u"");
    }
    CBufferedFileWriter writer(stream.Get(), name);
    body(writer);
    writer.Flush();
    if (::fsync(fd) != 0) {
        ThrowErrno(errno, name);
    }
}

void CopyUserAttributes(const std::string& from, int toFd) {
    ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0) {
        return;
    }
    std::vector<char> names(static_cast<size_t>(size));
    size = ::listxattr(from.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < size;) {
        std::string name(names.data() + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        if (name.rfind("user.", 0) != 0) {
            continue;
        }
        ssize_t valueSize = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (valueSize < 0) {
            continue;
        }
        std::vector<char> value(static_cast<size_t>(valueSize));
        valueSize = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (valueSize >= 0) {
            ::fsetxattr(toFd, name.c_str(), value.data(), static_cast<size_t>(valueSize), 0);
        }
    }
}

// Copies the bytes of one file over those of another, which keeps its mode, owner and links. A write
// that fails tells the system's own reason (a full disk, the file-size limit), where the library's copy
// says only "input/output error".
void CopyFileContents(const std::string& from, const std::string& to, const std::u16string& subject) {
    Descriptor source;
    source.fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0) {
        ThrowErrno(errno, subject);
    }
    Descriptor copy;
    copy.fd = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (copy.fd < 0) {
        ThrowErrno(errno, subject);
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(source.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ThrowErrno(errno, subject);
        }
        if (got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(copy.fd, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put < 0) {
                ThrowErrno(errno, subject);
            }
            done += put;
        }
    }
    if (::fsync(copy.fd) != 0) {
        ThrowErrno(errno, subject);
    }
}

// A new file beside the target, filled, made durable and renamed over it: the target is never seen
// half-written. Mode, owner and group and user attributes of the old file are kept; false, with nothing
// changed, when the owner or group cannot be given to the new file.
bool ReplaceWhole(const std::string& target, const struct stat* old, const std::u16string& name,
                  const TextBodyWriter& body, bool makeWritable) {
    std::filesystem::path targetPath(target);
    std::string pattern =
        (targetPath.parent_path() / ("." + targetPath.filename().string() + ".konfa-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    Descriptor temporary;
    temporary.fd = ::mkstemp(buffer.data());
    if (temporary.fd < 0) {
        ThrowErrno(errno, name);
    }
    std::string temporaryPath(buffer.data());
    // Replacing a file must not take it from its owner: one whose owner or group this process cannot
    // give away is written in place instead.
    if (old && ::fchown(temporary.fd, old->st_uid, old->st_gid) != 0) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    try {
        WriteThroughDescriptor(temporary.fd, name, body);
        mode_t mode;
        if (old) {
            mode = old->st_mode & 07777;
            if (makeWritable) {
                mode |= S_IWUSR;
            }
            CopyUserAttributes(target, temporary.fd);
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(temporary.fd, mode) != 0) {
            ThrowErrno(errno, name);
        }
        if (::rename(temporaryPath.c_str(), target.c_str()) != 0) {
            ThrowErrno(errno, name);
        }
    } catch (...) {
        ::unlink(temporaryPath.c_str());
        throw;
    }
    Descriptor folder;
    folder.fd = ::open(targetPath.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (folder.fd >= 0) {
        ::fsync(folder.fd);
    }
    return true;
}

// A file with several hard links stays one file, a file in a folder the user may not write stays where
// it is, and a file whose owner cannot be kept stays its owner's: it is rewritten in place, after a copy
// (beside it, or in the temporary folder when its own folder is closed) that puts it back when the write
// fails. A file the user may not write is refused with a message that says why.
void RewriteInPlace(const std::string& target, const std::u16string& name, const TextBodyWriter& body,
                    bool makeWritable, const struct stat& old, bool besideTarget) {
    if (makeWritable) {
        // Allowed to its owner only; for anyone else the check below decides.
        ::chmod(target.c_str(), (old.st_mode & 07777) | S_IWUSR);
    }
    if (::access(target.c_str(), W_OK) != 0) {
        const int error = errno;
        if (error == EACCES && old.st_uid != ::geteuid()) {
            // Only its owner may change it, and replacing it would make it this user's.
            throw base::FileException(
                static_cast<uint32_t>(E_ACCESSDENIED), name,
                base::MessageFormatter(stringid::kSaveWouldTakeOwnership).Arg(name).Str());
        }
        ThrowErrno(error, name);
    }
    std::filesystem::path targetPath(target);
    std::string pattern =
        besideTarget
            ? (targetPath.parent_path() / ("." + targetPath.filename().string() + ".konfa-backup-XXXXXX"))
                  .string()
            : GetTemporaryFolder() + "konfa-backup-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    {
        Descriptor backup;
        backup.fd = ::mkstemp(buffer.data());
        if (backup.fd < 0) {
            ThrowErrno(errno, name);
        }
    }
    std::string backupPath(buffer.data());
    try {
        CopyFileContents(target, backupPath, name);
    } catch (...) {
        ::unlink(backupPath.c_str());
        throw;
    }
    try {
        Descriptor file;
        file.fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (file.fd < 0) {
            ThrowErrno(errno, name);
        }
        WriteThroughDescriptor(file.fd, name, body);
    } catch (...) {
        // Put the old contents back through the same links; the copy stays when even that fails.
        bool restored = true;
        try {
            CopyFileContents(backupPath, target, name);
        } catch (const base::FileException&) {
            restored = false;
        }
        if (restored) {
            ::unlink(backupPath.c_str());
        }
        throw;
    }
    ::unlink(backupPath.c_str());
}

bool IsLocalPath(const std::u16string& url) {
    return !url.empty() && url[0] == u'/';
}

} // namespace

bool WriteSideToUrl(const engine::DiffTextLines& result, int side, const std::u16string& url,
                    int32_t lineEnding, const std::shared_ptr<CharacterEncoding>& encoding,
                    const CharacterEncoding* readWith, const SideWriteOptions& options,
                    IUserQuestions* questions) {
    if (side < 0 || side > 2 || !encoding) {
        throw std::invalid_argument("WriteSideToUrl: side or encoding");
    }
    return WriteTextToUrl(
        url,
        [&](CBufferedFileWriter& writer) {
            WriteLines(writer, result, side, lineEnding, encoding, readWith,
                       options.followCodePageDeclarations);
        },
        options, questions);
}

bool WriteTextToUrl(const std::u16string& url, const TextBodyWriter& body, const SideWriteOptions& options,
                    IUserQuestions* questions) {
    if (!IsLocalPath(url)) {
        // Plug-in file systems and filter programs write through their own streams.
        platform::ComPtr<IStream> stream;
        base::RequireVirtualFileSystemRegistry()->OpenFileStream(url, base::GENERIC_WRITE,
                                                                 base::CREATE_ALWAYS, &stream);
        CBufferedFileWriter writer(stream.Get(), url);
        body(writer);
        writer.Flush();
        return true;
    }

    // Through a symbolic link to the file it names, so the link stays a link; a link to nothing writes
    // the file it names.
    const std::string target = FollowSymbolicLinks(platform::Utf16ToUtf8(url), url);
    struct stat old {};
    bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        ThrowErrno(errno, url);
    }
    if (exists && !S_ISREG(old.st_mode)) {
        ThrowErrno(EISDIR, url);
    }
    // Read-only is what this user may not write, or a file its owner has marked so.
    const bool readOnly = exists && (::access(target.c_str(), W_OK) != 0 || (old.st_mode & S_IWUSR) == 0);
    bool makeWritable = false;
    if (readOnly && !options.disableOverwriteChecks) {
        auto text = base::MessageFormatter(stringid::kOverwriteReadOnlyQuestion).Arg(url).Str();
        if (!questions || questions->Ask(text, MessageButtons::OkCancel, MessageIcon::Information,
                                         stringid::kOverwriteReadOnlyQuestion) != MessageAnswer::Ok) {
            return false;
        }
        makeWritable = true;
    }
    // A new file goes beside the old one only where the user may create files.
    const std::string folder = std::filesystem::path(target).parent_path().string();
    const bool folderWritable = ::access(folder.empty() ? "/" : folder.c_str(), W_OK | X_OK) == 0;
    if (!folderWritable && options.refuseClosedFolder) {
        ThrowErrno(EACCES, url);
    }
    if (exists && (old.st_nlink > 1 || !folderWritable)) {
        RewriteInPlace(target, url, body, makeWritable, old, folderWritable);
    } else if (!ReplaceWhole(target, exists ? &old : nullptr, url, body, makeWritable)) {
        RewriteInPlace(target, url, body, makeWritable, old, folderWritable);
    }
    return true;
}

} // namespace ondrix::konfa
