// Planted use: a function that no product object, runtime or reviewed
// library defines, as a static archive linked through the link options
// would supply it (-Wl,--whole-archive,libz.a: its gzopen opens by name
// unseen).  The check cannot read that code: it refuses the object, whatever
// the list says.
extern "C" void* plantedArchiveOpen(const char* path, const char* mode);

void* planted(const char* path) { return plantedArchiveOpen(path, "wb"); }
