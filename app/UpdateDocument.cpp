// The update document's reader: its tokens, the build number and the page address.
#include "app/UpdateCheck.h"

#include <limits>

namespace ondrix::konfa {

namespace {

// The leading digits as a build number; none without a digit or when they overflow.
std::optional<uint32_t> ReadBuildNumber(std::string_view token) {
    uint64_t value = 0;
    size_t digits = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

} // namespace

std::vector<std::string> SplitUpdateCheckTokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string token;
    for (char c : text) {
        if (c == '\n' || c == ' ' || c == ',') {
            if (!token.empty())
                tokens.push_back(std::move(token));
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty())
        tokens.push_back(std::move(token));
    return tokens;
}

std::optional<UpdateOffer> ReadUpdateDocument(std::string_view bytes, uint32_t ownBuild) {
    if (bytes.size() > kUpdateDocumentLimit)
        return std::nullopt;
    std::vector<std::string> tokens = SplitUpdateCheckTokens(bytes);
    // The third token, the release date, must be there; its value is not used.
    if (tokens.size() < 3)
        return std::nullopt;
    std::optional<uint32_t> build = ReadBuildNumber(tokens[0]);
    if (!build || *build <= ownBuild)
        return std::nullopt;
    // The page is opened only over https.
    if (tokens[1].rfind("https://", 0) != 0)
        return std::nullopt;
    UpdateOffer offer;
    offer.build = *build;
    // Single-byte text: each byte is its own character.
    for (unsigned char c : tokens[1])
        offer.page += static_cast<char16_t>(c);
    return offer;
}

} // namespace ondrix::konfa
