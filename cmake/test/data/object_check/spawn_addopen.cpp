// Planted spelling: a started child's standard output opened, created and emptied at a name.
extern "C" int posix_spawn_file_actions_addopen(void* actions, int fd, const char* path, int flags, unsigned mode);

int planted(const char* path) { return posix_spawn_file_actions_addopen(nullptr, 1, path, 01101, 0644); }
