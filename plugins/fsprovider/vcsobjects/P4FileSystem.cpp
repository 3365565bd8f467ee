// The Perforce file system.
#include "plugins/fsprovider/vcsobjects/P4FileSystem.h"

#include "platform/Errors.h"
#include "platform/Utf.h"
#include "plugins/fsprovider/ftpobjects/FileStream.h"
#include "plugins/fsprovider/ftpobjects/FtpMessages.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrix::fsprovider {

using platform::ComPtr;
using platform::Utf16ToUtf8;

namespace {

// These ids go to RunClient with each p4 run here, so a p4 absent from PATH is reported
// differently from one that cannot be started.
constexpr ClientMessages kP4Messages{IDS_P4_COMMUNICATION_FAILED, IDS_P4_CLIENT_MISSING};
// CheckP4Output throws with this code and P4QueryItem compares against it to tell a missing item
// from a real failure, so both must keep using the same constant.
const HRESULT kFileNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Turns a failed allocation into a ComException with a readable message; other exceptions from the
// construction pass through unchanged.
template <class C> ComPtr<C> NewObject() {
    try {
        return MakeComObject<C>();
    } catch (const std::bad_alloc&) {
        throw ComException(E_OUTOFMEMORY, FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, E_OUTOFMEMORY));
    }
}

// Whether a program of that name lies on PATH, so the host is not asked for credentials of a client
// that is not installed.
bool ClientOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    // An unset PATH becomes an empty string, which the loop below reads as one empty entry, the
    // current folder.
    std::string folders = path ? path : "";
    size_t start = 0;
    // The comparison includes the end so that an empty last entry is still tried: for "/bin:" the
    // second round starts at 5, the length of the text, and looks for "./p4".
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        std::string folder =
            folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

// Reads the decimal digits at the front and stops at the first other character, so "12abc" gives
// 12 and an empty text gives 0.
uint64_t LeadingNumber(const std::u16string& text) {
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            break;
        }
        // The cap leaves room for the next round: ten times UINT64_MAX / 20 is about half the
        // range, so adding another digit cannot wrap around. Larger numbers stay at the cap.
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - u'0'), UINT64_MAX / 20);
    }
    return value;
}

// A path made only of slashes becomes empty; ToDepotPath then turns it back into "//", the depot
// root.
std::u16string WithoutTrailingSlashes(std::u16string path) {
    while (!path.empty() && path.back() == u'/') {
        path.pop_back();
    }
    return path;
}

// A file argument that cannot be read as an option: depot paths begin with "//", local ones are
// made to begin with "./" when they would begin with "-".
std::string FileArgument(const std::u16string& text) {
    std::string argument = Utf16ToUtf8(text);
    return !argument.empty() && argument[0] == '-' ? "./" + argument : argument;
}

// The address as it may appear in messages, without the password. `text` counts only when there is
// no parsed URL, which is why callers that have one pass an empty text.
std::u16string ShownUrl(const P4Uri* uri, const std::u16string& text) {
    return uri ? uri->WithoutCredentials()->ToString() : RedactUserInfo(text);
}

// One finished run. The output file has no name and vanishes with its last descriptor, so the run
// has to stay alive while its output is being parsed.
struct P4Run {
    std::shared_ptr<OsHandle> output;
    ClientResult result;
};

// Runs one p4 request and hands back its output ready for reading. The connection options from
// BuildP4Command come first because p4 expects them before the command word. A failing exit code
// is not an error here: callers pass the result to CheckP4Output or judge it themselves.
P4Run RunP4(IHost* host, const P4Uri* uri, const std::u16string& shown, std::vector<std::string> arguments) {
    ClientCommand command = BuildP4Command(host, uri);
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    P4Run run;
    run.output = CreateTempOutputFile(shown);
    run.result = RunClient(command, run.output->Get(), kP4Messages);
    // The child's writes left the shared file position at the end of the data; without the rewind
    // the parsers would find nothing to read.
    RewindOutput(run.output->Get());
    return run;
}

