#pragma once

// Seam for the tests of the decode cache: a hung ffmpeg must not make a test wait the
// real 300 s.
namespace zorvan::audioFormatsTesting
{
void setDecodeTimeoutMs(int milliseconds); // <= 0 restores the real 300000 ms
} // namespace zorvan::audioFormatsTesting
