// The in-process comparison library's interfaces and class ids, declared for C++ and for C clients.
#pragma once

// The interfaces of the in-process comparison library konfaip (type library Konfa70IP 7.0), its class
// ids and its entries, declared twice in the same vtable order: as C++ abstract
// classes deriving from IUnknown, and, for C and for Python ctypes, as C structs whose first member points
// at a table of functions (QueryInterface, AddRef, Release, then the members in the order listed here),
// each taking the interface pointer first.
//
// Rules of every member:
// - Every member returns an HRESULT; an out pointer that is null gives E_POINTER (0x80004003), and out
//   values are cleared before anything else. A failure records error information for the calling thread
//   (KonfaGetErrorInfo below: the interface's IID and a description).
// - Interface pointers come back with one reference for the caller to release; BSTRs come back new, for
//   the caller to free with KonfaSysFreeString. A null BSTR argument is the empty text unless a member
//   says otherwise.
// - "long" is 32 bits and "short" 16 bits on every platform; booleans are the 16-bit VARIANT_BOOL
//   (true -1, false 0; any non-zero counts as true).
// - File numbers are 0, 1 and 2 (file 1 is the common ancestor of a three-way comparison); file pair 0 is
//   files 0 and 1, pair 1 files 1 and 2; lines and changes are numbered from 0.
//
// The library is loaded with dlopen; its entries are the extern "C" functions DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer, DllUnregisterServer and DllInstall. TextComparison, Encodings,
// Preferences, Filter and FilterPattern are creatable through the class factory DllGetClassObject
// answers (also aggregated); the other classes are handed out by their objects.
//
// In-process filters: a file-types filter field that is a class id in braces names a class registered
// under CLSID\{...}\InprocServer32 whose objects answer IInProcessFilter; a field ending in ".so" names a
// library whose extern "C" export Transform is a KonfaInProcessFilterFunction. Either turns the file at
// inputPath into the text file at outputPath and answers S_OK, or answers a failure code (with error
// information when it can); information is null or an object the filter may ask for more (none is defined
// yet, so a filter must cope with null). Only the library runs such fields, and only from the file-types
// setting; konfa runs every field as a program.

#include <stdint.h>

#ifdef __cplusplus

#include "platform/com/Bstr.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ErrorInfo.h"

using VARIANT_BOOL = int16_t;

#define KONFA_IP_GUID(name, d1, d2, d3, ...) inline constexpr GUID name = {d1, d2, d3, {__VA_ARGS__}};
#define KONFA_IP_ENUM(name) enum name : int32_t

#else

#include <uchar.h>

typedef int32_t HRESULT;
typedef int16_t VARIANT_BOOL;
typedef char16_t* BSTR;
typedef struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_ACCESSDENIED ((HRESULT)0x80070005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111u)
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)

#define KONFA_IP_GUID(name, d1, d2, d3, ...) static const GUID name = {d1, d2, d3, {__VA_ARGS__}};
#define KONFA_IP_ENUM(name)                                                                                  \
    typedef int32_t name;                                                                                    \
    enum name##Values

#endif

// Class ids, the type library's id and the interface ids.
KONFA_IP_GUID(LIBID_Konfa70IP, 0x8C8A41A1, 0x8C7A, 0x429D, 0x8E, 0xF2, 0x49, 0xE1, 0x7F, 0xF2, 0x2A, 0x6E)
KONFA_IP_GUID(CLSID_LongPreferences, 0x9CE5FEB6, 0x4D91, 0x419A, 0xA4, 0xDB, 0xBE, 0xD4, 0x19, 0x7F, 0x8F,
              0x34)
KONFA_IP_GUID(CLSID_Encoding, 0xF2709762, 0x687F, 0x4DDE, 0xB0, 0x05, 0xAF, 0x23, 0x72, 0xA9, 0xB3, 0x97)
KONFA_IP_GUID(CLSID_ComparisonErrors, 0xA5BCD1A1, 0x5860, 0x49D6, 0xAF, 0x40, 0xD5, 0x12, 0xB8, 0x56, 0x25,
              0xDF)
KONFA_IP_GUID(CLSID_ThreeWayMergeActions, 0x68839173, 0x7F12, 0x4459, 0xBC, 0x77, 0x7C, 0x7C, 0x53, 0xE8,
              0x5E, 0x24)
KONFA_IP_GUID(CLSID_DoublePreferences, 0x2A854D05, 0xBB31, 0x4F18, 0x89, 0x6C, 0xD6, 0x11, 0xBF, 0x99, 0x43,
              0xD3)
KONFA_IP_GUID(CLSID_ThreeWayMergeAction, 0xEC1E848C, 0x3D88, 0x424C, 0x82, 0x2C, 0x97, 0xA0, 0x3F, 0x57, 0xF0,
              0x82)
KONFA_IP_GUID(CLSID_StringPreferences, 0x3FA91FF0, 0xA45B, 0x49DE, 0x84, 0xE9, 0x96, 0xDD, 0xBB, 0x37, 0x32,
              0xE5)
