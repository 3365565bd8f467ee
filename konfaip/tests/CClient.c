/* A C client of libkonfaip.so: dlopen, DllGetClassObject and the C forms of interfaces/Konfa70IP.h only. */
#include "interfaces/Konfa70IP.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Compares files and supplied texts two and three ways and checks lines and changes against GNU diff,
   the errors object, null out pointers with their error information, unloading while objects live,
   aggregation of the five creatable classes and type-library registration per user and per machine.
   Usage: CClient LIBRARY FOLDER (a new, empty folder for its files). Exit status 0 when every check held. */

static int failures = 0;
/* The do and while (0) make the macro one statement, so it can stand in an unbraced if. The
   condition is evaluated exactly once, so a library call written inside it is made once. A failure
   is only counted and printed: the test goes on, and main turns the count into the exit status. */
#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

/* main fills these seven pointers from the loaded library before the first test runs, and every
   test calls through them. They are unusable once main has closed the library. */
static DllGetClassObjectFunction getClassObject;
static DllCanUnloadNowFunction canUnloadNow;
static DllInstallFunction dllInstall;
/* Strings that cross the interface are made, measured and released with the library's own
   functions. Mixing them with malloc and free would hand a block to the wrong allocator. */
static BSTR (*allocString)(const char16_t*, uint32_t);
static uint32_t (*stringLength)(BSTR);
static void (*freeString)(BSTR);
static HRESULT (*getErrorInfo)(uint32_t, IErrorInfo**);
/* Borrowed from argv, not owned. PathOf reads it, so it must be set before the first path is
   built. */
static const char* folder;

/* Builds a temporary UTF-16 copy and hands it to the library's allocator. The caller releases the
   result with freeString. */
static BSTR Text(const char* ascii) {
    size_t n = strlen(ascii);
    char16_t* units = malloc((n + 1) * sizeof(char16_t));
    for (size_t i = 0; i <= n; ++i) {
        /* The cast stops a byte above 127 from being sign-extended: 0xE9 becomes 0x00E9 and not
           0xFFE9. The loop copies the terminator too, but the length passed below leaves it out. */
        units[i] = (unsigned char)ascii[i];
    }
    BSTR b = allocString(units, (uint32_t)n);
    free(units);
    return b;
}

/* The BSTR as ASCII (freed); the caller frees the result. */
static char* Ascii(BSTR b) {
    /* A null string counts as empty, so the result is an allocated "" and callers need no null
       check of their own. */
    uint32_t n = b ? stringLength(b) : 0;
    char* text = malloc(n + 1);
    for (uint32_t i = 0; i < n; ++i) {
        /* A unit outside ASCII becomes '?' and is not cut to its low byte. Otherwise 0x0141 would
           turn into 'A' and could match an expected text by accident. */
        text[i] = b[i] < 128 ? (char)b[i] : '?';
    }
    text[n] = 0;
    freeString(b);
    return text;
}

static int SameGuid(const GUID* a, const GUID* b) {
    return memcmp(a, b, sizeof(GUID)) == 0;
}

/* The interface the thread's error information names; false when there is none. */
static int ErrorNames(const IID* iid) {
    /* The tests call this directly after the failing call, before another call can replace the
       thread's error information. */
    IErrorInfo* info = NULL;
    if (getErrorInfo(0, &info) != S_OK || !info) {
        return 0;
    }
    GUID guid;
    info->lpVtbl->GetGUID(info, &guid);
    BSTR description = NULL;
    info->lpVtbl->GetDescription(info, &description);
    /* Both the interface id and a description that is not empty are required. The result is worked
       out before the description is freed, because stringLength reads it. */
    int named = SameGuid(&guid, iid) && description && stringLength(description) > 0;
    freeString(description);
    info->lpVtbl->Release(info);
    return named;
}

/* The two extra bytes are for the slash and the terminator: "/t" and "a.txt" need 2 + 5 + 2 = 9.
   The caller frees the path. */
static char* PathOf(const char* name) {
    char* path = malloc(strlen(folder) + strlen(name) + 2);
    sprintf(path, "%s/%s", folder, name);
    return path;
}

/* Binary mode writes the line endings exactly as given, and an existing file of that name is
   replaced. The path is returned for the comparison and is the caller's to free. */
