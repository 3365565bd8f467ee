// Writes seeds for the fuzz targets whose inputs are this program's own stored forms, with the program's
// own writers: saved text and binary comparison results of real files, saved folder results of real
// folders, the stored file-type table, toolbar layouts, filter schemes and options files. Each seed is in
// the form its target reads (with the leading byte that picks the target's mode).
//   fuzz_seed_writer KIND [INPUT_FOLDER...] OUTPUT_FOLDER
// KIND: text-results, binary-results, folder-results, file-types, toolbar-layouts, filter-schemes,
// options-files, byte-streams.

#include "engine/binary/BinaryEngine.h"
#include "engine/text/DiffTextLines.h"
#include "folderscan/FilterSchemes.h"
#include "folderscan/ResultTree.h"
#include "foundation/ByteStream.h"
#include "foundation/FileType.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "settings/OptionsFile.h"
#include "settings/SettingDefaults.h"
#include "settings/SettingIds.h"
#include "ui/framework/RibbonState.h"
#include "ui/framework/ToolBarLayout.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;
using ondrix::base::ByteStream;
using ondrix::platform::Utf8ToUtf16;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// Saved results begin with a header of this size; the targets keep their own and read the rest.
constexpr size_t kHeaderBytes = 24;

// The folder that receives the seeds. Write joins each name to it, so main sets it from the last
// argument and creates the folder before it calls a writer.
fs::path g_out;

// The default mode of -1 adds no leading byte. A mode of 0 or more puts that one byte ahead of the
// contents, so 100 bytes with mode 0 make a file of 101.
void Write(const std::string& name, const Bytes& bytes, int mode = -1) {
    std::ofstream out(g_out / name, std::ios::binary);
    if (mode >= 0) {
        out.put(static_cast<char>(mode));
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Shifts and masks give the low byte first whatever the machine's own byte order: the unit 0x0041
// becomes 41 00. No mark is put in front and no terminator is added.
Bytes Utf16Bytes(const std::u16string& text) {
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

// Takes only regular files that lie directly in the folders and does not enter subfolders.
std::vector<fs::path> Files(const std::vector<std::string>& folders) {
    std::vector<fs::path> files;
    for (const std::string& folder : folders) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    // Directory iteration has no promised order. Sorting the whole list fixes which files are
    // compared together and which index names their seed.
    std::sort(files.begin(), files.end());
    return files;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file's lines as the engine holds them, read as UTF-8.
void AddLines(DiffTextLines& engine, int file, const std::string& bytes) {
    const std::u16string text = Utf8ToUtf16(bytes);
    size_t start = 0;
    // An empty text adds no line, and a text that ends in a line break gets no empty line after
    // it, because the loop stops once start reaches the size.
    while (start < text.size()) {
        size_t end = text.find_first_of(u"\r\n", start);
        unsigned ending = 0;
        if (end == std::u16string::npos) {
            end = text.size();
        } else {
            // compare() stops at the end of the text, so a lone CR in last place counts as an
            // ending of 1. For "a\r\nb" the first pass finds end 1 and ending 2, moves end to 3
            // and stores all three units; the second stores "b" with ending 0.
            ending = text.compare(end, 2, u"\r\n") == 0 ? 2 : 1;
            end += ending;
        }
        engine.lines[static_cast<size_t>(file)].EmplaceBack(text.substr(start, end - start), ending);
        start = end;
    }
}

// Works for either engine, since both write themselves through Serialize. The true makes the
// stream a writing one.
template <class Engine> Bytes Store(Engine& engine) {
    Bytes bytes;
    ByteStream archive(bytes, true);
    engine.Serialize(archive);
    return bytes;
}

// The min keeps the start inside the buffer: 100 bytes leave 76, while 10 bytes leave none instead
// of starting past the end.
Bytes AfterHeader(const Bytes& bytes) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kHeaderBytes)),
                 bytes.end());
}

