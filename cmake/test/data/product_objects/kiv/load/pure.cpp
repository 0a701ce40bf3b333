// A product program whose every source is product code.
int main() { return 0; }
