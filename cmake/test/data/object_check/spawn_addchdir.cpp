// Planted spelling: a started child's working folder changed to a name.
extern "C" int posix_spawn_file_actions_addchdir_np(void* actions, const char* path);

int planted(const char* path) { return posix_spawn_file_actions_addchdir_np(nullptr, path); }
