// IFileStream is one of the file-system plug-in interfaces.
#pragma once

// IFileStream is one of the file-system plug-in interfaces; they are declared together.
#include "interfaces/Konfa70VFS.h"
