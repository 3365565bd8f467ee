#include <string>
#define SQUARE(x) ((x) * (x))

/* A block comment
   over two lines */
namespace demo {

// Counts the letters of a word.
int CountLetters(const std::string& word) {
    int count = 0;
    for (char c : word) {
        if (c >= 'a' && c <= 'z') {
            ++count;
        }
    }
    return count + 42;
}

#if 0
int Unused() { return 1; }
#endif

const char* kGreeting = "hello, \"world\"";
const char* kRaw = R"(raw "text")";
double kRatio = 1.5e3;

} // namespace demo
