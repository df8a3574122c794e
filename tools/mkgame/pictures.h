// Pictures of a game from a readable source: each picture is drawn from a few shape commands (or read
// from a PNG file) and stored as the engine finds pictures: PNG files, loose packed ".IAF" files, entries
// of the archives "CG\ST.CGF", "CG\EV.CGF" and "CG\EVB.CGF", and records of "CG\EVINFO.BIN".
//
//   picture LABEL WIDTH HEIGHT       starts a picture, transparent black
//   fill COLOUR                      COLOUR is RRGGBB or RRGGBBAA (hex)
//   rect X Y W H COLOUR
//   gradient X Y W H TOP BOTTOM      top to bottom
//   ellipse X Y W H COLOUR
//   from FILE.png                    the pixels of a PNG file beside the source
//   store png|iaf PATH [OPTIONS]     PATH like CG\BG01, without extension
//   store evb|st|stbase|ev|evbase NAME [OPTIONS]
//   store anim PATH [OPTIONS]        appends the picture as the next frame of the animation PATH.IAF
//   evinfo NAME BASE [PART ...]      a composition record
//
// Options: x= y= extra= (header values), mask=yes|no (default: yes when any pixel is not opaque),
// pack=lzss|rle|stored. A plain "st"/"ev" entry holds the colour image and shares the mask of the last
// "stbase"/"evbase" entry before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The engine's in-memory picture of ARGB pixels (top row first): the 24-bit colour image and, with a
// mask, the 8-bit mask image (255 - alpha) with its colour table.
std::vector<uint8_t> MakeInMemoryPicture(const uint32_t* argb, int width, int height, bool withMask);
std::vector<uint8_t> MakeColourImage(const uint32_t* argb, int width, int height);
std::vector<uint8_t> MakeMaskImage(const uint32_t* argb, int width, int height);

// Builds every picture of the source into the folder; `baseDir` is where "from" files are found.
bool BuildPictures(const std::string& source, const std::string& baseDir, const std::string& outDir,
                   std::string& error);
