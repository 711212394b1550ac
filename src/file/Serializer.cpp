// Numbered-field serialiser: mode 0 keeps one frame table after the data, mode 1 a table before
// each object. Every count and position read from a stream is checked against the bytes present.
#include "file/Serializer.h"

namespace solvane {

CSerializer::CSerializer() { m_stack.push_back(TFrame{}); }

CSerializer::CSerializer(CMemory bytes, MODE mode) : m_reading(true), m_mode(mode), m_stream(std::move(bytes)) {
    if (m_mode == MODE_INLINE_TABLE)
        openInlineTable();
    else
        openEndTable();
}

// ---- Writing ----

void CSerializer::putField(int32_t n) {
    if (n != 0) m_stack.back().fields[n] = static_cast<int64_t>(m_stream.writePosition());
}

void CSerializer::putObject(int32_t n, const ISerializable& o) {
    putField(n);
    m_stack.push_back(TFrame{static_cast<int64_t>(m_stream.writePosition()), {}});
    o.save(*this);
    m_frames.push_back(std::move(m_stack.back()));
    m_stack.pop_back();
}

CMemory CSerializer::finish() {
    // Objects still open (a save that threw half-way) are closed in order; the root goes last.
    while (!m_stack.empty()) {
        m_frames.push_back(std::move(m_stack.back()));
        m_stack.pop_back();
    }
    const auto tablePos = static_cast<int32_t>(m_stream.writePosition());
    put(static_cast<int32_t>(m_frames.size()));
    std::vector<std::pair<int32_t, int64_t>> entries;
    for (const TFrame& f : m_frames) {
        put(static_cast<int32_t>(f.start));
        entries.assign(f.fields.begin(), f.fields.end());
        std::sort(entries.begin(), entries.end());  // the same object always gives the same bytes
        put(static_cast<int32_t>(entries.size()));
        for (const auto& [n, pos] : entries) {
            put(n);
            put(static_cast<int32_t>(pos));
        }
    }
    put(tablePos);
    m_frames.clear();
    m_stack.push_back(TFrame{});
    return m_stream.finish();
}

// ---- Reading ----

int32_t CSerializer::readCount() {
    int32_t count = 0;
    if (m_stream.readInt32(count) || count < 0) return 0;
    const size_t left = m_stream.remaining();
    return static_cast<size_t>(count) > left ? static_cast<int32_t>(left) : count;
}

bool CSerializer::readInlineTable(TFrame& frame, int64_t base) {
    int32_t count = 0;
    if (m_stream.readInt32(count) || count < 0) return true;
    if (static_cast<size_t>(count) > m_stream.remaining() / 8) return true;
    for (int32_t i = 0; i < count; ++i) {
        int32_t n = 0, pos = 0;
        if (m_stream.readInt32(n) || m_stream.readInt32(pos)) return true;
        if (n != 0) frame.fields[n] = base + pos;
    }
    return false;
}

void CSerializer::openInlineTable() {
    TFrame root;
    m_stream.seek(0);
    if (readInlineTable(root, 0)) root.fields.clear();
    m_stack.push_back(std::move(root));
}

void CSerializer::openEndTable() {
    const size_t size = m_stream.sourceSize();
    int32_t tablePos = -1;
    if (size >= 4) {
        m_stream.seek(size - 4);
        (void)m_stream.readInt32(tablePos);
    }
    if (tablePos >= 0 && static_cast<size_t>(tablePos) <= size - 4) {
        m_stream.seek(static_cast<size_t>(tablePos));
        int32_t frames = 0;
        if (!m_stream.readInt32(frames) && frames > 0) {
            for (int32_t i = 0; i < frames && m_stream.remaining() >= 8; ++i) {
                int32_t start = 0;
                TFrame f;
                if (m_stream.readInt32(start)) break;
                f.start = start;
                const bool damaged = readInlineTable(f, 0);
                m_framesByStart[f.start].push_back(std::move(f));
                if (damaged) break;
            }
        }
    }
    // The root is the frame at 0 that was completed last: an object whose first value is a nested
    // object starts at the same position, and that nested frame is listed before its owner.
    TFrame root;
    auto it = m_framesByStart.find(0);
    if (it != m_framesByStart.end()) root = it->second.back();
    m_stack.push_back(std::move(root));
    m_stream.seek(0);
}

const CSerializer::TFrame* CSerializer::pendingFrameAt(int64_t start) const {
    auto it = m_framesByStart.find(start);
    if (it == m_framesByStart.end()) return nullptr;
    // Objects sharing a start position nest: the outermost finished last. Skip the ones already open.
    size_t open = 0;
    for (const TFrame& f : m_stack)
        if (f.start == start) ++open;
    const auto& list = it->second;
    return open < list.size() ? &list[list.size() - 1 - open] : nullptr;
}

bool CSerializer::getField(int32_t n) {
    if (n == 0) return true;
    const auto& fields = m_stack.back().fields;
    auto it = fields.find(n);
    if (it == fields.end()) return false;
    if (it->second < 0 || static_cast<size_t>(it->second) > m_stream.sourceSize()) return false;
    m_stream.seek(static_cast<size_t>(it->second));
    return true;
}

void CSerializer::get(bool& v) {
    uint8_t b = 0;
    if (!m_stream.readByte(b)) v = b != 0;
}

void CSerializer::get(std::string& v) {
    int32_t len = 0;
    if (m_stream.readInt32(len)) return;
    if (len <= 0 || static_cast<size_t>(len) > m_stream.remaining()) {
        v.clear();
        return;
    }
    v.assign(reinterpret_cast<const char*>(m_stream.source().data()) + m_stream.readPosition(),
             static_cast<size_t>(len));
    m_stream.seek(m_stream.readPosition() + static_cast<size_t>(len));
}

void CSerializer::getObject(int32_t n, ISerializable& o) {
    if (!getField(n)) return;
    const int64_t here = static_cast<int64_t>(m_stream.readPosition());
    if (m_mode == MODE_END_TABLE) {
        // The object's frame is the one that starts where its field was recorded, so an object the
        // reader skipped never shifts later objects onto the wrong frames.
        const TFrame* pending = pendingFrameAt(here);
        m_stack.push_back(pending ? *pending : TFrame{here, {}});
        o.load(*this);
        m_stack.pop_back();
        return;
    }
    int32_t extent = 0;
    const bool noExtent = m_stream.readInt32(extent);
    const int64_t base = static_cast<int64_t>(m_stream.readPosition());
    const int64_t size = static_cast<int64_t>(m_stream.sourceSize());
    int64_t end = noExtent ? size : base + extent;
    if (end < base || end > size) end = size;
    TFrame frame{here, {}};
    if (!noExtent && readInlineTable(frame, base)) frame.fields.clear();
    m_stack.push_back(std::move(frame));
    o.load(*this);
    m_stack.pop_back();
    m_stream.seek(static_cast<size_t>(end));  // unknown trailing data is skipped
}

}  // namespace solvane
