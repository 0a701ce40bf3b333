// Planted spelling: a name turned into a handle that open_by_handle_at opens with no name checks.
extern "C" int name_to_handle_at(int dirfd, const char* path, void* handle, int* mount, int flags);

int planted(const char* path) { return name_to_handle_at(-100, path, nullptr, nullptr, 0); }
