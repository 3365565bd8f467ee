// The picture engine.
#include "engine/picture/PictureEngine.h"

#include "engine/text/TextEngineSettings.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/com/Stream.h"

#include <tbb/task_group.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace ondrix::konfa::engine {

using platform::ComPtr;
namespace imaging = platform::imaging;

namespace {

// Loads up to three pictures and marks, pixel by pixel, where neighbours differ: the first with
// the second, and the second with the third. LoadAndCompare has LoadImage read and decode each
// file into its slot in impl->images, then Compare reads two slots at their chosen frame numbers
// and replaces one slot in impl->results. A file that cannot be loaded is recorded as an error and
// becomes an empty image, so the comparisons still run. Abandoning leaves by exception instead.
// The accessors only read the shared state, and choosing another frame does not compare again by
// itself.
constexpr HRESULT kFileNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr uint32_t kReadBlock = 16384;

// Empty, oversized and undecodable files all end in this one error.
[[noreturn]] void ThrowNotAPicture(const std::u16string& url) {
    throw base::FileException(static_cast<uint32_t>(E_FAIL), url,
                              base::LoadResourceString(stringid::kPictureNotReadable));
}

// One shared picture stands in wherever there is no frame, so callers can ask for its size without
// testing for null.
std::shared_ptr<const imaging::Picture> EmptyPicture() {
    static const auto empty = std::make_shared<const imaging::Picture>();
    return empty;
}

// Sets `count` bits from bit `first` on.
void SetBitRun(std::u16string& words, uint64_t first, uint64_t count) {
    // Bit n lives in word n / 16 at position n % 16, lowest bit first, and the caller must have
    // sized words for the whole run. With first 14 and count 20, this loop sets bits 14 and 15,
    // the fill below covers word 1, and the last loop sets bits 32 and 33.
    while (count > 0 && first % 16 != 0) {
        words[first / 16] = static_cast<char16_t>(words[first / 16] | (1u << (first % 16)));
        ++first;
        --count;
    }
    const uint64_t whole = count / 16;
    std::fill_n(words.begin() + static_cast<std::ptrdiff_t>(first / 16), whole, u'\xffff');
    first += whole * 16;
    count -= whole * 16;
    while (count > 0) {
        words[first / 16] = static_cast<char16_t>(words[first / 16] | (1u << (first % 16)));
        ++first;
        --count;
    }
}

} // namespace

IMImage::IMImage() = default;

// hasAlpha has to be declared before m_decoded: members are initialised in declaration order, and
// the move leaves decoded null.
IMImage::IMImage(std::shared_ptr<const imaging::DecodedImage> decoded)
    : hasAlpha(decoded && decoded->HasAlpha()), m_decoded(std::move(decoded)) {}

uint64_t IMImage::GetFrameCount() const {
    // Without a decoded image the count is still 1, which matches the empty picture GetFrame gives
    // for frame 0.
    return m_decoded ? m_decoded->frames.size() : 1;
}

std::shared_ptr<const imaging::Picture> IMImage::GetFrame(uint64_t frameNumber) const {
    // A frame number past the end is not an error. Pictures with different frame counts can thus
    // be compared at the same number, the shorter one counting as empty.
    if (!m_decoded || frameNumber >= m_decoded->frames.size()) {
        return EmptyPicture();
    }
    return m_decoded->frames[static_cast<size_t>(frameNumber)];
}

CImageRows::CImageRows(std::shared_ptr<const IMImage> image, int32_t firstRow, int32_t rowCount,
                       uint64_t frameNumber)
    : image(std::move(image)), firstRow(firstRow), rowCount(rowCount), frameNumber(frameNumber) {
    // The parameter of the same name has been moved from, so the member must be used here.
    frame = this->image ? this->image->GetFrame(frameNumber) : EmptyPicture();
    width = static_cast<int32_t>(frame->Width());
}

bool CImageRows::GetPixel(uint8_t pixel[4], int32_t x, int32_t y) const {
    // Adding in 64 bits keeps large offsets from overflowing. With firstRow 10, a y of -3 reads
    // row 7; a position outside the frame gives four zero bytes and false. The limits are those of
    // the frame, not rowCount.
    const int64_t column = int64_t{x} + xOffset;
    const int64_t row = int64_t{y} + firstRow;
    if (column < 0 || row < 0 || column >= frame->Width() || row >= frame->Height()) {
        std::memset(pixel, 0, 4);
        return false;
    }
    std::memcpy(pixel, frame->Row(static_cast<uint32_t>(row)) + column * 4, 4);
    return true;
}

PictureEngine::Impl::Impl() {
    // Each slot starts with an object because the accessors dereference it without a test for
    // null, even before a load.
    for (auto& image : images) {
        image = std::make_shared<IMImage>();
    }
    for (auto& result : results) {
        result = std::make_shared<Results>();
    }
}

PictureEngine::PictureEngine() : impl(std::make_shared<Impl>()) {}

