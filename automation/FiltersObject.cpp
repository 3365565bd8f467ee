// The automation folder filters and expression rules: the collections over the settings, and their items.
#include "automation/FiltersObject.h"

#include "automation/AutomationErrors.h"
#include "automation/VariantValues.h"
#include "settings/KonfaConfig.h"

#include <gio/gio.h>

namespace ondrix::konfa::automation {

namespace {

// Lets automation clients browse and edit the folder filters and expression rules kept in the
// settings. Items are exported for the calling client and come back as object paths, which
// ObjectArgument resolves through the registry. Edits to a filter or pattern object stay in that
// object until the client passes it to Store or Add, whereas setting a rule's member goes through
// its RegularExpressionRule together with the settings. A position that is refused ends the call
// with E_INVALIDARG before anything is written.
GVariant* Exported(AutomationServer& server, const std::string& owner,
                   std::shared_ptr<AutomationObject> object) {
    return g_variant_new("(o)", server.GetRegistry().Export(object, owner).c_str());
}

// The child must be exactly a 32-bit integer, since the "i" format does not convert. The index is
// the argument's place in the tuple, not the value read.
gint32 IntArgument(GVariant* parameters, int index = 0) {
    gint32 value = 0;
    g_variant_get_child(parameters, static_cast<gsize>(index), "i", &value);
    return value;
}

// The text is only borrowed from the parameters, so it is converted into an owned string before
// returning.
std::u16string TextArgument(GVariant* parameters) {
    const char* text = nullptr;
    g_variant_get_child(parameters, 0, "&s", &text);
    return FromDbusText(text);
}

// The sign is tested before the cast to unsigned. With a count of 3 the indices 0 to 2 pass, while
// -1 and 3 fail, and a count of 0 admits none.
bool InRange(int64_t index, size_t count) {
    return index >= 0 && static_cast<uint64_t>(index) < count;
}

// Being noreturn, it lets callers use the index or the optional right after the check without a
// return of their own.
[[noreturn]] void BadIndex() {
    throw AutomationError(E_INVALIDARG, "the index is outside the list");
}

// An unknown path and an object of another kind both end as a null cast and give E_UNEXPECTED. The
// last argument only names the expected kind in the message.
template <typename Object>
std::shared_ptr<Object> ObjectArgument(AutomationServer& server, GVariant* parameters, const char* what) {
    const char* path = nullptr;
    g_variant_get_child(parameters, 0, "&o", &path);
    auto object = std::dynamic_pointer_cast<Object>(server.GetRegistry().Find(path));
    if (!object)
        throw AutomationError(E_UNEXPECTED, std::string("no ") + what + " of this program at " + path);
    return object;
}

} // namespace

// Getters return from inside the chain; setters fall through to the shared null reply at the end,
// so a new getter must return its own value.
GVariant* FilterPatternObject::Call(const std::string&, const std::string& method, GVariant* parameters,
                                    CallContext&) {
    if (method == "GetFilter")
        return g_variant_new("(i)", m_pattern.filter);
    if (method == "SetFilter")
        m_pattern.filter = IntArgument(parameters);
    else if (method == "GetMatch")
        return g_variant_new("(i)", m_pattern.match);
    else if (method == "SetMatch")
        m_pattern.match = IntArgument(parameters);
    else if (method == "GetPattern")
        return g_variant_new("(s)", ToDbusText(m_pattern.pattern).c_str());
    else if (method == "SetPattern")
        m_pattern.pattern = TextArgument(parameters);
    else
        throw AutomationError(E_NOTIMPL, "no such member");
    return nullptr;
}

// Only a filter made without a scheme gets this starting name; the other constructor keeps the
// name of the scheme it is given.
FilterObject::FilterObject(AutomationServer& server) : LockingObject(server) {
    m_scheme.name = u"New";
}

GVariant* FilterObject::Call(const std::string&, const std::string& method, GVariant* parameters,
                             CallContext& context) {
    auto& patterns = m_scheme.patterns;
    if (method == "GetName")
        return g_variant_new("(s)", ToDbusText(m_scheme.name).c_str());
    if (method == "SetName") {
        m_scheme.name = TextArgument(parameters);
        return nullptr;
    }
    if (method == "GetCount")
        return g_variant_new("(i)", static_cast<gint32>(patterns.size()));
    if (method == "GetItem") {
        gint32 index = IntArgument(parameters);
        if (!InRange(index, patterns.size()))
            BadIndex();
        // The new object receives a copy of the pattern. Calling SetMatch on it leaves this filter
        // as it was; to take the change over, the client has to Add the pattern and Remove the old
        // one.
        return Exported(
            m_server, context.sender,
            std::make_shared<FilterPatternObject>(m_server, patterns[static_cast<size_t>(index)]));
    }
    if (method == "Add") {
        auto pattern = ObjectArgument<FilterPatternObject>(m_server, parameters, "filter pattern");
        // The pattern's present value is copied in, so later edits to the argument object have no
        // effect here. The reply is the new last position: with two patterns before, it is 2.
        patterns.push_back(pattern->GetPattern());
        return g_variant_new("(i)", static_cast<gint32>(patterns.size() - 1));
    }
    if (method == "Remove") {
        if (!RemovePatternAt(m_scheme, IntArgument(parameters)))
            BadIndex();
        return nullptr;
    }
    if (method == "RepositionPattern") {
        if (!RepositionPattern(m_scheme, IntArgument(parameters, 0), IntArgument(parameters, 1)))
            BadIndex();
        return nullptr;
    }
    if (method == "InitializeFromExcludePattern" || method == "InitializeFromIncludePattern") {
        // Both members share this call and differ only in the form they pass; the text is
        // converted into patterns on the scheme this object holds.
        InitializeFromOldStylePatterns(m_scheme, TextArgument(parameters),
                                       method == "InitializeFromExcludePattern"
                                           ? OldStylePatternForm::Exclude
                                           : OldStylePatternForm::Include,
                                       OldStylePatternRules::kAutomation);
        return nullptr;
    }
    throw AutomationError(E_NOTIMPL, "no such member");
}

GVariant* FiltersObject::Call(const std::string&, const std::string& method, GVariant* parameters,
                              CallContext& context) {
    CKonfaConfig& config = m_server.GetHost().GetSettings();
    // This is a local copy of the setting. Changes to it reach the settings only through
    // WriteFilterSchemes, so each member that alters the list has to call that itself.
    std::vector<PatternsScheme> list = ReadFilterSchemes(config);
    if (method == "GetCount")
        return g_variant_new("(i)", static_cast<gint32>(list.size()));
    if (method == "GetItem") {
        // The argument is a boxed variant. The box and the value inside it are two separate
        // references, and each must be released once; the inner one stays valid after the box is
        // given back.
        GVariant* index = g_variant_get_child_value(parameters, 0);
        GVariant* value = g_variant_get_variant(index);
        g_variant_unref(index);
        std::optional<size_t> found;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT16) ||
            g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
            // 16- and 32-bit numbers are indices; any other number is refused, texts are names.
            int64_t number = g_variant_is_of_type(value, G_VARIANT_TYPE_INT16) ? g_variant_get_int16(value)
                                                                               : g_variant_get_int32(value);
            if (InRange(number, list.size()))
                found = static_cast<size_t>(number);
        } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                   g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
            // Texts and booleans are both looked up by their text form, and a failed conversion
            // searches for the empty name.
            found = FindFilterScheme(list, VariantToText(value).value_or(std::u16string()));
        }
        // The value is released before the refusal below can throw, so the error path does not
        // leak it.
        g_variant_unref(value);
        if (!found)
            throw AutomationError(E_INVALIDARG, "no such filter");
        return Exported(m_server, context.sender, std::make_shared<FilterObject>(m_server, list[*found]));
    }
    if (method == "Store") {
        auto filter = ObjectArgument<FilterObject>(m_server, parameters, "filter");
        // The list is changed first and then written back whole. The reply is the position
        // StoreFilterScheme reports for the filter.
        size_t index = StoreFilterScheme(list, filter->GetScheme());
        WriteFilterSchemes(config, list);
        return g_variant_new("(i)", static_cast<gint32>(index));
    }
    if (method == "Remove" || method == "MakeActive") {
        gint32 index = IntArgument(parameters);
        bool done =
            method == "Remove" ? RemoveFilterScheme(list, index) : MakeFilterSchemeActive(list, index);
        // A refused index leaves before the write, so the stored filters stay untouched.
        if (!done)
            BadIndex();
        WriteFilterSchemes(config, list);
        return nullptr;
    }
    throw AutomationError(E_NOTIMPL, "no such member");
}

