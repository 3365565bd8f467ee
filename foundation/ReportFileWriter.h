// Where report text goes once an encoding has turned it into bytes.
#pragma once

#include <cstddef>

namespace ondrix::konfa {

// Where report text goes once an encoding has turned it into bytes. The report writers derive from
// it; the encodings only append bytes.
class ReportFileWriter {
public:
    virtual ~ReportFileWriter() = default;

    // Appends raw bytes to the report output.
    virtual void WriteBytes(const void* bytes, size_t count) = 0;
};

} // namespace ondrix::konfa