static char* WriteFile(const char* name, const char* content) {
    char* path = PathOf(name);
    FILE* f = fopen(path, "wb");
    fputs(content, f);
    fclose(f);
    return path;
}

/* Goes through the class factory with no outer object. The factory is released at once, so the
   caller holds just one reference, and releasing it lets Unloading find the library idle. */
static void* Create(const CLSID* clsid, const IID* iid) {
    IClassFactory* factory = NULL;
    CHECK(getClassObject(clsid, &IID_IClassFactory, (void**)&factory) == S_OK && factory);
    void* object = NULL;
    CHECK(factory->lpVtbl->CreateInstance(factory, NULL, iid, &object) == S_OK && object);
    factory->lpVtbl->Release(factory);
    return object;
}

/* The non-unchanged changes of pair 0 as GNU diff writes their ranges ("3,4c3"), one per line. */
static void ChangesAsDiffRanges(ITextComparison* text, char* out, size_t size) {
    /* The output starts as an empty string because each range is appended at its current end. With
       no changes it stays empty, which is also what diff prints for equal files. */
    int32_t count = 0;
    out[0] = 0;
    CHECK(text->lpVtbl->get_NumberOfChanges(text, 0, &count) == S_OK);
    for (int32_t i = 0; i < count; ++i) {
        int32_t start[2], length[2];
        ChangeStyle style = cstSame;
        text->lpVtbl->get_ChangeType(text, i, 0, &style);
        if (style == cstSame) {
            continue;
        }
        for (int16_t side = 0; side < 2; ++side) {
            text->lpVtbl->get_ChangeStartLine(text, i, side, 0, &start[side]);
            text->lpVtbl->get_ChangeLength(text, i, side, 0, &length[side]);
        }
        char range[2][32];
        for (int side = 0; side < 2; ++side) {
            /* The library counts lines from 0 and diff from 1. For an empty side diff names the
               line before the gap, and that number equals the 0-based start: lines inserted after
               the 31st line have start 31 and print "31". */
            if (length[side] == 0) {
                sprintf(range[side], "%d", start[side]);
            } else if (length[side] == 1) {
                sprintf(range[side], "%d", start[side] + 1);
            } else {
                /* Start 2 and length 2 give "3,4": the first line is start + 1, and the last is
                   start + length because the two offsets of one cancel out. */
                sprintf(range[side], "%d,%d", start[side] + 1, start[side] + length[side]);
            }
        }
        /* Nothing on the first side is an addition, nothing on the second a deletion, and text on
           both sides a change. */
        char kind = length[0] == 0 ? 'a' : length[1] == 0 ? 'd' : 'c';
        size_t used = strlen(out);
        snprintf(out + used, size - used, "%s%c%s\n", range[0], kind, range[1]);
    }
}

/* Only diff's range lines begin with a digit. Its content lines begin with "<" or ">" and its
   separator with "-", so grep drops them and leaves the form ChangesAsDiffRanges writes. */
static void GnuDiffRanges(const char* first, const char* second, char* out, size_t size) {
    char command[4096];
    snprintf(command, sizeof command, "diff '%s' '%s' | grep '^[0-9]'", first, second);
    FILE* pipe = popen(command, "r");
    /* One byte is held back for the terminator, so the output can be compared as a string. */
    size_t n = fread(out, 1, size - 1, pipe);
    out[n] = 0;
    pclose(pipe);
}

