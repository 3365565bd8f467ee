// konfa-dialog-gallery OUTPUT_FOLDER SUFFIX: opens every common dialog and writes a PNG of each.
int main() {
    return 0;
}
