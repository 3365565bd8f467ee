// Every format decoded from files that real tools wrote at test time.
#include "platform/imaging/Image.h"
#include "platform/imaging/tests/MetafileFixtures.h"
#include "platform/imaging/tests/ToolRunner.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Every format decoded from files that real tools wrote at test time (ImageMagick, netpbm, Pillow), the
// pixels checked against the picture the tool was given, or against ImageMagick's own reading of the
// file where the format cannot hold that picture exactly.

namespace imaging = ondrix::platform::imaging;
using imaging::DecodeStatus;
using imaging::ImageFormat;
using konfa::testing::RunTool;
using konfa::testing::TempDir;

namespace {

// Channels follow the order of a PAM RGB_ALPHA tuple and of ImageMagick's "rgba:" output. A
// decoded Picture row starts with blue instead, so Mismatches pairs red with byte 2 and blue with
// byte 0.
struct Rgba {
    uint8_t red, green, blue, alpha;
};

// A picture as the test means it: rows from the top.
struct Pixels {
    // Pattern keeps values.size() equal to width × height. ReadWithImageMagick takes the size and
    // the values from two separate tool runs, so Mismatches checks that they agree before it calls
    // At.
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgba> values;
    // There is no bounds check: x must be below width and y below height. Widening y first keeps
    // the product from wrapping at 32 bits. With width 13, At(3, 2) reads index 29.
    const Rgba& At(uint32_t x, uint32_t y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// 13 × 7 (odd, so rows need padding in most formats) with fewer than 256 colours, so palette formats
// hold it exactly. The second picture differs from the first everywhere.
Pixels Pattern(bool withAlpha, int variant = 0) {
    Pixels p;
    p.width = 13;
    p.height = 7;
    // Opaque, transparent and half-transparent pixels all occur: row 0 starts 255, 0, 128, 255,
    // and row 1 is shifted by two to 128, 255, 255, 0.
    static const uint8_t kAlphas[4] = {255, 0, 128, 255};
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            // Pixel (3, 2) is 57, 72, 80 in the first picture and 158, 125, 87 in the second.
            // Variant 1 shifts every channel of every pixel, so a decoder that returned the first
            // frame twice would be noticed.
            const uint8_t red = static_cast<uint8_t>((x * 19 + variant * 101) % 256);
            const uint8_t green = static_cast<uint8_t>((y * 36 + variant * 53) % 256);
            // No modulo is needed for the two variants in use: the largest blue is 3 * 80 + 7 =
            // 247.
            const uint8_t blue = static_cast<uint8_t>(((x + y) % 4) * 80 + variant * 7);
            // Both arms of the conditional are uint8_t; a plain 255 would make the result an int,
            // which the braces refuse to narrow.
            p.values.push_back({red, green, blue, withAlpha ? kAlphas[(x + 2 * y) % 4] : uint8_t{255}});
        }
    }
    return p;
}

// Binary PPM: a text header, then three bytes a pixel without row padding, 273 bytes for 13 × 7.
// Alpha is dropped, so pictures sent this way are expected to come back opaque.
std::string Ppm(const Pixels& p) {
    std::string out = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    for (const Rgba& v : p.values) {
        out += static_cast<char>(v.red);
        out += static_cast<char>(v.green);
        out += static_cast<char>(v.blue);
    }
    return out;
}

// The samples are the last width * height * 4 bytes of the file. The script of tga_pillow_alpha
// relies on this: it skips the header by counting 13 * 7 * 4 bytes back from the end.
std::string Pam(const Pixels& p) {
    std::string out = "P7\nWIDTH " + std::to_string(p.width) + "\nHEIGHT " + std::to_string(p.height) +
                      "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (const Rgba& v : p.values) {
        out += static_cast<char>(v.red);
        out += static_cast<char>(v.green);
        out += static_cast<char>(v.blue);
        out += static_cast<char>(v.alpha);
    }
    return out;
}

imaging::DecodeResult DecodeBytes(const std::string& bytes, const imaging::DecodeOptions& options = {}) {
    return imaging::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), options);
}

// ImageMagick's reading of frame `frame` of a file, as 8-bit RGBA.
Pixels ReadWithImageMagick(const TempDir& dir, const std::string& file, int frame) {
    // Both scratch files are overwritten by each call, so they must be read before the next frame
    // is asked for.
    const std::string raw = (dir / "magick.rgba").string();
    const std::string size = (dir / "magick.size").string();
    // The "[n]" suffix makes ImageMagick pick one image of the file, counted from 0, in the same
    // order as the decoded frames.
    const std::string source = file + "[" + std::to_string(frame) + "]";
    EXPECT_EQ(RunTool({"convert", source, "-depth", "8", "rgba:" + raw}), 0);
    EXPECT_EQ(RunTool({"identify", "-format", "%w %h", source}, size), 0);
    Pixels p;
    const std::string dims = TempDir::Read(size);
    // The output looks like "13 7": the first parse stops at the space, and the second starts
    // there because strtoul skips leading blanks.
    p.width = static_cast<uint32_t>(std::strtoul(dims.c_str(), nullptr, 10));
    p.height = static_cast<uint32_t>(std::strtoul(dims.c_str() + dims.find(' '), nullptr, 10));
    const std::string bytes = TempDir::Read(raw);
    // An incomplete pixel at the end is dropped instead of read past the end. The values then
    // number fewer than width × height, which Mismatches reports.
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        p.values.push_back({static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(bytes[i + 1]),
                            static_cast<uint8_t>(bytes[i + 2]), static_cast<uint8_t>(bytes[i + 3])});
    }
    return p;
}