static void TwoAndThreeWayFiles(void) {
    /* Unique lines, so that the smallest edit script is the only one. */
    char first[4096] = "", second[4096] = "", third[4096] = "";
    for (int i = 0; i < 60; ++i) {
        char line[64];
        sprintf(line, "line %d\n", i);
        strcat(first, line);
        if (i % 13 == 3) {
            strcat(second, "changed\n");
        } else if (i % 17 != 5) {
            strcat(second, line);
        }
        if (i == 30) {
            strcat(second, "inserted one\ninserted two\n");
        }
        strcat(third, i == 50 ? "third's own\n" : line);
    }
    char* p0 = WriteFile("first.txt", first);
    char* p1 = WriteFile("second.txt", second);
    char* p2 = WriteFile("third.txt", third);

    ITextComparison* text = Create(&CLSID_TextComparison, &IID_ITextComparison);
    IComparison* comparison = NULL;
    /* Both pointers belong to one object: the comparison is started through IComparison and its
       result read through ITextComparison. */
    CHECK(text->lpVtbl->QueryInterface(text, &IID_IComparison, (void**)&comparison) == S_OK);
    BSTR b0 = Text(p0), b1 = Text(p1), b2 = Text(p2);
    IComparisonErrors* errors = NULL;
    CHECK(comparison->lpVtbl->Compare(comparison, b0, b1, NULL, &errors) == S_OK && errors);
    BSTR description = NULL;
    /* Starts as a failure value, so finding S_OK below proves that the call wrote it. */
    HRESULT code = -1;
    CHECK(errors->lpVtbl->GetAllErrors(errors, &description, &code) == S_OK);
    CHECK(code == S_OK && description && stringLength(description) == 0);
    freeString(description);
    errors->lpVtbl->Release(errors);

    char ours[4096], theirs[4096];
    ChangesAsDiffRanges(text, ours, sizeof ours);
    GnuDiffRanges(p0, p1, theirs, sizeof theirs);
    CHECK(strcmp(ours, theirs) == 0);
    if (strcmp(ours, theirs) != 0) {
        fprintf(stderr, "ours:\n%sGNU diff:\n%s", ours, theirs);
    }
    /* Again a value the call must overwrite. After a comparison of two files, the third is
       expected to have no lines. */
    int32_t lines = -1;
    CHECK(text->lpVtbl->get_NumberOfLines(text, 2, &lines) == S_OK && lines == 0);
    BSTR line = NULL;
    CHECK(text->lpVtbl->get_LineData(text, 0, 7, &line) == S_OK);
    char* seven = Ascii(line);
    CHECK(strcmp(seven, "line 7") == 0);
    free(seven);

    /* The same object is used again, now with a third file. Its line count going from 0 to 60
       shows that the new result took the place of the old one. */
    CHECK(comparison->lpVtbl->Compare(comparison, b0, b1, b2, &errors) == S_OK);
    errors->lpVtbl->Release(errors);
    CHECK(text->lpVtbl->get_NumberOfLines(text, 2, &lines) == S_OK && lines == 60);
    int32_t changes = 0;
    CHECK(text->lpVtbl->get_NumberOfChanges(text, 1, &changes) == S_OK);
    int found = 0;
    for (int32_t i = 0; i < changes; ++i) {
        ChangeStyle style = cstSame;
        int32_t start = -1;
        text->lpVtbl->get_ChangeType(text, i, 1, &style);
        text->lpVtbl->get_ChangeStartLine(text, i, 1, 1, &start);
        /* Pair 1 side 1 is file 2, where line 50 is its own. */
        found += style != cstSame && start == 50;
    }
    CHECK(found == 1);

    freeString(b0);
    freeString(b1);
    freeString(b2);
    comparison->lpVtbl->Release(comparison);
    text->lpVtbl->Release(text);
    free(p0);
    free(p1);
    free(p2);
}

