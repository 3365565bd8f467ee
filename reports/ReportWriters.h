// The writers of a report's output: plain files and single-file web archives (MHT).
#pragma once

#include "foundation/ReportFileWriter.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ondrix::konfa {

class CharacterEncoding;

// A report's output: the main document and, for reports that need them, additional files. The same
// generator code writes plain files or one single-file web archive, depending on the writer it is given.
//
// Nothing appears at the output path until Close: a report that fails or is cancelled calls Discard and
// leaves neither a truncated file nor an old one half overwritten.
class ReportOutputWriter : public ReportFileWriter {
public:
    // The bytes the encodings hand over.
    void WriteBytes(const void* bytes, size_t count) override { Write(bytes, count); }

    virtual void Write(const void* bytes, size_t count) = 0;
    // Finishes the output: the file takes its place at the path.
    virtual void Close() = 0;
    // Drops everything written so far; the path is left as it was.
    virtual void Discard() = 0;
    // The encoding's byte-order mark, when it has one and its flag is on.
    virtual void WriteByteOrderMark(const CharacterEncoding& encoding) = 0;
    virtual std::u16string GetPath() const = 0;
    virtual void SetPath(const std::u16string& path) = 0;
    virtual std::u16string GetContentType() const = 0;
    virtual std::u16string GetCharset() const = 0;
    virtual void SetContentType(const std::u16string& type) = 0;
    virtual void SetCharset(const std::u16string& charset) = 0;
    // The text by which another output refers to the file at fullPath.
    virtual std::u16string GetPartUrl(const std::u16string& relativePath, const std::u16string& fullPath) {
        (void)fullPath;
        return relativePath;
    }
    virtual std::shared_ptr<ReportOutputWriter> CreatePartWriter(const std::u16string& path,
                                                                 const std::u16string& contentType,
                                                                 const std::u16string& charset) = 0;
};

// Each output into a file of its own. The bytes go to a hidden file beside the target, which Close
// renames over it; missing parent folders are created. A target that is a device or a pipe is written
// into as it is.
class ReportFileWriter_RAW : public ReportOutputWriter {
public:
    ReportFileWriter_RAW(std::u16string path, std::u16string contentType, std::u16string charset);
    ~ReportFileWriter_RAW() override;

    void Write(const void* bytes, size_t count) override;
    void Close() override;
    void Discard() override;
    void WriteByteOrderMark(const CharacterEncoding& encoding) override;
    std::u16string GetPath() const override { return m_path; }
    void SetPath(const std::u16string& path) override { m_path = path; }
    std::u16string GetContentType() const override { return m_contentType; }
    std::u16string GetCharset() const override { return m_charset; }
    void SetContentType(const std::u16string& type) override { m_contentType = type; }
    void SetCharset(const std::u16string& charset) override { m_charset = charset; }
    std::shared_ptr<ReportOutputWriter> CreatePartWriter(const std::u16string& path,
                                                         const std::u16string& contentType,
                                                         const std::u16string& charset) override;

private:
    void Open();
    void Flush();

    std::u16string m_path;
    std::u16string m_contentType;
    std::u16string m_charset;
    int m_fd = -1;
    std::string m_temporaryPath;
    // The file written: the path, its symbolic links followed.
    std::string m_writtenPath;
    std::string m_buffer;
};

// Everything in memory until the archive writer is closed, then one MIME multipart/related web archive
// (".mht") in which every file is a Base64 part with its own Content-Location.
class ReportFileWriter_MHT : public ReportOutputWriter {
public:
    ReportFileWriter_MHT(std::u16string path, std::u16string contentType, std::u16string charset);

    void Write(const void* bytes, size_t count) override;
    // A part writer hands its bytes to the archive; the archive writer writes the archive, once: a
    // second Close leaves the written archive alone.
    void Close() override;
    void Discard() override;
    void WriteByteOrderMark(const CharacterEncoding& encoding) override;
    std::u16string GetPath() const override { return m_path; }
    void SetPath(const std::u16string& path) override { m_path = path; }
    std::u16string GetContentType() const override { return m_contentType; }
    std::u16string GetCharset() const override { return m_charset; }
    void SetContentType(const std::u16string& type) override { m_contentType = type; }
    void SetCharset(const std::u16string& charset) override { m_charset = charset; }
    std::u16string GetPartUrl(const std::u16string& relativePath, const std::u16string& fullPath) override;
    std::shared_ptr<ReportOutputWriter> CreatePartWriter(const std::u16string& path,
                                                         const std::u16string& contentType,
                                                         const std::u16string& charset) override;

    // The boundary of the last archive written (empty before).
    const std::u16string& GetBoundary() const { return m_boundary; }

private:
    struct Part {
        std::u16string path;
        std::u16string contentType;
        std::u16string charset;
        std::string data;
    };

    void WriteArchive();

    std::u16string m_path;
    std::u16string m_contentType;
    std::u16string m_charset;
    ReportFileWriter_MHT* m_root = nullptr;
    std::string m_data;
    std::u16string m_boundary;
    std::deque<Part> m_parts;
    std::map<std::u16string, std::u16string> m_partUrls;
    bool m_written = false;
    bool m_discarded = false;
};

// A new GUID in its registry form without braces: 36 upper-case hexadecimal digits and hyphens.
std::u16string MakeGuidText();
// RFC 2045 Base64 in lines of 76 characters, each ended by CR LF.
std::string EncodeBase64Lines(const std::string& data);

} // namespace ondrix::konfa