// Relies on the client's English wording, which the fixed LC_ALL of the child's environment helps
// to keep stable.
bool NoSuchFiles(const ClientResult& result) {
    return result.errorText.find("no such file(s)") != std::string::npos;
}

// fstat or dirs of a depot path; "no such file(s)" is an empty answer.
std::vector<std::shared_ptr<FSItem>> ListSpec(IHost* host, const P4Uri& uri, const char* verb,
                                              const std::u16string& depotPath) {
    std::u16string shown = ShownUrl(&uri, {});
    std::vector<std::string> arguments{verb};
    // MakeFileEntry needs the fileSize field, which fstat prints only because of "-l"; "-s" leaves
    // out the workspace-related fields, which nothing here reads.
    if (std::string(verb) == "fstat") {
        arguments.insert(arguments.end(), {"-s", "-l"});
    }
    arguments.push_back(FileArgument(depotPath));
    P4Run run = RunP4(host, &uri, shown, arguments);
    // This test has to come before CheckP4Output, which would throw for the same text. A folder
    // with subfolders but no files would then fail to list instead of giving an empty file list.
    if (NoSuchFiles(run.result)) {
        return {};
    }
    CheckP4Output(host, &uri, shown, run.result);
    return std::string(verb) == "fstat" ? ParseP4Fstat(run.output->Get()) : ParseP4Dirs(run.output->Get());
}

// Builds an item from the fields of one fstat record, or returns null when the head revision is a
// deletion. A missing field reads as an empty text and so as the number 0.
std::shared_ptr<FSItem> MakeFileEntry(const std::map<std::u16string, std::u16string>& fields) {
    auto field = [&](const char16_t* name) {
        auto it = fields.find(name);
        return it == fields.end() ? std::u16string() : it->second;
    };
    if (field(u"headAction") == u"delete") {
        return nullptr;
    }
    // headTime is in seconds since 1970 UTC, so unlike the dates of filelog it needs no server
    // offset.
    FILETIME time =
        FileTimeFromTicks(TicksFromUnixTime(static_cast<int64_t>(LeadingNumber(field(u"headTime"))), 0));
    // The head revision travels in the item's attributes; ListP4Folder reads it back from there to
    // write the "#3" of the entry's URL.
    return std::make_shared<FSItem>(field(u"depotFile"), LeadingNumber(field(u"fileSize")),
                                    static_cast<uint32_t>(LeadingNumber(field(u"headRev"))), time);
}

