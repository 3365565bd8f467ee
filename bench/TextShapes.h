// Writers of text that looks like what people compare.
#pragma once

#include "bench/Random.h"

#include <cstdint>
#include <string>
#include <vector>

// Writers of text that looks like what people compare: program source, service logs and minified
// scripts. Each draws from its own seeded generator, so the same seed gives the same text.

namespace ondrix::konfa::bench {

// C++-like source: translation units of includes, classes and functions with nested blocks, comments,
// blank lines and the closing braces and short statements that repeat everywhere in real code.
class SourceTextWriter {
public:
    explicit SourceTextWriter(uint64_t seed);

    // Appends whole units until at least `count` lines were added, then trims the surplus.
    void AppendLines(std::vector<std::string>& lines, size_t count);
    // One function or class definition, ending with a blank line.
    void AppendDefinition(std::vector<std::string>& lines);
    // A new line to insert after `neighbour`, indented like it.
    std::string NewLineNear(const std::string& neighbour);
    // The line with one identifier or number changed, as an edit would leave it; never equal to it.
    std::string Tweak(const std::string& line);

private:
    std::string Identifier();
    std::string TypeName();
    std::string FunctionName();
    std::string Sentence(int minWords, int maxWords);
    std::string Expression(int depth);
    std::string Arguments(int most);
    std::string Statement(const std::string& indent);
    void AppendBlock(std::vector<std::string>& lines, const std::string& indent, int depth, int statements);
    void AppendFunction(std::vector<std::string>& lines);
    void AppendClass(std::vector<std::string>& lines);
    void AppendUnitHead(std::vector<std::string>& lines);

    Random m_random;
    std::vector<std::string> m_identifiers;
    std::vector<std::string> m_types;
    std::vector<std::string> m_namespaces;
    std::string m_className;
    std::string m_namespace;
};

// Service log lines: a millisecond timestamp, a level, a worker id and a message with request ids,
// counts and durations; errors come with stack-trace lines that repeat verbatim.
class LogTextWriter {
public:
    explicit LogTextWriter(uint64_t seed);

    void AppendLines(std::vector<std::string>& lines, size_t count);
    // A line as if logged between the lines before and after it.
    std::string NewLineNear(const std::string& neighbour);
    // The line with one of its numbers or its level changed; never equal to it.
    std::string Tweak(const std::string& line);

private:
    std::string Timestamp();
    std::string Message();

    Random m_random;
    uint64_t m_milliseconds;
};

// Minified script text on one line: short names, no spaces, string and number literals.
class MinifiedTextWriter {
public:
    explicit MinifiedTextWriter(uint64_t seed);

    std::string Text(size_t bytes);

private:
    std::string Name();
    std::string Value(int depth);
    void AppendStatement(std::string& out, int depth);

    Random m_random;
};

} // namespace ondrix::konfa::bench
