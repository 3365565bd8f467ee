# A Python ctypes client of libkonfaip.so: the interfaces by vtable slot, as interfaces/Konfa70IP.h lists them.
"""Loads the in-process comparison library with ctypes and calls its objects through their function
tables: slot 0-2 are QueryInterface, AddRef and Release, the members follow in the order of
interfaces/Konfa70IP.h. No C++ is involved."""

import ctypes
import uuid
from ctypes import (CFUNCTYPE, POINTER, byref, c_double, c_int16, c_int32, c_uint16, c_uint32, c_void_p,
                    cast)

HRESULT = c_int32
BSTR = c_void_p
S_OK, S_FALSE = 0, 1
E_POINTER = -2147467261
E_INVALIDARG = -2147024809
E_FAIL = -2147467259
E_NOTIMPL = -2147467263
E_UNEXPECTED = -2147418113
CLASS_E_CLASSNOTAVAILABLE = -2147221231


class GUID(ctypes.Structure):
    _fields_ = [("Data1", c_uint32), ("Data2", c_uint16), ("Data3", c_uint16), ("Data4", ctypes.c_uint8 * 8)]

    @staticmethod
    def parse(text):
        value = uuid.UUID(text)
        g = GUID()
        g.Data1, g.Data2, g.Data3 = value.fields[0], value.fields[1], value.fields[2]
        for i, b in enumerate(value.bytes[8:]):
            g.Data4[i] = b
        return g

    def __eq__(self, other):
        return bytes(self) == bytes(other)


CLSID = {
    "TextComparison": "F701630E-FADA-4F88-B6C0-2EEB06172060",
    "Encodings": "25D05D59-DA02-4261-92FA-E6ADBA33AB75",
    "Preferences": "6182BAC9-DDFB-4B22-9D33-E051A08EDC9D",
    "Filter": "754A5C7F-239D-40EF-9E7A-2133D28981BF",
    "FilterPattern": "BD17E190-5280-44E1-BFC0-8D5B4C1F41D3",
    "Encoding": "F2709762-687F-4DDE-B005-AF2372A9B397",
    "Filters": "797BCB4E-F678-4E22-AC21-B51B5C7CF3E3",
    "ComparisonErrors": "A5BCD1A1-5860-49D6-AF40-D512B85625DF",
}
IID = {
    "IUnknown": "00000000-0000-0000-C000-000000000046",
    "IClassFactory": "00000001-0000-0000-C000-000000000046",
    "ISupportErrorInfo": "DF0B3D60-548F-101B-8E65-08002B2BD119",
    "IComparison": "BD69A6A0-292B-4F09-B55E-3699D83B988A",
    "ITextComparison": "257ACE05-3036-4E62-A13C-33FD8D517007",
    "IReport": "FD4A5222-5C29-41EF-9CEE-8F57F031B21F",
    "ISaveTextFile": "8AC2A379-10DE-4C38-8DFA-E86D72C403DB",
    "IThreeWayMerge": "85520A42-E4A2-499F-A076-E53050379C9D",
    "IThreeWayMergeActions": "4E9CC275-3A37-45D2-8535-4C178E2A2A92",
    "IThreeWayMergeAction": "0F01C615-4735-4995-9C43-EA52CE3920C2",
    "IComparisonErrors": "1C6FCF9F-F24C-4AD8-8B42-2E5E76ECCB91",
    "IEncoding": "9763DEF1-20D4-4DB7-A48F-BC80E4769048",
    "IEncodings": "59DF72DF-0B6E-4FD0-990F-8214E100ED80",
    "IPreferences": "BE085E71-51D3-4816-A507-11F724E8FCCF",
    "ILongPreferences": "600D4778-FBAB-426C-A9D6-7DBDBDB48155",
    "IStringPreferences": "638A0E79-0705-4D99-87C3-FD685850A7D3",
    "IDoublePreferences": "A2A3BD87-4B72-4287-936C-F0ED0F21D874",
    "IFilters": "E2559D1E-03C7-4A44-A3A0-2D859A15D27F",
    "IFilter": "9718FF6F-9648-4BC3-BAF7-CB0FFD2795B5",
    "IFilterPattern": "13E65BDE-22C9-48DC-8916-B6D20D7878FE",
}

