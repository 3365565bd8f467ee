// The encoding objects of the in-process library: the creatable collection and the view of one encoding.
#pragma once

#include "automation/values/EncodingValues.h"
#include "konfaip/ErrorSupport.h"

#include <memory>

namespace ondrix::konfa::inprocess {

// A read-only view of one of the program's encodings; made only by the collection.
// Asked of an IEncoding, only the library's own encodings answer it, with their object: a client's
// implementation has no C++ type to look at.
inline constexpr IID kLibraryEncodingId = platform::GuidLiteral("E82E6717-3290-4D78-AA29-EBEAFA6B42F9");

class CEncoding : public platform::ComObject<IEncoding, SupportsErrorInfoFor<IEncoding>> {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override;
    static HRESULT CreateFor(std::shared_ptr<CharacterEncoding> encoding, IEncoding** out) noexcept;

    HRESULT get_Name(BSTR* encodingName) override;
    HRESULT get_Codepage(int32_t* encodingCodepage) override;
    HRESULT get_LittleEndian(VARIANT_BOOL* isLittleEndian) override;
    HRESULT get_UsesByteOrderMarker(VARIANT_BOOL* useByteOrderMarker) override;
    HRESULT get_PersistentName(BSTR* persistentEncodingName) override;

    std::shared_ptr<CharacterEncoding> encoding;
};

// Every encoding the system offers (the code-page list, then the locale list, built on first use), and
// encodings made to order.
class CEncodings : public platform::ComObject<IEncodings, SupportsErrorInfoFor<IEncodings>> {
public:
    HRESULT get_Count(int32_t* encodingCount) override;
    HRESULT get_Item(int32_t index, IEncoding** encodingItem) override;
    HRESULT get_Default(IEncoding** e) override;
    HRESULT CreateUTF8Encoding(VARIANT_BOOL useByteOrderMarker, IEncoding** e) override;
    HRESULT CreateUCS2Encoding(VARIANT_BOOL useByteOrderMarker, VARIANT_BOOL isLittleEndian,
                               IEncoding** e) override;
    HRESULT CreateEncoding(int32_t encodingCodepage, VARIANT_BOOL useByteOrderMarker, IEncoding** e) override;

private:
    HRESULT Hand(std::shared_ptr<CharacterEncoding> encoding, IEncoding** e);

    automation::EncodingCollection m_collection;
};

// This library's own encoding behind the interface; null for a client's implementation and for null.
CEncoding* AsLibraryEncoding(IEncoding* encoding);
// The encoding a client's argument stands for: null or an unreadable persistent name give the library's
// default encoding, any other name the encoding cache's entry of that name.
std::shared_ptr<CharacterEncoding> GetEncodingFromInterface(IEncoding* encoding);

} // namespace ondrix::konfa::inprocess