// Differences beyond the tolerance, as text for the failure message; colours of fully transparent
// pixels do not count.
std::string Mismatches(const imaging::Picture& picture, const Pixels& expected, int tolerance,
                       bool checkAlpha) {
    // The last condition guards At: expected values that do not fill their own size are reported
    // here, in which case the two sizes in the message may be equal.
    if (picture.Width() != expected.width || picture.Height() != expected.height ||
        expected.values.size() != size_t{expected.width} * expected.height) {
        return "size " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) +
               ", expected " + std::to_string(expected.width) + "x" + std::to_string(expected.height);
    }
    std::string out;
    int shown = 0;
    for (uint32_t y = 0; y < expected.height; ++y) {
        for (uint32_t x = 0; x < expected.width; ++x) {
            const uint8_t* got = picture.Row(y) + x * 4;
            const Rgba& want = expected.At(x, y);
            // Without checkAlpha both alphas are set to 255, so the tolerance test passes for
            // alpha and every pixel's colours are compared.
            const int gotAlpha = checkAlpha ? got[3] : 255;
            const int wantAlpha = checkAlpha ? want.alpha : 255;
            bool bad = std::abs(gotAlpha - wantAlpha) > tolerance;
            // Alpha itself has been compared by now, so a pixel that should be transparent but
            // came out opaque is still a mismatch.
            if (wantAlpha != 0) {
                bad = bad || std::abs(got[2] - want.red) > tolerance ||
                      std::abs(got[1] - want.green) > tolerance || std::abs(got[0] - want.blue) > tolerance;
            }
            // A format without alpha must give exactly 255 here; the tolerance does not apply to
            // this.
            if (!checkAlpha && got[3] != 255) {
                bad = true;
            }
            // The counter moves for bad pixels alone, because && skips it otherwise. The first
            // five are listed, which is enough for the empty-string comparison to fail with a
            // readable message.
            if (bad && shown++ < 5) {
                out += "(" + std::to_string(x) + "," + std::to_string(y) + ") got " + std::to_string(got[2]) +
                       "," + std::to_string(got[1]) + "," + std::to_string(got[0]) + "," +
                       std::to_string(got[3]) + " want " + std::to_string(want.red) + "," +
                       std::to_string(want.green) + "," + std::to_string(want.blue) + "," +
                       std::to_string(wantAlpha) + "; ";
            }
        }
    }
    return out;
}

enum class Source { Opaque, Alpha, Second };
// Says where the expected pixels come from: computed again by Pattern, or read back from the made
// file by ImageMagick. The second serves lossy, gray, monochrome and resized files, whose pixels
// no longer equal the source.
enum class Oracle { Pattern, ImageMagick };

struct MadeFile {
    // Serves as trace text, as the first part of the file name, and as the key by which later
    // tests and ClaimHugeSize find an entry. Renaming an entry means changing those lists too.
    const char* name;
    ImageFormat format;
    // "{ppm}", "{pam}", "{ppm2}" and "{out}" stand for the source files and the file to make. A command
    // whose output goes to standard output ends with ">".
    std::vector<std::string> command;
    // The extension matters: where the command gives no format prefix such as "BMP3:", ImageMagick
    // and Pillow choose the format to write from it.
    const char* outName;
    Oracle oracle;
    // Does three jobs: it selects the pattern with alpha, turns on the alpha comparison, and is
    // the value HasAlpha must return for every frame.
    bool checkAlpha;
    // Largest difference allowed in one channel. Zero demands exact pixels; the JPEG entries allow
    // 2, since two JPEG decoders may round differently.
    int tolerance;
    size_t frames; // frame n > 0 is compared with the second pattern
};

// Run with "-c" and a script, which sees the words after it as sys.argv[1] (the source) and
// sys.argv[2] (the file to write).
const char* const kPillow = "/usr/bin/python3";