# Members after the three of IUnknown: (name, argument types without the interface pointer).
P = POINTER
MEMBERS = {
    "IClassFactory": [("CreateInstance", [c_void_p, P(GUID), P(c_void_p)]), ("LockServer", [c_int32])],
    "IErrorInfo": [("GetGUID", [P(GUID)]), ("GetSource", [P(BSTR)]), ("GetDescription", [P(BSTR)]),
                   ("GetHelpFile", [P(BSTR)]), ("GetHelpContext", [P(c_uint32)])],
    "ISupportErrorInfo": [("InterfaceSupportsErrorInfo", [P(GUID)])],
    "IComparisonErrors": [("GetError", [c_int16, P(BSTR), P(HRESULT)]), ("GetAllErrors", [P(BSTR), P(HRESULT)])],
    "IEncoding": [("get_Name", [P(BSTR)]), ("get_Codepage", [P(c_int32)]), ("get_LittleEndian", [P(c_int16)]),
                  ("get_UsesByteOrderMarker", [P(c_int16)]), ("get_PersistentName", [P(BSTR)])],
    "IEncodings": [("get_Count", [P(c_int32)]), ("get_Item", [c_int32, P(c_void_p)]),
                   ("get_Default", [P(c_void_p)]), ("CreateUTF8Encoding", [c_int16, P(c_void_p)]),
                   ("CreateUCS2Encoding", [c_int16, c_int16, P(c_void_p)]),
                   ("CreateEncoding", [c_int32, c_int16, P(c_void_p)])],
    "IComparison": [("Compare", [BSTR, BSTR, BSTR, P(c_void_p)])],
    "ITextComparison": [
        ("CompareWithEncoding", [BSTR, c_void_p, BSTR, c_void_p, BSTR, c_void_p, P(c_void_p)]),
        ("get_FileContent", [c_int16, P(BSTR)]), ("put_FileContent", [c_int16, BSTR]),
        ("CompareFileContent", [P(c_void_p)]), ("get_NumberOfLines", [c_int16, P(c_int32)]),
        ("get_LineLength", [c_int16, c_int32, P(c_int32)]), ("get_LineData", [c_int16, c_int32, P(BSTR)]),
        ("get_FullLineLength", [c_int16, c_int32, P(c_int32)]),
        ("get_FullLineData", [c_int16, c_int32, P(BSTR)]), ("get_NumberOfChanges", [c_int16, P(c_int32)]),
        ("get_ChangeStartLine", [c_int32, c_int16, c_int16, P(c_int32)]),
        ("get_ChangeLength", [c_int32, c_int16, c_int16, P(c_int32)]),
        ("get_ChangeType", [c_int32, c_int16, P(c_int32)])],
    "IReport": [("Report", [BSTR, c_int32, BSTR]), ("Report2", [BSTR, c_int32, c_void_p, BSTR])],
    "ISaveTextFile": [("SaveAs", [c_int16, BSTR, c_void_p])],
    "IThreeWayMergeAction": [("get_type", [P(c_int32)]), ("get_ConflictLine", [c_int16, P(c_int32)]),
                             ("get_ConflictCount", [c_int16, P(c_int32)]), ("get_MergeSourceFile", [P(c_int16)]),
                             ("get_MergeFromLine", [P(c_int32)]), ("get_MergeFromCount", [P(c_int32)]),
                             ("get_MergeToLine", [P(c_int32)]), ("get_MergeToCount", [P(c_int32)])],
    "IThreeWayMergeActions": [("get_Count", [P(c_int32)]), ("get_Item", [c_int32, P(c_void_p)])],
    "IThreeWayMerge": [("get_ThreeWayMergeActions", [P(c_void_p)]), ("ThreeWayMerge", [P(c_int32)])],
    "IFilterPattern": [("get_Filter", [P(c_int32)]), ("put_Filter", [c_int32]), ("get_Match", [P(c_int32)]),
                       ("put_Match", [c_int32]), ("get_Pattern", [P(BSTR)]), ("put_Pattern", [BSTR])],
    "IFilter": [("get_Name", [P(BSTR)]), ("put_Name", [BSTR]), ("get_Count", [P(c_int32)]),
                ("get_Item", [c_int32, P(c_void_p)]), ("Add", [c_void_p, P(c_int32)]), ("Remove", [c_int32]),
                ("RepositionPattern", [c_int32, c_int32]), ("InitializeFromExcludePattern", [BSTR]),
                ("InitializeFromIncludePattern", [BSTR])],
    "IFilters": [("get_Count", [P(c_int32)]), ("get_Item", [c_int32, P(c_void_p)]),
                 ("Store", [c_void_p, P(c_int32)]), ("Remove", [c_int32]), ("MakeActive", [c_int32])],
    "ILongPreferences": [("get_Item", [BSTR, P(c_int32)]), ("put_Item", [BSTR, c_int32])],
    "IStringPreferences": [("get_Item", [BSTR, P(BSTR)]), ("put_Item", [BSTR, BSTR])],
    "IDoublePreferences": [("get_Item", [BSTR, P(c_double)]), ("put_Item", [BSTR, c_double])],
    "IPreferences": [("get_Longs", [P(c_void_p)]), ("get_Strings", [P(c_void_p)]), ("get_Doubles", [P(c_void_p)]),
                     ("Save", []), ("get_Filters", [P(c_void_p)]), ("LoadFromFile", [BSTR]),
                     ("SaveToFile", [BSTR])],
}


