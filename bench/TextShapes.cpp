// Writers of text that looks like what people compare.
#include "bench/TextShapes.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>

namespace ondrix::konfa::bench {

namespace {

// Generates synthetic C++-like source, service log lines and one-line minified script, building
// each piece from word tables and draws on a seeded generator. The source writer fills its name
// vocabularies at construction, then nests units, definitions, blocks, statements and expressions,
// passing down an indent and a depth. The log writer moves a clock forward from line to line, and
// the script writer grows one string until it is long enough to cut. Each draw advances the
// generator its writer holds, so adding, dropping or reordering a draw, or calling the methods in
// another order, changes the text that follows for the same seed.
const char* const kWords[] = {
    "line",   "count",  "buffer", "index",  "value", "result", "node",   "item",    "size",   "offset",
    "name",   "path",   "entry",  "table",  "state", "config", "file",   "text",    "block",  "range",
    "cache",  "token",  "stream", "error",  "limit", "key",    "map",    "list",    "first",  "second",
    "next",   "last",   "total",  "width",  "flags", "mode",   "owner",  "parent",  "child",  "column",
    "row",    "start",  "end",    "length", "data",  "header", "source", "target",  "match",  "option",
    "status", "queue",  "task",   "job",    "event", "handle", "record", "segment", "chunk",  "pending",
    "cursor", "window", "view",   "model",  "scope", "frame",  "page",   "group",   "filter", "sort"};
const char* const kVerbs[] = {"get",   "set",    "find",  "read",  "write", "update", "compute", "build",
                              "parse", "format", "check", "apply", "merge", "split",  "load",    "store",
                              "reset", "append", "erase", "make",  "open",  "close",  "handle",  "visit"};
const char* const kBuiltinTypes[] = {"int",      "size_t",  "bool",        "auto", "uint32_t", "int64_t",
                                     "double",   "uint8_t", "std::string", "char", "unsigned", "float",
                                     "uint64_t", "auto&",   "const auto&", "long"};
const char* const kHeaders[] = {"<algorithm>", "<cstdint>", "<cstring>",   "<map>",     "<memory>",
                                "<optional>",  "<string>",  "<utility>",   "<vector>",  "<functional>",
                                "<mutex>",     "<thread>",  "<stdexcept>", "<sstream>", "<unordered_map>"};
// These entries carry their own semicolons, because Statement puts only the indent in front of
// them.
const char* const kShortStatements[] = {
    "break;",          "continue;",      "return;",         "return false;", "return true;",
    "return nullptr;", "return result;", "return 0;",       "return -1;",    "++count;",
    "++index;",        "++i;",           "changed = true;", "found = true;"};
// The spaces on both sides belong to each entry; Expression joins its operands directly around it.
const char* const kOperators[] = {" + ",  " - ",  " * ",  " / ", " < ", " > ",  " == ", " != ", " && ",
                                  " || ", " <= ", " >= ", " & ", " | ", " << ", " >> ", " % "};

// Takes the word by value, so the caller's string stays as it was. It expects at least one
// character: callers pass table words or sentences of one word or more. The cast to unsigned char
// is needed because toupper is undefined for negative char values.
std::string Capitalised(std::string word) {
    word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

// Concatenation in written order: the operands of + may be evaluated in any order, and each part here
// may draw from the generator, so a braced list (evaluated left to right) keeps the output the same
// whichever compiler builds it.
std::string Join(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += part;
    }
    return text;
}

// Underscore counts as a word character, so Tweak sees m_lineCount as one token rather than two.
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Counts leading spaces only. A line that starts with a tab, or an empty one, yields an empty
// indent, which NewLineNear then replaces with its default.
std::string IndentOf(const std::string& line) {
    size_t n = 0;
    while (n < line.size() && line[n] == ' ') {
        ++n;
    }
    return line.substr(0, n);
}

} // namespace

SourceTextWriter::SourceTextWriter(uint64_t seed) : m_random(seed) {
    // A vocabulary of its own per writer: unrelated files share keywords and punctuation, not names.
    for (int i = 0; i < 700; ++i) {
        // One word plus up to two capitalised ones gives names such as line, lineCount or
        // lineCountBuffer, and the prefix below may turn the last into m_lineCountBuffer. Nothing
        // filters duplicates, so the list can hold fewer than 700 distinct names.
        std::string name = kWords[m_random.Below(std::size(kWords))];
        const int parts = static_cast<int>(m_random.Between(0, 2));
        for (int p = 0; p < parts; ++p) {
            name += Capitalised(kWords[m_random.Below(std::size(kWords))]);
        }
        if (m_random.Percent(15)) {
            name = "m_" + name;
        }
        m_identifiers.push_back(name);
    }
    for (int i = 0; i < 120; ++i) {
        std::string type = Capitalised(kWords[m_random.Below(std::size(kWords))]);
        if (m_random.Percent(60)) {
            type += Capitalised(kWords[m_random.Below(std::size(kWords))]);
        }
        m_types.push_back(type);
    }
    for (int i = 0; i < 12; ++i) {
        // Two draws in one expression need Join to fix their order. The words stay in lower case,
        // so line and count give linecount.
        m_namespaces.push_back(
            Join({kWords[m_random.Below(std::size(kWords))], kWords[m_random.Below(std::size(kWords))]}));
    }
    // Must come after the loops above, which fill the lists picked from here. Having a class name
    // from the start lets AppendDefinition write a member function before any class has been
    // written.
    m_className = m_random.Pick(m_types);
    m_namespace = m_random.Pick(m_namespaces);
}

std::string SourceTextWriter::Identifier() {
    if (m_random.Percent(20)) {
        static const char* const kLoopNames[] = {"i", "j", "n", "it", "pos", "len"};
        return m_random.Pick(kLoopNames);
    }
    return m_identifiers[m_random.Skewed(m_identifiers.size())];
}

// Three of the six cases give a built-in type, one wraps a built-in type in a vector, and the last
// two use a class name from this writer's vocabulary, by const reference or plain.
std::string SourceTextWriter::TypeName() {
    switch (m_random.Below(6)) {
    case 0:
    case 1:
    case 2:
        return m_random.Pick(kBuiltinTypes);
    case 3:
        return "std::vector<" + std::string(m_random.Pick(kBuiltinTypes)) + ">";
    case 4:
        return "const " + m_types[m_random.Skewed(m_types.size())] + "&";
    default:
        return m_types[m_random.Skewed(m_types.size())];
    }
}

// Builds a verb and one or two capitalised words, such as getBuffer or getBufferSize. Names are
// made afresh on each call, not taken from m_identifiers, and nothing ties a call to a function
// defined elsewhere in the text.
std::string SourceTextWriter::FunctionName() {
    std::string name = m_random.Pick(kVerbs);
    name += Capitalised(kWords[m_random.Skewed(std::size(kWords))]);
    if (m_random.Percent(40)) {
        name += Capitalised(kWords[m_random.Below(std::size(kWords))]);
    }
    return name;
}

std::string SourceTextWriter::Sentence(int minWords, int maxWords) {
    static const char* const kGlue[] = {"the", "a",   "of",  "to",  "is",    "when", "before", "after",
                                        "so",  "for", "not", "and", "every", "each", "in",     "on"};
    std::string text;
    const int words = static_cast<int>(m_random.Between(minWords, maxWords));
    for (int i = 0; i < words; ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += m_random.Percent(40) ? std::string(m_random.Pick(kGlue))
                                     : kWords[m_random.Below(std::size(kWords))];
    }
    return text;
}

// Builds one atom and may chain an operator and a further expression to it. Each chained operand
// uses up one level of depth, so depth 2 gives at most three operands at this level, as in a + b *
// c, while depth 0 gives a single atom.
std::string SourceTextWriter::Expression(int depth) {
    std::string atom;
    // At depth 0 the roll stops at 5, which leaves out the function call and the string literal.
    // That keeps the arguments written with depth 0 from opening calls with arguments of their
    // own.
    switch (m_random.Below(depth > 0 ? 8 : 6)) {
    case 0:
    case 1:
        atom = Identifier();
        break;
    case 2:
        atom =
            m_random.Percent(70) ? std::to_string(m_random.Skewed(5)) : std::to_string(m_random.Below(4097));
        break;
    case 3:
        atom = Join({Identifier(), m_random.Percent(50) ? "." : "->", Identifier()});
        break;
    case 4:
        atom = Join({Identifier(), "[", Identifier(), "]"});
        break;
    case 5:
        atom = Join({Identifier(), ".", m_random.Pick(kVerbs), "()"});
        break;
    case 6:
        atom = Join({FunctionName(), "(", Arguments(3), ")"});
        break;
    default:
        atom = "\"" + Sentence(1, 4) + "\"";
        break;
    }
    if (depth > 0 && m_random.Percent(45)) {
        atom += Join({m_random.Pick(kOperators), Expression(depth - 1)});
    }
    return atom;
}

// Returns a comma-separated list without the parentheses, which the callers add. The list is empty
// when the count drawn is 0.
std::string SourceTextWriter::Arguments(int most) {
    std::string args;
    const int count = static_cast<int>(m_random.Between(0, most));
    for (int i = 0; i < count; ++i) {
        if (i != 0) {
            args += ", ";
        }
        // Only the first argument gets depth 1, so it may be a nested call, a string or two
        // operands joined by an operator; the later ones are single atoms.
        args += Expression(i == 0 ? 1 : 0);
    }
    return args;
}

// Returns exactly one line without a newline, since callers store it as one element of a line
// vector. The number of case labels sets the mix: of 20 rolls, 4 declare, 3 assign, 3 call through
// an object, 2 call a function, 2 are comments, 1 logs, 1 returns an expression and the remaining
// 4 take a short statement.
std::string SourceTextWriter::Statement(const std::string& indent) {
    switch (m_random.Below(20)) {
    case 0:
    case 1:
    case 2:
    case 3:
        return Join({indent, TypeName(), " ", Identifier(), " = ", Expression(2), ";"});
    case 4:
    case 5:
    case 6: {
        static const char* const kAssign[] = {" = ", " += ", " -= ", " |= "};
        return Join({indent, Identifier(), m_random.Pick(kAssign), Expression(2), ";"});
    }
    case 7:
    case 8:
    case 9:
        return Join({indent, Identifier(), m_random.Percent(60) ? "." : "->", FunctionName(), "(",
                     Arguments(3), ");"});
    case 10:
    case 11:
        return Join({indent, FunctionName(), "(", Arguments(4), ");"});
    case 12:
    case 13:
        return Join({indent, "// ", Capitalised(Sentence(3, 12)), m_random.Percent(50) ? "." : ""});
    case 14: {
        static const char* const kLevels[] = {"DEBUG", "INFO", "WARN", "ERROR"};
        return Join(
            {indent, "LOG_", m_random.Pick(kLevels), "(\"", Sentence(2, 8), ": {}\", ", Identifier(), ");"});
    }
    case 15:
        return Join({indent, "return ", Expression(1), ";"});
    default:
        return indent + m_random.Pick(kShortStatements);
    }
}

// Appends the given number of constructs, not lines: a nested block counts as one however long it
// gets. It recurses for block bodies and takes each plain line from Statement.
void SourceTextWriter::AppendBlock(std::vector<std::string>& lines, const std::string& indent, int depth,
                                   int statements) {
    for (int s = 0; s < statements; ++s) {
        // The depth test ends the recursion. A function body starts at depth 0 and statements at
        // depth 4 open no further block, so at most four blocks nest, and the deepest line is
        // indented by 4 + 4 * 4 = 20 spaces. The lower chance below the top level keeps functions
        // from swelling.
        if (depth < 4 && m_random.Percent(depth == 0 ? 30 : 18)) {
            const std::string inner = indent + "    ";
            const int innerCount = static_cast<int>(m_random.Between(1, 6));
            switch (m_random.Below(4)) {
            case 0:
                lines.push_back(indent + "for (size_t i = 0; i < " + Expression(0) + "; ++i) {");
                break;
            case 1:
                lines.push_back(indent + "while (" + Expression(1) + ") {");
                break;
            default:
                lines.push_back(indent + "if (" + Expression(2) + ") {");
                break;
            }
            AppendBlock(lines, inner, depth + 1, innerCount);
            if (m_random.Percent(20)) {
                lines.push_back(indent + "} else {");
                AppendBlock(lines, inner, depth + 1, static_cast<int>(m_random.Between(1, 4)));
            }
            lines.push_back(indent + "}");
        } else {
            lines.push_back(Statement(indent));
        }
        // Blank lines separate constructs only at the top level of a body; nested blocks stay
        // compact.
        if (depth == 0 && m_random.Percent(8)) {
            lines.emplace_back();
        }
    }
}

void SourceTextWriter::AppendFunction(std::vector<std::string>& lines) {
    if (m_random.Percent(45)) {
        const int comments = static_cast<int>(m_random.Between(1, 3));
        for (int c = 0; c < comments; ++c) {
            lines.push_back("// " + Capitalised(Sentence(4, 14)) + ".");
        }
    }
    // The parameter list is built in full before the signature, so its draws come ahead of those
    // for the owner, the return type and the name.
    std::string params;
    const int count = static_cast<int>(m_random.Between(0, 4));
    for (int p = 0; p < count; ++p) {
        if (p != 0) {
            params += ", ";
        }
        params += Join({TypeName(), " ", Identifier()});
    }
    // m_className holds the last class written by AppendClass, or the constructor's pick before
    // that, so functions following a class BufferCache read as its members, as in
    // BufferCache::resetIndex.
    const std::string owner = m_random.Percent(60) ? m_className + "::" : "static ";
    const std::string returned = m_random.Percent(30) ? "void" : TypeName();
    lines.push_back(Join({returned, " ", owner, FunctionName(), "(", params, ")",
                          m_random.Percent(25) ? " const" : "", " {"}));
    AppendBlock(lines, "    ", 0, static_cast<int>(m_random.Between(1, 14)));
    lines.emplace_back("}");
    lines.emplace_back();
}

void SourceTextWriter::AppendClass(std::vector<std::string>& lines) {
    // The name is stored in the member, not in a local, because later calls to AppendFunction
    // qualify their functions with it. It stays in force across unit boundaries until another
    // class is written.
    m_className = m_types[m_random.Below(m_types.size())];
    lines.push_back(Join(
        {"class ", m_className, m_random.Percent(30) ? " : public " + m_random.Pick(m_types) : "", " {"}));
    lines.emplace_back("public:");
    lines.push_back("    " + m_className + "();");
    const int methods = static_cast<int>(m_random.Between(1, 8));
    for (int m = 0; m < methods; ++m) {
        lines.push_back(
            Join({"    ", TypeName(), " ", FunctionName(), "()", m_random.Percent(40) ? " const" : "", ";"}));
    }
    lines.emplace_back();
    lines.emplace_back("private:");
    const int members = static_cast<int>(m_random.Between(1, 6));
    for (int m = 0; m < members; ++m) {
        lines.push_back(Join({"    ", TypeName(), " m_", kWords[m_random.Below(std::size(kWords))], ";"}));
    }
    lines.emplace_back("};");
    lines.emplace_back();
}

void SourceTextWriter::AppendDefinition(std::vector<std::string>& lines) {
    if (m_random.Percent(10)) {
        AppendClass(lines);
    } else {
        AppendFunction(lines);
    }
}

void SourceTextWriter::AppendUnitHead(std::vector<std::string>& lines) {
    // The chosen namespace has to last until AppendLines writes the closing line of the unit;
    // drawing it again in between would make the opening and closing names differ. It also serves
    // as the directory in the first include.
    m_namespace = m_random.Pick(m_namespaces);
    lines.push_back("// " + Capitalised(Sentence(3, 9)) + ".");
    lines.emplace_back();
    lines.push_back(Join({"#include \"", m_namespace, "/", m_random.Pick(m_types), ".h\""}));
    lines.emplace_back();
    const int headers = static_cast<int>(m_random.Between(2, 8));
    for (int h = 0; h < headers; ++h) {
        // Headers are drawn independently of each other, so the same one can appear twice in a
        // unit.
        lines.push_back(std::string("#include ") + m_random.Pick(kHeaders));
    }
    lines.emplace_back();
    lines.push_back("namespace " + m_namespace + " {");
    lines.emplace_back();
}

void SourceTextWriter::AppendLines(std::vector<std::string>& lines, size_t count) {
    // The target counts from the lines already present, so earlier content is kept and a count of
    // 0 appends nothing.
    const size_t target = lines.size() + count;
    while (lines.size() < target) {
        AppendUnitHead(lines);
        const int definitions = static_cast<int>(m_random.Between(10, 120));
        // The size is checked only between definitions, so the last one may run past the target.
        // Together with the two closing lines below, this is the surplus cut at the end.
        for (int d = 0; d < definitions && lines.size() < target; ++d) {
            AppendDefinition(lines);
        }
        lines.push_back("} // namespace " + m_namespace);
        lines.emplace_back();
    }
    // The loop leaves at least target lines, so this only shortens the vector. The cut can fall
    // inside a function, which means the last unit may end without its closing braces.
    lines.resize(target);
}

std::string SourceTextWriter::NewLineNear(const std::string& neighbour) {
    std::string indent = IndentOf(neighbour);
    // A blank line or one at the left margin gives no indent to copy, so the new statement gets
    // the four spaces of a function body.
    if (indent.empty()) {
        indent = "    ";
    }
    return Statement(indent);
}

// Splits the line into word tokens, then swaps a random one for a new number or name. For a line
// of four spaces and count = 12; the tokens are count at 4 with length 5 and 12 at 12 with length
// 2; choosing the second and drawing 40 leaves count = 40; with all else untouched.
std::string SourceTextWriter::Tweak(const std::string& line) {
    // Collect the tokens an editor would change: numbers and names (not the indentation).
    struct Token {
        size_t start, length;
        bool number;
    };
    std::vector<Token> tokens;
    for (size_t i = 0; i < line.size();) {
        if (IsWordChar(line[i])) {
            size_t j = i;
            while (j < line.size() && IsWordChar(line[j])) {
                ++j;
            }
            // The first character alone decides the kind: 0x1F counts as a number, uint8_t as a
            // name. Keywords and words inside comments count as names too and may be replaced.
            tokens.push_back({i, j - i, std::isdigit(static_cast<unsigned char>(line[i])) != 0});
            i = j;
        } else {
            ++i;
        }
    }
    // The replacement can happen to equal the old token, so the result is compared and another
    // token and value are drawn, up to eight times. A line without any token skips the loop.
    for (int attempt = 0; attempt < 8 && !tokens.empty(); ++attempt) {
        const Token& t = tokens[m_random.Below(tokens.size())];
        const std::string replacement = t.number ? std::to_string(m_random.Below(4097)) : Identifier();
        std::string changed = line.substr(0, t.start) + replacement + line.substr(t.start + t.length);
        if (changed != line) {
            return changed;
        }
    }
    // Braces and blank lines: the edit replaces the line by a statement.
    std::string changed = NewLineNear(line);
    // Draws again until the statement differs, which upholds the promise that the result is not
    // equal to the input.
    while (changed == line) {
        changed = NewLineNear(line);
    }
    return changed;
}

LogTextWriter::LogTextWriter(uint64_t seed) : m_random(seed) {
    // The clock starts on a whole second between 07:00:00 and 07:59:59: a draw of 1800 gives 27000
    // seconds, or 07:30:00.000.
    m_milliseconds = (7 * 3600 + m_random.Below(3600)) * 1000ULL;
}

// Formats the current clock without advancing it. The result is 12 characters long, a width that
// NewLineNear and Tweak rely on when they cut or skip the stamp. For example, 27061005 ms becomes
// 07:31:01.005.
std::string LogTextWriter::Timestamp() {
    // Wrapping at 24 hours keeps the hour at two digits and so the width fixed, however long the
    // log runs; m_milliseconds itself keeps growing.
    const uint64_t ms = m_milliseconds % (24 * 3600 * 1000ULL);
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", static_cast<unsigned>(ms / 3600000),
                  static_cast<unsigned>(ms / 60000 % 60), static_cast<unsigned>(ms / 1000 % 60),
                  static_cast<unsigned>(ms % 1000));
    return text;
}

