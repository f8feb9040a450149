#pragma once

#include "engine/library/database/TrackLibrary.h"

#include <vector>

struct sqlite3;

// The reading side of TrackLibrary::listTracks; the caller holds the library's lock.
//
// Why it is built this way: a library of 50,000 tracks must list in well under 100 ms.
// Joining the imported rows to the analysis rows in SQL costs one index search per
// track, and with SQLite's small page cache most of those searches read pages again.
// Instead the analysed values are read in one pass over the listing index (never the
// analysis rows, whose beat lists and former waveforms lie in front of the key columns)
// and matched to the imported rows by a hash table.
namespace zorvan::trackListing
{
// Every imported row, in table order, with the analysed values of its path; then every
// analysed track nothing was imported for (source "analysed"), in path order. Unsorted.
std::vector<TrackLibrary::LibraryTrack> wholeLibrary(sqlite3* connection);

// The crate's tracks in ascending position, with whatever is known of each path.
std::vector<TrackLibrary::LibraryTrack> crate(sqlite3* connection, int crateId);

// By artist, then title, each ignoring case as juce::String::compareIgnoreCase does;
// rows equal in both by path, so a listing always comes out in the same order.
void sortByArtistAndTitle(std::vector<TrackLibrary::LibraryTrack>& tracks);
} // namespace zorvan::trackListing
