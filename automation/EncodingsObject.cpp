// The automation encodings: the collection of the system's encodings and one encoding.
#include "automation/EncodingsObject.h"

#include "automation/AutomationErrors.h"
#include "automation/VariantValues.h"
#include "foundation/CharacterEncoding.h"

#include <gio/gio.h>

namespace ondrix::konfa::automation {

namespace {

// Answers calls on the encodings collection and on single encodings, and turns encoding arguments
// back into the values the program uses. The collection members that yield an encoding all end in
// NewEncoding, which wraps the shared value in a fresh object, exports it for the calling sender
// and replies with its object path. A client can hand that path back later; EncodingFromAutomation
// finds the object in the registry and takes the same shared encoding out of it.
GVariant* NewEncoding(AutomationServer& server, const std::string& owner,
                      std::shared_ptr<CharacterEncoding> encoding) {
    if (!encoding)
        throw AutomationError(E_OUTOFMEMORY, "the encoding could not be made");
    auto object = std::make_shared<EncodingObject>(server, std::move(encoding));
    return g_variant_new("(o)", server.GetRegistry().Export(object, owner).c_str());
}

} // namespace

GVariant* EncodingObject::Call(const std::string&, const std::string& method, GVariant*, CallContext&) {
    const CharacterEncoding& encoding = *m_encoding;
    if (method == "GetName")
        return g_variant_new("(s)", ToDbusText(encoding.name).c_str());
    if (method == "GetCodepage")
        return g_variant_new("(i)", static_cast<gint32>(encoding.codePage));
    if (method == "GetLittleEndian")
        return g_variant_new("(b)", IsLittleEndianEncoding(encoding));
    if (method == "GetUsesByteOrderMarker")
        return g_variant_new("(b)", encoding.bom);
    if (method == "GetPersistentName")
        return g_variant_new("(s)", ToDbusText(PersistentEncodingName(encoding)).c_str());
    throw AutomationError(E_NOTIMPL, "no such member");
}

// The format strings must match the parameter tuple's type exactly, because g_variant_get does not
// convert between types.
GVariant* EncodingsObject::Call(const std::string&, const std::string& method, GVariant* parameters,
                                CallContext& context) {
    if (method == "GetCount")
        return g_variant_new("(i)", static_cast<gint32>(m_collection.Count()));
    if (method == "GetItem") {
        gint32 index = 0;
        g_variant_get(parameters, "(i)", &index);
        std::shared_ptr<CharacterEncoding> encoding = m_collection.Item(index);
        // A null item is how the collection reports a position it does not have, so it is refused
        // here before NewEncoding could report it as E_OUTOFMEMORY.
        if (!encoding)
            throw AutomationError(E_INVALIDARG, "the index is outside the encodings");
        return NewEncoding(m_server, context.sender, std::move(encoding));
    }
    if (method == "GetDefault")
        return NewEncoding(m_server, context.sender, GetDefaultEncoding());
    if (method == "CreateUTF8Encoding") {
        // The "b" format writes a whole gboolean, which is an int, so the target must not be a C++
        // bool.
        gboolean bom = FALSE;
        g_variant_get(parameters, "(b)", &bom);
        return NewEncoding(m_server, context.sender, MakeUtf8Encoding(bom != FALSE));
    }
    if (method == "CreateUCS2Encoding") {
        gboolean bom = FALSE, littleEndian = FALSE;
        g_variant_get(parameters, "(bb)", &bom, &littleEndian);
        return NewEncoding(m_server, context.sender, MakeUtf16Encoding(bom != FALSE, littleEndian != FALSE));
    }
    if (method == "CreateEncoding") {
        gint32 codePage = 0;
        gboolean bom = FALSE;
        g_variant_get(parameters, "(ib)", &codePage, &bom);
        return NewEncoding(m_server, context.sender, MakeCodePageEncoding(codePage, bom != FALSE));
    }
    throw AutomationError(E_NOTIMPL, "no such member");
}

std::shared_ptr<CharacterEncoding> EncodingFromAutomation(AutomationServer& server,
                                                          const std::string& argument) {
    if (argument.empty())
        return nullptr;
    // The path test comes first, so a text such as "/a/b" is looked up as an object and is not
    // tried as a persistent name when the lookup fails.
    if (g_variant_is_object_path(argument.c_str())) {
        // The cast gives null for an unknown path and also for an exported object of another kind.
        auto object = std::dynamic_pointer_cast<EncodingObject>(server.GetRegistry().Find(argument));
        if (!object)
            throw AutomationError(E_INVALIDARG, "no encoding object at " + argument);
        return object->GetEncoding();
    }
    return EncodingFromPersistentName(FromDbusText(argument.c_str()));
}

} // namespace ondrix::konfa::automation