KONFA_IP_GUID(CLSID_TextComparison, 0xF701630E, 0xFADA, 0x4F88, 0xB6, 0xC0, 0x2E, 0xEB, 0x06, 0x17, 0x20,
              0x60)
KONFA_IP_GUID(CLSID_Encodings, 0x25D05D59, 0xDA02, 0x4261, 0x92, 0xFA, 0xE6, 0xAD, 0xBA, 0x33, 0xAB, 0x75)
KONFA_IP_GUID(CLSID_Preferences, 0x6182BAC9, 0xDDFB, 0x4B22, 0x9D, 0x33, 0xE0, 0x51, 0xA0, 0x8E, 0xDC, 0x9D)
KONFA_IP_GUID(CLSID_Filter, 0x754A5C7F, 0x239D, 0x40EF, 0x9E, 0x7A, 0x21, 0x33, 0xD2, 0x89, 0x81, 0xBF)
KONFA_IP_GUID(CLSID_Filters, 0x797BCB4E, 0xF678, 0x4E22, 0xAC, 0x21, 0xB5, 0x1B, 0x5C, 0x7C, 0xF3, 0xE3)
KONFA_IP_GUID(CLSID_FilterPattern, 0xBD17E190, 0x5280, 0x44E1, 0xBF, 0xC0, 0x8D, 0x5B, 0x4C, 0x1F, 0x41, 0xD3)
KONFA_IP_GUID(IID_IComparison, 0xBD69A6A0, 0x292B, 0x4F09, 0xB5, 0x5E, 0x36, 0x99, 0xD8, 0x3B, 0x98, 0x8A)
KONFA_IP_GUID(IID_ITextComparison, 0x257ACE05, 0x3036, 0x4E62, 0xA1, 0x3C, 0x33, 0xFD, 0x8D, 0x51, 0x70, 0x07)
KONFA_IP_GUID(IID_IReport, 0xFD4A5222, 0x5C29, 0x41EF, 0x9C, 0xEE, 0x8F, 0x57, 0xF0, 0x31, 0xB2, 0x1F)
KONFA_IP_GUID(IID_ISaveTextFile, 0x8AC2A379, 0x10DE, 0x4C38, 0x8D, 0xFA, 0xE8, 0x6D, 0x72, 0xC4, 0x03, 0xDB)
KONFA_IP_GUID(IID_IThreeWayMerge, 0x85520A42, 0xE4A2, 0x499F, 0xA0, 0x76, 0xE5, 0x30, 0x50, 0x37, 0x9C, 0x9D)
KONFA_IP_GUID(IID_IThreeWayMergeActions, 0x4E9CC275, 0x3A37, 0x45D2, 0x85, 0x35, 0x4C, 0x17, 0x8E, 0x2A, 0x2A,
              0x92)
KONFA_IP_GUID(IID_IThreeWayMergeAction, 0x0F01C615, 0x4735, 0x4995, 0x9C, 0x43, 0xEA, 0x52, 0xCE, 0x39, 0x20,
              0xC2)
KONFA_IP_GUID(IID_IComparisonErrors, 0x1C6FCF9F, 0xF24C, 0x4AD8, 0x8B, 0x42, 0x2E, 0x5E, 0x76, 0xEC, 0xCB,
              0x91)
KONFA_IP_GUID(IID_IEncoding, 0x9763DEF1, 0x20D4, 0x4DB7, 0xA4, 0x8F, 0xBC, 0x80, 0xE4, 0x76, 0x90, 0x48)
KONFA_IP_GUID(IID_IEncodings, 0x59DF72DF, 0x0B6E, 0x4FD0, 0x99, 0x0F, 0x82, 0x14, 0xE1, 0x00, 0xED, 0x80)
KONFA_IP_GUID(IID_IPreferences, 0xBE085E71, 0x51D3, 0x4816, 0xA5, 0x07, 0x11, 0xF7, 0x24, 0xE8, 0xFC, 0xCF)
KONFA_IP_GUID(IID_ILongPreferences, 0x600D4778, 0xFBAB, 0x426C, 0xA9, 0xD6, 0x7D, 0xBD, 0xBD, 0xB4, 0x81,
              0x55)
KONFA_IP_GUID(IID_IStringPreferences, 0x638A0E79, 0x0705, 0x4D99, 0x87, 0xC3, 0xFD, 0x68, 0x58, 0x50, 0xA7,
              0xD3)
KONFA_IP_GUID(IID_IDoublePreferences, 0xA2A3BD87, 0x4B72, 0x4287, 0x93, 0x6C, 0xF0, 0xED, 0x0F, 0x21, 0xD8,
              0x74)
KONFA_IP_GUID(IID_IFilters, 0xE2559D1E, 0x03C7, 0x4A44, 0xA3, 0xA0, 0x2D, 0x85, 0x9A, 0x15, 0xD2, 0x7F)
KONFA_IP_GUID(IID_IFilter, 0x9718FF6F, 0x9648, 0x4BC3, 0xBA, 0xF7, 0xCB, 0x0F, 0xFD, 0x27, 0x95, 0xB5)
KONFA_IP_GUID(IID_IFilterPattern, 0x13E65BDE, 0x22C9, 0x48DC, 0x89, 0x16, 0xB6, 0xD2, 0x0D, 0x78, 0x78, 0xFE)
KONFA_IP_GUID(IID_IInProcessFilter, 0x2E8BB5BC, 0xB171, 0x4C60, 0x93, 0x2B, 0x3C, 0x5C, 0x67, 0xA2, 0xF9,
              0xB1)