std::optional<RegularExpressionOption> RegularExpressionObject::Read() const {
    return m_rule.Read(m_server.GetHost().GetSettings());
}

GVariant* RegularExpressionObject::Call(const std::string&, const std::string& method, GVariant* parameters,
                                        CallContext&) {
    CKonfaConfig& config = m_server.GetHost().GetSettings();
    // This runs before the name is matched, so on a removed rule even an unknown member reports
    // the removal instead of E_NOTIMPL.
    if (!m_rule.IsValid(config))
        throw AutomationError(E_INVALIDARG, "the rule was removed from the list");
    // Exactly one of the two member pointers is set in each row. It picks both the option's member
    // and the type on the wire: text as "s", flag as "b".
    struct Field {
        const char* name;
        std::u16string RegularExpressionOption::*text;
        bool RegularExpressionOption::*flag;
    };
    // The names are what follows "Get" or "Set" in a member name, so one more row gives both the
    // getter and the setter.
    static const Field kFields[] = {{"Expression", &RegularExpressionOption::Expression, nullptr},
                                    {"Description", &RegularExpressionOption::Description, nullptr},
                                    {"Sample", &RegularExpressionOption::Sample, nullptr},
                                    {"Fields", &RegularExpressionOption::Fields, nullptr},
                                    {"Enabled", nullptr, &RegularExpressionOption::Enabled},
                                    {"Inline", nullptr, &RegularExpressionOption::Inline}};
    for (const auto& field : kFields) {
        // The name is compared from position 3: "GetSample" leaves "Sample" and matches the third
        // row. The length test comes first because compare throws when the start lies beyond the
        // end of a shorter name.
        if (method.size() < 4 || method.compare(3, std::string::npos, field.name) != 0)
            continue;
        if (method.compare(0, 3, "Get") == 0) {
            // The read returns an optional of its own, so it is checked again before being
            // dereferenced, whatever IsValid said above.
            std::optional<RegularExpressionOption> value = m_rule.Read(config);
            if (!value)
                throw AutomationError(E_INVALIDARG, "the rule was removed from the list");
            if (field.text != nullptr)
                return g_variant_new("(s)", ToDbusText((*value).*field.text).c_str());
            return g_variant_new("(b)", (*value).*field.flag);
        }
        if (method.compare(0, 3, "Set") == 0) {
            bool written;
            if (field.text != nullptr) {
                std::u16string text = TextArgument(parameters);
                // The callback changes just the one field of the rule that Write hands it; the
                // other fields keep their values. The argument is unpacked beforehand, so the
                // callback only assigns.
                written =
                    m_rule.Write(config, [&](RegularExpressionOption& rule) { rule.*field.text = text; });
            } else {
                gboolean flag = FALSE;
                g_variant_get(parameters, "(b)", &flag);
                written = m_rule.Write(
                    config, [&](RegularExpressionOption& rule) { rule.*field.flag = flag != FALSE; });
            }
            // A false result means the value was not stored, and the client is told so instead of
            // getting an empty success reply.
            if (!written)
                throw AutomationError(E_INVALIDARG, "the rule was removed from the list");
            return nullptr;
        }
    }
    // Reached also when a field name matches but the prefix is neither "Get" nor "Set".
    throw AutomationError(E_NOTIMPL, "no such member");
}

