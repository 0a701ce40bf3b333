// Planted spelling: the services' safe removal of a name its caller gives,
// which checks the entry at the name and not the folder it lies in (where
// others may rename entries, the file checked need not be the file
// removed).  Declared as the services' header declares it (the object is
// not linked).
int ossSafeRemove(const char* path);

int planted(const char* path) { return ossSafeRemove(path); }