std::string LogTextWriter::Message() {
    auto number = [this](uint64_t bound) { return std::to_string(m_random.Below(bound)); };
    auto hex = [this](int digits) {
        static const char kHex[] = "0123456789abcdef";
        std::string text;
        for (int d = 0; d < digits; ++d) {
            text += kHex[m_random.Below(16)];
        }
        return text;
    };
    switch (m_random.Below(16)) {
    case 0:
    case 1:
    case 2: {
        static const char* const kRoutes[] = {"/v1/items/", "/v1/users/", "/v2/orders/", "/health",
                                              "/v1/carts/"};
        // GET fills three of the six slots, which weights the pick towards it.
        static const char* const kMethods[] = {"GET", "GET", "GET", "POST", "PUT", "DELETE"};
        // The route is drawn first and kept, because the line needs it twice: as text and to
        // decide whether an id follows. The path /health gets none.
        const std::string route = m_random.Pick(kRoutes);
        return Join({m_random.Pick(kMethods), " ", route, route == "/health" ? "" : number(90000), " ",
                     m_random.Percent(93)   ? "200"
                     : m_random.Percent(50) ? "404"
                                            : "503",
                     " ", number(m_random.Percent(90) ? 40 : 2000), "ms"});
    }
    case 3:
    case 4:
        return Join({m_random.Percent(80) ? "cache hit" : "cache miss", " u:", number(50000)});
    case 5:
        return Join({"conn ", number(4000), m_random.Percent(50) ? " opened" : " closed"});
    case 6:
    case 7:
        return Join({"job ", hex(8), " done in ", number(900), "ms"});
    case 8:
        return Join({"retry ", std::to_string(m_random.Between(1, 5)), "/5 in ", number(1000), "ms"});
    case 9:
        return "heartbeat ok";
    case 10:
        return "user " + number(90000) + " login ok";
    case 11:
        return "session " + hex(12) + " expired";
    case 12:
        return "queue depth " + number(300);
    case 13:
        return Join({"gc pause ", number(60), "ms heap ", number(4096), "M"});
    case 14:
        return Join({"slow query ", number(9000), "ms: SELECT id, name FROM items WHERE owner = ",
                     number(90000), " ORDER BY created DESC LIMIT 50"});
    default:
        return Join({"flush ", number(200), " rows to segment ", number(64)});
    }
}

