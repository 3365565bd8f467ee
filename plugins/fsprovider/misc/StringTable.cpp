// The module's message table in the user's language.
#include "plugins/fsprovider/misc/StringTable.h"

#include <algorithm>
#include <cstdlib>

namespace ondrix::fsprovider {

namespace {

// Holds the module's messages in two languages and works out which language a user should see. The
// environment's locale name is mapped to a language id, that id is matched against the languages
// of the message table, and the result selects the text for a message id. Each step has a
// fallback, so an unknown locale or language ends in English and an unknown message id gives empty
// text. The tables are constant, and inserts such as %1 are left in the text for the caller to
// fill in.
struct MessageText {
    uint32_t id;
    std::u16string_view englishUk;
    std::u16string_view japanese;
};

// The module's messages. Inserts are %1 to %3 as the system message formatter reads them.
constexpr MessageText kMessages[] = {
    {100, u"fsprovider", u"fsprovider"},
    {102, u"Failed to create a folder at \"%1\".", u"\"%1\" にフォルダーを作成できませんでした。"},
    {104, u"Failed to get attributes for the file or folder \"%1\".",
     u"ファイルまたはフォルダー \"%1\" の属性を取得できませんでした。"},
    {105, u"Unable to replace an existing file with a new folder \"%1\".",
     u"既存のファイルを新しいフォルダー \"%1\" で置き換えることはできません。"},
    {106, u"Internal error (null pointer argument).", u"内部エラー (null ポインター引数)。"},
    {107, u"Out of memory.", u"メモリが不足しています。"},
    {108, u"Can't delete the file or folder \"%1\".", u"ファイルまたはフォルダー \"%1\" を削除できません。"},
    {109, u"Failed to read the requested data from the file stream.",
     u"ファイル ストリームから要求されたデータを読み取れませんでした。"},
    {110, u"Failed to write the data to the file stream.",
     u"ファイル ストリームにデータを書き込めませんでした。"},
    {111, u"Failed while closing the stream.", u"ストリームを閉じる際にエラーが発生しました。"},
    {112, u"Internal error (invalid stream open mode) for \"%1\".",
     u"\"%1\" の内部エラー (無効なストリーム オープン モード)。"},
    {113, u"Failed to open \"%1\" for reading or writing.",
     u"\"%1\" を読み取りまたは書き込み用に開けませんでした。"},
    {114, u"Failed to create a support object.", u"サポート オブジェクトを作成できませんでした。"},
    {115, u"Failed to open \"%1\" to enumerate data streams.",
     u"データ ストリームを列挙するために \"%1\" を開けませんでした。"},
    {116, u"Failed to read the contents of the folder \"%1\".",
     u"フォルダー \"%1\" の内容を読み取れませんでした。"},
    {117, u"Failed to open \"%1\".", u"\"%1\" を開けませんでした。"},
    {118, u"Failed to copy \"%1\" to \"%2\".", u"\"%1\" を \"%2\" にコピーできませんでした。"},
    {119, u"%1 %2", u"%1 %2"},
    {120, u"Failed to delete the list of items.", u"項目の一覧を削除できませんでした。"},
    {121, u"Failed to create a component for item \"%1\" in folder \"%2\".",
     u"フォルダー \"%2\" の項目 \"%1\" のコンポーネントを作成できませんでした。"},
    {122, u"Failed to create a temporary file for \"%1\".", u"\"%1\" の一時ファイルを作成できませんでした。"},
    {123, u"Internal error (invalid index into folder contents collection).",
     u"内部エラー (フォルダー内容コレクションへの無効なインデックス)。"},
    {124, u"Can't get an icon for \"%1\".", u"\"%1\" のアイコンを取得できません。"},
    {125, u"Can't parse the URI \"%1\".", u"URI \"%1\" を解析できません。"},
    {126, u"Invalid Perforce URI \"%1\".", u"無効な Perforce URI \"%1\" です。"},
    {129, u"An error occurred while accessing \"%1\"\n\n%2",
     u"\"%1\" へのアクセス中にエラーが発生しました\n\n%2"},
    {131, u"An error occurred while communicating with Perforce.",
     u"Perforce との通信中にエラーが発生しました。"},
    {133, u"Couldn't find the URI \"%1\".", u"URI \"%1\" が見つかりませんでした。"},
    {136, u"Invalid user or password.", u"ユーザー名またはパスワードが無効です。"},
    {137, u"Can't find a version of the item that matches the specification.",
     u"指定に一致する項目のバージョンが見つかりません。"},
    {138, u"Invalid specification.", u"指定が無効です。"},
    {140, u"%1\n\n%3", u"%1\n\n%3"},
    {141, u"Unable to open an Internet connection.", u"インターネット接続を開けません。"},
    {142, u"Unable to connect to the remote server.", u"リモート サーバーに接続できません。"},
    {143, u"The logon attempt was cancelled.", u"ログオンは取り消されました。"},
    {144, u"The username and/or password is incorrect.\n\n%1",
     u"ユーザー名またはパスワードが正しくありません。\n\n%1"},
    {145, u"Ondrix Konfa", u"Ondrix Konfa"},
    {146, u"Are you sure that you want to delete this item?\n\n%1",
     u"この項目を削除してもよろしいですか?\n\n%1"},
    {147, u"Are you sure that you want to delete these items?", u"これらの項目を削除してもよろしいですか?"},
    {148, u"A required stream interface is missing.", u"必要なストリーム インターフェイスがありません。"},
    {149, u"The operation was cancelled.", u"操作は取り消されました。"},
    {151, u"An error occurred while communicating with Subversion.",
     u"Subversion との通信中にエラーが発生しました。"},
    {152, u"Invalid Subversion URI \"%1\".", u"無効な Subversion URI \"%1\" です。"},
    {153, u"An error occurred while accessing \"%1\"\n\n%2",
     u"\"%1\" へのアクセス中にエラーが発生しました\n\n%2"},
    {154, u"Please set the Perforce server\u2019s name and port number in the Application options page.",
     u"[アプリケーション] オプション ページで Perforce サーバーの名前とポート番号を設定してください。"},
    {155, u"Working Copy", u"Working Copy"},
    {156,
     u"User name and password credentials might be required to access the server.\n\nYou can configure this "
     u"information in Options > Application > Credentials.",
     u"サーバーにアクセスするには、ユーザー名とパスワードの資格情報が必要な場合があります。\n\nこの情報は "
     u"[オプション] > "
     u"[アプリケーション] > [資格情報] で設定できます。"},
    {157,
     u"Can't find the Perforce command line utility (p4.exe). Please check that the Perforce client is "
     u"correctly installed.",
     u"Perforce のコマンド ライン ユーティリティ (p4.exe) が見つかりません。Perforce "
     u"クライアントが正しくインストール"
     u"されていることを確認してください。"},
    {158,
     u"Can't find the Subversion command line utility (svn.exe). Please check that the Subversion client is "
     u"correctly installed.",
     u"Subversion のコマンド ライン ユーティリティ (svn.exe) が見つかりません。Subversion "
     u"クライアントが正しくインス"
     u"トールされていることを確認してください。"},
    {159,
     u"An error occurred while accessing \"%1\"\n\n%2\n\nYou can configure this information in Options > "
     u"Application > Credentials.",
     u"\"%1\" へのアクセス中にエラーが発生しました\n\n%2\n\nこの情報は [オプション] > [アプリケーション] > "
     u"[資格情報] "
     u"で設定できます。"},
    {160,
     u"An error occurred while accessing \"%1\"\n\n%2\n\nYou can configure this information in Options > "
     u"Application > Credentials.",
     u"\"%1\" へのアクセス中にエラーが発生しました\n\n%2\n\nこの情報は [オプション] > [アプリケーション] > "
     u"[資格情報] "
     u"で設定できます。"},
    {163, u"Invalid Mercurial URI \"%1\".", u"無効な Mercurial URI \"%1\" です。"},
    {164, u"An error occurred while accessing \"%1\"\n\n%2",
     u"\"%1\" へのアクセス中にエラーが発生しました\n\n%2"},
    {165, u"An error occurred while communicating with Mercurial.",
     u"Mercurial との通信中にエラーが発生しました。"},
    {166,
     u"Can't find the Mercurial command line utility (hg.exe). Please check that the Mercurial client is "
     u"correctly installed.",
     u"Mercurial のコマンド ライン ユーティリティ (hg.exe) が見つかりません。Mercurial "
     u"クライアントが正しくインストール"
     u"されていることを確認してください。"},
    {167, u"Invalid Git URI \"%1\".", u"無効な Git URI \"%1\" です。"},
    {168, u"An error occurred while accessing \"%1\"\n\n%2",
     u"\"%1\" へのアクセス中にエラーが発生しました\n\n%2"},
    {169, u"An error occurred while communicating with Git.", u"Git との通信中にエラーが発生しました。"},
    {170,
     u"Can't find the Git command line utility (git.exe). Please check that the Git client is correctly "
     u"installed.",
     u"Git のコマンド ライン ユーティリティ (git.exe) が見つかりません。Git "
     u"クライアントが正しくインストールされている"
     u"ことを確認してください。"},
};

const MessageText* FindMessage(uint32_t id) {
    // The scan takes the first entry with the id, so the table needs no sorting, but a repeated id
    // would hide the later entry. The returned pointer refers to static data and stays valid.
    for (const auto& m : kMessages) {
        if (m.id == id) {
            return &m;
        }
    }
    return nullptr;
}

// Pairs a locale name with a Windows language id, whose low ten bits are the primary language and
// whose upper bits are the sublanguage. German, for example, is 0x0407, 0x0C07 for Austria and
// 0x0807 for Switzerland, all with 0x007 in the low bits.
struct LocaleLanguage {
    std::string_view name; // language, or language_TERRITORY
    LANGID id;
};

// Language ids of the locale names users are likely to run with. A bare language gives its default
// sublanguage; the territory form is listed where the sublanguage differs.
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"ar", 0x0401},    {"bg", 0x0402},    {"ca", 0x0403},    {"zh", 0x0804},    {"zh_TW", 0x0404},
    {"zh_HK", 0x0C04}, {"zh_CN", 0x0804}, {"cs", 0x0405},    {"da", 0x0406},    {"de", 0x0407},
    {"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"el", 0x0408},    {"en", 0x0409},    {"en_US", 0x0409},
    {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809},
    {"es", 0x0C0A},    {"es_MX", 0x080A}, {"fi", 0x040B},    {"fr", 0x040C},    {"fr_BE", 0x080C},
    {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"he", 0x040D},    {"hu", 0x040E},    {"is", 0x040F},
    {"it", 0x0410},    {"ja", 0x0411},    {"ja_JP", 0x0411}, {"ko", 0x0412},    {"nl", 0x0413},
    {"nb", 0x0414},    {"no", 0x0414},    {"pl", 0x0415},    {"pt", 0x0816},    {"pt_BR", 0x0416},
    {"ro", 0x0418},    {"ru", 0x0419},    {"hr", 0x041A},    {"sk", 0x041B},    {"sv", 0x041D},
    {"th", 0x041E},    {"tr", 0x041F},    {"uk", 0x0422},    {"sl", 0x0424},    {"et", 0x0425},
    {"lv", 0x0426},    {"lt", 0x0427},    {"vi", 0x042A},
};

// Used by UserDefaultUiLanguage when the environment names no known language.
// ChooseMessageLanguage then maps it to a language the table has.
constexpr LANGID kEnglishUs = 0x0409;

LANGID LookUp(std::string_view name) {
    for (const auto& entry : kLocaleLanguages) {
        // The comparison is exact and case-sensitive, so names must have the form "pt_BR", with an
        // underscore and without a codeset.
        if (entry.name == name) {
            return entry.id;
        }
    }
    // No table entry has the id 0, so it can mean "not found", and callers test for it directly.
    return 0;
}

} // namespace

