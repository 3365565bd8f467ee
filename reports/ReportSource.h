// What a file comparison report reads of the comparison it describes.
#pragma once

#include "engine/text/DiffTextLines.h"
#include "foundation/DateTime.h"

#include <memory>
#include <string>

namespace ondrix::konfa {

class CharacterEncoding;

// What a file comparison report reads of the comparison it describes. The text comparison view gives
// its document's result and its panels' titles; the report program compares files of its own.
class IReportSource {
public:
    virtual ~IReportSource() = default;

    // The result, alive and unchanged while the report is written.
    virtual const engine::DiffTextLines& GetResult() const = 0;
    virtual bool IsThreeWay() const = 0;
    // The panel title of a side (0 to 2).
    virtual std::u16string GetTitle(int side) const = 0;
    // The side's URL as the comparison knows it; reports show it without credentials.
    virtual std::u16string GetUrl(int side) const = 0;
    // The encoding the side was read with (null: the default).
    virtual std::shared_ptr<CharacterEncoding> GetSideEncoding(int side) const = 0;
    // Last modification in UTC; all zero for a side without a file.
    virtual SYSTEMTIME GetModificationTime(int side) const = 0;
};

// A comparison of two or three local files made on the spot with the text engine and the given
// settings (options and inline comparison as a user's defaults give them).
class LocalFileReportSource : public IReportSource {
public:
    // Throws base::Win32Exception when a file cannot be read.
    LocalFileReportSource(const std::u16string paths[3], bool threeWay, const class CKonfaConfig& settings);

    const engine::DiffTextLines& GetResult() const override { return *m_engine; }
    bool IsThreeWay() const override { return m_threeWay; }
    std::u16string GetTitle(int side) const override { return m_paths[side]; }
    std::u16string GetUrl(int side) const override { return m_paths[side]; }
    std::shared_ptr<CharacterEncoding> GetSideEncoding(int side) const override;
    SYSTEMTIME GetModificationTime(int side) const override { return m_times[side]; }

    // The engine, for callers that keep it beyond the source (a one-shot program leaves it to the system).
    std::shared_ptr<engine::DiffTextLines> GetEngine() const { return m_engine; }

private:
    std::shared_ptr<engine::DiffTextLines> m_engine;
    std::u16string m_paths[3];
    SYSTEMTIME m_times[3]{};
    bool m_threeWay = false;
};

} // namespace ondrix::konfa
