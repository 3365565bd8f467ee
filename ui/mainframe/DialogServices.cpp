#include "ui/mainframe/DialogServices.h"

namespace ondrix::konfa {

namespace {
std::shared_ptr<IDialogServices>& Installed() {
    static std::shared_ptr<IDialogServices> services = std::make_shared<CRecordingDialogServices>();
    return services;
}
} // namespace

IDialogServices& GetDialogServices() {
    return *Installed();
}

void SetDialogServices(std::shared_ptr<IDialogServices> services) {
    Installed() = services ? std::move(services) : std::make_shared<CRecordingDialogServices>();
}

} // namespace ondrix::konfa
