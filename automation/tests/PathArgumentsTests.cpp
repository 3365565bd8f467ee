// Paths a caller sends are held to the system's limits, at each limit and one byte past it.
#include "automation/AutomationErrors.h"
#include "automation/InterfaceDescriptions.h"
#include "automation/PathArguments.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <climits>
#include <string>
#include <vector>

using namespace ondrix::konfa::automation;

namespace {

// A path of `bytes` bytes made of names of at most `longestName` bytes.
std::string PathOf(size_t bytes, size_t longestName) {
    std::string path;
    while (path.size() < bytes) {
        path += '/';
        path += std::string(std::min(longestName, bytes - path.size()), 'n');
    }
    return path;
}

TEST(PathArguments, PathsAndNamesUpToTheSystemsLimitsAreTakenAndLongerOnesAreNot) {
    struct Case {
        std::string path;
        bool taken;
    };
    const std::string umlaut = "\xC3\xBC"; // two bytes of UTF-8
    std::string longestUtf8Name;
    while (longestUtf8Name.size() + umlaut.size() <= NAME_MAX)
        longestUtf8Name += umlaut;
    const Case cases[] = {
        {"", true},
        {"relative/name.txt", true},
        {PathOf(PATH_MAX - 1, NAME_MAX), true},
        {PathOf(PATH_MAX, NAME_MAX), false},
        {PathOf(1 << 20, NAME_MAX), false},
        {"/tmp/" + std::string(NAME_MAX, 'x'), true},
        {"/tmp/" + std::string(NAME_MAX + 1, 'x'), false},
        {std::string(NAME_MAX + 1, 'x'), false},
        {"/tmp/" + std::string(NAME_MAX + 1, 'x') + "/y", false},
        {"/tmp/" + longestUtf8Name, true},
        {"/tmp/" + longestUtf8Name + umlaut, false},
        {"archive:(/tmp/a.zip)/" + std::string(NAME_MAX, 'x'), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathBeyondLimits(c.path).empty(), c.taken) << c.path.size() << " bytes";
    }
    EXPECT_NE(PathBeyondLimits(PathOf(PATH_MAX, NAME_MAX)).find("4096 bytes"), std::string::npos);
    EXPECT_NE(PathBeyondLimits(std::string(NAME_MAX + 1, 'x')).find("256 bytes"), std::string::npos);
}

// The interface descriptions clients read, as the server registers them.
struct Interfaces {
    Interfaces() {
        for (const char* xml : InterfaceDescriptions())
            nodes.push_back(g_dbus_node_info_new_for_xml(xml, nullptr));
    }
    ~Interfaces() {
        for (GDBusNodeInfo* node : nodes)
            if (node != nullptr)
                g_dbus_node_info_unref(node);
    }
    std::vector<GDBusNodeInfo*> nodes;
};

const GDBusMethodInfo* FindMethod(const char* interfaceName, const char* method) {
    static const Interfaces interfaces;
    for (GDBusNodeInfo* node : interfaces.nodes)
        if (node != nullptr)
            if (GDBusInterfaceInfo* found = g_dbus_node_info_lookup_interface(node, interfaceName))
                if (GDBusMethodInfo* info = g_dbus_interface_info_lookup_method(found, method))
                    return info;
    return nullptr;
}

// "taken", or the refusal's code and text.
std::string Outcome(const char* interfaceName, const char* method, GVariant* parameters) {
    const GDBusMethodInfo* info = FindMethod(interfaceName, method);
    if (info == nullptr)
        return "no such method";
    g_variant_ref_sink(parameters);
    std::string outcome = "taken";
    try {
        RequirePathArgumentsWithinLimits(info, parameters);
    } catch (const AutomationError& error) {
        outcome = ErrorMessageFor(error.code(), error.what());
    }
    g_variant_unref(parameters);
    return outcome;
}

GVariant* Options(const char* name, const std::string& value) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", name, g_variant_new_string(value.c_str()));
    return g_variant_builder_end(&builder);
}

TEST(PathArguments, EveryPathArgumentOfACallIsCheckedByItsName) {
    const std::string fits = PathOf(PATH_MAX - 1, NAME_MAX), beyond = PathOf(PATH_MAX, NAME_MAX);
    const std::string longName = "/tmp/" + std::string(NAME_MAX + 1, 'x');
    const char* application = "com.ondrix.Konfa70.IApplication5";
    auto compare = [&](const std::string& first, const std::string& second, GVariant* options) {
        return Outcome(application, "CompareItems",
                       g_variant_new("(vv@a{sv})", g_variant_new_string(first.c_str()),
                                     g_variant_new_string(second.c_str()), options));
    };
    EXPECT_EQ(compare(fits, fits, Options("thirdItem", fits)), "taken");
    EXPECT_EQ(compare(beyond, "/b", Options("thirdItem", "/c")),
              "0x800700CE: firstItem: a path of 4096 bytes is longer than the system takes (4095)");
    EXPECT_EQ(compare("/a", longName, Options("thirdItem", "/c")),
              "0x800700CE: secondItem: a name of 256 bytes is longer than the system takes (255)");
    EXPECT_EQ(compare("/a", "/b", Options("thirdItem", beyond)).substr(0, 22), "0x800700CE: thirdItem:");
    // A number where an item may be anything is left to the member.
    EXPECT_EQ(Outcome(application, "CompareItems",
                      g_variant_new("(vv@a{sv})", g_variant_new_int32(7), g_variant_new_string("/b"),
                                    Options("other", beyond))),
              "taken");
    EXPECT_EQ(Outcome(application, "OpenComparison", g_variant_new("(s)", beyond.c_str())).substr(0, 21),
              "0x800700CE: filename:");
    EXPECT_EQ(Outcome("com.ondrix.Konfa70.IFolderComparison", "SetFolder",
                      g_variant_new("(ns)", 1, longName.c_str()))
                  .substr(0, 18),
              "0x800700CE: value:");
    EXPECT_EQ(
        Outcome("com.ondrix.Konfa70.IFileComparison", "SetSaveFileName", g_variant_new("(s)", fits.c_str())),
        "taken");
    EXPECT_EQ(Outcome("com.ondrix.Konfa70.IFileComparison", "SaveFile",
                      g_variant_new("(n@a{sv})", 0, Options("strSaveTo", longName)))
                  .substr(0, 22),
              "0x800700CE: strSaveTo:");
    // A text that is no path may be as long as it likes.
    EXPECT_EQ(
        Outcome("com.ondrix.Konfa70.IRegularExpression", "SetSample", g_variant_new("(s)", beyond.c_str())),
        "taken");
}

} // namespace