// Expects digits only and does not check them or the length; callers test the characters first and
// pass at most nine of them.
int64_t Digits(std::u16string_view text) {
    int64_t value = 0;
    for (char16_t c : text) {
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

// --- URI and commands ---

P4Uri::P4Uri(std::u16string text) : Uri(std::move(text)) {
    if (Scheme() != u"p4") {
        throw ComException(E_INVALIDARG, LoadMessage(IDS_P4_INVALID_URI, {RedactUserInfo(ToString())}));
    }
}

std::shared_ptr<Uri> P4Uri::Clone() const {
    std::u16string path = Path();
    // Only the last mark is cut, so "depot/main/a.c#3" becomes "depot/main/a.c" and an earlier
    // mark in the path stays.
    size_t mark = path.find_last_of(u"@#");
    return Build(Scheme(), User(), Password(), Host(), Port(),
                 mark == std::u16string::npos ? path : path.substr(0, mark));
}

std::u16string ToDepotPath(const std::u16string& path) {
    return path.starts_with(u"//") ? path : u"//" + path;
}

ClientCommand BuildP4Command(IHost* host, const P4Uri* uri) {
    std::u16string user = uri ? uri->User() : std::u16string();
    std::u16string password = uri ? uri->Password() : std::u16string();
    std::u16string server = uri ? uri->HostAndPort() : std::u16string();
    // Without an installed client the host is left alone; the command is still built, and running
    // it then reports the missing program.
    if (ClientOnPath("p4")) {
        // The URL's own values are copied because the same call also takes user, password and
        // server, which the command below is built from.
        std::u16string urlUser = user;
        std::u16string urlPassword = password;
        std::u16string urlServer = server;
        GetHostCredentials(host, urlUser, urlPassword, urlServer, stPerforce, user, password, server);
    }
    ClientCommand command;
    command.program = "p4";
    command.cancelled = HostCancellation(host);
    // Each value is the argument of its option, so none is read as an option of its own.
    if (!user.empty()) {
        command.arguments.insert(command.arguments.end(), {"-u", Utf16ToUtf8(user)});
    }
    if (!server.empty()) {
        command.arguments.insert(command.arguments.end(), {"-p", Utf16ToUtf8(server)});
    }
    // A password is used only together with a user. Otherwise no P4PASSWD entry is set, and one in
    // the caller's environment still reaches the child, since no prefix is removed.
    if (!user.empty() && !password.empty()) {
        command.environment.push_back("P4PASSWD=" + Utf16ToUtf8(password));
    }
    return command;
}

// Judges a run by its error text first and its exit code second, so the known phrases throw even
// when the client exits with 0.
void CheckP4Output(IHost* host, const P4Uri* uri, const std::u16string& shownUrl,
                   const ClientResult& result) {
    std::u16string error = TrimTrailingWhitespace(platform::Utf8ToUtf16(result.errorText));
    if (error.empty() && result.exitCode == 0) {
        return;
    }
    // A credentials failure is looked for before the general cases so that the host hears of it.
    // Without a URL this branch is skipped, and the failure counts only through the later tests.
    if (uri && (error.find(u"P4PASSWD") != std::u16string::npos ||
                error.find(u"Can't create a new user") != std::u16string::npos)) {
        ReportCredentialsProblem(host, u"Perforce: " + error);
        throw ComException(E_FAIL, LoadMessage(IDS_P4_CREDENTIALS_PROBLEM, {shownUrl, error}));
    }
    if (error.find(u"no such file") != std::u16string::npos) {
        throw ComException(kFileNotFound, LoadMessage(IDS_P4_ACCESS_FAILED, {shownUrl, error}));
    }
    // Error text with exit code 0 and none of the phrases above is let through as a mere notice. A
    // failure without text still gets one, such as "exit code -1" for a child that did not exit
    // normally.
    if (result.exitCode != 0) {
        if (error.empty()) {
            error = u"exit code " + Decimal(result.exitCode);
        }
        throw ComException(E_FAIL, LoadMessage(IDS_P4_ACCESS_FAILED, {shownUrl, error}));
    }
}

// --- Output ---

std::vector<std::shared_ptr<FSItem>> ParseP4Fstat(int fd) {
    std::vector<std::shared_ptr<FSItem>> items;
    std::map<std::u16string, std::u16string> fields;
    // Closes the record collected so far. The fields are cleared even when the file is a deleted
    // one, or its values would leak into the next record; with no fields it does nothing, so
    // repeated blank lines are harmless.
    auto finish = [&] {
        if (!fields.empty()) {
            if (std::shared_ptr<FSItem> item = MakeFileEntry(fields)) {
                items.push_back(std::move(item));
            }
            fields.clear();
        }
    };
    BufferedReader reader(fd);
    std::u16string line;
    while (reader.ReadLine(line)) {
        if (line.starts_with(u"... ")) {
            // The name starts after the four characters of "... ". In "... headRev 3" the blank is
            // at 11, giving the name "headRev" and the value "3". A field without a blank has no
            // value and is skipped without ending the record.
            size_t blank = line.find(u' ', 4);
            if (blank != std::u16string::npos) {
                size_t value = line.find_first_not_of(u" \t\r\n", blank);
                fields[line.substr(4, blank - 4)] =
                    value == std::u16string::npos ? std::u16string() : line.substr(value);
            }
        } else {
            finish();
        }
    }
    // The last record may not be followed by a blank line, so it is closed here.
    finish();
    return items;
}

std::vector<std::shared_ptr<FSItem>> ParseP4Dirs(int fd) {
    std::vector<std::shared_ptr<FSItem>> items;
    BufferedReader reader(fd);
    std::u16string line;
    while (reader.ReadLine(line)) {
        // Anything that does not look like a depot path is ignored. The client gives no date for a
        // folder, so the time is set to the start of 1970.
        if (line.starts_with(u"//")) {
            items.push_back(std::make_shared<FSItem>(line, 0, UnixTimeToFileTime(0)));
        }
    }
    return items;
}

namespace {

// "... #3 change 12 edit on 2026/01/02 03:04:05 by jane@ws1 (text) ..."
struct RevisionLine {
    // Revision and change stay as text because they are only copied into URLs and comments, which
    // also spares them any limit on size.
    std::u16string revision, change, action, user;
    // Year, month, day, hour, minute and second, in the server's clock time.
    int64_t fields[6] = {};
};

// Walks through the line with `at`, each step moving it past what it matched. On false `out` may
// be partly filled, so the caller uses a fresh one for each line.
bool ParseRevisionLine(const std::u16string& line, RevisionLine& out) {
    size_t start = line.find(u"... #");
    if (start == std::u16string::npos) {
        return false;
    }
    size_t at = start + 5;
    auto number = [&](std::u16string& text) {
        size_t begin = at;
        while (at < line.size() && line[at] >= u'0' && line[at] <= u'9') {
            ++at;
        }
        text = line.substr(begin, at - begin);
        return !text.empty();
    };
    // `at` never passes the end of the line, which compare requires; a line that stops short
    // simply does not match.
    auto literal = [&](std::u16string_view word) {
        if (line.compare(at, word.size(), word) != 0) {
            return false;
        }
        at += word.size();
        return true;
    };
    if (!number(out.revision) || !literal(u" change ") || !number(out.change) || !literal(u" ")) {
        return false;
    }
    // The action runs up to the last " on " followed by a date.
    size_t on = line.find(u" on ", at);
    // Requiring a digit after " on " keeps ordinary words from being taken for the date, and each
    // later match replaces the earlier one.
    size_t dateAt = std::u16string::npos;
    while (on != std::u16string::npos) {
        size_t probe = on + 4;
        if (probe < line.size() && line[probe] >= u'0' && line[probe] <= u'9') {
            dateAt = on;
        }
        on = line.find(u" on ", on + 1);
    }
    if (dateAt == std::u16string::npos) {
        return false;
    }
    out.action = line.substr(at, dateAt - at);
    at = dateAt + 4;
    // Each number must be followed by its separator, the last one being the blank before "by". A
    // line with a date but no time is therefore rejected, which is why P4FileLog asks for times
    // with "-t".
    const char16_t separators[] = {u'/', u'/', u' ', u':', u':', u' '};
    for (int i = 0; i < 6; ++i) {
        std::u16string digits;
        if (!number(digits) || at >= line.size() || line[at] != separators[i]) {
            return false;
        }
        // Cutting to nine digits keeps Digits, and the date arithmetic after it, far from
        // overflow.
        out.fields[i] = Digits(digits.substr(0, 9));
        ++at;
    }
    if (!literal(u"by ")) {
        return false;
    }
    // The user runs to the next blank and keeps the workspace, as in "jane@ws1".
    size_t end = line.find(u' ', at);
    out.user = line.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
    return !out.user.empty();
}

// Converts a server clock time to UTC by counting days in the Gregorian calendar. Values out of
// range give a zero FILETIME instead of an error, so one odd date does not lose the whole history.
FILETIME ClockTimeToFileTime(const int64_t (&f)[6], int64_t offsetSeconds) {
    int64_t year = f[0], month = f[1], day = f[2];
    // A second of 60 is allowed for leap seconds and runs over into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || f[3] > 23 || f[4] > 59 || f[5] > 60) {
        return FILETIME{};
    }
    // Years are counted from March, so that a leap day falls at the year's end. For 2026/01/02, y
    // is 2025, era 5, yearOfEra 25 and dayOfYear 307, which gives 20455 days since 1970.
    int64_t y = year - (month <= 2 ? 1 : 0);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yearOfEra = y - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t days = era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
    // The offset is positive east of UTC and so is subtracted: 03:04:05 at +0100 becomes 02:04:05.
    return FileTimeFromTicks(
        TicksFromUnixTime(days * 86400 + f[3] * 3600 + f[4] * 60 + f[5] - offsetSeconds, 0));
}

} // namespace

std::vector<RevisionInfo> ParseP4FileLog(int fd, std::u16string& depotFile, int64_t serverOffsetSeconds) {
    std::vector<RevisionInfo> records;
    BufferedReader reader(fd);
    depotFile.clear();
    if (!reader.ReadLine(depotFile)) {
        return records;
    }
    std::u16string line;
    bool pending = false; // `line` holds a line not yet examined
    // A pending line is examined before another is read; otherwise the revision line that ended
    // the previous description would be lost.
    while (pending || reader.ReadLine(line)) {
        pending = false;
        RevisionLine parsed;
        if (!ParseRevisionLine(line, parsed)) {
            continue;
        }
        std::u16string description;
        bool ended = true;
        // The description reaches to the next line beginning with "...", which may be a new
        // revision or a note such as an integration; the outer loop examines it and skips it if it
        // is no revision line.
        while (reader.ReadLine(line)) {
            if (line.starts_with(u"...")) {
                ended = false;
                pending = true;
                break;
            }
            // Blank lines and lines holding only the indent are dropped, so paragraphs of a
            // description are joined by a single line feed.
            if (line.size() <= 1) {
                continue;
            }
            if (!description.empty()) {
                description += u'\n';
            }
            // The first character is the indent the client puts before each description line.
            description += line.substr(1);
        }
        // Deletions have no content to open and are left out, but only after their description has
        // been read past.
        if (parsed.action != u"delete") {
            std::replace(description.begin(), description.end(), u'\t', u' ');
            RevisionInfo info;
            info.Number = parsed.revision;
            // The change number leads the comment, as in "12: text", or stands alone when there is
            // no description.
            info.Comment = description.empty() ? parsed.change : parsed.change + u": " + description;
            info.Name = parsed.user;
            info.ModificationDate = info.SnapshotDate =
                ClockTimeToFileTime(parsed.fields, serverOffsetSeconds);
            records.push_back(std::move(info));
        }
        if (ended) {
            break;
        }
    }
    return records;
}

std::u16string ParseP4Have(int fd) {
    BufferedReader reader(fd);
    std::u16string line;
    if (!reader.ReadLine(line)) {
        return {};
    }
    // "//depot/a.c#3 - /home/jane/ws/a.c"
    size_t hash = line.find(u'#');
    // A "#" counts only when digits and " - " follow it, so one inside a name is passed over and
    // the search goes on behind it.
    while (hash != std::u16string::npos) {
        size_t at = hash + 1;
        while (at < line.size() && line[at] >= u'0' && line[at] <= u'9') {
            ++at;
        }
        if (at > hash + 1 && line.compare(at, 3, u" - ") == 0) {
            return line.substr(at + 3);
        }
        hash = line.find(u'#', hash + 1);
    }
    return {};
}

int64_t ParseP4ServerOffset(int fd) {
    BufferedReader reader(fd);
    std::u16string line;
    while (reader.ReadLine(line)) {
        if (!line.starts_with(u"Server date: ")) {
            continue;
        }
        // "Server date: 2026/01/02 03:04:05 +0100 CET"
        size_t sign = line.find_first_of(u"+-", 13 + 19);
        // The search began after the 13 characters of the label and the 19 of the clock time. The
        // sign must have four characters after it; an offset that cannot be read counts as 0,
        // which treats the server's clock as UTC.
        if (sign == std::u16string::npos || sign + 5 > line.size()) {
            return 0;
        }
        std::u16string digits = line.substr(sign + 1, 4);
        if (digits.find_first_not_of(u"0123456789") != std::u16string::npos) {
            return 0;
        }
        // Hours and minutes are separate pairs: "0100" is 60 minutes and gives 3600 seconds, while
        // "-0530" is 330 minutes and gives -19800.
        int64_t minutes = Digits(digits.substr(0, 2)) * 60 + Digits(digits.substr(2, 2));
        return (line[sign] == u'-' ? -minutes : minutes) * 60;
    }
    return 0;
}

// --- Requests ---

std::shared_ptr<FSItem> P4QueryItem(IHost* host, const P4Uri& uri) {
    // The revision mark stays in the path, so the item is looked up at the revision the URL names.
    std::u16string depot = ToDepotPath(WithoutTrailingSlashes(uri.Path()));
    auto ask = [&](const char* verb) -> std::vector<std::shared_ptr<FSItem>> {
        try {
            return ListSpec(host, uri, verb, depot);
        } catch (const ComException& e) {
            if (e.GetHResult() == kFileNotFound) {
                return {};
            }
            throw;
        }
    };
    // Both questions are put to the client, since the path alone does not tell a file from a
    // folder. A folder wins when both answer, and a deleted file is not found because its record
    // yields no item.
    std::vector<std::shared_ptr<FSItem>> files = ask("fstat");
    std::vector<std::shared_ptr<FSItem>> folders = ask("dirs");
    if (!folders.empty()) {
        return folders.front();
    }
    if (!files.empty()) {
        return files.front();
    }
    throw ComException(kFileNotFound, LoadMessage(IDS_COULD_NOT_FIND_URI, {ShownUrl(&uri, {})}));
}

std::vector<std::shared_ptr<FSItem>> ListP4Folder(IHost* host, const P4Uri& uri) {
    std::u16string depot = ToDepotPath(WithoutTrailingSlashes(uri.Path()));
    size_t mark = depot.find_last_of(u"@#");
    std::u16string suffix = mark == std::u16string::npos ? std::u16string() : depot.substr(mark);
    depot = depot.substr(0, depot.size() - suffix.size());
    std::u16string depotPath = depot + (depot.ends_with(u'/') ? u"" : u"/") + u"*" + suffix;
    // Entries get full URLs with the folder's own user, password and server, so that opening one
    // uses the same connection.
    auto named = [&](const std::u16string& path) {
        return uri.Build(uri.Scheme(), uri.User(), uri.Password(), uri.Host(), uri.Port(), path)->ToString();
    };
    std::vector<std::shared_ptr<FSItem>> entries = ListSpec(host, uri, "fstat", depotPath);
    for (const auto& entry : entries) {
        // A file is pinned to the revision found, for example "#3", which replaces the folder's
        // suffix. Subfolders below keep that suffix instead, so going deeper shows the same state
        // of the depot.
        entry->name = named(entry->name + u"#" + Decimal(entry->attributes));
    }
    for (const auto& folder : ListSpec(host, uri, "dirs", depotPath)) {
        folder->name = named(folder->name + suffix);
        entries.push_back(folder);
    }
    return entries;
}

// "-q" suppresses the header line print would write before the content, which would otherwise
// become part of the file read.
ComPtr<IFileStream> P4Print(IHost* host, const P4Uri& uri) {
    std::u16string shown = ShownUrl(&uri, {});
    // The content comes on standard output into the unnamed output file: no named file is left behind.
    P4Run run = RunP4(host, &uri, shown, {"print", "-q", FileArgument(ToDepotPath(uri.Path()))});
    CheckP4Output(host, &uri, shown, run.result);
    ComPtr<IFileStream> stream;
    // The stream is given the shared handle, not the bare descriptor, because the unnamed file
    // must outlast this function's run.
    HRESULT hr = CreateReadStream(run.output, &stream);
    if (FAILED(hr)) {
        throw ComException(hr, FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, hr));
    }
    return stream;
}

