// A product program whose one removal by name is reviewed
// (shadow_reviewed.txt); a file generated into the build folder under this
// source's name must not be taken for it.
#include <unistd.h>
int main(int argc, char** argv) { return argc > 1 ? unlink(argv[1]) : 0; }