#ifndef __cplusplus

KONFA_IP_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
KONFA_IP_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
KONFA_IP_GUID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19)
KONFA_IP_GUID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1,
              0x19)
#endif

KONFA_IP_ENUM(ChangeStyle){cstSame = 0, cstInsert = 1, cstRemove = 2, cstChange = 3};
KONFA_IP_ENUM(LineEndingStyle){lesCRLF = 0, lesCR = 1, lesLF = 2, lesPreserve = 3};
KONFA_IP_ENUM(ThreeWayMergeActionType){twmaMergeChange = 0, twmaMarkConflict = 1};
KONFA_IP_ENUM(PatternFilter){pfInclude = 0, pfExclude = 1};
KONFA_IP_ENUM(PatternMatch){pmFiles = 0, pmFolders = 1, pmFilesAndFolders = 2};

#ifdef __cplusplus

struct IComparisonErrors;
struct IEncoding;
struct IEncodings;
struct IComparison;
struct ITextComparison;
struct IReport;
struct ISaveTextFile;
struct IThreeWayMergeAction;
struct IThreeWayMergeActions;
struct IThreeWayMerge;
struct IFilterPattern;
struct IFilter;
struct IFilters;
struct ILongPreferences;
struct IStringPreferences;
struct IDoublePreferences;
struct IPreferences;
struct IInProcessFilter;

struct IComparisonErrors : IUnknown {
    static constexpr IID Iid = IID_IComparisonErrors;
    virtual HRESULT GetError(int16_t fileNumber, BSTR* errorDescription, HRESULT* error) = 0;
    virtual HRESULT GetAllErrors(BSTR* errorDescription, HRESULT* error) = 0;

protected:
    ~IComparisonErrors() = default;
};

struct IEncoding : IUnknown {
    static constexpr IID Iid = IID_IEncoding;
    virtual HRESULT get_Name(BSTR* encodingName) = 0;
    virtual HRESULT get_Codepage(int32_t* encodingCodepage) = 0;
    virtual HRESULT get_LittleEndian(VARIANT_BOOL* isLittleEndian) = 0;
    virtual HRESULT get_UsesByteOrderMarker(VARIANT_BOOL* useByteOrderMarker) = 0;
    virtual HRESULT get_PersistentName(BSTR* persistentEncodingName) = 0;

protected:
    ~IEncoding() = default;
};

struct IEncodings : IUnknown {
    static constexpr IID Iid = IID_IEncodings;
    virtual HRESULT get_Count(int32_t* encodingCount) = 0;
    virtual HRESULT get_Item(int32_t index, IEncoding** encodingItem) = 0;
    virtual HRESULT get_Default(IEncoding** e) = 0;
    virtual HRESULT CreateUTF8Encoding(VARIANT_BOOL useByteOrderMarker, IEncoding** e) = 0;
    virtual HRESULT CreateUCS2Encoding(VARIANT_BOOL useByteOrderMarker, VARIANT_BOOL isLittleEndian,
                                       IEncoding** e) = 0;
    virtual HRESULT CreateEncoding(int32_t encodingCodepage, VARIANT_BOOL useByteOrderMarker,
                                   IEncoding** e) = 0;

protected:
    ~IEncodings() = default;
};

struct IComparison : IUnknown {
    static constexpr IID Iid = IID_IComparison;
    virtual HRESULT Compare(BSTR first, BSTR second, BSTR third, IComparisonErrors** errors) = 0;

protected:
    ~IComparison() = default;
};

struct ITextComparison : IUnknown {
    static constexpr IID Iid = IID_ITextComparison;
    virtual HRESULT CompareWithEncoding(BSTR first, IEncoding* firstEncoding, BSTR second,
                                        IEncoding* secondEncoding, BSTR third, IEncoding* thirdEncoding,
                                        IComparisonErrors** errors) = 0;
    virtual HRESULT get_FileContent(int16_t fileNumber, BSTR* content) = 0;
    virtual HRESULT put_FileContent(int16_t fileNumber, BSTR content) = 0;
    virtual HRESULT CompareFileContent(IComparisonErrors** errors) = 0;
    virtual HRESULT get_NumberOfLines(int16_t fileNumber, int32_t* lineCount) = 0;
    virtual HRESULT get_LineLength(int16_t fileNumber, int32_t lineNumber, int32_t* length) = 0;
    virtual HRESULT get_LineData(int16_t fileNumber, int32_t lineNumber, BSTR* content) = 0;
    virtual HRESULT get_FullLineLength(int16_t fileNumber, int32_t lineNumber, int32_t* length) = 0;
    virtual HRESULT get_FullLineData(int16_t fileNumber, int32_t lineNumber, BSTR* content) = 0;
    virtual HRESULT get_NumberOfChanges(int16_t filePair, int32_t* changeCount) = 0;
    virtual HRESULT get_ChangeStartLine(int32_t changeNumber, int16_t changeSide, int16_t filePair,
                                        int32_t* lineNumber) = 0;
    virtual HRESULT get_ChangeLength(int32_t changeNumber, int16_t changeSide, int16_t filePair,
                                     int32_t* lineCount) = 0;
    virtual HRESULT get_ChangeType(int32_t changeNumber, int16_t filePair, ChangeStyle* type) = 0;

protected:
    ~ITextComparison() = default;
};

