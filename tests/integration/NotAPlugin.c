/* A shared library that loads but exports none of a VST3 plug-in's entry points. */
int corvelaneNotAPlugin (void);
int corvelaneNotAPlugin (void) { return 42; }
