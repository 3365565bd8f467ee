// The toolkit is kept off GL only when the user has not chosen otherwise.
#include "platform/ToolkitDrawing.h"

#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using ondrix::platform::KeepToolkitOffGl;
using ondrix::platform::RunAndWait;

namespace {

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void SetVariable(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

struct Case {
    const char* what;
    std::optional<std::string> gl, compositing;           // as the user started the program
    bool set;                                             // what KeepToolkitOffGl returns
    std::optional<std::string> glAfter, compositingAfter; // what the toolkit then sees
};

TEST(ToolkitDrawingTest, DisablesGlUnlessTheUserChose) {
    const std::optional<std::string> savedGl = Variable("GDK_GL"),
                                     savedCompositing = Variable("WEBKIT_DISABLE_COMPOSITING_MODE");
    const Case cases[] = {
        {"nothing set", std::nullopt, std::nullopt, true, "disable", "1"},
        {"the user's empty GDK_GL", "", std::nullopt, false, "", std::nullopt},
        {"the user's GDK_GL", "always", "0", false, "always", "0"},
        {"the user's compositing choice", std::nullopt, "0", true, "disable", "0"},
    };
    for (const Case& c : cases) {
        SetVariable("GDK_GL", c.gl);
        SetVariable("WEBKIT_DISABLE_COMPOSITING_MODE", c.compositing);
        EXPECT_EQ(KeepToolkitOffGl(), c.set) << c.what;
        EXPECT_EQ(Variable("GDK_GL"), c.glAfter) << c.what;
        EXPECT_EQ(Variable("WEBKIT_DISABLE_COMPOSITING_MODE"), c.compositingAfter) << c.what;
        EXPECT_FALSE(KeepToolkitOffGl()) << c.what << ": once GDK_GL is set it is the user's";
    }
    SetVariable("GDK_GL", savedGl);
    SetVariable("WEBKIT_DISABLE_COMPOSITING_MODE", savedCompositing);
}

// A program started from here sees the user's environment: what was set for the toolkit is left out, what
// the user set is not.
TEST(ToolkitDrawingTest, ChildrenGetTheUsersEnvironment) {
    const std::optional<std::string> savedGl = Variable("GDK_GL"),
                                     savedCompositing = Variable("WEBKIT_DISABLE_COMPOSITING_MODE");
    auto childSees = [](const char* script) { return RunAndWait({"/bin/sh", "-c", script}).status == 0; };
    ::unsetenv("GDK_GL");
    ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    ASSERT_TRUE(KeepToolkitOffGl());
    EXPECT_TRUE(childSees("[ -z \"${GDK_GL+set}\" ] && [ -z \"${WEBKIT_DISABLE_COMPOSITING_MODE+set}\" ]"));
    EXPECT_TRUE(childSees("[ -n \"$PATH\" ]")) << "the rest of the environment reaches the child";
    // Set by the user to other values later in the same process: theirs, and passed on.
    ::setenv("GDK_GL", "always", 1);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "0", 1);
    EXPECT_TRUE(childSees("[ \"$GDK_GL\" = always ] && [ \"$WEBKIT_DISABLE_COMPOSITING_MODE\" = 0 ]"));
    SetVariable("GDK_GL", savedGl);
    SetVariable("WEBKIT_DISABLE_COMPOSITING_MODE", savedCompositing);
}

} // namespace