void TextResults(const std::vector<fs::path>& files) {
    // Each file is paired with the next one. Adding to i, rather than subtracting from the
    // unsigned size, keeps an empty list from wrapping to a huge bound.
    for (size_t i = 0; i + 1 < files.size(); ++i) {
        // Even pairs are compared without options and odd ones ignoring case, so the seeds hold
        // both kinds.
        DiffTextLines engine(i % 2 == 0 ? 0 : TextOptionIgnoreCase);
        engine.parallelTasks = false;
        // Every third seed gets a third side if there is a file for it. With five files i runs
        // from 0 to 3: 0 takes three sides, while 3 would need a sixth file and takes two.
        const bool three = i + 2 < files.size() && i % 3 == 0;
        for (int f = 0; f < (three ? 3 : 2); ++f) {
            AddLines(engine, f, Read(files[i + static_cast<size_t>(f)]));
            engine.urls[static_cast<size_t>(f)].SetFullPath(
                Utf8ToUtf16(files[i + static_cast<size_t>(f)].string()));
        }
        // The lines and URLs of all sides are in place by now. The changes are found first, then
        // counted, and only then is the engine stored.
        engine.RunComparison();
        engine.CountChangedBlocks();
        Write("result-" + std::to_string(i), AfterHeader(Store(engine)), 0);
    }
}

void BinaryResults(const std::vector<fs::path>& files) {
    for (size_t i = 0; i + 1 < files.size(); ++i) {
        BinaryEngine engine;
        for (int f = 0; f < 2; ++f) {
            // At most 4096 bytes of each file are used, which bounds the seed's size; a shorter
            // file is taken whole.
            const std::string bytes = Read(files[i + static_cast<size_t>(f)]).substr(0, 4096);
            for (char byte : bytes) {
                engine.data[f].push_back(static_cast<uint8_t>(byte));
            }
            engine.urls[static_cast<size_t>(f)].SetFullPath(
                Utf8ToUtf16(files[i + static_cast<size_t>(f)].string()));
        }
        engine.RunComparison();
        Write("binary-" + std::to_string(i), AfterHeader(Store(engine)), 0);
    }
}

