#pragma once

#include "engine/analysis/WaveformAnalyzer.h"

namespace zorvan
{
// Reads an analysed waveform's seven planes for the screens, safely: a record from an
// old or damaged cache may have planes of unequal length or shorter than its slice
// count, so every plane is read only within itself and a missing value counts 0. A
// column that meets a value that is not finite is reported as not drawable.
//
// Holds a reference to the record; keep the record alive while it is used. Any thread.
class WaveformPlanes
{
public:
    // What one pixel column of the main waveform shows: the louder side's peak and the
    // three band energies. `drawable` is false when any value read was not finite.
    struct Column
    {
        float amplitude = 0.0f;
        float low = 0.0f;
        float mid = 0.0f;
        float high = 0.0f;
        bool drawable = true;
    };

    explicit WaveformPlanes(const WaveformAnalyzer::WaveformData& data);

    // The slice count, 0 when the record claims a negative one.
    int sliceCount() const { return slices; }
    // The overall peak, 0 when it is not a positive finite number.
    float overallPeak() const { return peak; }

    // The column spanning slice positions u0 to u1 (fractions of a slice). Below one
    // slice per column the peak is interpolated between the two nearest slices and the
    // bands are those of the first; otherwise the peaks' maximum and the bands' sums over
    // every slice the column touches.
    Column columnBetween(double u0, double u1) const;

    // The largest louder-side peak over slices first to end - 1 (never below 0); false
    // when a value read was not finite.
    bool peakOver(int first, int end, float& result) const;

private:
    static float at(const std::vector<float>& plane, int index)
    {
        return index >= 0 && (size_t)index < plane.size() ? plane[(size_t)index] : 0.0f;
    }
    float louderPeak(int index) const
    {
        const float left = at(data.peakL, index), right = at(data.peakR, index);
        return left > right ? left : right;
    }

    const WaveformAnalyzer::WaveformData& data;
    int slices = 0;
    int readable = 0; // slices below this index may exist in some plane
    float peak = 0.0f;
};
} // namespace zorvan
