// Planted use of a function of another library (other_library.cpp, linked
// as zlib would be) that writes a file by the name it is given: the object
// check must refuse the import until the list of library imports reviews
// it, though no entry point of the check's own names it.
extern "C" int plantedOtherWrite(const char* name);

int planted(const char* name) { return plantedOtherWrite(name); }