std::vector<RevisionInfo> P4FileLog(IHost* host, const std::u16string& url) {
    std::shared_ptr<Uri> made;
    std::u16string argument;
    try {
        made = P4Uri::Make(url);
        // Clone drops the revision, so the history covers the whole file and not just the part up
        // to the URL's revision.
        argument = ToDepotPath(WithoutTrailingSlashes(made->Clone()->Path()));
    } catch (const ComException&) {
        // A URL of another scheme has no history here and ends without running the client; only
        // plain paths go on.
        if (IsUriText(url)) {
            return {};
        }
        argument = url; // a local path or a depot path, resolved by the client
    }
    const P4Uri* uri = made ? static_cast<const P4Uri*>(made.get()) : nullptr;
    std::u16string shown = ShownUrl(uri, url);
    // The client prints its dates in the server's clock time; the server's offset makes them UTC.
    P4Run info = RunP4(host, uri, shown, {"info"});
    // A failing "info" is not fatal: the history is still listed, with its times taken as UTC.
    int64_t offset = info.result.exitCode == 0 ? ParseP4ServerOffset(info.output->Get()) : 0;
    P4Run log = RunP4(host, uri, shown, {"filelog", "-l", "-t", FileArgument(argument)});
    std::u16string depotFile;
    std::vector<RevisionInfo> records = ParseP4FileLog(log.output->Get(), depotFile, offset);
    std::u16string base =
        uri ? uri->Build(uri->Scheme(), uri->User(), uri->Password(), uri->Host(), uri->Port(), depotFile)
                  ->ToString()
            : u"p4://" + ToDepotPath(depotFile);
    for (RevisionInfo& record : records) {
        record.URL = base + u"#" + record.Number;
    }
    std::shared_ptr<Uri> baseUri = P4Uri::Make(base);
    const P4Uri& have = static_cast<const P4Uri&>(*baseUri);
    // With a plain path the connection again comes from the host alone, as in the two runs before;
    // the URL made from the depot name only supplies the path.
    P4Run haveRun =
        RunP4(host, uri ? &have : nullptr, shown, {"have", FileArgument(ToDepotPath(have.Path()))});
    CheckP4Output(host, &have, shown, haveRun.result);
    std::u16string local = ParseP4Have(haveRun.output->Get());
    // The log's own errors are checked only now, after those of "have", so when both runs fail the
    // failure of "have" is the one thrown.
    CheckP4Output(host, uri, shown, log.result);
    if (!local.empty()) {
        RevisionInfo workingCopy;
        workingCopy.Number = LoadMessage(IDS_WORKING_COPY);
        workingCopy.URL = local;
        // The working copy goes before the depot's revisions and carries a local path as its URL,
        // not a p4 one.
        records.insert(records.begin(), std::move(workingCopy));
    }
    return records;
}

