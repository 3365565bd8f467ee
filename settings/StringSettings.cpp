// The string settings of the settings table: names, index names, defaults and flags.
#include "settings/SettingsCatalogue.h"

namespace ondrix::konfa {

namespace {

constexpr StringDefault Text(const char16_t* text) {
    return {StringDefaultRule::Text, text, 0, 0};
}
constexpr StringDefault Empty() {
    return Text(u"");
}
constexpr StringDefault Resource(uint32_t id) {
    return {StringDefaultRule::Resource, nullptr, id, 0};
}
constexpr StringDefault ResourcePair(uint32_t first, uint32_t second) {
    return {StringDefaultRule::ResourcePair, nullptr, first, second};
}
constexpr StringDefault Rule(StringDefaultRule rule) {
    return {rule, nullptr, 0, 0};
}
constexpr StringDefault DefaultFileTypes() {
    return Rule(StringDefaultRule::DefaultFileTypes);
}
constexpr StringDefault DefaultFilterSchemes() {
    return Rule(StringDefaultRule::DefaultFilterSchemes);
}
constexpr StringDefault BuiltInGenericLanguages() {
    return Rule(StringDefaultRule::BuiltInGenericLanguages);
}
constexpr StringDefault ExpressionPresets() {
    return Rule(StringDefaultRule::ExpressionPresets);
}
constexpr StringDefault PairingPresets() {
    return Rule(StringDefaultRule::PairingPresets);
}
constexpr StringDefault TextEditor() {
    return Rule(StringDefaultRule::TextEditor);
}
constexpr StringDefault ImageEditor() {
    return Rule(StringDefaultRule::ImageEditor);
}

// Expressions are written as the regular-expression syntax reads them: "\t" is a backslash and a letter.
// clang-format off
constexpr StringSettingDefinition kStringSettings[] = {
    {0, "UnchangedFont", Resource(290), 0x0951},
    {1, "ChangedFont", Resource(277), 0x0951},
    {2, "InsertedFont", Resource(286), 0x0951},
    {3, "RemovedFont", Resource(289), 0x0951},
    {107, "Regexp0", Text(uR"re(^[ \t]*$)re"), 0x0803},
    {108, "Regexp1", Text(uR"re([ \t]*//[^"]*$)re"), 0x0803},
    {109, "Regexp2", Text(uR"re(^[ \t]*//.*\$(Date|Archive|Author|Header|JustDate|Modtime|Revision|Workfile):.*\$.*$)re"), 0x0803},
    {110, "Regexp3", Text(uR"re(^[ \t]*//(:(Header|Source):|.*Generated.*Genitor).*\$)re"), 0x0803},
    {111, "Regexp4", Text(uR"re(\$(Archive|Author|Date|Header|JustDate|Logfile|Modtime|Revision|Workfile):[^$]*\$)re"), 0x0803},
    {112, "Regexp5", Text(uR"re(^[ \t]*'.*$)re"), 0x0803},
    {113, "Regexp6", Text(uR"re(\$(Author|Date|Header|Id|Locker|Name|RCSfile|Revision|Source|State):[^$]*\$)re"), 0x0803},
    {114, "Regexp7", Text(uR"re(\$(ACident|ACheader|AClog|ACpart|ACversion|Author|Date|Header|Line|Locker|Log|Revision|Smsfile|Smspath|Today|Vcfile|Vcpath|Workfile):?[^$]*\$)re"), 0x0803},
    {115, "Regexp8", Empty(), 0x0803},
    {116, "Regexp9", Empty(), 0x0803},
    {117, "RegexpDescription0", Resource(216), 0x0800},
    {118, "RegexpDescription1", Resource(269), 0x0800},
    {119, "RegexpDescription2", Resource(647), 0x0800},
    {120, "RegexpDescription3", Resource(445), 0x0800},
    {121, "RegexpDescription4", Resource(648), 0x0800},
    {122, "RegexpDescription5", Resource(696), 0x0800},
    {123, "RegexpDescription6", Resource(273), 0x0800},
    {124, "RegexpDescription7", Resource(187), 0x0800},
    {125, "RegexpDescription8", Empty(), 0x0800},
    {126, "RegexpDescription9", Empty(), 0x0800},
    {127, "LastOpenFolder", Empty(), 0x0003},
    {138, "UnchangedFont2", Resource(290), 0x0151},
    {139, "ChangedFont2", Resource(277), 0x0151},
    {140, "InsertedFont2", Resource(286), 0x0151},
    {141, "RemovedFont2", Resource(289), 0x0151},
    {142, "UnchangedFont3", Resource(290), 0x0151},
    {143, "ChangedFont3", Resource(277), 0x0151},
    {144, "InsertedFont3", Resource(286), 0x0151},
    {145, "RemovedFont3", Resource(289), 0x0151},
    {146, "FileComparisonHeaderRTF", ResourcePair(387, 388), 0x0800},
    {147, "FileComparisonFooterRTF", ResourcePair(385, 386), 0x0800},
    {148, "FolderComparisonHeaderRTF", ResourcePair(436, 437), 0x0800},
    {149, "FolderComparisonFooterRTF", ResourcePair(434, 435), 0x0800},
    {150, "FirewallUsername", Empty(), 0},
    // never written anywhere in the clear: not loaded or saved by the registry or options files
    {151, "FirewallPassword", Empty(), 0},
    {152, "RegexpSample0", Empty(), 0x0803},
    {153, "RegexpSample1", Empty(), 0x0803},
    {154, "RegexpSample2", Empty(), 0x0803},
    {155, "RegexpSample3", Empty(), 0x0803},
    {156, "RegexpSample4", Empty(), 0x0803},
    {157, "RegexpSample5", Empty(), 0x0803},
    {158, "RegexpSample6", Empty(), 0x0803},
    {159, "RegexpSample7", Empty(), 0x0803},
    {160, "RegexpSample8", Empty(), 0x0803},
    {161, "RegexpSample9", Empty(), 0x0803},
    {162, "RegexpFields0", Text(u"*"), 0x0803},
    {163, "RegexpFields1", Text(u"*"), 0x0803},
    {164, "RegexpFields2", Text(u"*"), 0x0803},
    {165, "RegexpFields3", Text(u"*"), 0x0803},
    {166, "RegexpFields4", Text(u"*"), 0x0803},
    {167, "RegexpFields5", Text(u"*"), 0x0803},
    {168, "RegexpFields6", Text(u"*"), 0x0803},
    {169, "RegexpFields7", Text(u"*"), 0x0803},
    {170, "RegexpFields8", Text(u"*"), 0x0803},
    {171, "RegexpFields9", Text(u"*"), 0x0803},
    {172, "ColumnsFilteredOut", Text(u"1-8,10,12,14,80-"), 0x0803},
    {173, "FolderUnchangedFont", Resource(290), 0x0810},
    {174, "FolderChangedFont", Resource(277), 0x0810},
    {175, "FolderInsertedFont", Resource(286), 0x0810},
    {176, "FolderRemovedFont", Resource(289), 0x0810},
    {177, "FolderUnchangedFont2", Resource(290), 0x0010},
    {178, "FolderChangedFont2", Resource(277), 0x0010},
    {179, "FolderInsertedFont2", Resource(286), 0x0010},
    {180, "FolderRemovedFont2", Resource(289), 0x0010},
    {181, "FolderUnchangedFont3", Resource(290), 0x0010},
    {182, "FolderChangedFont3", Resource(277), 0x0010},
    {183, "FolderInsertedFont3", Resource(286), 0x0010},
    {184, "FolderRemovedFont3", Resource(289), 0x0010},
    {185, "DefaultEncoding", Empty(), 0x0803},
    {187, "XMLTwoWayFileReporter", Text(u"xml"), 0x0800},
    {188, "XMLThreeWayFileReporter", Text(u"xml"), 0x0800},
    {189, "HTMLTwoWayFileReporter", Text(u"html"), 0x0800},
    {190, "HTMLThreeWayFileReporter", Text(u"html"), 0x0800},
    {191, "AutoSyncSettings", Empty(), 0},
    {192, "FileComparisonHistory", Text(u"0"), 0},
    {193, "FolderComparisonHistory", Text(u"0"), 0},
    {194, "FileDialogFileTypesFilter", Resource(384), 0},
    {195, "PatternFilterSchemes", DefaultFilterSchemes(), 0x0030},
    {196, "RunProgram0", TextEditor(), 0},
    {197, "RunProgram1", ImageEditor(), 0},
    {198, "RunProgram2", Empty(), 0},
    {199, "RunProgram3", Empty(), 0},
    {200, "RunProgram4", Empty(), 0},
    {201, "RunProgram5", Empty(), 0},
    {202, "RunProgram6", Empty(), 0},
    {203, "RunProgram7", Empty(), 0},
    {204, "RunProgram8", Empty(), 0},
    {205, "RunProgram9", Empty(), 0},
    {206, "LastOpenFolder2", Empty(), 0},
    {207, "LastOpenFolder3", Empty(), 0},
    {210, "CrashReportLastSentDate", Empty(), 0x0800},
    {211, "TextComparisonFileTypes", Empty(), 0x0800},
    {212, "Win32ComparisonFileTypes", DefaultFileTypes(), 0},
    {213, "SyntaxHighlightingStyles", BuiltInGenericLanguages(), 0x0003},
    {214, "RegularExpressions", ExpressionPresets(), 0x0803},
    {215, "P4Path", Text(u"/usr/bin/p4"), 0},
    {216, "SVNPath", Text(u"/usr/bin/svn"), 0},
    {217, "HGPath", Text(u"/usr/bin/hg"), 0},
    {218, "GITPath", Text(u"/usr/bin/git"), 0},
    {219, "PairingRegularExpressions", PairingPresets(), 0x0803},
};
// clang-format on

} // namespace

std::span<const StringSettingDefinition> StringSettingDefinitions() {
    return kStringSettings;
}

} // namespace ondrix::konfa