static void SuppliedTexts(void) {
    ITextComparison* text = Create(&CLSID_TextComparison, &IID_ITextComparison);
    /* The texts use different line endings on purpose, and neither ends with one. The checks below
       depend on both facts. */
    BSTR a = Text("same\r\nold\r\nend"), b = Text("same\nnew\nend");
    CHECK(text->lpVtbl->put_FileContent(text, 0, a) == S_OK);
    CHECK(text->lpVtbl->put_FileContent(text, 1, b) == S_OK);
    /* Both refused calls must leave the stored text alone, which reading file 0 back confirms.
       File indexes run from 0 to 2, so 3 is the first one out of range. */
    CHECK(text->lpVtbl->put_FileContent(text, 0, NULL) == E_POINTER);
    CHECK(ErrorNames(&IID_ITextComparison));
    CHECK(text->lpVtbl->put_FileContent(text, 3, a) == E_INVALIDARG);
    BSTR back = NULL;
    CHECK(text->lpVtbl->get_FileContent(text, 0, &back) == S_OK);
    char* content = Ascii(back);
    CHECK(strcmp(content, "same\r\nold\r\nend") == 0);
    free(content);
    IComparisonErrors* errors = NULL;
    CHECK(text->lpVtbl->CompareFileContent(text, &errors) == S_OK && errors);
    errors->lpVtbl->Release(errors);
    int32_t length = 0, full = 0, changes = 0;
    /* "old" has 3 units of content and 5 with its "\r\n". The last line, "end", has no line
       ending, so its full length is 3 as well. */
    CHECK(text->lpVtbl->get_LineLength(text, 0, 1, &length) == S_OK && length == 3);
    CHECK(text->lpVtbl->get_FullLineLength(text, 0, 1, &full) == S_OK && full == 5);
    CHECK(text->lpVtbl->get_FullLineLength(text, 0, 2, &full) == S_OK && full == 3);
    CHECK(text->lpVtbl->get_NumberOfChanges(text, 0, &changes) == S_OK);
    int changed = 0;
    for (int32_t i = 0; i < changes; ++i) {
        ChangeStyle style = cstSame;
        text->lpVtbl->get_ChangeType(text, i, 0, &style);
        changed += style != cstSame;
    }
    /* The settings' defaults ignore line endings: only "old"/"new" differ. */
    CHECK(changed == 1);
    /* A null out pointer is refused even though a finished comparison has an answer to give. */
    CHECK(text->lpVtbl->get_LineLength(text, 0, 1, NULL) == E_POINTER);
    CHECK(text->lpVtbl->CompareFileContent(text, NULL) == E_POINTER);
    CHECK(ErrorNames(&IID_ITextComparison));
    freeString(a);
    freeString(b);
    text->lpVtbl->Release(text);
}

static void MissingFiles(void) {
    ITextComparison* text = Create(&CLSID_TextComparison, &IID_ITextComparison);
    char* present = WriteFile("present.txt", "x\n");
    char* missing = PathOf("missing.txt");
    BSTR b0 = Text(present), b1 = Text(missing);
    IComparisonErrors* errors = NULL;
    /* A missing file does not make the call itself fail. The result is S_OK, and the failure is
       read from the errors object by file index. */
    CHECK(text->lpVtbl->CompareWithEncoding(text, b0, NULL, b1, NULL, NULL, NULL, &errors) == S_OK && errors);
    BSTR description = NULL;
    HRESULT code = 0;
    CHECK(errors->lpVtbl->GetError(errors, 1, &description, &code) == S_OK);
    /* This is the HRESULT form of the system's "file not found" code 2. HRESULT is signed and the
       top bit is set here, so the cast compares the plain bit pattern. */
    CHECK((uint32_t)code == 0x80070002u);
    char* said = Ascii(description);
    /* The compared prefix is 15 characters long, and the whole message must stay on one line. */
    CHECK(strncmp(said, "(0x80070002) : ", 15) == 0 && strchr(said, '\n') == NULL);
    free(said);
    /* The other file must report no error of its own. Ascii has already freed the first
       description, so the variable can be used again without a leak. */
    CHECK(errors->lpVtbl->GetError(errors, 0, &description, &code) == S_OK && code == S_OK);
    freeString(description);
    CHECK(errors->lpVtbl->GetError(errors, 0, NULL, &code) == E_POINTER);
    CHECK(ErrorNames(&IID_IComparisonErrors));
    errors->lpVtbl->Release(errors);
    freeString(b0);
    freeString(b1);
    free(present);
    free(missing);
    text->lpVtbl->Release(text);
}

/* An outer object that aggregates one inner object: it answers IUnknown itself and nothing else. */
typedef struct Outer {
    /* Must stay the first member: the functions below cast the IUnknown pointer they receive back
       to Outer, which C allows only for a structure's first member. */
    IUnknown unknown;
    int references;
} Outer;

/* A successful query takes a reference for the caller. Any other interface gives a null pointer
   and E_NOINTERFACE, so a wrongly forwarded query shows up. */