std::u16string LoadStringInLanguage(LANGID language, uint32_t id) {
    const MessageText* m = FindMessage(id);
    // An unknown id gives empty text instead of an error, so a caller that must show something has
    // to check for it.
    if (!m) {
        return {};
    }
    // Every language other than Japanese gets the English text, including 0. A further language
    // needs its own column in MessageText, a choice here and an entry in MessageTableLanguages.
    return std::u16string(language == kLanguageJapanese ? m->japanese : m->englishUk);
}

const std::vector<LANGID>& MessageTableLanguages() {
    // Built once on first use, which C++ makes safe between threads, so the returned reference can
    // be kept without copying the list.
    static const std::vector<LANGID> languages{kLanguageEnglishUk, kLanguageJapanese};
    return languages;
}

// Tries the full name first and then the language alone, returning 0 when neither is known.
// "de_AT.UTF-8" is cut to "de_AT" and gives 0x0C07; "de_LU" is not listed, so "de" decides and
// gives 0x0407.
LANGID LanguageIdFromLocaleName(std::string_view locale) {
    // Strip ".codeset" and "@modifier".
    size_t end = locale.find_first_of(".@");
    if (end != std::string_view::npos) {
        locale = locale.substr(0, end);
    }
    // Tested after the codeset is stripped, so "C.UTF-8" counts as "C". These locales name no
    // language, and 0 leaves the choice of a default to the caller.
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return 0;
    }
    // The full name has to come first because a territory can change the id: "zh_TW" is 0x0404,
    // while "zh" alone is 0x0804.
    if (LANGID id = LookUp(locale)) {
        return id;
    }
    size_t underscore = locale.find('_');
    if (underscore != std::string_view::npos) {
        // The part before the underscore is looked up as a bare language, and its result is final,
        // 0 included.
        return LookUp(locale.substr(0, underscore));
    }
    return 0;
}