void LogTextWriter::AppendLines(std::vector<std::string>& lines, size_t count) {
    static const char* const kTrace[] = {"    at app.db.Pool.acquire(Pool.java:212)",
                                         "    at app.db.Session.open(Session.java:88)",
                                         "    at app.api.ItemsHandler.get(ItemsHandler.java:57)",
                                         "    at app.http.Router.dispatch(Router.java:301)",
                                         "    at app.http.Server.handle(Server.java:144)",
                                         "    at app.core.Worker.run(Worker.java:73)",
                                         "    at java.base/java.lang.Thread.run(Thread.java:833)"};
    const size_t target = lines.size() + count;
    while (lines.size() < target) {
        // The clock moves once per entry, not per line, and only forward. The stack-trace lines
        // below an error carry no stamp and take no time.
        m_milliseconds += m_random.Skewed(400);
        const uint64_t roll = m_random.Below(1000);
        // The same roll picks the level and, below, whether a stack trace follows. Of 1000 values,
        // 6 give ERROR, 34 WARN, 160 DEBUG and 800 INFO. WARN and INFO are padded to five
        // characters so that the worker column lines up.
        const char* level = roll < 6 ? "ERROR" : roll < 40 ? "WARN " : roll < 200 ? "DEBUG" : "INFO ";
        char worker[8];
        std::snprintf(worker, sizeof worker, "w%02u", static_cast<unsigned>(m_random.Below(16)));
        if (roll < 6) {
            lines.push_back(Join({Timestamp(), " ", level, " ", worker,
                                  " request failed: java.sql.SQLTimeoutException: pool exhausted"}));
            const size_t depth = m_random.Between(3, std::size(kTrace));
            // Starts depth frames before the end of the table, so each trace keeps the outermost
            // calls: depth 3 starts at index 4 and writes the last three frames. Depth must not
            // exceed the table size, or the unsigned subtraction would wrap. The size check stops
            // a trace at the target.
            for (size_t d = std::size(kTrace) - depth; d < std::size(kTrace) && lines.size() < target; ++d) {
                lines.emplace_back(kTrace[d]);
            }
        } else {
            lines.push_back(Join({Timestamp(), " ", level, " ", worker, " ", Message()}));
        }
    }
    lines.resize(target);
}

