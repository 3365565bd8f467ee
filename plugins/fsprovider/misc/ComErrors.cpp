// The one exception type inside the plug-in, its translation into HRESULT plus COM error information at.
#include "plugins/fsprovider/misc/ComErrors.h"

#include "platform/Utf.h"
#include "platform/registry/Registry.h"
#include "plugins/fsprovider/misc/Helpers.h"

#include <cerrno>

namespace ondrix::fsprovider {

using platform::ComPtr;
using platform::Utf8ToUtf16;

// The result points into `file` and is not a copy, so it lives as long as that string. For
// example, "/src/plugins/fsprovider/misc/Helpers.cpp" gives "misc/Helpers.cpp"; a path without the
// folder comes back whole.
const char* SourceUnitName(const char* file) noexcept {
    if (!file) {
        return nullptr;
    }
    // The last "fsprovider/" that starts a path component ends the part that only names the build's folder.
    constexpr std::string_view kRoot = "fsprovider/";
    std::string_view path(file);
    // Searches backwards, so the innermost match wins. A hit inside a longer name, as in
    // "myfsprovider/", fails the component test and the search goes on to its left; the test for 0
    // keeps at - 1 from wrapping.
    for (size_t at = path.rfind(kRoot); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : path.rfind(kRoot, at - 1)) {
        if (at == 0 || path[at - 1] == '/') {
            return file + at + kRoot.size();
        }
    }
    return file;
}

// Keeps the pointer to the file name without copying the text, so `file` must outlive the
// exception and its copies. String literals and source_location names do.
ComException::ComException(HRESULT result, std::u16string message, const char* file, int line)
    : m_result(result), m_message(std::move(message)), m_file(SourceUnitName(file)), m_line(line) {}

ComException::ComException(HRESULT result, std::u16string message, SourceLocation where)
    : ComException(result, std::move(message), where.file_name(), static_cast<int>(where.line())) {}

std::u16string ComException::Description() const {
    if (!m_file) {
        return m_message;
    }
    return m_message + u" [" + Utf8ToUtf16(m_file) + u"@" + Decimal(m_line) + u"]";
}

HRESULT ComException::SetErrorInfo(const CLSID& clsid, const IID& iid) const {
    // This is empty only when there is neither a file nor a message, because a known file adds its
    // position even to an empty message.
    std::u16string description = Description();
    if (description.empty()) {
        return m_result;
    }
    return AtlSetErrorInfo(clsid, description, iid, m_result);
}

// Scans once from left to right, and inserted text is not scanned again, so a % inside an insert
// stays as it is. On false, `result` may hold the part formatted so far and should be discarded.
bool FormatMessageTemplate(std::u16string_view text, const std::vector<std::u16string_view>& inserts,
                           std::u16string& result) {
    result.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c != u'%') {
            result += c;
            continue;
        }
        // A % as the last character has nothing to escape and makes the template malformed.
        if (++i >= text.size()) {
            return false;
        }
        c = text[i];
        if (c == u'0') {
            return true;
        }
        if (c >= u'1' && c <= u'9') {
            size_t number = c - u'0';
            // A second digit is taken whenever there is one: "%12" means insert 12, not insert 1
            // followed by "2". The first digit is 1 to 9, so number - 1 below cannot wrap.
            if (i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9') {
                number = number * 10 + (text[++i] - u'0');
            }
            // A printf-style format between exclamation marks: strings are all this module inserts.
            if (i + 1 < text.size() && text[i + 1] == u'!') {
                size_t close = text.find(u'!', i + 2);
                if (close == std::u16string_view::npos) {
                    return false;
                }
                // Moves to the closing mark, and the loop's ++i then steps past it. In "%1!s!x"
                // the next character read is "x".
                i = close;
            }
            if (number > inserts.size()) {
                return false;
            }
            result += inserts[number - 1];
        } else if (c == u'n') {
            result += u"\r\n";
        } else if (c == u'r') {
            result += u'\r';
        } else if (c == u't') {
            result += u'\t';
        } else {
            // %%, %., %!, %space and the like stand for the character itself.
            result += c;
        }
    }
    return true;
}

std::u16string FormatResourceMessage(uint32_t id, const std::vector<std::u16string_view>& inserts) {
    std::u16string text = LoadStringInLanguage(ChooseMessageLanguage(UserDefaultUiLanguage()), id);
    std::u16string result;
    // An unknown id and a template that cannot be formatted both end as an empty string, so partly
    // formatted text does not get out.
    if (text.empty() || !FormatMessageTemplate(text, inserts, result)) {
        return {};
    }
    return result;
}

std::u16string SystemText(HRESULT code) {
    auto text = platform::SystemErrorText(static_cast<uint32_t>(code));
    if (!text) {
        return {};
    }
    // System texts end in "\r\n"; cutting at the last '\r' removes both characters.
    size_t cut = text->rfind(u'\r');
    if (cut != std::u16string::npos) {
        text->resize(cut);
    }
    return *text;
}

