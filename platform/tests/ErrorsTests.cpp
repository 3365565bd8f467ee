// Win32 error codes and HRESULTs keep the values callers and stored data expect.
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <thread>
#include <unistd.h>

using ondrix::platform::HResultFromErrno;
using ondrix::platform::SystemErrorText;
using ondrix::platform::Win32ErrorFromErrno;

namespace {

// Checks the translation between errno values, Win32 codes and HRESULTs, the texts that belong to
// them, and the per-thread last error. The two lists feed the text test, so a new code is covered
// there only once it is added to its list. Constants that exist in both forms are compared at
// compile time, while the conversion tests use literal numbers, so that a changed constant cannot
// hide behind a matching change in the conversion.
const uint32_t kWin32Codes[] = {
    ERROR_SUCCESS,
    ERROR_INVALID_FUNCTION,
    ERROR_FILE_NOT_FOUND,
    ERROR_PATH_NOT_FOUND,
    ERROR_TOO_MANY_OPEN_FILES,
    ERROR_ACCESS_DENIED,
    ERROR_INVALID_HANDLE,
    ERROR_NOT_ENOUGH_MEMORY,
    ERROR_BAD_FORMAT,
    ERROR_INVALID_DATA,
    ERROR_OUTOFMEMORY,
    ERROR_INVALID_DRIVE,
    ERROR_NOT_SAME_DEVICE,
    ERROR_NO_MORE_FILES,
    ERROR_WRITE_PROTECT,
    ERROR_NOT_READY,
    ERROR_GEN_FAILURE,
    ERROR_SHARING_VIOLATION,
    ERROR_LOCK_VIOLATION,
    ERROR_HANDLE_EOF,
    ERROR_HANDLE_DISK_FULL,
    ERROR_NOT_SUPPORTED,
    ERROR_BAD_NETPATH,
    ERROR_FILE_EXISTS,
    ERROR_INVALID_PARAMETER,
    ERROR_BROKEN_PIPE,
    ERROR_BUFFER_OVERFLOW,
    ERROR_DISK_FULL,
    ERROR_INSUFFICIENT_BUFFER,
    ERROR_INVALID_NAME,
    ERROR_DIR_NOT_EMPTY,
    ERROR_BUSY,
    ERROR_ALREADY_EXISTS,
    ERROR_FILENAME_EXCED_RANGE,
    ERROR_FILE_TOO_LARGE,
    ERROR_MORE_DATA,
    ERROR_NO_MORE_ITEMS,
    ERROR_DIRECTORY,
    ERROR_OPERATION_ABORTED,
    ERROR_BADDB,
    ERROR_BADKEY,
    ERROR_CANTOPEN,
    ERROR_CANTREAD,
    ERROR_CANTWRITE,
    ERROR_KEY_DELETED,
    ERROR_NO_UNICODE_TRANSLATION,
    ERROR_IO_DEVICE,
    ERROR_TOO_MANY_LINKS,
    ERROR_NOT_FOUND,
    ERROR_CANCELLED,
    ERROR_REQUEST_ABORTED,
    ERROR_TIMEOUT,
    ERROR_CANT_RESOLVE_FILENAME,
};

// These need a text too, but not one of their own: E_ACCESSDENIED shares its text with
// ERROR_ACCESS_DENIED.
const HRESULT kHResults[] = {
    E_FAIL,
    E_ABORT,
    E_OUTOFMEMORY,
    E_INVALIDARG,
    E_POINTER,
    E_NOINTERFACE,
    E_NOTIMPL,
    E_UNEXPECTED,
    E_ACCESSDENIED,
    E_HANDLE,
    E_PENDING,
    CLASS_E_NOAGGREGATION,
    CLASS_E_CLASSNOTAVAILABLE,
    REGDB_E_CLASSNOTREG,
    STG_E_INVALIDFUNCTION,
    STG_E_FILENOTFOUND,
    STG_E_ACCESSDENIED,
    STG_E_MEDIUMFULL,
    STG_E_READFAULT,
    STG_E_WRITEFAULT,
    STG_E_INVALIDPOINTER,
    DISP_E_EXCEPTION,
    DISP_E_BADINDEX,
    DISP_E_TYPEMISMATCH,
};

// The general HRESULTs that are Win32 codes in HRESULT form must agree with the conversion.
static_assert(E_ACCESSDENIED == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
static_assert(E_HANDLE == HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
// The partner is ERROR_OUTOFMEMORY (14, giving 0x8007000E) and not ERROR_NOT_ENOUGH_MEMORY (8).
// ENOMEM maps to the latter, so its HRESULT is 0x80070008 and does not equal E_OUTOFMEMORY.
static_assert(E_OUTOFMEMORY == HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY));
static_assert(E_INVALIDARG == HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));

} // namespace

