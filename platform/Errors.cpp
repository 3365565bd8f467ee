// Win32 error codes and HRESULTs with the values callers and stored data expect.
#include "platform/Errors.h"

#include <cerrno>
#include <string_view>

namespace ondrix::platform {

namespace {

// One row of the errno table. The mapping runs one way: several errno values may share a code
// (EPERM, EACCES and EISDIR all become 5), so the errno cannot be recovered from the result. Only
// the row for 0 may carry ERROR_SUCCESS, or a failure would read as success.
struct ErrnoMapping {
    // Need not be unique. On Linux EOPNOTSUPP and ENOTSUP are the same number, so two rows share a
    // key; as the first match wins, such rows must agree on the code.
    int err;
    uint32_t code;
};

// The closest Win32 code for each errno value the system meets in file, process and network work.
constexpr ErrnoMapping kErrnoTable[] = {
    {0, ERROR_SUCCESS},
    {EPERM, ERROR_ACCESS_DENIED},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {EINTR, ERROR_OPERATION_ABORTED},
    {EIO, ERROR_IO_DEVICE},
    {ENXIO, ERROR_FILE_NOT_FOUND},
    {E2BIG, ERROR_INSUFFICIENT_BUFFER},
    {ENOEXEC, ERROR_BAD_FORMAT},
    {EBADF, ERROR_INVALID_HANDLE},
    {EAGAIN, ERROR_LOCK_VIOLATION}, // what a non-blocking lock attempt reports
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EACCES, ERROR_ACCESS_DENIED},
    {EFAULT, ERROR_INVALID_PARAMETER},
    {EBUSY, ERROR_BUSY},
    {EEXIST, ERROR_FILE_EXISTS},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENODEV, ERROR_INVALID_DRIVE},
    {ENOTDIR, ERROR_DIRECTORY},
    {EISDIR, ERROR_ACCESS_DENIED}, // opening a folder as a file
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOTTY, ERROR_INVALID_FUNCTION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {ENOSPC, ERROR_DISK_FULL},
    {ESPIPE, ERROR_INVALID_FUNCTION},
    {EROFS, ERROR_WRITE_PROTECT},
    {EMLINK, ERROR_TOO_MANY_LINKS},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER}, // a buffer too small for a name or attribute
    {EDEADLK, ERROR_LOCK_VIOLATION},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOLCK, ERROR_LOCK_VIOLATION},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {ENODATA, ERROR_FILE_NOT_FOUND}, // a missing extended attribute
    {ENOMEDIUM, ERROR_NOT_READY},
    {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
    {EBADMSG, ERROR_INVALID_DATA},
    {EOVERFLOW, ERROR_FILE_TOO_LARGE},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ENETUNREACH, ERROR_BAD_NETPATH},
    {EHOSTUNREACH, ERROR_BAD_NETPATH},
    {ECONNREFUSED, ERROR_BAD_NETPATH},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {ESTALE, ERROR_BAD_NETPATH},
    {EDQUOT, ERROR_DISK_FULL},
    {ECANCELED, ERROR_CANCELLED},
};

// A code and its text, used for both the Win32 and the HRESULT table. The view points at a string
// literal, so a row owns nothing and stays valid for the life of the process.
struct CodeText {
    // Unsigned, so that an HRESULT with its top bit set compares by bit pattern with what
    // SystemErrorText is given.
    uint32_t code;
    // Held without a line end; SystemErrorText appends it.
    std::u16string_view text;
};

