// Owns one dlopen handle of a shared library.
#include "platform/com/ModuleHandle.h"

#include <dlfcn.h>

namespace ondrix::platform {

ModuleHandle& ModuleHandle::operator=(ModuleHandle&& other) noexcept {
    // Without this test, a self-move would close the library and lose its handle.
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

ModuleHandle ModuleHandle::Load(const std::string& path, std::string* error) {
    ModuleHandle module;
    if (path.empty() || path[0] != '/') {
        // dlopen would search LD_LIBRARY_PATH and the system folders for a bare name.
        if (error) {
            *error = "the module path is not absolute";
        }
        return module;
    }
    ::dlerror();
    module.m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module.m_handle) {
        if (error) {
            // dlerror clears its message once read, so the pointer is kept for both the null test
            // and the copy.
            const char* text = ::dlerror();
            *error = text ? text : "the module cannot be loaded";
        }
        return module;
    }
    module.m_path = path;
    return module;
}

void* ModuleHandle::Symbol(const char* name) const noexcept {
    // On glibc a null handle means RTLD_DEFAULT, so dlsym would search the whole process instead
    // of failing.
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

void ModuleHandle::Close() noexcept {
    // Clearing the handle makes a second Close, such as the destructor's, do nothing. Addresses
    // obtained through Symbol must not be used after the library is unloaded.
    if (m_handle) {
        ::dlclose(m_handle);
        m_handle = nullptr;
    }
}

} // namespace ondrix::platform