// --- Objects ---

HRESULT P4FileObject::Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) {
    return GuardComMethod(CLSID_P4File, IID_IFile, [&] {
        // Depot files can only be read through this object, so any other access or creation mode
        // is refused before the client is started.
        if (desiredAccess != kGenericRead || creationDisposition != kOpenExisting) {
            throw ComException(E_INVALIDARG, FormatErrorMessage(IDS_OPEN_FOR_IO_FAILED, E_INVALIDARG,
                                                                {m_uri->WithoutCredentials()->ToString()}));
        }
        ComPtr<IFileStream> opened = P4Print(m_host.Get(), static_cast<const P4Uri&>(*m_uri));
        // Without a place for the stream the file is still printed, so errors are reported all the
        // same and the stream is released.
        if (stream) {
            *stream = opened.Detach();
        }
        return S_OK;
    });
}

int P4FileObject::FindRevisionSpec(const std::u16string& path) const {
    return RevisionMarkPosition(path, u"@#");
}

std::shared_ptr<FSItem> P4FileObject::QueryItem(const std::shared_ptr<Uri>& uri) {
    return P4QueryItem(m_host.Get(), static_cast<const P4Uri&>(*uri));
}

int P4FolderObject::FindRevisionSpec(const std::u16string& path) const {
    return RevisionMarkPosition(path, u"@#");
}

