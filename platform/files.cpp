/*
 * Gives the engine Windows-style file calls on top of POSIX. Names arrive in code page 932,
 * relative to the current directory, and go through ResolvePath, which turns them into a UTF-8
 * path and matches existing entries regardless of case. File then works on a descriptor, either
 * directly or on a temporary file that Commit renames over the target; closing without Commit
 * discards the temporary. The whole-file helpers are built on File, the others call the system
 * with the resolved path. Failures are mostly reported as false, with an errno value kept per
 * thread for LastFileError.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/text.h"

#ifndef UDF_SUPER_MAGIC
#define UDF_SUPER_MAGIC 0x15013346
#endif

namespace plat {
namespace {

// Success does not reset this, so the value means something only straight after a call that failed
// on the same thread.
thread_local int t_lastError = 0;

// Returns false so that a caller can record the error and leave in one statement.
bool Fail(int error) {
    t_lastError = error;
    return false;
}

// Simple case folding of the scripts a Windows file name may hold: ASCII, Latin-1, Greek, Cyrillic and the
// full-width Latin letters.
char32_t FoldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // U+00D7 is the multiplication sign, sitting among the capitals without a small form; U+03A2
    // below is likewise a gap in the Greek capitals.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    // This Cyrillic block lies 80 below its small letters, not 32: U+0401 folds to U+0451.
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
    return c;
}

// The loop has no step of its own: DecodeUtf8 moves i past each character. The result serves for
// comparing names only; paths keep the spelling found on disk.
std::string Fold(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) AppendUtf8(out, FoldCase(DecodeUtf8(utf8, i)));
    return out;
}

// Splits an engine name into its components at separators that stand at character boundaries.
std::vector<std::string> SplitName(const char* name) {
    std::vector<std::string> parts(1);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p;) {
        // The second byte of a double-byte character can be 0x5C, the backslash: the pair 0x83
        // 0x5C is one katakana letter. Copying both bytes together keeps it from being split. A
        // lead byte just before the terminator is taken as a single byte, so p never steps over
        // the end.
        if (IsLeadByte(*p) && p[1]) {
            parts.back() += static_cast<char>(p[0]);
            parts.back() += static_cast<char>(p[1]);
            p += 2;
        } else if (*p == '\\' || *p == '/') {
            parts.emplace_back();
            ++p;
        } else {
            parts.back() += static_cast<char>(*p);
            ++p;
        }
    }
    return parts;
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

int LastFileError() { return t_lastError; }

// Walks the name one component at a time from ".", keeping the exact spelling when it exists and
// otherwise taking the first directory entry equal after folding. With DATA\.\a.txt and a
// directory "data" on disk, the result is "data/a.txt". Absolute names, drive letters and ".." are
// refused, and path stays empty on failure.
bool ResolvePath(const char* name, bool create, std::string& path) {
    path.clear();
    if (!name || !*name) return Fail(ENOENT);
    if (name[0] == '\\' || name[0] == '/') return Fail(EACCES);
    // Setting bit 0x20 turns an ASCII capital into its small letter ('C' 0x43 becomes 'c' 0x63),
    // so one range test covers both cases.
    if (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':') return Fail(EACCES);
    std::vector<std::string> parts = SplitName(name);
    std::vector<std::string> kept;
    for (auto& part : parts) {
        if (part == "..") return Fail(EACCES);
        if (part.empty() || part == ".") continue;
        kept.push_back(part);
    }
    if (kept.empty()) return Fail(ENOENT);
    std::string dir = ".";
    for (size_t i = 0; i < kept.size(); ++i) {
        std::string utf8;
        if (!Cp932ToUtf8(kept[i], utf8)) return Fail(ENOENT);
        std::string candidate = dir + "/" + utf8;
        if (!Exists(candidate)) {
            // Look for the same name in another case.
            std::string wanted = Fold(utf8);
            std::string found;
            if (DIR* d = opendir(dir.c_str())) {
                while (struct dirent* e = readdir(d)) {
                    if (Fold(e->d_name) == wanted && strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) {
                        found = e->d_name;
                        break;
                    }
                }
                closedir(d);
            }
            if (!found.empty()) {
                candidate = dir + "/" + found;
            } else if (!(create && i + 1 == kept.size())) {
                return Fail(ENOENT);
            }
        }
        dir = candidate;
    }
    path = dir.substr(2);  // drop the leading "./"
    return true;
}

File::~File() { Close(); }

// The assignment calls Close first, which reads m_fd and m_tempPath, so the members must already
// hold their empty values here.
File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_failed = other.m_failed;
        m_tempPath = std::move(other.m_tempPath);
        m_targetPath = std::move(other.m_targetPath);
        // The source must give up the descriptor and both paths; otherwise its destructor would
        // close the file and delete the temporary now owned by this object.
        other.m_fd = -1;
        other.m_tempPath.clear();
        other.m_targetPath.clear();
    }
    return *this;
}

bool File::Open(const char* name, unsigned access, Disposition disposition) {
    Close();
    std::string path;
    if (!ResolvePath(name, disposition != kOpenExisting, path)) return false;
    int flags = O_CLOEXEC;
    if ((access & kRead) && (access & kWrite)) {
        flags |= O_RDWR;
    } else if (access & kWrite) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    switch (disposition) {
        case kOpenExisting: break;
        case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
        // Without O_TRUNC an existing file keeps its contents.
        case kOpenAlways: flags |= O_CREAT; break;
        case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    }
    struct stat st;
    // open succeeds on a directory for reading, so directories are turned away beforehand.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(EISDIR);
    m_fd = open(path.c_str(), flags, 0644);
    if (m_fd < 0) return Fail(errno);
    m_failed = false;
    return true;
}

bool File::OpenReplacing(const char* name) {
    Close();
    std::string path;
    if (!ResolvePath(name, true, path)) return false;
    // The temporary stands beside the target because rename cannot cross file systems.
    std::string temp = path + ".tmp-XXXXXX";
    std::vector<char> buffer(temp.begin(), temp.end());
    buffer.push_back('\0');
    m_fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (m_fd < 0) return Fail(errno);
    // mkostemp creates the file with mode 0600, and the rename would carry that over to the
    // target.
    fchmod(m_fd, 0644);
    m_tempPath = buffer.data();
    m_targetPath = path;
    m_failed = false;
    return true;
}

// Reading past the end is not an error: the call returns true with *done below count, so a caller
// needing the full amount must compare them.
bool File::Read(void* buffer, uint32_t count, uint32_t* done) {
    if (done) *done = 0;
    if (m_fd < 0) return Fail(EBADF);
    uint32_t total = 0;
    while (total < count) {
        ssize_t n = read(m_fd, static_cast<char*>(buffer) + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done) *done = total;
            return Fail(errno);
        }
        if (n == 0) break;
        total += static_cast<uint32_t>(n);
    }
    if (done) *done = total;
    return true;
}

bool File::Write(const void* buffer, uint32_t count, uint32_t* done) {
    if (done) *done = 0;
    if (m_fd < 0) return Fail(EBADF);
    uint32_t total = 0;
    while (total < count) {
        ssize_t n = write(m_fd, static_cast<const char*>(buffer) + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done) *done = total;
            // The mark stays until the next open, so that Commit refuses to put a partly written
            // file in place and Flush reports failure.
            m_failed = true;
            return Fail(errno);
        }
        total += static_cast<uint32_t>(n);
    }
    if (done) *done = total;
    return true;
}

int64_t File::Seek(int64_t offset, Origin origin) {
    if (m_fd < 0) return Fail(EBADF), -1;
    int whence = origin == kBegin ? SEEK_SET : origin == kCurrent ? SEEK_CUR : SEEK_END;
    off_t pos = lseek(m_fd, offset, whence);
    if (pos < 0) return Fail(errno), -1;
    return pos;
}

int64_t File::Size() const {
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0) return -1;
    return st.st_size;
}

bool File::Commit() {
    if (m_fd < 0 || m_tempPath.empty()) return Fail(EBADF);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    bool ok = !m_failed && fsync(m_fd) == 0;
    int error = ok ? 0 : (m_failed ? t_lastError : errno);
    // The descriptor is closed in either case, but an earlier error takes precedence over one from
    // close.
    if (close(m_fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    m_fd = -1;
    if (ok && rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) unlink(m_tempPath.c_str());
    m_tempPath.clear();
    m_targetPath.clear();
    return ok ? true : Fail(error);
}

bool File::Flush() {
    if (m_fd < 0) return Fail(EBADF);
    if (m_failed) return Fail(EIO);
    if (fsync(m_fd) != 0) return Fail(errno);
    return true;
}

void File::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    // A temporary path still set here means Commit was not reached, so the new contents are
    // dropped and the target stays as it was.
    if (!m_tempPath.empty()) {
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
        m_targetPath.clear();
    }
}

bool ReadWholeFile(const char* name, std::string& data, uint64_t limit) {
    data.clear();
    File file;
    if (!file.Open(name, File::kRead, File::kOpenExisting)) return false;
    int64_t size = file.Size();
    if (size < 0) return false;
    if (static_cast<uint64_t>(size) > limit) return Fail(EFBIG);
    data.resize(static_cast<size_t>(size));
    uint32_t done = 0;
    if (!file.Read(data.data(), static_cast<uint32_t>(size), &done)) return false;
    // The file may have shrunk since its size was taken; only the bytes really read are kept.
    data.resize(done);
    return true;
}

bool WriteWholeFile(const char* name, const void* data, size_t size) {
    File file;
    if (!file.OpenReplacing(name)) return false;
    uint32_t done = 0;
    // The count is cut to 32 bits, so a size of 4 GiB + 5 writes 5 bytes, differs from size and
    // fails; the destructor then removes the temporary.
    if (!file.Write(data, static_cast<uint32_t>(size), &done) || done != size) return false;
    return file.Commit();
}

FILE* OpenCFile(const char* name) {
    std::string path;
    if (!ResolvePath(name, false, path)) return nullptr;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    return std::fopen(path.c_str(), "rb");
}

bool FileExists(const char* name) {
    std::string path;
    struct stat st;
    return ResolvePath(name, false, path) && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const char* name) {
    std::string path;
    struct stat st;
    return ResolvePath(name, false, path) && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(const char* name) {
    std::string path;
    if (!ResolvePath(name, true, path)) return false;
    // An existing directory gives EEXIST, also in another case: "Save" resolves to a present
    // "save".
    if (mkdir(path.c_str(), 0755) != 0) return Fail(errno);
    return true;
}

bool MoveFile(const char* from, const char* to) {
    std::string source, target;
    if (!ResolvePath(from, false, source) || !ResolvePath(to, true, target)) return false;
    if (Exists(target)) return Fail(EEXIST);
    // A hard link fails when the target exists, so no file is ever replaced; directories are renamed.
    if (link(source.c_str(), target.c_str()) == 0) {
        if (unlink(source.c_str()) != 0) {
            // errno is saved before the new link is removed, since that unlink may overwrite it.
            // Removing it leaves the file under its old name alone.
            int error = errno;
            unlink(target.c_str());
            return Fail(error);
        }
        return true;
    }
    if (errno == EEXIST) return Fail(EEXIST);
    if (Exists(target)) return Fail(EEXIST);
    if (rename(source.c_str(), target.c_str()) != 0) return Fail(errno);
    return true;
}

bool ReplaceFile(const char* from, const char* to) {
    std::string source, target;
    if (!ResolvePath(from, false, source) || !ResolvePath(to, true, target)) return false;
    struct stat st;
    if (stat(source.c_str(), &st) != 0) return Fail(errno);
    if (!S_ISREG(st.st_mode)) return Fail(EISDIR);
    if (rename(source.c_str(), target.c_str()) != 0) return Fail(errno);
    return true;
}

// The copy goes through memory and a temporary file, so an existing target is replaced only once
// the data is complete. It gets mode 0644, not the source's mode.
bool CopyFile(const char* from, const char* to, bool failIfExists) {
    std::string data;
    if (!ReadWholeFile(from, data)) return false;
    std::string target;
    if (!ResolvePath(to, true, target)) return false;
    if (failIfExists && Exists(target)) return Fail(EEXIST);
    return WriteWholeFile(to, data.data(), data.size());
}

bool DeleteFile(const char* name) {
    std::string path;
    if (!ResolvePath(name, false, path)) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(EISDIR);
    if (unlink(path.c_str()) != 0) return Fail(errno);
    return true;
}

// Nothing is changed on disk; the result only tells whether the file exists.
bool SetArchiveAttribute(const char* name) { return FileExists(name); }

std::string GetCurrentDirectoryCp932() {
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) return std::string();
    return Utf8ToCp932(buffer);
}

bool IsCurrentDirectoryOnDisc() {
    struct statfs st;
    if (statfs(".", &st) != 0) return false;
    return st.f_type == ISOFS_SUPER_MAGIC || st.f_type == static_cast<decltype(st.f_type)>(UDF_SUPER_MAGIC);
}

// Counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096 give
// 4096000 bytes. The cast comes before the multiplication so that the product is formed in 64
// bits.
bool GetFreeBytes(uint64_t* bytes) {
    struct statvfs st;
    if (statvfs(".", &st) != 0) return Fail(errno);
    *bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

}  // namespace plat