const std::vector<MadeFile>& MadeFiles() {
    // One list for the whole program, returned by reference. The find_if calls take begin() and
    // end() from separate calls and keep the iterator afterwards, which works because both belong
    // to this same vector.
    static const std::vector<MadeFile> files = {
        {"png", ImageFormat::Png, {"convert", "{ppm}", "{out}"}, "a.png", Oracle::Pattern, false, 0, 1},
        {"png_alpha", ImageFormat::Png, {"convert", "{pam}", "{out}"}, "a.png", Oracle::Pattern, true, 0, 1},
        {"png_palette_pillow",
         ImageFormat::Png,
         {kPillow, "-c",
          "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('P').save(sys.argv[2])",
          "{ppm}", "{out}"},
         "a.png",
         Oracle::ImageMagick,
         false,
         0,
         1},
        {"png_16bit",
         ImageFormat::Png,
         {"convert", "{ppm}", "-depth", "16", "{out}"},
         "a.png",
         Oracle::Pattern,
         false,
         0,
         1},
        {"jpeg",
         ImageFormat::Jpeg,
         {"convert", "{ppm}", "-quality", "95", "{out}"},
         "a.jpg",
         Oracle::ImageMagick,
         false,
         2,
         1},
        {"jpeg_gray",
         ImageFormat::Jpeg,
         {"convert", "{ppm}", "-colorspace", "Gray", "{out}"},
         "a.jpg",
         Oracle::ImageMagick,
         false,
         2,
         1},
        {"jpeg_cmyk",
         ImageFormat::Jpeg,
         {"convert", "{ppm}", "-colorspace", "CMYK", "-quality", "95", "{out}"},
         "a.jpg",
         Oracle::ImageMagick,
         false,
         2,
         1},
        {"jpeg_netpbm",
         ImageFormat::Jpeg,
         {"pnmtojpeg", "{ppm}", ">"},
         "a.jpg",
         Oracle::ImageMagick,
         false,
         2,
         1},
        {"tiff", ImageFormat::Tiff, {"convert", "{ppm}", "{out}"}, "a.tif", Oracle::Pattern, false, 0, 1},
        {"tiff_alpha",
         ImageFormat::Tiff,
         {"convert", "{pam}", "{out}"},
         "a.tif",
         Oracle::Pattern,
         true,
         1,
         1},
        {"tiff_lzw_pillow",
         ImageFormat::Tiff,
         {kPillow, "-c",
          "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], "
          "compression='tiff_lzw')",
          "{ppm}", "{out}"},
         "a.tif",
         Oracle::Pattern,
         false,
         0,
         1},
        {"tiff_two_pages",
         ImageFormat::Tiff,
         {"convert", "{ppm}", "{ppm2}", "{out}"},
         "a.tif",
         Oracle::Pattern,
         false,
         0,
         2},
        {"gif", ImageFormat::Gif, {"convert", "{ppm}", "{out}"}, "a.gif", Oracle::Pattern, false, 0, 1},
        {"gif_two_frames",
         ImageFormat::Gif,
         {"convert", "-delay", "10", "{ppm}", "{ppm2}", "{out}"},
         "a.gif",
         Oracle::Pattern,
         false,
         0,
         2},
        {"gif_netpbm", ImageFormat::Gif, {"ppmtogif", "{ppm}", ">"}, "a.gif", Oracle::Pattern, false, 0, 1},
        {"jp2",
         ImageFormat::Jpeg2000,
         {"convert", "{ppm}", "-quality", "0", "{out}"},
         "a.jp2",
         Oracle::Pattern,
         false,
         0,
         1},
        {"jp2_alpha",
         ImageFormat::Jpeg2000,
         {"convert", "{pam}", "-quality", "0", "{out}"},
         "a.jp2",
         Oracle::Pattern,
         true,
         0,
         1},
        {"j2k_codestream",
         ImageFormat::Jpeg2000,
         {"convert", "{ppm}", "-quality", "0", "{out}"},
         "a.j2k",
         Oracle::Pattern,
         false,
         0,
         1},
        // Eight tiles of 4 x 4 pixels.
        {"j2k_pillow_tiles",
         ImageFormat::Jpeg2000,
         {kPillow, "-c",
          "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], tile_size=(4, 4))",
          "{ppm}", "{out}"},
         "a.j2k",
         Oracle::Pattern,
         false,
         0,
         1},
        {"bmp", ImageFormat::Bmp, {"convert", "{ppm}", "BMP3:{out}"}, "a.bmp", Oracle::Pattern, false, 0, 1},
        {"bmp_alpha", ImageFormat::Bmp, {"convert", "{pam}", "{out}"}, "a.bmp", Oracle::Pattern, true, 0, 1},
        {"bmp_palette",
         ImageFormat::Bmp,
         {"convert", "{ppm}", "-type", "Palette", "BMP3:{out}"},
         "a.bmp",
         Oracle::Pattern,
         false,
         0,
         1},
        {"bmp_rle8",
         ImageFormat::Bmp,
         {"convert", "{ppm}", "-type", "Palette", "-compress", "RLE", "BMP3:{out}"},
         "a.bmp",
         Oracle::Pattern,
         false,
         0,
         1},
        {"bmp_mono",
         ImageFormat::Bmp,
         {"convert", "{ppm}", "-monochrome", "BMP3:{out}"},
         "a.bmp",
         Oracle::ImageMagick,
         false,
         0,
         1},
        {"bmp_netpbm", ImageFormat::Bmp, {"ppmtobmp", "{ppm}", ">"}, "a.bmp", Oracle::Pattern, false, 0, 1},
        {"dib", ImageFormat::Bmp, {"convert", "{ppm}", "DIB:{out}"}, "a.dib", Oracle::Pattern, false, 0, 1},
        {"ico", ImageFormat::Ico, {"convert", "{ppm}", "{out}"}, "a.ico", Oracle::Pattern, false, 0, 1},
        {"ico_two_images",
         ImageFormat::Ico,
         {"convert", "{ppm}", "{ppm2}", "{out}"},
         "a.ico",
         Oracle::Pattern,
         false,
         0,
         2},
        {"ico_netpbm_alpha",
         ImageFormat::Ico,
         {"pamtowinicon", "{pam}", ">"},
         "a.ico",
         Oracle::Pattern,
         true,
         0,
         1},
        {"ico_png_pillow",
         ImageFormat::Ico,
         {kPillow, "-c",
          "import sys; from PIL import Image; Image.open(sys.argv[1]).resize((16, 16)).save(sys.argv[2], "
          "sizes=[(16, 16)])",
          "{ppm}", "{out}"},
         "a.ico",
         Oracle::ImageMagick,
         false,
         0,
         1},
        {"pcx", ImageFormat::Pcx, {"convert", "{ppm}", "{out}"}, "a.pcx", Oracle::Pattern, false, 0, 1},
        {"pcx_palette",
         ImageFormat::Pcx,
         {"convert", "{ppm}", "-type", "Palette", "{out}"},
         "a.pcx",
         Oracle::Pattern,
         false,
         0,
         1},
        {"pcx_netpbm", ImageFormat::Pcx, {"ppmtopcx", "{ppm}", ">"}, "a.pcx", Oracle::Pattern, false, 0, 1},
        {"pcx_netpbm_24bit",
         ImageFormat::Pcx,
         {"ppmtopcx", "-24bit", "{ppm}", ">"},
         "a.pcx",
         Oracle::Pattern,
         false,
         0,
         1},
        {"pcx_mono",
         ImageFormat::Pcx,
         {"convert", "{ppm}", "-monochrome", "{out}"},
         "a.pcx",
         Oracle::ImageMagick,
         false,
         0,
         1},
        // ImageMagick writes its targa rows from the top but marks them as starting at the bottom: the
        // files of Pillow and netpbm serve.
        {"tga_pillow",
         ImageFormat::Tga,
         {kPillow, "-c", "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])",
          "{ppm}", "{out}"},
         "a.tga",
         Oracle::Pattern,
         false,
         0,
         1},
        {"tga_pillow_rle",
         ImageFormat::Tga,
         {kPillow, "-c",
          "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], "
          "compression='tga_rle')",
          "{ppm}", "{out}"},
         "a.tga",
         Oracle::Pattern,
         false,
         0,
         1},
        {"tga_pillow_alpha",
         ImageFormat::Tga,
         {kPillow, "-c",
          "import sys; from PIL import Image; data = open(sys.argv[1], 'rb').read(); "
          "Image.frombytes('RGBA', (13, 7), data[len(data) - 13 * 7 * 4:]).save(sys.argv[2])",
          "{pam}", "{out}"},
         "a.tga",
         Oracle::Pattern,
         true,
         0,
         1},
        {"tga_netpbm_palette_rle",
         ImageFormat::Tga,
         {"pamtotga", "{ppm}", ">"},
         "a.tga",
         Oracle::Pattern,
         false,
         0,
         1},
        {"tga_netpbm",
         ImageFormat::Tga,
         {"pamtotga", "-rgb", "-norle", "{ppm}", ">"},
         "a.tga",
         Oracle::Pattern,
         false,
         0,
         1},
        {"ppm_raw", ImageFormat::Pnm, {"pnmtopnm", "{ppm}", ">"}, "a.ppm", Oracle::Pattern, false, 0, 1},
        {"ppm_plain",
         ImageFormat::Pnm,
         {"pnmtoplainpnm", "{ppm}", ">"},
         "a.ppm",
         Oracle::Pattern,
         false,
         0,
         1},
        {"ppm_16bit",
         ImageFormat::Pnm,
         {"convert", "{ppm}", "-depth", "16", "{out}"},
         "a.ppm",
         Oracle::Pattern,
         false,
         0,
         1},
        {"pgm",
         ImageFormat::Pnm,
         {"convert", "{ppm}", "-colorspace", "Gray", "{out}"},
         "a.pgm",
         Oracle::ImageMagick,
         false,
         0,
         1},
        {"pbm_raw",
         ImageFormat::Pnm,
         {"convert", "{ppm}", "-monochrome", "{out}"},
         "a.pbm",
         Oracle::ImageMagick,
         false,
         0,
         1},
        {"pbm_plain",
         ImageFormat::Pnm,
         {"convert", "{ppm}", "-monochrome", "-compress", "None", "{out}"},
         "a.pbm",
         Oracle::ImageMagick,
         false,
         0,
         1},
        {"ras", ImageFormat::Ras, {"convert", "{ppm}", "{out}"}, "a.ras", Oracle::Pattern, false, 0, 1},
        {"ras_palette",
         ImageFormat::Ras,
         {"convert", "{ppm}", "-type", "Palette", "{out}"},
         "a.ras",
         Oracle::Pattern,
         false,
         0,
         1},
        {"ras_netpbm_rle",
         ImageFormat::Ras,
         {"pnmtorast", "-rle", "{ppm}", ">"},
         "a.ras",
         Oracle::Pattern,
         false,
         0,
         1},
        {"ras_netpbm_standard",
         ImageFormat::Ras,
         {"pnmtorast", "-standard", "{ppm}", ">"},
         "a.ras",
         Oracle::Pattern,
         false,
         0,
         1},
        {"wbmp",
         ImageFormat::Wbmp,
         {"convert", "{ppm}", "-monochrome", "{out}"},
         "a.wbmp",
         Oracle::ImageMagick,
         false,
         0,
         1},
    };
    return files;
}