void PictureEngine::SetFiles(const std::u16string& path0, const std::u16string& path1,
                             const std::u16string& path2) {
    const std::u16string* paths[3] = {&path0, &path1, &path2};
    std::array<base::FileSystemItemInfo, 3> items;
    for (int f = 0; f < 3; ++f) {
        try {
            base::RequireVirtualFileSystemRegistry()->GetFileInfo(*paths[f], false, items[f]);
        } catch (const base::FileException&) {
            // Starts from a blank item, so nothing half filled by the failed lookup remains beside
            // the path.
            items[f] = base::FileSystemItemInfo();
            items[f].SetFullPath(*paths[f]);
        }
    }
    for (auto& encoding : encodings) {
        encoding = GetDefaultEncoding();
    }
    // Assigned only after the three lookups, so an exception other than FileException leaves the
    // former urls in place.
    urls = items;
}

std::shared_ptr<IMImage> PictureEngine::LoadImage(const std::u16string& url) const {
    ComPtr<IStream> stream;
    base::RequireVirtualFileSystemRegistry()->OpenFileStream(url, base::GENERIC_READ, base::OPEN_EXISTING,
                                                             &stream);
    std::vector<uint8_t> bytes;
    if (stream) {
        // A stream may bring fewer bytes than asked before its end (pipes, network file systems): it has
        // ended only when a read brings nothing.
        for (;;) {
            // Polled before each block, so a long or slow read can be abandoned between blocks.
            PollAbandoned();
            const size_t used = bytes.size();
            bytes.resize(used + kReadBlock);
            uint32_t came = 0;
            const HRESULT hr = stream->Read(bytes.data() + used, kReadBlock, &came);
            if (FAILED(hr)) {
                base::ThrowFileExceptionFromErrorInfo(hr, url,
                                                      base::LoadResourceString(stringid::kPictureNotReadable),
                                                      stream.Get(), IID_ISequentialStream);
            }
            // Caps the count a stream reports at what the buffer had room for; otherwise the
            // resize could grow the data with bytes that were never read.
            came = std::min(came, kReadBlock);
            bytes.resize(used + came);
            if (came == 0) {
                break;
            }
            // Checked after each block, so an oversized file is given up at most one block past
            // the limit. A file of exactly the limit passes.
            if (bytes.size() > maxImageFileBytes) {
                ThrowNotAPicture(url);
            }
        }
    }
    // Also reached when no stream was handed back.
    if (bytes.empty()) {
        ThrowNotAPicture(url);
    }
    imaging::DecodeOptions options;
    options.maxPixels = kMaxImagePixels;
    options.isCancelled = [this] { return IsAbandoned(); };
    imaging::DecodeResult result = imaging::Decode(bytes.data(), bytes.size(), options);
    // Tested ahead of the general failure, so that an abandoned decode is not reported as an
    // unreadable picture.
    if (result.status == imaging::DecodeStatus::Cancelled) {
        throw ExAbandoned{};
    }
    if (result.status != imaging::DecodeStatus::Decoded) {
        ThrowNotAPicture(url);
    }
    return std::make_shared<IMImage>(std::move(result.image));
}

void PictureEngine::LoadAndCompare(const std::u16string& path0, const std::u16string& path1,
                                   const std::u16string& path2) {
    const std::u16string* paths[3] = {&path0, &path1, &path2};
    // Decoding takes most of a comparison's time, so the files are decoded side by side; engines made
    // while parallel tasks are off decode one after another on the calling thread.
    std::array<std::exception_ptr, 3> raised;
    // Runs on several tasks at once. Each call writes only the image and exception slots of its
    // own file, but AddError is shared between them.
    auto loadOne = [&](int f) {
        try {
            impl->images[f] = LoadImage(*paths[f]);
        } catch (const base::Win32Exception& e) {
            AddError(e.GetShortMessage(stringid::kErrorShortNotice), static_cast<HRESULT>(e.GetErrorCode()),
                     f);
            impl->images[f] = std::make_shared<IMImage>();
        } catch (const std::bad_alloc&) {
            const base::OutOfMemoryException outOfMemory;
            AddError(outOfMemory.GetShortMessage(stringid::kErrorShortNotice),
                     static_cast<HRESULT>(outOfMemory.GetErrorCode()), f);
            impl->images[f] = std::make_shared<IMImage>();
        } catch (...) {
            // Kept rather than thrown, so the other files finish first. The loop after the loading
            // rethrows the exception with the lowest file number, whichever came first in time.
            raised[f] = std::current_exception();
        }
    };
    if (GetEngineParallelTasks()) {
        tbb::task_group tasks;
        for (int f = 0; f < 3; ++f) {
            if (!paths[f]->empty()) {
                // f is copied because the loop moves on before the task may run; loadOne can be
                // held by reference since wait comes before it goes out of scope.
                tasks.run([&loadOne, f] { loadOne(f); });
            }
        }
        tasks.wait();
    } else {
        for (int f = 0; f < 3; ++f) {
            if (!paths[f]->empty()) {
                loadOne(f);
            }
        }
    }
    for (const std::exception_ptr& exception : raised) {
        if (exception) {
            std::rethrow_exception(exception);
        }
    }
    // A file not given is missing; it is recorded once the others loaded, so an abandoned comparison
    // records nothing.
    for (int f = 0; f < 3; ++f) {
        if (paths[f]->empty()) {
            const base::Win32Exception missing(static_cast<uint32_t>(kFileNotFound), *paths[f]);
            AddError(missing.GetShortMessage(stringid::kErrorShortNotice),
                     static_cast<HRESULT>(missing.GetErrorCode()), f);
            impl->images[f] = std::make_shared<IMImage>();
        }
    }
    // Slot 0 holds the first file against the second, slot 1 the second against the third. Both
    // need the images settled, so they follow the loading and its rethrow.
    Compare(0, 0, 1);
    Compare(1, 1, 2);
}

