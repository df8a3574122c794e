// Movie files built from a readable source: solid-colour frames and a tone.
//
// The source, one statement a line ('#' starts a comment):
//   size WIDTH HEIGHT      the frame size (even, 16 to 4096; 64 by 48 unless given)
//   rate FPS               frames a second: 24, 25 or 30 (25 unless given)
//   tone HZ AMPLITUDE      a sine tone on both channels for the whole movie (none unless given)
//   nosound                no sound stream
//   nopicture              no video stream (the frames still give the length)
//   frames COUNT RRGGBB    COUNT frames of one colour, after those before
#pragma once

#include <string>

#include "platform/movie.h"

// Reads a movie source; false with a message naming the line.
bool ParseMovieSource(const std::string& text, plat::MovieSource& source, std::string* error);
// Builds the movie file `out` from the source text.
bool BuildMovie(const std::string& text, const std::string& out, std::string* error);