struct IReport : IUnknown {
    static constexpr IID Iid = IID_IReport;
    virtual HRESULT Report(BSTR reporter, LineEndingStyle lineEnding, BSTR outputFile) = 0;
    virtual HRESULT Report2(BSTR reporter, LineEndingStyle lineEnding, IEncoding* e, BSTR outputFile) = 0;

protected:
    ~IReport() = default;
};

struct ISaveTextFile : IUnknown {
    static constexpr IID Iid = IID_ISaveTextFile;
    virtual HRESULT SaveAs(int16_t fileNumber, BSTR outputPath, IEncoding* outputEncoding) = 0;

protected:
    ~ISaveTextFile() = default;
};

struct IThreeWayMergeAction : IUnknown {
    static constexpr IID Iid = IID_IThreeWayMergeAction;
    virtual HRESULT get_type(ThreeWayMergeActionType* pVal) = 0;
    virtual HRESULT get_ConflictLine(int16_t nFile, int32_t* pVal) = 0;
    virtual HRESULT get_ConflictCount(int16_t nFile, int32_t* pVal) = 0;
    virtual HRESULT get_MergeSourceFile(int16_t* pVal) = 0;
    virtual HRESULT get_MergeFromLine(int32_t* pVal) = 0;
    virtual HRESULT get_MergeFromCount(int32_t* pVal) = 0;
    virtual HRESULT get_MergeToLine(int32_t* pVal) = 0;
    virtual HRESULT get_MergeToCount(int32_t* pVal) = 0;

protected:
    ~IThreeWayMergeAction() = default;
};

struct IThreeWayMergeActions : IUnknown {
    static constexpr IID Iid = IID_IThreeWayMergeActions;
    virtual HRESULT get_Count(int32_t* pVal) = 0;
    virtual HRESULT get_Item(int32_t index, IThreeWayMergeAction** pVal) = 0;

protected:
    ~IThreeWayMergeActions() = default;
};

struct IThreeWayMerge : IUnknown {
    static constexpr IID Iid = IID_IThreeWayMerge;
    virtual HRESULT get_ThreeWayMergeActions(IThreeWayMergeActions** pVal) = 0;
    virtual HRESULT ThreeWayMerge(int32_t* pVal) = 0;

protected:
    ~IThreeWayMerge() = default;
};

struct IFilterPattern : IUnknown {
    static constexpr IID Iid = IID_IFilterPattern;
    virtual HRESULT get_Filter(PatternFilter* filter) = 0;
    virtual HRESULT put_Filter(PatternFilter filter) = 0;
    virtual HRESULT get_Match(PatternMatch* match) = 0;
    virtual HRESULT put_Match(PatternMatch match) = 0;
    virtual HRESULT get_Pattern(BSTR* pattern) = 0;
    virtual HRESULT put_Pattern(BSTR pattern) = 0;

protected:
    ~IFilterPattern() = default;
};

struct IFilter : IUnknown {
    static constexpr IID Iid = IID_IFilter;
    virtual HRESULT get_Name(BSTR* filterName) = 0;
    virtual HRESULT put_Name(BSTR filterName) = 0;
    virtual HRESULT get_Count(int32_t* patternCount) = 0;
    virtual HRESULT get_Item(int32_t index, IFilterPattern** filterPatternItem) = 0;
    virtual HRESULT Add(IFilterPattern* filterPatternItem, int32_t* index) = 0;
    virtual HRESULT Remove(int32_t index) = 0;
    virtual HRESULT RepositionPattern(int32_t oldIndex, int32_t newIndex) = 0;
    virtual HRESULT InitializeFromExcludePattern(BSTR patternString) = 0;
    virtual HRESULT InitializeFromIncludePattern(BSTR patternString) = 0;

protected:
    ~IFilter() = default;
};

struct IFilters : IUnknown {
    static constexpr IID Iid = IID_IFilters;
    virtual HRESULT get_Count(int32_t* filterCount) = 0;
    virtual HRESULT get_Item(int32_t index, IFilter** filterItem) = 0;
    virtual HRESULT Store(IFilter* filterItem, int32_t* index) = 0;
    virtual HRESULT Remove(int32_t index) = 0;
    virtual HRESULT MakeActive(int32_t index) = 0;

protected:
    ~IFilters() = default;
};

struct ILongPreferences : IUnknown {
    static constexpr IID Iid = IID_ILongPreferences;
    virtual HRESULT get_Item(BSTR propertyName, int32_t* value) = 0;
    virtual HRESULT put_Item(BSTR propertyName, int32_t value) = 0;

protected:
    ~ILongPreferences() = default;
};

