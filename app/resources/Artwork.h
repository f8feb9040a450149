#pragma once

// The application's pictures, drawn by the build (app/resources/ArtworkGenerator.cpp)
// and compiled into the program as PNG bytes.
extern const unsigned char zorvandeck_splash_png[];
extern const int zorvandeck_splash_pngSize;
extern const unsigned char zorvandeck_emblem_png[];
extern const int zorvandeck_emblem_pngSize;
extern const unsigned char zorvandeck_wordmark_png[];
extern const int zorvandeck_wordmark_pngSize;