// GoogleTest builds a new fixture for each test, so each one has its own directory and makes its
// files again. SetUp writes the three source pictures, Make turns one table entry into a file, and
// the tests read that file back and may alter its bytes before decoding.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_ppm = m_dir.Write("source.ppm", Ppm(Pattern(false))).string();
        m_ppm2 = m_dir.Write("second.ppm", Ppm(Pattern(false, 1))).string();
        // The second picture has no version with alpha, so an entry with checkAlpha can have one
        // frame at present; a second would need another source and placeholder.
        m_pam = m_dir.Write("source.pam", Pam(Pattern(true))).string();
    }

    // Makes the file with its tool; returns its path.
    std::string Make(const MadeFile& made) {
        // The entry's name comes first because many entries share an outName: "png-a.png" and
        // "png_alpha-a.png" stay apart.
        const std::string out = (m_dir / (std::string(made.name) + "-" + made.outName)).string();
        std::vector<std::string> command;
        bool toStdout = false;
        for (const std::string& word : made.command) {
            // The marker is not passed to the tool, since no shell is there to interpret it; it
            // makes RunTool send standard output to the file instead.
            if (word == ">") {
                toStdout = true;
                continue;
            }
            std::string replaced = word;
            // Placeholders may be part of a word: "BMP3:{out}" keeps its prefix. One occurrence of
            // each key is replaced per word, and "{ppm}" cannot match inside "{ppm2}" because of
            // the closing brace.
            for (const auto& [key, value] : std::map<std::string, std::string>{
                     {"{ppm}", m_ppm}, {"{ppm2}", m_ppm2}, {"{pam}", m_pam}, {"{out}", out}}) {
                const size_t at = replaced.find(key);
                if (at != std::string::npos) {
                    replaced.replace(at, key.size(), value);
                }
            }
            command.push_back(replaced);
        }
        // A failing tool is recorded without ending the test, and the path is returned all the
        // same, so the remaining formats still get their turn.
        EXPECT_EQ(RunTool(command, toStdout ? out : std::string()), 0) << made.name;
        return out;
    }

    TempDir m_dir;
    std::string m_ppm, m_ppm2, m_pam;
};

