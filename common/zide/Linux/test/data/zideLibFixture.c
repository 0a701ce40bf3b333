/* zideLibFixture.c - a small shared library that the library-loading tests
 * load: two entry points found by name, and a name that is absent. */
int zideFixtureA(void)
{
    return 1;
}

int zideFixtureC(void)
{
    return 3;
}
