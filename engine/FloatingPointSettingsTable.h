// The floating-point settings table, one row per named slot in index order: DOUBLE_SETTING(index, Name,
// default, change flags). The including file defines DOUBLE_SETTING to make ids or definitions from the rows.

// clang-format off
DOUBLE_SETTING(0, FolderLeftMargin, 0.5, 0)
DOUBLE_SETTING(1, FolderRightMargin, 0.5, 0)
DOUBLE_SETTING(2, FolderTopMargin, 0.75, 0)
DOUBLE_SETTING(3, FolderBottomMargin, 0.75, 0)
DOUBLE_SETTING(4, FileLeftMargin, 0.5, 0)
DOUBLE_SETTING(5, FileRightMargin, 0.5, 0)
DOUBLE_SETTING(6, FileTopMargin, 0.75, 0)
DOUBLE_SETTING(7, FileBottomMargin, 0.75, 0)
DOUBLE_SETTING(8, TwoWayFolderWidth0, 0.5, 0x0010)
DOUBLE_SETTING(9, TwoWayFolderWidth1, 0.5, 0x0010)
// the decimal constant, not one third: the three widths add up to 0.999999
DOUBLE_SETTING(10, ThreeWayFolderWidth0, 0.333333, 0x0010)
DOUBLE_SETTING(11, ThreeWayFolderWidth1, 0.333333, 0x0010)
DOUBLE_SETTING(12, ThreeWayFolderWidth2, 0.333333, 0x0010)
DOUBLE_SETTING(13, NumericTolerance, 0.002, 0x0803)
// clang-format on