TEST_F(ImageFiles, EveryFormatDecodesWhatItsToolWrote) {
    for (const MadeFile& made : MadeFiles()) {
        SCOPED_TRACE(made.name);
        const std::string path = Make(made);
        const std::string bytes = TempDir::Read(path);
        const imaging::DecodeResult result = DecodeBytes(bytes);
        EXPECT_EQ(result.status, DecodeStatus::Decoded);
        // The check above does not stop the test. Skipping here keeps a refused file's image from
        // being used while the other formats go on.
        if (result.status != DecodeStatus::Decoded) {
            continue;
        }
        EXPECT_EQ(result.image->format, made.format);
        EXPECT_EQ(result.image->frames.size(), made.frames);
        // The loop below indexes by made.frames, so a wrong count must not reach it.
        if (result.image->frames.size() != made.frames) {
            continue;
        }
        for (size_t f = 0; f < made.frames; ++f) {
            // ImageMagick reads the very file that was decoded, so loss caused by the tool does
            // not count against the decoder. Otherwise frame 0 is held against variant 0 and later
            // frames against variant 1.
            const Pixels expected = made.oracle == Oracle::ImageMagick
                                        ? ReadWithImageMagick(m_dir, path, static_cast<int>(f))
                                        : Pattern(made.checkAlpha, f == 0 ? 0 : 1);
            EXPECT_EQ(Mismatches(*result.image->frames[f], expected, made.tolerance, made.checkAlpha), "")
                << "frame " << f;
            EXPECT_EQ(result.image->frames[f]->HasAlpha(), made.checkAlpha) << "frame " << f;
        }
    }
}

// A file cut anywhere is refused, and so is a header that claims a picture larger than the limit or
// parts that lie outside the data.
TEST_F(ImageFiles, CutFilesAreRefused) {
    for (const MadeFile& made : MadeFiles()) {
        SCOPED_TRACE(made.name);
        const std::string bytes = TempDir::Read(Make(made));
        // Covers empty input, a lone byte, a cut near the signature, and cuts in proportion to the
        // size that usually fall in headers or pixel data.
        for (size_t cut :
             {size_t{0}, size_t{1}, size_t{8}, bytes.size() / 4, bytes.size() / 2, bytes.size() * 3 / 4}) {
            // A cut at or past the end would leave the file whole, and a whole file is meant to
            // decode.
            if (cut >= bytes.size()) {
                continue;
            }
            // Any refusal will do, since a short piece may fail format detection while a longer
            // one fails in its decoder.
            EXPECT_NE(DecodeBytes(bytes.substr(0, cut)).status, DecodeStatus::Decoded) << "cut at " << cut;
        }
    }
}

} // namespace

