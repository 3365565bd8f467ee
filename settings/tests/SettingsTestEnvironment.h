// Sets an environment variable for the life of the object and puts the old value back afterwards.
#pragma once

#include "foundation/StringTable.h"
#include "settings/SettingDefaults.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace konfa::testing {

// Sets an environment variable for the life of the object and puts the old value back afterwards.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironmentVariable() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Writes a shell script that only its owner may run, inside the folder, and returns its path.
inline std::filesystem::path MakeProgram(const TempDir& folder, const std::string& name) {
    auto path = folder.Write(name, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0700);
    return path;
}

// Known surroundings for building settings tables: resource texts "resource <id>", two installed
// languages (2057, 2055) with a German (Germany) user, a PATH holding one text editor and one image
// editor, fixed default texts from the subsystems above, and a 24-bit display.
class SettingsTestEnvironment {
public:
    static constexpr int32_t kExpectedUiLanguage = 2055;
    static constexpr const char16_t* kFilterSchemes = u"filter schemes of the folder scan";
    static constexpr const char16_t* kGenericLanguages = u"generic languages of the text view";

    SettingsTestEnvironment()
        : m_resources("KONFA_RESOURCE_DIR", (m_folder / "resources").string()),
          m_language("LANG", "de_DE.UTF-8"), m_lcAll("LC_ALL", ""), m_lcMessages("LC_MESSAGES", ""),
          m_path("PATH", (m_folder / "bin").string() + ":" + (m_folder / "bin2").string()) {
        for (const char* id : {"2057", "2055"}) {
            m_folder.Write(std::string("resources/lang/") + id + "/strings.txt", "1\tone\n");
        }
        // The preferred editor is not executable; the next candidate wins over a later one that comes
        // earlier on PATH.
        m_folder.Write("bin/gnome-text-editor", "not executable");
        MakeProgram(m_folder, "bin2/gedit");
        MakeProgram(m_folder, "bin/kate");
        MakeProgram(m_folder, "bin2/gimp");

        auto table = std::make_shared<ondrix::base::StringTable>();
        for (uint32_t id = 1; id < 1000; ++id) {
            table->Set(id, ResourceText(id));
        }
        ondrix::base::SetCurrentResourceModule(table);
        ondrix::konfa::SetDefaultFilterSchemesTextSource([] { return std::u16string(kFilterSchemes); });
        ondrix::konfa::SetBuiltInGenericLanguagesTextSource([] { return std::u16string(kGenericLanguages); });
        SetColourDepth(24);
    }

    ~SettingsTestEnvironment() {
        ondrix::base::SetCurrentResourceModule(nullptr);
        ondrix::konfa::SetDefaultFilterSchemesTextSource(nullptr);
        ondrix::konfa::SetBuiltInGenericLanguagesTextSource(nullptr);
        ondrix::konfa::SetDisplayColourDepthSource(nullptr);
    }

    void SetColourDepth(int bits) {
        ondrix::konfa::SetDisplayColourDepthSource([bits] { return bits; });
    }

    static std::u16string ResourceText(unsigned long id) {
        std::string text = "resource " + std::to_string(id);
        return std::u16string(text.begin(), text.end());
    }

    std::string TextEditorPath() const { return (m_folder / "bin2/gedit").string(); }
    std::string ImageEditorPath() const { return (m_folder / "bin2/gimp").string(); }
    const TempDir& Folder() const { return m_folder; }

private:
    TempDir m_folder;
    ScopedEnvironmentVariable m_resources;
    ScopedEnvironmentVariable m_language;
    ScopedEnvironmentVariable m_lcAll;
    ScopedEnvironmentVariable m_lcMessages;
    ScopedEnvironmentVariable m_path;
};

} // namespace konfa::testing