void PictureEngine::Compare(int r, int a, int b) {
    const std::shared_ptr<const imaging::Picture> first = impl->images[a]->GetFrame(impl->frameNumbers[a]);
    const std::shared_ptr<const imaging::Picture> second = impl->images[b]->GetFrame(impl->frameNumbers[b]);
    const uint64_t width = std::max(first->Width(), second->Width());
    const uint64_t height = std::max(first->Height(), second->Height());
    const uint32_t commonWidth = std::min(first->Width(), second->Width());
    const uint32_t commonHeight = std::min(first->Height(), second->Height());
    // Each side is below 2^28, so the product is exact in 64 bits.
    const uint64_t area = width * height;
    // Replaces the slot with blank results, so those of an earlier comparison do not linger beside
    // the error.
    if (area > kMaxDifferencePixels) {
        AddError(base::MessageFormatter(stringid::kPicturesTooLarge).Arg(width).Arg(height).Str(), E_FAIL,
                 -1);
        impl->results[r] = std::make_shared<Impl::Results>();
        return;
    }
    // Built aside and stored only at the end, so abandoning halfway leaves the former results
    // whole.
    auto results = std::make_shared<Impl::Results>();
    // Rounds up to whole words: 17 pixels need two.
    results->differenceBits.assign(static_cast<size_t>((area + 15) / 16), u'\0');
    results->pixelCount = area;
    results->width = static_cast<int32_t>(width);
    results->height = static_cast<int32_t>(height);
    uint64_t differing = 0;
    for (uint32_t y = 0; y < commonHeight; ++y) {
        PollAbandoned();
        const uint8_t* rowA = first->Row(y);
        const uint8_t* rowB = second->Row(y);
        // Bits are numbered by the wider picture's width, so a pixel of the narrower one does not
        // sit at its own row times its own width.
        const uint64_t rowStart = y * width;
        // Comparing the whole row first skips the pixel loop for equal rows.
        if (std::memcmp(rowA, rowB, size_t{commonWidth} * 4) != 0) {
            for (uint32_t x = 0; x < commonWidth; ++x) {
                const uint8_t* pa = rowA + size_t{x} * 4;
                const uint8_t* pb = rowB + size_t{x} * 4;
                // Two fully transparent pixels never differ, whatever their colours.
                if (std::memcmp(pa, pb, 4) != 0 && (pa[3] != 0 || pb[3] != 0)) {
                    SetBitRun(results->differenceBits, rowStart + x, 1);
                    ++differing;
                }
            }
        }
        // Whatever lies beyond the narrower image differs.
        SetBitRun(results->differenceBits, rowStart + commonWidth, width - commonWidth);
        differing += width - commonWidth;
    }
    // And so does every row beyond the shorter one.
    PollAbandoned();
    // Example: a 3 by 2 picture against a 2 by 3 one gives a 3 by 3 area. The two common rows mark
    // bits 2 and 5, and this marks 6 to 8, so at least five of nine pixels differ, including the
    // corner neither picture covers.
    SetBitRun(results->differenceBits, uint64_t{commonHeight} * width, (height - commonHeight) * width);
    differing += (height - commonHeight) * width;
    results->differingPixels = differing;
    impl->results[r] = std::move(results);
}

std::shared_ptr<IImage> PictureEngine::GetImage(int file) const {
    return std::make_shared<CImage>(impl->images[file]);
}

std::shared_ptr<IImageRows> PictureEngine::GetImageRows(int file, int32_t firstRow, int32_t rowCount) const {
    // Takes the frame number set at this moment; rows handed out earlier keep the frame they were
    // made with.
    return std::make_shared<CImageRows>(impl->images[file], firstRow, rowCount, impl->frameNumbers[file]);
}

uint64_t PictureEngine::GetFrameCount(int file) const {
    return impl->images[file]->GetFrameCount();
}

void PictureEngine::SetFrameNumber(int file, uint64_t frameNumber) {
    // Results stay those of the last Compare until it runs again. The number is not checked here,
    // as GetFrame answers one out of range with an empty picture.
    impl->frameNumbers[file] = frameNumber;
}

} // namespace ondrix::konfa::engine
