// A file's whole content as the binary comparison holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ondrix::platform {
class FileSnapshot;
}

// A file's whole content as the binary comparison holds it: bytes that do not change once read. They
// live in memory of their own or in a mapped snapshot of the file (platform/FileSnapshot.h); copies
// share them, and a copy that is changed first takes bytes of its own.

namespace ondrix::konfa::engine {

class BinaryData {
public:
    BinaryData() = default;
    // Takes over the snapshot's bytes.
    explicit BinaryData(std::unique_ptr<platform::FileSnapshot> snapshot);

    const uint8_t* data() const { return m_block ? m_block->bytes : nullptr; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Held bytes: the size (a block read with room to spare is cut to its size).
    size_t capacity() const { return m_size; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + m_size; }
    uint8_t operator[](size_t i) const { return data()[i]; }
    bool operator==(const BinaryData& other) const;

    // Whether the bytes are a mapped snapshot of a file.
    bool IsMapped() const;

    // Changing: the bytes become this object's own first (a copy when shared or mapped).
    // New bytes of resize are zero; those of ResizeForWriting are undefined, to be written.
    void resize(size_t size);
    void ResizeForWriting(size_t size);
    void push_back(uint8_t value);
    uint8_t* MutableData();
    // Gives back room beyond the size.
    void shrink_to_fit();

    struct Block {
        uint8_t* bytes = nullptr;
        size_t room = 0;
        std::unique_ptr<platform::FileSnapshot> snapshot;
        Block() = default;
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block();
    };

private:
    void Own(size_t room, size_t keep);

    std::shared_ptr<Block> m_block;
    size_t m_size = 0;
};

} // namespace ondrix::konfa::engine