namespace {

// High byte first: 60000 (0xea60) becomes ea 60. Bits above the low 16 are dropped, and both
// positions must already exist, since the string is not grown.
void PutBe16(std::string& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value);
}
// Two big-endian halves, the upper first: 60000 becomes 00 00 ea 60.
void PutBe32(std::string& bytes, size_t at, uint32_t value) {
    PutBe16(bytes, at, value >> 16);
    PutBe16(bytes, at + 2, value & 0xffff);
}
// Low byte first: 60000 becomes 60 ea. As with PutBe16, the bytes are overwritten in place.
void PutLe16(std::string& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<char>(value);
    bytes[at + 1] = static_cast<char>(value >> 8);
}
void PutLe32(std::string& bytes, size_t at, uint32_t value) {
    PutLe16(bytes, at, value & 0xffff);
    PutLe16(bytes, at + 2, value >> 16);
}
// Each char goes through uint8_t so that values from 0x80 up are not sign-extended over the other
// bytes. The top byte is widened to uint32_t before its shift, which could otherwise overflow int.
uint32_t GetLe32(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit: start with all ones, shift right, and
// invert the end result. The range from..from + count must lie within the string.
uint32_t Crc32(const std::string& bytes, size_t from, size_t count) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = from; i < from + count; ++i) {
        crc ^= static_cast<uint8_t>(bytes[i]);
        for (int k = 0; k < 8; ++k) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero when not, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A side of 60,000 pixels: both sides together pass the default limit by far, and the product of two
// such sides does not fit in 32 bits.
constexpr uint32_t kHuge = 60000;

// Rewrites the picture size a file's header claims, leaving everything else as the tool wrote it.
void ClaimHugeSize(const std::string& name, std::string& bytes) {
    // Offsets are fixed by each format and by how the named entry's tool lays out its file. A name
    // without a branch leaves the bytes unchanged; the file would then decode and the test
    // expecting TooLarge would fail.
    if (name == "png") {
        // After the 8-byte signature come the chunk's length, its type at 12, and 13 bytes of data
        // at 16 that begin with width and height. The check value at 29 covers type and data, 4 +
        // 13 = 17 bytes; a stale one could get the file refused as damaged instead.
        PutBe32(bytes, 16, kHuge);
        PutBe32(bytes, 20, kHuge);
        PutBe32(bytes, 29, Crc32(bytes, 12, 17)); // the header chunk's check value stays right
    } else if (name == "jpeg") {
        // Looks for the frame header, a marker from 0xffc0 up; 0xffc4 lies in that range but holds
        // Huffman tables. Length and precision follow the marker, so height is at +5 and width at
        // +7, and the loop bound keeps both inside the data.
        for (size_t i = 2; i + 9 < bytes.size(); ++i) {
            if (static_cast<uint8_t>(bytes[i]) == 0xff &&
                (static_cast<uint8_t>(bytes[i + 1]) & 0xf0) == 0xc0 &&
                static_cast<uint8_t>(bytes[i + 1]) != 0xc4) {
                PutBe16(bytes, i + 5, kHuge);
                PutBe16(bytes, i + 7, kHuge);
                break;
            }
        }
    } else if (name == "tiff") {
        // Reads the file as little-endian: the directory's offset is at byte 4, and the directory
        // starts with a two-byte entry count.
        const uint32_t directory = GetLe32(bytes, 4);
        const uint32_t entries =
            static_cast<uint8_t>(bytes[directory]) | static_cast<uint8_t>(bytes[directory + 1]) << 8;
        for (uint32_t e = 0; e < entries; ++e) {
            // An entry is 12 bytes: tag at 0, type at 2, count at 4, value at 8. Tags 256 and 257
            // are the width and the height.
            const size_t at = directory + 2 + e * 12;
            const uint32_t tag = static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
            if (tag == 256 || tag == 257) {
                // With type LONG all four value bytes count, whichever integer type the tool
                // chose.
                PutLe16(bytes, at + 2, 4); // LONG
                PutLe32(bytes, at + 8, kHuge);
            }
        }
    } else if (name == "gif") {
        // This is the logical screen. The frame inside keeps its 13 × 7, so the refusal has to
        // come from the screen size.
        PutLe16(bytes, 6, kHuge);
        PutLe16(bytes, 8, kHuge);
    } else if (name == "j2k_codestream") {
        // The search starts after the two-byte start marker. From the SIZ marker, the picture's
        // size is at +6 and +10 and the tile size at +22 and +26.
        const size_t siz = bytes.find("\xff\x51", 2);
        PutBe32(bytes, siz + 6, kHuge);
        PutBe32(bytes, siz + 10, kHuge);
        // With tiles left at 13 × 7, the header would name 4616 × 8572 tiles, and the file could
        // be refused as damaged for its tile count before its size was judged.
        PutBe32(bytes, siz + 22, kHuge); // one tile of the whole picture
        PutBe32(bytes, siz + 26, kHuge);
    } else if (name == "bmp") {
        // The info header follows the 14-byte file header, so its width and height fields at 4 and
        // 8 land on 18 and 22.
        PutLe32(bytes, 18, kHuge);
        PutLe32(bytes, 22, kHuge);
    } else if (name == "dib") {
        // The same two fields as in "bmp", 14 bytes earlier because this file has no file header.
        PutLe32(bytes, 4, kHuge);
        PutLe32(bytes, 8, kHuge);
    } else if (name == "ico_netpbm_alpha") {
        // The first directory entry follows the 6-byte icon header and holds its image's offset in
        // its last four bytes, at 6 + 12.
        const uint32_t image = GetLe32(bytes, 6 + 12);
        PutLe32(bytes, image + 4, kHuge);
        // An icon's bitmap header counts the rows of the colour picture and of the mask together,
        // so a height of 60000 is written as 120000.
        PutLe32(bytes, image + 8, 2 * kHuge);
    } else if (name == "pcx") {
        // These are the last column and row, not a size: counted from 0 they make 60001 pixels a
        // side.
        PutLe16(bytes, 8, kHuge);
        PutLe16(bytes, 10, kHuge);
        // The bytes per line must be even and cover the 60001 pixels of a row. 60002 does both and
        // still fits the 16-bit field.
        PutLe16(bytes, 66, kHuge + 2);
    } else if (name == "tga_pillow") {
        PutLe16(bytes, 12, kHuge);
        PutLe16(bytes, 14, kHuge);
    } else if (name == "ppm_raw") {
        // The header is text of varying length, so it is replaced whole. What follows the first
        // "255\n", the pixel data, is kept.
        bytes = "P6\n60000 60000\n255\n" + bytes.substr(bytes.find("255\n") + 4);
    } else if (name == "ras") {
        PutBe32(bytes, 4, kHuge);
        PutBe32(bytes, 8, kHuge);
    }
}

TEST_F(ImageFiles, HeadersClaimingHugePicturesAreRefusedBeforeAllocation) {
    // Each name needs an entry in MadeFiles and a branch in ClaimHugeSize.
    for (const char* name : {"png", "jpeg", "tiff", "gif", "j2k_codestream", "bmp", "dib", "ico_netpbm_alpha",
                             "pcx", "tga_pillow", "ppm_raw", "ras"}) {
        SCOPED_TRACE(name);
        const auto made = std::find_if(MadeFiles().begin(), MadeFiles().end(),
                                       [name](const MadeFile& m) { return std::string(m.name) == name; });
        ASSERT_NE(made, MadeFiles().end());
        std::string bytes = TempDir::Read(Make(*made));
        ClaimHugeSize(name, bytes);
        // The pixel data is still that of a 13 × 7 picture. Demanding TooLarge, not just any
        // refusal, shows that the claimed size was judged before the missing data was noticed.
        EXPECT_EQ(DecodeBytes(bytes).status, DecodeStatus::TooLarge);
    }
}

// Every tile has a tile-part of at least 14 bytes: a codestream naming more tiles than its bytes could
// hold is refused as damaged, whether bare or in a JP2 file (files whose tiles are there are read: see the
// tiled file above).
TEST_F(ImageFiles, CodestreamsNamingMoreTilesThanTheirBytesHoldAreRefused) {
    for (const char* name : {"j2k_pillow_tiles", "jp2"}) {
        SCOPED_TRACE(name);
        const auto made = std::find_if(MadeFiles().begin(), MadeFiles().end(),
                                       [name](const MadeFile& m) { return std::string(m.name) == name; });
        ASSERT_NE(made, MadeFiles().end());
        const std::string bytes = TempDir::Read(Make(*made));
        // The start marker and the SIZ marker together identify the codestream, also behind the
        // boxes of a JP2 file. The position is two bytes before SIZ, so each field lies two
        // further on than in ClaimHugeSize.
        const size_t siz = bytes.find("\xff\x4f\xff\x51");
        ASSERT_NE(siz, std::string::npos);
        // Bytes before the codestream do not count as room. With 420 bytes from here to the end,
        // 30 tiles could fit and the header below claims 31, the smallest count that must be
        // refused.
        const size_t room = (bytes.size() - siz) / 14;
        // Tiles of 1 x 1 pixel in a row of pixels one longer than the bytes could hold tiles.
        std::string claimed = bytes;
        PutBe32(claimed, siz + 8, static_cast<uint32_t>(room + 1));
        PutBe32(claimed, siz + 12, 1);
        PutBe32(claimed, siz + 24, 1);
        PutBe32(claimed, siz + 28, 1);
        EXPECT_EQ(DecodeBytes(claimed).status, DecodeStatus::Damaged);
        // A picture of ten thousand tiles in a few hundred bytes. It is refused before the header is read
        // and the tiles are set up: before the decoder first asks whether to go on.
        PutBe32(claimed, siz + 8, 10000);
        imaging::DecodeOptions options;
        options.isCancelled = [] { return true; };
        // Had the poll been asked first, the status would be Cancelled, so Damaged shows the order
        // of the two checks.
        EXPECT_EQ(DecodeBytes(claimed, options).status, DecodeStatus::Damaged);
    }
}

TEST(ImageHeaders, MetafilesClaimingHugeDrawingsAreRefused) {
    // 32,767 is the largest int16_t. At 72 pixels a unit it makes 2,359,224 pixels a side, so even
    // the product of the sides needs 64 bits.
    const int16_t wmfRect[4] = {10, 5, 30, 15};
    // 32,767 units at one unit an inch: over two million pixels a side at 72 pixels an inch.
    EXPECT_EQ(DecodeBytes(konfa::testing::MakeWmf(32767, 32767, 1, wmfRect, 0xff)).status,
              DecodeStatus::TooLarge);
    const int32_t emfRect[4] = {10, 5, 30, 15};
    EXPECT_EQ(DecodeBytes(konfa::testing::MakeEmf(kHuge, kHuge, emfRect, 0xff)).status,
              DecodeStatus::TooLarge);
}

// Headers that lie about where things are, or claim what cannot be: refused, never read out of bounds.
TEST(ImageHeaders, ContradictoryHeadersAreRefused) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Strings with zero bytes are built with an explicit length, as a plain literal would end at
    // the first zero. WBMP sizes carry 7 bits a byte, high bit set on all but the last: 83 d4 60
    // is 3 * 16384 + 84 * 128 + 96 = 60000.
    std::string wbmp = std::string("\0\0", 2) + "\x83\xd4\x60\x83\xd4\x60" + std::string(8, '\xff');
    // One entry that claims 65535 bytes at offset 22, which is exactly where this 22-byte file
    // ends.
    std::string ico =
        std::string("\0\0\1\0\1\0", 6) + std::string(8, '\0') + std::string("\xff\xff\0\0\x16\0\0\0", 8);
    // Here the length is a plausible 40 bytes, but the offset is 65536, far beyond the 22 bytes
    // present.
    std::string icoPastEnd =
        std::string("\0\0\1\0\1\0", 6) + std::string(8, '\0') + std::string("\x28\0\0\0\0\0\1\0", 8);
    // A 13 × 7 bitmap with a well-formed 40-byte info header; the depth, the last field spelled
    // out, is what cannot be.
    std::string bmpBadDepth = "BM" + std::string(12, '\0') +
                              std::string("\x28\0\0\0\x0d\0\0\0\x07\0\0\0\1\0\x07\0", 16) +
                              std::string(40, '\0');
    std::string rasBadDepth =
        std::string("\x59\xa6\x6a\x95\0\0\0\x0d\0\0\0\x07\0\0\0\x05", 16) + std::string(16, '\0');
    // The format allows a maxval up to 65535. Two bytes for each of the 91 samples would take 182,
    // so with 200 bytes present the refusal cannot be put down to missing data.
    std::string pnmTooBig = "P5\n13 7\n70000\n" + std::string(200, '\0');
    // One pixel of 8 bits with a map of two 24-bit entries, the six zero bytes. Its index is 5,
    // while 0 and 1 are the valid ones.
    std::string tgaMapIndex =
        std::string("\0\1\1\0\0\2\0\x18\0\0\0\0\1\0\1\0\x08\0", 18) + std::string(6, '\0') + "\x05";
    // A complete 1 × 1 file down to its trailer, but the flag bytes of both the screen and the
    // image announce no colour table, so its index has no colour to name.
    std::string gifNoColours = "GIF89a" + std::string("\x01\0\x01\0\0\0\0", 7) +
                               std::string("\x2c\0\0\0\0\1\0\1\0\0\x02\x02\x44\x01\0\x3b", 16);
    for (const Case& c :
         {Case{"wbmp of 60000 by 60000 over 8 bytes", wbmp}, Case{"icon image past the end", ico},
          Case{"icon image of 65536 entries' size", icoPastEnd},
          Case{"bitmap of 7 bits a pixel", bmpBadDepth}, Case{"sun raster of depth 5", rasBadDepth},
          Case{"graymap with maxval 70000", pnmTooBig}, Case{"targa index outside its map", tgaMapIndex},
          Case{"gif without colour table", gifNoColours}}) {
        // The kind of refusal is left open, since the cases fail for different reasons.
        EXPECT_NE(DecodeBytes(c.bytes).status, DecodeStatus::Decoded) << c.name;
    }
}

