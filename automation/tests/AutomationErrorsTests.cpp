// The D-Bus error names and messages automation failures become, and the codes read back from them.
#include "automation/AutomationErrors.h"

#include <gtest/gtest.h>

using namespace ondrix::konfa::automation;

TEST(AutomationErrors, NamesAndMessagesCarryTheCode) {
    struct Case {
        HRESULT code;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {E_INVALIDARG, "com.ondrix.konfa.Error.E_INVALIDARG", "0x80070057: bad file"},
        {E_NOTIMPL, "com.ondrix.konfa.Error.E_NOTIMPL", "0x80004001: bad file"},
        {E_UNEXPECTED, "com.ondrix.konfa.Error.E_UNEXPECTED", "0x8000FFFF: bad file"},
        {E_ACCESSDENIED, "com.ondrix.konfa.Error.E_ACCESSDENIED", "0x80070005: bad file"},
        {MakeHResult(0x800704C7u), "com.ondrix.konfa.Error.Cancelled", "0x800704C7: bad file"},
        {MakeHResult(0x80123456u), "com.ondrix.konfa.Error.HRESULT_80123456", "0x80123456: bad file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorNameFor(c.code), c.name);
        EXPECT_EQ(ErrorMessageFor(c.code, "bad file"), c.message);
        // A client gets the code back from either part.
        EXPECT_EQ(HresultFromError(c.name, c.message), c.code);
        EXPECT_EQ(HresultFromError("org.example.Other", c.message), c.code);
    }
    EXPECT_EQ(ErrorMessageFor(E_FAIL, ""), "0x80004005");
    // A location in the text keeps its user, never its password.
    EXPECT_EQ(ErrorMessageFor(E_FAIL, "ftp://alice:secret@127.0.0.1:2121/missing.txt: Failed to open"),
              "0x80004005: ftp://alice@127.0.0.1:2121/missing.txt: Failed to open");
    EXPECT_EQ(HresultFromError("com.ondrix.konfa.Error.E_POINTER", "no code here"), E_POINTER);
    EXPECT_EQ(HresultFromError("org.example.Other", "no code here"), E_FAIL);
}
