// Keeps the window toolkit from loading a GL driver the program never draws with.
#include "platform/ToolkitDrawing.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace ondrix::platform {

namespace {

// Whether KeepToolkitOffGl set the entries; they are left out of a child's environment only as it set them.
std::atomic<bool> g_setGl{false};
std::atomic<bool> g_setCompositing{false};
constexpr char kGlEntry[] = "GDK_GL=disable";
constexpr char kCompositingEntry[] = "WEBKIT_DISABLE_COMPOSITING_MODE=1";

} // namespace

bool KeepToolkitOffGl() {
    if (std::getenv("GDK_GL") != nullptr || ::setenv("GDK_GL", "disable", 0) != 0) {
        return false;
    }
    g_setGl = true;
    if (std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE") == nullptr &&
        ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0) == 0) {
        g_setCompositing = true;
    }
    return true;
}

std::vector<char*> ChildEnvironment() {
    std::vector<char*> entries;
    const bool gl = g_setGl, compositing = g_setCompositing;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if ((gl && std::strcmp(*entry, kGlEntry) == 0) ||
            (compositing && std::strcmp(*entry, kCompositingEntry) == 0)) {
            continue;
        }
        entries.push_back(*entry);
    }
    entries.push_back(nullptr);
    return entries;
}

std::vector<const char*> NamesLeftOutOfChildren() {
    std::vector<const char*> names;
    if (g_setGl) {
        names.push_back("GDK_GL");
    }
    if (g_setCompositing) {
        names.push_back("WEBKIT_DISABLE_COMPOSITING_MODE");
    }
    return names;
}

} // namespace ondrix::platform
