// Indices of the integer settings the virtual file systems read (the settings table's L-slots).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace ondrix::konfa {

// The integer settings the registry and its host read and write, by index. The registry reads the
// application's settings table (ApplicationIntegerSettings) unless it is given another source, as
// konfaip's own copy of the table or a test.
class IIntegerSettings {
public:
    virtual ~IIntegerSettings() = default;
    virtual int32_t GetLong(int index) const = 0;
    virtual void SetLong(int index, int32_t value) = 0;
};

// The catalogued defaults of the settings above (RetryFileIO 0, RetryFileIODelay 1000,
// ShowVersionsInPlugin 1, ODMDelay 0, IncludeOtherFilesystemVersions 0, the two credential notices 1,
// ArchiveComparisonLibrary 1),
// changeable like a table from any thread; every other index reads 0.
class DefaultIntegerSettings : public IIntegerSettings {
public:
    DefaultIntegerSettings();
    int32_t GetLong(int index) const override;
    void SetLong(int index, int32_t value) override;

private:
    static constexpr int kCount = 322;
    std::atomic<int32_t> m_values[kCount] = {};
};

// The application's settings table (GetApplicationSettings) when one is installed, else the catalogued
// defaults above. Reads take the value as they find it (the table has no lock; it is written on the UI
// thread only).
class ApplicationIntegerSettings : public IIntegerSettings {
public:
    int32_t GetLong(int index) const override;
    void SetLong(int index, int32_t value) override;

private:
    DefaultIntegerSettings m_defaults;
};

} // namespace ondrix::konfa
