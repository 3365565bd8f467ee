// The URL of an item of a URL-based file system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ondrix::fsprovider {

// The URL of an item of a URL-based file system. It keeps the text exactly as received and splits it on
// demand with a regular expression; kinds of URL that split or show differently derive from it.
// Immutable; held by shared pointer and built through Create so derived operations keep the kind.
class Uri {
public:
    static constexpr uint16_t kNoPort = 65535;

    explicit Uri(std::u16string text);
    virtual ~Uri() = default;
    Uri(const Uri&) = delete;
    Uri& operator=(const Uri&) = delete;

    virtual std::u16string ToString() const;
    virtual std::u16string Scheme() const;
    virtual std::u16string User() const;
    virtual std::u16string Password() const;
    virtual std::u16string Host() const;
    // kNoPort when the URL has none.
    virtual uint16_t Port() const;
    virtual std::u16string HostAndPort() const;
    virtual std::u16string Path() const;
    virtual std::shared_ptr<Uri> Parent() const;
    virtual std::shared_ptr<Uri> Build(const std::u16string& scheme, const std::u16string& user,
                                       const std::u16string& password, const std::u16string& host,
                                       uint16_t port, const std::u16string& path) const;
    virtual std::shared_ptr<Uri> WithoutCredentials() const;
    // The form shown to the user: never holds a user name or password.
    virtual std::shared_ptr<Uri> DisplayUri() const;
    virtual std::shared_ptr<Uri> ComparableUri() const;
    virtual std::shared_ptr<Uri> Create(const std::u16string& text) const;
    virtual std::shared_ptr<Uri> Clone() const;
    // The text of one group of the pattern; empty for a group that took no part or a number out of range.
    // Throws ComException (E_INVALIDARG, message 125) when the text does not match the pattern.
    virtual std::u16string Component(int group) const;
    virtual std::u16string Pattern() const;
    virtual int SchemeGroup() const { return 1; }
    virtual int UserGroup() const { return 4; }
    virtual int PasswordGroup() const { return 6; }
    virtual int HostGroup() const { return 7; }
    virtual int PortGroup() const { return 9; }
    virtual int PathGroup() const { return 10; }

    // A new plain Uri of `text` (no check).
    static std::shared_ptr<Uri> FromText(std::u16string text);

protected:
    const std::u16string& Text() const { return m_text; }

private:
    std::u16string m_text;
};

// True when the text splits as a generic Uri with a scheme of at least two characters.
bool IsUriText(const std::u16string& text);

// `text` with the user information (user name and password up to the last "@" before the path) removed
// from every "scheme://" authority in it, for texts meant for the user that may hold a URL which cannot
// be split.
std::u16string RedactUserInfo(std::u16string_view text);

} // namespace ondrix::fsprovider
