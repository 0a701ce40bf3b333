// Planted spelling: a started child's working folder moved to a descriptor
// that a name opened (fchdir for the child).
extern "C" int posix_spawn_file_actions_addfchdir_np(void* actions, int folder);

int planted(void* actions, int folder) { return posix_spawn_file_actions_addfchdir_np(actions, folder); }