struct IStringPreferences : IUnknown {
    static constexpr IID Iid = IID_IStringPreferences;
    virtual HRESULT get_Item(BSTR propertyName, BSTR* value) = 0;
    virtual HRESULT put_Item(BSTR propertyName, BSTR value) = 0;

protected:
    ~IStringPreferences() = default;
};

struct IDoublePreferences : IUnknown {
    static constexpr IID Iid = IID_IDoublePreferences;
    virtual HRESULT get_Item(BSTR propertyName, double* value) = 0;
    virtual HRESULT put_Item(BSTR propertyName, double value) = 0;

protected:
    ~IDoublePreferences() = default;
};

struct IPreferences : IUnknown {
    static constexpr IID Iid = IID_IPreferences;
    virtual HRESULT get_Longs(ILongPreferences** longs) = 0;
    virtual HRESULT get_Strings(IStringPreferences** strings) = 0;
    virtual HRESULT get_Doubles(IDoublePreferences** doubles) = 0;
    virtual HRESULT Save() = 0;
    virtual HRESULT get_Filters(IFilters** filters) = 0;
    virtual HRESULT LoadFromFile(BSTR filename) = 0;
    virtual HRESULT SaveToFile(BSTR filename) = 0;

protected:
    ~IPreferences() = default;
};

struct IInProcessFilter : IUnknown {
    static constexpr IID Iid = IID_IInProcessFilter;
    virtual HRESULT Transform(BSTR inputPath, BSTR outputPath, IUnknown* information) = 0;

protected:
    ~IInProcessFilter() = default;
};

// The entry an in-process filter library exports under the name Transform.
using KonfaInProcessFilterFunction = HRESULT (*)(const char16_t* inputPath, const char16_t* outputPath,
                                                 IUnknown* information);

#else

// The C forms of the interfaces: a pointer to the table of functions, each called with the interface.
typedef struct IUnknown IUnknown;
typedef struct IUnknownVtbl {
    HRESULT (*QueryInterface)(IUnknown* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IUnknown* self);
    uint32_t (*Release)(IUnknown* self);
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};

