// A library that the test program below needs and that is never installed where the loader looks.
int ktc_missing_library_answer() { return 0; }
