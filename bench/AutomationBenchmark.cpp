// konfa-bench-automation: round trips of konfa's automation from a C client, and synchronous comparisons.
//
// konfa-bench-automation roundtrip NAME PATH INTERFACE N: N calls of the argument-less method GetVersion
// at PATH on NAME (an echo service), one at a time; prints the median and the 90th percentile in
// microseconds.
// konfa-bench-automation konfa FILE1 FILE2 N R: through a new application object of konfa, N GetVersion
// round trips as above, then R synchronous CompareItems of the two files (each comparison released
// before the next; the median in ms).
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

GVariant* CallOrDie(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        std::fprintf(stderr, "konfa-bench-automation: %s failed: %s\n", method, error->message);
        std::exit(1);
    }
    return reply;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Percentile90(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() * 9 / 10];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: konfa-bench-automation roundtrip NAME PATH INTERFACE N | konfa F1 F2 N R\n");
        return 2;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "konfa-bench-automation: no session bus: %s\n", error->message);
        return 1;
    }
    std::string mode = argv[1];
    auto roundTrips = [&](const char* name, const char* path, const char* interface, int count) {
        std::vector<double> times;
        for (int i = 0; i < count + 10; ++i) {
            auto start = Clock::now();
            g_variant_unref(CallOrDie(bus, name, path, interface, "GetVersion", nullptr));
            double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            if (i >= 10) // the first calls warm the connection and the caches
                times.push_back(micros);
        }
        std::printf("GetVersion median_us=%.1f p90_us=%.1f calls=%d\n", Median(times), Percentile90(times),
                    count);
    };
    if (mode == "roundtrip" && argc == 6) {
        roundTrips(argv[2], argv[3], argv[4], std::max(1, std::atoi(argv[5])));
        return 0;
    }
    if (mode == "konfa" && argc == 6) {
        GVariant* created = CallOrDie(bus, "com.ondrix.konfa", "/com/ondrix/konfa/Konfa70",
                                      "com.ondrix.Konfa70.ClassObjects", "CreateApplication", nullptr);
        const char* application = nullptr;
        g_variant_get(created, "(&o)", &application);
        roundTrips("com.ondrix.konfa", application, "com.ondrix.Konfa70.IApplication5",
                   std::max(1, std::atoi(argv[4])));
        int count = std::max(1, std::atoi(argv[5]));
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            auto start = Clock::now();
            GVariant* reply = CallOrDie(bus, "com.ondrix.konfa", application,
                                        "com.ondrix.Konfa70.IApplication5", "CompareItems",
                                        g_variant_new("(vva{sv})", g_variant_new_string(argv[2]),
                                                      g_variant_new_string(argv[3]), &options));
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            const char* comparison = nullptr;
            g_variant_get(reply, "(&o)", &comparison);
            g_variant_unref(CallOrDie(bus, "com.ondrix.konfa", comparison, "com.ondrix.Konfa70.Object",
                                      "Release", nullptr));
            g_variant_unref(reply);
        }
        std::printf("CompareItems median_ms=%.1f runs=%d\n", Median(times), count);
        g_variant_unref(
            CallOrDie(bus, "com.ondrix.konfa", application, "com.ondrix.Konfa70.Object", "Release", nullptr));
        g_variant_unref(created);
        return 0;
    }
    std::fprintf(stderr, "konfa-bench-automation: bad arguments\n");
    return 2;
}