typedef struct IClassFactory IClassFactory;
typedef struct IClassFactoryVtbl {
    HRESULT (*QueryInterface)(IClassFactory* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IClassFactory* self);
    uint32_t (*Release)(IClassFactory* self);
    HRESULT (*CreateInstance)(IClassFactory* self, IUnknown* outer, const IID* iid, void** object);
    HRESULT (*LockServer)(IClassFactory* self, int32_t lock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};

typedef struct IErrorInfo IErrorInfo;
typedef struct IErrorInfoVtbl {
    HRESULT (*QueryInterface)(IErrorInfo* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IErrorInfo* self);
    uint32_t (*Release)(IErrorInfo* self);
    HRESULT (*GetGUID)(IErrorInfo* self, GUID* guid);
    HRESULT (*GetSource)(IErrorInfo* self, BSTR* source);
    HRESULT (*GetDescription)(IErrorInfo* self, BSTR* description);
    HRESULT (*GetHelpFile)(IErrorInfo* self, BSTR* helpFile);
    HRESULT (*GetHelpContext)(IErrorInfo* self, uint32_t* helpContext);
} IErrorInfoVtbl;
struct IErrorInfo {
    const IErrorInfoVtbl* lpVtbl;
};

typedef struct ISupportErrorInfo ISupportErrorInfo;
typedef struct ISupportErrorInfoVtbl {
    HRESULT (*QueryInterface)(ISupportErrorInfo* self, const IID* iid, void** object);
    uint32_t (*AddRef)(ISupportErrorInfo* self);
    uint32_t (*Release)(ISupportErrorInfo* self);
    HRESULT (*InterfaceSupportsErrorInfo)(ISupportErrorInfo* self, const IID* iid);
} ISupportErrorInfoVtbl;
struct ISupportErrorInfo {
    const ISupportErrorInfoVtbl* lpVtbl;
};

typedef struct IComparisonErrors IComparisonErrors;
typedef struct IEncoding IEncoding;
typedef struct IEncodings IEncodings;
typedef struct IComparison IComparison;
typedef struct ITextComparison ITextComparison;
typedef struct IReport IReport;
typedef struct ISaveTextFile ISaveTextFile;
typedef struct IThreeWayMergeAction IThreeWayMergeAction;
typedef struct IThreeWayMergeActions IThreeWayMergeActions;
typedef struct IThreeWayMerge IThreeWayMerge;
typedef struct IFilterPattern IFilterPattern;
typedef struct IFilter IFilter;
typedef struct IFilters IFilters;
typedef struct ILongPreferences ILongPreferences;
typedef struct IStringPreferences IStringPreferences;
typedef struct IDoublePreferences IDoublePreferences;
typedef struct IPreferences IPreferences;
typedef struct IInProcessFilter IInProcessFilter;

typedef struct IComparisonErrorsVtbl {
    HRESULT (*QueryInterface)(IComparisonErrors* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IComparisonErrors* self);
    uint32_t (*Release)(IComparisonErrors* self);
    HRESULT (*GetError)(IComparisonErrors* self, int16_t fileNumber, BSTR* errorDescription, HRESULT* error);
    HRESULT (*GetAllErrors)(IComparisonErrors* self, BSTR* errorDescription, HRESULT* error);
} IComparisonErrorsVtbl;
struct IComparisonErrors {
    const IComparisonErrorsVtbl* lpVtbl;
};

typedef struct IEncodingVtbl {
    HRESULT (*QueryInterface)(IEncoding* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IEncoding* self);
    uint32_t (*Release)(IEncoding* self);
    HRESULT (*get_Name)(IEncoding* self, BSTR* encodingName);
    HRESULT (*get_Codepage)(IEncoding* self, int32_t* encodingCodepage);
    HRESULT (*get_LittleEndian)(IEncoding* self, VARIANT_BOOL* isLittleEndian);
    HRESULT (*get_UsesByteOrderMarker)(IEncoding* self, VARIANT_BOOL* useByteOrderMarker);
    HRESULT (*get_PersistentName)(IEncoding* self, BSTR* persistentEncodingName);
} IEncodingVtbl;
struct IEncoding {
    const IEncodingVtbl* lpVtbl;
};

typedef struct IEncodingsVtbl {
    HRESULT (*QueryInterface)(IEncodings* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IEncodings* self);
    uint32_t (*Release)(IEncodings* self);
    HRESULT (*get_Count)(IEncodings* self, int32_t* encodingCount);
    HRESULT (*get_Item)(IEncodings* self, int32_t index, IEncoding** encodingItem);
    HRESULT (*get_Default)(IEncodings* self, IEncoding** e);
    HRESULT (*CreateUTF8Encoding)(IEncodings* self, VARIANT_BOOL useByteOrderMarker, IEncoding** e);
    HRESULT(*CreateUCS2Encoding)
    (IEncodings* self, VARIANT_BOOL useByteOrderMarker, VARIANT_BOOL isLittleEndian, IEncoding** e);
    HRESULT(*CreateEncoding)
    (IEncodings* self, int32_t encodingCodepage, VARIANT_BOOL useByteOrderMarker, IEncoding** e);
} IEncodingsVtbl;
struct IEncodings {
    const IEncodingsVtbl* lpVtbl;
};

typedef struct IComparisonVtbl {
    HRESULT (*QueryInterface)(IComparison* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IComparison* self);
    uint32_t (*Release)(IComparison* self);
    HRESULT (*Compare)(IComparison* self, BSTR first, BSTR second, BSTR third, IComparisonErrors** errors);
} IComparisonVtbl;
struct IComparison {
    const IComparisonVtbl* lpVtbl;
};

typedef struct ITextComparisonVtbl {
    HRESULT (*QueryInterface)(ITextComparison* self, const IID* iid, void** object);
    uint32_t (*AddRef)(ITextComparison* self);
    uint32_t (*Release)(ITextComparison* self);
    HRESULT(*CompareWithEncoding)
    (ITextComparison* self, BSTR first, IEncoding* firstEncoding, BSTR second, IEncoding* secondEncoding,
     BSTR third, IEncoding* thirdEncoding, IComparisonErrors** errors);
    HRESULT (*get_FileContent)(ITextComparison* self, int16_t fileNumber, BSTR* content);
    HRESULT (*put_FileContent)(ITextComparison* self, int16_t fileNumber, BSTR content);
    HRESULT (*CompareFileContent)(ITextComparison* self, IComparisonErrors** errors);
    HRESULT (*get_NumberOfLines)(ITextComparison* self, int16_t fileNumber, int32_t* lineCount);
    HRESULT (*get_LineLength)(ITextComparison* self, int16_t fileNumber, int32_t lineNumber, int32_t* length);
    HRESULT (*get_LineData)(ITextComparison* self, int16_t fileNumber, int32_t lineNumber, BSTR* content);
    HRESULT(*get_FullLineLength)
    (ITextComparison* self, int16_t fileNumber, int32_t lineNumber, int32_t* length);
    HRESULT (*get_FullLineData)(ITextComparison* self, int16_t fileNumber, int32_t lineNumber, BSTR* content);
    HRESULT (*get_NumberOfChanges)(ITextComparison* self, int16_t filePair, int32_t* changeCount);
    HRESULT(*get_ChangeStartLine)
    (ITextComparison* self, int32_t changeNumber, int16_t changeSide, int16_t filePair, int32_t* lineNumber);
    HRESULT(*get_ChangeLength)
    (ITextComparison* self, int32_t changeNumber, int16_t changeSide, int16_t filePair, int32_t* lineCount);
    HRESULT(*get_ChangeType)
    (ITextComparison* self, int32_t changeNumber, int16_t filePair, ChangeStyle* type);
} ITextComparisonVtbl;
struct ITextComparison {
    const ITextComparisonVtbl* lpVtbl;
};

typedef struct IReportVtbl {
    HRESULT (*QueryInterface)(IReport* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IReport* self);
    uint32_t (*Release)(IReport* self);
    HRESULT (*Report)(IReport* self, BSTR reporter, LineEndingStyle lineEnding, BSTR outputFile);
    HRESULT(*Report2)
    (IReport* self, BSTR reporter, LineEndingStyle lineEnding, IEncoding* e, BSTR outputFile);
} IReportVtbl;
struct IReport {
    const IReportVtbl* lpVtbl;
};

typedef struct ISaveTextFileVtbl {
    HRESULT (*QueryInterface)(ISaveTextFile* self, const IID* iid, void** object);
    uint32_t (*AddRef)(ISaveTextFile* self);
    uint32_t (*Release)(ISaveTextFile* self);
    HRESULT (*SaveAs)(ISaveTextFile* self, int16_t fileNumber, BSTR outputPath, IEncoding* outputEncoding);
} ISaveTextFileVtbl;
struct ISaveTextFile {
    const ISaveTextFileVtbl* lpVtbl;
};

typedef struct IThreeWayMergeActionVtbl {
    HRESULT (*QueryInterface)(IThreeWayMergeAction* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IThreeWayMergeAction* self);
    uint32_t (*Release)(IThreeWayMergeAction* self);
    HRESULT (*get_type)(IThreeWayMergeAction* self, ThreeWayMergeActionType* pVal);
    HRESULT (*get_ConflictLine)(IThreeWayMergeAction* self, int16_t nFile, int32_t* pVal);
    HRESULT (*get_ConflictCount)(IThreeWayMergeAction* self, int16_t nFile, int32_t* pVal);
    HRESULT (*get_MergeSourceFile)(IThreeWayMergeAction* self, int16_t* pVal);
    HRESULT (*get_MergeFromLine)(IThreeWayMergeAction* self, int32_t* pVal);
    HRESULT (*get_MergeFromCount)(IThreeWayMergeAction* self, int32_t* pVal);
    HRESULT (*get_MergeToLine)(IThreeWayMergeAction* self, int32_t* pVal);
    HRESULT (*get_MergeToCount)(IThreeWayMergeAction* self, int32_t* pVal);
} IThreeWayMergeActionVtbl;
struct IThreeWayMergeAction {
    const IThreeWayMergeActionVtbl* lpVtbl;
};

typedef struct IThreeWayMergeActionsVtbl {
    HRESULT (*QueryInterface)(IThreeWayMergeActions* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IThreeWayMergeActions* self);
    uint32_t (*Release)(IThreeWayMergeActions* self);
    HRESULT (*get_Count)(IThreeWayMergeActions* self, int32_t* pVal);
    HRESULT (*get_Item)(IThreeWayMergeActions* self, int32_t index, IThreeWayMergeAction** pVal);
} IThreeWayMergeActionsVtbl;
struct IThreeWayMergeActions {
    const IThreeWayMergeActionsVtbl* lpVtbl;
};

typedef struct IThreeWayMergeVtbl {
    HRESULT (*QueryInterface)(IThreeWayMerge* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IThreeWayMerge* self);
    uint32_t (*Release)(IThreeWayMerge* self);
    HRESULT (*get_ThreeWayMergeActions)(IThreeWayMerge* self, IThreeWayMergeActions** pVal);
    HRESULT (*ThreeWayMerge)(IThreeWayMerge* self, int32_t* pVal);
} IThreeWayMergeVtbl;
struct IThreeWayMerge {
    const IThreeWayMergeVtbl* lpVtbl;
};

typedef struct IFilterPatternVtbl {
    HRESULT (*QueryInterface)(IFilterPattern* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IFilterPattern* self);
    uint32_t (*Release)(IFilterPattern* self);
    HRESULT (*get_Filter)(IFilterPattern* self, PatternFilter* filter);
    HRESULT (*put_Filter)(IFilterPattern* self, PatternFilter filter);
    HRESULT (*get_Match)(IFilterPattern* self, PatternMatch* match);
    HRESULT (*put_Match)(IFilterPattern* self, PatternMatch match);
    HRESULT (*get_Pattern)(IFilterPattern* self, BSTR* pattern);
    HRESULT (*put_Pattern)(IFilterPattern* self, BSTR pattern);
} IFilterPatternVtbl;
struct IFilterPattern {
    const IFilterPatternVtbl* lpVtbl;
};

typedef struct IFilterVtbl {
    HRESULT (*QueryInterface)(IFilter* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IFilter* self);
    uint32_t (*Release)(IFilter* self);
    HRESULT (*get_Name)(IFilter* self, BSTR* filterName);
    HRESULT (*put_Name)(IFilter* self, BSTR filterName);
    HRESULT (*get_Count)(IFilter* self, int32_t* patternCount);
    HRESULT (*get_Item)(IFilter* self, int32_t index, IFilterPattern** filterPatternItem);
    HRESULT (*Add)(IFilter* self, IFilterPattern* filterPatternItem, int32_t* index);
    HRESULT (*Remove)(IFilter* self, int32_t index);
    HRESULT (*RepositionPattern)(IFilter* self, int32_t oldIndex, int32_t newIndex);
    HRESULT (*InitializeFromExcludePattern)(IFilter* self, BSTR patternString);
    HRESULT (*InitializeFromIncludePattern)(IFilter* self, BSTR patternString);
} IFilterVtbl;
struct IFilter {
    const IFilterVtbl* lpVtbl;
};

typedef struct IFiltersVtbl {
    HRESULT (*QueryInterface)(IFilters* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IFilters* self);
    uint32_t (*Release)(IFilters* self);
    HRESULT (*get_Count)(IFilters* self, int32_t* filterCount);
    HRESULT (*get_Item)(IFilters* self, int32_t index, IFilter** filterItem);
    HRESULT (*Store)(IFilters* self, IFilter* filterItem, int32_t* index);
    HRESULT (*Remove)(IFilters* self, int32_t index);
    HRESULT (*MakeActive)(IFilters* self, int32_t index);
} IFiltersVtbl;
struct IFilters {
    const IFiltersVtbl* lpVtbl;
};

typedef struct ILongPreferencesVtbl {
    HRESULT (*QueryInterface)(ILongPreferences* self, const IID* iid, void** object);
    uint32_t (*AddRef)(ILongPreferences* self);
    uint32_t (*Release)(ILongPreferences* self);
    HRESULT (*get_Item)(ILongPreferences* self, BSTR propertyName, int32_t* value);
    HRESULT (*put_Item)(ILongPreferences* self, BSTR propertyName, int32_t value);
} ILongPreferencesVtbl;
struct ILongPreferences {
    const ILongPreferencesVtbl* lpVtbl;
};

typedef struct IStringPreferencesVtbl {
    HRESULT (*QueryInterface)(IStringPreferences* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IStringPreferences* self);
    uint32_t (*Release)(IStringPreferences* self);
    HRESULT (*get_Item)(IStringPreferences* self, BSTR propertyName, BSTR* value);
    HRESULT (*put_Item)(IStringPreferences* self, BSTR propertyName, BSTR value);
} IStringPreferencesVtbl;
struct IStringPreferences {
    const IStringPreferencesVtbl* lpVtbl;
};

typedef struct IDoublePreferencesVtbl {
    HRESULT (*QueryInterface)(IDoublePreferences* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IDoublePreferences* self);
    uint32_t (*Release)(IDoublePreferences* self);
    HRESULT (*get_Item)(IDoublePreferences* self, BSTR propertyName, double* value);
    HRESULT (*put_Item)(IDoublePreferences* self, BSTR propertyName, double value);
} IDoublePreferencesVtbl;
struct IDoublePreferences {
    const IDoublePreferencesVtbl* lpVtbl;
};

typedef struct IPreferencesVtbl {
    HRESULT (*QueryInterface)(IPreferences* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IPreferences* self);
    uint32_t (*Release)(IPreferences* self);
    HRESULT (*get_Longs)(IPreferences* self, ILongPreferences** longs);
    HRESULT (*get_Strings)(IPreferences* self, IStringPreferences** strings);
    HRESULT (*get_Doubles)(IPreferences* self, IDoublePreferences** doubles);
    HRESULT (*Save)(IPreferences* self);
    HRESULT (*get_Filters)(IPreferences* self, IFilters** filters);
    HRESULT (*LoadFromFile)(IPreferences* self, BSTR filename);
    HRESULT (*SaveToFile)(IPreferences* self, BSTR filename);
} IPreferencesVtbl;
struct IPreferences {
    const IPreferencesVtbl* lpVtbl;
};

typedef struct IInProcessFilterVtbl {
    HRESULT (*QueryInterface)(IInProcessFilter* self, const IID* iid, void** object);
    uint32_t (*AddRef)(IInProcessFilter* self);
    uint32_t (*Release)(IInProcessFilter* self);
    HRESULT (*Transform)(IInProcessFilter* self, BSTR inputPath, BSTR outputPath, IUnknown* information);
} IInProcessFilterVtbl;
struct IInProcessFilter {
    const IInProcessFilterVtbl* lpVtbl;
};

// The entries of the library (dlsym by these names).
typedef HRESULT (*DllGetClassObjectFunction)(const CLSID* clsid, const IID* iid, void** object);
typedef HRESULT (*DllCanUnloadNowFunction)(void);
typedef HRESULT (*DllRegisterServerFunction)(void);
typedef HRESULT (*DllUnregisterServerFunction)(void);
typedef HRESULT (*DllInstallFunction)(int32_t install, const char16_t* commandLine);
typedef HRESULT (*KonfaInProcessFilterFunction)(const char16_t* inputPath, const char16_t* outputPath,
                                                IUnknown* information);

#endif

#ifdef __cplusplus
extern "C" {
#endif

// Strings and error information, shared by every module of the process (exported by libkonfa_comrt.so,
// which the library loads): a BSTR of length units copied from text (zeros when text is null), its
// length, its release; the calling thread's error object (S_FALSE and null when there is none), taken out
// of its slot.
BSTR KonfaSysAllocStringLen(const char16_t* text, uint32_t length);
uint32_t KonfaSysStringLen(BSTR text);
void KonfaSysFreeString(BSTR text);
HRESULT KonfaGetErrorInfo(uint32_t reserved, IErrorInfo** errorInfo);

#ifdef __cplusplus
}
#endif