std::string LogTextWriter::NewLineNear(const std::string& neighbour) {
    // Reuse the neighbour's timestamp when it has one: an inserted line was logged at about that time.
    std::string stamp = neighbour.size() > 12 && neighbour[2] == ':' ? neighbour.substr(0, 12) : Timestamp();
    char worker[8];
    std::snprintf(worker, sizeof worker, "w%02u", static_cast<unsigned>(m_random.Below(16)));
    // The two spaces after INFO match the padded level that AppendLines writes.
    return Join({stamp, " INFO  ", worker, " ", Message()});
}

std::string LogTextWriter::Tweak(const std::string& line) {
    // Change a digit of the message, not of the timestamp: the same event with another id or value.
    std::vector<size_t> digits;
    // Skips the 12 characters of the stamp when there is one; other lines, such as stack-trace
    // lines, are searched from the start. Digits of the worker id are candidates as well.
    for (size_t i = line.size() > 12 && line[2] == ':' ? 12 : 0; i < line.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(line[i]))) {
            digits.push_back(i);
        }
    }
    std::string changed = line;
    if (!digits.empty()) {
        const size_t at = digits[m_random.Below(digits.size())];
        // Adds 1 to 9 modulo 10, so the new digit always differs from the old one and the line
        // keeps its length. For a 7 and a draw of 4, (7 + 1 + 4) % 10 gives 2.
        changed[at] = static_cast<char>('0' + (changed[at] - '0' + 1 + m_random.Below(9)) % 10);
        return changed;
    }
    // Without a digit to change, the added suffix is what makes the result differ from the input.
    return changed + " (retried)";
}

