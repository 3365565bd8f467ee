// IFileStream, the stream of an open file that the file-system plug-ins hand out.
#pragma once

// IFileStream is one of the file-system plug-in interfaces; they are declared together.
#include "interfaces/Konfa70VFS.h"
