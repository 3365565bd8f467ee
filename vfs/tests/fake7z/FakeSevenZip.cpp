// A stand-in for 7-Zip's library that reports a layout the reader does not speak (objects with virtual
// destructors). The reader must refuse it without calling CreateObject.

#include <cstdint>

namespace {

struct PropertyValue {
    uint16_t vt;
    uint16_t reserved[3];
    uint64_t value;
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t GetModuleProp(uint32_t id, PropertyValue* value) {
    value->vt = 19;
    value->value = id == 0 ? 1 : (26u << 16);
    return 0;
}

__attribute__((visibility("default"))) int32_t CreateObject(const void*, const void*, void** object) {
    // Never reached: a refused library is not called.
    __builtin_trap();
    *object = nullptr;
    return 0;
}

__attribute__((visibility("default"))) int32_t VariantClear(PropertyValue*) {
    return 0;
}
}
