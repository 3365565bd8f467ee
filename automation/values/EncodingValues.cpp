// The encodings that automation and in-process clients choose from, and how their objects map back.
#include "automation/values/EncodingValues.h"

#include <algorithm>

namespace ondrix::konfa::automation {

namespace {

constexpr uint32_t kUtf8CodePage = 65001;
constexpr uint32_t kUtf16LittleEndianCodePage = 1200;
constexpr uint32_t kUtf16BigEndianCodePage = 1201;
constexpr uint32_t kUtf32LittleEndianCodePage = 12000;
constexpr int kCodePageMode = 1;
constexpr int kLocaleMode = 0;

void FillSorted(EncodingList& list, int mode) {
    list.clear();
    size_t fixed = EnumerateEncodings(list, mode);
    fixed = std::min(fixed, list.size());
    std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(fixed), list.end(), CompareEncodingNames);
}

} // namespace

void EncodingCollection::EnsureList() {
    if (m_filled) {
        return;
    }
    FillSorted(m_codePageList, kCodePageMode);
    FillSorted(m_localeList, kLocaleMode);
    m_filled = true;
}

size_t EncodingCollection::Count() {
    EnsureList();
    return m_codePageList.size() + m_localeList.size();
}

size_t EncodingCollection::CodePageCount() {
    EnsureList();
    return m_codePageList.size();
}

const EncodingList& EncodingCollection::CodePageList() {
    EnsureList();
    return m_codePageList;
}

const EncodingList& EncodingCollection::LocaleList() {
    EnsureList();
    return m_localeList;
}

std::shared_ptr<CharacterEncoding> EncodingCollection::Item(int64_t index) {
    EnsureList();
    if (index < 0) {
        return nullptr;
    }
    auto position = static_cast<size_t>(index);
    if (position < m_codePageList.size()) {
        return m_codePageList[position];
    }
    position -= m_codePageList.size();
    if (position < m_localeList.size()) {
        return m_localeList[position];
    }
    return nullptr;
}

std::shared_ptr<CharacterEncoding> MakeUtf8Encoding(bool byteOrderMark) {
    return GetEncoding(kUtf8CodePage, byteOrderMark);
}

std::shared_ptr<CharacterEncoding> MakeUtf16Encoding(bool byteOrderMark, bool littleEndian) {
    return GetEncoding(littleEndian ? kUtf16LittleEndianCodePage : kUtf16BigEndianCodePage, byteOrderMark);
}

std::shared_ptr<CharacterEncoding> MakeCodePageEncoding(int32_t codePage, bool byteOrderMark) {
    return GetEncoding(static_cast<uint32_t>(codePage), byteOrderMark);
}

bool IsLittleEndianEncoding(const CharacterEncoding& encoding) {
    return encoding.codePage == kUtf16LittleEndianCodePage || encoding.codePage == kUtf32LittleEndianCodePage;
}

std::u16string PersistentEncodingName(const CharacterEncoding& encoding) {
    return encoding.GetId();
}

std::shared_ptr<CharacterEncoding> EncodingFromPersistentName(const std::optional<std::u16string>& name) {
    if (!name) {
        return GetDefaultEncoding();
    }
    return GetEncodingById(*name, false);
}

} // namespace ondrix::konfa::automation
