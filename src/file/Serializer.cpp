// Numbered-field serialiser: mode 0 keeps one frame table after the data, mode 1 a table before
// each object. Every count and position read from a stream is checked against the bytes present.
#include "file/Serializer.h"

namespace solvane {

// The writer starts with an open root frame at position 0 whose fields begin at index 0 of m_open;
// finish closes it last and then pushes a fresh one.
CSerializer::CSerializer() {
    m_stack.push_back(TFrame{});
    m_openFirst.push_back(0);
}

// The table is read once here, so the root frame is on the stack before any get call.
CSerializer::CSerializer(CMemory bytes, MODE mode) : m_reading(true), m_mode(mode), m_stream(std::move(bytes)) {
    if (m_mode == MODE_INLINE_TABLE)
        openInlineTable();
    else
        openEndTable();
}

// The frame must be the last range of the pool, since the resize drops the slots after it.
// Example: (5,10), (2,4), (5,30) sorts stably to (2,4), (5,10), (5,30) and keeps (2,4), (5,30),
// count 2.
void CSerializer::sealFrame(TFrame& frame) {
    auto begin = m_pool.begin() + frame.first;
    auto end = begin + frame.count;
    std::stable_sort(begin, end, [](const FIELD& a, const FIELD& b) { return a.first < b.first; });
    // Of a repeated number the last one recorded stays.
    auto out = begin;
    for (auto it = begin; it != end; ++it) {
        if (it + 1 != end && (it + 1)->first == it->first) continue;
        *out++ = *it;
    }
    frame.count = static_cast<uint32_t>(out - begin);
    m_pool.resize(frame.first + frame.count);
}

// ---- Writing ----

void CSerializer::putField(int32_t n) {
    // The recorded position lies before the value's bytes, which is where getField later seeks to.
    if (n != 0) m_open.emplace_back(n, static_cast<int64_t>(m_stream.writePosition()));
}

void CSerializer::closeObject() {
    // The innermost object's fields are the tail of m_open from m_openFirst.back(); they move to
    // the end of the pool as one range, and frames are appended in completion order, so a nested
    // object precedes its owner.
    TFrame frame = m_stack.back();
    const size_t first = m_openFirst.back();
    frame.first = static_cast<uint32_t>(m_pool.size());
    frame.count = static_cast<uint32_t>(m_open.size() - first);
    m_pool.insert(m_pool.end(), m_open.begin() + static_cast<std::ptrdiff_t>(first), m_open.end());
    m_open.resize(first);
    sealFrame(frame);
    m_frames.push_back(frame);
    m_stack.pop_back();
    m_openFirst.pop_back();
}

void CSerializer::putObject(int32_t n, const ISerializable& o) {
    putField(n);
    // The frame starts at the position putField just recorded, which lets a reader match a field's
    // position to this frame.
    m_stack.push_back(TFrame{static_cast<int64_t>(m_stream.writePosition()), 0, 0});
    m_openFirst.push_back(m_open.size());
    o.save(*this);
    closeObject();
}

CMemory CSerializer::finish() {
    // Objects still open (a save that threw half-way) are closed in order; the root goes last.
    while (!m_stack.empty()) closeObject();
    // Table layout: frame count, then for each frame its start, field count and (number, position)
    // pairs, and finally the table's own position as the last four bytes; positions are written as
    // 32-bit values.
    const auto tablePos = static_cast<int32_t>(m_stream.writePosition());
    put(static_cast<int32_t>(m_frames.size()));
    for (const TFrame& f : m_frames) {
        put(static_cast<int32_t>(f.start));
        put(static_cast<int32_t>(f.count));
        for (uint32_t i = 0; i < f.count; ++i) {
            const FIELD& field = m_pool[f.first + i];
            put(field.first);
            put(static_cast<int32_t>(field.second));
        }
    }
    put(tablePos);
    m_frames.clear();
    m_pool.clear();
    // A fresh root frame leaves the serialiser ready for another write.
    m_stack.push_back(TFrame{});
    m_openFirst.push_back(0);
    return m_stream.finish();
}

// ---- Reading ----

int32_t CSerializer::readCount() {
    int32_t count = 0;
    // A failed read or a negative count yields 0; a count of 1000 with 12 bytes left yields 12.
    if (m_stream.readInt32(count) || count < 0) return 0;
    const size_t left = m_stream.remaining();
    return static_cast<size_t>(count) > left ? static_cast<int32_t>(left) : count;
}

bool CSerializer::readInlineTable(TFrame& frame, int64_t base) {
    frame.first = static_cast<uint32_t>(m_pool.size());
    frame.count = 0;
    int32_t count = 0;
    // Each entry is eight bytes, so a count above remaining / 8 is rejected before any field is
    // read; positions are stored relative to base, and field number 0 is not indexed.
    bool failed = m_stream.readInt32(count) || count < 0 || static_cast<size_t>(count) > m_stream.remaining() / 8;
    for (int32_t i = 0; !failed && i < count; ++i) {
        int32_t n = 0, pos = 0;
        if (m_stream.readInt32(n) || m_stream.readInt32(pos)) {
            failed = true;
            break;
        }
        if (n != 0) m_pool.emplace_back(n, base + pos);
    }
    // On failure the fields read so far are still sealed into the frame; openInlineTable and
    // getObject then set its count to 0.
    frame.count = static_cast<uint32_t>(m_pool.size() - frame.first);
    sealFrame(frame);
    return failed;
}

void CSerializer::openInlineTable() {
    TFrame root;
    m_stream.seek(0);
    // A damaged root table leaves the root without fields, so every numbered read reports absent.
    if (readInlineTable(root, 0)) root.count = 0;
    m_stack.push_back(root);
}

void CSerializer::openEndTable() {
    const size_t size = m_stream.sourceSize();
    int32_t tablePos = -1;
    // The last four bytes hold the table position; a file under four bytes or a position past size
    // - 4 leaves no frames.
    if (size >= 4) {
        m_stream.seek(size - 4);
        (void)m_stream.readInt32(tablePos);
    }
    if (tablePos >= 0 && static_cast<size_t>(tablePos) <= size - 4) {
        m_stream.seek(static_cast<size_t>(tablePos));
        int32_t frames = 0;
        if (!m_stream.readInt32(frames) && frames > 0) {
            // Each listed frame is its start followed by the same count-and-pairs form the inline
            // table uses, with absolute positions (base 0); reading stops at the first damaged
            // frame, which is kept with the fields read before the damage.
            for (int32_t i = 0; i < frames && m_stream.remaining() >= 8; ++i) {
                int32_t start = 0;
                if (m_stream.readInt32(start)) break;
                TFrame f;
                f.start = start;
                const bool damaged = readInlineTable(f, 0);
                m_tableFrames.push_back(f);
                if (damaged) break;
            }
        }
    }
    m_byStart.reserve(m_tableFrames.size());
    for (uint32_t i = 0; i < m_tableFrames.size(); ++i) m_byStart.emplace_back(m_tableFrames[i].start, i);
    // Pairs sort by start and then by table index, so frames sharing a start stay in table order.
    std::sort(m_byStart.begin(), m_byStart.end());
    // The root is the frame at 0 that was completed last: an object whose first value is a nested
    // object starts at the same position, and that nested frame is listed before its owner.
    const TFrame* root = pendingFrameAt(0);
    m_stack.push_back(root ? *root : TFrame{});
    m_stream.seek(0);
}

const CSerializer::TFrame* CSerializer::pendingFrameAt(int64_t start) const {
    auto lo = std::lower_bound(m_byStart.begin(), m_byStart.end(), std::make_pair(start, uint32_t{0}));
    auto hi = lo;
    while (hi != m_byStart.end() && hi->first == start) ++hi;
    if (lo == hi) return nullptr;
    // Objects sharing a start position nest: the outermost finished last. Skip the ones already open.
    size_t open = 0;
    for (const TFrame& f : m_stack)
        if (f.start == start) ++open;
    const size_t listed = static_cast<size_t>(hi - lo);
    return open < listed ? &m_tableFrames[(lo + static_cast<std::ptrdiff_t>(listed - 1 - open))->second] : nullptr;
}

bool CSerializer::getField(int32_t n) {
    // Number 0 neither searches nor seeks; reading continues at the current position.
    if (n == 0) return true;
    const TFrame& top = m_stack.back();
    auto begin = m_pool.begin() + top.first;
    auto end = begin + top.count;
    // The binary search relies on the frame being sorted by number, which sealFrame establishes.
    auto it = std::lower_bound(begin, end, n, [](const FIELD& f, int32_t v) { return f.first < v; });
    if (it == end || it->first != n) return false;
    // A position beyond the bytes present counts as absent, and the stream is not moved.
    if (it->second < 0 || static_cast<size_t>(it->second) > m_stream.sourceSize()) return false;
    m_stream.seek(static_cast<size_t>(it->second));
    return true;
}

void CSerializer::get(bool& v) {
    uint8_t b = 0;
    // On a short read v keeps its value.
    if (!m_stream.readByte(b)) v = b != 0;
}

void CSerializer::get(std::string& v) {
    int32_t len = 0;
    if (m_stream.readInt32(len)) return;
    // The length word is consumed even when rejected; a zero, negative or too large length leaves
    // v empty without skipping any further bytes.
    if (len <= 0 || static_cast<size_t>(len) > m_stream.remaining()) {
        v.clear();
        return;
    }
    // Copies straight from the source buffer at the read position, then seeks past the copied
    // bytes.
    v.assign(reinterpret_cast<const char*>(m_stream.source().data()) + m_stream.readPosition(),
             static_cast<size_t>(len));
    m_stream.seek(m_stream.readPosition() + static_cast<size_t>(len));
}

void CSerializer::getObject(int32_t n, ISerializable& o) {
    if (!getField(n)) return;
    const int64_t here = static_cast<int64_t>(m_stream.readPosition());
    // End-table mode has no per-object table in the stream; without a matching frame the object
    // gets an empty one, so its numbered fields read as absent while positional reads continue.
    if (m_mode == MODE_END_TABLE) {
        // The object's frame is the one that starts where its field was recorded, so an object the
        // reader skipped never shifts later objects onto the wrong frames.
        const TFrame* pending = pendingFrameAt(here);
        m_stack.push_back(pending ? *pending : TFrame{here, 0, 0});
        o.load(*this);
        m_stack.pop_back();
        return;
    }
    int32_t extent = 0;
    // Example: an extent word read at 100 holding 40 gives base 104 and end 144; a missing,
    // negative or too large extent makes end the source size.
    const bool noExtent = m_stream.readInt32(extent);
    const int64_t base = static_cast<int64_t>(m_stream.readPosition());
    const int64_t size = static_cast<int64_t>(m_stream.sourceSize());
    int64_t end = noExtent ? size : base + extent;
    if (end < base || end > size) end = size;
    TFrame frame{here, 0, 0};
    // Inline table positions are relative to base; a damaged table leaves the object with no
    // numbered fields.
    if (!noExtent && readInlineTable(frame, base)) frame.count = 0;
    m_stack.push_back(frame);
    o.load(*this);
    m_stack.pop_back();
    m_stream.seek(static_cast<size_t>(end));  // unknown trailing data is skipped
}

}  // namespace solvane