static HRESULT OuterQuery(IUnknown* self, const IID* iid, void** object) {
    if (SameGuid(iid, &IID_IUnknown)) {
        *object = self;
        ((Outer*)self)->references++;
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}
static uint32_t OuterAddRef(IUnknown* self) {
    return (uint32_t)++((Outer*)self)->references;
}
/* Only counts. The Outer is a local variable of the test, so reaching zero must free nothing. */
static uint32_t OuterRelease(IUnknown* self) {
    return (uint32_t)--((Outer*)self)->references;
}
/* The order is fixed by IUnknown: query, add reference, release. */
static const IUnknownVtbl kOuterTable = {OuterQuery, OuterAddRef, OuterRelease};

static void Aggregation(void) {
    const struct {
        const CLSID* clsid;
        const IID* iid;
    } classes[] = {{&CLSID_TextComparison, &IID_ITextComparison},
                   {&CLSID_Encodings, &IID_IEncodings},
                   {&CLSID_Preferences, &IID_IPreferences},
                   {&CLSID_Filter, &IID_IFilter},
                   {&CLSID_FilterPattern, &IID_IFilterPattern}};
    for (size_t i = 0; i < sizeof classes / sizeof classes[0]; ++i) {
        /* The count starts at 1 for the test's own hold on the outer object, so any difference
           from 1 comes from the inner object's interfaces. */
        Outer outer = {{&kOuterTable}, 1};
        IClassFactory* factory = NULL;
        CHECK(getClassObject(classes[i].clsid, &IID_IClassFactory, (void**)&factory) == S_OK);
        IUnknown* inner = NULL;
        void* wrong = NULL;
        /* COM lets an aggregated object be created only through IUnknown, so asking for the
           class's own interface must be refused. */
        CHECK(factory->lpVtbl->CreateInstance(factory, &outer.unknown, classes[i].iid, &wrong) ==
              CLASS_E_NOAGGREGATION);
        /* This is the inner object's private IUnknown. It alone controls the inner object's
           lifetime and reaches its interfaces; it does not forward to the outer object. */
        CHECK(factory->lpVtbl->CreateInstance(factory, &outer.unknown, &IID_IUnknown, (void**)&inner) ==
              S_OK);
        IUnknown* face = NULL;
        CHECK(inner->lpVtbl->QueryInterface(inner, classes[i].iid, (void**)&face) == S_OK && face);
        /* The interface's references are the outer object's. */
        CHECK(outer.references == 2);
        IUnknown* identity = NULL;
        /* Seen from outside, the two objects must be one: a query for IUnknown on the inner
           interface has to reach the outer object. It raises the count to 3, and the two releases
           below bring it back to 1. */
        CHECK(face->lpVtbl->QueryInterface(face, &IID_IUnknown, (void**)&identity) == S_OK);
        CHECK(identity == &outer.unknown);
        identity->lpVtbl->Release(identity);
        face->lpVtbl->Release(face);
        CHECK(outer.references == 1);
        CHECK(canUnloadNow() == S_FALSE);
        /* The inner object goes through its private IUnknown, while the outer one is still alive. */
        inner->lpVtbl->Release(inner);
        factory->lpVtbl->Release(factory);
    }
}

static void Unloading(void) {
    /* Holds only if the tests before this one released everything they created, so a reference
       leaked there is caught here. */
    CHECK(canUnloadNow() == S_OK);
    IEncodings* encodings = Create(&CLSID_Encodings, &IID_IEncodings);
    IEncoding* encoding = NULL;
    CHECK(encodings->lpVtbl->CreateUCS2Encoding(encodings, VARIANT_FALSE, VARIANT_FALSE, &encoding) == S_OK);
    encodings->lpVtbl->Release(encodings);
    /* The collection is gone, but the encoding it made must keep the library loaded on its own. */
    CHECK(canUnloadNow() == S_FALSE);
    int32_t page = 0;
    VARIANT_BOOL little = VARIANT_TRUE;
    /* 1201 is the code page of big-endian UTF-16, which agrees with the LittleEndian answer below.
       That variable starts as true so that the expected false must come from the call. */
    CHECK(encoding->lpVtbl->get_Codepage(encoding, &page) == S_OK && page == 1201);
    CHECK(encoding->lpVtbl->get_LittleEndian(encoding, &little) == S_OK && little == VARIANT_FALSE);
    CHECK(encoding->lpVtbl->get_Codepage(encoding, NULL) == E_POINTER);
    CHECK(ErrorNames(&IID_IEncoding));
    encoding->lpVtbl->Release(encoding);
    CHECK(canUnloadNow() == S_OK);
    void* object = NULL;
    /* Errors objects come only from a comparison, so no factory is offered for them, and the out
       pointer must stay null. */
    CHECK(getClassObject(&CLSID_ComparisonErrors, &IID_IClassFactory, &object) == CLASS_E_CLASSNOTAVAILABLE);
    CHECK(object == NULL);
    CHECK(getClassObject(&CLSID_TextComparison, &IID_IClassFactory, NULL) == E_POINTER);
}

/* A hive file that does not exist names nothing, so a check for absence also holds before anything
   was written. */
static int HiveNames(const char* hive, const char* text) {
    char* path = PathOf(hive);
    FILE* f = fopen(path, "rb");
    free(path);
    if (!f) {
        return 0;
    }
    /* Static to keep 64 KiB off the stack. One byte is left for the terminator that strstr needs. */
    static char content[1 << 16];
    size_t n = fread(content, 1, sizeof content - 1, f);
    content[n] = 0;
    fclose(f);
    return strstr(content, text) != NULL;
}

static void Registration(void) {
    /* HiveNames compares case, so these letters must match the way the hive writes them. */
    const char* libid = "8C8A41A1-8C7A-429D-8EF2-49E17FF22A6E";
    /* A longer text that begins with "user" registers for the machine. */
    CHECK(dllInstall(1, u"users") == S_OK);
    CHECK(HiveNames("machine.reg", libid));
    CHECK(!HiveNames("user.reg", libid));
    /* The machine entry is removed again before the user is registered, so the last check can show
       that a user registration leaves the machine hive alone. */
    CHECK(dllInstall(0, u"users") == S_OK);
    CHECK(!HiveNames("machine.reg", libid));
    CHECK(dllInstall(1, u"USER") == S_OK);
    CHECK(HiveNames("user.reg", libid));
    CHECK(!HiveNames("machine.reg", libid));
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: CClient LIBRARY FOLDER\n");
        return 2;
    }
    folder = argv[2];
    char* userHive = PathOf("user.reg");
    char* machineHive = PathOf("machine.reg");
    /* Set before the library is loaded, so that it cannot read the variables too early and both
       hives stay in the test's folder. setenv copies the values. */
    setenv("KONFA_USER_HIVE", userHive, 1);
    setenv("KONFA_MACHINE_HIVE", machineHive, 1);
    /* RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test. RTLD_LOCAL
       keeps the library's names out of the global scope, so the client reaches them through dlsym
       only. */
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    getClassObject = (DllGetClassObjectFunction)dlsym(library, "DllGetClassObject");
    canUnloadNow = (DllCanUnloadNowFunction)dlsym(library, "DllCanUnloadNow");
    dllInstall = (DllInstallFunction)dlsym(library, "DllInstall");
    allocString = (BSTR(*)(const char16_t*, uint32_t))dlsym(library, "KonfaSysAllocStringLen");
    stringLength = (uint32_t(*)(BSTR))dlsym(library, "KonfaSysStringLen");
    freeString = (void (*)(BSTR))dlsym(library, "KonfaSysFreeString");
    getErrorInfo = (HRESULT(*)(uint32_t, IErrorInfo**))dlsym(library, "KonfaGetErrorInfo");
    /* A single missing entry ends the run with status 2, the same as bad usage or a failed load.
       Status 1 is kept for failed checks. */
    if (!getClassObject || !canUnloadNow || !dllInstall || !allocString || !stringLength || !freeString ||
        !getErrorInfo) {
        fprintf(stderr, "an entry is missing\n");
        return 2;
    }
    TwoAndThreeWayFiles();
    SuppliedTexts();
    MissingFiles();
    Aggregation();
    Unloading();
    Registration();
    /* Asked once more after Registration, just before closing: nothing may be alive when the
       library's code goes away. */
    CHECK(canUnloadNow() == S_OK);
    CHECK(dlclose(library) == 0);
    free(userHive);
    free(machineHive);
    if (failures) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("all checks held\n");
    return 0;
}