// The folders side by side, one level of subfolders deep: a node per name with the sides that hold it.
void FolderResults(const std::vector<std::string>& folders) {
    IndexedTree tree;
    // The tree stays locked while the nodes go in one at a time and is unlocked before it is
    // serialized.
    tree.LockUpdates(true);
    auto item = [](const fs::directory_entry& entry) {
        ondrix::base::FileSystemItemInfo info;
        info.ReplaceSegment(ondrix::base::FileSystemItemInfo::Segment::Basename,
                            Utf8ToUtf16(entry.path().filename().string()));
        info.attributes = entry.is_directory() ? kAttributeDirectory : 0x80;
        // The size is asked for regular files only, because the standard library does not define
        // it for a folder.
        info.size = entry.is_regular_file() ? entry.file_size() : 0;
        return info;
    };
    auto names = [](const fs::path& folder) {
        std::vector<fs::directory_entry> entries;
        for (const auto& entry : fs::directory_iterator(folder)) {
            entries.push_back(entry);
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    // The root added last. It is kept from one side to the next, so the roots of a later folder
    // follow those of an earlier one.
    ResultNode* last = nullptr;
    for (size_t side = 0; side < folders.size() && side < 3; ++side) {
        for (const auto& entry : names(folders[side])) {
            auto* node = new ResultNode;
            node->SetItem(static_cast<int>(side), item(entry));
            node->flags = ResultNode::kShown;
            // The first node has no sibling to follow, so the tree takes it as its root; each
            // later root is linked after the one before it.
            if (!last) {
                tree.TakeOver(node);
                last = tree.firstRoot;
            } else {
                tree.InsertNodesAfter(last, node);
                last = node;
            }
            if (entry.is_directory()) {
                // Starts again at null for each folder. Its first child is put beneath the
                // folder's node and the others after their sibling: with x and y, x goes under
                // last and y after x.
                ResultNode* previous = nullptr;
                for (const auto& child : names(entry.path())) {
                    auto* inner = new ResultNode;
                    inner->SetItem(static_cast<int>(side), item(child));
                    inner->flags = ResultNode::kShown;
                    if (previous) {
                        tree.InsertNodesAfter(previous, inner);
                    } else {
                        tree.InsertNodes(last, inner);
                    }
                    previous = inner;
                }
            }
        }
    }
    tree.LockUpdates(false);
    Bytes bytes;
    ByteStream out(bytes, true);
    tree.Serialize(out);
    // The whole tree is written behind the mode byte; no header is cut off as it is for text and
    // binary results.
    Write("folders", bytes, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_seed_writer KIND [INPUT_FOLDER...] OUTPUT_FOLDER\n");
        return 2;
    }
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
    const std::string kind = argv[1];
    // Everything between the kind and the last argument. With only a kind and an output folder the
    // range is empty, which suits the kinds that read no input.
    const std::vector<std::string> inputs(argv + 2, argv + argc - 1);
    g_out = argv[argc - 1];
    fs::create_directories(g_out);
    if (kind == "text-results") {
        TextResults(Files(inputs));
    } else if (kind == "binary-results") {
        BinaryResults(Files(inputs));
    } else if (kind == "folder-results") {
        FolderResults(inputs);
    } else if (kind == "file-types") {
        for (auto owner : {FileTypeTableOwner::Program}) {
            // The table is formatted as hexadecimal text, and the seed holds the bytes which that
            // text spells.
            Write("default-table", ondrix::base::HexToBytes(FormatFileTypes(GetDefaultFileTypes(owner))));
        }
    } else if (kind == "toolbar-layouts") {
        std::vector<ToolBarLayout> layouts = GetDefaultToolBarLayouts();
        Write("default-layouts", SerializeToolBarLayouts(layouts));
        // Reversing and then dropping the last entry removes what was the first layout. At least
        // two are needed for one to remain.
        if (layouts.size() > 1) {
            std::reverse(layouts.begin(), layouts.end());
            layouts.pop_back();
            Write("reordered-layouts", SerializeToolBarLayouts(layouts));
        }
        // The ribbon's state goes through the same reader of the main window's bars.
        Write("ribbon-state", SerializeRibbonState({3, false}));
    } else if (kind == "filter-schemes") {
        Write("default-schemes", Utf16Bytes(ondrix::konfa::engine::DefaultFilterSchemesText()));
        std::vector<PatternsScheme> schemes;
        // Parsing the default text and writing it back gives a second seed in the serializer's own
        // form.
        ParseFilterSchemes(ondrix::konfa::engine::DefaultFilterSchemesText(), schemes);
        Write("default-schemes-again", Utf16Bytes(SerializeFilterSchemes(schemes)));
    } else if (kind == "options-files") {
        CKonfaConfig config;
        SaveOptionsFile(Utf8ToUtf16((g_out / "defaults.kop7").string()), config);
        // The same configuration is used again, so the second file is the defaults with just these
        // two settings changed.
        config.longs[longsetting::kIgnoreCase] = 1;
        config.longs[longsetting::kIgnWhitespace] = 1;
        SaveOptionsFile(Utf8ToUtf16((g_out / "ignore-case-and-blanks.kop7").string()), config);
    } else if (kind == "byte-streams") {
        // Real archives: the stored file-type table and a saved result, as bytes and as hexadecimal text.
        std::vector<FileType> table = GetDefaultFileTypes();
        Bytes types;
        {
            ByteStream archive(types, true);
            SerializeFileTypes(archive, table);
        }
        Write("file-types", types);
        std::vector<fs::path> files = Files(inputs);
        // With fewer than two input files only the file-type table is written.
        if (files.size() >= 2) {
            DiffTextLines engine(0);
            engine.parallelTasks = false;
            AddLines(engine, 0, Read(files[0]));
            AddLines(engine, 1, Read(files[1]));
            engine.RunComparison();
            const Bytes saved = Store(engine);
            // Unlike the text-results seeds, this one keeps its header and has no mode byte.
            Write("text-result", saved);
            const std::string hex = ondrix::platform::Utf16ToUtf8(ondrix::base::BytesToHex(saved));
            Write("text-result-hex", Bytes(hex.begin(), hex.end()));
        }
    } else {
        // The output folder has already been created when an unknown kind is refused.
        std::fprintf(stderr, "fuzz_seed_writer: unknown kind %s\n", kind.c_str());
        return 2;
    }
    return 0;
}
