// The module's message table in the user's language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::fsprovider {

using LANGID = uint16_t;

// Languages of the module's message table.
constexpr LANGID kLanguageEnglishUk = 2057;
constexpr LANGID kLanguageJapanese = 1041;

// Ids of the module's messages.
enum MessageId : uint32_t {
    IDS_PROJNAME = 100,
    IDS_CREATE_FOLDER_FAILED = 102,
    IDS_GET_ATTRIBUTES_FAILED = 104,
    IDS_FILE_IN_PLACE_OF_FOLDER = 105,
    IDS_NULL_POINTER = 106,
    IDS_OUT_OF_MEMORY = 107,
    IDS_DELETE_FAILED = 108,
    IDS_STREAM_READ_FAILED = 109,
    IDS_STREAM_WRITE_FAILED = 110,
    IDS_STREAM_CLOSE_FAILED = 111,
    IDS_INVALID_OPEN_MODE = 112,
    IDS_OPEN_FOR_IO_FAILED = 113,
    IDS_SUPPORT_OBJECT_FAILED = 114,
    IDS_ENUMERATE_STREAMS_FAILED = 115,
    IDS_READ_FOLDER_FAILED = 116,
    IDS_OPEN_FAILED = 117,
    IDS_COPY_FAILED = 118,
    IDS_MESSAGE_AND_SYSTEM_TEXT = 119,
    IDS_DELETE_LIST_FAILED = 120,
    IDS_CREATE_ITEM_FAILED = 121,
    IDS_TEMPORARY_FILE_FAILED = 122,
    IDS_INVALID_INDEX = 123,
    IDS_ICON_FAILED = 124,
    IDS_CANNOT_PARSE_URI = 125,
    IDS_COULD_NOT_FIND_URI = 133,
    IDS_OPERATION_CANCELLED = 149,
    IDS_P4_INVALID_URI = 126,
    IDS_P4_ACCESS_FAILED = 129,
    IDS_P4_COMMUNICATION_FAILED = 131,
    IDS_INVALID_USER_OR_PASSWORD = 136,
    IDS_NO_MATCHING_VERSION = 137,
    IDS_SVN_COMMUNICATION_FAILED = 151,
    IDS_SVN_INVALID_URI = 152,
    IDS_SVN_ACCESS_FAILED = 153,
    IDS_P4_SERVER_NOT_SET = 154,
    IDS_CREDENTIALS_REQUIRED = 156,
    IDS_P4_CLIENT_MISSING = 157,
    IDS_SVN_CLIENT_MISSING = 158,
    IDS_SVN_CREDENTIALS_PROBLEM = 159,
    IDS_P4_CREDENTIALS_PROBLEM = 160,
    IDS_HG_INVALID_URI = 163,
    IDS_HG_ACCESS_FAILED = 164,
    IDS_HG_COMMUNICATION_FAILED = 165,
    IDS_HG_CLIENT_MISSING = 166,
    IDS_GIT_INVALID_URI = 167,
    IDS_GIT_ACCESS_FAILED = 168,
    IDS_GIT_COMMUNICATION_FAILED = 169,
    IDS_GIT_CLIENT_MISSING = 170,
};

// The module's message `id` in `language`, or English UK when that language lacks it; empty when the id
// exists in neither.
std::u16string LoadStringInLanguage(LANGID language, uint32_t id);

// The languages the message table holds, in the order they are searched.
const std::vector<LANGID>& MessageTableLanguages();

// The user's interface language as a language id, from the process environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG in that order); English US when none names a language the table of ids knows.
LANGID UserDefaultUiLanguage();

// The language of the message table used for a user of `userLanguage`: an exact match, else the last
// table language sharing the primary language (low 10 bits), else English UK.
LANGID ChooseMessageLanguage(LANGID userLanguage);

// The language id of a POSIX locale name such as "ja_JP.UTF-8" or "en"; 0 when unknown.
LANGID LanguageIdFromLocaleName(std::string_view locale);

} // namespace ondrix::fsprovider