MinifiedTextWriter::MinifiedTextWriter(uint64_t seed) : m_random(seed) {}

std::string MinifiedTextWriter::Name() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$";
    // The size less one leaves out the terminating null, which would otherwise end up in a name.
    std::string name(1, kLetters[m_random.Skewed(sizeof kLetters - 1)]);
    if (m_random.Percent(35)) {
        name += kLetters[m_random.Below(sizeof kLetters - 1)];
    }
    return name;
}

std::string MinifiedTextWriter::Value(int depth) {
    // At depth 0 only the six leaf cases can be rolled. The other three recurse with depth - 1, so
    // this bound is what ends the recursion; a new recursive case must stay behind it.
    switch (m_random.Below(depth > 0 ? 9 : 6)) {
    case 0:
    case 1:
        return Name();
    case 2:
        return std::to_string(m_random.Skewed(1000));
    case 3:
        return Join({Name(), ".", kWords[m_random.Below(std::size(kWords))]});
    case 4:
        return "\"" + std::string(kWords[m_random.Below(std::size(kWords))]) + "\"";
    case 5:
        // These are the usual short forms of true and false in minified script.
        return m_random.Percent(50) ? "!0" : "!1";
    case 6: {
        std::string call = Join({Name(), "(", Value(depth - 1)});
        if (m_random.Percent(50)) {
            call += "," + Value(depth - 1);
        }
        return call + ")";
    }
    case 7: {
        static const char* const kBinary[] = {"+", "-", "*", "&&", "||", "===", "<", "?"};
        std::string op = m_random.Pick(kBinary);
        // The question mark stands for the whole conditional, which needs three operands instead
        // of two. Its middle operand is a leaf, so only the outer two can grow.
        return op == "?" ? Join({Value(depth - 1), "?", Value(0), ":", Value(depth - 1)})
                         : Join({Value(depth - 1), op, Value(depth - 1)});
    }
    default:
        return Join({"{", kWords[m_random.Below(std::size(kWords))], ":", Value(depth - 1), ",",
                     kWords[m_random.Below(std::size(kWords))], ":", Value(depth - 1), "}"});
    }
}

