// ccompare: compare for the console; it waits for the comparison window and reports on standard error.
#include "launchers/compare/CompareLauncher.h"

int main(int argc, char** argv) {
    return compareutil::RunCompareLauncher(argc, argv, true);
}