// Every frame of an image counts against the limit: two frames of 13 × 7 need 182 pixels.
TEST_F(ImageFiles, EveryFrameCountsAgainstTheLimit) {
    for (const char* name : {"gif_two_frames", "tiff_two_pages", "ico_two_images"}) {
        SCOPED_TRACE(name);
        const auto made = std::find_if(MadeFiles().begin(), MadeFiles().end(),
                                       [name](const MadeFile& m) { return std::string(m.name) == name; });
        const std::string bytes = TempDir::Read(Make(*made));
        imaging::DecodeOptions options;
        options.maxPixels = 2 * 13 * 7;
        EXPECT_EQ(DecodeBytes(bytes, options).status, DecodeStatus::Decoded);
        // 181 pixels leave room for the first frame's 91 but not for both. The decoder must refuse
        // the file, not return the one frame that fits; the run before shows that the limit itself
        // is allowed.
        options.maxPixels = 2 * 13 * 7 - 1;
        EXPECT_EQ(DecodeBytes(bytes, options).status, DecodeStatus::TooLarge);
    }
}

// The caller's poll stops a decoding: every decoder asks before its first frame, and those that read
// row by row ask again between rows.
TEST_F(ImageFiles, CancellationStopsDecoding) {
    // These entries have a single frame, so a second poll has to come from the row loop and not
    // from a further frame.
    const std::vector<std::string> rowByRow = {"jpeg",    "gif", "bmp",  "pcx", "tga_pillow",
                                               "ppm_raw", "ras", "wbmp", "jp2"};
    for (const MadeFile& made : MadeFiles()) {
        SCOPED_TRACE(made.name);
        const std::string bytes = TempDir::Read(Make(made));
        imaging::DecodeOptions options;
        options.isCancelled = [] { return true; };
        EXPECT_EQ(DecodeBytes(bytes, options).status, DecodeStatus::Cancelled);
        if (std::find(rowByRow.begin(), rowByRow.end(), made.name) != rowByRow.end()) {
            int polls = 0;
            // Three polls let the decoding go on and the fourth stops it; a decoder that asked
            // once a frame would finish. The lambda refers to polls, which ends with this block,
            // so isCancelled has to be replaced before options is used again, as happens below.
            options.isCancelled = [&polls] { return ++polls > 3; };
            EXPECT_EQ(DecodeBytes(bytes, options).status, DecodeStatus::Cancelled);
        }
        // Each decoding makes its own pictures: nothing is shared with a later one.
        options.isCancelled = nullptr;
        const imaging::DecodeResult first = DecodeBytes(bytes, options);
        const imaging::DecodeResult second = DecodeBytes(bytes, options);
        ASSERT_EQ(first.status, DecodeStatus::Decoded);
        // Both results are still held here, so differing addresses mean two separate pictures and
        // not one address used again.
        EXPECT_NE(first.image->frames[0].get(), second.image->frames[0].get());
        EXPECT_EQ(first.image->frames[0]->Pixels(), second.image->frames[0]->Pixels());
    }
}

} // namespace
