// Owns one dlopen handle of a shared library.
#pragma once

#include <string>
#include <utility>

namespace ondrix::platform {

// Owns one dlopen handle of a shared library; the library is closed when the owner goes, unless
// KeepLoaded() was called. Move-only.
class ModuleHandle {
public:
    ModuleHandle() noexcept = default;
    ModuleHandle(ModuleHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr)), m_path(std::move(other.m_path)) {}
    ModuleHandle& operator=(ModuleHandle&& other) noexcept;
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;
    ~ModuleHandle() { Close(); }

    // Loads the library at the absolute path with every symbol resolved now and kept private to it.
    // On failure the handle stays empty and `error` (when given) receives the loader's text.
    static ModuleHandle Load(const std::string& path, std::string* error = nullptr);

    explicit operator bool() const noexcept { return m_handle != nullptr; }
    const std::string& Path() const noexcept { return m_path; }

    // The address of an exported symbol; null when the module has none.
    void* Symbol(const char* name) const noexcept;
    template <class Function> Function Find(const char* name) const noexcept {
        return reinterpret_cast<Function>(Symbol(name));
    }

    void Close() noexcept;
    // Gives up the handle without closing: the library stays loaded until the process ends.
    void KeepLoaded() noexcept { m_handle = nullptr; }

private:
    void* m_handle = nullptr;
    std::string m_path;
};

} // namespace ondrix::platform
