// Files by name and by handle, in place of the Windows file services.
//
// Names are the engine's own: CP932 text with backslashes ("SAVE\SaveData.SAV"), relative to the current
// directory. A backslash (or a slash) separates components only at a character boundary, since 0x5C can
// be the trail byte of a double-byte character; each component is converted to UTF-8 and matched
// case-insensitively against what is on disk. A file that is created gets the engine's spelling.
// ".." components, absolute names and drive letters are refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace plat {

// Resolves an engine name to a path on disk. With `create`, the last component may be missing (the path
// then ends in the engine's spelling of it); the folders above it must exist. False when the name is
// refused or not found (LastFileError() tells why).
bool ResolvePath(const char* name, bool create, std::string& path);

// The errno of the last failing file operation of this layer on this thread.
int LastFileError();

class File {
public:
    enum Access : unsigned { kRead = 1, kWrite = 2 };
    enum Disposition {
        kOpenExisting,  // fails when the file does not exist
        kCreateAlways,  // creates or truncates
        kOpenAlways,    // opens, creating it when missing
        kCreateNew,     // fails when the file exists
    };
    enum Origin { kBegin, kCurrent, kEnd };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    bool Open(const char* name, unsigned access, Disposition disposition);
    // Opens a temporary file beside `name` for writing; Commit() puts it in place of `name` in one step,
    // so that readers see either the old or the new file, never a half-written one.
    bool OpenReplacing(const char* name);
    bool IsOpen() const { return m_fd >= 0; }

    // Read and Write report the bytes moved; both are false on an error (a short read at the end of the
    // file is not an error).
    bool Read(void* buffer, uint32_t count, uint32_t* done);
    bool Write(const void* buffer, uint32_t count, uint32_t* done);
    // Returns the new position, or -1.
    int64_t Seek(int64_t offset, Origin origin);
    int64_t Size() const;

    // For a file opened with OpenReplacing: flushes it to disk and renames it into place. False (and the
    // target untouched) when anything written to it failed.
    bool Commit();
    // Flushes what was written to disk; false when anything written to the file failed or the flush did.
    bool Flush();
    // Closes the file; a replacing file that was not committed is discarded.
    void Close();

private:
    int m_fd = -1;
    bool m_failed = false;
    std::string m_tempPath;    // replacing files only
    std::string m_targetPath;  // replacing files only
};

// Reads a whole file; false when it cannot be opened or read, or is larger than `limit` bytes.
bool ReadWholeFile(const char* name, std::string& data, uint64_t limit = 1u << 30);
// Writes a whole file through a temporary file and a rename.
bool WriteWholeFile(const char* name, const void* data, size_t size);

// Opens an engine file name as a C stream for reading (mode "rb"); null when it cannot be opened.
FILE* OpenCFile(const char* name);

bool FileExists(const char* name);
bool DirectoryExists(const char* name);
bool CreateDirectory(const char* name);
// Renames a file; fails when the target exists.
bool MoveFile(const char* from, const char* to);
// Renames a file over the target in one step: readers see the old target or the new file, never neither.
bool ReplaceFile(const char* from, const char* to);
bool CopyFile(const char* from, const char* to, bool failIfExists);
bool DeleteFile(const char* name);
// The archive attribute has no meaning here; true when the file exists.
bool SetArchiveAttribute(const char* name);

// The current directory, in CP932 (best effort), and whether it lies on a CD or DVD (iso9660 or UDF).
std::string GetCurrentDirectoryCp932();
bool IsCurrentDirectoryOnDisc();
// Bytes free to this user on the file system of the current directory; false on failure.
bool GetFreeBytes(uint64_t* bytes);

}  // namespace plat
