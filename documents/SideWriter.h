// Writing one side of a text comparison to its file, without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Writing one side of a text comparison to its file, without a window: encoding and byte-order mark,
// line endings, the code-page switches of resource scripts, and a local file replaced whole (through a
// symbolic link to its target, a link to nothing creating it, keeping mode, owner and user attributes)
// or, with several hard links, in a folder the user may not write, or when its owner could not be kept,
// rewritten in place behind a backup copy that restores it when the write fails.

namespace ondrix::konfa {

class CBufferedFileWriter;
class CharacterEncoding;
class IUserQuestions;
namespace engine {
class DiffTextLines;
}

struct SideWriteOptions {
    // DisableFileOverwriteChecks: a read-only target is neither reported nor made writable.
    bool disableOverwriteChecks = false;
    // DisableFileSaveBackup: no backup copy of plug-in files (a local file with several links gets one
    // whatever this says, and loses it once the write succeeded).
    bool disableBackup = false;
    // AutodetectResourceEncodings: a "#pragma code_page(n)" line switches the encoding of the lines
    // after it, exactly where the line reader switched when it read them.
    bool followCodePageDeclarations = false;
    // A local file in a folder the user may not write is refused (access denied, the file as it was)
    // instead of rewritten in place: a batch's merged file only ever replaces its target whole.
    bool refuseClosedFolder = false;
};

// Writes the side's lines to the URL. lineEnding: 0 CR LF, 1 CR, 2 LF, 3 each line's own. encoding is
// the save encoding; readWith the encoding the side was read with, so that bytes that did not decode
// are written back as they were. A file is read-only when this user may not write it (access W_OK) or
// its owner's write bit is off. False when the user declined the read-only question (nothing written);
// failures throw the foundation's FileException with the old file as it was: links in a loop with the
// system's reason, a file only its owner may change with message 64721.
bool WriteSideToUrl(const engine::DiffTextLines& result, int side, const std::u16string& url,
                    int32_t lineEnding, const std::shared_ptr<CharacterEncoding>& encoding,
                    const CharacterEncoding* readWith, const SideWriteOptions& options,
                    IUserQuestions* questions);

// Writes a file's whole text (its byte-order mark included) through the writer it is given.
using TextBodyWriter = std::function<void(CBufferedFileWriter&)>;

// Writes the text the body writes to the URL, replacing a local file as WriteSideToUrl does (links
// followed, mode, owner and user attributes kept, hard links kept behind a backup, the old file whole when
// the write fails) and a plug-in URL through its stream. False when the user declined the read-only
// question; failures throw the foundation's FileException.
bool WriteTextToUrl(const std::u16string& url, const TextBodyWriter& body, const SideWriteOptions& options,
                    IUserQuestions* questions);

} // namespace ondrix::konfa