TEST(Errors, HResultFromWin32) {
    // A Win32 code goes into the low 16 bits below 0x8007: ERROR_MORE_DATA is 234, or 0xEA, and
    // gives 0x800700EA. Zero stays zero, so success does not turn into a failure.
    struct Case {
        uint32_t code;
        uint32_t expected;
    } cases[] = {
        {ERROR_SUCCESS, 0},
        {ERROR_FILE_NOT_FOUND, 0x80070002u},
        {ERROR_ACCESS_DENIED, 0x80070005u},
        {ERROR_INVALID_PARAMETER, 0x80070057u},
        {ERROR_MORE_DATA, 0x800700EAu},
        {ERROR_OPERATION_ABORTED, 0x800703E3u},
        {ERROR_CANCELLED, 0x800704C7u},
        {ERROR_REQUEST_ABORTED, 0x800704D3u},
        {ERROR_CANT_RESOLVE_FILENAME, 0x80070781u},
        // Already an HRESULT: unchanged.
        {0x80004005u, 0x80004005u},
        {0x80070002u, 0x80070002u},
    };
    for (const auto& c : cases) {
        // HRESULT is signed and failures are negative, so it is cast before it is compared with
        // the unsigned literals.
        EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(c.code)), c.expected) << c.code;
    }
    EXPECT_EQ(HRESULT_CODE(HRESULT_FROM_WIN32(ERROR_DISK_FULL)), ERROR_DISK_FULL);
    EXPECT_EQ(HRESULT_FACILITY(HRESULT_FROM_WIN32(ERROR_DISK_FULL)), FACILITY_WIN32);
    // STG_E_MEDIUMFULL is 0x80030070. Its low part equals that of the converted ERROR_DISK_FULL,
    // 0x80070070, and only the facility tells them apart.
    EXPECT_EQ(HRESULT_FACILITY(STG_E_MEDIUMFULL), 3u);
    // S_FALSE is 1. Success depends on the top bit alone, not on the value being zero.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_FALSE(FAILED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
}

TEST(Errors, ErrnoTable) {
    // The mapping cannot be reversed: EACCES, EPERM and EISDIR all become ERROR_ACCESS_DENIED.
    // Unknown and negative values must give a general failure, never success.
    struct Case {
        int err;
        uint32_t code;
    } cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EEXIST, ERROR_FILE_EXISTS},
        {ENOSPC, ERROR_DISK_FULL},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {ENOTDIR, ERROR_DIRECTORY},
        {EISDIR, ERROR_ACCESS_DENIED},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EXDEV, ERROR_NOT_SAME_DEVICE},
        {EROFS, ERROR_WRITE_PROTECT},
        {EINTR, ERROR_OPERATION_ABORTED},
        {ECANCELED, ERROR_CANCELLED},
        {ETIMEDOUT, ERROR_TIMEOUT},
        {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
        {EPIPE, ERROR_BROKEN_PIPE},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EBADF, ERROR_INVALID_HANDLE},
        {EIO, ERROR_IO_DEVICE},
        {12345, ERROR_GEN_FAILURE}, // unknown
        {-1, ERROR_GEN_FAILURE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Win32ErrorFromErrno(c.err), c.code) << "errno " << c.err;
        EXPECT_EQ(HResultFromErrno(c.err), HRESULT_FROM_WIN32(c.code)) << "errno " << c.err;
    }
}

TEST(Errors, RealFailuresMapAsExpected) {
    errno = 0;
    // A missing folder on the way gives ENOENT just like a missing file, so the result is code 2,
    // file not found, and not the path code.
    ASSERT_LT(::open("/nonexistent-konfa-dir/file", O_RDONLY), 0);
    EXPECT_EQ(static_cast<uint32_t>(HResultFromErrno(errno)), 0x80070002u);
    // Here a regular file is used as a folder, which gives ENOTDIR.
    ASSERT_LT(::open("/etc/passwd/child", O_RDONLY), 0);
    EXPECT_EQ(Win32ErrorFromErrno(errno), ERROR_DIRECTORY);
    ASSERT_LT(::rmdir("/"), 0);
    // The exact errno for removing the root is left open, so the check only asks that it does not
    // map to success.
    EXPECT_NE(Win32ErrorFromErrno(errno), ERROR_SUCCESS);
}

TEST(Errors, EveryCodeHasATextInBothForms) {
    // Maps each text to the code that first had it, so a clash can name both codes.
    std::map<std::u16string, uint32_t> seen;
    for (uint32_t code : kWin32Codes) {
        auto plain = SystemErrorText(code);
        ASSERT_TRUE(plain.has_value()) << code;
        // Room for the closing ".\r\n" and at least one character before it. It also keeps the
        // subtraction in the next check from wrapping below zero.
        ASSERT_GE(plain->size(), 4u) << code;
        EXPECT_EQ(plain->substr(plain->size() - 3), u".\r\n") << code;
        // Zero has no separate HRESULT form. For other codes both forms must give one text, as
        // with 2 and 0x80070002.
        if (code != ERROR_SUCCESS) {
            auto asHResult = SystemErrorText(static_cast<uint32_t>(HRESULT_FROM_WIN32(code)));
            ASSERT_TRUE(asHResult.has_value()) << code;
            EXPECT_EQ(*asHResult, *plain) << code;
        }
        // Each code says something of its own.
        auto [it, inserted] = seen.emplace(*plain, code);
        EXPECT_TRUE(inserted) << code << " has the same text as " << it->second;
    }
    for (HRESULT hr : kHResults) {
        auto text = SystemErrorText(static_cast<uint32_t>(hr));
        ASSERT_TRUE(text.has_value()) << std::hex << hr;
        EXPECT_EQ(text->substr(text->size() - 2), u"\r\n");
    }
    EXPECT_EQ(SystemErrorText(static_cast<uint32_t>(E_ACCESSDENIED)), SystemErrorText(ERROR_ACCESS_DENIED));
}

TEST(Errors, UnknownCodesHaveNoText) {
    // 0x80070000 with 9999 has the Win32 facility but an unknown code. 0x00070002 carries facility
    // 7 and code 2 without the failure bit, so it must not be read as file not found.
    for (uint32_t code : {99999u, 0xDEADBEEFu, 0x80070000u | 9999u, 0x80041234u, 0x00070002u}) {
        EXPECT_FALSE(SystemErrorText(code).has_value()) << std::hex << code;
    }
}

TEST(Errors, LastErrorIsPerThread) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    // A value no thread sets, so the check below proves that the new thread read its own last
    // error and began with ERROR_SUCCESS.
    uint32_t seenByOther = 1234;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    });
    other.join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Leaves no error behind for later tests on this thread.
    SetLastError(ERROR_SUCCESS);
}