// Keyed by the plain Win32 code, not by the HRESULT form. Each code that Win32ErrorFromErrno can
// return has a row here, so a new target code in the errno table needs a text here too, or
// SystemErrorText gives nullopt for it.
constexpr CodeText kWin32Texts[] = {
    {ERROR_SUCCESS, u"The operation finished successfully."},
    {ERROR_INVALID_FUNCTION, u"The requested function is not valid here."},
    {ERROR_FILE_NOT_FOUND, u"The file could not be found."},
    {ERROR_PATH_NOT_FOUND, u"The path could not be found."},
    {ERROR_TOO_MANY_OPEN_FILES, u"Too many files are open at once."},
    {ERROR_ACCESS_DENIED, u"Permission to use this item was refused."},
    {ERROR_INVALID_HANDLE, u"The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, u"There is not enough memory to carry out this command."},
    {ERROR_BAD_FORMAT, u"The file is in a format that cannot be used."},
    {ERROR_INVALID_DATA, u"The data is not valid."},
    {ERROR_OUTOFMEMORY, u"There is not enough memory to finish this operation."},
    {ERROR_INVALID_DRIVE, u"The drive or device could not be found."},
    {ERROR_NOT_SAME_DEVICE, u"The file cannot be moved to another device this way."},
    {ERROR_NO_MORE_FILES, u"There are no further files."},
    {ERROR_WRITE_PROTECT, u"The medium is write-protected."},
    {ERROR_NOT_READY, u"The device is not ready."},
    {ERROR_GEN_FAILURE, u"A device or part of the system has failed."},
    {ERROR_SHARING_VIOLATION, u"The file is in use by another process."},
    {ERROR_LOCK_VIOLATION, u"Part of the file is locked by another process."},
    {ERROR_HANDLE_EOF, u"The end of the file has been reached."},
    {ERROR_HANDLE_DISK_FULL, u"The disk has no space left."},
    {ERROR_NOT_SUPPORTED, u"This request is not supported."},
    {ERROR_BAD_NETPATH, u"The network path could not be reached."},
    {ERROR_FILE_EXISTS, u"The file is already there."},
    {ERROR_INVALID_PARAMETER, u"One of the parameters is not valid."},
    {ERROR_BROKEN_PIPE, u"The other end of the pipe was closed."},
    {ERROR_BUFFER_OVERFLOW, u"The file name is too long."},
    {ERROR_DISK_FULL, u"There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, u"The buffer given is too small for the data."},
    {ERROR_INVALID_NAME, u"The file, folder or volume name is not valid."},
    {ERROR_DIR_NOT_EMPTY, u"The folder is not empty."},
    {ERROR_BUSY, u"The resource is busy."},
    {ERROR_ALREADY_EXISTS, u"The item cannot be created because one of that name is already there."},
    {ERROR_FILENAME_EXCED_RANGE, u"The file name or extension is longer than allowed."},
    {ERROR_FILE_TOO_LARGE, u"The file is too large for this operation."},
    {ERROR_MORE_DATA, u"There is more data to come."},
    {ERROR_NO_MORE_ITEMS, u"There are no more items."},
    {ERROR_DIRECTORY, u"The folder name is not valid."},
    {ERROR_OPERATION_ABORTED, u"The operation was broken off before it finished."},
    {ERROR_BADDB, u"The settings store is damaged."},
    {ERROR_BADKEY, u"The settings key is not valid."},
    {ERROR_CANTOPEN, u"The settings key could not be opened."},
    {ERROR_CANTREAD, u"The settings key could not be read."},
    {ERROR_CANTWRITE, u"The settings key could not be written."},
    {ERROR_KEY_DELETED, u"The settings key has been deleted."},
    {ERROR_NO_UNICODE_TRANSLATION, u"A character has no counterpart in the target character set."},
    {ERROR_IO_DEVICE, u"The device reported an input/output error."},
    {ERROR_TOO_MANY_LINKS, u"The file has too many links."},
    {ERROR_NOT_FOUND, u"The item could not be found."},
    {ERROR_CANCELLED, u"The operation was cancelled by the user."},
    {ERROR_REQUEST_ABORTED, u"The request was broken off."},
    {ERROR_TIMEOUT, u"The operation did not finish in the time allowed."},
    {ERROR_CANT_RESOLVE_FILENAME, u"The file name could not be resolved; the links may form a loop."},
};

// HRESULTs outside the Win32 facility, matched on all 32 bits. E_ACCESSDENIED, E_HANDLE,
// E_OUTOFMEMORY and E_INVALIDARG need no row: they are of facility 7 and get their text from the
// Win32 table. The casts are required, since a negative constant in a braced uint32_t would be a
// narrowing error.
constexpr CodeText kHResultTexts[] = {
    {static_cast<uint32_t>(E_NOTIMPL), u"This function is not implemented."},
    {static_cast<uint32_t>(E_NOINTERFACE), u"The object does not offer the interface asked for."},
    {static_cast<uint32_t>(E_POINTER), u"A pointer is not valid."},
    {static_cast<uint32_t>(E_ABORT), u"The operation was stopped."},
    {static_cast<uint32_t>(E_FAIL), u"An error occurred that has no more specific description."},
    {static_cast<uint32_t>(E_UNEXPECTED), u"An unexpected failure occurred."},
    {static_cast<uint32_t>(E_PENDING), u"The data this operation needs is not available yet."},
    {static_cast<uint32_t>(CLASS_E_NOAGGREGATION), u"This class cannot be created inside an aggregate."},
    {static_cast<uint32_t>(CLASS_E_CLASSNOTAVAILABLE),
     u"The class factory cannot supply the class asked for."},
    {static_cast<uint32_t>(REGDB_E_CLASSNOTREG), u"The class is not registered."},
    {static_cast<uint32_t>(STG_E_INVALIDFUNCTION), u"The storage operation is not valid."},
    {static_cast<uint32_t>(STG_E_FILENOTFOUND), u"The storage file could not be found."},
    {static_cast<uint32_t>(STG_E_ACCESSDENIED), u"Permission to use the storage was refused."},
    {static_cast<uint32_t>(STG_E_INVALIDPOINTER), u"A pointer given to the storage is not valid."},
    {static_cast<uint32_t>(STG_E_WRITEFAULT), u"A disk error occurred while writing."},
    {static_cast<uint32_t>(STG_E_READFAULT), u"A disk error occurred while reading."},
    {static_cast<uint32_t>(STG_E_MEDIUMFULL), u"There is no space left on the storage medium."},
    {static_cast<uint32_t>(DISP_E_TYPEMISMATCH), u"The value has the wrong type."},
    {static_cast<uint32_t>(DISP_E_EXCEPTION), u"An exception occurred during the call."},
    {static_cast<uint32_t>(DISP_E_BADINDEX), u"The index is out of range."},
};

// Linear search, so rows may stand in any order and the first match wins. Taking the array by
// reference lets N be deduced for either table. The pointer returned goes into the static table
// and must not be freed; null means no row.
template <size_t N> const CodeText* Find(const CodeText (&table)[N], uint32_t code) {
    for (const auto& entry : table) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

// Zero is found in the table like any other value and gives ERROR_SUCCESS. The value must be a
// positive errno as the C library sets it; a negated one such as -ENOENT matches no row and ends
// as ERROR_GEN_FAILURE.
uint32_t Win32ErrorFromErrno(int err) {
    for (const auto& mapping : kErrnoTable) {
        if (mapping.err == err) {
            return mapping.code;
        }
    }
    return ERROR_GEN_FAILURE;
}

// Goes through the Win32 code: ENOENT becomes 2 and then 0x80070002, EACCES becomes 5 and then
// 0x80070005, which equals E_ACCESSDENIED. Zero stays S_OK.
HRESULT HResultFromErrno(int err) {
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err));
}

// Tries the full value as an HRESULT first, then as a Win32 code, plain or wrapped. For example
// 0x80070057 has no HRESULT row, is a failure of facility 7, and its low 16 bits, 87, find the
// text of ERROR_INVALID_PARAMETER.
std::optional<std::u16string> SystemErrorText(uint32_t code) {
    const CodeText* entry = Find(kHResultTexts, code);
    if (!entry) {
        HRESULT hr = static_cast<HRESULT>(code);
        // Both tests are needed: 0x00070005 also has 7 in its facility bits but is no failure, so
        // it is looked up whole and not as code 5.
        bool win32Form = FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32;
        // A failure of another facility stops here. Its low bits mean something else there:
        // 0x80040005 must not get the text of Win32 code 5.
        if (win32Form || static_cast<int32_t>(code) >= 0) {
            // Keeping 16 bits loses nothing, as HRESULT_FROM_WIN32 keeps no more of a code it
            // wraps.
            entry = Find(kWin32Texts, win32Form ? HRESULT_CODE(hr) : code);
        }
    }
    if (!entry) {
        // Left to the caller, who can tell an unknown code from a known one and choose a wording
        // of its own.
        return std::nullopt;
    }
    // A copy, because the row's view cannot be appended to; the caller owns the result.
    std::u16string text(entry->text);
    text += u"\r\n";
    return text;
}

} // namespace ondrix::platform
