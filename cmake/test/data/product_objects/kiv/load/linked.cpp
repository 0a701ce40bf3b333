// A product program that links the library given by the case.
int removeNamed(const char* name);
int main(int argc, char** argv) { return argc > 1 ? removeNamed(argv[1]) : 0; }
