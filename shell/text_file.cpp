/*
 * Text passes in both directions through one 1024-byte buffer, used according to the mode that
 * Open stored. ReadLine keeps the unread rest of a block there between calls: m_pos is the next
 * byte and m_count the bytes held, or -1 once the end was met. WriteString sends its blocks out
 * before it returns, and Close commits them.
 */
#include "shell/text_file.h"

#include <cstring>

bool TextFile::Open(const char* name, int mode) {
    m_count = 0;
    m_pos = 0;
    m_mode = mode;
    if (mode == 0) return m_handle.Open(name, plat::File::kRead, plat::File::kOpenExisting);
    if (mode == 1) return m_handle.OpenReplacing(name);
    return m_handle.IsOpen();
}

char* TextFile::ReadLine(char* destination, int max) {
    if (m_mode != 0 || m_count < 0 || !m_handle.IsOpen()) return nullptr;
    int i = 0;
    for (;;) {
        if (i >= max) {
            destination[i] = '\0';
            return destination;
        }
        if (m_pos >= m_count) {
            uint32_t got = 0;
            if (!m_handle.Read(m_lineBuffer, sizeof m_lineBuffer, &got)) return nullptr;
            // A file that ends in CR LF yields one more, empty line here before null.
            if (got == 0) {
                destination[i] = '\0';
                m_count = -1;
                return destination;
            }
            m_count = static_cast<int>(got);
            m_pos = 0;
        }
        char c = m_lineBuffer[m_pos++];
        destination[i++] = c;
        // The pair is looked for in the destination, so it is found even when its two bytes came
        // from different blocks.
        if (c == '\n' && i >= 2 && destination[i - 2] == '\r') {
            destination[i - 2] = '\n';
            destination[i - 1] = '\0';
            return destination;
        }
    }
}

int TextFile::WriteString(const char* text) {
    if (m_mode != 1 || !m_handle.IsOpen()) return 0;
    m_count = 0;
    int taken = 0;
    while (text[taken] != '\0') {
        int filled = 0;
        // The limit leaves room for a pair: at 1022 a line feed fills indexes 1022 and 1023.
        while (text[taken] != '\0' && filled < 1023) {
            if (text[taken] == '\n') m_lineBuffer[filled++] = '\r';
            m_lineBuffer[filled++] = text[taken++];
        }
        uint32_t done = 0;
        m_handle.Write(m_lineBuffer, static_cast<uint32_t>(filled), &done);
        m_pos = static_cast<int>(done);
        m_count += m_pos;
    }
    return taken;
}

bool TextFile::Close() {
    bool ok = true;
    if (m_mode == 1 && m_handle.IsOpen()) ok = m_handle.Commit();
    m_handle.Close();
    return ok;
}