// Appends to the caller's string instead of returning one, so nested bodies are written in place
// between their braces.
void MinifiedTextWriter::AppendStatement(std::string& out, int depth) {
    // Functions, branches and loops are rolled only while depth remains, and their bodies get
    // depth - 1. Text starts at 3, so at most three bodies nest and the innermost holds plain
    // statements.
    switch (m_random.Below(depth > 0 ? 7 : 4)) {
    case 0:
        out += Join({"var ", Name(), "=", Value(2), ";"});
        break;
    case 1:
        out += Join({Name(), ".", kWords[m_random.Below(std::size(kWords))], "=", Value(2), ";"});
        break;
    case 2:
        out += "return " + Value(2) + ";";
        break;
    case 3:
        out += Value(2) + ";";
        break;
    case 4:
        out += Join({"function ", Name(), "(", Name(), ",", Name(), "){"});
        for (int i = static_cast<int>(m_random.Between(1, 5)); i > 0; --i) {
            AppendStatement(out, depth - 1);
        }
        out += "}";
        break;
    case 5:
        out += "if(" + Value(2) + "){";
        AppendStatement(out, depth - 1);
        out += "}else{";
        AppendStatement(out, depth - 1);
        out += "}";
        break;
    default:
        out += Join({"for(var ", Name(), "=0;", Name(), "<", Value(1), ";", Name(), "++){"});
        AppendStatement(out, depth - 1);
        out += "}";
        break;
    }
}

std::string MinifiedTextWriter::Text(size_t bytes) {
    std::string out;
    // The last statement usually runs past the requested size before the cut; the extra room makes
    // a late reallocation less likely, and a longer overrun simply grows the string.
    out.reserve(bytes + 4096);
    out += "!function(e){\"use strict\";";
    while (out.size() < bytes) {
        AppendStatement(out, 3);
    }
    // The string is at least this long by now, so the result has exactly the requested size. The
    // cut may fall inside a token and the opening function is left unclosed. Sizes below the
    // 26-character prefix return part of it, so 10 gives !function( and 0 gives an empty string.
    out.resize(bytes);
    return out;
}

} // namespace ondrix::konfa::bench
