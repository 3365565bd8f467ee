// The archive readers' view of 7-Zip's stream and callback interfaces (declared once, in interfaces/).
#pragma once

// The archive readers' view of 7-Zip's stream and callback interfaces (declared once, in interfaces/).

#include "interfaces/Lib7zInterfaces.h"
