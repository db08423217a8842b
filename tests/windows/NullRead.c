/* A Windows program that dies of an access violation, for the test that the wine harness lets a
   crashing program end instead of waiting on a crash debugger. */
int main (void)
{
    /* Through a volatile pointer, so that the compiler cannot see the null and turn the read
       into a trap instruction (another exception than the page fault a real bug gives). */
    int* volatile address = 0;
    return *address;
}
