// The encoding objects of the in-process library: the creatable collection and the view of one encoding.
#include "konfaip/Encodings.h"

#include "konfaip/ComObjects.h"
#include "platform/com/Bstr.h"

namespace ondrix::konfa::inprocess {

// Carries character encodings across the COM boundary in both directions. Going out, CEncodings
// finds or makes an encoding and passes it through Hand to CreateFor, which wraps it in a
// CEncoding that shares ownership of it. Coming in, GetEncodingFromInterface unwraps such an
// object through a private interface id, or asks a client's own implementation for its persistent
// name and looks the encoding up by that.
HRESULT CEncoding::CreateFor(std::shared_ptr<CharacterEncoding> shared, IEncoding** out) noexcept {
    return MakeObject<CEncoding>(out, [&](CEncoding& object) { object.encoding = std::move(shared); });
}

HRESULT CEncoding::QueryInterface(const IID& iid, void** object) {
    // The private id is answered with the CEncoding pointer itself, not with one of its
    // interfaces, so the void pointer may only be cast back to CEncoding, as AsLibraryEncoding
    // does. The reference added here belongs to the asker.
    if (iid == kLibraryEncodingId && object) {
        AddRef();
        *object = this;
        return S_OK;
    }
    return ComObject::QueryInterface(iid, object);
}

HRESULT CEncoding::get_Name(BSTR* encodingName) {
    return RunMethod(IID_IEncoding, [&]() -> HRESULT {
        if (!encodingName) {
            return RecordNullPointer(IID_IEncoding);
        }
        if (FAILED(CopyToBstr(encoding->name, encodingName))) {
            return RecordError(IID_IEncoding, E_OUTOFMEMORY);
        }
        return S_OK;
    });
}

HRESULT CEncoding::get_Codepage(int32_t* encodingCodepage) {
    return RunMethod(IID_IEncoding, [&]() -> HRESULT {
        if (!encodingCodepage) {
            return RecordNullPointer(IID_IEncoding);
        }
        *encodingCodepage = static_cast<int32_t>(encoding->codePage);
        return S_OK;
    });
}

// Runs without RunMethod: it takes no library lock, and a null out pointer gives the bare
// E_POINTER with no error information recorded.
HRESULT CEncoding::get_LittleEndian(VARIANT_BOOL* isLittleEndian) {
    if (!isLittleEndian) {
        return E_POINTER;
    }
    *isLittleEndian = ToVariantBool(automation::IsLittleEndianEncoding(*encoding));
    return S_OK;
}

HRESULT CEncoding::get_UsesByteOrderMarker(VARIANT_BOOL* useByteOrderMarker) {
    if (!useByteOrderMarker) {
        return E_POINTER;
    }
    *useByteOrderMarker = ToVariantBool(encoding->bom);
    return S_OK;
}

HRESULT CEncoding::get_PersistentName(BSTR* persistentEncodingName) {
    return RunMethod(IID_IEncoding, [&]() -> HRESULT {
        if (!persistentEncodingName) {
            return E_POINTER;
        }
        // The persistent name is the text GetEncodingFromInterface reads from a client's
        // implementation to find an encoding again, so it is built from the whole encoding and not
        // just from its display name.
        if (FAILED(CopyToBstr(automation::PersistentEncodingName(*encoding), persistentEncodingName))) {
            return RecordError(IID_IEncoding, E_OUTOFMEMORY);
        }
        return S_OK;
    });
}

// CreateFor is static and only returns a code, so a failure gets its error information here, under
// the collection's interface. Callers check the out pointer first, because MakeObject writes null
// through it at once.
HRESULT CEncodings::Hand(std::shared_ptr<CharacterEncoding> encoding, IEncoding** e) {
    HRESULT hr = CEncoding::CreateFor(std::move(encoding), e);
    return FAILED(hr) ? RecordError(IID_IEncodings, hr) : hr;
}

HRESULT CEncodings::get_Count(int32_t* encodingCount) {
    return RunMethod(IID_IEncodings, [&]() -> HRESULT {
        if (!encodingCount) {
            return RecordNullPointer(IID_IEncodings);
        }
        *encodingCount = static_cast<int32_t>(m_collection.Count());
        return S_OK;
    });
}

HRESULT CEncodings::get_Item(int32_t index, IEncoding** encodingItem) {
    return RunMethod(IID_IEncodings, [&]() -> HRESULT {
        if (!encodingItem) {
            return E_POINTER;
        }
        *encodingItem = nullptr;
        auto encoding = m_collection.Item(index);
        // An empty result from the collection means the index names no encoding. The out pointer
        // was cleared before the lookup, so the client then sees null together with E_INVALIDARG.
        if (!encoding) {
            return RecordError(IID_IEncodings, E_INVALIDARG);
        }
        return Hand(std::move(encoding), encodingItem);
    });
}

HRESULT CEncodings::get_Default(IEncoding** e) {
    return RunMethod(IID_IEncodings, [&]() -> HRESULT {
        if (!e) {
            return RecordNullPointer(IID_IEncodings);
        }
        return Hand(GetDefaultEncoding(), e);
    });
}

HRESULT CEncodings::CreateUTF8Encoding(VARIANT_BOOL useByteOrderMarker, IEncoding** e) {
    return RunMethod(IID_IEncodings, [&]() -> HRESULT {
        if (!e) {
            return RecordNullPointer(IID_IEncodings);
        }
        // A VARIANT_BOOL is compared with 0, so a client that passes 1 instead of the usual -1
        // also gets the byte order mark.
        return Hand(automation::MakeUtf8Encoding(useByteOrderMarker != 0), e);
    });
}

HRESULT CEncodings::CreateUCS2Encoding(VARIANT_BOOL useByteOrderMarker, VARIANT_BOOL isLittleEndian,
                                       IEncoding** e) {
    return RunMethod(IID_IEncodings, [&]() -> HRESULT {
        if (!e) {
            return RecordNullPointer(IID_IEncodings);
        }
        // The two flags are independent, which gives four possible encodings: either byte order,
        // with or without the mark.
        return Hand(automation::MakeUtf16Encoding(useByteOrderMarker != 0, isLittleEndian != 0), e);
    });
}

HRESULT CEncodings::CreateEncoding(int32_t encodingCodepage, VARIANT_BOOL useByteOrderMarker, IEncoding** e) {
    return RunMethod(IID_IEncodings, [&]() -> HRESULT {
        if (!e) {
            return RecordNullPointer(IID_IEncodings);
        }
        return Hand(automation::MakeCodePageEncoding(encodingCodepage, useByteOrderMarker != 0), e);
    });
}

KONFA_CALLS_FOREIGN_OBJECTS CEncoding* AsLibraryEncoding(IEncoding* encoding) {
    void* own = nullptr;
    // A client's object may report success and still leave the pointer null, so both are checked
    // before the cast. The result is a borrowed pointer, good only while the caller keeps its
    // interface.
    if (!encoding || FAILED(encoding->QueryInterface(kLibraryEncodingId, &own)) || !own) {
        return nullptr;
    }
    // The reference the question took is given back at once: the caller holds the interface.
    auto* object = static_cast<CEncoding*>(own);
    object->Release();
    return object;
}

KONFA_CALLS_FOREIGN_OBJECTS std::shared_ptr<CharacterEncoding> GetEncodingFromInterface(IEncoding* encoding) {
    if (!encoding) {
        return automation::EncodingFromPersistentName(std::nullopt);
    }
    // For the library's own object the very same shared encoding is returned, with no detour
    // through its name. The name is read only from other implementations.
    if (CEncoding* own = AsLibraryEncoding(encoding)) {
        return own->encoding;
    }
    platform::Bstr name;
    if (FAILED(encoding->get_PersistentName(name.Out()))) {
        return automation::EncodingFromPersistentName(std::nullopt);
    }
    return automation::EncodingFromPersistentName(name.ToString());
}

} // namespace ondrix::konfa::inprocess
