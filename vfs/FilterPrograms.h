// External filter programs.
#pragma once

// External filter programs: a file type may name a program that turns a file into a form the comparison
// can use (forwards, when the file is opened for reading) and turns an edited result back (backwards,
// when a stream opened for writing is closed). The program gets an argument vector ("-f" or "-r", input,
// output, parameter file), never a shell, and a limited time.

#include "interfaces/Konfa70VFS.h"
#include "platform/com/Stream.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondrix::konfa {

class VirtualFileSystemRegistry;

// Set on the thread that compares a pair of files in a folder comparison when filter programs are not
// to be used there.
void SetFilterProgramsSuppressed(bool suppressed);
bool AreFilterProgramsSuppressed();

// The filter program of the URL's file type; empty for none (also on any failure on the way).
std::u16string FindFilterProgram(VirtualFileSystemRegistry& registry, const std::u16string& url);
// A name without '/' runs from the folder "Filters" beside the program; a path is used as it is.
std::string ResolveFilterProgramPath(const std::u16string& program);

// The stream over the program's forwards output. Failures throw FileException with the program's text.
platform::ComPtr<ISequentialStream> OpenFilteredReadStream(VirtualFileSystemRegistry& registry,
                                                           const std::u16string& url, uint32_t access,
                                                           uint32_t disposition,
                                                           const std::u16string& program);
// A stream into a temporary file that the program turns backwards into the URL's file on Close.
platform::ComPtr<ISequentialStream> OpenFilteredWriteStream(VirtualFileSystemRegistry& registry,
                                                            const std::u16string& url, uint32_t access,
                                                            uint32_t disposition,
                                                            const std::u16string& program);

// The parameter file's text: UTF-8 lines ending in CR LF. False (nothing written) when a value holds a
// line break, which would add a line of its own.
bool WriteFilterParameterFile(const std::string& path, const std::u16string& url,
                              const std::u16string& location, const std::u16string& name,
                              const std::string& input, const std::string& output, bool forwards);

// An in-process filter: a runner the in-process library installs for the fields it serves itself (a
// class id in braces, a library ending in ".so"). It turns the input file into the output file and
// answers the HRESULT, or answers nothing for a field that is a program, which then runs as konfa runs
// it. konfa installs none: every field of its file types is a program.
using InProcessFilterRunner = std::function<std::optional<HRESULT>(
    const std::u16string& field, const std::string& input, const std::string& output)>;
void SetInProcessFilterRunner(InProcessFilterRunner runner);

// How long a filter program may run before it is stopped; a setting-free default of five minutes.
void SetFilterProgramTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds GetFilterProgramTimeLimit();

} // namespace ondrix::konfa
