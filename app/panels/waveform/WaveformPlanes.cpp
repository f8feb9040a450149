/*
 * Reduces an analysed waveform to the few numbers a screen column needs. The constructor fixes the
 * slice count and the range worth reading, and both queries clamp their loops to it. Bad values
 * are detected by summing what was read, since a NaN or infinity survives addition.
 */
#include "app/panels/waveform/WaveformPlanes.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
WaveformPlanes::WaveformPlanes(const WaveformAnalyzer::WaveformData& record) : data(record)
{
    slices = std::max(record.numSlices, 0);
    size_t longest = 0;
    for (const auto* plane : {&record.peakL, &record.peakR, &record.low, &record.mid, &record.high})
        longest = std::max(longest, plane->size());
    // With 1000 slices claimed but at most 800 values in a plane, loops stop at 800; planes
    // shorter than that read as 0 through at().
    readable = (int)std::min(longest, (size_t)slices);
    peak = std::isfinite(record.peakLevel) && record.peakLevel > 0.0f ? record.peakLevel : 0.0f;
}

WaveformPlanes::Column WaveformPlanes::columnBetween(double u0, double u1) const
{
    Column column;
    if (slices <= 0 || !std::isfinite(u0) || !std::isfinite(u1))
    {
        column.drawable = false;
        return column;
    }
    const int last = slices - 1;
    // For u0 2.2 and u1 2.6 the centre is 2.4, so the peak is 0.6 of slice 2 plus 0.4 of slice 3.
    // At the last slice both neighbours are the same one.
    if (u1 - u0 < 1.0)
    {
        const double u = std::clamp((u0 + u1) / 2.0, 0.0, (double)last);
        const int k = (int)u;
        const int k2 = std::min(k + 1, last);
        const float a = louderPeak(k), b = louderPeak(k2);
        column.amplitude = a + (b - a) * (float)(u - k);
        column.low = at(data.low, k);
        column.mid = at(data.mid, k);
        column.high = at(data.high, k);
    }
    else
    {
        // The end slice is included: 2.0 to 4.0 reads slices 2, 3 and 4, and a column starting at
        // 4.0 reads slice 4 again.
        const int first = (int)std::clamp(u0, 0.0, (double)last);
        const int end = std::max(first, (int)std::clamp(u1, 0.0, (double)last));
        // Slices beyond every plane read as 0 and change neither the maximum nor the sums.
        const int stop = std::min(end, readable - 1);
        float amplitude = 0.0f, low = 0.0f, mid = 0.0f, high = 0.0f, checksum = 0.0f;
        for (int j = first; j <= stop; ++j)
        {
            const float left = at(data.peakL, j), right = at(data.peakR, j);
            amplitude = std::max(amplitude, std::max(left, right));
            checksum += left + right;
            low += at(data.low, j);
            mid += at(data.mid, j);
            high += at(data.high, j);
        }
        column.amplitude = amplitude;
        column.low = low;
        column.mid = mid;
        column.high = high;
        // A NaN never wins a comparison, so the maximum alone would hide it.
        if (!std::isfinite(checksum))
            column.drawable = false;
    }
    if (!std::isfinite(column.amplitude) || !std::isfinite(column.low + column.mid + column.high))
        column.drawable = false;
    return column;
}

bool WaveformPlanes::peakOver(int first, int end, float& result) const
{
    result = 0.0f;
    float checksum = 0.0f;
    // Here the end is excluded, unlike in columnBetween. An empty range gives 0 and returns true.
    const int stop = std::min(end, readable);
    for (int j = std::max(first, 0); j < stop; ++j)
    {
        const float left = at(data.peakL, j), right = at(data.peakR, j);
        result = std::max(result, std::max(left, right));
        checksum += left + right;
    }
    return std::isfinite(checksum);
}
} // namespace zorvan