GVariant* RegularExpressionsObject::Call(const std::string&, const std::string& method, GVariant* parameters,
                                         CallContext& context) {
    CKonfaConfig& config = m_server.GetHost().GetSettings();
    std::vector<RegularExpressionOption> list = ReadRegularExpressions(config);
    if (method == "GetCount")
        return g_variant_new("(i)", static_cast<gint32>(list.size()));
    if (method == "GetItem") {
        GVariant* index = g_variant_get_child_value(parameters, 0);
        std::optional<int32_t> number = VariantToInt32(index);
        g_variant_unref(index);
        // An argument that does not convert to a number is refused like one outside the list.
        // Unlike filters, rules cannot be fetched by name.
        if (!number || !InRange(*number, list.size()))
            BadIndex();
        // The object is given the position and not the entry's value, so its members go back to
        // the settings at each call.
        auto rule = std::make_shared<RegularExpressionObject>(
            m_server, RegularExpressionRule::BoundTo(static_cast<size_t>(*number)));
        return Exported(m_server, context.sender, rule);
    }
    if (method == "Add") {
        // Only the value read from the source is added; the source object itself is not tied to
        // the new entry.
        auto source = ObjectArgument<RegularExpressionObject>(m_server, parameters, "regular expression");
        // A rule that cannot be read any more adds the defaults of a new one.
        RegularExpressionOption rule = source->Read().value_or(RegularExpressionOption());
        return g_variant_new("(i)", static_cast<gint32>(AddRegularExpression(config, rule)));
    }
    if (method == "Remove") {
        // The settings are passed in directly and the list read above is not used, so no separate
        // write follows as it does for the filters.
        if (!RemoveRegularExpression(config, IntArgument(parameters)))
            BadIndex();
        return nullptr;
    }
    throw AutomationError(E_NOTIMPL, "no such member");
}

} // namespace ondrix::konfa::automation
