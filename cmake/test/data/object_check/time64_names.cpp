// Planted spelling: the names a 32-bit C library gives the file-time changes
// and tree walks when time_t is 64 bits wide (_TIME_BITS=64), declared here
// so that the 64-bit object has them too.
struct timeval;
struct timespec;
struct utimbuf;
extern "C" {
int __utimes64(const char* path, const timeval* times);
int __lutimes64(const char* path, const timeval* times);
int __utimensat64(int dirfd, const char* path, const timespec* times, int flags);
int __futimesat64(int dirfd, const char* path, const timeval* times);
int __utime64(const char* path, const utimbuf* times);
int __nftw64_time64(const char* path, void* walk, int descriptors, int flags);
int __glob64_time64(const char* pattern, int flags, void* errors, void* result);
void* __fts64_open_time64(char* const* paths, int options, void* compare);
}

int planted(const char* path)
{
    char* paths[] = {const_cast<char*>(path), nullptr};
    return __utimes64(path, nullptr) + __lutimes64(path, nullptr) + __utimensat64(-100, path, nullptr, 0) +
           __futimesat64(-100, path, nullptr) + __utime64(path, nullptr) +
           __nftw64_time64(path, nullptr, 1, 0) + __glob64_time64(path, 0, nullptr, nullptr) +
           (__fts64_open_time64(paths, 0, nullptr) != nullptr);
}
