// A text file read line by line or written, with CR LF line ends on disk and a single line feed in
// memory. Written files go to a temporary file that Close puts in place of the old one.
#pragma once

#include "platform/files.h"

class TextFile {
public:
    // Mode 0 opens an existing file for reading, 1 creates or replaces it for writing.
    bool Open(const char* name, int mode);
    // The next line with its line feed (a CR LF pair becomes one line feed), or at most `max` bytes of it;
    // the destination holds max + 1 bytes. The last line of the file comes without a line end; null
    // after that, in write mode, or when a read fails.
    char* ReadLine(char* destination, int max);
    // Writes text, putting a carriage return before every line feed; returns the text bytes taken.
    int WriteString(const char* text);
    // Closes the file. A written file is put in place only when every write succeeded; false otherwise.
    bool Close();

private:
    plat::File m_handle;
    char m_lineBuffer[1024] = {};
    int m_count = 0;
    int m_pos = 0;
    int m_mode = 0;
};
