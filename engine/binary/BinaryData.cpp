// A file's whole content as the binary comparison holds it.
#include "engine/binary/BinaryData.h"

#include "platform/FileSnapshot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ondrix::konfa::engine {

// Keeps bytes in a reference-counted block, either from malloc or borrowed from a snapshot, and
// copies them only before a write. Writers check that the block is heap memory with a single
// holder; otherwise Own swaps in a private copy. Only heap bytes are freed here, since a
// snapshot's bytes belong to it.
BinaryData::Block::~Block() {
    if (!snapshot) {
        std::free(bytes);
    }
}

BinaryData::BinaryData(std::unique_ptr<platform::FileSnapshot> snapshot) {
    if (!snapshot) {
        return;
    }
    auto block = std::make_shared<Block>();
    // The cast is for storage only: writers copy a block that has a snapshot before touching it.
    block->bytes = const_cast<uint8_t*>(snapshot->Bytes());
    block->room = static_cast<size_t>(snapshot->Size());
    block->snapshot = std::move(snapshot);
    m_size = block->room;
    m_block = std::move(block);
}

bool BinaryData::operator==(const BinaryData& other) const {
    return m_size == other.m_size && (m_size == 0 || std::memcmp(data(), other.data(), m_size) == 0);
}

bool BinaryData::IsMapped() const {
    return m_block && m_block->snapshot;
}

void BinaryData::Own(size_t room, size_t keep) {
    auto block = std::make_shared<Block>();
    // malloc(0) may return null, which would look like a failure.
    block->bytes = static_cast<uint8_t*>(std::malloc(room == 0 ? 1 : room));
    if (!block->bytes) {
        throw std::bad_alloc();
    }
    block->room = room;
    if (keep > 0) {
        std::memcpy(block->bytes, m_block->bytes, keep);
    }
    m_block = std::move(block);
}

void BinaryData::ResizeForWriting(size_t size) {
    const bool own = m_block && !m_block->snapshot && m_block.use_count() == 1;
    if (!own || size > m_block->room) {
        // Growth is exact here, unlike push_back; std::min keeps the copy inside both old content
        // and new room.
        Own(own ? std::max(size, m_block->room) : size, std::min(size, m_size));
    }
    m_size = size;
}

void BinaryData::resize(size_t size) {
    // Saved first, because ResizeForWriting overwrites m_size.
    const size_t old = m_size;
    ResizeForWriting(size);
    if (size > old) {
        std::memset(m_block->bytes + old, 0, size - old);
    }
}

void BinaryData::push_back(uint8_t value) {
    const bool own = m_block && !m_block->snapshot && m_block.use_count() == 1;
    if (!own || m_size == m_block->room) {
        // Doubling keeps appends cheap: room goes 16, 32, 64 from empty.
        Own(std::max<size_t>(16, 2 * m_size), m_size);
    }
    m_block->bytes[m_size++] = value;
}

uint8_t* BinaryData::MutableData() {
    ResizeForWriting(m_size);
    return m_block->bytes;
}

void BinaryData::shrink_to_fit() {
    if (!m_block || m_block->snapshot || m_block->room == m_size) {
        return;
    }
    if (m_block.use_count() == 1) {
        // If realloc fails, the old block stays valid with its larger room.
        if (void* smaller = std::realloc(m_block->bytes, m_size == 0 ? 1 : m_size)) {
            m_block->bytes = static_cast<uint8_t*>(smaller);
            m_block->room = m_size;
        }
        return;
    }
    // Other holders keep the roomier block.
    Own(m_size, m_size);
}

} // namespace ondrix::konfa::engine
