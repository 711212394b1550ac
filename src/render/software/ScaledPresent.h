// The software renderer's way to the screen: its back buffer (the logical screen) is scaled
// bilinearly into the window's frame at the view, with the bars and black around it. Only what
// changed since the last present is scaled again and shown.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Window.h"
#include "render/Blend.h"
#include "render/GraphicsRenderer.h"
#include "render/Surface.h"

namespace solvane {

class CScaledPresent {
public:
    CScaledPresent() { (void)SetKernels(BlendKernels::AUTO); }
    // The kernels: AUTO takes AVX2 where the processor has it, else SSE2; both give the same
    // pixels. False, and nothing changes, when the processor cannot run the set asked for.
    bool SetKernels(BlendKernels kernels);
    // The view of the next presents; the next one writes and shows the whole frame.
    void SetView(const TPresentView& view);
    // Writes into `frame` what `source` (BITS_32) changed since the last present: a destination
    // row is written again when a source row it is blended from changed. The rows written are
    // listed in `rows` (the whole frame after a change of view, frame or source size, or when the
    // frame is fresh).
    void Present(ISurface& source, const TWindowFrame& frame, std::vector<TFrameRows>& rows);

private:
    // One axis of the scaled copy: for each destination pixel the picture covers, the source pixel
    // it starts from and the weight (0..unit) of the next one.
    struct TAxis {
        int begin = 0;  // destination pixels begin .. end - 1
        int end = 0;
        std::vector<int32_t> index;
        std::vector<uint16_t> weight;
    };
    // Maps `destination` pixels onto `source` ones at `scale` and `offset` (where source pixel 0's
    // left edge lands), limited to clipBegin .. clipEnd - 1. With `pairs` every index leaves room
    // for the next pixel (the whole weight on the last one), for kernels that read two at once.
    static void MapAxis(int destination, int source, double scale, double offset, int clipBegin, int clipEnd,
                        int unit, bool pairs, TAxis& axis);

    void layout(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight);
    void writeFull(ISurface& source, const TWindowFrame& frame);
    // Writes destination rows first .. last - 1 of the picture.
    void writeRows(ISurface& source, const TWindowFrame& frame, int first, int last);
    // Source row `y` scaled across, from the cache; rows above `low` are no longer needed.
    const uint16_t* scaledRow(ISurface& source, int y, int low);

    TPresentView m_view;
    bool m_full = true;
    // The geometry the tables were made for.
    bool m_tables = false;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    bool m_copy = false;  // scale 1 at whole-pixel offsets: rows are copied
    int m_copyX = 0;      // then source x = destination x - m_copyX
    int m_copyY = 0;
    TAxis m_x;
    TAxis m_y;
    bool m_avx2 = false;
    // Per destination pixel of m_x: 127 - weight four times, then weight four times; and the
    // same as signed bytes in pairs (127 - weight, weight) four times.
    std::vector<uint16_t> m_xWeights;
    std::vector<int8_t> m_xWeights8;
    std::vector<uint32_t> m_xOffsets;  // m_x's source pixels as byte offsets into a row
    std::vector<uint32_t> m_xPicks;    // see ScaleAcrossAvx2
    // The source as last presented, to find the rows that changed.
    std::vector<uint32_t> m_previous;
    std::vector<uint8_t> m_changed;
    // Source rows scaled across: four 16-bit channels (value * 127) a destination pixel. Two are
    // in use at a time, and two more are made with them.
    static constexpr int kCachedRows = 4;
    std::vector<uint16_t> m_rows[kCachedRows];
    int m_rowOf[kCachedRows] = {-1, -1, -1, -1};
};

}  // namespace solvane