std::shared_ptr<FSItem> P4FolderObject::QueryItem(const std::shared_ptr<Uri>& uri) {
    return P4QueryItem(m_host.Get(), static_cast<const P4Uri&>(*uri));
}

ComPtr<IFolderContents> P4FolderObject::ReadContents() {
    // The client runs here, once for files and once for folders, so the contents object holds a
    // list already read and does not ask again for each item.
    std::vector<std::shared_ptr<FSItem>> entries =
        ListP4Folder(m_host.Get(), static_cast<const P4Uri&>(*m_uri));
    ComPtr<P4FolderContentsObject> contents = NewObject<P4FolderContentsObject>();
    contents->Initialize(m_host.Get(), std::move(entries));
    return ComPtr<IFolderContents>(static_cast<IFolderContents*>(contents.Get()));
}

HRESULT P4FolderContentsObject::get_Item(int32_t index, IFileSystemItem** item) {
    if (!item) {
        return E_POINTER;
    }
    *item = nullptr;
    return GuardComMethod(CLSID_P4FolderContents, IID_IFolderContents, [&] {
        const std::shared_ptr<FSItem>& entry = Entry(index);
        void* raw = nullptr;
        if (entry->isFolder) {
            ComPtr<P4FolderObject> folder = NewObject<P4FolderObject>();
            folder->InitializeFromItem(m_host.Get(), entry);
            // QueryInterface adds the reference the caller receives, which keeps the object alive
            // when the local pointer lets go of its own.
            folder->QueryInterface(IID_IFileSystemItem, &raw);
        } else {
            ComPtr<P4FileObject> file = NewObject<P4FileObject>();
            file->InitializeFromItem(m_host.Get(), entry);
            file->QueryInterface(IID_IFileSystemItem, &raw);
        }
        *item = static_cast<IFileSystemItem*>(raw);
        return S_OK;
    });
}

