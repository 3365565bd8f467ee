/* Two client threads, each with objects of its own, using the in-process library at the same time. */
#include "interfaces/Konfa70IP.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

/* Each thread compares supplied texts, reads lines and changes, merges, asks for encodings and reads and
   writes a setting, many times over; the library-wide state they share (settings, encodings, file
   systems) must not race. Run it in the ThreadSanitizer build (KONFA_TSAN) to have races found; in any
   build it checks every answer. Usage: CThreads LIBRARY. */

static DllGetClassObjectFunction getClassObject;
/* main sets these pointers before it starts the threads and nothing writes them afterwards, so the
   threads read them without a lock. */
static BSTR (*allocString)(const char16_t*, uint32_t);
static void (*freeString)(BSTR);

/* The buffer takes texts of up to 256 characters. No terminator is written, because the length is
   passed along. */
static BSTR Text(const char* ascii) {
    char16_t units[256];
    size_t n = strlen(ascii);
    for (size_t i = 0; i < n; ++i) {
        units[i] = (unsigned char)ascii[i];
    }
    return allocString(units, (uint32_t)n);
}

/* Returns null when the class or the interface is refused. Otherwise the caller owns the one
   reference, since the factory is released here. */
static void* Create(const CLSID* clsid, const IID* iid) {
    IClassFactory* factory = NULL;
    void* object = NULL;
    if (getClassObject(clsid, &IID_IClassFactory, (void**)&factory) == S_OK) {
        factory->lpVtbl->CreateInstance(factory, NULL, iid, &object);
        factory->lpVtbl->Release(factory);
    }
    return object;
}

/* The argument is the thread's number, 0 or 1, and the result its count of wrong answers. Both
   travel as values inside a pointer, so the test adds no shared data of its own that could race. */
static void* Work(void* argument) {
    const long id = (long)argument;
    long failures = 0;
    /* Everything is created and released anew in each round, so creation and destruction in the
       two threads overlap as well as the work between them. */
    for (int round = 0; round < 40; ++round) {
        ITextComparison* text = Create(&CLSID_TextComparison, &IID_ITextComparison);
        IThreeWayMerge* merge = NULL;
        text->lpVtbl->QueryInterface(text, &IID_IThreeWayMerge, (void**)&merge);
        /* Ours changes only the second line and theirs only the fifth, so the two edits do not
           meet and the merge must end with no conflicts. */
        BSTR ours = Text("a\nours\nc\nd\ne\n"), base = Text("a\nb\nc\nd\ne\n"),
             theirs = Text("a\nb\nc\nd\ntheirs\n");
        text->lpVtbl->put_FileContent(text, 0, ours);
        text->lpVtbl->put_FileContent(text, 1, base);
        text->lpVtbl->put_FileContent(text, 2, theirs);
        IComparisonErrors* errors = NULL;
        failures += text->lpVtbl->CompareFileContent(text, &errors) != S_OK;
        if (errors) {
            errors->lpVtbl->Release(errors);
        }
        /* Starts at -1, so the expected 0 has to be written by the merge. */
        int32_t lines = 0, conflicts = -1;
        text->lpVtbl->get_NumberOfLines(text, 1, &lines);
        failures += lines != 5;
        failures += merge->lpVtbl->ThreeWayMerge(merge, &conflicts) != S_OK || conflicts != 0;
        BSTR merged = NULL;
        /* The merge result lands in file 1, the base. Its line at index 4 was "e" and must now be
           "theirs", so its first letter is enough to tell. */
        text->lpVtbl->get_LineData(text, 1, 4, &merged);
        failures += merged == NULL || merged[0] != 't';
        freeString(merged);

        IEncodings* encodings = Create(&CLSID_Encodings, &IID_IEncodings);
        IEncoding* encoding = NULL;
        /* The threads ask for different code pages, 1250 and 1251, so an answer mixed up between
           them is noticed. */
        encodings->lpVtbl->CreateEncoding(encodings, 1250 + (int32_t)id, VARIANT_FALSE, &encoding);
        int32_t page = 0;
        encoding->lpVtbl->get_Codepage(encoding, &page);
        failures += page != 1250 + id;
        encoding->lpVtbl->Release(encoding);
        encodings->lpVtbl->Release(encodings);

        IPreferences* preferences = Create(&CLSID_Preferences, &IID_IPreferences);
        ILongPreferences* longs = NULL;
        preferences->lpVtbl->get_Longs(preferences, &longs);
        BSTR name = Text("IgnoreCase");
        int32_t value = -1;
        /* Both threads write the same value to the same setting, so the order of their writes does
           not matter. Only the success of the read is counted. */
        longs->lpVtbl->put_Item(longs, name, 0);
        failures += longs->lpVtbl->get_Item(longs, name, &value) != S_OK;
        freeString(name);
        longs->lpVtbl->Release(longs);
        preferences->lpVtbl->Release(preferences);

        freeString(ours);
        freeString(base);
        freeString(theirs);
        /* The merge interface is a second reference to the comparison object, so both must be
           released. */
        merge->lpVtbl->Release(merge);
        text->lpVtbl->Release(text);
    }
    return (void*)failures;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: CThreads LIBRARY\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    getClassObject = (DllGetClassObjectFunction)dlsym(library, "DllGetClassObject");
    allocString = (BSTR(*)(const char16_t*, uint32_t))dlsym(library, "KonfaSysAllocStringLen");
    freeString = (void (*)(BSTR))dlsym(library, "KonfaSysFreeString");
    pthread_t threads[2];
    /* The number itself is passed, not its address, because the loop changes the variable while
       the new thread may still be starting. */
    for (long i = 0; i < 2; ++i) {
        pthread_create(&threads[i], NULL, Work, (void*)i);
    }
    long failures = 0;
    /* Joining makes each thread's count final before it is added. */
    for (int i = 0; i < 2; ++i) {
        void* result = NULL;
        pthread_join(threads[i], &result);
        failures += (long)result;
    }
    if (failures) {
        fprintf(stderr, "%ld answers were wrong\n", failures);
        return 1;
    }
    printf("both threads got every answer right\n");
    return 0;
}
