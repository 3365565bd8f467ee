// The floating-point settings of the settings table: names, index names and defaults.
#include "settings/SettingsCatalogue.h"

namespace ondrix::konfa {

namespace {

// Every floating-point index has a name.
// clang-format off
constexpr DoubleSettingDefinition kDoubleSettings[] = {
    {0, "FolderLeftMargin", 0.5, 0},
    {1, "FolderRightMargin", 0.5, 0},
    {2, "FolderTopMargin", 0.75, 0},
    {3, "FolderBottomMargin", 0.75, 0},
    {4, "FileLeftMargin", 0.5, 0},
    {5, "FileRightMargin", 0.5, 0},
    {6, "FileTopMargin", 0.75, 0},
    {7, "FileBottomMargin", 0.75, 0},
    {8, "TwoWayFolderWidth0", 0.5, 0x0010},
    {9, "TwoWayFolderWidth1", 0.5, 0x0010},
    // the decimal constant, not one third: the three widths add up to 0.999999
    {10, "ThreeWayFolderWidth0", 0.333333, 0x0010},
    {11, "ThreeWayFolderWidth1", 0.333333, 0x0010},
    {12, "ThreeWayFolderWidth2", 0.333333, 0x0010},
    {13, "NumericTolerance", 0.002, 0x0803},
};
// clang-format on

} // namespace

std::span<const DoubleSettingDefinition> DoubleSettingDefinitions() {
    return kDoubleSettings;
}

} // namespace ondrix::konfa
