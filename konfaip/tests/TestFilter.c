/* An in-process filter for the tests: a "document" of NUL-separated words becomes one word per line. */
#include "interfaces/Konfa70IP.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The filter both ways the in-process library reaches one: the export Transform of a filter library, and
   the class {6F0C3E52-8C1B-4B9E-9D57-3A2E41C7B0D4} of an in-process server (DllGetClassObject) whose
   objects answer IInProcessFilter. A document is the bytes "KDOC" followed by words separated by NUL
   bytes; the text is each word on a line of its own. Anything else fails with E_INVALIDARG. */

static const GUID kTestFilterClass = {
    0x6F0C3E52, 0x8C1B, 0x4B9E, {0x9D, 0x57, 0x3A, 0x2E, 0x41, 0xC7, 0xB0, 0xD4}};

/* The UTF-16 path as UTF-8 (the tests' paths are ASCII). */
static void Narrow(const char16_t* wide, char* out, size_t size) {
    size_t i = 0;
    for (; wide[i] && i + 1 < size; ++i) {
        out[i] = (char)wide[i];
    }
    out[i] = 0;
}

static HRESULT TransformFile(const char16_t* inputPath, const char16_t* outputPath) {
    char input[4096], output[4096];
    Narrow(inputPath, input, sizeof input);
    Narrow(outputPath, output, sizeof output);
    FILE* in = fopen(input, "rb");
    if (!in) {
        return E_ACCESSDENIED;
    }
    static char document[1 << 16];
    size_t size = fread(document, 1, sizeof document, in);
    fclose(in);
    if (size < 4 || memcmp(document, "KDOC", 4) != 0) {
        return E_INVALIDARG;
    }
    FILE* out = fopen(output, "wb");
    if (!out) {
        return E_ACCESSDENIED;
    }
    for (size_t i = 4; i < size; ++i) {
        fputc(document[i] == 0 ? '\n' : document[i], out);
    }
    if (size > 4 && document[size - 1] != 0) {
        fputc('\n', out);
    }
    fclose(out);
    return S_OK;
}

__attribute__((visibility("default"))) HRESULT Transform(const char16_t* inputPath,
                                                         const char16_t* outputPath, IUnknown* information) {
    (void)information;
    return TransformFile(inputPath, outputPath);
}

/* The class: one static object whose reference count does not matter. */
static HRESULT FilterQuery(IInProcessFilter* self, const IID* iid, void** object) {
    if (memcmp(iid, &IID_IUnknown, sizeof(GUID)) == 0 ||
        memcmp(iid, &IID_IInProcessFilter, sizeof(GUID)) == 0) {
        *object = self;
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}
static uint32_t FilterAddRef(IInProcessFilter* self) {
    (void)self;
    return 2;
}
static uint32_t FilterRelease(IInProcessFilter* self) {
    (void)self;
    return 1;
}
static HRESULT FilterTransform(IInProcessFilter* self, BSTR inputPath, BSTR outputPath,
                               IUnknown* information) {
    (void)self;
    (void)information;
    return TransformFile(inputPath, outputPath);
}
static const IInProcessFilterVtbl kFilterTable = {FilterQuery, FilterAddRef, FilterRelease, FilterTransform};
static IInProcessFilter g_filter = {&kFilterTable};

static HRESULT FactoryQuery(IClassFactory* self, const IID* iid, void** object) {
    if (memcmp(iid, &IID_IUnknown, sizeof(GUID)) == 0 || memcmp(iid, &IID_IClassFactory, sizeof(GUID)) == 0) {
        *object = self;
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}
static uint32_t FactoryAddRef(IClassFactory* self) {
    (void)self;
    return 2;
}
static uint32_t FactoryRelease(IClassFactory* self) {
    (void)self;
    return 1;
}
static HRESULT FactoryCreate(IClassFactory* self, IUnknown* outer, const IID* iid, void** object) {
    (void)self;
    if (outer) {
        *object = NULL;
        return CLASS_E_NOAGGREGATION;
    }
    return FilterQuery(&g_filter, iid, object);
}
static HRESULT FactoryLock(IClassFactory* self, int32_t lock) {
    (void)self;
    (void)lock;
    return S_OK;
}
static const IClassFactoryVtbl kFactoryTable = {FactoryQuery, FactoryAddRef, FactoryRelease, FactoryCreate,
                                                FactoryLock};
static IClassFactory g_factory = {&kFactoryTable};

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid,
                                                                 void** object) {
    if (memcmp(clsid, &kTestFilterClass, sizeof(GUID)) != 0) {
        *object = NULL;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return FactoryQuery(&g_factory, iid, object);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow(void) {
    return S_FALSE;
}
