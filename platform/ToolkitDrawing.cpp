// Keeps the window toolkit from loading a GL driver the program never draws with.
#include "platform/ToolkitDrawing.h"

#include <cstdlib>

namespace ondrix::platform {

bool KeepToolkitOffGl() {
    if (std::getenv("GDK_GL") != nullptr || ::setenv("GDK_GL", "disable", 0) != 0) {
        return false;
    }
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    return true;
}

} // namespace ondrix::platform
