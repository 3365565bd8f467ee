// The registry script engine: XML scripts of RegistryKey and RegistryValue elements written to the store.
#pragma once

#include "platform/Errors.h"

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace ondrix::setup {

// The registry script engine. A script's root element is `Include`; the element children of every
// `Include` and of every `RegistryKey` are processed in document order (other elements are skipped with
// their content). Roots: "HKCR" is Software\Classes and "HKMU" the root of the machine hive for all
// users, of the user hive for the current user. Values get "[TARGETDIR]", "[APPLICATIONFOLDER]",
// "&quot;", "[\[]" and "[\]]" replaced in one scan, so text a token brings in (a folder whose name holds
// a token) is never replaced again.
//
// Every failed element writes "error: 0x%08x message" to the error stream and the run goes on with the
// next element; the run's result is the code of the first failure (a script that cannot be parsed ends
// the run), and "Success!" is written only when nothing failed.

// What every failure is thrown as inside the engine.
struct ComException {
    HRESULT code;
    std::u16string message;
};

// Script that cannot be found (the resource is missing).
constexpr HRESULT kScriptMissing = MakeHResult(0x800710DCu);

struct RegistryScriptRun {
    bool perUser = false;
    // The folder that "[TARGETDIR]" names, with its trailing '/'.
    std::u16string targetFolder;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    // Whether the run ends with "Success!" when nothing failed (a caller with more to do says it itself).
    bool reportSuccess = true;
};

class RegistryScriptEngine {
public:
    explicit RegistryScriptEngine(RegistryScriptRun run);

    // Runs the scripts in order and returns the run's result (S_OK when nothing failed).
    HRESULT ProcessRegistryScript(const std::vector<std::span<const uint8_t>>& scripts);

    // "[TARGETDIR]" and the other tokens replaced in one left-to-right scan.
    static std::u16string SubstituteTokens(const std::u16string& text, const std::u16string& targetFolder);
    // The text with '\' appended unless it is empty or already ends with one.
    static std::u16string EnsureTrailingBackslash(std::u16string text);

    // Writes one item (a key path, '\' and a value name; a path ending in '\' names the default value).
    // Throws ComException.
    void WriteRegistryItem(const std::u16string& root, std::u16string itemPath, const std::u16string& value,
                           const std::u16string& type);

private:
    struct Node;
    void ProcessScript(std::span<const uint8_t> bytes);
    void ProcessChildren(const void* parent, const std::u16string& root, const std::u16string& keyPath);
    void ProcessRegistryKey(const void* element, const std::u16string& root, const std::u16string& keyPath);
    void ProcessRegistryValue(const void* element, const std::u16string& root, const std::u16string& keyPath);
    void Report(const ComException& error);

    RegistryScriptRun m_run;
    HRESULT m_result = S_OK;
    bool m_failed = false;
};

// The registration scripts compiled into setup, in the order they run.
std::vector<std::span<const uint8_t>> BuiltInRegistryScripts();

} // namespace ondrix::setup
