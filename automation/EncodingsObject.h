// The automation encodings: the collection of the system's encodings and one encoding.
#pragma once

#include "automation/AutomationServer.h"
#include "automation/values/EncodingValues.h"

#include <memory>

namespace ondrix::konfa::automation {

class EncodingObject : public LockingObject {
public:
    EncodingObject(AutomationServer& server, std::shared_ptr<CharacterEncoding> encoding)
        : LockingObject(server), m_encoding(std::move(encoding)) {}
    std::vector<std::string> GetInterfaces() const override { return {"com.ondrix.Konfa70.IEncoding"}; }
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;
    const std::shared_ptr<CharacterEncoding>& GetEncoding() const { return m_encoding; }

private:
    std::shared_ptr<CharacterEncoding> m_encoding;
};

class EncodingsObject : public LockingObject {
public:
    using LockingObject::LockingObject;
    std::vector<std::string> GetInterfaces() const override { return {"com.ondrix.Konfa70.IEncodings"}; }
    GVariant* Call(const std::string& interfaceName, const std::string& method, GVariant* parameters,
                   CallContext& context) override;

private:
    // Filled on the first Count or Item and kept.
    EncodingCollection m_collection;
};

// An encoding argument: an encoding object's path, or a persistent name; none when empty.
std::shared_ptr<CharacterEncoding> EncodingFromAutomation(AutomationServer& server,
                                                          const std::string& argument);

} // namespace ondrix::konfa::automation
