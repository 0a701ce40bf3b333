// Planted spelling: a service bound to a local socket at a name (a file made there).
extern "C" void* svcunix_create(int sock, unsigned send, unsigned receive, char* path);

int planted(const char* path) { return svcunix_create(-1, 0, 0, const_cast<char*>(path)) != nullptr; }
