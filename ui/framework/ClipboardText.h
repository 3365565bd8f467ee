// Text on the clipboard and in drag data.
#pragma once

#include <memory>
#include <string>

// Text on the clipboard and in drag data: the plain text every program reads (UTF-8 text on this desktop)
// and the program's own forms, "com.ondrix.konfa.unicodetext" (UTF-16) and "com.ondrix.konfa.text" (the
// ANSI code page), each NUL-terminated, which carry the text as a side stores it (its own line endings).

class wxDataFormat;
class wxDataObject;
class wxDataObjectComposite;

namespace ondrix::konfa {

const wxDataFormat& KonfaTextFormat();
const wxDataFormat& KonfaUnicodeTextFormat();

// The block of a format: UTF-16 (little-endian host order) or narrow ANSI bytes, NUL included.
std::string MakeGlobalText(const std::u16string& text, bool unicode);
// The text up to the first NUL of such a block.
std::u16string GlobalMemoryToString(const std::string& block, bool unicode);

// The plain text on the clipboard; nothing happens when the clipboard cannot be opened.
void CopyTextToClipboard(const std::u16string& text);
// The program's own forms of ownText and the plain text, in one opening of the clipboard.
void CopyTextToClipboardWithPlain(const std::u16string& plainText, const std::u16string& ownText);

// A drag or clipboard data object carrying the own forms first, then the plain text.
std::unique_ptr<wxDataObjectComposite> MakeTextDataObject(const std::u16string& plainText,
                                                          const std::u16string& ownText);
void PutTextInDataSource(wxDataObjectComposite& source, const std::u16string& plainText,
                         const std::u16string& ownText);

// The program's own form first (UTF-16 when unicode, else narrow), then the plain text; empty when
// neither is offered. The plain text of this desktop is Unicode, so it answers either request.
std::u16string GetTextFromDataObject(const wxDataObject& data, bool unicode);
bool DataObjectHasText(const wxDataObject& data);
// What the clipboard holds, read the same way.
std::u16string GetTextFromClipboard(bool unicode);

} // namespace ondrix::konfa
