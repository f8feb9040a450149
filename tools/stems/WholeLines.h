#pragma once

#include <ostream>
#include <string>

namespace zorvan
{
// Writes complete lines with one unformatted insertion and a flush. With the standard
// streams synchronised with stdio (never switched off in the tools) one insertion is one
// locked stdio write, so lines from worker threads never interleave; an unformatted
// write also leaves the stream's own state untouched, which formatted output from
// several threads would not.
inline void writeWhole(std::ostream& stream, const std::string& lines)
{
    stream.write(lines.data(), (std::streamsize)lines.size());
    stream.flush();
}
} // namespace zorvan