ComPtr<IFile> P4FileSystemObject::CreateFileObject(const std::u16string& url, bool mustExist) {
    // Make throws for any scheme but "p4", so a wrong URL fails here before an object is made.
    return ComPtr<IFile>(MakeItemObject<P4FileObject>(P4Uri::Make(url), mustExist).Get());
}

ComPtr<IFolder> P4FileSystemObject::CreateFolderObject(const std::u16string& url, bool mustExist) {
    return ComPtr<IFolder>(MakeItemObject<P4FolderObject>(P4Uri::Make(url), mustExist).Get());
}

HRESULT P4FileSystemObject::HasRevisions(BSTR url, VARIANT_BOOL, VARIANT_BOOL* hasRevisions) {
    if (!hasRevisions) {
        return ReportNullPointer(CLSID_P4FileSystem, IID_IFileSystemRevisions);
    }
    *hasRevisions = VARIANT_FALSE;
    // Answering takes a full history query of up to three client runs, and a working copy alone is
    // enough for true.
    try {
        *hasRevisions = P4FileLog(m_host.Get(), ToWString(url)).empty() ? VARIANT_FALSE : VARIANT_TRUE;
    } catch (...) {
        // No history is no revisions; a credentials problem has been shown by the host already.
    }
    return S_OK;
}

HRESULT P4FileSystemObject::GetRevisions(BSTR url, VARIANT_BOOL, IRevisions** revisions) {
    if (!revisions) {
        return ReportNullPointer(CLSID_P4FileSystem, IID_IFileSystemRevisions);
    }
    *revisions = nullptr;
    std::vector<RevisionInfo> list;
    try {
        // Any failure yields an empty list and success, in line with HasRevisions; only a null
        // pointer or a failure to create the list object is returned as an error.
        list = P4FileLog(m_host.Get(), ToWString(url));
    } catch (...) {
        list.clear();
    }
    HRESULT hr = CreateRevisionList(list, revisions);
    if (FAILED(hr)) {
        return ReportError(CLSID_P4FileSystem, IID_IFileSystemRevisions, hr,
                           FormatErrorMessage(IDS_SUPPORT_OBJECT_FAILED, hr));
    }
    return S_OK;
}

} // namespace ondrix::fsprovider
