// Text on the clipboard and in drag data.
#include "ui/framework/ClipboardText.h"
#include "ui/framework/UiText.h"

#include "foundation/Conversions.h"
#include "platform/Utf.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <cstring>
#include <vector>

namespace ondrix::konfa {

namespace {

// Moves text between the program and the clipboard or a drag. Writers encode the text as
// NUL-terminated blocks, wrap each in a custom data object and gather them with the plain text in
// one composite. Readers look first for the own format that matches the unicode flag and otherwise
// decode the Unicode plain text. Each clipboard function holds the clipboard through a
// wxClipboardLocker for its own scope and gives up quietly when that fails.
std::unique_ptr<wxCustomDataObject> Block(const wxDataFormat& format, const std::string& bytes) {
    auto object = std::make_unique<wxCustomDataObject>(format);
    object->SetData(bytes.size(), bytes.data());
    return object;
}

// The bytes of one format of a data object; empty when it does not offer it.
std::string Read(const wxDataObject& data, const wxDataFormat& format) {
    if (!data.IsSupported(format, wxDataObject::Get))
        return {};
    size_t size = data.GetDataSize(format);
    // Zero and size_t(-1) both count as no data; the second would otherwise be used as the length
    // of the buffer below.
    if (size == 0 || size == static_cast<size_t>(-1))
        return {};
    std::string bytes(size, '\0');
    if (!data.GetDataHere(format, bytes.data()))
        return {};
    return bytes;
}

} // namespace

const wxDataFormat& KonfaTextFormat() {
    static const wxDataFormat format("com.ondrix.konfa.text");
    return format;
}

const wxDataFormat& KonfaUnicodeTextFormat() {
    static const wxDataFormat format("com.ondrix.konfa.unicodetext");
    return format;
}

std::string MakeGlobalText(const std::u16string& text, bool unicode) {
    if (unicode) {
        // The extra char16_t stays zero as the terminator: "ab" takes (2 + 1) * 2 = 6 bytes, of
        // which the copy fills the first 4.
        std::string bytes((text.size() + 1) * sizeof(char16_t), '\0');
        std::memcpy(bytes.data(), text.data(), text.size() * sizeof(char16_t));
        return bytes;
    }
    std::string narrow = base::ToNarrow(text);
    narrow.push_back('\0');
    return narrow;
}

std::u16string GlobalMemoryToString(const std::string& block, bool unicode) {
    if (unicode) {
        // The division drops an odd last byte, so 7 bytes give 3 units. If the block has no NUL,
        // find returns npos and substr keeps the whole text.
        std::u16string text(block.size() / sizeof(char16_t), u'\0');
        std::memcpy(text.data(), block.data(), text.size() * sizeof(char16_t));
        return text.substr(0, text.find(u'\0'));
    }
    std::string narrow = block.substr(0, block.find('\0'));
    return base::ToWide(narrow.data(), narrow.data() + narrow.size(), false);
}

std::unique_ptr<wxDataObjectComposite> MakeTextDataObject(const std::u16string& plainText,
                                                          const std::u16string& ownText) {
    auto composite = std::make_unique<wxDataObjectComposite>();
    PutTextInDataSource(*composite, plainText, ownText);
    return composite;
}

void PutTextInDataSource(wxDataObjectComposite& source, const std::u16string& plainText,
                         const std::u16string& ownText) {
    // The composite takes ownership of what is added to it, hence the release.
    source.Add(Block(KonfaTextFormat(), MakeGlobalText(ownText, false)).release());
    source.Add(Block(KonfaUnicodeTextFormat(), MakeGlobalText(ownText, true)).release());
    // The true marks the plain text as the preferred format, although it is added last.
    source.Add(new wxTextDataObject(ToWx(plainText)), true);
}

void CopyTextToClipboard(const std::u16string& text) {
    wxClipboardLocker locker;
    if (!locker)
        return;
    wxTheClipboard->Clear();
    // The clipboard takes over the object, so it must not be deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(ToWx(text)));
}

void CopyTextToClipboardWithPlain(const std::u16string& plainText, const std::u16string& ownText) {
    wxClipboardLocker locker;
    if (!locker)
        return;
    wxTheClipboard->Clear();
    wxTheClipboard->SetData(MakeTextDataObject(plainText, ownText).release());
}

std::u16string GetTextFromDataObject(const wxDataObject& data, bool unicode) {
    const wxDataFormat& own = unicode ? KonfaUnicodeTextFormat() : KonfaTextFormat();
    if (data.IsSupported(own, wxDataObject::Get))
        return GlobalMemoryToString(Read(data, own), unicode);
    if (data.IsSupported(wxDF_UNICODETEXT, wxDataObject::Get)) {
        wxTextDataObject text;
        std::string bytes = Read(data, wxDF_UNICODETEXT);
        // wxTextDataObject does the decoding from the raw bytes of the format, which spares this
        // code from knowing their encoding.
        if (!bytes.empty() && text.SetData(wxDF_UNICODETEXT, bytes.size(), bytes.data()))
            return FromWx(text.GetText());
    }
    return {};
}

bool DataObjectHasText(const wxDataObject& data) {
    for (const wxDataFormat& format : {KonfaTextFormat(), KonfaUnicodeTextFormat(),
                                       wxDataFormat(wxDF_UNICODETEXT), wxDataFormat(wxDF_TEXT)})
        if (data.IsSupported(format, wxDataObject::Get))
            return true;
    return false;
}

std::u16string GetTextFromClipboard(bool unicode) {
    wxClipboardLocker locker;
    if (!locker)
        return {};
    const wxDataFormat& own = unicode ? KonfaUnicodeTextFormat() : KonfaTextFormat();
    if (wxTheClipboard->IsSupported(own)) {
        wxCustomDataObject block(own);
        // A failed fetch does not end the search; control goes on to the plain text below.
        if (wxTheClipboard->GetData(block)) {
            // The explicit length matters because UTF-16 text contains zero bytes, at which a
            // plain C string would stop.
            std::string bytes(static_cast<const char*>(block.GetData()), block.GetSize());
            return GlobalMemoryToString(bytes, unicode);
        }
    }
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) {
        wxTextDataObject text;
        if (wxTheClipboard->GetData(text))
            return FromWx(text.GetText());
    }
    return {};
}

} // namespace ondrix::konfa
