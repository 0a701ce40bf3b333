/* zideLibVersioned.c - a shared library with two versions of one symbol:
 * zideVersioned@ZIDE_1.0 answers 1, the default zideVersioned@@ZIDE_2.0
 * answers 2. */
int zideVersionedOne(void)
{
    return 1;
}

int zideVersionedTwo(void)
{
    return 2;
}

__asm__(".symver zideVersionedOne,zideVersioned@ZIDE_1.0");
__asm__(".symver zideVersionedTwo,zideVersioned@@ZIDE_2.0");