// The inserts are views, so both texts are kept in locals that live until the combining
// LoadMessage call has returned.
std::u16string FormatErrorMessage(uint32_t id, HRESULT code,
                                  std::initializer_list<std::u16string_view> inserts) {
    std::u16string system = SystemText(code);
    std::u16string message = LoadMessage(id, inserts);
    return LoadMessage(IDS_MESSAGE_AND_SYSTEM_TEXT, {message, system});
}

std::u16string ProgIdFromClassId(const CLSID& clsid) {
    if (clsid == GUID_NULL) {
        return {};
    }
    std::u16string keyPath = u"CLSID\\" + platform::GuidToString(clsid) + u"\\ProgID";
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return {};
    }
    std::u16string progId;
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks for type and size alone. Sizes are in bytes, so the limit of 1024
    // admits 512 UTF-16 units, and anything that is not a plain string is ignored.
    if (RegQueryValueEx(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
        size >= sizeof(char16_t) && size <= 1024) {
        std::u16string buffer(size / sizeof(char16_t), u'\0');
        if (RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<uint8_t*>(buffer.data()), &size) ==
            ERROR_SUCCESS) {
            // The second query may report a smaller size. The text is then cut at the first null,
            // since registry strings usually store their terminator: 8 bytes holding "A.B" and a
            // null become 3 units.
            buffer.resize(std::min<size_t>(buffer.size(), size / sizeof(char16_t)));
            progId = buffer.substr(0, buffer.find(u'\0'));
        }
    }
    RegCloseKey(key);
    return progId;
}

HRESULT AtlSetErrorInfo(const CLSID& clsid, std::u16string_view description, const IID& iid, HRESULT result) {
    // An error object next to S_OK would be overlooked by the caller, so S_OK becomes a failure
    // code. Other success codes pass unchanged.
    if (result == S_OK) {
        result = DISP_E_EXCEPTION;
    }
    ComPtr<ICreateErrorInfo> create;
    // Error information is an extra here: when it cannot be created, the caller still gets the
    // result code.
    if (FAILED(CreateErrorInfo(&create))) {
        return result;
    }
    create->SetGUID(iid);
    std::u16string source = ProgIdFromClassId(clsid);
    create->SetSource(source.c_str());
    std::u16string text(description);
    create->SetDescription(text.c_str());
    if (auto info = create.As<IErrorInfo>()) {
        ::SetErrorInfo(0, info.Get());
    }
    return result;
}

// Looking up the ProgID and copying the text can throw. The catch returns the same code as the
// normal path, so only the error object is lost.
HRESULT ReportError(const CLSID& clsid, const IID& iid, HRESULT result,
                    const std::u16string& description) noexcept {
    try {
        return AtlSetErrorInfo(clsid, description, iid, result);
    } catch (...) {
        return result == S_OK ? DISP_E_EXCEPTION : result;
    }
}

HRESULT ReportNullPointer(const CLSID& clsid, const IID& iid) noexcept {
    try {
        return AtlSetErrorInfo(clsid, LoadMessage(IDS_NULL_POINTER), iid, E_POINTER);
    } catch (...) {
        return E_POINTER;
    }
}

// The message carries the caller's position through the insert, while the exception's own position
// is the throw statement in this function, because its `where` argument is defaulted there.
void ThrowIfFailed(HRESULT result, uint32_t id, IUnknown* source, const IID& iid, SourceLocation caller) {
    if (SUCCEEDED(result)) {
        return;
    }
    // A build without source positions names no file; the line alone still tells the places apart.
    const char* unit = SourceUnitName(caller.file_name());
    std::u16string file = unit ? Utf8ToUtf16(unit) : std::u16string();
    std::u16string line = Decimal(caller.line());
    if (source) {
        ComPtr<ISupportErrorInfo> support;
        void* raw = nullptr;
        if (SUCCEEDED(source->QueryInterface(IID_ISupportErrorInfo, &raw))) {
            support.Attach(static_cast<ISupportErrorInfo*>(raw));
        }
        // The thread's error object may stem from an earlier, unrelated call, so it is read only
        // if `source` declares error information for this very interface. If any step fails,
        // control falls through to the message with the position alone.
        if (support && support->InterfaceSupportsErrorInfo(iid) == S_OK) {
            ComPtr<IErrorInfo> info;
            if (::GetErrorInfo(0, &info) == S_OK && info) {
                platform::Bstr description;
                if (SUCCEEDED(info->GetDescription(&description)) && !description.IsNull()) {
                    std::u16string insert = description.ToString() + u"@" + file + u"@" + line;
                    throw ComException(result, FormatErrorMessage(id, result, {insert}));
                }
            }
        }
    }
    std::u16string insert = file + u"@" + line;
    throw ComException(result, FormatErrorMessage(id, result, {insert}));
}

} // namespace ondrix::fsprovider