// Reads the environment on each call and never returns 0, so the result can go straight to
// ChooseMessageLanguage. An empty variable is treated like one that isn't set.
LANGID UserDefaultUiLanguage() {
    // LANGUAGE is a colon-separated priority list; its first entry decides.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view first(list);
        // Without a colon, find gives npos and substr keeps the whole value, so a single entry
        // needs no special case.
        first = first.substr(0, first.find(':'));
        // When the first entry gives 0, the rest of the list isn't tried and the search goes on
        // with the locale variables.
        if (LANGID id = LanguageIdFromLocaleName(first)) {
            return id;
        }
    }
    // This is the POSIX order of precedence for the message locale: LC_ALL overrides LC_MESSAGES,
    // which overrides LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            LANGID id = LanguageIdFromLocaleName(value);
            // The first variable with a value settles the matter, even if its language is unknown.
            // With LC_ALL=C and LANG=ja_JP the answer is US English, because LANG is never
            // reached.
            return id ? id : kEnglishUs;
        }
    }
    return kEnglishUs;
}

// Picks the table language closest to the user's: an exact match, then one with the same primary
// language, then UK English.
LANGID ChooseMessageLanguage(LANGID userLanguage) {
    LANGID chosen = kLanguageEnglishUk;
    if (userLanguage == kLanguageEnglishUk) {
        return chosen;
    }
    for (LANGID language : MessageTableLanguages()) {
        // An exact match ends the search at once and so takes precedence over a relative found
        // earlier in the list.
        if (language == userLanguage) {
            return language;
        }
        // The mask keeps the primary language and drops the sublanguage: 0x0409 and 0x0809 both
        // give 0x009, so a US English user is matched with British English. The loop goes on
        // afterwards because a later entry may still match exactly. If several entries share the
        // primary language, the last one is kept.
        if ((language & 0x3FF) == (userLanguage & 0x3FF)) {
            chosen = language;
        }
    }
    // Still UK English when no entry matched, so the result is a language the table can serve.
    return chosen;
}

} // namespace ondrix::fsprovider
