// Three-way merge cases with edits the default comparison options hide, and git merge-file's merge of them.
#include "tests/support/MergeTriples.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>

namespace konfa::testing {

namespace {

// A line as the text, its ending apart ("", "\n" or "\r\n").
struct TextLine {
    std::string content;
    std::string ending;
};

// Cuts after each '\n' and loses no byte, so JoinLines restores the text exactly. "a\r\nb" gives
// {"a", "\r\n"} and {"b", ""}; a final '\n' adds no empty line, and empty text has no lines.
std::vector<TextLine> SplitLines(const std::string& text) {
    std::vector<TextLine> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back({text.substr(start), ""});
            break;
        }
        // The test end > start keeps the look-back inside the line; for a text starting with '\n'
        // it would otherwise read before the first character. In "a\r\n" end is 2 and contentEnd
        // 1, so the ending is the two characters from 1. A '\r' elsewhere stays in the content.
        size_t contentEnd = end > start && text[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(
            {text.substr(start, contentEnd - start), text.substr(contentEnd, end + 1 - contentEnd)});
        start = end + 1;
    }
    return lines;
}

std::string JoinLines(const std::vector<TextLine>& lines) {
    std::string text;
    for (const TextLine& line : lines) {
        text += line.content + line.ending;
    }
    return text;
}

// Picks about one line in `every` by its text, so that both sides pick the same lines where they agree.
bool Picked(const std::string& content, uint32_t salt, uint32_t every) {
    // An FNV-1a hash with the salt mixed into its start value. It is the same on every run, so the
    // cases are reproducible, and another salt picks another set of lines. The ending is not
    // hashed; with `every` at 1 each line is picked.
    uint32_t hash = 2166136261u ^ salt;
    for (unsigned char c : content) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash % every == 0;
}

using LineEdit = std::function<void(TextLine&)>;

// The picked lines edited; the others as they are.
std::string EditPicked(const std::string& text, uint32_t salt, const LineEdit& edit, uint32_t every = 9) {
    std::vector<TextLine> lines = SplitLines(text);
    for (TextLine& line : lines) {
        if (Picked(line.content, salt, every)) {
            edit(line);
        }
    }
    return JoinLines(lines);
}

// Each edit changes only what the default options (amount of white space, line endings) do not show.
void DoubleIndentation(TextLine& line) {
    // Counts leading spaces only: two become four, while lines that start with a tab or hold
    // nothing but spaces stay as they are.
    const size_t indent = line.content.find_first_not_of(' ');
    if (indent != std::string::npos && indent > 0) {
        line.content.insert(0, indent, ' ');
    }
}

void WidenInnerBlank(TextLine& line) {
    const size_t text = line.content.find_first_not_of(" \t");
    // Searches from the first text on, so the indentation is left alone: "  return 0;" becomes "
    // return  0;".
    const size_t blank = text == std::string::npos ? text : line.content.find(' ', text);
    // A single space at the very end of the line is not widened.
    if (blank != std::string::npos && blank + 1 < line.content.size()) {
        line.content.insert(blank, " ");
    }
}

// Lines that already end in CR LF, and a last line without an ending, are left alone.
void EndWithCrLf(TextLine& line) {
    if (line.ending == "\n") {
        line.ending = "\r\n";
    }
}

std::string Indented(const std::string& text, uint32_t salt) {
    return EditPicked(text, salt, DoubleIndentation);
}

// Removes all trailing line endings, not just one, so blank lines at the end go too.
std::string WithoutFinalEnding(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// An empty text is reported as a test failure, but the function still returns it and the caller
// carries on.
std::string ReadFile(const std::filesystem::path& path) {
    std::string text = TempDir::Read(path);
    if (text.empty()) {
        ADD_FAILURE() << "missing or empty fixture " << path;
    }
    return text;
}

} // namespace

// Each triple lists its name, then left, base and right. In the first, the left re-indents f to
// four spaces while the right renames it to g.
std::vector<MergeTriple> SmallTriplesWithHiddenEdits() {
    const std::string f = "int f(void)\n{\n  if(a)\n    b();\n  return 0;\n}\n";
    const std::string f4 = "int f(void)\n{\n    if(a)\n        b();\n    return 0;\n}\n";
    const std::string g = "int g(void)\n{\n  if(a)\n    b();\n  return 0;\n}\n";
    const std::string g4 = "int g(void)\n{\n    if(a)\n        b();\n    return 0;\n}\n";
    const std::string tabs = "int f(void)\n{\n\tif(a)\n\t\tb();\n\treturn 0;\n}\n";
    const std::string ten = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n";
    // Changes the first occurrence only, in a copy. The searched text must occur, because
    // std::string::replace throws when given the npos of a failed find.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The same ten lines with CR LF throughout; it serves as the base where a side changes every
    // ending back to LF.
    std::string crlf;
    for (const TextLine& line : SplitLines(ten)) {
        crlf += line.content + "\r\n";
    }
    return {
        {"re-indentation against a rename", f4, f, g},
        {"a rename against re-indentation", g, f, f4},
        {"both re-indent alike, one renames", g4, f, f4},
        {"both re-indent differently", f4, f, tabs},
        {"re-indentation against an edit of the same line", f4, f, replace(f, "if(a)", "if(c)")},
        {"a final line ending added against an edit", WithoutFinalEnding(ten) + "\n", WithoutFinalEnding(ten),
         replace(WithoutFinalEnding(ten), "two", "TWO")},
        {"a final line ending added on both sides", ten, WithoutFinalEnding(ten), ten},
        {"a final line ending added against a line appended", ten, WithoutFinalEnding(ten), ten + "eleven\n"},
        {"a final line ending removed against an edit", WithoutFinalEnding(ten), ten,
         replace(ten, "three", "THREE")},
        {"a final line ending removed on one side, a line added on the other", WithoutFinalEnding(ten), ten,
         ten + "eleven\n"},
        {"one line ending changed against an edit", replace(ten, "two\n", "two\r\n"), ten,
         replace(ten, "seven", "SEVEN")},
        {"every line ending changed against an edit", ten, crlf, replace(crlf, "five", "FIVE")},
        {"the same edit with different line endings", replace(ten, "four\n", "FOUR\r\n"), ten,
         replace(ten, "four\n", "FOUR\n")},
        {"a widened blank against an edit", replace(f, "return 0", "return  0"), f, replace(f, "b()", "c()")},
        {"trailing blanks against an edit nearby", replace(ten, "five\n", "five  \n"), ten,
         replace(ten, "seven", "SEVEN")},
        {"blanks widened on both sides differently", replace(f, "return 0", "return  0"), f,
         replace(f, "return 0", "return   0")},
    };
}

// Builds ten variants from each of the three fixture folders, 30 triples in all. The salts are
// fixed numbers, so a variant edits the same lines each time.
std::vector<MergeTriple> RealTriplesWithHiddenEdits() {
    std::vector<MergeTriple> triples;
    const std::filesystem::path data = SourceDir() / "tests" / "data" / "merge";
    for (const char* name : {"buffered-writer", "diff-report", "line-preparation"}) {
        const std::string left = ReadFile(data / name / "left.cpp");
        const std::string base = ReadFile(data / name / "base.cpp");
        const std::string right = ReadFile(data / name / "right.cpp");
        // The texts are taken by value because most are fresh results of an edit; they are then
        // moved into the triple.
        const auto add = [&](const std::string& variant, std::string l, std::string b, std::string r) {
            triples.push_back({std::string(name) + ", " + variant, std::move(l), std::move(b), std::move(r)});
        };
        add("as committed", left, base, right);
        add("the left re-indents lines", Indented(left, 1), base, right);
        add("the right widens blanks and drops its final line ending", left, base,
            WithoutFinalEnding(EditPicked(right, 2, WidenInnerBlank)));
        // The same salt on both sides picks the same lines wherever left and right agree, so those
        // lines get identical edits.
        add("both re-indent the same lines alike", Indented(left, 3), base, Indented(right, 3));
        // The salt is shared but the rates differ: the left edits lines whose hash is a multiple
        // of 9, the right those with a multiple of 5. A line common to both sides is changed on
        // both when its hash is a multiple of 45.
        add("both change the same lines differently", Indented(left, 4), base,
            EditPicked(right, 4, EndWithCrLf, 5));
        add("the left ends lines with CR LF, the right widens blanks", EditPicked(left, 5, EndWithCrLf), base,
            EditPicked(right, 6, WidenInnerBlank));
        add("the base lacks the final line ending both sides have", left, WithoutFinalEnding(base), right);
        add("the left drops the final line ending", WithoutFinalEnding(left), base, right);
        // A rate of 1 picks every line, though only lines indented with spaces change.
        add("the left re-indents every line", EditPicked(left, 7, DoubleIndentation, 1), base, right);
        add("the left drops the final line ending, the right adds a line", WithoutFinalEnding(left), base,
            right + "// added at the end\n");
    }
    return triples;
}

// Writes the three texts under fixed names, so a second call with the same folder overwrites the
// first one's files. With -p git prints the merge instead of writing it over the left file.
GitMerge GitMergeFile(const MergeTriple& triple, const std::filesystem::path& folder) {
    const auto write = [&](const char* name, const std::string& bytes) {
        const std::filesystem::path path = folder / name;
        // Binary mode keeps the line endings under test as they are. The temporary stream closes
        // at the end of this statement, so the bytes are written out before git starts.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path.string();
    };
    ProgramRun run;
    run.arguments = {"/usr/bin/git",
                     "merge-file",
                     "-p",
                     write("git-left", triple.left),
                     write("git-base", triple.base),
                     write("git-right", triple.right)};
    // No user or system configuration of git takes part.
    run.environment = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"HOME", folder.string()}, {"LC_ALL", "C"}};
    const ProgramResult result = RunProgram(run);
    // git merge-file exits with the number of conflicts, at most 127, so a status from 1 to 127 is
    // a normal result; errors give a status outside that range.
    if (result.status < 0 || result.status >= 128) {
        ADD_FAILURE() << "git merge-file did not run: " << result.err;
    }
    // Also reached after a reported failure, since ADD_FAILURE does not end the function; the
    // status then is the one that was rejected.
    return {result.out, result.status};
}

} // namespace konfa::testing
