// Temporary files live in one private folder per process (mode 0700, inside $TMPDIR or /tmp).
#pragma once

#include "foundation/BufferedFileReader.h"
#include "foundation/BufferedFileWriter.h"

#include <memory>
#include <string>

namespace ondrix::konfa {

// Temporary files live in one private folder per process (mode 0700, inside $TMPDIR or /tmp): nobody
// else can create, replace or read names in it, so the readable names below are safe. The folder is
// made at first use and removed with its content when the process ends; making it also removes the
// folders that ended processes left behind.

// The private folder as a UTF-8 path ending in '/'. Throws FileException when it cannot be made.
std::string GetTemporaryFolder();

// A new path in the private folder, unique within the process: "konfa.<pid>.<n>" or, with an extension,
// "konfa.<pid>.<n>.<extension>". Nothing is created. A '/' or NUL in the extension becomes '_', so the
// name stays inside the folder.
std::u16string GetTemporaryFileName(const std::u16string& extension);

struct TemporaryFileStreams {
    std::shared_ptr<CBufferedFileReader> reader;
    std::shared_ptr<CBufferedFileWriter> writer;
};

// A reader and a writer over one new temporary file, both named with its path; the file is deleted when
// both are gone, whichever goes last.
TemporaryFileStreams CreateTemporaryFileStreams();

// Removes the private folders under `parentFolder` whose processes have ended (their lock is free). Run
// by the first use of the folder; callable on its own.
void SweepStaleTemporaryFolders(const std::string& parentFolder);

} // namespace ondrix::konfa
