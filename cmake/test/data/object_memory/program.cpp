// A program that does nothing: linked as the build links (the control) and
// with an executable stack, for the object check's reading of the linked
// files' program headers.
int main()
{
    return 0;
}
