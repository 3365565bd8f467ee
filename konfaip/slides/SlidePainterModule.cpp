// The in-process library's slide painter, in a module the library loads the first time a slide show is drawn.
#include "reports/SlideShowReport.h"
#include "ui/reports/SlidePainter.h"

// The painter draws with the window toolkit's drawing libraries, whose loading costs more than the rest of
// the library's start-up: a client that never writes a slide show never loads them.

extern "C" __attribute__((visibility("default"))) ondrix::konfa::ISlidePainter*
KonfaMakeSlidePainter(const ondrix::konfa::IReportSource* source,
                      const ondrix::konfa::CKonfaConfig* settings) {
    static const ondrix::konfa::SlidePainterFactory factory = ondrix::konfa::MakeSlidePainterFactory();
    return source != nullptr && settings != nullptr ? factory(*source, *settings).release() : nullptr;
}
