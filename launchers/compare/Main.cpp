// compare: opens two or three files or folders in konfa and reports in dialogs.
#include "launchers/compare/CompareLauncher.h"

int main(int argc, char** argv) {
    return compareutil::RunCompareLauncher(argc, argv, false);
}