class Library:
    """The loaded library, its entries and the string functions of the process's COM runtime."""

    def __init__(self, path):
        self.dll = ctypes.CDLL(path)
        self.dll.DllGetClassObject.argtypes = [P(GUID), P(GUID), P(c_void_p)]
        self.dll.DllGetClassObject.restype = HRESULT
        self.dll.DllCanUnloadNow.restype = HRESULT
        self.dll.DllInstall.argtypes = [c_int32, ctypes.c_wchar_p]
        self.dll.DllInstall.restype = HRESULT
        self.dll.KonfaSysAllocStringLen.argtypes = [c_void_p, c_uint32]
        self.dll.KonfaSysAllocStringLen.restype = c_void_p
        self.dll.KonfaSysStringLen.argtypes = [c_void_p]
        self.dll.KonfaSysStringLen.restype = c_uint32
        self.dll.KonfaSysFreeString.argtypes = [c_void_p]
        self.dll.KonfaGetErrorInfo.argtypes = [c_uint32, P(c_void_p)]
        self.dll.KonfaGetErrorInfo.restype = HRESULT
        self._strings = []

    def bstr(self, text):
        """A BSTR of the text (UTF-16), freed when the library object goes; None gives a null BSTR."""
        if text is None:
            return None
        data = text.encode("utf-16-le")
        buffer = ctypes.create_string_buffer(data, len(data) + 2)
        b = self.dll.KonfaSysAllocStringLen(buffer, len(data) // 2)
        self._strings.append(b)
        return b

    def text(self, b, free=True):
        if not b:
            return None
        length = self.dll.KonfaSysStringLen(b)
        value = ctypes.string_at(b, length * 2).decode("utf-16-le", errors="surrogatepass")
        if free:
            self.dll.KonfaSysFreeString(b)
        return value

    def class_object(self, clsid_name):
        factory = c_void_p()
        hr = self.dll.DllGetClassObject(byref(GUID.parse(CLSID[clsid_name])), byref(GUID.parse(IID["IClassFactory"])),
                                        byref(factory))
        return hr, (Object(self, factory, "IClassFactory") if factory.value else None)

    def create(self, clsid_name, interface):
        hr, factory = self.class_object(clsid_name)
        assert hr == S_OK, hex(hr & 0xFFFFFFFF)
        out = c_void_p()
        hr = factory.CreateInstance(None, byref(GUID.parse(IID[interface])), byref(out))
        factory.release()
        assert hr == S_OK, hex(hr & 0xFFFFFFFF)
        return Object(self, out, interface)

    def error_info(self):
        """(interface GUID text, description) of the thread's error object, or None."""
        info = c_void_p()
        if self.dll.KonfaGetErrorInfo(0, byref(info)) != S_OK or not info.value:
            return None
        error = Object(self, info, "IErrorInfo")
        guid = GUID()
        error.GetGUID(byref(guid))
        description = BSTR()
        error.GetDescription(byref(description))
        error.release()
        return str(uuid.UUID(bytes=struct_bytes(guid))).upper(), self.text(description.value)


def struct_bytes(guid):
    import struct
    return struct.pack(">IHH", guid.Data1, guid.Data2, guid.Data3) + bytes(guid.Data4)


class Object:
    """One interface pointer; members are called by name through the function table."""

    def __init__(self, library, pointer, interface):
        self.library = library
        self.pointer = pointer if isinstance(pointer, c_void_p) else c_void_p(pointer)
        self.interface = interface

    def _slot(self, index, restype, argtypes):
        table = cast(self.pointer, P(P(c_void_p)))[0]
        return CFUNCTYPE(restype, c_void_p, *argtypes)(table[index])

    def __getattr__(self, name):
        members = MEMBERS[self.interface]
        for index, (member, argtypes) in enumerate(members):
            if member == name:
                function = self._slot(3 + index, HRESULT, argtypes)
                return lambda *args: function(self.pointer, *args)
        raise AttributeError(name)

    def query(self, interface):
        out = c_void_p()
        hr = self._slot(0, HRESULT, [P(GUID), P(c_void_p)])(self.pointer, byref(GUID.parse(IID[interface])),
                                                              byref(out))
        return hr, (Object(self.library, out, interface) if out.value else None)

    def add_ref(self):
        return self._slot(1, c_uint32, [])(self.pointer)

    def release(self):
        return self._slot(2, c_uint32, [])(self.pointer)

    def out_object(self, member, interface, *args):
        out = c_void_p()
        hr = getattr(self, member)(*args, byref(out))
        return hr, (Object(self.library, out, interface) if out.value else None)

    def out_text(self, member, *args):
        out = BSTR()
        hr = getattr(self, member)(*args, byref(out))
        return hr, self.library.text(out.value)

    def out_value(self, member, ctype, *args):
        out = ctype()
        hr = getattr(self, member)(*args, byref(out))
        return hr, out.value
